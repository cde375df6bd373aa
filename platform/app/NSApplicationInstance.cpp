// The single instance's side of the launch sequence, in the interface module with the local
// socket it needs: a command-line batch that does its own work never loads it.
#include "platform/app/NSApplication.h"

#include <QLockFile>

#include "platform/app/SingleInstance.h"

std::optional<int> NSApplication::joinRunningInstance(const QStringList& paths, const QStringList& given)
{
    std::unique_ptr<SingleInstance::Server> server;
    const QString name = SingleInstance::serverName();
    for (int attempt = 0; attempt < 3 && !name.isEmpty(); ++attempt) {
        SingleInstance::Client client;
        bool connected = false;
        {
            QLockFile lock(name + QStringLiteral(".lock"));
            lock.tryLock(10000);
            connected = client.connectToServer(name);
            if (!connected) {
                server = std::make_unique<SingleInstance::Server>(
                    [this](const QStringList& handed, const SingleInstance::Reply& reply) {
                        // What the delegate says while it works on them goes back to the
                        // launch that handed them over.
                        const auto previous = sayTo_;
                        sayTo_ = reply.say;
                        openFiles(handed, handed, false, nullptr, reply.answer);
                        sayTo_ = previous;
                    },
                    [this] { return reopenOrWithdraw(); });
                if (!server->listen(name))
                    server.reset();
            }
        }
        if (!connected)
            break;
        if (paths.isEmpty()) {
            if (client.reopen())
                return 0;
        } else {
            qsizetype answered = 0;
            if (const std::optional<std::vector<bool>> answers = client.openFiles(paths, printLine, &answered)) {
                // Paths the instance never answered (it went away) get the general line here.
                for (qsizetype k = answered; k < given.size(); ++k)
                    printLine(generalFailureLine(given[k]));
                return statusOf(*answers);
            }
        }
        // The instance went away before taking the request: try again.
    }
    if (server) {
        SingleInstance::Server* listening = server.get();
        stopListening_ = [listening] { listening->close(); };
        instance_ = std::move(server);
    }
    return std::nullopt;
}
