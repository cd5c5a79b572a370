// The Calendars tab over the real desktop calendar service (Evolution Data Server on a
// private bus) and the calendar folder: each calendar listed under its source, the
// service's under "System Calendar", the folder's under "Calendar folder" with its path.
#include "AppFixture.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"

#include "../platform/StdoutCapture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

using namespace apptest;
using namespace tellwick;

class TestCalendarGroups : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groupedBySource();
};

void TestCalendarGroups::groupedBySource()
{
    StdoutCapture quiet;
    Fixture f;
    f.withEds = true;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {});
    f.start();
    prepareSettingsModule(f.engine);
    SettingsController controller(*f.app);
    std::unique_ptr<QQuickWindow> window = f.showSettings(controller);
    QVERIFY(window);
    QQuickItem* root = window->contentItem();
    QQuickItem* tab = Fixture::findItem(root, QStringLiteral("tab_calendars"));
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      tab->mapToScene(tab->boundingRect().center()).toPoint());
    // The service's own calendar (a fresh account has "Personal") and the folder's file.
    QTRY_VERIFY(controller.availableCalendars()->systemCount() >= 1);
    QCOMPARE(controller.availableCalendars()->folderCount(), 1);
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QQuickItem* page = Fixture::findItem(root, QStringLiteral("calendarsTab"));

    QQuickItem* system = Fixture::findItem(page, QStringLiteral("systemGroup"));
    QQuickItem* folder = Fixture::findItem(page, QStringLiteral("folderGroup"));
    QVERIFY(system && system->isVisible() && folder && folder->isVisible());
    const auto top = [](QQuickItem* item) { return item->mapToScene({0, 0}).y(); };
    QQuickItem* personal = Fixture::findItem(page, QStringLiteral("calendar_eds:system-calendar"));
    QQuickItem* work = Fixture::findItem(page, QStringLiteral("calendar_ics:work.ics"));
    QVERIFY(personal && personal->isVisible() && work && work->isVisible());
    QCOMPARE(personal->property("title").toString(), QStringLiteral("Personal"));
    QCOMPARE(personal->property("source").toString(), QStringLiteral("system"));
    QCOMPARE(work->property("source").toString(), QStringLiteral("folder"));
    // Heading, its calendars, the next heading, its calendars.
    QVERIFY(top(system) < top(personal));
    QVERIFY(top(personal) < top(folder));
    QVERIFY(top(folder) < top(work));
    QCOMPARE(Fixture::findItem(folder, QStringLiteral("calendarsFolderPath"))
                 ->property("text")
                 .toString(),
             f.calendars());
    window.reset();
}

QTEST_MAIN(TestCalendarGroups)
#include "tst_calendargroups.moc"
