/*
 * Provides the real peers that key-page tests run against: throw-away GnuPG homes, local server
 * processes and synthetic drag-and-drop. Every gpg and pgpcompat run goes through Run, which feeds
 * standard input, waits, and returns standard output. GnuPgHome passes its own home path and
 * passphrase to each run. Several of its helpers read gpg's colon listing by field position.
 * LocalServer picks a free port, starts the program, and polls until the program accepts
 * connections, while DropOn plays a complete drag sequence onto a widget.
 */
#include "KeyTestSupport.h"

#include "GpgSupport.h"
#include "TestSupport.h"
#include "keys/KeyDragDrop.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cstdlib>

namespace tolvane::test {

namespace {

// The child gets the system environment, with the entries in env added over it. Standard error is
// not returned.
QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input,
               const QMap<QString, QString>& env, int* status)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (auto it = env.begin(); it != env.end(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForStarted(30000);
    if (!input.isEmpty())
        p.write(input);
    // Closing stdin even when there is no input lets a program that reads its input see
    // end-of-file instead of waiting until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(180000);
    if (status)
        *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

} // namespace

GnuPgHome::GnuPgHome()
{
    QByteArray templ("/tmp/kt.XXXXXX");
    m_path = QString::fromLocal8Bit(::mkdtemp(templ.data()));
    // Owner-only permissions, because gpg warns about a home that others can read.
    QFile::setPermissions(m_path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteTestAgentConfig(m_path);
}

GnuPgHome::~GnuPgHome()
{
    // The home's daemons are stopped before the directory is deleted, so none keeps running on a
    // removed home.
    Run(QStringLiteral("gpgconf"),
        {QStringLiteral("--homedir"), m_path, QStringLiteral("--kill"), QStringLiteral("all")}, {},
        {}, nullptr);
    QDir(m_path).removeRecursively();
}

QByteArray GnuPgHome::gpg(const QStringList& args, const QByteArray& input, int* status) const
{
    // Batch mode, loopback pinentry and the fixed passphrase let gpg run without asking anything.
    // The caller's arguments come after these options.
    QStringList all{QStringLiteral("--batch"),
                    QStringLiteral("--homedir"),
                    m_path,
                    QStringLiteral("--pinentry-mode"),
                    QStringLiteral("loopback"),
                    QStringLiteral("--passphrase"),
                    QString::fromLatin1(Passphrase)};
    all += args;
    return Run(QStringLiteral("gpg"), all, input, {}, status);
}

QString GnuPgHome::makeKey(const QString& userId, const QStringList& moreUserIds)
{
    // The expiry "0" means the key never expires.
    gpg({QStringLiteral("--quick-gen-key"), userId, QStringLiteral("ed25519"),
         QStringLiteral("sign"), QStringLiteral("0")});
    const QByteArray colons = gpg({QStringLiteral("--with-colons"), QStringLiteral("--list-keys"),
                                   QStringLiteral("=") + userId});
    QString fpr;
    for (const QByteArray& line : colons.split('\n'))
        if (line.startsWith("fpr:")) {
            // In an fpr record, the tenth field (index 9) is the fingerprint. The first fpr line
            // belongs to the primary key. If no fpr line is found, fpr stays empty and the later
            // calls receive an empty key.
            fpr = QString::fromLatin1(line.split(':').value(9));
            break;
        }
    gpg({QStringLiteral("--quick-add-key"), fpr, QStringLiteral("cv25519"), QStringLiteral("encr"),
         QStringLiteral("0")});
    for (const QString& more : moreUserIds)
        gpg({QStringLiteral("--quick-add-uid"), fpr, more});
    return fpr;
}

void GnuPgHome::certify(const QString& signerFpr, const QString& keyFpr)
{
    gpg({QStringLiteral("--default-key"), signerFpr, QStringLiteral("--quick-sign-key"), keyFpr});
}

QByteArray GnuPgHome::pgp(const QStringList& args, int* status) const
{
    return Run(BinDir() + QStringLiteral("pgpcompat"), args, {},
               {{QStringLiteral("PGPPATH"), m_path},
                {QStringLiteral("PGPPASS"), QString::fromLatin1(Passphrase)}},
               status);
}

QStringList GnuPgHome::shortIds() const
{
    QStringList ids;
    const QByteArray colons = gpg({QStringLiteral("--with-colons"), QStringLiteral("--list-keys")});
    for (const QByteArray& line : colons.split('\n'))
        if (line.startsWith("pub:"))
            ids << QString::fromLatin1(line.split(':').value(4).right(8));
    return ids;
}

QList<qint64> GnuPgHome::expiries(const QString& fpr) const
{
    QList<qint64> out;
    for (const QByteArray& line : gpg({"--with-colons", "--list-keys", fpr}).split('\n'))
        if (line.startsWith("pub:") || line.startsWith("sub:"))
            out << line.split(':').value(6).toLongLong();
    return out;
}

QStringList GnuPgHome::fingerprints(bool secret) const
{
    QStringList out;
    bool primary = false;
    const QByteArray colons =
        gpg({QStringLiteral("--with-colons"),
             secret ? QStringLiteral("--list-secret-keys") : QStringLiteral("--list-keys")});
    for (const QByteArray& line : colons.split('\n')) {
        if (line.startsWith("pub:") || line.startsWith("sec:")) {
            // The flag makes sure only the fpr line right after pub or sec is taken. Subkeys' fpr
            // lines come after their sub or ssb line, while the flag is already cleared.
            primary = true;
        } else if (line.startsWith("fpr:") && primary) {
            out << QString::fromLatin1(line.split(':').value(9));
            primary = false;
        }
    }
    out.sort();
    return out;
}

QString GnuPgHome::armoredKey(const QString& fpr) const
{
    return QString::fromLatin1(gpg({QStringLiteral("--armor"), QStringLiteral("--export"), fpr}));
}

LocalServer::LocalServer(const QString& program, QStringList arguments,
                         const QString& workingDirectory)
{
    {
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes at the end of the block so
        // that the program can bind that port.
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
    }
    for (QString& a : arguments)
        a.replace(QLatin1String("{port}"), QString::number(m_port));
    m_process.setWorkingDirectory(workingDirectory);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(20000))
        return;
    // Tries a connection every 200 ms or so for up to 30 s. started() stays false if the program
    // never accepts one.
    m_started = WaitUntil(
        [this] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(m_port));
            return socket.waitForConnected(200);
        },
        30000);
}

