#include "xbe/XbeCertificatePatch.h"

#include <algorithm>

namespace {

// Where the certificate starts in the file: its address less the base
// address (ReadXbeIdentity has checked its fields lie inside the headers).
std::size_t CertificateOffset(const XbeIdentity& identity)
{
    return static_cast<std::size_t>(identity.CertificateAddress - identity.BaseAddress);
}

} // namespace

LauncherPatch PatchLauncherCertificate(std::span<const uint8_t> launcher, std::span<const uint8_t> game)
{
    LauncherPatch patch;
    const XbeIdentity launcherXbe = ReadXbeIdentity(launcher);
    const XbeIdentity gameXbe = ReadXbeIdentity(game);
    patch.LauncherProblem = launcherXbe.Problem;
    patch.GameProblem = gameXbe.Problem;
    // A section table fault leaves the certificate read, but the file is no
    // XBE to trust with a console's boot.
    if (!patch.Patched())
        return patch;
    patch.Bytes.assign(launcher.begin(), launcher.end());
    const std::size_t into = CertificateOffset(launcherXbe);
    const std::size_t from = CertificateOffset(gameXbe);
    for (const XbeCertificateField& field : XbeCopiedCertificateFields)
        std::copy_n(game.begin() + static_cast<std::ptrdiff_t>(from + field.Offset), field.Bytes,
                    patch.Bytes.begin() + static_cast<std::ptrdiff_t>(into + field.Offset));
    return patch;
}
