// What the store cannot read (a file that does not parse, the folder, the calendar
// service) shown where the user looks: the real Calendars tab and the real panel over
// the real application state and store, on the manual clock; and the desktop notification
// it sends, once per change, to a notification service on the test's private bus.
#include "../platform/StdoutCapture.h"
#include "../ui/QmlWarnings.h"
#include "AppFixture.h"
#include "common/Theme.h"
#include "menubar/MenuBarModule.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace apptest;
using namespace tellwick;

namespace {

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    return Fixture::findItem(root, name);
}

// QVERIFY returns from this helper only: a failed open marks the test failed, but the caller goes
// on to its next line. The file is flushed and closed when it leaves scope, so the bytes are on
// disk before the next poll.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Each value but none is a different thing to go wrong: one file, the folder itself (two ways) or
// the service.
enum class Breakage { none, brokenFile, folderIsFile, danglingFolder, serviceMissing };

// Breaks the fixture's store as the row says, before start-up.
void breakStore(Fixture& f, Breakage breakage)
{
    switch (breakage) {
    case Breakage::none:
        break;
    case Breakage::brokenFile:
        // The folder stays readable and so does work.ics beside it, so the problem belongs to one
        // calendar.
        writeFile(f.calendar(QStringLiteral("broken.ics")), "this is not a calendar\n");
        break;
    case Breakage::folderIsFile:
        // The folder has to go before a file can take its path; a work.ics written earlier goes
        // with it.
        QVERIFY(QDir(f.calendars()).removeRecursively());
        writeFile(f.calendars(), "a file where the folder should be\n");
        break;
    case Breakage::danglingFolder:
        QVERIFY(QDir(f.calendars()).removeRecursively());
        // The link sits at the folder's path and points to a name in the fixture's directory that
        // does not exist, so following it fails.
        QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("gone")), f.calendars()));
        break;
    case Breakage::serviceMissing:
        // The folder is left alone, so its calendars are still listed beside the service's
        // problem.
        f.withEds = true;
        break;
    }
}

// The desktop's notification service, on a connection of its own: records every Notify.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Outlives each test function, so a test that reads it clears it first.
    QStringList received; // "summary | body"

public Q_SLOTS:
    // The parameter and return types make up the D-Bus signature, so changing one would stop
    // callers' messages from matching this slot. The unused arguments have to stay for that
    // reason.
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout)
    {
        Q_UNUSED(appName);
        Q_UNUSED(replacesId);
        Q_UNUSED(appIcon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(expireTimeout);
        received << summary + QStringLiteral(" | ") + body;
        // The id is the list's new length: the first call gets 1, the second 2, and never 0.
        // Clearing the list starts again at 1.
        return uint(received.size());
    }
    // Also the harmless round trip that syncNotifications() makes.
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

} // namespace

// Lets the data tables carry the enum in their columns. The macro has to stand at global scope,
// hence outside the namespace above.
Q_DECLARE_METATYPE(Breakage)

class TestCalendarProblems : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;

private Q_SLOTS:
    void initTestCase();
    // Runs after every data row as well as every plain test, so a QML warning is charged to the
    // row that caused it.
    void cleanup() { QML_VERIFY_NO_WARNINGS(); }

    void shownInCalendarsTab_data();
    void shownInCalendarsTab();
    void shownInPanel_data();
    void shownInPanel();
    void goneOnceReadable();
    void notifiedOncePerChange();
    void notifiedServiceMissing();

private:
    // Registers the notification service on the private bus.
    void serveNotifications();
    // Returns once the service has handled every message the application sent before.
    void syncNotifications();

    std::unique_ptr<QDBusConnection> serviceBus;
    // Lives on the test's thread, so its slots run only while that thread's event loop is
    // spinning.
    NotificationService service;
};

void TestCalendarProblems::serveNotifications()
{
    // Both notification tests call this. Registering an object again on a path already taken
    // returns false, which would fail the second of them.
    if (serviceBus)
        return;
    serviceBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("notification-service")));
    QVERIFY(serviceBus->isConnected());
    // The object is registered before the name is claimed, so nobody can find the name on the bus
    // with nothing behind it.
    QVERIFY(serviceBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
}

void TestCalendarProblems::syncNotifications()
{
    // Messages of one sender arrive in order, and the service answers in order.
    QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities")));
    // Has to spin the event loop while it waits: the service answers on this same thread, so a
    // blocking wait would hold up the very reply it waits for.
    QTRY_VERIFY(call.isFinished());
    QVERIFY(!call.isError());
}

