/*
 * Checks that the credential service starts signed out and reports no error when it can read no
 * stored secrets, once on the bus the test is started with and once with a bus address where
 * nothing listens.
 */
#include "sources/OutlookAuthService.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using tellwick::OutlookAuthService;

class OutlookAuthServiceNoKeyringTest : public QObject {
    Q_OBJECT

    static void verifySignedOut(const OutlookAuthService& auth)
    {
        QVERIFY(!auth.accessToken());
        QVERIFY(!auth.refreshToken());
        QVERIFY(!auth.userEmail());
        QVERIFY(!auth.tokenExpiration());
        QVERIFY(!auth.isAuthenticated());
        QVERIFY(!auth.error());
    }

private Q_SLOTS:
    void initTestCase() { QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("none")); }

    void busWithoutSecretService() { verifySignedOut(OutlookAuthService()); }

    void noSessionBus()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        QTemporaryDir dir;
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QDir(dir.path()).filePath(QStringLiteral("absent")).toUtf8());
        const OutlookAuthService auth;
        // Only the construction runs under the false address; it is restored before the checks.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        verifySignedOut(auth);
    }
};

QTEST_MAIN(OutlookAuthServiceNoKeyringTest)
#include "OutlookAuthServiceNoKeyringTest.moc"
