#pragma once

#include "common/Theme.h"
#include "model/CalendarEvent.h"
#include "monitor/AlertSession.h"
#include "preferences/SnoozeStyle.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include <optional>
#include <utility>

namespace tellwick {

// What FullscreenAlertView.qml shows, computed here so it can be tested in tables.
struct FullscreenAlertView {
    struct SnoozeOption {
        int minutes = 0; // handed to the snooze callback
        QString label;
        bool emphasized = false; // the default snooze's length
        friend bool operator==(const SnoozeOption&, const SnoozeOption&) = default;
    };

    struct MeetingService {
        QString symbol;
        QString name;
    };

    // "2:05", "62:05", "Starting now!", "Started 1:01 ago".
    static QString countdownText(const QDateTime& startDate, const QDateTime& currentTime);
    // At most four choices; labels of the absolute style in the locale's short time.
    // The choice of the default snooze's length is emphasized; in the relative style it
    // is always offered.
    static QList<SnoozeOption> snoozeOptions(SnoozeStyle style, const QDateTime& startDate,
                                             const QDateTime& currentTime,
                                             const QLocale& locale = QLocale(),
                                             std::optional<int> defaultMinutes = std::nullopt);
    static bool offersRemindAtStart(const QDateTime& startDate, const QDateTime& currentTime);
    static MeetingService meetingService(MeetingType type);
    // "Starts at 10:30 AM" before the start, "Started at 10:30 AM" from then on.
    static QString startTimeText(const QDateTime& startDate, const QDateTime& now,
                                 const QLocale& locale = QLocale());
    // "Starts in" before the start, "Meeting Started" from then on.
    static QString countdownLabel(const QDateTime& startDate, const QDateTime& currentTime);
    static QString snoozeHeading(SnoozeStyle style);
    // "1 more meeting starting: Budget review", "2 more meetings starting"; empty
    // while none waits.
    static QString waitingText(const QStringList& waitingTitles);
    // A local clock time in the locale's short style, without a date.
    static QString shortTime(const QDateTime& instant, const QLocale& locale = QLocale());
    // An event's notes as plain text: HTML (as Outlook and web calendars send it) loses
    // its markup, entities are decoded; line breaks are kept, runs of blank lines and
    // surrounding space are trimmed. Plain text keeps its angle brackets.
    static QString plainTextNotes(const QString& notes);
    // The notes show at most this many lines at once; longer notes scroll.
    static constexpr int maximumNotesLines = 6;
    // Longer notes are cut, ending in an ellipsis: the HTML read, the text kept.
    static constexpr qsizetype maximumNotesInput = 100'000;
    static constexpr qsizetype maximumNotesText = 10'000;
};

// One snooze choice as the view shows it, with the session it snoozes.
class SnoozeChoice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by FullscreenAlertModel")
    Q_PROPERTY(int minutes READ minutes CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(bool emphasized READ emphasized CONSTANT)
    Q_PROPERTY(tellwick::AlertSession* session READ session CONSTANT)
public:
    SnoozeChoice(FullscreenAlertView::SnoozeOption option, AlertSession* session,
                 QObject* parent = nullptr);

    int minutes() const { return m_option.minutes; }
    QString label() const { return m_option.label; }
    bool emphasized() const { return m_option.emphasized; }
    AlertSession* session() const { return m_session.data(); }
    const FullscreenAlertView::SnoozeOption& option() const { return m_option; }

private:
    FullscreenAlertView::SnoozeOption m_option;
    QPointer<AlertSession> m_session;
};

// The view's C++ logic: it reads the alert's session (event, time, appearance) and
// publishes every derived text, flag and colour the view lays out.
class FullscreenAlertModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tellwick::AlertSession* session READ session WRITE setSession NOTIFY inputChanged)

    Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY inputChanged)
    Q_PROPERTY(bool beforeStart READ beforeStart NOTIFY inputChanged)
    Q_PROPERTY(QString countdownLabel READ countdownLabel NOTIFY inputChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY inputChanged)
    // The location as shown (CalendarEvent::shownLocation); its row is left out when it
    // only repeats the service's row.
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY inputChanged)
    Q_PROPERTY(QString locationText READ locationText NOTIFY inputChanged)
    Q_PROPERTY(bool hasService READ hasService NOTIFY inputChanged)
    Q_PROPERTY(QString serviceSymbol READ serviceSymbol NOTIFY inputChanged)
    // A link, and Join not turned off.
    Q_PROPERTY(bool showsJoinButton READ showsJoinButton NOTIFY inputChanged)
    // Notes turned on and the event has some.
    Q_PROPERTY(bool showsNotes READ showsNotes NOTIFY inputChanged)
    Q_PROPERTY(QString notesText READ notesText NOTIFY inputChanged)
    Q_PROPERTY(int maximumNotesLines READ maximumNotesLines CONSTANT)
    Q_PROPERTY(QString snoozeHeading READ snoozeHeading NOTIFY inputChanged)
    // In display order; a new list only when the choices change.
    Q_PROPERTY(QQmlListProperty<tellwick::SnoozeChoice> snoozeChoices READ snoozeChoiceList NOTIFY
                   snoozeChoicesChanged)
    Q_PROPERTY(bool hasSnoozeChoices READ hasSnoozeChoices NOTIFY snoozeChoicesChanged)
    Q_PROPERTY(bool offersRemindAtStart READ offersRemindAtStart NOTIFY inputChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY inputChanged)
    // Other meetings whose alerts follow this one.
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY inputChanged)
    // Fixed for a session, and not signalled with the time: a gradient handed the same
    // colours again is still redrawn, and it covers the whole window.
    Q_PROPERTY(QColor gradientStart READ gradientStart NOTIFY schemeChanged)
    Q_PROPERTY(QColor gradientEnd READ gradientEnd NOTIFY schemeChanged)
