/*
 * Builds the interface table by merging three sources. getifaddrs gives names, flags and
 * addresses, a sysfs lookup marks wireless links, and the route table adds gateways to links
 * already found. The result is assembled in a local vector and handed over at the end, so a failed
 * List() leaves the caller's vector as it was.
 */
#include "platform/NetLinks.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/stat.h>

namespace {

// Owns the getifaddrs list.
class IfAddrs {
public:
    IfAddrs() : m_ok(getifaddrs(&m_list) == 0) {}
    ~IfAddrs()
    {
        if (m_ok)
            freeifaddrs(m_list);
    }
    IfAddrs(const IfAddrs&) = delete;
    IfAddrs& operator=(const IfAddrs&) = delete;
    bool ok() const { return m_ok; }
    const ifaddrs* first() const { return m_list; }

private:
    ifaddrs* m_list = nullptr;
    bool m_ok;
};

// getifaddrs yields one item per address, so an interface turns up several times and its items
// must land in one Link. The returned reference holds only until the next call, since emplace_back
// may move the vector's elements.
NetLinks::Link& linkNamed(std::vector<NetLinks::Link>& links, const std::string& name)
{
    for (NetLinks::Link& link : links) {
        if (link.name == name)
            return link;
    }
    links.emplace_back();
    links.back().name = name;
    links.back().index = if_nametoindex(name.c_str());
    return links.back();
}

// /proc/net/route: "Iface Destination Gateway Flags ..." in host-order hex
// of the network-order words.
void readGateways(std::vector<NetLinks::Link>& links)
{
    std::ifstream route("/proc/net/route");
    std::string line;
    std::getline(route, line);  // header
    while (std::getline(route, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway;
        unsigned flags = 0;
        if (!(fields >> name >> destination >> gateway >> std::hex >> flags))
            continue;
        // Routes to directly attached networks lack this flag and have no gateway to record.
        const unsigned kRouteGateway = 0x2;
        if (!(flags & kRouteGateway))
            continue;
        uint32_t address = static_cast<uint32_t>(strtoul(gateway.c_str(), nullptr, 16));
        for (NetLinks::Link& link : links) {
            // Several routes may share a gateway; it is kept once per link.
            if (link.name == name &&
                std::find(link.gateways.begin(), link.gateways.end(), address) == link.gateways.end())
                link.gateways.push_back(address);
        }
    }
}

}  // namespace

bool NetLinks::List(std::vector<Link>* links)
{
    if (!links)
        return false;
    IfAddrs addrs;
    if (!addrs.ok())
        return false;
    std::vector<Link> found;
    for (const ifaddrs* item = addrs.first(); item; item = item->ifa_next) {
        if (!item->ifa_name)
            continue;
        Link& link = linkNamed(found, item->ifa_name);
        link.up = (item->ifa_flags & IFF_UP) != 0;
        link.running = (item->ifa_flags & IFF_RUNNING) != 0;
        link.loopback = (item->ifa_flags & IFF_LOOPBACK) != 0;
        // An interface without an address still gets its entry and flags.
        if (!item->ifa_addr)
            continue;
        switch (item->ifa_addr->sa_family) {
        case AF_PACKET: {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(item->ifa_addr);
            link.hardwareType = ll->sll_hatype;
            // sll_addr holds 8 bytes while sll_halen may claim more, so the copy is clamped to the
            // array.
            size_t length = std::min<size_t>(ll->sll_halen, sizeof(ll->sll_addr));
            link.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + length);
            break;
        }
        case AF_INET: {
            Address address;
            address.address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr.s_addr;
            if (item->ifa_netmask)
                address.mask = reinterpret_cast<const sockaddr_in*>(item->ifa_netmask)->sin_addr.s_addr;
            link.ipv4.push_back(address);
            break;
        }
        case AF_INET6: {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(item->ifa_addr);
            if (!IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr) && !IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr))
                link.hasIpv6 = true;
            break;
        }
        default:
            break;
        }
    }
    for (Link& link : found) {
        struct stat st;
        link.wireless = stat(("/sys/class/net/" + link.name + "/wireless").c_str(), &st) == 0;
    }
    readGateways(found);
    // Sorting comes last because it moves the links. An interface whose index lookup failed has
    // index 0 and sorts first.
    std::stable_sort(found.begin(), found.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
    // Appends, so entries already in the caller's vector stay.
    links->insert(links->end(), found.begin(), found.end());
    return true;
}

std::string NetLinks::MachineId()
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    std::getline(file, id);
    return id;
}
