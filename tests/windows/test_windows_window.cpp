// quenbry-csv.exe as an operator meets it: started under Wine on a virtual X display (Xvfb) in a
// working folder with Quenbry.ini, a span typed into its fields and its button pressed with the X
// mouse and keyboard (xdotool), against the real FTP server and the real rsh service on 127.0.0.1,
// with the program's own rsh.exe. What the servers saw is read on the Linux side; what the window
// shows is read by winprobe.exe in the same Wine (AT-SPI does not see Wine windows). Excel is a
// stand-in registered in the prefix's App Paths that records its command line.
//
// One program start serves every test of a suite, in their order here: a Wine start costs about
// a second. The window's own behaviour (WindowsWindow) needs only the FTP server; the runs that
// reach the rsh service (WindowsWindowRuns) are a suite of their own, so that ctest holds the
// machine's one rsh port only for them. Needs (bash scripts/test-windows.sh exports them):
//   QUENBRY_WINDOWS_BUILD_DIR  the Windows build (quenbry-csv.exe, winprobe.exe, the Excel stand-in)
//   QUENBRY_WINEPREFIX         set when the Windows tests run; this suite makes a prefix of its own
//                              beside it with the Japanese fonts and the stand-in
//   QUENBRY_WINE_LOCPATH       the private locale for code page 932
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fields/ControlTable.h"
#include "support/ChainRig.h"
#include "support/FaultRows.h"
#include "support/RshService.h"
#include "support/TempDir.h"
#include "windows/WineRun.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadBytes;
using test::WriteBytes;
using test::wine::Env;
using test::wine::WinPath;

constexpr auto PortWait = std::chrono::minutes(3);

struct Result {
    int exitCode = -1;
    std::string out;
};

// Where the programs run: the suite's Wine prefix and the X display; empty until set up.
struct Session {
    fs::path prefix;
    std::string display;
};
Session g_session;

// Starts argv (in `dir` when given) with the session's environment; output to `out` when given.
pid_t Spawn(const std::vector<std::string>& argv, bool wine, const fs::path& dir = {}, const fs::path& out = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child != 0) return child;
    const int in = ::open("/dev/null", O_RDONLY);
    const int to = out.empty() ? ::open("/dev/null", O_WRONLY) : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || to < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(to, STDOUT_FILENO);
    if (wine) {
        test::wine::SetWineEnvironment(g_session.prefix, g_session.display);
        dup2(to, STDERR_FILENO);
    } else if (!g_session.display.empty()) {
        setenv("DISPLAY", g_session.display.c_str(), 1);
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
}

int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result RunProgram(const std::vector<std::string>& argv, bool wine) {
    test::TempDir dir("quenbry-win-run");
    const pid_t pid = Spawn(argv, wine, {}, dir / "out");
    Result r;
    if (pid < 0) return r;
    r.exitCode = Reap(pid);
    r.out = ReadBytes(dir / "out");
    return r;
}

struct Control {
    bool enabled = false;
    bool focused = false;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::string text;
};

struct MessageBoxState {
    std::string title, text, buttons;
    bool icon = false;
};

// winprobe's answer.
struct WindowState {
    bool found = false;
    bool visible = false;
    std::string title;
    std::map<std::string, Control> controls;
    std::optional<MessageBoxState> box;
    std::string raw;
    bool ok = false;   // what was waited for came

    const Control& operator[](const std::string& name) const {
        static const Control none;
        const auto it = controls.find(name);
        return it == controls.end() ? none : it->second;
    }
};

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) return fields;
        from = tab + 1;
    }
}

WindowState Parse(const Result& r) {
    WindowState s;
    s.raw = r.out;
    s.ok = r.exitCode == 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = Split(line);
        if (f[0] == "window" && f.size() == 3) {
            s.found = true;
            s.visible = f[1] == "1";
            s.title = f[2];
        } else if (f[0] == "control" && f.size() == 9) {
            s.controls[f[1]] = {f[2] == "1", f[3] == "1", std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]),
                                std::stoi(f[7]), f[8]};
        } else if (f[0] == "msgbox" && f.size() == 5) {
            s.box = MessageBoxState{f[1], f[2], f[3], f[4] == "1"};
        }
    }
    return s;
}

