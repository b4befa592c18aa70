// Test helper for the Windows build: starts a program as a particular kind
// of parent would, waits for it, and exits with its exit status.
//
//     launcher null-output|invalid-output|ctrl-c-ignored PROGRAM
//
// null-output hands the program NULL for its standard output handle, as a
// parent without a console can; invalid-output hands it INVALID_HANDLE_VALUE.
// ctrl-c-ignored starts it with Ctrl+C ignored, as cmd's "start /b" does:
// Windows hands that on from parent to child. The launcher itself then
// takes Ctrl+C again, and says on standard error when one reached it, so
// that a test knows when the console has sent it. Other handles are passed
// on as they are.
#include <cstring>

#include <windows.h>

namespace {

BOOL WINAPI report_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT)
        return FALSE;
    static const char report[] = "launcher: Ctrl+C\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), report, sizeof report - 1, &written, nullptr);
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 64;
    const char* mode = argv[1];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (std::strcmp(mode, "ctrl-c-ignored") == 0) {
        if (!SetConsoleCtrlHandler(nullptr, TRUE))
            return 65;
    } else if (std::strcmp(mode, "null-output") == 0 || std::strcmp(mode, "invalid-output") == 0) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = std::strcmp(mode, "null-output") == 0 ? nullptr : INVALID_HANDLE_VALUE;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    } else {
        return 64;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[2], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 65;
    if (std::strcmp(mode, "ctrl-c-ignored") == 0
        && !(SetConsoleCtrlHandler(nullptr, FALSE) && SetConsoleCtrlHandler(report_interrupt, TRUE)))
        return 65;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 66;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
