#include "SystemEventStore.h"

#include "EdsBackend.h"
#include "IcsFolderBackend.h"
#include "platform/Logging.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <QThreadPool>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace tellwick {

// One backend. A bounded call runs on a thread of its own (one at a time per backend), so a
// hung service never holds a thread of the shared pool, nor the program at exit. An
// unbounded backend answers every caller on the caller's thread, side by side (it orders
// concurrent calls itself): turning one away would drop its calendars from that answer.
struct SystemEventStore::Slot : std::enable_shared_from_this<Slot> {
    std::shared_ptr<EventStoreBackend> backend;
    std::mutex mutex;
    bool busy = false;
    bool reportedHang = false;

    template <class R> using Answer = std::shared_future<std::optional<R>>;

    bool bounded() const { return backend->answerTimeout() != std::chrono::milliseconds::max(); }

    // Starts `fn` (taking everything by value); for a bounded backend, unless its previous
    // call is still out. An unbounded backend is answered at once on the calling thread.
    template <class R, class F> std::optional<Answer<R>> launch(F fn)
    {
        const bool isBounded = bounded();
        if (isBounded) {
            std::lock_guard lock(mutex);
            if (busy)
                return std::nullopt;
            busy = true;
        }
        auto promise = std::make_shared<std::promise<std::optional<R>>>();
        Answer<R> answer = promise->get_future().share();
        auto run = [self = shared_from_this(), promise, fn, isBounded]() mutable {
            std::optional<R> result;
            try {
                result = fn(*self->backend);
            } catch (...) {
            }
            if (isBounded) {
                std::lock_guard lock(self->mutex);
                self->busy = false;
                self->reportedHang = false;
            }
            promise->set_value(std::move(result));
        };
        if (isBounded)
            std::thread(std::move(run)).detach();
        else
            run();
        return answer;
    }

    template <class R>
    std::optional<R> collect(const std::optional<Answer<R>>& answer,
                             std::chrono::steady_clock::time_point started)
    {
        if (!answer)
            return std::nullopt;
        if (!bounded() ||
            answer->wait_until(started + backend->answerTimeout()) == std::future_status::ready)
            return answer->get();
        std::lock_guard lock(mutex);
        if (!reportedHang) {
            reportedHang = true;
            qCWarning(lcStore, "Calendar store \"%s\" did not answer; continuing without it",
                      qUtf8Printable(backend->prefix()));
        }
        return std::nullopt;
    }
};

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

std::shared_ptr<SystemEventStore> SystemEventStore::create()
{
    return create(defaultCalendarsFolder(), true);
}

std::shared_ptr<SystemEventStore> SystemEventStore::create(const QString& calendarsFolder,
                                                           bool withEvolutionDataServer)
{
    std::vector<std::unique_ptr<EventStoreBackend>> backends;
    if (withEvolutionDataServer)
        backends.push_back(std::make_unique<EdsBackend>());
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
            answers.push_back(
                slot->launch<Error>([](EventStoreBackend& b) { return b.requestAccess(); }));
        Error firstError;
        for (std::size_t i = 0; i < slots.size(); ++i) {
            auto error = slots[i]->collect<Error>(answers[i], started);
            if (error && !error->isNull() && firstError.isNull())
                firstError = *error;
        }
        const bool granted = combinedStatus(slots) == EventAuthorizationStatus::fullAccess;
        completion(granted, granted ? Error() : firstError);
    });
}

// Bounded backends are started first so that they run beside the inline ones.
template <class R, class F>
static std::vector<std::optional<std::shared_future<std::optional<R>>>>
launchAll(const std::vector<std::shared_ptr<SystemEventStore::Slot>>& slots, F makeCall)
{
    std::vector<std::optional<std::shared_future<std::optional<R>>>> answers(slots.size());
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (slots[i]->bounded() == (pass == 0)) {
                if (auto call = makeCall(*slots[i]))
                    answers[i] = slots[i]->template launch<R>(std::move(*call));
            }
        }
    }
    return answers;
}

QList<StoreCalendar> SystemEventStore::calendars()
{
    return listing().calendars;
}

StoreListing SystemEventStore::listing()
{
    using Call = std::function<StoreListing(EventStoreBackend&)>;
    const auto started = std::chrono::steady_clock::now();
    auto answers = launchAll<StoreListing>(m_slots, [](Slot&) {
        return std::optional<Call>([](EventStoreBackend& b) { return b.listing(); });
    });
    StoreListing all;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const QString prefix = m_slots[i]->backend->prefix() + QLatin1Char(':');
        if (auto part = m_slots[i]->collect<StoreListing>(answers[i], started)) {
            for (auto c : part->calendars) {
                c.identifier.prepend(prefix);
                all.calendars.append(std::move(c));
            }
            for (auto p : part->problems) {
                if (!p.calendarIdentifier.isEmpty())
                    p.calendarIdentifier.prepend(prefix);
                all.problems.append(std::move(p));
            }
        }
    }
    return all;
}

QList<StoreEvent> SystemEventStore::events(const QDateTime& start, const QDateTime& end,
                                           const QList<StoreCalendar>& calendars)
{
    using Events = QList<StoreEvent>;
    using Call = std::function<Events(EventStoreBackend&)>;
    const auto started = std::chrono::steady_clock::now();
    auto answers = launchAll<Events>(m_slots, [&](Slot& slot) -> std::optional<Call> {
        const QString prefix = slot.backend->prefix() + QLatin1Char(':');
        QSet<QString> ids;
        for (const auto& c : calendars) {
            if (c.identifier.startsWith(prefix))
                ids.insert(c.identifier.mid(prefix.size()));
        }
        if (ids.isEmpty())
            return std::nullopt; // nothing of this backend is selected: do not ask it
        return Call([start, end, ids](EventStoreBackend& b) { return b.events(start, end, ids); });
    });
    QList<StoreEvent> all;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const QString prefix = m_slots[i]->backend->prefix() + QLatin1Char(':');
        if (auto list = m_slots[i]->collect<Events>(answers[i], started)) {
            for (auto e : *list) {
                e.identifier.prepend(prefix);
                e.calendar.identifier.prepend(prefix);
                all.append(std::move(e));
            }
        }
    }
    return all;
}

} // namespace tellwick
