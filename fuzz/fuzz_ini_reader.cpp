// Arbitrary settings-file bytes and arbitrary section and key names through the readers, decoded
// by the platform's codec (CP932 and UTF-16 files included), as the program reads them.
// Input: section name, NUL, key name, NUL, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/TextCodec.h"
#include "server_exchange/RequestFile.h"
#include "settings/Const.h"
#include "settings/ReadFile.h"
#include "settings/TextEncoding.h"

namespace {

// A value is cut to 254 bytes of the file's encoding; one such byte decodes to at most three
// bytes of UTF-8 (a half-width katakana, or U+FFFD for a byte that is no character).
constexpr std::size_t kMaxWireBytes = 254;
constexpr std::size_t kMaxTextBytes = kMaxWireBytes * 3;
// Channel keys read one by one for the comparison with the request file's list; beyond this the
// comparison would cost more than the fuzzer's time per input.
constexpr std::int64_t kMaxComparedChannelKeys = 300;

// The file is named as the program names it, in the working directory, and by its full path; both
// readings must agree, and each must see the file as this input wrote it.
const std::string kName = "Quenbry.ini";
std::string fullPath;

std::string_view Take(std::string_view& rest) {
    const std::size_t nul = rest.find('\0');
    std::string_view part = rest.substr(0, nul);
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    return part;
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

// Works in a folder of its own; scripts/fuzz.sh gives libFuzzer absolute paths for that reason.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string dir = "/tmp/quenbry-fuzz-ini-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) __builtin_trap();
    fullPath = dir + "/" + kName;
    static const std::string folder = dir;
    std::atexit([] {
        std::remove(fullPath.c_str());
        rmdir(folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string section(Take(rest));
    const std::string key(Take(rest));

    // The codec on its own, whatever the file claims to be: always well-formed UTF-8.
    for (const auto encoding : {quenbry::FileEncoding::Cp932, quenbry::FileEncoding::Utf16LE,
                                quenbry::FileEncoding::Utf16BE, quenbry::FileEncoding::Utf8}) {
        Check(quenbry::IsValidUtf8(quenbry::DecodeToUtf8(rest, encoding)));
    }

    // Each input rewrites the same file, and every reading must see it as it is now.
    const std::string& path = kName;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rest.data(), 1, rest.size(), f);
        std::fclose(f);
    }

    const quenbry::IniValue value = quenbry::GetIniValue(path, section, key);
    Check(quenbry::GetIniValue(fullPath, section, key) == value);
    const std::string text = quenbry::GetIniString(path, section, key);
    const std::int32_t number = quenbry::GetIniInt(path, section, key);
    Check(text == value.text);
    Check(quenbry::IsValidUtf8(value.text));
    Check(value.text.size() <= kMaxTextBytes);
    Check(value.server.empty());
    // Whatever the file held, the server gets its text encoded or nothing: never a replacement.
    if (const auto bytes = quenbry::EncodeForServer(value.text, quenbry::ServerEncoding::Utf8)) {
        Check(bytes->bytes() == value.text);
    }
    // An absent or empty value reads as -1 both ways.
    Check(!value.empty() || number == -1);

    // The one-pass reading of a section that the request file uses must agree key by key.
    for (const quenbry::IniKeyInt& entry : quenbry::GetIniSectionInts(path, section)) {
        Check(quenbry::GetIniInt(path, section, entry.key) == entry.value);
    }

    // The walk over every entry, repeats included: the first entry of each name, in file order, is
    // what the section's list gives, and the line count it is sized by is never below its length.
    {
        const quenbry::IniFile ini = quenbry::IniFile::Read(path);
        std::vector<quenbry::IniKeyInt> firsts;
        std::size_t walked = 0;
        ini.ForEachEntryInt(section, [&](std::string_view name, std::int32_t v) {
            ++walked;
            for (const quenbry::IniKeyInt& seen : firsts) {
                if (quenbry::IniNamesMatch(seen.key, name)) return;
            }
            firsts.push_back({std::string(name), v});
        });
        Check(walked <= ini.SectionLineCount(section));
        const std::vector<quenbry::IniKeyInt> listed = ini.SectionInts(section);
        Check(firsts.size() == listed.size());
        for (std::size_t i = 0; i < firsts.size() && i < listed.size(); ++i) {
            Check(firsts[i].key == listed[i].key && firsts[i].value == listed[i].value);
        }
    }

    // The request file's channel list against reading QEB1 .. QEB<n+1> one key at a time.
    const std::int64_t n = quenbry::GetIniInt(path, quenbry::SEC_QEB_CONFIG, quenbry::KEY_QEB_COUNT);
    if (n + 1 <= kMaxComparedChannelKeys) {
        std::vector<std::int32_t> expected;
        if (n != -1) {
            for (std::int64_t k = 1; k <= n + 1; ++k) {
                const std::int32_t v = quenbry::GetIniInt(path, quenbry::SEC_QEB_CONFIG,
                                                          quenbry::KEY_QEB_PREFIX + std::to_string(k));
                if (v > 0) expected.push_back(v);
            }
        }
        Check(quenbry::ReadChannelList(quenbry::IniFile::Read(path)) == expected);
    }
    return 0;
}
