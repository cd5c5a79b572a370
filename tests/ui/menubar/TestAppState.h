/*
 * Offers QML a small application state: the list of events, the provider's status and the current
 * time, all as properties with change signals, plus a count of the refreshes asked for.
 * setEvents() and setStatus() store the value and then emit, so bindings read the new value when
 * the signal arrives. There is no setter for the time: code that assigns the member now directly
 * has to emit nowChanged() itself.
 */
#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QVariantList>

// The slice of the application state the panel reads, set directly by tests.
class TestAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList upcomingEvents MEMBER upcomingEvents NOTIFY upcomingEventsChanged)
    Q_PROPERTY(QString eventKitStatus MEMBER eventKitStatus NOTIFY eventKitStatusChanged)
    Q_PROPERTY(QDateTime now MEMBER now NOTIFY nowChanged)

public:
    QVariantList upcomingEvents;
    QString eventKitStatus;
    QDateTime now{QDate(2026, 12, 18), QTime(14, 0), Qt::UTC};
    int refreshCount = 0;

    void setEvents(const QVariantList& events)
    {
        upcomingEvents = events;
        Q_EMIT upcomingEventsChanged();
    }
    void setStatus(const QString& status)
    {
        eventKitStatus = status;
        Q_EMIT eventKitStatusChanged();
    }

    // Events starting every ten minutes from minutesFromNow, with a colour
    // and a meeting link on every other one.
    QVariantList makeEvents(int count, int minutesFromNow = 10) const
    {
        // Titles repeat after eight events; the ids, numbered from 0, stay unique.
        static const QStringList titles{
            QStringLiteral("Design review"),   QStringLiteral("1:1 with Sam"),
            QStringLiteral("Sprint planning"), QStringLiteral("Customer call: quarterly roadmap"),
            QStringLiteral("Lunch"),           QStringLiteral("Team sync"),
            QStringLiteral("Retro"),           QStringLiteral("Hiring panel")};
        QVariantList events;
        for (int i = 0; i < count; ++i) {
            QVariantMap e;
            e.insert(QStringLiteral("id"), QStringLiteral("eventkit_%1").arg(i));
            e.insert(QStringLiteral("title"), titles.at(i % titles.size()));
            // With the defaults, event 0 starts at 14:10 and event 2 at 14:30. A negative
            // minutesFromNow gives meetings that have already started.
            e.insert(QStringLiteral("startDate"), now.addSecs(60 * (minutesFromNow + 10 * i)));
            e.insert(QStringLiteral("hasMeetingURL"), i % 2 == 0);
            // Odd events carry an invalid QVariant, so a reader also meets events without a
            // colour.
            e.insert(QStringLiteral("calendarColor"),
                     i % 2 == 0 ? QVariant::fromValue(QColor(0xAF, 0x52, 0xDE)) : QVariant());
            events.append(e);
        }
        return events;
    }

public Q_SLOTS:
    // Only counts the call; the events stay as they were.
    void refreshEvents() { ++refreshCount; }

Q_SIGNALS:
    void upcomingEventsChanged();
    void eventKitStatusChanged();
    void nowChanged();
};
