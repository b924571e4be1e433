#pragma once

// The machine's network interfaces as getifaddrs, /proc/net/route and
// /sys/class/net describe them. Stands in for the adapter table of the
// network helper interface.

#include <cstdint>
#include <string>
#include <vector>

class NetLinks {
public:
    struct Address {
        uint32_t address = 0;  // IPv4, network byte order
        uint32_t mask = 0;
    };

    struct Link {
        std::string name;      // "eth0"
        uint32_t index = 0;    // kernel interface index
        bool up = false;       // administratively up
        bool running = false;  // carrier present
        bool loopback = false;
        bool wireless = false;
        unsigned hardwareType = 0;  // ARPHRD_* of the link
        std::vector<uint8_t> hardwareAddress;
        std::vector<Address> ipv4;
        std::vector<uint32_t> gateways;  // default and other gateways, network byte order
        bool hasIpv6 = false;            // a global or unique-local IPv6 address
    };

    // Every interface, loopback included, in kernel index order. False when
    // the interface list cannot be read.
    static bool List(std::vector<Link>* links);

    // Text of /etc/machine-id (empty when unreadable).
    static std::string MachineId();
};
