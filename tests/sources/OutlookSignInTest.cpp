// The browser sign-in, token refresh and sign-out against an identity server and a
// Graph server of our own on the loopback interface, with GNOME Keyring on a private
// bus; the browser is a test that follows the authorize URL's redirect.
#include "../platform/StdoutCapture.h"
#include "LoopbackHttpServer.h"
#include "platform/keychain/Keychain.h"
#include "platform/ManualClock.h"
#include "sources/OutlookAuthService.h"
#include "sources/OutlookCalendarProvider.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

#include <qcoro/qcorotask.h>

using namespace tellwick;

namespace {

// Start of the fixture's clock. Expected expiry times are worked out from it: a token good for
// 3600 seconds, fetched before the clock moves, expires at 10:00:00 UTC.
const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());
const QString kService = QString::fromLatin1(OutlookAuthService::keychainServiceName);

// Reads the keyring directly rather than asking the service, so a test sees what was really
// written. An item that isn't there is left out of the hash, which is why tests can check for
// nothing stored with isEmpty().
QHash<QString, QByteArray> storedItems()
{
    return Keychain::readItems(kService,
                               {QStringLiteral("accessToken"), QStringLiteral("refreshToken"),
                                QStringLiteral("userEmail"), QStringLiteral("tokenExpiration")});
}

// Builds the JSON by joining strings, with no escaping, so a caller can pass JSON escapes through
// in a token. An empty refresh token leaves its field out: tokenAnswer("a", "", 60) ends in
// "expires_in":60,"access_token":"a"}.
QByteArray tokenAnswer(const QByteArray& access, const QByteArray& refresh, int expiresIn = 3600)
{
    QByteArray body = R"({"token_type":"Bearer","scope":"Calendars.Read User.Read",)"
                      R"("expires_in":)" +
                      QByteArray::number(expiresIn) + R"(,"access_token":")" + access + '"';
    if (!refresh.isEmpty())
        body += R"(,"refresh_token":")" + refresh + '"';
    return body + '}';
}

QUrlQuery formOf(const LoopbackHttpServer::Request& request)
{
    // Form values arrive percent-encoded, spaces as %20.
    return QUrlQuery(QString::fromLatin1(request.body));
}

// Full decoding matters for values such as redirect_uri and scope, which would otherwise compare
// with their percent escapes still in them. A missing name gives an empty string.
QString value(const QUrlQuery& query, const char* name)
{
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
}

// Whether anything accepts connections on the port.
bool listening(quint16 port)
{
    // The socket closes when the function returns, having sent nothing. The sign-in listener
    // doesn't count such a connection as its one request, so a test can probe the port and still
    // send the redirect afterwards.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(kSlowServiceWaitMs);
}

// Written by the coroutine in startSignIn(). ok means something only once done is true, so tests
// wait for done first.
struct Outcome {
    bool done = false;
    bool ok = false;
};

// One service wired to two loopback servers. Member order matters: auth is built from clock,
// network and a callback that appends to opened, so those are declared before it and destroyed
// after it. No real browser starts; the callback just records the URL and the test plays the
// browser through redirect().
struct SignInFixture {
    ManualClock clock{kNow};
    QNetworkAccessManager network;
    LoopbackHttpServer identity;
    LoopbackHttpServer graph;
    QList<QUrl> opened;
    OutlookAuthService auth{clock, &network, [this](const QUrl& url) { opened << url; }};
    // Separate from the manager handed to the service, so the redirect doesn't travel through the
    // object under test.
    QNetworkAccessManager browser;

    SignInFixture()
    {
        OutlookAuthConfig config;
        config.clientID = QStringLiteral("11111111-2222-3333-4444-555555555555");
        config.authority = identity.baseURL();
        config.graphBaseURL = graph.baseURL() + QStringLiteral("/v1.0");
        auth.setConfig(config);
        // Only the token path gets tokens; a request to another path gets a 404, so a wrongly
        // built endpoint shows up as a failed sign-in.
        identity.setHandler([](const LoopbackHttpServer::Request& request) {
            if (request.target == "/common/oauth2/v2.0/token")
                return LoopbackHttpServer::Reply{200, tokenAnswer("access-1", "refresh-1")};
            return LoopbackHttpServer::Reply{404, "{}"};
        });
        // The two addresses differ so that a test can tell which one was taken; the stored address
        // is expected to be the one in mail.
        graph.reply({200, R"({"mail":"ana@example.com","userPrincipalName":"ana@contoso.com"})"});
    }

