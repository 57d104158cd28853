/*
 * Plans how a disc image goes to the Xbox as a folder of image parts, an optional thumbnail and a
 * launcher that carries the game's certificate, and checks the result. PlanImageSend reads the
 * launcher and the image and fills an ImageSendPlan; whatever stops it is stored in the plan
 * through Refuse and worded by ImageSendRefusalText. The plan can then be renamed with
 * NameImageParts, turned into a tree with ImageSendTree, tested against the files already at the
 * destination, and compared by CompareImageFolder with what arrived.
 */
#include "copyjob/ImageSend.h"

#include "copyjob/GameIdentity.h"
#include "copyjob/GameIdentityParts.h"
#include "copyjob/Preflight.h"
#include "ftp/EntryName.h"
#include "platform/ui/MessageBox.h"
#include "xbe/PngEncode.h"
#include "xbe/XbeCertificatePatch.h"
#include "xiso/CciPartStream.h"
#include "xiso/ImageSectors.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoUsedExtent.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The index counts from zero and the name from one: index 0 of "Halo" with ".iso" gives
// "Halo.1.iso".
std::string PartName(const std::string& name, std::size_t index, const std::string& extension)
{
    return name + "." + std::to_string(index + 1) + extension;
}

// A regular file read whole, up to limit bytes; false (errno) when it
// cannot be, EFBIG when it is larger.
bool ReadWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes)
{
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe; the check on
    // the open descriptor below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    else if (static_cast<uint64_t>(status.st_size) > limit)
        error = EFBIG;
    if (error == 0) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            // Zero bytes before the expected size means the file shrank after fstat. read sets no
            // errno for that, so EIO stands in.
            if (got <= 0) {
                error = got < 0 ? errno : EIO;
                break;
            }
            done += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    // Set after close, which may change errno itself. The caller words its refusal from this
    // value.
    errno = error;
    return error == 0;
}

// The headers' prefix of the root's default.xbe (any case), read through the
// image reader; empty when there is none.
std::optional<std::vector<uint8_t>> GameXbeHeaders(XisoImage& image)
{
    image.ChangeDirectory("/");
    XisoEntryList files;
    image.ListFiles(XisoImage::RootEntry, files);
    const XisoEntry* xbe = nullptr;
    for (const XisoEntry& file : files)
        if (SameFileName(file.NameView(), GameXbeName)) {
            // Points into files, so that list must stay alive and unchanged until the reading
            // below is done.
            xbe = &file;
            break;
        }
    if (xbe == nullptr || !image.OpenFile(std::string(xbe->NameView())))
        return std::nullopt;
    std::vector<uint8_t> prefix;
    for (;;) {
        // How much is needed depends on what has been read: the empty prefix asks for a first
        // piece, and each piece may raise the figure. The file's size caps it, so headers that
        // claim more than the file holds cannot keep the loop going.
        const std::size_t wanted = std::min<uint64_t>(XbeHeadersBytesNeeded(prefix), xbe->FileSize);
        if (prefix.size() >= wanted)
            break;
        const std::size_t at = prefix.size();
        prefix.resize(wanted);
        const uint32_t got = image.Read(prefix.data() + at, static_cast<uint32_t>(wanted - at));
        // Drops the room that a short read left unfilled, so the prefix holds only bytes from the
        // image. A read of nothing ends the loop, and the shorter prefix is left for the XBE
        // readers to judge.
        prefix.resize(at + got);
        if (got == 0)
            break;
    }
    image.CloseFile();
    return prefix;
}

// default.tbn's bytes: the title image as a PNG, or the image's own
// default.tbn as it is; empty without a picture.
std::vector<uint8_t> Thumbnail(const std::string& imagePath)
{
    // Opens the image again by its path and without a cache, so it does not depend on the caller's
    // reader, which is closed by then.
    const GameIdentity identity = ReadImageGameIdentity(imagePath);
    const GamePicture& picture = identity.Picture;
    switch (picture.Form) {
    case GamePicture::Kind::Rgba:
        return EncodePng(picture.Width, picture.Height, picture.Bytes);
    case GamePicture::Kind::Png:
    case GamePicture::Kind::Jpeg:
        return picture.Bytes;
    case GamePicture::Kind::None:
        break;
    }
    return {};
}

// Replaces refusal, detail and figure together, so no detail of an earlier refusal remains. What
// detail and figure mean depends on the refusal; ImageSendRefusalText reads them accordingly.
void Refuse(ImageSendPlan& plan, ImageSendRefusal refusal, std::string detail = {}, uint64_t figure = 0)
{
    plan.Refusal = refusal;
    plan.Detail = std::move(detail);
    plan.Figure = figure;
}

