#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The local end of a single-file transfer: one file named by its full path,
// read or written with plain system calls, closed by the destructor. Reads
// are served from a block read ahead, so that a transfer moving 8192 bytes at
// a time costs one system call per block, not per chunk.
class LocalTransferFile {
public:
    LocalTransferFile() = default;
    ~LocalTransferFile();
    LocalTransferFile(const LocalTransferFile&) = delete;
    LocalTransferFile& operator=(const LocalTransferFile&) = delete;

    // Created anew or truncated (through a link; a pipe or a device is
    // written as it is).
    bool OpenForWriting(const std::string& path);
    // A plain file to send. The open cannot block (a pipe is refused, not
    // waited on), and anything but a plain file is refused (Refusal).
    bool OpenForReading(const std::string& path);
    // To go on with a transfer cut short: an existing plain file of at least
    // offset bytes, cut to offset and written from there (never through a
    // link as its last part); or read from offset on. False (and closed)
    // when the file is shorter or no plain file.
    bool OpenForWritingAt(const std::string& path, uint64_t offset);
    bool OpenForReadingAt(const std::string& path, uint64_t offset);
    // A download's file name of the open folder folderFd, never through a
    // link and never anything but a plain file (a pipe does not block it):
    // created anew or truncated; or, to go on from offset, an existing one
    // of at least offset bytes cut to offset.
    bool OpenForWritingIn(int folderFd, const std::string& name);
    bool OpenForWritingAtIn(int folderFd, const std::string& name, uint64_t offset);
    // Why the last open failed when the file was there but refused ("not a
    // regular file"); null when it did not fail so (errno tells then).
    const char* Refusal() const { return Refused; }

    // Bytes read, 0 at the end, -1 on an error.
    long Read(void* buffer, size_t size);
    // All size bytes, or false.
    bool Write(const void* buffer, size_t size);
    // False when closing reported an error (a write-back that failed).
    bool Close();
    // Whether the open file is a plain file (not a device or a pipe).
    bool IsRegularFile() const;
    // The open file's descriptor (-1 when closed), for positioned reads and
    // sendfile; the read-ahead does not move what those see.
    int Descriptor() const { return Fd; }

private:
    // Keeps the descriptor fd when it is a plain file (of at least offset
    // bytes) and makes its reads and writes blocking again; closes it and
    // returns false otherwise.
    bool KeepPlainFile(int fd, uint64_t offset = 0);

    int Fd = -1;
    const char* Refused = nullptr;
    std::vector<char> Ahead;
    size_t AheadStart = 0;
    size_t AheadEnd = 0;
};
