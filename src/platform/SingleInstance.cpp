/*
 * Lets a later start pass file names to a program already running. InstanceSocketPath picks the
 * socket's path. A start first calls handOff, and calls listen only if that fails. The listener
 * accepts only peers of the same uid and collects each connection's bytes until the peer shuts its
 * writing side. It then decodes the message, sends one receipt byte, drops the connection and
 * emits filesReceived.
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane {

namespace {

// The one byte sent back for a message that decoded; handOff counts any other answer as no
// receipt.
constexpr char kReceipt = 'k';
// sizeof kHead includes the zero, so the head is 12 letters plus the zero byte, 13 bytes.
constexpr char kHead[] = "tolvane-open"; // sent with its zero byte
// Connections open at once beyond this are closed in accept without being read.
constexpr size_t kMaxConnections = 16;

// A folder of the user's own that nobody else may enter; symbolic links are refused.
bool IsPrivateFolder(const QByteArray& path)
{
    // lstat does not follow a symbolic link, so a link fails S_ISDIR even when it points to a
    // private folder.
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool FillAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray native = QFile::encodeName(path);
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The zeroed sun_path must keep one zero byte at its end, so a path that fills it exactly is
    // refused.
    if (native.isEmpty() || size_t(native.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, native.constData(), size_t(native.size()));
    return true;
}

uid_t PeerUid(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    // On failure uid_t(-1) is returned, which is not a valid uid, so the uid checks in handOff and
    // accept reject the peer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return uid_t(-1);
    return cred.uid;
}

// A connected stream socket to the path; -1 when nothing listens there.
int ConnectTo(const QString& path)
{
    sockaddr_un address;
    if (!FillAddress(path, &address))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const QByteArray& data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a listener that has already closed give EPIPE here instead of a
        // SIGPIPE that would end this program.
        const ssize_t n =
            ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString InstanceSocketPath(const QString& appDir, QString* error)
{
    // The first 16 hex digits of the directory's SHA-256 give each program directory its own
    // socket, with a name of fixed length: "/tolvane-" plus 16 digits is 25 characters.
    const QByteArray key =
        QCryptographicHash::hash(appDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString name = QStringLiteral("/tolvane-") + QString::fromLatin1(key);

    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime) &&
        size_t(runtime.size() + name.size()) < sizeof(sockaddr_un::sun_path))
        return QFile::decodeName(runtime) + name;

    const QByteArray folder = "/tmp/tolvane-" + QByteArray::number(::getuid());
    // EEXIST is accepted because the folder is checked next; a folder owned by someone else, or
    // one others may enter, is refused there.
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create ") + QFile::decodeName(folder);
        return QString();
    }
    if (!IsPrivateFolder(folder)) {
        if (error)
            *error = QFile::decodeName(folder) + QStringLiteral(" is not a private folder");
        return QString();
    }
    return QFile::decodeName(folder) + name;
}

QByteArray EncodeInstanceMessage(const QStringList& files)
{
    QByteArray out(kHead, sizeof kHead);
    for (const QString& file : files) {
        const QByteArray name = file.toUtf8();
        // A zero byte would split the name; no file name holds one.
        if (name.contains('\0') || out.size() + name.size() + 1 > kMaxInstanceMessage)
            continue;
        out += name;
        out += '\0';
    }
    return out;
}

std::optional<QStringList> DecodeInstanceMessage(const QByteArray& message)
{
    // An empty connection, such as the probe in listen, fails this check and gets no receipt.
    if (!message.startsWith(QByteArrayView(kHead, sizeof kHead)))
        return std::nullopt;
    QStringList files;
    qsizetype start = sizeof kHead;
    const qsizetype usable = qMin(message.size(), qsizetype(kMaxInstanceMessage));
    // Only names whose zero byte lies before usable are taken, and bytes after the last zero are
    // ignored. An empty name is skipped. For example, the head followed by a, zero, zero, b gives
    // only "a".
    for (qsizetype end = message.indexOf('\0', start); end >= 0 && end < usable;
         end = message.indexOf('\0', start)) {
        if (end > start)
            files << QString::fromUtf8(message.constData() + start, end - start);
        start = end + 1;
    }
    return files;
}

struct SingleInstance::Connection
{
    QByteArray received;
    QSocketNotifier* notifier = nullptr; // a child of the SingleInstance
};

SingleInstance::SingleInstance(const QString& socketPath, QObject* parent)
    : QObject(parent), m_path(socketPath)
{
}

SingleInstance::~SingleInstance()
{
    // drop erases the entry, so the first entry is taken again each time until the map is empty.
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
    // Only an instance that listened removes the socket file; one that only handed off leaves the
    // listener's socket in place.
    if (m_listenFd >= 0) {
        delete m_listenNotifier;
        ::close(m_listenFd);
        QFile::remove(m_path);
    }
}

bool SingleInstance::handOff(const QStringList& files, int timeoutMs) const
{
    const int fd = ConnectTo(m_path);
    if (fd < 0)
        return false;
    bool received = false;
    // The listener's uid is checked before any name is sent. Shutting the writing side is what
    // tells readFrom that the message is whole, because its recv then returns 0.
    if (PeerUid(fd) == ::getuid() && WriteAll(fd, EncodeInstanceMessage(files)) &&
        ::shutdown(fd, SHUT_WR) == 0) {
        pollfd p{fd, POLLIN, 0};
        char answer = 0;
        // The wait lasts at most timeoutMs; a listener that closes without a receipt makes recv
        // return 0, and the result stays false.
        if (::poll(&p, 1, timeoutMs) == 1 && ::recv(fd, &answer, 1, 0) == 1)
            received = answer == kReceipt;
    }
    ::close(fd);
    return received;
}

bool SingleInstance::listen()
{
    if (m_listenFd >= 0)
        return true;
    sockaddr_un address;
    if (!FillAddress(m_path, &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Nobody else may connect, whatever the folder allows.
    const mode_t oldMask = ::umask(077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (bound != 0 && errno == EADDRINUSE) {
        // A socket that nobody answers on was left by a program that ended.
        const int probe = ConnectTo(m_path);
        if (probe < 0) {
            ::unlink(address.sun_path);
            bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        } else {
            ::close(probe);
        }
    }
    ::umask(oldMask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_listenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    for (;;) {
        // The listening socket is non-blocking, so the loop takes every waiting connection in one
        // activation and stops when accept4 fails.
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // A peer closed here sees no receipt and goes on by itself.
        if (PeerUid(fd) != ::getuid() || m_connections.size() >= kMaxConnections) {
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(connection->notifier, &QSocketNotifier::activated, this,
                [this, fd] { readFrom(fd); });
        m_connections[fd] = std::move(connection);
        // Data may already be waiting before the new notifier ever fires, so the connection is
        // read at once.
        readFrom(fd);
    }
}

void SingleInstance::readFrom(int fd)
{
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            c.received.append(buffer, n);
            // A message over the limit is dropped without a receipt.
            if (c.received.size() > kMaxInstanceMessage) {
                drop(fd);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0) {
            drop(fd);
            return;
        }
        // The whole message is in: answer, close, then act on it (acting may open windows).
        const std::optional<QStringList> files = DecodeInstanceMessage(c.received);
        if (files) {
            const char receipt = kReceipt;
            ::send(fd, &receipt, 1, MSG_NOSIGNAL);
        }
        drop(fd);
        // The signal is emitted only after drop, so whatever it starts runs with the connection
        // already gone from m_connections.
        if (files)
            emit filesReceived(*files);
        return;
    }
}

void SingleInstance::drop(int fd)
{
    auto it = m_connections.find(fd);
    if (it == m_connections.end())
        return;
    // The notifier may be the one whose signal runs now.
    it->second->notifier->setEnabled(false);
    it->second->notifier->deleteLater();
    m_connections.erase(it);
    ::close(fd);
}

} // namespace tolvane
