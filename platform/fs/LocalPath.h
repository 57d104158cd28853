#pragma once

#include <string>

// The separator of local paths on this platform. Every join of a local folder
// and a name, and every trimming of trailing separators, uses it.
inline constexpr char LocalSeparator = '/';
inline constexpr const char* LocalSeparatorText = "/";

// The folder a program can always make current (the root of the file system).
inline constexpr const char* LocalRootDirectory = "/";

// folder + separator + name
std::string JoinLocalPath(const std::string& folder, const std::string& name);

// path made absolute against the current folder, with "." and ".." steps
// resolved as text; path itself when the current folder cannot be read.
std::string AbsoluteLocalPath(const std::string& path);

// Removes every trailing separator.
std::string TrimTrailingSeparators(std::string path, char separator = LocalSeparator);
