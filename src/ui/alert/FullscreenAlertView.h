#pragma once

#include "model/CalendarEvent.h"
#include "preferences/SnoozeStyle.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <QVariant>

#include <utility>

namespace tellwick {

// The two stops of a theme's background gradient, first stop first.
std::pair<QColor, QColor> gradientColors(AlertColorScheme scheme);

// What FullscreenAlertView.qml shows, computed here so it can be tested in tables.
struct FullscreenAlertView {
    struct SnoozeOption {
        int minutes = 0; // handed to the snooze callback
        QString label;
        friend bool operator==(const SnoozeOption&, const SnoozeOption&) = default;
    };

    struct MeetingService {
        QString symbol;
        QString name;
    };

    // "2:05", "62:05", "Starting now!", "Started 1:01 ago".
    static QString countdownText(const QDateTime& startDate, const QDateTime& currentTime);
    // At most four choices; labels of the absolute style in the locale's short time.
    static QList<SnoozeOption> snoozeOptions(SnoozeStyle style, const QDateTime& startDate,
                                             const QDateTime& currentTime,
                                             const QLocale& locale = QLocale());
    static bool offersRemindAtStart(const QDateTime& startDate, const QDateTime& currentTime);
    static MeetingService meetingService(MeetingType type);
    // "Starts at 10:30 AM" before the start, "Started at 10:30 AM" from then on.
    static QString startTimeText(const QDateTime& startDate, const QDateTime& now,
                                 const QLocale& locale = QLocale());
    // "Starts in" before the start, "Meeting Started" from then on.
    static QString countdownLabel(const QDateTime& startDate, const QDateTime& currentTime);
    static QString snoozeHeading(SnoozeStyle style);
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

// The view's one C++ object: it takes the event, the time and the two styles, and
// publishes every text, flag and colour the view lays out.
class FullscreenAlertModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant event READ event WRITE setEvent NOTIFY inputChanged)
    Q_PROPERTY(QDateTime currentTime READ currentTime WRITE setCurrentTime NOTIFY inputChanged)
    Q_PROPERTY(int snoozeStyle READ snoozeStyle WRITE setSnoozeStyle NOTIFY inputChanged)
    Q_PROPERTY(
        int alertColorScheme READ alertColorScheme WRITE setAlertColorScheme NOTIFY inputChanged)
    Q_PROPERTY(bool showJoinButton READ showJoinButton WRITE setShowJoinButton NOTIFY inputChanged)
    Q_PROPERTY(bool showEventNotes READ showEventNotes WRITE setShowEventNotes NOTIFY inputChanged)

    Q_PROPERTY(QString title READ title NOTIFY inputChanged)
    Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY inputChanged)
    Q_PROPERTY(bool beforeStart READ beforeStart NOTIFY inputChanged)
    Q_PROPERTY(QString countdownLabel READ countdownLabel NOTIFY inputChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY inputChanged)
    Q_PROPERTY(QString calendarName READ calendarName NOTIFY inputChanged)
    Q_PROPERTY(bool hasLocation READ hasLocation NOTIFY inputChanged)
    Q_PROPERTY(QString location READ location NOTIFY inputChanged)
    Q_PROPERTY(bool hasService READ hasService NOTIFY inputChanged)
    Q_PROPERTY(QString serviceSymbol READ serviceSymbol NOTIFY inputChanged)
    Q_PROPERTY(QString serviceName READ serviceName NOTIFY inputChanged)
    Q_PROPERTY(bool hasMeetingURL READ hasMeetingURL NOTIFY inputChanged)
    // A link, and Join not turned off.
    Q_PROPERTY(bool showsJoinButton READ showsJoinButton NOTIFY inputChanged)
    // Notes turned on and the event has some.
    Q_PROPERTY(bool showsNotes READ showsNotes NOTIFY inputChanged)
    Q_PROPERTY(QString notesText READ notesText NOTIFY inputChanged)
    Q_PROPERTY(int maximumNotesLines READ maximumNotesLines CONSTANT)
    Q_PROPERTY(QString snoozeHeading READ snoozeHeading NOTIFY inputChanged)
    // [{minutes, label}] in display order.
    Q_PROPERTY(QVariantList snoozeOptions READ snoozeOptions NOTIFY inputChanged)
    Q_PROPERTY(bool offersRemindAtStart READ offersRemindAtStart NOTIFY inputChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY inputChanged)
    Q_PROPERTY(QColor gradientStart READ gradientStart NOTIFY inputChanged)
    Q_PROPERTY(QColor gradientEnd READ gradientEnd NOTIFY inputChanged)
public:
    explicit FullscreenAlertModel(QObject* parent = nullptr);

    QVariant event() const { return QVariant::fromValue(m_event); }
    void setEvent(const QVariant& event);
    QDateTime currentTime() const { return m_currentTime; }
    void setCurrentTime(const QDateTime& time);
    int snoozeStyle() const { return int(SnoozeStyle::Value(m_style)); }
    void setSnoozeStyle(int style);
    int alertColorScheme() const { return int(AlertColorScheme::Value(m_scheme)); }
    void setAlertColorScheme(int scheme);
    bool showJoinButton() const { return m_showJoinButton; }
    void setShowJoinButton(bool show);
    bool showEventNotes() const { return m_showEventNotes; }
    void setShowEventNotes(bool show);

    QString title() const { return m_event.title; }
    QString startTimeText() const;
    bool beforeStart() const;
    QString countdownLabel() const;
    QString countdownText() const;
    QString calendarName() const { return m_event.calendarName; }
    bool hasLocation() const;
    QString location() const { return m_event.location.value_or(QString()); }
    bool hasService() const { return m_event.meetingType.has_value(); }
    QString serviceSymbol() const;
    QString serviceName() const;
    bool hasMeetingURL() const { return m_event.meetingURL.has_value(); }
    bool showsJoinButton() const { return m_showJoinButton && hasMeetingURL(); }
    bool showsNotes() const { return m_showEventNotes && !m_notesText.isEmpty(); }
    QString notesText() const { return m_notesText; }
    int maximumNotesLines() const { return FullscreenAlertView::maximumNotesLines; }
    QString snoozeHeading() const;
    QVariantList snoozeOptions() const;
    bool offersRemindAtStart() const;
    QString clockText() const;
    QColor gradientStart() const { return gradientColors(m_scheme).first; }
    QColor gradientEnd() const { return gradientColors(m_scheme).second; }

Q_SIGNALS:
    void inputChanged();

private:
    void updateNotesText();

    CalendarEvent m_event;
    QDateTime m_currentTime;
    SnoozeStyle m_style = SnoozeStyle::relative;
    AlertColorScheme m_scheme = AlertColorScheme::purple;
    bool m_showJoinButton = true;
    bool m_showEventNotes = false;
    QString m_notesText; // plain text of the event's notes
};

} // namespace tellwick
