/*
 * Reads a join link and the declined or tentative attendee answers from a libical event component
 * into Qt values. The link search makes two passes, first over the CONFERENCE properties and then
 * over three vendor X- properties, and both accept only what the URL check lets through. Attendee
 * addresses are brought to one lower-case form, so that they compare as plain strings. The
 * component's property cursor is shared by these walks, so one must be finished before another
 * begins.
 */
#include "IcalEventFields.h"

#include <QStringList>

namespace tellwick::ical {

namespace {

std::optional<QUrl> webLink(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    const QUrl url(QString::fromUtf8(value).trimmed(), QUrl::StrictMode);
    // Strict parsing refuses malformed text instead of repairing it. QUrl keeps the scheme in
    // lower case, so "HTTPS" matches too, while "tel:123" fails for want of a host.
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url;
}

// libical reads "FEATURE=AUDIO,VIDEO" as one unknown value holding the whole list.
bool offersVideo(icalproperty* conference)
{
    for (icalparameter* p = icalproperty_get_first_parameter(conference, ICAL_FEATURE_PARAMETER); p;
         p = icalproperty_get_next_parameter(conference, ICAL_FEATURE_PARAMETER)) {
        const icalparameter_feature feature = icalparameter_get_feature(p);
        if (feature == ICAL_FEATURE_VIDEO)
            return true;
        if (feature != ICAL_FEATURE_X)
            continue;
        const char* list = icalparameter_get_xvalue(p);
        // A list such as AUDIO,"video" splits into two items; dropping the quotes and ignoring
        // case make the second one match.
        for (const QString& item : QString::fromUtf8(list ? list : "").split(u',')) {
            QString name = item.trimmed();
            name.remove(u'"');
            if (name.compare(QLatin1String("VIDEO"), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

std::optional<QUrl> declaredJoinLink(icalcomponent* event)
{
    // Collected first: walking parameters is safe, but any other property lookup would
    // reset the component's one property cursor.
    QList<icalproperty*> conferences;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_CONFERENCE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_CONFERENCE_PROPERTY))
        conferences.append(p);
    std::optional<QUrl> firstWeb;
    for (icalproperty* p : conferences) {
        const auto link = webLink(icalproperty_get_conference(p));
        if (!link)
            continue;
        // The first video link ends the search at once; a web link without that feature waits in
        // firstWeb in case no video link follows.
        if (offersVideo(p))
            return link;
        if (!firstWeb)
            firstWeb = link;
    }
    if (firstWeb)
        return firstWeb;

    static const char* const vendorNames[] = {"X-GOOGLE-CONFERENCE",
                                              "X-MICROSOFT-SKYPETEAMSMEETINGURL",
                                              "X-MICROSOFT-ONLINEMEETINGCONFLINK"};
    // One slot for each vendor name, so the order of vendorNames decides and not the order of the
    // properties. A value that webLink refuses leaves its slot empty, and a later property of the
    // same name can still fill it.
    std::optional<QUrl> byName[std::size(vendorNames)];
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_X_PROPERTY)) {
        const char* name = icalproperty_get_x_name(p);
        for (std::size_t i = 0; name && i < std::size(vendorNames); ++i) {
            if (!byName[i] && qstricmp(name, vendorNames[i]) == 0)
                byName[i] = webLink(icalproperty_get_x(p));
        }
    }
    for (const auto& link : byName) {
        if (link)
            return link;
    }
    return std::nullopt;
}

QString normalizedAddress(const QString& address)
{
    QString a = address.trimmed();
    if (a.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        a.remove(0, 7);
    // Trimmed again, since blanks may stand between the scheme and the mailbox.
    return a.trimmed().toLower();
}

QList<StoreAttendeeResponse> attendeeResponses(icalcomponent* event)
{
    QList<StoreAttendeeResponse> list;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY)) {
        icalparameter* partstat = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
        if (!partstat)
            continue;
        StoreAttendeeResponse::Kind kind;
        switch (icalparameter_get_partstat(partstat)) {
        case ICAL_PARTSTAT_DECLINED:
            kind = StoreAttendeeResponse::declined;
            break;
        case ICAL_PARTSTAT_TENTATIVE:
            kind = StoreAttendeeResponse::tentative;
            break;
        // Any other answer leaves the attendee out, as a missing PARTSTAT does.
        default:
            continue;
        }
        // The EMAIL parameter names the mailbox when the address itself is not one.
        icalparameter* email = icalproperty_get_first_parameter(p, ICAL_EMAIL_PARAMETER);
        // One attendee can give two entries of the same kind. The two addresses are not compared,
        // so a mailbox named in both places is listed twice.
        for (const char* address :
             {icalproperty_get_attendee(p), email ? icalparameter_get_email(email) : nullptr}) {
            const QString normalized = normalizedAddress(QString::fromUtf8(address ? address : ""));
            if (!normalized.isEmpty())
                list.append({normalized, kind});
        }
    }
    return list;
}

} // namespace tellwick::ical
