#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "platform/ui/TextFormat.h"
#include "app/XboxClient.h"
#include "copyjob/LocalGames.h"
#include "copyjob/XboxGames.h"
#include "config/Config.h"
#include "ftp/EntryName.h"
#include "copyjob/GameIdentity.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/DiskSpace.h"
#include "platform/fs/LocalPath.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/StopWaits.h"
#include "platform/ui/MessageBox.h"

std::string MainDlg::GameNameFromEntry(const std::string& entry)
{
    std::string name = entry;
    const size_t bracket = name.find(']');
    if (bracket != std::string::npos)
        name.erase(0, bracket + 1);
    const size_t first = name.find_first_not_of(' ');
    name.erase(0, first == std::string::npos ? name.size() : first);
    return name;
}

namespace {

struct Game {
    std::string Name;
    uint64_t Bytes;
    bool Incomplete = false;
    bool Image = false;   // a local image (else a folder)
    bool Measured = true;
    std::string File;     // a local image's file (a set's first part)
    bool CopyIncomplete = false;  // a copy left it so (Incomplete is set too)
};

ShortSize ShortSizeOf(bool incomplete, bool copyIncomplete)
{
    return copyIncomplete ? ShortSize::CopyUnfinished : incomplete ? ShortSize::Unlisted : ShortSize::No;
}

std::string EntryText(const Game& game)
{
    if (!game.Measured)
        return FormatUnmeasuredEntry(game.Name);
    return game.Incomplete ? FormatIncompleteEntry(game.Bytes, game.Name) : FormatEntry(game.Bytes, game.Name);
}

// Adds the game's entry with its size record and a tooltip of its name and
// size (who the game is follows, once read); returns the record.
std::shared_ptr<EntrySize> AddEntry(ListBox& list, const Game& game)
{
    auto size = std::make_shared<EntrySize>();
    size->Bytes = game.Bytes;
    size->Incomplete = game.Incomplete;
    size->CopyIncomplete = game.CopyIncomplete;
    size->Measured = game.Measured;
    size->Image = game.Image;
    size->File = game.File;
    const int at = list.AddString(EntryText(game));
    list.SetItemData(at, size);
    list.SetItemTooltip(at, game.Measured ? IdentityTooltip(game.Name, game.Bytes, ShortSizeOf(game.Incomplete, game.CopyIncomplete),
                                                            GameIdentity())
                                          : OneLineName(game.Name) + "\nnot measured");
    return size;
}

// A reader that throws tells its failure as a fact: a game whose identity
// cannot be read shows as it did without one.
template <class Read>
GameIdentity ReadIdentity(Read read)
{
    try {
        return read();
    } catch (const InternetException& error) {
        if (IsStop(error))
            throw;
        GameIdentity identity;
        identity.Failure = error.GetErrorMessage();
        return identity;
    } catch (const std::exception& error) {
        GameIdentity identity;
        identity.Failure = error.what();
        return identity;
    }
}

std::string MissingLocalFolderMessage(const std::string& folder)
{
    return "The games folder " + folder + " does not exist on this PC. Check the Local Directory in Options -> Setup.";
}

std::string MissingXboxFolderMessage(const std::string& folder, const std::string& address)
{
    return "The games folder " + folder + " does not exist on the Xbox at " + address +
           ". Check the Xbox Directory in Options -> Setup.";
}

// The size record of each game name in the list; where names repeat, that of
// the last entry with the name.
std::unordered_map<std::string, std::shared_ptr<EntrySize>> EntriesByName(const ListBox& list)
{
    std::unordered_map<std::string, std::shared_ptr<EntrySize>> entries;
    for (const ListBox::Item& item : list.Snapshot())
        entries[MainDlg::GameNameFromEntry(item.Text)] = std::static_pointer_cast<EntrySize>(item.Data);
    return entries;
}

// The integer part of a bar position, held inside what a bar can show.
int32_t BarPosition(float value)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

} // namespace

void MainDlg::ShowIdentity(ListBox& list, const std::string& entryText, const GameIdentity& identity)
{
    const int at = list.FindText(entryText);
    if (at == LB_ERR)
        return;
    const auto size = list.GetItemDataAs<EntrySize>(at);
    list.SetItemDetail(at, IdentityDetail(identity));
    list.SetItemTooltip(at, IdentityTooltip(GameNameFromEntry(entryText), size ? size->Bytes : 0,
                                            size ? ShortSizeOf(size->Incomplete, size->CopyIncomplete)
                                                 : ShortSize::No,
                                            identity));
    list.SetItemIcon(at, IdentityIcon(identity.Picture));
    list.SetItemTitle(at, identity.Known() ? OneLineName(identity.Xbe.TitleName) : std::string());
    if (size && identity.Failure.empty()) {
        size->IdentityRead = true;
        size->Identity = identity;
        size->Identity.Picture = {};
    }
}

