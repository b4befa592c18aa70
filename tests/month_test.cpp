// Runs the built month as a user would, with the clock set by libfaketime
// and the zone by TZ, and checks its bytes, its standard error and its exit
// status.
#include "child_process.h"
#include "expected_output.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The environment of a run at a fixed instant in a given zone. libfaketime
// would read a calendar date in the zone under test, so the instant goes in
// as seconds since the epoch.
std::vector<std::string> environment_at(std::time_t instant, const std::string& zone)
{
    return {
        "TZ=" + zone,
        "LD_PRELOAD=" MONTH_FAKETIME_LIBRARY,
        "FAKETIME_FMT=%s",
        "FAKETIME=" + std::to_string(instant),
    };
}

child_options month_at(std::time_t instant, const std::string& zone = "UTC")
{
    child_options options;
    options.arguments = {MONTH_EXECUTABLE};
    options.environment = environment_at(instant, zone);
    return options;
}

// Noon UTC on the 15th of a month of 2026: the same month in every zone.
std::time_t mid_month(unsigned month) { return utc_seconds(2026, month, 15, 12, 0, 0); }

} // namespace

class EveryMonth : public testing::TestWithParam<unsigned> {};

TEST_P(EveryMonth, WritesItsNameAndSeasonInTwoLines)
{
    const unsigned month = GetParam();
    const child_result result = run_child(month_at(mid_month(month)));

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, expected_output(month));
    EXPECT_EQ(result.output.size(), report_for(month).first_write_size + report_for(month).second_write_size);
}

INSTANTIATE_TEST_SUITE_P(Months, EveryMonth, testing::Range(1u, 13u),
                         [](const testing::TestParamInfo<unsigned>& test) { return std::string(report_for(test.param).month_name); });

class MonthTurn : public testing::TestWithParam<month_turn> {};

TEST_P(MonthTurn, TheLocalDateDecides)
{
    const month_turn& turn = GetParam();
    const child_result result = run_child(month_at(turn.instant, turn.zone));

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, expected_output(turn.local_month)) << turn.what << " (" << turn.zone << ")";
}

INSTANTIATE_TEST_SUITE_P(Zones, MonthTurn, testing::ValuesIn(month_turns),
                         [](const testing::TestParamInfo<month_turn>& test) { return test_case_name(test.param.what); });

TEST(MonthTurn, AZoneFileThatIsNotOneCountsAsUtc)
{
    temporary_file zone_file;
    ASSERT_EQ(write(zone_file.descriptor(), "not a zone file\n", 16), 16);
    const child_result result = run_child(month_at(utc_seconds(2026, 11, 30, 22, 30, 0), ":" + zone_file.path()));

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, expected_output(11));
}

TEST(RedirectedToAFile, HoldsExactlyTheTwoLines)
{
    struct expectation {
        unsigned month;
        std::size_t size;
    };
    for (const expectation& expected : {expectation{1, 50}, expectation{5, 48}, expectation{9, 54}}) {
        SCOPED_TRACE(report_for(expected.month).month_name);
        temporary_file file;
        child_options options = month_at(mid_month(expected.month));
        options.output = output_target::given;
        options.output_descriptor = file.descriptor();
        const child_result result = run_child(options);

        EXPECT_CLEAN_EXIT(result);
        const std::string written = read_file(file.path());
        EXPECT_EQ(written.size(), expected.size);
        EXPECT_EQ(written, expected_output(expected.month));
        EXPECT_EQ(written.find('\r'), std::string::npos);
        EXPECT_NE(written.rfind("\xEF\xBB\xBF", 0), 0u) << "starts with a byte-order mark";
    }
}

// Where standard output cannot take the bytes, the run still ends normally
// and says nothing.
namespace {

// libfaketime keeps a descriptor of its own open, and with descriptor 1
// closed it would take that one: with a closed standard output, month runs
// on the real clock.
void keep_real_clock_if_closed(broken_output kind, child_options& options)
{
    if (kind == broken_output::closed)
        options.environment = {"TZ=UTC"};
}

} // namespace

