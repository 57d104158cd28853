/*
 * Converts one image into another form beside it and turns the outcome into messages and an exit
 * status. The image is opened twice: first through XisoImage, purely as a test that it reads as an
 * Xbox image, then as the ImageSource whose data ConvertImage reads. Byte counts flow back to the
 * progress display through a callback, and the paths written are printed once the whole conversion
 * has succeeded.
 */
#include "cli/ConvertCommand.h"

#include "cli/CliMessages.h"
#include "cli/ExitStatus.h"
#include "cli/ImageSetText.h"
#include "cli/NameText.h"
#include "cli/ProgressDisplay.h"
#include "copyjob/CopyPlan.h"   // ImageGameName
#include "xiso/ImageConvert.h"
#include "xiso/XisoImage.h"

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int IsoConvert(const std::string& imagePath, const std::string& to, bool split, uint64_t partBytes,
               std::ostream& out, ProgressDisplay& progress, std::stop_token stop, CliMessages& messages)
{
    messages.SetSubject(imagePath);
    ConvertOptions options;
    // Anything other than "iso" or "cci" becomes Cso, so an unknown form is not refused here; the
    // caller has to pass a valid one.
    options.To = to == "iso" ? ImageForm::Plain : to == "cci" ? ImageForm::Cci : ImageForm::Cso;
    options.Split = split;
    options.PartBytes = partBytes;
    // Only what the reader takes for an Xbox image is converted.
    {
        XisoImage image;
        if (!image.Open(imagePath)) {
            const XisoImage::OpenProblem& problem = image.OpeningProblem();
            // These two kinds end with the exit status alone and get no message here; the others
            // describe a broken set of parts or a bad header and are put into words.
            if (problem.Problem != ImageSourceProblem::None && problem.Problem != ImageSourceProblem::CannotOpen)
                messages.Say(ImageSetProblemText(problem.Problem, problem.Part, problem.Errno));
            return ExitItemFailed;
        }
    }
    ImageSourceOpening opening = OpenImageSource(imagePath);
    if (!opening.Source) {
        messages.Say(ImageSetProblemText(opening.Problem, opening.Part, opening.Errno));
        return ExitItemFailed;
    }
    const std::size_t slash = imagePath.rfind('/');
    // "games/a.iso" gives "games" and "a.iso" gives "", while "/a.iso" keeps the slash and gives
    // "/", since an empty folder would mean the current one.
    const std::string folder = slash == std::string::npos ? "" : imagePath.substr(0, slash == 0 ? 1 : slash);
    const std::string name = ImageGameName(imagePath.substr(slash == std::string::npos ? 0 : slash + 1));
    const uint64_t bytes = opening.Source->Bytes();

    progress.JobStarted(1, bytes, Clock::now());
    const std::string first = ConvertedPartPath(folder, name, options.To, split, 1);
    // The display shows the file name of the first part to be written. Without a slash rfind
    // returns npos, and npos + 1 wraps to 0, so the whole path is kept.
    progress.GameStarted(first.substr(first.rfind('/') + 1), bytes, Clock::now());
    // Ends the progress line before a message is printed, so the two do not run together. The hook
    // holds a reference to progress and is therefore taken out again before this function returns.
    messages.SetBeforeMessage([&progress] { progress.BreakLine(); });
    const ConvertResult result = ConvertImage(
        *opening.Source, folder, name, options, [&](uint64_t done) { progress.BytesMoved(done, Clock::now()); }, stop);
    progress.GameFinished(result.Failure == ConvertFailure::None, Clock::now());
    progress.JobFinished(Clock::now());
    switch (result.Failure) {
    case ConvertFailure::None:
        break;
    case ConvertFailure::TargetExists:
        messages.Say(PrintableName(result.Path) + " is there already; nothing converted");
        break;
    case ConvertFailure::CannotWrite:
        messages.Say("cannot write " + PrintableName(result.Path) + ": " + std::strerror(result.Errno) +
                     "; nothing converted");
        break;
    case ConvertFailure::BadSector:
        messages.Say(SectorFaultText(result.Fault, *opening.Source) + "; nothing converted");
        break;
    case ConvertFailure::Stopped:
        break;
    }
    messages.SetBeforeMessage({});
    // A stop says nothing and has its own status, so a script can tell it from a failed
    // conversion.
    if (result.Failure == ConvertFailure::Stopped)
        return ExitInterrupted;
    if (result.Failure != ConvertFailure::None)
        return ExitItemFailed;
    for (const std::string& part : result.Parts)
        out << PrintableName(part) << "\n";
    return ExitDone;
}
