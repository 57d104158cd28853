#include "platform/fs/Trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

std::string Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// path with every byte outside the unreserved set and "/" as %XX (the
// info file's Path is a URL-encoded path).
std::string EncodedPath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '_' ||
            u == '.' || u == '~' || u == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        }
    }
    return out;
}

std::string Now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool MakeFolder(const std::string& path, mode_t mode)
{
    return mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

// Makes every missing folder of path (mode 0700).
bool MakeFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/')
            if (!MakeFolder(path.substr(0, at), 0700))
                return false;
    return true;
}

std::string SystemText(int error)
{
    return std::strerror(error);
}

// The folder at the top of the file system that holds path: the last
// folder above it still on the same device.
std::string TopFolder(const std::string& path, dev_t device)
{
    char resolved[PATH_MAX];
    if (realpath(Parent(path).c_str(), resolved) == nullptr)
        return std::string();
    std::string top = resolved;
    while (top != "/") {
        const std::string up = Parent(top);
        struct stat info {};
        if (stat(up.c_str(), &info) != 0 || info.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The trash of the top folder for this user, made when missing; empty when
// the file system offers none.
std::string TopTrash(const std::string& top)
{
    const std::string uid = std::to_string(getuid());
    const std::string shared = (top == "/" ? "" : top) + "/.Trash";
    struct stat info {};
    if (lstat(shared.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0) {
        const std::string mine = shared + "/" + uid;
        if (MakeFolder(mine, 0700))
            return mine;
    }
    const std::string own = (top == "/" ? "" : top) + "/.Trash-" + uid;
    if (MakeFolder(own, 0700) && lstat(own.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
        return own;
    return std::string();
}

// Reserves a name in trash/info (the info file is made with O_EXCL) and
// writes it; the name is returned, empty on failure.
std::string WriteInfo(const std::string& trash, const std::string& name, const std::string& originalPath, int& error)
{
    for (int n = 1; n < 10000; ++n) {
        const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
        const std::string info = trash + "/info/" + candidate + ".trashinfo";
        const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            error = errno;
            return std::string();
        }
        // A name taken in files/ without an info file is not ours to reuse.
        struct stat existing {};
        if (lstat((trash + "/files/" + candidate).c_str(), &existing) == 0) {
            close(fd);
            unlink(info.c_str());
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + EncodedPath(originalPath) + "\nDeletionDate=" + Now() + "\n";
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        error = written ? 0 : errno;
        if (close(fd) != 0 && written)
            error = errno;
        if (error != 0) {
            unlink(info.c_str());
            return std::string();
        }
        return candidate;
    }
    error = EEXIST;
    return std::string();
}

TrashResult MoveInto(const std::string& trash, const std::string& path, const std::string& recordedPath)
{
    if (!MakeFolders(trash + "/files") || !MakeFolders(trash + "/info"))
        return {false, SystemText(errno)};
    int error = 0;
    const std::string name = WriteInfo(trash, BaseName(path), recordedPath, error);
    if (name.empty())
        return {false, SystemText(error)};
    if (rename(path.c_str(), (trash + "/files/" + name).c_str()) != 0) {
        error = errno;
        unlink((trash + "/info/" + name + ".trashinfo").c_str());
        return {false, SystemText(error)};
    }
    return {true, {}};
}

} // namespace

std::string HomeTrashFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Trash";
}

TrashResult MoveToTrash(const std::string& given)
{
    std::string path = given;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || BaseName(path).empty() || BaseName(path) == "." || BaseName(path) == "..")
        return {false, SystemText(EINVAL)};
    char resolved[PATH_MAX];
    if (realpath(Parent(path).c_str(), resolved) == nullptr)
        return {false, SystemText(errno)};
    const std::string absolute = (std::string(resolved) == "/" ? "" : std::string(resolved)) + "/" + BaseName(path);
    struct stat item {};
    if (lstat(absolute.c_str(), &item) != 0)
        return {false, SystemText(errno)};

    const std::string home = HomeTrashFolder();
    struct stat homeInfo {};
    // The home trash is on the device of the nearest folder of it that exists.
    std::string probe = home;
    while (stat(probe.c_str(), &homeInfo) != 0 && probe != "/" && !probe.empty())
        probe = Parent(probe);
    if (!probe.empty() && homeInfo.st_dev == item.st_dev)
        return MoveInto(home, absolute, absolute);

    const std::string top = TopFolder(absolute, item.st_dev);
    const std::string trash = top.empty() ? std::string() : TopTrash(top);
    if (trash.empty())
        return {false, "this disk has no Trash"};
    // The top folder's trash records the path below the top folder.
    const std::string below = top == "/" ? absolute.substr(1) : absolute.substr(top.size() + 1);
    return MoveInto(trash, absolute, below);
}