public:
    explicit FullscreenAlertModel(QObject* parent = nullptr);

    AlertSession* session() const { return m_session.data(); }
    void setSession(AlertSession* session);

    QString startTimeText() const;
    bool beforeStart() const;
    QString countdownLabel() const;
    QString countdownText() const;
    bool hasLocation() const;
    QString locationText() const;
    bool hasService() const { return event().meetingType.has_value(); }
    QString serviceSymbol() const;
    bool showsJoinButton() const;
    bool showsNotes() const { return !m_notesText.isEmpty(); }
    QString notesText() const { return m_notesText; }
    int maximumNotesLines() const { return FullscreenAlertView::maximumNotesLines; }
    QString snoozeHeading() const;
    const QList<SnoozeChoice*>& snoozeChoices() const { return m_choices; }
    QQmlListProperty<SnoozeChoice> snoozeChoiceList();
    bool hasSnoozeChoices() const { return !m_choices.isEmpty(); }
    bool offersRemindAtStart() const;
    QString clockText() const;
    QString waitingText() const;
    // The alert's keys: Enter or Return joins (while Join shows), S snoozes by the
    // default length, D dismisses. True when the key answered the alert.
    Q_INVOKABLE bool answerKey(int key, int modifiers);
    QColor gradientStart() const { return Theme::alertGradient(scheme()).first; }
    QColor gradientEnd() const { return Theme::alertGradient(scheme()).second; }

Q_SIGNALS:
    void inputChanged();
    void snoozeChoicesChanged();
    void schemeChanged();

private:
    void update();
    void updateSnoozeChoices();
    const CalendarEvent& event() const;
    QDateTime currentTime() const;
    SnoozeStyle style() const;
    AlertColorScheme scheme() const;

    QPointer<AlertSession> m_session;
    QString m_notesText;            // plain text of the event's notes, when shown
    QList<SnoozeChoice*> m_choices; // children of this
};

} // namespace tellwick
