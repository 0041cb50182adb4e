// Japanese names through the whole chain on Linux: one button press (RunCsvWorkflow over ChainStages
// and the real platform: libcurl, the system rsh through the real rsh service, the spreadsheet
// started from PATH) per row of tests/support/ServerNameRows.h, against vsftpd or pyftpdlib on
// 127.0.0.1. The Windows build runs the same rows under Wine (tests/windows/test_windows_faults.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportRun.h"
#include "platform/Platform.h"
#include "platform/posix/CalcImport.h"
#include "support/ChainRig.h"
#include "support/FaultRows.h"
#include "support/RshService.h"
#include "support/ServerNameRows.h"
#include "support/TempDir.h"
#include "workflow/ChainStages.h"

namespace quenbry {
namespace {

namespace fs = std::filesystem;
using test::ServerNameRow;

std::string AsItIs(const fs::path& path) { return path.string(); }

class ServerNames : public ::testing::TestWithParam<ServerNameRow> {
protected:
    static void SetUpTestSuite() { rsh_ = std::make_unique<test::RshService>(); }
    static void TearDownTestSuite() { rsh_.reset(); }

    static std::unique_ptr<test::RshService> rsh_;
};

std::unique_ptr<test::RshService> ServerNames::rsh_;

TEST_P(ServerNames, LandTheCsvWithTheServersBytesOnTheWire) {
    const ServerNameRow& row = GetParam();
    if (!rsh_->skipReason().empty()) GTEST_SKIP() << rsh_->skipReason();
    ASSERT_TRUE(rsh_->running()) << rsh_->failure();
    if (row.vsftpd && !test::VsftpdServer::Available()) GTEST_SKIP() << "vsftpd needs root";

    test::ChainRig rig(test::ServerNameChainOptions(row));
    test::ChainSettings settings = rig.Settings();
    const test::ServerNames names = test::PrepareServerNames(row, rig, settings, AsItIs);
    test::WriteServerNameIni(row, rig, settings);

    std::vector<std::string> lines;
    std::string status;
    {
        const test::ScopedPath path(rig.SearchPath());
        const test::ScopedWorkingDir cwd(rig.work());
        ConsoleWorkflowWindow window({{{"2024", "03", "05", "08", "00", "00"}, {"2024", "03", "05", "09", "30", "15"}}},
                                     BlockingWait(), [&](const std::string& line) { lines.push_back(line); });
        ChainStages stages(Platform::Default());
        RunCsvWorkflow(window, stages);
        status = window.status();
    }
    std::string shown;
    for (const std::string& line : lines) shown += line + "\n";
    EXPECT_EQ(status, row.delivered ? "" : test::kUploadFailed) << shown;

    test::Findings findings;
    test::CheckServerNamesRun(row, rig, names, findings);
    EXPECT_TRUE(findings.empty()) << findings.text() << shown;

    // The spreadsheet on the delivered CSV, by its local name.
    if (!row.delivered) {
        EXPECT_FALSE(fs::exists(rig.record() / "spreadsheet")) << "the spreadsheet program ran";
        return;
    }
    ASSERT_TRUE(test::AwaitFile(rig.record() / "spreadsheet", 10)) << "the spreadsheet program never ran";
    EXPECT_EQ(test::ReadBytes(rig.record() / "spreadsheet"),
              "--calc\n" + CalcInfilterArgument(names.savedCsv) + "\n" + names.savedCsv.string() + "\nEND\n");
}

INSTANTIATE_TEST_SUITE_P(Linux, ServerNames, ::testing::ValuesIn(test::ServerNameRows(test::Side::Linux)),
                         [](const auto& info) { return test::RowTestName(info.index, info.param.name); });

}  // namespace
}  // namespace quenbry
