#pragma once

#include "platform/ui/Dialog.h"

// The About box: the icon, the version and the home page; OK closes it.
class AboutDlg : public Dialog {
public:
    AboutDlg();
};
