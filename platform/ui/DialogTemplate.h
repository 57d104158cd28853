#pragma once

#include <string>
#include <vector>

// A dialog as its resource describes it: controls with ids, kinds, texts,
// positions and sizes in dialog units, in tab order.

enum class ControlKind { PushButton, ListBox, ProgressBar, Edit, Static, Icon };

namespace ControlStyle {
inline constexpr unsigned Hidden = 1u << 0;
inline constexpr unsigned DefaultButton = 1u << 1;
inline constexpr unsigned TabStop = 1u << 2;
inline constexpr unsigned Border = 1u << 3;
inline constexpr unsigned ReadOnly = 1u << 4;
inline constexpr unsigned Password = 1u << 5;
inline constexpr unsigned AutoHScroll = 1u << 6;
inline constexpr unsigned VScroll = 1u << 7;
inline constexpr unsigned Sort = 1u << 8;
inline constexpr unsigned ExtendedSel = 1u << 9;
inline constexpr unsigned Notify = 1u << 10;
inline constexpr unsigned NoIntegralHeight = 1u << 11;
inline constexpr unsigned NoPrefix = 1u << 12;
inline constexpr unsigned Disabled = 1u << 13;
// A list whose entries can be dragged onto another list of its dialog, and
// that takes such drags; with AcceptFiles also files dropped from outside.
inline constexpr unsigned DragEntries = 1u << 14;
inline constexpr unsigned AcceptFiles = 1u << 15;
} // namespace ControlStyle

// Ids of controls without one.
inline constexpr int IDC_STATIC = -1;

// How a control follows a window that the user makes larger than its
// template: the share of the extra width added to its x and to its width,
// and of the extra height added to its y and to its height, in halves (0:
// none, 1: half, 2: all of it).
struct ControlStretch {
    int X = 0, Width = 0, Y = 0, Height = 0;
};

struct ControlTemplate {
    int Id = IDC_STATIC;
    ControlKind Kind = ControlKind::Static;
    std::string Text;
    int X = 0, Y = 0, Width = 0, Height = 0;  // dialog units
    unsigned Style = 0;
    int IconId = 0;                           // icons: the icon resource shown
    ControlStretch Stretch;                   // resizable dialogs: how it follows the window
    std::string Cue;                          // edits: the hint shown while the edit is empty
    std::string Tip;                          // what the control is: shown on hover, read by screen readers
};

// A key that sends a menu command to its dialog, as an accelerator table
// does. Key is written the portable way: "F5", "Del", "Ctrl+A".
struct AcceleratorTemplate {
    std::string Key;
    int CommandId = 0;
};

struct DialogTemplate {
    int Id = 0;
    std::string Caption;
    std::string FontName;
    int FontPoints = 8;
    int Width = 0, Height = 0;                // dialog units
    int MenuId = 0;                           // 0: no menu bar
    bool AppWindow = false;                   // shown in the task bar
    bool Resizable = false;                   // the user may make it larger than its template
    std::vector<ControlTemplate> Controls;    // template order = tab order
    std::vector<AcceleratorTemplate> Accelerators;
};

struct MenuItemTemplate {
    std::string Text;                         // "&" marks the mnemonic
    int CommandId = 0;
    bool Separator = false;
    bool Grayed = false;                      // shown, but cannot be chosen
};

struct MenuPopupTemplate {
    std::string Text;
    std::vector<MenuItemTemplate> Items;
};

struct MenuTemplate {
    int Id = 0;
    std::vector<MenuPopupTemplate> Popups;
};
