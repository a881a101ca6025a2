#pragma once

// One running program per user and program directory. The first start listens on a Unix-domain
// socket in a folder only the user can enter; a later start hands its file names to it and
// ends. Plain POSIX sockets with a QSocketNotifier: the program does not load Qt's network
// library at start.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace tolvane {

// The socket's path for a program directory: in $XDG_RUNTIME_DIR when that is the user's own
// private folder, else in /tmp/tolvane-UID (made 0700; refused when someone else owns it or
// others may enter it). Empty, with the reason in *error, when there is no safe place.
QString InstanceSocketPath(const QString& appDir, QString* error);

// The message on the wire: a fixed head, then each file name in UTF-8 followed by a zero byte.
// Names are decoded as far as the message is whole; a message longer than kMaxInstanceMessage
// is cut there. Without the head (a connection that only probed) there is no message.
QByteArray EncodeInstanceMessage(const QStringList& files);
std::optional<QStringList> DecodeInstanceMessage(const QByteArray& message);
inline constexpr int kMaxInstanceMessage = 256 * 1024;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstance(const QString& socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Gives the files to a program already listening on the path and waits for its receipt.
    // False when none is running (or it did not answer): this start goes on by itself.
    bool handOff(const QStringList& files, int timeoutMs = 3000) const;
    // Listens on the path, replacing a stale socket left by a program that ended. False when
    // the socket cannot be made; the program then runs without taking files from others.
    bool listen();
    bool listening() const { return m_listenFd >= 0; }

signals:
    // A later start of the same user handed over these files (possibly none: it only wants
    // the window in front).
    void filesReceived(const QStringList& files);

private:
    struct Connection;
    void accept();
    void readFrom(int fd);
    void drop(int fd);

    QString m_path;
    int m_listenFd = -1;
    QSocketNotifier* m_listenNotifier = nullptr;
    std::map<int, std::unique_ptr<Connection>> m_connections;
};

} // namespace tolvane
