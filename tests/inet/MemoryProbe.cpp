// A process of its own that makes one call of the FTP client and reports
// how it ended and the process's peak memory, so that tests can check what
// a faulty server costs a whole program.
//
//   inet_memory_probe ADDRESS USER PASSWORD login|list FOLDER CONNECT_MS REPLY_MS
//
// Prints "OK <entries>" or "ERROR <number> <message>", then "PEAK_KB <n>".

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s ADDRESS USER PASSWORD login|list FOLDER CONNECT_MS REPLY_MS\n", argv[0]);
        return 2;
    }
    const std::string action = argv[4];
    InternetTimeouts::Set({std::chrono::milliseconds(std::stol(argv[6])), std::chrono::milliseconds(std::stol(argv[7]))});
    try {
        InternetSession session;
        auto connection = session.GetFtpConnection(argv[1], argv[2], argv[3]);
        size_t entries = 0;
        if (action == "list") {
            if (!connection->SetCurrentDirectory(argv[5]))
                throw InternetException(0, "CWD failed");
            entries = connection->ListCurrentDirectory().size();
        }
        connection->Close();
        std::printf("OK %zu\n", entries);
    } catch (const InternetException& error) {
        std::printf("ERROR %u %s\n", error.m_dwError, error.GetErrorMessage().c_str());
    }
    std::printf("PEAK_KB %ld\n", PeakKilobytes());
    return 0;
}
