#pragma once

#include <cstdint>
#include <optional>
#include <string>

// An address as the user typed it: "host", "host:port", "[v6addr]" or
// "[v6addr]:port"; a bare IPv6 address (more than one colon) has no port.
struct HostAddress {
    std::string Host;
    uint16_t Port = 21;
};

// Empty when the text is no such address (empty host, bad port, stray bracket).
std::optional<HostAddress> ParseHostAddress(const std::string& text, uint16_t defaultPort = 21);
