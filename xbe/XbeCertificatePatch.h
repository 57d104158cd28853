#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xbe/XbeIdentity.h"

// A launcher that boots a game from image files on the hard disk stands in
// for the game's own default.xbe, and dashboards show the launcher's
// certificate. So the launcher is sent with the game's identity in its
// certificate: title ID, title name, alternate title IDs, region, ratings,
// disc number and version are copied from the game's certificate; the
// launcher's allowed media (what it may be started from) and every other
// byte stay the launcher's. New bytes; the launcher's own file is never
// touched.

// The certificate fields copied, as offsets from the certificate's start.
struct XbeCertificateField {
    std::size_t Offset;
    std::size_t Bytes;
};
inline constexpr XbeCertificateField XbeCopiedCertificateFields[] = {
    {0x08, 4},   // title ID
    {0x0C, 80},  // title name, 40 UTF-16LE units
    {0x5C, 64},  // alternate title IDs, 16 x u32
    {0xA0, 4},   // region
    {0xA4, 4},   // ratings
    {0xA8, 4},   // disc number
    {0xAC, 4},   // version
};

struct LauncherPatch {
    // What makes either side unusable; None for both when Bytes is filled.
    XbeProblem LauncherProblem = XbeProblem::None;
    XbeProblem GameProblem = XbeProblem::None;
    // The launcher's whole file with the game's fields in its certificate.
    std::vector<uint8_t> Bytes;

    bool Patched() const { return LauncherProblem == XbeProblem::None && GameProblem == XbeProblem::None; }
};

// launcher: the launcher's whole file; game: the game's default.xbe, at
// least its headers (XbeHeadersBytesNeeded).
LauncherPatch PatchLauncherCertificate(std::span<const uint8_t> launcher, std::span<const uint8_t> game);
