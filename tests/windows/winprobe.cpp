// A small Windows helper for the tests of the Windows window, run in the same Wine as the program:
// it finds the window by its title and reads or acts on its controls by the names of the control
// table, since AT-SPI cannot see a Wine window. Output is UTF-8, one record a line, fields split by
// tabs; the exit status is 0, or 1 when the window (or what was waited for) is not there.
//
//   winprobe state                   the window and every control:
//                                      window <visible 0|1> <title>
//                                      control <name> <enabled 0|1> <focused 0|1> <left> <top> <right> <bottom> <text>
//                                        (rectangles in screen pixels, which are the X screen's)
//                                      msgbox <title> <text> <buttons, comma-separated> <has icon 0|1>  (when one is up)
//   winprobe wait-enabled NAME 0|1 SECONDS   until the control's enabled state is that; then state
//   winprobe wait-text NAME TEXT SECONDS     until the control's text is TEXT (UTF-8); then state
//   winprobe wait-msgbox SECONDS             until the window's message box is up; then state
//   winprobe msgbox-press CAPTION            presses the message box's button with that caption
//   winprobe clip TEXT                       puts TEXT on the clipboard
//   winprobe gone SECONDS                    until no window has the title (exit 0) or the time is up
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fields/ControlTable.h"

namespace {

using namespace quenbry::ui;

std::wstring Wide(const char* utf8) {
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), n);
    out.resize(out.size() - 1);
    return out;
}

std::string Utf8(const std::wstring& wide) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(out.size() - 1);
    return out;
}

// WM_GETTEXT, not GetWindowText: it reads another process's controls too.
std::wstring Text(HWND hwnd) {
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return L"?";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                          &got);
    text.resize(got);
    return text;
}

// Tabs and line ends would split a record.
std::string Field(const std::wstring& text) {
    std::string out = Utf8(text);
    for (char& c : out) {
        if (c == '\t') c = ' ';
        if (c == '\n') c = '|';
        if (c == '\r') c = ' ';
    }
    return out;
}

// The window, not its message box, which has the same title.
BOOL CALLBACK MainWindow(HWND hwnd, LPARAM data) {
    wchar_t cls[16];
    if (::GetClassNameW(hwnd, cls, 16) && std::wstring(cls) == L"#32770") return TRUE;
    if (Text(hwnd) != Wide(kWindowTitle)) return TRUE;
    *reinterpret_cast<HWND*>(data) = hwnd;
    return FALSE;
}

