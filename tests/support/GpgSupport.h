#pragma once

// Real GnuPG homes and keys for tests that run the build's PGP program, and an answer for the
// password window those runs bring up.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tolvane::test {

// A fresh GnuPG home at a short path under /tmp (gpg-agent's socket path has a length limit),
// with the agent set up by WriteTestAgentConfig; empty when it could not be made.
QString MakeShortGnupgHome();

// Writes the home's gpg-agent.conf: the given lines, and the smallest passphrase hashing count.
// The agent otherwise calibrates it to a tenth of a second of a free processor and spends that
// on every secret key it protects or unlocks: on a busy machine several seconds per key.
bool WriteTestAgentConfig(const QString& home, const QByteArray& moreLines = {});

// Stops the home's gpg-agent and removes the home.
void RemoveGnupgHome(const QString& home);

// Runs `gpg --batch --homedir home --pinentry-mode loopback args`; its exit code (-1 when it did
// not end normally within two minutes), with standard output and error in *output.
int RunGpg(const QString& home, const QStringList& args, QByteArray* output = nullptr);

// An Ed25519 signing key with a Cv25519 encryption subkey for userId ("Name <mail>"), protected
// by passphrase. Returns the short key id (the fingerprint's last 8 hex digits); empty on failure.
QString MakeKeyPair(const QString& home, const QString& userId, const QString& passphrase);

// Types the passphrase into the password window as soon as one shows, and clicks OK; gives up
// after a minute. The window is modal, so this runs from a timer.
void AnswerPasswordWindow(const QString& passphrase);

} // namespace tolvane::test
