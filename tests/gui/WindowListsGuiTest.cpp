// The main window for a few hundred games, under offscreen Qt against the
// stand-in console: it grows with its lists and keeps its place, lists go by
// name, typing finds a game, a filter narrows a list, Enter keeps the
// window, a right-click offers what can be done.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "XbeWriter.h"   // tests/xbe
#include "app/MainDlg.h"
#include "app/WindowPlacementFile.h"
#include "tests/harness/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Adds a known set of games and some ways to read the lists to the main window fixture. The names
// are read from the Qt widgets, so the tests see rows, order and selection as a user does.
class WindowLists : public MainWindow {
protected:
    // On the PC: Harbor, HBX (whose default.xbe says "Harbor Bay"), Jade,
    // Game 2 and Game 10; on the console: Kite.
    void MakeGames(FtpTestServer& server)
    {
        Local = Folder + "/games";
        // These files hold a byte pattern, so the games are known by their folder names. HBX below
        // gets a written xbe, the only one here with a title that differs from its folder.
        for (const char* game : {"Harbor", "Jade", "Game 2", "Game 10"})
            WritePatternFile(Local + "/" + game + "/default.xbe", 2000);
        xbetest::XbeSpec spec;
        spec.certificate.titleId = 0x4D530004;
        spec.certificate.titleName = xbetest::Units("Harbor Bay");
        spec.sections.push_back({".text", std::vector<uint8_t>(64, 0x90)});
        const std::vector<uint8_t> xbe = xbetest::WriteXbe(spec).bytes;
        // An output stream does not create folders, so this has to come before the file is opened.
        fs::create_directories(Local + "/HBX");
        std::ofstream(Local + "/HBX/default.xbe", std::ios::binary)
            .write(reinterpret_cast<const char*>(xbe.data()), static_cast<std::streamsize>(xbe.size()));
        WritePatternFile(server.Root() + "/E/Games/Kite/default.xbe", 1000);
        // Needs Local to be set, as it stores that folder and the server in the settings the
        // window starts with.
        WriteConfig(server, Local);
    }
    // Lists the names from top to bottom, so comparing the result checks the order as well. A
    // filter hides rows without removing them, and count() still includes those, hence the test
    // for each row.
    static QStringList ShownNames(QtDialogView& view, int listId)
    {
        QStringList names;
        auto* list = ControlWidget<QListWidget>(view, listId);
        for (int row = 0; row < list->count(); ++row)
            if (!list->isRowHidden(row))
                names << QString::fromStdString(MainDlg::GameNameFromEntry(list->item(row)->text().toStdString()));
        return names;
    }
    // Qt promises no order for selectedItems. The callers expect one game or none, so they do not
    // depend on it.
    static QStringList Selected(QtDialogView& view, int listId)
    {
        QStringList names;
        for (QListWidgetItem* item : ControlWidget<QListWidget>(view, listId)->selectedItems())
            names << QString::fromStdString(MainDlg::GameNameFromEntry(item->text().toStdString()));
        return names;
    }
    // Entries end in "] " and the name, so searching for "] Jade" cannot hit a longer name that
    // merely ends in Jade. A failed assertion leaves this helper only, and the calling test goes
    // on.
    static void ClickGame(QtDialogView& view, int listId, const std::string& game)
    {
        auto* list = ControlWidget<QListWidget>(view, listId);
        const auto found = list->findItems(QString::fromStdString("] " + game), Qt::MatchEndsWith);
        ASSERT_EQ(found.size(), 1) << game;
        // Item rectangles are in the coordinates of the viewport, which is also the widget that
        // receives the mouse.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(found[0]).center());
    }
    std::string Local;
};

