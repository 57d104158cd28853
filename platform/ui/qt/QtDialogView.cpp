/*
 * Shows a Dialog model as a Qt window and keeps the two in step. Build makes one widget per
 * control; user input goes from widget signals to the model's User... and Notify calls, and
 * AfterUserAction then syncs the open views. Changes flow back through Sync, which runs on a timer
 * too and copies only controls whose change counters moved. The Syncing flag marks that direction,
 * so that signals raised by Sync's own writes are not taken for the user's input. The window
 * closes only once the model has ended, through done() in Sync.
 */
#include "platform/ui/qt/QtDialogView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QResizeEvent>
#include <QMoveEvent>

#include <algorithm>
#include <functional>
#include <optional>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTimer>

#include "platform/ui/Dialog.h"
#include "platform/ui/ListIcon.h"
#include "platform/ui/qt/AppIcon.h"
#include "platform/ui/qt/DialogUnits.h"
#include "resources/Resources.h"

namespace {

// Views enter at the end of construction and leave in the destructor, so SyncAll meets only built
// ones. The set has no lock: it belongs to the GUI thread.
QSet<QtDialogView*>& OpenViews()
{
    static QSet<QtDialogView*> views;
    return views;
}

QString FromText(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToText(const QString& text)
{
    // The byte array needs a name here: the pointer from constData lasts only as long as the array
    // does.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Menu texts mark their mnemonic with "&", as Qt does.
QString MenuText(const std::string& text)
{
    return FromText(text);
}

// Shows the edit's selection (an end of -1 selects to the end of the text).
void ApplySelection(const Edit& model, QLineEdit& edit)
{
    // A selection of (0, -1) on "abc" becomes 0 to 3 and selects the whole text. When start and
    // end are equal the widget is left as it is.
    int start = 0, end = 0;
    model.GetSel(start, end);
    if (end < 0)
        end = edit.text().size();
    if (end > start)
        edit.setSelection(start, end - start);
}

// Draws a list row as its text, then its detail (if any) after a dash, on
// one line: rows keep the list's height and read as "[4.4 gigs] Harbor — Harbor Bay (MS-004)".
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The detail lives in its own role and joins the text only while painting. The item's own text
    // therefore stays equal to the model's, which SyncControl relies on when it compares rows.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString detail = index.data(QtDialogView::EntryDetailRole).toString();
        if (!detail.isEmpty())
            option->text += QStringLiteral("  \u2014  ") + detail;
    }
};

// What a drag of a list's entries carries: the view and the list they come from.
const QString EntriesMime = QStringLiteral("application/x-quaylift-entries");

// What a list takes from drags: its entries dragged to another list of the
// view, entries of another list, and files and folders from outside.
struct ListDrops {
    bool Entries = false;
    bool Files = false;
    int Id = 0;
    // Serves only as a number that tells this view's drags from those of other views; the pointer
    // is not followed.
    const void* View = nullptr;
    std::function<void(int fromId)> EntriesDropped;
    std::function<void(const std::vector<std::string>& paths)> FilesDropped;
};

// A list that hands what the user types to its list box, which finds the
// entry by the start of its name (the rows' texts start with their sizes),
// and what is dropped on it to its dialog (the list itself never moves its
// rows: the dialog decides what a drop does).
class NamedList : public QListWidget {
public:
    NamedList(QWidget* parent, std::function<void(const QString&)> search, ListDrops drops)
        : QListWidget(parent), Search(std::move(search)), Drops(std::move(drops))
    {
        setDragEnabled(Drops.Entries);
        setAcceptDrops(Drops.Entries || Drops.Files);
        setDragDropMode(Drops.Entries || Drops.Files ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
        // Copy is the only action offered here and in supportedDropActions: after a completed
        // move, Qt's item view would remove the dragged rows by itself.
        setDefaultDropAction(Qt::CopyAction);
    }

protected:
    QStringList mimeTypes() const override { return {EntriesMime, QStringLiteral("text/uri-list")}; }
    // The data names the source list, not the rows: a view at address 4096 and list 1004 give
    // "4096:1004". EntriesFrom reads the same form back, so the two must change together.
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        if (items.isEmpty())
            return nullptr;
        auto* data = new QMimeData;
        data->setData(EntriesMime, QByteArray::number(reinterpret_cast<quintptr>(Drops.View)) + ":" +
                                       QByteArray::number(Drops.Id));
        return data;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }

    void dragEnterEvent(QDragEnterEvent* event) override { Answer(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { Answer(event); }
    // The base class is not called, so Qt inserts no rows itself. The event is answered before the
    // callback, since the callback runs the dialog's handling and a sync that may refill this very
    // list.
    void dropEvent(QDropEvent* event) override
    {
        if (const std::optional<int> from = EntriesFrom(*event->mimeData())) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            Drops.EntriesDropped(*from);
            return;
        }
        const std::vector<std::string> paths = Files(*event->mimeData());
        if (paths.empty()) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        Drops.FilesDropped(paths);
    }

private:
    // The list whose entries a drag carries, when it is another list of this view that this one takes.
    std::optional<int> EntriesFrom(const QMimeData& data) const
    {
        if (!Drops.Entries || !data.hasFormat(EntriesMime))
            return std::nullopt;
        // Exactly two parts are expected. "4096:1004" is taken when this view's address is 4096
        // and this list is not 1004; a list refuses its own entries.
        const QList<QByteArray> parts = data.data(EntriesMime).split(':');
        if (parts.size() != 2 || parts[0].toULongLong() != reinterpret_cast<quintptr>(Drops.View))
            return std::nullopt;
        bool number = false;
        const int from = parts[1].toInt(&number);
        if (!number || from == Drops.Id)
            return std::nullopt;
        return from;
    }
    // The local files and folders a drag from outside carries, when this list takes them.
    std::vector<std::string> Files(const QMimeData& data) const
    {
        std::vector<std::string> paths;
        // Entries dragged from a list are never read as files, even when EntriesFrom has refused
        // them.
        if (!Drops.Files || data.hasFormat(EntriesMime) || !data.hasUrls())
            return paths;
        for (const QUrl& url : data.urls())
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
        return paths;
    }
    // Serves both the enter and the move event, with the same tests as dropEvent, so the pointer
    // shows beforehand whether a drop will be taken.
    void Answer(QDragMoveEvent* event)
    {
        if (EntriesFrom(*event->mimeData()) || !Files(*event->mimeData()).empty()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    // Replaces Qt's own search, which would match the row texts. Typing "h" and then "a" in quick
    // succession passes on "h" and then "ha"; after a longer pause, "a" starts a new search.
    void keyboardSearch(const QString& search) override
    {
        // What is typed within the desktop's pause makes one search.
        if (!Since.isValid() || Since.elapsed() > QApplication::keyboardInputInterval())
            Typed.clear();
        // Restarting at each key measures the pause from the last key, not from the first.
        Since.start();
        Typed += search;
        Search(Typed);
    }

private:
    std::function<void(const QString&)> Search;
    ListDrops Drops;
    QString Typed;
    QElapsedTimer Since;
};

// The largest side of an icon's pixels that the view decodes.
constexpr uint32_t MaxIconSide = 4096;

// The picture scaled to fit a square of side; null when it is not one.
QPixmap IconPixmap(const ListIcon& icon, int side)
{
    QImage image;
    if (icon.Kind == ListIcon::Form::Rgba) {
        // Four bytes per pixel: a 32 by 32 picture needs 4,096 bytes. A shorter buffer is refused,
        // since QImage would read past its end; surplus bytes are ignored.
        const uint64_t needed = uint64_t{icon.Width} * icon.Height * 4;
        if (icon.Width == 0 || icon.Height == 0 || icon.Width > MaxIconSide || icon.Height > MaxIconSide ||
            icon.Bytes.size() < needed)
            return QPixmap();
        // This QImage only wraps the icon's bytes, so the icon must outlive it. The stride of four
        // times the width means rows without padding.
        image = QImage(icon.Bytes.data(), static_cast<int>(icon.Width), static_cast<int>(icon.Height),
                       static_cast<qsizetype>(icon.Width) * 4, QImage::Format_RGBA8888);
    } else {
        // fromData takes its length as an int, so a size beyond that range has to be refused
        // before the cast.
        if (icon.Bytes.empty() || icon.Bytes.size() > static_cast<size_t>(INT32_MAX))
            return QPixmap();
        image = QImage::fromData(icon.Bytes.data(), static_cast<int>(icon.Bytes.size()),
                                 icon.Kind == ListIcon::Form::Jpeg ? "JPG" : "PNG");
    }
    if (image.isNull())
        return QPixmap();
    // scaled() makes its own copy: the icon's bytes are not kept.
    return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A transparent square: the room of an icon for rows without one.
QIcon BlankIcon(int side)
{
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

// The model is held by reference and must outlive the view. Build comes first because the focus
// handler, the timer and SyncAll all work on the widgets it makes.
QtDialogView::QtDialogView(Dialog& dialog, QWidget* parent) : QDialog(parent), DialogModel(dialog)
{
    Build();
    OpenViews().insert(this);
    FocusConnection = connect(qApp, &QApplication::focusChanged, this, &QtDialogView::OnFocusChanged);
    Timer = new QTimer(this);
    // About 30 times a second. Changes made to the model outside this view's handlers, such as
    // progress from a worker thread, become visible through this tick.
    Timer->setInterval(33);
    connect(Timer, &QTimer::timeout, this, [this] {
        // An ended dialog runs no more of its timers, but Sync still has to follow, since it is
        // what closes the window.
        if (!DialogModel.IsEnded())
            DialogModel.RunDueTimers(std::chrono::steady_clock::now());
        Sync();
    });
    Timer->start();
}

// The widgets go in the base classes' destructors, and the focus moves as
// they go: the application's focus signal must no longer reach this view by
// then, since it is no longer a QtDialogView.
QtDialogView::~QtDialogView()
{
    disconnect(FocusConnection);
    OpenViews().remove(this);
}

// Refreshes every open view, not just the one the user acted in, because a handler in one dialog
// can change the model of another.
void QtDialogView::SyncAll()
{
    for (QtDialogView* view : OpenViews())
        view->Sync();
}

// Turns the template into widgets once. The font comes first because the dialog units are measured
// from it, and every position and size below depends on those units.
void QtDialogView::Build()
{
    const DialogTemplate& t = DialogModel.GetTemplate();
    const QFont font = DialogFont(FromText(t.FontName), t.FontPoints);
    setFont(font);
    const DialogUnits units(font);

    setWindowTitle(FromText(t.Caption));
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("dialog%1").arg(t.Id));

    int top = 0;
    if (t.MenuId != 0) {
        MenuBar = new QMenuBar(this);
        const MenuTemplate& menu = MenuResource(t.MenuId);
        for (const MenuPopupTemplate& popup : menu.Popups) {
            QMenu* qmenu = MenuBar->addMenu(MenuText(popup.Text));
            for (const MenuItemTemplate& item : popup.Items) {
                if (item.Separator) {
                    qmenu->addSeparator();
                    continue;
                }
                QAction* action = qmenu->addAction(MenuText(item.Text));
                action->setObjectName(QStringLiteral("command%1").arg(item.CommandId));
                // The handler runs long after this loop has ended, so it captures its own copy of
                // the id.
                const int command = item.CommandId;
                connect(action, &QAction::triggered, this, [this, command] {
                    DialogModel.Notify(Notification::Command, command);
                    AfterUserAction();
                });
            }
        }
        // Template coordinates do not count the menu bar, so its height shifts every control down
        // and is added to the window's height below.
        top = MenuBar->sizeHint().height();
        MenuBar->setGeometry(0, 0, units.X(t.Width), top);
        // F10 opens the menu bar, as on other desktops.
        auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
        connect(menuKey, &QShortcut::activated, this, [this] {
            const auto menus = MenuBar->actions();
            if (!menus.isEmpty())
                MenuBar->setActiveAction(menus.front());
        });
    }

    for (const AcceleratorTemplate& accelerator : t.Accelerators) {
        // PortableText reads names such as "Ctrl+O" the same way in every interface language.
        auto* key = new QShortcut(QKeySequence(FromText(accelerator.Key), QKeySequence::PortableText), this);
        key->setObjectName(QStringLiteral("key%1").arg(accelerator.CommandId));
        const int command = accelerator.CommandId;
        connect(key, &QShortcut::activated, this, [this, command] {
            DialogModel.Notify(Notification::Command, command);
            AfterUserAction();
        });
    }

    QWidget* previous = nullptr;
    for (const auto& control : DialogModel.Controls()) {
        QWidget* widget = MakeWidget(*control);
        const ControlTemplate& ct = control->GetTemplate();
        QRect r = units.Rect(ct.X, ct.Y, ct.Width, ct.Height);
        r.translate(0, top);
        widget->setGeometry(r);
        // Kept as the unstretched place, from which LayOut always starts.
        BaseRects[control.get()] = r;
        widget->setVisible(control->IsWindowVisible());
        Widgets[control.get()] = widget;
        // Chains the tab order in the order of the template's controls. This reads the focus
        // policy, so MakeWidget must have set it by now.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr)
                setTabOrder(previous, widget);
            previous = widget;
        }
    }
    BaseSize = QSize(units.X(t.Width), units.Y(t.Height) + top);
    if (t.Resizable) {
        setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
        setSizeGripEnabled(false);
        // The base size is the smallest allowed, so stretching only ever adds room and controls
        // never shrink below the template's size.
        setMinimumSize(BaseSize);
        resize(BaseSize);
    } else {
        setFixedSize(BaseSize);
    }
}

// Places each control from its base rectangle and the room gained since. Stretch factors count in
// halves: with 100 extra pixels, a Width of 2 grows a control by 100 and an X of 1 moves it by 50.
// Starting from the base each time keeps rounding from adding up over many resizes.
void QtDialogView::LayOut()
{
    const int extraWidth = std::max(0, width() - BaseSize.width());
    const int extraHeight = std::max(0, height() - BaseSize.height());
    if (MenuBar != nullptr)
        MenuBar->setGeometry(0, 0, width(), MenuBar->height());
    for (const auto& [control, widget] : Widgets) {
        const ControlStretch& s = control->GetTemplate().Stretch;
        const QRect base = BaseRects[control];
        widget->setGeometry(base.x() + extraWidth * s.X / 2, base.y() + extraHeight * s.Y / 2,
                            base.width() + extraWidth * s.Width / 2, base.height() + extraHeight * s.Height / 2);
    }
}

void QtDialogView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
    ReportPlacement();
}

void QtDialogView::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    ReportPlacement();
}

// Tells the model where the user put the window. Geometry set before the window is shown, or by
// SyncPlacement while Syncing is set, is not the user's and is held back.
void QtDialogView::ReportPlacement()
{
    if (!DialogModel.GetTemplate().Resizable || !isVisible() || Syncing)
        return;
    // pos() includes the window frame while width() and height() do not, which matches the move
    // and resize calls that restore the placement in SyncPlacement.
    DialogModel.UserPlaces(WindowPlacement{pos().x(), pos().y(), width(), height()});
}

// A placement the dialog was given is taken once; a position that no screen
// shows any more is left to the desktop.
void QtDialogView::SyncPlacement()
{
    const uint64_t sets = DialogModel.PlacementSets();
    if (sets == SeenPlacement || !DialogModel.GetTemplate().Resizable)
        return;
    // Marked as seen before the checks below, so an unknown placement is used up as well and not
    // looked at on every pass.
    SeenPlacement = sets;
    const WindowPlacement placement = DialogModel.GetWindowPlacement();
    if (!placement.Known())
        return;
    resize(std::max(placement.Width, BaseSize.width()), std::max(placement.Height, BaseSize.height()));
    // Uses the size just applied, which may be larger than the stored one. Any overlap with a
    // screen's available area is enough to move there; otherwise only the size takes effect.
    const QRect wanted(placement.X, placement.Y, width(), height());
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(wanted)) {
            move(placement.X, placement.Y);
            break;
        }
}

// Makes the widget for one control and connects its signals. Handlers capture the control's id and
// return at once while Syncing is set, since Sync's writes raise some of the same signals. Texts
// and states that change later are SyncControl's work.
QWidget* QtDialogView::MakeWidget(Control& control)
{
    const ControlTemplate& ct = control.GetTemplate();
    const int id = ct.Id;
    const QString name = QStringLiteral("control%1").arg(id);
    // Each kind needs a case here and one in SyncControl: the pointer starts out null and is used
    // right after the switch.
    QWidget* widget = nullptr;
    switch (ct.Kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(FromText(ct.Text), this);
        // Buttons in a QDialog are auto-default unless told otherwise, and one with the focus
        // would then take Enter as a click before keyPressEvent could hand the key to the model.
        button->setAutoDefault(false);
        button->setDefault(control.HasStyle(ControlStyle::DefaultButton));
        connect(button, &QPushButton::clicked, this, [this, id] {
            if (Syncing)
                return;
            DialogModel.UserClicks(id);
            AfterUserAction();
        });
        widget = button;
        break;
    }
    case ControlKind::ListBox: {
        ListDrops drops;
        drops.Entries = control.HasStyle(ControlStyle::DragEntries);
        drops.Files = control.HasStyle(ControlStyle::AcceptFiles);
        drops.Id = id;
        drops.View = this;
        drops.EntriesDropped = [this, id](int fromId) {
            if (Syncing)
                return;
            DialogModel.UserDragsEntries(fromId, id);
            AfterUserAction();
        };
        drops.FilesDropped = [this, id](const std::vector<std::string>& paths) {
            if (Syncing)
                return;
            DialogModel.UserDropsFiles(id, paths);
            AfterUserAction();
        };
        auto* list = new NamedList(
            this,
            [this, id](const QString& typed) {
                if (Syncing)
                    return;
                DialogModel.UserTypesInList(id, ToText(typed));
                AfterUserAction();
            },
            std::move(drops));
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QWidget::customContextMenuRequested, this, [this, id, list](const QPoint& at) {
            if (Syncing)
                return;
            QListWidgetItem* item = list->itemAt(at);
            // A click below the last row hits no item and is reported as row -1.
            DialogModel.UserRightClicks(id, item != nullptr ? list->row(item) : -1);
            AfterUserAction();
        });
        list->setSelectionMode(control.HasStyle(ControlStyle::ExtendedSel) ? QAbstractItemView::ExtendedSelection
                                                                           : QAbstractItemView::SingleSelection);
        list->setSortingEnabled(false);
        list->setFrameShape(control.HasStyle(ControlStyle::Border) ? QFrame::StyledPanel : QFrame::NoFrame);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setItemDelegate(new EntryDelegate(list));
        // Icons as tall as a line of text, so rows keep their height.
        const int side = list->fontMetrics().height();
        list->setIconSize(QSize(side, side));
        connect(list, &QListWidget::itemSelectionChanged, this, [this, id, list] {
            if (Syncing)
                return;
            // Sends the full selection in ascending order, not the difference: with the second and
            // fourth rows selected, the model gets 1 and 3.
            std::vector<int> rows;
            for (int row = 0; row < list->count(); ++row)
                if (list->item(row)->isSelected())
                    rows.push_back(row);
            DialogModel.UserSelects(id, rows);
            AfterUserAction();
        });
        connect(list, &QListWidget::itemDoubleClicked, this, [this, id, list](QListWidgetItem* item) {
            if (Syncing)
                return;
            DialogModel.UserDoubleClicks(id, list->row(item));
            AfterUserAction();
        });
        widget = list;
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        // The same range and position as a new ProgressBar state, until the first sync copies the
        // real ones.
        bar->setRange(0, 100);
        bar->setValue(0);
        widget = bar;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(FromText(ct.Text), this);
        edit->setReadOnly(control.HasStyle(ControlStyle::ReadOnly));
        edit->setFrame(control.HasStyle(ControlStyle::Border));
        if (control.HasStyle(ControlStyle::Password))
            edit->setEchoMode(QLineEdit::Password);
        if (control.HasStyle(ControlStyle::ReadOnly)) {
            // A read-only edit reads like a label on the window's background.
            QPalette palette = edit->palette();
            palette.setColor(QPalette::Base, palette.color(QPalette::Window));
            edit->setPalette(palette);
        }
        edit->setTextMargins(0, 0, 0, 0);
        if (!ct.Cue.empty())
            edit->setPlaceholderText(FromText(ct.Cue));
        // textEdited fires for the user's typing but not for setText, so text written by
        // SyncControl does not come back as input.
        connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
            if (Syncing)
                return;
            DialogModel.UserTypes(id, ToText(text));
            AfterUserAction();
        });
        widget = edit;
        break;
    }
    case ControlKind::Static: {
        auto* label = new QLabel(FromText(ct.Text), this);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // A label taller than a line wraps its text.
        label->setWordWrap(ct.Height > 12);
        widget = label;
        break;
    }
    case ControlKind::Icon: {
        // Stays empty here; SyncControl adds the picture, once Build has given the label its size.
        auto* label = new QLabel(this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        widget = label;
        break;
    }
    }
    widget->setObjectName(name);
    if (!ct.Tip.empty()) {
        widget->setToolTip(FromText(ct.Tip));
        widget->setAccessibleName(FromText(ct.Tip));
    }
    // Labels and bars never take the focus; other controls without a tab stop
    // take it only when clicked.
    if (ct.Kind == ControlKind::Static || ct.Kind == ControlKind::Icon || ct.Kind == ControlKind::ProgressBar)
        widget->setFocusPolicy(Qt::NoFocus);
    else if (!control.HasStyle(ControlStyle::TabStop))
        widget->setFocusPolicy(Qt::ClickFocus);
    return widget;
}

