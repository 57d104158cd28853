// Single-file transfers between the local disk and the current remote folder.

#include "ftp/LocalTransferFile.h"
#include "ftp/XboxFtp.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/ui/MessageBox.h"

#include <unistd.h>

#include <array>

namespace {

constexpr size_t ChunkSize = 8192;

void StartFileBar(ProgressBar& bar, uint64_t size)
{
    bar.SetRange32(0, FileBarBlocks(size));
    bar.SetStep(1);
}

// Closes a remote file whose transfer is being given up; never throws.
void CloseQuietly(InternetFile& remote)
{
    try {
        remote.Close();
    } catch (const InternetException&) {
    }
}

} // namespace

bool XboxFtp::DownloadFile(const std::string& remoteName, const std::string& localPath, uint64_t size,
                           TransferWindow& window)
{
    if (!Connection)
        return false;
    std::unique_ptr<InternetFile> remote;
    try {
        remote = Connection->OpenFile(remoteName, FtpAccess::Read);
    } catch (const InternetException&) {
        return false;
    }
    LocalTransferFile local;
    if (!local.OpenForWriting(localPath)) {
        CloseQuietly(*remote);
        return false;
    }
    ProgressBar& bar = window.TransferFileBar();
    StartFileBar(bar, size);

    std::array<char, ChunkSize> buffer;
    bool whole = false;
    try {
        for (;;) {
            size_t got = remote->Read(buffer.data(), buffer.size());
            if (got > 0 && !local.Write(buffer.data(), got))
                break; // local disk full or failing
            bar.StepIt();
            if (got == 0) {
                whole = true;
                break;
            }
        }
    } catch (const InternetException&) {
        // connection lost, time-out, or the server reported the transfer failed
    }
    CloseQuietly(*remote);
    bool removable = local.IsRegularFile();
    if (!local.Close())
        whole = false;
    // A file cut short must not pass for the whole one.
    if (!whole && removable)
        ::unlink(localPath.c_str());
    return whole;
}

bool XboxFtp::UploadFile(const std::string& localPath, const std::string& remoteName, uint64_t size,
                         TransferWindow& window)
{
    if (!Connection)
        return false;
    std::unique_ptr<InternetFile> remote;
    try {
        remote = Connection->OpenFile(remoteName, FtpAccess::Write);
    } catch (const InternetException&) {
        MessageBox("Couldn't copy file " + remoteName);
        return false;
    }
    LocalTransferFile local;
    if (!local.OpenForReading(localPath)) {
        CloseQuietly(*remote);
        return false;
    }
    ProgressBar& bar = window.TransferFileBar();
    StartFileBar(bar, size);

    std::array<char, ChunkSize> buffer;
    bool whole = false;
    try {
        for (;;) {
            long got = local.Read(buffer.data(), buffer.size());
            if (got < 0)
                break; // local read error
            if (got > 0)
                remote->Write(buffer.data(), static_cast<size_t>(got));
            bar.StepIt();
            if (got == 0) {
                whole = true;
                break;
            }
        }
        bar.SetPos(0);
        remote->Close();
    } catch (const InternetException&) {
        whole = false;
    }
    CloseQuietly(*remote);
    local.Close();
    // The server takes any closed upload for a whole file: take back one
    // that is not, while the connection still allows it.
    if (!whole && Connection->IsUsable())
        Connection->Remove(remoteName);
    return whole;
}
