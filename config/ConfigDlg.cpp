/*
 * Ties the Setup controls to handlers that work on one settings record. Text travels from the
 * edits into the dialog's members and from there, one value per handler, into the record, which OK
 * then saves. A connection test runs on its own thread and leaves its answer in a field under a
 * lock; a timer picks it up, so the worker touches no control. The record has to be loaded before
 * the members are first shown in the edits.
 */
#include "config/ConfigDlg.h"

#include <chrono>

#include "config/Config.h"
#include "platform/fs/LocalPath.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "resources/Resources.h"

namespace {

// SetTimer, KillTimer and the Timer handler must all use this same id.
constexpr int TestTimer = 1;
constexpr std::chrono::milliseconds TestPoll{50};

} // namespace

ConfigDlg::ConfigDlg() : Dialog(DialogResource(IDD_SETUP))
{
    OnMessage(Notification::Clicked, IDC_SETUP_BROWSE, [this] { OnBrowse(); });
    OnMessage(Notification::Clicked, IDC_SETUP_TEST, [this] { OnTestConnection(); });
    OnMessage(Notification::Timer, TestTimer, [this] { OnTestTimer(); });
    OnMessage(Notification::Clicked, IDOK, [this] { OnClickedOK(); });
    OnMessage(Notification::Change, IDC_SETUP_LOCAL_DIRECTORY, [this] { OnChangeLocalDirectory(); });
    OnMessage(Notification::Change, IDC_SETUP_XBOX_DIRECTORY, [this] { OnChangeXboxDirectory(); });
    OnMessage(Notification::Change, IDC_SETUP_LOGIN_NAME, [this] { OnChangeXboxLoginName(); });
    OnMessage(Notification::Change, IDC_SETUP_PASSWORD, [this] { OnChangeXboxPassword(); });
    OnMessage(Notification::Change, IDC_SETUP_XBOX_IP, [this] { OnChangeXboxIP(); });
    OnMessage(Notification::Change, IDC_SETUP_GIGS, [this] { OnChangeGigsAvailable(); });
    OnMessage(Notification::Change, IDC_SETUP_LAUNCHER, [this] { OnChangeLauncher(); });
    OnMessage(Notification::Clicked, IDC_SETUP_SEND_AS, [this] { OnClickedSendAs(); });
}

std::string ConfigDlg::SendAsText(bool asImage)
{
    return asImage ? "Copy images as images" : "Copy images as folders";
}

ConfigDlg::~ConfigDlg()
{
    // The worker writes TestFound under TestLock, so it has to end while both still exist. The
    // wait lasts until the test heeds the stop request.
    TestWorker.request_stop();
    if (TestWorker.joinable())
        TestWorker.join();
}

bool ConfigDlg::OnInitDialog()
{
    const bool result = Dialog::OnInitDialog();
    GetDlgItem(IDC_SETUP_TEST)->EnableWindow(static_cast<bool>(TestConnection));
    return result;
}

void ConfigDlg::DoDataExchange(DataExchange& dx)
{
    dx.Text(IDC_SETUP_LOCAL_DIRECTORY, LocalDirectory);
    dx.Text(IDC_SETUP_XBOX_DIRECTORY, XboxDirectory);
    dx.Text(IDC_SETUP_LOGIN_NAME, XboxLoginName);
    dx.Text(IDC_SETUP_PASSWORD, XboxPassword);
    dx.Text(IDC_SETUP_XBOX_IP, XboxIP);
    dx.Text(IDC_SETUP_GIGS, GigsAvailable);
    dx.Text(IDC_SETUP_LAUNCHER, LauncherPath);
    // The button shows the way; clicking it is what changes it.
    if (!dx.SaveAndValidate) {
        std::string way = SendAsText(SendAsImage);
        dx.Text(IDC_SETUP_SEND_AS, way);
    }
}

void ConfigDlg::LoadFromConfig(Config* config)
{
    // Kept even when nothing has been loaded: the edits then start from the members' defaults, yet
    // what is typed still reaches the record.
    Settings = config;
    if (Settings == nullptr || !Settings->IsLoaded())
        return;
    LocalDirectory = Settings->GetLocalDirectory();
    XboxDirectory = Settings->GetXboxDirectory();
    XboxLoginName = Settings->GetXboxLoginName();
    XboxPassword = Settings->GetXboxPassword();
    XboxIP = Settings->GetXboxIP();
    GigsAvailable = Settings->GetGigsAvailable();
    LauncherPath = Settings->GetLauncherPath();
    SendAsImage = Settings->GetSendAsImage();
}

// The folder chosen becomes the local directory, in the edit and in the
// record, as if typed.
void ConfigDlg::OnBrowse()
{
    FileOpenRequest request;
    request.Folder = true;
    request.PathMustExist = true;
    request.StartIn = GetDlgItem(IDC_SETUP_LOCAL_DIRECTORY)->GetWindowText();
    std::string path;
    if (!RunFileOpenDialog(request, path))
        return;
    GetDlgItem(IDC_SETUP_LOCAL_DIRECTORY)->SetWindowText(path);
    // The handler reads the text back out of the edit, so it must be set there first.
    OnChangeLocalDirectory();
    GotoDlgCtrl(IDC_SETUP_LOCAL_DIRECTORY);
}

