#include "ImageWalk.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Sha256.h"
#include "xiso/XisoImage.h"

namespace xisotest {

std::vector<ManifestLine> ReadManifest(const std::string& path)
{
    std::vector<ManifestLine> lines;
    std::ifstream in(path);
    std::string text;
    bool header = true;
    while (std::getline(in, text)) {
        if (header) {
            header = false;
            continue;
        }
        std::istringstream fields(text);
        std::string type, entryPath, size, sha;
        std::getline(fields, type, '\t');
        std::getline(fields, entryPath, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, sha, '\t');
        lines.push_back({type.empty() ? '?' : type[0], entryPath, std::stoull(size), sha});
    }
    return lines;
}

namespace {

struct Walker {
    XisoImage& image;
    uint32_t chunkSize;
    ImageWalk result;
    std::vector<uint32_t> tablesOnPath;

    bool OnPath(uint32_t sector) const
    {
        return std::find(tablesOnPath.begin(), tablesOnPath.end(), sector) != tablesOnPath.end();
    }

    static std::string Join(const std::string& dir, const std::string& name)
    {
        return (dir == "/" ? "/" : dir + "/") + name;
    }

    void ReadFile(const std::string& dir, const XisoEntry& entry)
    {
        std::string path = Join(dir, std::string(entry.NameView()));
        if (!image.OpenFile(std::string(entry.NameView()))) {
            result.failures.push_back("open " + path);
            return;
        }
        Sha256 sha;
        std::vector<unsigned char> buffer(chunkSize);
        uint64_t delivered = 0;
        for (;;) {
            uint32_t n = image.Read(buffer.data(), chunkSize);
            if (n == 0)
                break;
            sha.Update(buffer.data(), n);
            delivered += n;
        }
        image.CloseFile();
        std::string digest = sha.HexDigest();
        if (delivered != entry.FileSize)
            digest = "short:" + std::to_string(delivered);
        result.lines.push_back({'f', path, entry.FileSize, digest});
    }

    void Walk(const std::string& dir)
    {
        if (!image.ChangeDirectory(dir)) {
            result.failures.push_back("enter " + dir);
            return;
        }
        // A path is resolved by name, so it may land on another table than
        // the entry that named it: check where it landed, too.
        if (!tablesOnPath.empty() && image.CurrentDirectory().HasTable() && OnPath(image.CurrentTableSector())) {
            result.loops.push_back(dir);
            return;
        }
        tablesOnPath.push_back(image.CurrentTableSector());
        XisoEntryList subdirs, files;
        image.ListSubdirectories(XisoImage::CurrentEntry, subdirs);
        image.ListFiles(XisoImage::CurrentEntry, files);
        auto& fileNames = result.files[dir];
        for (const XisoEntry& file : files) {
            fileNames.emplace_back(file.NameView());
            ReadFile(dir, file);
        }
        auto& dirNames = result.subdirs[dir];
        for (const XisoEntry& sub : subdirs) {
            std::string name(sub.NameView());
            dirNames.push_back(name);
            std::string path = Join(dir, name);
            result.lines.push_back({'d', path, 0, "-"});
            if (sub.HasTable() && OnPath(sub.StartSector)) {
                result.loops.push_back(path);
                continue;
            }
            if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
                result.failures.push_back("unusable name in " + dir);
                continue;
            }
            std::size_t depth = tablesOnPath.size();
            Walk(path);
            tablesOnPath.resize(depth);
        }
    }
};

} // namespace

ImageWalk WalkImage(XisoImage& image, uint32_t chunkSize)
{
    Walker walker{image, chunkSize, {}, {}};
    walker.Walk("/");
    std::sort(walker.result.lines.begin(), walker.result.lines.end(),
              [](const ManifestLine& a, const ManifestLine& b) { return a.path < b.path; });
    return walker.result;
}

} // namespace xisotest
