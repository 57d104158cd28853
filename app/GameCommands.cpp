#include <algorithm>

#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "app/XboxClient.h"
#include "copyjob/CopyPlan.h"
#include "copyjob/LocalGames.h"
#include "copyjob/XboxGames.h"
#include "config/Config.h"
#include "dialogs/Rename.h"
#include "ftp/EntryName.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"
#include "platform/fs/Trash.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/MessageBox.h"
#include "resources/ResourceIds.h"

namespace {

// Names that cannot name one entry of a games folder (from a hostile
// listing) never become part of a path: the commands pass them over.

// The name of the one selected game; false unless exactly one is selected.
bool SingleSelection(const ListBox& list, std::string& name)
{
    if (list.GetSelCount() != 1)
        return false;
    name = MainDlg::GameNameFromEntry(list.GetText(list.GetSelItems().front()));
    return IsSafeEntryName(name);
}

std::vector<std::string> SelectedNames(const ListBox& list)
{
    std::vector<std::string> names;
    for (int position : list.GetSelItems()) {
        std::string name = MainDlg::GameNameFromEntry(list.GetText(position));
        if (IsSafeEntryName(name))
            names.push_back(std::move(name));
    }
    return names;
}

// Asks for a new name, offering the current one; empty when the user
// cancelled, left it empty or kept the name as it was.
std::string AskNewName(const std::string& name)
{
    Rename dialog(name);
    dialog.DoModal();
    return dialog.NewName == name ? std::string() : dialog.NewName;
}

// "<name> is already on the Xbox: nothing was renamed."
std::string NameTakenText(const std::string& newName, const char* where)
{
    return CutName(newName) + " is already " + where + ": nothing was renamed.";
}

// "Harbor" for one game, "3 games" for more.
std::string GamesText(const std::vector<std::string>& names)
{
    return names.size() == 1 ? CutName(names.front()) : std::to_string(names.size()) + " games";
}

// One question for the whole selection; the names when the user agrees.
std::vector<std::string> ConfirmDeletes(const std::vector<std::string>& names, GameSide side)
{
    const std::string question = side == GameSide::Xbox
                                     ? "Delete " + GamesText(names) + " from the Xbox? This cannot be undone."
                                     : "Move " + GamesText(names) + " to the Trash?";
    if (MessageBox(question, MB_YESNO) != IDYES)
        return {};
    return names;
}

// "Harbor is being copied: it can be deleted once the copy is done."
std::string InUseText(const std::vector<std::string>& names, const char* what)
{
    const bool one = names.size() == 1;
    return GamesText(names) + (one ? " is" : " are") + " being copied: " + (one ? "it" : "they") + " can be " + what +
           " once the copy is done.";
}

// The names that no copy uses; those it uses are said.
std::vector<std::string> NotInUse(const GamesInUse& inUse, GameSide side, const std::vector<std::string>& names,
                                  const char* what)
{
    std::vector<std::string> free, used;
    for (const std::string& name : names)
        (inUse.InUse(side, name) ? used : free).push_back(name);
    if (!used.empty())
        MessageBox(InUseText(used, what));
    return free;
}

} // namespace

void MainDlg::OnRenameLocal()
{
    std::string name;
    if (!SingleSelection(LocalList, name) || NotInUse(InUse, GameSide::Local, {name}, "renamed").empty())
        return;
    const std::string newName = AskNewName(name);
    if (!newName.empty() && RenameLocalGame(*theLocalDisk, name, newName) == LocalGameOutcome::NameTaken)
        MessageBox(NameTakenText(newName, "on this PC"));
    RefreshLocalList();
}

// The Xbox commands ask on the window's thread and do their work on a
// worker. Each connects and disconnects for itself, through the operation,
// so that a connection attempt can be cancelled before anything is changed.
void MainDlg::OnRenameXbox()
{
    std::string name;
    if (Operations.Busy() || !SingleSelection(XboxList, name) ||
        NotInUse(InUse, GameSide::Xbox, {name}, "renamed").empty())
        return;
    const std::string newName = AskNewName(name);
    Operations.Submit(OperationQueue::Kind::Rename, "Renaming " + name + "...",
                      [this, name, newName](OperationQueue::Context& op) {
                          XboxFtp* ftp = op.Client().get();
                          if (!newName.empty() && ftp != nullptr && op.Connect()) {
                              const XboxGameResult result = RenameXboxGame(*ftp, name, newName);
                              ftp->Disconnect();
                              if (result.Outcome == XboxGameOutcome::NameTaken)
                                  MessageBox(NameTakenText(newName, "on the Xbox"));
                              else if (result.Outcome == XboxGameOutcome::NotListed)
                                  MessageBox("Couldn't rename " + CutName(name) + ": the games on the Xbox could not "
                                             "be listed to check the new name (" + result.Detail + ")");
                          }
                          if (op.Wanted())
                              RefreshXboxList();
                      });
}

void MainDlg::OnDeleteXbox()
{
    if (Operations.Busy())
        return;
    const std::vector<std::string> selected = NotInUse(InUse, GameSide::Xbox, SelectedNames(XboxList), "deleted");
    if (selected.empty())
        return;
    const std::vector<std::string> names = ConfirmDeletes(selected, GameSide::Xbox);
    if (names.empty())
        return;
    Operations.Submit(OperationQueue::Kind::Delete, "Deleting...", [this, names](OperationQueue::Context& op) {
        XboxFtp* ftp = op.Client().get();
        std::string failures;
        for (const std::string& name : names) {
            if (ftp == nullptr || !op.Wanted())
                return;
            op.SetStatus("Deleting " + name + "...");
            if (!op.Connect())
                continue;
            const XboxGameResult result = DeleteXboxGame(*ftp, name);
            ftp->Disconnect();
            // What the server refused to delete shows in the list; a listing
            // that failed is said.
            if (result.Outcome == XboxGameOutcome::Refused && !result.Detail.empty())
                failures += (failures.empty() ? "" : "\n") + result.Detail;
        }
        if (!failures.empty())
            MessageBox(failures);
        if (op.Wanted())
            RefreshXboxList();
    });
}

