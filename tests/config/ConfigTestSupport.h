/*
 * Gives each config test a temporary folder of its own and makes ConfigValues readable in failure
 * output. A test writes config.txt through ConfigFolder, points the code under test at Path(),
 * then looks at the contents, mode or number of entries left behind. The folder lives exactly as
 * long as the object, so a record or dialog that uses it must finish first.
 */
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "config/ConfigFileFormat.h"
#include "platform/fs/CurrentDirectory.h"

// A fresh folder for config.txt; the current directory is put back and the
// folder removed (write permission first restored) when the test ends.
class ConfigFolder {
public:
    ConfigFolder() : previous_(GetCurrentDirectory())
    {
        // mkdtemp replaces the six X's in place, so it needs a writable buffer, and path_ can be
        // taken only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "quaylift-config-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ConfigFolder()
    {
        // Comes first because the test may have made this folder the current one. The calls below
        // use error codes, as an exception must not leave a destructor.
        SetCurrentDirectory(previous_);
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time.
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File() const { return path_ + "/config.txt"; }

    void Write(const std::string& contents) const
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << contents;
    }
    // Gives an empty string for a missing file as well as for an empty one.
    std::string Read() const
    {
        std::ifstream in(File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    mode_t Mode() const
    {
        // Zeroed so that a failed stat gives mode 0. stat follows links, so the mode is that of
        // the file a link leads to.
        struct stat info {};
        stat(File().c_str(), &info);
        return info.st_mode & 07777;
    }
    // Names in the folder, for spotting leftover temporary files.
    std::size_t EntryCount() const
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path_))
            ++count;
        return count;
    }

private:
    std::string previous_;
    std::string path_;
};

// PrintToString quotes the texts and escapes NULs and line ends, which would otherwise be
// invisible in a mismatch.
inline std::ostream& operator<<(std::ostream& out, const ConfigValues& v)
{
    return out << '{' << testing::PrintToString(v.LocalDirectory) << ", "
               << testing::PrintToString(v.XboxDirectory) << ", "
               << testing::PrintToString(v.XboxLoginName) << ", "
               << testing::PrintToString(v.XboxPassword) << ", "
               << testing::PrintToString(v.XboxIP) << ", " << v.GigsAvailable << '}';
}
