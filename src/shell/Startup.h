#pragma once

#include "base/SettingRows.h" // SettingsLabelRows, which fills the Configure page's list

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tolvane {

struct ProgramFolders;
class AppContext;
class MainWindow;
class SplashWindow;

// Appends the directory separator when it is missing.
QString WithTrailingSlash(const QString& path);

// PGP's config.txt in the PGPPATH directory, with or without its trailing separator.
QString PgpConfigPathFor(const QString& pgpPath);

// Makes the program's folders owner-only (the scratch folder and its tmp/ at every start, as
// the runtime folder is emptied by a new login) and seeds the settings folder from the data
// folder: slx.ini on first start (*firstStart then set), the language files and tagline that are
// missing. The packages folder is made on its first use. False at the first failure, with its
// path and reason in *error.
bool SeedFolders(const ProgramFolders& folders, const QString& dataDir, bool* firstStart,
                 QString* error);

// GnuPG's home: $GNUPGHOME, else ~/.gnupg.
QString GnupgHome();

// At the first start, when nothing names PGP's home and PGP has no keys of its own but GnuPG
// has: asks whether to use GnuPG's home, saying what that means, and keeps a Yes in the PgpHome
// setting.
void OfferGnupgHome(AppContext& ctx);

// Where the shipped default data lives (slx.ini, english.lng, help pages).
QString ShippedDataDir();

// Fills the placeholders of the shipped slx.ini: {CONFIGDIR}, {SCRATCHDIR}, {DATADIR} (and
// {APPDIR}, the scratch folder), {HOME}, {BINDIR}. The second form puts all folders in appDir.
QByteArray ExpandSeedSettings(QByteArray content, const ProgramFolders& folders,
                              const QString& home, const QString& binDir);
QByteArray ExpandSeedSettings(QByteArray content, const QString& appDir, const QString& home,
                              const QString& binDir);

// Gives every control of the main window its caption from the language table.
void LabelFirstGroup(QWidget* root, const AppContext& ctx);
void LabelSecondGroup(QWidget* root, const AppContext& ctx);

// The ordered start-up. Returns false after a fatal message (missing settings or language file);
// the program then ends with a non-zero status.
bool StartupSequence(AppContext& ctx, MainWindow& window, const QStringList& arguments);

} // namespace tolvane
