// The operating-system side of platform.h for Windows.
#include "platform.h"

#include <cstdint>
#include <ratio>

#include <windows.h>

namespace {

// Ctrl+C and Ctrl+Break end the run at once with status 2 and no message.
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

// FILETIME counts 100-nanosecond ticks since 1601-01-01 00:00 UTC.
using filetime_ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

bool to_system_time(std::chrono::system_clock::time_point instant, SYSTEMTIME& utc)
{
    using namespace std::chrono;

    constexpr auto windows_epoch_to_unix_epoch = duration_cast<filetime_ticks>(sys_days{1970y / 1 / 1} - sys_days{1601y / 1 / 1});
    const auto ticks = static_cast<std::uint64_t>((floor<filetime_ticks>(instant.time_since_epoch()) + windows_epoch_to_unix_epoch).count());
    FILETIME as_filetime{};
    as_filetime.dwLowDateTime = static_cast<DWORD>(ticks);
    as_filetime.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return FileTimeToSystemTime(&as_filetime, &utc) != 0;
}

} // namespace

std::chrono::month local_month(std::chrono::system_clock::time_point instant) noexcept
{
    using namespace std::chrono;

    SYSTEMTIME utc{};
    TIME_ZONE_INFORMATION zone{};
    SYSTEMTIME local{};
    // The conversion Windows itself applies to its zone information: the
    // bias, plus the daylight bias between the zone's yearly change dates.
    if (to_system_time(instant, utc) && GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID
        && SystemTimeToTzSpecificLocalTime(&zone, &utc, &local))
        return month{local.wMonth};
    return year_month_day{floor<days>(instant)}.month(); // no zone to be had: UTC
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
