/*
 * Binds the main window's controls and commands to handlers, passes an Update to the operation
 * queue and shows what the queue reports. A command submits work, a worker runs it, and each
 * change in the queue calls ShowOperations back on the window's thread. Texts are kept in members:
 * a handler changes the member first, then UpdateData(false) carries it to its control through
 * DoDataExchange. Calls that may come from a worker go through OnWindowThread. Closing runs
 * MayClose, then SavePlacement, then Dialog::OnCancel.
 */
#include "app/MainDlg.h"

#include <sys/types.h>

#include "app/WindowPlacementFile.h"
#include "app/GameEntry.h"
#include "app/XboxClient.h"
#include "config/Config.h"
#include "dialogs/AboutDlg.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/fs/LocalPath.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/TextFormat.h"
#include "resources/Resources.h"

namespace {

// The job text is redrawn at most this often.
constexpr int JobTextTimer = 1;
constexpr std::chrono::milliseconds JobTextInterval{250};

} // namespace

MainDlg::MainDlg()
    : Dialog(DialogResource(IDD_MAIN)),
      Icon(IDR_MAINFRAME),
      XboxList(Item<ListBox>(IDC_XBOX_LIST)),
      XboxSpaceBar(Item<ProgressBarControl>(IDC_XBOX_SPACE_BAR)),
      LocalList(Item<ListBox>(IDC_LOCAL_LIST)),
      FileBar(Item<ProgressBarControl>(IDC_FILE_BAR)),
      GameBar(Item<ProgressBarControl>(IDC_GAME_BAR)),
      LocalSpaceBar(Item<ProgressBarControl>(IDC_LOCAL_SPACE_BAR)),
      OverallBar(Item<ProgressBarControl>(IDC_OVERALL_BAR)),
      Operations([this] { ShowOperations(); })
{
    // Both lists go by the games' names, not by their entries' texts.
    LocalList.SetNameOf(GameNameFromEntry);
    XboxList.SetNameOf(GameNameFromEntry);
    MapMessages();
}

// Members go in reverse order, so texts declared after Operations are gone before the queue is.
// The queue's destructor clears its callback before it stops anything, so ShowOperations is not
// called on a half-destroyed window.
MainDlg::~MainDlg() = default;

void MainDlg::MapMessages()
{
    OnMessage(Notification::Clicked, IDC_UPDATE, [this] { OnUpdate(); });
    OnMessage(Notification::Command, ID_OPTIONS_SETUP, [this] { OnSetup(); });
    OnMessage(Notification::Clicked, IDC_DELETE_XBOX, [this] { OnDeleteXbox(); });
    OnMessage(Notification::Clicked, IDC_COPY_FROM_XBOX, [this] { OnCopyFromXbox(); });
    OnMessage(Notification::Clicked, IDC_COPY_TO_XBOX, [this] { OnCopyToXbox(); });
    OnMessage(Notification::Clicked, IDC_DELETE_LOCAL, [this] { OnDeleteLocal(); });
    OnMessage(Notification::Clicked, IDC_RENAME_XBOX, [this] { OnRenameXbox(); });
    OnMessage(Notification::Clicked, IDC_RENAME_LOCAL, [this] { OnRenameLocal(); });
    OnMessage(Notification::Command, ID_OPTIONS_ABOUT, [this] { OnAbout(); });
    OnMessage(Notification::Command, ID_OPTIONS_COPY_AS_IMAGE, [this] { OnCopyToXboxAs(true); });
    OnMessage(Notification::Command, ID_OPTIONS_COPY_AS_FOLDER, [this] { OnCopyToXboxAs(false); });
    OnMessage(Notification::DoubleClicked, IDC_XBOX_LIST, [this] { OnLaunchGame(); });
    OnMessage(Notification::SelChange, IDC_LOCAL_LIST, [this] { OnSelChangeLocalList(); });
    // The key has an id of its own, so disabling the IDC_UPDATE button does not cover it: Submit
    // itself refuses an Update while something runs.
    OnMessage(Notification::Command, ID_KEY_UPDATE, [this] { OnUpdate(); });
    OnMessage(Notification::Command, ID_KEY_DELETE, [this] { OnDeleteKey(); });
    OnMessage(Notification::Command, ID_KEY_RENAME, [this] { OnRenameKey(); });
    OnMessage(Notification::Clicked, IDC_CANCEL_JOB, [this] { OnCancelJob(); });
    OnMessage(Notification::Timer, JobTextTimer, [this] { OnJobTextTimer(); });
    OnMessage(Notification::Timer, FirstSetupTimer, [this] { OnFirstSetup(); });
    OnMessage(Notification::Change, IDC_LOCAL_FILTER, [this] { OnFilterChange(IDC_LOCAL_FILTER); });
    OnMessage(Notification::Change, IDC_XBOX_FILTER, [this] { OnFilterChange(IDC_XBOX_FILTER); });
    OnMessage(Notification::Command, ID_KEY_FIND, [this] { OnFind(); });
    OnMessage(Notification::ContextMenu, IDC_LOCAL_LIST, [this] { OnGameMenu(IDC_LOCAL_LIST); });
    OnMessage(Notification::ContextMenu, IDC_XBOX_LIST, [this] { OnGameMenu(IDC_XBOX_LIST); });
    OnMessage(Notification::Drop, IDC_LOCAL_LIST, [this] { OnDrop(IDC_LOCAL_LIST); });
    OnMessage(Notification::Drop, IDC_XBOX_LIST, [this] { OnDrop(IDC_XBOX_LIST); });
}

