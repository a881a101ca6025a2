// On a terminal: the passphrase is asked with echo off, a failure waits for Enter, a success
// never waits.
#include "GpgHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pgpcompat::test;

namespace {

// Runs the program on a pseudo-terminal so that it sees a terminal. Its output collects in seen_,
// typed input goes to the master side, and exitStatus reaps the child.
class Terminal
{
public:
    // The child gets PGPPATH set to the home and has PGPPASS and TOLVANE_TERMINAL removed, so no
    // passphrase or terminal setting comes in from the test's environment. It works inside home,
    // so relative file names resolve there.
    Terminal(const std::vector<std::string>& args, const std::string& home)
    {
        std::vector<std::string> argv{PgpcompatPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        // forkpty returns 0 in the child, which continues in the block below, and the child's pid
        // in the parent, which keeps master_.
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("PGPPATH", home.c_str(), 1);
            unsetenv("PGPPASS");
            unsetenv("TOLVANE_TERMINAL");
            if (chdir(home.c_str()) != 0)
                _exit(126);
            // The pointers point into argv's strings, which live until execv replaces the process
            // image.
            std::vector<char*> a;
            for (auto& s : argv)
                a.push_back(s.data());
            a.push_back(nullptr);
            // Exit codes 126 (chdir failed) and 127 (exec failed) tell those startup failures
            // apart in exitStatus.
            execv(a[0], a.data());
            _exit(127);
        }
    }
    // Only a child that exitStatus has not yet reaped is killed. waitpid then reaps it, so no
    // zombie is left.
    ~Terminal()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
    }

