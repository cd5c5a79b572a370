#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tellwick {

// The cases themselves, in namespaces of their own so views can name them
// (SnoozeStyle.Absolute, AlertColorScheme.Red: QML wants capitals) and properties carry
// them typed. A fixed underlying type: a view may hand in any number, which is then
// refused rather than undefined.
namespace SnoozeStyleCases {
Q_NAMESPACE
enum Value : int { Relative, Absolute };
Q_ENUM_NS(Value)
} // namespace SnoozeStyleCases

namespace AlertColorSchemeCases {
Q_NAMESPACE
enum Value : int { Purple, Dark, Blue, Red, Green, Orange };
Q_ENUM_NS(Value)
} // namespace AlertColorSchemeCases

// Enumerations identified by a raw string, converted only from an exact match.
class SnoozeStyle {
public:
    using Value = SnoozeStyleCases::Value;
    static constexpr Value relative = SnoozeStyleCases::Relative;
    static constexpr Value absolute = SnoozeStyleCases::Absolute;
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
    using Value = AlertColorSchemeCases::Value;
    static constexpr Value purple = AlertColorSchemeCases::Purple;
    static constexpr Value dark = AlertColorSchemeCases::Dark;
    static constexpr Value blue = AlertColorSchemeCases::Blue;
    static constexpr Value red = AlertColorSchemeCases::Red;
    static constexpr Value green = AlertColorSchemeCases::Green;
    static constexpr Value orange = AlertColorSchemeCases::Orange;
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
