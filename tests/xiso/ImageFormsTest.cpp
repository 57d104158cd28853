/*
 * Writes one test image as plain, CSO and CCI files, whole or split into parts, and checks that
 * XisoImage reads them like the plain image, or refuses or fails them in the expected way. A
 * FormCase describes the files; WriteCase picks a part size and Write hands the case to the writer
 * of its form. The WrittenForm that comes back tells where each block landed, and DamageBlock uses
 * it to spoil one block. Sound sets are compared by a whole walk, sets that do not fit by their
 * opening problem, and damaged blocks by the fault of the file read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <lz4.h>

#include "CompressedWriter.h"
#include "TestSupport.h"
#include "platform/ui/MessageBox.h"
#include "xiso/XisoImage.h"

using namespace xisotest;

namespace {

enum class Form { Plain, Cso, Cci };

// The tables below fill these fields by position, so a new field belongs at the end, with a
// default, or the existing rows change their meaning.
struct FormCase {
    const char* Name;
    Form Kind;
    unsigned Parts;            // 1, or the parts the image is split into
    CsoSplit Split = CsoSplit::RestartEachPart;
    bool Compress = true;
    bool NumberSinglePart = false;
};

// A partBytes of 0 asks for one unsplit file; WriteCase relies on this both for single-part cases
// and for measuring a CSO stream.
WrittenForm Write(const FormCase& c, const std::vector<uint8_t>& image, const std::string& base, uint64_t partBytes)
{
    FormOptions options;
    options.PartBytes = partBytes;
    options.Compress = c.Compress;
    options.Split = c.Split;
    options.NumberSinglePart = c.NumberSinglePart;
    switch (c.Kind) {
    case Form::Plain:
        return WritePlainParts(image, base, options);
    case Form::Cso:
        return WriteCso(image, base, options);
    case Form::Cci:
        return WriteCci(image, base, options);
    }
    return {};
}

// The sizes come from the files on disk, so headers and indexes count as well as blocks. That is
// what a CSO split has to divide.
uint64_t FilesBytes(const WrittenForm& form)
{
    uint64_t total = 0;
    for (const std::string& part : form.Parts)
        total += std::filesystem::file_size(part);
    return total;
}

// Writes the case, split where it asks at a part size that gives it that
// many parts: plain and CCI parts count sectors of the image, CSO parts
// bytes of its stream.
WrittenForm WriteCase(const FormCase& c, const std::vector<uint8_t>& image, const TempDir& dir)
{
    if (c.Parts == 1)
        return Write(c, image, dir.Path("Game"), 0);
    uint64_t partBytes = 0;
    const uint64_t sectors = (image.size() + Sector - 1) / Sector;
    // The length of a CSO stream is known only once it is compressed, so the case is first written
    // unsplit, under another name that keeps it out of the "Game" set. The share of each part is
    // then rounded up to 1024 bytes: a stream of 10000 in 3 parts gives 3333, rounded to 4096, and
    // so parts of 4096, 4096 and 1808 bytes.
    if (c.Kind == Form::Cso) {
        const uint64_t stream = FilesBytes(Write(c, image, dir.Path("whole"), 0));
        partBytes = (stream / c.Parts + 1023) / 1024 * 1024;
    } else {
        // Both divisions round up, so the last part takes what is left: 100 sectors in 3 parts
        // give 34, 34 and 32. Rounding down to 33 would leave one sector over for a fourth part.
        partBytes = (sectors + c.Parts - 1) / c.Parts * Sector;
    }
    return Write(c, image, dir.Path("Game"), partBytes);
}

const FormCase SoundCases[] = {
    {"plain in 3 parts", Form::Plain, 3},
    {"CSO", Form::Cso, 1},
    {"CSO, all raw", Form::Cso, 1, CsoSplit::RestartEachPart, false},
    {"CSO as part 1 of 1", Form::Cso, 1, CsoSplit::RestartEachPart, true, true},
    {"CSO in 3 parts, positions restarting", Form::Cso, 3, CsoSplit::RestartEachPart},
    {"CSO in 3 parts, one stream cut", Form::Cso, 3, CsoSplit::OneStream},
    {"CSO in 2 parts, one stream cut, all raw", Form::Cso, 2, CsoSplit::OneStream, false},
    {"CCI", Form::Cci, 1},
    {"CCI, all raw", Form::Cci, 1, CsoSplit::RestartEachPart, false},
    {"CCI in 3 parts", Form::Cci, 3},
};

ImageForm FormOf(Form form)
{
    return form == Form::Plain ? ImageForm::Plain : form == Form::Cso ? ImageForm::Cso : ImageForm::Cci;
}

// Every form, opened by its first part or by its last, walks as the plain
// image walks, with the same bytes in every file and no message.
TEST(ImageForms, EveryFormReadsAsThePlainImage)
{
    const FormsImage forms = MakeFormsImage();
    TempDir plainDir;
    ImageWriter writer;
    ASSERT_TRUE(WritePlainParts(forms.Bytes, plainDir.Path("plain"), {}).Parts.size() == 1);
    XisoImage plain;
    ASSERT_TRUE(plain.Open(plainDir.Path("plain.iso")));
    const ImageWalk expected = WalkImage(plain);
    // Guards the comparisons below: if the plain walk came back nearly empty, a form that also
    // lists nothing would pass.
    ASSERT_GT(expected.lines.size(), 5u);

    for (const FormCase& c : SoundCases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const WrittenForm written = WriteCase(c, forms.Bytes, dir);
        ASSERT_EQ(written.Parts.size(), c.Parts);
        if (c.Kind != Form::Plain) {  // the case holds what it says: both kinds of block, or only raw ones.
            const auto compressed = std::count_if(written.Blocks.begin(), written.Blocks.end(),
                                                  [](const WrittenBlock& b) { return b.Compressed; });
            // A compressed case needs at least one compressed block, an "all raw" case none. With
            // the next check, which demands at least one raw block, a compressed case exercises
            // both ways of reading a block.
            EXPECT_EQ(compressed > 0, c.Compress);
            EXPECT_LT(compressed, static_cast<long>(written.Blocks.size()));
        }
        if (c.Split == CsoSplit::OneStream && c.Parts > 1) {
            // Parts count from 0 here. The last block has to lie beyond the first file, or the cut
            // stream would never make the reader cross a part boundary.
            EXPECT_GT(written.Blocks.back().Part, 0u);
        }
        // With one part, front and back are the same file, which is then simply opened twice.
        for (const std::string& path : {written.Parts.front(), written.Parts.back()}) {
            MessageRecorder messages;
            XisoImage image;
            ASSERT_TRUE(image.Open(path)) << path;
            ASSERT_NE(image.Source(), nullptr);
            EXPECT_EQ(image.Source()->Form(), FormOf(c.Kind));
            EXPECT_EQ(image.Source()->Parts().size(), c.Parts);
            // The source reports the size of the image it stands for, not that of its files, so
            // the number is the same for compressed and split forms.
            EXPECT_EQ(image.Source()->Bytes(), forms.Bytes.size());
            // Only a plain image of one file is sent from its descriptor.
            EXPECT_EQ(image.Descriptor() >= 0, c.Kind == Form::Plain && c.Parts == 1);
            const ImageWalk walk = WalkImage(image, 3000);
            EXPECT_EQ(walk.lines, expected.lines);
            EXPECT_TRUE(walk.failures.empty());
            EXPECT_TRUE(walk.problems.empty());
            // The streamed text is evaluated only when the check fails, so front() is not called
            // on an empty list.
            EXPECT_TRUE(messages.Texts().empty()) << messages.Texts().front();
        }
    }
}

// A set that cannot be read as one image is refused when opened, with the
// part that is missing or does not fit.
TEST(ImageForms, AMissingOrStrayPartIsNamed)
{
    const FormsImage forms = MakeFormsImage();
    // Form is written first and Damage then changes the files on disk. Part is the file name
    // expected in the report, numbered from 1, while w.Parts is indexed from 0.
    struct Case {
        const char* Name;
        FormCase Form;
        std::function<void(const WrittenForm&, const TempDir&)> Damage;
        ImageSourceProblem Problem;
        const char* Part;
    };
    const Case cases[] = {
        {"the middle part of a CSO gone", {"", Form::Cso, 3},
         [](const WrittenForm& w, const TempDir&) { std::filesystem::remove(w.Parts[1]); },
         ImageSourceProblem::MissingPart, "Game.2.cso"},
        {"the last part of a CSO set gone, its index reaching into it", {"", Form::Cso, 3},
         [](const WrittenForm& w, const TempDir&) { std::filesystem::remove(w.Parts[2]); },
         ImageSourceProblem::MissingPart, "Game.3.cso"},
        {"the first part of a plain set gone", {"", Form::Plain, 3},
         [](const WrittenForm& w, const TempDir&) { std::filesystem::remove(w.Parts[0]); },
         ImageSourceProblem::MissingPart, "Game.1.iso"},
        {"a plain middle part cut short", {"", Form::Plain, 3},
         [](const WrittenForm& w, const TempDir&) { CutFile(w.Parts[1], Sector * 3); },
         ImageSourceProblem::PartsDoNotFit, "Game.2.iso"},
        {"a plain last part longer than the others", {"", Form::Plain, 3},
         [](const WrittenForm& w, const TempDir&) { CutFile(w.Parts[2], std::filesystem::file_size(w.Parts[0]) + Sector); },
         ImageSourceProblem::PartsDoNotFit, "Game.3.iso"},
        {"a CSO of its own as part 2 of a CSO set", {"", Form::Cso, 2},
         [&forms](const WrittenForm& w, const TempDir& dir) {
             // A complete CSO with its own header takes the place of part 2; rename replaces the
             // file already there, so the set keeps its names and its number of parts.
             const WrittenForm other = WriteCso(forms.Bytes, dir.Path("Other"), {});
             std::filesystem::rename(other.Parts[0], w.Parts[1]);
         },
         ImageSourceProblem::PartsDoNotFit, "Game.2.cso"},
        {"plain bytes as part 2 of a CCI set", {"", Form::Cci, 2},
         [&forms](const WrittenForm& w, const TempDir&) {
             PutFileBytes(w.Parts[1], 0, std::vector<uint8_t>(forms.Bytes.begin(), forms.Bytes.begin() + 64));
         },
         ImageSourceProblem::PartsDoNotFit, "Game.2.cci"},
        {"a CSO whose index runs past its file", {"", Form::Cso, 1},
         [](const WrittenForm& w, const TempDir&) { PutLe32(w.Parts[0], 8, 0x7FFFF800); },
         ImageSourceProblem::BadHeader, "Game.cso"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const WrittenForm written = WriteCase(c.Form, forms.Bytes, dir);
        c.Damage(written, dir);
        // Whichever surviving part is opened, the same problem and the same part must be named,
        // even when the opened part is itself in order.
        for (const std::string& path : written.Parts) {
            if (!std::filesystem::exists(path))
                continue;
            MessageRecorder messages;
            XisoImage image;
            EXPECT_FALSE(image.Open(path));
            EXPECT_EQ(image.OpeningProblem().Problem, c.Problem);
            EXPECT_EQ(image.OpeningProblem().Part, c.Part);
            // The user sees one general message for all these cases; the cause and the part are
            // found only in OpeningProblem.
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Couldn't open file"});
            EXPECT_EQ(InspectImageSource(path).Problem, c.Problem);
        }
    }
}

// LZ4 data of exactly length bytes that decode to decoded bytes.
std::vector<uint8_t> Lz4OfLength(std::size_t length, int decoded)
{
    // The fixed seed makes the search give the same data on every run.
    std::mt19937 random(7);
    // The input is a run of noise followed by zeros. Zeros compress to almost nothing and noise
    // hardly at all, so lengthening the noise byte by byte moves the output through the possible
    // lengths until one matches. An exact match is needed because the data replace a block whose
    // recorded length stays as it was. If no length matches, the result is empty and the caller
    // must check for that.
    for (int noise = 0; noise <= decoded; ++noise) {
        std::vector<char> input(static_cast<std::size_t>(decoded), 0);
        for (int i = 0; i < noise; ++i)
            input[static_cast<std::size_t>(i)] = static_cast<char>(random());
        std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(decoded)));
        const int n = LZ4_compress_default(input.data(), out.data(), decoded, static_cast<int>(out.size()));
        if (n == static_cast<int>(length))
            return std::vector<uint8_t>(out.begin(), out.begin() + n);
    }
    return {};
}

enum class Damage { IndexPastEnd, LengthTooLarge, DecodesShort, DecodesLong, Backwards, LastPartCut };

// Damages the block of the image's sector block as the kind says.
void DamageBlock(const FormCase& c, Damage damage, const WrittenForm& w, uint64_t block)
{
    const Form form = c.Kind;
    const WrittenBlock& b = w.Blocks[block];
    const std::string& part = w.Parts[b.Part];
    // Most of the damage below makes sense only for a compressed block. ASSERT macros return from
    // the enclosing function alone, which therefore has to return void.
    ASSERT_TRUE(b.Compressed);
    if (form == Form::Cso) {
        // The CSO index follows a 24-byte header, 4 bytes per block, and lies in the first part
        // even when the block is in a later one. Block 10 has its entry at byte 64.
        const uint64_t entry = 24 + block * 4;
        // An entry holds the position in units of 4 bytes, with the top bit set here for a
        // compressed block.
        const uint32_t here = static_cast<uint32_t>(b.Position >> 2) | 0x80000000u;
        switch (damage) {
        case Damage::IndexPastEnd:
            // Without the top bit this is a position of 0x7FFFFF00 * 4, just under 8 GiB and far
            // behind the end of the files.
            return PutLe32(w.Parts[0], entry, 0xFFFFFF00u);
        case Damage::LengthTooLarge:
            // A CSO block starts with its 4-byte length; 3000 is more than the 2048 bytes of a
            // whole sector.
            return PutLe32(part, b.Position, 3000);
        case Damage::DecodesShort:
        case Damage::DecodesLong: {
            // The sector needs exactly 2048 bytes, so 1000 is too few and 4096 too many. The data
            // are valid LZ4 and fill the old length, which leaves the decoded size as the only
            // thing wrong.
            const auto data = Lz4OfLength(b.Length, damage == Damage::DecodesShort ? 1000 : 4096);
            ASSERT_FALSE(data.empty());
            return PutFileBytes(part, b.Position + 4, data);
        }
        case Damage::Backwards: {
            // One stream: positions count across the parts.
            ASSERT_EQ(w.Blocks[block - 1].Part, b.Part);
            // Position counts from the start of the part's file, but the index of one cut stream
            // counts from the start of the first part, so the earlier parts' sizes are added. With
            // one earlier part of 4096 bytes and the previous block at 1000, before is 5096; the
            // entry becomes 1274 - 1 = 1273, byte 5092, ahead of the previous block.
            uint64_t before = w.Blocks[block - 1].Position;
            if (c.Split == CsoSplit::OneStream)
                for (std::size_t p = 0; p < b.Part; ++p)
                    before += std::filesystem::file_size(w.Parts[p]);
            return PutLe32(w.Parts[0], entry, static_cast<uint32_t>((before >> 2) - 1) | (here & 0x80000000u));
        }
        case Damage::LastPartCut:
            return CutFile(part, b.Position + 2);
        }
    }
    // Each CCI part has its own index, counted from the first sector of that part. With parts of
    // 34, 34 and 32 sectors, block 70 is entry 2 of the third part, 8 bytes into its index.
    uint64_t first = 0;
    for (std::size_t p = 0; p < b.Part; ++p)
        first += w.PartSectors[p];
    const uint64_t entry = w.IndexOffsets[b.Part] + (block - first) * 4;
    switch (damage) {
    case Damage::IndexPastEnd:
        return PutLe32(part, entry, 0xFFFFFF00u);
    case Damage::LengthTooLarge:
        // Marked raw: 2048 bytes where the room is a compressed block's.
        return PutLe32(part, entry, static_cast<uint32_t>(b.Position >> 2));
    case Damage::DecodesShort:
    case Damage::DecodesLong: {
        const auto data = Lz4OfLength(b.Length, damage == Damage::DecodesShort ? 1000 : 4096);
        ASSERT_FALSE(data.empty());
        // One byte comes before the data of a CCI block, where CSO has its 4-byte length.
        return PutFileBytes(part, b.Position + 1, data);
    }
    case Damage::Backwards:
        // A CCI block ends where the next entry begins, so here the next entry is moved, not the
        // block's own: for a block at 1000 it becomes 250 - 1 = 249, byte 996, and the block ends
        // before it starts.
        return PutLe32(part, entry + 4, static_cast<uint32_t>((b.Position >> 2) - 1) | 0x80000000u);
    case Damage::LastPartCut:
        return CutFile(part, b.Position + 2);
    }
}

// One damaged block fails the reads of the file that holds it, as a bad
// read of its sector in its part; every other file reads whole.
TEST(ImageForms, ADamagedBlockFailsOnlyItsFile)
{
    const FormsImage forms = MakeFormsImage();
    TempDir plainDir;
    WritePlainParts(forms.Bytes, plainDir.Path("plain"), {});
    XisoImage plain;
    ASSERT_TRUE(plain.Open(plainDir.Path("plain.iso")));
    std::vector<ManifestLine> expected = WalkImage(plain).lines;
    // The damaged block holds the data of late.txt, so its line alone changes, to a file that
    // delivered 0 bytes.
    for (ManifestLine& line : expected)
        if (line.path == "/late/late.txt")
            line.sha256 = "short:0";

    const FormCase formCases[] = {
        {"CSO", Form::Cso, 1},
        {"CSO in 3 parts, positions restarting", Form::Cso, 3, CsoSplit::RestartEachPart},
        {"CSO in 3 parts, one stream cut", Form::Cso, 3, CsoSplit::OneStream},
        {"CCI", Form::Cci, 1},
        {"CCI in 3 parts", Form::Cci, 3},
    };
    struct DamageCase {
        Damage Kind;
        SectorFaultKind Cso;
        SectorFaultKind Cci;
    };
    const DamageCase damages[] = {
        {Damage::IndexPastEnd, SectorFaultKind::IndexPastEnd, SectorFaultKind::IndexPastEnd},
        {Damage::LengthTooLarge, SectorFaultKind::LengthTooLarge, SectorFaultKind::LengthTooLarge},
        {Damage::DecodesShort, SectorFaultKind::BadCompressedData, SectorFaultKind::BadCompressedData},
        {Damage::DecodesLong, SectorFaultKind::BadCompressedData, SectorFaultKind::BadCompressedData},
        {Damage::Backwards, SectorFaultKind::IndexBackwards, SectorFaultKind::IndexBackwards},
        {Damage::LastPartCut, SectorFaultKind::PastPartEnd, SectorFaultKind::PastPartEnd},
    };
    // Five forms with six kinds of damage, less the one skipped, make 29 images, each written
    // afresh because the damage stays in the files.
    for (const FormCase& c : formCases) {
        for (const DamageCase& d : damages) {
            // A single CCI cut short loses its index, and with it the image.
            if (d.Kind == Damage::LastPartCut && c.Kind == Form::Cci && c.Parts == 1)
                continue;
            SCOPED_TRACE(std::string(c.Name) + ", damage " + std::to_string(static_cast<int>(d.Kind)));
            TempDir dir;
            const WrittenForm written = WriteCase(c, forms.Bytes, dir);
            DamageBlock(c, d.Kind, written, forms.LateSector);
            MessageRecorder messages;
            XisoImage image;
            // Damage to a single block must not stop the image from opening; it shows when the
            // block is read.
            ASSERT_TRUE(image.Open(written.Parts.front()));
            EXPECT_EQ(WalkImage(image).lines, expected);
            // The whole walk gives exactly one message, since one file alone reaches the damaged
            // block.
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Bad Read"});

            ASSERT_TRUE(image.ChangeDirectory("/late"));
            ASSERT_TRUE(image.OpenFile("late.txt"));
            char buffer[4096];
            EXPECT_EQ(image.Read(buffer, sizeof buffer), 0u);
            // A second read must fail as well, not skip the bad sector and deliver what follows.
            EXPECT_EQ(image.Read(buffer, sizeof buffer), 0u);
            const SectorFault& fault = image.FileReadFault();
            EXPECT_EQ(fault.Kind, c.Kind == Form::Cso ? d.Cso : d.Cci);
            EXPECT_EQ(fault.Sector, forms.LateSector);
            // The sector is counted in the whole image and the part from 0. The damaged block lies
            // in the last part, which LastPartCut depends on.
            EXPECT_EQ(fault.Part, c.Parts - 1);
            image.CloseFile();
            // Closing the file clears the fault, so it cannot be taken for one of the next file.
            EXPECT_FALSE(image.FileReadFault());
        }
    }
}

} // namespace
