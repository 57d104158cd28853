/*
 * Gives the image tests scoped resources and expected values: a temporary folder and a seek
 * setting that are undone on destruction, and the manifest lines, entry names and fixture paths
 * that tests work with.
 */
#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "Sha256.h"
#include "platform/fs/LargeFileSeeks.h"

namespace xisotest {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/xiso-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp fills in the X's in place, hence the writable, terminated copy; when it fails, Root
    // stays empty and the destructor removes nothing.
    if (::mkdtemp(buffer.data()))
        Root = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!Root.empty())
        std::filesystem::remove_all(Root, ignored);
}

LargeFileSeeksScope::LargeFileSeeksScope(bool value) : Previous(LargeFileSeeks)
{
    LargeFileSeeks = value;
}

LargeFileSeeksScope::~LargeFileSeeksScope()
{
    LargeFileSeeks = Previous;
}

namespace {

void Collect(const Node& dir, const std::string& path, std::vector<ManifestLine>& lines)
{
    for (const Node& child : dir.children) {
        std::string childPath = (path == "/" ? "/" : path + "/") + child.name;
        if (child.directory) {
            lines.push_back({'d', childPath, 0, "-"});
            Collect(child, childPath, lines);
        } else {
            lines.push_back({'f', childPath, child.data.size(), Sha256Hex(child.data.data(), child.data.size())});
        }
    }
}

} // namespace

std::vector<ManifestLine> ExpectedLines(const Node& root)
{
    std::vector<ManifestLine> lines;
    Collect(root, "/", lines);
    // Collect puts a folder's content right after the folder, as in /a, /a/b, /a.txt; since '.'
    // sorts before '/', the sorted order is /a, /a.txt, /a/b.
    std::sort(lines.begin(), lines.end(),
              [](const ManifestLine& a, const ManifestLine& b) { return a.path < b.path; });
    return lines;
}

std::vector<std::string> Names(const XisoEntryList& list)
{
    std::vector<std::string> names;
    for (const XisoEntry& entry : list)
        names.emplace_back(entry.NameView());
    return names;
}

std::string FixturePath(const std::string& name)
{
    return std::string(QUAYLIFT_XISO_FIXTURES) + "/" + name;
}

} // namespace xisotest
