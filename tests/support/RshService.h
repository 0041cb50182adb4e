#pragma once
// A real rsh service on 127.0.0.1 for the life of the object: openbsd-inetd in the foreground with a
// private configuration runs in.rshd on port 514, and root's ~/.rhosts trusts root from 127.0.0.1.
// The port is fixed: every ctest test that uses the service needs
//   set_tests_properties(<test> PROPERTIES RESOURCE_LOCK rsh)
// and a service started from another checkout on the same machine waits for this one to stop
// (an advisory lock on /run/lock/quenbry-test-rsh.lock, gone with the process that held it).
//
//   quenbry::test::RshService rsh;
//   if (!rsh.skipReason().empty()) GTEST_SKIP() << rsh.skipReason();
//   ASSERT_TRUE(rsh.running()) << rsh.failure();
//   ... "rsh 127.0.0.1 -l root <command>" ...
#include <chrono>
#include <memory>
#include <string>

#include <sys/types.h>

#include "support/TempDir.h"

namespace quenbry::test {

class RshService {
public:
    static constexpr const char* Host = "127.0.0.1";
    static constexpr const char* User = "root";

    // Starts the service. When it cannot run here, running() is false and skipReason() (not root)
    // or failure() (a package missing, the port taken, inetd not listening) says why.
    RshService();
    ~RshService();   // stop()
    RshService(const RshService&) = delete;
    RshService& operator=(const RshService&) = delete;

    bool running() const { return inetd_ > 0; }
    const std::string& skipReason() const { return skipReason_; }
    const std::string& failure() const { return failure_; }

    // Ends inetd and every remote command it started, each remote shell's process group included,
    // and puts root's ~/.rhosts back as it was. Safe to call twice.
    void stop();

    // Whether anything listens on TCP port 514 of any local address.
    static bool PortInUse();

    // As root, waits while something listens on port 514, at most limit: another developer's test
    // may hold it for a while, and a suite that needs it waits its turn. Returns at once otherwise.
    static void AwaitFreePort(std::chrono::seconds limit);

    // inetd's debug output so far (connections, servers started and reaped).
    std::string log() const;

private:
    bool start();
    void restoreTrust();

    std::unique_ptr<TempDir> dir_;
    int machineLock_ = -1;   // held while the service runs: port 514 and root's ~/.rhosts are the machine's
    pid_t inetd_ = -1;
    bool trustWritten_ = false;
    bool hadPidFile_ = false;
    std::string pidFileBytes_;
    std::string skipReason_;
    std::string failure_;
};

}  // namespace quenbry::test
