/*
 * Builds a dialog's controls from its template and turns what the user does into handler calls.
 * The calls that report clicks, typing, selections and drops check the control, update the state,
 * then pass a (code, id) pair to Notify, which runs the registered handler or a default such as
 * OnOK. BeginModal has to run before the dialog shows, as it clears the last outcome and lets
 * OnInitDialog fill the controls. The placement has a lock and the flags and counters are atomic;
 * timers, handlers and the last drop have neither.
 */
#include "platform/ui/Dialog.h"

#include <stdexcept>

#include "platform/ui/ModalRunner.h"

namespace {

// Ends a data exchange that met a value it cannot take.
struct DataExchangeFailed {};

std::unique_ptr<Control> MakeControl(const ControlTemplate& t)
{
    switch (t.Kind) {
    case ControlKind::PushButton: return std::make_unique<PushButton>(t);
    case ControlKind::ListBox: return std::make_unique<ListBox>(t);
    case ControlKind::ProgressBar: return std::make_unique<ProgressBarControl>(t);
    case ControlKind::Edit: return std::make_unique<Edit>(t);
    case ControlKind::Static: return std::make_unique<StaticText>(t);
    case ControlKind::Icon: return std::make_unique<IconControl>(t);
    }
    return std::make_unique<StaticText>(t);
}

bool CanTakeFocus(const Control& c)
{
    if (!c.IsWindowVisible() || !c.IsWindowEnabled())
        return false;
    switch (c.Kind()) {
    case ControlKind::Static:
    case ControlKind::Icon:
    case ControlKind::ProgressBar:
        return false;
    case ControlKind::Edit:
        // A read-only text that shows nothing has nothing to offer the keyboard.
        return !(c.HasStyle(ControlStyle::ReadOnly) && c.GetWindowText().empty());
    default:
        return true;
    }
}

} // namespace

Dialog::Dialog(const DialogTemplate& tmpl) : Template(tmpl)
{
    // Keeps the template's order, which FirstFocusable and the default button search in
    // UserPressesEnter rely on.
    for (const ControlTemplate& t : Template.Controls)
        ControlList.push_back(MakeControl(t));
}

Dialog::~Dialog() = default;

Control* Dialog::GetDlgItem(int id) const
{
    // The first match wins, so of several controls sharing IDC_STATIC only the first can be
    // reached by id.
    for (const auto& c : ControlList)
        if (c->GetDlgCtrlID() == id)
            return c.get();
    return nullptr;
}

int Dialog::DoModal()
{
    return CurrentModalRunner().Run(*this);
}

void Dialog::BeginModal()
{
    // Cleared before OnInitDialog, so that an EndDialog called from there still counts.
    Ended = false;
    Result = 0;
    // A focus set already, for example by GotoDlgCtrl in OnInitDialog, is kept.
    if (OnInitDialog() && Focus.load() == 0)
        Focus = FirstFocusable();
    Changes.fetch_add(1);
}

