/*
 * Turns the text a server sends for a folder listing into entries, from LIST lines in ls or DOS
 * style and from MLSD fact lines. Append joins the received pieces into lines for TakeLine, which
 * parses them by the parser's Kind; Finish takes a last line without a line end and gives the
 * entries away. A line that yields no entry is either excused, such as a total line, or recorded
 * in Skipped. The functions at the end judge from a server's feature lines which listing it
 * offers.
 */
#include "platform/inet/FtpListing.h"

#include "platform/inet/InternetException.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace {

// Text is a view into the line it came from, so a token must not outlive that line. End lets a
// parser take the rest of the line, blanks included, as the name.
struct Token {
    std::string_view Text;
    size_t End = 0; // position just after the token in the line
};

std::vector<Token> Tokens(std::string_view line, size_t limit)
{
    std::vector<Token> tokens;
    size_t at = 0;
    while (tokens.size() < limit) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        if (at >= line.size())
            break;
        size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        tokens.push_back({line.substr(start, at - start), at});
    }
    return tokens;
}

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Signs, blanks and empty text are refused; a digit string too large for 64 bits fails in
// from_chars and gives empty instead of a wrapped value.
std::optional<uint64_t> Number(std::string_view text)
{
    if (!AllDigits(text))
        return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<uint64_t> PlausibleSize(std::optional<uint64_t> size)
{
    if (size && *size > MaxListedFileSize)
        return std::nullopt;
    return size;
}

bool InRange(std::string_view text, unsigned low, unsigned high)
{
    auto value = Number(text);
    return value && text.size() <= 4 && *value >= low && *value <= high;
}

bool IsMonth(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                             "jul", "aug", "sep", "oct", "nov", "dec"};
    if (text.size() != 3)
        return false;
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(months.begin(), months.end(), lower) != months.end();
}

// "H:M" or "HH:MM", numbers in range.
bool IsClock(std::string_view text)
{
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    // Single digits pass on both sides, as in "9:5". The two length checks refuse what InRange
    // alone would let through, such as "009:30".
    return InRange(text.substr(0, colon), 0, 23) && colon <= 2 && InRange(text.substr(colon + 1), 0, 59) &&
           text.size() - colon - 1 <= 2;
}

// "YYYY-M-D" with unpadded or padded numbers.
bool IsNumericDate(std::string_view text)
{
    size_t first = text.find('-');
    if (first != 4)
        return false;
    size_t second = text.find('-', first + 1);
    if (second == std::string_view::npos)
        return false;
    return AllDigits(text.substr(0, 4)) && InRange(text.substr(first + 1, second - first - 1), 1, 12) &&
           InRange(text.substr(second + 1), 1, 31);
}

bool IsPermissions(std::string_view text)
{
    // Longer text passes because ls may append a mark such as "+" or "." to the ten mode
    // characters; only those ten are checked.
    if (text.size() < 10)
        return false;
    if (std::string_view("-dlbcps").find(text[0]) == std::string_view::npos)
        return false;
    for (size_t i = 1; i < 10; ++i)
        if (std::string_view("rwxsStTl-").find(text[i]) == std::string_view::npos)
            return false;
    return true;
}

// The rest of the line after the single blank that follows a token.
std::string_view NameAfter(std::string_view line, size_t end)
{
    // A token that ends the line leaves no blank to skip, and substr would throw past the end.
    // Just one blank is skipped, so a name that begins with blanks keeps them.
    if (end + 1 > line.size())
        return {};
    return line.substr(end + 1);
}

