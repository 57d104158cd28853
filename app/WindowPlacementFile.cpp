/*
 * Keeps the main window's position and size as one line of text, replaced whole at each write.
 */
#include "app/WindowPlacementFile.h"

#include <fstream>
#include <sstream>

bool ReadWindowPlacement(const std::string& path, WindowPlacement& placement)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return false;
    std::istringstream fields(line);
    WindowPlacement read;
    std::string rest;
    // A fifth word makes the line invalid: "10 20 800 600" is accepted, "10 20 800 600 7" is not.
    if (!(fields >> read.X >> read.Y >> read.Width >> read.Height) || (fields >> rest) || !read.Known())
        return false;
    placement = read;
    return true;
}

bool WriteWindowPlacement(const std::string& path, const WindowPlacement& placement)
{
    std::ofstream out(path, std::ios::trunc);
    out << placement.X << ' ' << placement.Y << ' ' << placement.Width << ' ' << placement.Height << '\n';
    // Flushing first lets a failed write show in the result.
    return static_cast<bool>(out.flush());
}
