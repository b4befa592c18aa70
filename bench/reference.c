/* The least a program can do to print what month prints, written in plain C.
 * bench/run measures month against it: the same clock, the same zone lookup
 * and the same two writes, with nothing else around them. */
#include <string.h>
#include <time.h>
#include <unistd.h>

static const char *const month_names[12] = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

int main(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);

    /* Like month: the zone comes from TZ or /etc/localtime. localtime_r only
     * fails for years beyond int, never for the present, so month's fallback
     * for that case has no counterpart here. */
    tzset();
    struct tm local = {0};
    localtime_r(&now.tv_sec, &local);
    const int mon = local.tm_mon; /* 0 is January */

    /* The first write: "Месяц: <name>\nВремя года: " in one buffer. */
    static const char head[] = "Месяц: ";
    static const char tail[] = "\nВремя года: ";
    const char *name = month_names[mon];
    const size_t name_len = strlen(name);
    char line[sizeof head + 9 + sizeof tail];
    size_t len = 0;
    memcpy(line + len, head, sizeof head - 1);
    len += sizeof head - 1;
    memcpy(line + len, name, name_len);
    len += name_len;
    memcpy(line + len, tail, sizeof tail - 1);
    len += sizeof tail - 1;
    (void)!write(STDOUT_FILENO, line, len);

    /* The second write: the season and a line feed. */
    static const char winter[] = "Зима\n", spring[] = "Весна\n",
                      summer[] = "Лето\n", autumn[] = "Осень\n";
    const char *season;
    size_t season_len;
    if (mon == 11 || mon <= 1) {
        season = winter;
        season_len = sizeof winter - 1;
    } else if (mon <= 4) {
        season = spring;
        season_len = sizeof spring - 1;
    } else if (mon <= 7) {
        season = summer;
        season_len = sizeof summer - 1;
    } else {
        season = autumn;
        season_len = sizeof autumn - 1;
    }
    (void)!write(STDOUT_FILENO, season, season_len);
    return 0;
}
