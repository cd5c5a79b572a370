// Signing in to Outlook from the Settings window of the real application: the browser
// (the desktop shell's open URL, recorded) goes to an identity server of our own, the
// redirect comes back to the application's loopback listener, and the Graph server's
// meeting alerts beside the calendars folder's. GNOME Keyring runs on a private bus.
#include "AppFixture.h"

#include "../sources/LoopbackHttpServer.h"
#include "menubar/MenuBarModule.h"
#include "platform/keychain/Keychain.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"
#include "sources/OutlookAuthService.h"
#include "sources/OutlookDateTime.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQuickView>
#include <QtQuickTest/quicktest.h>
#include <QUrlQuery>

using namespace apptest;
using namespace tellwick;

namespace {

// Taken from the application's own constant, so the tests read, write and clear the same items
// that the application uses.
const QString kService = QString::fromLatin1(OutlookAuthService::keychainServiceName);

// Reads the keyring directly instead of asking the running application, so a test sees what was
// really stored. After a sign-out the result is expected to be empty.
QHash<QString, QByteArray> storedItems()
{
    return Keychain::readItems(kService,
                               {QStringLiteral("accessToken"), QStringLiteral("refreshToken"),
                                QStringLiteral("userEmail"), QStringLiteral("tokenExpiration")});
}

// One event of a calendarView answer, lasting 30 minutes. The times are converted to UTC because
// the JSON names that zone. All four values go into one arg() call, so a percent sign in a subject
// is not taken for a placeholder.
QByteArray graphEvent(const QString& id, const QString& subject, const QDateTime& start)
{
    const auto iso = [](const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); };
    return QStringLiteral(R"({"id":"%1","subject":"%2","isAllDay":false,)"
                          R"("start":{"dateTime":"%3","timeZone":"UTC"},)"
                          R"("end":{"dateTime":"%4","timeZone":"UTC"}})")
        .arg(id, subject, iso(start), iso(start.addSecs(30 * 60)))
        .toUtf8();
}

// The real application between two local servers, one for identity and one for Graph, with a
// network manager in the browser's place. Members are destroyed in reverse order and before the
// base class: the view goes before the controller it shows, and the controller before the
// application it refers to.
struct SignInAppFixture : Fixture {
    LoopbackHttpServer identity;
    LoopbackHttpServer graph;
    QNetworkAccessManager browser;
    std::unique_ptr<SettingsController> controller;
    QQuickView view;

    // Prepares servers, settings and calendar but does not start the application, so a test can
    // still change handlers, settings or keyring items before startWithSettings().
    explicit SignInAppFixture(const QString& clientID = QStringLiteral("test-client-id"))
    {
        graphBaseURL = graph.baseURL() + QStringLiteral("/v1.0");
        storedSettings().set(QStringLiteral("outlookClientID"), clientID);
        storedSettings().set(QStringLiteral("outlookAuthority"), identity.baseURL());
        // The same answer serves the first sign-in and a later refresh, as the handler looks at
        // the path and not at the grant. "access-1" therefore marks any token that came from this
        // server.
        identity.setHandler([](const LoopbackHttpServer::Request& request) {
            if (request.target != "/common/oauth2/v2.0/token")
                return LoopbackHttpServer::Reply{404, "{}"};
            return LoopbackHttpServer::Reply{
                200, R"({"token_type":"Bearer","expires_in":3600,)"
                     R"("access_token":"access-1","refresh_token":"refresh-1"})"};
        });
        graph.setHandler([](const LoopbackHttpServer::Request& request) {
            // This has to be tested before the shorter "/v1.0/me", which is a prefix of it and
            // would answer with the profile instead of events.
            if (request.target.startsWith("/v1.0/me/calendarView"))
                return LoopbackHttpServer::Reply{200, R"({"value":[)" +
                                                          graphEvent(QStringLiteral("g1"),
                                                                     QStringLiteral("Outlook sync"),
                                                                     kStart.addSecs(4 * 60)) +
                                                          "]}"};
            // The profile, from which the signed-in address shown in Settings comes.
            if (request.target.startsWith("/v1.0/me"))
                return LoopbackHttpServer::Reply{200, R"({"mail":"ana@example.com"})"};
            return LoopbackHttpServer::Reply{404, "{}"};
        });
        // An hour away, so it shows up in the lists but raises no alert in the short time these
        // tests advance.
        writeCalendar(
            calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
            {{QStringLiteral("m1"), QStringLiteral("Local review"), kStart.addSecs(60 * 60)}});
    }

