/*
 * Chooses the meeting to show or join from a list of events, and renders a chosen one as a line of
 * text or a JSON object. next() and toJoin() share one selection, differing in whether a web link
 * is required. line() and json() accept an absent event, and json() takes its text from line().
 * Nothing is kept between calls, so choosing and rendering agree only when given the same now and
 * lead.
 */
#include "NextMeeting.h"

#include "model/ClockTime.h"

#include <QJsonValue>

#include <cmath>

namespace tellwick::NextMeeting {

namespace {

bool counts(const CalendarEvent& e, const QDateTime& now)
{
    // An event ending exactly at now is already over.
    return !e.isAllDay && e.endDate > now;
}

std::optional<CalendarEvent> pick(const QList<CalendarEvent>& events, const QDateTime& now,
                                  qint64 leadSeconds, bool needsLink)
{
    const CalendarEvent* due = nullptr;
    const CalendarEvent* coming = nullptr;
    for (const CalendarEvent& e : events) {
        if (!counts(e, now) || (needsLink && !webLink(e)))
            continue;
        // Due from leadSeconds before the start until the end. A due meeting beats a coming one,
        // and among due ones the latest start wins. With a lead of 300 at 10:00, starts at 9:00,
        // 10:04 and 10:10 give 10:04: it is due since 9:59, and 10:10 is still coming. On equal
        // starts the first in the list stays.
        if (e.startDate.addSecs(-leadSeconds) <= now) {
            if (!due || e.startDate > due->startDate)
                due = &e;
        } else if (!coming || e.startDate < coming->startDate) {
            coming = &e;
        }
    }
    if (const CalendarEvent* chosen = due ? due : coming)
        return *chosen;
    return std::nullopt;
}

// Calendar text on one line: a title must not split the output or drive a terminal.
QString oneLine(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    // simplified() alone would keep controls such as escape, which are not white space, so the
    // loop runs first. "Sync", a line break, a tab and "B" come out as "Sync B".
    return out.simplified();
}

// Local time with its offset from UTC, as ISO 8601 ("2026-03-02T10:00:00+01:00").
QString isoWithOffset(const QDateTime& instant)
{
    const QDateTime local = instant.toLocalTime();
    // Qt::ISODate writes no offset for a plain local time, hence the fixed-offset copy; an offset
    // of zero is written as "Z".
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonValue orNull(const std::optional<QString>& text)
{
    // Absent and empty text both become null, so a reader has one case to test.
    return text && !text->isEmpty() ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

std::optional<QString> serviceOf(const CalendarEvent& e)
{
    // A service is named only beside a link that can be opened.
    if (!webLink(e) || !e.meetingType)
        return std::nullopt;
    return e.meetingType->rawValue();
}

} // namespace

std::optional<CalendarEvent> next(const QList<CalendarEvent>& events, const QDateTime& now,
                                  qint64 leadSeconds)
{
    return pick(events, now, leadSeconds, false);
}

std::optional<CalendarEvent> toJoin(const QList<CalendarEvent>& events,
                                    const std::optional<CalendarEvent>& shownAlert,
                                    const QDateTime& now, qint64 leadSeconds)
{
    // The alert on screen wins even over a meeting that started later; without a web link it is
    // passed over.
    if (shownAlert && webLink(*shownAlert))
        return shownAlert;
    return pick(events, now, leadSeconds, true);
}

std::optional<QUrl> webLink(const CalendarEvent& event)
{
    if (!event.meetingURL || !event.meetingURL->isValid())
        return std::nullopt;
    const QString scheme = event.meetingURL->scheme();
    // QUrl lowercases the scheme when parsing, so "HTTPS" passes too.
    if (scheme != u"https" && scheme != u"http")
        return std::nullopt;
    return event.meetingURL;
}

QString line(const std::optional<CalendarEvent>& event, const QDateTime& now, const QLocale& locale)
{
    if (!event)
        return {};
    const QDate day = event->startDate.toLocalTime().date();
    QString when = shortClockTime(event->startDate, locale);
    // Days are compared in local time: at 23:30 on Monday, a meeting at 00:15 gets Tuesday's short
    // name in front.
    if (day != now.toLocalTime().date())
        when = locale.dayName(day.dayOfWeek(), QLocale::ShortFormat) + u' ' + when;
    QStringList parts{when, oneLine(event->title)};
    if (const auto service = serviceOf(*event))
        parts << *service;
    return parts.join(QStringLiteral("  "));
}

QJsonObject json(const std::optional<CalendarEvent>& event, const QDateTime& now,
                 qint64 leadSeconds, const QLocale& locale)
{
    // Without an event only these three keys exist, so readers must not count on the others.
    if (!event)
        return {{QStringLiteral("text"), QString()},
                {QStringLiteral("tooltip"), QStringLiteral("No meetings in the next 24 hours")},
                {QStringLiteral("class"), QStringLiteral("none")}};
    const CalendarEvent& e = *event;
    const bool inProgress = e.startDate <= now && now < e.endDate;
    // Also true once the meeting has begun, which is why the class below tests inProgress first.
    const bool soon = e.startDate.addSecs(-leadSeconds) <= now;
    // Held at 0 after the start. minutes_until rounds it up: 60 seconds give 1, 61 give 2.
    const qint64 secondsUntil = std::max<qint64>(0, now.secsTo(e.startDate));
    const QString title = oneLine(e.title);
    // Parts are joined by line breaks, so calendar text goes through oneLine() first to keep each
    // part on its own line.
    QStringList tooltip{title, shortClockTime(e.startDate, locale) + QStringLiteral(" – ") +
                                   shortClockTime(e.endDate, locale)};
    if (!e.calendarName.isEmpty())
        tooltip << oneLine(e.calendarName);
    if (const auto service = serviceOf(e))
        tooltip << *service;
    const auto link = webLink(e);
    return {
        {QStringLiteral("text"), line(event, now, locale)},
        {QStringLiteral("tooltip"), tooltip.join(u'\n')},
        {QStringLiteral("class"), inProgress ? QStringLiteral("in-progress")
                                  : soon     ? QStringLiteral("soon")
                                             : QStringLiteral("upcoming")},
        {QStringLiteral("title"), title},
        {QStringLiteral("start"), isoWithOffset(e.startDate)},
        {QStringLiteral("end"), isoWithOffset(e.endDate)},
        {QStringLiteral("minutes_until"), (secondsUntil + 59) / 60},
        {QStringLiteral("in_progress"), inProgress},
        {QStringLiteral("calendar"), e.calendarName},
        {QStringLiteral("service"), orNull(serviceOf(e))},
        {QStringLiteral("join_url"),
         link ? QJsonValue(link->toString(QUrl::FullyEncoded)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("location"),
         orNull(e.location ? std::optional(oneLine(*e.location)) : std::nullopt)},
    };
}

} // namespace tellwick::NextMeeting
