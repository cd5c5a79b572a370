#pragma once

#include "AuthError.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QWindow;

namespace tellwick {

// The Outlook sign-in state: tokens, expiry and e-mail address loaded from the
// keyring at construction (read only), and the window a web sign-in is shown over.
// Nothing changes the state after construction; tokens are never printed.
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

    // Reads the stored credentials before returning; a keyring that is missing,
    // locked or silent leaves them absent (the wait is bounded, see Keychain).
    explicit OutlookAuthService(QObject* parent = nullptr);
    ~OutlookAuthService() override;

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
