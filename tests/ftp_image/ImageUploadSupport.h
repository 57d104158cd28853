#pragma once

// Support for the image upload tests and the benchmark: a client connected
// to a test server as the program connects, a window that records what an
// upload showed file by file, and the tree of a folder on the server's disk
// in the form of an image manifest.

#include "config/Config.h"
#include "ftp/TransferWindow.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

#include "ImageWalk.h"   // tests/xiso: ManifestLine, ReadManifest

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace imagetest {

// Settings read back from a config.txt that points at server (so that they
// count as loaded), and a client on them. Connect() connects it.
struct UploadClient {
    explicit UploadClient(const FtpTestServer& server);
    ~UploadClient();
    UploadClient(const UploadClient&) = delete;
    UploadClient& operator=(const UploadClient&) = delete;

    bool Connect() { return Ftp->Connect(); }

    TempFolder SettingsFolder{"quaylift-image-settings"};
    Config Settings;
    LocalDisk Disk{&Settings};
    std::unique_ptr<XboxFtp> Ftp;
};

// What the window showed for one file: its name, then, when the upload
// pushed the texts again after the file (UpdateData after GameBar's
// position), the file bar's state, the number of calls the file bar got in
// between (SetRange32, SetStep, the steps, SetPos) and GameBar's position.
struct FileShown {
    std::string Name;
    bool Finished = false;
    ProgressBar::State FileBar;
    uint64_t FileBarCalls = 0;
    int32_t GamePosition = 0;
    uint64_t GameBarCalls = 0;
};

class ProgressWindow : public TransferWindow {
public:
    ProgressBar& TransferFileBar() override { return FileBar; }
    ProgressBar& TransferGameBar() override { return GameBar; }
    void ShowTransferFile(const std::string& name) override;
    void RefreshTransferTexts() override;

    std::vector<FileShown> Files() const;
    std::vector<std::string> Names() const;
    int Refreshes() const;

    ProgressBar FileBar;
    ProgressBar GameBar;

private:
    mutable std::mutex Lock;
    std::vector<FileShown> Shown;
    uint64_t FileCallsAtShow = 0;
    uint64_t GameCallsAtShow = 0;
    int RefreshCount = 0;
};

// Every entry below folder (not folder itself) as manifest lines: type, path
// with a leading "/", size and sha256 ("-" and 0 for folders), sorted by path.
std::vector<xisotest::ManifestLine> FolderManifest(const std::string& folder);

// The fixture images and their manifests.
std::string FixtureImage(const std::string& name);
std::vector<xisotest::ManifestLine> FixtureManifest(const std::string& name);

// The MKD and STOR lines among a stand-in's commands, in order.
std::vector<std::string> CreationCommands(const StandInConsole& server);

} // namespace imagetest
