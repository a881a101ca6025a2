#pragma once

// Helpers for the launcher tests: the argv recorder as "PGP", and a scripted user for the
// password window.

#include "TestSupport.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tolvane::test {

inline QString RecorderPath()
{
    return BinDir() + QStringLiteral("argv_recorder");
}

// One start of the recorder as it saw it.
struct RecordedRun
{
    QStringList argv; // argv[0] included
    QString cwd;
    bool pgppassSet = false;
    QString pgppass;
};

// Points ARGV_RECORDER_OUT at a fresh file for the lifetime of the object.
struct Recorder
{
    QTemporaryDir dir;
    QString outPath() const { return dir.path() + QStringLiteral("/runs.jsonl"); }
    Recorder() { qputenv("ARGV_RECORDER_OUT", outPath().toLocal8Bit()); }
    ~Recorder()
    {
        for (const char* name :
             {"ARGV_RECORDER_OUT", "ARGV_RECORDER_PRINT", "ARGV_RECORDER_DELAY_MS",
              "ARGV_RECORDER_PRINT_LATE", "ARGV_RECORDER_OUTPUT_TEXT", "ARGV_RECORDER_EXIT"})
            qunsetenv(name);
    }
    std::vector<RecordedRun> runs() const
    {
        std::vector<RecordedRun> result;
        for (const QByteArray& line : ReadFile(outPath()).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            RecordedRun run;
            for (const auto& v : o.value(QStringLiteral("argv")).toArray())
                run.argv << v.toString();
            run.cwd = o.value(QStringLiteral("cwd")).toString();
            run.pgppassSet = o.value(QStringLiteral("pgppass_set")).toBool();
            run.pgppass = o.value(QStringLiteral("pgppass")).toString();
            result.push_back(run);
        }
        return result;
    }
    // Waits (bounded) until n runs are recorded.
    bool waitForRuns(size_t n, int timeoutMs = 20000) const
    {
        return WaitUntil([&] { return runs().size() >= n; }, timeoutMs);
    }
};

// The password window once it is up, or nullptr.
inline QWidget* OpenPasswordWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("password") && w->isVisible())
            return w;
    return nullptr;
}

// Acts on the password window as soon as it shows (polled from the event loop). The action runs
// once per window shown; count tells how many windows were handled.
struct PasswordUser
{
    std::function<void(QWidget*)> action;
    int count = 0;
    QTimer timer;
    explicit PasswordUser(std::function<void(QWidget*)> a) : action(std::move(a))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* w = OpenPasswordWindow();
            if (!w || w->property("handledByTest").toBool())
                return;
            w->setProperty("handledByTest", true);
            ++count;
            action(w);
        });
        timer.start();
    }
};

// Types into the window's fields and presses OK.
inline std::function<void(QWidget*)> Type(const QString& pass1, const QString& pass2,
                                          const QString& user)
{
    return [=](QWidget* w) {
        w->findChild<QLineEdit*>(QStringLiteral("passphrase"))->setText(pass1);
        w->findChild<QLineEdit*>(QStringLiteral("passphraseAgain"))->setText(pass2);
        w->findChild<QLineEdit*>(QStringLiteral("userId"))->setText(user);
        w->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    };
}

} // namespace tolvane::test
