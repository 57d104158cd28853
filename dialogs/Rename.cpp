/*
 * Runs the rename dialog, putting the current name into the edit when there is one and exchanging
 * its text with NewName.
 */
#include "dialogs/Rename.h"

#include "resources/Resources.h"

Rename::Rename(std::string currentName) : Dialog(DialogResource(IDD_RENAME)), CurrentName(std::move(currentName)) {}

void Rename::DoDataExchange(DataExchange& dx)
{
    dx.Text(IDC_RENAME_NEW_NAME, NewName);
}

bool Rename::OnInitDialog()
{
    Dialog::OnInitDialog();
    if (CurrentName.empty())
        return true;
    auto& edit = Item<Edit>(IDC_RENAME_NEW_NAME);
    edit.SetWindowText(CurrentName);
    edit.SetSel(0, -1);
    GotoDlgCtrl(IDC_RENAME_NEW_NAME);
    // False tells the dialog that the focus was already set here.
    return false;
}