// The program in a Wine prefix of its own on a display of its own, with the FTP server; a suite
// that runs the extraction also takes the rsh service (WithRsh).
class WindowsProgram : public ::testing::Test {
protected:
    enum class Services { FtpOnly, WithRsh };

    static void SetUpSuite(Services services) {
        skip_ = Prerequisites();
        if (!skip_.empty()) return;
        if (services == Services::WithRsh) {
            test::RshService::AwaitFreePort(PortWait);
            rsh_ = std::make_unique<test::RshService>();
            if (!rsh_->skipReason().empty()) {
                skip_ = rsh_->skipReason();
                return;
            }
            if (!rsh_->running()) {
                failure_ = "rsh service: " + rsh_->failure();
                return;
            }
        }
        dir_ = std::make_unique<test::TempDir>("quenbry-win-window");
        rig_ = std::make_unique<test::ChainRig>();
        failure_ = StartDisplay();
        if (failure_.empty()) failure_ = MakePrefix();
        if (failure_.empty()) failure_ = StartProgram();
    }

    static void TearDownTestSuite() {
        if (program_ > 0) {
            // Still running after the last test: a failure left it there.
            RunProgram({"wine", "taskkill", "/f", "/im", "quenbry-csv.exe"}, true);
            kill(program_, SIGTERM);
            Reap(program_);
            program_ = -1;
        }
        if (!g_session.prefix.empty()) RunProgram({"sh", "-c", "wineserver -k; wineserver -w"}, true);
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            Reap(xvfb_);
            xvfb_ = -1;
        }
        g_session = {};
        rig_.reset();
        rsh_.reset();
        dir_.reset();
        skip_.clear();
        failure_.clear();
    }

    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        ASSERT_EQ(failure_, "");
    }

    void TearDown() override {
        if (HasFailure() && rsh_) std::cerr << "inetd:\n" << rsh_->log();
    }

    static std::string Prerequisites() {
        if (std::string why = test::wine::SkipReason(); !why.empty()) return why;
        const fs::path build = test::wine::BuildDir();
        program_exe_ = build / "src/quenbry-csv.exe";
        probe_exe_ = build / "tests/windows/winprobe.exe";
        excel_standin_ = build / "tests/windows_platform/quenbry_excel_standin.exe";
        lock_holder_exe_ = build / "tests/workflow/lock_holder.exe";
        for (const fs::path& p : {program_exe_, probe_exe_, excel_standin_, lock_holder_exe_, build / "src/rsh.exe"}) {
            if (!fs::is_regular_file(p)) return "not built: " + p.string();
        }
        for (const char* tool : {"Xvfb", "xdotool", "wine", "wineboot", "wineserver"}) {
            if (RunProgram({"sh", "-c", std::string("command -v ") + tool}, false).exitCode != 0) {
                return std::string(tool) + " is missing (bash scripts/install-deps.sh windows)";
            }
        }
        return {};
    }

    // Xvfb takes a free display number itself and writes it once it listens: two suites started
    // side by side never pick the same one.
    static std::string StartDisplay() {
        const fs::path number = *dir_ / "display";
        xvfb_ = Spawn({"sh", "-c", "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>\"$0\"",
                       number.string()},
                      false, {}, *dir_ / "xvfb.log");
        std::string written;
        for (int i = 0; i < 200 && (written = ReadBytes(number)).find('\n') == std::string::npos; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        if (written.find('\n') == std::string::npos) return "Xvfb did not start:\n" + ReadBytes(*dir_ / "xvfb.log");
        g_session.display = ":" + written.substr(0, written.find('\n'));
        return {};
    }

    // The suite's own prefix: the Japanese font replacements and the Excel stand-in in App Paths
    // must not leak into the prefix the other Wine tests share.
    static std::string MakePrefix() {
        g_session.prefix = dir_->path() / "prefix";
        // A copy of the shared prefix (QUENBRY_WINE_TEMPLATE) where there is one, else wineboot.
        std::error_code ec;
        if (!Env("QUENBRY_WINE_LOCPATH").empty()) fs::copy(Env("QUENBRY_WINE_LOCPATH"), *dir_ / "locale", fs::copy_options::recursive, ec);
        const fs::path wineEnv = fs::path(Env("QUENBRY_SOURCE_DIR")) / "scripts/wine-env.sh";
        const Result made = RunProgram({"bash", wineEnv.string(), "run", dir_->path().string(), "--", "true"}, false);
        if (made.exitCode != 0) return "no Wine prefix: " + made.out;
        const fs::path fonts = fs::path(Env("QUENBRY_SOURCE_DIR")) / "scripts/wine-fonts.reg";
        if (RunProgram({"wine", "regedit", "/S", WinPath(fonts)}, true).exitCode != 0) return "cannot import " + fonts.string();
        excel_ = *dir_ / "office/excel.exe";
        fs::create_directories(excel_.parent_path());
        fs::copy_file(excel_standin_, excel_);
        const Result reg = RunProgram({"wine", "reg", "add",
                                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\excel.exe", "/ve",
                                "/d", WinPath(excel_), "/f"},
                               true);
        if (reg.exitCode != 0) return "cannot register the Excel stand-in: " + reg.out;
        return {};
    }

    static std::string StartProgram() {
        WriteIni(Settings());
        program_ = Spawn({"wine", program_exe_.string()}, true, rig_->work(), *dir_ / "program.log");
        const WindowState s = Probe({"wait-enabled", "btnExec", "1", "60"});
        if (!s.ok) return "the window did not come up:\n" + s.raw + ReadBytes(*dir_ / "program.log");
        initial_ = s;
        // The first click activates the window; keys typed before Wine has the X focus would be lost.
        Xdotool("mousemove " + Center(s["lblInfomation"]) + " click 1 sleep 0.5");
        return {};
    }

    // The rig's settings with SAVE_PATH as the Windows program names it.
    static test::ChainSettings Settings() {
        test::ChainSettings s = rig_->Settings();
        s.Set("SAVE_DIRECTORY", "SAVE_PATH", WinPath(rig_->savePath()));
        s.Set("LOG_DATA", "LOG_PATH", WinPath(dir_->path()));
        return s;
    }
    static void WriteIni(const test::ChainSettings& s) { rig_->WriteIni(s.IniText()); }

    static WindowState Probe(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"wine", probe_exe_.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return Parse(RunProgram(argv, true));
    }

    static std::string Center(const Control& c) {
        return std::to_string((c.left + c.right) / 2) + " " + std::to_string((c.top + c.bottom) / 2);
    }

    // Enters the start row's year from its neighbour (a click into the field that has the focus
    // already would only place the caret) and types the twelve fields, Tab between them.
    static bool TypeSpan(const std::array<std::string, 12>& values) {
        const WindowState s = Probe({"state"});
        // xdotool's type takes every word after it as text: the keys go through one key command.
        std::string script = "mousemove " + Center(s["txtMonth_0"]) + " click 1 sleep 0.2 key --delay 20 shift+Tab";
        for (std::size_t k = 0; k < values.size(); ++k) {
            for (const char digit : values[k]) script += std::string(" ") + digit;
            if (k + 1 < values.size()) script += " Tab";
        }
        return Xdotool(script);
    }

    static bool Click(const std::string& name) {
        return Xdotool("mousemove " + Center(Probe({"state"})[name]) + " click 1");
    }

    static bool Xdotool(const std::string& script) {
        std::vector<std::string> argv{"xdotool"};
        std::istringstream words(script);
        for (std::string w; words >> w;) argv.push_back(w);
        return RunProgram(argv, false).exitCode == 0;
    }

    // Puts the servers and folders back as a run finds them.
    static void ResetRig() {
        std::error_code ec;
        for (const fs::path& p : {rig_->serverFolder() / "Quenbry.dat", rig_->record() / "args",
                                  rig_->record() / "old-csv", rig_->record() / "done",
                                  rig_->savePath() / "result.csv", Called()}) {
            fs::remove(p, ec);
        }
        WriteBytes(rig_->serverFolder() / "result.csv", test::ChainRig::OlderServerCsv());
    }
    static fs::path Called() { return excel_.string() + ".called.txt"; }

    // Another run's locks on folder, held by lock_holder.exe in the same Wine until the returned
    // stop file is written; empty when it did not get them.
    static fs::path HoldLock(const fs::path& folder, pid_t& holder) {
        const fs::path stop = *dir_ / "stop-holder";
        const fs::path out = *dir_ / "holder.out";
        std::error_code ec;
        fs::remove(stop, ec);
        fs::remove(out, ec);
        holder = Spawn({"wine", lock_holder_exe_.string(), WinPath(stop), WinPath(folder)}, true, {}, out);
        for (int i = 0; i < 1200 && ReadBytes(out).find("locked") == std::string::npos; ++i) {
            std::this_thread::sleep_for(50ms);
        }
        return ReadBytes(out).find("locked") == std::string::npos ? fs::path() : stop;
    }

    // Pastes text from the clipboard into the named field through the field's own context menu,
    // entered by a click from another field, so its whole text is selected.
    static bool PasteThroughMenu(const std::string& field, const std::string& other, const std::string& text) {
        if (!Probe({"clip", text}).raw.empty()) return false;
        const WindowState s = Probe({"state"});
        return Xdotool("mousemove " + Center(s[other]) + " click 1 sleep 0.3 mousemove " + Center(s[field]) +
                       " click 1 sleep 0.3 click 3 sleep 0.8 key p sleep 0.5");
    }

    static inline std::string skip_;
    static inline std::string failure_;
    static inline std::unique_ptr<test::RshService> rsh_;
    static inline std::unique_ptr<test::TempDir> dir_;
    static inline std::unique_ptr<test::ChainRig> rig_;
    static inline fs::path program_exe_, probe_exe_, excel_standin_, lock_holder_exe_, excel_;
    static inline pid_t xvfb_ = -1;
    static inline pid_t program_ = -1;
    static inline WindowState initial_;
};