// The most bytes a part of the extension's kind may have: compressed
// parts are not cut at sectors, only kept below what the servers keep whole.
uint64_t PartLimit(const std::string& extension)
{
    return extension == ".iso" ? IsoPartLimit : CciPartLimit;
}

// The next part of the plan (the parts come first).
ImageFolderFile PartFile(const ImageSendPlan& plan, const std::string& name, uint64_t size)
{
    ImageFolderFile file;
    // The number comes from the files already in the plan, so each part must be added before the
    // next is made, and no other file may come before the parts.
    file.Name = PartName(name, plan.Files.size(), plan.PartExtension);
    file.Size = size;
    file.FromImage = true;
    return file;
}

} // namespace

std::vector<ImagePart> PlanImageParts(const std::string& name, uint64_t bytes, uint64_t partBytes)
{
    // Rounded down to whole sectors, but at least one, since a step of zero would never end the
    // loop. With partBytes of two and a half sectors, an image of five sectors gives parts of two,
    // two and one. Zero bytes give no parts.
    const uint64_t step = std::max(ImageSectorBytes, partBytes / ImageSectorBytes * ImageSectorBytes);
    std::vector<ImagePart> parts;
    for (uint64_t offset = 0; offset < bytes; offset += step)
        parts.push_back({PartName(name, parts.size(), ".iso"), offset, std::min(step, bytes - offset)});
    return parts;
}

bool IsAttachedImageName(const std::string& name)
{
    // A shorter name would make size() - 4 wrap around and substr throw.
    if (name.size() < 4)
        return false;
    const std::string suffix = Lower(name.substr(name.size() - 4));
    return suffix == ".iso" || suffix == ".cso" || suffix == ".cci";
}

std::size_t ImageSendPlan::PartCount() const
{
    return static_cast<std::size_t>(
        std::count_if(Files.begin(), Files.end(), [](const ImageFolderFile& file) { return file.FromImage; }));
}

