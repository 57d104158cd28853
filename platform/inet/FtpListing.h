#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of a remote folder listing, parsed from the server's text.
struct FtpListEntry {
    std::string Name;
    bool IsDirectory = false;
    uint64_t Size = 0;
    // When the entry was last changed, as the listing prints it ("Jan  4
    // 19:43", "01-04-27  07:43PM", MLSD's "20270104194300"): for telling
    // whether a file changed between two listings, not for reading as a
    // date. "" when the line gives none.
    std::string Date;

    bool operator==(const FtpListEntry&) const = default;
};

// The largest size a listing is believed for: 2^53 bytes (8 PiB). No disk
// this client meets holds one file anywhere near it (FATX ends at 4 GiB,
// ext4 at 16 TiB, NTFS at 256 TiB), and up to it every size is exact as a
// double, which is how the front ends show sizes. A larger figure (2^63,
// 2^64 - 1: an unset or negative number printed unsigned) is no size, and
// its line cannot be read.
constexpr uint64_t MaxListedFileSize = uint64_t(1) << 53;

// A size as a listing prints it: decimal digits up to MaxListedFileSize, or
// a negative number from -2147483648 to -1, which is how one dashboard
// prints a file of 2 GiB or more (its size as a signed 32-bit number; the
// file is below 4 GiB, so the size is the number + 2^32). Empty otherwise.
std::optional<uint64_t> ReadListedSize(std::string_view text);

// a + b, or UINT64_MAX where the sum would wrap; saturated is set then.
constexpr uint64_t AddSizes(uint64_t a, uint64_t b, bool& saturated)
{
    if (b > UINT64_MAX - a) {
        saturated = true;
        return UINT64_MAX;
    }
    return a + b;
}

// The lines of a listing that held no entry that could be read (an unknown
// form, a size past MaxListedFileSize). Any of them makes the listing
// incomplete: an entry of the folder may stand on such a line. "total N",
// empty lines and MLSD's lines for the folder itself and its parent are
// not among them.
struct UnreadableLines {
    static constexpr size_t KeptLines = 3;      // lines kept to show
    static constexpr size_t ShownBytes = 120;   // a kept line is cut to this ("..." marks the cut)

    size_t Count = 0;
    // The first KeptLines of them, cut, control characters shown as "?".
    std::vector<std::string> Shown;

    void Add(std::string_view line);
    bool Any() const { return Count != 0; }
};

// "1 line that could not be read: "..."", "4 lines that could not be
// read: "a", "b", "c" and 1 more".
std::string UnreadableLinesText(const UnreadableLines& lines);

// Splits a listing's bytes into lines; LF ends a line, a CR before it is
// dropped, empty lines are left out.
std::vector<std::string> SplitListingLines(std::string_view data);

// Turns a LIST or MLSD listing into entries as its bytes arrive, so that it
// is never held whole. Bounds far above any real folder keep a faulty server
// from exhausting memory: past one, Append throws InternetException
// (ExtendedError) with a message that names it.
class ListingParser {
public:
    static constexpr size_t MaxBytes = 16u * 1024 * 1024;
    static constexpr size_t MaxLineBytes = 4096;
    static constexpr size_t MaxEntries = 100000;

    enum class Form { List, Mlsd };
    explicit ListingParser(Form form) : Kind(form) {}

    void Append(std::string_view data);
    // The entries, once the data has ended (a last line without LF counts).
    std::vector<FtpListEntry> Finish();
    // MLSD: whether every line was an entry or the folder itself or its
    // parent (a server whose MLSD lacks the facts fails this).
    bool EveryLineHadFacts() const { return AllFacts; }
    // The lines that held no entry that could be read.
    const UnreadableLines& Unreadable() const { return Skipped; }

private:
    void TakeLine(std::string_view line);

    Form Kind;
    std::string Pending; // a line not ended yet
    size_t Received = 0;
    bool AllFacts = true;
    std::vector<FtpListEntry> Entries;
    UnreadableLines Skipped;
};

// One line of a LIST reply in any of the forms servers use:
//   Unix    "drwxr-xr-x 2 user group 4096 Jan  2 10:30 name" (or a year for the time)
//   dated   "-rw-r--r-- 1 XBOX XBOX 123 2004-1-9 7:05 name" (numeric date, unpadded)
//   DOS     "01-02-04  10:30AM       <DIR>          name" or "... 1234 name"
// Sizes as ReadListedSize reads them. Empty for lines that are no entry
// ("total 12", unknown forms, a size that cannot be read). A symbolic link
// keeps the name before " -> ".
std::optional<FtpListEntry> ParseListLine(std::string_view line);
// Whether a LIST line that is no entry holds none either: ls's "total N",
// or a line of a known form with nothing for a name (an empty name, a link
// with none before " -> "), which no folder can hold.
bool ListLineHoldsNoEntry(std::string_view line);

// One line of an MLSD reply ("type=file;size=10;modify=...; name"). Empty when
// the line lacks the type fact (or a file lacks its size, or its size is
// past MaxListedFileSize), or names the
// listed folder itself or its parent (type=cdir / type=pdir): the caller
// tells those apart with MlsdLineIsSelfOrParent.
std::optional<FtpListEntry> ParseMlsdLine(std::string_view line);
bool MlsdLineIsSelfOrParent(std::string_view line);

// Whether a FEAT reply's lines promise MLSD listings with the facts needed
// (an MLST feature naming both "type" and "size").
bool FeaturesOfferMlsdFacts(const std::vector<std::string>& featureLines);

// Whether a FEAT reply's lines show a server whose LIST is ls with its
// options (it offers TVFS, the Unix-style file store): "LIST -a" then lists
// names beginning with a dot as well.
bool FeaturesShowLsStyleList(const std::vector<std::string>& featureLines);