// Finds the widget by control id; the first control with that id wins, and an unknown id gives
// null.
QWidget* QtDialogView::Widget(int id) const
{
    for (const auto& control : DialogModel.Controls())
        if (control->GetDlgCtrlID() == id) {
            auto found = Widgets.find(control.get());
            return found == Widgets.end() ? nullptr : found->second;
        }
    return nullptr;
}

// Copies the model into the widgets. Controls go first, because the focus may be meant for one
// that only now becomes visible or enabled. Focus and placement follow only when the dialog's own
// counter has moved.
void QtDialogView::Sync()
{
    Syncing = true;
    for (const auto& control : DialogModel.Controls()) {
        auto found = Widgets.find(control.get());
        if (found != Widgets.end())
            SyncControl(*control, found->second);
    }
    const uint64_t dialogChanges = DialogModel.ChangeCount();
    if (dialogChanges != SeenDialog) {
        SeenDialog = dialogChanges;
        SyncFocus();
        SyncPlacement();
    }
    // Cleared before done(), so that the flag covers only the copying.
    Syncing = false;
    // done() hides the window, so the visibility test keeps later ticks from finishing the same
    // dialog again.
    if (DialogModel.IsEnded() && isVisible())
        done(DialogModel.GetResult());
}

void QtDialogView::SyncControl(Control& control, QWidget* widget)
{
    // The counters are read before the values, so a change that bumps them during the copy is
    // picked up by the next Sync.
    const uint64_t changes = control.ChangeCount();
    uint64_t barChanges = 0;
    auto* barModel = dynamic_cast<ProgressBarControl*>(&control);
    // A progress bar control has two counters: the control's own and the one of its ProgressBar
    // base, which moves with range, step and position. The qualified name picks the second.
    if (barModel != nullptr)
        barChanges = barModel->ProgressBar::ChangeCount();
    // A control without an entry counts as changed, so the first sync copies everything.
    const bool controlChanged = Seen.find(&control) == Seen.end() || Seen[&control] != changes;
    const bool barChanged = barModel != nullptr && (SeenBar.find(&control) == SeenBar.end() || SeenBar[&control] != barChanges);
    if (!controlChanged && !barChanged)
        return;
    Seen[&control] = changes;
    if (barModel != nullptr)
        SeenBar[&control] = barChanges;

    widget->setVisible(control.IsWindowVisible());
    widget->setEnabled(control.IsWindowEnabled());
    switch (control.Kind()) {
    case ControlKind::PushButton:
        static_cast<QPushButton*>(widget)->setText(FromText(control.GetWindowText()));
        break;
    case ControlKind::Static:
        static_cast<QLabel*>(widget)->setText(FromText(control.GetWindowText()));
        break;
    case ControlKind::Icon: {
        auto* label = static_cast<QLabel*>(widget);
        // The icon is square, so the shorter side decides: a label of 40 by 32 pixels gets a
        // 32-pixel icon.
        const int size = qMin(widget->width(), widget->height());
        if (size > 0)
            label->setPixmap(AppIcon().pixmap(size, size));
        break;
    }
    case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        auto& model = static_cast<Edit&>(control);
        const QString text = FromText(model.GetWindowText());
        // Writing the same text again would send the cursor to the end while the user types in the
        // middle of a word.
        if (edit->text() != text)
            edit->setText(text);
        // A read-only edit takes part in tabbing only while it has text to select or copy.
        if (model.IsReadOnly() && model.HasStyle(ControlStyle::TabStop))
            edit->setFocusPolicy(text.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
        const uint64_t selections = model.SelectionCount();
        // Applied only when the model has set a selection since the last time; otherwise each sync
        // would undo what the user selected. It comes after setText because the offsets refer to
        // the new text.
        if (SeenSelection[&control] != selections) {
            SeenSelection[&control] = selections;
            ApplySelection(model, *edit);
        }
        break;
    }
    case ControlKind::ListBox: {
        auto* list = static_cast<QListWidget*>(widget);
        // One snapshot serves the whole case, so row count, texts and looks belong together even
        // if the model changes meanwhile.
        const auto items = static_cast<ListBox&>(control).Snapshot();
        // Rows are refilled only when their number or a text differs. Otherwise they are updated
        // in place, which keeps the scroll position and the current row.
        bool same = list->count() == static_cast<int>(items.size());
        for (int row = 0; same && row < list->count(); ++row)
            same = list->item(row)->text() == FromText(items[row].Text);
        ShownList& shown = ShownLists[&control];
        if (!same) {
            list->clear();
            for (const auto& item : items)
                list->addItem(FromText(item.Text));
            // New rows have no look yet, so the record starts over with one blank entry per row.
            // HasIcons is kept: a list that has shown an icon goes on reserving the room.
            shown.Rows.assign(items.size(), ShownLook{});
        }
        // Only what changed is copied: a few hundred rows stay cheap to sync.
        for (int row = 0; row < list->count(); ++row) {
            const ListBox::Item& item = items[row];
            SyncEntryLook(*list->item(row), item.Detail, item.Tooltip, item.Icon, shown.Rows[row], shown);
            // One side says hidden and the other says shown, so equal values mean that the row is
            // in the wrong state.
            if (list->isRowHidden(row) == item.Shown)
                list->setRowHidden(row, !item.Shown);
            if (list->item(row)->isSelected() != item.Selected)
                list->item(row)->setSelected(item.Selected);
        }
        auto& model = static_cast<ListBox&>(control);
        const uint64_t carets = model.CaretMoves();
        // Like the selection of an edit, the caret is followed only when the model has moved it,
        // so a sync does not scroll the list away from where the user is looking.
        if (SeenCaret[&control] != carets) {
            SeenCaret[&control] = carets;
            const int caret = model.GetCaretIndex();
            if (caret >= 0 && caret < list->count()) {
                // NoUpdate moves the current row alone; by default the call would change the
                // selection just copied above.
                list->setCurrentRow(caret, QItemSelectionModel::NoUpdate);
                list->scrollToItem(list->item(caret));
            }
        }
        break;
    }
    case ControlKind::ProgressBar: {
        auto* bar = static_cast<QProgressBar*>(widget);
        // The state is copied under the bar's lock, so position and range come from the same
        // moment.
        const ProgressBar::State state = barModel->GetState();
        // An empty range would make Qt's bar show a busy animation.
        if (state.Upper > state.Lower) {
            // The range goes first, because Qt ignores a value outside the current one: at 0 to
            // 100, a position of 300 would be lost.
            bar->setRange(state.Lower, state.Upper);
            bar->setValue(state.Position);
        } else {
            bar->setRange(0, 1);
            bar->setValue(0);
        }
        break;
    }
    }
}

