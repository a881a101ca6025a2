#pragma once

// What every PGP run of the program shares: the run timer with its cancel flag, the record of
// the last run, and the passphrase cache. One session per context, created on first use and
// owned by the context (a child object): it lives exactly as long as the context does.

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace tolvane {

class AppContext;
class PgpRunRecord;

class PgpSession : public QObject
{
    Q_OBJECT
public:
    explicit PgpSession(QObject* parent = nullptr);
    ~PgpSession() override;

    // The run timer: single-shot; the time is up exactly when it is not active. Its interval is
    // 45 s at start, 64 s once GO or the wizard has waited.
    QTimer Timer1;
    // Set to stop the waits in progress: each ends at its next look at the flag.
    bool quit = false;
    // Scale for tests: intervals set by the program are multiplied by this factor
    // (TOLVANE_RUN_TIMER_SCALE), so tests run the real waits in milliseconds.
    double runTimerScale = 1.0;
    int ScaledInterval(int ms) const;
    // The run LaunchPgp started last (null before the first): its end, exit status and
    // diagnostics.
    std::shared_ptr<PgpRunRecord> lastRun;
    // The runs whose waits end them when cancelled (WaitSpec::endingRunOnCancel), while they
    // wait.
    QList<std::shared_ptr<PgpRunRecord>> runsEndedByCancel;

    // The key passphrase as last confirmed in the password window (kept only while settings
    // Setting::KeepPassphrase keeps it), and the PGP user name typed there (added to runs as "-u").
    QString CachedPassphrase;
    QString PgpUserId;
};

// The context's session, created on first use.
PgpSession& Pgp(AppContext& ctx);
const PgpSession& Pgp(const AppContext& ctx);

} // namespace tolvane
