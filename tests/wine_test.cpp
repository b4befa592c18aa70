// Runs the real month.exe under Wine: redirected to files and pipes, on a
// Windows console that Wine makes of a tmux pane, with broken standard
// outputs, and interrupted with Ctrl+C; and witnesses its Win32 calls with
// Wine's call trace. Wine takes the local time zone from TZ; its clock cannot
// be set from outside, so the month turns are checked through the month_at.exe
// helper, built on the same platform layer.
#include "child_process.h"
#include "expected_output.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string from_host(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What Wine writes on standard error about the program's calls: with the
// RelayInclude setting of the tests' prefix, its calls that put text out and
// its zone lookup (+relay), the text of each WriteConsoleW call (+console),
// and on every line the process and thread that made the call (+pid).
constexpr const char* call_trace = "+pid,+relay,+console";

std::vector<std::string> wine_environment(const std::string& zone, const std::string& debug = "-all")
{
    return {
        "PATH=" + from_host("PATH"),
        "HOME=" + from_host("HOME"),
        "WINEPREFIX=" MONTH_WINEPREFIX,
        "WINEDEBUG=" + debug,
        "WINEDLLOVERRIDES=mscoree,mshtml=", // offer no Mono or Gecko install
        "LANG=C.UTF-8",
        "TZ=" + zone,
    };
}

child_options under_wine(const std::string& program, const std::string& zone, const std::string& debug = "-all")
{
    child_options options;
    options.arguments = {MONTH_WINE, program};
    options.environment = wine_environment(zone, debug);
    return options;
}