// Brings one row's detail, tooltip and icon up to date. shown records what the row was last given,
// so unchanged parts cost one comparison; list tells whether any row has had an icon.
void QtDialogView::SyncEntryLook(QListWidgetItem& item, const std::string& detail, const std::string& tooltip,
                                 const std::shared_ptr<const ListIcon>& icon, ShownLook& shown, ShownList& list)
{
    if (shown.Detail != detail) {
        shown.Detail = detail;
        // An invalid value clears the role; EntryDelegate then reads an empty detail and draws no
        // dash.
        item.setData(EntryDetailRole, detail.empty() ? QVariant() : QVariant(FromText(detail)));
    }
    if (shown.Tooltip != tooltip) {
        shown.Tooltip = tooltip;
        item.setToolTip(FromText(tooltip));
    }
    QListWidget* widget = item.listWidget();
    const int side = widget->iconSize().height();
    // True for a row without an icon that still lacks the blank square, as after a refill. Its
    // recorded icon and its new one are both null, so the comparison below alone would skip it.
    const bool blankRoom = icon == nullptr && list.HasIcons && item.icon().isNull();
    // Compares pointers, not pixels: a changed picture has to arrive as a new ListIcon.
    if (shown.Icon == icon && !blankRoom)
        return;
    // Recorded even if decoding fails, so a bad picture is not decoded again on each change.
    // Holding the pointer also keeps its address from being reused by another icon.
    shown.Icon = icon;
    const QPixmap pixmap = icon != nullptr ? IconPixmap(*icon, side) : QPixmap();
    if (!pixmap.isNull()) {
        item.setIcon(QIcon(pixmap));
        if (!list.HasIcons) {
            // The first icon: every other row keeps the same room, so texts stay aligned.
            list.HasIcons = true;
            for (int row = 0; row < widget->count(); ++row)
                if (widget->item(row)->icon().isNull())
                    widget->item(row)->setIcon(BlankIcon(side));
        }
    } else {
        // A picture that cannot be decoded is treated like a missing one.
        item.setIcon(list.HasIcons ? BlankIcon(side) : QIcon());
    }
}

