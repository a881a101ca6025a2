#pragma once

// PGP 2.6 had no agent: a passphrase served the one run it was given to. GnuPG's agent caches a
// key it unlocked for minutes, so a run that unlocked a key has the agent forget its cached
// passphrases when it ends: normally, on a failure, or on a signal. Forgetting starts nothing
// (no pinentry, no Secret Service).

#include <string>
#include <vector>

namespace pgpcompat {

// Notes that this run is about to unlock the key of these keygrips.
void NoteUnlockedKeygrips(const std::vector<std::string>& keygrips);

// When a key was noted: tells the agent (gpg-connect-agent, on the GNUPGHOME of this process,
// never starting one) to empty its passphrase cache, then clears the note. Async-signal-safe:
// fork, execv and waitpid only.
void ForgetUnlockedKeys();

// Installs handlers for SIGINT, SIGTERM, SIGHUP and SIGQUIT that forget the noted keys and then
// end the process by the same signal; locates gpg-connect-agent.
void ForgetUnlockedKeysOnSignal();

} // namespace pgpcompat
