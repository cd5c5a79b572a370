#include "SystemEventStore.h"

#include "EdsBackend.h"
#include "IcsFolderBackend.h"
#include "platform/Logging.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QThreadPool>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tellwick {

// The long-lived thread of one bounded backend: it takes one call at a time, and is
// detached, so a hung service never holds the program at exit.
struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool stop = false;

    static std::shared_ptr<Worker> start()
    {
        auto worker = std::make_shared<Worker>();
        std::thread([worker] { worker->serve(); }).detach();
        return worker;
    }

    void post(std::function<void()> next)
    {
        {
            std::lock_guard lock(mutex);
            job = std::move(next);
        }
        wake.notify_one();
    }

    void quit()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake.notify_one();
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || job; });
            if (!job)
                return;
            std::function<void()> next = std::move(job);
            job = nullptr;
            lock.unlock();
            next();
            next = nullptr; // may drop the last hold on the slot, which quits this worker
            lock.lock();
        }
    }
};

// One backend. A bounded call runs on the backend's own worker thread (one at a time), so a
// hung service never holds a thread of the shared pool. An unbounded backend answers every
// caller on the caller's thread, side by side (it orders concurrent calls itself): turning
// one away would drop its calendars from that answer.
struct SystemEventStore::Slot : std::enable_shared_from_this<Slot> {
    std::shared_ptr<EventStoreBackend> backend;
    std::mutex mutex;
    std::condition_variable idle; // the call out has returned
    bool busy = false;
    bool reportedHang = false;
    std::shared_ptr<Worker> worker; // started with the first bounded call
    // Its last answers, prefixed: what stands for it while it does not answer (or fails),
    // so that its meetings do not look cancelled. Guarded by `mutex`.
    std::optional<QList<StoreCalendar>> keptCalendars;
    std::optional<QList<StoreEvent>> keptEvents;

    ~Slot()
    {
        if (worker)
            worker->quit();
    }

    // A backend's answer, or why it failed (an exception out of it).
    template <class R> struct Outcome {
        std::optional<R> value;
        QString failure;
    };
    template <class R> using Answer = std::future<Outcome<R>>;

    bool bounded() const { return backend->answerTimeout() != std::chrono::milliseconds::max(); }

    template <class R> static Outcome<R> run(const std::function<R()>& fn)
    {
        Outcome<R> result;
        try {
            result.value = fn();
        } catch (const std::exception& e) {
            result.value.reset();
            result.failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            result.value.reset();
            result.failure = QStringLiteral("unknown failure");
        }
        return result;
    }

    // The answer of `cached` when the backend gives it at once: then no thread is involved.
    template <class R>
    std::optional<Answer<R>> cachedAnswer(const std::function<std::optional<R>()>& cached)
    {
        Outcome<std::optional<R>> quick = run<std::optional<R>>(cached);
        if (quick.value && !*quick.value)
            return std::nullopt;
        std::promise<Outcome<R>> promise;
        Outcome<R> outcome;
        if (quick.value)
            outcome.value = std::move(**quick.value);
        outcome.failure = std::move(quick.failure);
        promise.set_value(std::move(outcome));
        return promise.get_future();
    }

    // Waits, within the answer's time from `started`, for another caller's call to return:
    // a backend that is merely busy answers this caller too. Only one already past its time
    // (or that passes it now) is turned away. False when turned away.
    bool awaitIdle(std::unique_lock<std::mutex>& lock,
                   std::chrono::steady_clock::time_point started)
    {
        if (!busy)
            return true;
        if (!reportedHang &&
            idle.wait_until(lock, started + backend->answerTimeout(), [this] { return !busy; }))
            return true;
        if (!reportedHang) {
            reportedHang = true;
            qCWarning(lcStore, "Calendar store \"%s\" did not answer; continuing without it",
                      qUtf8Printable(backend->prefix()));
        }
        return false;
    }

