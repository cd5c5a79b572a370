#include "CalendarEvent.h"

#include <QRegularExpression>

#include <array>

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
    case other:
        break;
    }
    return QStringLiteral("Meeting");
}

QList<MeetingType> MeetingType::allCases()
{
    return {zoom, teams, googleMeet, webex, other};
}

std::optional<MeetingType> MeetingType::fromRawValue(const QString& raw)
{
    for (MeetingType t : allCases())
        if (t.rawValue() == raw)
            return t;
    return std::nullopt;
}

std::optional<MeetingType> MeetingType::detect(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    const QString host = url->host().toLower();
    if (host.isEmpty())
        return std::nullopt;
    const std::array<std::pair<const char*, Value>, 4> byDomain{{
        {MeetingDomains::zoom, zoom},
        {MeetingDomains::teams, teams},
        {MeetingDomains::googleMeet, googleMeet},
        {MeetingDomains::webex, webex},
    }};
    for (const auto& [domain, type] : byDomain)
        if (host.contains(QLatin1String(domain)))
            return MeetingType(type);
    return MeetingType(other);
}

size_t qHash(const CalendarColor& c, size_t seed) noexcept
{
    return qHashMulti(seed, c.red, c.green, c.blue, c.alpha);
}

namespace {

QString literal(const char* domain)
{
    return QRegularExpression::escape(QLatin1String(domain));
}

// Service order, not position in the text, decides which link wins.
const std::array<QRegularExpression, 5>& meetingPatterns()
{
    static const std::array<QRegularExpression, 5> patterns = [] {
        const QString scheme = QStringLiteral("https?://");
        const QString tail = QStringLiteral("[^\\s<>\"]+");
        const QString prefix = QStringLiteral("[\\w.-]*");
        // Unicode classes: a no-break space after a link (common in HTML invitations)
        // is white space and ends it.
        const auto opts = QRegularExpression::CaseInsensitiveOption |
                          QRegularExpression::UseUnicodePropertiesOption;
        std::array<QRegularExpression, 5> list{
            QRegularExpression(scheme + prefix + literal(MeetingDomains::zoom) + u'/' + tail, opts),
            QRegularExpression(scheme + literal(MeetingDomains::teams) + u'/' + tail, opts),
            QRegularExpression(scheme + literal(MeetingDomains::googleMeet) + u'/' + tail, opts),
            QRegularExpression(scheme + prefix + literal(MeetingDomains::webex) + u'/' + tail,
                               opts),
            QRegularExpression(scheme + QStringLiteral("[\\w.-]+/(?:join|meeting|call)/") + tail,
                               opts),
        };
        for (auto& re : list)
            re.optimize();
        return list;
    }();
    return patterns;
}

} // namespace

std::optional<QUrl> CalendarEvent::extractMeetingURL(const std::optional<QString>& notes,
                                                     const std::optional<QString>& location)
{
    QStringList parts;
    if (notes)
        parts << *notes;
    if (location)
        parts << *location;
    const QString text = parts.join(u' ');
    if (text.isEmpty())
        return std::nullopt;

    for (const QRegularExpression& re : meetingPatterns()) {
        if (!re.isValid())
            continue;
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            continue;
        const QUrl url(m.captured(0), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

} // namespace tellwick
