#include "app/MainDlg.h"

#include <sys/types.h>

#include "app/XboxClient.h"
#include "config/Config.h"
#include "dialogs/AboutDlg.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/GuiThread.h"
#include "platform/ui/MessageBox.h"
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
    MapMessages();
}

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
    OnMessage(Notification::Command, ID_KEY_UPDATE, [this] { OnUpdate(); });
    OnMessage(Notification::Command, ID_KEY_DELETE, [this] { OnDeleteKey(); });
    OnMessage(Notification::Command, ID_KEY_RENAME, [this] { OnRenameKey(); });
    OnMessage(Notification::Clicked, IDC_CANCEL_JOB, [this] { OnCancelJob(); });
    OnMessage(Notification::Timer, JobTextTimer, [this] { OnJobTextTimer(); });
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

    theConfig->SetExecDirectory(GetCurrentDirectory());
    const bool loaded = theConfig->ReadConfigFile();
    // The client takes what config.txt holds (nothing, when it could not be read).
    ReplaceXboxFtp(MakeXboxClient());
    if (!loaded)
        MessageBox("Please run Options->Setup");

    Dialog::OnInitDialog();
    SetTimer(JobTextTimer, JobTextInterval);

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

// Both refreshes run on a worker; the local one also when the Xbox could not
// be reached, but not once the user has cancelled the connection attempt.
void MainDlg::OnUpdate()
{
    Operations.Submit(OperationQueue::Kind::Update, "Listing games...", [this](OperationQueue::Context& op) {
        RefreshXboxList();
        if (op.Wanted())
            RefreshLocalList();
    });
}

void MainDlg::OnWindowThread(const std::function<void()>& fn)
{
    if (OperationQueue::Context* op = CurrentOperation())
        op->OnWindowThread(fn);
    else
        RunOnGuiThread(fn);
}

void MainDlg::ShowOperations()
{
    const bool busy = Operations.Busy();
    for (int id : {IDC_UPDATE, IDC_DELETE_XBOX, IDC_RENAME_XBOX})
        GetDlgItem(id)->EnableWindow(!busy);
    GetDlgItem(IDC_CANCEL_JOB)->EnableWindow(Operations.Connecting() || Operations.CopyRunning() ||
                                             Operations.Stoppable());
    StatusText = Operations.Status();
    UpdateData(false);
}

void MainDlg::OnCancelJob()
{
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
    JobText = std::move(text);
    GetDlgItem(IDC_JOB_TEXT)->SetWindowText(JobText);
}

bool MainDlg::MayClose()
{
    if (Operations.CopyRunning() || Operations.QueuedCopies() > 0)
        if (MessageBox("A copy is running. Stop it and quit?", MB_YESNO) != IDYES)
            return false;
    Operations.StopAll();
    return true;
}

// Esc and the close box: while a connection is being attempted they cancel
// it, while the games' identities are read they stop that; otherwise they
// close the window (asking first while a copy runs).
void MainDlg::OnCancel()
{
    if (Operations.Connecting()) {
        Operations.CancelConnect();
        return;
    }
    if (Operations.Stoppable()) {
        Operations.Stop();
        return;
    }
    if (MayClose())
        Dialog::OnCancel();
}

// The close box closes the window even while a connection is being attempted.
void MainDlg::OnClose()
{
    if (MayClose())
        Dialog::OnCancel();
}

void MainDlg::ShowTransferFile(const std::string& name)
{
    OnWindowThread([&] {
        FileText = name;
        UpdateData(false);
    });
}

void MainDlg::RefreshTransferTexts()
{
    OnWindowThread([&] { UpdateData(false); });
}
