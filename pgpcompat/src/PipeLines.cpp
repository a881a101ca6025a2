#include "PipeLines.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pgpcompat {

namespace {

constexpr size_t kChunk = 1 << 16;
// A read this small means the writer trickles.
constexpr size_t kTrickle = 4096;
// Runs shorter than this are read as the data comes, so short listings lose no time.
constexpr auto kPatience = std::chrono::milliseconds(250);
// Then: at most one wake-up in this time (on a virtual machine each costs far more than the
// read), which still shows progress without a visible delay.
constexpr auto kBatch = std::chrono::milliseconds(100);

} // namespace

size_t ReadLines(int fd, const std::function<void(const std::string&)>& onLine)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<char> buf(kChunk);
    std::string pending;
    size_t reads = 0;
    while (true) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        ++reads;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Only the new bytes are searched: a long line is not scanned again for every read.
        size_t nl = pending.size();
        pending.append(buf.data(), static_cast<size_t>(n));
        size_t from = 0;
        for (; (nl = pending.find('\n', nl)) != std::string::npos; from = ++nl)
            onLine(pending.substr(from, nl - from));
        pending.erase(0, from);
        if (static_cast<size_t>(n) < kTrickle &&
            std::chrono::steady_clock::now() - start > kPatience)
            std::this_thread::sleep_for(kBatch);
    }
    if (!pending.empty())
        onLine(pending);
    return reads;
}

} // namespace pgpcompat