class WindowsWindow : public WindowsProgram {
protected:
    static void SetUpTestSuite() { SetUpSuite(Services::FtpOnly); }
};

class WindowsWindowRuns : public WindowsProgram {
protected:
    static void SetUpTestSuite() { SetUpSuite(Services::WithRsh); }
};

// The span the rig's request stands for: 2024/03/05 08:00:00 to 09:30:15.
const std::array<std::string, 12> kSpan{"2024", "3", "5", "8", "0", "0", "2024", "03", "05", "9", "30", "15"};

TEST_F(WindowsWindow, OpensWithTheTitleTheControlsAndBothRowsFromOneClockReading) {
    const WindowState& s = initial_;
    ASSERT_TRUE(s.found) << s.raw;
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.title, ui::kWindowTitle);
    ASSERT_EQ(s.controls.size(), ui::kControls.size()) << s.raw;
    // At 96 dpi the table's twips are pixels / 15; the client corner is found from the hint label.
    const Control& hint = s["lblInfomation"];
    const int originX = hint.left - ui::ClientRect(*ui::FindControl("lblInfomation"), 96).left;
    const int originY = hint.top - ui::ClientRect(*ui::FindControl("lblInfomation"), 96).top;
    for (const ui::ControlSpec& spec : ui::kControls) {
        SCOPED_TRACE(spec.name);
        const Control& c = s[spec.name];
        const ui::PixelRect r = ui::ClientRect(spec, 96);
        EXPECT_EQ(c.left - originX, r.left);
        EXPECT_EQ(c.top - originY, r.top);
        EXPECT_EQ(c.right - c.left, r.width);
        EXPECT_EQ(c.bottom - c.top, r.height);
        EXPECT_TRUE(c.enabled);
        if (spec.kind != ui::ControlKind::Field) {
            EXPECT_EQ(c.text, spec.caption);
        }
    }
    for (int p = 0; p < DateTimePartCount; ++p) {
        const std::string start = s[ui::FindControl(ui::FieldId(StartRow, p))->name].text;
        const std::string end = s[ui::FindControl(ui::FieldId(EndRow, p))->name].text;
        EXPECT_EQ(start, end);
        EXPECT_EQ(start.size(), p == Year ? 4u : 2u) << start;
        EXPECT_EQ(start.find_first_not_of("0123456789"), std::string::npos) << start;
    }
    EXPECT_NE(s["txtYear_0"].text, "9999");
    EXPECT_TRUE(s["txtYear_0"].focused);
    // Centred on the 1280 x 800 screen, whatever the frame adds around the client area.
    const int centreX = (s["lblInfomation"].left - 8 + 443 / 2);
    EXPECT_NEAR(centreX, 640, 12);
}

