#pragma once

// Where the program keeps its files. By the XDG base directories: settings (slx.ini, the
// language files, the tagline) in $XDG_CONFIG_HOME/tolvane, scratch files, key listings and run
// records in $XDG_RUNTIME_DIR/tolvane (else $XDG_CACHE_HOME/tolvane), the user's data (the key
// file packages carry) in $XDG_DATA_HOME/tolvane. $TOLVANE_HOME puts everything in that one
// folder, used as it is.
//
// Earlier versions kept everything in the data folder; MoveEarlierInstall moves their settings
// once.

#include "Files.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace tolvane {

struct ProgramFolders
{
    QString settings;    // slx.ini, *.lng, tagline.txt
    QString scratch;     // AppDir: scratch files, listings, batch files, runs/, tmp/
    QString data;        // the user's key file; packages fall back to it
    bool single = false; // $TOLVANE_HOME: all three are that folder, nothing is seeded or moved
};

// The folders for an environment (variable name to value) and a home folder; each ends in '/'.
// An XDG variable that is unset, empty or not an absolute path counts as unset, as the XDG Base
// Directory rules have it.
ProgramFolders ResolveProgramFolders(const QHash<QString, QString>& environment,
                                     const QString& home);
// The same for this process.
ProgramFolders CurrentProgramFolders();

// Whether a folder exists or could be made: the nearest existing folder above it takes a new
// file. Empty when it can, else the reason.
QString FolderProblem(const QString& path);

// Whether path is folder itself or lies inside it (both absolute; a trailing '/' or not).
bool IsInsideFolder(const QString& path, const QString& folder);

// A folder to offer for picking files: wanted, unless it is empty or lies in PGP's home (where
// the secret keys are); then home.
QString StartFolder(const QString& wanted, const QString& pgpHome, const QString& home);

// Settings values that name a file of oldDir moved to another folder: the file's new path. The
// scratch folder "tmp/" of oldDir becomes newTempDir. Other values stay as they are.
QStringList RelocateSettings(const QStringList& entries, const QString& oldDir,
                             const QStringList& movedFiles, const QString& newSettingsDir,
                             const QString& newTempDir);

// Moves an earlier install's settings out of the data folder into the settings folder, once:
// every file is copied first (the settings file last, its paths relocated), then the old ones
// are removed (the settings file last), so that a start interrupted anywhere repeats the move
// and loses nothing. Scratch files of the old folder are removed; its tmp/ folder stays when it
// holds files of the user's. Nothing happens when the old folder holds no slx.ini. *moved says
// whether an earlier install was found. False with the path and the reason in *error; the old
// folder then still holds every file.
bool MoveEarlierInstall(const ProgramFolders& folders, bool* moved, QString* error);

// PGP's home: Setting::PgpHome when set ("~/" stands for home), else $PGPPATH, else ~/.pgp.
// Ends without '/'.
QString ResolvePgpHome(const QString& setting, const QString& pgpPathVariable, const QString& home);

// Why PGP cannot use its home: not a folder, cannot be made, takes no file, or too long a path
// for GnuPG's agent sockets (which live there when there is no /run/user folder). Empty when
// it can.
QString PgpHomeProblem(const QString& pgpHome);

// Whether a GnuPG home holds keys: a keybox with more than its header, or a non-empty keyring.
bool GnupgHomeHoldsKeys(const QString& folder);

} // namespace tolvane