LocalServer::~LocalServer()
{
    m_process.terminate();
    // The program is asked to stop first and killed only if it is still running after 5 s.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QByteArray LocalServer::output()
{
    // readAll drains the process buffer, so earlier output is kept in m_output.
    m_output += m_process.readAll();
    return m_output;
}

bool DropOn(QWidget* target, const QString& sourceName, Qt::KeyboardModifiers modifiers)
{
    QWidget* receiver = target;
    // A scroll area handles drag events on its viewport, not on itself.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
        receiver = area->viewport();
    std::unique_ptr<QMimeData> data(MakeDragSourceData(sourceName));
    const QPoint pos = receiver->rect().center();
    QDragEnterEvent enter(pos, Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(receiver, &enter);
    QDragMoveEvent move(pos, Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(receiver, &move);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QApplication::sendEvent(receiver, &drop);
    // Only the enter event's acceptance is reported. The drop's own result is not checked.
    return enter.isAccepted();
}

QString GnuPgHome::addPgp26PublicRing() const
{
    QTemporaryDir material;
    QProcess make;
    make.start(QStringLiteral("python3"), {QStringLiteral(PGP2_MATERIAL_SCRIPT), material.path()});
    if (!make.waitForFinished(120000) || make.exitCode() != 0)
        return QString::fromLocal8Bit(make.readAllStandardError());
    // QFile::copy does not overwrite, so this fails if the home already holds a pubring.pgp.
    if (!QFile::copy(material.path() + QStringLiteral("/pubring.pgp"),
                     m_path + QStringLiteral("/pubring.pgp")))
        return QStringLiteral("the ring could not be copied");
    return {};
}

} // namespace tolvane::test
