// Test helper for the Windows build: writes what month.exe writes, for the
// same month, but each of its two prints in pieces, as a program that
// wrote piecemeal would: to a file or a pipe in two WriteFile calls each,
// to a console in one WriteConsoleW call per character. The tests that
// witness month.exe's calls run this too, to show that they would see a
// print that is not one call.
#include "expected_output.h"
#include "platform.h"

#include <string>

#include <windows.h>

namespace {

void write_in_pieces(const std::string& text)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const auto size = static_cast<int>(text.size());
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(output, &mode)) {
        std::wstring wide(text.size(), L'\0');
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), size);
        for (int i = 0; i < units; ++i)
            WriteConsoleW(output, &wide[static_cast<std::size_t>(i)], 1, &written, nullptr);
        return;
    }
    const DWORD half = static_cast<DWORD>(size / 2);
    WriteFile(output, text.data(), half, &written, nullptr);
    WriteFile(output, text.data() + half, static_cast<DWORD>(size) - half, &written, nullptr);
}

} // namespace

int main()
{
    const unsigned month{local_month(current_instant())};
    write_in_pieces(first_write(month));
    write_in_pieces(second_write(month));
}
