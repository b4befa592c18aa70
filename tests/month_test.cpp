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

// What strace must show a write to have returned: all of its bytes, a
// given part of them, or a failure.
struct write_outcome {
    const char* failure = nullptr; // the error's name, when the write fails
    long part = -1;                // the bytes written, when only some are
};

struct traced_output {
    const char* name;
    std::optional<broken_output> fault; // none: a file
    long file_size_limit;               // in bytes, for the file; -1 for none
    write_outcome first, second;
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
    // before month starts; and the file-size limit is month's alone.
    std::optional<broken_output_setup> setup;
    if (target.fault == broken_output::closed)
        options.arguments.insert(options.arguments.end() - 1, {"/bin/sh", "-c", "exec \"$0\" >&-"});
    else if (target.fault)
        setup.emplace(*target.fault, options);
    if (target.file_size_limit >= 0)
        options.arguments.insert(options.arguments.end() - 1,
                                 {MONTH_PRLIMIT, "--fsize=" + std::to_string(target.file_size_limit), "--"});

    traced_run run;
    run.result = run_child(options);
    run.writes = parse_writes(read_file(trace.path()), run.other_lines);
    return run;
}

void expect_two_writes(const traced_run& run, unsigned month, const traced_output& target)
{
    SCOPED_TRACE(report_for(month).month_name);
    EXPECT_CLEAN_EXIT(run.result);
    EXPECT_EQ(run.other_lines, std::vector<std::string>{});
    ASSERT_EQ(run.writes.size(), 2u);
    const std::string expected_bytes[] = {first_write(month), second_write(month)};
    const std::size_t expected_sizes[] = {report_for(month).first_write_size, report_for(month).second_write_size};
    const write_outcome expected_outcomes[] = {target.first, target.second};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("write " + std::to_string(i + 1));
        const traced_write& write = run.writes[i];
        const write_outcome& expected = expected_outcomes[i];
        EXPECT_EQ(write.descriptor, 1);
        EXPECT_EQ(write.bytes, expected_bytes[i]);
        EXPECT_EQ(write.bytes.size(), expected_sizes[i]);
        if (expected.failure)
            EXPECT_EQ(write.outcome.rfind(std::string("-1 ") + expected.failure + " ", 0), 0u) << write.outcome;
        else if (expected.part >= 0)
            EXPECT_EQ(write.outcome, std::to_string(expected.part));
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
        expect_two_writes(run, month, target);
        return;
    }
    for (const unsigned month : {5u, 9u})
        expect_two_writes(run_traced(target, mid_month(month)), month, target);
}

// A file-size limit of 20 bytes takes part of the first write, whose
// shortest form (May) is 37 bytes, and none of the second.
INSTANTIATE_TEST_SUITE_P(Outputs, TracedWrites,
                         testing::Values(traced_output{"File", std::nullopt, -1, {}, {}},
                                         traced_output{"Closed", broken_output::closed, -1, {"EBADF"}, {"EBADF"}},
                                         traced_output{"FullDevice", broken_output::full_device, -1, {"ENOSPC"}, {"ENOSPC"}},
                                         traced_output{"PipeWithoutReader", broken_output::pipe_without_reader, -1, {"EPIPE"}, {"EPIPE"}},
                                         traced_output{"FileSizeLimitZero", std::nullopt, 0, {"EFBIG"}, {"EFBIG"}},
                                         traced_output{"FileSizeLimitMidFirstWrite", std::nullopt, 20, {nullptr, 20}, {"EFBIG"}}),
                         [](const testing::TestParamInfo<traced_output>& test) { return std::string(test.param.name); });

// An interrupt while month is blocked in its first write to a full pipe.
namespace {

struct blocked_run {
    pipe_ends pipe;
    long filled = fill_pipe(pipe.write_end());
    std::optional<child_process> month;

    // Starts `options` with standard output to the full pipe, and waits
    // until it is blocked in its first write there.
    explicit blocked_run(child_options options)
    {
        options.output = output_target::given;
        options.output_descriptor = pipe.write_end();
        month.emplace(options);
    }

    bool blocked() { return wait_for_write_to(SYS_write, pipe.write_end(), std::chrono::seconds(20)) == month->pid(); }
};

} // namespace

TEST(Interrupt, WhileBlockedOnAFullPipeEndsWithStatusTwoAndNoMessage)
{
    blocked_run run(month_at(mid_month(1)));
    ASSERT_TRUE(run.blocked()) << "month never blocked in its first write";

    kill(run.month->pid(), SIGINT);
    const child_result result = run.month->finish();

    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(bytes_waiting(run.pipe.read_end()), run.filled) << "month wrote after the interrupt";
}

// A shell without job control starts a background command with SIGINT
// ignored, so that a Ctrl+C meant for the foreground spares it.
TEST(Interrupt, IgnoredFromTheStartStaysIgnored)
{
    child_options options = month_at(mid_month(1));
    options.arguments = {"/bin/sh", "-c", "trap '' INT; exec \"$0\"", MONTH_EXECUTABLE};
    blocked_run run(options);
    ASSERT_TRUE(run.blocked()) << "month never blocked in its first write";

    kill(run.month->pid(), SIGINT);
    run.pipe.close_write_end();
    const std::string drained = read_until_closed(run.pipe.read_end(), std::chrono::seconds(20));
    const child_result result = run.month->finish();

    EXPECT_CLEAN_EXIT(result);
    ASSERT_GE(drained.size(), static_cast<std::size_t>(run.filled));
    EXPECT_EQ(drained.substr(static_cast<std::size_t>(run.filled)), expected_output(1));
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

TEST(Linkage, CarriesNoExceptionMachinery)
{
    expect_no_exception_machinery(MONTH_NM, MONTH_EXECUTABLE);
}
