/*
 * Gives meeting services their display names and back, compares events field by field, and picks
 * the meeting link and the location text a view shows. Link recognition itself is left to
 * MeetingLinks: the functions here choose which texts it gets and in what form, then turn its
 * answer into an optional URL or a string. Nothing here keeps state between calls.
 */
#include "CalendarEvent.h"

#include "MeetingLinks.h"

#include <QRegularExpression>

#include <algorithm>

namespace tellwick {

QString MeetingType::rawValue() const
{
    switch (m_value) {
    case zoom:
        return QStringLiteral("Zoom");
    case teams:
        return QStringLiteral("Microsoft Teams");
    case googleMeet:
        return QStringLiteral("Google Meet");
    case webex:
        return QStringLiteral("Webex");
    case goToMeeting:
        return QStringLiteral("GoTo Meeting");
    case blueJeans:
        return QStringLiteral("BlueJeans");
    case jitsiMeet:
        return QStringLiteral("Jitsi Meet");
    case whereby:
        return QStringLiteral("Whereby");
    case ringCentral:
        return QStringLiteral("RingCentral");
    case amazonChime:
        return QStringLiteral("Amazon Chime");
    case slackHuddle:
        return QStringLiteral("Slack huddles");
    case skype:
        return QStringLiteral("Skype");
    case zohoMeeting:
        return QStringLiteral("Zoho Meeting");
    case bigBlueButton:
        return QStringLiteral("BigBlueButton");
    case other:
        break;
    }
    // Reached by `other`, which leaves the switch without a name of its own.
    return QStringLiteral("Meeting");
}

QList<MeetingType> MeetingType::allCases()
{
    QList<MeetingType> cases;
    // Relies on the enumerators running without gaps from `zoom` to `other`: a service added after
    // `other` would be missing here, and so from fromRawValue too.
    for (int v = zoom; v <= other; ++v)
        cases << MeetingType(Value(v));
    return cases;
}

std::optional<MeetingType> MeetingType::fromRawValue(const QString& raw)
{
    // The match is exact, case included: "Zoom" gives `zoom`, while "zoom" gives none.
    for (MeetingType t : allCases())
        if (t.rawValue() == raw)
            return t;
    return std::nullopt;
}

std::optional<MeetingType> MeetingType::detect(const std::optional<QUrl>& url)
{
    return MeetingLinks::classify(url);
}

size_t qHash(const CalendarColor& c, size_t seed) noexcept
{
    // Hashes the same four fields the defaulted == compares, so equal colours get equal hashes.
    return qHashMulti(seed, c.red, c.green, c.blue, c.alpha);
}

bool CalendarEvent::sameAs(const CalendarEvent& o) const
{
    return id == o.id && startDate == o.startDate && endDate == o.endDate && title == o.title &&
           isAllDay == o.isAllDay && isTentative == o.isTentative && notes == o.notes &&
           location == o.location && meetingURL == o.meetingURL && meetingType == o.meetingType &&
           calendarName == o.calendarName && calendarColor == o.calendarColor &&
           providerID == o.providerID && originalID == o.originalID;
}

bool CalendarEvent::sameLists(const QList<CalendarEvent>& a, const QList<CalendarEvent>& b)
{
    // Lists sharing one storage are equal without a look at their events. Otherwise length and
    // order count too, and sameAs is passed in because == on events compares ids alone.
    return a.isSharedWith(b) ||
           std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const CalendarEvent& x, const CalendarEvent& y) { return x.sameAs(y); });
}

std::optional<QUrl> CalendarEvent::extractMeetingURL(const std::optional<QString>& notes,
                                                     const std::optional<QString>& location)
{
    // One text alone is searched as it is: a long description is not copied.
    if (!location)
        return notes && !notes->isEmpty() ? MeetingLinks().search(*notes) : std::nullopt;
    const QString place = MeetingLinks::decodedLocation(*location);
    if (!notes)
        return place.isEmpty() ? std::nullopt : MeetingLinks().search(place);
    // The space keeps a link that ends the notes from running on into the location.
    return MeetingLinks().search(QString(*notes + u' ' + place));
}

std::optional<QUrl> CalendarEvent::meetingURLFor(const std::optional<QUrl>& declared,
                                                 const std::optional<QString>& notes,
                                                 const std::optional<QString>& location,
                                                 const std::optional<QUrl>& url)
{
    MeetingLinkSources sources{{}, notes, location, std::nullopt};
    if (declared)
        sources.declared << *declared;
    // An empty URL counts as none, so `sources.url` stays unset.
    if (url && !url->isEmpty())
        sources.url = url;
    return MeetingLinks().find(sources).url;
}

QString CalendarEvent::shownLocation(const std::optional<QString>& location)
{
    if (!location)
        return {};
    const QString text = location->trimmed();
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return text;
    const QString link = MeetingLinks::decodedLocation(text);
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Plain words such as "Lobby" have no scheme and end here; the text goes back as written, not
    // in its decoded form.
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
        return text;
    // A link of no known service stays a link, readable.
    const std::optional<MeetingType> type = MeetingLinks::classify(url);
    // The name for `other` is just "Meeting", which would tell the reader less than the link does.
    if (!type || *type == MeetingType::other)
        return url.toDisplayString();
    return type->rawValue();
}

} // namespace tellwick
