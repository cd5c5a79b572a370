// Time from AlertManager::showAlert to the alert window's first swapped frame.
//   cold:            the first alert of a fresh process (engine, view compile, window)
//   cold, warmed up: the first alert of a fresh process after AlertManager::warmUp()
//   warm:            later alerts in the same process (Google Benchmark, manual time)
// Run under a real X server (tests/monitor/alert/with-x-desktop.sh) or offscreen.
#include "alert/AlertModule.h"
#include "monitor/AlertManager.h"
#include "monitor/AlertWindow.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace tellwick;

namespace {

// Holds everything one alert needs. Declaration order matters: the manager is built from clock and
// shell and gets a callback that captures this, so it comes last and is destroyed first, while the
// engine still exists.
struct Fixture {
    ManualClock clock{QDateTime(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC)};
    LinuxDesktopShell shell;
    std::unique_ptr<QQmlEngine> engine;
    AlertManager manager{
        clock, shell, {[this] { return ensureEngine(); }, fullscreenAlertViewUrl()}};
    int shown = 0;

    // Creates the engine on the first request only, so its cost falls inside whichever manager
    // call asks first.
    QQmlEngine* ensureEngine()
    {
        if (!engine) {
            engine = std::make_unique<QQmlEngine>();
            prepareAlertModule(*engine);
        }
        return engine.get();
    }

    // Milliseconds from showAlert to the first frame; negative if none came.
    double showOnce()
    {
        CalendarEvent event;
        // The counter gives each alert of this fixture a fresh id: EventKit_bench_1, then
        // EventKit_bench_2.
        event.id = QStringLiteral("EventKit_bench_%1").arg(++shown);
        event.title = QStringLiteral("Weekly sync");
        event.startDate = clock.now().addSecs(180);
        event.endDate = event.startDate.addSecs(1800);
        event.calendarName = QStringLiteral("Work");
        event.location = QStringLiteral("Room 2");
        event.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/1"));
        event.meetingType = MeetingType::zoom;

        QEventLoop loop;
        QElapsedTimer timer;
        double elapsed = -1;
        // Started before showAlert, so any engine, view or window creation that call triggers is
        // counted.
        timer.start();
        manager.showAlert(event, {});
        AlertWindow* window = manager.alertWindow();
        if (!window)
            return -1;
        // Using loop as the context ends the connection when this call returns, so the lambda
        // never touches dead locals. The sign check keeps the first frame's time if more frames
        // follow.
        QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (elapsed < 0)
                elapsed = double(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        });
        // Without a frame the loop ends after 5 s with elapsed still -1, which callers read as
        // failure.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        // A quit() before exec() has no effect, so a frame that has already arrived must skip the
        // loop.
        if (elapsed < 0)
            loop.exec();
        manager.dismissAlert();
        // Carries out pending deleteLater calls now, outside the measured time, so they don't run
        // during the next alert.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return elapsed;
    }
};

Fixture* g_fixture = nullptr;

void BM_AlertFirstFrameWarm(benchmark::State& state)
{
    g_fixture->showOnce(); // the cold one is measured by the child processes
    for (auto _ : state) {
        const double ms = g_fixture->showOnce();
        if (ms < 0) {
            state.SkipWithError("no frame");
            break;
        }
        // Manual time is in seconds: 25 ms is passed as 0.025. Dismissal is left out of the
        // figure.
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_AlertFirstFrameWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Sorts its own copy. Seven values give index 3, the middle one; six also give index 3, the upper
// of the two middle ones.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values[values.size() / 2];
}

void reportCold(const char* label, const QStringList& childArgs, int runs)
{
    QList<double> values;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), childArgs);
        // The result isn't checked: a child that prints no number in time fails the parse below
        // and is left out.
        child.waitForFinished(30000);
        bool ok = false;
        const double ms = child.readAllStandardOutput().trimmed().split('\n').last().toDouble(&ok);
        // A child without a frame prints -1.000 and is dropped, so the printed run count can be
        // below runs.
        if (ok && ms >= 0)
            values << ms;
    }
    std::printf("%-28s median %.1f ms over %lld runs (min %.1f, max %.1f)\n", label, median(values),
                static_cast<long long>(values.size()),
                values.isEmpty() ? -1.0 : *std::min_element(values.begin(), values.end()),
                values.isEmpty() ? -1.0 : *std::max_element(values.begin(), values.end()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // Both variables must be set before QGuiApplication is constructed; the child processes
    // inherit them.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const QStringList args = app.arguments();

    // Handled before reportCold, otherwise each child would start children of its own.
    if (args.contains(QStringLiteral("--cold-child"))) {
        Fixture fixture;
        if (args.contains(QStringLiteral("--warm-up")))
            fixture.manager.warmUp();
        std::printf("%.3f\n", fixture.showOnce());
        return 0;
    }

    std::printf("Alert first frame on \"%s\", %s scene graph\n",
                qUtf8Printable(QGuiApplication::platformName()),
                qgetenv("QT_QUICK_BACKEND").constData());
    reportCold("cold (first alert)", {"--cold-child"}, 7);
    reportCold("cold after warmUp()", {"--cold-child", "--warm-up"}, 7);

    Fixture fixture;
    // Must be set before the benchmarks run, since BM_AlertFirstFrameWarm reaches the fixture only
    // through this pointer.
    g_fixture = &fixture;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