std::vector<XboxGameIdentity> MainDlg::XboxGameIdentities() const
{
    std::vector<XboxGameIdentity> identities;
    for (const ListBox::Item& item : XboxList.Snapshot()) {
        const auto size = std::static_pointer_cast<EntrySize>(item.Data);
        if (size != nullptr && size->Identity.Known())
            identities.push_back({GameNameFromEntry(item.Text), size->Identity});
    }
    return identities;
}

// Measures on the calling thread (a copy worker may run it at the end of a
// job); the window changes are made on the window's thread.
void MainDlg::RefreshLocalList()
{
    ShowLocalGames();
    ReadLocalIdentities();
}

void MainDlg::ForgetSizes(GameSide side, const std::vector<std::pair<std::string, bool>>& games)
{
    ListBox& list = side == GameSide::Xbox ? XboxList : LocalList;
    for (const auto& [name, complete] : games) {
        if (complete)
            IncompleteCopies.erase({side, name});
        else
            IncompleteCopies.insert({side, name});
        for (int i = 0; i < list.GetCount();) {
            if (GameNameFromEntry(list.GetText(i)) == name)
                list.DeleteString(i);
            else
                ++i;
        }
    }
}

bool MainDlg::LeftIncomplete(GameSide side, const std::string& name) const
{
    return IncompleteCopies.count({side, name}) != 0;
}

void MainDlg::RefreshLocalSpace()
{
    const std::string folder = theConfig->GetLocalDirectory();
    uint64_t total = 0, free = 0;
    if (!GetDiskFreeSpace(folder, total, free))
        return;
    OnWindowThread([&] {
        LocalSpaceBar.SetRange32(0, static_cast<int32_t>(total / 1024000));
        LocalSpaceBar.SetPos(static_cast<int32_t>((total - free) / 1024000));
        LocalFreeText = FormatText("%.2f gigs free", static_cast<double>(EntryGigs(free)));
        UpdateData(false);
    });
}

void MainDlg::ShowLocalGames()
{
    ShowOperationStatus("Listing games...");
    const std::string folder = theConfig->GetLocalDirectory();
    std::vector<Game> games;
    for (const LocalGame& game : ListLocalGames(*theLocalDisk, folder))
        games.push_back(Game{game.Name, game.Bytes, false, game.Image, true, game.File});
    uint64_t total = 0, free = 0;
    const bool haveSpace = GetDiskFreeSpace(folder, total, free);
    std::error_code error;
    const bool missing = theConfig->IsLoaded() && !std::filesystem::is_directory(folder, error);

    OnWindowThread([&] {
        LocalList.ResetContent();
        for (Game game : games) {
            game.CopyIncomplete = LeftIncomplete(GameSide::Local, game.Name);
            game.Incomplete = game.CopyIncomplete;
            AddEntry(LocalList, game);
        }
        if (haveSpace) {
            LocalSpaceBar.SetRange32(0, static_cast<int32_t>(total / 1024000));
            LocalSpaceBar.SetPos(static_cast<int32_t>((total - free) / 1024000));
            LocalFreeText = FormatText("%.2f gigs free", static_cast<double>(EntryGigs(free)));
        }
        UpdateData(false);
    });
    if (missing)
        MessageBox(MissingLocalFolderMessage(folder));
}

// Who each local game is, read on the calling thread; the cache makes an
// unchanged game cost no read.
void MainDlg::ReadLocalIdentities()
{
    const std::string folder = theConfig->GetLocalDirectory();
    std::vector<std::pair<std::string, Game>> unread;
    OnWindowThread([&] {
        for (const ListBox::Item& item : LocalList.Snapshot()) {
            const auto size = std::static_pointer_cast<EntrySize>(item.Data);
            if (size != nullptr && !size->IdentityRead)
                unread.push_back(
                    {item.Text, Game{GameNameFromEntry(item.Text), size->Bytes, false, size->Image, true, size->File}});
        }
    });
    for (const auto& [text, game] : unread) {
        const std::string path = JoinLocalPath(folder, game.Image && !game.File.empty() ? game.File : game.Name);
        const GameIdentity identity = ReadIdentity([&] {
            return game.Image ? ReadImageGameIdentity(path, &Identities) : ReadLocalGameIdentity(path, &Identities);
        });
        OnWindowThread([&] { ShowIdentity(LocalList, text, identity); });
    }
}

