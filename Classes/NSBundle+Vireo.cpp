/*
 * Reads string entries from a bundle's Info.plist and checks a server for a newer version of the
 * application. The check runs in one blocking call: the server and time limit come from the user
 * defaults or the Info.plist, a property list is fetched over HTTPS, and its entry for the
 * application's name is compared with the running version. Each failure of the fetch travels as a
 * text key, translated only when the alert is built. Alerts go through one function, whose answer
 * an installed presenter can supply in place of the user.
 */
#include "Classes/NSBundle+Vireo.h"

#include "Classes/NSUserDefaults+Vireo.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PropertyList.h"
#include "platform/app/NSWorkspace.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSslConfiguration>
#include <QTimer>


namespace NSBundleVireoExtensions {

namespace {

std::optional<QString> stringEntry(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QString> rawString(const NSBundle& bundle, const char* key)
{
    return stringEntry(bundle.infoDictionary().value(QString::fromLatin1(key)));
}

}  // namespace

uint32_t bundleSignature(const NSBundle& self)
{
    const std::optional<QString> text = rawString(self, "CFBundleSignature");
    // The code packs four one-byte characters, the first in the highest byte: "ABCD" gives
    // 0x41424344. Zero stands for a missing or unsuitable signature.
    if (!text || text->size() != 4)
        return 0;
    uint32_t code = 0;
    for (QChar c : *text) {
        if (c.unicode() > 0xFF)
            return 0;
        code = code << 8 | c.unicode();
    }
    return code;
}

std::optional<QString> bundleName(const NSBundle& self) { return rawString(self, "CFBundleName"); }
std::optional<QString> mainNibFile(const NSBundle& self) { return rawString(self, "NSMainNibFile"); }
std::optional<QString> getInfoString(const NSBundle& self) { return rawString(self, "CFBundleGetInfoString"); }
std::optional<QString> getShortVersionString(const NSBundle& self) { return rawString(self, "CFBundleShortVersionString"); }

std::optional<QString> localizedBundleName(const NSBundle& self)
{
    // Goes through the bundle's key lookup, not the raw dictionary that bundleName reads, so the
    // two names may differ.
    return stringEntry(self.objectForInfoDictionaryKey(QStringLiteral("CFBundleName")));
}

}  // namespace NSBundleVireoExtensions

namespace {

constexpr int kDefaultTimeLimitMs = 15000;
// 1048576 bytes. The limit is checked while the answer arrives and again before it is parsed.
constexpr qint64 kMaxUpdateInformationBytes = 1 << 20;

Bundle::AlertPresenter& presenter()
{
    // Created at the first call, so setting a presenter does not depend on the order in which
    // static objects are built.
    static Bundle::AlertPresenter slot;
    return slot;
}

// Title, message, the default button and an optional second one; 1 when the default button
// was pressed.
int runAlertPanel(const QString& title, const QString& message, const QString& defaultButton,
                  const std::optional<QString>& alternateButton)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(NSBundle::mainBundle()->infoDictionary().value(QStringLiteral("CFBundleName")).toString());
    box.setText(title);
    box.setInformativeText(message);
    QPushButton* primary = box.addButton(defaultButton, QMessageBox::AcceptRole);
    box.setDefaultButton(primary);
    QPushButton* second = alternateButton ? box.addButton(*alternateButton, QMessageBox::RejectRole) : nullptr;
    // Escape and closing the window count as the second button, or as the only one when there is
    // no choice to make.
    box.setEscapeButton(second ? second : primary);
    // An installed presenter gets the finished box and its result is returned as it is, so it must
    // follow the same rule: 1 for the default button.
    if (presenter())
        return presenter()(box);
    box.exec();
    return box.clickedButton() == primary ? 1 : 0;
}

// The root dictionary of a property list in any of its forms.
std::optional<QVariantMap> dictionaryFromData(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > kMaxUpdateInformationBytes)
        return std::nullopt;
    const std::optional<QVariant> plist = NSPropertyListSerialization::propertyListWithData(data);
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return plist->toMap();
}

// What the fetch got: the root dictionary, or the reason (a key of the "Bundle" table) why the
// server's answer could not be had.
struct UpdateInformation {
    std::optional<QVariantMap> dictionary;
    // Null exactly when the dictionary is set; it points to a string literal and is never freed.
    const char* failure = nullptr;
    int status = 0;
};

