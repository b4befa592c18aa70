// Files, pipes and broken standard outputs for the tests that run month.
#pragma once

#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A run that must have ended by itself with status 0 and nothing on
// standard error.
#define EXPECT_CLEAN_EXIT(result)                 \
    do {                                          \
        EXPECT_FALSE((result).timed_out);         \
        EXPECT_EQ((result).signal, 0);            \
        EXPECT_EQ((result).exit_status, 0);       \
        EXPECT_EQ((result).errors, "");           \
    } while (false)

std::string read_file(const std::string& path);

// A name for a test case made of words: each word capitalised, everything
// but letters and digits left out ("fourteen hours, UTC+14" gives
// "FourteenHoursUTC14").
std::string test_case_name(const std::string& words);

// A new empty file, removed when the test ends.
class temporary_file {
public:
    temporary_file();
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file();
    int descriptor() const { return descriptor_; }
    const std::string& path() const { return path_; }

private:
    int descriptor_ = -1;
    std::string path_;
};

// A new empty directory, removed with all it holds when the test ends.
class temporary_directory {
public:
    temporary_directory();
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;
    ~temporary_directory();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Both ends of a pipe, closed when the test ends.
class pipe_ends {
public:
    pipe_ends();
    pipe_ends(const pipe_ends&) = delete;
    pipe_ends& operator=(const pipe_ends&) = delete;
    ~pipe_ends();
    int read_end() const { return read_end_; }
    int write_end() const { return write_end_; }
    void close_read_end();
    void close_write_end();

private:

    int read_end_ = -1;
    int write_end_ = -1;
};

// Fills a pipe or FIFO through `write_end` to its capacity, so that the next
// write to it blocks; gives the number of bytes then waiting in it.
long fill_pipe(int write_end);

// The number of bytes waiting to be read from a pipe or FIFO.
long bytes_waiting(int read_end);

// Everything read from `read_end` until every writer has closed it, or
// until `time_limit` has passed.
std::string read_until_closed(int read_end, std::chrono::seconds time_limit);

// A write(2) as strace shows it with -xx, and with -y when `path` is set.
struct traced_write {
    int descriptor;
    std::string path; // what the descriptor refers to: a file's path, "pipe:[inode]"
    std::string bytes;
    std::string outcome; // what strace shows after " = "
};

// Parses strace lines such as  1234  write(1, "\x4d\x65", 2) = 2  or
// write(11<\x2f\x74>, "\x4d", 1) = 1; every other line goes to
// `other_lines`.
std::vector<traced_write> parse_writes(const std::string& trace, std::vector<std::string>& other_lines);

// Text as strace -xx shows it, every byte as \xHH.
std::string as_strace_hex(const std::string& text);

// Expects the symbol table of `program`, as the `nm` given lists it, to
// hold none of the C++ run time's exception handling: no personality
// routine, unwinder, demangler or terminate handler, which nothing in the
// program needs and which would grow it and slow its start.
void expect_no_exception_machinery(const std::string& nm, const std::string& program);

// Standard outputs that cannot take a single byte.
enum class broken_output { closed, full_device, pipe_without_reader };

const char* describe(broken_output kind);
inline void PrintTo(broken_output kind, std::ostream* out) { *out << describe(kind); }

// Points a child's standard output at a broken one, and holds open what that
// needs for as long as the run lasts.
class broken_output_setup {
public:
    broken_output_setup(broken_output kind, child_options& options);
    broken_output_setup(const broken_output_setup&) = delete;
    broken_output_setup& operator=(const broken_output_setup&) = delete;
    ~broken_output_setup();

private:
    int full_device_ = -1;
    pipe_ends pipe_;
};

// The month of the host's own calendar now, in `zone`.
unsigned host_month(const std::string& zone);

// Runs `run` until the host's month in `zone` is the same before and after
// it, so that a month turning during a run on the real clock cannot fail a
// test; gives that month.
template <typename Run>
unsigned in_one_month(const std::string& zone, Run run)
{
    for (;;) {
        const unsigned before = host_month(zone);
        run();
        if (host_month(zone) == before)
            return before;
    }
}
