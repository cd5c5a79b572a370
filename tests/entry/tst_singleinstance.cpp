#include "../platform/StdoutCapture.h"
#include "entry/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

using tellwick::SingleInstance;

namespace {

// Clients of `primary`, connecting (not waited for one by one: the server answers on
// this thread's event loop); with `partial`, each sends the start of a request.
std::vector<std::unique_ptr<QLocalSocket>> connectClients(const SingleInstance& primary, int count,
                                                          bool partial)
{
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QLocalSocket>();
        QLocalSocket* raw = socket.get();
        if (partial)
            QObject::connect(raw, &QLocalSocket::connected, raw, [raw] { raw->write("show-pan"); });
        socket->connectToServer(primary.socketPath());
        clients.push_back(std::move(socket));
    }
    return clients;
}

int unconnected(const std::vector<std::unique_ptr<QLocalSocket>>& clients)
{
    return int(std::count_if(clients.begin(), clients.end(), [](const auto& socket) {
        return socket->state() == QLocalSocket::UnconnectedState;
    }));
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondStartHandsOverItsRequest_data()
    {
        QTest::addColumn<SingleInstance::Request>("request");
        QTest::newRow("panel") << SingleInstance::Request::showPanel;
        QTest::newRow("settings") << SingleInstance::Request::showSettings;
    }

    void secondStartHandsOverItsRequest()
    {
        QFETCH(SingleInstance::Request, request);
        QTemporaryDir dir;
        SingleInstance primary(dir.path());
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);

        SingleInstance second(dir.path());
        QVERIFY(!second.claim());
        QVERIFY(second.sendToPrimary(request));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SingleInstance::Request>(), request);
    }

    void unknownMessagesAreIgnored()
    {
        QTemporaryDir dir;
        SingleInstance primary(dir.path());
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);

        QLocalSocket socket;
        socket.connectToServer(primary.socketPath());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("rm -rf /\nshow-panel-now\n");
        socket.write("show-panel\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SingleInstance::Request>(),
                 SingleInstance::Request::showPanel);
    }

    void lockLeftByAnEndedInstanceIsTakenOver()
    {
        QTemporaryDir dir;
        {
            SingleInstance first(dir.path());
            QVERIFY(first.claim());
        }
        // A stale socket file must not stop the next instance from listening.
        QFile stale(dir.path() + QStringLiteral("/tellwick.socket"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        SingleInstance next(dir.path());
        QVERIFY(next.claim());
        QSignalSpy spy(&next, &SingleInstance::requested);
        SingleInstance other(dir.path());
        QVERIFY(other.sendToPrimary(SingleInstance::Request::showPanel));
        QTRY_COMPARE(spy.count(), 1);
    }

    // Clients that connect and hold on: a handful are served at once and the rest are
    // closed as they come, said in one line, and the total when the flood is over. The
    // channel then serves a request again. (No client times out here.)
    void floodIsRefusedBeyondAHandful_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<bool>("partial"); // each sends the start of a request, no line end
        QTest::newRow("as many as are served") << SingleInstance::maxConnections << false;
        QTest::newRow("200 idle clients") << 200 << false;
        QTest::newRow("200 clients that never end their line") << 200 << true;
    }
    void floodIsRefusedBeyondAHandful()
    {
        QFETCH(int, clients);
        QFETCH(bool, partial);
        QTemporaryDir dir;
        SingleInstance primary(dir.path());
        primary.setConnectionTimeout(std::chrono::hours(1));
        StdoutCapture out;
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);
        auto idle = connectClients(primary, clients, partial);
        const int served = std::min(clients, SingleInstance::maxConnections);
        QTRY_COMPARE(primary.refusedConnections(), qint64(clients - served));
        QTRY_COMPARE(primary.openConnections(), served);
        // The refused ones were closed from our side.
        QTRY_COMPARE(unconnected(idle), clients - served);

        idle.clear(); // the flood ends
        QTRY_COMPARE(primary.openConnections(), 0);
        SingleInstance second(dir.path());
        QVERIFY(second.sendToPrimary(SingleInstance::Request::showSettings));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<SingleInstance::Request>(),
                 SingleInstance::Request::showSettings);
        QCOMPARE(primary.timedOutConnections(), qint64(0));
        const QStringList lines = out.lines();
        if (clients == served) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines, (QStringList{QStringLiteral("Refusing connections to %1: %2 are open "
                                                        "already")
                                             .arg(primary.socketPath())
                                             .arg(SingleInstance::maxConnections),
                                         QStringLiteral("Refused %1 connections to %2 in all")
                                             .arg(clients - served)
                                             .arg(primary.socketPath())}));
        }
    }

    // A client that has not sent its request when its time is up is closed, idle or
    // halfway through a line; its place is free again.
    void idleClientsAreClosedWhenTheirTimeIsUp_data()
    {
        QTest::addColumn<bool>("partial");
        QTest::newRow("sends nothing") << false;
        QTest::newRow("never ends its line") << true;
    }
    void idleClientsAreClosedWhenTheirTimeIsUp()
    {
        QFETCH(bool, partial);
        QTemporaryDir dir;
        SingleInstance primary(dir.path());
        primary.setConnectionTimeout(std::chrono::milliseconds(100));
        StdoutCapture out;
        QVERIFY(primary.claim());
        QSignalSpy spy(&primary, &SingleInstance::requested);
        const int clients = SingleInstance::maxConnections;
        const auto idle = connectClients(primary, clients, partial);
        QTRY_COMPARE(primary.timedOutConnections(), qint64(clients));
        QTRY_COMPARE(unconnected(idle), clients);
        QCOMPARE(primary.openConnections(), 0);
        QCOMPARE(primary.refusedConnections(), qint64(0));
        QCOMPARE(spy.count(), 0);

        primary.setConnectionTimeout(std::chrono::hours(1)); // the next client is not hurried
        SingleInstance second(dir.path());
        QVERIFY(second.sendToPrimary(SingleInstance::Request::showPanel));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(out.lines(), QStringList());
    }

    // A runtime folder where no lock can be made: no instance is found or claimed, and
    // the reason is there to say (the program then runs on its own).
    void unwritableRuntimeFolderIsSaid_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
        QTest::newRow("a folder of the kernel, no temp folder either") << QStringLiteral("proc");
    }
    void unwritableRuntimeFolderIsSaid()
    {
        QFETCH(QString, setup);
        QTemporaryDir dir;
        QString base = dir.path();
        const QByteArray tmp = qgetenv("TMPDIR");
        if (setup == u"read-only") {
            if (::geteuid() == 0)
                QSKIP("root writes into a read-only folder");
            QVERIFY(QFile::setPermissions(base, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            base = QStringLiteral("/proc/1");
            qputenv("TMPDIR", "/proc/1");
        }
        SingleInstance lone(base);
        const bool claimed = lone.claim();
        if (setup == u"proc" && tmp.isNull())
            qunsetenv("TMPDIR");
        else if (setup == u"proc")
            qputenv("TMPDIR", tmp);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!claimed);
        QVERIFY2(lone.problem().contains(QFileInfo(lone.lockPath()).absolutePath()),
                 qPrintable(lone.problem()));
        QVERIFY2(lone.problem().startsWith(QStringLiteral("Runtime folder ")),
                 qPrintable(lone.problem()));
    }

    void noRunningInstanceReportsFailure()
    {
        QTemporaryDir dir;
        SingleInstance lone(dir.path());
        QVERIFY(!lone.sendToPrimary(SingleInstance::Request::showPanel, 200));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