    // Starts `fn` (taking everything by value); for a bounded backend once its previous call
    // has returned (see awaitIdle), and only when `cached` (when given) has no answer at
    // once. An unbounded backend is answered at once on the calling thread.
    template <class R, class F, class C>
    std::optional<Answer<R>> launch(std::chrono::steady_clock::time_point started, F fn, C cached)
    {
        const bool isBounded = bounded();
        if (isBounded) {
            std::unique_lock lock(mutex);
            if (!awaitIdle(lock, started))
                return std::nullopt;
            if constexpr (!std::is_same_v<C, std::nullptr_t>) {
                lock.unlock();
                auto answer = cachedAnswer<R>([&] { return cached(*backend); });
                if (answer)
                    return answer;
                lock.lock();
                if (!awaitIdle(lock, started))
                    return std::nullopt;
            }
            busy = true;
            if (!worker)
                worker = Worker::start();
        }
        auto promise = std::make_shared<std::promise<Outcome<R>>>();
        Answer<R> answer = promise->get_future();
        auto call = [self = shared_from_this(), promise, fn, isBounded]() mutable {
            Outcome<R> result = run<R>([&] { return fn(*self->backend); });
            if (isBounded) {
                {
                    std::lock_guard lock(self->mutex);
                    self->busy = false;
                    self->reportedHang = false;
                }
                self->idle.notify_all();
            }
            promise->set_value(std::move(result));
        };
        if (isBounded)
            worker->post(std::move(call));
        else
            call();
        return answer;
    }
    template <class R, class F>
    std::optional<Answer<R>> launch(std::chrono::steady_clock::time_point started, F fn)
    {
        return launch<R>(started, std::move(fn), nullptr);
    }

    // The answer, moved out (a long list is not copied); none when the backend was not asked,
    // did not answer in time, or failed: then `failure`, when given, gets why, and the line
    // says so.
    template <class R>
    std::optional<R> collect(std::optional<Answer<R>>& answer,
                             std::chrono::steady_clock::time_point started,
                             QString* failure = nullptr)
    {
        if (!answer)
            return std::nullopt;
        if (!bounded() ||
            answer->wait_until(started + backend->answerTimeout()) == std::future_status::ready) {
            Outcome<R> outcome = answer->get();
            if (outcome.value)
                return std::move(outcome.value);
            qCWarning(lcStore, "Calendar store \"%s\" failed: %s",
                      qUtf8Printable(backend->prefix()), qUtf8Printable(outcome.failure));
            if (failure)
                *failure = outcome.failure;
            return std::nullopt;
        }
        std::lock_guard lock(mutex);
        if (!reportedHang) {
            reportedHang = true;
            qCWarning(lcStore, "Calendar store \"%s\" did not answer; continuing without it",
                      qUtf8Printable(backend->prefix()));
        }
        return std::nullopt;
    }

    QString prefix() const { return backend->prefix() + QLatin1Char(':'); }

    // Not busy with a call of its own: a cached answer may be asked of it.
    bool free()
    {
        if (!bounded())
            return true;
        std::lock_guard lock(mutex);
        return !busy;
    }

    // What it could not give: a failure, or no answer in time.
    StoreProblem problem(const QString& failure, bool kept) const
    {
        QString reason = failure.isEmpty() ? QStringLiteral("Did not answer")
                                           : QStringLiteral("Cannot be read: ") + failure;
        if (kept)
            reason += QStringLiteral("; its meetings are shown as last read");
        return {QString(), backend->prefix(), QString(), std::move(reason)};
    }

    // The backend's own listing, prefixed and kept.
    void adopt(StoreListing& part)
    {
        const QString p = prefix();
        for (auto& c : part.calendars)
            c.identifier.prepend(p);
        for (auto& problem : part.problems) {
            if (!problem.calendarIdentifier.isEmpty())
                problem.calendarIdentifier.prepend(p);
        }
        std::lock_guard lock(mutex);
        keptCalendars = part.calendars;
    }

