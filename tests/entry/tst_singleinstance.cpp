#include "entry/SingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using tellwick::SingleInstance;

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

    void noRunningInstanceReportsFailure()
    {
        QTemporaryDir dir;
        SingleInstance lone(dir.path());
        QVERIFY(!lone.sendToPrimary(SingleInstance::Request::showPanel, 200));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
