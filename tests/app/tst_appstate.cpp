#include "app/AppState.h"
#include "alert/AlertModule.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/eventstore/SystemEventStore.h"

#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace tellwick;

namespace {

const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

QString icsTime(const QDateTime& t)
{
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

struct IcsEvent {
    IcsEvent(QString uid, QString title, QDateTime start, int minutes = 30,
             QString description = {})
        : uid(std::move(uid)), title(std::move(title)), start(std::move(start)),
          minutes(minutes), description(std::move(description))
    {
    }
    QString uid;
    QString title;
    QDateTime start;
    int minutes;
    QString description;
};

void writeCalendar(const QString& path, const QString& name, const QList<IcsEvent>& events)
{
    QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\n"
                                  "X-WR-CALNAME:%1\r\n")
                       .arg(name);
    for (const IcsEvent& e : events) {
        text += QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\n"
                               "DTSTART:%2\r\nDTEND:%3\r\nSUMMARY:%4\r\n")
                    .arg(e.uid, icsTime(e.start), icsTime(e.start.addSecs(e.minutes * 60)),
                         e.title);
        if (!e.description.isEmpty())
            text += QStringLiteral("DESCRIPTION:%1\r\n").arg(e.description);
        text += QStringLiteral("END:VEVENT\r\n");
    }
    text += QStringLiteral("END:VCALENDAR\r\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// The desktop as far as the application reaches it; links and activation are recorded
// instead of reaching the real desktop.
class RecordingShell : public LinuxDesktopShell {
public:
    using LinuxDesktopShell::LinuxDesktopShell;
    void openUrl(const QUrl& url) override { opened << url; }
    void activate() override { ++activations; }
    void showSettingsWindow() override { ++settingsRequests; }
    QList<QUrl> opened;
    int activations = 0;
    int settingsRequests = 0;
};

// A calendar store that the user refused access to.
class RefusingStore : public EventStore {
public:
    EventAuthorizationStatus authorizationStatus() const override
    {
        return EventAuthorizationStatus::denied;
    }
    void requestFullAccess(AccessCompletion completion) override { completion(false, {}); }
    QList<StoreCalendar> calendars() override { return {}; }
    QList<StoreEvent> events(const QDateTime&, const QDateTime&,
                             const QList<StoreCalendar>&) override
    {
        return {};
    }
};

// Captures standard output lines written while it lives.
class StdoutCapture {
public:
    StdoutCapture()
    {
        std::fflush(stdout);
        m_saved = dup(1);
        m_path = QDir::temp().filePath(QStringLiteral("tellwick-appstate-%1.out").arg(getpid()));
        FILE* f = std::fopen(qPrintable(m_path), "w");
        dup2(fileno(f), 1);
        std::fclose(f);
    }
    ~StdoutCapture() { restore(); }
    QString text()
    {
        restore();
        QFile f(m_path);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, 1);
        close(m_saved);
        m_saved = -1;
    }
    int m_saved = -1;
    QString m_path;
};

// One application over temporary folders, on the manual clock.
struct Fixture {
    QTemporaryDir dir;
    ManualClock clock{kStart};
    RecordingShell shell{QStringLiteral("tellwick-test")};
    std::unique_ptr<UserDefaults> defaults;
    QQmlEngine engine;
    std::unique_ptr<AppState> app;
    bool refuse = false;

    Fixture()
    {
        prepareAlertModule(engine);
        QDir().mkpath(calendars());
    }

    QString calendars() const { return dir.filePath(QStringLiteral("calendars")); }

    void start()
    {
        QDir().mkpath(calendars());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        const QString folder = calendars();
        const bool refusing = refuse;
        AppServices services{clock, shell, *defaults,
                             [folder, refusing]() -> std::shared_ptr<EventStore> {
                                 if (refusing)
                                     return std::make_shared<RefusingStore>();
                                 return SystemEventStore::create(folder, false);
                             },
                             AlertViewSource{[this] { return &engine; }, fullscreenAlertViewUrl()}};
        app = std::make_unique<AppState>(std::move(services));
        QTRY_VERIFY(app->hasStarted());
        settlePoll();
    }