// Moves the focus only when the model's focus differs from the last one handled, so a sync does
// not pull it back from where the user has put it.
void QtDialogView::SyncFocus()
{
    const int focus = DialogModel.GetFocus();
    if (focus == SeenFocus)
        return;
    SeenFocus = focus;
    if (QWidget* widget = Widget(focus)) {
        // Before the window is shown no child is visible, yet Qt remembers the request and applies
        // it on showing. In a visible window, a hidden control is passed over.
        if (widget->isVisible() || !isVisible())
            widget->setFocus(Qt::OtherFocusReason);
        // MakeWidget creates a QLineEdit only for the Edit kind, which is what makes the cast of
        // the model below valid.
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            // setFocus may have selected the whole text; keep the model's.
            ApplySelection(static_cast<Edit&>(*DialogModel.GetDlgItem(focus)), *edit);
        }
    }
}

// The signal covers the whole application, so moves to other windows, or to none, are ignored.
void QtDialogView::OnFocusChanged(QWidget*, QWidget* now)
{
    if (Syncing || now == nullptr || now->window() != this)
        return;
    for (const auto& [control, widget] : Widgets)
        if (widget == now && control->GetDlgCtrlID() != DialogModel.GetFocus()) {
            // Recorded before the model is told, so that the next SyncFocus finds nothing to do
            // and does not set the focus again.
            SeenFocus = control->GetDlgCtrlID();
            DialogModel.GotoDlgCtrl(control->GetDlgCtrlID());
        }
}

