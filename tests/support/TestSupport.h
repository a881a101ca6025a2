#pragma once

// Shared helpers for the program's tests: fixture program directories and a context wired to
// scripted prompts, a recording or real starter, and a memory clipboard.

#include "FileSupport.h"
#include "TestDoubles.h"
#include "base/AppContext.h"
#include "platform/Clipboard.h"
#include "platform/ProcessStarter.h"
#include "platform/Prompts.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tolvane::test {

// A throw-away program directory holding english.lng and an slx.ini made from the shipped one,
// with every placeholder filled and the given items replaced.
struct FixtureAppDir
{
    QTemporaryDir dir;
    QString path() const; // ends in '/'
    // Rewrites slx.ini with item n set to value (1-based).
    void setItem(int n, const QString& value);
    void setItem(Setting item, const QString& value) { setItem(int(item), value); }
    QStringList items;
    void save();
};
std::unique_ptr<FixtureAppDir> MakeFixtureAppDir();

// A context with tables loaded from a fixture directory and test seams installed; paths are
// derived as start-up derives them.
struct TestContext
{
    AppContext ctx;
    ScriptedPrompts prompts;
    RecordingStarter recorder;
    RealProcessStarter realStarter;
    MemoryClipboard clipboard;
    void load(const FixtureAppDir& appDir, bool realProcesses = false);
};

// A small file system of its own, mounted for a test (root only): full, or read-only.
struct ScratchMount
{
    QTemporaryDir dir;
    bool mounted = false;
    explicit ScratchMount(const QString& options);
    ~ScratchMount();
};

// Runs the event loop until pred() holds or the time runs out; returns pred().
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 20000);

// A process as it was seen: its pid and its start time, so that a pid the system has since
// given to another process does not count as the same one.
struct SeenProcess
{
    qint64 pid = -1;
    QByteArray startTime; // field 22 of /proc/<pid>/stat
    QString name;
};

// The process with that pid and every process below it, as they are now.
QList<SeenProcess> ProcessTreeOf(qint64 pid);
// Still running: the same process (same start time) and not a zombie.
bool StillRunning(const SeenProcess& process);
// Those of the processes that still run, as "pid name" for messages.
QStringList StillRunning(const QList<SeenProcess>& processes);

} // namespace tolvane::test
