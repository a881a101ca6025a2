#pragma once

#include "PageServices.h"
#include "Setting.h"
#include "SettingRows.h"
#include "Tables.h"
#include "Text.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace tolvane {

class Prompts;
class ProcessStarter;
class Clipboard;
class PgpRunRecord;
struct ResultFacts;
class PgpSession;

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
// starter, the clipboard, the PGP session, and the services through which one page calls on
// another.
class AppContext : public QObject
{
    Q_OBJECT
public:
    AppContext();
    ~AppContext() override;

    // --- tables ---
    StringTable settings;
    StringTable language;
    // An item the file ends before (a file written before the item existed) reads as its
    // row's fallback (SettingRows.h).
    QString ConfigItem(Setting item) const;
    // Setting an item beyond the file's end fills the items between with their fallbacks.
    void SetConfigItem(Setting item, const QString& value);
    // A yes/no setting is on exactly when its whole value equals YesText.
    bool IsOn(Setting item) const { return ConfigItem(item) == YesText(); }
    // By number: the Configure page's rows, and tests that check the number itself.
    QString ConfigItem(int n) const { return ConfigItem(Setting(n)); }
    void SetConfigItem(int n, const QString& value) { SetConfigItem(Setting(n), value); }
    bool IsOn(int item) const { return IsOn(Setting(item)); }
    QString LangText(Text text) const { return language.at(int(text)); }
    QString YesText() const { return LangText(Text::Yes); }
    QString NoText() const { return LangText(Text::No); }

    // --- paths fixed at start-up; directories always end in '/' ---
    QString AppDir;      // scratch files, the key listings, run records
    QString SettingsDir; // slx.ini, the language files; empty: AppDir
    QString DataDir;     // the user's own files; empty: AppDir
    QString SettingsFolder() const { return SettingsDir.isEmpty() ? AppDir : SettingsDir; }
    QString DataFolder() const { return DataDir.isEmpty() ? AppDir : DataDir; }
    QString ConfigFilePath;
    QString WorkFile;
    QString KeysFile;
    QString PgpConfigPath;
    QString OutputTempFile;
    QString PackageDir;
    QString TempDir; // the directory of OutputTempFile

    // --- seams ---
    Prompts* prompts = nullptr;
    ProcessStarter* starter = nullptr;
    Clipboard* clipboard = nullptr;

    // --- PGP runs: the run timer, its cancel flag and the passphrase cache (pgp/PgpSession.h,
    // reached through Pgp(ctx)); created on first use, owned by this context ---
    mutable PgpSession* pgpSession = nullptr;

    // --- the keyring subset ---
    KeySubset keySubset;

    // --- calls between pages: the main window while there is one, else nothing answers ---
    PageServices& pages() const { return *m_pages; }
    // Null restores the services that do nothing.
    void setPages(PageServices* pages);

private:
    PageServices* m_pages;
};

} // namespace tolvane
