// iCalendar loading: one input is one calendar file in a calendar folder; the whole
// read path runs (calendar scan, parse, recurrence expansion, time zones).
#include "FuzzSupport.h"
#include "platform/eventstore/IcsFolderBackend.h"

#include <QDateTime>
#include <QSet>

#include <cstddef>
#include <cstdint>

using namespace tellwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::silenceStdout();
    const QDir dir = fuzz::scratch();
    fuzz::writeFile(dir.filePath(QStringLiteral("fuzz.ics")), data, size);

    IcsFolderBackend backend(dir.path());
    QSet<QString> ids;
    for (const StoreCalendar& c : backend.listing().calendars)
        ids.insert(c.identifier);
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    const auto events = backend.events(from, from.addDays(60), ids);
    for (const StoreEvent& e : events) {
        // Every event the store hands out has a valid span.
        if (!e.start.isValid() || !e.end.isValid() || e.end < e.start)
            __builtin_trap();
    }
    return 0;
}
