/*
 * Gives tests a temporary folder and helpers to write, measure and compare files in it. The
 * writers create the parent folders first and throw when the file cannot be made, while the
 * readers report a missing file through their result: an empty string, -1 or false.
 */
#include "tests/harness/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

TempFolder::TempFolder(const std::string& tag)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    Folder = buffer.data();
}

TempFolder::~TempFolder()
{
    // The overload with an error code is used because an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
}

void MakeFolders(const std::string& path)
{
    std::filesystem::create_directories(path);
}

namespace {

void MakeParent(const std::string& path)
{
    auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and there is no folder to create for it.
    if (!parent.empty())
        std::filesystem::create_directories(parent);
}

} // namespace

void WriteTextFile(const std::string& path, const std::string& content)
{
    MakeParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WritePatternFile(const std::string& path, uint64_t size)
{
    MakeParent(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(65536);
    uint64_t offset = 0;
    while (offset < size) {
        size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), size - offset));
        for (size_t i = 0; i < count; ++i) {
            uint64_t at = offset + i;
            // The first term repeats every 256 bytes; the second adds one every 8192 bytes, so
            // neighbouring stretches differ. Offset 0 gives 0, offset 1 gives 131, and offset 8192
            // gives 1 instead of 0 again.
            block[i] = static_cast<char>((at * 131 + (at >> 13)) & 0xFF);
        }
        out.write(block.data(), static_cast<std::streamsize>(count));
        offset += count;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteSparseFile(const std::string& path, uint64_t size)
{
    MakeParent(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Extending an empty file by ftruncate writes no data, so even a huge size takes hardly any
    // disk space.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot make sparse file " + path);
    ::close(fd);
}

bool PathExists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a dangling symbolic link exists here, while FileSize, which
    // follows it, returns -1.
    return ::lstat(path.c_str(), &info) == 0;
}

int64_t FileSize(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return info.st_size;
}

bool SameFileContent(const std::string& first, const std::string& second)
{
    std::ifstream a(first, std::ios::binary), b(second, std::ios::binary);
    if (!a || !b)
        return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (;;) {
        a.read(x.data(), static_cast<std::streamsize>(x.size()));
        b.read(y.data(), static_cast<std::streamsize>(y.size()));
        // Unequal counts mean unequal lengths. Two equal files of 70000 bytes give counts of
        // 65536, 4464 and then 0, which ends the loop with true.
        if (a.gcount() != b.gcount())
            return false;
        if (a.gcount() == 0)
            return true;
        if (!std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
            return false;
    }
}
