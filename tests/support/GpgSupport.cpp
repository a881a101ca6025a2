/*
 * Sets up throwaway GnuPG homes and drives the gpg and gpgconf command-line tools through QProcess
 * for tests. MakeShortGnupgHome makes the folder and its agent config, MakeKeyPair runs gpg to
 * generate a key, list it and add a subkey, and RemoveGnupgHome stops the home's agent before
 * deleting the folder. AnswerPasswordWindow works apart from these, polling top-level widgets from
 * a timer.
 */
#include "GpgSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <cstdlib>

namespace tolvane::test {

QString MakeShortGnupgHome()
{
    QByteArray tmpl = "/tmp/tvgXXXXXX";
    // mkdtemp replaces the six X's in place, which is why tmpl is a writable copy; it returns null
    // on failure.
    if (!mkdtemp(tmpl.data()))
        return {};
    const QString home = QString::fromLatin1(tmpl);
    return WriteTestAgentConfig(home) ? home : QString();
}

bool WriteTestAgentConfig(const QString& home, const QByteArray& moreLines)
{
    QFile file(home + QStringLiteral("/gpg-agent.conf"));
    // Extra lines come first, the hashing count last.
    const QByteArray text = moreLines + "s2k-count 65536\n";
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text) == text.size() && file.flush();
}

void RemoveGnupgHome(const QString& home)
{
    if (home.isEmpty())
        return;
    QProcess::execute(QStringLiteral("gpgconf"), {"--homedir", home, "--kill", "all"});
    QDir(home).removeRecursively();
}

int RunGpg(const QString& home, const QStringList& args, QByteArray* output)
{
    QProcess gpg;
    gpg.setProcessChannelMode(QProcess::MergedChannels);
    gpg.start(QStringLiteral("gpg"),
              QStringList{"--batch", "--homedir", home, "--pinentry-mode", "loopback"} + args);
    // On timeout this returns -1 and *output is left unchanged; QProcess's destructor ends the
    // running process.
    if (!gpg.waitForFinished(120000))
        return -1;
    if (output)
        *output = gpg.readAll();
    return gpg.exitStatus() == QProcess::NormalExit ? gpg.exitCode() : -1;
}

QString MakeKeyPair(const QString& home, const QString& userId, const QString& passphrase)
{
    if (RunGpg(home, {"--passphrase", passphrase, "--quick-gen-key", userId, "ed25519", "sign",
                      "0"}) != 0)
        return {};
    QByteArray listing;
    // This listing's exit code is ignored; an empty fingerprint below catches the failure.
    RunGpg(home, {"--with-colons", "--list-keys", userId}, &listing);
    QString fingerprint;
    for (const QByteArray& line : listing.split('\n')) {
        if (line.startsWith("fpr:")) {
            // Field 10 (index 9) of an fpr record holds the fingerprint; only the first fpr line
            // is taken.
            fingerprint = QString::fromLatin1(line.split(':').value(9));
            break;
        }
    }
    if (fingerprint.isEmpty() || RunGpg(home, {"--passphrase", passphrase, "--quick-add-key",
                                               fingerprint, "cv25519", "encr", "0"}) != 0)
        return {};
    return fingerprint.right(8);
}

void AnswerPasswordWindow(const QString& passphrase)
{
    // Timer and clock live on the heap and are captured by the slot, which frees both once the
    // timer has stopped, by success or by timeout.
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, passphrase] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* pass1 = w->findChild<QLineEdit*>(QStringLiteral("passphrase"));
            auto* ok = w->findChild<QAbstractButton*>(QStringLiteral("okButton"));
            // Only a visible window named "password" with both a passphrase field and an OK button
            // matches; the second field is filled only when present.
            if (w->objectName() == QLatin1String("password") && w->isVisible() && pass1 && ok) {
                pass1->setText(passphrase);
                if (auto* pass2 = w->findChild<QLineEdit*>(QStringLiteral("passphraseAgain")))
                    pass2->setText(passphrase);
                ok->click();
                timer->stop();
                break;
            }
        }
        if (clock->elapsed() > 60000)
            timer->stop();
        if (!timer->isActive()) {
            // deleteLater because the timer's own slot is still running; the clock can be deleted
            // at once.
            timer->deleteLater();
            delete clock;
        }
    });
    // Polls every 20 ms.
    timer->start(20);
}

} // namespace tolvane::test
