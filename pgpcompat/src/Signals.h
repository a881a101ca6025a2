// Ending on SIGINT, SIGTERM or SIGHUP without leaving anything behind: partial output files are
// removed and gpg processes started by this one are ended before the program ends by the signal.
#pragma once

#include <string>

namespace pgpcompat {

// Installs the handlers; call once, early in main.
void InstallTerminationCleanup();

// No core file: the process holds passphrases and plaintext. Call first thing in main.
void ForbidCoreDumps();

// A partial output file to remove should the program be ended by one of the signals.
void RegisterPartialFile(const std::string& path);
void UnregisterPartialFile(const std::string& path);

// A scratch folder of this run: emptied and removed on those signals once the processes this one
// started have ended (they may still write into it until then).
void RegisterScratchFolder(const std::string& path);
void UnregisterScratchFolder(const std::string& path);

} // namespace pgpcompat
