// One file up or down through the FTP client, as a whole process, for
// bench/pair_time.py to time beside curl on the same server:
//
//   bench_inet_transfer up   HOST:PORT USER PASSWORD FOLDER NAME LOCALFILE [reference|write]
//   bench_inet_transfer down HOST:PORT USER PASSWORD FOLDER NAME LOCALFILE [BUFFER_BYTES]
//
// up: the local file is sent with InternetFile::SendFrom (copied through the
// client's buffer to a server on this machine, by reference with sendfile to
// one elsewhere), with SendFrom by reference wherever the server is
// (reference), or with Write in 8192-byte chunks (write). down: the remote
// file is read into a buffer of BUFFER_BYTES (262144 unless given) and
// written to LOCALFILE in those pieces. Active mode, as the client starts.
// Exit status 0 on success.

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 8) {
        std::fprintf(stderr, "usage: %s up|down HOST:PORT USER PASSWORD FOLDER NAME LOCALFILE [mode]\n", argv[0]);
        return 2;
    }
    const std::string direction = argv[1];
    const std::string mode = argc > 8 ? argv[8] : "";
    if (direction == "up" && mode == "reference")
        SendFilesByReferenceForTests(true);
    try {
        InternetSession session;
        auto connection = session.GetFtpConnection(argv[2], argv[3], argv[4]);
        if (!connection->SetCurrentDirectory(argv[5]))
            throw InternetException(InternetError::ExtendedError, "no such folder");
        uint64_t bytes = 0;
        if (direction == "up") {
            int fd = ::open(argv[7], O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw InternetException(InternetError::ExtendedError, "cannot open the local file");
            auto remote = connection->OpenFile(argv[6], FtpAccess::Write);
            if (mode == "write") {
                std::vector<char> chunk(8192);
                for (;;) {
                    ssize_t got = ::read(fd, chunk.data(), chunk.size());
                    if (got <= 0)
                        break;
                    remote->Write(chunk.data(), static_cast<size_t>(got));
                    bytes += static_cast<uint64_t>(got);
                }
            } else {
                bytes = remote->SendFrom(fd, 0, InternetFile::UnknownLength, nullptr);
            }
            remote->Close();
            ::close(fd);
        } else {
            size_t size = mode.empty() ? 262144 : std::strtoull(mode.c_str(), nullptr, 10);
            std::vector<char> buffer(size);
            int fd = ::open(argv[7], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                throw InternetException(InternetError::ExtendedError, "cannot create the local file");
            auto remote = connection->OpenFile(argv[6], FtpAccess::Read);
            while (size_t got = remote->Read(buffer.data(), buffer.size())) {
                if (::write(fd, buffer.data(), got) != static_cast<ssize_t>(got))
                    throw InternetException(InternetError::ExtendedError, "cannot write the local file");
                bytes += got;
            }
            ::close(fd);
        }
        connection->Close();
        std::fprintf(stderr, "%llu bytes\n", static_cast<unsigned long long>(bytes));
        return 0;
    } catch (const InternetException& error) {
        std::fprintf(stderr, "%s\n", error.GetErrorMessage().c_str());
        return 1;
    }
}
