/*
 * Turns a disc image into plain records that can be compared with a manifest. WalkImage passes a
 * Walker to the global walk, and its callbacks fill one shared ImageWalk with names, hashed file
 * contents and problems. ReadManifest parses tab-separated text into the same ManifestLine type,
 * so both sides compare with ==.
 */
#include "ImageWalk.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Sha256.h"
#include "xiso/XisoImage.h"

namespace xisotest {

// The first line is dropped unread. A later line whose size field is blank or not a number makes
// std::stoull throw.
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

// The root already ends in a slash: "/" and "a" give "/a", while "/A" and "b" give "/A/b".
std::string Join(const std::string& dir, std::string_view name)
{
    return (dir == "/" ? "/" : dir + "/") + std::string(name);
}

struct Walker : XisoWalkVisitor {
    Walker(XisoImage& image, uint32_t chunkSize) : image(image), chunkSize(chunkSize) {}

    XisoImage& image;
    uint32_t chunkSize;
    ImageWalk result;

    bool EnterDirectory(const std::string& path, const XisoEntry&) override
    {
        // The walk still comes by a directory it could not make current.
        if (!image.IsOpen())
            result.failures.push_back("enter " + path);
        return true;
    }

    void Listed(const std::string& dir, const XisoListing& subdirs, const XisoListing& files) override
    {
        // Indexing creates the key, so a directory without files still appears, with an empty
        // list.
        auto& fileNames = result.files[dir];
        for (const XisoListedEntry& file : files)
            fileNames.emplace_back(file.NameView());
        auto& dirNames = result.subdirs[dir];
        for (const XisoListedEntry& sub : subdirs) {
            dirNames.emplace_back(sub.NameView());
            result.lines.push_back({'d', Join(dir, sub.NameView()), 0, "-"});
        }
    }

    void VisitFile(const std::string& dir, const XisoListedEntry& entry) override
    {
        std::string path = Join(dir, entry.NameView());
        // Opened by bare name, so dir must be the image's current directory here. A file that
        // fails to open gets a failure but no line.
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
        // The line keeps the size from the entry: 3000 bytes read of 10000 give size 10000 and
        // "short:3000".
        if (delivered != entry.FileSize)
            digest = "short:" + std::to_string(delivered);
        result.lines.push_back({'f', path, entry.FileSize, digest});
    }

    void Problem(const XisoWalkProblem& problem) override
    {
        result.problems.push_back(problem);
        if (problem.Kind == XisoWalkProblemKind::Loop || problem.Kind == XisoWalkProblemKind::Repeat)
            result.loops.push_back(problem.Path());
        else if (problem.Kind == XisoWalkProblemKind::UnsafeName)
            result.failures.push_back("unsafe name in " + problem.Directory);
    }
};

} // namespace

ImageWalk WalkImage(XisoImage& image, uint32_t chunkSize)
{
    Walker walker(image, chunkSize);
    ::WalkImage(image, walker);
    // Callbacks add lines in walk order, so sorting by path is needed before comparing. Lines with
    // equal paths may land in either order.
    std::sort(walker.result.lines.begin(), walker.result.lines.end(),
              [](const ManifestLine& a, const ManifestLine& b) { return a.path < b.path; });
    return walker.result;
}

} // namespace xisotest
