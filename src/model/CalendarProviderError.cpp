/*
 * Renders a calendar failure as a sentence for people and as a compact form naming its kind; both
 * add the underlying error's own text for networkError and unknown alone.
 */
#include "CalendarProviderError.h"

namespace tellwick {

QString CalendarProviderError::description() const
{
    switch (m_kind) {
    case notAuthorized:
        return QStringLiteral(
            "Calendar access not authorized. Please grant permission in System Settings.");
    case accessDenied:
        return QStringLiteral("Access to calendar was denied.");
    case networkError:
        return QStringLiteral("Network error: ") + m_underlying.description();
    case invalidResponse:
        return QStringLiteral("Received invalid response from calendar service.");
    case tokenExpired:
        return QStringLiteral("Authentication expired. Please sign in again.");
    case providerUnavailable:
        return QStringLiteral("Calendar service is currently unavailable.");
    case unknown:
        // Leaves the switch so that a value outside the enumerators also gets the fallback text
        // below.
        break;
    }
    return QStringLiteral("An unexpected error occurred: ") + m_underlying.description();
}

QString CalendarProviderError::debugDescription() const
{
    // Indexed by m_kind, so the order must follow Kind exactly: tokenExpired is 4 and picks the
    // fifth name. A kind added without a name here would read past the end.
    static const char* const names[] = {"notAuthorized",   "accessDenied", "networkError",
                                        "invalidResponse", "tokenExpired", "providerUnavailable",
                                        "unknown"};
    QString text = QStringLiteral("CalendarProviderError.") + QLatin1String(names[m_kind]);
    if (m_kind == networkError || m_kind == unknown)
        text += QStringLiteral("(underlying: ") + m_underlying.debugDescription() + u')';
    return text;
}

} // namespace tellwick
