/*
 * Gives a sign-in failure two texts: a readable sentence and a short form that names the kind.
 * Both add the detail for authSessionFailed and networkError alone; a detail passed with another
 * kind appears in neither.
 */
#include "AuthError.h"

namespace tellwick {

QString AuthError::description() const
{
    // There is no default label, so a compiler that checks switches over enums can point out a
    // kind left out here.
    switch (m_kind) {
    case authSessionFailed:
        return QStringLiteral("Authentication failed: ") + m_detail;
    case networkError:
        return QStringLiteral("Network error: ") + m_detail;
    case invalidConfiguration:
        return QStringLiteral(
            "Invalid OAuth configuration. Please check your Azure AD app settings.");
    case userCancelled:
        return QStringLiteral("Sign in was cancelled.");
    case invalidCallback:
        return QStringLiteral("Invalid authentication callback received.");
    case tokenExchangeFailed:
        return QStringLiteral("Failed to exchange authorization code for tokens.");
    case tokenExpired:
        return QStringLiteral("Your session has expired. Please sign in again.");
    case notAuthenticated:
        break;
    }
    return QStringLiteral("Not authenticated. Please sign in first.");
}

QString AuthError::debugDescription() const
{
    // Indexed by Kind, so the order must match the enum: networkError is 1, and with the detail
    // "timeout" the result is AuthError.networkError(timeout).
    static const char* const names[] = {
        "authSessionFailed", "networkError",        "invalidConfiguration", "userCancelled",
        "invalidCallback",   "tokenExchangeFailed", "tokenExpired",         "notAuthenticated"};
    QString text = QStringLiteral("AuthError.") + QLatin1String(names[m_kind]);
    if (m_kind == authSessionFailed || m_kind == networkError)
        text += u'(' + m_detail + u')';
    return text;
}

} // namespace tellwick
