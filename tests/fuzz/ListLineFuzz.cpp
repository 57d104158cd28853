// libFuzzer target of the listing parser: one LIST or MLSD line on its own,
// and the whole input as a listing fed in pieces. Besides crashes and
// runaway memory it checks that an entry always has a name taken from its
// line, that a listing read as it arrives gives the same entries as its
// lines read one by one, and that no line is lost: each is an entry, a line
// that holds none, or counted among the unreadable ones.
#include "platform/inet/FtpListing.h"
#include "platform/inet/InternetException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void CheckEntry(const FtpListEntry& entry, std::string_view line)
{
    Check(!entry.Name.empty(), "an entry has a name");
    Check(line.find(entry.Name) != std::string_view::npos, "the name comes from the line");
    Check(entry.Name.find('\n') == std::string::npos, "no line end in a name");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the size of the pieces the listing comes in.
    const size_t piece = 1 + data[0] % 61;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

    // The first line alone, as the listing hands lines to the parsers.
    const std::string_view first = input.substr(0, input.find('\n'));
    if (auto entry = ParseListLine(first))
        CheckEntry(*entry, first);
    if (auto entry = ParseMlsdLine(first)) {
        CheckEntry(*entry, first);
        Check(!MlsdLineIsSelfOrParent(first), "an entry is not the folder itself");
    }

    for (auto form : {ListingParser::Form::List, ListingParser::Form::Mlsd}) {
        ListingParser parser(form);
        std::vector<FtpListEntry> entries;
        bool bounded = false;
        try {
            for (size_t at = 0; at < input.size(); at += piece)
                parser.Append(input.substr(at, piece));
            entries = parser.Finish();
        } catch (const InternetException&) {
            bounded = true; // a line past the bound (inputs are far below the others)
        }
        std::vector<FtpListEntry> oneByOne;
        bool longLine = false;
        size_t unread = 0; // lines that are neither an entry nor a line that holds none
        for (const std::string& line : SplitListingLines(input)) {
            longLine = longLine || line.size() > ListingParser::MaxLineBytes;
            auto entry = form == ListingParser::Form::List ? ParseListLine(line) : ParseMlsdLine(line);
            if (entry) {
                CheckEntry(*entry, line);
                oneByOne.push_back(std::move(*entry));
            } else if (line.find_first_not_of(" \t") != std::string::npos &&
                       !(form == ListingParser::Form::List ? ListLineHoldsNoEntry(line) : MlsdLineIsSelfOrParent(line))) {
                ++unread;
            }
        }
        if (bounded) {
            Check(input.size() > ListingParser::MaxLineBytes, "only a long line is past the bounds");
        } else if (!longLine) {
            Check(entries == oneByOne, "the same entries in pieces and line by line");
            Check(parser.Unreadable().Count == unread, "every line is an entry, holds none, or is counted unreadable");
        }
    }
    return 0;
}
