// Test helper for the Windows build: prints the English name of the month
// that the platform layer finds for an instant in the local time zone, for
// an instant given as seconds since 1970-01-01 00:00 UTC. Wine's clock cannot
// be set from outside, so the month turns are checked through this.
#include "platform.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 64;
    const instant when{std::chrono::seconds{std::strtoll(argv[1], nullptr, 10)}};
    println(local_month(when));
}
