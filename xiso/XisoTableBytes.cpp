/*
 * Decodes XDVDFS structures from bytes already in memory: a volume descriptor yields the root
 * table's sector and size, and a table's bytes yield one file's entry. The table search keeps its
 * own stack of offsets and goes down both sides of an entry, so it does not rely on the names
 * being sorted. Nothing is kept between calls.
 */
#include "xiso/XisoTableBytes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr std::size_t EntryHeaderBytes = 14;
constexpr std::string_view Magic = "MICROSOFT*XBOX*MEDIA";

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<XisoRootTable> RootTableOfDescriptor(std::span<const uint8_t> descriptor)
{
    // The length test must come first: it keeps memcmp and both field reads inside the span. The
    // magic takes 20 bytes, so the sector at 0x14 follows it directly.
    if (descriptor.size() < 0x20 || std::memcmp(descriptor.data(), Magic.data(), Magic.size()) != 0)
        return std::nullopt;
    return XisoRootTable{Le32(descriptor.data() + 0x14), Le32(descriptor.data() + 0x18)};
}

std::optional<XisoEntry> FindFileInTable(std::span<const uint8_t> table, std::string_view name)
{
    std::optional<XisoEntry> found;
    std::set<uint64_t> seen;
    std::vector<uint64_t> pending{0};
    while (!pending.empty()) {
        const uint64_t at = pending.back();
        pending.pop_back();
        // An offset seen before ends its branch, which stops cycles.
        if (!seen.insert(at).second || at + EntryHeaderBytes > table.size())
            continue;
        const uint8_t* entry = table.data() + at;
        const uint16_t left = Le16(entry);
        const uint16_t right = Le16(entry + 2);
        // 0xFF filler: no entry here (an empty table, a sector's rest).
        if (left == 0xFFFF && right == 0xFFFF)
            continue;
        const uint8_t length = entry[13];
        if (at + EntryHeaderBytes + length > table.size())
            continue;
        const std::string_view entryName(reinterpret_cast<const char*>(entry + EntryHeaderBytes), length);
        const uint8_t attributes = entry[12];
        // A match in another case holds only until an exact one turns up: for "a.xbe", "A.XBE"
        // gives way to "a.xbe", which then stays.
        if ((attributes & XisoEntry::DirectoryAttribute) == 0 && SameName(entryName, name) &&
            (!found || (entryName == name && found->NameView() != name))) {
            XisoEntry file;
            file.LeftOffset = uint32_t{left} * 4;
            file.RightOffset = uint32_t{right} * 4;
            file.StartSector = Le32(entry + 4);
            file.FileSize = Le32(entry + 8);
            file.Attributes = attributes;
            file.NameLength = length;
            std::memcpy(file.Name, entryName.data(), length);
            found = file;
        }
        // Links count 4-byte units from the table's start, so 5 means byte 20; 0 means no child.
        if (left != 0)
            pending.push_back(uint64_t{left} * 4);
        if (right != 0)
            pending.push_back(uint64_t{right} * 4);
    }
    return found;
}
