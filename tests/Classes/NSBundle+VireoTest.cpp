/*
 * Tests the check for a newer version against a real HTTPS server on loopback, and then the
 * accessors for a bundle's descriptive entries. openssl first makes a set of certificates, and the
 * authority among them is added to Qt's default TLS settings, so that the client accepts some
 * servers and refuses others. A test prepares the server's answer, runs the check, and looks at
 * the alerts, opened pages and requests that were recorded. The alert presenter and the URL opener
 * are set for the whole process, so the fixture installs them in SetUp and takes them out in
 * TearDown.
 */
#include "Classes/NSBundle+Vireo.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/app/NSWorkspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/platform/foundation/ScopedEnvironment.h"

namespace {

// Succeeds only when the tool ran to its end within a minute and returned 0. If openssl cannot be
// started the wait fails too, so the result is false.
bool openssl(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A certificate authority that the tests trust, a server certificate it signed for loopback,
// one it signed for another name, and a self-signed one for loopback that nobody trusts.
struct Certificates {
    QTemporaryDir dir;
    QSslCertificate ca, server, misnamed, rogue;
    QSslKey serverKey, misnamedKey, rogueKey;
    bool ok = false;

    Certificates()
    {
        const QString d = dir.path();
        // The option -nodes leaves the keys without a passphrase, so QSslKey can read them below.
        const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(d + "/server.ext");
        if (!ext.open(QIODevice::WriteOnly))
            return;
        // The tests connect by address, so the IP entry is the one that counts; the DNS entry
        // alone would not match 127.0.0.1.
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
        ext.close();
        QFile otherExt(d + "/other.ext");
        if (!otherExt.open(QIODevice::WriteOnly))
            return;
        // Apart from the name this equals the first extension file, so only the name can lead to a
        // refusal of that certificate.
        otherExt.write("subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
        otherExt.close();
        // The chain stops at the first failure. The authority has to come first, because both
        // signing steps use its certificate and key. The rogue certificate signs itself and
        // carries the right names, so trust is the only thing it lacks.
        ok = openssl(d, QStringList{"req", "-x509"} + ec +
                            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                        "/CN=Dropsize Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
             && openssl(d, QStringList{"req"} + ec +
                               QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"})
             && openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"})
             && openssl(d, QStringList{"req"} + ec +
                               QStringList{"-keyout", "other.key", "-out", "other.csr", "-subj", "/CN=other.example"})
             && openssl(d, {"x509", "-req", "-in", "other.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                            "-CAcreateserial", "-out", "other.pem", "-days", "2", "-extfile", "other.ext"})
             && openssl(d, QStringList{"req", "-x509"} + ec +
                               QStringList{"-keyout", "rogue.key", "-out", "rogue.pem", "-days", "2", "-subj",
                                           "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
        if (!ok)
            return;
        // A file that holds no certificate gives a null one through value(0), which the last check
        // of the constructor turns into ok = false.
        auto cert = [&](const char* name) { return QSslCertificate::fromPath(d + "/" + name).value(0); };
        auto key = [&](const char* name) {
            QFile f(d + "/" + name);
            f.open(QIODevice::ReadOnly);
            return QSslKey(f.readAll(), QSsl::Ec);
        };
        ca = cert("ca.pem");
        server = cert("server.pem");
        rogue = cert("rogue.pem");
        misnamed = cert("other.pem");
        misnamedKey = key("other.key");
        serverKey = key("server.key");
        rogueKey = key("rogue.key");
        ok = !ca.isNull() && !server.isNull() && !rogue.isNull() && !misnamed.isNull() && !serverKey.isNull()
             && !rogueKey.isNull() && !misnamedKey.isNull();
    }
};

// An HTTPS server on loopback that answers every request with one response, or never.
class UpdateServer {
public:
    UpdateServer(const QSslCertificate& certificate, const QSslKey& key)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        // This concerns only the server, which asks the client for no certificate. The client's
        // check of the server is not affected.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        listening_ = server_.listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return listening_; }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort())); }

    // These are read when a request is complete, so a test may fill them in after construction, as
    // long as it does so before the check.
    QByteArray body;
    int status = 200;
    bool silent = false;
    QList<QByteArray> requests;

private:
    void accept()
    {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request can arrive in pieces. They are collected for each connection until the
                // blank line that ends the head; a GET has no body after it.
                buffer_[socket] += socket->readAll();
                if (!buffer_[socket].contains("\r\n\r\n"))
                    return;
                requests.append(buffer_[socket]);
                // The request is recorded but the connection stays open without an answer, which
                // leaves the client to its time limit.
                if (silent)
                    return;
                socket->write("HTTP/1.1 " + QByteArray::number(status) + " Whatever\r\nContent-Type: application/xml\r\n"
                              "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QSslServer server_;
    bool listening_ = false;
    QHash<QTcpSocket*, QByteArray> buffer_;
};

// The entries go in as they are, so callers pass finished XML for keys and values, with special
// characters already escaped.
QByteArray plist(const QString& entries)
{
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>")
        .toUtf8();
}

// A copy of what a message box would show, since the box is only lent to the presenter. Without a
// default or escape button, that text stays empty.
struct Alert {
    QString title, message, defaultButton, escapeButton;
    qsizetype buttons = 0;
};

class UpdateCheck : public ::testing::Test {
protected:
    // Making the certificates takes several runs of openssl, so one set serves the whole suite.
    // The default configuration is what TLS connections without settings of their own start from.
    static void SetUpTestSuite()
    {
        certificates_ = new Certificates;
        if (certificates_->ok) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificate(certificates_->ca);
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
    }
    static void TearDownTestSuite()
    {
        delete certificates_;
        certificates_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(certificates_->ok) << "openssl could not make the test certificates";
        ASSERT_TRUE(app_.isValid());
        QDir().mkpath(app_.path() + "/Resources");
        QFile info(app_.path() + "/Resources/Info.plist");
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write(plist("<key>CFBundleName</key><string>Pics</string><key>CFBundleVersion</key><string>2.1b</string>"));
        info.close();
        bundle_ = NSBundle::bundleWithPath(app_.path());
        ASSERT_TRUE(bundle_);
        // Takes the place of showing the box, so no user is needed. The value returned stands for
        // the user's choice: the tests use 1 for the download and 0 for cancelling.
        Bundle::setAlertPresenter([this](QMessageBox& box) {
            Alert alert{box.text(), box.informativeText(), box.defaultButton() ? box.defaultButton()->text() : QString(),
                        box.escapeButton() ? box.escapeButton()->text() : QString(), box.buttons().size()};
            alerts_.push_back(alert);
            return answer_;
        });
        NSWorkspace::sharedWorkspace().setURLOpener([this](const QUrl& url) {
            opened_.append(url);
            return true;
        });
    }
    void TearDown() override
    {
        // The handlers capture this, so they must be gone before the fixture is destroyed.
        Bundle::setAlertPresenter({});
        NSWorkspace::sharedWorkspace().setURLOpener({});
    }

    bool check(const QUrl& server, int timeLimitMs = 5000)
    {
        return Bundle::_checkForNewVersion(*bundle_, server, timeLimitMs);
    }

    // The count is asserted first because alerts_[0] is read next. On a mismatch only this helper
    // returns, and the calling test goes on.
    void expectUpToDate(const char* what)
    {
        ASSERT_EQ(alerts_.size(), 1u) << what;
        EXPECT_EQ(alerts_[0].title, "Your software is up-to-date") << what;
        EXPECT_EQ(alerts_[0].message, "You are running Pics 2.1b. No newer version was found.") << what;
        EXPECT_EQ(alerts_[0].defaultButton, "OK") << what;
        EXPECT_EQ(alerts_[0].buttons, 1) << what;
        EXPECT_TRUE(opened_.isEmpty()) << what;
    }

    // The title and the first sentence are the same for each kind of failure, so the reason is
    // what tells them apart.
    void expectFailure(const char* what, const QString& reason)
    {
        ASSERT_EQ(alerts_.size(), 1u) << what;
        EXPECT_EQ(alerts_[0].title, "The Update Check Failed") << what;
        EXPECT_EQ(alerts_[0].message, "Pics could not find out whether a newer version exists. " + reason) << what;
        EXPECT_EQ(alerts_[0].defaultButton, "OK") << what;
        EXPECT_EQ(alerts_[0].buttons, 1) << what;
        EXPECT_TRUE(opened_.isEmpty()) << what;
    }

    static Certificates* certificates_;
    ScopedLanguage english_{"en"};
    QTemporaryDir app_;
    std::shared_ptr<NSBundle> bundle_;
    std::vector<Alert> alerts_;
    int answer_ = 0;
    QList<QUrl> opened_;
};

Certificates* UpdateCheck::certificates_ = nullptr;

const QString download = "<key>Download</key><string>https://example.org/download/</string>";

}  // namespace

TEST_F(UpdateCheck, TheSameVersionInAnotherCaseIsUpToDate)
{
    UpdateServer server(certificates_->server, certificates_->serverKey);
    ASSERT_TRUE(server.listening());
    // 2.1B is offered to a running 2.1b: only the case differs, so nothing is announced and check
    // returns false.
    server.body = plist("<key>Pics</key><string>2.1B</string>" + download);
    EXPECT_FALSE(check(server.url()));
    expectUpToDate("same version");
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("GET /Updates.plist HTTP/1.1\r\n")) << server.requests[0].toStdString();
}

TEST_F(UpdateCheck, AnOlderOfferedVersionIsAnnouncedAndCancelOpensNothing)
{
    UpdateServer server(certificates_->server, certificates_->serverKey);
    // What counts is that the version differs, not that it is higher: 2.0 is offered to a running
    // 2.1b. The entry for Other must not be mixed up with the one for Pics.
    server.body = plist("<key>Other</key><string>9</string><key>Pics</key><string>2.0</string>" + download);
    answer_ = 0;
    EXPECT_TRUE(check(server.url()));
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "A New Version is Available");
    EXPECT_EQ(alerts_[0].message,
              "A new version of Pics is available (2.0). Would you like to download the new version now?");
    EXPECT_EQ(alerts_[0].defaultButton, "Download");
    EXPECT_EQ(alerts_[0].escapeButton, "Cancel");
    EXPECT_EQ(alerts_[0].buttons, 2);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(UpdateCheck, DownloadOpensThePageOnce)
{
    UpdateServer server(certificates_->server, certificates_->serverKey);
    server.body = plist("<key>Pics</key><string>3.0</string>" + download);
    answer_ = 1;
    EXPECT_TRUE(check(server.url()));
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(opened_, QList<QUrl>{QUrl("https://example.org/download/")});
}

TEST_F(UpdateCheck, ADownloadAddressThatIsNoWebPageIsNotOpened)
{
    UpdateServer server(certificates_->server, certificates_->serverKey);
    // The user agrees to the download, but a file address is not handed to the opener. The result
    // is still true, because a different version was found.
    server.body = plist("<key>Pics</key><string>3.0</string><key>Download</key><string>file:///etc/passwd</string>");
    answer_ = 1;
    EXPECT_TRUE(check(server.url()));
    EXPECT_EQ(alerts_.size(), 1u);
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(UpdateCheck, ADifferentVersionWithoutDownloadShowsNothing)
{
    UpdateServer server(certificates_->server, certificates_->serverKey);
    server.body = plist("<key>Pics</key><string>3.0</string>");
    // The result reports the different version even though, with no page to offer, no alert is
    // shown.
    EXPECT_TRUE(check(server.url()));
    EXPECT_TRUE(alerts_.empty());
    EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(UpdateCheck, AnAnswerWithoutANewerVersionIsUpToDate)
{
    // The first answer has no entry for Pics, and the second has one that is an integer and not a
    // string. Both count as no newer version, not as a failed check.
    const QByteArray bodies[] = {
        plist("<key>Other</key><string>3.0</string>" + download),
        plist("<key>Pics</key><integer>3</integer>" + download),
    };
    for (const QByteArray& body : bodies) {
        UpdateServer server(certificates_->server, certificates_->serverKey);
        server.body = body;
        alerts_.clear();
        EXPECT_FALSE(check(server.url()));
        expectUpToDate(body.constData());
    }
}

TEST_F(UpdateCheck, AnAnswerThatCannotBeReadSaysTheCheckFailed)
{
    struct Case {
        const char* what;
        QByteArray body;
        int status;
        QString reason;
    };
    const QString unreadable = "The server's answer could not be read.";
    // The 404 case carries a well-formed property list that offers 3.0, so its failure can come
    // only from the status.
    const std::vector<Case> cases = {
        {"garbage", QByteArray("\x89PNG not a property list at all", 31), 200, unreadable},
        {"a root that is no dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>Pics</string>"
                                         "</array></plist>", 200, unreadable},
        {"a missing file", plist("<key>Pics</key><string>3.0</string>" + download), 404,
         "The server answered with an error (404)."},
        {"an empty answer", QByteArray(), 200, unreadable},
    };
    for (const Case& c : cases) {
        UpdateServer server(certificates_->server, certificates_->serverKey);
        server.body = c.body;
        server.status = c.status;
        alerts_.clear();
        EXPECT_FALSE(check(server.url())) << c.what;
        expectFailure(c.what, c.reason);
    }
}

TEST_F(UpdateCheck, AServerThatCannotBeReachedOrTrustedSaysSo)
{
    // A port that nothing listens on.
    QTcpServer probe;
    // Listening once and closing again yields a port number that was free a moment ago, so the
    // connection is expected to be refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    EXPECT_FALSE(check(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(closedPort))));
    expectFailure("no server", "The server could not be reached.");

    // This certificate has the right names but no trusted signer. The body offers 3.0, so an alert
    // about a new version would show that the answer had been used.
    UpdateServer rogue(certificates_->rogue, certificates_->rogueKey);
    rogue.body = plist("<key>Pics</key><string>3.0</string>" + download);
    alerts_.clear();
    EXPECT_FALSE(check(rogue.url()));
    expectFailure("a certificate that does not verify", "The server's identity could not be verified.");
    EXPECT_TRUE(rogue.requests.isEmpty()) << "nothing is asked of a server that did not prove itself";

    // Signed by the trusted authority, but for another name.
    UpdateServer misnamed(certificates_->misnamed, certificates_->misnamedKey);
    misnamed.body = rogue.body;
    alerts_.clear();
    EXPECT_FALSE(check(misnamed.url()));
    expectFailure("a certificate for another name", "The server's identity could not be verified.");
    EXPECT_TRUE(misnamed.requests.isEmpty());

    UpdateServer server(certificates_->server, certificates_->serverKey);
    server.body = rogue.body;

    QUrl plain = server.url();
    plain.setScheme("http");
    alerts_.clear();
    EXPECT_FALSE(check(plain));
    expectFailure("an address without TLS", "No secure update server is set.");
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(UpdateCheck, ASlowServerRunsOutOfTime)
{
    UpdateServer server(certificates_->server, certificates_->serverKey);
    server.silent = true;
    QElapsedTimer clock;
    clock.start();
    // The limit of 500 ms must be what ends the wait. The bound of 4000 ms leaves room for a slow
    // machine but lies under the 5000 that check uses otherwise.
    EXPECT_FALSE(check(server.url(), 500));
    EXPECT_LT(clock.elapsed(), 4000);
    expectFailure("a server that never answers", "The server did not answer in time.");
    // The request did arrive, so the time ran out while waiting for the answer and not while
    // connecting.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(UpdateCheck, TheAlertsSpeakTheUsersLanguage)
{
    ScopedLanguage german("de");
    UpdateServer server(certificates_->server, certificates_->serverKey);
    server.body = plist("<key>Pics</key><string>2.1b</string>");
    EXPECT_FALSE(check(server.url()));
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "Ihre Software ist auf dem neuesten Stand");
    EXPECT_EQ(alerts_[0].message, "Sie verwenden Pics 2.1b. Es wurde keine neuere Version gefunden.");

    // The body stays the same; the status of 500 alone turns the result into a failure, and its
    // number appears in the message.
    server.status = 500;
    alerts_.clear();
    EXPECT_FALSE(check(server.url()));
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].title, "Die Suche nach Updates ist fehlgeschlagen");
    EXPECT_EQ(alerts_[0].message, "Pics konnte nicht herausfinden, ob es eine neuere Version gibt. "
                                  "Der Server hat mit einem Fehler geantwortet (500).");
}

TEST_F(UpdateCheck, TheApplicationAsksTheServerOfItsSettings)
{
    NSUserDefaults& d = NSUserDefaults::standardUserDefaults();
    // Values already stored would hide the shipped ones, so both settings are removed first.
    d.removeObjectForKey("UpdateServer");
    d.removeObjectForKey("UpdateCheckTimeLimit");
    const QString shipped = NSBundle::mainBundle()->infoDictionary().value("UpdateServer").toString();
    EXPECT_TRUE(shipped.startsWith("https://"));
    EXPECT_EQ(Bundle::updateServer(), QUrl(shipped));
    EXPECT_EQ(Bundle::updateTimeLimitMs(), 15000);

    UpdateServer server(certificates_->server, certificates_->serverKey);
    const QString version = NSBundle::mainBundle()->infoDictionary().value("CFBundleVersion").toString();
    server.body = plist("<key>Dropsize</key><string>" + version + "</string>");
    d.setObject(server.url().toString(), "UpdateServer");
    // The setting is in seconds and the function answers in milliseconds, so 2.5 becomes 2500.
    d.setDouble(2.5, "UpdateCheckTimeLimit");
    EXPECT_EQ(Bundle::updateServer(), server.url());
    EXPECT_EQ(Bundle::updateTimeLimitMs(), 2500);
    // This variant takes no arguments: server, time limit and bundle are the application's own.
    // The server offers the running version, so the answer is up to date.
    EXPECT_FALSE(Bundle::checkForNewVersion());
    ASSERT_EQ(alerts_.size(), 1u);
    EXPECT_EQ(alerts_[0].message, "You are running Dropsize " + version + ". No newer version was found.");
    EXPECT_EQ(server.requests.size(), 1);

    d.setDouble(60, "UpdateCheckTimeLimit");  // a setting only shortens the wait
    // 60 seconds would be 60000 ms, but the result stays at 15000.
    EXPECT_EQ(Bundle::updateTimeLimitMs(), 15000);
    d.removeObjectForKey("UpdateServer");
    d.removeObjectForKey("UpdateCheckTimeLimit");
}

TEST(BundleInformation, Accessors)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Resources/de.lproj");
    QFile info(dir.path() + "/Resources/Info.plist");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    // The short version is an integer on purpose, to show that getShortVersionString gives no
    // value for an entry that is no string.
    info.write(plist("<key>CFBundleName</key><string>Pics</string><key>CFBundleSignature</key><string>PiCs</string>"
                     "<key>NSMainNibFile</key><string>MainMenu</string>"
                     "<key>CFBundleGetInfoString</key><string>Pics 2.1</string>"
                     "<key>CFBundleShortVersionString</key><integer>2</integer>"));
    info.close();
    QFile names(dir.path() + "/Resources/de.lproj/InfoPlist.strings");
    ASSERT_TRUE(names.open(QIODevice::WriteOnly));
    names.write("CFBundleName = \"Bilder\";");
    names.close();
    const auto bundle = NSBundle::bundleWithPath(dir.path());
    ASSERT_TRUE(bundle);

    using namespace NSBundleVireoExtensions;
    ScopedLanguage german("de");
    // The four characters are packed with the first one highest: P is 0x50, i is 0x69, C is 0x43
    // and s is 0x73.
    EXPECT_EQ(bundleSignature(*bundle), 0x50694373u);
    // The name stays Pics under German too; only localizedBundleName follows the language.
    EXPECT_EQ(bundleName(*bundle), QString("Pics"));
    EXPECT_EQ(localizedBundleName(*bundle), QString("Bilder"));
    EXPECT_EQ(mainNibFile(*bundle), QString("MainMenu"));
    EXPECT_EQ(getInfoString(*bundle), QString("Pics 2.1"));
    EXPECT_EQ(getShortVersionString(*bundle), std::nullopt);  // no string

    QTemporaryDir emptyDir;
    const auto empty = NSBundle::bundleWithPath(emptyDir.path());
    ASSERT_TRUE(empty);
    EXPECT_EQ(bundleSignature(*empty), 0u);
    EXPECT_EQ(bundleName(*empty), std::nullopt);
    EXPECT_EQ(localizedBundleName(*empty), std::nullopt);

    // The application's own.
    EXPECT_EQ(bundleName(*NSBundle::mainBundle()), QString("Dropsize"));
}
