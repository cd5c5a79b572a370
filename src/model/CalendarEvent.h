#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace tellwick {

// The service behind a meeting link; the raw value is its display text.
class MeetingType {
public:
    enum Value {
        zoom,
        teams,
        googleMeet,
        webex,
        goToMeeting,
        blueJeans,
        jitsiMeet,
        whereby,
        ringCentral,
        amazonChime,
        slackHuddle,
        skype,
        zohoMeeting,
        bigBlueButton,
        other
    };

    constexpr MeetingType(Value v) : m_value(v) {} // NOLINT(google-explicit-constructor)
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<MeetingType> fromRawValue(const QString& raw);
    static QList<MeetingType> allCases();

    // Classifies a link by its host and page (MeetingLinks::classify); none without a URL
    // or without a host.
    static std::optional<MeetingType> detect(const std::optional<QUrl>& url);

private:
    Value m_value;
};

struct CalendarColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const CalendarColor&, const CalendarColor&) = default;
};

size_t qHash(const CalendarColor& color, size_t seed = 0) noexcept;

struct CalendarEvent {
    QString id;
    QString providerID;
    QString originalID;
    QString title;
    std::optional<QString> notes;
    std::optional<QString> location;
    QDateTime startDate;
    QDateTime endDate;
    bool isAllDay = false;
    std::optional<QUrl> meetingURL;
    std::optional<MeetingType> meetingType;
    QString calendarName;
    std::optional<CalendarColor> calendarColor;
    // The user answered the invitation "tentative".
    bool isTentative = false;

    // Identity is the id alone: a re-fetched event with new times is the same event.
    friend bool operator==(const CalendarEvent& a, const CalendarEvent& b) { return a.id == b.id; }
    // Every field the same (a new field is compared there too): what a re-fetch that
    // changed nothing gives.
    bool sameAs(const CalendarEvent& other) const;
    static bool sameLists(const QList<CalendarEvent>& a, const QList<CalendarEvent>& b);

    // The meeting link of the notes, then the location (joined by a space), tried service
    // by service (MeetingLinks::search, without the user's own hosts).
    static std::optional<QUrl> extractMeetingURL(const std::optional<QString>& notes,
                                                 const std::optional<QString>& location);

    // The join link the event declares when it is a web link; else the text search over
    // the notes, the location and, last, the event's own URL.
    static std::optional<QUrl> meetingURLFor(const std::optional<QUrl>& declared,
                                             const std::optional<QString>& notes,
                                             const std::optional<QString>& location,
                                             const std::optional<QUrl>& url);

    // The location as a view shows it: a location that is nothing but a web link of a
    // meeting service (as calendar services write it, often percent-encoded whole) is
    // shown as the service's name, another web link decoded; anything else as it is,
    // trimmed. Empty without a location.
    static QString shownLocation(const std::optional<QString>& location);
};

inline size_t qHash(const CalendarEvent& e, size_t seed = 0) noexcept
{
    return ::qHash(e.id, seed);
}

// The public meeting domains, shared by detection and classification.
namespace MeetingDomains {
inline constexpr const char* zoom = "zoom.us";
inline constexpr const char* teams = "teams.microsoft.com";
inline constexpr const char* googleMeet = "meet.google.com";
inline constexpr const char* webex = "webex.com";
} // namespace MeetingDomains

} // namespace tellwick

template <> struct std::hash<tellwick::CalendarEvent> {
    size_t operator()(const tellwick::CalendarEvent& e) const noexcept { return qHash(e.id); }
};

Q_DECLARE_METATYPE(tellwick::CalendarEvent)
