// The Outlook source beside the system source: registered while outlookEnabled is on and
// the keyring (GNOME Keyring on a private bus) holds an access token; its Graph calendar
// view is a loopback HTTP server.
#include "AppFixture.h"

#include "../sources/LoopbackHttpServer.h"
#include "model/ClockTime.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"
#include "sources/OutlookAuthService.h"
#include "sources/OutlookCalendarProvider.h"

#include <QProcess>
#include <QQuickView>

using namespace apptest;
using namespace tellwick;

namespace {

// storeToken() puts this value into the keyring and the first test looks for it again behind
// "Bearer ", so a match shows that it went from keyring to request unchanged.
const QString kToken = QStringLiteral("eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9.test-token");

// Runs secret-tool to its end and expects exit code 0. A failing QVERIFY or QCOMPARE in here
// returns from this helper alone: the test is marked as failed, but its caller still goes on to
// the next statement.
void secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    QVERIFY(tool.waitForStarted(kSlowServiceWaitMs));
    tool.write(input);
    // "store" reads the secret from standard input until end of file. Without closing the channel
    // the tool would keep waiting and waitForFinished() would time out.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
    QCOMPARE(tool.exitCode(), 0);
}

// The service and account attributes are the key of the entry and come from OutlookAuthService's
// own constants, so that store and lookup cannot drift apart. The label is display text and plays
// no part in the match.
void storeToken(const QString& token)
{
    secretTool({QStringLiteral("store"), QStringLiteral("--label=Tellwick test"),
                QStringLiteral("service"), QLatin1String(OutlookAuthService::keychainServiceName),
                QStringLiteral("account"), QLatin1String(OutlookAuthService::accessTokenKey)},
               token.toUtf8());
}

// Builds one event of Graph's JSON, ending 30 minutes after its start: 09:04 gives an end of
// 09:34. The id and subject go in without JSON escaping, so they must hold no quotes or
// backslashes.
QByteArray graphEvent(const QString& id, const QString& subject, const QDateTime& start)
{
    const auto iso = [](const QDateTime& t) { return t.toUTC().toString(Qt::ISODate); };
    // The four-argument arg() fills the places in one pass, so a "%3" inside a subject would not
    // be taken for a place of its own.
    return QStringLiteral(R"({"id":"%1","subject":"%2","isAllDay":false,)"
                          R"("start":{"dateTime":"%3","timeZone":"UTC"},)"
                          R"("end":{"dateTime":"%4","timeZone":"UTC"}})")
        .arg(id, subject, iso(start), iso(start.addSecs(30 * 60)))
        .toUtf8();
}

// Wraps events in the list object that Graph answers with. An empty array gives {"value":[]}, a
// successful answer without meetings; several events would have to come already joined by commas.
LoopbackHttpServer::Reply calendarView(const QByteArray& events)
{
    return {200, QByteArray(R"({"value":[)") + events + "]}"};
}

// Start-up is left to the test, so that it can still change the settings, the keyring or the
// server's reply before the application first sees them.
struct OutlookFixture : Fixture {
    LoopbackHttpServer graph;
    OutlookFixture()
    {
        graphBaseURL = graph.baseURL();
        // With the lead time of 3 minutes, a meeting at start + 4 min is due to alert at start + 1
        // min. The local one at start + 60 min stays quiet throughout these tests, so an early
        // alert can be told apart by its source.
        graph.reply(calendarView(graphEvent(QStringLiteral("g1"), QStringLiteral("Outlook sync"),
                                            kStart.addSecs(4 * 60))));
        writeCalendar(
            calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
            {{QStringLiteral("m1"), QStringLiteral("Local review"), kStart.addSecs(60 * 60)}});
    }
    // The token lookup runs asynchronously, so the first poll may go out before the Outlook source
    // is registered. Waiting for the lookup and then polling once more makes sure that the checks
    // see a poll with the final set of sources.
    void startAndSettle()
    {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!app->isLoadingOutlookSource(), kSlowServiceWaitMs);
        nextPoll();
    }
    // Keeps the monitor's own order, and the callers compare whole lists: the system source has to
    // come before Outlook.
    QStringList monitoredSources() const
    {
        QStringList ids;
        for (const auto& p : app->eventMonitor().providers())
            ids << p->providerID();
        return ids;
    }
    // An absent entry becomes nullopt, so that "not registered" stays distinct from whatever
    // status a registered source has. The map's key is "Outlook", while the provider ID in
    // monitoredSources() is "outlook".
    std::optional<ProviderStatus> outlookStatus() const
    {
        const auto& statuses = app->providerStatuses();
        const auto it = statuses.constFind(QStringLiteral("Outlook"));
        return it == statuses.cend() ? std::nullopt : std::optional<ProviderStatus>(*it);
    }
};

} // namespace

class TestOutlookSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // When this fails, Qt Test skips the test functions, so init() and storeToken() do not clear
    // or write entries in a session that was not set up for these tests.
    void initTestCase() { QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("gnome-keyring")); }

    // Runs before each test function and each data row, so a token stored by one does not decide
    // the outcome of the next. The exit code is left unchecked, which is why secretTool() is not
    // used here.
    void init()
    {
        // Fails when there is nothing to clear.
        QProcess tool;
        // Without an account attribute the match covers the whole service, not just the access
        // token.
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("clear"), QStringLiteral("service"),
                    QLatin1String(OutlookAuthService::keychainServiceName)});
        QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
    }

    void enabledWithATokenItsMeetingsAlert()
    {
        // Token and setting are both in place before start-up, so this covers registration at
        // launch; switchingItAtRunTimeUpdatesTheMonitoredSources() covers the later switch.
        storeToken(kToken);
        OutlookFixture f;
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        f.startAndSettle();

        QCOMPARE(f.monitoredSources(), (QStringList{"eventkit", "outlook"}));
        QCOMPARE(f.outlookStatus(), ProviderStatus(ProviderStatus::connected));
        // The titles come in order of start time, not of source: Outlook's meeting at 4 minutes
        // precedes the local one at 60, although its source is second in the list above.
        QCOMPARE(f.polledTitles(), (QStringList{"Outlook sync", "Local review"}));
        QVERIFY(!f.graph.requests().isEmpty());
        QCOMPARE(f.graph.requests().last().headers.value("authorization"),
                 "Bearer " + kToken.toUtf8());

        // The alert is due 60 s after start-up, so another 60 s reach it however much time the
        // settling poll has already used.
        f.advance(60);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Outlook sync"));
        // Graph's id "g1" carries the source's prefix inside the application, so a test that looks
        // for the bare id would find nothing.
        QCOMPARE(f.app->activeAlert()->id, QStringLiteral("outlook_g1"));
        // The menu lists both sources at its next refresh.
        QCOMPARE(f.refreshedTitles(), (QStringList{"Outlook sync", "Local review"}));
    }

    // The fourth combination, switched on with a token, is enabledWithATokenItsMeetingsAlert().
    void offOrWithoutATokenItIsNotRegistered_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("token");
        QTest::newRow("on, no token in the keyring") << true << false;
        QTest::newRow("off, a token in the keyring") << false << true;
        QTest::newRow("fresh settings") << false << false;
    }
    void offOrWithoutATokenItIsNotRegistered()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, token);
        if (token)
            storeToken(kToken);
        OutlookFixture f;
        // With enabled false nothing is written, so those rows check the default of the setting
        // rather than a stored false.
        if (enabled)
            f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        f.startAndSettle();
        // One poll more than startAndSettle() makes, so that a source registered late would still
        // show up in the checks below.
        f.nextPoll();
        QCOMPARE(f.monitoredSources(), QStringList{"eventkit"});
        QCOMPARE(f.app->calendarProviders().size(), 1);
        QVERIFY(!f.outlookStatus());
        QVERIFY(!f.app->outlookSource());
        // A source left out of the monitor's list could still have called the server, for instance
        // to try the token; an empty request log rules that out.
        QVERIFY(f.graph.requests().isEmpty());
        QCOMPARE(f.polledTitles(), QStringList{"Local review"});
    }

    void switchingItAtRunTimeUpdatesTheMonitoredSources()
    {
        storeToken(kToken);
        OutlookFixture f;
        f.startAndSettle();
        // The baseline: the token is already there, so the setting alone accounts for the change
        // that follows.
        QCOMPARE(f.monitoredSources(), QStringList{"eventkit"});

        f.app->preferences().setOutlookEnabled(true);
        // Switching on has to look up the token first, so the new source appears after a wait.
        // Switching off below is checked at once, with no wait and no poll.
        QTRY_VERIFY_WITH_TIMEOUT(!f.app->isLoadingOutlookSource(), kSlowServiceWaitMs);
        QCOMPARE(f.monitoredSources(), (QStringList{"eventkit", "outlook"}));
        f.nextPoll();
        QCOMPARE(f.polledTitles(), (QStringList{"Outlook sync", "Local review"}));

        f.app->preferences().setOutlookEnabled(false);
        QCOMPARE(f.monitoredSources(), QStringList{"eventkit"});
        QVERIFY(!f.outlookStatus());
        // The server's log keeps growing over the test, so "no more calls" means the same count
        // before and after a poll.
        const qsizetype requests = f.graph.requests().size();
        f.nextPoll();
        QCOMPARE(f.graph.requests().size(), requests);
        // Events of a source that is switched off go away, unlike those of a source whose poll
        // fails, which aFailingPollBecomesItsErrorStatus() expects to stay.
        QCOMPARE(f.polledTitles(), QStringList{"Local review"});
    }

    void aFailingPollBecomesItsErrorStatus_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QString>("description");
        // A 401 asks the sign-in for a new token: tst_outlooksignin.
        QTest::newRow("access denied") << 403 << "Access to calendar was denied.";
        QTest::newRow("server error") << 500 << "Received invalid response from calendar service.";
    }
    void aFailingPollBecomesItsErrorStatus()
    {
        QFETCH(int, httpStatus);
        QFETCH(QString, description);
        storeToken(kToken);
        OutlookFixture f;
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        f.startAndSettle();
        // A good poll has to come first: it fetches the meeting that must outlive the failure.
        QCOMPARE(f.outlookStatus(), ProviderStatus(ProviderStatus::connected));

        // Both rows send the same body, so the HTTP status alone accounts for the different
        // descriptions.
        f.graph.reply({httpStatus, QByteArray("{}")});
        f.nextPoll();
        QCOMPARE(f.outlookStatus(), ProviderStatus::makeError(description));
        // The system source goes on; its status is its own. The failed source's events
        // stay as last fetched, so its alerts still come.
        QCOMPARE(f.polledTitles(), (QStringList{"Outlook sync", "Local review"}));
        QCOMPARE(f.app->providerStatuses().value(QStringLiteral("EventKit")),
                 ProviderStatus(ProviderStatus::connected));

        // An empty list is still a success and must clear the error; recovery does not depend on
        // events coming back.
        f.graph.reply(calendarView(QByteArray()));
        f.nextPoll();
        QCOMPARE(f.outlookStatus(), ProviderStatus(ProviderStatus::connected));
    }

    // A Graph server that takes the request and never answers, or answers a byte now and
    // then: the calendars folder's meeting alerts on time and Outlook is reported late.
    void aStalledServerDelaysNoOtherSource_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("never answers") << false;
        QTest::newRow("trickles") << true;
    }
    void aStalledServerDelaysNoOtherSource()
    {
        QFETCH(bool, trickle);
        storeToken(kToken);
        OutlookFixture f;
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        // With no Outlook meetings, the standup written below is the one meeting that comes due,
        // so the list of alert times can be compared exactly.
        f.graph.reply(calendarView(QByteArray()));
        f.startAndSettle();
        QCOMPARE(f.monitoredSources(), (QStringList{"eventkit", "outlook"}));
        // The server stalls from here on. Start-up needed a normal answer first, so that the
        // source is registered and has no request open when the measured poll begins.
        f.graph.reply({200, {}, true, true});

        // Due 5 s after the next poll (lead time 3 minutes).
        const QDateTime nextPoll = f.app->eventMonitor().lastFetchTime().addSecs(30);
        const QDateTime due = nextPoll.addSecs(5);
        writeCalendar(f.calendar(QStringLiteral("standup.ics")), QStringLiteral("Team"),
                      {{QStringLiteral("m2"), QStringLiteral("Standup"), due.addSecs(3 * 60)}});
        QList<QDateTime> alerts;
        // The signal also comes when an alert goes away, hence the check. Times are read from the
        // manual clock, so they can be compared to the second whatever the real run time.
        QObject::connect(f.app.get(), &AppState::activeAlertChanged, f.app.get(), [&] {
            if (f.app->activeAlert())
                alerts << f.clock.now();
        });

        const qsizetype before = f.graph.requests().size();
        f.clock.advanceTo(nextPoll);
        QTRY_COMPARE(f.graph.requests().size(), before + 1);
        // The standup shows up while the Outlook request is still open, which proves that a poll's
        // results are not held back until the slowest source has answered.
        QTRY_VERIFY(f.polledTitles().contains(QStringLiteral("Standup")));
        f.clock.advance(5);
        QTRY_COMPARE(alerts, QList<QDateTime>{due});

        // The Outlook request gives up a minute after it was sent, whatever trickles in.
        QTRY_VERIFY(f.graph.heldConnection());
        QTcpSocket* held = f.graph.heldConnection();
        // The header promises 100000 bytes, so the few sent here never complete the body. Each
        // later space counts as traffic and would keep an inactivity timeout from firing; a limit
        // on the total time still ends the request.
        if (trickle)
            held->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n{");
        // The clock stands 5 s after the request here. Ten rounds (s = 5 to 50) of 5 s each bring
        // it to 55 s, just short of the limit.
        for (int s = 5; s < 55; s += 5) { // up to 55 s after the request
            if (trickle && held && held->state() == QAbstractSocket::ConnectedState)
                held->write(" ");
            // The sockets are real while the clock is manual: the bytes must be delivered before
            // simulated time moves on, and calls queued by the move are run before the status is
            // read.
            QCoreApplication::processEvents();
            f.clock.advance(5);
            ManualClock::drainQueuedCalls();
            QVERIFY(!f.outlookStatus() || f.outlookStatus()->kind() == ProviderStatus::connected);
        }
        // The 30 s poll interval has passed once more during the loop, so a second request would
        // have been counted by now.
        QCOMPARE(f.graph.requests().size(), before + 1); // one fetch at a time per source
        // 5 + 50 + 5 = 60 s since the request was sent, the point at which it gives up.
        f.clock.advance(5);
        QTRY_COMPARE(f.outlookStatus(),
                     std::optional(ProviderStatus::makeError("The request timed out.")));
        QCOMPARE(f.app->providerStatuses().value(QStringLiteral("EventKit")),
                 ProviderStatus(ProviderStatus::connected));
        QCOMPARE(alerts, QList<QDateTime>{due});

        // The server answers again: no fetch is left waiting on it when the test ends.
        f.graph.reply(calendarView(QByteArray()));
        f.nextPoll();
        QTRY_COMPARE(f.outlookStatus(), std::optional(ProviderStatus(ProviderStatus::connected)));
    }

    // Graph says 429 with Retry-After: the status says until when, no poll calls Graph
    // before then, and the events fetched before stay.
    void aThrottledSourceWaitsAndSaysSo()
    {
        storeToken(kToken);
        OutlookFixture f;
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        f.startAndSettle();
        QCOMPARE(f.outlookStatus(), ProviderStatus(ProviderStatus::connected));

        f.graph.reply(
            {429, R"({"error":{"code":"TooManyRequests"}})", true, false, "Retry-After: 120\r\n"});
        f.nextPoll();
        const qsizetype throttledAt = f.graph.requests().size();
        const QDateTime until = f.app->outlookSource()->throttledUntil();
        QVERIFY(until.isValid());
        // A wait of more than 90 s spans several polls at the 30 s interval, so the unchanged
        // request count below means polls that were held back. The bound is below 120 because the
        // clock may have moved since the answer.
        QVERIFY(f.clock.now().secsTo(until) > 90);
        const auto waiting = ProviderStatus::makeError(
            QStringLiteral("Outlook asked to wait: next try at ") + shortClockTime(until) + u'.');
        QCOMPARE(f.outlookStatus(), std::optional(waiting));

        // The server would answer normally from now on, so the client's own waiting is the one
        // thing that can keep the count still.
        f.graph.reply(calendarView(graphEvent(QStringLiteral("g1"), QStringLiteral("Outlook sync"),
                                              kStart.addSecs(4 * 60))));
        // Stops one second before the wait ends: with 120 s left, the clock moves by 119.
        f.advance(double(f.clock.now().secsTo(until)) - 1);
        QCOMPARE(f.graph.requests().size(), throttledAt);
        QCOMPARE(f.outlookStatus(), std::optional(waiting));
        QCOMPARE(f.polledTitles(), (QStringList{"Outlook sync", "Local review"}));

        // The first poll at or after that instant calls Graph again.
        for (int polls = 0; polls < 2 && f.graph.requests().size() == throttledAt; ++polls)
            f.nextPoll();
        QCOMPARE(f.graph.requests().size(), throttledAt + 1);
        QVERIFY(f.app->eventMonitor().lastFetchTime() >= until);
        QCOMPARE(f.outlookStatus(), std::optional(ProviderStatus(ProviderStatus::connected)));
    }

    void theAllDaySwitchReachesItToo()
    {
        storeToken(kToken);
        OutlookFixture f;
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        QByteArray allDay = graphEvent(QStringLiteral("g2"), QStringLiteral("Offsite"),
                                       QDateTime(QDate(2026, 3, 3), QTime(0, 0), Qt::UTC));
        // This depends on the exact text that graphEvent() writes. If the spacing there changed,
        // nothing would be replaced, the event would stay a timed one and the first title check
        // would fail.
        allDay.replace(R"("isAllDay":false)", R"("isAllDay":true)");
        f.graph.reply(calendarView(allDay));
        f.startAndSettle();
        QCOMPARE(f.polledTitles(), QStringList{"Local review"});
        // The switch is checked after another poll. Offsite then comes last, as it starts on the
        // day after the local meeting.
        f.app->preferences().setIncludeAllDayEvents(true);
        f.nextPoll();
        QCOMPARE(f.polledTitles(), (QStringList{"Local review", "Offsite"}));
    }

    void theCalendarsTabShowsItsStatus()
    {
        storeToken(kToken);
        OutlookFixture f;
        f.storedSettings().set(QStringLiteral("outlookEnabled"), true);
        // Set before start-up, so the first poll already fails: a source that has never connected
        // must still get its row.
        f.graph.reply({403, QByteArray("{}")});
        f.startAndSettle();

        // The view's QML holds plain pointers to the controller and the application, so both are
        // declared before the view and outlive it.
        SettingsController controller(*f.app);
        QQuickView view;
        prepareSettingsModule(*view.engine());
        // Initial properties are applied while the root object is created, so they have to be set
        // before setSource().
        view.setInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(f.app.get())},
             {QStringLiteral("controller"), QVariant::fromValue(&controller)}});
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        view.setSource(QUrl(QStringLiteral("qrc:/Tellwick/Settings/SettingsView.qml")));
        QVERIFY(view.status() == QQuickView::Ready);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // A function written in QML takes its untyped parameters as QVariant, so the argument must
        // be passed as one for the call to be found.
        QMetaObject::invokeMethod(view.rootObject(), "selectTab", Q_ARG(QVariant, 1));
        const auto item = [&view](const char* name) {
            return Fixture::findItem(view.rootObject(), QLatin1String(name));
        };
        QVERIFY(item("outlookRow"));
        QTRY_VERIFY(item("outlookRow")->isVisible());
        QCOMPARE(item("outlookStatusText")->property("text").toString(),
                 QStringLiteral("Access to calendar was denied."));
        QCOMPARE(item("outlookStatusIcon")->property("symbol").toString(),
                 QStringLiteral("exclamationmark.circle.fill"));
        // The system source's row keeps its own status.
        QCOMPARE(item("statusText")->property("text").toString(), QStringLiteral("Connected"));

        f.graph.reply(calendarView(QByteArray()));
        f.nextPoll();
        QCOMPARE(item("outlookStatusText")->property("text").toString(),
                 QStringLiteral("Connected"));

        f.app->preferences().setOutlookEnabled(false);
        // The row is hidden, not destroyed: the lookup still has to find it, or this line would
        // dereference null.
        QTRY_VERIFY(!item("outlookRow")->isVisible());
    }
};

QTEST_MAIN(TestOutlookSource)
#include "tst_outlooksource.moc"