class BrokenOutput : public testing::TestWithParam<broken_output> {};

TEST_P(BrokenOutput, ExitsWithStatusZeroAndSaysNothing)
{
    child_options options = month_at(mid_month(1));
    keep_real_clock_if_closed(GetParam(), options);
    broken_output_setup setup(GetParam(), options);
    const child_result result = run_child(options);

    EXPECT_CLEAN_EXIT(result);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenOutput,
                         testing::Values(broken_output::closed, broken_output::full_device, broken_output::pipe_without_reader),
                         [](const testing::TestParamInfo<broken_output>& test) { return describe(test.param); });

// strace shows the system calls themselves: each line of output leaves in
// one write of its own, and a failed first write does not stop the second.
namespace {

struct traced_write {
    int descriptor;
    std::string bytes;
    std::string outcome; // what strace shows after " = "
};

// Parses strace lines such as  1234  write(1, "\x4d\x65", 2) = 2  written
// with -f and -xx.
std::vector<traced_write> parse_writes(const std::string& trace, std::vector<std::string>& other_lines)
{
    std::vector<traced_write> writes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(0, line.find_first_not_of("0123456789 "));
        traced_write w{};
        const auto open_quote = line.find('"');
        const auto close_quote = line.rfind('"');
        const auto equals = line.find(") = ", close_quote);
        if (line.rfind("write(", 0) != 0 || open_quote == std::string::npos || close_quote <= open_quote
            || equals == std::string::npos || std::sscanf(line.c_str(), "write(%d,", &w.descriptor) != 1) {
            other_lines.push_back(line);
            continue;
        }
        const std::string hex = line.substr(open_quote + 1, close_quote - open_quote - 1);
        for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
            w.bytes += static_cast<char>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
        w.outcome = line.substr(equals + 4);
        writes.push_back(w);
    }
    return writes;
}

struct traced_output {
    const char* name;
    std::optional<broken_output> fault; // none: a file
    const char* failure;                // what strace names each write's failure; none when they succeed
};

void PrintTo(const traced_output& output, std::ostream* out) { *out << output.name; }

struct traced_run {
    child_result result;
    std::vector<traced_write> writes;
    std::vector<std::string> other_lines; // anything else strace saw written
};

// Runs month under strace with the given standard output, at `instant`, or
// on the real clock when there is none.
traced_run run_traced(const traced_output& target, std::optional<std::time_t> instant)
{
    temporary_file trace;
    temporary_file output_file;
    child_options options = instant ? month_at(*instant) : child_options{};
    if (!instant)
        options.environment = {"TZ=UTC"};
    options.output = output_target::given;
    options.output_descriptor = output_file.descriptor();
    options.arguments = {MONTH_STRACE, "-qq", "-f", "-xx", "-s", "4096", "-e", "signal=none",
                         "-e", "trace=write,writev,pwrite64,pwritev,pwritev2,sendfile,sendmsg,sendto",
                         "-o", "/dev/fd/" + std::to_string(trace.descriptor()), MONTH_EXECUTABLE};
    // strace runs under the fault too. Only with descriptor 1 closed would
    // it open its trace there and hand it on, so a shell closes it just
    // before month starts.
    std::optional<broken_output_setup> setup;
    if (target.fault == broken_output::closed)
        options.arguments.insert(options.arguments.end() - 1, {"/bin/sh", "-c", "exec \"$0\" >&-"});
    else if (target.fault)
        setup.emplace(*target.fault, options);

    traced_run run;
    run.result = run_child(options);
    run.writes = parse_writes(read_file(trace.path()), run.other_lines);
    return run;
}

