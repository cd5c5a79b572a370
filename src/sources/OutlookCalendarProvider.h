#pragma once

#include "model/CalendarProvider.h"
#include "platform/Clock.h"
#include "platform/Error.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

namespace tellwick {

// A failure below HTTP (no connection, time-out, TLS, redirect refused), passed on to
// the caller as it came. `code` is the QNetworkReply::NetworkError.
class NetworkTransportError final : public ErrorBase {
public:
    NetworkTransportError(int code, QString text) : m_code(code), m_text(std::move(text)) {}

    int code() const { return m_code; }
    QString description() const override { return m_text; }
    QString debugDescription() const override;

private:
    int m_code;
    QString m_text;
};

// Graph answered 429 or 503 with a Retry-After: nothing is sent before `until`.
class GraphThrottledError final : public ErrorBase {
public:
    explicit GraphThrottledError(QDateTime until) : m_until(std::move(until)) {}

    const QDateTime& until() const { return m_until; }
    QString description() const override;
    QString debugDescription() const override;

private:
    QDateTime m_until;
};

// Outlook events through the Microsoft Graph calendar view, every page of it, with a
// bearer token supplied by the creator. Only config().includeAllDayEvents is read.
class OutlookCalendarProvider final : public CalendarProvider {
    Q_OBJECT
public:
    using TokenRefreshHandler = std::function<QCoro::Task<Result<QString>>()>;
    // The token to send, asked before each fetch and once more after a 401 (`rejected`).
    using AccessTokenSource = std::function<QCoro::Task<Result<QString>>(bool rejected)>;

    // Time from the first request of a fetch to the last byte of its last page after
    // which the fetch is given up, on the clock.
    static constexpr double fetchTimeoutSeconds = 60;
    // A page of 50 events is far below this; more is refused rather than buffered.
    static constexpr qint64 maximumResponseBytes = 10 * 1024 * 1024;
    // Reading stops here, with a line: a calendar view this long is a server that loops.
    static constexpr int maximumPages = 20;
    static constexpr qsizetype maximumEvents = 2000;
    // A Retry-After further out is cut to this: a wrong date must not end Outlook for good.
    static constexpr double maximumRetryAfterSeconds = 3600;

    // `session` is shared and must outlive the provider. `graphBaseURL` must be https,
    // or http on the loopback interface, else every fetch fails before sending.
    OutlookCalendarProvider(Clock& clock, QString providerID, QString displayName,
                            QString graphBaseURL, QNetworkAccessManager* session,
                            QObject* parent = nullptr);

    QString providerID() const override { return m_providerID; }
    QString displayName() const override { return m_displayName; }
    // Signed in: a usable token is present.
    QCoro::Task<bool> isAuthorized() override;
    QCoro::Task<EventsResult> fetchEvents(QDateTime from, QDateTime to) override;
    // Past the fetch's own deadline, so that its time-out is what the poll reports.
    double fetchDeadlineSeconds() const override { return fetchTimeoutSeconds + 5; }
    // There is no interactive sign-in here: access is granted exactly when a usable token is set.
    QCoro::Task<Result<bool>> requestAccess() override;
    // The signed-in user's calendar view, as one calendar named "Outlook".
    QCoro::Task<Result<QList<QPair<QString, QString>>>> availableCalendars() override;

    // A token with characters outside visible ASCII is refused like a missing one.
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    void setAccessToken(std::optional<QString> token) { m_accessToken = std::move(token); }

    // Held for the creator; no fetch calls it (a 401 fails with tokenExpired).
    const TokenRefreshHandler& tokenRefreshHandler() const { return m_tokenRefreshHandler; }
    void setTokenRefreshHandler(TokenRefreshHandler handler)
    {
        m_tokenRefreshHandler = std::move(handler);
    }

    // With a source, each fetch takes its token from there (and fails with its error).
    void setAccessTokenSource(AccessTokenSource source) { m_accessTokenSource = std::move(source); }

    const CalendarProviderConfig& config() const { return m_config; }
    void setConfig(CalendarProviderConfig config) { m_config = std::move(config); }

    const QString& graphBaseURL() const { return m_graphBaseURL; }
    QNetworkAccessManager* session() const { return m_session; }

    // Until when Graph asked not to be called (429/503 with Retry-After); invalid when it
    // did not, or that instant has passed.
    QDateTime throttledUntil() const;

    // The calendar-view address for a window, or nothing when the base address does not
    // form a URL or would send the token unencrypted off this machine.
    static std::optional<QUrl> calendarViewURL(const QString& graphBaseURL, const QDateTime& from,
                                               const QDateTime& to);
    // Same scheme, host and port (a missing port is the scheme's own).
    static bool isSameOrigin(const QUrl& a, const QUrl& b);
    // The instant a Retry-After value (seconds or an HTTP date) names, at most
    // maximumRetryAfterSeconds after `now`; nothing when it is neither form.
    static std::optional<QDateTime> retryInstant(const QByteArray& retryAfter,
                                                 const QDateTime& now);

Q_SIGNALS:
    void throttledUntilChanged();

private:
    void setThrottledUntil(const QDateTime& until);
    QCoro::Task<EventsResult> fetchWithCurrentToken(QDateTime from, QDateTime to);

    Clock& m_timerClock;
    const QString m_providerID;
    const QString m_displayName;
    std::optional<QString> m_accessToken;
    TokenRefreshHandler m_tokenRefreshHandler;
    AccessTokenSource m_accessTokenSource;
    CalendarProviderConfig m_config;
    const QString m_graphBaseURL;
    QPointer<QNetworkAccessManager> m_session;
    QDateTime m_throttledUntil;
};

} // namespace tellwick
