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

    bool operator==(const FtpListEntry&) const = default;
};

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

private:
    void TakeLine(std::string_view line);

    Form Kind;
    std::string Pending; // a line not ended yet
    size_t Received = 0;
    bool AllFacts = true;
    std::vector<FtpListEntry> Entries;
};

// One line of a LIST reply in any of the forms servers use:
//   Unix    "drwxr-xr-x 2 user group 4096 Jan  2 10:30 name" (or a year for the time)
//   dated   "-rw-r--r-- 1 XBOX XBOX 123 2004-1-9 7:05 name" (numeric date, unpadded)
//   DOS     "01-02-04  10:30AM       <DIR>          name" or "... 1234 name"
// Empty for lines that are no entry ("total 12", unknown forms). A symbolic
// link keeps the name before " -> ".
std::optional<FtpListEntry> ParseListLine(std::string_view line);

// One line of an MLSD reply ("type=file;size=10;modify=...; name"). Empty when
// the line lacks the type fact (or a file lacks its size), or names the
// listed folder itself or its parent (type=cdir / type=pdir): the caller
// tells those apart with MlsdLineIsSelfOrParent.
std::optional<FtpListEntry> ParseMlsdLine(std::string_view line);
bool MlsdLineIsSelfOrParent(std::string_view line);

// Whether a FEAT reply's lines promise MLSD listings with the facts needed
// (an MLST feature naming both "type" and "size").
bool FeaturesOfferMlsdFacts(const std::vector<std::string>& featureLines);
