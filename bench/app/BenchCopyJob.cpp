// The whole "Copy ->" job as the user starts it (the real window under the
// offscreen platform, the worker, its progress and the refresh at its end)
// against other clients moving the same data to the same proftpd, in one run:
//   1. a game of one 1 GiB file against curl uploading that file (active mode);
//   2. a game of 2,000 files of 4 KiB against lftp's mirror -R --parallel=1.
// Prints times and ratios (theirs / ours: 1.0 is as fast, more is faster).
//
//   bench_copy_job [megabytes (1024)] [rounds (3)] [proftpd|standin (proftpd)]
//
// proftpd here greets each new connection after a pause (0.2-0.4 s after the
// first one), and a job makes two connections (the copy, then the refresh)
// where curl makes one; the stand-in has no such pause.

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <stdexcept>
#include <memory>
#include <string>

#include "app/MainApp.h"
#include "app/MainDlg.h"
#include "app/TransferJob.h"
#include "platform/fs/CurrentDirectory.h"
#include "platform/ui/qt/QtDialogView.h"
#include "platform/ui/qt/QtPlatform.h"
#include "resources/Resources.h"
#include "bench/BenchSupport.h"
#include "bench/WaitForTheWindow.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TempFolder.h"

namespace {

namespace fs = std::filesystem;

using bench::Quote;
using bench::Run;
using bench::Seconds;

// Opens the window, selects the game, presses "Copy ->" and waits for the
// job to end; returns the seconds from the press to the job's end.
double CopyWithTheWindow(const std::string& settingsFolder, const std::string& game)
{
    // The program reads config.txt from the folder it starts in.
    SetCurrentDirectory(settingsFolder);
    double seconds = 0;
    ExpectQtDialog(IDD_MAIN, [&](Dialog& dialog, QtDialogView& view) {
        auto& window = static_cast<MainDlg&>(dialog);
        // Update runs on the window's worker: the local list is filled
        // once it has ended.
        window.UserClicks(IDC_UPDATE);
        bench::WaitUntilTheWindowIsIdle();
        for (int i = 0; i < window.LocalList.GetCount(); ++i)
            if (MainDlg::GameNameFromEntry(window.LocalList.GetText(i)) == game)
                window.UserSelects(IDC_LOCAL_LIST, {i});
        seconds = Seconds([&] {
            window.UserClicks(IDC_COPY_TO_XBOX);
            bench::WaitUntilTheWindowIsIdle();
        });
        view.close();
    });
    theApp.InitInstance();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UseQtMessageBoxes(false);
    InstallQtPlatform();
    MessageRecorder messages;

    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    const std::string serverName = argc > 3 ? argv[3] : "proftpd";
    std::unique_ptr<FtpTestServer> serverProcess = MakeFtpTestServer(serverName);
    FtpTestServer& server = *serverProcess;
    TempFolder work("quaylift-bench-job");
    const std::string local = work / "games";
    const std::string xbox = server.Root() + "/E/Games";
    const std::string remoteGames = server.RemotePath("E/Games");
    MakeFolders(xbox);
    std::ofstream(work / "config.txt") << local << ", " << remoteGames << ", " << server.User() << ", " << server.Password()
                                       << ", " << server.Address() << ", 100";

    std::printf("writing a %llu MiB game and a game of 2,000 files of 4 KiB...\n",
                static_cast<unsigned long long>(megabytes));
    WritePatternFile(local + "/Big/data.bin", megabytes << 20);
    for (int i = 0; i < 2000; ++i)
        WritePatternFile(local + "/Many/folder" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".bin", 4096);

    const std::string url = "ftp://" + server.User() + ":xbox%20pass@127.0.0.1:" + std::to_string(server.Port()) + "/%2F" +
                            remoteGames.substr(1) + "/";
    const std::string login = "set ftp:passive-mode off; set cmd:fail-exit yes; open -u " + server.User() + ",'" +
                              server.Password() + "' -p " + std::to_string(server.Port()) + " 127.0.0.1; ";
    double bigOurs = 1e30, bigCurl = 1e30, manyOurs = 1e30, manyLftp = 1e30;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(xbox + "/Big");
        bigOurs = std::min(bigOurs, CopyWithTheWindow(work.Path(), "Big"));
        if (!SameFileContent(local + "/Big/data.bin", xbox + "/Big/data.bin"))
            throw std::runtime_error("the big game arrived damaged");
        fs::remove(xbox + "/curl.bin");
        bigCurl = std::min(bigCurl, Seconds([&] {
            Run("curl -sS --ftp-port - --disable-eprt -T " + Quote(local + "/Big/data.bin") + " " + Quote(url + "curl.bin"));
        }));

        fs::remove_all(xbox + "/Many");
        manyOurs = std::min(manyOurs, CopyWithTheWindow(work.Path(), "Many"));
        fs::remove_all(xbox + "/Mirror");
        manyLftp = std::min(manyLftp, Seconds([&] {
            Run("lftp -c " + Quote(login + "mirror -R --parallel=1 " + local + "/Many " + remoteGames + "/Mirror") + " > /dev/null");
        }));
        fs::remove_all(xbox + "/Mirror");
    }
    if (!messages.Texts().empty())
        throw std::runtime_error("the window showed: " + messages.Texts().front());
    const double mib = static_cast<double>(megabytes);
    std::printf("copy job, one %llu MiB file: window %.3f s (%.0f MiB/s)  curl %.3f s (%.0f MiB/s)  ratio %.3f\n",
                static_cast<unsigned long long>(megabytes), bigOurs, mib / bigOurs, bigCurl, mib / bigCurl,
                bigCurl / bigOurs);
    std::printf("copy job, 2,000 files of 4 KiB: window %.3f s  lftp mirror -R %.3f s  ratio %.3f\n", manyOurs, manyLftp,
                manyLftp / manyOurs);
    RemoveQtPlatform();
    std::fflush(nullptr);
    _exit(0);
}
