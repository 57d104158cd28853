#pragma once

// Support for the image upload tests and the benchmark: a client connected
// to a test server as the program connects, and the tree of a folder on the
// server's disk in the form of an image manifest. What an upload reports is
// recorded by tests/harness/RecordingTransferListener.h.

#include "config/Config.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/RecordingTransferListener.h"
#include "tests/harness/TempFolder.h"

#include "ImageWalk.h"   // tests/xiso: ManifestLine, ReadManifest

#include <memory>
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

// Every entry below folder (not folder itself) as manifest lines: type, path
// with a leading "/", size and sha256 ("-" and 0 for folders), sorted by path.
std::vector<xisotest::ManifestLine> FolderManifest(const std::string& folder);

// The fixture images and their manifests.
std::string FixtureImage(const std::string& name);
std::vector<xisotest::ManifestLine> FixtureManifest(const std::string& name);

// The MKD and STOR lines among a stand-in's commands, in order.
std::vector<std::string> CreationCommands(const StandInConsole& server);

} // namespace imagetest
