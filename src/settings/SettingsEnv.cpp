/*
 * Supplies the standard C++ platform layer for the settings reader, and the process-wide choice of
 * which layer is in use. StandardEnv decodes UTF-8 through SanitizeUtf8 but keeps only ASCII from
 * CP932 and UTF-16. Every other character there becomes U+FFFD. It stamps files with
 * std::filesystem's size and modification time. An atomic pointer holds the env given to
 * SetSettingsEnv, and CurrentSettingsEnv falls back to the function-static StandardEnv while that
 * pointer is null. The base Watch and Unchanged always answer false, so callers take the stamp
 * each time.
 */
#include "settings/SettingsEnv.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace quenbry {

namespace {

// The UTF-8 bytes of U+FFFD.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Used for both mtimeNs and NowNs, so the two compare on the same clock.
std::int64_t ToNs(std::filesystem::file_time_type t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

class StandardEnv final : public SettingsEnv {
public:
    std::string ToUtf8(std::string_view bytes, FileEncoding from) const override {
        switch (from) {
            case FileEncoding::Utf8:
                return SanitizeUtf8(bytes);
            case FileEncoding::Cp932:
                return AsciiOnlyCp932(bytes);
            case FileEncoding::Utf16LE:
            case FileEncoding::Utf16BE:
                return AsciiOnlyUtf16(bytes, from == FileEncoding::Utf16BE);
        }
        return {};
    }

    FileStamp Stamp(const std::string& path) const override {
        FileStamp stamp;
        std::error_code ec;
        // Any error leaves the default stamp, which has regular == false and every field 0.
        if (!std::filesystem::is_regular_file(path, ec)) return stamp;
        const auto size = std::filesystem::file_size(path, ec);
        if (ec) return stamp;
        const auto mtime = std::filesystem::last_write_time(path, ec);
        if (ec) return stamp;
        stamp.regular = true;
        stamp.size = size;
        stamp.mtimeNs = ToNs(mtime);
        return stamp;
    }

    std::int64_t NowNs() const override { return ToNs(std::filesystem::file_time_type::clock::now()); }

private:
    static std::string AsciiOnlyCp932(std::string_view bytes) {
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b < 0x80) {
                out.push_back(static_cast<char>(b));
            } else {
                out += kReplacement;
                // A lead byte takes the next byte as its trail, so a double-byte character gives a
                // single U+FFFD. A lead as the last byte gives one U+FFFD on its own.
                if (IsCp932Lead(b) && i + 1 < bytes.size()) ++i;
            }
        }
        return out;
    }

    static std::string AsciiOnlyUtf16(std::string_view bytes, bool bigEndian) {
        std::string out;
        bool afterHigh = false;
        // For example, the LE bytes 3D D8 00 DE give the units D83D and DE00. The high surrogate
        // writes one U+FFFD, and the low one right after it writes nothing.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
            const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
            const unsigned unit = (hi << 8) | lo;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (unit < 0x80) {
                out.push_back(static_cast<char>(unit));
            } else if (!(low && afterHigh)) {   // a pair of surrogates is one character
                out += kReplacement;
            }
            afterHigh = unit >= 0xD800 && unit <= 0xDBFF;
        }
        // A leftover odd byte is half a unit and adds one more U+FFFD.
        if (bytes.size() % 2 != 0) out += kReplacement;
        return out;
    }
};

// Null means Default(). The release store and acquire load let a reader on another thread see the
// env it gets fully built.
std::atomic<SettingsEnv*> current{nullptr};

}  // namespace

bool SettingsEnv::Watch(const std::string&) const { return false; }

bool SettingsEnv::Unchanged(const std::string&) const { return false; }

SettingsEnv* SettingsEnv::Default() {
    static StandardEnv env;
    return &env;
}

SettingsEnv& CurrentSettingsEnv() {
    SettingsEnv* env = current.load(std::memory_order_acquire);
    return env ? *env : *SettingsEnv::Default();
}

void SetSettingsEnv(SettingsEnv* env) { current.store(env, std::memory_order_release); }

}  // namespace quenbry
