#pragma once

// Language strings for what the user is told about a run's end, where the
// output went, and the clipboard.

namespace tolvane {

inline constexpr int kTextRunFailed = 195;       // PGP ended without finishing this work.
inline constexpr int kTextExitStatus = 196;      // PGP's exit status:
inline constexpr int kTextStoppedBySignal = 197; // PGP was stopped by signal
inline constexpr int kTextPgpSaid = 198;         // PGP said:
inline constexpr int kTextNotStarted = 199;      // PGP could not be started:
inline constexpr int kTextOutputWritten = 200;   // The output was written to:
inline constexpr int kTextEyesOnly = 201;        // for your eyes only: shown by PGP
inline constexpr int kTextClipboardDelayLabel = 202;
inline constexpr int kTextDiskFull = 203;
inline constexpr int kTextPermissionDenied = 204;
inline constexpr int kTextReadOnly = 205;
inline constexpr int kTextNotWritten = 206; // The file could not be written:
inline constexpr int kTextCancel = 207;
inline constexpr int kTextNamePlaceholder = 208;
inline constexpr int kTextAddressPlaceholder = 209;
inline constexpr int kTextPublicKeyNotWritten = 210;
inline constexpr int kTextTypeTwice = 211;
inline constexpr int kTextNoOutput = 212; // PGP ended without writing:
inline constexpr int kTextNameMissing = 213;

} // namespace tolvane
