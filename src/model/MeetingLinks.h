#pragma once

#include "CalendarEvent.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <memory>
#include <optional>
#include <string_view>

namespace tellwick {

class LinkNeeds;

// Which hosts a row of the service table stands for.
enum class MeetingHostMatch {
    exact,  // the host itself
    domain, // the host or any host under it
    any,    // every host (the path alone decides)
};

// One row of the service table. Paths are written after the host's "/", case-insensitive,
// alternatives separated by "|"; "{id}" is a run of letters, digits, "_" and "-", "{n}" a
// run of digits, "{room}" a room name of three-letter groups (abc-def-ghi). An alternative
// ending in "/" needs more after it. An empty `path` takes every page.
struct MeetingServiceRule {
    MeetingType::Value service;
    MeetingHostMatch hostMatch;
    std::string_view host; // lower-case; empty with `any`
    std::string_view path;
    // Which of the service's pages join the meeting (the rest are its other pages); empty:
    // every page, "!" in front: every page but these.
    std::string_view joinPaths;
};

// What an event offers to find its join link in.
struct MeetingLinkSources {
    QList<QUrl> declared; // join links the calendar declared, best first; tried before the text
    std::optional<QString> notes;
    std::optional<QString> location;
    std::optional<QUrl> url; // the event's own link, searched last
};

struct MeetingLink {
    std::optional<QUrl> url;         // as found: Join opens it, a protecting wrapper and all
    std::optional<MeetingType> type; // its service, or that of the link it wraps
};

// Link detection and classification, with the user's own meeting hosts (whose links are
// meetings of `other`). A value; every member is pure and thread-safe.
class MeetingLinks {
public:
    explicit MeetingLinks(const QStringList& additionalHosts = {});

    // The first declared http(s) link; else the text search over the notes, the location
    // and the event's link, joined by spaces.
    MeetingLink find(const MeetingLinkSources& sources) const;

    // The text search: the first service of the table with a link anywhere in the text
    // wins; among its links, a join page over its other pages, then the first in the text.
    // `everyStart` reads every link start in turn, without the bit-parallel pass that
    // leaves out the starts that cannot match; the answer is the same.
    enum class Scan { prefiltered, everyStart };
    std::optional<QUrl> search(QStringView text, Scan scan = Scan::prefiltered) const;

    // The service of a link by host and path (a wrapped link by the link it wraps); `other`
    // for any other link with a host, none without one.
    static std::optional<MeetingType> classify(const std::optional<QUrl>& url);

    // Host names as the setting may hold them ("Meet.Example.org", "https://x.org/"):
    // lower-case bare hosts, without duplicates or blanks.
    static QStringList normalizedHosts(const QStringList& hosts);

    static const QList<MeetingServiceRule>& rules();

    // A location that is one link with even its scheme percent-encoded
    // ("https%3A%2F%2Fteams.microsoft.com%2F..."), decoded once; any other text as it is.
    static QString decodedLocation(const QString& location);

    const QStringList& additionalHosts() const { return m_hosts; }

    // Texts searched so far by `find`: the same text again (a series' notes in each of its
    // instances, at every poll) is answered from a small cache shared by every instance.
    static quint64 textSearches();

private:
    QStringList m_hosts;
    std::shared_ptr<const LinkNeeds> m_needs; // with the user's hosts; else the table's own
};

} // namespace tellwick