    // The backend's own events, prefixed in place (the list is this call's own), and kept
    // when it is bounded: one that always answers in time never needs them.
    void adopt(QList<StoreEvent>& list)
    {
        const QString p = prefix();
        QHash<QString, QString> calendarIDs; // one prefixed identifier per calendar
        for (StoreEvent& e : list) {
            e.identifier.prepend(p);
            auto id = calendarIDs.constFind(e.calendar.identifier);
            if (id == calendarIDs.cend())
                id = calendarIDs.insert(e.calendar.identifier, p + e.calendar.identifier);
            e.calendar.identifier = *id;
        }
        if (!bounded())
            return;
        std::lock_guard lock(mutex);
        keptEvents = list;
    }

    std::optional<QList<StoreCalendar>> calendarsKept()
    {
        std::lock_guard lock(mutex);
        return keptCalendars;
    }

    // Of the last answer, the events of `calendarIDs` (prefixed) that overlap [start, end].
    std::optional<QList<StoreEvent>> eventsKept(const QDateTime& start, const QDateTime& end,
                                                const QSet<QString>& calendarIDs)
    {
        std::optional<QList<StoreEvent>> all;
        {
            std::lock_guard lock(mutex);
            all = keptEvents;
        }
        if (!all)
            return std::nullopt;
        QList<StoreEvent> kept;
        for (const StoreEvent& e : std::as_const(*all)) {
            if (calendarIDs.contains(e.calendar.identifier) && e.start < end &&
                (e.end > start || (e.start == e.end && e.start >= start)))
                kept.append(e);
        }
        return kept;
    }
};

namespace {

void append(QList<StoreEvent>& all, QList<StoreEvent>&& part)
{
    if (all.isEmpty())
        all = std::move(part);
    else
        all.append(std::move(part));
}

void append(StoreListing& all, StoreListing&& part)
{
    all.calendars.append(std::move(part.calendars));
    all.problems.append(std::move(part.problems));
}

} // namespace

SystemEventStore::SystemEventStore(std::vector<std::unique_ptr<EventStoreBackend>> backends)
{
    for (auto& b : backends) {
        auto slot = std::make_shared<Slot>();
        slot->backend = std::move(b);
        m_slots.push_back(std::move(slot));
    }
}

// A call still out keeps its backend alive until it returns.
SystemEventStore::~SystemEventStore() = default;

QString SystemEventStore::defaultCalendarsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tellwick/calendars");
}

bool SystemEventStore::isFolderCalendar(const QString& identifier)
{
    return identifier.startsWith(IcsFolderBackend::identifierPrefix) &&
           identifier.mid(IcsFolderBackend::identifierPrefix.size()).startsWith(u':');
}

std::shared_ptr<SystemEventStore> SystemEventStore::create()
{
    return create(defaultCalendarsFolder(), true);
}

std::shared_ptr<SystemEventStore> SystemEventStore::create(const QString& calendarsFolder,
                                                           bool withEvolutionDataServer,
                                                           bool liveEvolutionDataServer)
{
    std::vector<std::unique_ptr<EventStoreBackend>> backends;
    if (withEvolutionDataServer)
        backends.push_back(std::make_unique<EdsBackend>(
            liveEvolutionDataServer ? EdsBackend::Mode::live : EdsBackend::Mode::query));
    backends.push_back(std::make_unique<IcsFolderBackend>(calendarsFolder));
    return std::make_shared<SystemEventStore>(std::move(backends));
}

// Full access when any backend can be read.
static EventAuthorizationStatus
combinedStatus(const std::vector<std::shared_ptr<SystemEventStore::Slot>>& slots)
{
    bool undetermined = false;
    bool denied = false;
    for (const auto& slot : slots) {
        switch (slot->backend->accessStatus()) {
        case EventAuthorizationStatus::fullAccess:
            return EventAuthorizationStatus::fullAccess;
        case EventAuthorizationStatus::notDetermined:
            undetermined = true;
            break;
        case EventAuthorizationStatus::denied:
            denied = true;
            break;
        default:
            break;
        }
    }
    if (undetermined)
        return EventAuthorizationStatus::notDetermined;
    return denied || slots.empty() ? EventAuthorizationStatus::denied
                                   : EventAuthorizationStatus::restricted;
}

