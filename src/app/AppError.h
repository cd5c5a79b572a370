#pragma once

#include "platform/Error.h"

namespace tellwick {

class AppError final : public ErrorBase {
public:
    enum Kind { fetchFailed, networkError, permissionDenied };

    explicit AppError(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }

    QString description() const override
    {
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

// The state of one calendar source as the views show it.
class ProviderStatus {
public:
    enum Kind { connected, disconnected, error, permissionDenied };

    ProviderStatus(Kind kind = disconnected, QString text = {}) // NOLINT
        : m_kind(kind), m_text(kind == error ? std::move(text) : QString())
    {
    }
    static ProviderStatus makeError(QString text) { return {error, std::move(text)}; }

    Kind kind() const { return m_kind; }
    QString errorText() const { return m_text; }
    // "connected", "disconnected", "error" or "permissionDenied".
    QString name() const
    {
        static const char* const names[] = {"connected", "disconnected", "error",
                                            "permissionDenied"};
        return QLatin1String(names[m_kind]);
    }

    friend bool operator==(const ProviderStatus&, const ProviderStatus&) = default;

private:
    Kind m_kind;
    QString m_text;
};

} // namespace tellwick