// Two runs of the window share one folder: the first is enlarged and closed, the second has to
// open at the size the first one saved.
TEST_F(WindowLists, TheListsGrowWithTheWindowWhichKeepsItsPlaceForTheNextStart)
{
    StandInConsole console;
    MakeGames(console);
    // Lives outside the scripts because the second run compares with what the first one measured.
    QSize grown;
    RunWindow([&](Dialog&, QtDialogView& view) {
        const QSize base = view.size();
        EXPECT_EQ(view.minimumSize(), base) << "never smaller than its template";
        // Taken before the resize; every expected position below is counted from these.
        std::map<int, QRect> before;
        for (int id : {IDC_LOCAL_LIST, IDC_XBOX_LIST, IDC_LOCAL_FILTER, IDC_XBOX_FILTER, IDC_UPDATE, IDC_COPY_TO_XBOX,
                       IDC_COPY_FROM_XBOX, IDC_DELETE_XBOX, IDC_RENAME_LOCAL, IDC_SELECTION_TEXT, IDC_FILE_BAR,
                       IDC_CANCEL_JOB, IDC_STATUS_TEXT, IDC_XBOX_FREE_TEXT, IDC_LOCAL_FREE_TEXT})
            before[id] = view.Widget(id)->geometry();
        view.resize(base + QSize(200, 150));
        // Lets the pending resize and layout events run before the geometry is read.
        QApplication::processEvents();
        // id, then how far it moved (x, y) and grew (width, height).
        const struct {
            // The window grows by 200 by 150. The lists share the width, 100 each, so the Xbox
            // list also moves 100 to the right, and they take all the height. What stands below
            // them moves down 150, what sits at the right edge moves the full 200, and the bars
            // across the window widen by 200.
            int Id, X, Y, Width, Height;
        } cases[] = {
            {IDC_LOCAL_LIST, 0, 0, 100, 150},     {IDC_XBOX_LIST, 100, 0, 100, 150},
            {IDC_LOCAL_FILTER, 0, 0, 100, 0},     {IDC_XBOX_FILTER, 100, 0, 100, 0},
            {IDC_UPDATE, 100, 0, 0, 0},           {IDC_LOCAL_FREE_TEXT, 0, 0, 0, 0},
            {IDC_XBOX_FREE_TEXT, 100, 0, 0, 0},   {IDC_SELECTION_TEXT, 0, 150, 0, 0},
            {IDC_RENAME_LOCAL, 0, 150, 0, 0},     {IDC_COPY_TO_XBOX, 100, 150, 0, 0},
            {IDC_COPY_FROM_XBOX, 100, 150, 0, 0}, {IDC_DELETE_XBOX, 200, 150, 0, 0},
            {IDC_FILE_BAR, 0, 150, 200, 0},       {IDC_CANCEL_JOB, 200, 150, 0, 0},
            {IDC_STATUS_TEXT, 0, 150, 200, 0},
        };
        for (const auto& c : cases) {
            // For the Xbox list the row 100, 0, 100, 150 means: x plus 100, the same y, 100 wider
            // and 150 taller than before.
            const QRect was = before[c.Id];
            EXPECT_EQ(view.Widget(c.Id)->geometry(),
                      QRect(was.x() + c.X, was.y() + c.Y, was.width() + c.Width, was.height() + c.Height))
                << c.Id;
        }
        EXPECT_EQ(view.MenuBarWidget()->width(), view.width());
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        SaveScreenshot(view, QStringLiteral("main-window-grown"));
        grown = view.size();
        Close(view);
    });
    WindowPlacement saved;
    // The file is read after RunWindow has returned, when closing the window has saved its place.
    ASSERT_TRUE(ReadWindowPlacement(Folder + "/window.txt", saved));
    EXPECT_EQ(QSize(saved.Width, saved.Height), grown);
    SetCurrentDirectory(Folder);   // a new start, from the same folder (the Update moved it)
    RunWindow([&](Dialog&, QtDialogView& view) {
        EXPECT_EQ(view.size(), grown) << "the next start opens as large";
        Close(view);
    });
}

