#include "platform/keychain/Keychain.h"

#include <QProcess>
#include <QTest>

using tellwick::Keychain;

namespace {

void storeItem(const QString& service, const QString& account, const QByteArray& data)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=test item"),
                QStringLiteral("service"), service, QStringLiteral("account"), account});
    QVERIFY(tool.waitForStarted(kSlowServiceWaitMs));
    tool.write(data);
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
    QCOMPARE(tool.exitCode(), 0);
}

} // namespace

class KeychainTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("gnome-keyring"));
        storeItem(QStringLiteral("com.example.one"), QStringLiteral("token"), "abc123");
        storeItem(QStringLiteral("com.example.one"), QStringLiteral("binary"),
                  QByteArray("\xff\xfe\x00\x01", 4));
        storeItem(QStringLiteral("com.example.two"), QStringLiteral("other"), "second");
        storeItem(QStringLiteral("com.example.two"), QStringLiteral("ünïcode"), "ü");
    }

    void read_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("text") << "com.example.one"
                              << "token" << true << QByteArray("abc123");
        QTest::newRow("bytes kept as stored")
            << "com.example.one"
            << "binary" << true << QByteArray("\xff\xfe\x00\x01", 4);
        QTest::newRow("non-ASCII account") << "com.example.two"
                                           << "ünïcode" << true << QByteArray("ü");
        QTest::newRow("unknown account") << "com.example.one"
                                         << "nothing" << false << QByteArray();
        QTest::newRow("account of another service") << "com.example.one"
                                                    << "other" << false << QByteArray();
        QTest::newRow("unknown service") << "com.example.none"
                                         << "token" << false << QByteArray();
    }
    void read()
    {
        QFETCH(QString, service);
        QFETCH(QString, account);
        QFETCH(bool, present);
        QFETCH(QByteArray, data);

        const std::optional<QByteArray> value = Keychain::read(service, account);
        QCOMPARE(value.has_value(), present);
        if (present)
            QCOMPARE(*value, data);
    }

    void readItemsReturnsOnlyFound()
    {
        const auto found = Keychain::readItems(
            QStringLiteral("com.example.one"),
            {QStringLiteral("token"), QStringLiteral("nothing"), QStringLiteral("binary")});
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.value(QStringLiteral("token")), QByteArray("abc123"));
        QVERIFY(found.contains(QStringLiteral("binary")));
        QVERIFY(Keychain::readItems(QStringLiteral("com.example.one"), {}).isEmpty());
    }

    // Last: the keyring stays locked for the rest of the run.
    void lockedKeyringReadsMissing()
    {
        QProcess tool;
        tool.start(QStringLiteral("gdbus"),
                   {QStringLiteral("call"), QStringLiteral("--session"),
                    QStringLiteral("--dest=org.freedesktop.secrets"),
                    QStringLiteral("--object-path=/org/freedesktop/secrets"),
                    QStringLiteral("--method=org.freedesktop.Secret.Service.Lock"),
                    QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
        QVERIFY(tool.waitForFinished(kSlowServiceWaitMs));
        QCOMPARE(tool.exitCode(), 0);

        // Unlocking would need a prompt; the read must neither ask nor wait for one.
        QVERIFY(!Keychain::read(QStringLiteral("com.example.one"), QStringLiteral("token")));
    }
};

QTEST_GUILESS_MAIN(KeychainTest)
#include "KeychainTest.moc"
