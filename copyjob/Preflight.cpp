/*
 * Turns a planned game and the tree of its files into findings, each one carrying a kind, the
 * measured figure and a ready line of text. The checks share no state and change nothing: each
 * builds its own findings from its arguments, and PreflightQuestion joins a list of them into one
 * prompt. Names are judged by the destination's last part, since that is what the Xbox will store,
 * while the texts name the game by its own name. When that last part does not fit, FittedGameName
 * looks for a substitute, which FittedNameFinding words as an offer and ArrivingAs puts into a
 * copy of the plan.
 */
#include "copyjob/Preflight.h"
#include "copyjob/TransferRate.h"

#include "copyjob/GameIdentityParts.h"
#include "copyjob/JobSummary.h"
#include "ftp/EntryName.h"

#include <map>

namespace {

std::string LastPart(const std::string& path)
{
    const std::size_t at = path.rfind('/');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// Gives "" for an entry directly below the game, which is also the key and the path that stand for
// the game's own folder.
std::string ParentOf(const std::string& path)
{
    const std::size_t at = path.rfind('/');
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string Shown(const PlannedGame& game, const std::string& path)
{
    return CutName(game.Name) + (path.empty() ? std::string() : ": " + CutPathNames(path));
}

// The two tests are independent, so one name can yield both a LongName and a NameCharacters
// finding. The length is counted in bytes.
void CheckName(const PlannedGame& game, const std::string& path, const std::string& name,
               std::vector<PreflightFinding>& findings)
{
    if (name.size() > XboxNameLimit)
        findings.push_back({PreflightKind::LongName, game.Name, path, name.size(),
                            "Name longer than 42 characters (" + std::to_string(name.size()) + "): " +
                                Shown(game, path)});
    if (!XboxCanStoreName(name))
        findings.push_back({PreflightKind::NameCharacters, game.Name, path, 0,
                            "Name with characters the Xbox's disk cannot store: " + Shown(game, path)});
}

} // namespace

bool XboxCanStoreCharacter(char c)
{
    static constexpr std::string_view refused = "\"*+,/:;<=>?\\|";
    const unsigned char byte = static_cast<unsigned char>(c);
    // Bytes above 0x7e are refused, so each byte of a multi-byte UTF-8 character fails here.
    return byte >= 0x20 && byte <= 0x7e && refused.find(c) == std::string_view::npos;
}

// An empty name passes, as there is no character to refuse.
bool XboxCanStoreName(const std::string& name)
{
    for (char c : name)
        if (!XboxCanStoreCharacter(c))
            return false;
    return true;
}

std::vector<PreflightFinding> CheckForXbox(const PlannedGame& game, const GameTree& tree)
{
    std::vector<PreflightFinding> findings;
    CheckName(game, "", LastPart(game.Destination), findings);
    std::map<std::string, std::size_t> entries;  // folder below the game -> entries it holds
    for (const GameTreeEntry& entry : tree.Entries) {
        CheckName(game, entry.Path, LastPart(entry.Path), findings);
        // The 1 is the slash between the destination and the entry: a destination of 20 characters
        // and an entry path of 230 make 251, one over the limit.
        const std::size_t length = game.Destination.size() + 1 + entry.Path.size();
        if (length > XboxPathLimit)
            findings.push_back({PreflightKind::LongPath, game.Name, entry.Path, length,
                                "Path longer than 250 characters (" + std::to_string(length) +
                                    "): " + Shown(game, entry.Path)});
        if (!entry.IsFolder && entry.Size > XboxFileSizeLimit)
            findings.push_back({PreflightKind::LargeFile, game.Name, entry.Path, entry.Size,
                                "File larger than 4,294,967,295 bytes (" + std::to_string(entry.Size) +
                                    "): " + Shown(game, entry.Path)});
        // Counts direct children only, files and folders alike; a new key starts at zero. The
        // totals are complete only after the loop, so crowded folders are looked for afterwards.
        ++entries[ParentOf(entry.Path)];
    }
    for (const auto& [folder, count] : entries)
        if (count > XboxFolderEntryLimit)
            findings.push_back({PreflightKind::CrowdedFolder, game.Name, folder, count,
                                "Folder with more than 4096 entries (" + std::to_string(count) +
                                    "): " + Shown(game, folder)});
    for (const LocalLeftOut& entry : tree.LeftOut)
        findings.push_back({PreflightKind::NotSent, game.Name, entry.Path, 0,
                            "Not sent (" + LocalLeftOutText(entry) + "): " + Shown(game, entry.Path)});
    return findings;
}

std::optional<PreflightFinding> CheckSpace(uint64_t jobBytes, std::optional<uint64_t> freeBytes,
                                           const ByteUnits& units)
{
    // An exact fit passes, and an unknown free figure raises no finding rather than a false alarm.
    if (!freeBytes || jobBytes <= *freeBytes)
        return std::nullopt;
    return PreflightFinding{PreflightKind::NoSpace, "", "", jobBytes,
                            "The copy needs " + units.Count(jobBytes) + "; the Xbox has " +
                                units.Count(*freeBytes) + " free"};
}

bool FitsXboxName(const std::string& name)
{
    return IsSafeEntryName(name) && name.size() <= XboxNameLimit && XboxCanStoreName(name);
}

std::string IdentityText(const XbeIdentity& xbe, const std::string& fallback)
{
    const std::string title = xbe.TitleName.empty() ? fallback : xbe.TitleName;
    return CutName(title) + " (" + XbeTitleIdText(xbe.TitleId) + ", disc " + std::to_string(xbe.DiscNumber) + ")";
}

std::optional<PreflightFinding> CheckAlreadyThere(const PlannedGame& game, const GameIdentity& identity,
                                                  const std::vector<XboxGameIdentity>& xboxGames)
{
    if (!identity.Known() || identity.Xbe.TitleId == 0)
        return std::nullopt;
    const XbeIdentity& xbe = identity.Xbe;
    const std::string name = LastPart(game.Destination);
    for (const XboxGameIdentity& there : xboxGames) {
        const XbeIdentity& other = there.Identity.Xbe;
        // A folder of the same name is skipped, not taken as the answer, so a second copy under
        // another name further down the list is still found. The first match in the list's order
        // is the one reported.
        if (!there.Identity.Known() || other.TitleId != xbe.TitleId || other.DiscNumber != xbe.DiscNumber ||
            other.Version != xbe.Version || SameFileName(there.Name, name))
            continue;
        PreflightFinding finding{PreflightKind::AlreadyAs, game.Name, "", 0,
                                 IdentityText(xbe, game.Name) + " is already on the Xbox as " + CutName(there.Name)};
        finding.Other = there.Name;
        return finding;
    }
    return std::nullopt;
}

// Tries the title first, then the folder's own name. FittedXboxName's result is put through
// FitsXboxName both times, so a name that still does not fit is never offered. The caller cannot
// tell from "" whether the own name fits or no substitute was found.
std::string FittedGameName(const PlannedGame& game, const GameIdentity& identity)
{
    const std::string own = LastPart(game.Destination);
    if (FitsXboxName(own))
        return {};
    if (identity.Known()) {
        const std::string fitted = FittedXboxName(identity.Xbe.TitleName);
        if (FitsXboxName(fitted))
            return fitted;
    }
    const std::string fitted = FittedXboxName(own);
    return FitsXboxName(fitted) ? fitted : std::string();
}

PreflightFinding FittedNameFinding(const PlannedGame& game, const std::string& fitted)
{
    PreflightFinding finding{PreflightKind::FittedName, game.Name, "", fitted.size(),
                             CutName(LastPart(game.Destination)) + " would arrive as " + fitted};
    finding.Other = fitted;
    return finding;
}

// Only the destination changes; the game keeps its Name, so findings still call it what the user
// knows. The cut keeps the slash: "Games/Old" arriving as "New" becomes "Games/New", and a
// destination without a slash becomes the name alone.
PlannedGame ArrivingAs(const PlannedGame& game, const std::string& name)
{
    PlannedGame renamed = game;
    const std::size_t at = game.Destination.rfind('/');
    renamed.Destination = (at == std::string::npos ? std::string() : game.Destination.substr(0, at + 1)) + name;
    return renamed;
}

std::string PreflightQuestion(const std::vector<PreflightFinding>& findings, std::size_t listLimit)
{
    bool disk = false;
    // One finding of any kind but AlreadyAs is enough for the disk heading; the milder one is left
    // for lists of AlreadyAs alone.
    for (const PreflightFinding& finding : findings)
        disk = disk || finding.Kind != PreflightKind::AlreadyAs;
    std::string text = disk ? "The Xbox's disk may not take all of this copy:" : "Before this copy:";
    std::size_t shown = 0;
    for (const PreflightFinding& finding : findings) {
        if (shown == listLimit)
            break;
        text += "\n" + finding.Text;
        ++shown;
    }
    // With 23 findings and a limit of 20 this adds "and 3 more".
    if (findings.size() > shown)
        text += "\nand " + std::to_string(findings.size() - shown) + " more";
    // Searches the whole list, not just the lines shown, so the fitted names are offered even when
    // their finding fell beyond the limit.
    for (const PreflightFinding& finding : findings)
        if (finding.Kind == PreflightKind::FittedName)
            return text + "\nCopy with the fitted names, or anyway as they are named?";
    return text + "\nCopy anyway?";
}
