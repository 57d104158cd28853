// Upload and download of a 1 GiB file through XboxFtp against curl in active
// mode (PORT), and GetTreeSize of 2,000 files in 200 folders against lftp's
// du -s, all against the same proftpd in the same run. Prints the ratios of
// throughput (ours / theirs; 1.0 is as fast, more is faster).
//
//   bench_ftp [megabytes (1024)] [rounds (3)]

#include "config/Config.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "bench/BenchSupport.h"
#include "bench/QuietListener.h"
#include "tests/harness/FtpTestServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using bench::Quote;
using bench::Run;
using bench::Seconds;

// Shortest time of each side in seconds, kept with std::min over the rounds, so a round slowed by
// other work on the machine does not count. The start of 1e30 is longer than a real run, so the
// first round replaces it.
struct Best {
    double Ours = 1e30;
    double Theirs = 1e30;
};

} // namespace

int main(int argc, char** argv)
{
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // The shift makes these MiB: 1024 becomes 1,073,741,824 bytes.
    const uint64_t size = megabytes << 20;

    ProftpdServer server;
    TempFolder local("quaylift-bench");
    TempFolder settingsFolder("quaylift-bench-settings");
    Config settings;
    settings.SetExecDirectory(settingsFolder.Path());
    settings.SetLocalDirectory(local.Path());
    settings.SetXboxDirectory(server.Root());
    settings.SetXboxLoginName(server.User());
    settings.SetXboxPassword(server.Password());
    settings.SetXboxIP(server.Address());
    settings.WriteConfigFile();
    // The endpoint below is built from what the getters return after this round trip through the
    // file in settingsFolder.
    if (!settings.ReadConfigFile())
        throw std::runtime_error("settings");
    // disk is given a pointer to settings, and ftp one to disk. Declared in this order they are
    // destroyed in reverse, so neither pointer outlives its target.
    LocalDisk disk(&settings);
    XboxFtp ftp(XboxEndpoint{settings.GetXboxIP(), settings.GetXboxLoginName(), settings.GetXboxPassword(),
                             settings.GetXboxDirectory()},
                &disk);
    bench::QuietListener listener;

    std::printf("writing a %llu MiB file...\n", static_cast<unsigned long long>(megabytes));
    WritePatternFile(local / "source.bin", size);

    // The %2F stands for the leading slash that substr(1) takes off: a root of /tmp/x becomes
    // /%2Ftmp/x/, which curl reads as an absolute path and not one below the login folder. The
    // password is written here already percent-encoded, while the lftp command takes it from
    // server.Password(), so the two must be kept in step.
    std::string url = "ftp://" + server.User() + ":xbox%20pass@127.0.0.1:" + std::to_string(server.Port()) + "/%2F" +
                      server.Root().substr(1) + "/";
    // --disable-eprt keeps curl from trying EPRT before PORT.
    std::string curl = "curl -sS --ftp-port - --disable-eprt ";

    Best upload, download;
    for (int round = 0; round < rounds; ++round) {
        // Connecting and disconnecting are inside the timed part, because each curl run also pays
        // for its own login.
        upload.Ours = std::min(upload.Ours, Seconds([&] {
            if (!ftp.Connect() || !ftp.GetConnection()->SetCurrentDirectory(server.Root()) ||
                !ftp.UploadFile(local / "source.bin", "ours.bin", size, listener))
                throw std::runtime_error("our upload failed");
            ftp.Disconnect();
        }));
        upload.Theirs = std::min(upload.Theirs, Seconds([&] { Run(curl + "-T " + Quote(local / "source.bin") + " " + Quote(url + "curl.bin")); }));
        // Reads back the ours.bin uploaded earlier in this round, so the upload has to come first.
        download.Ours = std::min(download.Ours, Seconds([&] {
            if (!ftp.Connect() || !ftp.GetConnection()->SetCurrentDirectory(server.Root()) ||
                !ftp.DownloadFile("ours.bin", local / "ours-back.bin", size, listener))
                throw std::runtime_error("our download failed");
            ftp.Disconnect();
        }));
        download.Theirs = std::min(download.Theirs, Seconds([&] { Run(curl + "-o " + Quote(local / "curl-back.bin") + " " + Quote(url + "curl.bin")); }));
    }
    // Compared outside the timed parts. Each round reuses the same names, so this checks the last
    // round's files.
    if (!SameFileContent(local / "source.bin", local / "ours-back.bin") || !SameFileContent(local / "source.bin", server.Root() + "/ours.bin"))
        throw std::runtime_error("our copies differ from the source");

    // MB here is 10^6 bytes: 1 GiB in 2 s gives 536.9.
    auto rate = [size](double seconds) { return size / seconds / 1e6; };
    // The size cancels out, so the throughput ratio is their time over ours: 2.0 s for curl
    // against 1.6 s gives 1.25.
    std::printf("upload   %llu MiB: XboxFtp %7.1f MB/s  curl %7.1f MB/s  ratio %.3f\n",
                static_cast<unsigned long long>(megabytes), rate(upload.Ours), rate(upload.Theirs), upload.Theirs / upload.Ours);
    std::printf("download %llu MiB: XboxFtp %7.1f MB/s  curl %7.1f MB/s  ratio %.3f\n",
                static_cast<unsigned long long>(megabytes), rate(download.Ours), rate(download.Theirs), download.Theirs / download.Ours);

    // 2,000 files of 4 KiB in 200 folders.
    for (int folder = 0; folder < 200; ++folder)
        for (int file = 0; file < 10; ++file)
            WritePatternFile(server.Root() + "/Tree/folder " + std::to_string(folder) + "/file" + std::to_string(file) + ".bin", 4096);
    uint64_t measured = 0;
    Best tree;
    for (int round = 0; round < rounds; ++round) {
        tree.Ours = std::min(tree.Ours, Seconds([&] {
            if (!ftp.Connect())
                throw std::runtime_error("connect");
            measured = ftp.GetTreeSize(server.Root() + "/Tree");
            ftp.Disconnect();
        }));
        tree.Theirs = std::min(tree.Theirs, Seconds([&] {
            // fail-exit makes lftp stop at a failed command. The redirection stays outside Quote
            // so that the shell handles it, not lftp.
            Run("lftp -c " + Quote("set ftp:passive-mode off; set cmd:fail-exit yes; open -u " + server.User() + ",'" +
                                   server.Password() + "' -p " + std::to_string(server.Port()) + " 127.0.0.1; du -s " +
                                   server.Root() + "/Tree") + " > /dev/null");
        }));
    }
    // 8,192,000 bytes, file contents only; measured holds the last round's result.
    if (measured != 2000u * 4096u)
        throw std::runtime_error("GetTreeSize gave " + std::to_string(measured));
    std::printf("tree size, 2000 files in 200 folders: XboxFtp %.3f s  lftp du -s %.3f s  ratio %.3f\n", tree.Ours,
                tree.Theirs, tree.Theirs / tree.Ours);
    return 0;
}
