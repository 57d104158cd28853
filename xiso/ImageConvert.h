#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "xiso/ImageSource.h"

// Writes an image in another form: plain, CSO ("CISO" version 2, LZ4) or
// CCI ("CCIM", LZ4), in one file or split into parts, from any source.
// Streaming: the source is read once from its start to its end, a MiB at a
// time, and each part written as it goes (a CSO's index and a CCI's header
// are put in place when their part is done). A plain image of the result is
// byte for byte the source's image; CSO and CCI hold whole sectors, so an
// image that ends inside one (no image tool writes such) comes back with
// that sector filled up with zeros.
//
// Part sizes: plain and CSO parts are cut at SplitBytes (a CSO's part ends
// with the block that reaches it, and the next part's positions start at 0
// again); a CCI part takes blocks while its file, index included, stays
// within CciPartLimit. Without Split there is one file.

struct ConvertOptions {
    static constexpr uint64_t SplitBytes = 0xFFBF6000;      // 4,290,732,032, sector-aligned
    static constexpr uint64_t CciPartLimit = 4290735312;

    ImageForm To = ImageForm::Cso;
    bool Split = false;
    // Where parts are cut (plain, CSO) or the most a CCI part holds; 0 for
    // the sizes above.
    uint64_t PartBytes = 0;
};

enum class ConvertFailure {
    None,
    TargetExists,     // a file of a part's name is there already (Path)
    CannotWrite,      // a part could not be created or written (Path, Errno)
    BadSector,        // the source could not read a sector (Fault)
    Stopped,          // the stop was asked for
};

struct ConvertResult {
    ConvertFailure Failure = ConvertFailure::None;
    std::string Path;
    int Errno = 0;
    SectorFault Fault;
    std::vector<std::string> Parts;   // written (removed again on a failure)
    uint64_t Bytes = 0;               // of the image, read
};

// The files a conversion of an image named name (the source's game name,
// "Game") in folder would write: folder/Game.cso, or Game.1.cso, Game.2.cso
// ... when split (the count is known only as they are written, so this
// gives the first part's name).
std::string ConvertedPartPath(const std::string& folder, const std::string& name, ImageForm to, bool split,
                              unsigned part);

// Converts source into parts named as ConvertedPartPath says. progress is
// told the image's bytes read so far.
ConvertResult ConvertImage(ImageSource& source, const std::string& folder, const std::string& name,
                           const ConvertOptions& options, const std::function<void(uint64_t)>& progress,
                           std::stop_token stop);
