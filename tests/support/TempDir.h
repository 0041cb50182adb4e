#pragma once
// A fresh folder under /tmp for one test, removed with everything in it.
#include <filesystem>
#include <string>
#include <vector>

namespace quenbry::test {

class TempDir {
public:
    explicit TempDir(const std::string& tag = "quenbry");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Changes the working directory for the life of the object.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

private:
    std::filesystem::path previous_;
};

// Whole file as bytes ("" when it cannot be read; on Windows also while another process has it
// open for delete, as a rename into place does for a moment); and the reverse.
std::string ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

// The text's lines without their ends, "\n" or "\r\n" (a Windows program's); a last line without
// an end counts, an empty text has none.
std::vector<std::string> Lines(const std::string& text);

// The folder that holds a test's sample files (QUENBRY_TEST_DATA).
std::filesystem::path TestData();

}  // namespace quenbry::test