EventAuthorizationStatus SystemEventStore::authorizationStatus() const
{
    return combinedStatus(m_slots);
}

void SystemEventStore::requestFullAccess(AccessCompletion completion)
{
    auto slots = m_slots;
    // Holds the backends, not the store: the store may be gone before the answer.
    QThreadPool::globalInstance()->start([slots, completion = std::move(completion)] {
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::optional<Slot::Answer<Error>>> answers;
        for (const auto& slot : slots)
            answers.push_back(slot->launch<Error>(
                started, [](EventStoreBackend& b) { return b.requestAccess(); }));
        Error firstError;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            QString failure;
            auto error = slots[i]->collect<Error>(answers[i], started, &failure);
            if (!failure.isEmpty() && firstError.isNull())
                firstError = GenericError(QStringLiteral("The calendar store failed"), failure);
            if (error && !error->isNull() && firstError.isNull())
                firstError = *error;
        }
        const bool granted = combinedStatus(slots) == EventAuthorizationStatus::fullAccess;
        completion(granted, granted ? Error() : firstError);
    });
}

// Bounded backends are started first so that they run beside the inline ones. A call is a
// pair: the blocking call, and the one answering at once from what the backend holds.
template <class R, class F>
static std::vector<std::optional<SystemEventStore::Slot::Answer<R>>>
launchAll(const std::vector<std::shared_ptr<SystemEventStore::Slot>>& slots,
          std::chrono::steady_clock::time_point started, F makeCall)
{
    std::vector<std::optional<SystemEventStore::Slot::Answer<R>>> answers(slots.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->bounded() == (pass == 0)) {
                if (auto call = makeCall(i))
                    answers[i] = slots[i]->template launch<R>(started, std::move(call->first),
                                                              std::move(call->second));
            }
        }
    }
    return answers;
}

// For each backend, its own identifiers among `calendars`; with `prefixed`, the store's.
static std::vector<QSet<QString>>
calendarsOf(const std::vector<std::shared_ptr<SystemEventStore::Slot>>& slots,
            const QList<StoreCalendar>& calendars, bool prefixed = false)
{
    std::vector<QSet<QString>> ids(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const QString prefix = slots[i]->prefix();
        for (const auto& c : calendars) {
            if (c.identifier.startsWith(prefix))
                ids[i].insert(prefixed ? c.identifier : c.identifier.mid(prefix.size()));
        }
    }
    return ids;
}

QList<StoreCalendar> SystemEventStore::calendars()
{
    return listing().calendars;
}

StoreListing SystemEventStore::listing()
{
    using Call = std::pair<std::function<StoreListing(EventStoreBackend&)>,
                           std::function<std::optional<StoreListing>(EventStoreBackend&)>>;
    const auto started = std::chrono::steady_clock::now();
    auto answers = launchAll<StoreListing>(m_slots, started, [](std::size_t) {
        return std::optional<Call>(Call([](EventStoreBackend& b) { return b.listing(); },
                                        [](EventStoreBackend& b) { return b.cachedListing(); }));
    });
    StoreListing all;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = *m_slots[i];
        QString failure;
        if (auto part = slot.collect<StoreListing>(answers[i], started, &failure)) {
            slot.adopt(*part);
            append(all, std::move(*part));
            continue;
        }
        // Its calendars as last listed stay, so that their events are asked for.
        const auto kept = slot.calendarsKept();
        if (kept)
            all.calendars.append(*kept);
        all.problems.append(slot.problem(failure, kept.has_value()));
    }
    return all;
}

