/*
 * Passes a later launch's request to the running process over a local socket whose path is derived
 * from the user and the settings file. Server accepts sockets and gives each peer of the same user
 * a Connection, which feeds incoming bytes to a FrameReader, steps through its states and calls
 * the application's callbacks once the request is whole. Client is the blocking end:
 * connectToServer has to succeed first, then openFiles or reopen writes a request and readFrame
 * waits for the replies. The server side is driven by the event loop, and its callbacks may run
 * that loop again.
 */
#include "platform/app/SingleInstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"

namespace SingleInstance {

namespace {

// A client that has not finished its request by then is dropped.
constexpr int kRequestTimeoutMs = 30000;

const QByteArray kOpen = "open";
const QByteArray kPathPrefix = "path ";
const QByteArray kEnd = "end";
const QByteArray kReopen = "reopen";
const QByteArray kAccepted = "accepted";
const QByteArray kWithdrawn = "withdrawn";
const QByteArray kYes = "yes";
const QByteArray kNo = "no";
const QByteArray kSayPrefix = "say ";

// Uses lstat, so a symbolic link fails the directory test even when it points to a good folder.
// The mask 077 covers the group and other bits: mode 0700 passes, 0750 leaves 050 and fails.
bool isPrivateDirectory(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// One client's request, living as long as its socket.
class Connection : public QObject {
public:
    // The socket is the parent, so deleting it deletes this object too. The callbacks are copied
    // into members and do not depend on the Server that passed them.
    Connection(QLocalSocket* socket, const Server::OpenFiles& openFiles, const Server::Reopen& reopen)
        : QObject(socket), socket_(socket), openFiles_(openFiles), reopen_(reopen)
    {
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this] { read(); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        timeout_.setSingleShot(true);
        QObject::connect(&timeout_, &QTimer::timeout, this, [this] {
            if (state_ == State::Reading)
                drop();
        });
        timeout_.start(kRequestTimeoutMs);
    }

private:
    enum class State { Reading, ReadingPaths, Handling, Done };

    void drop()
    {
        state_ = State::Done;
        if (socket_)
            socket_->abort();
    }

    // Does nothing once the client has hung up. The flush pushes the bytes out now, because a
    // callback may keep the event loop from running for a long time while the client waits for
    // them.
    void send(const QByteArray& payload)
    {
        if (socket_ && socket_->state() == QLocalSocket::ConnectedState) {
            socket_->write(frame(payload));
            socket_->flush();
        }
    }

    void read()
    {
        if (!socket_)
            return;
        const QByteArray bytes = socket_->readAll();
        if (state_ == State::Handling || state_ == State::Done)
            return; // nothing may follow a request
        reader_.append(bytes);
        bool bad = false;
        while (std::optional<QByteArray> f = reader_.next(&bad)) {
            if (state_ == State::Reading) {
                if (*f == kReopen) {
                    // Returns straight after the handler, as the open branch does: the callback
                    // may run the event loop, and this object may be gone by then.
                    handleReopen();
                    return;
                }
                if (*f != kOpen)
                    return drop();
                state_ = State::ReadingPaths;
            } else if (state_ == State::ReadingPaths) {
                if (*f == kEnd) {
                    handleOpen();
                    return;
                }
                // The path that brings the list to kMaxPathsPerRequest is still stored; one more
                // drops the client before any path has been handled.
                if (!f->startsWith(kPathPrefix) || paths_.size() >= kMaxPathsPerRequest)
                    return drop();
                paths_ << NSFileManager::defaultManager().stringWithFileSystemRepresentation(
                    f->mid(kPathPrefix.size()));
            }
        }
        if (bad)
            drop();
    }

    void handleReopen()
    {
        state_ = State::Handling;
        timeout_.stop();
        QPointer<Connection> self(this);
        const bool shown = !reopen_ || reopen_();
        if (self) {
            send(shown ? kAccepted : kWithdrawn);
            finish();
        }
    }

    // Hands over the absolute paths and keeps the answers lined up with the paths as the client
    // sent them. The accepted frame goes out before the work starts, so a client that loses the
    // connection later knows that the request was taken and does not treat the instance as absent.
    void handleOpen()
    {
        state_ = State::Handling;
        timeout_.stop();
        send(kAccepted);
        // Handling runs the application's own code, which may run the event loop; this object
        // can go away meanwhile (the client hung up), the work goes on.
        QPointer<Connection> self(this);
        const QStringList paths = paths_;
        const Server::OpenFiles openFiles = openFiles_;
        // Only absolute paths: a relative one would name something else here. The others
        // are answered NO in their place.
        QStringList absolute;
        std::vector<bool> taken;
        for (const QString& path : paths) {
            taken.push_back(path.startsWith(u'/'));
            if (taken.back())
                absolute << path;
        }
        // Index of the first path not yet answered. For /a, b, /c, taken is true, false, true: the
        // first answer goes to /a, and the second call sends no for b before its own answer for
        // /c.
        size_t next = 0;
        auto skipRefused = [&] {
            for (; next < taken.size() && !taken[next]; ++next)
                if (self)
                    send(kNo);
        };
        SingleInstance::Reply reply;
        reply.say = [self](const QByteArray& line) {
            if (self)
                self->send(kSayPrefix + line);
        };
        // Keeps counting in next even when the client is gone. next and taken are captured by
        // reference, so answer may be called only until openFiles returns and must not be stored
        // for later.
        reply.answer = [&, self](bool ok) {
            skipRefused();
            if (next < taken.size())
                ++next;
            if (self)
                self->send(ok ? kYes : kNo);
        };
        if (openFiles && !absolute.isEmpty())
            openFiles(absolute, reply);
        skipRefused();
        if (self)
            finish();
    }

    // Unlike the abort in drop(), disconnectFromServer lets pending bytes go out before it closes,
    // so the last answer is not cut off. The disconnected signal then deletes the socket and this
    // object with it.
    void finish()
    {
        state_ = State::Done;
        if (socket_)
            socket_->disconnectFromServer();
    }

    QPointer<QLocalSocket> socket_;
    Server::OpenFiles openFiles_;
    Server::Reopen reopen_;
    FrameReader reader_;
    QStringList paths_;
    State state_ = State::Reading;
    QTimer timeout_;
};

} // namespace

// Gives an empty string when neither folder will do. mkdir may find the fallback folder already
// there (EEXIST), so the final check decides whether that one is private to this user.
QString privateRuntimeDirectory()
{
    NSFileManager& fm = NSFileManager::defaultManager();
    const QString runtime = fm.stringWithFileSystemRepresentation(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.startsWith(u'/') && isPrivateDirectory(fm.fileSystemRepresentation(runtime)))
        return runtime;
    const QString fallback = QStringLiteral("/tmp/dropsize-%1").arg(::getuid());
    const QByteArray bytes = fm.fileSystemRepresentation(fallback);
    if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return isPrivateDirectory(bytes) ? fallback : QString();
}

QString serverName()
{
    const QString folder = privateRuntimeDirectory();
    if (folder.isEmpty())
        return {};
    // The newline keeps the path and the user id apart in the hashed text. Cutting the hash to 24
    // hex digits keeps the name short, since a Unix socket path has room for only about a hundred
    // bytes.
    const QByteArray key = NSUserDefaults::standardPersistentDomainPath().toUtf8() + '\n' +
                           QByteArray::number(::getuid());
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return folder + QStringLiteral("/dropsize-") + QString::fromLatin1(hash) + QStringLiteral(".socket");
}

QByteArray frame(const QByteArray& payload)
{
    QByteArray out(4, '\0');
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

// An empty result means either that more bytes are needed, with *bad left as it was, or that the
// length is over the limit, with *bad set. The caller must therefore start with false. Nothing is
// consumed before a frame is whole: a length of 5 needs 9 bytes, so 8 stay buffered.
std::optional<QByteArray> FrameReader::next(bool* bad)
{
    if (buffer_.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData());
    if (length > quint32(kMaxFrameLength)) {
        if (bad)
            *bad = true;
        buffer_.clear();
        return std::nullopt;
    }
    if (buffer_.size() < qsizetype(4 + length))
        return std::nullopt;
    QByteArray payload = buffer_.mid(4, qsizetype(length));
    buffer_.remove(0, qsizetype(4 + length));
    return payload;
}

// The kernel supplies the peer's user id, not the peer itself. A failed query counts as a
// different user.
bool peerIsSameUser(qintptr socketDescriptor)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0 ||
        ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::getuid();
}

Server::Server(OpenFiles openFiles, Reopen reopen, QObject* parent)
    : QObject(parent), openFiles_(std::move(openFiles)), reopen_(std::move(reopen))
{
}

Server::~Server()
{
    close();
}

// Closes an earlier listener first, so it can be called again with another name. removeServer does
// not ask whether someone still answers there, so a launch has to try Client::connectToServer
// before this.
bool Server::listen(const QString& name)
{
    close();
    if (name.isEmpty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        delete server_;
        server_ = nullptr;
        return false;
    }
    return true;
}

void Server::close()
{
    if (server_) {
        // This may run inside a connection's handler (the application quits while it opens a
        // file): the listener goes later, the connections live on until they hang up.
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
}

bool Server::isListening() const
{
    return server_ && server_->isListening();
}

// One newConnection signal may stand for several waiting clients, so the loop empties the queue.
void Server::accept()
{
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (!socket)
            break;
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Owned here rather than by the listener, which close() lets go of.
        socket->setParent(this);
        new Connection(socket, openFiles_, reopen_);
    }
}

Client::Client() : socket_(std::make_unique<QLocalSocket>()) {}

Client::~Client() = default;

bool Client::connectToServer(const QString& name, int timeoutMs)
{
    if (name.isEmpty())
        return false;
    socket_->connectToServer(name);
    if (!socket_->waitForConnected(timeoutMs))
        return false;
    if (!peerIsSameUser(socket_->socketDescriptor())) {
        socket_->abort();
        return false;
    }
    return true;
}

// Waits without a time limit, since handling a file may take long. Buffered frames and unread
// bytes are used up before the socket state is looked at, so answers sent just before the instance
// hung up still arrive.
std::optional<QByteArray> Client::readFrame()
{
    for (;;) {
        bool bad = false;
        if (std::optional<QByteArray> f = reader_.next(&bad))
            return f;
        if (bad)
            return std::nullopt;
        if (socket_->bytesAvailable() > 0) {
            reader_.append(socket_->readAll());
            continue;
        }
        if (socket_->state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        socket_->waitForReadyRead(-1);
        const QByteArray bytes = socket_->readAll();
        if (bytes.isEmpty() && socket_->state() != QLocalSocket::ConnectedState)
            return std::nullopt;
        reader_.append(bytes);
    }
}

std::optional<std::vector<bool>> Client::openFiles(const QStringList& paths,
                                                   const std::function<void(const QByteArray&)>& said,
                                                   qsizetype* answered)
{
    NSFileManager& fm = NSFileManager::defaultManager();
    QByteArray request = frame(kOpen);
    for (const QString& path : paths) {
        // A path with no representation, or longer than any the system takes, goes empty and
        // is answered NO.
        QByteArray bytes = fm.fileSystemRepresentation(path);
        // The limit of 65536 less the 5 bytes of the prefix leaves 65531 for a path. An emptied
        // path keeps its frame because answers are matched to paths by position.
        if (bytes.size() > kMaxFrameLength - kPathPrefix.size())
            bytes.clear();
        request += frame(kPathPrefix + bytes);
    }
    request += frame(kEnd);
    socket_->write(request);
    while (socket_->bytesToWrite() > 0 && socket_->state() == QLocalSocket::ConnectedState)
        socket_->waitForBytesWritten(-1);
    const std::optional<QByteArray> accepted = readFrame();
    if (accepted != kAccepted)
        return std::nullopt;
    std::vector<bool> answers;
    answers.reserve(size_t(paths.size()));
    if (answered)
        *answered = 0;
    while (qsizetype(answers.size()) < paths.size()) {
        const std::optional<QByteArray> answer = readFrame();
        if (answer && answer->startsWith(kSayPrefix)) {
            if (said)
                said(answer->mid(kSayPrefix.size()));
            continue;
        }
        if (answer && answered && (*answer == kYes || *answer == kNo))
            ++*answered;
        // A missing frame is stored as false too and ends the loop, and the resize fills the rest.
        // With three paths and the connection lost after one yes, the result is true, false, false
        // and *answered is 1.
        answers.push_back(answer == kYes);
        if (!answer)
            break;
    }
    answers.resize(size_t(paths.size()), false);
    return answers;
}

bool Client::reopen()
{
    socket_->write(frame(kReopen));
    while (socket_->bytesToWrite() > 0 && socket_->state() == QLocalSocket::ConnectedState)
        socket_->waitForBytesWritten(-1);
    return readFrame() == kAccepted;
}

} // namespace SingleInstance
