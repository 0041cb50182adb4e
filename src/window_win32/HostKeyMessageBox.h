#pragma once
// The host key questions of an SSH run as message boxes over the Win32 window.
#include <windows.h>

#include "server_exchange/SshExchange.h"

namespace quenbry {

class HostKeyMessageBox final : public HostKeyPrompt {
public:
    explicit HostKeyMessageBox(HWND owner) : owner_(owner) {}
    // OK / Cancel with Cancel the default: a stray Enter must not trust a key.
    bool TrustNewHost(const std::string& message) override;
    void ReportChangedHost(const std::string& message) override;

private:
    HWND owner_;
};

}  // namespace quenbry
