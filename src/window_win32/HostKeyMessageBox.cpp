/*
 * Asks an SSH run's host key questions in message boxes owned by the window, titled with its
 * current caption, with the UTF-8 message widened first.
 */
#include "window_win32/HostKeyMessageBox.h"

#include "platform/windows/WideText.h"

namespace quenbry {

namespace {

std::wstring TitleOf(HWND window) {
    std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    // Shrinks the text to the count actually copied, which drops the room kept for the terminator;
    // a failed read leaves it empty.
    title.resize(static_cast<std::size_t>(::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return title;
}

}  // namespace

// True only for OK; Cancel, the default button, answers false.
bool HostKeyMessageBox::TrustNewHost(const std::string& message) {
    return ::MessageBoxW(owner_, win::WideFromUtf8(message).c_str(), TitleOf(owner_).c_str(),
                         MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) == IDOK;
}

void HostKeyMessageBox::ReportChangedHost(const std::string& message) {
    ::MessageBoxW(owner_, win::WideFromUtf8(message).c_str(), TitleOf(owner_).c_str(), MB_OK | MB_ICONWARNING);
}

}  // namespace quenbry
