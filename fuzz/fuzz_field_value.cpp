// Any text the fields can hold (a paste can bring anything): the value, the zero-fill and the check
// must take it without a crash or a read past the text.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fields/DateTimeRules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quenbry::FieldValue(text);

    const std::string filled = quenbry::ZeroFill(text, size % 2 ? 4 : 2);
    if (filled != text) {
        // Only a plain run of digits may change, and only into digits.
        for (char c : text) {
            if (c < '0' || c > '9') __builtin_trap();
        }
        for (char c : filled) {
            if (c < '0' || c > '9') __builtin_trap();
        }
    }

    // Twelve fields cut from the input at NUL bytes.
    quenbry::DateTimeTexts fields;
    std::size_t pos = 0;
    for (auto& row : fields) {
        for (auto& field : row) {
            const std::size_t end = std::min(text.find('\0', pos), text.size());
            field = std::string(text.substr(std::min(pos, text.size()), end - std::min(pos, text.size())));
            pos = end + 1;
        }
    }
    const quenbry::DateTimeCheck check = quenbry::CheckFields(fields);
    if (check.step < 0 || check.step > 7 || (check.step == 0) != check.message.empty()) __builtin_trap();
    return 0;
}
