// The program holds passphrases and plaintext: a crash must not write them to a core file.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(NoCoreFile, ACrashOfTheProgramLeavesNone)
{
    QTemporaryDir home;
    QTemporaryDir cwd;
    const QByteArray exe = TOLVANE_EXE;
    const QByteArray homePath = QFile::encodeName(home.path());
    const QByteArray cwdPath = QFile::encodeName(cwd.path());
    // A sanitizer build catches the signal itself and aborts; let it end the process as the
    // plain build does.
    QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    asanOptions.append(asanOptions.isEmpty() ? "" : ":").append("handle_segv=0");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Everything that allows a core file: a limit without bound, a file pattern, this folder.
        const rlimit any{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_CORE, &any);
        if (chdir(cwdPath.constData()) != 0)
            _exit(126);
        setenv("TOLVANE_HOME", homePath.constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TOLVANE_TERMINAL", "none", 1);
        setenv("ASAN_OPTIONS", asanOptions.constData(), 1);
        execl(exe.constData(), exe.constData(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The limit is set first thing in main: wait for it to show in the program itself (before
    // the exec the child still has this test's limits, and a sanitizer sets them to 0).
    const QString limits = QStringLiteral("/proc/%1/limits").arg(pid);
    const QString program = QFileInfo(QString::fromLocal8Bit(exe)).canonicalFilePath();
    bool limited = false;
    for (int i = 0; i < 100000 && !limited; ++i) {
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() != program) {
            usleep(1000);
            continue;
        }
        QFile file(limits);
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (line.startsWith("Max core file size"))
                    limited = line.simplified().split(' ').value(4) == "0";
        if (!limited)
            usleep(1000);
    }
    EXPECT_TRUE(limited) << "no core limit of 0";
    kill(pid, SIGSEGV);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}
