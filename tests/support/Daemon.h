#pragma once
// A server program that a test runs with a private configuration: a child that dies with the test
// process, waited for until it listens on 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace quenbry::test {

// Whether 127.0.0.1:port accepts a connection now.
bool AcceptsOnLoopback(std::uint16_t port);

// Starts argv (argv[0] a full path; the program staying in the foreground) as a child killed when
// this process dies, and waits until 127.0.0.1:port accepts. Its pid; -1 when it cannot be
// started, exits first, or has not listened within limit (it is then killed and reaped).
int StartDaemon(const std::vector<std::string>& argv, std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace quenbry::test
