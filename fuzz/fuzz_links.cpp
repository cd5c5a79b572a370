// Link detection over event notes and locations: the first half of the input is the
// notes, the rest the location.
#include "model/CalendarEvent.h"
#include "model/MeetingLinks.h"

#include <cstddef>
#include <cstdint>

using namespace tellwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString notes = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const std::optional<QString> location =
        split < 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(bytes.mid(split + 1)));
    const std::optional<QUrl> url = CalendarEvent::extractMeetingURL(notes, location);
    // The pass that leaves out hopeless link starts answers as reading every start does.
    if (MeetingLinks().search(notes) !=
        MeetingLinks().search(notes, MeetingLinks::Scan::everyStart))
        __builtin_trap();
    if (url) {
        // Only web links are ever handed out as meeting links.
        const QString scheme = url->scheme();
        if (!url->isValid() ||
            (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
            __builtin_trap();
        (void)MeetingType::detect(url);
    }
    return 0;
}
