// Writes the seed corpus of the image sources' fuzz target
// (image_source_corpus/ beside this file) from a small image made by the
// tests' writers, as CSO and CCI in one part and split:
// image_source_fuzz_seeds DIR.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CompressedWriter.h"
#include "TestSupport.h"

using namespace xisotest;

namespace {

// Byte 0: extension (0 cso, 1 cci, 2 iso) and parts; two cut points in
// units of 16 bytes; then the parts' bytes.
void WriteSeed(const std::string& path, int extension, const WrittenForm& form)
{
    std::vector<std::vector<uint8_t>> parts;
    for (const std::string& part : form.Parts)
        parts.push_back(ReadFileBytes(part));
    std::vector<uint8_t> seed(5, 0);
    seed[0] = static_cast<uint8_t>(extension | ((parts.size() - 1) << 2));
    for (std::size_t i = 0; i + 1 < parts.size() && i < 2; ++i) {
        const std::size_t units = parts[i].size() / 16;
        seed[1 + 2 * i] = static_cast<uint8_t>(units);
        seed[2 + 2 * i] = static_cast<uint8_t>(units >> 8);
    }
    for (const auto& part : parts)
        seed.insert(seed.end(), part.begin(), part.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(seed.data()),
                                                static_cast<std::streamsize>(seed.size()));
    std::printf("%s: %zu bytes\n", path.c_str(), seed.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    std::string text;
    while (text.size() < 3000)
        text += "a line of text that compresses well. ";
    ImageWriter writer;
    writer.Build(Node::Dir("", {Node::File("default.xbe", PatternBytes(700, 3)), Node::File("readme.txt", text),
                                Node::Dir("media", {Node::File("a.bin", PatternBytes(300, 4))})}));
    const std::vector<uint8_t> image = writer.Bytes();
    TempDir dir;
    WriteSeed(out + "/cso", 0, WriteCso(image, dir.Path("a"), {}));
    FormOptions restart;
    restart.PartBytes = 2048;
    WriteSeed(out + "/cso-restart-3", 0, WriteCso(image, dir.Path("b"), restart));
    FormOptions stream = restart;
    stream.Split = CsoSplit::OneStream;
    WriteSeed(out + "/cso-stream-2", 0, WriteCso(image, dir.Path("c"), stream));
    WriteSeed(out + "/cci", 1, WriteCci(image, dir.Path("d"), {}));
    FormOptions cci;
    cci.PartBytes = 20 * 2048;
    WriteSeed(out + "/cci-2", 1, WriteCci(image, dir.Path("e"), cci));
    return 0;
}