    // Waits for the poll in flight (the store answers on a worker thread).
    void settlePoll()
    {
        QTRY_VERIFY(app->eventMonitor().lastFetchTime().isValid() &&
                    !app->eventMonitor().isPolling());
        ManualClock::drainQueuedCalls();
    }

    // Moves time in steps shorter than the poll interval, letting each poll finish as
    // it would in real time.
    void advance(double seconds)
    {
        while (seconds > 0) {
            const double step = std::min(seconds, 10.0);
            clock.advance(step);
            seconds -= step;
            settlePoll();
        }
    }

    QQuickItem* view() const { return app->alertManager().alertView(); }
};

} // namespace

class TestAppState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startUpListsTheDayAndAlertsAtTheLeadTime()
    {
        Fixture f;
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Planning"), kStart.addSecs(600)},
                       {QStringLiteral("m2"), QStringLiteral("Tomorrow"), kStart.addDays(2)}});
        f.start();

        QCOMPARE(f.app->providerStatuses().value(QStringLiteral("EventKit")),
                 ProviderStatus(ProviderStatus::connected));
        QCOMPARE(f.app->upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().first().title, QStringLiteral("Planning"));
        QCOMPARE(f.app->upcomingEvents().first().calendarName, QStringLiteral("Work"));

        // Lead time 3: the alert comes 7 minutes after start-up, not a second before.
        f.advance(7 * 60 - 1);
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().isShowingAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Planning"));
        QVERIFY(f.app->alertManager().isShowingAlert());
        QVERIFY(f.view());
    }

    void snoozeBringsTheAlertBackAndDismissEndsIt()
    {
        Fixture f;
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Review"), kStart.addSecs(20 * 60)}});
        f.start();
        // Ten minutes' lead, so that a five-minute snooze still ends before the start.
        f.app->preferences().setAlertMinutesBefore(10);
        f.advance(10 * 60);
        QVERIFY(f.app->activeAlert());

        QVERIFY(QMetaObject::invokeMethod(f.view(), "snooze", Q_ARG(int, 5)));
        ManualClock::drainQueuedCalls();
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().isShowingAlert());

        f.advance(5 * 60 - 1);
        QVERIFY(!f.app->activeAlert());
        f.advance(1);
        QVERIFY(f.app->activeAlert());

        QVERIFY(QMetaObject::invokeMethod(f.view(), "dismiss"));
        ManualClock::drainQueuedCalls();
        QVERIFY(!f.app->activeAlert());
        QVERIFY(f.app->eventMonitor().dismissedEventIDs.contains(f.app->upcomingEvents()[0].id));
        for (int i = 0; i < 10; ++i)
            f.advance(60);
        QVERIFY(!f.app->activeAlert());
        QVERIFY(!f.app->alertManager().isShowingAlert());
        QVERIFY(f.shell.opened.isEmpty());
    }

    void joinOpensExactlyTheMeetingLink()
    {
        Fixture f;
        const QString link = QStringLiteral("https://acme.zoom.us/j/123456789?pwd=Ab1");
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("m1"), QStringLiteral("Sync"), kStart.addSecs(4 * 60), 30,
                        QStringLiteral("Join: ") + link + QStringLiteral(" (Zoom)")}});
        f.start();
        f.advance(60);
        QVERIFY(f.app->activeAlert());
        QVERIFY(QMetaObject::invokeMethod(f.view(), "joinMeeting"));
        ManualClock::drainQueuedCalls();
        QCOMPARE(f.shell.opened, QList<QUrl>{QUrl(link)});
        QVERIFY(!f.app->activeAlert());
        const QString id = f.app->upcomingEvents()[0].id;
        QVERIFY(f.app->eventMonitor().dismissedEventIDs.contains(id));
        QVERIFY(f.app->eventMonitor().alertedEventIDs.contains(id));
    }

    void aReplacedAlertNeverReportsAndStaysAlerted()
    {
        Fixture f;
        writeCalendar(f.calendars() + QStringLiteral("/work.ics"), QStringLiteral("Work"),
                      {{QStringLiteral("a"), QStringLiteral("First"), kStart.addSecs(5 * 60)},
                       {QStringLiteral("b"), QStringLiteral("Second"), kStart.addSecs(8 * 60)}});
        f.start();
        f.advance(2 * 60);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("First"));
        const QString firstId = f.app->activeAlert()->id;
        f.advance(3 * 60);
        QVERIFY(f.app->activeAlert());
        QCOMPARE(f.app->activeAlert()->title, QStringLiteral("Second"));
        QVERIFY(f.app->eventMonitor().alertedEventIDs.contains(firstId));
        QVERIFY(!f.app->eventMonitor().dismissedEventIDs.contains(firstId));
        QVERIFY(QMetaObject::invokeMethod(f.view(), "dismiss"));
        ManualClock::drainQueuedCalls();
        for (int i = 0; i < 5; ++i)
            f.advance(60);
        QVERIFY(!f.app->activeAlert()); // the first one never came back
    }

    void settingsOpenOnlyAtTheFirstStart()
    {
        QTemporaryDir keep;
        const QString settings = keep.filePath(QStringLiteral("settings.json"));
        for (int run = 0; run < 2; ++run) {
            Fixture f;
            QDir().mkpath(f.calendars());
            if (run == 1)
                QVERIFY(QFile::copy(settings, f.dir.filePath(QStringLiteral("settings.json"))));
            f.start();
            QCOMPARE(f.shell.settingsRequests, run == 0 ? 1 : 0);
            QCOMPARE(f.shell.activations, run == 0 ? 1 : 0);
            QVERIFY(f.app->preferences().hasBeenLaunched());
            if (run == 0)
                QVERIFY(QFile::copy(f.dir.filePath(QStringLiteral("settings.json")), settings));
        }
    }

    void refusedAccessStillMonitorsAndLogsEachPoll()
    {
        StdoutCapture out;
        Fixture f;
        f.refuse = true;
        f.start();
        QCOMPARE(f.app->providerStatuses().value(QStringLiteral("EventKit")),
                 ProviderStatus(ProviderStatus::permissionDenied));
        QVERIFY(f.app->upcomingEvents().isEmpty());
        QVERIFY(f.app->eventMonitor().isRunning());
        f.advance(30);
        f.advance(30);
        const QString text = out.text();
        QCOMPARE(text.count(QStringLiteral("Error fetching from System Calendar: ")), 3);
        QVERIFY(!f.app->lastError()); // no refresh ran
    }

    void theMenuListChangesOnlyOnRefresh()
    {
        Fixture f;
        const QString path = f.calendars() + QStringLiteral("/work.ics");
        writeCalendar(path, QStringLiteral("Work"),
                      {{QStringLiteral("old"), QStringLiteral("Short"), kStart.addSecs(60), 2}});
        f.start();
        QCOMPARE(f.app->upcomingEvents().size(), 1);

        writeCalendar(path, QStringLiteral("Work"),
                      {{QStringLiteral("old"), QStringLiteral("Short"), kStart.addSecs(60), 2},
                       {QStringLiteral("new"), QStringLiteral("Added later"),
                        kStart.addSecs(30 * 60)}});
        // The file's time stamp may not move within one second; make the change visible.
        QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(5),
                                QFileDevice::FileModificationTime);
        f.advance(5 * 60); // polls ran; the short meeting has ended
        QCOMPARE(f.app->eventMonitor().upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().first().title, QStringLiteral("Short"));

        QSignalSpy changed(f.app.get(), &AppState::upcomingEventsChanged);
        f.app->requestRefresh();
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(f.app->upcomingEvents().size(), 1);
        QCOMPARE(f.app->upcomingEvents().first().title, QStringLiteral("Added later"));
    }
};

QTEST_MAIN(TestAppState)
#include "tst_appstate.moc"
