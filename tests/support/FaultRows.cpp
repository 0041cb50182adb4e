/*
 * Holds the fault table once per side, turns each row into the rig options, settings edits and
 * settings file its run needs, and checks afterwards what the run left on disk. A caller passes
 * the row through FaultChainOptions to build the rig. It then calls ApplyFault on the rig's
 * settings, then WriteFaultIni, then runs the program. Last, it calls CheckWhatTheRunLeft, which
 * adds one line to a Findings for each thing found wrong rather than failing at once. The row's
 * fault picks the branch in every one of these functions; rows whose fault is not named in a
 * switch get the defaults.
 */
#include "support/FaultRows.h"

#include <random>

namespace quenbry::test {

namespace {

namespace fs = std::filesystem;

// Big enough to outlast the server's first 64 kB send and to overflow a small file system.
constexpr std::size_t kLargeCsvRows = 3000;
// A point inside the large CSV where a download is cut, stalled or paused; the large CSV runs well
// past it, so the transfer is still in progress at that byte.
constexpr std::size_t kCutAfterBytes = 16384;
// A value this long is cut by the program to kKeptValueBytes: 300 bytes become 254.
constexpr std::size_t kLongValueBytes = 300;
constexpr std::size_t kKeptValueBytes = 254;

// The side a row runs on; Both rows appear in the tables of both sides.
enum class Only { Both, Linux, Windows };

struct SidedRow {
    Only only;
    FaultRow row;
};

// Builds the rows in one fixed order: six basic rows, then one row per required settings key, then
// the rest. RowsOf only filters this list, so rows common to both sides keep the same order on
// each.
std::vector<SidedRow> AllRows() {
    std::vector<SidedRow> r = {
        {Only::Both,
         {"success: the new CSV replaces the earlier one and opens", Fault::None, "", Ending::Delivered, NeedsRsh}},
        {Only::Both,
         {"check: differing years show the check's message, no status, nothing loaded", Fault::CheckFails, "",
          Ending::Failed}},
        {Only::Both, {"settings: no file ends the run at the load", Fault::NoIniFile, kLoadFailed, Ending::Failed}},
        {Only::Both,
         {"settings: a folder named Quenbry.ini counts as no file", Fault::IniIsFolder, kLoadFailed, Ending::Failed}},
        {Only::Both,
         {"settings: a file of random bytes fails the load", Fault::IniRandomBytes, kLoadFailed, Ending::Failed}},
        {Only::Both,
         {"settings: a 10 MB file loads and the run delivers", Fault::IniTenMegabytes, "", Ending::Delivered,
          NeedsRsh}},
    };
    // Each key becomes its own row, with the key as param; ApplyFault removes exactly that key
    // from the settings.
    for (const char* key : {"FTP_SERVER", "FTP_USER", "FTP_PASSWORD", "FTP_DIRECTORY", "RSH_COMMAND", "SAVE_PATH",
                            "SAVE_FILE", "LOG_PATH", "LOG_FLG"}) {
        r.push_back({Only::Both,
                     {std::string("settings: ") + key + " missing fails the load", Fault::IniKeyMissing, kLoadFailed,
                      Ending::Failed, NeedsNothing, key}});
    }
    // Appended after the key rows so that the order holds on both sides.
    const std::vector<SidedRow> rest = {
        {Only::Both,
         {"settings: LOG_FLG 32768, beyond 16 bits, fails the load", Fault::LogFlgOutOfRange, kLoadFailed,
          Ending::Failed}},
        {Only::Both,
         {"settings: a 300-byte SAVE_FILE is cut to 254 bytes and delivered under that name", Fault::SaveFileTooLong,
          "", Ending::Delivered, NeedsRsh}},
        {Only::Both,
         {"settings: a 300-byte FTP_PASSWORD is cut to 254 bytes and the login fails at the upload",
          Fault::PasswordTooLong, kUploadFailed, Ending::Failed}},
        {Only::Linux,
         {"request file: a working directory the user may not write ends the run there", Fault::WorkDirReadOnly,
          kWriteFailed, Ending::Failed}},
        {Only::Both,
         {"ftp: nothing listening fails the upload", Fault::FtpNothingListening, kUploadFailed, Ending::Failed}},
        {Only::Linux,
         {"ftp: a host name that does not resolve fails the upload", Fault::FtpHostUnresolved, kUploadFailed,
          Ending::Failed, NeedsMounts}},
        {Only::Both,
         {"ftp: a wrong password fails the upload", Fault::FtpWrongPassword, kUploadFailed, Ending::Failed}},
        {Only::Both,
         {"ftp: a refused store (550) fails the upload", Fault::FtpStoreRefused, kUploadFailed, Ending::Failed}},
        {Only::Both,
         {"ftp: a missing server folder stops the run before the extraction: no proof of no older CSV",
          Fault::FtpFolderMissing, kOldCsvRemains, Ending::Failed}},
        {Only::Both,
         {"ftp: a missing server folder deletes nothing in the login folder", Fault::FolderMissingOldCsvInLoginFolder,
          kOldCsvRemains, Ending::Failed}},
        {Only::Both,
         {"ftp: a refused delete of the older server CSV stops the run before a failing extraction",
          Fault::DeleteRefusedOldCsvThere, kOldCsvRemains, Ending::Failed}},
        {Only::Both,
         {"ftp: a refused delete with no older server CSV lets the run go on", Fault::DeleteRefusedNoOldCsv, "",
          Ending::Delivered, NeedsRsh}},
        {Only::Both,
         {"ftp: a server dripping a byte every 0.4 s fails the download at the stall limit", Fault::DripInDownload,
          kDownloadFailed, Ending::Failed, NeedsRsh}},
        {Only::Both,
         {"ftp: no CSV on the server fails the download", Fault::RemoteCsvMissing, kDownloadFailed, Ending::Failed,
          NeedsRsh}},
        {Only::Both,
         {"ftp: the connection cut in the middle of the download fails it", Fault::DownloadCut, kDownloadFailed,
          Ending::Failed, NeedsRsh}},
        {Only::Both,
         {"ftp: a server stalled at the login times out the upload", Fault::StallAtLogin, kUploadFailed,
          Ending::Failed}},
        {Only::Both,
         {"ftp: a server stalled in the middle of the download times it out", Fault::StallInTransfer, kDownloadFailed,
          Ending::Failed, NeedsRsh}},
        {Only::Both,
         {"ftp: a server that never opens the data connection times out the upload", Fault::NoDataConnection,
          kUploadFailed, Ending::Failed}},
        {Only::Both,
         {"ftp: a missing SAVE_PATH fails the download and is not created", Fault::SavePathMissing, kDownloadFailed,
          Ending::Failed, NeedsRsh}},
        {Only::Linux,
         {"ftp: a SAVE_PATH that cannot be written fails the download", Fault::SavePathReadOnly, kDownloadFailed,
          Ending::Failed, NeedsRsh}},
        {Only::Linux,
         {"ftp: a full SAVE_PATH fails the download", Fault::SavePathFull, kDownloadFailed, Ending::Failed,
          NeedsRsh | NeedsMounts}},
        {Only::Linux,
         {"remote: rsh not on PATH ends the run at the server stage", Fault::RshNotFound, kProcessFailed,
          Ending::Failed}},
        {Only::Windows,
         {"remote: no rsh.exe beside the program ends the run at the server stage", Fault::RshNotFound,
          kProcessFailed, Ending::Failed}},
        {Only::Windows,
         {"viewer: the earlier CSV held open by the spreadsheet is kept, and the run says so", Fault::CsvHeldOpen,
          kCsvInUse, Ending::Failed, NeedsRsh}},
        // The service answers a refused login with status 0 and its reason as output, so both clients
        // end with 0: the run can only find the server folder without its CSV.
        {Only::Both,
         {"remote: a host refusing the login leaves the older server CSV undelivered", Fault::RshLoginRefused,
          kDownloadFailed, Ending::Failed, NeedsRsh}},
        {Only::Both,
         {"remote: a failing extraction leaves the older server CSV undelivered", Fault::ExtractionFails,
          kDownloadFailed, Ending::Failed, NeedsRsh}},
        {Only::Both,
         {"remote: typing during a long extraction, then closing, ends without a download",
          Fault::LongExtractionTypedAndClosed, kProcessing, Ending::Closed, NeedsRsh}},
        {Only::Both,
         {"remote: settings values reach rsh as words, no shell between", Fault::ShellCharacters, kDownloadFailed,
          Ending::Failed}},
        {Only::Both,
         {"viewer: no spreadsheet program: the CSV is delivered, nothing opens", Fault::NoSpreadsheet, "",
          Ending::Delivered, NeedsRsh}},
        {Only::Both,
         {"closed at event point 1: nothing loaded", Fault::ClosedAtEventPoint, "", Ending::Closed, NeedsNothing,
          "1"}},
        {Only::Both,
         {"closed at event point 2: no request file", Fault::ClosedAtEventPoint, kLoading, Ending::Closed,
          NeedsNothing, "2"}},
        {Only::Both,
         {"closed at event point 3: no upload", Fault::ClosedAtEventPoint, kWriting, Ending::Closed, NeedsNothing,
          "3"}},
        {Only::Both,
         {"closed at event point 4: no remote command", Fault::ClosedAtEventPoint, kUploading, Ending::Closed,
          NeedsNothing, "4"}},
        {Only::Both,
         {"closed at event point 5: no download", Fault::ClosedAtEventPoint, kProcessing, Ending::Closed, NeedsRsh,
          "5"}},
        {Only::Both,
         {"closed while the check's message is open", Fault::ClosedAtCheckMessage, "", Ending::Closed}},
        // The server holds the transfer still and every time limit is far beyond the test's: only
        // the close can end it.
        {Only::Linux,
         {"closed by the close box during the upload: the upload ends, no remote command", Fault::ClosedInUpload,
          kUploading, Ending::Closed, NeedsNothing, kByCloseBox}},
        {Only::Linux,
         {"closed by 終了 during the upload: the upload ends, no remote command", Fault::ClosedInUpload, kUploading,
          Ending::Closed, NeedsNothing, kByCmdEnd}},
        {Only::Linux,
         {"closed by the close box during the download: nothing delivered, no partial file",
          Fault::ClosedInDownload, kDownloading, Ending::Closed, NeedsRsh, kByCloseBox}},
        {Only::Linux,
         {"closed by 終了 during the download: nothing delivered, no partial file", Fault::ClosedInDownload,
          kDownloading, Ending::Closed, NeedsRsh, kByCmdEnd}},
        // Without a window: the console stand-in closes when the transfer asks.
        {Only::Windows,
         {"closed during the upload: the upload ends, no remote command", Fault::ClosedInUpload, kUploading,
          Ending::Closed}},
        {Only::Windows,
         {"closed during the download: nothing delivered, no partial file", Fault::ClosedInDownload, kDownloading,
          Ending::Closed, NeedsRsh}},
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

// Keeps rows marked Both or marked for this side, in AllRows order.
std::vector<FaultRow> RowsOf(Side side) {
    const Only own = side == Side::Linux ? Only::Linux : Only::Windows;
    std::vector<FaultRow> rows;
    for (const SidedRow& r : AllRows()) {
        if (r.only == Only::Both || r.only == own) rows.push_back(r.row);
    }
    return rows;
}

// The same 300 bytes go to the rig's FTP server and to FTP_PASSWORD. The program sends only the
// 254 it keeps, so the login fails.
std::string LongPassword() { return std::string(kLongValueBytes, 'p'); }

// The two rows whose run shows the year check's message box.
bool ShowsCheckMessage(const FaultRow& row) {
    return row.fault == Fault::CheckFails || row.fault == Fault::ClosedAtCheckMessage;
}

}  // namespace

// Each table is built once, at the first call, and the references returned stay valid for the rest
// of the process.
const std::vector<FaultRow>& FaultRows(Side side) {
    static const std::vector<FaultRow> linux = RowsOf(Side::Linux);
    static const std::vector<FaultRow> windows = RowsOf(Side::Windows);
    return side == Side::Linux ? linux : windows;
}

// Starts from default options with the rig's password and changes only what lives in the FTP
// server or the extraction for the row's fault.
ChainOptions FaultChainOptions(const FaultRow& row, const std::string& password) {
    ChainOptions options;
    options.ftp.password = password;
    switch (row.fault) {
        case Fault::PasswordTooLong: options.ftp.password = LongPassword(); break;
        case Fault::FtpStoreRefused: options.ftp.refuseStore = true; break;
        case Fault::RemoteCsvMissing: options.extraction = Extraction::WritesNothing; break;
        // The refused delete must stop the run by itself. If the run went on, the failing
        // extraction would end it with the download's failure instead of kOldCsvRemains.
        case Fault::DeleteRefusedOldCsvThere:
            options.ftp.refuseDelete = true;
            options.extraction = Extraction::Fails;
            break;
        case Fault::DeleteRefusedNoOldCsv: options.ftp.refuseDelete = true; break;
        // Only the RETR command, the download, is dripped; the login and upload run at full speed.
        case Fault::DripInDownload: options.ftp.drip = "RETR"; break;
        case Fault::ExtractionFails: options.extraction = Extraction::Fails; break;
        case Fault::LongExtractionTypedAndClosed: options.extraction = Extraction::WaitsForGo; break;
        case Fault::StallAtLogin: options.ftp.stallLogin = true; break;
        case Fault::NoDataConnection: options.ftp.noDataConnection = true; break;
        case Fault::DownloadCut:
            // A large CSV so the transfer has not finished when the server cuts it after 16384
            // bytes.
            options.csvRows = kLargeCsvRows;
            options.ftp.killAfterBytes = kCutAfterBytes;
            break;
        case Fault::StallInTransfer:
            options.csvRows = kLargeCsvRows;
            options.ftp.stallAfterBytes = kCutAfterBytes;
            break;
        case Fault::SavePathFull: options.csvRows = kLargeCsvRows; break;
        // Held after the first byte, so the upload is still open when the window is closed.
        case Fault::ClosedInUpload: options.ftp.pauseStoreAfterBytes = 1; break;
        case Fault::ClosedInDownload:
            // The request fetched back before the CSV is smaller than this: only the CSV stops.
            options.csvRows = kLargeCsvRows;
            options.ftp.pauseRetrieveAfterBytes = kCutAfterBytes;
            break;
        default: break;
    }
    return options;
}

// file_ is declared before saved_, so it is set before saved_ reads it. The file is then emptied;
// the destructor writes the saved bytes back.
WithoutRshTrust::WithoutRshTrust() : file_("/root/.rhosts"), saved_(ReadBytes(file_)) { WriteBytes(file_, ""); }

WithoutRshTrust::~WithoutRshTrust() { WriteBytes(file_, saved_); }

// Edits the settings for faults that lie in them. For two faults it also changes the server's
// files. Whatever the fault, it returns the password cut to 254 bytes: a short password stays
// whole, and PasswordTooLong gives 254 'p'.
FaultSetup ApplyFault(const FaultRow& row, const ChainRig& rig, ChainSettings& settings, const std::string& password) {
    FaultSetup setup;
    switch (row.fault) {
        case Fault::IniKeyMissing: settings.Remove(row.param); break;
        case Fault::LogFlgOutOfRange: settings.Set("LOG_DATA", "LOG_FLG", "32768"); break;
        case Fault::SaveFileTooLong:
            // 296 'r' plus ".csv" is 300 bytes. The program keeps the first 254, all 'r', so the
            // file is delivered without the ".csv" ending.
            settings.Set("SAVE_DIRECTORY", "SAVE_FILE", std::string(kLongValueBytes - 4, 'r') + ".csv");
            setup.savedName = std::string(kKeptValueBytes, 'r');
            break;
        case Fault::PasswordTooLong: settings.Set("FTP_CONFIG", "FTP_PASSWORD", LongPassword()); break;
        case Fault::FtpNothingListening:
            // The row expects nothing to answer on this local port, so the upload's connect fails.
            settings.Set("FTP_CONFIG", "FTP_PORT", std::to_string(UnusedLocalPort()));
            break;
        // The .invalid domain is reserved and never resolves, so the failure comes from name
        // lookup, not from a server.
        case Fault::FtpHostUnresolved: settings.Set("FTP_CONFIG", "FTP_SERVER", "quenbry-no-such-host.invalid"); break;
        // Differs from the password the rig's server accepts.
        case Fault::FtpWrongPassword: settings.Set("FTP_CONFIG", "FTP_PASSWORD", password + "-wrong"); break;
        case Fault::FtpFolderMissing: settings.Set("FTP_CONFIG", "FTP_DIRECTORY", "/missing"); break;
        case Fault::FolderMissingOldCsvInLoginFolder:
            settings.Set("FTP_CONFIG", "FTP_DIRECTORY", "/missing");
            // An older CSV in the login folder. CheckWhatTheRunLeft expects it untouched, because
            // the missing folder stops the run before any delete.
            WriteBytes(rig.ftpRoot() / "result.csv", ChainRig::OlderServerCsv());
            break;
        // With no older CSV left in the server folder, the refused delete has nothing to keep, and
        // the row expects the run to go on.
        case Fault::DeleteRefusedNoOldCsv: fs::remove(rig.serverFolder() / "result.csv"); break;
        case Fault::ShellCharacters:
            // Each shell construct here would create a MARK file if a shell ran the value.
            // CheckWhatTheRunLeft looks for such files, and ShellCharactersRshWords holds the
            // value split at its spaces.
            settings.Set("RSH_CONFIG", "RSH_COMMAND",
                         "extract;touch${IFS}MARK1 $(touch MARK2) `touch MARK3` >MARK4 * | touch MARK5");
            break;
        default: break;
    }
    setup.password = settings.Get("FTP_PASSWORD").substr(0, kKeptValueBytes);
    return setup;
}

// NoIniFile writes nothing. Every fault not named below gets the settings as they stand.
void WriteFaultIni(const FaultRow& row, const ChainRig& rig, const ChainSettings& settings) {
    switch (row.fault) {
        case Fault::NoIniFile: break;
        case Fault::IniIsFolder: fs::create_directories(rig.work() / "Quenbry.ini"); break;
        case Fault::IniRandomBytes: {
            // A fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
            std::mt19937 random(9);
            std::string bytes(4096, '\0');
            for (char& c : bytes) c = static_cast<char>(random() & 0xff);
            rig.WriteIni(bytes);
            break;
        }
        case Fault::IniTenMegabytes: {
            // Ten megabytes of other entries before the real ones.
            std::string bytes = "[PADDING]\r\n";
            // Stops at the first size of at least 10 MiB. Each entry is about 97 bytes: "KEY0="
            // plus 90 'x' plus CRLF is 97, and entries grow as i gains digits.
            for (int i = 0; bytes.size() < 10 * 1024 * 1024; ++i) {
                bytes += "KEY" + std::to_string(i) + "=" + std::string(90, 'x') + "\r\n";
            }
            // The real sections come after the padding, so the loader must read past ten megabytes
            // to reach them.
            rig.WriteIni(bytes + settings.IniText());
            break;
        }
        default: rig.WriteIni(settings.IniText()); break;
    }
}

std::vector<std::string> ExpectedMessages(const FaultRow& row) {
    if (ShowsCheckMessage(row)) return {kYearMessage};
    return {};
}

std::string StageOfStatus(const std::string& status) {
    for (const char* stage : {kProcessing, kUploading, kDownloading}) {
        if (status.starts_with(std::string(stage) + "\u3000")) return stage;
    }
    return status;
}

bool ClosesInTransfer(const FaultRow& row) {
    return row.fault == Fault::ClosedInUpload || row.fault == Fault::ClosedInDownload;
}

// Drops lines holding the dots followed by a full-width blank, which are the progress lines. A
// bare stage line such as kUploading has nothing after its dots and is kept.
std::vector<std::string> StatusLines(const std::string& output) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(output)) {
        if (line.find("．．．　") == std::string::npos) lines.push_back(line);
    }
    return lines;
}

// The host, the -l login and root come first, then the RSH_COMMAND value split at each space, then
// three more words. Each metacharacter stays inside its word.
const std::vector<std::string>& ShellCharactersRshWords() {
    static const std::vector<std::string> words{
        "127.0.0.1", "-l", "root", "extract;touch${IFS}MARK1", "$(touch", "MARK2)", "`touch", "MARK3`", ">MARK4",
        "*", "|", "touch", "MARK5", "result.csv", "/data", "Quenbry.dat"};
    return words;
}

// Records what only when ok is false, so an empty Findings means every check passed.
void Findings::Expect(bool ok, const std::string& what) {
    if (!ok) lines_.push_back(what);
}

// The finding names what was checked and shows both values in quotes.
void Findings::ExpectEqual(const std::string& got, const std::string& expected, const std::string& what) {
    if (got != expected) lines_.push_back(what + ": got \"" + got + "\", expected \"" + expected + "\"");
}

std::string Findings::text() const {
    std::string s;
    for (const std::string& line : lines_) s += line + "\n";
    return s;
}

// For each check that fails, adds one finding, whatever else fails. SAVE_PATH is checked in
// exactly one of three ways, picked by the row.
void CheckWhatTheRunLeft(const FaultRow& row, const ChainRig& rig, const RunLeft& left, Findings& findings) {
    if (row.fault == Fault::LongExtractionTypedAndClosed) {
        // Typed after the request was written and sent: neither changed.
        findings.ExpectEqual(ReadBytes(rig.work() / "Quenbry.dat"), ChainRig::Request(), "the request file");
        findings.ExpectEqual(ReadBytes(rig.serverFolder() / "Quenbry.dat"), ChainRig::Request(),
                             "the request on the server");
    }

    // SAVE_PATH: the earlier CSV survives every failure, nothing partial or temporary beside it.
    if (row.fault == Fault::SavePathMissing) {
        // The run must not create a missing SAVE_PATH, not even an empty one.
        findings.Expect(!fs::exists(rig.savePath()), "SAVE_PATH was created");
    } else if (row.ending == Ending::Delivered) {
        // The set holds one name when savedName is result.csv. SaveFileTooLong expects two:
        // result.csv and the 254 'r' name.
        findings.ExpectEqual(Show(RunFiles(rig.savePath())), Show({"result.csv", left.savedName}), "SAVE_PATH holds");
        findings.Expect(ReadBytes(rig.savePath() / left.savedName) == rig.Csv(), "the CSV delivered differs");
        if (left.savedName != "result.csv") {
            // Under another name, the delivery must leave the earlier result.csv as it was.
            findings.ExpectEqual(ReadBytes(rig.savePath() / "result.csv"), kEarlierCsv, "the earlier CSV");
        }
    } else {
        // On failure or close, only the earlier CSV may be there, with its bytes unchanged.
        findings.ExpectEqual(Show(RunFiles(rig.savePath())), Show({"result.csv"}), "SAVE_PATH holds");
        findings.ExpectEqual(ReadBytes(rig.savePath() / "result.csv"), kEarlierCsv, "the earlier CSV");
    }

    if (row.fault == Fault::ClosedAtEventPoint) {
        // Closed before the remote command, or (point 5) once it had ended.
        findings.Expect(left.extractionStarted == (row.param == "5"),
                        left.extractionStarted ? "the extraction ran" : "the extraction did not run");
    }
    if (row.fault == Fault::ClosedInUpload) findings.Expect(!left.extractionStarted, "the extraction ran");
    if (row.fault == Fault::ExtractionFails || row.fault == Fault::RemoteCsvMissing) {
        // The upload took the older CSV away before the extraction looked.
        findings.ExpectEqual(ReadBytes(rig.record() / "old-csv"), "absent\n", "the older server CSV at the extraction");
    }
    // The status is a const char*, so it is compared as a string and not by pointer; rows with an
    // empty status never match.
    if (row.status == std::string(kOldCsvRemains)) {
        // Stopped before the extraction; the server's files are as the refusals left them.
        findings.Expect(!left.extractionStarted, "the extraction ran");
        if (row.fault != Fault::FtpFolderMissing) {
            // The refused delete keeps the CSV in the server folder. The missing-folder row keeps
            // the CSV placed in the login folder. FtpFolderMissing placed none, so it has nothing
            // to read.
            const fs::path kept = row.fault == Fault::DeleteRefusedOldCsvThere ? rig.serverFolder() / "result.csv"
                                                                               : rig.ftpRoot() / "result.csv";
            findings.ExpectEqual(ReadBytes(kept), ChainRig::OlderServerCsv(), "the older server CSV");
        }
    }

    // The working directory holds the settings file and at most the request, nothing else.
    std::set<std::string> work = RunFiles(rig.work());
    work.erase("Quenbry.ini");
    work.erase("Quenbry.dat");
    findings.Expect(work.empty(), "left in the working directory: " + Show(work));
    // These runs stop before the request is written: an unwritable folder, or a check that fails.
    if (row.fault == Fault::WorkDirReadOnly || ShowsCheckMessage(row)) {
        findings.Expect(!fs::exists(rig.work() / "Quenbry.dat"), "a request file was written");
    }

    if (row.fault == Fault::ShellCharacters) {
        // Searches the whole rig, not only the working folder, since the files could be made in
        // whatever folder the command ran in.
        for (const auto& entry : fs::recursive_directory_iterator(rig.dir())) {
            findings.Expect(!entry.path().filename().string().starts_with("MARK"),
                            "a shell ran the settings value: " + entry.path().string());
        }
    }
}

// Checks every name under dir, and the bytes of every regular file except Quenbry.ini, which must
// hold the password. An empty password finds nothing, because Contains rejects it.
std::vector<std::string> PasswordInFiles(const fs::path& dir, const std::string& password) {
    std::vector<std::string> places;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (Contains(entry.path().filename().string(), password)) places.push_back("a file name");
        if (entry.is_regular_file() && entry.path().filename() != "Quenbry.ini" &&
            Contains(ReadBytes(entry.path()), password)) {
            places.push_back(entry.path().string());
        }
    }
    return places;
}

std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    // The error_code form gives an empty set for a missing or unreadable folder instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

std::set<std::string> RunFiles(const fs::path& folder) {
    std::set<std::string> names = Listing(folder);
    // The lock file stays by design, so leaving it out keeps the checks from failing on it.
    names.erase(".quenbry.lock");
    return names;
}

std::string Show(const std::set<std::string>& names) {
    std::string s;
    // Names come in the set's sorted order, joined by a comma and a blank.
    for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
    return "{" + s + "}";
}

// An empty needle gives false, since find would match it at position 0 in any string.
bool Contains(const std::string& haystack, const std::string& needle) {
    return !needle.empty() && haystack.find(needle) != std::string::npos;
}

}  // namespace quenbry::test