std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Wine shows the root of the Linux file system as drive Z:.
std::string windows_path(const std::string& path)
{
    std::string windows = "Z:" + path;
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// Where a test sends the program's standard output.
enum class output_kind { file, pipe, console };

const char* describe(output_kind output)
{
    switch (output) {
    case output_kind::file:
        return "File";
    case output_kind::pipe:
        return "Pipe";
    case output_kind::console:
        return "Console";
    }
    return "?";
}

void PrintTo(output_kind output, std::ostream* out) { *out << describe(output); }

// month.exe is a 32-bit process, whose system calls carry i386 numbers: 4
// is write.
constexpr long i386_write = 4;

// A tmux server of the test's own with one pane, which Wine takes for a
// Windows console. The pane stays after its command ends, so that its
// screen and exit status can be read.
class tmux_console {
public:
    tmux_console(const std::string& command, const std::string& zone)
        : socket_(directory_.path() + "/socket"), environment_(wine_environment(zone))
    {
        // The tmux server leaves the test's process tree as a daemon, and Wine
        // starts the processes of Windows programs the same way: adopted,
        // they stay where a test may watch them.
        adopt_orphaned_descendants();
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

class RedirectedOutput : public testing::TestWithParam<std::tuple<std::string, output_kind>> {};

TEST_P(RedirectedOutput, CarriesExactlyTheCurrentMonthsTwoLines)
{
    const auto& [zone, target] = GetParam();
    child_result result;
    std::string written;
    const unsigned month = in_one_month(zone, [&] {
        child_options options = under_wine(MONTH_WINDOWS_EXE, zone);
        if (target == output_kind::file) {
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
                         testing::Combine(testing::Values<std::string>("Europe/Moscow", "America/New_York", "Australia/Sydney", "Nowhere/Unreadable"),
                                          testing::Values(output_kind::file, output_kind::pipe)),
                         [](const testing::TestParamInfo<RedirectedOutput::ParamType>& test) {
                             return test_case_name(std::get<0>(test.param) + " " + describe(std::get<1>(test.param)));
                         });

TEST(Console, ShowsTheCyrillicTextAsItStands)
{
    std::string screen;
    int status = -1;
    const unsigned month = in_one_month("UTC", [&] {
        tmux_console console("exec " MONTH_WINE " " + shell_quoted(MONTH_WINDOWS_EXE), "UTC");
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
    tmux_console console("exec " MONTH_WINE " " + shell_quoted(RAW_CONSOLE_WRITE_EXE), "UTC");
    ASSERT_EQ(console.wait_for_exit(), 0);
    const std::string screen = console.screen();

    EXPECT_NE(screen.find("January"), std::string::npos) << "the bytes never reached the console:\n" << screen;
    EXPECT_EQ(screen.find("Месяц"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("Зима"), std::string::npos) << screen;
}

// Each print reaches standard output in one Win32 call: Wine's call trace
// shows the calls themselves, with their sizes and, on a console, their
// text; strace shows what each call wrote to a file or a pipe.
namespace {

struct win32_call {
    std::string function;                 // "WriteFile", "WriteConsoleW", ...
    std::vector<unsigned long> arguments; // as the trace shows them, in hex
    std::u16string text;                  // of a WriteConsoleW call
};

std::ostream& operator<<(std::ostream& out, const std::vector<win32_call>& calls)
{
    out << calls.size() << " calls:";
    for (const win32_call& call : calls)
        out << ' ' << call.function << '(' << (call.arguments.size() > 2 ? call.arguments[2] : 0) << ')';
    return out;
}

// The text of a Wine trace string such as L"\041c\0435: May\n", to its
// closing quote.
std::u16string wine_trace_string(const std::string& text)
{
    std::u16string units;
    for (std::size_t i = 0; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] != '\\') {
            units += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
            continue;
        }
        const char escaped = text.at(++i);
        if (escaped == 'n')
            units += u'\n';
        else if (escaped == 'r')
            units += u'\r';
        else if (escaped == 't')
            units += u'\t';
        else if (escaped == '"' || escaped == '\\')
            units += static_cast<char16_t>(escaped);
        else {
            units += static_cast<char16_t>(std::stoul(text.substr(i, 4), nullptr, 16));
            i += 3;
        }
    }
    return units;
}

// The calls into Wine that the program's process made, from a call trace
// made with `call_trace`. Wine's own processes write to the same trace;
// the program's is the one that looked up the time zone.
std::vector<win32_call> program_calls(const std::string& trace)
{
    struct trace_line {
        std::string process;
        std::string what; // after "process:thread:"
    };
    std::vector<trace_line> lines;
    std::istringstream text(trace);
    for (std::string line; std::getline(text, line);) {
        const auto process_end = line.find(':');
        const auto thread_end = line.find(':', process_end + 1);
        if (thread_end != std::string::npos)
            lines.push_back({line.substr(0, process_end), line.substr(thread_end + 1)});
    }
    const std::string zone_lookup = "Call KERNEL32.GetTimeZoneInformation(";
    const auto program = std::find_if(lines.begin(), lines.end(), [&](const trace_line& line) { return line.what.rfind(zone_lookup, 0) == 0; });
    if (program == lines.end())
        return {};

    std::vector<win32_call> calls;
    const std::string call = "Call KERNEL32.";
    const std::string console_text = "trace:console:WriteConsoleW (";
    for (const trace_line& line : lines) {
        if (line.process != program->process)
            continue;
        if (line.what.rfind(call, 0) == 0 && line.what.rfind(zone_lookup, 0) != 0) {
            const auto open = line.what.find('(');
            win32_call made{line.what.substr(call.size(), open - call.size()), {}, {}};
            std::istringstream arguments(line.what.substr(open + 1, line.what.find(')') - open - 1));
            for (std::string argument; std::getline(arguments, argument, ',');)
                made.arguments.push_back(std::stoul(argument, nullptr, 16));
            calls.push_back(made);
        } else if (line.what.rfind(console_text, 0) == 0 && !calls.empty() && calls.back().function == "WriteConsoleW") {
            const auto string_start = line.what.find("L\"");
            if (string_start != std::string::npos)
                calls.back().text = wine_trace_string(line.what.substr(string_start + 2));
        }
    }
    return calls;
}

// The UTF-16 form of UTF-8 text, as a console takes it.
std::u16string utf16(const std::string& utf8)
{
    std::u16string units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8.at(i + k)) & 0x3F);
        if (code > 0xFFFF) {
            units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(code);
        }
        i += length;
    }
    return units;
}

struct witnessed_run {
    int exit_status = -1;
    std::string output;             // what reached the file or pipe; the console's screen
    std::vector<win32_call> calls;  // the program's own
    std::vector<std::string> writes; // the bytes of each write(2) to the file or pipe
    std::vector<std::string> other_writes_to_output; // any other system call that wrote there
};

// Runs `program` in UTC with standard output to a file or a pipe, under
// strace and Wine's call trace.
witnessed_run run_redirected(const std::string& program, output_kind target)
{
    temporary_directory traces;
    temporary_file file;
    pipe_ends pipe;
    child_options options = under_wine(program, "UTC", call_trace);
    // One trace file for each process and thread, so that no call is cut in
    // two by another's.
    options.arguments.insert(options.arguments.begin(),
                             {MONTH_STRACE, "-ff", "-y", "-xx", "-qq", "-s", "4096", "-e", "signal=none",
                              "-e", "trace=write,writev,pwrite64,pwritev,pwritev2,sendfile,sendmsg,sendto",
                              "-o", traces.path() + "/trace"});
    options.output = output_target::given;
    std::string output_path;
    if (target == output_kind::file) {
        options.output_descriptor = file.descriptor();
        output_path = file.path();
    } else {
        options.output_descriptor = pipe.write_end();
        struct stat pipe_status{};
        fstat(pipe.read_end(), &pipe_status);
        output_path = "pipe:[" + std::to_string(pipe_status.st_ino) + "]";
    }

    const std::string output_in_trace = '<' + as_strace_hex(output_path) + '>';

    witnessed_run run;
    const child_result result = run_child(options);
    run.exit_status = result.exit_status;
    run.calls = program_calls(result.errors);
    if (target == output_kind::file) {
        run.output = read_file(file.path());
    } else {
        pipe.close_write_end();
        run.output = read_until_closed(pipe.read_end(), std::chrono::seconds(10));
    }
    for (const auto& trace : std::filesystem::directory_iterator(traces.path())) {
        std::vector<std::string> other_lines;
        for (const traced_write& write : parse_writes(read_file(trace.path()), other_lines))
            if (write.path == output_path)
                run.writes.push_back(write.bytes);
        // The descriptor is the first argument of every call traced, and
        // the first to show what it refers to.
        for (const std::string& line : other_lines)
            if (line.find(" = ") != std::string::npos && line.find(output_in_trace) == line.find('<'))
                run.other_writes_to_output.push_back(line);
    }
    return run;
}

// Runs `program` in UTC on the console, under Wine's call trace.
witnessed_run run_on_console(const std::string& program)
{
    const temporary_directory directory;
    const std::string trace = directory.path() + "/trace";
    witnessed_run run;
    {
        tmux_console console("exec env WINEDEBUG=" + std::string(call_trace) + " " MONTH_WINE " " + shell_quoted(program) + " 2>" + shell_quoted(trace), "UTC");
        run.exit_status = console.wait_for_exit();
        run.output = console.screen();
    }
    run.calls = program_calls(read_file(trace));
    return run;
}

witnessed_run run_witnessed(const std::string& program, output_kind target)
{
    return target == output_kind::console ? run_on_console(program) : run_redirected(program, target);
}

// Whether each of the two prints of `month` went out in one call, of the
// function for that kind of output, with the exact bytes or UTF-16 units
// as its size and text, and, to a file or pipe, in one write(2) of its bytes.
testing::AssertionResult one_call_per_print(const witnessed_run& run, unsigned month, output_kind target)
{
    const bool console = target == output_kind::console;
    const std::vector<std::string> prints = {first_write(month), second_write(month)};
    if (run.calls.size() != prints.size())
        return testing::AssertionFailure() << run.calls;
    for (std::size_t i = 0; i < prints.size(); ++i) {
        const win32_call& call = run.calls[i];
        const std::u16string units = utf16(prints[i]);
        const std::size_t size = console ? units.size() : prints[i].size();
        if (call.function != (console ? "WriteConsoleW" : "WriteFile") || call.arguments.size() < 3 || call.arguments[2] != size)
            return testing::AssertionFailure() << "print " << i + 1 << " of " << size << (console ? " units" : " bytes") << " went out as " << run.calls;
        if (console && call.text != units)
            return testing::AssertionFailure() << "print " << i + 1 << " went to the console as other text";
    }
    if (!console && run.writes != prints)
        return testing::AssertionFailure() << "the prints reached the output in " << run.writes.size() << " writes";
    if (!run.other_writes_to_output.empty())
        return testing::AssertionFailure() << "other system calls wrote to the output: " << run.other_writes_to_output.front();
    return testing::AssertionSuccess();
}

} // namespace

class WitnessedCalls : public testing::TestWithParam<output_kind> {};

TEST_P(WitnessedCalls, OneCallPerPrintOfTheExactText)
{
    witnessed_run run;
    const unsigned month = in_one_month("UTC", [&] { run = run_witnessed(MONTH_WINDOWS_EXE, GetParam()); });

    EXPECT_EQ(run.exit_status, 0);
    if (GetParam() == output_kind::console)
        EXPECT_NE(run.output.find(expected_output(month)), std::string::npos) << run.output;
    else
        EXPECT_EQ(run.output, expected_output(month));
    EXPECT_TRUE(one_call_per_print(run, month, GetParam()));
}

// The check above means something only if it fails on a program that puts
// out the same text in more calls: two WriteFile calls a print, or one
// WriteConsoleW call a character.
TEST_P(WitnessedCalls, WouldSeeAPrintSplitIntoPieces)
{
    witnessed_run run;
    const unsigned month = in_one_month("UTC", [&] { run = run_witnessed(SPLIT_WRITES_EXE, GetParam()); });

    EXPECT_EQ(run.exit_status, 0);
    const std::size_t pieces = GetParam() == output_kind::console ? utf16(expected_output(month)).size() : 4;
    EXPECT_EQ(run.calls.size(), pieces) << run.calls;
    if (GetParam() == output_kind::console) {
        EXPECT_NE(run.output.find(expected_output(month)), std::string::npos) << run.output;
    } else {
        EXPECT_EQ(run.output, expected_output(month));
        EXPECT_EQ(run.writes.size(), pieces);
    }
    EXPECT_FALSE(one_call_per_print(run, month, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Outputs, WitnessedCalls,
                         testing::Values(output_kind::file, output_kind::pipe, output_kind::console),
                         [](const testing::TestParamInfo<output_kind>& test) { return std::string(describe(test.param)); });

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
    child_options options = under_wine(LAUNCHER_EXE, "UTC");
    options.arguments.insert(options.arguments.end(), {GetParam(), windows_path(MONTH_WINDOWS_EXE)});
    const child_result result = run_child(options);

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, "");
}

INSTANTIATE_TEST_SUITE_P(Handles, BadHandleUnderWine, testing::Values("null-output", "invalid-output"),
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

// A Ctrl+C on the console while month.exe is blocked in its first write, to
// a FIFO that the test holds full. The pane's shell opens the FIFO for the
// command; its standard error goes to a file.
namespace {

struct blocked_on_console {
    temporary_directory directory;
    std::string fifo = directory.path() + "/output";
    std::string errors = directory.path() + "/errors";
    int held = -1; // the FIFO, open for reading and writing
    long filled = 0;
    std::optional<tmux_console> console;

    // Runs `command`, a Windows program and its arguments, under Wine.
    explicit blocked_on_console(const std::string& command)
    {
        if (mkfifo(fifo.c_str(), 0600) != 0 || (held = open(fifo.c_str(), O_RDWR | O_CLOEXEC)) < 0)
            throw std::runtime_error("cannot make " + fifo);
        filled = fill_pipe(held);
        console.emplace("exec " MONTH_WINE " " + command + " >" + shell_quoted(fifo) + " 2>" + shell_quoted(errors), "UTC");
    }
    blocked_on_console(const blocked_on_console&) = delete;
    blocked_on_console& operator=(const blocked_on_console&) = delete;
    ~blocked_on_console()
    {
        console.reset();
        if (held >= 0)
            close(held);
    }

    // month.exe's process, once it is blocked in its first write; -1 if
    // that is not so within `time_limit`.
    pid_t blocked_writer(std::chrono::seconds time_limit = std::chrono::seconds(60))
    {
        return wait_for_write_to(i386_write, held, time_limit);
    }

    // Everything written to the FIFO, read until every writer has closed it.
    std::string drain()
    {
        const int reader = open(fifo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (reader < 0)
            throw std::runtime_error("cannot read " + fifo);
        fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
        close(held);
        held = -1;
        std::string text = read_until_closed(reader, std::chrono::seconds(60));
        close(reader);
        return text;
    }
};

} // namespace

TEST(InterruptUnderWine, CtrlCWhileBlockedOnAFullPipeEndsWithStatusTwoAndNoMessage)
{
    blocked_on_console run(shell_quoted(MONTH_WINDOWS_EXE));
    ASSERT_NE(run.blocked_writer(), -1) << "month.exe never blocked in its first write";

    run.console->press_ctrl_c();
    const int status = run.console->wait_for_exit();

    EXPECT_EQ(status, 2);
    EXPECT_EQ(read_file(run.errors), "");
    EXPECT_EQ(bytes_waiting(run.held), run.filled) << "month.exe wrote after the interrupt";
}

// As cmd's "start /b" starts a program: with Ctrl+C ignored, which Windows
// hands on to it. The launcher tells when the Ctrl+C has reached the
// console's processes; a month.exe that took it would end at that moment.
TEST(InterruptUnderWine, IgnoredByTheParentStaysIgnored)
{
    const std::string reached = "launcher: Ctrl+C\n"; // what the launcher says of it
    std::string drained;
    int status = -1;
    std::string errors;
    long filled = 0;
    const unsigned month = in_one_month("UTC", [&] {
        blocked_on_console run(shell_quoted(LAUNCHER_EXE) + " ctrl-c-ignored " + shell_quoted(windows_path(MONTH_WINDOWS_EXE)));
        const pid_t month_exe = run.blocked_writer();
        ASSERT_NE(month_exe, -1) << "month.exe never blocked in its first write";

        run.console->press_ctrl_c();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (read_file(run.errors) != reached && std::chrono::steady_clock::now() < deadline)
            usleep(20000);
        ASSERT_EQ(read_file(run.errors), reached) << "the Ctrl+C never reached the console's processes";
        // It reaches each of them on a thread of its own, in no set order:
        // a moment more for a month.exe that took it to end.
        usleep(500000);
        EXPECT_EQ(run.blocked_writer(std::chrono::seconds(5)), month_exe) << "month.exe did not outlast the Ctrl+C";

        filled = run.filled;
        drained = run.drain();
        status = run.console->wait_for_exit();
        errors = read_file(run.errors);
    });

    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, reached); // and nothing from month.exe
    ASSERT_GE(drained.size(), static_cast<std::size_t>(filled));
    EXPECT_EQ(drained.substr(static_cast<std::size_t>(filled)), expected_output(month));
}

// A 32-bit console program for x86 that needs nothing beyond what every
// Windows has: the C++ run time, libgcc and winpthreads are linked in.
TEST(WindowsLinkage, Pe32ConsoleProgramImportingOnlySystemDlls)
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
    // Windows before 8 has no such function, and would not load the program.
    EXPECT_EQ(result.output.find("GetSystemTimePreciseAsFileTime"), std::string::npos);
    EXPECT_NE(result.output.find("GetSystemTimeAsFileTime"), std::string::npos);
}

TEST(WindowsLinkage, CarriesNoExceptionMachinery)
{
    expect_no_exception_machinery(MONTH_MINGW_NM, MONTH_WINDOWS_EXE);
}
