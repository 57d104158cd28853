#pragma once

#include <functional>
#include <string>

// The file-open dialog (or the folder chooser). The GUI installs the real one; without it (and in
// tests, unless they install their own) nothing is chosen.
struct FileOpenRequest {
    std::string Filter;          // "All (*.*)|*.*||"
    bool PathMustExist = false;
    bool Folder = false;         // a folder is chosen, not a file
    std::string StartIn;         // the folder shown first ("": the desktop's choice)
};

// True when the user picked a file and confirmed; path is then its full path.
bool RunFileOpenDialog(const FileOpenRequest& request, std::string& path);

using FileOpenHandler = std::function<bool(const FileOpenRequest&, std::string&)>;
FileOpenHandler SetFileOpenHandler(FileOpenHandler handler);
