#pragma once
// The character set of a downloaded CSV, decided once for both spreadsheet starts: the servers
// write UTF-8 (with or without a byte-order mark) or Shift_JIS, and nothing in the file says which.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace quenbry {

enum class CsvCharset : std::int16_t { Utf8, Cp932 };

// Strict UTF-8 checked piece by piece, so a file of any size is read once in fixed-size blocks: a
// character may be split between two pieces. Rejects overlong forms, surrogates and anything
// above U+10FFFF; stops looking once a byte is wrong.
class Utf8Scan {
public:
    void Feed(std::string_view bytes);
    // false once an ill-formed sequence has been seen.
    bool valid() const { return valid_; }
    // Valid so far and no character left open: what a whole text must be.
    bool complete() const { return valid_ && need_ == 0; }

private:
    bool valid_ = true;
    int need_ = 0;                 // continuation bytes still due
    unsigned char low_ = 0x80;     // the range of the next continuation byte
    unsigned char high_ = 0xBF;
};

// Utf8 when the whole file at csv starts with a UTF-8 byte-order mark or is valid UTF-8 from its
// first byte to its last (an empty file too); Cp932 otherwise, including a file that ends inside a
// UTF-8 character. A file that cannot be read counts as Utf8 (the spreadsheet then reports it).
CsvCharset CsvFileCharset(const std::filesystem::path& csv);

}  // namespace quenbry