    void startSignIn(Outcome* outcome)
    {
        // The lambda captures nothing and takes pointers as arguments. Arguments are copied into
        // the coroutine frame, while the lambda object itself is gone at the end of this
        // statement, so captures would dangle after the first suspension. The outcome must
        // therefore outlive the sign-in.
        [](OutlookAuthService* service, Outcome* out) -> QCoro::Task<> {
            auto signingIn = service->signIn();
            out->ok = co_await signingIn;
            out->done = true;
        }(&auth, outcome);
    }

    // value(0) gives an empty URL when nothing has been opened, where first() would assert. Wait
    // for opened to hold a URL before using this or redirectPort(), which reads the port from it;
    // signIn() clears the list on its way out.
    QUrlQuery authorizeQuery() const { return QUrlQuery(opened.value(0).query()); }
    quint16 redirectPort() const
    {
        return quint16(QUrl(value(authorizeQuery(), "redirect_uri")).port());
    }

    // The browser coming back: the redirect with the given query, to the listener.
    void redirect(const QString& query)
    {
        QUrl url(QStringLiteral("http://127.0.0.1:%1/").arg(redirectPort()));
        url.setQuery(query);
        QNetworkReply* reply = browser.get(QNetworkRequest(url));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kSlowServiceWaitMs);
        // The browser gets a 200 page whatever the service makes of the query: the tests for
        // refused redirects come through here too. Success or failure has to be read from the
        // outcome.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }

    // Signs in through the whole flow; the identity server answers as set.
    void signIn()
    {
        // Leaves a known state for the tests that build on it: access-1 and refresh-1 stored, one
        // token request and one Graph request already counted. Later counts and indexes start from
        // there.
        Outcome outcome;
        startSignIn(&outcome);
        QTRY_COMPARE(opened.size(), 1);
        redirect(QStringLiteral("code=code-1&state=") + value(authorizeQuery(), "state"));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, kSlowServiceWaitMs);
        QVERIFY(outcome.ok);
        // Emptied so that the list is back to its state before the sign-in, which the size check
        // above relies on.
        opened.clear();
    }

    // Counts by path alone, so code exchanges and refreshes add to the same number.
    qsizetype tokenRequests() const
    {
        qsizetype n = 0;
        for (const auto& r : identity.requests())
            n += r.target == "/common/oauth2/v2.0/token";
        return n;
    }
};

// Runs the event loop until the token request is answered, turning the coroutine into a plain
// call. With rejected set, the service is told that Graph refused the current token.
Result<QString> awaitToken(OutlookAuthService& auth, bool rejected)
{
    std::optional<Result<QString>> result;
    [](OutlookAuthService* service, bool r, std::optional<Result<QString>>* out) -> QCoro::Task<> {
        auto asking = service->validAccessToken(r);
        Result<QString> token = co_await asking;
        out->emplace(std::move(token));
    }(&auth, rejected, &result);
    // The wait sits in a lambda because QTRY_VERIFY_WITH_TIMEOUT leaves by a bare return on
    // failure, which wouldn't compile in a function returning a value. After a timeout the
    // fallback below supplies an error, so the caller's own checks fail as well.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kSlowServiceWaitMs); }();
    return result.value_or(Result<QString>(GenericError(QStringLiteral("no answer"))));
}

} // namespace

