/* Drives a window of a Windows program from outside, for the Linux-side tests under Wine, where
 * Wine's child controls are no X windows that xdotool could reach.
 *
 *   window_driver click TITLE BUTTON       waits (up to 60 s) for the top-level window TITLE and its
 *                                          button BUTTON ("&" ignored) and posts it a click
 *   window_driver wait-text TITLE TEXT     waits (up to 60 s) until a control of TITLE shows TEXT;
 *                                          prints every control's text, one a line, in UTF-8
 *   window_driver close TITLE              asks TITLE to close
 * Exit status: 0 done, 1 not found in time, 2 bad arguments. */
#include <windows.h>
#include <wchar.h>

#define WAIT_MS 60000
#define STEP_MS 100
#define TEXT_MAX 1024

static void Print(const wchar_t* text) {
    char bytes[TEXT_MAX * 3 + 2];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, (int)sizeof bytes - 1, NULL, NULL);
    if (n <= 0) return;
    bytes[n - 1] = '\n';
    DWORD written;
    /* WriteFile, not the C runtime: no code page and no CR added to what the test reads. */
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes, (DWORD)n, &written, NULL);
}

static void Text(HWND window, wchar_t* text) {
    text[0] = L'\0';
    /* WM_GETTEXT, since GetWindowText does not read another process's controls. */
    SendMessageTimeoutW(window, WM_GETTEXT, TEXT_MAX, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, NULL);
}

static void WithoutAmpersands(wchar_t* text) {
    wchar_t* out = text;
    for (const wchar_t* in = text; *in; ++in) if (*in != L'&') *out++ = *in;
    *out = L'\0';
}

struct Search {
    const wchar_t* text;
    int buttonsOnly;
    int print;
    HWND found;
};

static BOOL CALLBACK Visit(HWND child, LPARAM param) {
    struct Search* search = (struct Search*)param;
    wchar_t text[TEXT_MAX];
    Text(child, text);
    if (search->print) Print(text);
    if (search->buttonsOnly) {
        wchar_t cls[64];
        if (!GetClassNameW(child, cls, 64) || _wcsicmp(cls, L"Button") != 0) return TRUE;
        WithoutAmpersands(text);
    }
    if (search->text && search->found == NULL && wcscmp(text, search->text) == 0) search->found = child;
    return TRUE;
}

static HWND FindChild(HWND top, const wchar_t* text, int buttonsOnly, int print) {
    struct Search search = {text, buttonsOnly, print, NULL};
    EnumChildWindows(top, Visit, (LPARAM)&search);
    return search.found;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const wchar_t* what = argv[1];
    const wchar_t* title = argv[2];
    for (DWORD waited = 0; waited <= WAIT_MS; waited += STEP_MS, Sleep(STEP_MS)) {
        HWND top = FindWindowW(NULL, title);
        if (top == NULL) continue;
        if (wcscmp(what, L"close") == 0) return PostMessageW(top, WM_CLOSE, 0, 0) ? 0 : 1;
        if (argc < 4) return 2;
        if (wcscmp(what, L"click") == 0) {
            HWND button = FindChild(top, argv[3], 1, 0);
            if (button != NULL) return PostMessageW(button, BM_CLICK, 0, 0) ? 0 : 1;
        } else if (wcscmp(what, L"wait-text") == 0) {
            if (FindChild(top, argv[3], 0, 0) != NULL) {
                FindChild(top, NULL, 0, 1);
                return 0;
            }
        } else {
            return 2;
        }
    }
    HWND top = FindWindowW(NULL, title);
    if (top != NULL) FindChild(top, NULL, 0, 1);   /* what it showed instead */
    return 1;
}
