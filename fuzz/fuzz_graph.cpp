// Graph calendar-view response decoding, and the date-times it carries.
#include "sources/GraphRecords.h"
#include "sources/OutlookDateTime.h"

#include <cstddef>
#include <cstdint>

using namespace tellwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // This constructor copies the input, so decoding works on a buffer of its own.
    const QByteArray json(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto decoded = GraphCalendarResponse::decode(json);
    if (!decoded) {
        // A failure always says why.
        if (decoded.error().description().isEmpty())
            __builtin_trap();
        // Rejected input is a normal outcome, as long as it came with a description.
        return 0;
    }
    for (const GraphEvent& e : decoded.value().value) {
        // Either end may be absent, and so may its dateTime; the conversion result is dropped
        // because only reaching it matters here.
        for (const auto& t : {e.start, e.end})
            if (t && t->dateTime)
                (void)OutlookDateTime::readGraph(*t->dateTime, t->timeZone);
    }
    return 0;
}
