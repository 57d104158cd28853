/*
 * Builds what the game lists show of a game: the entry line with its size, a short identity, a
 * tooltip of several rows and an icon. The functions keep no state and work only from their
 * arguments. Titles, failure texts and the tooltip's name pass through OneLineName first, so a
 * line break inside them cannot add a row; the entry formatters insert the name as given.
 */
#include "app/GameEntry.h"

#include "platform/ui/TextFormat.h"

float SelectionGigs(uint64_t bytes)
{
    return EntryGigs(bytes);
}

std::string FormatEntry(uint64_t bytes, const std::string& name)
{
    return FormatText("[%.1f gigs] %s", static_cast<double>(EntryGigs(bytes)), name.c_str());
}

std::string FormatIncompleteEntry(uint64_t bytes, const std::string& name)
{
    return FormatText("[%.1f gigs, incomplete] %s", static_cast<double>(EntryGigs(bytes)), name.c_str());
}

std::string FormatUnmeasuredEntry(const std::string& name)
{
    return "[not measured] " + name;
}

// Turns each control character into a space and trims spaces at both ends: "\tHarbor\nBay "
// becomes "Harbor Bay". Spaces inside are not merged.
std::string OneLineName(const std::string& text)
{
    std::string line;
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast keeps UTF-8 names whole.
        const auto u = static_cast<unsigned char>(c);
        line += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
    const size_t first = line.find_first_not_of(' ');
    // Empty text or nothing but spaces ends here; substr would throw if it started at npos.
    if (first == std::string::npos)
        return std::string();
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

namespace {

std::string OneLine(const std::string& text)
{
    return OneLineName(text);
}

// 4500000000 as "4,500,000,000".
std::string GroupedDigits(uint64_t value)
{
    std::string digits = std::to_string(value);
    // Works from the right, so an inserted comma never shifts a position still to come: ten digits
    // get commas at 7, 4 and 1. The signed counter lets short numbers start at zero or below and
    // skip the loop.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

std::string Hex32(uint32_t value)
{
    return FormatText("0x%08X", value);
}

std::string Joined(const std::vector<std::string_view>& names)
{
    std::string text;
    for (std::string_view name : names)
        text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}

std::string RegionText(uint32_t regions)
{
    const std::string text = Joined(XbeRegionNames(regions));
    return text.empty() ? "none" : text;
}

// The media flags of the certificate, as a number and by name.
std::string MediaText(uint32_t media)
{
    const std::string text = Joined(XbeMediaNames(media));
    return Hex32(media) + (text.empty() ? "" : " (" + text + ")");
}

} // namespace

std::string IdentityDetail(const GameIdentity& identity)
{
    if (!identity.Known())
        return std::string();
    const XbeIdentity& xbe = identity.Xbe;
    std::string id = xbe.TitleIdText;
    // The disc is named only from the second on, giving for example "Harbor (id, disc 2)"; without
    // a title the brackets stand alone.
    if (xbe.DiscNumber > 1)
        id += ", disc " + std::to_string(xbe.DiscNumber);
    const std::string title = OneLine(xbe.TitleName);
    return title.empty() ? "(" + id + ")" : title + " (" + id + ")";
}

std::string IdentityTooltip(const std::string& name, uint64_t bytes, ShortSize shortSize, const GameIdentity& identity)
{
    std::string tip = OneLine(name) + "\n" + GroupedDigits(bytes) + " bytes";
    if (shortSize == ShortSize::Unlisted)
        tip += " or more (a folder of it could not be listed)";
    else if (shortSize == ShortSize::CopyUnfinished)
        tip += " so far: a copy left it incomplete";
    const XbeIdentity& xbe = identity.Xbe;
    // The order matters: a known identity may still carry a Failure, which then concerns only its
    // picture, while without an XBE the same field tells why default.xbe could not be read.
    if (identity.Known()) {
        tip += "\nTitle: " + OneLine(xbe.TitleName);
        tip += "\nTitle ID: " + xbe.TitleIdText + " (" + Hex32(xbe.TitleId) + ")";
        tip += "\nRegion: " + RegionText(xbe.Regions);
        tip += "\nVersion: " + std::to_string(xbe.Version);
        tip += "\nDisc: " + std::to_string(xbe.DiscNumber);
        tip += "\nAllowed media: " + MediaText(xbe.AllowedMedia);
        if (!identity.Failure.empty())
            tip += "\nThe picture could not be read: " + OneLine(identity.Failure);
    } else if (identity.HasXbe) {
        tip += std::string("\ndefault.xbe is no readable XBE (") + XbeProblemText(xbe.Problem) + ")";
    } else if (!identity.Failure.empty()) {
        tip += "\ndefault.xbe could not be read: " + OneLine(identity.Failure);
    }
    return tip;
}

std::shared_ptr<const ListIcon> IdentityIcon(const GamePicture& picture)
{
    auto icon = std::make_shared<ListIcon>();
    switch (picture.Form) {
    case GamePicture::Kind::None:
        // Null means that there is no picture, so callers must check before using the icon.
        return nullptr;
    case GamePicture::Kind::Rgba:
        icon->Kind = ListIcon::Form::Rgba;
        // Raw pixels do not tell their own dimensions, so these are passed along; JPEG and PNG
        // data carry theirs.
        icon->Width = picture.Width;
        icon->Height = picture.Height;
        break;
    case GamePicture::Kind::Jpeg:
        icon->Kind = ListIcon::Form::Jpeg;
        break;
    case GamePicture::Kind::Png:
        icon->Kind = ListIcon::Form::Png;
        break;
    }
    icon->Bytes = picture.Bytes;
    return icon;
}
