// Test helper for the Windows build: writes the UTF-8 bytes of two report
// lines to standard output with WriteFile even when it is a console, as a
// program that forgot the console's own API would. The console test runs it
// to show that the screen it reads tells the two ways of writing apart.
#include <windows.h>

int main()
{
    static const char text[] = "Месяц: January\nВремя года: Зима\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof text - 1, &written, nullptr);
}
