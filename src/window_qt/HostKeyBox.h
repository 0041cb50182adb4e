#pragma once
// The host key questions of an SSH run as message boxes over the window.
#include "server_exchange/SshExchange.h"

class QWidget;

namespace quenbry {

class HostKeyBox final : public HostKeyPrompt {
public:
    explicit HostKeyBox(QWidget* parent) : parent_(parent) {}
    // OK / Cancel, Cancel the default: a stray Enter must not trust a key.
    bool TrustNewHost(const std::string& message) override;
    void ReportChangedHost(const std::string& message) override;

private:
    QWidget* parent_;
};

}  // namespace quenbry
