// Holds a file open the way a spreadsheet program holds the file it shows: read and write shared,
// deletion not. holder.exe FILE READY RELEASE: opens FILE, creates READY, and keeps FILE open until
// RELEASE exists (at most 60 s).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    HANDLE held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 3;
    HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 4;
    CloseHandle(ready);
    for (int k = 0; k < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++k) Sleep(100);
    CloseHandle(held);
    return 0;
}
