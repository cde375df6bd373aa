/*
 * Makes blocking method calls on the session bus and turns their outcome into a bool. Both public
 * functions go through call(), which looks for a bus before it touches QDBusConnection, then sends
 * one message and waits for the reply. Showing files falls back to opening a folder when that
 * fails; a notification has no fallback.
 */
#include "platform/app/DesktopServices.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace DesktopServices {

namespace {

// A service that hangs must not hold up the end of a batch.
constexpr int kCallTimeoutMs = 3000;

// A session bus that is there already: without an address, the bus library would start one
// of its own for the display, which outlives us.
bool hasSessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool call(const QString& service, const QString& path, const QString& interface, const QString& method,
          const QVariantList& arguments)
{
    if (!hasSessionBus())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, kCallTimeoutMs);
    // An error reply, which is also what a timeout yields, has another type and so counts as
    // false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace

bool notify(const QString& summary, const QString& body)
{
    // The casts matter: QtDBus derives the message signature from each variant's type, and Notify
    // expects an unsigned id (0 replaces nothing) and a signed timeout (-1 leaves it to the
    // service).
    return call(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"),
                {QStringLiteral("Dropsize"), uint(0), QStringLiteral("dropsize"), summary, body, QStringList(),
                 QVariantMap(), int(-1)});
}

bool showItems(const QStringList& paths)
{
    if (paths.isEmpty())
        return false;
    QStringList uris;
    for (const QString& path : paths)
        uris << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (call(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
             QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"), {uris, QString()}))
        return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
}

} // namespace DesktopServices
