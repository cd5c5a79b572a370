/*
 * Runs Keychain against a real keyring and checks reading, writing, replacing, deleting and the
 * locked state. initTestCase seeds four items through the secret-tool program, so the read tests
 * look at data that Keychain did not store itself. The keyring is shared by the test functions and
 * is not reset between them: Qt Test runs the slots in the order they are declared, and the one
 * that locks the keyring has to stay last. The write test uses service names of its own, so the
 * seeded items stay as the other tests expect them.
 */
#include "platform/keychain/Keychain.h"

#include <QProcess>
#include <QTest>

using tellwick::Keychain;

namespace {

// Stores one item from outside Keychain, identified by the two attributes service and account.
void storeItem(const QString& service, const QString& account, const QByteArray& data)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("store"), QStringLiteral("--label=test item"),
                QStringLiteral("service"), service, QStringLiteral("account"), account});
    QVERIFY(tool.waitForStarted(kSlowServiceWaitMs));
    // The secret goes in through standard input, which lets it hold bytes that an argument could
    // not, such as NUL. Closing the channel marks its end; without that secret-tool would keep
    // reading and the wait below would run out.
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
        // A failure here makes Qt Test skip the test functions, so nothing is written or locked
        // unless the environment names the expected keyring.
        QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("gnome-keyring"));
        storeItem(QStringLiteral("com.example.one"), QStringLiteral("token"), "abc123");
        // The length is given because the data holds a NUL: without it the array would end after
        // two bytes. The bytes are not valid UTF-8 either, so a detour through text would change
        // them.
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
        // The account "other" does exist, but under com.example.two. A lookup that matched the
        // account alone would find it and fail this row.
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
        // This comes before the dereference below: on a mismatch QCOMPARE leaves the function, so
        // an empty optional is never dereferenced.
        QCOMPARE(value.has_value(), present);
        if (present)
            QCOMPARE(*value, data);
    }

    void readItemsReturnsOnlyFound()
    {
        const auto found = Keychain::readItems(
            QStringLiteral("com.example.one"),
            {QStringLiteral("token"), QStringLiteral("nothing"), QStringLiteral("binary")});
        // Three accounts are asked for and two exist. The missing one is left out of the result
        // rather than added with an empty value.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.value(QStringLiteral("token")), QByteArray("abc123"));
        QVERIFY(found.contains(QStringLiteral("binary")));
        QVERIFY(Keychain::readItems(QStringLiteral("com.example.one"), {}).isEmpty());
    }

    // Stored items are found by service and account, as items stored by other programs;
    // a second store replaces the first; a delete takes only its own service's item.
    void writeStoresReplacesAndDeletes()
    {
        const QString service = QStringLiteral("com.example.written");
        // The explicit 4 counts two UTF-8 bytes for "ü", one for the newline and one for \x01.
        QVERIFY(Keychain::write(service, QStringLiteral("test"),
                                {{QStringLiteral("a"), QByteArray("first")},
                                 {QStringLiteral("b"), QByteArray("ü\n\x01", 4)}}));
        QCOMPARE(Keychain::read(service, QStringLiteral("a")), QByteArray("first"));
        QCOMPARE(Keychain::read(service, QStringLiteral("b")), QByteArray("ü\n\x01", 4));
        // Same account name under another service; the delete further down must leave it alone.
        storeItem(QStringLiteral("com.example.other"), QStringLiteral("a"), "kept");

        QVERIFY(Keychain::write(service, QStringLiteral("test"),
                                {{QStringLiteral("a"), QByteArray("second")}}));
        QCOMPARE(Keychain::read(service, QStringLiteral("a")), QByteArray("second"));
        QProcess lookup; // one item, not two
        lookup.start(QStringLiteral("secret-tool"),
                     {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                      service, QStringLiteral("account"), QStringLiteral("a")});
        QVERIFY(lookup.waitForFinished(kSlowServiceWaitMs));
        QCOMPARE(lookup.readAllStandardError().count("secret = "), 0);
        // The search prints one "secret = " for each item it finds, so a write that added a second
        // item instead of replacing the first would give 2 here.
        QCOMPARE(lookup.readAllStandardOutput().count("secret = "), 1);

        // Deleting what is not there is no failure.
        QVERIFY(Keychain::write(
            service, QString(),
            {{QStringLiteral("a"), std::nullopt}, {QStringLiteral("missing"), std::nullopt}}));
        // An account mapped to nullopt is deleted, while accounts the call does not name, such as
        // "b", keep their value.
        QVERIFY(!Keychain::read(service, QStringLiteral("a")));
        QCOMPARE(Keychain::read(service, QStringLiteral("b")), QByteArray("ü\n\x01", 4));
        QCOMPARE(Keychain::read(QStringLiteral("com.example.other"), QStringLiteral("a")),
                 QByteArray("kept"));
        // An empty set of changes counts as success.
        QVERIFY(Keychain::write(service, QString(), {}));
    }

    // Last: the keyring stays locked for the rest of the run.
    void lockedKeyringReadsMissing()
    {
        QProcess tool;
        // The lock is requested over D-Bus directly. gdbus waits for the reply, so the request has
        // been answered before the read below starts.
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