    // The controller needs a running application, and the view needs both, hence the order here.
    void startWithSettings()
    {
        start();
        controller = std::make_unique<SettingsController>(*app);
        prepareSettingsModule(*view.engine());
        // Initial properties are applied when the root object is created, so they must be set
        // before setSource().
        view.setInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(app.get())},
             {QStringLiteral("controller"), QVariant::fromValue(controller.get())}});
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(QUrl(QStringLiteral("qrc:/Tellwick/Settings/SettingsView.qml")));
        QVERIFY(view.status() == QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Brings up the tab with index 1, where the Outlook rows are. A QML function without
        // declared types takes its argument as a QVariant.
        QMetaObject::invokeMethod(view.rootObject(), "selectTab", Q_ARG(QVariant, 1));
    }

    QQuickItem* item(const char* name) const
    {
        return findItem(view.rootObject(), QLatin1String(name));
    }

    // Emits the button's signal instead of sending a mouse press. That would work on a hidden or
    // disabled button too, so both are checked first; otherwise a test could press what a user
    // cannot.
    void click(const char* name)
    {
        QQuickItem* button = item(name);
        QVERIFY2(button && button->isVisible() && button->isEnabled(), name);
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
    }

    // What the user's browser does after they sign in: back to the redirect address.
    void completeInBrowser()
    {
        // The address is opened some time after the click, so this waits for it. Exactly one page
        // may have been opened.
        QTRY_COMPARE(shell.opened.size(), 1);
        const QUrlQuery query(shell.opened.first().query());
        const QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri")));
        // Only the port is taken from redirect_uri, since that is where the application listens;
        // the host is written as the loopback address.
        QUrl back(QStringLiteral("http://127.0.0.1:%1/").arg(redirect.port()));
        // The state goes back unchanged, as an identity server would return it, so that the
        // application can match the answer to its request.
        back.setQuery(QStringLiteral("code=code-1&state=") +
                      query.queryItemValue(QStringLiteral("state")));
        QNetworkReply* reply = browser.get(QNetworkRequest(back));
        // The application answers from this same process, so the wait has to keep the event loop
        // running; a blocking wait would never end.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kSlowServiceWaitMs);
        reply->deleteLater();
    }

    // The ids in the monitor's order. With only the calendars folder being read, the list is
    // "eventkit" alone.
    QStringList monitoredSources() const
    {
        QStringList ids;
        for (const auto& p : app->eventMonitor().providers())
            ids << p->providerID();
        return ids;
    }
};

} // namespace

