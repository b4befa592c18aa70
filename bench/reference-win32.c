/* The least a Windows program can do to print what month.exe prints, in
 * plain C against the Win32 API. bench/run compares month.exe's size with
 * this one's, built with the same compiler and flags: the same clock, the
 * same zone conversion, and the same two writes, through the console's own
 * API on a console and unchanged to a file or a pipe. */
#include <windows.h>

static const char *const month_names[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

static void write_out(const char *text, int size)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode, written;
    if (GetConsoleMode(out, &mode)) {
        WCHAR wide[64];
        int units = MultiByteToWideChar(CP_UTF8, 0, text, size, wide, 64);
        WriteConsoleW(out, wide, (DWORD)units, &written, NULL);
    } else {
        WriteFile(out, text, (DWORD)size, &written, NULL);
    }
}

int main(void)
{
    FILETIME now;
    SYSTEMTIME utc, local;
    TIME_ZONE_INFORMATION zone;
    GetSystemTimeAsFileTime(&now);
    FileTimeToSystemTime(&now, &utc);
    local = utc;
    if (GetTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID)
        SystemTimeToTzSpecificLocalTime(&zone, &utc, &local);
    const int mon = local.wMonth; /* 1 is January */

    static const char head[] = "Месяц: ", tail[] = "\nВремя года: ";
    const char *name = month_names[mon - 1];
    char line[64];
    int len = 0;
    for (const char *p = head; *p; ++p) line[len++] = *p;
    for (const char *p = name; *p; ++p) line[len++] = *p;
    for (const char *p = tail; *p; ++p) line[len++] = *p;
    write_out(line, len);

    static const char winter[] = "Зима\n", spring[] = "Весна\n",
                      summer[] = "Лето\n", autumn[] = "Осень\n";
    const char *season = mon == 12 || mon <= 2 ? winter
                       : mon <= 5              ? spring
                       : mon <= 8              ? summer
                                               : autumn;
    int season_len = 0;
    while (season[season_len]) ++season_len;
    write_out(season, season_len);
    return 0;
}
