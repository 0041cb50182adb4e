#pragma once
// Japanese names through the whole chain: the rows and what both of their runners share. The Linux
// runner (tests/faults/test_server_names.cpp) runs the chain over libcurl and the system rsh, the
// Windows one chain_runner.exe under Wine (tests/windows/test_windows_faults.cpp), against the same
// servers. Each row writes Quenbry.ini in one text encoding with a Japanese FTP_DIRECTORY, SAVE_FILE
// and SAVE_PATH; the server must see the names in its own encoding (Shift_JIS unless SERVER_ENCODING
// says UTF-8), the same bytes over FTP and in the extraction command's words, while SAVE_PATH and
// the delivered CSV keep the local file system's names.
//
//   ChainRig rig(ServerNameChainOptions(row));
//   ChainSettings settings = rig.Settings();   // with the side's own local paths set in it
//   const ServerNames names = PrepareServerNames(row, rig, settings);
//   WriteServerNameIni(row, rig, settings);
//   ... the run ...
//   CheckServerNamesRun(row, rig, names, findings);
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/ChainRig.h"
#include "support/FaultRows.h"

namespace quenbry::test {

enum class IniEncoding { ShiftJis, Utf8, Utf8Bom, Utf16Le };

struct ServerNameRow {
    std::string name;
    IniEncoding ini;
    bool serverUtf8 = false;      // [FTP_CONFIG] SERVER_ENCODING=UTF-8
    bool vsftpd = true;           // else pyftpdlib
    bool japaneseLogin = false;   // FTP_USER and FTP_PASSWORD in Japanese too (pyftpdlib: vsftpd knows anonymous only)
    // The CSV lands. Else the run ends at the upload ("サーバ設定ファイルアップロード失敗") having sent
    // nothing: WinInet carries names in the ANSI code page, and UTF-8 names do not survive code page 932.
    bool delivered = true;
};

// The rows one side has, in one order for both.
const std::vector<ServerNameRow>& ServerNameRows(Side side);
// GoogleTest finds it beside the row and names the row by it in its messages.
void PrintTo(const ServerNameRow& row, std::ostream* os);

// A GoogleTest name for the row at index: the index, then the name's words joined by "_".
std::string RowTestName(std::size_t index, const std::string& rowName);

// The rig of a row: vsftpd, or pyftpdlib knowing the row's login as the server's bytes.
ChainOptions ServerNameChainOptions(const ServerNameRow& row);

// The names of a row as the server holds them, and where the CSV must land.
struct ServerNames {
    std::string folder;            // FTP_DIRECTORY's folder in the server's bytes, without the slash
    std::string csv;               // SAVE_FILE in the server's bytes
    std::string user;              // FTP_USER in the server's bytes
    std::filesystem::path savePath;    // SAVE_PATH on the local disk
    std::filesystem::path savedCsv;    // the CSV delivered there
};

// Makes the server folder of the row's bytes with an older CSV in it and the local SAVE_PATH, and
// sets FTP_DIRECTORY, SAVE_FILE, SERVER_ENCODING and the login in settings (UTF-8 text).
// localSavePath turns the local SAVE_PATH into the text the program reads (a Windows path under Wine).
ServerNames PrepareServerNames(const ServerNameRow& row, const ChainRig& rig, ChainSettings& settings,
                               std::string (*localSavePath)(const std::filesystem::path&));

// Writes Quenbry.ini from settings in the row's encoding, with the real bytes of that encoding.
void WriteServerNameIni(const ServerNameRow& row, const ChainRig& rig, const ChainSettings& settings);

// What the run left, whichever side ran it: the request in the server folder of the row's bytes and
// nowhere else, the older CSV gone before the extraction, the extraction's words in the same bytes,
// the CSV in SAVE_PATH under its Japanese name with the extraction's content and nothing beside it;
// on pyftpdlib the login in the server's bytes. A row not delivered: the server's files as they
// were, nothing sent to pyftpdlib, no extraction, SAVE_PATH empty.
void CheckServerNamesRun(const ServerNameRow& row, ChainRig& rig, const ServerNames& names, Findings& findings);

}  // namespace quenbry::test
