#pragma once

#include "AlertAction.h"
#include "model/CalendarEvent.h"
#include "preferences/SnoozeStyle.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tellwick {

// How an alert looks and what it offers besides its event, fixed as it opens.
struct AlertAppearance {
    double backgroundOpacity = 0.9;
    AlertColorScheme colorScheme = AlertColorScheme::purple;
    SnoozeStyle snoozeStyle = SnoozeStyle::relative;
    bool showJoinButton = true;
    bool showEventNotes = false;
    // The snooze length offered first and taken by the keyboard.
    int defaultSnoozeMinutes = 5;

    friend bool operator==(const AlertAppearance&, const AlertAppearance&) = default;
};

// One open alert as its view sees it: the event, the time (ticking once a second), the
// appearance, and the three answers. Only the first answer counts: it is sent once,
// every later one is dropped.
class AlertSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QDateTime startDate READ startDate CONSTANT)
    Q_PROPERTY(QDateTime endDate READ endDate CONSTANT)
    Q_PROPERTY(QString calendarTitle READ calendarTitle CONSTANT)
    // Invalid when the calendar has no colour.
    Q_PROPERTY(QColor calendarColor READ calendarColor CONSTANT)
    // Empty when the event has none.
    Q_PROPERTY(QString location READ location CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)
    Q_PROPERTY(QUrl meetingLink READ meetingLink CONSTANT)
    // The service's name ("Zoom", "Microsoft Teams", ...), empty without one.
    Q_PROPERTY(QString meetingService READ meetingService CONSTANT)
    Q_PROPERTY(QDateTime currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(double backgroundOpacity READ backgroundOpacity CONSTANT)
    Q_PROPERTY(tellwick::AlertColorSchemeCases::Value colorScheme READ colorScheme CONSTANT)
    Q_PROPERTY(tellwick::SnoozeStyleCases::Value snoozeStyle READ snoozeStyle CONSTANT)
    Q_PROPERTY(bool showJoinButton READ showJoinButton CONSTANT)
    Q_PROPERTY(bool showEventNotes READ showEventNotes CONSTANT)
    Q_PROPERTY(int defaultSnoozeMinutes READ defaultSnoozeMinutes CONSTANT)
    // The titles of the meetings whose alerts wait for this one to be answered.
    Q_PROPERTY(QStringList waitingTitles READ waitingTitles NOTIFY waitingTitlesChanged)
public:
    AlertSession(CalendarEvent event, AlertAppearance appearance, QDateTime currentTime,
                 QObject* parent = nullptr);

    const CalendarEvent& event() const { return m_event; }

    QString title() const { return m_event.title; }
    QDateTime startDate() const { return m_event.startDate; }
    QDateTime endDate() const { return m_event.endDate; }
    QString calendarTitle() const { return m_event.calendarName; }
    QColor calendarColor() const;
    QString location() const { return m_event.location.value_or(QString()); }
    QString notes() const { return m_event.notes.value_or(QString()); }
    QUrl meetingLink() const { return m_event.meetingURL.value_or(QUrl()); }
    QString meetingService() const;

    QDateTime currentTime() const { return m_currentTime; }
    // The owner's once-a-second tick.
    void setCurrentTime(const QDateTime& now);

    double backgroundOpacity() const { return m_appearance.backgroundOpacity; }
    AlertColorSchemeCases::Value colorScheme() const { return m_appearance.colorScheme; }
    SnoozeStyleCases::Value snoozeStyle() const { return m_appearance.snoozeStyle; }
    bool showJoinButton() const { return m_appearance.showJoinButton; }
    bool showEventNotes() const { return m_appearance.showEventNotes; }
    int defaultSnoozeMinutes() const { return m_appearance.defaultSnoozeMinutes; }

    QStringList waitingTitles() const { return m_waitingTitles; }
    void setWaitingTitles(const QStringList& titles);

    bool isAnswered() const { return m_answered; }

    Q_INVOKABLE void join();
    // 0 minutes: until 30 seconds before the start.
    Q_INVOKABLE void snooze(int minutes);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void currentTimeChanged();
    void waitingTitlesChanged();
    // At most once per session.
    void answered(const tellwick::AlertAction& action);

private:
    void answer(const AlertAction& action);

    CalendarEvent m_event;
    AlertAppearance m_appearance;
    QDateTime m_currentTime;
    QStringList m_waitingTitles;
    bool m_answered = false;
};

} // namespace tellwick
