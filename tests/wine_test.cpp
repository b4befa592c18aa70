// Runs the real month.exe under Wine: redirected to files and pipes, on a
// Windows console that Wine makes of a tmux pane, with broken standard
// outputs, and interrupted with Ctrl+C. Wine takes the local time zone from
// TZ; its clock cannot be set from outside, so the month turns are checked
// through the month_at.exe helper, built on the same platform layer.
#include "child_process.h"
#include "expected_output.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string from_host(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::vector<std::string> wine_environment(const std::string& zone)
{
    return {
        "PATH=" + from_host("PATH"),
        "HOME=" + from_host("HOME"),
        "WINEPREFIX=" MONTH_WINEPREFIX,
        "WINEDEBUG=-all",
        "WINEDLLOVERRIDES=mscoree,mshtml=", // offer no Mono or Gecko install
        "LANG=C.UTF-8",
        "TZ=" + zone,
    };
}

child_options under_wine(const std::string& program, const std::string& zone)
{
    child_options options;
    options.arguments = {MONTH_WINE, program};
    options.environment = wine_environment(zone);
    return options;
}

std::string quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A tmux server of the test's own with one pane, which Wine takes for a
// Windows console. The pane stays after its command ends, so that its
// screen and exit status can be read.
class tmux_console {
public:
    tmux_console(const std::string& command, const std::string& zone)
        : socket_(directory_.path() + "/socket"), environment_(wine_environment(zone))
    {
        const std::string config = directory_.path() + "/tmux.conf";
        std::FILE* file = std::fopen(config.c_str(), "w");
        if (!file)
            throw std::runtime_error("cannot write " + config);
        std::fputs("set -g remain-on-exit on\n", file);
        std::fclose(file);
        tmux({"-f", config, "new-session", "-d", "-x", "100", "-y", "30", command});
    }
    tmux_console(const tmux_console&) = delete;
    tmux_console& operator=(const tmux_console&) = delete;
    ~tmux_console() { run_tmux({"kill-server"}); }

    pid_t pane_pid() { return static_cast<pid_t>(std::stol(tmux({"display-message", "-p", "#{pane_pid}"}))); }

    void press_ctrl_c() { tmux({"send-keys", "C-c"}); }

    // The exit status of the pane's command, once it has ended; -1 if it is
    // still running after the time limit.
    int wait_for_exit()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (tmux({"display-message", "-p", "#{pane_dead}"}) == "1\n")
                return std::stoi(tmux({"display-message", "-p", "#{pane_dead_status}"}));
            usleep(20000);
        }
        return -1;
    }

    // The whole pane, its history included.
    std::string screen() { return tmux({"capture-pane", "-p", "-S", "-"}); }

private:
    child_result run_tmux(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {MONTH_TMUX, "-u", "-S", socket_});
        child_options options;
        options.arguments = std::move(arguments);
        options.environment = environment_;
        return run_child(options);
    }

    std::string tmux(std::vector<std::string> arguments)
    {
        const child_result result = run_tmux(std::move(arguments));
        if (result.exit_status != 0)
            throw std::runtime_error("tmux failed: " + result.errors);
        return result.output;
    }

    temporary_directory directory_;
    std::string socket_;
    std::vector<std::string> environment_;
};

} // namespace

struct redirection {
    const char* name;
    bool to_file; // else a pipe
};

void PrintTo(const redirection& target, std::ostream* out) { *out << target.name; }

class RedirectedOutput : public testing::TestWithParam<std::tuple<const char*, redirection>> {};

TEST_P(RedirectedOutput, CarriesExactlyTheCurrentMonthsTwoLines)
{
    const auto& [zone, target] = GetParam();
    child_result result;
    std::string written;
    const unsigned month = in_one_month(zone, [&] {
        child_options options = under_wine(MONTH_WINDOWS_EXE, zone);
        if (target.to_file) {
            temporary_file file;
            options.output = output_target::given;
            options.output_descriptor = file.descriptor();
            result = run_child(options);
            written = read_file(file.path());
        } else {
            result = run_child(options);
            written = result.output;
        }
    });

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(written, expected_output(month)); // no carriage return, no byte-order mark
}

INSTANTIATE_TEST_SUITE_P(Zones, RedirectedOutput,
                         testing::Combine(testing::Values("Europe/Moscow", "America/New_York", "Australia/Sydney", "Nowhere/Unreadable"),
                                          testing::Values(redirection{"File", true}, redirection{"Pipe", false})),
                         [](const testing::TestParamInfo<RedirectedOutput::ParamType>& test) {
                             return test_case_name(std::string(std::get<0>(test.param)) + " " + std::get<1>(test.param).name);
                         });

TEST(Console, ShowsTheCyrillicTextAsItStands)
{
    std::string screen;
    int status = -1;
    const unsigned month = in_one_month("UTC", [&] {
        tmux_console console("exec " MONTH_WINE " " + quoted(MONTH_WINDOWS_EXE), "UTC");
        status = console.wait_for_exit();
        screen = console.screen();
    });

    EXPECT_EQ(status, 0);
    EXPECT_NE(screen.find(expected_output(month)), std::string::npos) << screen;
}