void MainDlg::DoDataExchange(DataExchange& dx)
{
    dx.Text(IDC_LOCAL_FREE_TEXT, LocalFreeText);
    dx.Text(IDC_XBOX_FREE_TEXT, XboxFreeText);
    dx.Text(IDC_SELECTION_TEXT, SelectionText);
    dx.Text(IDC_FILE_TEXT, FileText);
    dx.Text(IDC_GAME_TEXT, GameText);
    dx.Text(IDC_COUNT_TEXT, CountText);
    dx.Text(IDC_STATUS_TEXT, StatusText);
    dx.Text(IDC_JOB_TEXT, JobText);
}

bool MainDlg::OnInitDialog()
{
    // 64-bit file offsets are always there on this platform.
    LargeFileSeeks = sizeof(off_t) >= 8;

    // LoadPlacement below and SavePlacement at the end build the path of the placement file from
    // this directory, so it has to be set before either runs.
    theConfig->SetExecDirectory(GetCurrentDirectory());
    const bool loaded = theConfig->ReadConfigFile();
    // The client takes what config.txt holds (nothing, when it could not be read).
    ReplaceXboxFtp(MakeXboxClient());
    Dialog::OnInitDialog();
    SetTimer(JobTextTimer, JobTextInterval);
    // A timer of 0 ms lets this method finish first, so Setup opens over a window that already
    // shows.
    if (!loaded)
        SetTimer(FirstSetupTimer, std::chrono::milliseconds(0));
    LoadPlacement();

    if (Menu* systemMenu = GetSystemMenu(false)) {
        const std::string about = StringResource(IDS_ABOUTBOX);
        if (!about.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    return true;
}

void MainDlg::OnSysCommand(int id)
{
    // The system uses the low four bits of a system command's id for itself, so they are masked
    // off: 0xF063 compares as 0xF060. IDM_ABOUTBOX must therefore have those bits zero. The base
    // class still gets the id unmasked.
    if ((id & 0xFFF0) == IDM_ABOUTBOX)
        OnAbout();
    else
        Dialog::OnSysCommand(id);
}

void MainDlg::OnAbout()
{
    AboutDlg about;
    about.DoModal();
}

// Both refreshes run on a worker. The local games show first, as soon as
// they are measured; then the Xbox's, each as it is measured; then who the
// local games are. Cancel and Esc stop the Xbox's part.
void MainDlg::OnUpdate()
{
    // While anything runs, Submit returns false and this request is dropped, not queued. The work
    // holds this on another thread, which is why MainApp::InitInstance deletes the window only
    // when no operation remains.
    Operations.Submit(OperationQueue::Kind::Update, "Listing games...", [this](OperationQueue::Context& op) {
        ShowLocalGames();
        // With a configured client the queue counts the operation as connecting from its start.
        // Cancel during the local listing therefore lets go of it, and the Xbox is not contacted.
        if (!op.Wanted())
            return;
        RefreshXboxList();
        // A plain Stop leaves Wanted true, so the local identities are still read after the Xbox's
        // part was cut short; only letting go skips them.
        if (op.Wanted())
            ReadLocalIdentities();
    });
}

void MainDlg::LoadPlacement()
{
    WindowPlacement placement;
    if (ReadWindowPlacement(JoinLocalPath(theConfig->GetExecDirectory(), WindowPlacementFileName), placement))
        SetWindowPlacement(placement);
}

void MainDlg::SavePlacement()
{
    const WindowPlacement placement = GetWindowPlacement();
    if (placement.Known())
        WriteWindowPlacement(JoinLocalPath(theConfig->GetExecDirectory(), WindowPlacementFileName), placement);
}

void MainDlg::OnFilterChange(int filterId)
{
    ListBox& list = filterId == IDC_LOCAL_FILTER ? LocalList : XboxList;
    // Counted before the filter applies: with 3 games selected and one of them hidden, 3 against 2
    // shows that the total must be redrawn.
    const size_t selected = list.GetSelItems().size();
    list.SetFilter(GetDlgItem(filterId)->GetWindowText());
    // Games the filter hid are no longer selected: the local total follows.
    if (filterId == IDC_LOCAL_FILTER && list.GetSelItems().size() != selected)
        ShowLocalSelectionTotal();
}

void MainDlg::OnFind()
{
    const int focus = GetFocus();
    GotoDlgCtrl(focus == IDC_XBOX_LIST || focus == IDC_XBOX_FILTER ? IDC_XBOX_FILTER : IDC_LOCAL_FILTER);
    // GotoDlgCtrl has just moved the focus, so GetFocus now names the filter, not the control the
    // user came from.
    auto& filter = Item<Edit>(GetFocus());
    filter.SetSel(0, -1);
}

void MainDlg::OnWindowThread(const std::function<void()>& fn)
{
    // An operation's context checks that the window still wants it, both before the hand-over and
    // again on the window's thread. Once let go, fn does not run at all, so a caller must not
    // count on what fn would have set.
    if (OperationQueue::Context* op = CurrentOperation())
        op->OnWindowThread(fn);
    else
        RunOnGuiThread(fn);
}

void MainDlg::ShowOperations()
{
    const bool busy = Operations.Busy();
    // The copy buttons are not in this list because copies may queue behind what runs, while other
    // kinds are refused.
    for (int id : {IDC_UPDATE, IDC_DELETE_XBOX, IDC_RENAME_XBOX})
        GetDlgItem(id)->EnableWindow(!busy);
    GetDlgItem(IDC_CANCEL_JOB)->EnableWindow(Operations.Connecting() || Operations.CopyRunning() ||
                                             Operations.Stoppable());
    StatusText = Operations.Status();
    UpdateData(false);
}

void MainDlg::OnCancelJob()
{
    // Connecting is tested first because a copy that still connects also counts as CopyRunning.
    // CancelConnect releases it at once and starts the next queued copy, whereas StopCopy only
    // asks the job to end.
    if (Operations.Connecting())
        Operations.CancelConnect();
    else if (Operations.Stoppable())
        Operations.Stop();
    else
        Operations.StopCopy();
}

void MainDlg::OnJobTextTimer()
{
    std::string text = JobRate.Text(std::chrono::steady_clock::now());
    if (text == JobText)
        return;
    // The member is kept in step with the control, as the next UpdateData(false) writes JobText
    // there again.
    JobText = std::move(text);
    GetDlgItem(IDC_JOB_TEXT)->SetWindowText(JobText);
}

bool MainDlg::MayClose()
{
    if (Operations.CopyRunning() || Operations.QueuedCopies() > 0)
        if (MessageBox("A copy is running. Stop it and quit?", MB_YESNO) != IDYES)
            return false;
    // Reached only when the window will close: this drops the queued copies and lets go of the
    // running operation without waiting for its worker. Answering No above leaves the queue
    // untouched.
    Operations.StopAll();
    return true;
}

// Esc and the close box: while a connection is being attempted they cancel
// it, while an Update measures the Xbox's games or reads who the games are
// they stop that; in a filter that holds a text, Esc empties it; otherwise
// they close the window (asking first while a copy runs).
void MainDlg::OnCancel()
{
    const int focus = GetFocus();
    // Each Esc does one step and returns, so a filled filter is emptied before any connection or
    // Update is touched. A copy past connecting is not stopped here; it comes to the question in
    // MayClose.
    if ((focus == IDC_LOCAL_FILTER || focus == IDC_XBOX_FILTER) && !GetDlgItem(focus)->GetWindowText().empty()) {
        UserTypes(focus, std::string());
        return;
    }
    if (Operations.Connecting()) {
        Operations.CancelConnect();
        return;
    }
    if (Operations.Stoppable()) {
        Operations.Stop();
        return;
    }
    if (MayClose()) {
        SavePlacement();
        Dialog::OnCancel();
    }
}

// The close box closes the window even while a connection is being attempted.
void MainDlg::OnClose()
{
    if (MayClose()) {
        SavePlacement();
        // Calls the base class directly, since this class's own OnCancel could stop at a filter or
        // a connection attempt instead of closing.
        Dialog::OnCancel();
    }
}

void MainDlg::ShowTransferFile(const std::string& name)
{
    // FileText is written on the window's thread, where UpdateData reads it. Capturing name by
    // reference works because the call waits until the function has run.
    OnWindowThread([&] {
        FileText = name;
        UpdateData(false);
    });
}

void MainDlg::RefreshTransferTexts()
{
    OnWindowThread([&] { UpdateData(false); });
}
