// Arbitrary settings-file bytes and arbitrary section and key names through both readers.
// Input: section name, NUL, key name, NUL, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "settings/ReadFile.h"

namespace {

std::string FilePath() {
    static const std::string path = "/tmp/quenbry-fuzz-ini-" + std::to_string(getpid()) + ".ini";
    return path;
}

std::string_view Take(std::string_view& rest) {
    const std::size_t nul = rest.find('\0');
    std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string section(Take(rest));
    const std::string key(Take(rest));

    // A new file each time: the readers must see each input as it is now.
    const std::string path = FilePath();
    std::remove(path.c_str());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rest.data(), 1, rest.size(), f);
        std::fclose(f);
    }

    const std::string text = quenbry::GetIniString(path, section, key);
    const std::int32_t number = quenbry::GetIniInt(path, section, key);
    // An empty value reads as -1; anything longer than 254 bytes of the file's encoding is cut, and
    // decoding can at most triple a byte's size in UTF-8.
    if (text.size() > 254 * 3) __builtin_trap();
    (void)number;
    return 0;
}
