#pragma once

#include <cstdint>
#include <string>

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "quaylift");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return Folder; }
    // Path() + "/" + relative
    std::string operator/(const std::string& relative) const { return Folder + "/" + relative; }

private:
    std::string Folder;
};

// Small file helpers for tests. Parent folders are created as needed.
void WriteTextFile(const std::string& path, const std::string& content);
std::string ReadWholeFile(const std::string& path);
// A file of size bytes whose content is a function of the offset (so that
// any shift or loss shows), written in full.
void WritePatternFile(const std::string& path, uint64_t size);
// A sparse file of size bytes (zeros), made with truncate.
void WriteSparseFile(const std::string& path, uint64_t size);
bool PathExists(const std::string& path);
// -1 when the path does not exist.
int64_t FileSize(const std::string& path);
// Whether two files hold the same bytes (false when one is missing).
bool SameFileContent(const std::string& first, const std::string& second);
void MakeFolders(const std::string& path);