// namesNothing, when given, is set for a line of the form that has nothing
// for a name (an empty one, a link with none before its arrow).
std::optional<FtpListEntry> ParseUnixLine(std::string_view line, bool* namesNothing = nullptr)
{
    // permissions, links, owner, [group], size, date (two or three tokens), name
    std::vector<Token> tokens = Tokens(line, 9);
    if (tokens.size() < 5 || !IsPermissions(tokens[0].Text))
        return std::nullopt;
    // Find the date: the size stands right before it. Where it usually
    // stands (after owner and group, or after the owner alone) comes first,
    // so that an owner that looks like a month cannot mislead.
    static constexpr size_t Candidates[] = {5, 4, 3, 6, 7};
    // In "-rw-r--r-- 1 ann staff 4096 Jan 5 10:30 my file" token 5 is "Jan", so 4096 is the size,
    // token 7 the time and "my file" the name. Without a group the month is token 4; a blank
    // within the owner moves it to 6.
    for (size_t i : Candidates) {
        if (i + 1 >= tokens.size())
            continue;
        size_t timeToken = 0;
        if (IsMonth(tokens[i].Text) && i + 2 < tokens.size() && InRange(tokens[i + 1].Text, 1, 31) &&
            (IsClock(tokens[i + 2].Text) || (tokens[i + 2].Text.size() == 4 && AllDigits(tokens[i + 2].Text))))
            timeToken = i + 2;
        else if (IsNumericDate(tokens[i].Text) && IsClock(tokens[i + 1].Text))
            timeToken = i + 1;
        if (timeToken == 0)
            continue;
        auto size = ReadListedSize(tokens[i - 1].Text);
        // A date with no readable size before it is taken for a chance match, and the next place
        // is tried.
        if (!size)
            continue;
        std::string_view name = NameAfter(line, tokens[timeToken].End);
        if (name.empty()) {
            // A blank after the time and nothing more: an empty name. A line
            // that ends at the time was cut, and is not read.
            if (namesNothing != nullptr)
                *namesNothing = tokens[timeToken].End < line.size();
            return std::nullopt;
        }
        FtpListEntry entry;
        entry.IsDirectory = tokens[0].Text[0] == 'd';
        entry.Size = *size;
        // Token texts point into line, so the pointer difference is the date's offset; the date is
        // copied with its original spacing.
        const size_t dateStart = static_cast<size_t>(tokens[i].Text.data() - line.data());
        entry.Date = std::string(line.substr(dateStart, tokens[timeToken].End - dateStart));
        if (tokens[0].Text[0] == 'l') {
            size_t arrow = name.find(" -> ");
            if (arrow != std::string_view::npos)
                name = name.substr(0, arrow);
            // "10:30  -> target": no name before the arrow, no entry.
            if (name.empty()) {
                if (namesNothing != nullptr)
                    *namesNothing = true;
                return std::nullopt;
            }
        }
        entry.Name = std::string(name);
        return entry;
    }
    return std::nullopt;
}

// "MM-DD-YY" or "MM-DD-YYYY".
bool IsDosDate(std::string_view text)
{
    if (text.size() != 8 && text.size() != 10)
        return false;
    if (text[2] != '-' && text[2] != '/')
        return false;
    if (text[5] != text[2])
        return false;
    return InRange(text.substr(0, 2), 1, 12) && InRange(text.substr(3, 2), 1, 31) && AllDigits(text.substr(6));
}

// "10:30AM", "10:30PM" or "22:30".
bool IsDosTime(std::string_view text)
{
    if (text.size() > 2) {
        std::string_view tail = text.substr(text.size() - 2);
        if (tail == "AM" || tail == "PM" || tail == "am" || tail == "pm")
            text = text.substr(0, text.size() - 2);
    }
    return IsClock(text);
}

std::optional<FtpListEntry> ParseDosLine(std::string_view line, bool* namesNothing = nullptr)
{
    std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() < 3 || !IsDosDate(tokens[0].Text) || !IsDosTime(tokens[1].Text))
        return std::nullopt;
    FtpListEntry entry;
    entry.Date = std::string(line.substr(0, tokens[1].End));
    if (tokens[2].Text == "<DIR>") {
        entry.IsDirectory = true;
    } else {
        auto size = ReadListedSize(tokens[2].Text);
        if (!size)
            return std::nullopt;
        entry.Size = *size;
    }
    // The columns are padded with a varying number of blanks, so all of them are skipped here,
    // unlike the single one in the Unix form. "01-05-24 10:30AM <DIR>   Old files" gives the name
    // "Old files".
    size_t at = tokens[2].End;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    if (at >= line.size()) {
        // Blanks after the size and nothing more: an empty name (a line that
        // ends at the size was cut).
        if (namesNothing != nullptr)
            *namesNothing = at > tokens[2].End;
        return std::nullopt;
    }
    entry.Name = std::string(line.substr(at));
    return entry;
}

