#pragma once

// Real peers for the key page's tests: a throw-away GnuPG home driven through gpg and the PGP
// stand-in, local HTTP and SMTP servers, and drops delivered as real Qt drag-and-drop events.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tolvane::test {

// A GnuPG home at a short path, removed with its agent at the end.
class GnuPgHome
{
public:
    static constexpr const char* Passphrase = "pw";
    GnuPgHome();
    ~GnuPgHome();
    const QString& path() const { return m_path; }
    // A key that signs, with an encryption subkey; more user ids are added after the first.
    // Returns the fingerprint.
    QString makeKey(const QString& userId, const QStringList& moreUserIds = {});
    // Certifies key with signer.
    void certify(const QString& signerFpr, const QString& keyFpr);
    // gpg in this home; exit status in *status when given.
    QByteArray gpg(const QStringList& args, const QByteArray& input = {},
                   int* status = nullptr) const;
    // The stand-in in this home with PGPPASS set; the listing it prints on standard output.
    QByteArray pgp(const QStringList& args, int* status = nullptr) const;
    // The 8-digit key ids of the public keys, in keyring order.
    QStringList shortIds() const;
    QString armoredKey(const QString& fpr) const;
    // The primary fingerprints of the home's public (or secret) keys, sorted.
    QStringList fingerprints(bool secret = false) const;
    // The expiry of the key's primary key, then of each subkey: seconds since the epoch, 0 for
    // never.
    QList<qint64> expiries(const QString& fpr) const;
    // Puts a PGP 2.6 pubring.pgp (two keys, made by pgpcompat's material script) into this
    // home; why it could not, else empty.
    QString addPgp26PublicRing() const;

private:
    QString m_path;
};

// Starts a program that serves on 127.0.0.1 at a free port and waits until it takes
// connections; stops it at the end.
class LocalServer
{
public:
    // The arguments may hold "{port}" where the port goes.
    LocalServer(const QString& program, QStringList arguments, const QString& workingDirectory);
    ~LocalServer();
    bool started() const { return m_started; }
    int port() const { return m_port; }
    QByteArray output(); // what the server printed so far
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    int m_port = 0;
    bool m_started = false;
    QByteArray m_output;
};

// Sends drag-enter, drag-move and drop events carrying a drag from the named control to the
// target (the viewport of a list or tree). Returns whether the target accepted the drag.
bool DropOn(QWidget* target, const QString& sourceName,
            Qt::KeyboardModifiers modifiers = Qt::ShiftModifier);

} // namespace tolvane::test
