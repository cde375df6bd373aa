#pragma once
// One running instance per user and configuration: the first process listens on a local socket
// in a private folder; a later launch hands its paths (or a re-open request) to it and waits for
// one answer per path.
//
// Frames are a 4-byte big-endian length and that many bytes. A client sends "open", one frame
// per path (its file-system bytes), "end"; or "reopen". The server answers "accepted" once the
// whole request is in, then "yes" or "no" for every path as it is handled; before an answer it
// may send "say " frames, lines for the user that the client prints. An instance that cannot
// show windows answers "reopen" with "withdrawn" once it has stopped listening: the client may
// then become the instance itself.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace SingleInstance {

inline constexpr qsizetype kMaxFrameLength = 64 * 1024;
inline constexpr qsizetype kMaxPathsPerRequest = 100000;

// The socket path for this user and the user-defaults file (so that runs with their own
// XDG_CONFIG_HOME never meet); empty when no private folder can be had.
QString serverName();
// A folder only this user can enter: $XDG_RUNTIME_DIR, else /tmp/dropsize-<uid>.
QString privateRuntimeDirectory();

QByteArray frame(const QByteArray& payload);

// Collects frames from a byte stream; fails for a frame longer than the limit.
class FrameReader {
public:
    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole frame, if one is in; sets *bad for a frame too long.
    std::optional<QByteArray> next(bool* bad);

private:
    QByteArray buffer_;
};

// Whether the process at the other end of the socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);

// How the application answers one handed-over request: lines for the user, and one answer per
// path, in the order of the paths.
struct Reply {
    std::function<void(const QByteArray& line)> say;
    std::function<void(bool handled)> answer;
};

class Server : public QObject {
public:
    // Called once per request with its absolute paths; answers each path through the reply.
    using OpenFiles = std::function<void(const QStringList& paths, const Reply& reply)>;
    // True when the instance re-opened; false when it cannot and has given up the name
    // (close() called), so that the asking launch can take it.
    using Reopen = std::function<bool()>;

    Server(OpenFiles openFiles, Reopen reopen, QObject* parent = nullptr);
    ~Server() override;
    // Takes over the name: a socket left by a process that is gone is removed first.
    bool listen(const QString& name);
    void close();
    bool isListening() const;

private:
    void accept();
    OpenFiles openFiles_;
    Reopen reopen_;
    QLocalServer* server_ = nullptr;
};

// A connection to the running instance, if there is one.
class Client {
public:
    Client();
    ~Client();
    bool connectToServer(const QString& name, int timeoutMs = 2000);
    // Sends the request and waits for the answers. Absent when the instance went away before
    // accepting it (the caller may then become the instance itself). Paths left unanswered
    // because the instance went away later count as NO and are not in *answered. Lines the
    // instance says go to `said` as they arrive.
    std::optional<std::vector<bool>> openFiles(const QStringList& paths,
                                               const std::function<void(const QByteArray&)>& said = {},
                                               qsizetype* answered = nullptr);
    // True when the instance re-opened; false when it went away or withdrew.
    bool reopen();

private:
    std::optional<QByteArray> readFrame();
    std::unique_ptr<QLocalSocket> socket_;
    FrameReader reader_;
};

} // namespace SingleInstance
