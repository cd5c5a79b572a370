#include "MeetingLinks.h"

#include "LinkCandidates.h"

#include <QByteArray>
#include <QCache>
#include <QChar>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

namespace tellwick {

namespace {

using V = MeetingType::Value;
using H = MeetingHostMatch;

constexpr std::string_view zoomJoin = "j/|w/|wc/join/|wc/{id}/join|my/|s/";
constexpr std::string_view teamsJoin = "l/meetup-join/|meet/";

} // namespace

const QList<MeetingServiceRule>& MeetingLinks::rules()
{
    // Service order: the first service with a link anywhere in the text wins. Teams and
    // Meet are their hosts alone in text, as they always were; classification takes the
    // hosts under every domain, so a join link on a prefixed host still names its service.
    static const QList<MeetingServiceRule> table = {
        {V::zoom, H::domain, "zoom.us", "", zoomJoin},
        {V::zoom, H::domain, "zoomgov.com", "", zoomJoin},
        {V::teams, H::exact, "teams.microsoft.com", "", teamsJoin},
        {V::teams, H::exact, "teams.live.com", "", teamsJoin},
        {V::googleMeet, H::exact, "meet.google.com", "", ""},
        {V::webex, H::domain, "webex.com", "", ""},
        {V::goToMeeting, H::domain, "gotomeeting.com", "", "!install"},
        {V::goToMeeting, H::exact, "meet.goto.com", "", "!install"},
        {V::goToMeeting, H::domain, "gotomeet.me", "", ""},
        {V::blueJeans, H::domain, "bluejeans.com", "", "{n}"},
        {V::jitsiMeet, H::exact, "meet.jit.si", "", ""},
        {V::jitsiMeet, H::domain, "8x8.vc", "", ""},
        {V::whereby, H::domain, "whereby.com", "", ""},
        {V::ringCentral, H::exact, "v.ringcentral.com", "", ""},
        {V::ringCentral, H::exact, "video.ringcentral.com", "", ""},
        {V::ringCentral, H::exact, "meetings.ringcentral.com", "", ""},
        {V::amazonChime, H::domain, "chime.aws", "", ""},
        {V::slackHuddle, H::domain, "slack.com", "huddle/", ""},
        {V::skype, H::exact, "join.skype.com", "", ""},
        {V::skype, H::domain, "meet.lync.com", "", ""},
        {V::zohoMeeting, H::exact, "meeting.zoho.com", "", ""},
        {V::zohoMeeting, H::exact, "meeting.zoho.eu", "", ""},
        {V::zohoMeeting, H::exact, "meeting.zoho.in", "", ""},
        {V::zohoMeeting, H::exact, "meeting.zoho.com.au", "", ""},
        {V::zohoMeeting, H::exact, "meeting.zoho.jp", "", ""},
        {V::zohoMeeting, H::exact, "meet.zoho.com", "", ""},
        {V::zohoMeeting, H::exact, "meet.zoho.eu", "", ""},
        {V::zohoMeeting, H::exact, "meet.zoho.in", "", ""},
        {V::bigBlueButton, H::any, "", "b/{room}|rooms/{room}/join|bigbluebutton/api/join?", ""},
        {V::other, H::any, "", "join/|meeting/|call/", ""},
    };
    return table;
}

namespace {

// Whether `u` matches the lower-case ASCII letter or sign `lower` as case-insensitive
// matching does (the Kelvin sign is a k, the long s an s).
inline bool matchesFolded(char16_t u, char lower)
{
    if (u < 128)
        return (u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u) == char16_t(lower);
    return QChar(u).toCaseFolded().unicode() == char16_t(lower);
}

bool foldedAt(QStringView text, qsizetype at, std::string_view word)
{
    if (at < 0 || at + qsizetype(word.size()) > text.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (!matchesFolded(text[at + qsizetype(i)].unicode(), word[i]))
            return false;
    return true;
}

bool equalsFolded(QStringView text, std::string_view word)
{
    return text.size() == qsizetype(word.size()) && foldedAt(text, 0, word);
}

// The host itself or a host under it.
bool inDomain(QStringView host, std::string_view domain)
{
    const qsizetype at = host.size() - qsizetype(domain.size());
    return at >= 0 && foldedAt(host, at, domain) && (at == 0 || host[at - 1] == u'.');
}

// A word character (letter, number, "_"), a dot or a hyphen; `width` is 2 for a letter
// outside the basic plane.
inline bool isHostChar(QStringView text, qsizetype i, qsizetype& width)
{
    const char16_t u = text[i].unicode();
    width = 1;
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
               u == '_' || u == '.' || u == '-';
    if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
        QChar::isLowSurrogate(text[i + 1].unicode())) {
        width = 2;
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
    }
    return QChar::isLetterOrNumber(char32_t(u));
}

// What ends a link: white space (a no-break space too), "<", ">" and a double quote.
inline bool isTerminator(char16_t u)
{
    if (u < 128)
        return u == ' ' || u == '<' || u == '>' || u == '"' || (u >= '\t' && u <= '\r');
    return QChar::isSpace(char32_t(u));
}

inline bool isIdChar(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-';
}

inline bool isAlnum(char16_t u)
{
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// One alternative of a path pattern against the start of `path`.
bool matchAlternative(QStringView path, std::string_view pattern, bool needsMore)
{
    qsizetype at = 0;
    std::size_t p = 0;
    while (p < pattern.size()) {
        if (pattern[p] == '{') {
            const std::size_t close = pattern.find('}', p);
            const std::string_view token = pattern.substr(p + 1, close - p - 1);
            p = close + 1;
            const qsizetype from = at;
            if (token == "room") {
                // Three or four groups of three letters or digits, and nothing more.
                int groups = 0;
                while (groups < 4) {
                    if (groups > 0 && (at >= path.size() || path[at] != u'-'))
                        break;
                    const qsizetype g = at + (groups > 0 ? 1 : 0);
                    if (g + 3 > path.size() || !isAlnum(path[g].unicode()) ||
                        !isAlnum(path[g + 1].unicode()) || !isAlnum(path[g + 2].unicode()))
                        break;
                    at = g + 3;
                    ++groups;
                }
                if (groups < 3 || (at < path.size() && isIdChar(path[at].unicode())))
                    return false;
                continue;
            }
            const bool digits = token == "n";
            while (at < path.size() &&
                   (digits ? (path[at] >= u'0' && path[at] <= u'9') : isIdChar(path[at].unicode())))
                ++at;
            if (at == from)
                return false;
            continue;
        }
        if (at >= path.size() || !matchesFolded(path[at].unicode(), pattern[p]))
            return false;
        ++at;
        ++p;
    }
    return !(needsMore && !pattern.empty() && pattern.back() == '/' && at >= path.size());
}

bool matchPath(QStringView path, std::string_view patterns, bool needsMore)
{
    if (patterns.empty())
        return true;
    for (std::size_t from = 0;;) {
        const std::size_t bar = patterns.find('|', from);
        if (matchAlternative(path, patterns.substr(from, bar - from), needsMore))
            return true;
        if (bar == std::string_view::npos)
            return false;
        from = bar + 1;
    }
}

bool isJoinPage(const MeetingServiceRule& rule, QStringView path)
{
    const std::string_view join = rule.joinPaths;
    if (join.empty())
        return true;
    if (join.front() == '!')
        return !matchPath(path, join.substr(1), false);
    return matchPath(path, join, false);
}

// In text the exact hosts are the hosts themselves; a link's classification takes the
// hosts under them too.
bool hostMatches(const MeetingServiceRule& rule, QStringView host, bool inText)
{
    switch (rule.hostMatch) {
    case H::any:
        return !host.isEmpty();
    case H::exact:
        return inText ? equalsFolded(host, rule.host) : inDomain(host, rule.host);
    case H::domain:
        return inDomain(host, rule.host);
    }
    return false;
}

struct Service {
    V service;
    bool join;
};

enum class Rows { named, generic };

// The lower-case ASCII letter `u` stands for under case-insensitive matching, else 0.
inline char foldedAscii(char16_t u)
{
    if (u >= 128) {
        u = QChar(u).toCaseFolded().unicode();
        if (u >= 128)
            return 0;
    }
    return char(u >= 'A' && u <= 'Z' ? u + 32 : u);
}

// The table's rows by what a link must have to match them, so that a link start that
// misses every service costs a look or two: named rows by the last letter of their host,
// the any-host rows by the first letter of their paths.
struct RuleIndex {
    struct Alternative {
        const MeetingServiceRule* rule;
        std::string_view path;
    };
    std::array<QList<const MeetingServiceRule*>, 128> namedByLastChar;
    std::array<QList<Alternative>, 128> anyHostByFirstChar;
    // The shortest host of each bucket, the shortest page of each (a token counts one).
    std::array<qsizetype, 128> shortestHost{};
    std::array<qsizetype, 128> shortestPath{};

    RuleIndex()
    {
        for (const MeetingServiceRule& rule : MeetingLinks::rules()) {
            if (rule.hostMatch != H::any) {
                const auto last = std::size_t(rule.host.back());
                namedByLastChar[last].append(&rule);
                shortestHost[last] = shortest(shortestHost[last], qsizetype(rule.host.size()));
                continue;
            }
            for (std::size_t from = 0; from < rule.path.size();) {
                const std::size_t bar = std::min(rule.path.find('|', from), rule.path.size());
                const std::string_view alternative = rule.path.substr(from, bar - from);
                const auto first = std::size_t(alternative.front());
                anyHostByFirstChar[first].append({&rule, alternative});
                qsizetype length = 0;
                for (std::size_t i = 0; i < alternative.size(); ++i, ++length)
                    if (alternative[i] == '{')
                        i = alternative.find('}', i);
                shortestPath[first] = shortest(shortestPath[first], length);
                from = bar + 1;
            }
        }
    }

    static qsizetype shortest(qsizetype known, qsizetype length)
    {
        return known == 0 ? length : std::min(known, length);
    }

    // Whether any row of the table can take the link at all: one look at each end.
    bool mayMatch(QStringView host, QStringView path) const
    {
        const char last = foldedAscii(host.back().unicode());
        if (last != 0 && !namedByLastChar[std::size_t(last)].isEmpty() &&
            host.size() >= shortestHost[std::size_t(last)])
            return true;
        const char first = foldedAscii(path.front().unicode());
        return first != 0 && !anyHostByFirstChar[std::size_t(first)].isEmpty() &&
               path.size() >= shortestPath[std::size_t(first)];
    }

    static const RuleIndex& instance()
    {
        static const RuleIndex index;
        return index;
    }

    // The same two looks for a whole text at once: characters grouped by the lengths.
    template <class Buckets>
    static std::vector<LinkNeeds::Group> grouped(const Buckets& buckets,
                                                 const std::array<qsizetype, 128>& lengths)
    {
        std::vector<LinkNeeds::Group> result;
        for (std::size_t c = 0; c < buckets.size(); ++c) {
            if (buckets[c].isEmpty())
                continue;
            auto same = std::find_if(result.begin(), result.end(),
                                     [&](const auto& g) { return g.length == lengths[c]; });
            if (same == result.end())
                same = result.insert(result.end(), {lengths[c], {}});
            same->chars += char(c);
        }
        return result;
    }
    static std::vector<LinkNeeds::Group> hostEnds()
    {
        return grouped(instance().namedByLastChar, instance().shortestHost);
    }
    static std::vector<LinkNeeds::Group> pageStarts()
    {
        return grouped(instance().anyHostByFirstChar, instance().shortestPath);
    }
    static const LinkNeeds& needs()
    {
        static const LinkNeeds needs(hostEnds(), pageStarts());
        return needs;
    }
};

std::optional<Service> matchRule(const MeetingServiceRule& rule, QStringView host, QStringView path,
                                 bool inText)
{
    if (hostMatches(rule, host, inText) && matchPath(path, rule.path, inText))
        return Service{rule.service, isJoinPage(rule, path)};
    return std::nullopt;
}

// The any-host rows of named services (`other` false) or of any service, by their path.
std::optional<Service> matchAnyHost(QStringView path, bool inText, bool other)
{
    const char first = path.isEmpty() ? 0 : foldedAscii(path.front().unicode());
    if (first == 0)
        return std::nullopt;
    for (const auto& [rule, alternative] :
         RuleIndex::instance().anyHostByFirstChar[std::size_t(first)])
        if ((rule->service == V::other) == other && matchAlternative(path, alternative, inText))
            return Service{rule->service, isJoinPage(*rule, path)};
    return std::nullopt;
}

// The first row of the table for the link: a named service's, or (`generic`) the
// any-service rows and the user's own hosts.
std::optional<Service> matchRows(QStringView host, QStringView path, bool inText, Rows rows,
                                 const QStringList& userHosts)
{
    if (host.isEmpty())
        return std::nullopt;
    if (rows == Rows::named) {
        const char last = foldedAscii(host.back().unicode());
        if (last != 0)
            for (const MeetingServiceRule* rule :
                 RuleIndex::instance().namedByLastChar[std::size_t(last)])
                if (auto found = matchRule(*rule, host, path, inText))
                    return found;
        return matchAnyHost(path, inText, false);
    }
    if (auto found = matchAnyHost(path, inText, true))
        return found;
    for (const QString& own : userHosts)
        if (host.compare(own, Qt::CaseInsensitive) == 0 && (!inText || !path.isEmpty()))
            return Service{V::other, true};
    return std::nullopt;
}

constexpr qsizetype maxWrappedPrefix = 1024;
constexpr int maxWrapperParameters = 4;

// At `i`: "?", "&" or ";" and a wrapping parameter's name with its "="; returns the
// length of that, else 0.
qsizetype wrapperParameterAt(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u != u'?' && u != u'&' && u != u';')
        return 0;
    for (std::string_view name : {"url=", "q=", "u="})
        if (foldedAt(text, i + 1, name))
            return 1 + qsizetype(name.size());
    return 0;
}

int hexValue(char16_t u)
{
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The start of `value` percent-decoded once, up to the parameter's end.
QString decodedPrefix(QStringView value)
{
    QByteArray bytes;
    const qsizetype size = std::min(value.size(), maxWrappedPrefix);
    bytes.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = value[i].unicode();
        if (u == u'&' || u == u'#' || u == u';')
            break;
        if (u == u'%' && i + 2 < value.size()) {
            const int high = hexValue(value[i + 1].unicode());
            const int low = hexValue(value[i + 2].unicode());
            if (high >= 0 && low >= 0) {
                bytes.append(char(high * 16 + low));
                i += 2;
                continue;
            }
        }
        if (u < 128)
            bytes.append(char(u));
        else
            bytes.append(value.mid(i, 1).toUtf8());
    }
    return QString::fromUtf8(bytes);
}

// A link's parts in text: where it starts, its host and the page after the host's "/".
struct TextLink {
    qsizetype start = -1;
    qsizetype end = -1;
    QStringView host;
    QStringView path;
};

// Where a scheme at the colon `colon` of `text` starts ("http" or "https" right before
// "://"), else -1.
qsizetype schemeStart(QStringView text, qsizetype colon)
{
    const char16_t* s = text.utf16();
    if (colon + 2 >= text.size() || s[colon + 1] != u'/' || s[colon + 2] != u'/' || colon < 4)
        return -1;
    // Setting the case bit makes an ASCII capital its small letter and nothing else one.
    const auto is = [s](qsizetype i, char16_t lower) { return char16_t(s[i] | 0x20) == lower; };
    if (is(colon - 4, 'h') && is(colon - 3, 't') && is(colon - 2, 't') && is(colon - 1, 'p'))
        return colon - 4;
    if (colon >= 5 && is(colon - 5, 'h') && is(colon - 4, 't') && is(colon - 3, 't') &&
        is(colon - 2, 'p') && matchesFolded(s[colon - 1], 's'))
        return colon - 5;
    return -1;
}

// The end of the host run after "://" at `from`.
qsizetype hostEnd(QStringView text, qsizetype from)
{
    static constexpr std::array<bool, 128> ascii = [] {
        std::array<bool, 128> table{};
        for (int c = 0; c < 128; ++c)
            table[std::size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                    (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        return table;
    }();
    const char16_t* s = text.utf16();
    const qsizetype size = text.size();
    qsizetype at = from;
    qsizetype width = 1;
    while (at < size) {
        if (s[at] < 128) {
            if (!ascii[s[at]])
                break;
            ++at;
        } else if (isHostChar(text, at, width)) {
            at += width;
        } else {
            break;
        }
    }
    return at;
}

// The next position at or after `p` and before `limit` that holds `pred` (`limit` when
// none), remembering what it read: link starts come in text order, so over one text each
// character is read about once, and never past the links asked about.
template <class Pred> class NextMatch {
public:
    explicit NextMatch(Pred pred) : m_pred(pred) {}
    qsizetype from(QStringView text, qsizetype p, qsizetype limit)
    {
        if (p < m_from || p > m_next) {
            m_from = p;
            m_next = p;
            m_hit = false;
        }
        if (m_hit)
            return m_next < limit ? m_next : limit;
        qsizetype i = m_next;
        while (i < limit && !m_pred(text, i))
            ++i;
        m_next = i;
        m_hit = i < limit;
        return m_hit ? i : limit;
    }

private:
    Pred m_pred;
    qsizetype m_from = 0; // [m_from, m_next) holds no match
    qsizetype m_next = 0;
    bool m_hit = false; // m_next holds one
};

template <class Pred> NextMatch<Pred> nextMatch(Pred pred)
{
    return NextMatch<Pred>(pred);
}

// A link inside a wrapper's parameter, read from the decoded text alone.
std::optional<Service> wrappedService(const QString& inner, const QStringList& userHosts)
{
    const qsizetype colon = inner.indexOf(u':');
    if (colon < 4 || schemeStart(inner, colon) != 0)
        return std::nullopt;
    const qsizetype hostFrom = colon + 3;
    const qsizetype slash = hostEnd(inner, hostFrom);
    if (slash == hostFrom || slash >= inner.size() || inner[slash] != u'/')
        return std::nullopt;
    qsizetype end = slash + 1;
    while (end < inner.size() && !isTerminator(inner[end].unicode()))
        ++end;
    if (end == slash + 1)
        return std::nullopt;
    const QStringView host = QStringView(inner).mid(hostFrom, slash - hostFrom);
    const QStringView path = QStringView(inner).mid(slash + 1, end - slash - 1);
    if (auto named = matchRows(host, path, true, Rows::named, userHosts))
        return named;
    return matchRows(host, path, true, Rows::generic, userHosts);
}

constexpr int serviceCount = int(V::other) + 1;

// The next ":" at or after `from`: the next few characters by hand, where link starts
// crowd, then the library's vectorised search.
qsizetype nextColon(QStringView text, qsizetype from)
{
    const char16_t* s = text.utf16();
    const qsizetype near = std::min(text.size(), from + 32);
    for (qsizetype i = from; i < near; ++i)
        if (s[i] == u':')
            return i;
    return near < text.size() ? text.indexOf(u':', near) : -1;
}

// The text search's answers by text (and the hosts it was made with), bounded by the
// characters of the texts it keeps.
struct SearchCache {
    static constexpr int maxChars = 256 * 1024;
    struct Entry {
        QStringList hosts;
        MeetingLink link;
    };
    std::mutex mutex;
    QCache<QString, Entry> entries{maxChars};
    std::atomic<quint64> searches{0};

    template <class F> MeetingLink lookup(const QString& text, const QStringList& hosts, F search)
    {
        {
            std::lock_guard lock(mutex);
            if (const Entry* entry = entries.object(text); entry && entry->hosts == hosts)
                return entry->link;
        }
        ++searches;
        MeetingLink link = search();
        std::lock_guard lock(mutex);
        entries.insert(text, new Entry{hosts, link},
                       int(std::min<qsizetype>(text.size(), maxChars)));
        return link;
    }
};

SearchCache& searchCache()
{
    static SearchCache cache;
    return cache;
}

} // namespace

MeetingLinks::MeetingLinks(const QStringList& additionalHosts)
    : m_hosts(normalizedHosts(additionalHosts))
{
    if (m_hosts.isEmpty())
        return;
    // The user's hosts join the table's host ends; one that ends outside ASCII lets every
    // host through.
    std::vector<LinkNeeds::Group> hostEnds = RuleIndex::hostEnds();
    for (const QString& own : std::as_const(m_hosts)) {
        if (own.back().unicode() >= 128)
            return;
        hostEnds.push_back({own.size(), std::string(1, char(own.back().unicode()))});
    }
    m_needs = std::make_shared<const LinkNeeds>(hostEnds, RuleIndex::pageStarts());
}

QStringList MeetingLinks::normalizedHosts(const QStringList& hosts)
{
    QStringList result;
    for (const QString& entry : hosts) {
        QString host = entry.trimmed().toLower();
        if (const qsizetype scheme = host.indexOf(QLatin1String("://")); scheme >= 0)
            host = host.mid(scheme + 3);
        host = host.left(host.indexOf(u'/'));
        host = host.mid(host.lastIndexOf(u'@') + 1);
        host = host.left(host.indexOf(u':'));
        while (host.endsWith(u'.'))
            host.chop(1);
        if (!host.isEmpty() && !host.contains(u' ') && !result.contains(host))
            result << host;
    }
    return result;
}

std::optional<QUrl> MeetingLinks::search(QStringView text, Scan scan) const
{
    // Per service, its first join page and its first other page.
    struct Found {
        qsizetype start = -1;
        qsizetype end = -1;
    };
    std::array<std::array<Found, 2>, serviceCount> found{};
    int firstJoined = serviceCount; // no service below it can still win

    const RuleIndex& index = RuleIndex::instance();
    auto terminator =
        nextMatch([](QStringView t, qsizetype i) { return isTerminator(t[i].unicode()); });
    // The link's end or its query's "?", in one pass: most links have no query.
    auto endOrQuery = nextMatch(
        [](QStringView t, qsizetype i) { return t[i] == u'?' || isTerminator(t[i].unicode()); });
    auto fragment = nextMatch([](QStringView t, qsizetype i) { return t[i] == u'#'; });
    auto parameter =
        nextMatch([](QStringView t, qsizetype i) { return wrapperParameterAt(t, i) > 0; });

    const auto examine = [&](qsizetype colon) {
        const qsizetype start = schemeStart(text, colon);
        if (start < 0)
            return;
        const qsizetype hostFrom = colon + 3;
        const qsizetype slash = hostEnd(text, hostFrom);
        if (slash == hostFrom || slash >= text.size() || text[slash] != u'/')
            return;
        const qsizetype stop = endOrQuery.from(text, slash + 1, text.size());
        const bool hasQuery = stop < text.size() && text[stop] == u'?';
        const qsizetype end = hasQuery ? terminator.from(text, stop, text.size()) : stop;
        if (end == slash + 1)
            return;
        const QStringView host = text.mid(hostFrom, slash - hostFrom);
        const QStringView path = text.mid(slash + 1, end - slash - 1);

        const bool mayMatch = index.mayMatch(host, path);
        std::optional<Service> service;
        if (mayMatch)
            service = matchRows(host, path, true, Rows::named, m_hosts);
        if (!service) {
            // A protecting wrapper or redirector counts as the link it carries.
            qsizetype at = hasQuery ? stop : end;
            // A "?" after the fragment's "#" starts no query.
            const qsizetype limit =
                hasQuery && fragment.from(text, slash + 1, at) == at ? end : slash + 1;
            for (int tried = 0; !service && at < limit && tried < maxWrapperParameters; ++tried) {
                at = parameter.from(text, at, limit);
                if (at >= limit)
                    break;
                const qsizetype value = at + wrapperParameterAt(text, at);
                service = wrappedService(decodedPrefix(text.mid(value, limit - value)), m_hosts);
                at = value;
            }
        }
        if (!service && (mayMatch || !m_hosts.isEmpty()))
            service = matchRows(host, path, true, Rows::generic, m_hosts);
        if (!service || int(service->service) >= firstJoined)
            return;
        Found& slot = found[std::size_t(service->service)][service->join ? 0 : 1];
        if (slot.start < 0)
            slot = {start, end};
        if (service->join)
            firstJoined = int(service->service);
    };

    if (scan == Scan::everyStart || LinkCandidates::vectorWidth() == 0) {
        for (qsizetype colon = nextColon(text, 0); colon >= 0 && firstJoined > 0;
             colon = nextColon(text, colon + 1))
            examine(colon);
    } else {
        LinkCandidates candidates(text, m_needs ? *m_needs : RuleIndex::needs(),
                                  !m_hosts.isEmpty() && !m_needs);
        for (qsizetype slash = candidates.next(); slash >= 0 && firstJoined > 0;
             slash = candidates.next()) {
            // Back over the host to the scheme's "//": the host holds no "/".
            qsizetype second = slash - 1;
            while (text[second] != u'/')
                --second;
            examine(second - 2);
        }
    }

    for (const auto& kinds : found) {
        for (const Found& f : kinds) {
            if (f.start < 0)
                continue;
            const QUrl url(text.mid(f.start, f.end - f.start).toString(), QUrl::StrictMode);
            if (!url.isValid())
                return std::nullopt;
            return url;
        }
    }
    return std::nullopt;
}

std::optional<MeetingType> MeetingLinks::classify(const std::optional<QUrl>& url)
{
    if (!url)
        return std::nullopt;
    const QString host = url->host();
    if (host.isEmpty())
        return std::nullopt;
    const QString rest =
        url->toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const QStringView path = QStringView(rest).mid(rest.startsWith(u'/') ? 1 : 0);
    if (auto named = matchRows(host, path, false, Rows::named, {}))
        return MeetingType(named->service);

    const QString query = url->query(QUrl::FullyEncoded);
    int tried = 0;
    for (QStringView item : QStringView(query).tokenize(u'&')) {
        for (QStringView part : item.tokenize(u';')) {
            if (tried++ >= 16)
                break;
            const qsizetype eq = part.indexOf(u'=');
            const QStringView name = part.left(eq);
            if (eq < 0 ||
                !(equalsFolded(name, "url") || equalsFolded(name, "q") || equalsFolded(name, "u")))
                continue;
            const QUrl inner(
                QString::fromUtf8(QByteArray::fromPercentEncoding(part.mid(eq + 1).toUtf8())),
                QUrl::TolerantMode);
            const QString scheme = inner.scheme().toLower();
            if (!inner.isValid() || inner.host().isEmpty() ||
                (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
                continue;
            const QString innerRest =
                inner.toString(QUrl::FullyEncoded | QUrl::RemoveScheme | QUrl::RemoveAuthority);
            const QStringView innerPath =
                QStringView(innerRest).mid(innerRest.startsWith(u'/') ? 1 : 0);
            if (auto named = matchRows(inner.host(), innerPath, false, Rows::named, {}))
                return MeetingType(named->service);
        }
    }
    return MeetingType(MeetingType::other);
}

QString MeetingLinks::decodedLocation(const QString& location)
{
    static const QRegularExpression encodedLink(QStringLiteral("^\\s*https?%3A%2F%2F\\S*\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (!encodedLink.match(location).hasMatch())
        return location;
    return QUrl::fromPercentEncoding(location.trimmed().toUtf8());
}

MeetingLink MeetingLinks::find(const MeetingLinkSources& sources) const
{
    for (const QUrl& declared : sources.declared) {
        const QString scheme = declared.scheme().toLower();
        if (declared.isValid() && !declared.host().isEmpty() &&
            (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            return {declared, classify(declared)};
    }
    QStringList parts;
    if (sources.notes)
        parts << *sources.notes;
    if (sources.location)
        parts << decodedLocation(*sources.location);
    if (sources.url)
        parts << sources.url->toString(QUrl::FullyEncoded);
    const QString text = parts.join(u' ');
    if (text.isEmpty())
        return {};
    return searchCache().lookup(text, m_hosts, [&] {
        MeetingLink link;
        link.url = search(text);
        link.type = classify(link.url);
        return link;
    });
}

quint64 MeetingLinks::textSearches()
{
    return searchCache().searches.load();
}

} // namespace tellwick
