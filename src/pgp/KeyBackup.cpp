/*
 * Backs up and restores the user's own key through PGP, and reports what PGP's home keeps for a
 * key. BackUpKey shows KeyBackupDialog, which settles the file, the paper form and consent to
 * replace. It then launches PGP and hands WhenRunEnds a callback that reports the outcome when the
 * run ends; RestoreKeyBackup does the same after a file choice. KeyKeepingOf reads the revocation
 * certificate and the backup record from PGP's home, and KeyKeepingHtml turns that into rich-text
 * lines.
 */
#include "KeyBackup.h"

#include "PgpLaunch.h"
#include "PgpSession.h"
#include "RunRecord.h"
#include "base/AppContext.h"
#include "base/Text.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolvane {

namespace {

// The blank line between the headline message and the description of the failed run.
const QString kNewLines = QStringLiteral("\r\n\r\n");

} // namespace

KeyBackupDialog::KeyBackupDialog(AppContext& ctx, const QString& userId,
                                 const QString& suggestedPath, QWidget* parent)
    : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("keyBackup"));
    setWindowTitle(ctx.LangText(Text::BackupTitle));
    auto* layout = new QVBoxLayout(this);
    // The user id is data: shown as plain text, set apart from the text around it.
    auto* key = new QLabel(QChar(0x2068) + userId + QChar(0x2069), this);
    key->setTextFormat(Qt::PlainText);
    key->setObjectName(QStringLiteral("backupKey"));
    QFont bold = key->font();
    bold.setBold(true);
    key->setFont(bold);
    layout->addWidget(key);
    auto* explained = new QLabel(ctx.LangText(Text::BackupExplained), this);
    explained->setTextFormat(Qt::PlainText);
    explained->setWordWrap(true);
    layout->addWidget(explained);

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(ctx.LangText(Text::BackupFileLabel), this);
    m_path = new QLineEdit(suggestedPath, this);
    m_path->setObjectName(QStringLiteral("backupPath"));
    m_path->setAccessibleName(ctx.LangText(Text::BackupFileLabel));
    // The buddy lets a shortcut in the label's text move focus to the path field.
    label->setBuddy(m_path);
    auto* browse = new QPushButton(ctx.LangText(Text::BackupBrowse), this);
    browse->setObjectName(QStringLiteral("backupBrowse"));
    row->addWidget(label);
    row->addWidget(m_path, 1);
    row->addWidget(browse);
    layout->addLayout(row);

    m_paper = new QCheckBox(ctx.LangText(Text::BackupPaperForm), this);
    m_paper->setObjectName(QStringLiteral("backupPaper"));
    layout->addWidget(m_paper);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The OK button carries the backup menu item's text.
    buttons->button(QDialogButtonBox::Ok)->setText(ctx.LangText(Text::BackupMenu));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &KeyBackupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &KeyBackupDialog::reject);
    connect(browse, &QPushButton::clicked, this, &KeyBackupDialog::browse);
    setMinimumWidth(520);
}

QString KeyBackupDialog::path() const
{
    return m_path->text().trimmed();
}

bool KeyBackupDialog::paper() const
{
    return m_paper->isChecked();
}

void KeyBackupDialog::browse()
{
    const QString chosen = m_ctx.prompts->saveFileName(m_ctx.LangText(Text::BackupTitle), path(),
                                                       QStringLiteral("*.asc"));
    if (!chosen.isEmpty()) {
        m_path->setText(chosen);
        // An existing chosen file counts as agreed to replace because the save window already
        // asked; a chosen new file resets the flag to false.
        m_replace = QFileInfo::exists(chosen); // the file window asked already
    }
}

void KeyBackupDialog::accept()
{
    const QString file = path();
    if (file.isEmpty()) {
        m_ctx.prompts->message(m_ctx.LangText(Text::BackupFileMissing));
        return;
    }
    // With the paper form on, a file at PaperFormPath(file) also counts as existing. The question
    // names the backup file when it exists, otherwise the paper form.
    const bool exists =
        QFileInfo::exists(file) || (paper() && QFileInfo::exists(PaperFormPath(file)));
    if (exists && !m_replace) {
        const QString named = QFileInfo::exists(file) ? file : PaperFormPath(file);
        if (!m_ctx.prompts->question(m_ctx.LangText(Text::BackupFileExists).arg(named)))
            return;
        // Kept so that replace() passes the user's consent on to BackupArguments in BackUpKey.
        m_replace = true;
    }
    QDialog::accept();
}