TEST_F(WindowsWindow, TypingKeepsDigitsOnlyZeroFillsOnLeavingAndFollowsTheTabOrder) {
    // Letters, a full stop and Ctrl+V are dropped; "7" becomes "07" when the field is left.
    const WindowState before = Probe({"state"});
    ASSERT_TRUE(Xdotool("mousemove " + Center(before["txtMonth_0"]) + " click 1 sleep 0.2 key --delay 20 a 7 period "
                        "ctrl+v shift+Insert Tab x Tab Tab Tab Tab"));
    const WindowState s = Probe({"state"});
    EXPECT_EQ(s["txtMonth_0"].text, "07");
    EXPECT_EQ(s["txtDay_0"].text, before["txtDay_0"].text);   // selected on entry; x dropped
    EXPECT_TRUE(s["txtYear_1"].focused) << s.raw;
}

struct PasteRow {
    const char* name;
    const char* field;
    const char* other;      // the field clicked before, so that entering selects the whole text
    const char* clipboard;
    const char* pasted;     // the field's text afterwards; nullptr: as it was
};

const PasteRow kPastes[] = {
    {"DigitsArePasted", "txtMin_0", "txtSec_0", "45", "45"},
    {"YearIsCutToItsLength", "txtYear_1", "txtMonth_1", "123456", "1234"},
    {"BlankBeforeDigitPutsNothingIn", "txtHour_0", "txtMin_0", " 7", nullptr},
    {"MinusSignPutsNothingIn", "txtSec_0", "txtMin_0", "-5", nullptr},
    {"FullWidthDigitsPutNothingIn", "txtDay_0", "txtMonth_0", "\xEF\xBC\x91\xEF\xBC\x92", nullptr},
    {"LettersPutNothingIn", "txtMonth_1", "txtDay_1", "ab", nullptr},
};