void Dialog::EndDialog(int result)
{
    // Stored before Ended, so a thread that sees IsEnded() true also reads the result that belongs
    // to it.
    Result = result;
    Ended = true;
    Changes.fetch_add(1);
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    DataExchange dx(*this, saveAndValidate);
    try {
        DoDataExchange(dx);
    } catch (const DataExchangeFailed&) {
        // The exchange stops at the field that failed: members before it already hold their new
        // values, those after it keep the old ones.
        return false;
    }
    return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void Dialog::OnClose()
{
    OnCancel();
}

void Dialog::UserCloses()
{
    OnClose();
    Changes.fetch_add(1);
}

void Dialog::OnSysCommand(int) {}

void Dialog::OnMessage(Notification code, int id, std::function<void()> handler)
{
    MessageMap[{code, id}] = std::move(handler);
}

void Dialog::Notify(Notification code, int id)
{
    // A registered handler replaces the default: with one for Clicked and IDOK, OnOK runs only if
    // that handler calls it. A pair that nothing handles just counts as a change.
    auto entry = MessageMap.find({code, id});
    if (entry != MessageMap.end()) {
        entry->second();
    } else if (code == Notification::Clicked && id == IDOK) {
        OnOK();
    } else if (code == Notification::Clicked && id == IDCANCEL) {
        OnCancel();
    } else if (code == Notification::SysCommand) {
        OnSysCommand(id);
    }
    // Counted after the handler, so a view that sees the new count draws what the handler did.
    Changes.fetch_add(1);
}

void Dialog::SetTimer(int id, std::chrono::milliseconds interval, std::chrono::steady_clock::time_point from)
{
    Timers[id] = TimerState{interval, from + interval};
}

void Dialog::KillTimer(int id)
{
    Timers.erase(id);
}

void Dialog::RunDueTimers(std::chrono::steady_clock::time_point now)
{
    // The ids are gathered first because a handler that changes Timers could invalidate an
    // iterator over it.
    std::vector<int> due;
    for (const auto& [id, timer] : Timers)
        if (timer.Due <= now)
            due.push_back(id);
    // A handler may set or kill timers, its own included.
    for (int id : due) {
        // Looked up again, since a handler run earlier in this pass may have killed or restarted
        // this timer.
        auto timer = Timers.find(id);
        if (timer == Timers.end() || timer->second.Due > now)
            continue;
        // Set before the handler runs, so that a SetTimer or KillTimer in it has the last word. A
        // 100 ms timer due at 1000 and run at 1350 is next due at 1450, and notifies once, not
        // four times.
        timer->second.Due = now + timer->second.Interval;
        Notify(Notification::Timer, id);
    }
}

void Dialog::UserClicks(int buttonId)
{
    Control* c = GetDlgItem(buttonId);
    // An id without a control passes, so a click can still reach its handler or the IDOK and
    // IDCANCEL defaults.
    if (c != nullptr && !c->IsWindowEnabled())
        return;
    Notify(Notification::Clicked, buttonId);
}

void Dialog::UserTypes(int editId, const std::string& text)
{
    Control* c = GetDlgItem(editId);
    if (c == nullptr || c->Kind() != ControlKind::Edit || !c->IsWindowEnabled())
        return;
    // Unchanged text is dropped, so a view that reports back what it was just given raises no
    // Change.
    if (c->GetWindowText() == text)
        return;
    c->SetWindowText(text);
    Notify(Notification::Change, editId);
}

void Dialog::UserSelects(int listId, const std::vector<int>& positions)
{
    Control* c = GetDlgItem(listId);
    if (c == nullptr || c->Kind() != ControlKind::ListBox)
        return;
    static_cast<ListBox*>(c)->SetSelection(positions);
    Notify(Notification::SelChange, listId);
}

void Dialog::UserDoubleClicks(int listId, int position)
{
    Control* c = GetDlgItem(listId);
    if (c == nullptr || c->Kind() != ControlKind::ListBox || !c->IsWindowEnabled())
        return;
    auto* list = static_cast<ListBox*>(c);
    // The first click of a double-click selects the entry alone, unless it was
    // part of a selection made with the keyboard or modifiers.
    if (!list->GetSel(position))
        UserSelects(listId, {position});
    Notify(Notification::DoubleClicked, listId);
}

bool Dialog::UserTypesInList(int listId, const std::string& typed)
{
    Control* c = GetDlgItem(listId);
    if (c == nullptr || c->Kind() != ControlKind::ListBox || !c->IsWindowEnabled())
        return false;
    auto* list = static_cast<ListBox*>(c);
    const int found = list->FindPrefix(typed);
    if (found == LB_ERR)
        return false;
    // Moved before UserSelects, so a SelChange handler already finds the caret on the new entry.
    list->SetCaretIndex(found);
    UserSelects(listId, {found});
    return true;
}

void Dialog::UserRightClicks(int listId, int position)
{
    Control* c = GetDlgItem(listId);
    if (c == nullptr || c->Kind() != ControlKind::ListBox || !c->IsWindowEnabled())
        return;
    auto* list = static_cast<ListBox*>(c);
    // A position of -1, or of a row not shown, leaves the selection as it is, yet ContextMenu
    // still follows.
    if (position >= 0 && position < list->GetCount() && list->IsShown(position) && !list->GetSel(position))
        UserSelects(listId, {position});
    Notify(Notification::ContextMenu, listId);
}

namespace {

// A list that takes part in drags, and is enabled.
bool Draggable(const Control* c, unsigned style)
{
    return c != nullptr && c->Kind() == ControlKind::ListBox && c->IsWindowEnabled() && c->HasStyle(style);
}

} // namespace

void Dialog::UserDragsEntries(int fromListId, int toListId)
{
    Control* from = GetDlgItem(fromListId);
    // The order of the tests matters: Draggable has established that from is a ListBox before the
    // cast uses it as one.
    if (fromListId == toListId || !Draggable(from, ControlStyle::DragEntries) ||
        !Draggable(GetDlgItem(toListId), ControlStyle::DragEntries) || static_cast<ListBox*>(from)->GetSelCount() == 0)
        return;
    Dropped = ListDrop{fromListId, {}};
    Notify(Notification::Drop, toListId);
}

void Dialog::UserDropsFiles(int listId, const std::vector<std::string>& paths)
{
    if (paths.empty() || !Draggable(GetDlgItem(listId), ControlStyle::AcceptFiles))
        return;
    // FromList 0 tells the Drop handler that the paths came from outside and not from another
    // list.
    Dropped = ListDrop{0, paths};
    Notify(Notification::Drop, listId);
}

void Dialog::SetWindowPlacement(const WindowPlacement& placement)
{
    {
        std::lock_guard<std::mutex> guard(PlacementLock);
        Placement = placement;
    }
    // Raised after the new placement is stored, so a view that sees the count change reads that
    // placement or a later one.
    Placements.fetch_add(1);
    Changes.fetch_add(1);
}

WindowPlacement Dialog::GetWindowPlacement() const
{
    std::lock_guard<std::mutex> guard(PlacementLock);
    return Placement;
}

void Dialog::UserPlaces(const WindowPlacement& placement)
{
    // Placements is not raised here: the window already stands there, and a raise would make the
    // view apply the user's own move again.
    std::lock_guard<std::mutex> guard(PlacementLock);
    Placement = placement;
}

// Enter goes to the focused push button, else to the first button with the DefaultButton style,
// else to IDOK as if clicked. With the focus in an edit, for example, the default button is
// pressed.
void Dialog::UserPressesEnter()
{
    Control* focused = GetDlgItem(Focus.load());
    if (focused != nullptr && focused->Kind() == ControlKind::PushButton && focused->IsWindowVisible() &&
        focused->IsWindowEnabled()) {
        Notify(Notification::Clicked, focused->GetDlgCtrlID());
        return;
    }
    for (const auto& c : ControlList)
        if (c->Kind() == ControlKind::PushButton && c->HasStyle(ControlStyle::DefaultButton)) {
            Notify(Notification::Clicked, c->GetDlgCtrlID());
            return;
        }
    Notify(Notification::Clicked, IDOK);
}

void Dialog::GotoDlgCtrl(int id)
{
    Focus = id;
    Changes.fetch_add(1);
}

int Dialog::FirstFocusable() const
{
    for (const auto& c : ControlList)
        if (CanTakeFocus(*c))
            return c->GetDlgCtrlID();
    return 0;
}

Menu* Dialog::GetSystemMenu(bool)
{
    return &SystemMenu;
}

void DataExchange::Text(int id, std::string& value)
{
    Control* c = Dlg.GetDlgItem(id);
    // An id without a control leaves the member unchanged in both directions.
    if (c == nullptr)
        return;
    if (SaveAndValidate)
        value = c->GetWindowText();
    else
        c->SetWindowText(value);
}

void DataExchange::Text(int id, float& value)
{
    Control* c = Dlg.GetDlgItem(id);
    if (c == nullptr)
        return;
    if (!SaveAndValidate) {
        c->SetWindowText(FormatDialogFloat(value));
        return;
    }
    // Parsed into a local, so the member keeps its old value when the text is no number.
    float parsed = 0;
    if (ParseDialogFloat(c->GetWindowText(), parsed)) {
        value = parsed;
        return;
    }
    MessageBox("Please enter a number.");
    // Sends the user back to the field with its whole text selected, so that typing replaces it.
    // The throw then ends DoDataExchange, UpdateData returns false, and OnOK leaves the dialog
    // open.
    Dlg.GotoDlgCtrl(id);
    if (c->Kind() == ControlKind::Edit)
        static_cast<Edit*>(c)->SetSel(0, -1);
    throw DataExchangeFailed{};
}
