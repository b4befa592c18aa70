// What month must print for each month of the year, written out here on its
// own rather than taken from the program, and the instants around month
// turns that both builds are checked at.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

struct month_report {
    const char* month_name;
    const char* season_name;
    std::size_t first_write_size;  // "Месяц: ", the name, "\nВремя года: "
    std::size_t second_write_size; // the season and its line feed
};

// Indexed by month number - 1.
inline constexpr std::array<month_report, 12> reports{{
    {"January", "Зима", 41, 9},
    {"February", "Зима", 42, 9},
    {"March", "Весна", 39, 11},
    {"April", "Весна", 39, 11},
    {"May", "Весна", 37, 11},
    {"June", "Лето", 38, 9},
    {"July", "Лето", 38, 9},
    {"August", "Лето", 40, 9},
    {"September", "Осень", 43, 11},
    {"October", "Осень", 41, 11},
    {"November", "Осень", 42, 11},
    {"December", "Зима", 42, 9},
}};

inline const month_report& report_for(unsigned month) { return reports.at(month - 1); }

inline std::string first_write(unsigned month)
{
    return std::string("Месяц: ") + report_for(month).month_name + "\nВремя года: ";
}

inline std::string second_write(unsigned month)
{
    return std::string(report_for(month).season_name) + "\n";
}

inline std::string expected_output(unsigned month) { return first_write(month) + second_write(month); }

// Seconds since 1970-01-01 00:00 UTC of a UTC date and time.
inline std::int64_t utc_seconds(int year, unsigned month, unsigned day, int hour, int minute, int second)
{
    using namespace std::chrono;
    const sys_seconds instant = sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
                              + hours{hour} + minutes{minute} + seconds{second};
    return instant.time_since_epoch().count();
}

// An instant near a month's turn, a zone, and the month that the local
// date has there and then.
struct month_turn {
    const char* what;
    const char* zone; // the TZ value
    std::int64_t instant;
    unsigned local_month;
};

// How a test names a case of the table in its report.
inline void PrintTo(const month_turn& turn, std::ostream* out) { *out << turn.what << " (" << turn.zone << ")"; }

inline const std::array<month_turn, 13> month_turns{{
    {"east of UTC the local date leads", "Europe/Moscow", utc_seconds(2026, 11, 30, 22, 30, 0), 12},
    {"in UTC the UTC date holds", "UTC", utc_seconds(2026, 11, 30, 22, 30, 0), 11},
    {"a zone that cannot be read is UTC", "Nowhere/Unreadable", utc_seconds(2026, 11, 30, 22, 30, 0), 11},
    {"west of UTC the local date lags", "America/New_York", utc_seconds(2026, 3, 1, 2, 0, 0), 2},
    {"daylight saving moves the turn", "Europe/Berlin", utc_seconds(2026, 8, 31, 22, 30, 0), 9},
    {"standard time in winter", "Europe/Berlin", utc_seconds(2026, 12, 31, 22, 30, 0), 12},
    {"southern daylight saving spans the new year", "Australia/Sydney", utc_seconds(2026, 1, 31, 13, 30, 0), 2},
    {"fourteen hours ahead the year turns early", "Pacific/Kiritimati", utc_seconds(2026, 12, 31, 10, 0, 0), 1},
    {"last second of May, local time", "Europe/Moscow", utc_seconds(2026, 5, 31, 20, 59, 59), 5},
    {"first second of June, local time", "Europe/Moscow", utc_seconds(2026, 5, 31, 21, 0, 0), 6},
    {"first second of June in UTC", "UTC", utc_seconds(2026, 6, 1, 0, 0, 0), 6},
    // Where 64-bit nanoseconds since 1970 run out, and a clock counting
    // them would wrap round to September 1677.
    {"past the end of 64-bit nanoseconds", "UTC", utc_seconds(2262, 4, 11, 23, 47, 17), 4},
    // Past the last date that a Windows FILETIME holds (in 30828).
    {"past the end of the Windows calendar", "UTC", utc_seconds(32000, 7, 15, 12, 0, 0), 7},
}};
