// Test helper for the Windows build: runs a program with its standard output
// handle set to NULL, as a parent without a console hands on, or to
// INVALID_HANDLE_VALUE, and exits with the program's exit status. Standard
// input and standard error are passed on as they are.
//
//     run_with_bad_output null|invalid PROGRAM
#include <cstring>

#include <windows.h>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 64;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = std::strcmp(argv[1], "null") == 0 ? nullptr : INVALID_HANDLE_VALUE;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(argv[2], nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return 65;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 66;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
