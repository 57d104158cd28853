// The window's copy with who a game is: a game already on the Xbox under
// another folder name is named in the check's question, and a folder name
// that does not fit is offered its fitted title with its own button; the game
// then lands under that name. Real stand-in console, offscreen window.

#include "AppTestSupport.h"

#include "XbeWriter.h"  // tests/xbe
#include "app/WindowCopyObserver.h"
#include "platform/ui/MessageBox.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Writes a file whose certificate carries the given title and title id, always as disc 1, version
// 1, making its folders first and replacing what was at that path. Both tests plant such files as
// default.xbe, so that a game is known by its certificate while its folder name says something
// else. The id 0x4D530004 reads as MS-004 in the question: the bytes 4D 53 are the letters MS, the
// rest the number.
void WriteXbe(const std::string& path, const std::u16string& title, uint32_t titleId)
{
    xbetest::XbeSpec spec;
    spec.certificate.titleId = titleId;
    spec.certificate.titleName = title;
    spec.certificate.discNumber = 1;
    spec.certificate.version = 1;
    const std::vector<uint8_t> bytes = xbetest::WriteXbe(spec).bytes;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Records the questions of several buttons and answers each with Chosen.
struct RecordedChoices {
    RecordedChoices()
    {
        // The sink holds this object's address, so it must stay where it was made until its
        // destructor has put Previous back. Lock covers calls from a copy's thread; the test reads
        // the lists only after WaitForCopyJobs.
        Previous = SetChoiceSink([this](const std::string& text, const std::vector<std::string>& buttons,
                                        const std::string&, bool*) {
            std::lock_guard<std::mutex> guard(Lock);
            Texts.push_back(text);
            Buttons.push_back(buttons);
            return Chosen;
        });
    }
    ~RecordedChoices() { SetChoiceSink(Previous); }

    std::mutex Lock;
    // The button's place counted from 0: of the three offered below, 0 is the fitted names and 2
    // is Cancel. Set it before the click that starts the copy.
    int Chosen = 0;
    std::vector<std::string> Texts;
    std::vector<std::vector<std::string>> Buttons;
    ChoiceSink Previous;
};

class IdentityUseWindow : public AppTest {};

TEST_F(IdentityUseWindow, AGameThereUnderAnotherNameIsNamedInTheQuestion)
{
    StandInConsole console({.Console = "b"});
    OpenWindow(console);
    WriteXbe(XboxGames + "/Harbor Old/default.xbe", u"Harbor", 0x4D530004);
    MakeGame(LocalGames + "/Harbor", 0, 900);
    // Written after MakeGame, so this certificate stands whatever that put in the folder. Title
    // and id equal those of Harbor Old; only the folder names differ.
    WriteXbe(LocalGames + "/Harbor/default.xbe", u"Harbor", 0x4D530004);
    Window->RefreshLocalList();
    Select(Window->LocalList, {"Harbor"});

    Messages.Answer(IDNO);
    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();
    ASSERT_EQ(Messages.Questions().size(), 1u);
    EXPECT_NE(Messages.Questions()[0].find("\nHarbor (MS-004, disc 1) is already on the Xbox as Harbor Old\n"
                                           "Copy anyway?"),
              std::string::npos)
        << Messages.Questions()[0];
    // After No the game must not appear under its own name either.
    EXPECT_FALSE(fs::exists(XboxGames + "/Harbor"));

    // Clearing first makes the count below that of the second copy alone: it asks once again, and
    // Yes copies the game beside Harbor Old.
    Messages.Clear();
    Messages.Answer(IDYES);
    Click(IDC_COPY_TO_XBOX);
    WaitForCopyJobs();
    EXPECT_EQ(Messages.Questions().size(), 1u);
    EXPECT_TRUE(SameTree(LocalGames + "/Harbor", XboxGames + "/Harbor"));
}

TEST_F(IdentityUseWindow, ANameThatDoesNotFitIsOfferedWithItsOwnButtonAndLandsUnderIt)
{
    const std::string longFolder = "Harbor - The Complete Voyage Edition (Europe, Rev 2)";
    StandInConsole console({.Console = "a"});
    OpenWindow(console);
    MakeGame(LocalGames + "/" + longFolder, 0, 900);
    WriteXbe(LocalGames + "/" + longFolder + "/default.xbe", u"Harbor: Complete Voyage", 0x4D530007);
    Window->RefreshLocalList();

    struct Case {
        int Chosen;
        std::string Arrives;  // "": nothing sent
    };
    // Cancel goes first, because its check needs an Xbox folder that is still empty; the second
    // round fills it. The colon of the title arrives as an underscore, and the 23 characters fit
    // within 42.
    for (const Case& c : {Case{2, ""}, Case{0, "Harbor_ Complete Voyage"}}) {
        SCOPED_TRACE(c.Chosen);
        // New in each round, so exactly one question is expected each time.
        RecordedChoices choices;
        choices.Chosen = c.Chosen;
        Select(Window->LocalList, {longFolder});
        Click(IDC_COPY_TO_XBOX);
        WaitForCopyJobs();
        ASSERT_EQ(choices.Texts.size(), 1u);
        EXPECT_NE(choices.Texts[0].find("Name longer than 42 characters (52): " + longFolder), std::string::npos)
            << choices.Texts[0];
        EXPECT_NE(choices.Texts[0].find("\n" + longFolder + " would arrive as Harbor_ Complete Voyage\n"
                                        "Copy with the fitted names, or anyway as they are named?"),
                  std::string::npos)
            << choices.Texts[0];
        EXPECT_EQ(choices.Buttons[0], (std::vector<std::string>{"Copy with fitted names", "Copy anyway", "Cancel"}));
        if (c.Arrives.empty()) {
            EXPECT_TRUE(fs::is_empty(XboxGames));
            continue;
        }
        EXPECT_TRUE(SameTree(LocalGames + "/" + longFolder, XboxGames + "/" + c.Arrives));
        EXPECT_FALSE(fs::exists(XboxGames + "/" + longFolder));
        EXPECT_TRUE(Messages.Texts().empty());
    }
}

} // namespace