// Follows one list through sorting, search by typing and filtering. The steps build on each other:
// the game selected last by typing is the one that the filter then hides.
TEST_F(WindowLists, GamesGoByNameTypingFindsOneAndAFilterNarrowsAList)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        // The script is given the base class, while the window that RunWindow shows is a MainDlg,
        // whose lists are needed here.
        auto& window = static_cast<MainDlg&>(dialog);
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        // Digits compare as numbers, so 2 comes before 10, and case does not count: "Harbor"
        // stands before "HBX" because a comes before b. Compared byte by byte, the capital B would
        // put HBX first.
        EXPECT_EQ(ShownNames(view, IDC_LOCAL_LIST),
                  (QStringList{"Game 2", "Game 10", "Harbor", "HBX", "Jade"}));
        auto* list = ControlWidget<QListWidget>(view, IDC_LOCAL_LIST);
        // The row is looked up, so the tooltip check does not depend on where sorting puts HBX.
        const int hbx = window.LocalList.FindPrefix("HBX");
        EXPECT_NE(list->item(hbx)->toolTip().indexOf(QStringLiteral("Title: Harbor Bay")), -1);

        // Typing on the list: the start of a name, or of a title.
        list->setFocus(Qt::MouseFocusReason);
        // "harbor" fits the name Harbor and the title of HBX, and the name wins. With " b" added
        // only the title "Harbor Bay" is left. "game 1" passes over Game 2, and "zz" fits nothing,
        // so the selection stays on Game 10.
        const std::pair<const char*, const char*> typed[] = {
            {"j", "Jade"}, {"harbor", "Harbor"}, {"harbor b", "HBX"}, {"game 1", "Game 10"}, {"zz", "Game 10"}};
        for (const auto& [keys, game] : typed) {
            // Keys that follow each other quickly count as one text; without the wait "j" and
            // "harbor" would be searched as "jharbor".
            QTest::qWait(QApplication::keyboardInputInterval() + 50);   // a pause ends what was typed before
            QTest::keyClicks(list, QString::fromUtf8(keys));
            EXPECT_EQ(Selected(view, IDC_LOCAL_LIST), QStringList{QString::fromUtf8(game)}) << keys;
            // The widget and the dialog's own list object must agree on the current row, since the
            // program works with the latter.
            EXPECT_EQ(list->currentRow(), window.LocalList.GetCaretIndex()) << keys;
        }

        // Ctrl+F goes to the filter of the list that has the focus.
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        auto* filter = ControlWidget<QLineEdit>(view, IDC_LOCAL_FILTER);
        EXPECT_EQ(view.focusWidget(), filter);
        EXPECT_EQ(filter->placeholderText(), QStringLiteral("Filter (Ctrl+F)"));
        // A filter matches anywhere in a name or title, while typing on the list matches
        // beginnings: "bor" is in Harbor and in "Harbor Bay", but starts neither.
        QTest::keyClicks(filter, QStringLiteral("bor"));
        EXPECT_EQ(ShownNames(view, IDC_LOCAL_LIST), (QStringList{"Harbor", "HBX"})) << "by name or title";
        EXPECT_TRUE(Selected(view, IDC_LOCAL_LIST).isEmpty()) << "Game 10 went out of sight";
        SaveScreenshot(view, QStringLiteral("main-window-filter"));
        EXPECT_EQ(ShownNames(view, IDC_XBOX_LIST), QStringList{"Kite"}) << "each list has its own filter";
        // Ctrl+A selects what is shown, and a copy takes only that.
        PressKey(view, Qt::Key_Return);
        EXPECT_EQ(view.focusWidget(), list) << "Enter in the filter goes to its list";
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        // Two of five rows: the three hidden by the filter are left out.
        EXPECT_EQ(window.LocalList.GetSelCount(), 2);
        // Esc empties the filter; the window stays.
        filter->setFocus(Qt::MouseFocusReason);
        PressKey(view, Qt::Key_Escape);
        EXPECT_EQ(filter->text(), QString());
        // All five games are back, so the rows had been hidden and not dropped.
        EXPECT_EQ(ShownNames(view, IDC_LOCAL_LIST).size(), 5);
        EXPECT_FALSE(dialog.IsEnded());

        // Ctrl+F from the Xbox list goes to its own filter.
        ControlWidget<QListWidget>(view, IDC_XBOX_LIST)->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(view.focusWidget(), Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(view.focusWidget(), view.Widget(IDC_XBOX_FILTER));
        Close(view);
    });
    EXPECT_TRUE(Messages.Texts().empty());
}

