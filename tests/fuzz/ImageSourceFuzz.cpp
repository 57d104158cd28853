// libFuzzer target of the compressed image sources (CSO, CCI) and of split
// sets: an input becomes the parts of a set, which are opened as the image
// reader opens them, read sector range after sector range, and walked as an
// upload walks an image. Crashes, hangs, leaks and runaway memory are what
// it looks for; the invariants below are checked too.
//
// An input: byte 0 chooses the extension (bits 0-1: cso, cci, iso) and the
// number of parts (bits 2-3: 1 to 3); bytes 1-4 are two little-endian
// 16-bit cut points in units of 16 bytes; the rest is the parts' bytes one
// after the other, cut there. ImageSourceSeeds writes seeds this way.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ui/MessageBox.h"
#include "xiso/ImageSource.h"
#include "xiso/XisoImage.h"
#include "xiso/XisoWalk.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A folder of this process for the parts, made once.
const std::string& Folder()
{
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/image-source-fuzz-" +
                           std::to_string(::getpid());
        ::mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "part written");
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        Check(n > 0, "part written");
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

struct Walker : XisoWalkVisitor {
    explicit Walker(XisoImage& image) : Image(image) {}
    XisoImage& Image;
    int Files = 0;
    void VisitFile(const std::string&, const XisoListedEntry& file) override
    {
        if (++Files > 64 || !Image.OpenFile(std::string(file.NameView())))
            return;
        char buffer[8192];
        uint64_t delivered = 0;
        while (uint32_t got = Image.Read(buffer, sizeof buffer)) {
            delivered += got;
            Check(delivered <= file.FileSize, "a file delivers at most its size");
        }
        Image.CloseFile();
    }
    bool Stopped() override { return Files > 64; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MessageRecorder quiet;
    quiet.Clear();
    if (size < 5)
        return 0;
    static const char* const extensions[] = {"cso", "cci", "iso", "cso"};
    const char* extension = extensions[data[0] & 3];
    const unsigned parts = 1 + ((data[0] >> 2) & 3) % 3;
    const std::size_t cuts[2] = {(std::size_t{data[1]} | std::size_t{data[2]} << 8) * 16,
                                 (std::size_t{data[3]} | std::size_t{data[4]} << 8) * 16};
    const uint8_t* body = data + 5;
    const std::size_t bodySize = size - 5;

    std::vector<std::string> paths;
    std::size_t from = 0;
    for (unsigned part = 0; part < parts; ++part) {
        std::size_t to = part + 1 == parts ? bodySize : std::min(bodySize, from + cuts[part]);
        to = std::max(to, from);
        paths.push_back(Folder() + "/F" + (parts > 1 ? "." + std::to_string(part + 1) : std::string()) + "." +
                        extension);
        WriteFile(paths.back(), body + from, to - from);
        from = to;
    }

    ImageSourceOpening opening = OpenImageSource(paths.front());
    const ImageSourceLayout layout = InspectImageSource(paths.back());
    Check(opening.Source != nullptr || opening.Problem != ImageSourceProblem::None, "a problem when not opened");
    if (opening.Source) {
        ImageSource& source = *opening.Source;
        Check(source.Parts().size() == parts, "every part taken");
        Check(layout.Problem == ImageSourceProblem::None, "what opens inspects sound");
        // A few runs of sectors from where the input's cut points say: the
        // whole of a small image, bounded for one that claims to be large.
        const uint64_t sectors = source.Bytes() / ImageSource::BlockBytes;
        std::vector<unsigned char> buffer(3 * ImageSource::BlockBytes + 100);
        for (uint64_t start : {uint64_t{0}, uint64_t{cuts[0]} * 7 + 5, uint64_t{cuts[1]} * 2048}) {
            uint64_t offset = start;
            for (int step = 0; step < 80 && offset < source.Bytes(); ++step) {
                const std::size_t length = 1 + (offset * 31 + step) % buffer.size();
                const SourceRead read = source.Read(offset, buffer.data(), length);
                Check(read.Got <= length, "at most what was asked");
                Check(offset + read.Got <= source.Bytes(), "nothing past the image's end");
                if (read.Failed) {
                    const SectorFault& fault = source.LastFault();
                    Check(bool(fault), "a failed read has a fault");
                    Check(fault.Sector == (offset + read.Got) / ImageSource::BlockBytes, "the fault is where it stopped");
                    Check(fault.Sector < sectors + 1, "a fault inside the image");
                    Check(fault.Part < parts, "a fault in one of the parts");
                    offset = (fault.Sector + 1) * ImageSource::BlockBytes;
                } else {
                    Check(read.Got == length || offset + read.Got == source.Bytes(), "short only at the end");
                    offset += read.Got;
                }
            }
        }
        Check(source.HeldBytes() <= 64u * 1024 * 1024, "bounded memory");
    }
    opening.Source.reset();

    XisoImage image;
    if (image.Open(paths.back())) {
        Walker walker(image);
        WalkImage(image, walker);
    }
    image.Close();
    for (const std::string& path : paths)
        ::unlink(path.c_str());
    return 0;
}
