#pragma once

// The machine's network adapters (the device identifier is derived from the
// first one) and whether any network is reachable.

#include <cstdint>
#include <list>
#include <string>

struct IpAddressInfo {
    IpAddressInfo() = default;
    std::string address;  // dotted IPv4
    std::string mask;     // dotted IPv4
    uint32_t context = 0;
};

struct AdapterInfo {
    AdapterInfo() = default;
    uint32_t comboIndex = 0;
    // A GUID text in braces, stable for this machine and interface (derived
    // from the machine id and the interface name), as adapter names look on
    // the systems the directory server knows.
    std::string adapterName;
    std::string description;  // the interface name, such as "eth0"
    uint32_t addressLength = 0;
    std::string mac;  // "00-1a-2b-3c-4d-5e"
    uint32_t index = 0;
    uint32_t type = 0;  // kAdapterType* below
    uint32_t dhcpEnabled = 0;
    std::list<IpAddressInfo> ipAddresses;
    std::list<IpAddressInfo> gateways;
    std::list<IpAddressInfo> dhcpServers;
    uint32_t haveWins = 0;
    std::list<IpAddressInfo> primaryWins;
    std::list<IpAddressInfo> secondaryWins;
    int64_t leaseObtained = 0;
    int64_t leaseExpires = 0;
};

// Adapter types as the adapter table numbers them.
constexpr uint32_t kAdapterTypeOther = 1;
constexpr uint32_t kAdapterTypeEthernet = 6;
constexpr uint32_t kAdapterTypePpp = 23;
constexpr uint32_t kAdapterTypeWireless = 71;

struct InterfaceEntry {
    int index = 0;
    std::string name;
};

struct InterfaceTable {
    int count = 0;
    std::list<InterfaceEntry> entries;
};

// Appends one record per adapter (loopback left out) in interface-index
// order. False when the list cannot be read or there is no adapter.
bool getNetworkAdapters(std::list<AdapterInfo>* adapters);
inline bool getNetworkAdapters(std::list<AdapterInfo>& adapters)
{
    return getNetworkAdapters(&adapters);
}

// Every interface, loopback included. False when the list cannot be read.
bool getInterfaceList(InterfaceTable* table);

// The hardware address as lower-case hex pairs joined by "-"; empty for none.
std::string formatHardwareAddress(const unsigned char* bytes, uint32_t length);

// Dotted text of an IPv4 address; the text is parsed and printed again, so
// "010.0.0.1" and "10.0.0.1" agree. "0.0.0.0" when it does not parse.
std::string normaliseIpv4(const std::string& dotted);

constexpr uint32_t NETWORK_ALIVE_LAN = 0x1;

// True when an interface other than loopback is up, has a carrier and an
// address; *flags (may be null) then holds NETWORK_ALIVE_LAN.
bool IsNetworkAlive(uint32_t* flags);
