#pragma once
// The end every download must reach: the window handles no events while it runs, so a server that
// keeps sending (slowly enough to pass the stall limit, or more than it announced) is stopped.
#include <chrono>
#include <cstdint>
#include <functional>

namespace quenbry {

class TransferBound {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // unknownSizeLimit: the longest a download of unannounced size may take (at least 1 s). clock
    // empty: the steady clock. The time counts from construction.
    explicit TransferBound(std::chrono::seconds unknownSizeLimit, Clock clock = {});

    // Hears the transfer's progress: `announced` is the size the server gave (0: none). A server
    // in type A may send up to two bytes for each byte it announced (every LF as CR LF), so only
    // more than twice that, plus some room, counts as too much.
    void Seen(std::uint64_t done, std::uint64_t announced);

    // true once the download has gone past its bound: too many bytes for its announced size, or,
    // with no size announced, longer than the limit. Stays true.
    bool Exceeded();

private:
    std::chrono::steady_clock::time_point Now() const;

    Clock clock_;
    std::chrono::steady_clock::time_point deadline_;
    std::uint64_t done_ = 0;
    std::uint64_t announced_ = 0;
    bool exceeded_ = false;
};

}  // namespace quenbry
