/*
 * Gives the upload tests a client set up through a real settings file, and turns what an upload
 * left on the server's disk into manifest lines. The client is built from the values read back,
 * not from those set, so the settings file is part of the path; the caller then connects it, and
 * its destructor disconnects it. Sizes and hashes are taken from the disk, so a comparison does
 * not rest on what the client reports.
 */
#include "ImageUploadSupport.h"

#include "Sha256.h"        // tests/xiso
#include "TestSupport.h"   // tests/xiso: FixturePath

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace imagetest {

UploadClient::UploadClient(const FtpTestServer& server)
{
    Settings.SetExecDirectory(SettingsFolder.Path());
    Settings.SetLocalDirectory(SettingsFolder / "local");
    Settings.SetXboxDirectory(server.RemotePath("Games"));
    Settings.SetXboxLoginName(server.User());
    Settings.SetXboxPassword(server.Password());
    Settings.SetXboxIP(server.Address());
    Settings.SetGigsAvailable(20.0f);
    Settings.WriteConfigFile();
    if (!Settings.ReadConfigFile() || !Settings.IsLoaded())
        throw std::runtime_error("the test settings could not be read back");
    Ftp = std::make_unique<XboxFtp>(XboxEndpoint{Settings.GetXboxIP(), Settings.GetXboxLoginName(),
                                                 Settings.GetXboxPassword(), Settings.GetXboxDirectory()},
                                    &Disk);
}

UploadClient::~UploadClient()
{
    // Ftp is set here: a constructor that throws leaves no object to destroy.
    Ftp->Disconnect();
}

namespace {

std::string FileSha256(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    xisotest::Sha256 sha;
    std::vector<char> buffer(1 << 20);
    // The last read usually comes up short and fails the stream, but gcount still tells its bytes,
    // and they are hashed before the loop ends. A file that cannot be opened gives the hash of no
    // data.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0)
            sha.Update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    return sha.HexDigest();
}

} // namespace

std::vector<xisotest::ManifestLine> FolderManifest(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<xisotest::ManifestLine> lines;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        std::string path = "/" + fs::relative(entry.path(), folder).string();
        if (entry.is_directory())
            lines.push_back({'d', path, 0, "-"});
        else
            lines.push_back({'f', path, static_cast<uint64_t>(entry.file_size()), FileSha256(entry.path().string())});
    }
    // Directory iteration has no fixed order; sorting lets whole lists be compared with ==.
    std::sort(lines.begin(), lines.end(),
              [](const xisotest::ManifestLine& a, const xisotest::ManifestLine& b) { return a.path < b.path; });
    return lines;
}

std::string FixtureImage(const std::string& name)
{
    return xisotest::FixturePath(name + ".iso");
}

std::vector<xisotest::ManifestLine> FixtureManifest(const std::string& name)
{
    return xisotest::ReadManifest(xisotest::FixturePath(name + ".manifest.tsv"));
}

std::vector<std::string> CreationCommands(const StandInConsole& server)
{
    // rfind with position 0 matches at the start of the line alone.
    std::vector<std::string> lines;
    for (const std::string& line : server.Commands())
        if (line.rfind("MKD ", 0) == 0 || line.rfind("STOR ", 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace imagetest
