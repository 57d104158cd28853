#include "dialogs/Rename.h"

#include "resources/Resources.h"

Rename::Rename() : Dialog(DialogResource(IDD_RENAME)) {}

void Rename::DoDataExchange(DataExchange& dx)
{
    dx.Text(IDC_RENAME_NEW_NAME, NewName);
}
