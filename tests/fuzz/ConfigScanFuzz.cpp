// libFuzzer target of the config.txt scan: any bytes as the file's text.
// Besides crashes and runaway memory it checks what the scan promises (a
// count of 0 to 6, values within their bounds, none past the count), and
// that a line of five non-empty texts (without NUL) written back reads the
// same again.
#include "config/ConfigFileFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const std::string* Texts(const ConfigValues& values, int i)
{
    const std::string* texts[5] = {&values.LocalDirectory, &values.XboxDirectory, &values.XboxLoginName,
                                   &values.XboxPassword, &values.XboxIP};
    return texts[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ConfigValues values;
    const int read = ScanConfigText(text, values);
    Check(read >= 0 && read <= 6, "a count of 0 to 6");
    for (int i = 0; i < 5; ++i) {
        const std::string& value = *Texts(values, i);
        Check(value.size() <= ConfigTextLimit, "a text within its bound");
        Check(value.find(',') == std::string::npos, "no comma in a text");
        if (i >= read)
            Check(value.empty(), "nothing past the count");
    }
    if (read < 6)
        Check(values.GigsAvailable == 0.0f, "no number past the count");

    bool allTexts = read == 6;
    for (int i = 0; i < 5 && allTexts; ++i)
        allTexts = !Texts(values, i)->empty() && Texts(values, i)->find('\0') == std::string::npos;
    if (allTexts) {
        const std::string line = FormatConfigLine(values);
        ConfigValues again;
        Check(ScanConfigText(line, again) == 6, "a written line reads whole");
        for (int i = 0; i < 5; ++i)
            Check(*Texts(again, i) == *Texts(values, i), "a written line reads the same texts");
        Check(FormatConfigLine(again) == line, "and writes the same line again");
    }
    return 0;
}
