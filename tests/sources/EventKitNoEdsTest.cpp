// The system calendar source where the calendar service is missing (a bus without it, or
// no bus at all, as with-eds.sh sets up): the iCalendar folder is still served, at once.
#include "platform/StdoutCapture.h"
#include "platform/TestAwait.h"

#include "platform/eventstore/SystemEventStore.h"
#include "platform/ManualClock.h"
#include "sources/EventKitCalendarProvider.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tellwick;

class EventKitNoEdsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void folderIsServedWithoutTheService()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/calendars";
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + "/work.ics");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                   "DTSTART:20261218T100000Z\r\nDTEND:20261218T103000Z\r\nSUMMARY:Review\r\n"
                   "END:VEVENT\r\nEND:VCALENDAR\r\n");
        file.close();

        ManualClock clock(QDateTime(QDate(2026, 12, 18), QTime(8, 0), Qt::UTC));
        EventKitCalendarProvider provider(clock, SystemEventStore::create(folder, true));
        QByteArray output;
        EventsResult result = QList<CalendarEvent>();
        {
            StdoutCapture out;
            QVERIFY(test::await(provider.requestAccess()).value());
            result = test::await(provider.fetchUpcomingEvents());
            output = out.take();
        }
        QVERIFY(result.ok());
        QCOMPARE(result.value().size(), 1);
        QCOMPARE(result.value().first().id, QStringLiteral("eventkit_ics:work.ics/a"));
        // Missing is told apart from hung: nothing waited for an answer.
        QVERIFY2(!output.contains("did not answer"), output.constData());
        QCOMPARE(output.count("Evolution Data Server unavailable"), 1);
    }
};

QTEST_GUILESS_MAIN(EventKitNoEdsTest)
#include "EventKitNoEdsTest.moc"