// Each test makes its own fixture, starts an operation as a coroutine and lets the QTRY macros run
// the event loop until it ends. It then compares three views: the service's properties, the
// requests the servers recorded, and the items in the keyring.
class OutlookSignInTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // When this check fails Qt Test runs none of the tests, so init() doesn't clear items from a
    // keyring that wasn't set up for them.
    void initTestCase() { QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("gnome-keyring")); }

    // Qt Test calls this before every test function and again for every data row, so items stored
    // by one row can't make the next one pass or fail.
    void init()
    {
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
                   {QStringLiteral("clear"), QStringLiteral("service"), kService});
        // False also when secret-tool can't be started, so a machine without it fails here and not
        // later with leftover items.
        QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
    }

    // Follows a successful sign-in from end to end: the authorize URL, the redirect, the code
    // exchange, the address lookup, the keyring, and a second service that loads the result.
    void theBrowserFlowStoresTheFourItems()
    {
        SignInFixture f;
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_COMPARE(f.opened.size(), 1);
        QVERIFY(f.auth.isAuthenticating());

        const QUrl authorize = f.opened.first();
        QCOMPARE(authorize.scheme(), QStringLiteral("http"));
        QCOMPARE(authorize.port(), int(f.identity.port()));
        QCOMPARE(authorize.path(), QStringLiteral("/common/oauth2/v2.0/authorize"));
        const QUrlQuery query = f.authorizeQuery();
        QCOMPARE(value(query, "client_id"), f.auth.config().clientID);
        QCOMPARE(value(query, "response_type"), QStringLiteral("code"));
        QCOMPARE(value(query, "scope"), QStringLiteral("offline_access Calendars.Read User.Read"));
        QCOMPARE(value(query, "code_challenge_method"), QStringLiteral("S256"));
        // Kept until the exchange below, where it must equal the hash of the verifier. 32 hash
        // bytes are 256 bits, and at 6 bits a character that makes 43 characters; with padding it
        // would be 44.
        const QString challenge = value(query, "code_challenge");
        QCOMPARE(challenge.size(), 43); // a SHA-256 in base64url, unpadded
        const QString state = value(query, "state");
        QVERIFY(state.size() >= 16);
        const QUrl redirectURI(value(query, "redirect_uri"));
        QCOMPARE(redirectURI.scheme(), QStringLiteral("http"));
        QCOMPARE(redirectURI.host(), QStringLiteral("localhost"));
        QCOMPARE(redirectURI.path(), QStringLiteral("/"));
        QVERIFY(redirectURI.port() > 0);
        QVERIFY(listening(f.redirectPort()));

        f.redirect(QStringLiteral("code=code-1&state=") + state);
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, kSlowServiceWaitMs);
        QVERIFY2(outcome.ok, qPrintable(f.auth.property("error").toString()));
        QVERIFY(!listening(f.redirectPort())); // one request, then closed

        // The code went to the token endpoint with the verifier behind the challenge.
        QCOMPARE(f.tokenRequests(), 1);
        const LoopbackHttpServer::Request& exchange = f.identity.requests().last();
        QVERIFY(exchange.requestLine.startsWith("POST "));
        const QUrlQuery form = formOf(exchange);
        QCOMPARE(value(form, "grant_type"), QStringLiteral("authorization_code"));
        QCOMPARE(value(form, "code"), QStringLiteral("code-1"));
        QCOMPARE(value(form, "client_id"), f.auth.config().clientID);
        // OAuth servers compare this with the redirect_uri of the authorize request, so the two
        // must match exactly, port included.
        QCOMPARE(value(form, "redirect_uri"), redirectURI.toString());
        const QByteArray verifier = value(form, "code_verifier").toLatin1();
        // 43 characters is the shortest verifier that PKCE allows.
        QVERIFY(verifier.size() >= 43);
        QCOMPARE(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
                 challenge.toLatin1());
        // A desktop app can't keep a secret, so the verifier alone ties the exchange to the
        // authorize request.
        QVERIFY(!exchange.body.contains("client_secret"));

        // The address came from /me, asked with the new token.
        QCOMPARE(f.graph.requests().size(), 1);
        // Only the start is compared, which leaves the service free to add a query.
        QVERIFY(f.graph.requests().first().target.startsWith("/v1.0/me"));
        QCOMPARE(f.graph.requests().first().headers.value("authorization"),
                 QByteArray("Bearer access-1"));

        QVERIFY(f.auth.isAuthenticated());
        QVERIFY(!f.auth.isAuthenticating());
        QCOMPARE(f.auth.property("userEmail").toString(), QStringLiteral("ana@example.com"));
        const QHash<QString, QByteArray> items = storedItems();
        QCOMPARE(items.value(QStringLiteral("accessToken")), QByteArray("access-1"));
        QCOMPARE(items.value(QStringLiteral("refreshToken")), QByteArray("refresh-1"));
        QCOMPARE(items.value(QStringLiteral("userEmail")), QByteArray("ana@example.com"));
        QCOMPARE(items.value(QStringLiteral("tokenExpiration")),
                 QByteArray("2026-03-02T10:00:00Z"));

        // Loading at start finds them.
        const OutlookAuthService loaded;
        QVERIFY(loaded.isAuthenticated());
        QCOMPARE(loaded.accessToken(), std::optional<QString>(QStringLiteral("access-1")));
        QCOMPARE(loaded.refreshToken(), std::optional<QString>(QStringLiteral("refresh-1")));
        QCOMPARE(loaded.userEmail(), std::optional<QString>(QStringLiteral("ana@example.com")));
        QCOMPARE(loaded.tokenExpiration(), std::optional<QDateTime>(kNow.addSecs(3600)));
    }

    // The rows fall into three groups: callbacks that don't match or lack a code, the user
    // declining, which reads as a cancellation and not a failure, and other errors, whose code is
    // shown in the text.
    void aRedirectThatIsNotTheAnswerIsRefused_data()
    {
        QTest::addColumn<QString>("query"); // STATE stands for the right state
        QTest::addColumn<QString>("error");
        const QString invalid = QStringLiteral("Invalid authentication callback received.");
        QTest::newRow("wrong state") << "code=code-1&state=forged" << invalid;
        QTest::newRow("no state") << "code=code-1" << invalid;
        QTest::newRow("no code") << "state=STATE" << invalid;
        QTest::newRow("empty code") << "code=&state=STATE" << invalid;
        QTest::newRow("declined on the page")
            << "error=access_denied&error_description=denied&state=STATE"
            << "Sign in was cancelled.";
        QTest::newRow("another failure") << "error=server_error&state=STATE"
                                         << "Authentication failed: server_error";
    }
    void aRedirectThatIsNotTheAnswerIsRefused()
    {
        QFETCH(QString, query);
        QFETCH(QString, error);
        SignInFixture f;
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_COMPARE(f.opened.size(), 1);
        // The state is known only once the URL has been opened, so it is filled in here. Rows
        // without the placeholder pass through unchanged.
        f.redirect(query.replace(QStringLiteral("STATE"), value(f.authorizeQuery(), "state")));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, kSlowServiceWaitMs);
        QVERIFY(!outcome.ok);
        QCOMPARE(f.auth.property("error").toString(), error);
        QVERIFY(!f.auth.isAuthenticated());
        QVERIFY(!f.auth.isAuthenticating());
        // The refusal has to come before the exchange: the code is never sent, even in the row
        // where it looks fine and only the state is wrong.
        QCOMPARE(f.tokenRequests(), 0);
        QVERIFY(f.graph.requests().isEmpty());
        QVERIFY(storedItems().isEmpty());
        QVERIFY(!listening(f.redirectPort()));
    }

    // A 200 isn't enough for success. An answer lacking the access token or its lifetime is
    // refused as a whole, even when it brings a refresh token.
    void aFailedExchangeStoresNothing_data()
    {
        QTest::addColumn<LoopbackHttpServer::Reply>("reply");
        QTest::addColumn<QString>("error");
        const QString failed = QStringLiteral("Failed to exchange authorization code for tokens.");
        QTest::newRow("refused") << LoopbackHttpServer::Reply{400, R"({"error":"invalid_grant"})"}
                                 << failed;
        QTest::newRow("no access token")
            << LoopbackHttpServer::Reply{200, R"({"expires_in":3600,"refresh_token":"r"})"}
            << failed;
        QTest::newRow("no expiry")
            << LoopbackHttpServer::Reply{200, R"({"access_token":"a","refresh_token":"r"})"}
            << failed;
        // The doubled backslashes put the JSON escapes \r\n in the body, so it parses well and the
        // decoded token holds a real line break. In an Authorization header that would start a
        // second header line, hence the refusal.
        QTest::newRow("a line break in the token")
            << LoopbackHttpServer::Reply{200, tokenAnswer("a\\r\\nX-Evil: 1", "r")} << failed;
        QTest::newRow("not JSON") << LoopbackHttpServer::Reply{200, "<html>"} << failed;
    }
    void aFailedExchangeStoresNothing()
    {
        QFETCH(LoopbackHttpServer::Reply, reply);
        QFETCH(QString, error);
        SignInFixture f;
        f.identity.reply(reply);
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_COMPARE(f.opened.size(), 1);
        f.redirect(QStringLiteral("code=code-1&state=") + value(f.authorizeQuery(), "state"));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, kSlowServiceWaitMs);
        QVERIFY(!outcome.ok);
        QCOMPARE(f.auth.property("error").toString(), error);
        QVERIFY(!f.auth.isAuthenticated());
        // Without a usable token the address lookup mustn't start.
        QVERIFY(f.graph.requests().isEmpty());
        QVERIFY(storedItems().isEmpty());
    }

    void anUnreachableTokenEndpointIsANetworkError()
    {
        SignInFixture f;
        OutlookAuthConfig config = f.auth.config();
        {
            // The server takes a port and gives it up at the end of the block, leaving a
            // well-formed URL where nothing listens. The test needs a refused connection here, not
            // an error status.
            LoopbackHttpServer gone;
            config.authority = gone.baseURL();
        }
        f.auth.setConfig(config);
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_COMPARE(f.opened.size(), 1);
        // This still works because the redirect goes to the service's own listener; the dead
        // authority is contacted only for the exchange.
        f.redirect(QStringLiteral("code=code-1&state=") + value(f.authorizeQuery(), "state"));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, kSlowServiceWaitMs);
        QVERIFY(!outcome.ok);
        QVERIFY(f.auth.property("error").toString().startsWith(QStringLiteral("Network error: ")));
        QVERIFY(storedItems().isEmpty());
    }

    // The browser closed, or the user walked away: five minutes on the clock, then
    // cancelled and the port given back.
    void anAbandonedSignInIsCancelledAfterFiveMinutes()
    {
        SignInFixture f;
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_COMPARE(f.opened.size(), 1);
        // A connection that never sends a request holds nothing open past the time.
        QTcpSocket idle;
        idle.connectToHost(QHostAddress::LocalHost, f.redirectPort());
        QVERIFY(idle.waitForConnected(kSlowServiceWaitMs));
        // One second short of the limit, to pin the boundary from below; the single second added
        // later must be enough to cancel.
        f.clock.advance(OutlookAuthService::signInTimeoutSeconds - 1);
        // Lets calls already queued run first. Otherwise a cancellation set off too early could
        // still be waiting and the checks below would pass regardless.
        ManualClock::drainQueuedCalls();
        QVERIFY(!outcome.done);
        QVERIFY(f.auth.isAuthenticating());
        QVERIFY(listening(f.redirectPort()));
        f.clock.advance(1);
        QTRY_VERIFY(outcome.done);
        QVERIFY(!outcome.ok);
        QCOMPARE(f.auth.property("error").toString(), QStringLiteral("Sign in was cancelled."));
        QVERIFY(!f.auth.isAuthenticating());
        // The idle socket is still connected on this side, so this also shows that a silent client
        // can't keep the port taken.
        QVERIFY(!listening(f.redirectPort()));
        QCOMPARE(f.tokenRequests(), 0);
    }

    // Plain http is accepted on the loopback interface, as the fixture's own authority shows, but
    // not for another host.
    void withoutAUsableConfigurationNothingOpens_data()
    {
        QTest::addColumn<QString>("clientID");
        QTest::addColumn<QString>("authority");
        QTest::newRow("no client id") << ""
                                      << "";
        QTest::newRow("plain http off this machine") << "id"
                                                     << "http://login.example.com";
        QTest::newRow("not a URL") << "id"
                                   << "login";
    }
    void withoutAUsableConfigurationNothingOpens()
    {
        QFETCH(QString, clientID);
        QFETCH(QString, authority);
        SignInFixture f;
        OutlookAuthConfig config = f.auth.config();
        config.clientID = clientID;
        // An empty authority keeps the fixture's working one, so the first row fails on the client
        // id alone.
        if (!authority.isEmpty())
            config.authority = authority;
        f.auth.setConfig(config);
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_VERIFY(outcome.done);
        QVERIFY(!outcome.ok);
        // The configuration is checked before the browser is asked for, so the user never sees a
        // page that can't work.
        QVERIFY(f.opened.isEmpty());
        QCOMPARE(f.auth.property("error").toString(),
                 QStringLiteral(
                     "Invalid OAuth configuration. Please check your Azure AD app settings."));
    }

    // Six and four minutes sit on either side of the five-minute margin. The last row has plenty
    // of time left and refreshes only because the token is reported as rejected.
    void aTokenIsRefreshedWhenItExpiresWithinFiveMinutes_data()
    {
        QTest::addColumn<int>("minutesLeft");
        QTest::addColumn<bool>("rejected");
        QTest::addColumn<bool>("refreshed");
        QTest::newRow("an hour left") << 60 << false << false;
        QTest::newRow("six minutes left") << 6 << false << false;
        QTest::newRow("four minutes left") << 4 << false << true;
        QTest::newRow("expired") << -10 << false << true;
        QTest::newRow("refused by Graph with an hour left") << 60 << true << true;
    }
    void aTokenIsRefreshedWhenItExpiresWithinFiveMinutes()
    {
        QFETCH(int, minutesLeft);
        QFETCH(bool, rejected);
        QFETCH(bool, refreshed);
        SignInFixture f;
        f.signIn();
        f.identity.setHandler([](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Reply{200, tokenAnswer("access-2", "refresh-2", 7200)};
        });
        // The token expires at 10:00. With 4 minutes left the clock moves 3600 - 240 = 3360
        // seconds, to 09:56; with -10 it moves 4200 seconds, to 10:10.
        f.clock.advanceTo(kNow.addSecs(3600 - minutesLeft * 60));
        // The new expiry counts from the time of the refresh, not from the old expiry. In the
        // four-minute row that is 09:56 plus 7200 seconds, so 11:56.
        const QDateTime asked = f.clock.now();

        const Result<QString> token = awaitToken(f.auth, rejected);
        QVERIFY(token.ok());
        // The first request is the code exchange made by signIn(); a refresh adds one more.
        QCOMPARE(f.tokenRequests(), refreshed ? 2 : 1);
        const QHash<QString, QByteArray> items = storedItems();
        if (!refreshed) {
            QCOMPARE(token.value(), QStringLiteral("access-1"));
            QCOMPARE(items.value(QStringLiteral("accessToken")), QByteArray("access-1"));
            return;
        }
        const QUrlQuery form = formOf(f.identity.requests().last());
        QCOMPARE(value(form, "grant_type"), QStringLiteral("refresh_token"));
        QCOMPARE(value(form, "refresh_token"), QStringLiteral("refresh-1"));
        QCOMPARE(value(form, "client_id"), f.auth.config().clientID);
        QCOMPARE(token.value(), QStringLiteral("access-2"));
        QCOMPARE(f.auth.accessToken(), std::optional<QString>(QStringLiteral("access-2")));
        QCOMPARE(items.value(QStringLiteral("accessToken")), QByteArray("access-2"));
        QCOMPARE(items.value(QStringLiteral("refreshToken")), QByteArray("refresh-2"));
        // The refresh answer carries no address, so the stored one has to survive the rewrite.
        QCOMPARE(items.value(QStringLiteral("userEmail")), QByteArray("ana@example.com"));
        QCOMPARE(items.value(QStringLiteral("tokenExpiration")),
                 asked.addSecs(7200).toString(Qt::ISODate).toLatin1());
        QVERIFY(f.auth.isAuthenticated());
    }

    // A refusal from the identity server is final: the refresh token is no longer any good, so the
    // service forgets everything and asks for a new sign-in.
    void aRefusedRefreshSignsOut()
    {
        SignInFixture f;
        f.signIn();
        f.identity.reply({400, R"({"error":"invalid_grant"})"});
        f.clock.advance(3600);
        const Result<QString> token = awaitToken(f.auth, false);
        QVERIFY(!token.ok());
        QCOMPARE(token.error().description(),
                 QStringLiteral("Your session has expired. Please sign in again."));
        QVERIFY(!f.auth.isAuthenticated());
        QCOMPARE(f.auth.property("error").toString(),
                 QStringLiteral("Your session has expired. Please sign in again."));
        QVERIFY(!f.auth.accessToken());
        QVERIFY(storedItems().isEmpty());
    }

    // The counterpart of the refused refresh: no answer says nothing about the tokens, so being
    // offline for a moment mustn't sign the user out.
    void anUnansweredRefreshKeepsTheTokens()
    {
        SignInFixture f;
        f.signIn();
        OutlookAuthConfig config = f.auth.config();
        {
            LoopbackHttpServer gone;
            config.authority = gone.baseURL();
        }
        f.auth.setConfig(config);
        // Brings the clock to the expiry itself, so that asking for a token has to try a refresh.
        f.clock.advance(3600);
        const Result<QString> token = awaitToken(f.auth, false);
        QVERIFY(!token.ok());
        QVERIFY(token.error().description().startsWith(QStringLiteral("Network error: ")));
        QVERIFY(f.auth.isAuthenticated());
        QCOMPARE(storedItems().value(QStringLiteral("accessToken")), QByteArray("access-1"));
    }

    void signingOutRemovesEveryItem()
    {
        SignInFixture f;
        f.signIn();
        // Checked first, so that the empty keyring at the end is the work of signOut() and not of
        // a sign-in that stored too little.
        QCOMPARE(storedItems().size(), 4);
        bool done = false;
        [](OutlookAuthService* service, bool* flag) -> QCoro::Task<> {
            auto signingOut = service->signOut();
            co_await signingOut;
            *flag = true;
        }(&f.auth, &done);
        QTRY_VERIFY_WITH_TIMEOUT(done, kSlowServiceWaitMs);
        QVERIFY(!f.auth.isAuthenticated());
        QVERIFY(!f.auth.userEmail());
        QVERIFY(!f.auth.accessToken());
        QVERIFY(!f.auth.refreshToken());
        QVERIFY(storedItems().isEmpty());
        // A freshly built service must find nothing either, as it would on the next start.
        QVERIFY(!OutlookAuthService().isAuthenticated());
    }

    // Identity and Graph servers that echo the code, verifier and tokens back: none of
    // them reaches standard output or an error text, and nothing goes elsewhere.
    void secretsEchoedBackStayOut_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("redirectElsewhere");
        QTest::newRow("400 echoing the request") << 400 << false;
        QTest::newRow("500 echoing the request") << 500 << false;
        QTest::newRow("redirect to another host") << 307 << true;
    }
    void secretsEchoedBackStayOut()
    {
        QFETCH(int, status);
        QFETCH(bool, redirectElsewhere);
        SignInFixture f;
        LoopbackHttpServer elsewhere;
        f.identity.setHandler([&](const LoopbackHttpServer::Request& request) {
            // The form body holds the code and the verifier, so the answer hands both back in text
            // that a careless log line or error message would repeat.
            LoopbackHttpServer::Reply reply{status, R"({"error":"invalid_grant","echo":")" +
                                                        request.body + R"("})"};
            // A 307 asks the client to repeat the POST with the same body. Following it would
            // deliver the code and verifier to the other host, so that server must end up with no
            // requests.
            if (redirectElsewhere)
                reply.extraHeaders = "Location: " + elsewhere.baseURL().toLatin1() + "/steal?" +
                                     request.body + "\r\n";
            return reply;
        });
        // Starts before the sign-in and is taken after it ends, so output from the whole flow is
        // covered.
        StdoutCapture capture;
        Outcome outcome;
        f.startSignIn(&outcome);
        QTRY_COMPARE(f.opened.size(), 1);
        f.redirect(QStringLiteral("code=secret-code-7&state=") +
                   value(f.authorizeQuery(), "state"));
        QTRY_VERIFY_WITH_TIMEOUT(outcome.done, kSlowServiceWaitMs);
        const QByteArray printed = capture.take();
        QVERIFY(!outcome.ok);
        const QString error = f.auth.property("error").toString();
        QCOMPARE(error, QStringLiteral("Failed to exchange authorization code for tokens."));
        // The service makes up the verifier itself, so the test reads it from the recorded
        // request. If it were missing the checks below would fail, since contains() is true for an
        // empty string.
        const QString verifier = value(formOf(f.identity.requests().last()), "code_verifier");
        for (const QString& secret : {QStringLiteral("secret-code-7"), verifier}) {
            QVERIFY(!printed.contains(secret.toUtf8()));
            QVERIFY(!error.contains(secret));
        }
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // The Graph source takes its token from the sign-in: refreshed before a fetch when
    // it is about to expire, and once more when Graph refuses it.
    void theSourceFetchesWithAFreshToken_data()
    {
        QTest::addColumn<int>("secondsLater"); // after signing in
        QTest::addColumn<int>("refusals");     // 401s before Graph takes a token
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<bool>("ok");
        QTest::newRow("valid") << 0 << 0 << QByteArrayList{"access-1"} << true;
        QTest::newRow("expired") << 3600 << 0 << QByteArrayList{"access-2"} << true;
        QTest::newRow("refused once") << 0 << 1 << QByteArrayList{"access-1", "access-2"} << true;
        // Graph refuses access-1, the refresh brings access-2, and that is refused too. There is
        // no third try, so a lasting refusal can't turn into a loop.
        QTest::newRow("refused twice") << 0 << 2 << QByteArrayList{"access-1", "access-2"} << false;
    }
    void theSourceFetchesWithAFreshToken()
    {
        QFETCH(int, secondsLater);
        QFETCH(int, refusals);
        QFETCH(QByteArrayList, sent);
        QFETCH(bool, ok);
        SignInFixture f;
        f.signIn();
        // Replaces the sign-in's answer, so the bearer seen by Graph tells whether a refresh took
        // place.
        f.identity.reply({200, tokenAnswer("access-2", "refresh-2")});
        f.clock.advance(secondsLater);
        // signIn() has already asked Graph for the address; this index skips that request when the
        // bearers are collected.
        const qsizetype before = f.graph.requests().size();
        int left = refusals;
        f.graph.setHandler([&left](const LoopbackHttpServer::Request&) {
            // Counts down on each request. With one refusal the first sees 1 and gets a 401, the
            // second sees 0 and gets an empty event list.
            if (left-- > 0)
                return LoopbackHttpServer::Reply{401, "{}"};
            return LoopbackHttpServer::Reply{200, R"({"value":[]})"};
        });

        OutlookCalendarProvider provider(f.clock, QStringLiteral("outlook"),
                                         QStringLiteral("Outlook"), f.auth.config().graphBaseURL,
                                         &f.network);
        QPointer<OutlookAuthService> auth(&f.auth);
        // The provider holds no token of its own: it asks for one through this function, and
        // rejected carries Graph's refusal back to the service, which then refreshes whatever the
        // expiry says.
        provider.setAccessTokenSource([auth](bool rejected) -> QCoro::Task<Result<QString>> {
            return auth->validAccessToken(rejected);
        });
        std::optional<EventsResult> result;
        [](OutlookCalendarProvider* p, std::optional<EventsResult>* out) -> QCoro::Task<> {
            auto fetching = p->fetchEvents(kNow, kNow.addDays(1));
            EventsResult events = co_await fetching;
            out->emplace(std::move(events));
        }(&provider, &result);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), kSlowServiceWaitMs);
        QCOMPARE(result->ok(), ok);
        QByteArrayList bearers;
        // mid(7) cuts off "Bearer " and leaves the token. Comparing the whole list checks the
        // order and the number of requests at once.
        for (qsizetype i = before; i < f.graph.requests().size(); ++i)
            bearers << f.graph.requests()[i].headers.value("authorization").mid(7);
        QCOMPARE(bearers, sent);
        if (!ok)
            QCOMPARE(result->error().description(),
                     QStringLiteral("Authentication expired. Please sign in again."));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below.
QTEST_MAIN(OutlookSignInTest)
#include "OutlookSignInTest.moc"
