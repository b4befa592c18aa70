// The operating-system side of platform.h for Windows.
#include "platform.h"

#include <cstdint>

#include <windows.h>

namespace {

// Ctrl+C and Ctrl+Break end the run at once with status 2 and no message.
// A process started with Ctrl+C ignored is never called for it: Windows
// hands that on from the parent, and a handler does not undo it.
BOOL WINAPI stop_on_interrupt(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        ExitProcess(2);
    return FALSE;
}

// Runs before main, so that an interrupt at any point of the run is handled.
[[gnu::constructor]] void prepare_process()
{
    SetConsoleCtrlHandler(stop_on_interrupt, TRUE);
}

// FILETIME counts 100-nanosecond ticks since 1601-01-01 00:00 UTC, in 64
// bits of which Windows uses 63.
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t last_filetime_second = INT64_MAX / ticks_per_second - seconds_from_1601_to_1970;

FILETIME as_filetime(std::uint64_t ticks)
{
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

// The UTC date and time of `when`, where a FILETIME can hold it.
bool to_system_time(instant when, SYSTEMTIME& utc)
{
    const std::int64_t seconds = when.time_since_epoch().count();
    if (seconds < -seconds_from_1601_to_1970 || seconds > last_filetime_second)
        return false;
    const FILETIME time = as_filetime(static_cast<std::uint64_t>(seconds + seconds_from_1601_to_1970) * ticks_per_second);
    return FileTimeToSystemTime(&time, &utc) != 0;
}

} // namespace

instant current_instant() noexcept
{
    // GetSystemTimeAsFileTime is in every Windows; its precise sibling
    // needs Windows 8, and the month needs no better than the second.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return instant{std::chrono::seconds{static_cast<std::int64_t>(ticks / ticks_per_second) - seconds_from_1601_to_1970}};
}

std::chrono::month local_month(instant when) noexcept
{
    SYSTEMTIME utc{};
    TIME_ZONE_INFORMATION zone{};
    SYSTEMTIME local{};
    // The conversion Windows itself applies to its zone information: the
    // bias, plus the daylight bias between the zone's yearly change dates.
    if (to_system_time(when, utc) && GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID
        && SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
        return std::chrono::month{local.wMonth};
    return utc_month(when); // no zone to be had, or no FILETIME for the date
}

void write_standard_output(std::string_view bytes) noexcept
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto size = static_cast<int>(bytes.size());
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        // A console shows UTF-16 text as it stands; the UTF-8 bytes would be
        // read through its code page instead. UTF-8 never takes fewer bytes
        // than UTF-16 takes code units, so the text fits in as many.
        const text_buffer<wchar_t> text(bytes.size());
        if (text.data() == nullptr)
            return;
        const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), size);
        WriteConsoleW(output, text.data(), static_cast<DWORD>(units), &written, nullptr);
        return;
    }
    // A file or a pipe takes the bytes unchanged: no byte-order mark, and no
    // carriage return, since the C runtime's text mode is not involved.
    WriteFile(output, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
}