// GET over TLS, the server checked against the system's certificate store and its name; the
// event loop runs for the network only, so the interface waits as for any synchronous fetch.
UpdateInformation fetchUpdateInformation(const QUrl& server, int timeLimitMs)
{
    UpdateInformation result;
    // An unset server arrives as an empty QUrl and ends here too, before any request is made.
    if (!server.isValid() || server.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0
        || server.host().isEmpty()) {
        result.failure = "No secure update server is set.";
        return result;
    }
    QUrl url = server;
    // Only the file at the server's root is asked for; a path, query or fragment in the configured
    // address is dropped.
    url.setPath(QStringLiteral("/Updates.plist"));
    url.setQuery(QString());
    url.setFragment(QString());

    QNetworkAccessManager manager;
    // Redirects are followed, but not from HTTPS down to plain HTTP.
    manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(url);
    request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // This limit is for a transfer that stands still; the timer below bounds the whole fetch, so a
    // server sending a few bytes at a time cannot stretch it.
    request.setTransferTimeout(timeLimitMs);
    QNetworkReply* reply = manager.get(request);

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false, tooLarge = false;
    QObject::connect(&limit, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Stops an oversized answer while it is still arriving instead of after it has been received.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, &tooLarge](qint64 received, qint64) {
        if (received > kMaxUpdateInformationBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    limit.start(timeLimitMs);
    // If the reply has already finished, its signal is past and nothing would end the loop.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    // Any other status, even a successful one such as 204, falls through to the branches below.
    if (error == QNetworkReply::NoError && result.status == 200) {
        // One byte more than allowed is read, so that an answer over the limit fails the size
        // check instead of being cut and parsed.
        result.dictionary = dictionaryFromData(reply->read(kMaxUpdateInformationBytes + 1));
        if (!result.dictionary)
            result.failure = "The server's answer could not be read.";
    } else if (tooLarge) {
        result.failure = "The server's answer could not be read.";
    } else if (timedOut || error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError) {
        result.failure = "The server did not answer in time.";
    } else if (error == QNetworkReply::SslHandshakeFailedError) {
        result.failure = "The server's identity could not be verified.";
    } else if (result.status != 0) {
        result.failure = "The server answered with an error (%@).";
    } else {
        result.failure = "The server could not be reached.";
    }
    // Everything needed has been copied into the result. Deleting the reply also ends the
    // connections whose lambdas refer to local variables here.
    delete reply;
    return result;
}

bool sameVersion(const QString& a, const QString& b)
{
    // Compares text, not numbers: "1.0B2" equals "1.0b2", but "1.0" and "1.0.0" differ.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

void Bundle::setAlertPresenter(AlertPresenter replacement) { presenter() = std::move(replacement); }

std::optional<QUrl> Bundle::updateServer()
{
    // The user's setting wins over the Info.plist, which is read only if there is none. A setting
    // that is no valid URL gives none and does not fall back.
    std::optional<QString> address = NSUserDefaults::standardUserDefaults().stringForKey(QStringLiteral("UpdateServer"));
    if (!address) {
        const QVariant entry = NSBundle::mainBundle()->infoDictionary().value(QStringLiteral("UpdateServer"));
        if (entry.typeId() == QMetaType::QString)
            address = entry.toString();
    }
    if (!address)
        return std::nullopt;
    const QUrl url(*address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

int Bundle::updateTimeLimitMs()
{
    const double seconds = NSUserDefaultsVireoExtensions::doubleForKey(NSUserDefaults::standardUserDefaults(),
                                                                       QStringLiteral("UpdateCheckTimeLimit"), 0.0);
    // The setting can only shorten the wait: 5 gives 5000 ms, while 20, zero and negative values
    // give 15000. The lower bound of 1 matters because 0 would switch Qt's transfer timeout off.
    if (seconds > 0 && seconds * 1000 < kDefaultTimeLimitMs)
        return std::max(1, int(seconds * 1000));
    return kDefaultTimeLimitMs;
}

bool Bundle::checkForNewVersion()
{
    return _checkForNewVersion(*NSBundle::mainBundle(), updateServer().value_or(QUrl()), updateTimeLimitMs());
}

bool Bundle::_checkForNewVersion(const NSBundle& application, const QUrl& server, int timeLimitMs)
{
    const QVariant versionEntry = application.infoDictionary().value(QStringLiteral("CFBundleVersion"));
    const std::optional<QString> version =
        versionEntry.typeId() == QMetaType::QString ? std::optional<QString>(versionEntry.toString()) : std::nullopt;
    const std::optional<QString> name = NSBundleVireoExtensions::bundleName(application);
    const UpdateInformation fetched = fetchUpdateInformation(server, timeLimitMs);
    const std::optional<QVariantMap>& updates = fetched.dictionary;

    // The alert texts come from the bundle that holds this class: the application's own, as
    // the library is linked into it.
    const NSBundle& texts = *NSBundle::mainBundle();
    auto text = [&](const char* key) {
        return texts.localizedStringForKey(QString::fromUtf8(key), QString(), QStringLiteral("Bundle"));
    };

    if (!updates) {
        // Only an answer of the server may say that nothing newer exists.
        QString reason = text(fetched.failure);
        // Only the message about an error status has a place for a number; the other reasons are
        // used as they are.
        if (reason.contains(QLatin1String("%@")))
            reason = NSStringFromFormat(reason, QString::number(fetched.status));
        runAlertPanel(text("The Update Check Failed"),
                      NSStringFromFormat(text("%@ could not find out whether a newer version exists. %@"),
                                         name.value_or(QString()), reason),
                      text("OK"), std::nullopt);
        return false;
    }
    std::optional<QString> offered;
    if (name) {
        const QVariant entry = updates->value(*name);
        if (entry.typeId() == QMetaType::QString)
            offered = entry.toString();
    }
    // A different version is taken as the newer one; the two are not put in order. A missing name,
    // entry or own version leads to the last alert instead.
    if (offered && version && !sameVersion(*offered, *version)) {
        const QVariant download = updates->value(QStringLiteral("Download"));
        // With no page to offer, the caller still learns of the version, but no alert is shown.
        if (download.typeId() != QMetaType::QString)
            return true;
        const int pressed = runAlertPanel(
            text("A New Version is Available"),
            NSStringFromFormat(
                text("A new version of %@ is available (%@). Would you like to download the new version now?"),
                name.value_or(QString()), *offered),
            text("Download"), text("Cancel"));
        // The page opens in the browser; a server's answer never starts another program.
        const QUrl page(download.toString(), QUrl::StrictMode);
        const QString scheme = page.scheme().toLower();
        if (pressed == 1 && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
            NSWorkspace::sharedWorkspace().openURL(page);
        // The answer tells that another version is offered, whichever button was pressed.
        return true;
    }
    runAlertPanel(text("Your software is up-to-date"),
                  NSStringFromFormat(text("You are running %@ %@. No newer version was found."),
                                     name.value_or(QString()), version.value_or(QString())),
                  text("OK"), std::nullopt);
    return false;
}
