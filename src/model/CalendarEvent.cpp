#include "CalendarEvent.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <string_view>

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

// Whether `u` matches the lower-case ASCII letter or sign `lower` as the patterns' case-
// insensitive matching does (the Kelvin sign is a k, the long s an s).
inline bool matchesFolded(char16_t u, char lower)
{
    if (u < 128)
        return (u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u) == char16_t(lower);
    return QChar(u).toCaseFolded().unicode() == char16_t(lower);
}

bool foldedAt(const char16_t* text, qsizetype size, qsizetype at, std::string_view word)
{
    if (at < 0 || at + qsizetype(word.size()) > size)
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (!matchesFolded(text[at + qsizetype(i)], word[i]))
            return false;
    return true;
}

// Which of the patterns with an open-ended host part can match at all, from one pass over
// the slashes: a long run of host characters is otherwise given back one character at a
// time by each of them.
struct Candidates {
    bool zoom = false, webex = false, generic = false;
};

Candidates candidates(QStringView view)
{
    Candidates found;
    const char16_t* text = view.utf16();
    const qsizetype size = view.size();
    for (qsizetype at = view.indexOf(u'/'); at >= 0; at = view.indexOf(u'/', at + 1)) {
        // The letter next to the slash first: most slashes go no further.
        const char16_t before = at > 0 ? text[at - 1] : 0;
        const char16_t after = at + 1 < size ? text[at + 1] : 0;
        if (!found.zoom && matchesFolded(before, 's'))
            found.zoom = foldedAt(text, size, at - 7, "zoom.us");
        if (!found.webex && matchesFolded(before, 'm'))
            found.webex = foldedAt(text, size, at - 9, "webex.com");
        if (!found.generic &&
            (matchesFolded(after, 'j') || matchesFolded(after, 'm') || matchesFolded(after, 'c')))
            found.generic = foldedAt(text, size, at + 1, "join/") ||
                            foldedAt(text, size, at + 1, "meeting/") ||
                            foldedAt(text, size, at + 1, "call/");
        if (found.zoom && found.webex && found.generic)
            break;
    }
    return found;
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

    // Short texts hold no run worth the pass.
    constexpr qsizetype passFrom = 4096;
    const Candidates possible =
        text.size() >= passFrom ? candidates(text) : Candidates{true, true, true};
    const std::array<bool, 5> worthTrying{possible.zoom, true, true, possible.webex,
                                          possible.generic};
    const auto& patterns = meetingPatterns();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        const QRegularExpression& re = patterns[i];
        if (!re.isValid() || !worthTrying[i])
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

std::optional<QUrl> CalendarEvent::meetingURLFor(const std::optional<QUrl>& declared,
                                                 const std::optional<QString>& notes,
                                                 const std::optional<QString>& location,
                                                 const std::optional<QUrl>& url)
{
    if (declared && declared->isValid() &&
        (declared->scheme() == u"https" || declared->scheme() == u"http"))
        return declared;
    if (!url || url->isEmpty())
        return extractMeetingURL(notes, location);
    // The URL joins the searched text after the location.
    const QString urlText = url->toString(QUrl::FullyEncoded);
    return extractMeetingURL(notes, location ? *location + u' ' + urlText : urlText);
}

} // namespace tellwick
