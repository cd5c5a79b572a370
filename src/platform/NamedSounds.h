#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

namespace tellwick {

// The alert sounds the application ships, by name ("Basso" ... "Tink").
namespace NamedSounds {

QStringList names();
// The shipped sound of that exact name; none for any other name.
std::optional<QUrl> url(const QString& name);

} // namespace NamedSounds

} // namespace tellwick
