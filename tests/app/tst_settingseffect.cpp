#include "SettingsEffectFixture.h"

#include "sources/EventKitCalendarProvider.h"

#include <QSignalSpy>

using namespace effecttest;

namespace {

// Two calendars: a 10-minute and a 45-minute meeting at work, an all-day event and a
// dinner at home.
void writeTwoCalendars(Fixture& f)
{
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("w1"), QStringLiteral("Standup"), kStart.addSecs(20 * 60), 10},
                   {QStringLiteral("w2"), QStringLiteral("Review"), kStart.addSecs(60 * 60), 45}});
    writeCalendar(f.calendar(QStringLiteral("home.ics")), QStringLiteral("Home"),
                  {{QStringLiteral("h1"), QStringLiteral("Holiday"), kStart.addDays(1), 0, {}, true},
                   {QStringLiteral("h2"), QStringLiteral("Dinner"), kStart.addSecs(9 * 3600), 90}});
}

QString calendarID(AppState& app, const QString& title)
{
    const auto* source =
        static_cast<EventKitCalendarProvider*>(app.calendarProviders().first().get());
    for (const StoreCalendar& c : source->eventStore()->calendars())
        if (c.title == title)
            return c.identifier;
    return {};
}

} // namespace

class TestSettingsEffect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void calendarFiltersActAtTheNextPollAndRefresh_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("titles");
        const QStringList all{QStringLiteral("Standup"), QStringLiteral("Review"),
                              QStringLiteral("Dinner")};
        QTest::newRow("all-day events included")
            << "allDay"
            << QStringList{QStringLiteral("Standup"), QStringLiteral("Review"),
                           QStringLiteral("Dinner"), QStringLiteral("Holiday")};
        QTest::newRow("at least 15 minutes")
            << "minimum15" << QStringList{QStringLiteral("Review"), QStringLiteral("Dinner")};
        QTest::newRow("at least 45 minutes: exactly as long passes")
            << "minimum45" << QStringList{QStringLiteral("Review"), QStringLiteral("Dinner")};
        QTest::newRow("only the work calendar")
            << "work" << QStringList{QStringLiteral("Standup"), QStringLiteral("Review")};
        QTest::newRow("no calendar enabled") << "none" << QStringList{};
        QTest::newRow("selection removed again: every calendar") << "absent" << all;
    }
    void calendarFiltersActAtTheNextPollAndRefresh()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, titles);
        Fixture f;
        writeTwoCalendars(f);
        f.start();
        const QStringList defaults{QStringLiteral("Standup"), QStringLiteral("Review"),
                                   QStringLiteral("Dinner")};
        QCOMPARE(f.polledTitles(), defaults);
        QCOMPARE(f.refreshedTitles(), defaults);

        PreferencesManager& p = f.app->preferences();
        if (change == u"allDay")
            p.setIncludeAllDayEvents(true);
        else if (change == u"minimum15")
            p.setMinimumMeetingDuration(15);
        else if (change == u"minimum45")
            p.setMinimumMeetingDuration(45);
        else if (change == u"work")
            p.setEnabledCalendarIDs(QSet<QString>{calendarID(*f.app, QStringLiteral("Work"))});
        else if (change == u"none")
            p.setEnabledCalendarIDs(QSet<QString>{});
        else if (change == u"absent") {
            p.setEnabledCalendarIDs(QSet<QString>{calendarID(*f.app, QStringLiteral("Home"))});
            p.setEnabledCalendarIDs(std::nullopt);
        }

        // No restart: the next poll and the next refresh read the new filters.
        f.nextPoll();
        QCOMPARE(f.polledTitles(), titles);
        QCOMPARE(f.refreshedTitles(), titles);
    }

    void storedFiltersActFromTheFirstRefresh()
    {
        Fixture f;
        writeTwoCalendars(f);
        f.storedSettings().set(QStringLiteral("minimumMeetingDuration"), 15);
        f.storedSettings().set(QStringLiteral("includeAllDayEvents"), true);
        f.start();
        const QStringList titles{QStringLiteral("Review"), QStringLiteral("Dinner"),
                                 QStringLiteral("Holiday")};
        QStringList menu;
        for (const CalendarEvent& e : f.app->upcomingEvents())
            menu << e.title;
        QCOMPARE(menu, titles);
        QCOMPARE(f.polledTitles(), titles);
    }
};

QTEST_MAIN(TestSettingsEffect)
#include "tst_settingseffect.moc"
