// The operating-system side of platform.h for POSIX systems.
#include "platform.h"

#include <csignal>
#include <ctime>

#include <time.h>
#include <unistd.h>

namespace {

extern "C" void stop_on_interrupt(int)
{
    _exit(2);
}

// Runs before main. A write to a pipe whose reader has gone must fail like any
// other write instead of killing the process, and an interrupt from the
// terminal ends the run at once with status 2 and no message.
[[gnu::constructor]] void prepare_process()
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);

    struct sigaction stop{};
    stop.sa_handler = stop_on_interrupt;
    sigaction(SIGINT, &stop, nullptr);
}

} // namespace

std::chrono::month local_month(std::chrono::system_clock::time_point instant) noexcept
{
    using namespace std::chrono;

    const std::time_t seconds = floor<std::chrono::seconds>(instant).time_since_epoch().count();
    // The C library reads the zone from TZ, else from /etc/localtime, and
    // counts one it cannot read as UTC.
    tzset();
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return year_month_day{floor<days>(instant)}.month(); // beyond what the C library can split
    return month{static_cast<unsigned>(local.tm_mon + 1)};
}

void write_standard_output(std::string_view bytes) noexcept
{
    // One write, whatever it achieves: there is nobody to tell of a failure.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
}
