/*
 * Gives the tests scratch files, pipes and unusable outputs, and turns strace text into records
 * they can compare. The resource classes acquire in their constructors, which throw when the
 * system refuses, and release in their destructors, so a failed assertion that leaves a test early
 * still cleans up. For a blocked writer, a test fills a pipe, compares the count waiting in it
 * with the count filled, and may then drain it up to a deadline. The month lookup changes TZ for
 * the whole process while it runs, so no other thread may use the environment or local time
 * meanwhile.
 */
#include "test_support.h"

#include "child_process.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

std::string read_file(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string test_case_name(const std::string& words)
{
    std::string name;
    bool word_start = true;
    for (const char c : words) {
        const bool alphanumeric = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (alphanumeric)
            name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        // Any other character starts a new word, so "Europe/Moscow File" becomes
        // "EuropeMoscowFile".
        word_start = !alphanumeric;
    }
    return name;
}

temporary_file::temporary_file()
{
    // mkstemp writes the chosen name over the X's, so this must be a writable array, and the path
    // is copied only afterwards.
    char name[] = "/tmp/month-test-XXXXXX";
    descriptor_ = mkstemp(name);
    if (descriptor_ < 0)
        throw std::runtime_error("mkstemp failed");
    path_ = name;
}

temporary_file::~temporary_file()
{
    close(descriptor_);
    unlink(path_.c_str());
}

temporary_directory::temporary_directory()
{
    char name[] = "/tmp/month-test-XXXXXX";
    if (!mkdtemp(name))
        throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

temporary_directory::~temporary_directory()
{
    // With an error code, a failed removal is not thrown; an exception leaving a destructor would
    // end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

pipe_ends::pipe_ends()
{
    int ends[2];
    // Close-on-exec keeps these ends out of programs started later: a stray copy of the writing
    // end would hide the end of file from read_until_closed.
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    read_end_ = ends[0];
    write_end_ = ends[1];
}

pipe_ends::~pipe_ends()
{
    close_read_end();
    close_write_end();
}

void pipe_ends::close_read_end()
{
    if (read_end_ >= 0)
        close(read_end_);
    // The -1 makes a second close harmless, so the destructor cannot close a descriptor number
    // reused since.
    read_end_ = -1;
}

void pipe_ends::close_write_end()
{
    if (write_end_ >= 0)
        close(write_end_);
    write_end_ = -1;
}

long fill_pipe(int write_end)
{
    // Non-blocking only while filling: the flag belongs to the open pipe,
    // which a child may share.
    const int flags = fcntl(write_end, F_GETFL);
    fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    long filled = 0;
    // A write of up to 4096 bytes to a Linux pipe is all or nothing, so the large chunks stop
    // while a smaller gap may remain; single bytes then fill it.
    for (const std::size_t size : {chunk.size(), std::size_t{1}})
        for (ssize_t put; (put = write(write_end, chunk.data(), size)) > 0;)
            filled += put;
    // Saved before fcntl can overwrite it. EAGAIN means the pipe is full; anything else is a real
    // failure, thrown once the flags are restored.
    const int error = errno;
    fcntl(write_end, F_SETFL, flags);
    if (error != EAGAIN)
        throw std::runtime_error("filling the pipe failed");
    return filled;
}

long bytes_waiting(int read_end)
{
    // Stays -1 if the ioctl fails, which no real count can equal.
    int count = -1;
    ioctl(read_end, FIONREAD, &count);
    return count;
}

std::string read_until_closed(int read_end, std::chrono::seconds time_limit)
{
    // One deadline for the whole read, so a writer that trickles bytes cannot extend it.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{read_end, POLLIN, 0};
        // The check for zero comes first because poll takes a negative timeout as endless. A
        // timeout returns the text so far, just as an end of file does.
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            return text;
        char chunk[4096];
        const ssize_t got = read(read_end, chunk, sizeof chunk);
        if (got <= 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

namespace {

// Text that strace -xx shows as \xHH for every byte.
std::string from_strace_hex(const std::string& hex)
{
    std::string bytes;
    // Each byte takes four characters, with its digits at offset 2: \x4d\x65 gives "Me". An
    // incomplete group at the end is dropped.
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4)
        bytes += static_cast<char>(std::stoi(hex.substr(i + 2, 2), nullptr, 16));
    return bytes;
}

} // namespace

std::vector<traced_write> parse_writes(const std::string& trace, std::vector<std::string>& other_lines)
{
    std::vector<traced_write> writes;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        // Drops the process number that strace -f puts before each call.
        line.erase(0, line.find_first_not_of("0123456789 "));
        traced_write w{};
        const auto open_quote = line.find('"');
        const auto close_quote = line.rfind('"');
        // Searched from the last quote on. With -xx the data is all hex, so it can hold neither a
        // quote nor this mark.
        const auto equals = line.find(") = ", close_quote);
        // The bracket in "write(" keeps writev out, and %d stops at either the comma or the '<' of
        // a path.
        if (line.rfind("write(", 0) != 0 || open_quote == std::string::npos || close_quote <= open_quote
            || equals == std::string::npos || std::sscanf(line.c_str(), "write(%d", &w.descriptor) != 1) {
            other_lines.push_back(line);
            continue;
        }
        const auto path_start = line.find('<');
        // Without -y there is no '<', and npos is never below the quote's position, so the path
        // stays empty.
        if (path_start < open_quote)
            w.path = from_strace_hex(line.substr(path_start + 1, line.find('>', path_start) - path_start - 1));
        w.bytes = from_strace_hex(line.substr(open_quote + 1, close_quote - open_quote - 1));
        // Skips the four characters of ") = ", leaving "2" or, on failure, "-1 EPIPE (Broken
        // pipe)".
        w.outcome = line.substr(equals + 4);
        writes.push_back(w);
    }
    return writes;
}

std::string as_strace_hex(const std::string& text)
{
    std::string hex;
    for (const char c : text) {
        // Four characters and the terminating null. The unsigned cast below keeps a byte such as
        // 0xD0 from being sign-extended to ffffffd0.
        char byte[5];
        std::snprintf(byte, sizeof byte, "\\x%02x", static_cast<unsigned char>(c));
        hex += byte;
    }
    return hex;
}

void expect_no_exception_machinery(const std::string& nm, const std::string& program)
{
    child_options options;
    options.arguments = {nm, program};
    options.environment = {"LANG=C"};
    const child_result result = run_child(options);
    ASSERT_EQ(result.exit_status, 0) << result.errors;
    // An empty symbol list would otherwise pass the search below without proving anything.
    ASSERT_NE(result.output, "") << "no symbols to look at";

    std::istringstream lines(result.output);
    std::vector<std::string> found;
    for (std::string line; std::getline(lines, line);)
        for (const char* part : {"gxx_personality", "_Unwind_", "cxa_throw", "cxa_demangle", "verbose_terminate_handler"})
            if (line.find(part) != std::string::npos)
                found.push_back(line);
    EXPECT_EQ(found, std::vector<std::string>{});
}

const char* describe(broken_output kind)
{
    switch (kind) {
    case broken_output::closed:
        return "Closed";
    case broken_output::full_device:
        return "FullDevice";
    case broken_output::pipe_without_reader:
        return "PipeWithoutReader";
    }
    return "?";
}

broken_output_setup::broken_output_setup(broken_output kind, child_options& options)
{
    switch (kind) {
    case broken_output::closed:
        options.output = output_target::closed;
        break;
    case broken_output::full_device:
        full_device_ = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full_device_ < 0)
            throw std::runtime_error("cannot open /dev/full");
        options.output = output_target::given;
        options.output_descriptor = full_device_;
        break;
    case broken_output::pipe_without_reader:
        // With no reader left, a write to the other end fails with EPIPE; pipe_ keeps that end
        // open.
        pipe_.close_read_end();
        options.output = output_target::given;
        options.output_descriptor = pipe_.write_end();
        break;
    }
}

broken_output_setup::~broken_output_setup()
{
    if (full_device_ >= 0)
        close(full_device_);
}

unsigned host_month(const std::string& zone)
{
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer. An unset TZ is told apart from an empty
    // one, so that it can be unset again below.
    const std::string saved_zone = saved ? saved : "";
    setenv("TZ", zone.c_str(), 1);
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (saved)
        setenv("TZ", saved_zone.c_str(), 1);
    else
        unsetenv("TZ");
    // Brings the C library's zone data back in line with the restored TZ.
    tzset();
    return static_cast<unsigned>(local.tm_mon + 1);
}
