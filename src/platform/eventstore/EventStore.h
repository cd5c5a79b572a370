#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tellwick {

// Authorization for the user's events; the values are the platform's own.
enum class EventAuthorizationStatus {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    fullAccess = 3,
    writeOnly = 4,
};

// The colour components of a calendar, each from 0 to 1.
struct StoreColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct StoreCalendar {
    QString identifier; // unique in the store, stable across restarts
    QString title;
    std::optional<QString> color; // as the calendar gives it ("#rrggbb", "#rrggbbaa", ...)

    friend bool operator==(const StoreCalendar&, const StoreCalendar&) = default;
};

// An attendee's answer that keeps the event from alerting as usual.
struct StoreAttendeeResponse {
    enum Kind { declined, tentative };
    QString address; // lower case, no "mailto:"
    Kind kind = declined;

    friend bool operator==(const StoreAttendeeResponse&, const StoreAttendeeResponse&) = default;
};

struct StoreEvent {
    QString identifier; // stable; an instance of a series has its own
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<QString> location;
    QDateTime start; // UTC
    QDateTime end;   // UTC
    bool allDay = false;
    StoreCalendar calendar;
    std::optional<QUrl> url;
    // The join link the organizer's calendar declared (CONFERENCE and its vendor forms).
    std::optional<QUrl> conferenceURL;
    // Only the attendees who declined or answered tentatively: the rest alert as usual.
    QList<StoreAttendeeResponse> responses;
    // The calendar account's own addresses where the store knows them: lower case, no
    // "mailto:".
    QStringList accountAddresses;
};

// Something a listing could not read: a calendar's file, the calendar folder, a service.
struct StoreProblem {
    QString calendarIdentifier; // empty when no one calendar is meant (the folder, a service)
    QString calendarTitle;      // or the folder's or the service's name
    QString path;               // the file or folder; empty for a service
    QString reason;             // shown as it is: "Cannot be read: ..."

    friend bool operator==(const StoreProblem&, const StoreProblem&) = default;
};

// The calendars, and what could not be read of them, from one look at the store.
struct StoreListing {
    QList<StoreCalendar> calendars;
    QList<StoreProblem> problems;
};

// The events of one look at the store, and the parts of it that gave no fresh answer: each
// of those is in `problems`, and its events are those of its last answer.
struct StoreEvents {
    QList<StoreEvent> events;
    QList<StoreProblem> problems;
};

// A part of the store failed to answer (an exception out of it): the answer would lack that
// part's events, so none is given.
class StoreFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The system's calendar store. The blocking operations may take long (a desktop
// service that hangs): call them off the main thread. Implementations are thread-safe.
class EventStore {
public:
    using AccessCompletion = std::function<void(bool granted, Error error)>;

    virtual ~EventStore() = default;

    virtual EventAuthorizationStatus authorizationStatus() const = 0;
    // Runs `completion` exactly once, possibly on another thread; `error` is null on success.
    virtual void requestFullAccess(AccessCompletion completion) = 0;
    // Blocking. All event calendars, in the store's order.
    virtual QList<StoreCalendar> calendars() = 0;
    // Blocking. The calendars with what could not be read; a store that cannot fail has none.
    virtual StoreListing listing() { return {calendars(), {}}; }
    // Blocking. The events of `calendars` that overlap [start, end]. Throws StoreFailure
    // when a part of the store failed.
    virtual QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                                     const QList<StoreCalendar>& calendars) = 0;
    // Blocking. The same, with the parts that answered from their last answer named; throws
    // StoreFailure when a part failed with no answer to fall back on.
    virtual StoreEvents eventsWithProblems(const QDateTime& start, const QDateTime& end,
                                           const QList<StoreCalendar>& calendars)
    {
        return {events(start, end, calendars), {}};
    }
    // Never blocking, never reading: the same answers when every part of the store can give
    // them at once from what it holds (nothing changed since it last answered); none when
    // one needs work, which the blocking calls above then do.
    virtual std::optional<StoreListing> cachedListing() { return std::nullopt; }
    // Never blocking: while the cached answers can be given, a number that changes whenever
    // what they are made of changes (equal numbers, equal answers for the same arguments);
    // none when they cannot be given now.
    virtual std::optional<quint64> cachedGeneration() { return std::nullopt; }
    virtual std::optional<QList<StoreEvent>> cachedEvents(const QDateTime& start,
                                                          const QDateTime& end,
                                                          const QList<StoreCalendar>& calendars)
    {
        (void)start, (void)end, (void)calendars;
        return std::nullopt;
    }
};

// The name under which this platform shows its calendar store to the user.
QString systemCalendarStoreName();

// The platform's blue, for a calendar colour that cannot be read.
StoreColor systemBlueColor();

// "#rgb", "#rrggbb" or "#rrggbbaa" (the form calendar apps write); none for anything else.
std::optional<StoreColor> parseStoreColor(const QString& text);

} // namespace tellwick
