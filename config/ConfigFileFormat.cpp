#include "config/ConfigFileFormat.h"

#include "platform/ui/ClassicLocale.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// What "%s" prints of a string: everything before its first NUL.
std::string_view AsCString(const std::string& text)
{
    return std::string_view(text.c_str());
}

} // namespace

std::string FormatConfigLine(const ConfigValues& values)
{
    char number[64];
    {
        ClassicLocaleScope classic;
        // A float widened to double prints in at most 47 characters with "%f".
        std::snprintf(number, sizeof number, "%f", static_cast<double>(values.GigsAvailable));
    }
    std::string line;
    for (const std::string* text : {&values.LocalDirectory, &values.XboxDirectory,
                                    &values.XboxLoginName, &values.XboxPassword, &values.XboxIP}) {
        line += AsCString(*text);
        line += ", ";
    }
    // A line that starts with its first separator does not read back at all.
    // An empty first value (also one that held a NUL first) is written as one
    // NUL byte instead, which reads back as an empty value.
    if (AsCString(values.LocalDirectory).empty())
        line.insert(line.begin(), '\0');
    line += number;
    if (values.SendAsImage)
        line += "\nsend=image";
    const std::string launcher(AsCString(values.LauncherPath).substr(0, AsCString(values.LauncherPath).find_first_of("\r\n")));
    if (!launcher.empty())
        line += "\nlauncher=" + launcher;
    return line;
}

namespace {

// The "key=value" lines after the first line's number.
void ScanLaterSettings(std::string_view rest, ConfigValues& values)
{
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line == "send=image")
            values.SendAsImage = true;
        else if (line == "send=folder")
            values.SendAsImage = false;
        else if (line.rfind("launcher=", 0) == 0)
            values.LauncherPath = std::string(AsCString(std::string(line.substr(9))));
    }
}

} // namespace

int ScanConfigText(std::string_view text, ConfigValues& values)
{
    values = ConfigValues();
    text = text.substr(0, std::min(text.size(), ConfigReadLimit));
    if (text.empty())
        return 0;

    // The scan runs on a private copy through a read-only memory stream, so
    // that NUL bytes are read as the bytes they are (as from a file) and the
    // stream ends exactly at the end of the text.
    std::vector<char> bytes(text.begin(), text.end());
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "r");
    if (stream == nullptr)
        return 0;

    // Each text lands in a buffer of 512 bytes and each separator in one of 8;
    // the widths of the conversions keep every write inside them.
    char texts[5][ConfigTextLimit + 1] = {};
    char separators[5][ConfigSeparatorLimit + 1] = {};
    float gigs = 0.0f;
    int consumed = -1;
    int assigned;
    {
        ClassicLocaleScope classic;
        assigned = std::fscanf(stream,
                               "%511[^,] %7[,] %511[^,] %7[,] %511[^,] %7[,] %511[^,] %7[,] %511[^,] %7[,] %f%n",
                               texts[0], separators[0], texts[1], separators[1], texts[2], separators[2],
                               texts[3], separators[3], texts[4], separators[4], &gigs, &consumed);
    }
    std::fclose(stream);

    // Conversions alternate text, separator, ..., text, separator, number.
    const int textsRead = assigned <= 0 ? 0 : std::min(5, (assigned + 1) / 2);
    const bool numberRead = assigned == 11;
    std::string* fields[5] = {&values.LocalDirectory, &values.XboxDirectory, &values.XboxLoginName,
                              &values.XboxPassword, &values.XboxIP};
    for (int i = 0; i < textsRead; ++i)
        *fields[i] = texts[i];  // up to the first NUL
    if (numberRead)
        values.GigsAvailable = gigs;
    if (numberRead && consumed >= 0 && static_cast<std::size_t>(consumed) <= text.size())
        ScanLaterSettings(text.substr(static_cast<std::size_t>(consumed)), values);
    return textsRead + (numberRead ? 1 : 0);
}
