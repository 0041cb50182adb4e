#pragma once
// What the settings reader needs from the platform: decoding the file's text, and the file's stamp
// for deciding whether a cached reading is still the file as it is now.
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/TextEncoding.h"

namespace quenbry {

struct FileStamp {
    bool regular = false;       // false: absent, a folder, or anything else that is no plain file
    std::uint64_t device = 0;   // identity; 0 where the platform cannot tell
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;   // on the clock of SettingsEnv::NowNs
    std::int64_t ctimeNs = 0;   // status change time; 0 where the platform has none
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

class SettingsEnv {
public:
    virtual ~SettingsEnv() = default;
    // bytes in `from` as UTF-8; whatever cannot be decoded becomes U+FFFD.
    virtual std::string ToUtf8(std::string_view bytes, FileEncoding from) const = 0;
    // The stamp of path now (following links); regular == false when no plain file is there.
    virtual FileStamp Stamp(const std::string& path) const = 0;
    // The current time on the clock that file times are taken from.
    virtual std::int64_t NowNs() const = 0;
    // Starts a watch that reports any change of what path names or holds from now on, in place of
    // the one before; false where the platform has none for path (each call then takes the stamp).
    virtual bool Watch(const std::string& path) const;
    // true while the last Watch(path) that gave true has reported nothing. Asked on every call, so
    // it costs no system call.
    virtual bool Unchanged(const std::string& path) const;

    // Standard C++ only: UTF-8 decodes, CP932 and UTF-16 give U+FFFD for every non-ASCII character;
    // the stamp is std::filesystem's size and modification time.
    static SettingsEnv* Default();
};

// The env in use: the one last set, Default() until then.
SettingsEnv& CurrentSettingsEnv();

// Makes env the one in use; nullptr restores Default(). env must outlive its use.
void SetSettingsEnv(SettingsEnv* env);

}  // namespace quenbry
