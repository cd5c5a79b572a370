/*
 * Signs the user in to Outlook through the browser, keeps the tokens in the keychain and renews
 * them. signIn() waits for the redirect on an OAuthRedirectListener, trades the code for tokens
 * through exchange() and readTokens(), asks for the address, stores the result and then publishes
 * it. validAccessToken() hands out the current token or goes through refresh(), which ends in
 * signOut() when no new tokens can be had. The service may be destroyed while a coroutine is
 * suspended, so members are touched after a co_await only once a QPointer to the service has been
 * checked.
 */
#include "OutlookAuthService.h"

#include "OAuthRedirectListener.h"
#include "OutlookDateTime.h"
#include "platform/keychain/Keychain.h"

#include <QCryptographicHash>
#include <QGuiApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <QUrlQuery>
#include <QWindow>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace tellwick {

namespace {

// Data that is not valid UTF-8 counts as missing.
std::optional<QString> utf8Text(const QHash<QString, QByteArray>& items, const char* key)
{
    const auto it = items.constFind(QLatin1String(key));
    if (it == items.cend())
        return std::nullopt;
    // The decoder object is used for its error flag: a plain conversion would put replacement
    // characters into a damaged token and pass it on as if it were the stored one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(*it);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QHostAddress parses literal addresses and looks up no names, so any host name other than
    // localhost gives a null address and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Codes and tokens must not travel in the clear; plain http is for a local test server.
bool isSafeOrigin(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    // Judged by scheme and host alone: https passes with any host, http only with localhost or a
    // loopback address such as ::1.
    return url.scheme() == u"https" || (url.scheme() == u"http" && isLoopbackHost(url.host()));
}

// A bearer token goes into a header: visible ASCII only.
bool isHeaderSafe(const QString& token)
{
    // Accepts '!' to '~'. Spaces and line breaks are out, so a token cannot end the header line it
    // is put into; an empty token is refused as well.
    return !token.isEmpty() && std::all_of(token.cbegin(), token.cend(), [](QChar c) {
        return c.unicode() > 0x20 && c.unicode() < 0x7f;
    });
}

QByteArray base64Url(const QByteArray& bytes)
{
    // Three bytes become four characters and the padding is dropped: 32 bytes give 43 characters,
    // 16 bytes give 22. The alphabet needs no escaping in a query.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The system generator draws on the operating system's random source; the proof key and the
    // state are worth something only if they cannot be predicted. The buffer is uninitialised
    // until this call fills it.
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

// application/x-www-form-urlencoded, every value escaped (a '+' in a code would read as
// a space otherwise).
QByteArray formBody(const QList<std::pair<const char*, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Only the value is escaped, so names must be plain literals. The field "code" with the
        // value "a+b" becomes code=a%2Bb.
        body += QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

constexpr qint64 maximumAnswerBytes = 1024 * 1024;

// Either transportError is set and the rest is empty, or an HTTP status came. A status such as 400
// is an answer, not a transport error, and it is up to the caller to judge it.
struct HttpAnswer {
    std::optional<QString> transportError; // set when no HTTP answer came
    int status = 0;
    QByteArray body;
};

// The handlers of exchange() refer to its frame: none may run once it is gone.
void dropReply(QNetworkReply* reply)
{
    reply->disconnect();
    reply->deleteLater();
}

// One request with its deadline on the clock; a POST when `form` is set.
QCoro::Task<HttpAnswer> exchange(Clock& clock, QPointer<QNetworkAccessManager> network,
                                 QNetworkRequest request, std::optional<QByteArray> form)
{
    if (!network)
        co_return HttpAnswer{QStringLiteral("No network access."), 0, {}};
    // A redirect elsewhere would carry the code or token to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::SameOriginRedirectPolicy);
    // Set before the request is handed to get() or post(), which take it as it stands at that
    // moment.
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = network->post(request, *form);
    } else {
        reply = network->get(request);
    }
    // Drops the reply on every way out of the frame, also when the coroutine is destroyed while it
    // waits.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, dropReply);
    bool timedOut = false;
    bool tooLarge = false;
    QPointer<QNetworkReply> guard(reply);
    const std::unique_ptr<Timer> deadline =
        clock.singleShot(OutlookAuthService::requestTimeoutSeconds, [guard, &timedOut] {
            // abort() finishes the reply, which resumes the co_await below; the flag is what tells
            // a time-out from another failure. A reply that has already finished is left alone.
            if (guard && guard->isRunning()) {
                timedOut = true;
                guard->abort();
            }
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &tooLarge] {
        // Nothing is read before the reply finishes, so bytesAvailable() is the whole size so far:
        // 1,048,576 bytes pass, one more aborts the request.
        if (reply->bytesAvailable() > maximumAnswerBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    co_await reply;
    if (timedOut)
        co_return HttpAnswer{QStringLiteral("The request timed out."), 0, {}};
    // No status means that no HTTP answer came. An oversized answer may well have one, so tooLarge
    // is tested too, before the cut-off body could be taken for a whole one.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || tooLarge)
        co_return HttpAnswer{
            tooLarge ? QStringLiteral("The answer is too large.") : reply->errorString(), 0, {}};
    co_return HttpAnswer{std::nullopt, status.toInt(), reply->readAll()};
}

// The token endpoint's answer: new tokens and their expiry, or nothing when it is not
// one. A missing refresh token keeps `previousRefreshToken`.
std::optional<OutlookCredentials> readTokens(const HttpAnswer& answer, const QDateTime& now,
                                             const std::optional<QString>& previousRefreshToken)
{
    if (answer.transportError || answer.status != 200)
        return std::nullopt;
    // A body that is not a JSON object yields an empty object here, hence an empty access token,
    // which the check below refuses.
    const QJsonObject object = QJsonDocument::fromJson(answer.body).object();
    const QString accessToken = object.value(QLatin1String("access_token")).toString();
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    // The lifetime is accepted as a number or as text, 3600 or "3600". A missing member or
    // unreadable text gives 0 and is refused.
    const qint64 seconds =
        expiresIn.isString() ? expiresIn.toString().toLongLong() : qint64(expiresIn.toDouble());
    if (!isHeaderSafe(accessToken) || seconds <= 0)
        return std::nullopt;
    OutlookCredentials credentials;
    credentials.accessToken = accessToken;
    const QString refreshToken = object.value(QLatin1String("refresh_token")).toString();
    credentials.refreshToken = refreshToken.isEmpty() ? previousRefreshToken : refreshToken;
    // Whole seconds: the stored form has no fraction.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    // Example: at 12:00:00.700 with a lifetime of 3600 the expiry is 13:00:00, the same value that
    // comes back from the keychain. The user's address is not set here; the callers fill it in.
    credentials.tokenExpiration = base.addSecs(seconds);
    return credentials;
}

OutlookCredentials credentialsFrom(const QHash<QString, QByteArray>& items)
{
    OutlookCredentials credentials;
    credentials.accessToken = utf8Text(items, OutlookAuthService::accessTokenKey);
    credentials.refreshToken = utf8Text(items, OutlookAuthService::refreshTokenKey);
    credentials.userEmail = utf8Text(items, OutlookAuthService::userEmailKey);
    // A missing expiry leaves tokenExpiration unset, and validAccessToken() then does not count
    // the token as expiring.
    if (const auto expiry = utf8Text(items, OutlookAuthService::expirationKey))
        credentials.tokenExpiration =
            OutlookDateTime::parse(*expiry, OutlookDateTime::Fraction::forbidden);
    return credentials;
}

// Used for reading and for removal. storeCredentials() and credentialsFrom() name the same four
// keys themselves, so a new item has to be added in all three, or it is stored and never read or
// removed.
QStringList itemAccounts()
{
    return {QLatin1String(OutlookAuthService::accessTokenKey),
            QLatin1String(OutlookAuthService::refreshTokenKey),
            QLatin1String(OutlookAuthService::userEmailKey),
            QLatin1String(OutlookAuthService::expirationKey)};
}

} // namespace

std::optional<QUrl> OutlookAuthConfig::endpoint(const char* name) const
{
    QString base = authority;
    // Trailing slashes go first, so that the join below puts exactly one between authority and
    // tenant.
    while (base.endsWith(u'/'))
        base.chop(1);
    // The tenant is escaped so that it stays one path segment: "a/b" becomes "a%2Fb". With the
    // tenant "common" and the name "token" the path ends in /common/oauth2/v2.0/token.
    const QUrl url(base + u'/' + QString::fromUtf8(QUrl::toPercentEncoding(tenant)) +
                       QStringLiteral("/oauth2/v2.0/") + QLatin1String(name),
                   QUrl::StrictMode);
    if (tenant.isEmpty() || !isSafeOrigin(url))
        return std::nullopt;
    return url;
}

OutlookAuthService::OutlookAuthService(QObject* parent) : QObject(parent)
{
    // Reads the keychain on the constructing thread, and the signals sent on the way have no
    // receiver yet. This constructor takes neither clock nor network.
    loadStoredCredentials();
}

// Does not touch the keychain: the service starts signed out until setCredentials() or signIn()
// provides tokens.
OutlookAuthService::OutlookAuthService(Clock& clock, QNetworkAccessManager* network,
                                       BrowserOpener openBrowser, QObject* parent)
    : QObject(parent), m_clock(&clock), m_network(network), m_openBrowser(std::move(openBrowser))
{
}

OutlookAuthService::~OutlookAuthService()
{
    // A sign-in waiting for the browser gives the port back now, not after its time-out.
    if (m_listener)
        m_listener->close();
}

OutlookCredentials OutlookAuthService::readCredentials()
{
    // One connection and one deadline for all four items.
    return credentialsFrom(Keychain::readItems(QLatin1String(keychainServiceName), itemAccounts()));
}

void OutlookAuthService::loadStoredCredentials()
{
    // Both signals are sent whether or not anything changed, unlike in publish().
    const OutlookCredentials credentials = readCredentials();
    m_accessToken = credentials.accessToken;
    m_refreshToken = credentials.refreshToken;
    m_userEmail = credentials.userEmail;
    Q_EMIT userEmailChanged();
    m_tokenExpiration = credentials.tokenExpiration;
    // The expiry is not consulted: a stored token counts as signed in.
    m_isAuthenticated = m_accessToken.has_value();
    Q_EMIT isAuthenticatedChanged();
}

void OutlookAuthService::setCredentials(const OutlookCredentials& credentials)
{
    publish(credentials);
}

void OutlookAuthService::forgetCredentials()
{
    publish({});
}

void OutlookAuthService::publish(const OutlookCredentials& credentials)
{
    // The token fields are set before the first signal, so a slot that reads them sees the new
    // values. Empty credentials amount to signing out, since m_isAuthenticated follows the access
    // token alone.
    m_accessToken = credentials.accessToken;
    m_refreshToken = credentials.refreshToken;
    m_tokenExpiration = credentials.tokenExpiration;
    if (m_userEmail != credentials.userEmail) {
        m_userEmail = credentials.userEmail;
        Q_EMIT userEmailChanged();
    }
    const bool authenticated = m_accessToken.has_value();
    if (m_isAuthenticated != authenticated) {
        m_isAuthenticated = authenticated;
        Q_EMIT isAuthenticatedChanged();
    }
}

void OutlookAuthService::setAuthenticating(bool authenticating)
{
    if (m_isAuthenticating == authenticating)
        return;
    m_isAuthenticating = authenticating;
    Q_EMIT isAuthenticatingChanged();
}

void OutlookAuthService::setError(std::optional<AuthError> error)
{
    // Clearing an error that is not there is silent; setting one notifies even if the same error
    // was set before.
    if (!error && !m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void OutlookAuthService::endSignInWith(AuthError error)
{
    // The error comes first, so whoever reacts to the end of the sign-in already finds its reason.
    // Tokens from an earlier sign-in are left as they are.
    setError(std::move(error));
    setAuthenticating(false);
}

QCoro::Task<bool> OutlookAuthService::signIn()
{
    // One sign-in at a time. There is no suspension between this test and setAuthenticating(true),
    // so two calls cannot both get through.
    if (m_isAuthenticating)
        co_return false;
    // A copy, so that the authorize and token requests of one sign-in agree on client and tenant
    // even if the settings change while the browser is open.
    const OutlookAuthConfig config = m_config;
    const std::optional<QUrl> authorize = config.endpoint("authorize");
    const std::optional<QUrl> tokenEndpoint = config.endpoint("token");
    if (!m_clock || !m_network || config.clientID.isEmpty() || !authorize || !tokenEndpoint ||
        !isSafeOrigin(QUrl(config.graphBaseURL))) {
        setError(AuthError(AuthError::invalidConfiguration));
        co_return false;
    }
    QPointer<OutlookAuthService> self(this);
    // Used after the waits below without going through the service, so the clock has to outlive
    // the coroutine.
    Clock& clock = *m_clock;
    setError(std::nullopt);
    setAuthenticating(true);

    // Proof key (RFC 7636): only the hash leaves with the browser; the verifier goes
    // with the code to the token endpoint.
    const QByteArray verifier = base64Url(randomBytes(32));
    const QByteArray challenge =
        base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    // Comes back with the redirect and ties it to this sign-in.
    const QString state = QString::fromLatin1(base64Url(randomBytes(16)));

    auto listener = std::make_unique<OAuthRedirectListener>();
    if (!listener->listen()) {
        endSignInWith(AuthError::makeAuthSessionFailed(
            QStringLiteral("No port on the loopback interface is free.")));
        co_return false;
    }
    m_listener = listener.get();
    // The token request must repeat this string exactly, port and final slash included, or the
    // server refuses the code.
    const QString redirectURI =
        QStringLiteral("http://%1:%2/").arg(QLatin1String(redirectHost)).arg(listener->port());

    QUrl url = *authorize;
    QUrlQuery query;
    query.setQueryItems({
        {QStringLiteral("client_id"), config.clientID},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("redirect_uri"), redirectURI},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("scope"), QLatin1String(OutlookAuthConfig::scopes)},
        {QStringLiteral("state"), state},
        {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    });
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);

    OAuthRedirectListener* waiting = listener.get();
    const std::unique_ptr<Timer> abandon =
        clock.singleShot(signInTimeoutSeconds, [waiting] { waiting->close(); });
    // The wait is set up before the browser opens, so that finished() has a receiver from the
    // start.
    auto redirected = qCoro(waiting, &OAuthRedirectListener::finished);
    if (m_openBrowser)
        m_openBrowser(url);
    co_await redirected;
    if (!self)
        co_return false;
    // From here on signOut() and the destructor no longer reach the listener; it is released two
    // lines further down.
    m_listener.clear();
    // A copy, because target() refers to a member of the listener.
    const std::optional<QByteArray> target = listener->target();
    listener.reset();
    // Unset means closed without a request, by the time-out or by signOut(). A malformed request
    // leaves an empty target instead, which has no state and ends as invalidCallback below.
    if (!target) {
        endSignInWith(AuthError(AuthError::userCancelled));
        co_return false;
    }

    const QUrlQuery answer(QUrl(QStringLiteral("http://localhost") + QString::fromLatin1(*target))
                               .query(QUrl::FullyEncoded));
    const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    const QString returnedState =
        answer.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // Checked before the error and the code are looked at: a request that does not belong to this
    // sign-in must neither count as a refusal nor supply a code.
    if (returnedState != state) {
        endSignInWith(AuthError(AuthError::invalidCallback));
        co_return false;
    }
    if (answer.hasQueryItem(QStringLiteral("error"))) {
        // The user declined on the page; the server's other codes are named as they are.
        QString reason = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        // The text comes from the query and is shown to the user, so only letters, digits and
        // underscores stay, at most 64 of them. "access_denied" passes unchanged and is told apart
        // as a cancellation.
        reason.removeIf([](QChar c) { return !(c.isLetterOrNumber() || c == u'_'); });
        endSignInWith(reason == u"access_denied"
                          ? AuthError(AuthError::userCancelled)
                          : AuthError::makeAuthSessionFailed(reason.left(64)));
        co_return false;
    }
    if (code.isEmpty()) {
        endSignInWith(AuthError(AuthError::invalidCallback));
        co_return false;
    }

    QNetworkRequest tokenRequest(*tokenEndpoint);
    auto exchanged = exchange(clock, m_network, tokenRequest,
                              formBody({{"client_id", config.clientID},
                                        {"grant_type", QStringLiteral("authorization_code")},
                                        {"code", code},
                                        {"redirect_uri", redirectURI},
                                        {"code_verifier", QString::fromLatin1(verifier)},
                                        {"scope", QLatin1String(OutlookAuthConfig::scopes)}}));
    const HttpAnswer tokenAnswer = co_await exchanged;
    if (!self)
        co_return false;
    if (tokenAnswer.transportError) {
        endSignInWith(AuthError::makeNetworkError(*tokenAnswer.transportError));
        co_return false;
    }
    // There is no earlier refresh token to fall back on, so if the server sends none the field
    // stays unset and the first refresh() will end in signOut().
    std::optional<OutlookCredentials> credentials =
        readTokens(tokenAnswer, clock.now(), std::nullopt);
    if (!credentials) {
        endSignInWith(AuthError(AuthError::tokenExchangeFailed));
        co_return false;
    }

    // The token is passed along because m_accessToken is not set before publish(). readTokens()
    // returns credentials only with an access token, so the dereference holds.
    auto asked = fetchUserEmail(*credentials->accessToken);
    credentials->userEmail = co_await asked;
    if (!self)
        co_return false;
    auto storing = storeCredentials(*credentials);
    const bool stored = co_await storing;
    if (!self)
        co_return false;
    // Nothing has been published yet, so a failed write leaves the service with the credentials it
    // had. refresh() differs: it goes on with tokens that could not be stored.
    if (!stored) {
        endSignInWith(AuthError::makeAuthSessionFailed(
            QStringLiteral("The keyring did not store the sign-in.")));
        co_return false;
    }
    publish(*credentials);
    setAuthenticating(false);
    co_return true;
}

QCoro::Task<std::optional<QString>> OutlookAuthService::fetchUserEmail(QString accessToken)
{
    // Members are read only before the wait; afterwards the coroutine works on its own locals, so
    // it needs no check that the service still exists.
    QUrl url(m_config.graphBaseURL + QStringLiteral("/me"), QUrl::StrictMode);
    url.setQuery(QStringLiteral("$select=mail,userPrincipalName"));
    if (!isSafeOrigin(url) || !m_clock)
        co_return std::nullopt;
    QNetworkRequest request(url);
    // readTokens() lets through visible ASCII only, so toLatin1() does not alter the token that
    // signIn() passes.
    request.setRawHeader("Authorization", "Bearer " + accessToken.toLatin1());
    auto asked = exchange(*m_clock, m_network, request, std::nullopt);
    const HttpAnswer answer = co_await asked;
    // The address is only shown: without it the sign-in stands.
    if (answer.transportError || answer.status != 200)
        co_return std::nullopt;
    const QJsonObject me = QJsonDocument::fromJson(answer.body).object();
    // mail is preferred. When it is absent, null or blank its text is empty, and userPrincipalName
    // is tried next.
    for (const char* member : {"mail", "userPrincipalName"}) {
        const QString text = me.value(QLatin1String(member)).toString().trimmed();
        if (!text.isEmpty())
            co_return text.left(320);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> OutlookAuthService::storeCredentials(OutlookCredentials credentials)
{
    // A field without a value goes in as nullopt, the same entry signOut() uses to remove an item,
    // so no old value stays beside the new ones.
    const auto item = [](const std::optional<QString>& text) {
        return text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt;
    };
    // credentialsFrom() parses this text with fractions forbidden, so the two must keep to the
    // same form.
    const std::optional<QByteArray> expiry =
        credentials.tokenExpiration
            ? std::optional<QByteArray>(
                  OutlookDateTime::format(*credentials.tokenExpiration).toUtf8())
            : std::nullopt;
    const Keychain::Changes changes{
        {QLatin1String(accessTokenKey), item(credentials.accessToken)},
        {QLatin1String(refreshTokenKey), item(credentials.refreshToken)},
        {QLatin1String(userEmailKey), item(credentials.userEmail)},
        {QLatin1String(expirationKey), expiry},
    };
    // The keyring answers within its time-out, but never on the main thread.
    auto writing = QtConcurrent::run([changes] {
        return Keychain::write(QLatin1String(keychainServiceName),
                               QStringLiteral("Tellwick Outlook sign-in"), changes);
    });
    const bool written = co_await writing;
    co_return written;
}

QCoro::Task<> OutlookAuthService::signOut()
{
    QPointer<OutlookAuthService> self(this);
    // Ends a sign-in that is waiting for the browser; signIn() then resumes without a target and
    // reports a cancellation.
    if (m_listener)
        m_listener->close();
    Keychain::Changes changes;
    for (const QString& account : itemAccounts())
        changes.append({account, std::nullopt});
    auto deleting = QtConcurrent::run([changes] {
        return Keychain::write(QLatin1String(keychainServiceName), QString(), changes);
    });
    co_await deleting;
    if (!self)
        co_return;
    // The error is cleared here, so a caller that wants to leave one behind must set it after
    // signOut() is done, as refresh() does.
    setError(std::nullopt);
    publish({});
}

QCoro::Task<Result<QString>> OutlookAuthService::validAccessToken(bool rejected)
{
    if (!m_accessToken)
        co_return AuthError(AuthError::notAuthenticated);
    // True when less than the margin is left, which includes a token already past its expiry, as
    // secsTo() is then negative. With a margin of 300 seconds, 299 left would refresh and 300
    // would not. Without a clock or an expiry the token is used as it is.
    const bool expiring = m_clock && m_tokenExpiration &&
                          m_clock->now().secsTo(*m_tokenExpiration) < qint64(refreshMarginSeconds);
    // `rejected` forces a refresh even though the expiry still looks good, for a token the service
    // has turned down.
    if (!rejected && !expiring)
        co_return QString(*m_accessToken);
    auto refreshing = refresh();
    Result<QString> token = co_await refreshing;
    co_return token;
}

QCoro::Task<Result<QString>> OutlookAuthService::refresh()
{
    QPointer<OutlookAuthService> self(this);
    const std::optional<QUrl> tokenEndpoint = m_config.endpoint("token");
    // A copy, since the member may change during the request. readTokens() puts it into the new
    // credentials when the answer brings no other.
    const std::optional<QString> refreshToken = m_refreshToken;
    std::optional<OutlookCredentials> credentials;
    if (m_clock && tokenEndpoint && refreshToken && !m_config.clientID.isEmpty()) {
        QNetworkRequest request(*tokenEndpoint);
        auto exchanged = exchange(*m_clock, m_network, request,
                                  formBody({{"client_id", m_config.clientID},
                                            {"grant_type", QStringLiteral("refresh_token")},
                                            {"refresh_token", *refreshToken},
                                            {"scope", QLatin1String(OutlookAuthConfig::scopes)}}));
        const HttpAnswer answer = co_await exchanged;
        if (!self)
            co_return AuthError(AuthError::notAuthenticated);
        // No answer is no refusal: the tokens stay for the next try.
        if (answer.transportError)
            co_return AuthError::makeNetworkError(*answer.transportError);
        credentials = readTokens(answer, m_clock->now(), refreshToken);
    }
    // Reached without tokens when the request could not be made, for instance for want of a
    // refresh token, or when the answer did not hold any.
    if (!credentials) {
        auto signingOut = signOut();
        co_await signingOut;
        // Only after signOut(), which clears the error; set earlier, it would be lost.
        if (self)
            setError(AuthError(AuthError::tokenExpired));
        co_return AuthError(AuthError::tokenExpired);
    }
    // A refresh does not ask for the address again. Without this line storeCredentials() would
    // write an empty entry for it and publish() would announce that it is gone.
    credentials->userEmail = m_userEmail;
    auto storing = storeCredentials(*credentials);
    const bool stored = co_await storing;
    if (!self)
        co_return AuthError(AuthError::notAuthenticated);
    // Not stored: this session goes on with the new tokens; the next start refreshes again.
    Q_UNUSED(stored);
    publish(*credentials);
    co_return QString(*credentials->accessToken);
}

QWindow* OutlookAuthService::presentationAnchor()
{
    // Windows need a QGuiApplication; under a plain QCoreApplication, or with no application at
    // all, there is no anchor.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (!windows.isEmpty())
        return windows.first();
    // With no window to attach to, a bare one is made and never shown here. The service owns it,
    // so the caller must neither delete it nor keep it longer than the service.
    m_anchorWindow = std::make_unique<QWindow>();
    return m_anchorWindow.get();
}

} // namespace tellwick
