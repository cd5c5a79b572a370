/*
 * Holds one answer to an alert as a kind and a minute count, built through three named makers
 * because the two-argument constructor is private, and declared to Qt's metatype system so that it
 * can be held in a QVariant.
 */
#pragma once

#include <QMetaType>
#include <QString>

namespace tellwick {

// The user's answer to one alert.
class AlertAction {
public:
    enum class Kind { snooze, dismiss, joinMeeting };

    // 0 minutes means until 30 seconds before the meeting's start.
    static AlertAction snooze(int minutes) { return AlertAction(Kind::snooze, minutes); }
    static AlertAction dismiss() { return AlertAction(Kind::dismiss, 0); }
    static AlertAction joinMeeting() { return AlertAction(Kind::joinMeeting, 0); }

    // Equals dismiss(): the field defaults are kind dismiss and 0 minutes.
    AlertAction() = default;

    Kind kind() const { return m_kind; }
    // Only meaningful for a snooze.
    int minutes() const { return m_minutes; }

    // "snooze(minutes: 5)", "dismiss", "joinMeeting".
    QString description() const
    {
        switch (m_kind) {
        case Kind::snooze:
            return QStringLiteral("snooze(minutes: %1)").arg(m_minutes);
        case Kind::dismiss:
            return QStringLiteral("dismiss");
        case Kind::joinMeeting:
            return QStringLiteral("joinMeeting");
        }
        // Reached only if m_kind holds a value outside the enum.
        return {};
    }

    // Compares both fields, so snooze(5) and snooze(10) differ.
    friend bool operator==(const AlertAction&, const AlertAction&) = default;

private:
    AlertAction(Kind kind, int minutes) : m_kind(kind), m_minutes(minutes) {}

    Kind m_kind = Kind::dismiss;
    int m_minutes = 0;
};

} // namespace tellwick

Q_DECLARE_METATYPE(tellwick::AlertAction)
