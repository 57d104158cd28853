#pragma once

#include "ftp/ConnectFailure.h"
#include "ftp/TransferListener.h"
#include "localdisk/FileEntry.h"
#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetSession.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImageSectors;
class LocalDisk;
class LocalEnd;
class XisoImage;
struct ImageFolderFile;
struct FileTransferResult;

// Where the client finds the Xbox's server, given by whoever makes the
// client: the window from config.txt, the command line from its options.
struct XboxEndpoint {
    std::string Address;        // "host" or "host:port" ("[v6addr]:port"); port 21 without one
    std::string User;
    std::string Password;
    std::string XboxDirectory;  // the games folder on the Xbox
    // False when there are no settings yet: Connect then fails at once,
    // silently and without traffic.
    bool Configured = true;
};

// The program's client of the Xbox's FTP server. Every command and copy job
// connects, works and disconnects; the Connected flag, tested and set in one
// atomic step, lets one of them hold the connection at a time (any other
// Connect returns false at once). The operations below Connect expect the
// caller to hold the connection; the game operations built on them
// (copyjob/XboxGames.h) are what the front ends call. Only the holder's
// thread uses the connection. No exception leaves an operation.
class XboxFtp {
public:
    // disk: the local-disk object of the tree copies; null for one of the
    // client's own.
    explicit XboxFtp(XboxEndpoint endpoint, LocalDisk* disk = nullptr);
    ~XboxFtp();
    XboxFtp(const XboxFtp&) = delete;
    XboxFtp& operator=(const XboxFtp&) = delete;

    // True when the connection is open and now belongs to the caller. False
    // when another operation holds it or settings are not loaded, and when
    // connecting fails: then LastConnectFailure says why. Nothing is shown.
    bool Connect();
    // Why the last Connect that tried failed; empty after one that did not
    // try or succeeded. For the thread that called Connect.
    const std::optional<ConnectFailure>& LastConnectFailure() const { return Failure; }
    // For the holder of the connection, after its link dropped: closes the
    // connection and opens a new one, silently. False (with the library's
    // text in failure) when that fails; the caller still holds the client
    // and may try again, and ends with Disconnect either way.
    bool Reconnect(std::string* failure = nullptr);
    // Always true; ends disconnected.
    bool Disconnect();

    // The open connection (for the launch command and the image upload);
    // null while disconnected.
    FtpConnection* GetConnection() const { return Connection.get(); }
    const XboxEndpoint& Endpoint() const { return Where; }

    // One file between the local disk and the current remote folder, in
    // 8192-byte chunks. True when the source was
    // copied to its end (for a listener that holds downloads to their listed
    // size, a download only when that end came at size). A download that
    // fails part way removes the partial local file; an upload that fails
    // part way removes the partial remote file when the connection still
    // allows it.
    // The listener hears the file start, its bytes and its end.
    // atDestination: the bytes the destination holds of this file already
    // (a completing copy): the file's size there means it is not sent again,
    // fewer means it goes on from there where both ends allow.
    bool DownloadFile(const std::string& remoteName, const std::string& localPath, uint64_t size,
                      TransferListener& listener, std::optional<uint64_t> atDestination = std::nullopt);
    bool UploadFile(const std::string& localPath, const std::string& remoteName, uint64_t size,
                    TransferListener& listener, std::optional<uint64_t> atDestination = std::nullopt);

