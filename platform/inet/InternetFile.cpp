#include "platform/inet/InternetFile.h"

#include "platform/inet/InternetException.h"

#include <cstring>

namespace {

// Bytes gathered per system call on the data connection.
constexpr size_t BlockSize = 256 * 1024;

} // namespace

InternetFile::InternetFile(FtpConnection& connection, Socket data, FtpAccess access, bool finished)
    : Connection(&connection), Data(std::move(data)), Access(access), Buffer(BlockSize), Finished(finished)
{
    if (finished)
        Connection->TransferOpen = false;
}

InternetFile::~InternetFile()
{
    try {
        Close();
    } catch (const InternetException&) {
    }
}

void InternetFile::Fail()
{
    Data.Close();
    Finished = true;
    Connection->TransferOpen = false;
    Connection->MarkBroken();
}

size_t InternetFile::Read(void* buffer, size_t size)
{
    if (Access != FtpAccess::Read)
        throw InternetException(InternetError::InvalidParameter, "The file is open for writing.");
    if (Finished || size == 0)
        return 0;
    if (BufferStart == BufferEnd) {
        size_t got = 0;
        try {
            got = Data.ReceiveSome(Buffer.data(), Buffer.size(), Connection->Timeouts.Reply);
        } catch (const InternetException&) {
            Fail();
            throw;
        }
        if (got == 0) {
            // End of the data: only the server's reply tells a whole file
            // from one cut short.
            Data.Close();
            Finished = true;
            Connection->FinishTransfer();
            return 0;
        }
        BufferStart = 0;
        BufferEnd = got;
    }
    size_t count = std::min(size, BufferEnd - BufferStart);
    std::memcpy(buffer, Buffer.data() + BufferStart, count);
    BufferStart += count;
    return count;
}

void InternetFile::Flush()
{
    if (BufferEnd == 0)
        return;
    try {
        Data.SendAll(Buffer.data(), BufferEnd, Connection->Timeouts.Reply);
    } catch (const InternetException&) {
        Fail();
        throw;
    }
    BufferEnd = 0;
}

void InternetFile::Write(const void* buffer, size_t size)
{
    if (Access == FtpAccess::Read)
        throw InternetException(InternetError::InvalidParameter, "The file is open for reading.");
    if (Finished)
        throw InternetException(InternetError::ConnectionAborted, "The file is closed.");
    const char* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        size_t count = std::min(size, Buffer.size() - BufferEnd);
        std::memcpy(Buffer.data() + BufferEnd, bytes, count);
        BufferEnd += count;
        bytes += count;
        size -= count;
        if (BufferEnd == Buffer.size())
            Flush();
    }
}

void InternetFile::Close()
{
    if (Finished)
        return;
    if (Access == FtpAccess::Read) {
        // Given up before its end.
        Data.Close();
        Finished = true;
        Connection->AbandonTransfer();
        return;
    }
    Flush();
    Data.Close();
    Finished = true;
    Connection->FinishTransfer();
}
