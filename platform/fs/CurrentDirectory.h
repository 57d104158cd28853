#pragma once

#include <mutex>
#include <string>

// The process has one current directory. Sequences that move it and then rely
// on it (enter a folder, then enumerate it by a relative name; make the
// settings folder current, then open config.txt) hold this lock for their
// whole length, so that a copy worker and the window cannot interleave them.
// It is recursive: such sequences nest (a tree walk enters folder after folder).
std::recursive_mutex& CurrentDirectoryLock();

// getcwd; empty when it fails.
std::string GetCurrentDirectory();

// chdir; true on success.
bool SetCurrentDirectory(const std::string& path);