HWND FindMain() {
    HWND found = nullptr;
    ::EnumWindows(MainWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct BoxSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK OwnedDialog(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<BoxSearch*>(data);
    wchar_t cls[16];
    if (::GetClassNameW(hwnd, cls, 16) && std::wstring(cls) == L"#32770" && ::IsWindowVisible(hwnd) &&
        ::GetWindow(hwnd, GW_OWNER) == search->owner) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND FindBox(HWND main) {
    BoxSearch search{main, nullptr};
    ::EnumWindows(OwnedDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct BoxParts {
    std::wstring text;
    std::vector<HWND> buttons;
    bool icon = false;
};

BOOL CALLBACK BoxChild(HWND hwnd, LPARAM data) {
    auto* parts = reinterpret_cast<BoxParts*>(data);
    wchar_t cls[16];
    if (!::GetClassNameW(hwnd, cls, 16)) return TRUE;
    const std::wstring name(cls);
    const LONG style = ::GetWindowLongW(hwnd, GWL_STYLE);
    if (name == L"Button" && ::IsWindowVisible(hwnd)) parts->buttons.push_back(hwnd);
    if (name == L"Static") {
        if ((style & SS_TYPEMASK) == SS_ICON) {
            // The box keeps an icon control; it shows only when the box has an icon.
            if (::IsWindowVisible(hwnd) && ::SendMessageW(hwnd, STM_GETICON, 0, 0) != 0) parts->icon = true;
        } else if (::IsWindowVisible(hwnd)) {
            parts->text += Text(hwnd);
        }
    }
    return TRUE;
}

BoxParts ReadBox(HWND box) {
    BoxParts parts;
    ::EnumChildWindows(box, BoxChild, reinterpret_cast<LPARAM>(&parts));
    return parts;
}

int PrintState() {
    HWND main = FindMain();
    if (main == nullptr) {
        std::printf("nowindow\n");
        return 1;
    }
    std::printf("window\t%d\t%s\n", ::IsWindowVisible(main) ? 1 : 0, Field(Text(main)).c_str());
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    HWND focus = ::GetGUIThreadInfo(::GetWindowThreadProcessId(main, nullptr), &gui) ? gui.hwndFocus : nullptr;
    for (const ControlSpec& c : kControls) {
        HWND hwnd = ::GetDlgItem(main, c.id);
        if (hwnd == nullptr) {
            std::printf("missing\t%s\n", c.name);
            continue;
        }
        RECT r{};
        ::GetWindowRect(hwnd, &r);
        std::printf("control\t%s\t%d\t%d\t%ld\t%ld\t%ld\t%ld\t%s\n", c.name, ::IsWindowEnabled(hwnd) ? 1 : 0,
                    hwnd == focus ? 1 : 0, r.left, r.top, r.right, r.bottom, Field(Text(hwnd)).c_str());
    }
    if (HWND box = FindBox(main)) {
        const BoxParts parts = ReadBox(box);
        std::string buttons;
        for (HWND b : parts.buttons) {
            if (!buttons.empty()) buttons += ',';
            buttons += Field(Text(b));
        }
        std::printf("msgbox\t%s\t%s\t%s\t%d\n", Field(Text(box)).c_str(), Field(parts.text).c_str(), buttons.c_str(),
                    parts.icon ? 1 : 0);
    }
    std::fflush(stdout);
    return 0;
}

template <typename Ready>
bool Await(double seconds, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"state" && argc == 2) return PrintState();
    if (command == L"wait-enabled" && argc == 5) {
        const auto spec = FindControl(Utf8(argv[2]));
        if (!spec) return 2;
        const bool wanted = std::wstring(argv[3]) == L"1";
        const bool met = Await(_wtof(argv[4]), [&] {
            HWND main = FindMain();
            HWND hwnd = main ? ::GetDlgItem(main, spec->id) : nullptr;
            return hwnd != nullptr && (::IsWindowEnabled(hwnd) != FALSE) == wanted;
        });
        const int printed = PrintState();
        return met ? printed : 1;
    }
    if (command == L"wait-text" && argc == 5) {
        const auto spec = FindControl(Utf8(argv[2]));
        if (!spec) return 2;
        const std::wstring wanted = argv[3];
        const bool met = Await(_wtof(argv[4]), [&] {
            HWND main = FindMain();
            HWND hwnd = main ? ::GetDlgItem(main, spec->id) : nullptr;
            return hwnd != nullptr && Text(hwnd) == wanted;
        });
        const int printed = PrintState();
        return met ? printed : 1;
    }
    if (command == L"wait-msgbox" && argc == 3) {
        const bool met = Await(_wtof(argv[2]), [] {
            HWND main = FindMain();
            return main != nullptr && FindBox(main) != nullptr;
        });
        const int printed = PrintState();
        return met ? printed : 1;
    }
    if (command == L"msgbox-press" && argc == 3) {
        HWND main = FindMain();
        HWND box = main ? FindBox(main) : nullptr;
        if (box == nullptr) return 1;
        for (HWND b : ReadBox(box).buttons) {
            if (Text(b) == argv[2]) {
                // Posted: the box's owner may be busy, and the press must not wait for it.
                ::PostMessageW(b, BM_CLICK, 0, 0);
                return 0;
            }
        }
        return 1;
    }
    if (command == L"clip" && argc == 3) {
        const std::wstring text = argv[2];
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (memory == nullptr) return 1;
        void* data = ::GlobalLock(memory);
        if (data == nullptr) return 1;
        std::memcpy(data, text.c_str(), bytes);
        ::GlobalUnlock(memory);
        if (!::OpenClipboard(nullptr)) return 1;
        const bool set = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        ::CloseClipboard();
        return set ? 0 : 1;
    }
    if (command == L"gone" && argc == 3) return Await(_wtof(argv[2]), [] { return FindMain() == nullptr; }) ? 0 : 1;
    std::fprintf(stderr, "usage: winprobe state | wait-enabled NAME 0|1 SECONDS | wait-text NAME TEXT SECONDS | "
                         "wait-msgbox SECONDS | "
                         "msgbox-press CAPTION | clip TEXT | gone SECONDS\n");
    return 2;
}
