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

    // Created anew or truncated.
    bool OpenForWriting(const std::string& path);
    bool OpenForReading(const std::string& path);
    // To go on with a transfer cut short: an existing file of at least offset
    // bytes, cut to offset and written from there; or read from offset on.
    // False (and closed) when the file is shorter.
    bool OpenForWritingAt(const std::string& path, uint64_t offset);
    bool OpenForReadingAt(const std::string& path, uint64_t offset);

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
    int Fd = -1;
    std::vector<char> Ahead;
    size_t AheadStart = 0;
    size_t AheadEnd = 0;
};
