#include "resources/Resources.h"

#include <map>
#include <stdexcept>

namespace {

using CS = ControlTemplate;
namespace S = ControlStyle;

// Style bits shared by rows of the same kind; a row adds its own with |, as the main window's
// Cancel button does with Disabled.
constexpr unsigned kButton = S::TabStop;
// Sort orders entries by their text, so an entry's position does not tell when it was added.
// ExtendedSel lets several games be selected at once, which copying and deleting several games
// rely on.
constexpr unsigned kList = S::Border | S::VScroll | S::TabStop | S::Notify | S::Sort | S::NoIntegralHeight | S::ExtendedSel;
// Status texts are read-only edit fields and not static labels; AutoHScroll lets a text longer
// than its box run on sideways.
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
    const auto tip = [](CS control, std::string text) {
        control.Tip = std::move(text);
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
        at(CS{IDC_LOCAL_LIST, ControlKind::ListBox, "", 18, 42, 156, 104, kList | S::DragEntries | S::AcceptFiles}, leftList),
        at(CS{IDC_XBOX_FILTER, ControlKind::Edit, "", 180, 29, 156, 12, kEdit}, rightHalf, "Filter (Ctrl+F)"),
        at(CS{IDC_XBOX_LIST, ControlKind::ListBox, "", 180, 42, 156, 105, kList | S::DragEntries}, rightList),
        at(CS{IDC_STATIC, ControlKind::Static, "Local:", 18, 20, 52, 8, 0}, stay),
        tip(at(CS{IDC_LOCAL_SPACE_BAR, ControlKind::ProgressBar, "", 50, 22, 124, 6, S::Border}, leftHalf), "Local disk: space used"),
        at(CS{IDC_STATIC, ControlKind::Static, "Xbox:", 180, 20, 21, 8, 0}, right),
        tip(at(CS{IDC_XBOX_SPACE_BAR, ControlKind::ProgressBar, "", 205, 22, 131, 6, S::Border}, rightHalf), "Xbox: space used by the games"),
        tip(at(CS{IDC_FILE_BAR, ControlKind::ProgressBar, "", 114, 168, 131, 6, S::Border}, belowWide), "File: this file copied so far"),
        tip(at(CS{IDC_GAME_BAR, ControlKind::ProgressBar, "", 114, 179, 131, 6, S::Border}, belowWide), "Game: this game copied so far"),
        at(CS{IDC_RENAME_XBOX, ControlKind::PushButton, "Rename", 233, 148, 50, 14, kButton}, belowRight),
        at(CS{IDC_RENAME_LOCAL, ControlKind::PushButton, "Rename", 71, 148, 50, 14, kButton}, below),
        // Every figure in gigs says its unit in its tooltip. The free texts
        // have room for "-1234.56 gigs free (Setup)" and "12345.67 gigs free",
        // beside Update.
        tip(at(CS{IDC_XBOX_FREE_TEXT, ControlKind::Edit, "", 205, 9, 131, 12, kStatusText}, right),
            "Xbox: space free, in gigs (a gig is 1,024,000,000 bytes); (Xbox): as its server tells it, "
            "(Setup): Setup's gigs less the games listed"),
        tip(at(CS{IDC_LOCAL_FREE_TEXT, ControlKind::Edit, "", 75, 9, 73, 12, kStatusText}, stay),
            "Local disk: space free to you, in gigs (a gig is 1,024,000,000 bytes)"),
        tip(at(CS{IDC_SELECTION_TEXT, ControlKind::Edit, "", 17, 148, 49, 14, kStatusText | S::Border}, below),
            "Local games selected: their size, in gigs (a gig is 1,024,000,000 bytes)"),
        tip(at(CS{IDC_OVERALL_BAR, ControlKind::ProgressBar, "", 114, 190, 131, 6, S::Border}, belowWide), "Job: all the games copied so far"),
        at(CS{IDC_FILE_TEXT, ControlKind::Edit, "", 7, 166, 97, 12, kStatusText}, below),
        at(CS{IDC_GAME_TEXT, ControlKind::Edit, "", 7, 177, 97, 12, kStatusText}, below),
        at(CS{IDC_COUNT_TEXT, ControlKind::Edit, "", 7, 188, 97, 12, kStatusText}, below),
        // Stops a copy job, an Update or a connection attempt; what runs is told below.
        at(CS{IDC_CANCEL_JOB, ControlKind::PushButton, "Cancel", 286, 175, 50, 14, kButton | S::Disabled},
           belowFarRight),
        // What each bar counts, to its right.
        at(CS{IDC_STATIC, ControlKind::Static, "File", 249, 167, 30, 8, 0}, belowFarRight),
        at(CS{IDC_STATIC, ControlKind::Static, "Game", 249, 178, 30, 8, 0}, belowFarRight),
        at(CS{IDC_STATIC, ControlKind::Static, "Job", 249, 189, 30, 8, 0}, belowFarRight),
        // The copy job's progress, rate and time left under the bars, then its summary.
        tip(at(CS{IDC_JOB_TEXT, ControlKind::Edit, "", 114, 199, 222, 12, kStatusText}, belowWide),
            "Job: how far it is and its rate, in gigs and megs (a gig is 1,024,000,000 bytes, a meg 1,024,000)"),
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
    "As an image, a game goes in parts beside your launcher (your kernel's attach program) as default.xbe. "
    "Nearly every kernel that boots images from the hard disk boots ISO; CSO and CCI boot only on the kernels "
    "made for them.";

DialogTemplate SetupTemplate()
{
    DialogTemplate t;
    t.Id = IDD_SETUP;
    t.Caption = "Setup";
    t.FontName = "MS Shell Dlg";
    t.FontPoints = 8;
    t.Width = 252;
    t.Height = 258;
    // Each label stands left of its edit, and the tab order reads the rows
    // from the top: an edit (the local one with its Browse), then the test
    // of the connection with what it found, then OK and Cancel. New settings
    // go in as rows above the test, moving what is below them down.
    constexpr int labelX = 7, editX = 92, labelWidth = 82, editWidth = 153;
    const auto label = [](const char* text, int y) {
        return CS{IDC_STATIC, ControlKind::Static, text, labelX, y + 3, labelWidth, 8, 0};
    };
    t.Controls = {
        label("Local Directory", 7),
        CS{IDC_SETUP_LOCAL_DIRECTORY, ControlKind::Edit, "", editX, 7, editWidth - 54, 14, kEdit},
        CS{IDC_SETUP_BROWSE, ControlKind::PushButton, "Browse...", editX + editWidth - 50, 7, 50, 14, S::TabStop},
        label("Xbox Directory", 25),
        CS{IDC_SETUP_XBOX_DIRECTORY, ControlKind::Edit, "", editX, 25, editWidth, 14, kEdit},
        label("Xbox Login Name", 43),
        CS{IDC_SETUP_LOGIN_NAME, ControlKind::Edit, "", editX, 43, editWidth, 14, kEdit},
        label("Xbox Password", 61),
        CS{IDC_SETUP_PASSWORD, ControlKind::Edit, "", editX, 61, editWidth, 14, kEdit | S::Password},
        label("Xbox IP", 79),
        CS{IDC_SETUP_XBOX_IP, ControlKind::Edit, "", editX, 79, editWidth, 14, kEdit},
        label("Gigs Available for Games", 97),
        CS{IDC_SETUP_GIGS, ControlKind::Edit, "", editX, 97, 50, 14, kEdit},
        label("Launcher (for images)", 115),
        CS{IDC_SETUP_LAUNCHER, ControlKind::Edit, "", editX, 115, editWidth, 14, kEdit},
        label("Images", 133),
        CS{IDC_SETUP_SEND_AS, ControlKind::PushButton, "Copy images as folders", editX, 133, 100, 14, S::TabStop},
        CS{IDC_SETUP_BOOT_TEXT, ControlKind::Static, SetupBootText, labelX, 151, 238, 32, S::NoPrefix},
        CS{IDC_SETUP_TEST, ControlKind::PushButton, "Test connection", labelX, 186, 70, 14, S::TabStop},
        // What the test found, on up to four lines.
        CS{IDC_SETUP_TEST_RESULT, ControlKind::Static, "", labelX, 203, 238, 32, S::NoPrefix},
        CS{IDOK, ControlKind::PushButton, "OK", 141, 238, 50, 14, S::DefaultButton | S::TabStop},
        CS{IDCANCEL, ControlKind::PushButton, "Cancel", 195, 238, 50, 14, S::TabStop},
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
    // The icon id is not among the eight values a row gives, so this control is built apart, given
    // its icon by name and then copied into the list.
    CS icon{IDC_STATIC, ControlKind::Icon, "", 11, 17, 20, 20, 0};
    icon.IconId = IDR_MAINFRAME;
    // NoPrefix keeps an & in a label as a plain character instead of a mark for an access key.
    t.Controls = {
        icon,
        CS{IDC_STATIC, ControlKind::Static, "quaylift version 1.7", 40, 10, 119, 8, S::NoPrefix},
        CS{IDOK, ControlKind::PushButton, "OK", 178, 7, 50, 16, S::DefaultButton | S::TabStop},
        CS{IDC_STATIC, ControlKind::Static, HomePageAddress, 40, 36, 112, 8, S::NoPrefix},
    };
    return t;
}

// The map is a local static: it is built on the first call, even if several threads make it at
// once, and stays unchanged afterwards. Each key has to match the Id its builder sets, as nothing
// compares the two.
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

// The reference points into the static map and stays valid while the program runs. at() gives the
// exception for an unknown id.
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

// Unlike the two lookups above this one does not throw, so a caller cannot tell an unknown id from
// an empty text.
std::string StringResource(int id)
{
    if (id == IDS_ABOUTBOX)
        return "&About quaylift...";
    return std::string();
}
