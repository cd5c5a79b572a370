#include "CommandLine.h"
#include "platform/Logging.h"
#include "platform/ResidentPages.h"
#include "SingleInstance.h"
#include "TellwickApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThreadPool>

#include <cstdio>

#include <sys/resource.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The session's soft limit (often 1,024) is far below what the system allows; the
// calendar service, the sound server and the display all take descriptors, and running
// out of them makes GLib abort.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// glibc gives each thread that allocates an arena of its own, up to eight per core, and
// keeps them after the thread ends: what the views' threads left in theirs stays resident
// next to the main heap. Two are enough for a program that mostly sleeps.
// Once a large block it mapped apart is freed (an image of the alert, say), glibc raises
// the size from which it maps blocks apart to that block's, and later large blocks land
// in the heap, where freed they stay resident among what lives on. The default sizes,
// fixed, keep every large block in a mapping of its own, returned whole when freed.
void tuneHeap()
{
#ifdef __GLIBC__
    if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX"))
        ::mallopt(M_ARENA_MAX, 2);
    const QByteArray tunables = qgetenv("GLIBC_TUNABLES");
    if (qEnvironmentVariableIsEmpty("MALLOC_MMAP_THRESHOLD_") &&
        !tunables.contains("mmap_threshold"))
        ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    if (qEnvironmentVariableIsEmpty("MALLOC_TRIM_THRESHOLD_") &&
        !tunables.contains("trim_threshold"))
        ::mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

void print(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char** argv)
{
    tuneHeap();
    tellwick::rememberProgramFiles();
    raiseDescriptorLimit();
    QCoreApplication::setApplicationName(QStringLiteral("tellwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TELLWICK_VERSION));
    // Read before anything that needs a display: --help and --version work without one.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const tellwick::CommandLine commandLine = tellwick::CommandLine::parse(arguments);
    if (commandLine.action == tellwick::CommandLine::Action::print) {
        print(stdout, commandLine.output);
        print(stderr, commandLine.error);
        return commandLine.exitCode;
    }
    if (commandLine.action == tellwick::CommandLine::Action::ask) {
        // Standard output is the answer alone; warnings go to standard error.
        QLoggingCategory::setFilterRules(QStringLiteral("tellwick.*.info=false"));
        QCoreApplication app(argc, argv);
        return tellwick::answerQuestion(commandLine.question);
    }
    // Our diagnostic lines on standard output; Qt's and QML's messages stay on standard error.
    tellwick::installLogHandler();
    // The desktop-like style that renders the same offscreen and on screen.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The software scene graph unless asked otherwise: a GL driver adds about 100 MB that
    // stay after the first alert, and its first frame takes half a second; these views are
    // flat and draw fast enough without it.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // In a Wayland session, through Xwayland unless the user chose a platform: Wayland has
    // no way for the alert to stay above a window opened after it or to take the keyboard
    // back (GNOME Shell 43, KWin 5.27), while X11 has both.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland"); // Wayland only when Xwayland fails
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("tellwick"));
    QApplication::setQuitOnLastWindowClosed(false); // lives in the tray
    // Every poll hands work to the pool: an idle thread that expired after 30 s would
    // wake to end and a new one be started at the next poll. Kept, they sleep until asked.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    tellwick::SingleInstance instance;
    if (!instance.claim()) {
        if (!instance.problem().isEmpty()) {
            // Alerts matter more than one instance: run, and say so.
            qCWarning(tellwick::lcApp, "%s; running without the single-instance check",
                      qUtf8Printable(instance.problem()));
        } else {
            // Already running: its panel opens and this start ends.
            return instance.sendToPrimary(tellwick::SingleInstance::Request::showPanel) ? 0 : 1;
        }
    }

    tellwick::TellwickApp tellwickApp;
    QObject::connect(&instance, &tellwick::SingleInstance::requested, &tellwickApp,
                     &tellwick::TellwickApp::handle);
    instance.setAnswerer([&tellwickApp](tellwick::SingleInstance::Request question,
                                        tellwick::SingleInstance::Reply reply) {
        tellwickApp.answer(question, std::move(reply));
    });
    return app.exec();
}
