/*
 * Describes failures and source states as a kind with an optional text. AppError turns its kind
 * and text into a sentence for the user, while ProviderStatus is a comparable value that views can
 * read through a Qt-registered enum.
 */
#pragma once

#include "platform/Error.h"

#include <QObject>

namespace tellwick {

class AppError final : public ErrorBase {
public:
    enum Kind { fetchFailed, networkError, permissionDenied };

    explicit AppError(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }

    QString description() const override
    {
        // There is no default label, so compilers can warn when a new kind is not handled.
        // permissionDenied leaves the switch for the fixed sentence below, which ignores m_text.
        switch (m_kind) {
        case fetchFailed:
            return QStringLiteral("Failed to fetch events: ") + m_text;
        case networkError:
            return QStringLiteral("Network error: ") + m_text;
        case permissionDenied:
            break;
        }
        return QStringLiteral("Calendar access denied. Please enable in System Settings.");
    }

private:
    Kind m_kind;
    QString m_text;
};

// The kinds, in a namespace of their own so views get them typed (capitals: QML wants
// them).
namespace ProviderStatusCases {
Q_NAMESPACE
enum Value { Connected, Disconnected, Error, PermissionDenied };
Q_ENUM_NS(Value)
} // namespace ProviderStatusCases

// The state of one calendar source as the views show it.
class ProviderStatus {
public:
    using Kind = ProviderStatusCases::Value;
    static constexpr Kind connected = ProviderStatusCases::Connected;
    static constexpr Kind disconnected = ProviderStatusCases::Disconnected;
    static constexpr Kind error = ProviderStatusCases::Error;
    static constexpr Kind permissionDenied = ProviderStatusCases::PermissionDenied;

    // Implicit on purpose, so a bare kind can be passed where a status is expected. Text given
    // with a kind other than error is dropped, which keeps two connected statuses equal whatever
    // text came with them.
    ProviderStatus(Kind kind = disconnected, QString text = {}) // NOLINT
        : m_kind(kind), m_text(kind == error ? std::move(text) : QString())
    {
    }
    static ProviderStatus makeError(QString text) { return {error, std::move(text)}; }

    Kind kind() const { return m_kind; }
    QString errorText() const { return m_text; }

    // Compares kind and text, so two errors with different texts are different statuses.
    friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;

private:
    Kind m_kind;
    QString m_text;
};

} // namespace tellwick
