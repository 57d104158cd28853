#pragma once

#include <ostream>
#include <stop_token>
#include <string>

class CliMessages;
class ProgressDisplay;

// The commands on images, without any console. Each returns its exit status
// (ExitStatus.h). Results go to out, problems through messages (stderr).

// The bytes of every file the image's walk would visit (what an extract or an
// upload moves); 0 when it is no image.
uint64_t ImageContentBytes(const std::string& imagePath);

// What keeps an image from being uploaded, as a line to show: a root table
// with no readable entry (XisoImage::RootHoldsNoEntry), which would arrive as
// an empty game folder. Empty when nothing does, or when it is no image.
std::string ImageUploadRefusal(const std::string& imagePath);

// The entries of FOLDER ("/" or "/A/B"; "A/B" is read as "/A/B"):
// subdirectories, then files, each in the image's order. As text, one line
// per entry ("<dir>" or the size, then the name); as JSON, a list of
// {"name", "size", "type": "dir"|"file"}.
int IsoList(const std::string& imagePath, const std::string& folder, bool json, std::ostream& out,
            CliMessages& messages);

// Writes the image's tree into targetDir (made when missing; its parent must
// exist). Nothing is written outside targetDir: entries go in by name below
// folders the command itself opened, never through a link, and names that
// cannot name one entry are skipped. A file that cannot be read whole is
// removed again. Stopping removes the file in hand.
int IsoExtract(const std::string& imagePath, const std::string& targetDir, ProgressDisplay& progress,
               std::stop_token stop, CliMessages& messages);

// Walks the whole image and reads every file. Sound (0) only when nothing had
// to be stepped around; every problem is one line on out with its path, and
// the last line says what was found.
int IsoCheck(const std::string& imagePath, std::ostream& out, CliMessages& messages);