void MainDlg::RefreshXboxList()
{
    std::shared_ptr<XboxFtp> ftp = CurrentXboxFtp();
    if (ftp == nullptr || !ConnectOnThisThread(*ftp))
        return;
    ShowOperationStatus("Listing games...");
    const std::string folder = theConfig->GetXboxDirectory();
    XboxGameNames listing = ListXboxGameNames(*ftp);
    if (!listing.Listed && !listing.FolderMissing) {
        // The list stays as it was: an empty listing would pass for no games.
        ftp->Disconnect();
        MessageBox("Couldn't list the games on the Xbox: " + listing.Failure);
        return;
    }
    const bool missing = listing.FolderMissing;
    const std::vector<std::string>& names = listing.Names;
    // The Xbox's own figure when its server tells it (asked, or in the
    // listing's reply); else the window reckons it from Setup's gigs.
    std::optional<uint64_t> toldFree = AskXboxFreeSpace(*ftp);
    if (!toldFree)
        toldFree = listing.FreeBytes;
    // Games measured short are measured again.
    OnWindowThread([&] {
        for (int i = 0; i < XboxList.GetCount();) {
            const auto size = XboxList.GetItemDataAs<EntrySize>(i);
            if (size && (size->Incomplete || !size->Measured))
                XboxList.DeleteString(i);
            else
                ++i;
        }
    });

    // Pruning, and which listed games have no entry yet. Names are looked up
    // through indexes, so a refresh grows with the size of the folder, not
    // with its square.
    std::vector<std::string> unknown;
    OnWindowThread([&] {
        const std::unordered_set<std::string> listed(names.begin(), names.end());
        for (int i = 0; i < XboxList.GetCount();) {
            if (listed.count(GameNameFromEntry(XboxList.GetText(i))) != 0)
                ++i;
            else
                XboxList.DeleteString(i);
        }
        const std::unordered_map<std::string, std::shared_ptr<EntrySize>> known = EntriesByName(XboxList);
        for (const std::string& n : names)
            if (known.find(n) == known.end())
                unknown.push_back(n);
    });

    // A game is measured once, when it first shows up; each shows as soon
    // as it is measured. Cancel and Esc stop the measuring: the games not
    // measured by then show as such, and the next Update measures them.
    // A stop asked for before (a copy that was cancelled, which refreshes the
    // list as it ends) is not this one's.
    OperationQueue::Context* op = CurrentOperation();
    const std::stop_token stop =
        op != nullptr && !op->StopToken().stop_requested() ? op->StopToken() : std::stop_token();
    const size_t listed = std::unordered_set<std::string>(names.begin(), names.end()).size();
    size_t known = listed - std::unordered_set<std::string>(unknown.begin(), unknown.end()).size();
    const auto showCount = [&] {
        ShowOperationStatus("Listing games (" + std::to_string(known) + " of " + std::to_string(listed) + ")...");
    };
    std::map<std::string, std::vector<FtpListEntry>> measuredFiles;
    std::set<std::string> done;
    bool stopped = false;
    const bool stoppable = op != nullptr && stop.stop_possible();
    if (stoppable)
        op->AllowStop(true);
    try {
        StopWaitsOn waits(stop);
        for (const std::string& name : unknown) {
            if (stop.stop_requested() || (op != nullptr && !op->Wanted())) {
                stopped = true;
                break;
            }
            if (!done.insert(name).second)
                continue;
            showCount();
            XboxGameSize size = MeasureXboxGame(*ftp, name);
            if (stop.stop_requested()) {
                // Cut short by the stop: its size is not known.
                stopped = true;
                break;
            }
            measuredFiles[name] = std::move(size.Files);
            ++known;
            OnWindowThread([&] {
                Game game{name, size.Bytes, !size.Complete || LeftIncomplete(GameSide::Xbox, name)};
                game.CopyIncomplete = LeftIncomplete(GameSide::Xbox, name);
                if (XboxList.FindText(EntryText(game)) == LB_ERR)
                    AddEntry(XboxList, game);
            });
        }
    } catch (const InternetException& error) {
        if (!IsStop(error))
            throw;
        stopped = true;
    }
    if (stoppable)
        op->AllowStop(false);
    if (stopped) {
        // What the stop left unmeasured.
        OnWindowThread([&] {
            const std::unordered_map<std::string, std::shared_ptr<EntrySize>> entries = EntriesByName(XboxList);
            for (const std::string& name : unknown)
                if (entries.find(name) == entries.end() && measuredFiles.find(name) == measuredFiles.end())
                    AddEntry(XboxList, Game{name, 0, false, false, false});
        });
    }

    const float gigsAvailable = theConfig->GetGigsAvailable();
    // The text of each game's entry whose identity is still to be read.
    std::unordered_map<std::string, std::string> entryTexts;
    OnWindowThread([&] {
        // The entries may have changed since the pruning: index them anew.
        std::unordered_map<std::string, std::shared_ptr<EntrySize>> entries = EntriesByName(XboxList);
        float sum = 0.0f;
        for (const std::string& name : names) {
            auto found = entries.find(name);
            if (found != entries.end() && found->second != nullptr)
                sum += EntryGigs(found->second->Bytes);
        }
        XboxSpaceBar.SetRange32(0, 100);
        XboxToldFreeBytes = toldFree;
        if (toldFree) {
            // The games listed fill the bar as a share of them and the space free.
            const float free = EntryGigs(*toldFree);
            XboxSpaceBar.SetPos(sum + free > 0.0f ? BarPosition(sum / (sum + free) * 100) : 0);
            XboxFreeText = FormatText("%.2f gigs free (Xbox)", static_cast<double>(free));
        } else {
            // With no space configured the bar stays empty rather than divide by zero.
            XboxSpaceBar.SetPos(gigsAvailable > 0.0f ? BarPosition(sum / gigsAvailable * 100) : 0);
            XboxFreeText = FormatText("%.2f gigs free (Setup)", static_cast<double>(gigsAvailable - sum));
        }
        SelectionText = "0.00 gigs";
        UpdateData(false);
        for (const ListBox::Item& item : XboxList.Snapshot()) {
            const auto size = std::static_pointer_cast<EntrySize>(item.Data);
            if (size == nullptr || !size->IdentityRead)
                entryTexts[GameNameFromEntry(item.Text)] = item.Text;
        }
    });
    if (!stopped)
        ReadXboxIdentities(*ftp, names, entryTexts, measuredFiles);
    ftp->Disconnect();

    if (missing)
        MessageBox(MissingXboxFolderMessage(folder, ftp->Endpoint().Address));
    else if (listing.Unreadable.Any())
        MessageBox("The list of games on the Xbox may lack some: the listing of " + CutPathNames(folder) + " holds " +
                   UnreadableLinesText(listing.Unreadable) + ".");
}

