/*
 * Checks the adapter listing, the address formatting, the network-alive answer and the operating
 * system description, partly on fixed tables and partly on the machine running the tests. For the
 * live network checks, the expected interfaces come from the test's own getifaddrs walk, so
 * nothing is assumed about which ones exist. describeOs takes the os-release text and kernel
 * values as arguments, which lets the table try systems other than the host's.
 */
#include "foundation/NetworkAdapters.h"
#include "foundation/OsDescription.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <regex>
#include <set>

TEST(NetworkAdapters, HardwareAddressText)
{
    // The first byte is zero so that a lost leading zero would show: "00", not "0".
    const unsigned char mac[] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    EXPECT_EQ(formatHardwareAddress(mac, 6), "00-1a-2b-3c-4d-5e");
    EXPECT_EQ(formatHardwareAddress(mac, 1), "00");
    EXPECT_EQ(formatHardwareAddress(mac, 0), "");
    EXPECT_EQ(formatHardwareAddress(nullptr, 6), "");
}

TEST(NetworkAdapters, Ipv4Normalised)
{
    // "10.1" is the short form in which the last number fills the remaining three bytes, giving
    // 10.0.0.1. Text that is no address, empty included, becomes 0.0.0.0.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"192.168.1.10", "192.168.1.10"}, {"255.255.255.0", "255.255.255.0"},
        {"0.0.0.0", "0.0.0.0"},           {"10.1", "10.0.0.1"},
        {"not an address", "0.0.0.0"},    {"", "0.0.0.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normaliseIpv4(c.in), c.out) << c.in;
}

TEST(NetworkAdapters, AdaptersMatchTheSystemAndSkipLoopback)
{
    // The interfaces getifaddrs reports, loopback left out.
    std::set<std::string> expected;
    // getifaddrs gives one entry per address, so an interface can appear several times; the set
    // keeps each name once.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        if (!(item->ifa_flags & IFF_LOOPBACK))
            expected.insert(item->ifa_name);
    }
    freeifaddrs(list);

    std::list<AdapterInfo> adapters;
    adapters.emplace_back();  // appended to, never cleared
    bool ok = getNetworkAdapters(&adapters);
    EXPECT_EQ(ok, !expected.empty());
    // The extra one is the blank entry added above, dropped next so that the loop sees real
    // adapters alone.
    ASSERT_EQ(adapters.size(), expected.size() + 1);
    adapters.pop_front();

    const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
    uint32_t lastIndex = 0;
    std::set<std::string> names;
    for (const AdapterInfo& adapter : adapters) {
        EXPECT_EQ(expected.count(adapter.description), 1u) << adapter.description;
        EXPECT_TRUE(std::regex_match(adapter.adapterName, guid)) << adapter.adapterName;
        names.insert(adapter.adapterName);
        EXPECT_GE(adapter.index, lastIndex);
        lastIndex = adapter.index;
        // Two digits a byte with dashes between take 3n - 1 characters, so 6 bytes take 17. Zero
        // is handled apart because the unsigned subtraction would wrap.
        EXPECT_EQ(adapter.mac.size(), adapter.addressLength ? adapter.addressLength * 3 - 1 : 0);
        for (const IpAddressInfo& ip : adapter.ipAddresses) {
            // Normalising leaves a full dotted address as it is, so equality shows the address was
            // stored in that form.
            EXPECT_EQ(normaliseIpv4(ip.address), ip.address);
            EXPECT_EQ(normaliseIpv4(ip.mask), ip.mask);
        }
        EXPECT_TRUE(adapter.dhcpServers.empty());
    }
    EXPECT_EQ(names.size(), adapters.size());

    // Stable between calls: the device identifier is derived from it.
    std::list<AdapterInfo> again;
    getNetworkAdapters(again);
    ASSERT_EQ(again.size(), adapters.size());
    EXPECT_EQ(again.front().adapterName, adapters.front().adapterName);

    InterfaceTable table;
    ASSERT_TRUE(getInterfaceList(&table));
    EXPECT_EQ(table.count, static_cast<int>(table.entries.size()));
    EXPECT_EQ(static_cast<size_t>(table.count), expected.size() + 1);  // with loopback
}

TEST(NetworkAdapters, NetworkAliveAgreesWithInterfaces)
{
    bool expected = false;
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    for (ifaddrs* item = list; item; item = item->ifa_next) {
        bool usable = !(item->ifa_flags & IFF_LOOPBACK) && (item->ifa_flags & IFF_UP) &&
                      (item->ifa_flags & IFF_RUNNING) && item->ifa_addr && item->ifa_addr->sa_family == AF_INET;
        expected = expected || usable;
    }
    freeifaddrs(list);
    // 99 is neither expected result, so it shows that flags is written even when the network is
    // not alive.
    uint32_t flags = 99;
    bool alive = IsNetworkAlive(&flags);
    // Checked one way only: a running IPv4 interface must count as alive, but its absence does not
    // demand the opposite.
    if (expected) {
        EXPECT_TRUE(alive);
    }
    EXPECT_EQ(flags, alive ? NETWORK_ALIVE_LAN : 0u);
    EXPECT_EQ(IsNetworkAlive(nullptr), alive);
}

TEST(OsDescription, FromOsReleaseAndKernel)
{
    // Without PRETTY_NAME the edition is NAME and VERSION_ID joined, "Fedora 39". The version
    // keeps the release's leading numbers, padded to three: "5.10" gives 5.10.0. A failed kernel
    // query makes the edition unknown even when PRETTY_NAME is there.
    struct Case {
        const char* what;
        std::string osRelease;
        bool kernelOk;
        std::string release;
        std::string edition, version;
    } cases[] = {
        {"Debian", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n", true,
         "6.1.0-18-amd64", "Debian GNU/Linux 12 (bookworm)", "Linux 6.1.0"},
        {"no pretty name", "# comment\nNAME=Fedora\nVERSION_ID='39'\n", true, "6.5.6-300.fc39", "Fedora 39",
         "Linux 6.5.6"},
        {"escapes", "PRETTY_NAME=\"A \\\"quoted\\\" name\"\n", true, "5.10", "A \"quoted\" name", "Linux 5.10.0"},
        {"no os-release", "", true, "4.19.0", "Linux unknown", "Linux 4.19.0"},
        {"kernel unknown", "PRETTY_NAME=X", false, "", "Linux unknown", "Linux "},
    };
    for (const Case& c : cases) {
        std::string edition = "before", version = "before";
        describeOs(c.osRelease, c.kernelOk, "Linux", c.release, &edition, &version);
        EXPECT_EQ(edition, c.edition) << c.what;
        EXPECT_EQ(version, c.version) << c.what;
    }
}

TEST(OsDescription, ThisMachine)
{
    std::string edition, version;
    getOsDescription(&edition, &version);
    EXPECT_FALSE(edition.empty());
    EXPECT_TRUE(std::regex_match(version, std::regex("Linux [0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
}