// A paste from the field's context menu goes in only as ASCII digits, cut to the field's length.
TEST_F(WindowsWindow, PasteFromTheContextMenuTakesDigitsOnly) {
    for (const PasteRow& row : kPastes) {
        SCOPED_TRACE(row.name);
        const std::string before = Probe({"state"})[row.field].text;
        ASSERT_TRUE(PasteThroughMenu(row.field, row.other, row.clipboard));
        const WindowState s = Probe({"state"});
        EXPECT_FALSE(s.box.has_value()) << s.raw;
        EXPECT_EQ(s[row.field].text, row.pasted != nullptr ? std::string(row.pasted) : before) << s.raw;
    }
    // The menu is a way in at all: the first row's digits landed.
    EXPECT_EQ(Probe({"state"})["txtMin_0"].text, "45");
}

TEST_F(WindowsWindow, FailingCheckShowsItsMessageBoxAndSendsNothing) {
    ResetRig();
    std::array<std::string, 12> span = kSpan;
    span[6] = "2025";
    ASSERT_TRUE(TypeSpan(span));
    ASSERT_TRUE(Click("btnExec"));
    const WindowState s = Probe({"wait-msgbox", "20"});
    ASSERT_TRUE(s.ok && s.box) << s.raw;
    EXPECT_EQ(s.box->title, ui::kWindowTitle);
    EXPECT_EQ(s.box->text, "開始と終了は同じ年を設定して下さい。");
    EXPECT_EQ(s.box->buttons, "OK");
    EXPECT_FALSE(s.box->icon);
    EXPECT_FALSE(s["btnExec"].enabled);
    ASSERT_EQ(Probe({"msgbox-press", "OK"}).raw, "");
    const WindowState after = Probe({"wait-enabled", "btnExec", "1", "20"});
    EXPECT_TRUE(after.ok) << after.raw;
    EXPECT_FALSE(after.box.has_value());
    EXPECT_EQ(after["lblMsg"].text, "");
    EXPECT_FALSE(fs::exists(rig_->serverFolder() / "Quenbry.dat"));
    EXPECT_FALSE(fs::exists(rig_->record() / "args"));
}

