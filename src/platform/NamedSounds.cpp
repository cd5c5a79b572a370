#include "NamedSounds.h"

#include <QFile>

namespace tellwick::NamedSounds {

QStringList names()
{
    return {QStringLiteral("Basso"),     QStringLiteral("Blow"),  QStringLiteral("Bottle"),
            QStringLiteral("Frog"),      QStringLiteral("Funk"),  QStringLiteral("Glass"),
            QStringLiteral("Hero"),      QStringLiteral("Morse"), QStringLiteral("Ping"),
            QStringLiteral("Pop"),       QStringLiteral("Purr"),  QStringLiteral("Sosumi"),
            QStringLiteral("Submarine"), QStringLiteral("Tink")};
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
