#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ProgressBar.h"

class DataExchange;

// What a control or a menu tells its dialog.
enum class Notification {
    Clicked,        // a button was pressed (BN_CLICKED)
    DoubleClicked,  // a list entry was double-clicked (LBN_DBLCLK)
    SelChange,      // a list's selection changed (LBN_SELCHANGE)
    Change,         // the user changed an edit's text (EN_CHANGE)
    Command,        // a menu command
    SysCommand,     // a system-menu command
    Timer,          // a timer of the dialog is due (WM_TIMER); the id is the timer's
    ContextMenu,    // a list was right-clicked (WM_CONTEXTMENU); its selection says on what
    Drop,           // something was dropped on a list (WM_DROPFILES); LastDrop says what
};

// What was dropped on a list: the selected entries of another list of the
// dialog (FromList), or files and folders from outside (Paths).
struct ListDrop {
    int FromList = 0;
    std::vector<std::string> Paths;
};

// Where a window stands on the screen and how large it is, in pixels; a
// width or height of 0: not known (the window keeps its template's).
struct WindowPlacement {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool Known() const { return Width > 0 && Height > 0; }
    bool operator==(const WindowPlacement&) const = default;
};

// A dialog built from its template: it owns one control object per template
// control, exchanges data between its members and the controls, and routes
// (notification, id) pairs to handlers. It knows no window system: a view
// draws it and reports what the user does through Notify.
class Dialog {
public:
    explicit Dialog(const DialogTemplate& tmpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    const DialogTemplate& GetTemplate() const { return Template; }
    const std::vector<std::unique_ptr<Control>>& Controls() const { return ControlList; }
    Control* GetDlgItem(int id) const;
    template <class T>
    T& Item(int id) const;

    // Runs the dialog through the modal runner; returns what EndDialog got.
    int DoModal();
    void EndDialog(int result);
    bool IsEnded() const { return Ended.load(); }
    int GetResult() const { return Result.load(); }
    // Called by the runner before the dialog shows.
    void BeginModal();

    // Data exchange: true moves the controls into the members (and validates),
    // false the members into the controls. False when validation failed.
    bool UpdateData(bool saveAndValidate = true);

    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // The close box; ends the dialog as Cancel does unless overridden.
    virtual void OnClose();
    virtual void OnSysCommand(int id);

    // One notification from a control (or a menu command with its id).
    void Notify(Notification code, int id);
    // What the user does, as a view reports it (and tests play it).
    void UserTypes(int editId, const std::string& text);        // the edit's whole new text
    void UserSelects(int listId, const std::vector<int>& positions);
    void UserDoubleClicks(int listId, int position);
    // Typing in a list: typed is what was typed since the last pause. The
    // first shown entry whose name or title starts with it becomes the one
    // selected, and the list shows it. False when there is none.
    bool UserTypesInList(int listId, const std::string& typed);
    // A right-click on a list's row (-1: below the rows): an entry outside
    // the selection becomes the selection, then ContextMenu is notified.
    void UserRightClicks(int listId, int position);
    // The selected entries of one list dragged onto another (both taking
    // drags, neither disabled), then Drop is notified for the list dropped on.
    void UserDragsEntries(int fromListId, int toListId);
    // Files or folders dropped on a list that accepts files (their paths on
    // this machine), then Drop is notified.
    void UserDropsFiles(int listId, const std::vector<std::string>& paths);
    // What the last drop brought (valid in the Drop handler).
    const ListDrop& LastDrop() const { return Dropped; }
    // A disabled control ignores what the user does to it.
    void UserClicks(int buttonId);
    void UserPressesEnter();
    void UserPressesEscape() { Notify(Notification::Clicked, IDCANCEL); }
    // The close box (or the window manager) asks the window to close.
    void UserCloses();

    // Focus, as a control id (0: none).
    int GetFocus() const { return Focus.load(); }
    void GotoDlgCtrl(int id);
    // The first control in tab order that can take the focus.
    int FirstFocusable() const;

    // Where the window stands. SetWindowPlacement moves it (the view applies
    // each call once); the view reports the user's moves and sizes with
    // UserPlaces.
    void SetWindowPlacement(const WindowPlacement& placement);
    WindowPlacement GetWindowPlacement() const;
    uint64_t PlacementSets() const { return Placements.load(); }
    void UserPlaces(const WindowPlacement& placement);

    // The window's system menu; GetSystemMenu(false) as the classic call.
    Menu* GetSystemMenu(bool revert);

    // Timers of the window's thread (SetTimer, KillTimer): every interval the
    // view delivers Notification::Timer with the timer's id. Setting an id
    // again restarts it with the new interval. Window's thread only.
    void SetTimer(int id, std::chrono::milliseconds interval,
                  std::chrono::steady_clock::time_point from = std::chrono::steady_clock::now());
    void KillTimer(int id);
    // Called by the view, on the window's thread, as time passes: delivers
    // each timer that is due at now once, and counts its next interval from
    // now (a late tick is not caught up).
    void RunDueTimers(std::chrono::steady_clock::time_point now);

    uint64_t ChangeCount() const { return Changes.load(std::memory_order_acquire); }

protected:
    virtual void DoDataExchange(DataExchange& dx);
    // A message-map entry.
    void OnMessage(Notification code, int id, std::function<void()> handler);

private:
    const DialogTemplate Template;
    std::vector<std::unique_ptr<Control>> ControlList;
    std::map<std::pair<Notification, int>, std::function<void()>> MessageMap;
    struct TimerState {
        std::chrono::milliseconds Interval;
        std::chrono::steady_clock::time_point Due;
    };
    std::map<int, TimerState> Timers;
    Menu SystemMenu;
    ListDrop Dropped;
    std::atomic<bool> Ended{false};
    std::atomic<int> Result{0};
    std::atomic<int> Focus{0};
    std::atomic<uint64_t> Changes{0};
    mutable std::mutex PlacementLock;
    WindowPlacement Placement;
    std::atomic<uint64_t> Placements{0};
};

template <class T>
T& Dialog::Item(int id) const
{
    return dynamic_cast<T&>(*GetDlgItem(id));
}

// Moves values between a dialog's members and its controls.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate) : Dlg(dialog), SaveAndValidate(saveAndValidate) {}

    Dialog& Dlg;
    const bool SaveAndValidate;

    void Text(int id, std::string& value);
    // A number: shown with at most six significant digits; read as a decimal
    // number with blanks or tabs around it, else "Please enter a number.".
    void Text(int id, float& value);
};

// Formats and parses the numbers of edits, independent of the locale.
std::string FormatDialogFloat(float value);
bool ParseDialogFloat(const std::string& text, float& value);