// A span of more rows than a sheet holds (13 days: 1,123,201) is put to the operator after the
// check: Cancel does nothing, OK goes on (to a refused login here); 12 days are not asked about.
TEST_F(WindowsWindow, LongSpanIsAskedAboutFirst) {
    const std::string question =
        "指定期間のデータは1,123,201行になり、表計算ソフトでは全ての行を表示できません。実行してよろしいですか？";
    std::array<std::string, 12> thirteenDays = kSpan;
    thirteenDays[2] = "1";
    thirteenDays[8] = "14";
    thirteenDays[9] = "8";
    thirteenDays[10] = "0";
    thirteenDays[11] = "0";
    test::ChainSettings settings = Settings();
    settings.Set("FTP_CONFIG", "FTP_PASSWORD", "wrong");
    WriteIni(settings);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        ResetRig();
        ASSERT_TRUE(TypeSpan(thirteenDays));
        ASSERT_TRUE(Click("btnExec"));
        const WindowState asked = Probe({"wait-msgbox", "20"});
        ASSERT_TRUE(asked.ok && asked.box) << asked.raw;
        EXPECT_EQ(asked.box->title, ui::kWindowTitle);
        EXPECT_EQ(asked.box->text, question);
        EXPECT_FALSE(asked.box->icon);
        const std::size_t comma = asked.box->buttons.find(',');
        ASSERT_NE(comma, std::string::npos) << asked.box->buttons;
        EXPECT_EQ(asked.box->buttons.substr(0, comma), "OK");
        const std::string press = ok ? "OK" : asked.box->buttons.substr(comma + 1);
        ASSERT_EQ(Probe({"msgbox-press", press}).raw, "");
        const WindowState after = Probe({"wait-enabled", "btnExec", "1", "60"});
        ASSERT_TRUE(after.ok) << after.raw;
        EXPECT_EQ(after["lblMsg"].text, ok ? "サーバ設定ファイルアップロード失敗" : "");
        EXPECT_EQ(fs::exists(rig_->work() / ".quenbry.lock"), ok);
        EXPECT_FALSE(fs::exists(rig_->serverFolder() / "Quenbry.dat"));
        std::error_code ec;
        fs::remove(rig_->work() / ".quenbry.lock", ec);
    }
    std::array<std::string, 12> twelveDays = thirteenDays;
    twelveDays[8] = "13";
    ASSERT_TRUE(TypeSpan(twelveDays));
    ASSERT_TRUE(Click("btnExec"));
    const WindowState ran = Probe({"wait-text", "lblMsg", "サーバ設定ファイルアップロード失敗", "60"});
    EXPECT_TRUE(ran.ok) << ran.raw;
    EXPECT_FALSE(ran.box.has_value());
    EXPECT_TRUE(Probe({"wait-enabled", "btnExec", "1", "30"}).ok);
    WriteIni(Settings());
}

// Another run, lock_holder.exe in the same Wine, holds the working folder or SAVE_PATH: the click
// says so in a box and sends nothing; once that run has ended, the click runs.
TEST_F(WindowsWindow, AnotherRunHoldingAFolderIsSaidAndNothingIsSent) {
    for (const fs::path& held : {rig_->work(), rig_->savePath()}) {
        SCOPED_TRACE(held.string());
        ResetRig();
        pid_t holder = -1;
        const fs::path stop = HoldLock(held, holder);
        ASSERT_FALSE(stop.empty()) << ReadBytes(*dir_ / "holder.out");
        ASSERT_TRUE(TypeSpan(kSpan));
        ASSERT_TRUE(Click("btnExec"));
        const WindowState s = Probe({"wait-msgbox", "20"});
        EXPECT_TRUE(s.ok && s.box) << s.raw;
        if (s.box) {
            EXPECT_EQ(s.box->title, ui::kWindowTitle);
            EXPECT_EQ(s.box->text, "別のCSVファイル作成が実行中です。終了してから実行して下さい。");
            EXPECT_EQ(s.box->buttons, "OK");
            EXPECT_FALSE(s.box->icon);
            EXPECT_EQ(Probe({"msgbox-press", "OK"}).raw, "");
        }
        const WindowState after = Probe({"wait-enabled", "btnExec", "1", "20"});
        EXPECT_TRUE(after.ok) << after.raw;
        EXPECT_EQ(after["lblMsg"].text, "");
        EXPECT_FALSE(fs::exists(rig_->serverFolder() / "Quenbry.dat"));
        EXPECT_FALSE(fs::exists(rig_->record() / "args"));
        WriteBytes(stop, "");
        EXPECT_EQ(Reap(holder), 0);
        EXPECT_TRUE(fs::exists(held / ".quenbry.lock"));
    }
}

