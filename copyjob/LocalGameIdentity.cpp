// Who a local game is: default.xbe of a folder game, or of an image read in
// place through the image reader; positioned reads of the parts wanted, never
// the whole file.
#include "copyjob/GameIdentity.h"

#include "copyjob/GameIdentityParts.h"
#include "copyjob/ImageSend.h"
#include "platform/fs/LocalPath.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads count bytes from offset on into a buffer; the bytes it got, fewer at
// the end of the data; empty when reading failed (errno says why).
using ReadAt = std::function<std::optional<size_t>(uint64_t offset, uint8_t* into, size_t count)>;

// pread until count bytes are in or the file ends.
std::optional<size_t> ReadAll(int fd, uint64_t offset, uint8_t* into, size_t count)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

std::optional<std::vector<uint8_t>> ReadRange(const ReadAt& read, uint64_t offset, size_t count)
{
    std::vector<uint8_t> bytes(count);
    const std::optional<size_t> got = read(offset, bytes.data(), count);
    if (!got)
        return std::nullopt;
    bytes.resize(*got);
    return bytes;
}

std::string SystemText(int error)
{
    return std::strerror(error);
}

// The identity from a default.xbe of fileBytes that read reaches: the
// headers' prefix, then the title image when pictures are wanted.
GameIdentity IdentityFromXbe(const ReadAt& read, uint64_t fileBytes)
{
    GameIdentity identity;
    std::vector<uint8_t> prefix;
    for (;;) {
        const size_t wanted = std::min<uint64_t>(XbeHeadersBytesNeeded(prefix), fileBytes);
        if (prefix.size() >= wanted)
            break;
        const auto more = ReadRange(read, prefix.size(), wanted - prefix.size());
        if (!more) {
            identity.Failure = SystemText(errno);
            return identity;
        }
        if (more->empty())
            break;  // the file is shorter than it was
        prefix.insert(prefix.end(), more->begin(), more->end());
    }
    identity.HasXbe = true;
    identity.Xbe = ReadXbeIdentity(prefix);
    if (const auto range = TitleImageToRead(identity.Xbe, fileBytes)) {
        if (const auto section = ReadRange(read, range->Offset, range->Size))
            identity.Picture = PictureFromTitleImage(*section);
    }
    return identity;
}

// default.tbn as the picture of a game without a title image.
void TakeThumbnail(GameIdentity& identity, const ReadAt& read, uint64_t fileBytes)
{
    if (identity.Picture.Has() || fileBytes == 0 || fileBytes > MaxThumbnailBytes)
        return;
    if (auto bytes = ReadRange(read, 0, static_cast<size_t>(fileBytes)))
        identity.Picture = PictureFromThumbnail(std::move(*bytes));
}

std::string DateText(const struct stat& status)
{
    return std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

// One regular file of a local folder game, opened without following a link
// and without waiting on a pipe; closed when it goes.
class LocalFile {
public:
    explicit LocalFile(const std::string& path)
        : Descriptor(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
        if (Descriptor < 0) {
            Error = errno;
            return;
        }
        if (::fstat(Descriptor, &Status) != 0)
            Error = errno;
        else if (!S_ISREG(Status.st_mode))
            Error = S_ISDIR(Status.st_mode) ? EISDIR : EINVAL;
        if (Error != 0) {
            ::close(Descriptor);
            Descriptor = -1;
        }
    }
    ~LocalFile()
    {
        if (Descriptor >= 0)
            ::close(Descriptor);
    }
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    bool IsOpen() const { return Descriptor >= 0; }
    int Failure() const { return Error; }
    const struct stat& Stat() const { return Status; }
    uint64_t Bytes() const { return static_cast<uint64_t>(Status.st_size); }

    ReadAt Reader() const
    {
        return [fd = Descriptor](uint64_t offset, uint8_t* into, size_t count) -> std::optional<size_t> {
            return ReadAll(fd, offset, into, count);
        };
    }

private:
    int Descriptor;
    int Error = 0;
    struct stat Status {};
};

// The name a file of folder has on the disk, compared as the Xbox compares
// names: "default.xbe" first, else any case of it.
std::optional<std::string> FindInFolder(const std::string& folder, std::string_view name)
{
    struct stat status {};
    if (::lstat(JoinLocalPath(folder, std::string(name)).c_str(), &status) == 0)
        return std::string(name);
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (SameFileName(entry, name))
            return entry;
    }
    return std::nullopt;
}

// The game inside the image parts a launcher in folder attaches (its .iso,
// .cso and .cci files, by name in any case), when they are plain .iso parts:
// read in place across the parts as one image.
std::optional<GameIdentity> ReadInsideLocalParts(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (IsAttachedImageName(entry) && it->is_regular_file(error))
            names.push_back(entry);
    }
    const auto upper = [](std::string text) {
        for (char& c : text)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return text;
    };
    if (names.empty() || !std::all_of(names.begin(), names.end(), [&](const std::string& n) {
            return upper(n).ends_with(".ISO");
        }))
        return std::nullopt;
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return upper(a) < upper(b); });
    std::vector<std::unique_ptr<LocalFile>> parts;
    for (const std::string& name : names) {
        parts.push_back(std::make_unique<LocalFile>(JoinLocalPath(folder, name)));
        if (!parts.back()->IsOpen())
            return std::nullopt;
    }
    const auto read = [&](uint64_t offset, uint32_t size) -> std::optional<std::vector<uint8_t>> {
        std::vector<uint8_t> bytes;
        uint64_t start = 0;
        for (const auto& part : parts) {
            const uint64_t end = start + part->Bytes();
            const uint64_t at = offset + bytes.size();
            if (bytes.size() < size && at < end) {
                const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(size - bytes.size(), end - at));
                const std::size_t had = bytes.size();
                bytes.resize(had + count);
                const std::optional<size_t> got = part->Reader()(at - start, bytes.data() + had, count);
                if (!got)
                    return std::nullopt;
                bytes.resize(had + *got);
                if (*got < count)
                    break;
            }
            start = end;
        }
        return bytes;
    };
    return ReadIdentityInsideImage(read, true);
}