// The settings as the edits hold them now; the button stays disabled until
// the test has said what it found.
void ConfigDlg::OnTestConnection()
{
    // Joinable also covers a test that has ended but whose answer OnTestTimer has not collected.
    // Assigning a new jthread over it would block here until the old one ended.
    if (!TestConnection || TestWorker.joinable())
        return;
    ConnectionSettings settings;
    settings.Address = GetDlgItem(IDC_SETUP_XBOX_IP)->GetWindowText();
    settings.User = GetDlgItem(IDC_SETUP_LOGIN_NAME)->GetWindowText();
    settings.Password = GetDlgItem(IDC_SETUP_PASSWORD)->GetWindowText();
    // Trimmed as OK does it, so the test tries the directory that would be saved; the edit keeps
    // its text.
    settings.XboxDirectory = TrimTrailingSeparators(GetDlgItem(IDC_SETUP_XBOX_DIRECTORY)->GetWindowText(), '/');
    GetDlgItem(IDC_SETUP_TEST)->EnableWindow(false);
    GetDlgItem(IDC_SETUP_TEST_RESULT)->SetWindowText("Testing the connection to " + settings.Address + "...");
    {
        std::lock_guard<std::mutex> guard(TestLock);
        // Cleared before the worker starts; clearing it later could wipe out the new answer.
        TestFound.reset();
    }
    // The worker gets its own copies of the settings and the test function, so typing during a
    // test does not affect it. The test runs without TestLock; the lock is taken only to store the
    // answer, which keeps the timer's polls short.
    TestWorker = std::jthread([this, settings, test = TestConnection](std::stop_token stop) {
        std::string found = test(settings, stop);
        std::lock_guard<std::mutex> guard(TestLock);
        TestFound = std::move(found);
    });
    SetTimer(TestTimer, TestPoll);
}

void ConfigDlg::OnTestTimer()
{
    std::optional<std::string> found;
    {
        std::lock_guard<std::mutex> guard(TestLock);
        // Takes the answer and leaves the field empty. While there is none, the timer keeps
        // running and looks again 50 ms later.
        found.swap(TestFound);
    }
    if (!found)
        return;
    KillTimer(TestTimer);
    // Returns almost at once, as storing the answer is the worker's last step. It also makes the
    // worker no longer joinable, which is what lets OnTestConnection start another test.
    TestWorker.join();
    GetDlgItem(IDC_SETUP_TEST_RESULT)->SetWindowText(*found);
    GetDlgItem(IDC_SETUP_TEST)->EnableWindow(true);
}

void ConfigDlg::OnClickedOK()
{
    if (Settings != nullptr) {
        // Trims the record's values, not the edits: the change handlers have already stored there
        // what was typed.
        Settings->SetLocalDirectory(TrimTrailingSeparators(Settings->GetLocalDirectory(), LocalSeparator));
        Settings->SetXboxDirectory(TrimTrailingSeparators(Settings->GetXboxDirectory(), '/'));
        // Reports a failure with its own message box and returns nothing, so the dialog closes
        // either way.
        Settings->WriteConfigFile();
    }
    Dialog::OnOK();
}

// Each change handler takes all six edits into the members (a gigs text that
// is no number brings up the prompt, and the handler still goes on), then
// hands its own member to the record.
void ConfigDlg::CarryIntoRecord(const std::function<void()>& store)
{
    if (Settings == nullptr)
        return;
    // Must come before store, which reads the members; the other way round, the record would lag
    // one change behind the edits.
    UpdateData(true);
    store();
}

void ConfigDlg::OnChangeLocalDirectory()
{
    CarryIntoRecord([this] { Settings->SetLocalDirectory(LocalDirectory); });
}

void ConfigDlg::OnChangeXboxDirectory()
{
    CarryIntoRecord([this] { Settings->SetXboxDirectory(XboxDirectory); });
}

void ConfigDlg::OnChangeXboxLoginName()
{
    CarryIntoRecord([this] { Settings->SetXboxLoginName(XboxLoginName); });
}

void ConfigDlg::OnChangeXboxPassword()
{
    CarryIntoRecord([this] { Settings->SetXboxPassword(XboxPassword); });
}

void ConfigDlg::OnChangeXboxIP()
{
    CarryIntoRecord([this] { Settings->SetXboxIP(XboxIP); });
}

void ConfigDlg::OnChangeGigsAvailable()
{
    CarryIntoRecord([this] { Settings->SetGigsAvailable(GigsAvailable); });
}

void ConfigDlg::OnChangeLauncher()
{
    CarryIntoRecord([this] { Settings->SetLauncherPath(LauncherPath); });
}

void ConfigDlg::OnClickedSendAs()
{
    // The label names the current state, not what a click would do: from false, a click stores
    // true and shows "Copy images as images". Without a record, only the member and the label
    // change.
    SendAsImage = !SendAsImage;
    if (Settings != nullptr)
        Settings->SetSendAsImage(SendAsImage);
    if (Control* button = GetDlgItem(IDC_SETUP_SEND_AS))
        button->SetWindowText(SendAsText(SendAsImage));
}