    // Remote folders ("/" joins; nothing is normalised). The listings enter
    // the folder and leave it current. A folder that cannot be entered lists
    // nothing, silently; one that cannot be listed (a refused or stalled
    // listing, no data connection) lists nothing and, when failure is given,
    // puts the client's text there. unreadable, when given, receives the
    // listing's lines that could not be read: with any, the lists are short.
    FolderList& ListSubdirectories(const std::string& folder, FolderList& list, std::string* failure = nullptr,
                                   UnreadableLines* unreadable = nullptr);
    FileList& ListFiles(const std::string& folder, FileList& list, std::string* failure = nullptr,
                        UnreadableLines* unreadable = nullptr);
    // Both lists from one listing of folder (a data connection less). False
    // when the folder cannot be entered (on a usable connection: it is not
    // there, or no longer).
    bool ListFolder(const std::string& folder, FolderList& subfolders, FileList& files,
                    std::string* failure = nullptr, UnreadableLines* unreadable = nullptr);
    // Bytes of every file below folder. complete, when given, is set false
    // when a folder of the tree could not be listed or held a line that could
    // not be read (the sum is short then), and when the sum would pass
    // UINT64_MAX (it stops there).
    // Names that cannot name an entry of their folder are left out.
    // topFiles, when given, receives the files of folder itself as its
    // listing gave them (what a reader of the game's default.xbe needs,
    // without listing the folder again). The current folder is then the
    // last one of the tree that was listed.
    uint64_t GetTreeSize(const std::string& folder, bool* complete = nullptr,
                         std::vector<FtpListEntry>* topFiles = nullptr);
    // Deletes everything below folder, files before their folders, deepest
    // first, leaving out names that cannot name an entry of their folder.
    // False when a folder could not be listed (failure, when given, receives
    // the first such message, unless it holds one already).
    bool DeleteTree(const std::string& folder, std::string* failure = nullptr);

    // Folder trees, target first. Each returns bytesDone advanced by the
    // listed sizes of the files it handled. Subfolders go before a folder's
    // own files. Failures go to the listener, and a walk ends as soon as the
    // connection is lost or a stop is requested.
    uint64_t DownloadTree(const std::string& localFolder, const std::string& remoteFolder, TransferListener& listener,
                          uint64_t bytesDone);
    uint64_t UploadTree(const std::string& remoteFolder, const std::string& localFolder, TransferListener& listener,
                        uint64_t bytesDone);

    // The image upload operations are members too; they live in XboxFtpImage*.
    uint64_t UploadImage(const std::string& remoteFolder, const std::string& imagePath, TransferListener& listener);
    uint64_t UploadImageTree(const std::string& remoteFolder, const std::string& imageDirectory,
                             TransferListener& listener, XisoImage& image, uint64_t count);
    bool UploadImageFile(const std::string& imageName, const std::string& remoteName, uint64_t size,
                         TransferListener& listener, XisoImage& image,
                         std::optional<uint64_t> atDestination = std::nullopt);

    // An image sent whole as the folder a console boots it from: remoteFolder
    // is made (or, completing, used) and files are sent into it in order,
    // the parts cut from image's sectors on the way (ImageFolderFile.h).
    // Completing, a part of its size there is not sent again and a shorter
    // one goes on from its length; the files made on the way (Bytes) are
    // always sent whole. Returns the bytes of the files handled.
    uint64_t UploadImageFolder(const std::string& remoteFolder, const std::vector<ImageFolderFile>& files,
                               ImageSectors& image, TransferListener& listener);

private:
    // One file through TransferFile, its start and end told to listener;
    // message gives the failure's single-line message ("" for none).
    bool TransferOne(const TransferFileInfo& file, const std::string& remoteName, LocalEnd& local,
                     TransferListener& listener,
                     const std::function<std::string(const FileTransferResult&)>& message,
                     std::optional<uint64_t> atDestination);

    XboxEndpoint Where;
    std::unique_ptr<InternetSession> Session;
    std::unique_ptr<FtpConnection> Connection;
    std::unique_ptr<LocalDisk> OwnDisk;
    LocalDisk* Disk;
    std::atomic<bool> Connected{false};
    std::optional<ConnectFailure> Failure;
};

// The one client of the window (theXboxFtp, private to XboxFtp.cpp). The
// window creates it, Setup replaces it. A copy job keeps its own shared_ptr,
// so a replacement never destroys a client in use.
std::shared_ptr<XboxFtp> CurrentXboxFtp();
// Puts client in place; the one it replaces lives on while jobs hold it.
void ReplaceXboxFtp(std::shared_ptr<XboxFtp> client);