// Every test and table row builds its own fixture with its own servers, but the keyring outlives
// them, so init() empties it each time.
class TestOutlookSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // If this fails, Qt Test runs none of the tests, so init() does not clear items from a keyring
    // of another kind.
    void initTestCase() { QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("gnome-keyring")); }

    // Runs before each table row as well. Without it, the row that has no refresh token could find
    // the one an earlier row left behind.
    void init()
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("clear"), QStringLiteral("service"), kService});
        QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
    }

    void signingInFromTheSettingsWindowAlertsForOutlookMeetings()
    {
        SignInAppFixture f;
        f.startWithSettings();
        // Before the sign-in the Outlook source is not merely idle but absent from the monitor.
        QCOMPARE(f.monitoredSources(), QStringList{"eventkit"});
        QTRY_VERIFY(f.item("outlookSignInRow")->isVisible());
        QVERIFY(!f.item("outlookRow")->isVisible());
        QVERIFY(!f.item("outlookNotConfigured")->isVisible());
        QVERIFY(!f.item("outlookSigningIn")->isVisible());

        f.click("outlookSignIn");
        QTRY_VERIFY(f.item("outlookSigningIn")->isVisible());
        // The button stays disabled while the browser step is open, so a second click cannot start
        // another sign-in.
        QVERIFY(!f.item("outlookSignIn")->isEnabled());
        // value(0) gives an empty URL if nothing was opened, so the check fails instead of reading
        // past the end of the list.
        QVERIFY(f.shell.opened.value(0).toString().startsWith(
            f.identity.baseURL() + QStringLiteral("/common/oauth2/v2.0/authorize?")));
        f.completeInBrowser();

        // The preference marks the end of the sign-in. The checks on the source list and the
        // stored token do not wait again, so both must be in place by then.
        QTRY_VERIFY_WITH_TIMEOUT(f.app->preferences().outlookEnabled(), kSlowServiceWaitMs);
        QCOMPARE(f.monitoredSources(), (QStringList{"eventkit", "outlook"}));
        QTRY_VERIFY(f.item("outlookRow")->isVisible());
        QVERIFY(!f.item("outlookSignInRow")->isVisible());
        QCOMPARE(f.item("outlookEmail")->property("text").toString(),
                 QStringLiteral("ana@example.com"));
        QCOMPARE(storedItems().value(QStringLiteral("accessToken")), QByteArray("access-1"));

        f.nextPoll();
        // In order of start: 09:04 comes before 10:00, although the calendars folder was there
        // first.
        QCOMPARE(f.polledTitles(), (QStringList{"Outlook sync", "Local review"}));
        // Shows that the token from the identity server is the one sent to Graph.
        QCOMPARE(f.graph.requests().last().headers.value("authorization"),
                 QByteArray("Bearer access-1"));
        QCOMPARE(f.item("outlookStatusText")->property("text").toString(),
                 QStringLiteral("Connected"));

        // Alerts at its lead time (3 minutes before 09:04), and the panel lists it with
        // the calendars folder's meeting.
        QList<QDateTime> alerts;
        // The signal also comes when an alert closes, so only changes that leave an alert up are
        // counted.
        QObject::connect(f.app.get(), &AppState::activeAlertChanged, f.app.get(), [&] {
            if (f.app->activeAlert())
                alerts << f.clock.now();
        });
        f.advance(60);
        // The start is 240 seconds after kStart and the lead time 180, which leaves 60. Comparing
        // the whole list also rules out a second alert.
        QCOMPARE(alerts, QList<QDateTime>{kStart.addSecs(60)});
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Outlook sync"));
        QCOMPARE(f.refreshedTitles(), (QStringList{"Outlook sync", "Local review"}));
        prepareMenuBarModule(f.engine);
        std::unique_ptr<QQuickWindow> panel = f.showPanel();
        QVERIFY(panel);
        // Quick items get their layout in the polish step, so the rows are looked up after it.
        QVERIFY(QQuickTest::qWaitForPolish(panel.get()));
        QStringList listed;
        // Each event is found by its id and its title read from within that row, so the check
        // covers what the panel shows and not just the model.
        for (const CalendarEvent& event : f.app->upcomingEvents()) {
            QQuickItem* row =
                Fixture::findItem(panel->contentItem(), QStringLiteral("eventRow_") + event.id);
            QVERIFY2(row && row->isVisible(), qPrintable(event.id));
            listed << Fixture::findItem(row, QStringLiteral("title"))->property("text").toString();
        }
        QCOMPARE(listed, (QStringList{"Outlook sync", "Local review"}));
        panel.reset();

        // The token is in the keyring only, never in the settings file.
        QFile settings(f.dir.filePath(QStringLiteral("settings.json")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray text = settings.readAll();
        // Finding the flag proves that the file was already written after the sign-in; without
        // that, the missing tokens below would prove nothing.
        QVERIFY(text.contains("\"outlookEnabled\": true"));
        QVERIFY(!text.contains("access-1"));
        QVERIFY(!text.contains("refresh-1"));

        f.click("outlookSignOut");
        QTRY_VERIFY_WITH_TIMEOUT(!f.app->preferences().outlookEnabled(), kSlowServiceWaitMs);
        QCOMPARE(f.monitoredSources(), QStringList{"eventkit"});
        QVERIFY(storedItems().isEmpty());
        QTRY_VERIFY(f.item("outlookSignInRow")->isVisible());
        QVERIFY(!f.item("outlookRow")->isVisible());
        // Counts the requests so that the next poll can show that Graph is no longer asked at all,
        // not just that its events are hidden.
        const qsizetype requests = f.graph.requests().size();
        f.nextPoll();
        QCOMPARE(f.graph.requests().size(), requests);
        QCOMPARE(f.polledTitles(), QStringList{"Local review"});
    }

    // A start after signing in finds the items. A token near its end is refreshed before
    // the first fetch; one Graph refuses is refreshed and sent once more. A refresh the
    // identity platform refuses (or cannot make) signs out.
    void aStoredSignInIsRefreshedWhenNeeded_data()
    {
        QTest::addColumn<int>("minutesLeft");
        QTest::addColumn<bool>("graphRefusesIt");
        QTest::addColumn<bool>("withRefreshToken");
        QTest::addColumn<bool>("refreshRefused");
        // The bearer tokens Graph received, in order, repeats left out.
        QTest::addColumn<QByteArrayList>("sent");
        // With one minute left the token is replaced before it is used, so "old-access" never
        // reaches Graph. If that refresh is refused, as in the next row, Graph receives nothing.
        QTest::newRow("expiring, refreshed")
            << 1 << false << true << false << QByteArrayList{"access-1"};
        QTest::newRow("expiring, refresh refused")
            << 1 << false << true << true << QByteArrayList{};
        // With 120 minutes left the expiry gives no reason to refresh, so it is the 401 from Graph
        // that sets it off. Both tokens are seen, the old one first.
        QTest::newRow("refused by Graph, refreshed")
            << 120 << true << true << false << QByteArrayList{"old-access", "access-1"};
        QTest::newRow("refused by Graph, refresh refused")
            << 120 << true << true << true << QByteArrayList{"old-access"};
        QTest::newRow("refused by Graph, no refresh token")
            << 120 << true << false << false << QByteArrayList{"old-access"};
    }
    void aStoredSignInIsRefreshedWhenNeeded()
    {
        QFETCH(int, minutesLeft);
        QFETCH(bool, graphRefusesIt);
        QFETCH(bool, withRefreshToken);
        QFETCH(bool, refreshRefused);
        QFETCH(QByteArrayList, sent);
        // Counted from kStart, the time on the test's clock, and written in the format the
        // application uses for its own items.
        const QString expiry = OutlookDateTime::format(kStart.addSecs(minutesLeft * 60));
        Keychain::Changes items{{QStringLiteral("accessToken"), QByteArray("old-access")},
                                {QStringLiteral("userEmail"), QByteArray("ana@example.com")},
                                {QStringLiteral("tokenExpiration"), expiry.toLatin1()}};
        if (withRefreshToken)
            items.append({QStringLiteral("refreshToken"), QByteArray("refresh-1")});
        // Stored before the application starts, since it is the start that has to find them.
        QVERIFY(Keychain::write(kService, QStringLiteral("test"), items));
        SignInAppFixture f;
        // The standard OAuth answer for a refresh token that is no longer accepted.
        if (refreshRefused)
            f.identity.reply({400, R"({"error":"invalid_grant"})"});
        if (graphRefusesIt) {
            // Replaces the fixture's handler. The profile path gets a 404 here, so the address
            // checked at the end has to come from the stored item.
            f.graph.setHandler([](const LoopbackHttpServer::Request& request) {
                if (request.headers.value("authorization") == "Bearer old-access")
                    return LoopbackHttpServer::Reply{401, "{}"};
                if (request.target.startsWith("/v1.0/me/calendarView"))
                    return LoopbackHttpServer::Reply{
                        200, R"({"value":[)" +
                                 graphEvent(QStringLiteral("g1"), QStringLiteral("Outlook sync"),
                                            kStart.addSecs(4 * 60)) +
                                 "]}"};
                return LoopbackHttpServer::Reply{404, "{}"};
            });
        }
        // Keyring items alone are not the whole of a stored sign-in; the settings must also say
        // that Outlook is on, before the start.
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        f.startWithSettings();
        // The stored sign-in is still being loaded when start() returns, so polling waits until
        // that is over.
        QTRY_VERIFY_WITH_TIMEOUT(!f.app->isLoadingOutlookSource(), kSlowServiceWaitMs);
        f.nextPoll();
        // The second poll shows that the outcome lasts: a return to the old token would add a
        // third entry to the list below.
        f.nextPoll();

        QByteArrayList bearers;
        // mid(7) cuts off "Bearer ". Neighbouring repeats are dropped, so the number of requests
        // in a poll does not matter, but the order of the tokens does.
        for (const auto& request : f.graph.requests())
            if (bearers.isEmpty() ||
                bearers.last() != request.headers.value("authorization").mid(7))
                bearers << request.headers.value("authorization").mid(7);
        QCOMPARE(bearers, sent);
        // Both ways of failing end alike: source and items are gone, the row asks for a new
        // sign-in, and the calendars folder is still read.
        if (refreshRefused || !withRefreshToken) {
            QVERIFY(!f.app->preferences().outlookEnabled());
            QCOMPARE(f.monitoredSources(), QStringList{"eventkit"});
            QVERIFY(storedItems().isEmpty());
            QTRY_VERIFY(f.item("outlookSignInRow")->isVisible());
            QCOMPARE(f.item("outlookAuthError")->property("text").toString(),
                     QStringLiteral("Your session has expired. Please sign in again."));
            QCOMPARE(f.polledTitles(), QStringList{"Local review"});
            return;
        }
        // The new access token has to be saved as well as used, or the next start would begin with
        // the old one.
        QCOMPARE(storedItems().value(QStringLiteral("accessToken")), QByteArray("access-1"));
        QCOMPARE(storedItems().value(QStringLiteral("refreshToken")), QByteArray("refresh-1"));
        QCOMPARE(f.polledTitles(), (QStringList{"Outlook sync", "Local review"}));
        QCOMPARE(f.item("outlookEmail")->property("text").toString(),
                 QStringLiteral("ana@example.com"));
        QCOMPARE(f.item("outlookStatusText")->property("text").toString(),
                 QStringLiteral("Connected"));
    }

    void withoutAClientIDTheRowSaysHowToSetOne()
    {
        // The braces matter: with QString() this line would declare a function.
        SignInAppFixture f(QString{});
        f.startWithSettings();
        QTRY_VERIFY(f.item("outlookSignInRow")->isVisible());
        QVERIFY(f.item("outlookNotConfigured")->isVisible());
        // The text has to name the settings key, as that is what the user must set.
        QVERIFY(f.item("outlookNotConfigured")
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("outlookClientID")));
        QVERIFY(!f.item("outlookSignIn")->isVisible());
        // Calls the controller directly, past the hidden button: without a client ID no page may
        // open even then. Events are processed first so that a queued call would be noticed.
        f.controller->signInToOutlook();
        QCoreApplication::processEvents();
        QVERIFY(f.shell.opened.isEmpty());

        // Set at run time, the button comes.
        f.app->preferences().setOutlookClientID(QStringLiteral("test-client-id"));
        // The row follows the preference while the window is open; neither a restart nor a new
        // view is needed.
        QTRY_VERIFY(f.item("outlookSignIn")->isVisible());
        QVERIFY(!f.item("outlookNotConfigured")->isVisible());
    }
};

// Creates a GUI application, which the Settings window and the panel need.
QTEST_MAIN(TestOutlookSignIn)
#include "tst_outlooksignin.moc"