// The program gone, its window first, within the time a close takes to be handled under load.
void ExpectProgramEnds(pid_t& program, const fs::path& probe) {
    EXPECT_EQ(RunProgram({"wine", probe.string(), "gone", "20"}, true).exitCode, 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(program, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(done, program) << "the program did not end";
    program = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Last of the window's own tests: it ends the program.
TEST_F(WindowsWindow, CmdEndClosesTheWindowAndTheProgramEnds) {
    ASSERT_TRUE(Click("cmdEnd"));
    ExpectProgramEnds(program_, probe_exe_);
}

struct RunRow {
    const char* name;
    void (*settings)(test::ChainSettings&);
    const char* status;   // the status line once the run is over
    bool uploaded;
    bool extracted;       // the extraction command got its arguments
    bool downloaded;      // the CSV in SAVE_PATH and Excel started on it
};

const RunRow kRuns[] = {
    {"SpanIsSentExtractedDownloadedWithCrLfAndOpenedInExcel", [](test::ChainSettings&) {}, "", true, true, true},
    {"RefusedLoginFailsTheUploadAndNothingFollows",
     [](test::ChainSettings& s) { s.Set("FTP_CONFIG", "FTP_PASSWORD", "wrong"); },
     "サーバ設定ファイルアップロード失敗", false, false, false},
    {"ExtractionThatWritesNothingFailsTheDownload",
     [](test::ChainSettings& s) { s.Set("RSH_CONFIG", "RSH_COMMAND", "/bin/true"); }, "ＣＳＶファイルダウンロード失敗",
     true, false, false},
};

TEST_F(WindowsWindowRuns, RunsByTheButtonReachTheServersAndEndWithTheirStatus) {
    for (const RunRow& row : kRuns) {
        SCOPED_TRACE(row.name);
        ResetRig();
        test::ChainSettings settings = Settings();
        row.settings(settings);
        WriteIni(settings);
        ASSERT_TRUE(TypeSpan(kSpan));
        ASSERT_TRUE(Click("btnExec"));
        if (row.downloaded) {
            EXPECT_TRUE(test::AwaitFile(Called(), 90)) << "Excel was not started";
        } else {
            const WindowState failed = Probe({"wait-text", "lblMsg", row.status, "90"});
            EXPECT_TRUE(failed.ok) << failed.raw;
        }
        const WindowState s = Probe({"wait-enabled", "btnExec", "1", "30"});
        ASSERT_TRUE(s.ok) << s.raw;
        EXPECT_EQ(s["lblMsg"].text, row.status);

        EXPECT_EQ(ReadBytes(rig_->work() / "Quenbry.dat"), test::ChainRig::Request());
        EXPECT_EQ(ReadBytes(rig_->serverFolder() / "Quenbry.dat"), row.uploaded ? test::ChainRig::Request() : "");
        if (row.extracted) {
            EXPECT_TRUE(test::AwaitFile(rig_->record() / "done", 30));
            EXPECT_EQ(ReadBytes(rig_->record() / "args"), "result.csv\n/data\nQuenbry.dat\n");
            EXPECT_EQ(ReadBytes(rig_->record() / "old-csv"), "absent\n");
        } else {
            EXPECT_FALSE(fs::exists(rig_->record() / "args"));
        }
        if (row.uploaded) {
            // The older CSV goes with the upload, so a failed extraction cannot hand it out as new.
            EXPECT_EQ(fs::exists(rig_->serverFolder() / "result.csv"), row.extracted);
        }
        if (row.downloaded) {
            const std::string csv = ReadBytes(rig_->savePath() / "result.csv");
            EXPECT_EQ(csv, rig_->Csv());
            EXPECT_NE(csv.find("\r\n"), std::string::npos);
            const std::string called = ReadBytes(Called());
            const std::string path = WinPath(rig_->savePath() / "result.csv");
            EXPECT_NE(called.find("\nA:" + path + "\n"), std::string::npos) << called;
            EXPECT_EQ(called.find("\nA:", called.find("\nA:") + 1), std::string::npos) << "one argument only:\n"
                                                                                         << called;
        } else {
            EXPECT_FALSE(fs::exists(rig_->savePath() / "result.csv"));
            EXPECT_FALSE(fs::exists(Called()));
        }
    }
}

struct CloseRow {
    const char* name;
    const char* how;   // xdotool's words, after the span is typed and the download has begun
    bool onEnd;        // "how" is a click on cmdEnd (placed by the probe)
};

const CloseRow kClosesInDownload[] = {
    {"ClickOnCmdEnd", "click 1", true},
    {"WindowsCloseCommand", "key alt+F4", false},
};

// A close during a download that the server drips out for minutes: only the close can end it
// before the probe gives up, and the run ends as a close does. Each row starts the program anew
// in a chain of its own. Last of the runs: the suite's program is ended first.
TEST_F(WindowsWindowRuns, ClosingDuringADownloadEndsItAndTheProgram) {
    ASSERT_TRUE(Click("cmdEnd"));
    ExpectProgramEnds(program_, probe_exe_);
    std::error_code ec;
    fs::remove(Called(), ec);
    for (const CloseRow& row : kClosesInDownload) {
        SCOPED_TRACE(row.name);
        test::ChainOptions options;
        options.csvRows = 30000;
        options.ftp.drip = "RETR";
        options.ftp.dripSeconds = 0.25;
        options.ftp.dripChunk = 2048;
        test::ChainRig held(options);
        test::ChainSettings settings = held.Settings();
        settings.Set("SAVE_DIRECTORY", "SAVE_PATH", WinPath(held.savePath()));
        settings.Set("LOG_DATA", "LOG_PATH", WinPath(held.dir()));
        held.WriteIni(settings.IniText());
        const std::string earlier = "the earlier run's CSV, kept\r\n";
        WriteBytes(held.savePath() / "result.csv", earlier);

        program_ = Spawn({"wine", program_exe_.string()}, true, held.work(), *dir_ / "program-held.log");
        const WindowState up = Probe({"wait-enabled", "btnExec", "1", "60"});
        ASSERT_TRUE(up.ok) << up.raw << ReadBytes(*dir_ / "program-held.log");
        ASSERT_TRUE(Xdotool("mousemove " + Center(up["lblInfomation"]) + " click 1 sleep 0.5"));
        ASSERT_TRUE(TypeSpan(kSpan));
        ASSERT_TRUE(Click("btnExec"));
        bool downloading = false;
        for (int i = 0; i < 1800 && !downloading; ++i) {
            for (const std::string& c : held.ftp().commands()) downloading = downloading || c == "RETR result.csv";
            if (!downloading) std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(downloading) << "the download never began";
        // The status line is painted while the window is busy; its controls are where they were.
        ASSERT_TRUE(Xdotool(row.onEnd ? "mousemove " + Center(up["cmdEnd"]) + " " + row.how : std::string(row.how)));
        ExpectProgramEnds(program_, probe_exe_);

        EXPECT_EQ(test::Show(test::RunFiles(held.savePath())), "{result.csv}") << "no partial or temporary file";
        EXPECT_EQ(ReadBytes(held.savePath() / "result.csv"), earlier);
        EXPECT_FALSE(fs::exists(Called())) << "the spreadsheet ran";
        if (program_ > 0) {
            RunProgram({"wine", "taskkill", "/f", "/im", "quenbry-csv.exe"}, true);
            Reap(program_);
            program_ = -1;
        }
    }
}

}  // namespace
}  // namespace quenbry
