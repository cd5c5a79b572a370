#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tellwick {

// Enumerations identified by a raw string, converted only from an exact match.
class SnoozeStyle {
public:
    enum Value { relative, absolute };
    constexpr SnoozeStyle(Value v = relative) : m_value(v) {} // NOLINT
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<SnoozeStyle> fromRawValue(const QString& raw);
    static QList<SnoozeStyle> allCases() { return {relative, absolute}; }

private:
    Value m_value;
};

class AlertColorScheme {
public:
    enum Value { purple, dark, blue, red, green, orange };
    constexpr AlertColorScheme(Value v = purple) : m_value(v) {} // NOLINT
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    // The Appearance tab's label, "Purple (Default)" for the default.
    QString label() const;
    static std::optional<AlertColorScheme> fromRawValue(const QString& raw);
    static QList<AlertColorScheme> allCases() { return {purple, dark, blue, red, green, orange}; }

private:
    Value m_value;
};

} // namespace tellwick