bool BackUpKey(AppContext& ctx, const QString& key, const QString& userId, QWidget* parent,
               std::function<void()> verified)
{
    // The suggested name takes the key's last eight characters: a key ending in 89ABCDEF gives
    // key-backup-89ABCDEF.asc in the home directory.
    const QString suggested = QDir::home().filePath(QStringLiteral("key-backup-") + key.right(8) +
                                                    QStringLiteral(".asc"));
    KeyBackupDialog dialog(ctx, userId, suggested, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Made absolute so that the path passed to PGP and the one named in the report do not depend
    // on any working directory.
    const QString path = QFileInfo(dialog.path()).absoluteFilePath();
    PgpRunDescription run;
    run.arguments = BackupArguments(key, path, dialog.paper(), dialog.replace());
    run.passphrase = PassphraseUse::Key;
    run.addUserId = false;
    LaunchPgp(ctx, run);
    // Copied out, like path, because the dialog is a local destroyed when BackUpKey returns, while
    // the callback captured by value may run later.
    const bool paper = dialog.paper();
    WhenRunEnds(
        ctx, Pgp(ctx).lastRun, [path, paper, verified](AppContext& c, const PgpRunRecord& ended) {
            // Success needs a started run and exit status 0. verified is called before the
            // message, and it is called even when there is no prompts object to show one.
            const bool ok = ended.started() && ended.exitStatus() == 0;
            if (ok && verified)
                verified();
            if (!c.prompts)
                return;
            if (ok)
                c.prompts->message(
                    c.LangText(Text::BackupVerified)
                        .arg(paper ? path + QStringLiteral(", ") + PaperFormPath(path) : path));
            else
                c.prompts->message(c.LangText(Text::BackupNotWritten) + kNewLines +
                                   DescribeFailedRun(c, ended, QString()));
        });
    return true;
}

void RestoreKeyBackup(AppContext& ctx, std::function<void()> restored)
{
    const QString file = ctx.prompts->openFileName(ctx.LangText(Text::RestoreBackupTitle),
                                                   QDir::homePath(), QString());
    if (file.isEmpty())
        return;
    LaunchPgp(ctx, RestoreBackupArguments(file), false);
    // Unlike the backup, the message comes first here, and restored follows only on success.
    WhenRunEnds(ctx, Pgp(ctx).lastRun, [restored](AppContext& c, const PgpRunRecord& ended) {
        const bool ok = ended.started() && ended.exitStatus() == 0;
        if (c.prompts)
            c.prompts->message(ok ? c.LangText(Text::BackupRestored)
                                  : c.LangText(Text::BackupNotRestored) + kNewLines +
                                        DescribeFailedRun(c, ended, QString()));
        if (ok && restored)
            restored();
    });
}

KeyKeeping KeyKeepingOf(const QString& pgpHome, const QString& fingerprint)
{
    KeyKeeping k;
    if (fingerprint.isEmpty())
        return k;
    // PGP's own default home when PGPPATH is unset.
    const QDir home(pgpHome.isEmpty() ? QDir::home().filePath(QStringLiteral(".pgp")) : pgpHome);
    // The certificate counts as kept only when openpgp-revocs.d holds a regular file named by the
    // fingerprint plus .rev.
    k.revocationKept = QFileInfo(home.filePath(QStringLiteral("openpgp-revocs.d/") + fingerprint +
                                               QStringLiteral(".rev")))
                           .isFile();
    // One line per key: fingerprint, Unix time, hash of the public key then.
    QFile record(home.filePath(QStringLiteral("pgpcompat-backups")));
    // A record of 1 MiB or more is ignored, leaving lastBackup at 0. Later lines for the same
    // fingerprint overwrite earlier ones, so the last matching line wins, and a time that is not a
    // number gives 0.
    if (record.open(QIODevice::ReadOnly) && record.size() < 1024 * 1024) {
        for (const QByteArray& line : record.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() >= 2 && QString::fromLatin1(fields[0]) == fingerprint)
                k.lastBackup = fields[1].toLongLong();
        }
    }
    return k;
}

QString KeyKeepingHtml(const AppContext& ctx, const KeyKeeping& keeping, bool withMissing)
{
    // Builds one line: the escaped label, a space and the escaped value, the value in dark red
    // when warn is set.
    auto line = [](const QString& label, const QString& value, bool warn) {
        return label.toHtmlEscaped() + QLatin1Char(' ') +
               (warn ? QStringLiteral("<span style=\"color:#b00000\">") + value.toHtmlEscaped() +
                           QStringLiteral("</span>")
                     : value.toHtmlEscaped());
    };
    QStringList lines;
    // With withMissing false, a missing certificate or a backup never made adds no line; with both
    // missing, the result is an empty string.
    if (keeping.revocationKept || withMissing)
        lines << line(
            ctx.LangText(Text::RevocationCertificate),
            ctx.LangText(keeping.revocationKept ? Text::RevocationKept : Text::RevocationNoneKept),
            !keeping.revocationKept);
    if (keeping.lastBackup > 0 || withMissing)
        lines << line(ctx.LangText(Text::LastBackup),
                      keeping.lastBackup > 0
                          ? QDateTime::fromSecsSinceEpoch(keeping.lastBackup, Qt::UTC)
                                .toString(QStringLiteral("yyyy/MM/dd"))
                          : ctx.LangText(Text::BackupNeverMade),
                      keeping.lastBackup == 0);
    if (lines.isEmpty())
        return {};
    return QStringLiteral("<p>") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

} // namespace tolvane
