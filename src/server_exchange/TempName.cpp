/*
 * Picks a file name in target's folder that nothing occupies, to write beside the target before a
 * rename. It puts random hex digits between prefix and suffix and tries up to kAttempts draws.
 */
#include "server_exchange/TempName.h"

#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "platform/Utf8Path.h"

namespace quenbry {

namespace {

constexpr int kAttempts = 16;
constexpr std::size_t kMaxDigits = 16;

}  // namespace

std::filesystem::path FreeNameBeside(const std::filesystem::path& target, std::string_view prefix, std::size_t digits,
                                     std::string_view suffix) {
    if (digits > kMaxDigits) digits = kMaxDigits;
    std::random_device random;
    std::error_code ec;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::uint64_t bits = (static_cast<std::uint64_t>(random()) << 32) ^ random();
        std::string name(prefix);
        std::string hex(digits, '0');
        // Fills from the last digit, four low bits each: digits 4 with bits ending 0x3a7f gives
        // "3a7f".
        for (std::size_t i = digits; i > 0; --i, bits >>= 4) hex[i - 1] = "0123456789abcdef"[bits & 0xF];
        name += hex;
        name += suffix;
        const std::filesystem::path candidate = target.parent_path() / PathFromUtf8(name);
        // symlink_status looks at the link itself, so a dangling link also counts as taken.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
    return {};
}

}  // namespace quenbry
