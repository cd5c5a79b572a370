// The alert's surface on a real X desktop with no compositing manager of its own
// (with-x-desktop.sh --no-compositor): the test starts xcompmgr where a row needs one.
#include "alert/AlertModule.h"
#include "monitor/AlertManager.h"
#include "monitor/AlertSession.h"
#include "monitor/AlertWindow.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/X11Windows.h"
#include "XTools.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tellwick;

namespace {

const QDateTime kDue(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC);

CalendarEvent meeting()
{
    CalendarEvent event;
    event.id = "EventKit_x11_surface";
    event.title = "Design review";
    event.startDate = kDue.addSecs(180);
    event.endDate = event.startDate.addSecs(1800);
    event.calendarName = "Work";
    event.location = "Room 4";
    return event;
}

// A compositing manager for as long as it lives.
class Compositor {
public:
    Compositor()
    {
        m_process.start(QStringLiteral("xcompmgr"), {});
        m_process.waitForStarted(kSlowServiceWaitMs);
    }
    ~Compositor()
    {
        m_process.terminate();
        m_process.waitForFinished(kSlowServiceWaitMs);
    }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

bool compositing()
{
    return x11::compositingManagerRunning(x11::qtConnection());
}

int depthOf(const QWindow& window)
{
    return xtools::infoValue(xtools::run("xwininfo", {"-id", xtools::hexId(window)}), "Depth");
}

QImage screenNow()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// The largest difference of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(pa[x]) - qRed(pb[x])),
                                std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                                std::abs(qBlue(pa[x]) - qBlue(pb[x]))});
        }
    }
    return largest;
}

} // namespace

class AlertSurfaceX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY2(!compositing(), "the desktop must start without a compositing manager");
        // Nothing under the pointer: a button it hovers would be drawn otherwise.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    }

    // Translucent only where a compositing manager blends it with the desktop and the
    // background is not fully opaque: anywhere else an alpha channel shows nothing.
    void translucentOnlyWhereItShows_data()
    {
        QTest::addColumn<bool>("withCompositor");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("depth");
        QTest::newRow("no compositor, 0.95") << false << 0.95 << 24;
        QTest::newRow("no compositor, 1.0") << false << 1.0 << 24;
        QTest::newRow("compositor, 0.95") << true << 0.95 << 32;
        QTest::newRow("compositor, 0.3") << true << 0.3 << 32;
        QTest::newRow("compositor, 1.0") << true << 1.0 << 24;
    }
    void translucentOnlyWhereItShows()
    {
        QFETCH(bool, withCompositor);
        QFETCH(double, opacity);
        QFETCH(int, depth);
        std::unique_ptr<Compositor> compositor;
        if (withCompositor) {
            compositor = std::make_unique<Compositor>();
            QVERIFY(compositor->running());
            QTRY_VERIFY_WITH_TIMEOUT(compositing(), kSlowServiceWaitMs);
        }
        ManualClock clock(kDue.addSecs(-40));
        LinuxDesktopShell shell;
        QQmlEngine engine;
        prepareAlertModule(engine);
        AlertManager manager(clock, shell, {[&] { return &engine; }, fullscreenAlertViewUrl()});
        manager.setBackgroundOpacity(opacity);
        const CalendarEvent event = meeting();
        manager.warmUp(event, kDue);
        clock.advanceTo(kDue);
        manager.showAlert(event, [](AlertAction) {});
        AlertWindow* window = manager.alertWindow();
        QVERIFY(window);
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, kSlowServiceWaitMs);
        QCOMPARE(depthOf(*window), depth);
        manager.alertSession()->dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.alertWindow(), kSlowServiceWaitMs);
        compositor.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!compositing(), kSlowServiceWaitMs);
    }

    // With no compositing manager the server shows a translucent window's clear pixels as
    // black: the opaque alert puts the same picture on the screen.
    void opaqueLooksAsTranslucentDidWithoutCompositor()
    {
        QQmlEngine engine;
        prepareAlertModule(engine);
        QQmlComponent view(&engine, fullscreenAlertViewUrl());
        QVERIFY2(view.isReady(), qPrintable(view.errorString()));
        const QRect frame = QGuiApplication::primaryScreen()->geometry();
        AlertAppearance appearance;
        appearance.backgroundOpacity = 0.6;
        QImage shown[2];
        int depths[2] = {};
        const AlertWindow::Surface surfaces[2] = {AlertWindow::Surface::translucent,
                                                  AlertWindow::Surface::opaque};
        for (int i = 0; i < 2; ++i) {
            AlertWindow window(surfaces[i]);
            auto* session = new AlertSession(meeting(), appearance, kDue, &window);
            auto* item = qobject_cast<QQuickItem*>(view.createWithInitialProperties(
                {{QStringLiteral("session"), QVariant::fromValue<QObject*>(session)}}));
            QVERIFY(item);
            item->setParent(&window);
            item->setParentItem(window.contentItem());
            item->setSize(frame.size());
            // Still: the bell's pulse would make any two frames differ.
            item->setProperty("animationsEnabled", false);
            QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
            window.present(frame);
            QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 0, kSlowServiceWaitMs);
            // The screen, once the server has the frame.
            QTRY_VERIFY_WITH_TIMEOUT(xtools::frame(xtools::hexId(window)) == frame,
                                     kSlowServiceWaitMs);
            QImage before;
            QTRY_VERIFY_WITH_TIMEOUT((before = screenNow()) == screenNow(), kSlowServiceWaitMs);
            shown[i] = before;
            depths[i] = depthOf(window);
            window.closeAlert();
        }
        QCOMPARE(depths[0], 32);
        QCOMPARE(depths[1], 24);
        QCOMPARE(shown[0].size(), shown[1].size());
        // Rounding of the premultiplied colours aside.
        QVERIFY2(largestDifference(shown[0], shown[1]) <= 2,
                 qPrintable(QStringLiteral("largest difference %1")
                                .arg(largestDifference(shown[0], shown[1]))));
        // And it is the alert, not an empty screen.
        QVERIFY(shown[1].pixel(frame.width() / 2, 5) != qRgb(0, 0, 0));
    }
};

QTEST_MAIN(AlertSurfaceX11Test)
#include "tst_alertsurface_x11.moc"
