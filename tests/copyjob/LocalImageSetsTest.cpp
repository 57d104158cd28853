// The local games folder with images of every form: each image one game,
// told by its suffix or its bytes, the parts of a set one game of the set's
// name and size; a set that cannot be read as one listed and refused with
// the part it lacks; sets deleted and renamed as one game.

#include "CompressedWriter.h"   // tests/xiso
#include "TestSupport.h"        // tests/xiso
#include "config/Config.h"
#include "copyjob/CopyPlan.h"
#include "copyjob/LocalGames.h"
#include "localdisk/LocalDisk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace xisotest;

// Adds up the parts' sizes as they stand on disk. fs::file_size throws for a file that is gone, so
// this cannot take Broken, whose second part SetUp removes; that row adds the parts that are left
// by hand.
uint64_t FilesBytes(const WrittenForm& form)
{
    uint64_t total = 0;
    for (const std::string& part : form.Parts)
        total += fs::file_size(part);
    return total;
}

class LocalImageSets : public ::testing::Test {
protected:
    void SetUp() override
    {
        Settings.SetLocalDirectory(Folder());
        Image = MakeFormsImage().Bytes;
        FormOptions split;
        // Shared by Tide and Broken. Broken needs a third part as well, so that taking the second
        // away leaves a gap between two files that are still there.
        split.PartBytes = 42 * Sector;
        Harbor = WriteCso(Image, Games.Path("Harbor"), FormOptions{8 * 1024});
        Tide = WritePlainParts(Image, Games.Path("Tide"), split);
        Reef = WriteCci(Image, Games.Path("Reef"), {});
        Broken = WriteCci(Image, Games.Path("Broken"), split);
        // The list in Broken.Parts keeps the removed path, so Parts[0] and Parts[2] still stand
        // for the first and third part in the tests.
        fs::remove(Broken.Parts[1]);
        // A CSO without an image's suffix, and a file that is none.
        WriteCso(Image, Games.Path("odd"), {});
        // WriteCso adds .cso to the base name itself, so the other suffix can be given only by a
        // rename afterwards.
        fs::rename(Games.Path("odd.cso"), Games.Path("Odd.img"));
        std::ofstream(Games.Path("notes.txt")) << "not a game";
        std::ofstream(Games.Path("Notes.1.txt")) << "not a part";
    }

    // Gets the folder by cutting the last two characters, the separator and the x, from a path
    // inside it: "/tmp/a/x" becomes "/tmp/a". The file x need not exist.
    std::string Folder() const
    {
        const std::string path = Games.Path("x");
        return path.substr(0, path.size() - 2);
    }

    // Returns the first game of that name, or null. The pointer leads into the caller's vector and
    // is good only as long as that vector lives unchanged.
    const LocalGame* Find(const std::vector<LocalGame>& games, const std::string& name)
    {
        for (const LocalGame& game : games)
            if (game.Name == name)
                return &game;
        return nullptr;
    }

    TempDir Games;
    Config Settings;
    // Built from the address of Settings, so Settings has to stay declared above it: members are
    // built in this order and destroyed in reverse.
    LocalDisk Disk{&Settings};
    std::vector<uint8_t> Image;
    WrittenForm Harbor, Tide, Reef, Broken;
};

TEST_F(LocalImageSets, EachImageIsOneGameWithTheSizeOfItsFiles)
{
    // An image written in one piece gets a plain name, as Reef.cci does, so the numbered names in
    // the rows hold only if these two were really split.
    ASSERT_GE(Harbor.Parts.size(), 2u);
    ASSERT_EQ(Tide.Parts.size(), 3u);
    const std::vector<LocalGame> games = ListLocalGames(Disk, Folder());
    struct Row {
        const char* Name;
        uint64_t Bytes;
        const char* File;
        ImageSourceProblem Problem;
        const char* Part;
    };
    const Row rows[] = {
        {"Harbor", FilesBytes(Harbor), "Harbor.1.cso", ImageSourceProblem::None, ""},
        {"Tide", FilesBytes(Tide), "Tide.1.iso", ImageSourceProblem::None, ""},
        {"Reef.cci", FilesBytes(Reef), "Reef.cci", ImageSourceProblem::None, ""},
        {"Odd.img", fs::file_size(Games.Path("Odd.img")), "Odd.img", ImageSourceProblem::None, ""},
        {"Broken", fs::file_size(Broken.Parts[0]) + fs::file_size(Broken.Parts[2]), "Broken.1.cci",
         ImageSourceProblem::MissingPart, "Broken.2.cci"},
    };
    // The count proves what the lookups by name cannot: notes.txt and Notes.1.txt are not listed,
    // and no part of a set appears as a game beside it.
    EXPECT_EQ(games.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const LocalGame* game = Find(games, row.Name);
        ASSERT_NE(game, nullptr);
        EXPECT_TRUE(game->Image);
        EXPECT_EQ(game->Bytes, row.Bytes);
        EXPECT_EQ(game->File, row.File);
        EXPECT_EQ(game->SetProblem, row.Problem);
        EXPECT_EQ(game->Part, row.Part);
    }
}

