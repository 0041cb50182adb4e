/*
 * Supplies the rows and steps of a parameterized test that passes Japanese folder, file and login
 * names through an FTP chain and checks which bytes reach the server. ServerNameRows gives a Linux
 * and a Windows view of one table; the Windows view marks some rows undelivered. For each row,
 * ServerNameChainOptions sets up the rig's options, PrepareServerNames makes the server folder and
 * fills the settings, and WriteServerNameIni writes those settings in the row's file encoding.
 * After the run, CheckServerNamesRun compares the rig's files and the server log with the names
 * PrepareServerNames returned.
 */
#include "support/ServerNameRows.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quenbry::test {

namespace {

namespace fs = std::filesystem;

// The names as the operator types them, and their bytes in each server encoding, written out here
// rather than made by a codec, so that a codec's fault cannot hide in both sides of a comparison.
struct Name {
    // Each name is held twice: as the UTF-8 text the settings carry and as fixed Shift_JIS (CP932)
    // bytes for the server.
    const char* text;
    const char* cp932;
};
const Name kFolder{"データ", "\x83\x66\x81\x5B\x83\x5E"};
const Name kCsv{"結果.csv", "\x8C\x8B\x89\xCA.csv"};
const Name kUser{"運用者", "\x89\x5E\x97\x70\x8E\xD2"};
// The literal is split because "\x74" followed by 7 would be read as one longer hex escape.
const Name kPassword{"合言葉7", "\x8D\x87\x8C\xBE\x97\x74" "7"};
// Used only locally and in the settings, always as UTF-8 text.
const char* const kSaveFolder = "受信";

// The row's serverUtf8 flag picks the UTF-8 text or the CP932 bytes.
std::string OnServer(const ServerNameRow& row, const Name& name) { return row.serverUtf8 ? name.text : name.cp932; }

// utf8 in another encoding; throws when a character has no place in it.
std::string Reencode(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("no iconv to ") + to);
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* put = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(cd, &in, &inLeft, &put, &outLeft);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error(std::string("not representable in ") + to);
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

// The table is built once. On Windows, rows with a windowsName get that name and delivered =
// false. The row fields not given in an initializer keep the defaults of ServerNameRow.
const std::vector<ServerNameRow>& ServerNameRows(Side side) {
    struct Sided {
        ServerNameRow row;
        const char* windowsName;   // the row's name on Windows, where it cannot deliver; null: the same row
    };
    static const std::vector<Sided> all = {
        {{"Shift_JIS settings: the names reach vsftpd in Shift_JIS", IniEncoding::ShiftJis}, nullptr},
        {{"UTF-8 settings: the names still reach vsftpd in Shift_JIS", IniEncoding::Utf8}, nullptr},
        {{"UTF-8 settings with a BOM: the names reach vsftpd in Shift_JIS", IniEncoding::Utf8Bom}, nullptr},
        {{"UTF-16 settings: the names reach vsftpd in Shift_JIS", IniEncoding::Utf16Le}, nullptr},
        {{"UTF-8 settings with SERVER_ENCODING=UTF-8: the names reach vsftpd in UTF-8", IniEncoding::Utf8, true},
         "UTF-8 settings with SERVER_ENCODING=UTF-8: WinInet cannot carry UTF-8 names in code page 932, "
         "so nothing reaches vsftpd"},
        {{"Shift_JIS settings with SERVER_ENCODING=UTF-8: the names reach vsftpd in UTF-8", IniEncoding::ShiftJis,
          true},
         "Shift_JIS settings with SERVER_ENCODING=UTF-8: WinInet cannot carry UTF-8 names in code page 932, "
         "so nothing reaches vsftpd"},
        {{"Shift_JIS settings: a Japanese user and password log in to pyftpdlib in Shift_JIS", IniEncoding::ShiftJis,
          false, false, true},
         nullptr},
        {{"UTF-8 settings with SERVER_ENCODING=UTF-8: a Japanese user and password log in to pyftpdlib in UTF-8",
          IniEncoding::Utf8, true, false, true},
         "UTF-8 settings with SERVER_ENCODING=UTF-8: WinInet cannot carry a UTF-8 login in code page 932, "
         "so nothing reaches pyftpdlib"},
    };
    static const auto pick = [](Side side) {
        std::vector<ServerNameRow> rows;
        for (const Sided& s : all) {
            rows.push_back(s.row);
            if (side == Side::Windows && s.windowsName != nullptr) {
                rows.back().name = s.windowsName;
                rows.back().delivered = false;
            }
        }
        return rows;
    };
    // Both views are built on the first call and live for the program, so the returned reference
    // stays valid.
    static const std::vector<ServerNameRow> onLinux = pick(Side::Linux), onWindows = pick(Side::Windows);
    return side == Side::Linux ? onLinux : onWindows;
}

void PrintTo(const ServerNameRow& row, std::ostream* os) { *os << row.name; }

// Keeps ASCII letters and digits and turns each run of other bytes between words into one '_'.
// Index 3 with "UTF-8 settings: x" gives "3_UTF_8_settings_x". Non-ASCII bytes are not alnum in
// the C locale, so they vanish.
std::string RowTestName(std::size_t index, const std::string& rowName) {
    std::string name = std::to_string(index) + "_";
    bool gap = false;
    for (const char c : rowName) {
        const bool word = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (word && gap && name.back() != '_') name += '_';
        if (word) name += c;
        gap = !word;
    }
    return name;
}

// Only a Japanese-login row changes the FTP login, and it does so in the server's bytes.
ChainOptions ServerNameChainOptions(const ServerNameRow& row) {
    ChainOptions options;
    options.vsftpd = row.vsftpd;
    if (row.japaneseLogin) {
        options.ftp.user = OnServer(row, kUser);
        options.ftp.password = OnServer(row, kPassword);
    }
    return options;
}

// Returns the names as the server and the local side should see them. The settings hold the names
// as typed (UTF-8); WriteServerNameIni later turns the whole text into the row's encoding, so this
// must run first.
ServerNames PrepareServerNames(const ServerNameRow& row, const ChainRig& rig, ChainSettings& settings,
                               std::string (*localSavePath)(const fs::path&)) {
    ServerNames names;
    names.folder = OnServer(row, kFolder);
    names.csv = OnServer(row, kCsv);
    names.user = row.japaneseLogin ? OnServer(row, kUser) : settings.Get("FTP_USER");
    names.savePath = rig.savePath() / kSaveFolder;
    names.savedCsv = names.savePath / kCsv.text;

    const fs::path folder = rig.ftpRoot() / names.folder;
    fs::create_directories(folder);
    if (row.vsftpd) GiveToFtpUser(folder);
    // An older CSV of the same name is put on the server; a delivered run must have deleted it
    // before extracting (checked as "absent").
    WriteBytes(folder / names.csv, ChainRig::OlderServerCsv());
    fs::create_directories(names.savePath);

    settings.Set("FTP_CONFIG", "FTP_DIRECTORY", std::string("/") + kFolder.text);
    if (row.serverUtf8) settings.Set("FTP_CONFIG", "SERVER_ENCODING", "UTF-8");
    if (row.japaneseLogin) {
        settings.Set("FTP_CONFIG", "FTP_USER", kUser.text);
        settings.Set("FTP_CONFIG", "FTP_PASSWORD", kPassword.text);
    }
    // localSavePath, supplied by the caller, turns the path into the text that SAVE_PATH takes.
    settings.Set("SAVE_DIRECTORY", "SAVE_PATH", localSavePath(names.savePath));
    settings.Set("SAVE_DIRECTORY", "SAVE_FILE", kCsv.text);
    return names;
}

void WriteServerNameIni(const ServerNameRow& row, const ChainRig& rig, const ChainSettings& settings) {
    const std::string text = settings.IniText();
    // ShiftJis goes through CP932 and throws if any settings text cannot be represented. Utf16Le
    // writes FF FE and then UTF-16LE bytes.
    switch (row.ini) {
        case IniEncoding::ShiftJis: rig.WriteIni(Reencode(text, "CP932")); break;
        case IniEncoding::Utf8: rig.WriteIni(text); break;
        case IniEncoding::Utf8Bom: rig.WriteIni("\xEF\xBB\xBF" + text); break;
        case IniEncoding::Utf16Le: rig.WriteIni("\xFF\xFE" + Reencode(text, "UTF-16LE")); break;
    }
}

void CheckServerNamesRun(const ServerNameRow& row, ChainRig& rig, const ServerNames& names, Findings& findings) {
    const fs::path folder = rig.ftpRoot() / names.folder;
    findings.ExpectEqual(Show(Listing(rig.ftpRoot())), Show({"data", names.folder}), "the FTP root holds");
    findings.ExpectEqual(Show(Listing(rig.serverFolder())), Show({"result.csv"}), "the rig's own folder holds");
    // An undelivered row must leave everything untouched: only the older CSV on the server, no
    // commands at pyftpdlib, no extraction record and an empty SAVE_PATH.
    if (!row.delivered) {
        findings.ExpectEqual(Show(Listing(folder)), Show({names.csv}), "the server folder holds");
        findings.ExpectEqual(ReadBytes(folder / names.csv), ChainRig::OlderServerCsv(), "the older server CSV");
        if (!row.vsftpd) {
            findings.ExpectEqual(std::to_string(rig.ftp().commands().size()), "0", "commands the server saw");
        }
        findings.Expect(!fs::exists(rig.record() / "args"), "the extraction ran");
        findings.ExpectEqual(Show(RunFiles(names.savePath)), Show({}), "SAVE_PATH holds");
        return;
    }

    // Only pyftpdlib rows have the command log that FtpServer keeps, so vsftpd rows skip this
    // check.
    if (!row.vsftpd) {
        // The login in the server's bytes: the server took it, and its log shows which bytes came.
        const std::vector<std::string> commands = rig.ftp().commands();
        findings.Expect(std::find(commands.begin(), commands.end(), "USER " + names.user) != commands.end(),
                        "the server never saw USER in the server's bytes");
    }
    // The request went to the folder of the server's bytes; no folder of other bytes was made.
    findings.ExpectEqual(Show(Listing(folder)), Show({"Quenbry.dat", names.csv}), "the server folder holds");
    findings.ExpectEqual(ReadBytes(folder / "Quenbry.dat"), ChainRig::Request(), "the request on the server");

    // The extraction got the same bytes as its words, after the older CSV of that name was deleted.
    findings.ExpectEqual(ReadBytes(rig.record() / "args"), names.csv + "\n/" + names.folder + "\nQuenbry.dat\n",
                         "the extraction's words");
    findings.ExpectEqual(ReadBytes(rig.record() / "old-csv"), "absent\n", "the older server CSV at the extraction");

    // Locally the CSV has the file system's name, the extraction's content, and nothing beside it.
    findings.ExpectEqual(Show(RunFiles(names.savePath)), Show({names.savedCsv.filename().string()}),
                         "SAVE_PATH holds");
    // The saved file name is the UTF-8 text in the save folder, while its content must equal the
    // rig's CSV.
    findings.Expect(ReadBytes(names.savedCsv) == rig.Csv(), "the CSV delivered differs from the extraction's");
    findings.ExpectEqual(Show(Listing(rig.savePath())), Show({names.savePath.filename().string()}),
                         "SAVE_PATH's parent holds");
}

}  // namespace quenbry::test
