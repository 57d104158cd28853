/*
 * Opens the About box from its dialog resource and adds nothing.
 */
#include "dialogs/AboutDlg.h"

#include "resources/Resources.h"

AboutDlg::AboutDlg() : Dialog(DialogResource(IDD_ABOUTBOX)) {}
