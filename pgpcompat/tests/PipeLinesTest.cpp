// Reading a program's output line by line: every line arrives whole and in order, however the
// writer cuts and paces its writes.
#include "PipeLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace pgpcompat;

namespace {

// Writes each piece into a pipe, pausing after each, and reads the lines at the other end.
std::vector<std::string> LinesOf(const std::vector<std::string>& pieces,
                                 std::chrono::milliseconds pause = {})
{
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    std::thread writer([&] {
        for (const std::string& s : pieces) {
            size_t done = 0;
            while (done < s.size()) {
                const ssize_t n = write(p[1], s.data() + done, s.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            std::this_thread::sleep_for(pause);
        }
        close(p[1]);
    });
    std::vector<std::string> lines;
    ReadLines(p[0], [&](const std::string& l) { lines.push_back(l); });
    writer.join();
    close(p[0]);
    return lines;
}

using Lines = std::vector<std::string>;

TEST(PipeLines, EveryLineWholeAndInOrder)
{
    const std::string longLine(300000, 'x'); // several reads long
    const struct
    {
        const char* what;
        std::vector<std::string> pieces;
        Lines lines;
    } cases[] = {
        {"nothing", {}, {}},
        {"two lines", {"a\nb\n"}, {"a", "b"}},
        {"empty line, no last line end", {"a\n\nb"}, {"a", "", "b"}},
        {"cut inside lines", {"sig:!", ":22:", "AB\nsig", ":-\n"}, {"sig:!:22:AB", "sig:-"}},
        {"line end alone", {"a", "\n", "\n"}, {"a", ""}},
        {"long line", {longLine + "\nend\n"}, {longLine, "end"}},
        {"long line in pieces",
         {longLine.substr(0, 70000), longLine.substr(70000) + "\n"},
         {longLine}},
        {"bytes kept as they are",
         {std::string("a\0b\r\n\xff\n", 7)},
         {std::string("a\0b\r", 4), "\xff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LinesOf(c.pieces), c.lines);
    }
}

TEST(PipeLines, SlowWriterLosesNothing)
{
    // Past the first quarter second the reader waits between reads; lines written meanwhile,
    // and one cut across a pause, come through whole.
    std::vector<std::string> pieces;
    Lines expected;
    for (int i = 0; i < 40; ++i) {
        pieces.push_back("line " + std::to_string(i) + "\npart");
        pieces.push_back("ial " + std::to_string(i) + "\n");
        expected.push_back("line " + std::to_string(i));
        expected.push_back("partial " + std::to_string(i));
    }
    EXPECT_EQ(LinesOf(pieces, std::chrono::milliseconds(5)), expected);
}

} // namespace
