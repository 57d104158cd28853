/*
 * Words for images that cannot be read: one function for a set of files that does not open as one
 * image, one for a single sector that fails later. Both return text without printing it, and both
 * pass file names through PrintableName.
 */
#include "cli/ImageSetText.h"

#include "cli/NameText.h"

#include <cstring>

std::string ImageSetProblemText(ImageSourceProblem problem, const std::string& part, int error)
{
    const std::string name = PrintableName(part);
    switch (problem) {
    case ImageSourceProblem::None:
        break;
    case ImageSourceProblem::CannotOpen:
        // An error of 0 means no system reason is known, so the sentence ends after the name.
        return "cannot open " + name + (error != 0 ? std::string(": ") + std::strerror(error) : std::string());
    case ImageSourceProblem::MissingPart:
        return "part " + name + " is missing";
    case ImageSourceProblem::PartsDoNotFit:
        return "part " + name + " does not fit the parts before it";
    case ImageSourceProblem::BadHeader:
        return name + " has a header or index that cannot be read";
    }
    return {};
}

namespace {

const char* FaultKindText(SectorFaultKind kind)
{
    switch (kind) {
    case SectorFaultKind::None:
        break;
    case SectorFaultKind::SystemFailed:
        return "the system could not read it";
    case SectorFaultKind::PastPartEnd:
        return "it lies past the end of the file, which is cut short";
    case SectorFaultKind::IndexPastEnd:
        return "its index entry points past the end of the file";
    case SectorFaultKind::IndexBackwards:
        return "its index entry goes backwards";
    case SectorFaultKind::LengthTooLarge:
        return "its compressed length is larger than a block";
    case SectorFaultKind::BadCompressedData:
        return "its LZ4 data do not decode to one block";
    }
    return "";
}

} // namespace

std::string SectorFaultText(const SectorFault& fault, const ImageSource& source)
{
    const auto& parts = source.Parts();
    std::string part = fault.Part < parts.size() ? parts[fault.Part].Path : std::string();
    // Keeps the file name alone; with no slash, npos + 1 wraps to 0 and the text stays whole. A
    // part number outside the list has left an empty path above, which passes through here
    // unchanged.
    part = part.substr(part.rfind('/') + 1);
    std::string text = "bad sector " + std::to_string(fault.Sector) + " in " + PrintableName(part) + " (" +
                       FaultKindText(fault.Kind);
    // Errno has a meaning for SystemFailed alone, and goes inside the brackets: "(the system could
    // not read it: Input/output error)".
    if (fault.Kind == SectorFaultKind::SystemFailed && fault.Errno != 0)
        text += std::string(": ") + std::strerror(fault.Errno);
    return text + ")";
}
