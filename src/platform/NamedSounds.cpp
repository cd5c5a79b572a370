#include "NamedSounds.h"

#include "sounds/SoundNames.h"

#include <QFile>

namespace tellwick::NamedSounds {

QStringList names()
{
#define TELLWICK_SOUND_NAME(name) QStringLiteral(#name),
    return {TELLWICK_SOUND_NAMES(TELLWICK_SOUND_NAME)};
#undef TELLWICK_SOUND_NAME
}

std::optional<QUrl> url(const QString& name)
{
    // Only the listed names: the setting is free text from the settings file.
    if (!names().contains(name))
        return std::nullopt;
    const QString path = QStringLiteral(":/tellwick/sounds/") + name + QStringLiteral(".wav");
    if (!QFile::exists(path))
        return std::nullopt;
    return QUrl(QStringLiteral("qrc") + path);
}

} // namespace tellwick::NamedSounds
