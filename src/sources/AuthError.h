/*
 * Holds one sign-in failure as a kind and a detail string, both set at construction and read
 * through the getters or the two ErrorBase texts.
 */
#pragma once

#include "platform/Error.h"

namespace tellwick {

// Failures of an Outlook sign-in flow, each with its fixed text.
class AuthError final : public ErrorBase {
public:
    // The numeric order matters: debugDescription() uses it as an index into its table of names,
    // so a new kind goes in at the same position there.
    enum Kind {
        authSessionFailed, // detail appended
        networkError,      // detail appended
        invalidConfiguration,
        userCancelled,
        invalidCallback,
        tokenExchangeFailed,
        tokenExpired,
        notAuthenticated,
    };

    explicit AuthError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail))
    {
    }
    // Pairs the kind with the detail its texts print.
    static AuthError makeAuthSessionFailed(QString detail)
    {
        return AuthError(authSessionFailed, std::move(detail));
    }
    static AuthError makeNetworkError(QString detail)
    {
        return AuthError(networkError, std::move(detail));
    }

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }

    QString description() const override;
    QString debugDescription() const override;

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace tellwick
