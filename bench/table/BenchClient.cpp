// One transfer through the Xbox client as a whole process, for the ratio
// table (bench/ratio_table.py times it from outside, connect included):
// reads config.txt from SETTINGS (address, user, password), connects,
// transfers, disconnects. Exit status 0 when every byte arrived in active
// mode (the peers it is timed against are held to active mode too: a run
// whose data connections fell back to passive mode is not a fair pair).
//
//   bench_client SETTINGS put LOCAL_FILE REMOTE_FOLDER      one file, as REMOTE_FOLDER/<its name>
//   bench_client SETTINGS get REMOTE_FOLDER NAME LOCAL_FILE one file back
//   bench_client SETTINGS put-tree LOCAL_FOLDER REMOTE_FOLDER   a game folder (made there)
//   bench_client SETTINGS get-tree REMOTE_FOLDER LOCAL_FOLDER   a game folder back
//   bench_client SETTINGS put-image IMAGE REMOTE_FOLDER     an image streamed as a game folder
//   bench_client - unpack IMAGE LOCAL_FOLDER                the image's tree written out (no FTP)
//   bench_client - read IMAGE -                             the image's bytes read (a CSO or CCI decoded)
//   bench_client SETTINGS put-as-image IMAGE REMOTE_FOLDER LAUNCHER [cci]
//                                                the image itself as the folder a console boots it
//                                                from (parts, launcher, picture); prints the bytes sent

#include "bench/QuietListener.h"
#include "config/Config.h"
#include "copyjob/ImageSend.h"
#include "xiso/ImageSectors.h"
#include "ftp/XboxFtp.h"
#include "localdisk/LocalDisk.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/ui/MessageBox.h"
#include "xiso/ImageSource.h"
#include "xiso/XisoImage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

int Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_client: %s\n", what.c_str());
    return 1;
}

uint64_t TreeBytes(const std::string& folder)
{
    uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            bytes += entry.file_size();
    return bytes;
}

// Writes the current directory of the image below folder, as an unpacking
// tool would: big reads, plain writes.
bool Unpack(XisoImage& image, const std::string& imageDirectory, const std::string& folder, std::vector<char>& buffer)
{
    if (!image.ChangeDirectory(imageDirectory))
        return false;
    ::mkdir(folder.c_str(), 0755);
    XisoEntryList subdirectories, files;
    image.ListSubdirectories(XisoImage::CurrentEntry, subdirectories);
    image.ListFiles(XisoImage::CurrentEntry, files);
    for (const XisoEntry& file : files) {
        const std::string name(file.NameView());
        if (!image.OpenFile(name))
            return false;
        const int out = ::open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            return false;
        uint32_t got;
        while ((got = image.Read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0)
            if (::write(out, buffer.data(), got) != static_cast<ssize_t>(got)) {
                ::close(out);
                return false;
            }
        ::close(out);
        image.CloseFile();
    }
    for (const XisoEntry& subdirectory : subdirectories) {
        const std::string name(subdirectory.NameView());
        const std::string below = (imageDirectory == "/" ? "" : imageDirectory) + "/" + name;
        if (!Unpack(image, below, folder + "/" + name, buffer))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return Fail("usage: bench_client SETTINGS put|get|put-tree|get-tree|put-image|unpack ARGS");
    LargeFileSeeks = true;
    MessageRecorder messages;
    const std::string command = argv[2];

    // The image's bytes read through its source from start to end, a MiB at
    // a time (a CSO or CCI decoded): the reader's side of the decoding row.
    if (command == "read") {
        ImageSourceOpening opening = OpenImageSource(argv[3]);
        if (!opening.Source)
            return Fail("cannot open the image");
        std::vector<char> buffer(1 << 20);
        uint64_t at = 0;
        while (at < opening.Source->Bytes()) {
            const SourceRead read = opening.Source->Read(at, buffer.data(), buffer.size());
            if (read.Failed || read.Got == 0)
                return Fail("a bad read at " + std::to_string(at));
            at += read.Got;
        }
        return 0;
    }
    if (command == "unpack") {
        XisoImage image;
        if (!image.Open(argv[3]))
            return Fail("cannot open the image");
        std::vector<char> buffer(1 << 20);
        return Unpack(image, "/", argv[4], buffer) ? 0 : Fail("unpacking failed");
    }

    Config settings;
    settings.SetExecDirectory(argv[1]);
    if (!settings.ReadConfigFile())
        return Fail("no config.txt in " + std::string(argv[1]));
    LocalDisk disk(&settings);
    XboxFtp ftp(XboxEndpoint{settings.GetXboxIP(), settings.GetXboxLoginName(), settings.GetXboxPassword(),
                             settings.GetXboxDirectory()},
                &disk);
    bench::QuietListener listener;
    if (!ftp.Connect())
        return Fail("cannot connect");

    bool done = false;
    if (command == "put") {
        const std::string local = argv[3];
        const uint64_t size = fs::file_size(local);
        done = ftp.GetConnection()->SetCurrentDirectory(argv[4]) &&
               ftp.UploadFile(local, fs::path(local).filename().string(), size, listener);
    } else if (command == "get" && argc > 5) {
        FileList files;
        ftp.ListFiles(argv[3], files);
        for (const FileEntry& file : files)
            if (file.Name == argv[4])
                done = ftp.DownloadFile(file.Name, argv[5], file.Size, listener);
    } else if (command == "put-tree") {
        done = ftp.UploadTree(argv[4], argv[3], listener, 0) == TreeBytes(argv[3]);
    } else if (command == "get-tree") {
        // What arrived is compared by the caller, outside the time taken.
        const uint64_t got = ftp.DownloadTree(argv[4], argv[3], listener, 0);
        done = got > 0 && TreeBytes(argv[4]) == got;
    } else if (command == "put-image") {
        done = ftp.UploadImage(argv[4], argv[3], listener) > 0;
    } else if (command == "put-as-image" && argc > 5) {
        ImageSendChoice choice;
        choice.AsImage = true;
        if (argc > 6 && std::string(argv[6]) == "cci")
            choice.Format = ImageSendFormat::Cci;
        const ImageSendPlan plan = PlanImageSend(argv[3], fs::path(argv[4]).filename().string(), choice, argv[5]);
        const std::unique_ptr<ImageSectors> sectors =
            plan.Refused() ? nullptr : OpenImageSectors(plan.ImagePath, plan.FileSystemOffset);
        if (sectors) {
            uint64_t planned = 0;
            for (const ImageFolderFile& file : plan.Files)
                planned += file.Size;
            done = ftp.UploadImageFolder(argv[4], plan.Files, *sectors, listener) == planned;
            std::printf("%llu\n", static_cast<unsigned long long>(planned));
        }
    } else {
        ftp.Disconnect();
        return Fail("unknown command " + command);
    }
    const bool active = ftp.GetConnection() == nullptr ||
                        ftp.GetConnection()->GetDataMode() == FtpConnection::DataMode::Active;
    ftp.Disconnect();
    if (!active)
        return Fail(command + ": the data connections fell back to passive mode");
    if (!messages.Texts().empty())
        return Fail(command + ": " + messages.Texts().front());
    return done ? 0 : Fail(command + " failed");
}
