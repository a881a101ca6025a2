#pragma once

#include "Tables.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class Prompts;
class ProcessStarter;
class Clipboard;
class PgpRunRecord;

// The active keyring subset: the keys GO encrypts for. Filled on the key page, read by GO.
class KeySubset : public QObject
{
    Q_OBJECT
public:
    struct Entry
    {
        QString userId;
        QString keyId; // 8 hex digits
    };

    const std::vector<Entry>& entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    void append(const QString& userId, const QString& keyId);
    void removeAt(int index);
    void clear();

signals:
    void changed();

private:
    std::vector<Entry> m_entries;
};

// Shared state of the program that every page reaches: tables, paths, the prompts, the process
// starter, the clipboard, the run timer with its cancel flag, the passphrase cache, and the
// few calls one page makes on another.
class AppContext : public QObject
{
    Q_OBJECT
public:
    AppContext();
    ~AppContext() override;

    // --- tables ---
    StringTable settings;
    StringTable language;
    QString ConfigItem(int n) const { return settings.at(n); }
    QString LangText(int n) const { return language.at(n); }
    QString YesText() const { return language.at(51); }
    QString NoText() const { return language.at(52); }
    // A yes/no setting is on exactly when its whole value equals YesText.
    bool IsOn(int item) const { return ConfigItem(item) == YesText(); }
    void SetConfigItem(int n, const QString& value) { settings.set(n, value); }

    // --- paths fixed at start-up; directories always end in '/' ---
    QString AppDir;
    QString ConfigFilePath;
    QString WorkFile;
    QString KeysFile;
    QString PgpConfigPath;
    QString OutputTempFile;
    QString PackageDir;
    QString TempDir; // the directory of OutputTempFile
    // The PGPPATH value as the program found it at start-up (empty when unset).
    QString PgpPath;

    // --- seams ---
    Prompts* prompts = nullptr;
    ProcessStarter* starter = nullptr;
    Clipboard* clipboard = nullptr;

    // --- PGP runs: the shared run timer and cancel flag ---
    // Timer1 is single-shot; the time is up exactly when it is not active. Its interval is
    // RunTimeout: 45 s at start, 64 s once GO or the wizard has waited.
    QTimer Timer1;
    bool quit = false;
    // Scale for tests: intervals set by the program are multiplied by this factor
    // (TOLVANE_RUN_TIMER_SCALE), so tests run the real waits in milliseconds.
    double runTimerScale = 1.0;
    int ScaledInterval(int ms) const;
    // The run LaunchPgp started last (null before the first): its end, exit status and
    // diagnostics.
    std::shared_ptr<PgpRunRecord> lastRun;

    // --- passphrase ---
    QString CachedPassphrase;
    QString PgpUserId;

    // --- the keyring subset ---
    KeySubset keySubset;

    // --- calls between pages (set by the main window when it composes the pages) ---
    std::function<QString()> makecommandline;
    std::function<void(const QString& sParams)> CreateKeyFile;
    std::function<void()> ReadKeyring;
    std::function<void(const QString& sOutputFile)> CreatePackage;
    std::function<void(const QString& sFileName)> OpenPackageForViewing;
    std::function<void(const QString& sText, const QString& sRecipients, const QString& sSubject)>
        EmailDocument;
    std::function<void(int page)> ShowPage;
    // GO's package input: writes the composed package to WorkFile and starts PGP on it for the
    // recipients K, writing the wait path.
    std::function<void(const QString& sRecipients, const QString& sWaitPath)> PackageInput;
    // GO's package check on its result file: offers the viewer when the file is a package.
    std::function<void(const QString& sWaitPath)> PackageCheck;
    // Points the input file browser's drive, directory and file lists at a directory.
    std::function<void(const QString& directory)> SetBrowserStartDirectory;
    // A short note in the main window's status line (where an output went).
    std::function<void(const QString& text)> ShowStatus;
};

} // namespace tolvane
