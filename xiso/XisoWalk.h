#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xiso/XisoEntry.h"
#include "xiso/XisoListing.h"
#include "xiso/XisoProblem.h"

class XisoImage;

// The one walk of a whole image tree (or of a directory and all below it).
// It owns the rules that keep a damaged or hostile image from hanging or
// multiplying the work, and tells its visitor what it stepped around:
// - every entry is visited once; a link cycle in a table ends that branch;
// - a directory whose table is already on the path above it is not entered
//   (Loop), nor one whose table listed something elsewhere in the image
//   before (Repeat); empty tables may be shared, so those are all entered;
// - names that cannot name one entry of a folder (empty, "." or "..", holding
//   "/", "\", NUL, CR or LF) are not visited (UnsafeName);
// - links, entries, tables and file data are checked against the table's
//   size and the image's end, and what lies outside is reported.
//
// Order, as the image upload needs it: a directory is entered, its
// subdirectories are walked depth first in listing order, then its files are
// visited in listing order. The walk moves the image's current directory;
// when a file is visited the current directory is the file's, so
// image.OpenFile(file.Name) opens it.
//
// Memory: the walk holds the listings of the directories on its path as
// compact entries (XisoListing), about the bytes of their names and a few
// dozen more an entry, and the sectors of the tables walked.
//
// Usage:
//   struct Lister : XisoWalkVisitor {
//       void VisitFile(const std::string& dir, const XisoListedEntry& file) override { ... }
//       void Problem(const XisoWalkProblem& p) override { sound = false; ... }
//   } lister;
//   XisoImage image;
//   if (image.Open(path)) WalkImage(image, lister);        // or WalkImage(image, lister, "/media")
//
// An image is sound for the walk when Problem was never called. Messages of
// the reader itself ("Couldn't seek", "Bad Read") still go through MessageBox.

struct XisoWalkProblem {
    XisoWalkProblemKind Kind;
    // The image directory the entry was found in ("/" for the root).
    std::string Directory;
    // The entry's name as the image holds it (any bytes; empty for the root
    // and for problems of the table as a whole).
    std::string Name;
    // Whether that entry is a directory (false for the root's problems).
    bool EntryIsDirectory = false;
    // Directory and Name joined with "/" (Directory alone when Name is empty).
    // For an unsafe name this is no path to use, only one to show.
    std::string Path() const;
};

class XisoWalkVisitor {
public:
    virtual ~XisoWalkVisitor() = default;

    // A directory the rules allow, before anything of it is read: path is "/"
    // for the root, entry is the image's CurrentDirectory() there. False
    // skips it and everything below it (nothing is listed, nothing reported).
    virtual bool EnterDirectory(const std::string& /*path*/, const XisoEntry& /*entry*/) { return true; }
    // What the directory lists, unsafe names included, before its
    // subdirectories are walked.
    virtual void Listed(const std::string& /*path*/, const XisoListing& /*subdirectories*/,
                        const XisoListing& /*files*/)
    {
    }
    // After the subdirectories, with path current again, before the files.
    // False skips the directory's files (and the problems found in them).
    virtual bool EnterFiles(const std::string& /*path*/) { return true; }
    // A file with a usable name; directory is current.
    virtual void VisitFile(const std::string& /*directory*/, const XisoListedEntry& /*file*/) {}
    // After the directory's files (also when EnterFiles declined).
    virtual void LeaveDirectory(const std::string& /*path*/) {}
    // Something the walk stepped around, at the moment it meets it.
    virtual void Problem(const XisoWalkProblem& /*problem*/) {}
    // Asked before each directory, a directory's files and each file: true
    // ends the walk there (the directories entered are still left).
    virtual bool Stopped() { return false; }
};

// A name that can name one entry of a folder, also on a remote disk and on
// the FTP control connection.
bool IsUsableEntryName(std::string_view name);

// Walks the directory start ("/" or "/A/B") of an open image and everything
// below it. Below the root, the tables of start's ancestors count as on the
// path above.
void WalkImage(XisoImage& image, XisoWalkVisitor& visitor, const std::string& start = "/");
