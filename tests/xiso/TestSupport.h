#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ImageWalk.h"
#include "ImageWriter.h"
#include "xiso/XisoEntry.h"

namespace xisotest {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return Root + "/" + name; }

private:
    std::string Root;
};

// Sets LargeFileSeeks for a scope and puts the previous value back.
class LargeFileSeeksScope {
public:
    explicit LargeFileSeeksScope(bool value);
    ~LargeFileSeeksScope();

private:
    bool Previous;
};

// The manifest a tree of nodes should give, sorted by path.
std::vector<ManifestLine> ExpectedLines(const Node& root);

std::vector<std::string> Names(const XisoEntryList& list);

std::string FixturePath(const std::string& name);

} // namespace xisotest
