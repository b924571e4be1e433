/*
 * Turns the links that NetLinks::List reports into adapter records, a plain interface table, or a
 * yes or no on whether a network is up. Each of these calls reads the list afresh, and nothing is
 * kept between calls. Addresses are held as network-order integers until they are printed as
 * dotted text.
 */
#include "foundation/NetworkAdapters.h"

#include "foundation/CSMd5.h"
#include "platform/NetLinks.h"

#include <arpa/inet.h>
#include <cstdio>
#include <net/if_arp.h>

namespace {

std::string dotted(uint32_t networkOrder)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr address;
    address.s_addr = networkOrder;
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

// "{8-4-4-4-12}" upper-case hex of the MD5 of machine id and interface name,
// so the name is the same on every start and differs between machines.
std::string adapterGuid(const std::string& machineId, const NetLinks::Link& link)
{
    // Without a machine id the hardware address takes its place in the seed, so the name then
    // changes when that address does.
    std::string seed = machineId.empty() ? formatHardwareAddress(link.hardwareAddress.data(),
                                                                 static_cast<uint32_t>(link.hardwareAddress.size()))
                                         : machineId;
    seed += ":" + link.name;
    // The digest replaces the seed in place; the pieces of 8, 4, 4, 4 and 12 digits below use up
    // all 32 of its digits.
    md5HexUpper(seed);
    return "{" + seed.substr(0, 8) + "-" + seed.substr(8, 4) + "-" + seed.substr(12, 4) + "-" + seed.substr(16, 4) +
           "-" + seed.substr(20, 12) + "}";
}

uint32_t adapterType(const NetLinks::Link& link)
{
    // Wireless links on Linux commonly report the Ethernet hardware type too, so the wireless flag
    // has to be asked within this case.
    if (link.hardwareType == ARPHRD_ETHER)
        return link.wireless ? kAdapterTypeWireless : kAdapterTypeEthernet;
    if (link.hardwareType == ARPHRD_PPP)
        return kAdapterTypePpp;
    return kAdapterTypeOther;
}

}  // namespace

std::string formatHardwareAddress(const unsigned char* bytes, uint32_t length)
{
    std::string text;
    // A null pointer gives an empty text whatever the length. The dash goes only between pairs:
    // bytes 0x00 and 0x1a give "00-1a".
    for (uint32_t i = 0; bytes && i < length; ++i) {
        char pair[3];
        snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        text += pair;
        if (i + 1 < length)
            text += '-';
    }
    return text;
}

std::string normaliseIpv4(const std::string& text)
{
    in_addr address;
    // inet_aton reads the classic forms (with leading zeros as octal, as the
    // system's own parser did); inet_pton would refuse them.
    if (inet_aton(text.c_str(), &address) == 0)
        return "0.0.0.0";
    return dotted(address.s_addr);
}

bool getNetworkAdapters(std::list<AdapterInfo>* adapters)
{
    if (!adapters)
        return false;
    std::vector<NetLinks::Link> links;
    if (!NetLinks::List(&links))
        return false;
    std::string machineId = NetLinks::MachineId();
    bool any = false;
    for (const NetLinks::Link& link : links) {
        if (link.loopback)
            continue;
        AdapterInfo info;
        info.comboIndex = link.index;
        info.index = link.index;
        info.adapterName = adapterGuid(machineId, link);
        info.description = link.name;
        info.addressLength = static_cast<uint32_t>(link.hardwareAddress.size());
        info.mac = formatHardwareAddress(link.hardwareAddress.data(), info.addressLength);
        info.type = adapterType(link);
        for (const NetLinks::Address& address : link.ipv4) {
            IpAddressInfo ip;
            ip.address = dotted(address.address);
            ip.mask = dotted(address.mask);
            info.ipAddresses.push_back(ip);
        }
        for (uint32_t gateway : link.gateways) {
            IpAddressInfo ip;
            ip.address = dotted(gateway);
            // The link lists a gateway as a bare address with no mask, so it is given the mask of
            // a single host.
            ip.mask = "255.255.255.255";
            info.gateways.push_back(ip);
        }
        adapters->push_back(info);
        any = true;
    }
    return any;
}

bool getInterfaceList(InterfaceTable* table)
{
    if (!table)
        return false;
    std::vector<NetLinks::Link> links;
    if (!NetLinks::List(&links))
        return false;
    // Entries are added to what the table already holds, and count rises with each one, so the two
    // agree as long as they agreed on entry.
    for (const NetLinks::Link& link : links) {
        table->entries.push_back(InterfaceEntry{static_cast<int>(link.index), link.name});
        ++table->count;
    }
    return true;
}

bool IsNetworkAlive(uint32_t* flags)
{
    // Cleared before anything can fail, so that a false return leaves 0 here and not the caller's
    // old value.
    if (flags)
        *flags = 0;
    std::vector<NetLinks::Link> links;
    if (!NetLinks::List(&links))
        return false;
    for (const NetLinks::Link& link : links) {
        if (link.loopback || !link.up || !link.running)
            continue;
        // An address of either family is enough, and the first link that has one ends the search.
        if (!link.ipv4.empty() || link.hasIpv6) {
            if (flags)
                *flags = NETWORK_ALIVE_LAN;
            return true;
        }
    }
    return false;
}