std::optional<StoreListing> SystemEventStore::cachedListing()
{
    std::vector<StoreListing> parts;
    for (const auto& slot : m_slots) {
        if (!slot->free())
            return std::nullopt;
        auto quick =
            Slot::run<std::optional<StoreListing>>([&] { return slot->backend->cachedListing(); });
        if (!quick.value || !*quick.value)
            return std::nullopt; // a failure is the blocking call's to tell
        parts.push_back(std::move(**quick.value));
    }
    StoreListing all;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i]->adopt(parts[i]);
        append(all, std::move(parts[i]));
    }
    return all;
}

std::optional<quint64> SystemEventStore::cachedGeneration()
{
    quint64 sum = 0;
    for (const auto& slot : m_slots) {
        if (!slot->free())
            return std::nullopt;
        auto quick =
            Slot::run<std::optional<quint64>>([&] { return slot->backend->cachedGeneration(); });
        if (!quick.value || !*quick.value)
            return std::nullopt;
        sum += **quick.value;
    }
    return sum;
}

QList<StoreEvent> SystemEventStore::events(const QDateTime& start, const QDateTime& end,
                                           const QList<StoreCalendar>& calendars)
{
    return eventsWithProblems(start, end, calendars).events;
}

StoreEvents SystemEventStore::eventsWithProblems(const QDateTime& start, const QDateTime& end,
                                                 const QList<StoreCalendar>& calendars)
{
    using Events = QList<StoreEvent>;
    using Call = std::pair<std::function<Events(EventStoreBackend&)>,
                           std::function<std::optional<Events>(EventStoreBackend&)>>;
    const auto started = std::chrono::steady_clock::now();
    const std::vector<QSet<QString>> ids = calendarsOf(m_slots, calendars);
    auto answers = launchAll<Events>(m_slots, started, [&](std::size_t i) -> std::optional<Call> {
        if (ids[i].isEmpty())
            return std::nullopt; // nothing of this backend is selected: do not ask it
        return Call(
            [start, end, ids = ids[i]](EventStoreBackend& b) { return b.events(start, end, ids); },
            [&start, &end, &ids = ids[i]](EventStoreBackend& b) {
                return b.cachedEvents(start, end, ids);
            });
    });
    StoreEvents all;
    QString failure;
    std::optional<std::vector<QSet<QString>>> prefixed;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (ids[i].isEmpty())
            continue;
        Slot& slot = *m_slots[i];
        QString failed;
        if (auto list = slot.collect<Events>(answers[i], started, &failed)) {
            slot.adopt(*list);
            append(all.events, std::move(*list));
            continue;
        }
        if (!prefixed)
            prefixed = calendarsOf(m_slots, calendars, true);
        auto kept = slot.eventsKept(start, end, (*prefixed)[i]);
        if (!kept && !failed.isEmpty()) {
            if (failure.isEmpty())
                failure = failed;
            continue;
        }
        all.problems.append(slot.problem(failed, kept.has_value()));
        if (kept)
            append(all.events, std::move(*kept));
    }
    // Without the failed backend's events its meetings would look cancelled.
    if (!failure.isEmpty())
        throw StoreFailure(failure.toStdString());
    return all;
}

std::optional<QList<StoreEvent>>
SystemEventStore::cachedEvents(const QDateTime& start, const QDateTime& end,
                               const QList<StoreCalendar>& calendars)
{
    const std::vector<QSet<QString>> ids = calendarsOf(m_slots, calendars);
    std::vector<QList<StoreEvent>> parts(m_slots.size());
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (ids[i].isEmpty())
            continue;
        const auto& slot = m_slots[i];
        if (!slot->free())
            return std::nullopt;
        auto quick = Slot::run<std::optional<QList<StoreEvent>>>(
            [&] { return slot->backend->cachedEvents(start, end, ids[i]); });
        if (!quick.value || !*quick.value)
            return std::nullopt;
        parts[i] = std::move(**quick.value);
    }
    QList<StoreEvent> all;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (ids[i].isEmpty())
            continue;
        m_slots[i]->adopt(parts[i]);
        append(all, std::move(parts[i]));
    }
    return all;
}

} // namespace tellwick