ImageSendPlan PlanImageSend(const std::string& imagePath, const std::string& name, const ImageSendChoice& choice,
                            const std::string& launcherPath, uint64_t partBytes)
{
    ImageSendPlan plan;
    plan.ImagePath = imagePath;
    // The launcher is checked before the image is opened, so a missing or unreadable one is
    // reported without reading the image.
    if (launcherPath.empty()) {
        Refuse(plan, ImageSendRefusal::NoLauncher);
        return plan;
    }
    std::vector<uint8_t> launcher;
    if (!ReadWholeFile(launcherPath, LauncherBytesLimit, launcher)) {
        Refuse(plan, ImageSendRefusal::LauncherUnreadable, std::strerror(errno));
        return plan;
    }
    // The reader's complaints about an image it cannot read are this plan's
    // refusal, said once by the copy.
    QuietThreadMessages quiet;
    XisoImage image;
    if (!image.Open(imagePath)) {
        Refuse(plan, ImageSendRefusal::ImageUnreadable);
        return plan;
    }
    // Kept in the plan because the sectors are opened again from the path after this reader is
    // closed.
    plan.FileSystemOffset = image.FileSystemOffset();
    // A set sent as it is: a compressed one; a plain image is sent as .iso
    // parts whatever its files are.
    const ImageForm form = image.Source() != nullptr ? image.Source()->Form() : ImageForm::Plain;
    // A plain image with the AsIs choice falls through to the .iso branch below, where it is cut
    // like any other.
    const bool asIs = choice.Format == ImageSendFormat::AsIs && form != ImageForm::Plain;
    plan.PartExtension = asIs ? (form == ImageForm::Cso ? ".cso" : ".cci")
                              : (choice.Format == ImageSendFormat::Cci ? ".cci" : ".iso");
    // Copied now, since the source is reached through the image, which is closed before the parts
    // are planned.
    const std::vector<ImageSourcePart> setFiles = asIs ? image.Source()->Parts() : std::vector<ImageSourcePart>{};
    const std::optional<std::vector<uint8_t>> headers = GameXbeHeaders(image);
    if (!headers) {
        Refuse(plan, ImageSendRefusal::NoGameXbe);
        return plan;
    }
    const LauncherPatch patch = PatchLauncherCertificate(launcher, *headers);
    // Filled in before the two checks below, so a plan refused by them still carries what was read
    // of the game.
    plan.Game = ReadXbeIdentity(*headers);
    if (patch.LauncherProblem != XbeProblem::None) {
        Refuse(plan, ImageSendRefusal::LauncherNotXbe, XbeProblemText(patch.LauncherProblem));
        return plan;
    }
    if (patch.GameProblem != XbeProblem::None) {
        Refuse(plan, ImageSendRefusal::GameXbeNotXbe, XbeProblemText(patch.GameProblem));
        return plan;
    }

    // Needs the image still open, so it must stay ahead of Close.
    const XisoUsedExtent extent = MeasureUsedExtent(image);
    image.Close();
    plan.FileSystemBytes = extent.FileSystemBytes;
    // Only a walk that saw everything says what may be left out.
    // A set sent as it is holds the whole image.
    plan.Trimmed = !asIs && !choice.Whole && extent.Sound && extent.UsedBytes < extent.FileSystemBytes;
    // The .iso and .cci branches cut this many bytes into parts. For a set sent as it is, the
    // files' own sizes count instead.
    plan.SentImageBytes = plan.Trimmed ? extent.UsedBytes : extent.FileSystemBytes;

    const uint64_t limit = PartLimit(plan.PartExtension);
    if (asIs) {
        for (const ImageSourcePart& part : setFiles) {
            // Each file of the set becomes one part under a new name, with its size unchanged.
            // partBytes has no effect here, so only the check further down catches a file that is
            // too large.
            ImageFolderFile file = PartFile(plan, name, part.Bytes);
            file.Form = ImageFolderFile::PartForm::File;
            file.LocalPath = part.Path;
            plan.Files.push_back(std::move(file));
        }
    } else if (choice.Format == ImageSendFormat::Cci) {
        const std::unique_ptr<ImageSectors> sectors = OpenImageSectors(imagePath, plan.FileSystemOffset);
        // Measuring comes first because a compressed part's size is known only from its contents.
        // Sectors that cannot be opened count as a failed measure and end in the same refusal.
        const CciMeasure measure = sectors ? MeasureCciParts(*sectors, plan.SentImageBytes, std::min(partBytes, limit))
                                           : CciMeasure{{}, true};
        if (measure.Failed) {
            Refuse(plan, ImageSendRefusal::ImageUnreadable);
            return plan;
        }
        for (const CciPartPlan& part : measure.Parts) {
            ImageFolderFile file = PartFile(plan, name, part.FileBytes);
            file.Form = ImageFolderFile::PartForm::Cci;
            // Offset and length count bytes of the uncompressed image, while Size is that of the
            // compressed file. A part from sector 100 with 50 sectors starts at 100 times
            // ImageSectorBytes and covers 50 times that.
            file.ImageOffset = part.FirstSector * ImageSectorBytes;
            file.ImageLength = part.Sectors * ImageSectorBytes;
            plan.Files.push_back(std::move(file));
        }
    } else {
        for (const ImagePart& part : PlanImageParts(name, plan.SentImageBytes, std::min(partBytes, limit))) {
            ImageFolderFile file = PartFile(plan, name, part.Length);
            file.ImageOffset = part.Offset;
            plan.Files.push_back(std::move(file));
        }
    }
    // An image without a picture is no reason to refuse: the plan just has no thumbnail.
    if (std::vector<uint8_t> tbn = Thumbnail(imagePath); !tbn.empty()) {
        ImageFolderFile file;
        file.Name = ThumbnailName;
        file.Size = tbn.size();
        file.Bytes = std::move(tbn);
        plan.Files.push_back(std::move(file));
    }
    ImageFolderFile xbe;
    xbe.Name = LauncherName;
    xbe.Size = patch.Bytes.size();
    // The patched copy held in memory is what the plan carries; the launcher file on this PC is
    // only read.
    xbe.Bytes = patch.Bytes;
    plan.Files.push_back(std::move(xbe));

    if (plan.PartCount() > ImagePartsLimit) {
        Refuse(plan, ImageSendRefusal::TooManyParts, {}, plan.PartCount());
        return plan;
    }
    // Only parts are held to this limit; the thumbnail and the launcher are not.
    for (const ImageFolderFile& file : plan.Files)
        if (file.FromImage && file.Size > limit) {
            Refuse(plan, ImageSendRefusal::PartTooLarge, file.Name, file.Size);
            return plan;
        }
    // The parts already have these names; this call adds the check that they fit the Xbox's disk,
    // last, so that it is reported only when nothing else stops the send.
    NameImageParts(plan, name);
    return plan;
}

void NameImageParts(ImageSendPlan& plan, const std::string& name)
{
    // Only a refusal over the name is lifted, as a new name can cure it; all others stay. This
    // lets a refused plan be tried again under a shorter name.
    if (plan.Refusal == ImageSendRefusal::NameDoesNotFit)
        Refuse(plan, ImageSendRefusal::None);
    std::size_t index = 0;
    for (ImageFolderFile& file : plan.Files) {
        if (!file.FromImage)
            continue;
        file.Name = PartName(name, index++, plan.PartExtension);
        // The first name that does not fit is the one reported. The loop still goes on, so every
        // part gets the new name and none keeps the old.
        if (!FitsXboxName(file.Name) && !plan.Refused())
            Refuse(plan, ImageSendRefusal::NameDoesNotFit, file.Name);
    }
}

