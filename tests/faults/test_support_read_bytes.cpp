// ReadBytes is what every test reads files and /proc entries with; a read error must give "", not
// an exception out of a timer slot in the middle of a run.
#include <gtest/gtest.h>

#include <string>

#include "support/TempDir.h"

namespace quenbry::test {
namespace {

TEST(ReadBytes, AFolderGivesNothingInsteadOfThrowing) {
    TempDir dir("read-bytes");
    EXPECT_EQ(ReadBytes(dir.path()), "");
}

TEST(ReadBytes, AMissingFileGivesNothing) {
    TempDir dir("read-bytes");
    EXPECT_EQ(ReadBytes(dir / "missing"), "");
}

TEST(ReadBytes, AFileLongerThanOneReadComesWhole) {
    TempDir dir("read-bytes");
    std::string bytes;
    for (int i = 0; bytes.size() < 200000; ++i) bytes += std::to_string(i) + '\0';
    WriteBytes(dir / "long", bytes);
    EXPECT_EQ(ReadBytes(dir / "long"), bytes);
}

}  // namespace
}  // namespace quenbry::test
