#pragma once

// What a walk of an image steps around. The reader notes the problems of a
// directory table as it reads it (XisoImage::CurrentTableProblems); the walk
// of XisoWalk.h adds those of the tree and of file data.
#include <string>

enum class XisoWalkProblemKind {
    Loop,              // a directory whose table is on the path above it: not entered
    Repeat,            // a directory whose table was walked before elsewhere: not entered
    LinkLoop,          // a link to an entry already read in the table (a cycle, or entries laid over each other)
    LinkOutsideTable,  // a link past the table's size, or to no entry (0xFF filler)
    EntryPastEnd,      // an entry, or a directory's table, lies (partly) past the image's end
    DataPastEnd,       // a file's data run past the image's end: it reads short
    UnsafeName,        // a name that cannot name a file or folder: not visited
    CutName,           // an entry whose name runs past the image's end or its table's end
    RootOutside,       // the root table starts outside the image
    RootUnreadable,    // the root table holds no readable entry (all zeros, or only unusable names)
};

// A short English text for a kind, e.g. "loops back to a folder above it".
const char* XisoWalkProblemText(XisoWalkProblemKind kind);


// One problem met in a directory table: its kind and the name of the entry
// it concerns (the entry whose link is bad, or whose name is cut; empty when
// it concerns the table's first entry before any name was read).
struct XisoTableProblem {
    XisoWalkProblemKind Kind;
    std::string Name;
    bool EntryIsDirectory = false;
};
