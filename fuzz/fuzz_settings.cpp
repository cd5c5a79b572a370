// Settings loading: any file content either loads or is kept aside, and the store then
// answers typed reads and takes a write.
#include "FuzzSupport.h"
#include "platform/UserDefaults.h"

#include <cstddef>
#include <cstdint>

using namespace tellwick;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::silenceStdout();
    const QDir dir = fuzz::scratch();
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    fuzz::writeFile(path, data, size);

    UserDefaults defaults(path);
    defaults.registerDefaults({{QStringLiteral("alertMinutesBefore"), 5}});
    const QStringList keys = {QStringLiteral("alertMinutesBefore"), QStringLiteral("soundName"),
                              QStringLiteral("selectedCalendarIDs"), QStringLiteral("x")};
    for (const QString& key : keys) {
        (void)defaults.integer(key);
        (void)defaults.boolean(key);
        (void)defaults.doubleValue(key);
        (void)defaults.string(key);
        (void)defaults.array(key);
        (void)defaults.stringArray(key);
    }
    defaults.set(QStringLiteral("alertMinutesBefore"), 7);

    // What was written loads again with the same value.
    UserDefaults again(path);
    if (again.integer(QStringLiteral("alertMinutesBefore")) != 7)
        __builtin_trap();
    return 0;
}