// Follows each user action passed to the model, so its effects show at once instead of at the next
// timer tick.
void QtDialogView::AfterUserAction()
{
    SyncAll();
}

// Gets the keys that the focused widget has left unhandled. Enter and Escape go to the model,
// which decides what they do. Other keys go to QWidget, not QDialog, whose own handling of these
// keys is bypassed.
void QtDialogView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        DialogModel.UserPressesEnter();
        AfterUserAction();
        return;
    case Qt::Key_Escape:
        DialogModel.UserPressesEscape();
        AfterUserAction();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Closing is a request: the model may stay open after UserCloses, and the event is then ignored so
// that the window remains.
void QtDialogView::closeEvent(QCloseEvent* event)
{
    if (!DialogModel.IsEnded()) {
        DialogModel.UserCloses();
        AfterUserAction();
    }
    if (DialogModel.IsEnded())
        event->accept();
    else
        event->ignore();
}

// Replaces QDialog's version, which would hide the window at once. Here the model gets an Escape,
// and the window goes only if that ends the dialog. accept does the same with Enter.
void QtDialogView::reject()
{
    if (!DialogModel.IsEnded()) {
        DialogModel.UserPressesEscape();
        AfterUserAction();
    }
}

void QtDialogView::accept()
{
    if (!DialogModel.IsEnded()) {
        DialogModel.UserPressesEnter();
        AfterUserAction();
    }
}

void QtDialogView::contextMenuEvent(QContextMenuEvent* event)
{
    ShowSystemMenu(event->globalPos());
}

// Builds the menu anew from the model's items each time, so changes to them show at the next
// opening. With no items, no menu appears.
void QtDialogView::ShowSystemMenu(const QPoint& globalPosition)
{
    const auto items = DialogModel.GetSystemMenu(false)->Items();
    if (items.empty())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("systemMenu"));
    for (const MenuItemTemplate& item : items) {
        if (item.Separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(MenuText(item.Text));
        action->setObjectName(QStringLiteral("syscommand%1").arg(item.CommandId));
        const int command = item.CommandId;
        // Choices go out as SysCommand, not Command, which keeps their ids apart from those of the
        // menu bar and accelerators.
        connect(action, &QAction::triggered, this, [this, command] {
            DialogModel.Notify(Notification::SysCommand, command);
            AfterUserAction();
        });
    }
    menu.exec(globalPosition);
}
