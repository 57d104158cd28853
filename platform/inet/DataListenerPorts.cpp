/*
 * Keeps a rotating supply of listening ports. On first use the two kernel settings are read and
 * parsed into a port range and a list of exclusions, which stay fixed from then on. After that a
 * shared atomic counter is the only thing that changes, and each request advances it until it
 * lands on a port outside the exclusions.
 */
#include "platform/inet/DataListenerPorts.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Where a system says nothing of its ephemeral range: the range that RFC
// 6335 sets aside for it.
constexpr PortRange DynamicPorts{49152, 65535};

// A port number of text[at...], at moved past its digits; empty when there
// are no digits or the number is no port.
std::optional<uint16_t> PortAt(const std::string& text, size_t& at)
{
    const size_t start = at;
    unsigned long value = 0;
    // Stopping after six digits keeps value at 999999 or less, so it cannot overflow; a seventh
    // digit left at the stop makes the check below reject the number.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 6)
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    if (at == start || value == 0 || value > 65535 || (at < text.size() && text[at] >= '0' && text[at] <= '9'))
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

// A file that cannot be opened reads as an empty string, which leads to DynamicPorts for the range
// and to no reserved ports.
std::string FileText(const char* path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// An empty range must skip the modulo, which would divide by zero. With 61000-65535 (4536 ports),
// start 10000 folds to 928, so the first candidate is 61928.
DataListenerPorts::DataListenerPorts(PortRange range, uint16_t start, std::vector<PortRange> reserved)
    : Ports(range), Reserved(std::move(reserved)), Turn(range.Count() > 0 ? start % range.Count() : 0)
{
}

bool DataListenerPorts::IsReserved(uint16_t port) const
{
    for (const PortRange& reserved : Reserved)
        if (reserved.Holds(port))
            return true;
    return false;
}

uint16_t DataListenerPorts::Next()
{
    const int count = Ports.Count();
    for (int tries = 0; tries < count; ++tries) {
        // The atomic step gives concurrent callers different turns. Reserved ports use up a turn
        // too. In 61000-65535, turn 4535 gives 65535 and turn 4536 wraps to 61000.
        const auto port = static_cast<uint16_t>(Ports.First + Turn.fetch_add(1) % static_cast<uint32_t>(count));
        if (!IsReserved(port))
            return port;
    }
    return 0;
}

DataListenerPorts& DataListenerPorts::ForThisProcess()
{
    static DataListenerPorts ports = [] {
        const PortRange ephemeral =
            ParseEphemeralRange(FileText("/proc/sys/net/ipv4/ip_local_port_range")).value_or(DynamicPorts);
        // Two programs started together begin at different ports.
        const auto start = static_cast<uint16_t>(
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            (static_cast<uint64_t>(::getpid()) * 2654435761u));
        // The atomic member rules out copying and moving, so this must stay a directly returned
        // temporary, built in place.
        return DataListenerPorts(ListeningRangeBeside(ephemeral), start,
                                 ParseReservedPorts(FileText("/proc/sys/net/ipv4/ip_local_reserved_ports")));
    }();
    return ports;
}

PortRange ListeningRangeBeside(PortRange ephemeral)
{
    if (ephemeral.Count() == 0)
        return DynamicPorts;
    // An ephemeral end of 60999 leaves 4536 ports and gives 61000-65535. The check also keeps Last
    // + 1 from passing 65535.
    if (65535 - ephemeral.Last >= MinimumListeningPorts)
        return PortRange{static_cast<uint16_t>(ephemeral.Last + 1), 65535};
    return ephemeral;
}

std::optional<PortRange> ParseEphemeralRange(const std::string& text)
{
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos)
        return std::nullopt;
    const std::optional<uint16_t> first = PortAt(text, at);
    at = text.find_first_not_of(" \t", at);
    if (!first || at == std::string::npos)
        return std::nullopt;
    const std::optional<uint16_t> last = PortAt(text, at);
    if (!last || *last < *first || text.find_first_not_of(" \t\r\n", at) != std::string::npos)
        return std::nullopt;
    return PortRange{*first, *last};
}

std::vector<PortRange> ParseReservedPorts(const std::string& text)
{
    std::vector<PortRange> reserved;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        while (!item.empty() && (item.back() == '\n' || item.back() == '\r' || item.back() == ' '))
            item.pop_back();
        size_t at = item.find_first_not_of(' ');
        if (at == std::string::npos)
            continue;
        const std::optional<uint16_t> first = PortAt(item, at);
        if (!first)
            continue;
        if (at == item.size()) {
            reserved.push_back(PortRange{*first, *first});
            continue;
        }
        if (item[at] != '-')
            continue;
        ++at;
        const std::optional<uint16_t> last = PortAt(item, at);
        // A malformed item such as "90-80" or "80-90x" is dropped alone; the items around it still
        // count.
        if (last && *last >= *first && at == item.size())
            reserved.push_back(PortRange{*first, *last});
    }
    return reserved;
}
