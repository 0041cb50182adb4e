#pragma once
// A suite of runs of the Windows programs under the private Wine against the rsh service on
// 127.0.0.1: the service started once for the suite when the Windows build and Wine are there
// (after waiting its turn for port 514, which another developer's test may hold for a while), and
// the shared prefix used for the suite's life (its wineserver ended after the last user).
//
//   class MyRows : public test::wine::RshSuite { ... };
//   TEST_F(MyRows, Row) { Need(program, true); if (IsSkipped() || HasFatalFailure()) return; ... }
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/RshService.h"
#include "windows/WineRun.h"

namespace quenbry::test::wine {

class RshSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpSuite(Excel::Untouched); }
    // For a suite whose runs register their own Excel in the prefix.
    static void SetUpSuite(Excel excel) {
        if (!SkipReason().empty()) return;
        prefix_ = std::make_unique<SharedPrefixUse>(excel);
        RshService::AwaitFreePort(std::chrono::minutes(3));
        rsh_ = std::make_unique<RshService>();
    }
    static void TearDownTestSuite() {
        rsh_.reset();
        prefix_.reset();
    }

    // Skips the test without the Windows build and Wine, fails it when program is not built; with
    // rsh, skips it without the rsh service and fails it when the service did not start.
    void Need(const std::filesystem::path& program, bool rsh) {
        if (const std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(std::filesystem::is_regular_file(program)) << "not built: " << program;
        if (!rsh) return;
        if (!rsh_->skipReason().empty()) GTEST_SKIP() << rsh_->skipReason();
        ASSERT_TRUE(rsh_->running()) << rsh_->failure();
    }

    static inline std::unique_ptr<RshService> rsh_;
    static inline std::unique_ptr<SharedPrefixUse> prefix_;
};

}  // namespace quenbry::test::wine
