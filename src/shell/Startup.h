#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace tolvane {

class AppContext;
class MainWindow;
class SplashWindow;

// Appends the directory separator when it is missing.
QString WithTrailingSlash(const QString& path);

// PGP's config.txt in the PGPPATH directory, with or without its trailing separator.
QString PgpConfigPathFor(const QString& pgpPath);

// The program's directory: $TOLVANE_HOME as it is, else the per-user data directory, created
// and seeded from the shipped data on first start. Empty on failure, with the reason in *error.
QString ResolveAppDir(QString* error);

// Creates the program's directory and fills it from the data folder: on first start slx.ini,
// the private scratch folder and the packages folder; always the language files and tagline
// that are missing. False at the first failure, with its path and reason in *error.
bool SeedAppDir(const QString& dir, const QString& dataDir, QString* error);

// Where the shipped default data lives (slx.ini, english.lng, help pages).
QString ShippedDataDir();

// Fills the placeholders of the shipped slx.ini: {APPDIR}, {HOME}, {BINDIR}.
QByteArray ExpandSeedSettings(QByteArray content, const QString& appDir, const QString& home,
                              const QString& binDir);

// The settings list rows: label strings, with the yes/no hint for items 6, 7, 9, 14 and 20.
QStringList SettingsLabelRows(const AppContext& ctx);

// Gives every control of the main window its caption from the language table.
void LabelFirstGroup(QWidget* root, const AppContext& ctx);
void LabelSecondGroup(QWidget* root, const AppContext& ctx);

// The ordered start-up. Returns false after a fatal message (missing settings or language file);
// the program then ends with a non-zero status.
bool StartupSequence(AppContext& ctx, MainWindow& window, const QStringList& arguments);

} // namespace tolvane
