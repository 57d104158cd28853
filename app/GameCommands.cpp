#include "app/GameEntry.h"
#include "app/MainDlg.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "dialogs/Rename.h"
#include "ftp/EntryName.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LocalPath.h"
#include "platform/ui/MessageBox.h"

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

// Asks for a new name; empty when the user cancelled or left it empty.
std::string AskNewName()
{
    Rename dialog;
    dialog.DoModal();
    return dialog.NewName;
}

} // namespace

void MainDlg::OnRenameLocal()
{
    std::string name;
    if (!SingleSelection(LocalList, name))
        return;
    const std::string newName = AskNewName();
    if (!newName.empty())
        theLocalDisk->RenameGame(name, newName);
    RefreshLocalList();
}

void MainDlg::OnRenameXbox()
{
    std::string name;
    if (!SingleSelection(XboxList, name))
        return;
    const std::string newName = AskNewName();
    if (!newName.empty())
        if (auto ftp = CurrentXboxFtp())
            ftp->RenameGame(name, newName);
    RefreshXboxList();
}

void MainDlg::OnDeleteXbox()
{
    const std::vector<std::string> names = SelectedNames(XboxList);
    if (names.empty())
        return;
    std::string failures;
    for (const std::string& name : names)
        if (auto ftp = CurrentXboxFtp()) {
            std::string failure;
            ftp->DeleteFolder(theConfig->GetXboxDirectory() + "/" + name, &failure);
            if (!failure.empty())
                failures += (failures.empty() ? "" : "\n") + failure;
        }
    if (!failures.empty())
        MessageBox(failures);
    RefreshXboxList();
}

void MainDlg::OnDeleteLocal()
{
    const std::vector<std::string> names = SelectedNames(LocalList);
    if (names.empty())
        return;
    for (const std::string& name : names) {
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
    if (!SingleSelection(XboxList, name))
        return;
    std::shared_ptr<XboxFtp> ftp = CurrentXboxFtp();
    if (ftp == nullptr || !ftp->Connect())
        return;
    std::string failure;
    LaunchInFolder(*ftp, theConfig->GetXboxDirectory() + "/" + name, failure);
    if (!failure.empty())
        MessageBox(failure);
    ftp->Disconnect();
}
