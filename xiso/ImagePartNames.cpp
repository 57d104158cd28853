/*
 * Recognises image files by name and gathers the numbered parts of one set from a folder listing.
 * ParseImagePartName takes a name apart, SameImageSet compares the results, and FindImageSetNames
 * runs both over the listing to order the parts and find the first gap. Only strings are handled;
 * no file is touched.
 */
#include "xiso/ImagePartNames.h"

#include <map>
#include <strings.h>

namespace {

constexpr std::size_t MaxPartDigits = 4;

bool SameText(std::string_view a, std::string_view b)
{
    // Views need not end in a NUL, so the equal sizes checked first also bound the comparison.
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

bool HasImageSuffix(std::string_view name)
{
    const std::string_view tail = name.size() < 4 ? name : name.substr(name.size() - 4);
    return SameText(tail, ".iso") || SameText(tail, ".cso") || SameText(tail, ".cci");
}

std::string ImagePartName::Text() const
{
    return Base + "." + std::to_string(Number) + "." + Extension;
}

std::optional<ImagePartName> ParseImagePartName(std::string_view name)
{
    if (name.size() < 4 || !HasImageSuffix(name))
        return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - 4);
    const std::size_t dot = stem.rfind('.');
    // A dot at 0 would leave the base empty, as in ".1.iso"; earlier dots stay in the base, so
    // "My.Game.2.iso" has base "My.Game".
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    const std::string_view digits = stem.substr(dot + 1);
    // Four digits keep number at 9999 or less, so the sum below cannot overflow; refusing a
    // leading 0 also refuses part 0.
    if (digits.empty() || digits.size() > MaxPartDigits || digits.front() == '0')
        return std::nullopt;
    unsigned number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return ImagePartName{std::string(stem.substr(0, dot)), number, std::string(name.substr(name.size() - 3))};
}

bool SameImageSet(const ImagePartName& a, const ImagePartName& b)
{
    return a.Base == b.Base && SameText(a.Extension, b.Extension);
}

ImageSetNames FindImageSetNames(const std::vector<std::string>& folderNames, const ImagePartName& part)
{
    // By number; of two names for one number (cases of the extension) the
    // first listed counts.
    std::map<unsigned, std::string> numbered;
    for (const std::string& name : folderNames)
        if (const auto other = ParseImagePartName(name); other && SameImageSet(*other, part))
            numbered.emplace(other->Number, name);
    ImageSetNames set;
    unsigned expected = 1;
    for (const auto& [number, name] : numbered) {
        // The map runs in ascending order, so the first mismatch is the lowest gap: with 1, 2 and
        // 4, expected is 3 at number 4, and Parts keeps 1 and 2.
        if (number != expected) {
            ImagePartName missing = part;
            missing.Number = expected;
            set.Missing = missing.Text();
            return set;
        }
        set.Parts.push_back(name);
        ++expected;
    }
    return set;
}
