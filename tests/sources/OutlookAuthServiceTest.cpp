/*
 * Checks what the sign-in service reads from a keyring, the texts of its errors and the window it
 * offers as an anchor. Items are written by the separate program secret-tool, so the service is
 * tested against data it did not write itself. For each data row init() clears old items, then the
 * row stores its own and only afterwards constructs the service, whose getters and Qt properties
 * are compared with the row. The error and window tests store nothing.
 */
#include "sources/OutlookAuthService.h"

#include <QProcess>
#include <QTest>
#include <QTimeZone>
#include <QWindow>

using tellwick::AuthError;
using tellwick::OutlookAuthService;

namespace {

const QString service = QString::fromLatin1(OutlookAuthService::keychainServiceName);

// A failed QVERIFY in here leaves only this helper: the test is marked as failed, but the caller
// goes on.
void secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    QVERIFY(tool.waitForStarted(kSlowServiceWaitMs));
    tool.write(input);
    // secret-tool reads the secret from standard input, and closing the channel marks its end.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
    QCOMPARE(tool.exitCode(), 0);
}

void store(const QString& itemService, const QString& account, const QByteArray& data)
{
    secretTool({QStringLiteral("store"), QStringLiteral("--label=Tellwick test"),
                QStringLiteral("service"), itemService, QStringLiteral("account"), account},
               data);
}

QDateTime utc(int year, int month, int day, int hour)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
}

} // namespace

class OutlookAuthServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // init() deletes items under the service's own name, so the run stops here unless the
    // environment names the expected keyring: Qt Test skips the test functions when initTestCase()
    // fails.
    void initTestCase() { QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("gnome-keyring")); }

    // Runs before each test function and each data row, so no row sees the items of another. The
    // second name is the foreign service that loadsStoredCredentials() also writes to.
    void init()
    {
        for (const QString& s : {service, QStringLiteral("com.example.other")}) {
            QProcess tool;
            tool.start(QStringLiteral("secret-tool"),
                       {QStringLiteral("clear"), QStringLiteral("service"), s});
            QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
        }
    }

    void loadsStoredCredentials_data()
    {
        QTest::addColumn<QVariantMap>("items");   // account -> data, of our service
        QTest::addColumn<QString>("accessToken"); // null: absent
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<QString>("userEmail");
        QTest::addColumn<QDateTime>("expiry"); // invalid: absent

        // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it, and 0xFF never occurs in
        // UTF-8.
        const QByteArray notUtf8("\xc3\x28\xff", 3);
        QTest::newRow("no items") << QVariantMap() << QString() << QString() << QString()
                                  << QDateTime();
        QTest::newRow("only the access token") << QVariantMap{{"accessToken", QByteArray("at-1")}}
                                               << "at-1" << QString() << QString() << QDateTime();
        QTest::newRow("all four") << QVariantMap{{"accessToken", QByteArray("at-2")},
                                                 {"refreshToken", QByteArray("rt-2")},
                                                 {"userEmail", QByteArray("ana@example.com")},
                                                 {"tokenExpiration",
                                                  QByteArray("2024-05-01T08:00:00Z")}}
                                  << "at-2"
                                  << "rt-2"
                                  << "ana@example.com" << utc(2024, 5, 1, 8);
        // A past expiry is still reported as stored. The access token alone decides
        // isAuthenticated(), so this row expects true.
        QTest::newRow("expiry in the past")
            << QVariantMap{{"accessToken", QByteArray("at-3")},
                           {"tokenExpiration", QByteArray("2001-01-01T00:00:00Z")}}
            << "at-3" << QString() << QString() << utc(2001, 1, 1, 0);
        // 10:00 at +02:00 is the same instant as 08:00 UTC.
        QTest::newRow("expiry with an offset")
            << QVariantMap{{"tokenExpiration", QByteArray("2024-05-01T10:00:00+02:00")}}
            << QString() << QString() << QString() << utc(2024, 5, 1, 8);
        QTest::newRow("expiry without T and zone")
            << QVariantMap{{"accessToken", QByteArray("at-4")},
                           {"tokenExpiration", QByteArray("2024-05-01 08:00")}}
            << "at-4" << QString() << QString() << QDateTime();
        // The fraction makes the whole expiry count as absent; it is not rounded away.
        QTest::newRow("expiry with fractional seconds")
            << QVariantMap{{"tokenExpiration", QByteArray("2024-05-01T08:00:00.5Z")}} << QString()
            << QString() << QString() << QDateTime();
        QTest::newRow("access token not UTF-8")
            << QVariantMap{{"accessToken", notUtf8}, {"userEmail", QByteArray("b@example.com")}}
            << QString() << QString() << "b@example.com" << QDateTime();
        // The date in front of the bad bytes would be valid on its own, yet the item counts as
        // absent: nothing is salvaged from a partly readable value.
        QTest::newRow("e-mail and expiry not UTF-8")
            << QVariantMap{{"accessToken", QByteArray("at-5")},
                           {"userEmail", notUtf8},
                           {"tokenExpiration", "2024-05-01T08:00:00Z" + notUtf8}}
            << "at-5" << QString() << QString() << QDateTime();
        QTest::newRow("non-ASCII e-mail")
            << QVariantMap{{"userEmail", QStringLiteral("zoë@example.com").toUtf8()}} << QString()
            << QString() << QStringLiteral("zoë@example.com") << QDateTime();
    }
    void loadsStoredCredentials()
    {
        QFETCH(QVariantMap, items);
        QFETCH(QString, accessToken);
        QFETCH(QString, refreshToken);
        QFETCH(QString, userEmail);
        QFETCH(QDateTime, expiry);

        for (auto it = items.cbegin(); it != items.cend(); ++it)
            store(service, it.key(), it.value().toByteArray());
        // Same accounts under another service must not be found.
        store(QStringLiteral("com.example.other"), QStringLiteral("refreshToken"), "foreign");

        const OutlookAuthService auth;
        const auto optional = [](const QString& s) {
            return s.isNull() ? std::nullopt : std::optional<QString>(s);
        };
        QCOMPARE(auth.accessToken(), optional(accessToken));
        QCOMPARE(auth.refreshToken(), optional(refreshToken));
        QCOMPARE(auth.userEmail(), optional(userEmail));
        // An absent expiry becomes an invalid QDateTime, equal to the invalid one in the row.
        // Valid ones compare as instants, so the zone they are held in does not matter.
        QCOMPARE(auth.tokenExpiration().value_or(QDateTime()), expiry);
        QCOMPARE(auth.isAuthenticated(), !accessToken.isNull());

        // The properties show the same state without optionals: an absent e-mail reads as an empty
        // string, which compares equal to the null QString of the row.
        QCOMPARE(auth.property("isAuthenticated").toBool(), !accessToken.isNull());
        QCOMPARE(auth.property("userEmail").toString(), userEmail);
        QCOMPARE(auth.property("isAuthenticating").toBool(), false);
        QCOMPARE(auth.property("error").toString(), QString());
        QVERIFY(!auth.error());
    }

    void authErrorTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("text");
        // Only this kind and networkError put the detail into their text; the rows below expect
        // fixed sentences.
        QTest::newRow("authSessionFailed") << int(AuthError::authSessionFailed) << "closed"
                                           << "Authentication failed: closed";
        QTest::newRow("networkError") << int(AuthError::networkError) << "offline"
                                      << "Network error: offline";
        QTest::newRow("invalidConfiguration")
            << int(AuthError::invalidConfiguration) << ""
            << "Invalid OAuth configuration. Please check your Azure AD app settings.";
        QTest::newRow("userCancelled") << int(AuthError::userCancelled) << ""
                                       << "Sign in was cancelled.";
        QTest::newRow("invalidCallback") << int(AuthError::invalidCallback) << ""
                                         << "Invalid authentication callback received.";
        QTest::newRow("tokenExchangeFailed") << int(AuthError::tokenExchangeFailed) << ""
                                             << "Failed to exchange authorization code for tokens.";
        QTest::newRow("tokenExpired") << int(AuthError::tokenExpired) << ""
                                      << "Your session has expired. Please sign in again.";
        QTest::newRow("notAuthenticated") << int(AuthError::notAuthenticated) << ""
                                          << "Not authenticated. Please sign in first.";
    }
    void authErrorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, detail);
        QFETCH(QString, text);
        // The kind travels through the data table as an int and is cast back here. Held as the
        // general Error, the value must keep both its text and its concrete type, which
        // as<AuthError>() finds again.
        const tellwick::Error error = AuthError(AuthError::Kind(kind), detail);
        QCOMPARE(error.description(), text);
        QVERIFY(error.as<AuthError>());
    }

    void presentationAnchor()
    {
        // The first part needs a process without windows, so that the anchor has to come from the
        // service itself.
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty());
        {
            OutlookAuthService auth;
            QWindow* anchor = auth.presentationAnchor();
            QVERIFY(anchor);
            QVERIFY(!anchor->isVisible());
            QCOMPARE(QGuiApplication::topLevelWindows(), QWindowList{anchor});
            QCOMPARE(auth.presentationAnchor(), anchor); // now the first window
        }
        QVERIFY(QGuiApplication::topLevelWindows().isEmpty()); // released with the service

        // With windows already present, the service offers the first of them, although neither has
        // been shown.
        QWindow first;
        QWindow second;
        OutlookAuthService auth;
        QCOMPARE(auth.presentationAnchor(), &first);
    }
};

// QWindow needs a QGuiApplication, so the guiless main of the calendar tests would not do here.
QTEST_MAIN(OutlookAuthServiceTest)
#include "OutlookAuthServiceTest.moc"