void expect_two_writes(const traced_run& run, unsigned month, const char* failure)
{
    SCOPED_TRACE(report_for(month).month_name);
    EXPECT_CLEAN_EXIT(run.result);
    EXPECT_EQ(run.other_lines, std::vector<std::string>{});
    ASSERT_EQ(run.writes.size(), 2u);
    const std::string expected_bytes[] = {first_write(month), second_write(month)};
    const std::size_t expected_sizes[] = {report_for(month).first_write_size, report_for(month).second_write_size};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("write " + std::to_string(i + 1));
        const traced_write& write = run.writes[i];
        EXPECT_EQ(write.descriptor, 1);
        EXPECT_EQ(write.bytes, expected_bytes[i]);
        EXPECT_EQ(write.bytes.size(), expected_sizes[i]);
        if (failure)
            EXPECT_EQ(write.outcome.rfind(std::string("-1 ") + failure + " ", 0), 0u) << write.outcome;
        else
            EXPECT_EQ(write.outcome, std::to_string(expected_sizes[i]));
    }
}

} // namespace

class TracedWrites : public testing::TestWithParam<traced_output> {};

TEST_P(TracedWrites, OneWritePerPrintOfTheExactBytes)
{
    const traced_output& target = GetParam();
    if (target.fault == broken_output::closed) {
        // On the real clock: see keep_real_clock_if_closed.
        traced_run run;
        const unsigned month = in_one_month("UTC", [&] { run = run_traced(target, std::nullopt); });
        expect_two_writes(run, month, target.failure);
        return;
    }
    for (const unsigned month : {5u, 9u})
        expect_two_writes(run_traced(target, mid_month(month)), month, target.failure);
}

INSTANTIATE_TEST_SUITE_P(Outputs, TracedWrites,
                         testing::Values(traced_output{"File", std::nullopt, nullptr},
                                         traced_output{"Closed", broken_output::closed, "EBADF"},
                                         traced_output{"FullDevice", broken_output::full_device, "ENOSPC"},
                                         traced_output{"PipeWithoutReader", broken_output::pipe_without_reader, "EPIPE"}),
                         [](const testing::TestParamInfo<traced_output>& test) { return std::string(test.param.name); });

TEST(Interrupt, WhileBlockedOnAFullPipeEndsWithStatusTwoAndNoMessage)
{
    pipe_ends pipe;
    const long filled = fill_pipe(pipe.write_end());
    child_options options = month_at(mid_month(1));
    options.output = output_target::given;
    options.output_descriptor = pipe.write_end();
    child_process month(options);
    ASSERT_TRUE(wait_for_system_call(month.pid(), SYS_write, std::chrono::seconds(20))) << "month never blocked in its first write";

    kill(month.pid(), SIGINT);
    const child_result result = month.finish();

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(bytes_waiting(pipe.read_end()), filled) << "month wrote after the interrupt";
}

TEST(Input, ArgumentsAndWaitingInputChangeNothing)
{
    pipe_ends input;
    const std::string waiting = "December\n--help\n";
    ASSERT_EQ(write(input.write_end(), waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));

    child_options options = month_at(mid_month(7));
    options.arguments = {MONTH_EXECUTABLE, "--help", "-v", "December", "2026-01-01"};
    options.input_descriptor = input.read_end(); // its writing end stays open: a read would wait for ever
    options.time_limit = std::chrono::seconds(10);
    const child_result result = run_child(options);

    EXPECT_CLEAN_EXIT(result);
    EXPECT_EQ(result.output, expected_output(7));
    EXPECT_EQ(bytes_waiting(input.read_end()), static_cast<long>(waiting.size())) << "month read its standard input";
}

// The C++ run time is part of the program; only the C library is shared.
TEST(Linkage, NeedsNoSharedLibraryButTheCLibrary)
{
    child_options options;
    options.arguments = {MONTH_READELF, "--dynamic", MONTH_EXECUTABLE};
    options.environment = {"LANG=C"};
    const child_result result = run_child(options);
    ASSERT_EQ(result.exit_status, 0) << result.errors;

    std::vector<std::string> needed;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (line.find("(NEEDED)") != std::string::npos)
            needed.push_back(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
    EXPECT_EQ(needed, std::vector<std::string>{"libc.so.6"});
}