// On the refresh's connection, once the list is shown: the entries take
// their identities as they come. A stop of the operation (Cancel, Esc) ends
// the reading; what was read stays shown.
void MainDlg::ReadXboxIdentities(XboxFtp& ftp, const std::vector<std::string>& names,
                                 const std::unordered_map<std::string, std::string>& entryTexts,
                                 const std::map<std::string, std::vector<FtpListEntry>>& gameFiles)
{
    OperationQueue::Context* op = CurrentOperation();
    const std::stop_token stop = op != nullptr ? op->StopToken() : std::stop_token();
    if (entryTexts.empty() || stop.stop_requested())
        return;
    if (op != nullptr)
        op->AllowStop(true);
    ShowOperationStatus("Reading the games' titles...");
    try {
        StopWaitsOn waits(stop);
        std::unordered_set<std::string> read;
        for (const std::string& name : names) {
            if (stop.stop_requested() || (op != nullptr && !op->Wanted()))
                break;
            const auto entry = entryTexts.find(name);
            if (entry == entryTexts.end() || !read.insert(name).second)
                continue;
            const auto files = gameFiles.find(name);
            const GameIdentity identity = ReadIdentity([&] {
                return files != gameFiles.end() ? ReadXboxGameIdentity(ftp, name, files->second, true, &Identities)
                                                : ReadXboxGameIdentity(ftp, name, true, &Identities);
            });
            OnWindowThread([&] { ShowIdentity(XboxList, entry->second, identity); });
        }
    } catch (const InternetException&) {
        // Stopped in the middle of a read: the games not read yet show as they are.
    }
    if (op != nullptr)
        op->AllowStop(false);
}

void MainDlg::OnSelChangeLocalList()
{
    if (LocalList.GetSelCount() == 0)
        return;
    ShowLocalSelectionTotal();
}

void MainDlg::ShowLocalSelectionTotal()
{
    float total = 0.0f;
    for (int position : LocalList.GetSelItems())
        if (auto size = LocalList.GetItemDataAs<EntrySize>(position))
            total += SelectionGigs(size->Bytes);
    SelectionText = FormatText("%.2f gigs", static_cast<double>(total));
    UpdateData(false);
}
