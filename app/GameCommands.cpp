#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "app/XboxClient.h"
#include "copyjob/LocalGames.h"
#include "copyjob/XboxGames.h"
#include "config/Config.h"
#include "dialogs/Rename.h"
#include "ftp/EntryName.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"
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

// The games of names that the user agrees to delete, each asked for in turn.
std::vector<std::string> ConfirmDeletes(const std::vector<std::string>& names)
{
    std::vector<std::string> confirmed;
    for (const std::string& name : names)
        if (MessageBox("Delete " + name + "? This cannot be undone.", MB_YESNO) == IDYES)
            confirmed.push_back(name);
    return confirmed;
}

} // namespace

void MainDlg::OnRenameLocal()
{
    std::string name;
    if (!SingleSelection(LocalList, name))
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
    if (Operations.Busy() || !SingleSelection(XboxList, name))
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
    const std::vector<std::string> selected = SelectedNames(XboxList);
    if (selected.empty())
        return;
    const std::vector<std::string> names = ConfirmDeletes(selected);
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
    const std::vector<std::string> selected = SelectedNames(LocalList);
    if (selected.empty())
        return;
    for (const std::string& name : ConfirmDeletes(selected))
        DeleteLocalGame(*theLocalDisk, theConfig->GetLocalDirectory(), name);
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

// Enter on the Xbox list starts the selected game; anywhere else it ends the
// window as before.
void MainDlg::OnOK()
{
    if (GetFocus() == IDC_XBOX_LIST)
        OnLaunchGame();
    else if (MayClose())
        Dialog::OnOK();
}