// The check above means something only if this console shows UTF-8 bytes
// written as they are as other characters.
TEST(Console, ShowsUtf8BytesWrittenWithoutTheConsoleApiAsOtherCharacters)
{
    tmux_console console("exec " MONTH_WINE " " + quoted(RAW_CONSOLE_WRITE_EXE), "UTC");
    ASSERT_EQ(console.wait_for_exit(), 0);
    const std::string screen = console.screen();

    EXPECT_NE(screen.find("January"), std::string::npos) << "the bytes never reached the console:\n" << screen;
    EXPECT_EQ(screen.find("Месяц"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Зима"), std::string::npos) << screen;
}

class BrokenOutputUnderWine : public testing::TestWithParam<broken_output> {};

TEST_P(BrokenOutputUnderWine, ExitsWithStatusZeroAndSaysNothing)
{
    child_options options = under_wine(MONTH_WINDOWS_EXE, "UTC");
    broken_output_setup setup(GetParam(), options);
    const child_result result = run_child(options);

    EXPECT_CLEAN_EXIT(result);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenOutputUnderWine,
                         testing::Values(broken_output::closed, broken_output::full_device, broken_output::pipe_without_reader),
                         [](const testing::TestParamInfo<broken_output>& test) { return std::string(describe(test.param)); });

// Handles that Windows itself can hand a program for standard output: none
// at all, and one that is not valid.
class BadHandleUnderWine : public testing::TestWithParam<const char*> {};

TEST_P(BadHandleUnderWine, ExitsWithStatusZeroAndSaysNothing)
{
    // Wine shows the root of the Linux file system as drive Z:.
    std::string windows_path = std::string("Z:") + MONTH_WINDOWS_EXE;
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    child_options options = under_wine(RUN_WITH_BAD_OUTPUT_EXE, "UTC");
    options.arguments.insert(options.arguments.end(), {GetParam(), windows_path});
    const child_result result = run_child(options);

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, "");
}

INSTANTIATE_TEST_SUITE_P(Handles, BadHandleUnderWine, testing::Values("null", "invalid"),
                         [](const testing::TestParamInfo<const char*>& test) { return test_case_name(test.param); });

class MonthTurnUnderWine : public testing::TestWithParam<month_turn> {};

TEST_P(MonthTurnUnderWine, TheLocalDateDecides)
{
    const month_turn& turn = GetParam();
    child_options options = under_wine(MONTH_AT_EXE, turn.zone);
    options.arguments.push_back(std::to_string(turn.instant));
    const child_result result = run_child(options);

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, std::string(report_for(turn.local_month).month_name) + "\n") << turn.what << " (" << turn.zone << ")";
}

INSTANTIATE_TEST_SUITE_P(Zones, MonthTurnUnderWine, testing::ValuesIn(month_turns),
                         [](const testing::TestParamInfo<month_turn>& test) { return test_case_name(test.param.what); });

TEST(InterruptUnderWine, CtrlCWhileBlockedOnAFullPipeEndsWithStatusTwoAndNoMessage)
{
    // The pane's shell opens the FIFO for month.exe; the test holds it open
    // for reading and writing, and full.
    const temporary_directory directory;
    const std::string fifo = directory.path() + "/output";
    const std::string errors = directory.path() + "/errors";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int held = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const long filled = fill_pipe(held);

    int status = -1;
    {
        tmux_console console("exec " MONTH_WINE " " + quoted(MONTH_WINDOWS_EXE) + " >" + quoted(fifo) + " 2>" + quoted(errors), "UTC");
        // month.exe is a 32-bit process, whose system calls carry i386
        // numbers: 4 is write.
        constexpr long i386_write = 4;
        ASSERT_TRUE(wait_for_system_call(console.pane_pid(), i386_write, std::chrono::seconds(60)))
            << "month.exe never blocked in its first write";

        console.press_ctrl_c();
        status = console.wait_for_exit();
    }

    EXPECT_EQ(status, 2);
    EXPECT_EQ(read_file(errors), "");
    EXPECT_EQ(bytes_waiting(held), filled) << "month.exe wrote after the interrupt";
    close(held);
}

// A 32-bit console program for x86 that needs nothing beyond what every
// Windows has: the C++ run time, libgcc and winpthreads are linked in.
TEST(Linkage, Pe32ConsoleProgramImportingOnlySystemDlls)
{
    child_options options;
    options.arguments = {MONTH_MINGW_OBJDUMP, "--file-headers", "--private-headers", MONTH_WINDOWS_EXE};
    options.environment = {"LANG=C"};
    const child_result result = run_child(options);
    ASSERT_EQ(result.exit_status, 0) << result.errors;

    EXPECT_NE(result.output.find("architecture: i386,"), std::string::npos);
    EXPECT_NE(result.output.find("(PE32)"), std::string::npos);
    EXPECT_NE(result.output.find("(Windows CUI)"), std::string::npos);
    std::vector<std::string> imported;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find("DLL Name: "); at != std::string::npos)
            imported.push_back(line.substr(at + 10));
    EXPECT_EQ(imported, (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
}