// A set is planned by its name or by any part's path, arrives under the
// set's name; one with a part missing is refused naming it.
TEST_F(LocalImageSets, ASetIsPlannedByItsNameAndRefusedWithoutAPart)
{
    struct Row {
        const char* Path;
        PlanRefusal Refusal;
        const char* Source;
        const char* Destination;
        const char* Part;
    };
    // Source follows the path that was asked for: the set's name leads to its first part, while
    // Harbor.2.cso stays Harbor.2.cso. The destination drops .cci but keeps .img, and Broken.3.cci
    // is refused for part 2, not for itself.
    const Row rows[] = {
        {"Harbor", PlanRefusal::None, "Harbor.1.cso", "/E/Games/Harbor", ""},
        {"Harbor.2.cso", PlanRefusal::None, "Harbor.2.cso", "/E/Games/Harbor", ""},
        {"Tide", PlanRefusal::None, "Tide.1.iso", "/E/Games/Tide", ""},
        {"Reef.cci", PlanRefusal::None, "Reef.cci", "/E/Games/Reef", ""},
        {"Odd.img", PlanRefusal::None, "Odd.img", "/E/Games/Odd.img", ""},
        {"Broken", PlanRefusal::BrokenSet, "Broken.1.cci", "/E/Games/Broken", "Broken.2.cci"},
        {"Broken.3.cci", PlanRefusal::BrokenSet, "Broken.3.cci", "/E/Games/Broken", "Broken.2.cci"},
        {"notes.txt", PlanRefusal::NotAGame, "notes.txt", "", ""},
        {"Nowhere", PlanRefusal::Missing, "Nowhere", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Path);
        const PlanOutcome planned = PlanUpload(Games.Path(row.Path), "/E/Games", 0);
        EXPECT_EQ(planned.Refusal, row.Refusal);
        EXPECT_EQ(planned.Game.Source, Games.Path(row.Source));
        // An empty Destination means the row makes no claim about it, which is so for the two
        // paths that are no game at all.
        if (*row.Destination != '\0') {
            EXPECT_EQ(planned.Game.Destination, row.Destination);
        }
        EXPECT_EQ(planned.Part, row.Part);
    }
}

TEST_F(LocalImageSets, ASetIsRenamedAndDeletedAsOneGame)
{
    ASSERT_EQ(RenameLocalGame(Disk, "Tide", "Tidepool"), LocalGameOutcome::Done);
    for (const char* name : {"Tidepool.1.iso", "Tidepool.2.iso", "Tidepool.3.iso"})
        EXPECT_TRUE(fs::exists(Games.Path(name))) << name;
    EXPECT_FALSE(fs::exists(Games.Path("Tide.1.iso")));
    // A name taken by one part's new name: nothing is renamed.
    std::ofstream(Games.Path("Reefs.2.iso")) << "in the way";
    // Reefs.1.iso is free and only Reefs.2.iso is taken, so a rename that went part by part
    // without looking ahead would move the first part and then stop with the set torn in two.
    ASSERT_EQ(RenameLocalGame(Disk, "Tidepool", "Reefs"), LocalGameOutcome::NameTaken);
    EXPECT_TRUE(fs::exists(Games.Path("Tidepool.1.iso")));
    EXPECT_TRUE(fs::exists(Games.Path("Tidepool.3.iso")));
    EXPECT_FALSE(fs::exists(Games.Path("Reefs.1.iso")));

    ASSERT_EQ(DeleteLocalGame(Disk, Folder(), "Harbor"), LocalGameOutcome::Done);
    for (const std::string& part : Harbor.Parts)
        EXPECT_FALSE(fs::exists(part)) << part;
    // A single image is addressed by its full file name, where Harbor above was addressed by the
    // set's name without number or suffix.
    ASSERT_EQ(DeleteLocalGame(Disk, Folder(), "Odd.img"), LocalGameOutcome::Done);
    EXPECT_FALSE(fs::exists(Games.Path("Odd.img")));
    EXPECT_TRUE(fs::exists(Games.Path("notes.txt")));
}

} // namespace