// Where the cache keeps what a key's date says of default.tbn beside it.
std::string ThumbnailDate(const std::optional<LocalFile>& thumbnail)
{
    if (!thumbnail || !thumbnail->IsOpen())
        return " tbn none";
    return " tbn " + std::to_string(thumbnail->Bytes()) + " " + DateText(thumbnail->Stat());
}

} // namespace

GameIdentity ReadLocalGameIdentity(const std::string& folder, GameIdentityCache* cache)
{
    const std::optional<std::string> xbeName = FindInFolder(folder, GameXbeName);
    if (!xbeName)
        return {};
    // A launcher beside image parts: the game is the one inside.
    if (std::optional<GameIdentity> inside = ReadInsideLocalParts(folder)) {
        if (!inside->Picture.Has())
            if (const auto tbnName = FindInFolder(folder, GameThumbnailName)) {
                const LocalFile thumbnail(JoinLocalPath(folder, *tbnName));
                if (thumbnail.IsOpen())
                    TakeThumbnail(*inside, thumbnail.Reader(), thumbnail.Bytes());
            }
        return *inside;
    }
    const std::string xbePath = JoinLocalPath(folder, *xbeName);
    const LocalFile xbe(xbePath);
    if (!xbe.IsOpen()) {
        GameIdentity identity;
        identity.Failure = SystemText(xbe.Failure());
        return identity;
    }
    std::optional<LocalFile> thumbnail;
    if (const auto tbnName = FindInFolder(folder, GameThumbnailName))
        thumbnail.emplace(JoinLocalPath(folder, *tbnName));

    const GameIdentityKey key{"local:" + xbePath, xbe.Bytes(), DateText(xbe.Stat()) + ThumbnailDate(thumbnail)};
    if (auto kept = FindKept(cache, key))
        return *kept;
    GameIdentity identity = IdentityFromXbe(xbe.Reader(), xbe.Bytes());
    if (!identity.Failure.empty())
        return identity;
    if (thumbnail && thumbnail->IsOpen())
        TakeThumbnail(identity, thumbnail->Reader(), thumbnail->Bytes());
    Keep(cache, key, identity);
    return identity;
}

GameIdentity ReadImageGameIdentity(const std::string& imagePath, GameIdentityCache* cache)
{
    // The key covers every file of the image: a set's parts together.
    const ImageSourceLayout layout = InspectImageSource(imagePath);
    struct stat status {};
    if (::stat(imagePath.c_str(), &status) != 0) {
        GameIdentity identity;
        identity.Failure = SystemText(errno);
        return identity;
    }
    std::string dates = DateText(status);
    uint64_t bytes = static_cast<uint64_t>(status.st_size);
    if (layout.Parts.size() > 1) {
        bytes = 0;
        for (const ImageSourcePart& part : layout.Parts) {
            struct stat partStatus {};
            if (::stat(part.Path.c_str(), &partStatus) == 0)
                dates += " " + DateText(partStatus);
            bytes += part.Bytes;
        }
    }
    const GameIdentityKey key{"image:" + imagePath, bytes, dates};
    if (auto kept = FindKept(cache, key))
        return *kept;

    // An image that cannot be read has no identity to show, and the reader's
    // complaints are not news here: the copy reports them when it runs.
    QuietThreadMessages quiet;
    GameIdentity identity;
    XisoImage image;
    if (image.Open(imagePath)) {
        XisoEntryList files;
        image.ListFiles(XisoImage::RootEntry, files);
        const auto find = [&](std::string_view name) -> const XisoEntry* {
            for (const XisoEntry& file : files)
                if (SameFileName(file.NameView(), name))
                    return &file;
            return nullptr;
        };
        // Positioned reads of one file's data through the reader, whatever
        // form the image has, up to the end of what the image holds of it.
        const auto reader = [&image](const XisoEntry& file) -> ReadAt {
            return [&image, file](uint64_t offset, uint8_t* into, size_t count) -> std::optional<size_t> {
                return image.ReadFileAt(file, offset, into, count);
            };
        };
        if (const XisoEntry* xbe = find(GameXbeName)) {
            const XisoImage::DataExtent data = image.FileData(*xbe);
            identity = IdentityFromXbe(reader(*xbe), data.Length);
            if (const XisoEntry* tbn = find(GameThumbnailName); tbn != nullptr && identity.Failure.empty()) {
                const XisoImage::DataExtent tbnData = image.FileData(*tbn);
                TakeThumbnail(identity, reader(*tbn), tbnData.Length);
            }
        }
    }
    if (identity.Failure.empty())
        Keep(cache, key, identity);
    return identity;
}
