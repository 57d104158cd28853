/*
 * Puts a GameIdentity into words for the terminal and into JSON for scripts. The text side builds
 * one string of lines, while the JSON side first sets its fields to null and then overwrites them
 * if the identity is known, so the keys are the same either way. Titles and names pass through
 * PrintableName for text and JsonName for JSON, and an escaped one is marked by an extra
 * "_escaped" field.
 */
#include "cli/IdentityText.h"

#include "cli/NameText.h"
#include "platform/ui/TextFormat.h"

#include <string_view>
#include <vector>

namespace {

// Two names "A" and "B" give "A, B". No names give "", which IdentityLines tests to write "none"
// for the regions or to leave out the brackets after the media flags.
std::string Joined(const std::vector<std::string_view>& names)
{
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// Pads to eight digits, so 26 becomes 0x0000001A.
std::string Hex(uint32_t value)
{
    return FormatText("0x%08X", value);
}

nlohmann::json Names(const std::vector<std::string_view>& names)
{
    // Starts as an array, so that no names come out as [] and not as null, which in these objects
    // stands for an unknown identity.
    nlohmann::json list = nlohmann::json::array();
    for (std::string_view name : names)
        list.push_back(std::string(name));
    return list;
}

// A Rgba picture is described with its size, such as "128x128 title image"; the two file forms are
// told apart by their format.
std::string PictureText(const GamePicture& picture)
{
    switch (picture.Form) {
    case GamePicture::Kind::Rgba:
        return std::to_string(picture.Width) + "x" + std::to_string(picture.Height) + " title image";
    case GamePicture::Kind::Jpeg:
        return "default.tbn (JPEG)";
    case GamePicture::Kind::Png:
        return "default.tbn (PNG)";
    case GamePicture::Kind::None:
        break;
    }
    return "none";
}

// Coarser than PictureText: JPEG and PNG both become "default.tbn", and no picture becomes null.
nlohmann::json PictureJson(const GamePicture& picture)
{
    switch (picture.Form) {
    case GamePicture::Kind::Rgba:
        return "title image";
    case GamePicture::Kind::Jpeg:
    case GamePicture::Kind::Png:
        return "default.tbn";
    case GamePicture::Kind::None:
        break;
    }
    return nullptr;
}

// The title as JSON text; a title that is no valid UTF-8 (the reader makes
// none) would be escaped as names are, and marked.
void PutTitle(nlohmann::json& object, const XbeIdentity& xbe)
{
    bool escaped = false;
    object["title"] = JsonName(xbe.TitleName, escaped);
    if (escaped)
        object["title_escaped"] = true;
}

} // namespace

std::string UnknownIdentityText(const std::string& game, const GameIdentity& identity)
{
    if (identity.Known())
        return "";
    // The order matters: a read failure is reported first, because after one a missing default.xbe
    // proves nothing. The XBE's own problem is left for last, when the file was there and could be
    // read.
    if (!identity.Failure.empty())
        return "default.xbe could not be read: " + identity.Failure;
    if (!identity.HasXbe)
        return "No default.xbe in " + game;
    return std::string("default.xbe is no readable XBE (") + XbeProblemText(identity.Xbe.Problem) + ")";
}

std::string IdentityLines(const GameIdentity& identity)
{
    const XbeIdentity& xbe = identity.Xbe;
    const std::string regions = Joined(XbeRegionNames(xbe.Regions));
    const std::string media = Joined(XbeMediaNames(xbe.AllowedMedia));
    std::string lines;
    lines += "Title: " + PrintableName(xbe.TitleName) + "\n";
    lines += "Title ID: " + xbe.TitleIdText + " (" + Hex(xbe.TitleId) + ")\n";
    lines += "Region: " + (regions.empty() ? std::string("none") : regions) + "\n";
    lines += "Version: " + std::to_string(xbe.Version) + "\n";
    lines += "Disc: " + std::to_string(xbe.DiscNumber) + "\n";
    // The flags are shown even when no bit has a name; the brackets with names follow only if
    // there are some.
    lines += "Allowed media: " + Hex(xbe.AllowedMedia) + (media.empty() ? std::string() : " (" + media + ")") + "\n";
    // A known identity can still carry a Failure, which then concerns the picture, so "not read"
    // is kept apart from "none", a game without one.
    lines += "Picture: " + (identity.Failure.empty() ? PictureText(identity.Picture) : std::string("not read")) + "\n";
    return lines;
}

nlohmann::json IdentityJson(const std::string& name, const GameIdentity& identity)
{
    bool escaped = false;
    nlohmann::json object;
    object["name"] = JsonName(name, escaped);
    if (escaped)
        object["name_escaped"] = true;
    // Null comes first so that the early return below still leaves each key in place for a script
    // to find.
    for (const char* field : {"title", "title_id", "title_id_number", "region", "region_flags", "version", "disc",
                              "allowed_media", "allowed_media_flags", "picture"})
        object[field] = nullptr;
    if (!identity.Known())
        return object;

    const XbeIdentity& xbe = identity.Xbe;
    PutTitle(object, xbe);
    object["title_id"] = xbe.TitleIdText;
    object["title_id_number"] = xbe.TitleId;
    object["region"] = Names(XbeRegionNames(xbe.Regions));
    // The raw number goes out beside the names, here and for the allowed media, so a reader of the
    // JSON can test bits itself.
    object["region_flags"] = xbe.Regions;
    object["version"] = xbe.Version;
    object["disc"] = xbe.DiscNumber;
    object["allowed_media"] = Names(XbeMediaNames(xbe.AllowedMedia));
    object["allowed_media_flags"] = xbe.AllowedMedia;
    object["picture"] = PictureJson(identity.Picture);
    return object;
}

void AddIdentityFields(nlohmann::json& game, const GameIdentity& identity)
{
    // The shorter set for list and du, written into an object the caller has already begun; other
    // keys in it stay as they are.
    for (const char* field : {"title", "title_id", "region", "version", "disc"})
        game[field] = nullptr;
    if (!identity.Known())
        return;
    const XbeIdentity& xbe = identity.Xbe;
    PutTitle(game, xbe);
    game["title_id"] = xbe.TitleIdText;
    game["region"] = Names(XbeRegionNames(xbe.Regions));
    game["version"] = xbe.Version;
    game["disc"] = xbe.DiscNumber;
}
