#pragma once
// What crosses the seam to the data server: names, the login and the rsh command words travel as
// bytes in the server's encoding, never as our UTF-8 text. The two are different types so that one
// cannot be handed where the other belongs; local paths and the screen take UTF-8 text.
#include <string>
#include <utility>

namespace quenbry {

// The encoding the data server reads names in: Shift_JIS (code page 932) unless the settings say
// UTF-8.
enum class ServerEncoding { Cp932, Utf8 };

// Bytes for the server, already in its encoding. Never shown, never made a local path.
class ServerBytes {
public:
    ServerBytes() = default;
    explicit ServerBytes(std::string bytes) : bytes_(std::move(bytes)) {}

    const std::string& bytes() const { return bytes_; }
    bool empty() const { return bytes_.empty(); }
    friend bool operator==(const ServerBytes&, const ServerBytes&) = default;

private:
    std::string bytes_;
};

}  // namespace quenbry
