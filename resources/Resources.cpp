#include "resources/Resources.h"

#include <map>
#include <stdexcept>

namespace {

using CS = ControlTemplate;
namespace S = ControlStyle;

constexpr unsigned kButton = S::TabStop;
constexpr unsigned kList = S::Border | S::VScroll | S::TabStop | S::Notify | S::Sort | S::NoIntegralHeight | S::ExtendedSel;
constexpr unsigned kStatusText = S::ReadOnly | S::AutoHScroll | S::TabStop;
constexpr unsigned kEdit = S::Border | S::TabStop | S::AutoHScroll;

DialogTemplate MainTemplate()
{
    DialogTemplate t;
    t.Id = IDD_MAIN;
    t.Caption = std::string("quaylift") + std::string(34, ' ') + "Quaylift";
    t.FontName = "MS Shell Dlg";
    t.FontPoints = 8;
    t.Width = 352;
    t.Height = 230;
    t.MenuId = IDR_MAINMENU;
    t.AppWindow = true;
    t.Resizable = true;
    // Grown, the window gives its extra width to the two lists in halves and
    // its extra height to both; the controls below the lists move down with
    // their bottoms, those of the Xbox's side to the right with its list.
    const ControlStretch stay{}, right{1, 0, 0, 0}, leftHalf{0, 1, 0, 0}, rightHalf{1, 1, 0, 0};
    const ControlStretch leftList{0, 1, 0, 2}, rightList{1, 1, 0, 2};
    const ControlStretch below{0, 0, 2, 0}, belowRight{1, 0, 2, 0}, belowFarRight{2, 0, 2, 0}, belowWide{0, 2, 2, 0};
    const auto at = [](CS control, ControlStretch stretch, std::string cue = {}) {
        control.Stretch = stretch;
        control.Cue = std::move(cue);
        return control;
    };
    t.Controls = {
        at(CS{IDC_UPDATE, ControlKind::PushButton, "Update", 151, 5, 50, 12, kButton}, right),
        at(CS{IDC_DELETE_LOCAL, ControlKind::PushButton, "Delete", 7, 185, 50, 14, S::Hidden}, below),
        at(CS{IDC_COPY_TO_XBOX, ControlKind::PushButton, "Copy ->", 124, 148, 50, 14, kButton}, belowRight),
        at(CS{IDC_COPY_FROM_XBOX, ControlKind::PushButton, "<- Copy", 180, 148, 50, 14, kButton}, belowRight),
        at(CS{IDC_DELETE_XBOX, ControlKind::PushButton, "Delete", 286, 148, 50, 14, kButton}, belowFarRight),
        // A filter above each list (Ctrl+F): only the games whose name or title holds its text are shown.
        at(CS{IDC_LOCAL_FILTER, ControlKind::Edit, "", 18, 29, 156, 12, kEdit}, leftHalf, "Filter (Ctrl+F)"),
        at(CS{IDC_LOCAL_LIST, ControlKind::ListBox, "", 18, 42, 156, 104, kList}, leftList),
        at(CS{IDC_XBOX_FILTER, ControlKind::Edit, "", 180, 29, 156, 12, kEdit}, rightHalf, "Filter (Ctrl+F)"),
        at(CS{IDC_XBOX_LIST, ControlKind::ListBox, "", 180, 42, 156, 105, kList}, rightList),
        at(CS{IDC_STATIC, ControlKind::Static, "Local:", 18, 20, 52, 8, 0}, stay),
        at(CS{IDC_LOCAL_SPACE_BAR, ControlKind::ProgressBar, "", 50, 22, 124, 6, S::Border}, leftHalf),
        at(CS{IDC_STATIC, ControlKind::Static, "Xbox:", 180, 20, 21, 8, 0}, right),
        at(CS{IDC_XBOX_SPACE_BAR, ControlKind::ProgressBar, "", 205, 22, 131, 6, S::Border}, rightHalf),
        at(CS{IDC_FILE_BAR, ControlKind::ProgressBar, "", 114, 168, 131, 6, S::Border}, belowWide),
        at(CS{IDC_GAME_BAR, ControlKind::ProgressBar, "", 114, 179, 131, 6, S::Border}, belowWide),
        at(CS{IDC_RENAME_XBOX, ControlKind::PushButton, "Rename", 233, 148, 50, 14, kButton}, belowRight),
        at(CS{IDC_RENAME_LOCAL, ControlKind::PushButton, "Rename", 71, 148, 50, 14, kButton}, below),
        at(CS{IDC_XBOX_FREE_TEXT, ControlKind::Edit, "", 240, 9, 64, 12, kStatusText}, right),
        at(CS{IDC_LOCAL_FREE_TEXT, ControlKind::Edit, "", 75, 9, 55, 12, kStatusText}, stay),
        at(CS{IDC_SELECTION_TEXT, ControlKind::Edit, "", 17, 148, 49, 14, kStatusText | S::Border}, below),
        at(CS{IDC_OVERALL_BAR, ControlKind::ProgressBar, "", 114, 190, 131, 6, S::Border}, belowWide),
        at(CS{IDC_FILE_TEXT, ControlKind::Edit, "", 7, 166, 97, 12, kStatusText}, below),
        at(CS{IDC_GAME_TEXT, ControlKind::Edit, "", 7, 177, 97, 12, kStatusText}, below),
        at(CS{IDC_COUNT_TEXT, ControlKind::Edit, "", 7, 188, 97, 12, kStatusText}, below),
        // Stops a copy job, an Update or a connection attempt; what runs is told below.
        at(CS{IDC_CANCEL_JOB, ControlKind::PushButton, "Cancel", 286, 175, 50, 14, kButton | S::Disabled},
           belowFarRight),
        // The copy job's rate and time left under the bars, then its summary.
        at(CS{IDC_JOB_TEXT, ControlKind::Edit, "", 114, 199, 222, 12, kStatusText}, belowWide),
        at(CS{IDC_STATUS_TEXT, ControlKind::Edit, "", 7, 213, 329, 12, kStatusText}, belowWide),
    };
    // Delete and F2 act on the list that has the focus.
    t.Accelerators = {
        {"F5", ID_KEY_UPDATE},
        {"Del", ID_KEY_DELETE},
        {"F2", ID_KEY_RENAME},
        {"Ctrl+F", ID_KEY_FIND},
    };
    return t;
}

// What Setup says of sending images as images.
constexpr const char* SetupBootText =
    "As an image, a game goes as its image in parts beside your launcher (your kernel's attach program) as "
    "default.xbe. Kernels that boot images from the hard disk nearly all boot ISO; CSO and CCI boot only on "
    "the kernels made for them.";

DialogTemplate SetupTemplate()
{
    DialogTemplate t;
    t.Id = IDD_SETUP;
    t.Caption = "Setup";
    t.FontName = "MS Shell Dlg";
    t.FontPoints = 8;
    t.Width = 202;
    t.Height = 214;
    t.Controls = {
        CS{IDOK, ControlKind::PushButton, "OK", 78, 194, 50, 14, S::DefaultButton | S::TabStop},
        CS{IDCANCEL, ControlKind::PushButton, "Cancel", 120, 194, 50, 14, S::Hidden | S::TabStop},
        CS{IDC_SETUP_LOCAL_DIRECTORY, ControlKind::Edit, "", 6, 6, 90, 14, kEdit},
        CS{IDC_SETUP_XBOX_DIRECTORY, ControlKind::Edit, "", 6, 24, 90, 14, kEdit},
        CS{IDC_SETUP_LOGIN_NAME, ControlKind::Edit, "", 6, 42, 90, 14, kEdit},
        CS{IDC_SETUP_PASSWORD, ControlKind::Edit, "", 6, 60, 90, 14, kEdit | S::Password},
        CS{IDC_SETUP_BROWSE, ControlKind::PushButton, "Browse", 150, 6, 50, 14, S::Hidden | S::TabStop},
        CS{IDC_STATIC, ControlKind::Static, "Local Directory", 102, 12, 48, 8, 0},
        CS{IDC_STATIC, ControlKind::Static, "Xbox Directory", 102, 30, 48, 8, 0},
        CS{IDC_STATIC, ControlKind::Static, "Xbox Login Name", 102, 48, 56, 8, 0},
        CS{IDC_STATIC, ControlKind::Static, "Xbox Password", 102, 66, 50, 8, 0},
        CS{IDC_SETUP_XBOX_IP, ControlKind::Edit, "", 6, 78, 90, 14, kEdit},
        CS{IDC_STATIC, ControlKind::Static, "Xbox IP", 102, 84, 26, 8, 0},
        CS{IDC_SETUP_GIGS, ControlKind::Edit, "", 6, 96, 90, 12, kEdit},
        CS{IDC_STATIC, ControlKind::Static, "Gigs Available for Games", 102, 100, 80, 8, 0},
        CS{IDC_SETUP_LAUNCHER, ControlKind::Edit, "", 6, 114, 90, 14, kEdit},
        CS{IDC_STATIC, ControlKind::Static, "Launcher (for images)", 102, 118, 96, 8, 0},
        CS{IDC_SETUP_SEND_AS, ControlKind::PushButton, "Copy images as folders", 6, 132, 90, 14, S::TabStop},
        CS{IDC_SETUP_BOOT_TEXT, ControlKind::Static, SetupBootText, 6, 150, 190, 40, 0},
    };
    return t;
}

DialogTemplate RenameTemplate()
{
    DialogTemplate t;
    t.Id = IDD_RENAME;
    t.Caption = "Rename";
    t.FontName = "MS Shell Dlg";
    t.FontPoints = 8;
    t.Width = 186;
    t.Height = 42;
    t.Controls = {
        CS{IDOK, ControlKind::PushButton, "OK", 18, 24, 50, 14, S::DefaultButton | S::TabStop},
        CS{IDCANCEL, ControlKind::PushButton, "Cancel", 114, 24, 50, 14, S::TabStop},
        CS{IDC_RENAME_NEW_NAME, ControlKind::Edit, "", 54, 6, 122, 12, S::Border | S::AutoHScroll | S::TabStop},
        CS{IDC_STATIC, ControlKind::Static, "Rename To:", 7, 7, 40, 8, 0},
    };
    return t;
}

DialogTemplate AboutTemplate()
{
    DialogTemplate t;
    t.Id = IDD_ABOUTBOX;
    t.Caption = "About quaylift";
    t.FontName = "MS Shell Dlg";
    t.FontPoints = 8;
    t.Width = 235;
    t.Height = 55;
    CS icon{IDC_STATIC, ControlKind::Icon, "", 11, 17, 20, 20, 0};
    icon.IconId = IDR_MAINFRAME;
    t.Controls = {
        icon,
        CS{IDC_STATIC, ControlKind::Static, "quaylift version 1.7", 40, 10, 119, 8, S::NoPrefix},
        CS{IDOK, ControlKind::PushButton, "OK", 178, 7, 50, 16, S::DefaultButton | S::TabStop},
        CS{IDC_STATIC, ControlKind::Static, HomePageAddress, 40, 36, 112, 8, S::NoPrefix},
    };
    return t;
}

const std::map<int, DialogTemplate>& Dialogs()
{
    static const std::map<int, DialogTemplate> dialogs = {
        {IDD_ABOUTBOX, AboutTemplate()},
        {IDD_MAIN, MainTemplate()},
        {IDD_SETUP, SetupTemplate()},
        {IDD_RENAME, RenameTemplate()},
    };
    return dialogs;
}

} // namespace

const DialogTemplate& DialogResource(int id)
{
    return Dialogs().at(id);
}

const MenuTemplate& MenuResource(int id)
{
    static const MenuTemplate mainMenu = {
        IDR_MAINMENU,
        {MenuPopupTemplate{"&Options", {MenuItemTemplate{"Setup", ID_OPTIONS_SETUP},
                                          MenuItemTemplate{"Copy -> as image", ID_OPTIONS_COPY_AS_IMAGE},
                                          MenuItemTemplate{"Copy -> as folder", ID_OPTIONS_COPY_AS_FOLDER},
                                          MenuItemTemplate{"About", ID_OPTIONS_ABOUT}}}},
    };
    if (id != IDR_MAINMENU)
        throw std::out_of_range("no menu resource");
    return mainMenu;
}

std::string StringResource(int id)
{
    if (id == IDS_ABOUTBOX)
        return "&About quaylift...";
    return std::string();
}