std::string Lower(std::string_view text)
{
    std::string lower;
    for (char c : text)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The facts of an MLSD line, lower-cased names; the name after "; ".
struct MlsdFacts {
    std::string Type;
    std::optional<uint64_t> Size;
    std::string_view Modify;
    std::string_view Name;
    bool Valid = false;
};

// Valid is set only at the end, so each early return marks a malformed line. In
// "type=file;size=12; a b.txt" the first blank ends the facts and the name is "a b.txt". Name and
// Modify point into line and must not outlive it.
MlsdFacts ReadMlsdLine(std::string_view line)
{
    MlsdFacts facts;
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0)
        return facts;
    std::string_view list = line.substr(0, blank);
    facts.Name = line.substr(blank + 1);
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(';', at);
        if (end == std::string_view::npos)
            return facts; // facts end with ';'
        std::string_view fact = list.substr(at, end - at);
        size_t equals = fact.find('=');
        if (equals == std::string_view::npos)
            return facts;
        std::string name = Lower(fact.substr(0, equals));
        std::string_view value = fact.substr(equals + 1);
        if (name == "type")
            facts.Type = Lower(value);
        else if (name == "size")
            facts.Size = PlausibleSize(Number(value));
        else if (name == "modify")
            facts.Modify = value;
        at = end + 1;
    }
    facts.Valid = !facts.Type.empty() && !facts.Name.empty();
    return facts;
}

} // namespace

std::optional<uint64_t> ReadListedSize(std::string_view text)
{
    if (!text.empty() && text[0] == '-') {
        // -2147483648 .. -1: a signed 32-bit print of 2^31 .. 2^32 - 1.
        std::optional<uint64_t> magnitude = Number(text.substr(1));
        if (!magnitude || *magnitude == 0 || *magnitude > (uint64_t(1) << 31))
            return std::nullopt;
        // For example, "-1294967296" gives 4294967296 - 1294967296 = 3000000000 bytes. "-0" and
        // magnitudes above 2^31 cannot be such a print and were refused above.
        return (uint64_t(1) << 32) - *magnitude;
    }
    return PlausibleSize(Number(text));
}

void UnreadableLines::Add(std::string_view line)
{
    // Each line is counted, though just the first KeptLines texts are stored, so memory stays
    // bounded while the count stays true.
    ++Count;
    if (Shown.size() >= KeptLines)
        return;
    const bool cut = line.size() > ShownBytes;
    std::string shown(cut ? line.substr(0, ShownBytes - 3) : line);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    Shown.push_back(cut ? shown + "..." : shown);
}

std::string UnreadableLinesText(const UnreadableLines& lines)
{
    std::string text = std::to_string(lines.Count) + (lines.Count == 1 ? " line" : " lines") + " that could not be read";
    for (size_t i = 0; i < lines.Shown.size(); ++i) {
        // " and " joins the last text only when every line is shown: three of three give "a", "b"
        // and "c", while three of five give "a", "b", "c" and 2 more.
        text += i == 0 ? ": " : i + 1 == lines.Shown.size() && lines.Count == lines.Shown.size() ? " and " : ", ";
        text += "\"" + lines.Shown[i] + "\"";
    }
    if (lines.Count > lines.Shown.size())
        text += " and " + std::to_string(lines.Count - lines.Shown.size()) + " more";
    return text;
}

std::vector<std::string> SplitListingLines(std::string_view data)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            lines.emplace_back(line);
        at = end + 1;
    }
    return lines;
}

void ListingParser::Append(std::string_view data)
{
    Received += data.size();
    if (Received > MaxBytes)
        throw InternetException(InternetError::ExtendedError, "The server's folder listing is larger than " +
                                                                  std::to_string(MaxBytes / (1024 * 1024)) + " MiB.");
    // Pieces may break a line anywhere: "abc\nde" followed by "f\n" gives "abc" at once, keeps
    // "de" in Pending and then gives "def".
    while (!data.empty()) {
        size_t end = data.find('\n');
        std::string_view piece = data.substr(0, end);
        // Checked before anything is added, so Pending never grows past MaxLineBytes even when no
        // line end comes.
        if (Pending.size() + piece.size() > MaxLineBytes)
            throw InternetException(InternetError::ExtendedError, "The server's folder listing holds a line longer than " +
                                                                      std::to_string(MaxLineBytes) + " bytes.");
        if (end == std::string_view::npos) {
            Pending.append(piece);
            return;
        }
        if (Pending.empty()) {
            TakeLine(piece);
        } else {
            Pending.append(piece);
            // TakeLine gets a view of Pending and copies what it keeps, so Pending may be cleared
            // only afterwards.
            TakeLine(Pending);
            Pending.clear();
        }
        data.remove_prefix(end + 1);
    }
}

// To be called once, after the last Append: the entries are moved out, not copied, and Received is
// not reset for another listing.
std::vector<FtpListEntry> ListingParser::Finish()
{
    if (!Pending.empty()) {
        TakeLine(Pending);
        Pending.clear();
    }
    return std::move(Entries);
}

