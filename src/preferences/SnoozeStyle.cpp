/*
 * Maps the snooze style and the colour theme to the strings that identify them, and back. Reading
 * back compares with rawValue() of each case in turn, so a string must match exactly, letter case
 * included, and an unknown one gives nullopt.
 */
#include "SnoozeStyle.h"

namespace tellwick {

QString SnoozeStyle::rawValue() const
{
    return m_value == relative ? QStringLiteral("Remind me in...")
                               : QStringLiteral("Remind me at...");
}

std::optional<SnoozeStyle> SnoozeStyle::fromRawValue(const QString& raw)
{
    for (SnoozeStyle s : allCases())
        if (s.rawValue() == raw)
            return s;
    return std::nullopt;
}

QString AlertColorScheme::rawValue() const
{
    // The enumerator's number is the index, so the order follows AlertColorSchemeCases::Value: Red
    // is 3 and gives "red". A new case needs an entry here, in label() and in allCases().
    static const char* const raw[] = {"purple", "dark", "blue", "red", "green", "orange"};
    return QLatin1String(raw[m_value]);
}

QString AlertColorScheme::label() const
{
    static const char* const labels[] = {
        "Purple (Default)", "Dark", "Blue", "Red", "Green", "Orange"};
    return QLatin1String(labels[m_value]);
}

std::optional<AlertColorScheme> AlertColorScheme::fromRawValue(const QString& raw)
{
    for (AlertColorScheme s : allCases())
        if (s.rawValue() == raw)
            return s;
    return std::nullopt;
}

} // namespace tellwick
