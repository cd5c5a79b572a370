#include "OutlookAuthService.h"

#include "OutlookDateTime.h"
#include "platform/keychain/Keychain.h"

#include <QGuiApplication>
#include <QStringDecoder>
#include <QWindow>

namespace tellwick {

namespace {

// Data that is not valid UTF-8 counts as missing.
std::optional<QString> utf8Text(const QHash<QString, QByteArray>& items, const char* key)
{
    const auto it = items.constFind(QLatin1String(key));
    if (it == items.cend())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*it);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

OutlookAuthService::OutlookAuthService(QObject* parent) : QObject(parent)
{
    loadStoredCredentials();
}

OutlookAuthService::~OutlookAuthService() = default;

void OutlookAuthService::loadStoredCredentials()
{
    // One connection and one deadline for all four items.
    const QHash<QString, QByteArray> items =
        Keychain::readItems(QLatin1String(keychainServiceName),
                            {QLatin1String(accessTokenKey), QLatin1String(refreshTokenKey),
                             QLatin1String(userEmailKey), QLatin1String(expirationKey)});

    m_accessToken = utf8Text(items, accessTokenKey);
    m_refreshToken = utf8Text(items, refreshTokenKey);
    m_userEmail = utf8Text(items, userEmailKey);
    Q_EMIT userEmailChanged();
    if (const std::optional<QString> expiry = utf8Text(items, expirationKey))
        m_tokenExpiration = OutlookDateTime::parse(*expiry, OutlookDateTime::Fraction::forbidden);
    // The expiry is not consulted: a stored token counts as signed in.
    m_isAuthenticated = m_accessToken.has_value();
    Q_EMIT isAuthenticatedChanged();
}

QWindow* OutlookAuthService::presentationAnchor()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty())
        return windows.first();
    m_anchorWindow = std::make_unique<QWindow>();
    return m_anchorWindow.get();
}

} // namespace tellwick
