#pragma once

// PGP 2.6 had no agent: a passphrase served the one run it was given to. GnuPG's agent caches a
// key it unlocked for minutes, so the keys this run unlocked are noted and the agent is told to
// forget them when the run ends: normally, on a failure, or on a signal.

#include <string>
#include <vector>

namespace pgpcompat {

// Notes the keygrips of a key this run is about to unlock (kept in a fixed buffer so that a
// signal handler can use them).
void NoteUnlockedKeygrips(const std::vector<std::string>& keygrips);

// Tells the agent (gpg-connect-agent, on the GNUPGHOME of this process) to forget the noted
// keygrips, then clears the notes. Async-signal-safe: fork, execv and waitpid only.
void ForgetUnlockedKeys();

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that forget the noted keys and then
// end the process by the same signal; locates gpg-connect-agent.
void ForgetUnlockedKeysOnSignal();

} // namespace pgpcompat
