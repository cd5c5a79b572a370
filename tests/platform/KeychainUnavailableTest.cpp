/*
 * Checks that Keychain reports a missing item or a failed write, and does not hang, when no Secret
 * Service can answer. Three cases are covered: no bus to connect to, a bus on which nobody offers
 * the service, and a service that takes calls without replying. For the last one the test claims
 * the service's bus name on a connection of its own and gives it up by closing that connection at
 * the end.
 */
#include "platform/keychain/Keychain.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gio/gio.h>

using tellwick::Keychain;

namespace {

// Drops every method call it receives: a Secret Service that never answers.
GDBusMessage* dropMethodCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer)
{
    // A filter owns the message it is handed, so dropping it means releasing it and returning
    // null. Only incoming calls are dropped: outgoing messages and replies must pass, or the
    // RequestName call below would never complete. Without the filter GDBus would answer the calls
    // with an error, and the time bound would go untested.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

} // namespace

class KeychainUnavailableTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(qgetenv("TELLWICK_KEYRING"), QByteArray("none")); }

    void noSessionBus()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        QTemporaryDir dir;
        // The path lies in a newly made, empty folder, so no socket can exist there.
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + QDir(dir.path()).filePath(QStringLiteral("absent")).toUtf8());
        const auto value = Keychain::read(QStringLiteral("com.example"), QStringLiteral("a"));
        // Restored before the check, because a failing QVERIFY returns at once and would leave the
        // later tests with the false address.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QVERIFY(!value);
    }

    void busWithoutSecretService()
    {
        QVERIFY(!Keychain::read(QStringLiteral("com.example"), QStringLiteral("a")));
        QVERIFY(Keychain::readItems(QStringLiteral("com.example"),
                                    {QStringLiteral("a"), QStringLiteral("b")})
                    .isEmpty());
        // A write that could not be made says so.
        QVERIFY(!Keychain::write(QStringLiteral("com.example"), QStringLiteral("x"),
                                 {{QStringLiteral("a"), QByteArray("1")}}));
        QVERIFY(!Keychain::write(QStringLiteral("com.example"), QString(),
                                 {{QStringLiteral("a"), std::nullopt}}));
    }

    void unresponsiveSecretServiceIsCutOff()
    {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        QVERIFY2(address, error ? error->message : "");
        // A private connection rather than GLib's shared one, so the filter and the close affect
        // nothing else in the process. The message bus flag makes GLib register with the bus,
        // which has to happen before a name can be requested.
        GDBusConnection* owner = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
        QVERIFY2(owner, error ? error->message : "");
        g_dbus_connection_add_filter(owner, dropMethodCalls, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            owner, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
        QVERIFY2(reply, error ? error->message : "");
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // Without ownership of the name, calls to the service would not arrive at this connection
        // and its filter.
        QCOMPARE(result, 1u); // primary owner

        // The bound is what ends the wait; the service never replies.
        QVERIFY(!Keychain::read(QStringLiteral("com.example"), QStringLiteral("a"), 200));
        QVERIFY(!Keychain::write(QStringLiteral("com.example"), QStringLiteral("x"),
                                 {{QStringLiteral("a"), QByteArray("1")}}, 200));

        // Closing makes the bus release the name; the reference is still ours and is dropped
        // separately.
        g_dbus_connection_close_sync(owner, nullptr, nullptr);
        g_object_unref(owner);
    }
};

QTEST_GUILESS_MAIN(KeychainUnavailableTest)
#include "KeychainUnavailableTest.moc"
