#pragma once

#include <QDialog>
#include <QMap>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Dialog;
class Control;
class QMenuBar;
class QListWidgetItem;
class QTimer;
class QWidget;
struct ListIcon;

// Draws a Dialog with Qt widgets laid out from its template in dialog units,
// and turns what the user does into the dialog's notifications. The Dialog's
// objects are the truth: the view copies them into the widgets after every
// notification, after every call handed over by a worker, and ~30 times a
// second for what workers change directly (progress bars); that tick also
// delivers the dialog's due timers.
class QtDialogView : public QDialog {
    Q_OBJECT
public:
    explicit QtDialogView(Dialog& dialog, QWidget* parent = nullptr);
    ~QtDialogView() override;

    // A list row's detail text (shown after the entry's own text, which
    // stays the item's text).
    static constexpr int EntryDetailRole = Qt::UserRole + 1;

    Dialog& Model() { return DialogModel; }
    // The widget of a control id (the first, for IDC_STATIC).
    QWidget* Widget(int id) const;
    QMenuBar* MenuBarWidget() const { return MenuBar; }

    // Copies every changed object into its widget.
    void Sync();
    // Syncs every open view.
    static void SyncAll();

    // The context menu with the system-menu items (for tests: what it offers).
    void ShowSystemMenu(const QPoint& globalPosition);

    // Places every control for the window's size (its template's, grown).
    void LayOut();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

private:
    void Build();
    QWidget* MakeWidget(Control& control);
    void SyncControl(Control& control, QWidget* widget);
    // What a list row shows besides its text, as last copied to its item.
    struct ShownLook {
        std::string Detail, Tooltip;
        std::shared_ptr<const ListIcon> Icon;  // held, so that its address is not reused while shown
    };
    struct ShownList {
        std::vector<ShownLook> Rows;
        bool HasIcons = false;  // once a row has shown an icon, the others keep room for one
    };
    void SyncEntryLook(QListWidgetItem& item, const std::string& detail, const std::string& tooltip,
                       const std::shared_ptr<const ListIcon>& icon, ShownLook& shown, ShownList& list);
    void SyncFocus();
    void SyncPlacement();
    void ReportPlacement();
    void AfterUserAction();
    void OnFocusChanged(QWidget* old, QWidget* now);

    Dialog& DialogModel;
    QMenuBar* MenuBar = nullptr;
    QTimer* Timer = nullptr;
    QMetaObject::Connection FocusConnection;
    std::map<const Control*, QWidget*> Widgets;
    // Each control's place at the template's size, in pixels, and that size.
    std::map<const Control*, QRect> BaseRects;
    QSize BaseSize;
    uint64_t SeenPlacement = 0;
    std::map<const Control*, uint64_t> SeenCaret;
    std::map<const Control*, uint64_t> Seen;
    std::map<const Control*, uint64_t> SeenBar;
    std::map<const Control*, uint64_t> SeenSelection;
    std::map<const Control*, ShownList> ShownLists;
    uint64_t SeenDialog = ~uint64_t(0);
    int SeenFocus = 0;
    bool Syncing = false;
};