    // Reads until `text` has appeared (true) or the time is up (false).
    bool waitFor(const std::string& text, int seconds = 60)
    {
        // Waits at most `seconds`. The deadline is checked at least every 100 ms, because poll
        // waits no longer than that.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (seen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[1024];
                const ssize_t n = read(master_, buf, sizeof buf);
                // Once the child's side of the terminal is closed, read fails or returns 0; the
                // answer then rests only on what was already seen.
                if (n <= 0)
                    return seen_.find(text) != std::string::npos;
                seen_.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
    void type(const std::string& s)
    {
        ASSERT_EQ(write(master_, s.data(), s.size()), ssize_t(s.size()));
    }
    // Exit status once it has ended within `seconds`, else -2.
    int exitStatus(int seconds)
    {
        // Output is read between checks, so the child does not stall writing to a full terminal.
        // Ending by a signal gives -1, and exited_ stops the destructor from killing a pid that
        // has already been reaped.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            waitFor("\x01", 0); // keep draining output
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -2;
    }
    pid_t pid() const { return pid_; }
    // True while waitpid with WNOHANG finds the child still there and not yet ended.
    bool running()
    {
        int st = 0;
        return waitpid(pid_, &st, WNOHANG) == 0;
    }
    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool exited_ = false;
    std::string seen_;
};

// A run that fails (the input file is missing) shows the error and keeps running until Enter, then
// exits with 1. A run that succeeds (-kv) exits with 0 and never shows the prompt.
TEST(OnATerminal, FailureWaitsForEnterSuccessDoesNot)
{
    GpgHome home;
    {
        Terminal t({"-ea", "missing.txt", "0x12345678"}, home.path());
        ASSERT_TRUE(t.waitFor("Press Enter")) << t.seen();
        EXPECT_NE(t.seen().find("does not exist"), std::string::npos) << t.seen();
        EXPECT_TRUE(t.running());
        t.type("\n");
        EXPECT_EQ(t.exitStatus(60), 1);
    }
    {
        Terminal t({"-kv"}, home.path());
        EXPECT_EQ(t.exitStatus(60), 0) << t.seen();
        EXPECT_EQ(t.seen().find("Press Enter"), std::string::npos);
    }
}

TEST(OnATerminal, AsksForThePassphraseWithoutEcho)
{
    GpgHome home;
    // Sets a passphrase on the new key, so signing has to ask for it.
    home.generate("Alice Example", "alice@example.org", "tty secret 42");
    home.killAgent(); // nothing cached
    WriteFile(home.file("note.txt"), "hello\n");
    Terminal t({"-sa", "note.txt", "-o", "note.asc"}, home.path());
    ASSERT_TRUE(t.waitFor("Enter pass phrase: ")) << t.seen();
    EXPECT_NE(t.seen().find("Alice Example"), std::string::npos) << t.seen();
    t.type("tty secret 42\n");
    EXPECT_EQ(t.exitStatus(120), 0) << t.seen();
    // The typed passphrase never comes back in the output, so the terminal did not echo it.
    EXPECT_EQ(t.seen().find("tty secret 42"), std::string::npos) << t.seen();
    // gpg must accept the signature made by the run.
    EXPECT_EQ(home.gpg({"--verify", home.file("note.asc")}).status, 0);
}

// A backup asks once for the whole flow (export, restore check, revocation) and the agent
// forgets the key afterwards.
TEST(OnATerminal, BackupAsksForThePassphraseOnce)
{
    GpgHome home;
    // Killing the agent means the single prompt that is counted below cannot be answered from a
    // cache.
    const std::string fpr = home.generate("Tess Backup", "tess@example.org", "tty backup 9");
    home.killAgent();
    Terminal t({"-kb", "tess@example.org", "-o", "tess.asc"}, home.path());
    ASSERT_TRUE(t.waitFor("Enter pass phrase: ")) << t.seen();
    t.type("tty backup 9\n");
    EXPECT_EQ(t.exitStatus(300), 0) << t.seen();
    // Reads whatever output is still buffered after the exit.
    EXPECT_TRUE(t.waitFor("Backup written", 30)) << t.seen();
    // Counts the prompts; each search starts one character past the last match.
    size_t asked = 0;
    for (size_t at = t.seen().find("Enter pass phrase"); at != std::string::npos;
         at = t.seen().find("Enter pass phrase", at + 1))
        ++asked;
    EXPECT_EQ(asked, 1u) << t.seen();
    EXPECT_TRUE(Exists(home.file("tess.asc")));
    WriteFile(home.file("n.txt"), "n\n");
    // An empty passphrase can only sign if the agent still holds the key, so failure here is
    // expected.
    EXPECT_NE(home.gpg({"--passphrase", "", "-u", fpr, "-s", "-o", home.file("n.gpg"),
                        home.file("n.txt")})
                  .status,
              0)
        << "the agent still holds the key";
}

// Ended by SIGINT, SIGTERM or SIGHUP in the middle of its work: no partial output file stays,
// gpg is ended with it, and it ends by that signal.
TEST(OnATerminal, SignalRemovesPartialOutputAndEndsGpg)
{
    GpgHome home;
    const std::string fpr = home.generate("Sig Test", "sig@example.org");
    // Each signal gets its own run with a fresh FIFO, which is removed first if an earlier pass
    // left it.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const std::string fifo = home.file("in.fifo");
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A writer that never finishes: the work stops halfway, output file begun.
        const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(writer, 0);
        const std::string chunk(32 * 1024, 'x');
        // One chunk is enough to start the work. Because the writer stays open, the reader waits
        // for more instead of reaching end of file.
        ASSERT_GT(write(writer, chunk.data(), chunk.size()), 0);
        // Names the key by the last eight characters of its fingerprint.
        Terminal t({"-ea", "in.fifo", "0x" + fpr.substr(fpr.size() - 8), "-o", "out.asc"},
                   home.path());
        // True while the home holds a file whose name starts with ".out.asc.", the partial output
        // beside out.asc.
        auto partial = [&] {
            bool found = false;
            DIR* d = opendir(home.path().c_str());
            while (const dirent* e = readdir(d))
                found = found || std::string(e->d_name).rfind(".out.asc.", 0) == 0;
            closedir(d);
            return found;
        };
        // Reads the Linux children list of the run's main thread, which gives the pids of its
        // direct children.
        auto gpgChildren = [&] {
            std::ifstream in("/proc/" + std::to_string(t.pid()) + "/task/" +
                             std::to_string(t.pid()) + "/children");
            std::vector<pid_t> pids;
            pid_t p = 0;
            while (in >> p)
                pids.push_back(p);
            return pids;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The signal is sent only once a partial file exists and a child is running, or after 60
        // seconds.
        while ((!partial() || gpgChildren().empty()) && std::chrono::steady_clock::now() < until) {
            t.waitFor("\x01", 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(partial()) << t.seen();
        const std::vector<pid_t> children = gpgChildren();
        ASSERT_FALSE(children.empty());
        kill(t.pid(), sig);
        // -1 from exitStatus means the child ended by a signal rather than by exit.
        EXPECT_EQ(t.exitStatus(30), -1) << "ended by the signal: " << t.seen();
        EXPECT_FALSE(partial());
        for (const pid_t child : children) {
            // Gone, or at most a zombie waiting for its reaper.
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string pidText, name, state;
            // The fields of /proc/<pid>/stat begin with pid, name and state; the stream fails when
            // the process is gone.
            stat >> pidText >> name >> state;
            EXPECT_TRUE(!stat || state == "Z") << "gpg " << child << " still runs";
        }
        close(writer);
        // The final output name must not appear either.
        EXPECT_NE(access(home.file("out.asc").c_str(), F_OK), 0);
    }
}

// A message for the reader's eyes only stays on the screen until Enter; its facts are there as
// soon as it is shown, and are not written again when the reader is done.
TEST(OnATerminal, EyesOnlyFactsComeWhileTheTextIsShown)
{
    GpgHome home;
    const std::string fpr = home.generate("Eyes Test", "eyes@example.org");
    WriteFile(home.file("letter.txt"), "burn after reading\n");
    // Encrypts with the m option, which gives the for-your-eyes-only message.
    ASSERT_EQ(home.pgp({"-eam", "letter.txt", "0x" + fpr, "-o", "eyes.asc"}).status, 0);
    const std::string facts = home.file("facts");
    // +status names the file that receives the run's facts.
    Terminal t({"eyes.asc", "-o", "eyes.txt", "+status=" + facts}, home.path());
    ASSERT_TRUE(t.waitFor("Press Enter")) << t.seen();
    EXPECT_NE(t.seen().find("burn after reading"), std::string::npos) << t.seen();
    EXPECT_TRUE(t.running());
    const std::string shown = ReadFile(facts);
    EXPECT_NE(shown.find("\nplaintext=shown\n"), std::string::npos) << shown;
    // The facts must already end with the exit line while the text is still on screen; "exit=0\n"
    // is seven characters.
    EXPECT_TRUE(shown.size() > 7 && shown.substr(shown.size() - 7) == "exit=0\n") << shown;
    // Empty braces zero the struct before stat fills it.
    struct stat before
    {
    };
    ASSERT_EQ(stat(facts.c_str(), &before), 0);

    t.type("\n");
    EXPECT_EQ(t.exitStatus(60), 0) << t.seen();
    struct stat after
    {
    };
    ASSERT_EQ(stat(facts.c_str(), &after), 0);
    // The same inode shows the file was not replaced; the equal contents below show it was not
    // rewritten in place.
    EXPECT_EQ(after.st_ino, before.st_ino) << "written again after Enter";
    EXPECT_EQ(ReadFile(facts), shown);
    EXPECT_FALSE(Exists(home.file("eyes.txt")));
}

} // namespace