// The folder is flat, so the tree has file entries only, and their sizes are those the files will
// have on the Xbox, compressed where the parts are.
GameTree ImageSendTree(const ImageSendPlan& plan)
{
    GameTree tree;
    for (const ImageFolderFile& file : plan.Files)
        tree.Entries.push_back({file.Name, false, file.Size});
    return tree;
}

// Refuses when the destination holds an image file that is not one of the plan's parts. With
// Halo.1.iso and Halo.2.iso planned, an existing "halo.1.ISO" is accepted, as case is ignored, but
// a Halo.3.iso left by a longer set is refused. Files of other kinds are passed over.
bool CheckDestinationFiles(ImageSendPlan& plan, const std::vector<std::string>& namesThere)
{
    std::set<std::string> own;
    for (const ImageFolderFile& file : plan.Files)
        if (file.FromImage)
            own.insert(Lower(file.Name));
    for (const std::string& name : namesThere)
        if (IsAttachedImageName(name) && own.count(Lower(name)) == 0) {
            Refuse(plan, ImageSendRefusal::OtherImagesThere, name);
            return false;
        }
    return true;
}

std::string ImageSendRefusalText(const ImageSendPlan& plan)
{
    const std::string head = "Not sent as an image: ";
    switch (plan.Refusal) {
    case ImageSendRefusal::None:
        return {};
    case ImageSendRefusal::NoLauncher:
        return head + "no launcher is set; sending as an image needs the attach program of your console's kernel "
                      "(Options->Setup, or launcher= in config.txt)";
    case ImageSendRefusal::LauncherUnreadable:
        return head + "the launcher cannot be read (" + plan.Detail + ")";
    case ImageSendRefusal::LauncherNotXbe:
        return head + "the launcher is no usable XBE (" + plan.Detail + ")";
    case ImageSendRefusal::ImageUnreadable:
        return head + "the image cannot be read as an Xbox image";
    case ImageSendRefusal::NoGameXbe:
        return head + "the image holds no default.xbe to take the game's identity from";
    case ImageSendRefusal::GameXbeNotXbe:
        return head + "the game's default.xbe is no usable XBE (" + plan.Detail + ")";
    case ImageSendRefusal::TooManyParts:
        return head + "it would take " + std::to_string(plan.Figure) + " parts; a launcher attaches at most " +
               std::to_string(ImagePartsLimit);
    case ImageSendRefusal::PartTooLarge:
        return head + "part " + CutName(plan.Detail) + " would have " + std::to_string(plan.Figure) +
               " bytes, more than the Xbox's disk keeps safely in one file";
    case ImageSendRefusal::NameDoesNotFit:
        return head + "the part name " + CutName(plan.Detail) + " does not fit the Xbox's disk (at most " +
               std::to_string(XboxNameLimit) + " characters it can store)";
    case ImageSendRefusal::OtherImagesThere:
        return head + "its folder on the Xbox holds " + CutName(plan.Detail) +
               ", another image file, which the launcher would attach as part of the disc";
    }
    // Reached only by a value outside the cases above; the switch has no default.
    return head;
}

std::vector<std::string> CompareImageFolder(const std::string& game, const ImageSendPlan& plan, const GameTree& there)
{
    std::map<std::string, const GameTreeEntry*> found;
    // Holds pointers into there.Entries, which must not change while the map is in use.
    for (const GameTreeEntry& entry : there.Entries)
        found.emplace(entry.Path, &entry);
    std::vector<std::string> findings;
    const std::string head = "Checking " + CutName(game) + ": ";
    for (const ImageFolderFile& file : plan.Files) {
        const auto at = found.find(file.Name);
        // A folder under a file's name counts as missing. The test for end() comes first, so the
        // entry is looked at only when there is one.
        const bool missing = at == found.end() || at->second->IsFolder;
        // Names and sizes are compared, not contents. A part planned with 4096 bytes and found
        // with 2048 gives one finding; files on the Xbox that the plan does not name give none.
        if (!missing && at->second->Size == file.Size)
            continue;
        const std::string what = (file.FromImage ? "part " : "file ") + CutName(file.Name);
        std::string line = head + what +
                           (missing ? " is missing on the Xbox"
                                    : " has " + std::to_string(at->second->Size) + " bytes on the Xbox instead of " +
                                          std::to_string(file.Size));
        if (file.FromImage)
            line += ": the console would attach a disc with sectors missing or out of place and start to a black "
                    "screen";
        findings.push_back(line);
    }
    return findings;
}