TEST_F(WindowLists, EnterKeepsTheWindowAndARightClickOffersWhatCanBeDone)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        auto* list = ControlWidget<QListWidget>(view, IDC_LOCAL_LIST);
        // A list, a button and a text field, since the key reaches the dialog by a different
        // widget each time.
        for (int id : {IDC_LOCAL_LIST, IDC_UPDATE, IDC_XBOX_FREE_TEXT}) {
            view.Widget(id)->setFocus(Qt::MouseFocusReason);
            PressKey(view, Qt::Key_Return);
            EXPECT_FALSE(dialog.IsEnded()) << id;
            EXPECT_TRUE(view.isVisible()) << id;
            // Enter on the Update button may start an operation, and the next round should begin
            // with none running.
            ASSERT_TRUE(WaitForOperations());
        }

        QStringList offered;
        // Has to be set up before the event is sent: an open menu runs its own event loop, and the
        // timer fires inside that loop.
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            // A separator would add an empty text, so the expected list also says that the four
            // entries stand without one.
            for (QAction* action : menu->actions())
                offered << action->text() + (action->isEnabled() ? "" : " (grey)");
            // Closing the menu ends its loop and lets sendEvent below return.
            menu->close();
        });
        // Row 4 is the last of the five sorted games.
        const QPoint at = list->visualItemRect(list->item(4)).center();   // Jade
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        EXPECT_EQ(offered, (QStringList{"Copy to the Xbox", "Rename...", "Move to the Trash...",
                                        "Show in the file manager"}));
        // The right-click has selected the row under it, although nothing was selected before, so
        // the menu acts on the game that was pointed at.
        EXPECT_EQ(Selected(view, IDC_LOCAL_LIST), QStringList{"Jade"});
        Close(view);
    });
}

} // namespace

namespace {

// Drags what the source list's selection carries onto the target list, as the
// desktop delivers a drag: enter, move, drop at the middle of its rows.
bool DropOn(QListWidget& target, QMimeData& data)
{
    // Drag events go to the viewport, and their positions are counted from its corner.
    const QPoint at = target.viewport()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &enter);
    // In a real drag, a widget that refuses the enter gets neither moves nor a drop, so the
    // sequence ends here with false. The same holds for a refused move below.
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target.viewport(), &drop);
    return drop.isAccepted();
}

// What a drag of the list's selected rows carries, as the list makes it.
std::unique_ptr<QMimeData> DragOfSelection(QListWidget& list)
{
    // The caller owns the object that mimeData creates, hence the unique_ptr. It has to outlive
    // the DropOn calls, because the events keep a plain pointer to it.
    return std::unique_ptr<QMimeData>(list.model()->mimeData(list.selectionModel()->selectedIndexes()));
}

} // namespace

