// Going on with a transfer cut short: SIZE, REST before RETR and STOR, and
// APPE, on servers that do them and on servers that refuse them or (like
// console B's) take REST and still write an upload from its start.

#include "platform/inet/FtpConnection.h"
#include "platform/inet/InternetException.h"
#include "platform/inet/InternetFile.h"
#include "platform/inet/InternetSession.h"
#include "platform/inet/InternetTimeouts.h"
#include "tests/harness/FtpTestServer.h"
#include "tests/harness/TestTimeouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using namespace std::chrono_literals;

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>((i * 131 + (i >> 13)) & 0xFF);
    return text;
}

std::string ReadAll(InternetFile& file)
{
    std::string content;
    char buffer[8192];
    while (size_t got = file.Read(buffer, sizeof buffer))
        content.append(buffer, got);
    file.Close();
    return content;
}

// What an upload that goes on after the bytes already there does.
enum class Upload {
    Resumes,   // written after them
    Refused,   // refused (OpenFileAt gives nothing), the file untouched
    FromStart, // taken, but the file is written anew from its start
};

struct ResumeCase {
    const char* Name;
    std::function<std::unique_ptr<FtpTestServer>()> Make;
    bool Size;           // SIZE answers
    bool Restart;        // a download restarts at an offset
    Upload RestartedStor;
    Upload Append;
};

void PrintTo(const ResumeCase& row, std::ostream* out) { *out << row.Name; }

class ResumeTest : public ::testing::TestWithParam<ResumeCase> {
protected:
    void SetUp() override
    {
        Server = GetParam().Make();
        InternetSession session;
        Connection = session.GetFtpConnection(Server->Address(), Server->User(), Server->Password());
        ASSERT_TRUE(Connection->SetCurrentDirectory(Server->RemotePath("")));
    }

    ScopedInternetTimeouts Timeouts{PatientTimeouts()};
    std::unique_ptr<FtpTestServer> Server;
    std::unique_ptr<FtpConnection> Connection;
    const std::string Whole = Pattern(300000);
};

TEST_P(ResumeTest, SizeOfAFile)
{
    WriteTextFile(Server->Root() + "/game.bin", Whole);
    WriteSparseFile(Server->Root() + "/big.iso", 5368709121ull);
    MakeFolders(Server->Root() + "/folder");
    if (GetParam().Size) {
        EXPECT_EQ(Connection->GetFileSize("game.bin"), 300000u);
        EXPECT_EQ(Connection->GetFileSize("big.iso"), 5368709121ull);
    } else {
        EXPECT_EQ(Connection->GetFileSize("game.bin"), std::nullopt);
    }
    EXPECT_EQ(Connection->GetFileSize("missing.bin"), std::nullopt);
    EXPECT_TRUE(Connection->IsUsable());
    EXPECT_EQ(ReadAll(*Connection->OpenFile("game.bin", FtpAccess::Read)), Whole) << "replies out of step";
}

TEST_P(ResumeTest, DownloadFromAnOffset)
{
    WriteTextFile(Server->Root() + "/game.bin", Whole);
    for (uint64_t offset : {uint64_t(1), uint64_t(8192), uint64_t(299999), uint64_t(300000)}) {
        auto file = Connection->OpenFileAt("game.bin", FtpAccess::Read, offset);
        if (!GetParam().Restart) {
            EXPECT_EQ(file, nullptr) << offset;
            continue;
        }
        ASSERT_NE(file, nullptr) << offset;
        EXPECT_TRUE(ReadAll(*file) == Whole.substr(offset)) << offset;
    }
    // Whatever the server did with REST, a whole download still works.
    EXPECT_TRUE(ReadAll(*Connection->OpenFileAt("game.bin", FtpAccess::Read, 0)) == Whole);
}

TEST_P(ResumeTest, UploadFromAnOffsetAndAppend)
{
    const size_t arrived = 100000;
    for (FtpAccess access : {FtpAccess::Write, FtpAccess::Append}) {
        std::string name = access == FtpAccess::Write ? "restarted.bin" : "appended.bin";
        Upload expected = access == FtpAccess::Write ? GetParam().RestartedStor : GetParam().Append;
        WriteTextFile(Server->Root() + "/" + name, Whole.substr(0, arrived));
        std::unique_ptr<InternetFile> file;
        try {
            file = Connection->OpenFileAt(name, access, arrived);
        } catch (const InternetException& error) {
            // APPE has no empty answer: a refusal is the server's reply.
            EXPECT_EQ(access, FtpAccess::Append) << error.GetErrorMessage();
        }
        std::string there = ReadWholeFile(Server->Root() + "/" + name);
        if (expected == Upload::Refused) {
            EXPECT_EQ(file, nullptr) << name;
            EXPECT_TRUE(there == Whole.substr(0, arrived)) << name << ": the file was touched";
            continue;
        }
        ASSERT_NE(file, nullptr) << name;
        file->Write(Whole.data() + arrived, Whole.size() - arrived);
        file->Close();
        there = ReadWholeFile(Server->Root() + "/" + name);
        if (expected == Upload::Resumes)
            EXPECT_TRUE(there == Whole) << name << ": " << there.size() << " bytes";
        else
            EXPECT_EQ(there.size(), Whole.size() - arrived) << name << ": the size shows it was written anew";
    }
    EXPECT_TRUE(Connection->IsUsable());
    Connection->OpenFile("after.bin", FtpAccess::Write)->Close();
    EXPECT_TRUE(PathExists(Server->Root() + "/after.bin")) << "replies out of step";
}

StandInOptions WithRefusedRest()
{
    StandInOptions options;
    options.RefuseRest = true;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ResumeTest,
    ::testing::Values(
        // Debian's proftpd takes REST, and refuses a STOR after it and APPE
        // (AllowStoreRestart off).
        ResumeCase{"proftpd", [] { return std::make_unique<ProftpdServer>(); }, true, true, Upload::Refused,
                   Upload::Refused},
        // The same with AllowStoreRestart on (the benchmark of broken links
        // runs against it).
        ResumeCase{"proftpd_store_restart", [] { return std::make_unique<ProftpdServer>(true); }, true, true,
                   Upload::Resumes, Upload::Resumes},
        ResumeCase{"vsftpd", [] { return std::make_unique<VsftpdServer>(); }, true, true, Upload::Resumes,
                   Upload::Resumes},
        ResumeCase{"standin", [] { return std::make_unique<StandInConsole>(); }, true, true, Upload::Resumes,
                   Upload::Resumes},
        ResumeCase{"standin_without_rest", [] { return std::make_unique<StandInConsole>(WithRefusedRest()); }, true,
                   false, Upload::Refused, Upload::Resumes},
        ResumeCase{"console_a", [] { return MakeFtpTestServer("console-a"); }, false, true, Upload::Resumes,
                   Upload::Resumes},
        ResumeCase{"console_b", [] { return MakeFtpTestServer("console-b"); }, true, true, Upload::FromStart,
                   Upload::FromStart}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
