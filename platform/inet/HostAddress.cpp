/*
 * Splits typed text into host and port without resolving the name. Text starting with a bracket is
 * handled first and returns on its own; other text is split only when it holds exactly one colon.
 * Both ways share one port parser, and a bad port fails the whole address instead of falling back
 * to the default.
 */
#include "platform/inet/HostAddress.h"

#include <algorithm>
#include <charconv>

namespace {

std::optional<uint16_t> ParsePort(const std::string& text)
{
    // At most five digits fit in unsigned, so from_chars cannot overflow; 99999 passes here and
    // fails the range test below.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace

std::optional<HostAddress> ParseHostAddress(const std::string& text, uint16_t defaultPort)
{
    HostAddress address;
    address.Port = defaultPort;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close == 1)
            return std::nullopt;
        address.Host = text.substr(1, close - 1);
        std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            auto port = ParsePort(rest.substr(1));
            if (!port)
                return std::nullopt;
            address.Port = *port;
        }
        return address;
    }
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        auto port = ParsePort(text.substr(colon + 1));
        if (!port)
            return std::nullopt;
        address.Host = text.substr(0, colon);
        address.Port = *port;
    } else {
        address.Host = text;
    }
    // The length 7 keeps the NUL in the set. ":21" ends here, its host being empty.
    if (address.Host.empty() || address.Host.find_first_of(std::string("[] \t\r\n\0", 7)) != std::string::npos)
        return std::nullopt;
    return address;
}