// Games dragged from one list are taken by the other, which copies them
// that way; the Xbox list takes no files from outside, the local one offers
// them for the Xbox.
TEST_F(WindowLists, GamesDraggedBetweenTheListsAreCopiedAndFilesDroppedAreOffered)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog&, QtDialogView& view) {
        ClickButton(view, IDC_UPDATE);
        ASSERT_TRUE(WaitForOperations());
        auto* local = ControlWidget<QListWidget>(view, IDC_LOCAL_LIST);
        auto* xbox = ControlWidget<QListWidget>(view, IDC_XBOX_LIST);

        // The click makes Jade the selection, and the drag data is built from the selection.
        ClickGame(view, IDC_LOCAL_LIST, "Jade");
        std::unique_ptr<QMimeData> jade = DragOfSelection(*local);
        ASSERT_NE(jade, nullptr);
        EXPECT_FALSE(DropOn(*local, *jade)) << "a list does not take its own games";
        EXPECT_TRUE(DropOn(*xbox, *jade));
        // First the copy itself, then the operations that follow it, so that the list is read
        // after it has been refreshed.
        ASSERT_TRUE(WaitForCopyJobs());
        ASSERT_TRUE(WaitForOperations());
        EXPECT_EQ(ShownNames(view, IDC_XBOX_LIST), (QStringList{"Jade", "Kite"}));

        ClickGame(view, IDC_XBOX_LIST, "Kite");
        std::unique_ptr<QMimeData> kite = DragOfSelection(*xbox);
        EXPECT_TRUE(DropOn(*local, *kite));
        ASSERT_TRUE(WaitForCopyJobs());
        ASSERT_TRUE(WaitForOperations());
        EXPECT_TRUE(ShownNames(view, IDC_LOCAL_LIST).contains("Kite"));
        // The file has arrived on the PC, so the new row is more than a change in the list.
        EXPECT_TRUE(fs::exists(Local + "/Kite/default.xbe"));

        // A folder from a file manager.
        const std::string elsewhere = Folder + "/Downloads/Lark";
        // The folder lies outside the local games, which shows that a drop is not limited to games
        // already listed.
        WritePatternFile(elsewhere + "/default.xbe", 500);
        QMimeData files;
        files.setUrls({QUrl::fromLocalFile(QString::fromStdString(elsewhere))});
        EXPECT_FALSE(DropOn(*xbox, files));
        // The refused drop must not have asked anything, so the one question found further down
        // belongs to the drop on the local list.
        EXPECT_TRUE(Messages.Questions().empty());
        EXPECT_TRUE(DropOn(*local, files));
        ASSERT_TRUE(WaitForCopyJobs());
        ASSERT_TRUE(WaitForOperations());
        EXPECT_EQ(Messages.Questions(), std::vector<std::string>{"Copy Lark from " + Folder + "/Downloads to the Xbox?"});
        EXPECT_EQ(ShownNames(view, IDC_XBOX_LIST), (QStringList{"Jade", "Kite", "Lark"}));
        // Dropping on the local list sends the game to the Xbox; it does not add it to the games
        // on the PC.
        EXPECT_FALSE(fs::exists(Local + "/Lark"));
        Close(view);
    });
    // The text behind << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Messages.Texts().empty()) << Messages.Texts().front();
}

// The free texts have room for their longest figures, and each figure in
// gigs says its unit on hover.
TEST_F(WindowLists, TheFiguresShowWholeAndSayTheirUnit)
{
    StandInConsole console;
    MakeGames(console);
    RunWindow([&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        // The widest texts are put straight into the dialog's members, with a minus sign and the
        // added "(Setup)". No Update is needed, which could replace them.
        window.XboxFreeText = "-1234.56 gigs free (Setup)";
        window.LocalFreeText = "12345.67 gigs free";
        // False carries the members to the controls; Sync then brings the Qt widgets up to date
        // before they are measured.
        window.UpdateData(false);
        view.Sync();
        for (int id : {IDC_XBOX_FREE_TEXT, IDC_LOCAL_FREE_TEXT}) {
            auto* edit = ControlWidget<QLineEdit>(view, id);
            // QLineEdit keeps a couple of pixels on each side of its text.
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->text()) + 4, edit->contentsRect().width())
                << edit->text().toStdString();
            // Fields made wide enough for their text must still leave the Update button free.
            EXPECT_FALSE(edit->geometry().intersects(view.Widget(IDC_UPDATE)->geometry())) << id;
        }
        for (int id : {IDC_XBOX_FREE_TEXT, IDC_LOCAL_FREE_TEXT, IDC_SELECTION_TEXT, IDC_JOB_TEXT})
            EXPECT_TRUE(view.Widget(id)->toolTip().contains(QStringLiteral("a gig is 1,024,000,000 bytes"))) << id;
        Close(view);
    });
}
