// Servers that echo the sign-in token back in their answers: it never reaches standard
// output (the monitor's "Error fetching from " line) or an error text.
#include "../platform/StdoutCapture.h"
#include "LoopbackHttpServer.h"

#include "monitor/EventMonitor.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"
#include "sources/OutlookCalendarProvider.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>

using namespace tellwick;

namespace {

// Checks that an access token a server sends back never reaches standard output or an error text.
// Each row is one canned answer that holds the token somewhere, together with the start of the
// line the monitor should print for it. The test function runs that answer through two paths:
// first a real EventMonitor with standard output captured, then a direct fetch from the same
// provider, whose error texts are read. The order matters, as the printed lines are copied before
// the second fetch.
const QString kToken = QStringLiteral("eyJ0eXAiOiJKV1QiLCJhbGciOi.secret-token-5f3a9c");

} // namespace

class TestSecretsInErrors : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tokenNeverPrinted_data()
    {
        const QByteArray t = kToken.toUtf8();
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("line"); // how the one line starts
        const QString failed = QStringLiteral("Error fetching from Outlook: ");
        const QString skipped = QStringLiteral("Skipping Outlook event ");
        // Here the token sits inside well-formed JSON, in the message member of the error object,
        // so an error text that quoted the server's message would show it.
        QTest::newRow("401 echoing the token")
            << 401
            << QByteArray(
                   "{\"error\":{\"code\":\"InvalidAuthenticationToken\",\"message\":\"Bearer " + t +
                   "\"}}")
            << QByteArray() << failed;
        QTest::newRow("500 echoing the token")
            << 500 << QByteArray("Bearer " + t) << QByteArray() << failed;
        QTest::newRow("not JSON, token inside")
            << 200 << QByteArray("<html>" + t + "</html>") << QByteArray() << failed;
        // One event that can't be read gives a "Skipping" line rather than a failed fetch, unlike
        // the row further down where the whole list has the wrong type.
        QTest::newRow("token as a member of the wrong type")
            << 200 << QByteArray("{\"value\":[{\"id\":\"a\",\"isAllDay\":\"" + t + "\"}]}")
            << QByteArray() << skipped;
        QTest::newRow("token as a time zone")
            << 200
            << QByteArray("{\"value\":[{\"id\":\"a\",\"isAllDay\":false,\"start\":{\"dateTime\":"
                          "\"2026-03-02T10:00:00\",\"timeZone\":\"" +
                          t + "\"},\"end\":{\"dateTime\":\"2026-03-02T11:00:00Z\"}}]}")
            << QByteArray() << skipped;
        // The list is empty, so no event can be skipped; as the expected line does not begin with
        // "Skipping", the direct fetch below has to end in an error.
        QTest::newRow("token as the next page's host")
            << 200
            << QByteArray("{\"@odata.nextLink\":\"https://" + t + ".example.com/\",\"value\":[]}")
            << QByteArray() << QStringLiteral("Outlook calendar view: the next page is not on ");
        QTest::newRow("token as the list itself")
            << 200 << QByteArray("{\"value\":\"" + t + "\"}") << QByteArray() << failed;
        QTest::newRow("redirect carrying the token")
            << 302 << QByteArray()
            << QByteArray("Location: http://127.0.0.1:9/steal?access_token=" + t + "\r\n")
            << failed;
        QTest::newRow("token in a header")
            << 503 << QByteArray() << QByteArray("X-Echo: " + t + "\r\n") << failed;
    }
    void tokenNeverPrinted()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, headers);
        QFETCH(QString, line);
        QTemporaryDir dir;
        ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
        UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
        LinuxDesktopShell shell(QStringLiteral("tellwick-test"));
        PreferencesManager preferences(defaults, shell);
        // Declared before the provider, which gets a bare pointer to it: locals die in reverse
        // order, so the monitor and the provider are gone before the session is.
        QNetworkAccessManager session;
        // Keeps a proxy set on the machine from coming between the provider and the loopback
        // server.
        session.setProxy(QNetworkProxy::NoProxy);
        LoopbackHttpServer server;
        server.reply({status, body, true, false, headers});
        auto outlook = std::make_shared<OutlookCalendarProvider>(clock, QStringLiteral("outlook"),
                                                                 QStringLiteral("Outlook"),
                                                                 server.baseURL(), &session);
        outlook->setAccessToken(kToken);

        StdoutCapture out;
        EventMonitor monitor(preferences, clock);
        monitor.startMonitoring({outlook});
        // Runs the event loop until the fetch has ended; failed fetches must set this time too, or
        // the error rows would time out here.
        QTRY_VERIFY(monitor.lastFetchTime().isValid());
        const QStringList lines = out.lines();
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines[0].startsWith(line), qPrintable(lines[0]));
        // Looks for a piece from the middle of the token, so a copy with its ends cut off is still
        // found. The piece is all lower case, so it also matches in a host name that QUrl has
        // lower-cased.
        for (const QString& printed : lines)
            QVERIFY2(!printed.contains(QStringLiteral("secret-token")), qPrintable(printed));

        // The error itself, in both its texts.
        auto result = outlook->fetchUpcomingEvents();
        std::optional<EventsResult> got;
        // The lambda's captures live in the closure, not in the coroutine frame. The closure is a
        // temporary that lasts until the end of this statement, and waitFor returns only when the
        // task is done, so the references stay valid.
        QCoro::waitFor([&]() -> QCoro::Task<> { got.emplace(co_await std::move(result)); }());
        QVERIFY(got);
        // Success is allowed only for rows whose bad event was skipped, and then no half-read
        // event may be left in the list.
        if (got->ok()) {
            QVERIFY(line.startsWith(QStringLiteral("Skipping")));
            QVERIFY(got->value().isEmpty());
            return;
        }
        QVERIFY(!got->error().description().contains(QStringLiteral("secret-token")));
        QVERIFY(!got->error().debugDescription().contains(QStringLiteral("secret-token")));
    }
};

QTEST_MAIN(TestSecretsInErrors)
#include "tst_secretsinerrors.moc"
