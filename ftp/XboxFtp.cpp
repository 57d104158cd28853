/*
 * Opens, reopens and closes the client's FTP connection, and keeps the shared pointer to the
 * current client behind a mutex. Connected is the claim on the client and Connection the link
 * itself: a failed Connect gives up both, while a failed Reconnect drops the link but keeps the
 * claim until Disconnect.
 */
#include "ftp/XboxFtp.h"

#include "ftp/ConnectFailure.h"
#include "localdisk/LocalDisk.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/StopWaits.h"

#include <mutex>

namespace {

std::shared_ptr<XboxFtp> theXboxFtp;

std::mutex& ClientLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

std::shared_ptr<XboxFtp> CurrentXboxFtp()
{
    std::lock_guard<std::mutex> guard(ClientLock());
    return theXboxFtp;
}

void ReplaceXboxFtp(std::shared_ptr<XboxFtp> client)
{
    std::shared_ptr<XboxFtp> previous;
    {
        std::lock_guard<std::mutex> guard(ClientLock());
        previous = std::move(theXboxFtp);
        theXboxFtp = std::move(client);
    }
    // previous goes here, outside the lock, unless a job still holds it.
}

XboxFtp::XboxFtp(XboxEndpoint endpoint, LocalDisk* disk)
    : Where(std::move(endpoint)), Session(std::make_unique<InternetSession>("MyProgram/1.0")), Disk(disk)
{
    if (Disk == nullptr) {
        OwnDisk = std::make_unique<LocalDisk>(nullptr);
        Disk = OwnDisk.get();
    }
}

XboxFtp::~XboxFtp()
{
    Connection.reset();
}

bool XboxFtp::Connect()
{
    // exchange sets the flag and returns its old value, so of two racing callers one sees false
    // and goes on. The other leaves here without touching Failure or Connection.
    if (Connected.exchange(true))
        return false;
    Failure.reset();
    if (!Where.Configured) {
        Connected.store(false);
        return false;
    }
    try {
        Connection = Session->GetFtpConnection(Where.Address, Where.User, Where.Password, 0);
        return true;
    } catch (const InternetException& error) {
        // A stop that cut the attempt off is no failure to connect.
        if (!IsStop(error))
            Failure = DescribeConnectFailure(error, Where.Address, Where.User);
    }
    // The link is dropped before the flag is cleared: once Connected is false, another thread may
    // enter and assign Connection.
    Connection.reset();
    Connected.store(false);
    return false;
}

bool XboxFtp::Reconnect(std::string* failure)
{
    if (!Connected.load())
        return false;
    if (Connection) {
        Connection->Close();
        Connection.reset();
    }
    try {
        Connection = Session->GetFtpConnection(Where.Address, Where.User, Where.Password, 0);
        return true;
    } catch (const InternetException& error) {
        if (failure != nullptr)
            *failure = error.GetErrorMessage();
    }
    Connection.reset();
    return false;
}

// For the holder only: the flag is cleared without a check, so a caller whose Connect returned
// false would close the holder's link.
bool XboxFtp::Disconnect()
{
    if (Connection) {
        Connection->Close();
        Connection.reset();
    }
    Connected.store(false);
    return true;
}
