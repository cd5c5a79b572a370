#pragma once

#include "AuthError.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWindow;

namespace tellwick {

class OAuthRedirectListener;

// Where a sign-in goes: the application's registration in Microsoft Entra and the
// identity and Graph origins. A public client: there is no secret.
struct OutlookAuthConfig {
    QString clientID;
    QString tenant = QStringLiteral("common");
    QString authority = QStringLiteral("https://login.microsoftonline.com");
    QString graphBaseURL = QStringLiteral("https://graph.microsoft.com/v1.0");

    static constexpr const char* scopes = "offline_access Calendars.Read User.Read";

    // <authority>/<tenant>/oauth2/v2.0/<endpoint>; none when it would not be https (or
    // http on the loopback interface).
    std::optional<QUrl> endpoint(const char* name) const;
};

// The four keyring items as read.
struct OutlookCredentials {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> userEmail;
    std::optional<QDateTime> tokenExpiration;
};

// The Outlook sign-in state: tokens, expiry and e-mail address stored in the keyring,
// the browser sign-in (authorization code with PKCE, the redirect to a loopback
// listener), token refresh and sign-out. Tokens are never printed and go only to the
// configured identity and Graph origins.
class OutlookAuthService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)
    // Empty when absent.
    Q_PROPERTY(QString userEmail READ userEmailText NOTIFY userEmailChanged)
    // The last sign-in error's description; empty when there is none.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)

public:
    static constexpr const char* keychainServiceName = "com.tellwick.outlook";
    static constexpr const char* accessTokenKey = "accessToken";
    static constexpr const char* refreshTokenKey = "refreshToken";
    static constexpr const char* expirationKey = "tokenExpiration";
    static constexpr const char* userEmailKey = "userEmail";

    // How long the browser flow may take before it counts as abandoned.
    static constexpr double signInTimeoutSeconds = 5 * 60;
    // A token expiring sooner than this is refreshed before it is used.
    static constexpr double refreshMarginSeconds = 5 * 60;
    // For each request to the identity platform or Graph, on the clock.
    static constexpr double requestTimeoutSeconds = 60;
    // Where the browser is sent back to; the port is the listener's. Entra matches a
    // registered http://localhost on any port.
    static constexpr const char* redirectHost = "localhost";

    using BrowserOpener = std::function<void(const QUrl&)>;

    // Reads the stored credentials before returning; a keyring that is missing,
    // locked or silent leaves them absent (the wait is bounded, see Keychain). No
    // sign-in or refresh is possible.
    explicit OutlookAuthService(QObject* parent = nullptr);
    // Signed out until setCredentials(); signs in through `openBrowser` and `network`
    // (which must outlive the service), timing out on `clock`.
    OutlookAuthService(Clock& clock, QNetworkAccessManager* network, BrowserOpener openBrowser,
                       QObject* parent = nullptr);
    ~OutlookAuthService() override;

    // The keyring's items; blocks for at most the keyring's time-out, on any thread.
    static OutlookCredentials readCredentials();
    // Publishes credentials read earlier: signed in exactly when an access token is there.
    void setCredentials(const OutlookCredentials& credentials);
    // Signed out in memory; the keyring keeps its items.
    void forgetCredentials();

    const OutlookAuthConfig& config() const { return m_config; }
    void setConfig(OutlookAuthConfig config) { m_config = std::move(config); }

    // The browser flow, from opening the authorize page to storing the four items. False
    // with `error` set when it fails; does nothing while another is running.
    QCoro::Task<bool> signIn();
    // Deletes the four items and forgets them; a running sign-in ends as cancelled.
    QCoro::Task<> signOut();
    // The access token to send: refreshed first when it expires within the margin, or
    // when `rejected` (the server answered 401 to it). A refresh the identity platform
    // refuses signs out with tokenExpired; one that gets no answer fails with
    // networkError and keeps the tokens.
    QCoro::Task<Result<QString>> validAccessToken(bool rejected);

    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    const std::optional<QString>& userEmail() const { return m_userEmail; }
    const std::optional<AuthError>& error() const { return m_error; }
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    const std::optional<QString>& refreshToken() const { return m_refreshToken; }
    const std::optional<QDateTime>& tokenExpiration() const { return m_tokenExpiration; }

    // The first top-level window of the application, else a new empty window owned by
    // the service. Null without a GUI application.
    QWindow* presentationAnchor();

Q_SIGNALS:
    void isAuthenticatedChanged();
    void isAuthenticatingChanged();
    void userEmailChanged();
    void errorChanged();

private:
    QString userEmailText() const { return m_userEmail.value_or(QString()); }
    QString errorText() const { return m_error ? m_error->description() : QString(); }
    void loadStoredCredentials();
    void setAuthenticating(bool authenticating);
    void setError(std::optional<AuthError> error);
    // Publishes new tokens (and e-mail), after they were stored.
    void publish(const OutlookCredentials& credentials);
    QCoro::Task<bool> storeCredentials(OutlookCredentials credentials);
    QCoro::Task<Result<QString>> refresh();
    QCoro::Task<std::optional<QString>> fetchUserEmail(QString accessToken);
    void endSignInWith(AuthError error);

    Clock* m_clock = nullptr;
    QPointer<QNetworkAccessManager> m_network;
    BrowserOpener m_openBrowser;
    OutlookAuthConfig m_config;
    QPointer<OAuthRedirectListener> m_listener; // while the browser flow runs

    bool m_isAuthenticated = false;
    bool m_isAuthenticating = false;
    std::optional<QString> m_userEmail;
    std::optional<AuthError> m_error;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::optional<QDateTime> m_tokenExpiration;
    std::unique_ptr<QWindow> m_anchorWindow;
};

} // namespace tellwick
