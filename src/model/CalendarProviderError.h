/*
 * Pairs a kind of calendar failure with the error beneath it, fixed at construction and read
 * through accessors or the two text overrides.
 */
#pragma once

#include "platform/Error.h"

#include <optional>

namespace tellwick {

class CalendarProviderError final : public ErrorBase {
public:
    // Values count from 0 and index the name table in debugDescription(), so change both together.
    enum Kind {
        notAuthorized,
        accessDenied,
        networkError,
        invalidResponse,
        tokenExpired,
        providerUnavailable,
        unknown,
    };

    // A kind given alone stores a default-constructed Error, which description() still reads for
    // networkError and unknown.
    explicit CalendarProviderError(Kind kind, Error underlying = {})
        : m_kind(kind), m_underlying(std::move(underlying))
    {
    }
    static CalendarProviderError makeNetworkError(Error underlying)
    {
        return CalendarProviderError(networkError, std::move(underlying));
    }
    static CalendarProviderError makeUnknown(Error underlying)
    {
        return CalendarProviderError(unknown, std::move(underlying));
    }

    Kind kind() const { return m_kind; }
    const Error& underlying() const { return m_underlying; }

    QString description() const override;
    QString debugDescription() const override;

private:
    Kind m_kind;
    Error m_underlying;
};

} // namespace tellwick
