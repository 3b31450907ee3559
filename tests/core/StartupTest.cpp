#include "core/Startup.h"

#include "Fixture.h"
#include "console/DosServices.h"
#include "console/TextConsole.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <limits>
#include <regex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A failed allocation must come back as null under AddressSanitizer too, as it does without.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

class StartupTest : public DirectoryTest {
  protected:
    // Starts the program on the user's screen with the cursor at (column, row).
    HeadlessResult RunOnUserScreen(int column, int row)
    {
        Pc.TextScreen = UserScreen();
        Pc.CursorColumn = column;
        Pc.CursorRow = row;
        return RunHeadless(RunProgram);
    }

    // Checks one of the two handled failures: the message where the cursor stood, in the
    // colours of that cell (blink dropped), a line end, the beep, the cursor on again.
    void ExpectFailure(const HeadlessResult& result, const std::string& message, int exit_code)
    {
        EXPECT_EQ(result.ExitCode, exit_code);
        EXPECT_EQ(std::ranges::count(Headless.Calls, "TakeScreen"), 0);
        EXPECT_EQ(Headless.TextOutput, message + "\r\n");
        ScreenCells expected = UserScreen();
        const int start = (7 - 1) * RowBytes + (5 - 1) * 2;
        const std::uint8_t attribute = expected[start + 1] & 0x7F;
        for (std::size_t i = 0; i < message.size(); ++i) {
            expected[start + i * 2] = static_cast<std::uint8_t>(message[i]);
            expected[start + i * 2 + 1] = attribute;
        }
        EXPECT_EQ(ScreenText(Pc.TextScreen), ScreenText(expected));
        EXPECT_EQ(Pc.TextScreen, expected) << "colours";
        EXPECT_EQ(GetCursorColumn(), 1);
        EXPECT_EQ(GetCursorRow(), 8);
        EXPECT_TRUE(CursorVisible());
        ASSERT_EQ(Headless.Sounds.size(), 2u);
        EXPECT_EQ(Headless.Sounds[0].Kind, SoundKind::Tone);
        EXPECT_EQ(Headless.Sounds[0].FrequencyHz, 1000);
        EXPECT_EQ(Headless.Sounds[1].Kind, SoundKind::Silence);
        EXPECT_EQ(Headless.Sounds[1].TimeNs - Headless.Sounds[0].TimeNs, 100'000'000);
        EXPECT_TRUE(Headless.StandardOutput.empty());
        // The cursor is hidden from the start, through the message, and shown again last.
        const std::vector<std::string> calls = {"Start",
                                                "WriteText cursor off",
                                                "WriteText cursor off",
                                                "Tone 1000",
                                                "Delay 100",
                                                "Silence",
                                                "Exit " + std::to_string(exit_code) + " cursor on"};
        EXPECT_EQ(Headless.Calls, calls);
    }
};

TEST_F(StartupTest, MissingFileShowsItsMessageBeepsAndExits205)
{
    ExpectFailure(RunOnUserScreen(5, 7), "VESK-01.DAT File Missing", 205);
}

TEST_F(StartupTest, FileWithoutEveryMarkerShowsItsMessageBeepsAndExits215)
{
    WriteFile("VESK-01.DAT", "***-[nfo\r\n***-[cool\r\nmore\r\n");
    ExpectFailure(RunOnUserScreen(5, 7), "VESK-01.DAT File Invalid", 215);
}

TEST_F(StartupTest, MessageTakesTheColoursUnderTheCursorWithoutBlink)
{
    Pc.TextScreen[1] = 0x9E;  // blinking yellow on blue at (1,1)
    RunHeadless(RunProgram);
    EXPECT_EQ(AttributeAt(1, 1), 0x1E);
    EXPECT_EQ(AttributeAt(24, 1), 0x1E);
    EXPECT_EQ(AttributeAt(25, 1), 0x07);
}

TEST_F(StartupTest, NoOrdinaryFileOfThatNameIsAMissingFile)
{
    // A directory or a FIFO is no data file; the FIFO must not make the program wait.
    std::filesystem::create_directory("VESK-01.DAT");
    EXPECT_EQ(RunHeadless(RunProgram).ExitCode, 205);
    std::filesystem::remove("VESK-01.DAT");
    ASSERT_EQ(mkfifo("VESK-01.DAT", 0644), 0);
    VeskTest::SetUp();
    EXPECT_EQ(RunHeadless(RunProgram).ExitCode, 205);
    EXPECT_EQ(Headless.TextOutput, "VESK-01.DAT File Missing\r\n");
}

