#pragma once

#include "platform/inet/FtpConnection.h"
#include "platform/inet/Socket.h"

#include <cstddef>
#include <vector>

// One remote file in transfer, opened by FtpConnection::OpenFile.
//
// Read gives 0 only when the data connection has ended and the server has
// confirmed the transfer; a transfer the server reports as failed, or a
// connection that breaks, throws InternetException instead, so a cut-short
// file is never taken for a whole one. Writes are gathered into large blocks
// before they go out; Close sends the rest and waits for the server's
// confirmation, throwing when it does not come.
//
// Closing a download before its end gives it up (the connection stays
// usable). The destructor closes quietly; it never throws.
class InternetFile {
public:
    ~InternetFile();
    InternetFile(const InternetFile&) = delete;
    InternetFile& operator=(const InternetFile&) = delete;

    size_t Read(void* buffer, size_t size);
    void Write(const void* buffer, size_t size);
    void Close();

private:
    friend class FtpConnection;
    InternetFile(FtpConnection& connection, Socket data, FtpAccess access, bool finished);

    void Flush();
    // Connection-level failure inside a transfer: the connection is unusable.
    void Fail();

    FtpConnection* Connection;
    Socket Data;
    FtpAccess Access;
    std::vector<char> Buffer;
    size_t BufferStart = 0;
    size_t BufferEnd = 0;
    bool Finished;
};
