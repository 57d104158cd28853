#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "app/XboxClient.h"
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
    if (!newName.empty())
        theLocalDisk->RenameGame(name, newName);
    RefreshLocalList();
}

// The Xbox commands ask on the window's thread and do their work on a
// worker. Each connects and disconnects for itself, as the client's own
// DeleteFolder and RenameGame do, but through the operation, so that a
// connection attempt can be cancelled before anything is changed.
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
                              FtpConnection* connection = ftp->GetConnection();
                              if (connection->SetCurrentDirectory(ftp->Endpoint().XboxDirectory))
                                  connection->Rename(name, newName);
                              ftp->Disconnect();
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
    const std::string folder = theConfig->GetXboxDirectory();
    Operations.Submit(OperationQueue::Kind::Delete, "Deleting...", [this, names, folder](OperationQueue::Context& op) {
        XboxFtp* ftp = op.Client().get();
        std::string failures;
        for (const std::string& name : names) {
            if (ftp == nullptr || !op.Wanted())
                return;
            op.SetStatus("Deleting " + name + "...");
            if (!op.Connect())
                continue;
            const std::string path = folder + "/" + name;
            std::string failure;
            ftp->DeleteTree(path, &failure);
            ftp->GetConnection()->RemoveDirectory(path);
            ftp->Disconnect();
            if (!failure.empty())
                failures += (failures.empty() ? "" : "\n") + failure;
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
    for (const std::string& name : ConfirmDeletes(selected)) {
        const std::string path = JoinLocalPath(theConfig->GetLocalDirectory(), name);
        if (IsImageName(name))
            theLocalDisk->DeleteLocalFile(path);
        else
            theLocalDisk->DeleteGameFolder(path);
    }
    RefreshLocalList();
}

void MainDlg::OnLaunchGame()
{
    std::string name;
    if (Operations.Busy() || !SingleSelection(XboxList, name))
        return;
    const std::string folder = theConfig->GetXboxDirectory() + "/" + name;
    Operations.Submit(OperationQueue::Kind::Launch, "Starting " + name + "...", [folder](OperationQueue::Context& op) {
        XboxFtp* ftp = op.Client().get();
        if (ftp == nullptr || !op.Connect())
            return;
        std::string failure;
        LaunchInFolder(*ftp, folder, failure);
        if (!failure.empty())
            MessageBox(failure);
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