void TestCalendarProblems::initTestCase()
{
    QmlWarnings::install();
    QVERIFY(home.isValid());
    // Set before the first fixture is made, so what is looked up under the user's configuration
    // and data folders lands in the temporary one.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
}

void TestCalendarProblems::shownInCalendarsTab_data()
{
    QTest::addColumn<Breakage>("breakage");
    // The row that says it: a calendar's ("calendar_<id>") or one under the list.
    QTest::addColumn<QString>("row");
    // Compared as a prefix of the label's text, whereas the status below has to match in full.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("status");

    QTest::newRow("file that does not parse")
        << Breakage::brokenFile << QStringLiteral("calendar_ics:broken.ics")
        << QStringLiteral("Cannot be read: not an iCalendar file")
        << QStringLiteral("broken: Cannot be read: not an iCalendar file");
    // For the two folder rows the reason carries the system's error text, while the status line
    // shows one general text for both.
    QTest::newRow("a file in place of the folder")
        << Breakage::folderIsFile << QStringLiteral("storeProblem_0")
        << QStringLiteral("Cannot be read: Not a directory") << QStringLiteral("Permission Denied");
    QTest::newRow("folder behind a dangling link")
        << Breakage::danglingFolder << QStringLiteral("storeProblem_0")
        << QStringLiteral("Cannot be read: No such file or directory")
        << QStringLiteral("Permission Denied");
    QTest::newRow("Evolution Data Server not running")
        << Breakage::serviceMissing << QStringLiteral("storeProblem_0")
        << QStringLiteral("Evolution Data Server is not running")
        << QStringLiteral("Evolution Data Server is not running");
}

void TestCalendarProblems::shownInCalendarsTab()
{
    QFETCH(Breakage, breakage);
    QFETCH(QString, row);
    QFETCH(QString, reason);
    QFETCH(QString, status);
    StdoutCapture quiet; // the store's own lines about what it skips
    Fixture f;
    // Written before the store is broken: the file and service rows keep it as a readable
    // neighbour, the two folder rows delete it.
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {});
    breakStore(f, breakage);
    f.start();
    tellwick::prepareSettingsModule(f.engine);
    SettingsController controller(*f.app);
    std::unique_ptr<QQuickWindow> window = f.showSettings(controller);
    QVERIFY(window);
    QQuickItem* root = window->contentItem();
    QQuickItem* tabButton = findItem(root, QStringLiteral("tab_calendars"));
    QVERIFY(tabButton);
    // The tab's position is only right once the layout is done; an earlier click could land
    // elsewhere.
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      tabButton->mapToScene(tabButton->boundingRect().center()).toPoint());
    QQuickItem* page = findItem(root, QStringLiteral("calendarsTab"));
    QVERIFY(page && page->isVisible());
    // The list may fill after the click. The two folder rows have no calendar left to list, so
    // they do not wait for one.
    QTRY_VERIFY(controller.availableCalendars()->count() > 0 ||
                breakage == Breakage::folderIsFile || breakage == Breakage::danglingFolder);

    QQuickItem* shown = nullptr;
    // Looks the item up afresh at each try, as it may not exist yet, and leaves the one found in
    // shown for the checks below.
    QTRY_VERIFY((shown = findItem(page, row)) && shown->isVisible());
    // A calendar's own row and a row under the list name their reason labels differently.
    QQuickItem* label =
        findItem(shown, row.startsWith(u"calendar_") ? QStringLiteral("calendarProblem")
                                                     : QStringLiteral("storeProblemReason"));
    QVERIFY(label && label->isVisible());
    QVERIFY2(label->property("text").toString().startsWith(reason),
             qPrintable(label->property("text").toString()));
    QCOMPARE(findItem(page, QStringLiteral("statusLabel"))->property("text").toString(), status);
    // The readable calendar beside it says nothing.
    if (QQuickItem* work = findItem(page, QStringLiteral("calendar_ics:work.ics")))
        QVERIFY(!findItem(work, QStringLiteral("calendarProblem"))->isVisible());
    window.reset();
}