TEST_F(StartupTest, GoodFileLeadsToTheMenuAndTheUserScreenComesBack)
{
    WriteFile("vesk-01.dat", MinimalDataFile());  // DOS names ignore case
    QueueKeys({EscapeKey});
    HeadlessResult result = RunOnUserScreen(12, 7);
    EXPECT_EQ(result.ExitCode, 205);
    EXPECT_EQ(std::ranges::count(Headless.Calls, "TakeScreen"), 1);
    EXPECT_TRUE(Headless.TextOutput.empty());
    EXPECT_TRUE(Headless.Sounds.empty());
    EXPECT_EQ(State.MenuRow, FirstSectionId);
    EXPECT_EQ(State.LineStore, nullptr);
    EXPECT_EQ(State.PageBuffer, nullptr);
    EXPECT_EQ(Pc.TextScreen, UserScreen());
    EXPECT_EQ(GetCursorColumn(), 12);
    EXPECT_EQ(GetCursorRow(), 7);
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(Pc.Palette, StandardPalette());
    // The screen is taken once, and the cursor the mode set showed is hidden again before the
    // menu writes anything.
    const std::vector<std::string> calls = {"Start", "TakeScreen", "Exit 205 cursor on"};
    EXPECT_EQ(Headless.Calls, calls);
}

TEST_F(StartupTest, CtrlCWhileTextGoesToTheConsoleEndsWith255AndNoMessage)
{
    // The way out of the menu resets the ANSI colours through the console, which looks for
    // a waiting Ctrl-C as DOS does.
    WriteFile("VESK-01.DAT", MinimalDataFile());
    QueueKeys({EscapeKey, CtrlCKey});
    HeadlessResult result = RunOnUserScreen(12, 7);
    EXPECT_EQ(result.ExitCode, 255);
    EXPECT_TRUE(Headless.StandardOutput.empty());
    EXPECT_TRUE(Headless.Keys.empty());
}

TEST_F(StartupTest, NoMemoryForABufferEndsWithRunTimeError203)
{
    HeadlessResult result =
        RunHeadless([] { AllocateBytes(std::numeric_limits<std::size_t>::max() / 2, nullptr); });
    EXPECT_EQ(result.ExitCode, 203);
    EXPECT_EQ(Headless.StandardOutput.substr(0, 21), "Runtime error 203 at ");
}

// Runs the program in a child process that cannot read VESK-01.DAT (as root, the child gives
// up its privileges first, since root reads any file), and gives back its exit code and
// what it printed.
std::pair<int, std::string> RunWithUnreadableFile()
{
    int output[2];
    if (pipe(output) != 0) {
        return {-1, "pipe failed"};
    }
    pid_t child = fork();
    if (child == 0) {
        close(output[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(100);
        }
        HeadlessResult result = RunHeadless(RunProgram);
        ssize_t written =
            write(output[1], Headless.StandardOutput.data(), Headless.StandardOutput.size());
        _exit(written < 0 ? 101 : result.ExitCode);
    }
    close(output[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, printed};
}

TEST_F(StartupTest, UnreadableFileEndsWithRunTimeError5)
{
    WriteFile("VESK-01.DAT", MinimalDataFile());
    chmod("VESK-01.DAT", 0);
    chmod(Directory.c_str(), 0755);
    auto [exit_code, printed] = RunWithUnreadableFile();
    EXPECT_EQ(exit_code, 5);
    std::smatch place;
    ASSERT_TRUE(std::regex_match(
        printed, place, std::regex("Runtime error 005 at ([0-9A-F]{4}):([0-9A-F]{4})\\.\n")))
        << printed;
    // The place names the line of the failing call in the program's own source.
    std::string command = "addr2line -e /proc/" + std::to_string(getpid()) + "/exe 0x" +
                          place[1].str() + place[2].str() + " 2>/dev/null";
    FILE* lookup = popen(command.c_str(), "r");
    if (lookup == nullptr) {
        GTEST_SKIP() << "addr2line cannot run here";
    }
    char line[512] = {};
    bool answered = std::fgets(line, sizeof line, lookup) != nullptr;
    pclose(lookup);
    if (!answered) {
        GTEST_SKIP() << "addr2line is not installed";
    }
    // A build without debug information (CMake's plain Release) has no line table to ask.
    if (std::string_view(line).starts_with("??")) {
        GTEST_SKIP() << "the test binary has no line table: built without -g";
    }
    EXPECT_NE(std::string(line).find("DataFile.cpp"), std::string::npos) << line;
}

}  // namespace
