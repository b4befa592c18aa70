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

void ignore_signal(int signal)
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(signal, &ignore, nullptr);
}

// Runs before main. A write to a pipe whose reader has gone, or past the
// file-size limit, must fail like any other write instead of killing the
// process. An interrupt from the terminal ends the run at once with status 2
// and no message; but a process that starts with interrupts ignored, as a
// shell without job control starts a background command, keeps ignoring
// them, so that a Ctrl+C meant for the foreground spares it.
[[gnu::constructor]] void prepare_process()
{
    ignore_signal(SIGPIPE);
    ignore_signal(SIGXFSZ);

    struct sigaction inherited{};
    if (sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
        return;
    struct sigaction stop{};
    stop.sa_handler = stop_on_interrupt;
    sigaction(SIGINT, &stop, nullptr);
}

} // namespace

instant current_instant() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return instant{std::chrono::seconds{now.tv_sec}};
}

std::chrono::month local_month(instant when) noexcept
{
    const std::time_t seconds = when.time_since_epoch().count();
    // The C library reads the zone from TZ, else from /etc/localtime, and
    // counts one it cannot read as UTC.
    tzset();
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return utc_month(when); // a year beyond what the C library can hold
    return std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)};
}

void write_standard_output(std::string_view bytes) noexcept
{
    // One write, whatever it achieves: there is nobody to tell of a failure.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
}