void TestCalendarProblems::shownInPanel_data()
{
    QTest::addColumn<Breakage>("breakage");
    QTest::addColumn<QColor>("dot");
    QTest::addColumn<QString>("statusRow"); // empty: no row

    QTest::newRow("all readable") << Breakage::none << Theme::tintGreen() << QString();
    QTest::newRow("file that does not parse")
        << Breakage::brokenFile << Theme::tintOrange()
        << QStringLiteral("broken: Cannot be read: not an iCalendar file");
    // Red goes without a status row here, though the Calendars tab gives a reason for the same
    // breakage.
    QTest::newRow("a file in place of the folder")
        << Breakage::folderIsFile << Theme::tintRed() << QString();
    QTest::newRow("Evolution Data Server not running")
        << Breakage::serviceMissing << Theme::tintOrange()
        << QStringLiteral("Evolution Data Server is not running");
}

void TestCalendarProblems::shownInPanel()
{
    QFETCH(Breakage, breakage);
    QFETCH(QColor, dot);
    QFETCH(QString, statusRow);
    StdoutCapture quiet;
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {});
    breakStore(f, breakage);
    f.start();
    tellwick::prepareMenuBarModule(f.engine);
    std::unique_ptr<QQuickWindow> panel = f.showPanel();
    QVERIFY(panel);
    QQuickItem* root = panel->contentItem();
    QCOMPARE(findItem(root, QStringLiteral("statusDot"))->property("color").value<QColor>(), dot);
    QQuickItem* row = findItem(root, QStringLiteral("statusRow"));
    QVERIFY(row);
    QCOMPARE(row->isVisible(), !statusRow.isEmpty());
    // The text of a hidden row is not checked.
    if (!statusRow.isEmpty())
        QCOMPARE(row->property("text").toString(), statusRow);
    panel.reset();
}

// A file put right is readable again at the next poll: the problem and the colour go.
void TestCalendarProblems::goneOnceReadable()
{
    StdoutCapture quiet;
    Fixture f;
    breakStore(f, Breakage::brokenFile);
    f.start();
    // Read without waiting, so start() has to return with the first poll done. One bad file is
    // enough for the error status.
    QCOMPARE(f.app->eventKitStatus(), ProviderStatus::error);
    QCOMPARE(f.app->calendarProblemsModel()->count(), 1);
    QCOMPARE(f.app->calendarProblemsModel()->problems().first().path,
             f.calendar(QStringLiteral("broken.ics")));

    writeCalendar(f.calendar(QStringLiteral("broken.ics")), QStringLiteral("Fixed"), {});
    f.nextPoll();
    QCOMPARE(f.app->calendarProblemsModel()->count(), 0);
    QCOMPARE(f.app->eventKitStatus(), ProviderStatus::connected);
}

// A file that stops being readable is told once, not at every poll; put right and broken
// again, it is told again.
void TestCalendarProblems::notifiedOncePerChange()
{
    serveNotifications();
    // The service is shared with the other notification test, whose entries would otherwise be
    // counted here.
    service.received.clear();
    StdoutCapture quiet;
    Fixture f;
    f.shell.sendNotifications = true;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {});
    f.start();
    // Without this an empty list could just mean that a message is still on its way.
    syncNotifications();
    QCOMPARE(service.received, QStringList());

    const QString broken = f.calendar(QStringLiteral("work.ics"));
    writeFile(broken, "BEGIN:nothing\n");
    f.nextPoll();
    syncNotifications();
    // The calendar was called "Work" while it could be read; the message has "work", after the
    // file work.ics.
    const QString told =
        QStringLiteral("A calendar cannot be read | work: Cannot be read: not an iCalendar file");
    QCOMPARE(service.received, QStringList{told});

    f.nextPoll();
    f.nextPoll();
    syncNotifications();
    QCOMPARE(service.received, QStringList{told});

    // Recovery is silent: the list keeps its one entry, but the next failure counts as new.
    writeCalendar(broken, QStringLiteral("Work"), {});
    f.nextPoll();
    syncNotifications();
    QCOMPARE(service.received, QStringList{told});

    writeFile(broken, "BEGIN:nothing again\n");
    f.nextPoll();
    syncNotifications();
    // The outer parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(service.received, (QStringList{told, told}));
}

void TestCalendarProblems::notifiedServiceMissing()
{
    serveNotifications();
    service.received.clear();
    StdoutCapture quiet;
    Fixture f;
    f.shell.sendNotifications = true;
    f.withEds = true;
    f.start();
    // The service is missing from the start, so one more poll shows that the message is not
    // repeated: start-up and this poll together give exactly one entry.
    f.nextPoll();
    syncNotifications();
    QCOMPARE(service.received,
             QStringList{QStringLiteral(
                 "A calendar cannot be read | Evolution Data Server is not running")});
}

QTEST_MAIN(TestCalendarProblems)
#include "tst_calendarproblems.moc"