void MainDlg::OnDeleteLocal()
{
    const std::vector<std::string> selected = NotInUse(InUse, GameSide::Local, SelectedNames(LocalList), "deleted");
    if (selected.empty())
        return;
    const std::vector<std::string> names = ConfirmDeletes(selected, GameSide::Local);
    if (names.empty())
        return;
    // To the desktop's Trash, from where the user can take a game back.
    std::string failures;
    for (const std::string& name : names) {
        const TrashResult moved = MoveToTrash(JoinLocalPath(theConfig->GetLocalDirectory(), name));
        if (!moved.Moved)
            failures += (failures.empty() ? "" : "\n") + ("Couldn't move " + CutName(name) + " to the Trash: " +
                                                          moved.Failure);
    }
    if (!failures.empty())
        MessageBox(failures);
    RefreshLocalList();
}

void MainDlg::OnLaunchGame()
{
    std::string name;
    if (Operations.Busy() || !SingleSelection(XboxList, name))
        return;
    Operations.Submit(OperationQueue::Kind::Launch, "Starting " + name + "...", [name](OperationQueue::Context& op) {
        XboxFtp* ftp = op.Client().get();
        if (ftp == nullptr || !op.Connect())
            return;
        const XboxGameResult result = LaunchXboxGame(*ftp, name);
        if (result.Outcome == XboxGameOutcome::Refused && !result.Detail.empty())
            MessageBox(result.Detail);
        ftp->Disconnect();
    });
}

void MainDlg::OnDeleteKey()
{
    if (GetFocus() == IDC_LOCAL_LIST)
        OnDeleteLocal();
    else if (GetFocus() == IDC_XBOX_LIST)
        OnDeleteXbox();
}

void MainDlg::OnRenameKey()
{
    if (GetFocus() == IDC_LOCAL_LIST)
        OnRenameLocal();
    else if (GetFocus() == IDC_XBOX_LIST)
        OnRenameXbox();
}

// Enter on the Xbox list starts the selected game, in a filter it goes to
// the filter's list; it never closes the window.
void MainDlg::OnOK()
{
    switch (GetFocus()) {
    case IDC_XBOX_LIST:
        OnLaunchGame();
        break;
    case IDC_LOCAL_FILTER:
        GotoDlgCtrl(IDC_LOCAL_LIST);
        break;
    case IDC_XBOX_FILTER:
        GotoDlgCtrl(IDC_XBOX_LIST);
        break;
    default:
        break;
    }
}

void MainDlg::OnShowLocalGame()
{
    std::string name;
    if (!SingleSelection(LocalList, name))
        return;
    const std::string path = JoinLocalPath(theConfig->GetLocalDirectory(), name);
    if (!ShowInFileManager(path))
        MessageBox("Couldn't open the file manager on " + CutName(name) + ".");
}

// What can be done with the games selected (the game right-clicked, unless
// it was part of the selection): what cannot be done now is greyed.
void MainDlg::OnGameMenu(int listId)
{
    const bool xbox = listId == IDC_XBOX_LIST;
    ListBox& list = xbox ? XboxList : LocalList;
    const std::vector<std::string> names = SelectedNames(list);
    if (names.empty())
        return;
    const GameSide side = xbox ? GameSide::Xbox : GameSide::Local;
    bool used = false;
    for (const std::string& name : names)
        used = used || InUse.InUse(side, name);
    const bool one = names.size() == 1;
    const bool busy = xbox && Operations.Busy();
    std::vector<MenuItemTemplate> items;
    const auto add = [&](const std::string& text, int command, bool grayed) {
        MenuItemTemplate item;
        item.Text = text;
        item.CommandId = command;
        item.Grayed = grayed;
        items.push_back(item);
    };
    add(xbox ? "Copy to this PC" : "Copy to the Xbox", ID_GAME_COPY, false);
    // Images go the way Setup says; the other way is offered for once.
    const bool images = !xbox && std::any_of(names.begin(), names.end(), IsImageName);
    const bool asImage = theConfig->GetSendAsImage();
    if (images)
        add(asImage ? "Copy to the Xbox as a folder" : "Copy to the Xbox as an image", ID_GAME_COPY_OTHER_WAY, false);
    add("Rename...", ID_GAME_RENAME, !one || used || busy);
    add(xbox ? "Delete..." : "Move to the Trash...", ID_GAME_DELETE, used || busy);
    if (xbox)
        add("Launch", ID_GAME_LAUNCH, !one || busy);
    else
        add("Show in the file manager", ID_GAME_SHOW, !one);
    switch (TrackPopupMenu(items)) {
    case ID_GAME_COPY:
        xbox ? OnCopyFromXbox() : OnCopyToXbox();
        break;
    case ID_GAME_COPY_OTHER_WAY:
        OnCopyToXboxAs(!asImage);
        break;
    case ID_GAME_RENAME:
        xbox ? OnRenameXbox() : OnRenameLocal();
        break;
    case ID_GAME_DELETE:
        xbox ? OnDeleteXbox() : OnDeleteLocal();
        break;
    case ID_GAME_LAUNCH:
        OnLaunchGame();
        break;
    case ID_GAME_SHOW:
        OnShowLocalGame();
        break;
    default:
        break;
    }
}