void ListingParser::TakeLine(std::string_view line)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos)
        return;
    std::optional<FtpListEntry> entry;
    if (Kind == Form::Mlsd) {
        entry = ParseMlsdLine(line);
        // Lines for the folder itself and its parent are expected to give no entry; any other line
        // without one clears AllFacts.
        if (!entry && !MlsdLineIsSelfOrParent(line)) {
            AllFacts = false;
            Skipped.Add(line);
        }
    } else {
        entry = ParseListLine(line);
        if (!entry && !ListLineHoldsNoEntry(line))
            Skipped.Add(line);
    }
    if (!entry)
        return;
    if (Entries.size() >= MaxEntries)
        throw InternetException(InternetError::ExtendedError,
                                "The server's folder listing has more than " + std::to_string(MaxEntries) + " entries.");
    Entries.push_back(std::move(*entry));
}

// The order of the two attempts does not change the result: a mode string never begins with a
// digit, and a DOS date always does.
std::optional<FtpListEntry> ParseListLine(std::string_view line)
{
    if (auto entry = ParseUnixLine(line))
        return entry;
    return ParseDosLine(line);
}

bool ListLineHoldsNoEntry(std::string_view line)
{
    std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() == 2 && tokens[0].Text == "total" && AllDigits(tokens[1].Text))
        return true;
    bool namesNothing = false;
    // The last test must come after the ParseDosLine call, which may have set namesNothing. A line
    // cut short leaves it false and so counts as unreadable.
    return !ParseUnixLine(line, &namesNothing) && (namesNothing || (!ParseDosLine(line, &namesNothing) && namesNothing));
}

std::optional<FtpListEntry> ParseMlsdLine(std::string_view line)
{
    MlsdFacts facts = ReadMlsdLine(line);
    if (!facts.Valid || facts.Type == "cdir" || facts.Type == "pdir")
        return std::nullopt;
    FtpListEntry entry;
    entry.Name = std::string(facts.Name);
    entry.IsDirectory = facts.Type == "dir";
    entry.Date = std::string(facts.Modify);
    // Types other than "dir" are handled as files and need a size; without one the line is
    // refused, so an unknown size does not appear as 0. A folder may lack it.
    if (!entry.IsDirectory) {
        if (!facts.Size)
            return std::nullopt;
        entry.Size = *facts.Size;
    } else {
        entry.Size = facts.Size.value_or(0);
    }
    return entry;
}

bool MlsdLineIsSelfOrParent(std::string_view line)
{
    MlsdFacts facts = ReadMlsdLine(line);
    return facts.Valid && (facts.Type == "cdir" || facts.Type == "pdir");
}

bool FeaturesOfferMlsdFacts(const std::vector<std::string>& featureLines)
{
    for (const std::string& raw : featureLines) {
        std::string line = Lower(raw);
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line.compare(start, 5, "mlst ") != 0)
            continue;
        std::string facts = line.substr(start + 5);
        // The fact must stand whole between separators. In "type*;size*;" the match for "size" is
        // at 6, after ";" and before "*". In "media-type*;" the match for "type" follows "-", so
        // the search goes on.
        auto has = [&facts](const std::string& fact) {
            size_t at = 0;
            while ((at = facts.find(fact, at)) != std::string::npos) {
                bool begins = at == 0 || facts[at - 1] == ';';
                size_t after = at + fact.size();
                bool ends = after >= facts.size() || facts[after] == ';' || facts[after] == '*';
                if (begins && ends)
                    return true;
                at = after;
            }
            return false;
        };
        // The first MLST line decides. Both facts are needed because ParseMlsdLine refuses a line
        // without a type and a file without a size.
        return has("type") && has("size");
    }
    return false;
}

bool FeaturesShowLsStyleList(const std::vector<std::string>& featureLines)
{
    for (const std::string& raw : featureLines) {
        // Feature lines begin with a blank; the first and last carry the code.
        if (raw.empty() || raw[0] != ' ')
            continue;
        std::string line = Lower(raw);
        size_t start = line.find_first_not_of(' ');
        size_t end = line.find_last_not_of(" \r");
        // The whole trimmed line must be this word, in upper or lower case. A line of blanks alone
        // gives npos for start, which is tested first so that substr is not reached with it.
        if (start != std::string::npos && line.substr(start, end - start + 1) == "tvfs")
            return true;
    }
    return false;
}
