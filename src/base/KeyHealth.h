#pragma once

// What an own key needs so that it stays alive and recoverable, and the fix for each: read from
// the key's details and the "own:" record PGP lists for it (-kv +details). No widgets here.

#include "base/Text.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane {

// The facts a health check needs of one own key.
struct OwnKeyFacts
{
    qint64 expires = 0; // 0: never
    bool expired = false;
    bool revoked = false;
    bool listed = false; // PGP gave an "own:" record: the letters below are known
    QString care;        // its letters: r revocation kept, b backup current, w weak
                         // self-signature, s signs, e encrypts, ? unknown
    qint64 lastBackup = 0;
};

enum class KeyFinding
{
    Expired,
    ExpiresSoon, // within kHealthExpiryDays
    NoRevocation,
    NeverBackedUp,
    BackupOutdated, // the key changed after its last backup
    WeakSelfSignature,
    NoSigningSubkey,
    NoEncryptionSubkey,
};

enum class KeyFix
{
    Extend,
    KeepRevocation,
    BackUp,
    Resign,
    AddSigningSubkey,
    AddEncryptionSubkey,
};

constexpr qint64 kHealthExpiryDays = 30;

// What needs care, most urgent first; nothing for a revoked key. An expired key is extended
// before anything else is signed anew or added to it.
std::vector<KeyFinding> FindKeyHealth(const OwnKeyFacts& key, qint64 now);

KeyFix FixOf(KeyFinding finding);
Text TextOf(KeyFinding finding);
Text TextOf(KeyFix fix);

// The fix as a link in the details box ("fix:NAME"), and back; nullopt for any other link.
QString FixLink(KeyFix fix);
std::optional<KeyFix> FixOfLink(const QString& link);

// The findings as rich text: one line each with its fix as a link, or that nothing needs care.
QString KeyHealthHtml(const std::vector<KeyFinding>& findings,
                      const std::function<QString(Text)>& text);

} // namespace tolvane
