// Sending an image whole, as the folder a console boots it from: the image's
// parts cut from its sectors on the way, then the small files made on the way
// (the launcher last, so that a folder cut short shows no game that cannot
// start). Each file is one transfer with the usual stop, resume and clean-up.

#include "ftp/EntryName.h"
#include "ftp/FileTransfer.h"
#include "ftp/ImageFolderFile.h"
#include "ftp/XboxFtp.h"
#include "platform/fs/LargeFileSeeks.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "xiso/CciBlocks.h"
#include "xiso/CciPartStream.h"
#include "xiso/ImageSectors.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace {

// A file made on the way, from memory.
class BytesSource : public LocalEnd {
public:
    explicit BytesSource(const std::vector<uint8_t>& bytes) : Bytes(bytes) {}

    bool Open() override
    {
        Position = 0;
        return true;
    }
    bool CanResume() const override { return true; }
    bool OpenAt(uint64_t offset) override
    {
        if (offset > Bytes.size())
            return false;
        Position = offset;
        return true;
    }
    long Read(void* buffer, std::size_t size) override
    {
        const std::size_t count = std::min<std::size_t>(size, Bytes.size() - Position);
        std::memcpy(buffer, Bytes.data() + Position, count);
        Position += count;
        return static_cast<long>(count);
    }
    bool Close() override { return true; }

private:
    const std::vector<uint8_t>& Bytes;
    std::size_t Position = 0;
};

// A part: a run of the image's bytes, read by whole sectors. Where the run
// lies as it is in one plain file, it is offered as a range of that file's
// descriptor, so that it is sent by reference.
class PartSource : public LocalEnd {
public:
    PartSource(ImageSectors& image, uint64_t start, uint64_t length) : Image(image), Start(start), Length(length) {}

    bool Open() override { return OpenAt(0); }
    bool CanResume() const override { return true; }
    bool OpenAt(uint64_t offset) override
    {
        if (offset > Length || Start + Length > Image.Bytes())
            return false;
        Position = offset;
        return true;
    }
    long Read(void* buffer, std::size_t size) override
    {
        constexpr uint64_t sector = ImageSectors::SectorBytes;
        uint64_t left = std::min<uint64_t>(size, Length - Position);
        auto* out = static_cast<uint8_t*>(buffer);
        long done = 0;
        while (left > 0) {
            const uint64_t at = Start + Position;
            const uint64_t first = at / sector;
            const uint64_t skip = at % sector;
            const uint32_t sectors = static_cast<uint32_t>(
                std::min<uint64_t>((skip + left + sector - 1) / sector, Scratch.size() / sector));
            if (!Image.ReadSectors(first, sectors, Scratch.data()))
                return -1;
            const uint64_t count = std::min<uint64_t>(left, uint64_t{sectors} * sector - skip);
            std::memcpy(out + done, Scratch.data() + skip, count);
            done += static_cast<long>(count);
            Position += count;
            left -= count;
        }
        return done;
    }
    bool Close() override { return true; }
    std::optional<DescriptorRange> Descriptor() const override
    {
        const uint64_t length = Length - Position;
        const std::optional<ImageSectors::PlainFile> plain = Image.PlainRange(Start + Position, length);
        if (!plain)
            return std::nullopt;
        const uint64_t offset = plain->Offset;
        if (!LargeFileSeeks && offset + length >= 0x7FFFFFFFull)
            return std::nullopt;
        return DescriptorRange{plain->Fd, offset, length};
    }
    void Sent(uint64_t bytes) override { Position += std::min(bytes, Length - Position); }
    std::string Failure() const override { return Image.Failure(); }

private:
    ImageSectors& Image;
    uint64_t Start;
    uint64_t Length;
    uint64_t Position = 0;
    std::vector<uint8_t> Scratch = std::vector<uint8_t>(64 * 1024);
};

// A CCI part, compressed on the way from the image's sectors.
class CciPartSource : public LocalEnd {
public:
    CciPartSource(ImageSectors& image, const CciPartPlan& part) : Stream(image, part) {}

    // The part's first bytes as this copy makes them (its header); empty
    // when they cannot be made.
    std::vector<uint8_t> Start()
    {
        std::vector<uint8_t> bytes(CciHeaderBytes);
        const long got = Stream.Seek(0) ? Stream.Read(bytes.data(), bytes.size()) : -1;
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }

    bool Open() override { return OpenAt(0); }
    bool CanResume() const override { return true; }
    bool OpenAt(uint64_t offset) override { return Stream.Seek(offset); }
    long Read(void* buffer, std::size_t size) override { return Stream.Read(buffer, size); }
    bool Close() override { return true; }
    std::string Failure() const override
    {
        return Stream.Failure().empty() ? std::string("the image changed since it was measured") : Stream.Failure();
    }

private:
    CciPartStream Stream;
};

// Whether the part name on the Xbox starts with bytes: its first bytes read
// and the download given up. Any failure is a no.
bool RemoteStartsWith(FtpConnection& connection, const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty())
        return false;
    try {
        const auto file = connection.OpenFile(name, FtpAccess::Read);
        std::vector<uint8_t> there(bytes.size());
        std::size_t have = 0;
        while (have < there.size()) {
            const std::size_t got = file->Read(there.data() + have, there.size() - have);
            if (got == 0)
                break;
            have += got;
        }
        file->Close();
        return have == there.size() && there == bytes;
    } catch (const InternetException&) {
        return false;
    }
}

} // namespace

uint64_t XboxFtp::UploadImageFolder(const std::string& remoteFolder, const std::vector<ImageFolderFile>& files,
                                    ImageSectors& image, TransferListener& listener)
{
    uint64_t count = 0;
    FtpConnection* connection = Connection.get();
    if (connection == nullptr || listener.StopToken().stop_requested())
        return count;
    if (!connection->CreateDirectory(remoteFolder) &&
        !(listener.Completing() && connection->SetCurrentDirectory(remoteFolder))) {
        listener.Problem("", "Couldn't create directory " + CutPathNames(remoteFolder) + " on remote disk", "");
        return count;
    }
    if (!connection->SetCurrentDirectory(remoteFolder))
        return count;
    listener.FilesFound(files.size());
    std::map<std::string, uint64_t> there;
    if (listener.Completing())
        there = RemoteFileSizes(*connection);
    for (const ImageFolderFile& file : files) {
        if (listener.StopToken().stop_requested() || Connection == nullptr || !Connection->IsUsable())
            break;
        // A part there goes on from its length; the small files made on the
        // way are sent whole every time, since a default.xbe there may be
        // the game's own, which the launcher's bytes must not be appended to.
        const auto found = file.FromImage ? there.find(file.Name) : there.end();
        const std::optional<uint64_t> atDestination =
            found == there.end() ? std::nullopt : std::optional<uint64_t>(found->second);
        BytesSource bytes(file.Bytes);
        std::unique_ptr<LocalEnd> part;
        if (file.FromImage)
            switch (file.Form) {
            case ImageFolderFile::PartForm::Plain:
                part = std::make_unique<PartSource>(image, file.ImageOffset, file.Size);
                break;
            case ImageFolderFile::PartForm::Cci:
                part = std::make_unique<CciPartSource>(
                    image, CciPartPlan{file.ImageOffset / ImageSectors::SectorBytes,
                                       file.ImageLength / ImageSectors::SectorBytes, file.Size});
                break;
            case ImageFolderFile::PartForm::File:
                part = std::make_unique<LocalPathEnd>(file.LocalPath, TransferDirection::Upload);
                break;
            }
        // A CCI part there in part goes on from its length only when it
        // starts as this copy's does: one made with other choices (another
        // range of sectors, another encoder) would take this copy's bytes
        // after its own and arrive whole in size and broken in content.
        std::optional<uint64_t> from = atDestination;
        if (file.FromImage && file.Form == ImageFolderFile::PartForm::Cci && from && *from > 0 && *from < file.Size &&
            !RemoteStartsWith(*connection, file.Name, static_cast<CciPartSource&>(*part).Start()))
            from = 0;
        LocalEnd& source = part ? *part : static_cast<LocalEnd&>(bytes);
        TransferOne(TransferFileInfo{file.Name, "", file.Size, TransferDirection::Upload}, file.Name, source,
                    listener,
                    [&](const FileTransferResult& result) -> std::string {
                        if (result.Status != FileTransferStatus::RemoteRefused &&
                            result.Status != FileTransferStatus::Failed)
                            return std::string();
                        return "Couldn't copy file " + CutName(file.Name) +
                               (result.Reason.empty() ? std::string() : ": " + CutServerText(result.Reason));
                    },
                    from);
        count += file.Size;
    }
    return count;
}
