/*
 * Turns an own key's facts into findings and maps each finding to a fix, to display text and to a
 * "fix:NAME" link that FixOfLink reads back. FindKeyHealth produces the findings, and
 * KeyHealthHtml renders them through FixOf, TextOf and FixLink. kFixNames is the one table both
 * link directions share.
 */
#include "KeyHealth.h"

namespace tolvane {

namespace {

struct FixName
{
    KeyFix fix;
    const char* name;
};

// A KeyFix without an entry here gets an empty link from FixLink.
constexpr FixName kFixNames[] = {
    {KeyFix::Extend, "extend"},
    {KeyFix::KeepRevocation, "keep-revocation"},
    {KeyFix::BackUp, "back-up"},
    {KeyFix::Resign, "resign"},
    {KeyFix::AddSigningSubkey, "add-signing-subkey"},
    {KeyFix::AddEncryptionSubkey, "add-encryption-subkey"},
};

} // namespace

std::vector<KeyFinding> FindKeyHealth(const OwnKeyFacts& key, qint64 now)
{
    std::vector<KeyFinding> found;
    if (key.revoked)
        return found;
    // A key counts as expired by PGP's flag or by its expiry time. ExpiresSoon covers the next 30
    // days, 30 × 86400 = 2592000 seconds after now.
    const bool expired = key.expired || (key.expires > 0 && key.expires <= now);
    if (expired)
        found.push_back(KeyFinding::Expired);
    else if (key.expires > 0 && key.expires <= now + kHealthExpiryDays * 86400)
        found.push_back(KeyFinding::ExpiresSoon);
    // Without an own record the care letters are unknown, so only expiry findings are given.
    if (!key.listed)
        return found;
    const auto has = [&](char c) { return key.care.contains(QLatin1Char(c)); };
    if (!has('r'))
        found.push_back(KeyFinding::NoRevocation);
    // A backup state marked '?' is not called outdated.
    if (key.lastBackup <= 0)
        found.push_back(KeyFinding::NeverBackedUp);
    else if (!has('b') && !has('?'))
        found.push_back(KeyFinding::BackupOutdated);
    // What gpg could not list, and what an expired key cannot use, is not called missing.
    if (has('?') || expired)
        return found;
    if (has('w'))
        found.push_back(KeyFinding::WeakSelfSignature);
    if (!has('s'))
        found.push_back(KeyFinding::NoSigningSubkey);
    if (!has('e'))
        found.push_back(KeyFinding::NoEncryptionSubkey);
    return found;
}

// NoEncryptionSubkey, and any value outside the listed cases, gives AddEncryptionSubkey.
KeyFix FixOf(KeyFinding finding)
{
    switch (finding) {
    case KeyFinding::Expired:
    case KeyFinding::ExpiresSoon:
        return KeyFix::Extend;
    case KeyFinding::NoRevocation:
        return KeyFix::KeepRevocation;
    case KeyFinding::NeverBackedUp:
    case KeyFinding::BackupOutdated:
        return KeyFix::BackUp;
    case KeyFinding::WeakSelfSignature:
        return KeyFix::Resign;
    case KeyFinding::NoSigningSubkey:
        return KeyFix::AddSigningSubkey;
    case KeyFinding::NoEncryptionSubkey:
        break;
    }
    return KeyFix::AddEncryptionSubkey;
}

Text TextOf(KeyFinding finding)
{
    // These are offsets into Text, so the health entries of Text must follow KeyFinding's order
    // from HealthExpired on, and the fix entries must follow KeyFix's order from FixExtend on.
    return Text::HealthExpired + int(finding);
}

Text TextOf(KeyFix fix)
{
    return Text::FixExtend + int(fix);
}

QString FixLink(KeyFix fix)
{
    for (const FixName& f : kFixNames)
        if (f.fix == fix)
            return QStringLiteral("fix:") + QLatin1String(f.name);
    return {};
}

std::optional<KeyFix> FixOfLink(const QString& link)
{
    for (const FixName& f : kFixNames)
        if (link == QStringLiteral("fix:") + QLatin1String(f.name))
            return f.fix;
    return std::nullopt;
}

QString KeyHealthHtml(const std::vector<KeyFinding>& findings,
                      const std::function<QString(Text)>& text)
{
    // All shown text is HTML-escaped; link targets come from the fixed names table.
    QString html =
        QStringLiteral("<p><b>") + text(Text::KeyHealth).toHtmlEscaped() + QStringLiteral("</b>");
    if (findings.empty())
        return html + QStringLiteral("<br>") + text(Text::HealthGood).toHtmlEscaped() +
               QStringLiteral("</p>");
    for (KeyFinding finding : findings) {
        const KeyFix fix = FixOf(finding);
        html += QStringLiteral("<br><span style=\"color:#b00000\">") +
                text(TextOf(finding)).toHtmlEscaped() +
                QStringLiteral("</span> &ndash; <a href=\"") + FixLink(fix) +
                QStringLiteral("\">") + text(TextOf(fix)).toHtmlEscaped() + QStringLiteral("</a>");
    }
    return html + QStringLiteral("</p>");
}

} // namespace tolvane
