/*
 * Gives the tests their files, pipes, unusable standard outputs and the host's month. The classes
 * take what they need in the constructor, throw if that fails, and release it in the destructor.
 * broken_output_setup writes into the caller's child_options, so it must be built before the child
 * runs and outlive that run. host_month changes TZ for the whole process while it works, so no
 * other thread may use local time meanwhile.
 */
#include "test_support.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <unistd.h>

std::string read_file(const std::string& path)
{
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
        // Separators only raise the next character, so "a-b" and "a b" both give "AB".
        word_start = !alphanumeric;
    }
    return name;
}

temporary_file::temporary_file()
{
    char name[] = "/tmp/month-test-XXXXXX";
    // mkstemp fills in the X's in place, so the path is copied only afterwards.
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
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

pipe_ends::pipe_ends()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    read_end_ = ends[0];
    write_end_ = ends[1];
}

pipe_ends::~pipe_ends()
{
    close_read_end();
    close(write_end_);
}

void pipe_ends::close_read_end()
{
    if (read_end_ >= 0)
        close(read_end_);
    // The destructor calls this again; -1 keeps it from closing a reused descriptor number.
    read_end_ = -1;
}

long fill_pipe(int write_end)
{
    // Non-blocking only while filling: the flag belongs to the open pipe,
    // which a child may share.
    const int flags = fcntl(write_end, F_GETFL);
    fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    long filled = 0;
    // A non-blocking write of 4096 bytes, PIPE_BUF on Linux, goes in whole or not at all, so
    // single bytes must fill what room is left.
    for (const std::size_t size : {chunk.size(), std::size_t{1}})
        for (ssize_t put; (put = write(write_end, chunk.data(), size)) > 0;)
            filled += put;
    // Saved first, as the next fcntl may overwrite errno.
    const int error = errno;
    fcntl(write_end, F_SETFL, flags);
    if (error != EAGAIN)
        throw std::runtime_error("filling the pipe failed");
    return filled;
}

long bytes_waiting(int read_end)
{
    int count = -1;
    ioctl(read_end, FIONREAD, &count);
    return count;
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
        // While this process held the read end, the child's writes would still land in the pipe's
        // buffer.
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
    // Copied because setenv may invalidate the pointer; `saved` itself then only tells an empty TZ
    // from an unset one.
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
    tzset();
    return static_cast<unsigned>(local.tm_mon + 1);
}
