// Renders every Settings tab in its main states to PNG files:
//   tellwick_settings_snapshots OUTDIR
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "common/SnapshotTool.h"
#include "platform/eventstore/DeniedEventStore.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"
#include "sources/OutlookAuthService.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <functional>
#include <memory>

using namespace tellwick;

namespace {

// Three screens, and nothing leaves the process.
class SampleShell : public LinuxDesktopShell {
public:
    QList<ScreenInfo> screens() const override
    {
        // The screens stand side by side, each starting where the widths before it end: 0, 1920,
        // then 1920 + 2560 = 4480.
        return {{QStringLiteral("Built-in Display"), QRect(0, 0, 1920, 1080), 0},
                {QStringLiteral("DELL U2720Q"), QRect(1920, 0, 2560, 1440), 1},
                {QStringLiteral("LG HDR 4K"), QRect(4480, 0, 3840, 2160), 2}};
    }
    void openUrl(const QUrl&) override {}
    void playSound(const QString&) override {}
    void activate() override {}
    void showNotification(const QString&, const QString&) override {}
    // As on a GNOME desktop, whatever this machine has.
    bool hasOnlineAccountsSettings() const override { return true; }
    // Reports success without opening anything, in keeping with hasOnlineAccountsSettings().
    bool openOnlineAccountsSettings() override { return true; }
};

// Makes one calendar as a folder of its own: an event.ics without events, its name in displayname
// and its colour in color. The files are closed when their QFile objects go out of scope, so the
// content is on disk before a store reads the folder.
void writeCalendar(const QDir& dir, const QString& folder, const QString& name,
                   const QString& color)
{
    dir.mkpath(folder);
    QFile file(dir.filePath(folder + QStringLiteral("/event.ics")));
    file.open(QIODevice::WriteOnly);
    file.write(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick snapshots//EN\r\nEND:VCALENDAR\r\n");
    QFile display(dir.filePath(folder + QStringLiteral("/displayname")));
    display.open(QIODevice::WriteOnly);
    display.write(name.toUtf8());
    // Without a colour no color file is written at all, which gives the pictures a calendar that
    // has none of its own.
    if (!color.isEmpty()) {
        QFile c(dir.filePath(folder + QStringLiteral("/color")));
        c.open(QIODevice::WriteOnly);
        c.write(color.toUtf8());
    }
}

// A Graph calendar view on the loopback interface with no meetings, so the Outlook
// row shows a connected source without leaving the machine.
class EmptyGraph : public QObject {
public:
    // Answers whatever path is asked for with the same empty list. The sockets are served by this
    // thread's event loop, so replies go out only while some wait is running it.
    EmptyGraph()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // The socket is also the context object of the inner connection, so the handler goes
            // away together with its socket.
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // Content-Length must equal the body's size: {"value":[]} is 12 bytes. Change
                    // both together.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 12\r\nConnection: close\r\n\r\n"
                                  "{\"value\":[]}");
                    socket->disconnectFromHost();
                });
        });
        // No port is given, so the system picks a free one; baseURL() has to be read after this
        // call to name it.
        m_server.listen(QHostAddress::LocalHost);
    }
    QString baseURL() const
    {
        return QStringLiteral("http://127.0.0.1:%1/v1.0").arg(m_server.serverPort());
    }

private:
    QTcpServer m_server;
};

// Everything one application needs, in order of dependence. Members are destroyed from the last to
// the first, so the view goes before the controller and state it shows, and the state before the
// engine, settings, shell and clock it was given. Keep that order when adding a member.
struct Scene {
    // Time stands still here until advance() is called, so the pictures do not depend on the day
    // they are made.
    ManualClock clock{QDateTime(QDate(2026, 12, 18), QTime(9, 58), Qt::UTC)};
    SampleShell shell;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<QQmlEngine> alertEngine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsController> controller;
    std::unique_ptr<QQuickView> view;
};

// `withEds`: the store asks the session bus for Evolution Data Server as well.
std::unique_ptr<Scene> makeScene(const QString& root, const QString& calendars, bool refuse,
                                 bool withEds = false)
{
    auto scene = std::make_unique<Scene>();
    scene->defaults = std::make_unique<UserDefaults>(root + QStringLiteral("/settings.json"));
    // The alert engine's lambda keeps this plain pointer. It stays valid after the return because
    // the Scene lives on the heap and only its unique_ptr moves.
    Scene* s = scene.get();
    AppServices services{
        s->clock,
        s->shell,
        *s->defaults,
        [calendars, refuse, withEds]() -> std::shared_ptr<EventStore> {
            // The folder and both flags are captured by value, as the factory is called again for
            // later stores, after makeScene() has returned.
            if (refuse)
                return std::make_shared<DeniedEventStore>();
            return SystemEventStore::create(calendars, withEds);
        },
        AlertViewSource{[s] {
                            // The engine is made at the first request and reused afterwards, so a
                            // scene that asks for no alert view does not pay for one.
                            if (!s->alertEngine) {
                                s->alertEngine = std::make_unique<QQmlEngine>();
                                prepareAlertModule(*s->alertEngine);
                            }
                            return s->alertEngine.get();
                        },
                        fullscreenAlertViewUrl()},
    };
    // Has to be set before the services are moved into the state on the next line.
    services.calendarsFolder = calendars;
    scene->state = std::make_unique<AppState>(std::move(services));
    // Start-up finishes through the event loop, which this wait runs. A timeout is only reported;
    // the scene is still built, and its pictures show the state as far as it got.
    if (!QTest::qWaitFor([s] { return s->state->hasStarted(); }))
        std::fprintf(stderr, "the application state did not start\n");

    scene->controller = std::make_unique<SettingsController>(*scene->state);
    scene->view = std::make_unique<QQuickView>();
    // The types must be registered and the initial properties set before setSource(), which loads
    // the QML and creates the root object.
    prepareSettingsModule(*scene->view->engine());
    scene->view->setInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(scene->state.get())},
         {QStringLiteral("controller"), QVariant::fromValue(scene->controller.get())}});
    scene->view->setResizeMode(QQuickView::SizeViewToRootObject);
    scene->view->setSource(QUrl(QStringLiteral("qrc:/Tellwick/Settings/SettingsView.qml")));
    // A qrc document loads synchronously, so the status is final here. The null result makes
    // main() stop with exit code 1.
    if (scene->view->status() != QQuickView::Ready) {
        for (const auto& e : scene->view->errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return nullptr;
    }
    scene->view->show();
    // An unexposed window has nothing rendered to grab.
    if (!QTest::qWaitForWindowExposed(scene->view.get()))
        return nullptr;
    return scene;
}

// Takes one picture: selects the tab, reloads the calendars if it is the Calendars tab, lets
// `prepare` change the view, waits for it to settle and saves the window as `name`.png. Tabs are
// numbered 0 General, 1 Calendars, 2 Alerts, 3 Appearance, 4 About. Whatever `prepare` opens or
// scrolls stays that way for the next picture of the same scene.
bool shoot(Scene& scene, int tab, const QDir& out, const QString& name,
           const std::function<void(QQuickItem*)>& prepare = {})
{
    QQuickItem* root = scene.view->rootObject();
    // A QML function with an untyped parameter takes a QVariant, so the int is passed as one for
    // the call to match.
    QMetaObject::invokeMethod(root, "selectTab", Q_ARG(QVariant, tab));
    // The list is fetched off the main thread; waiting for it here puts the rows in the picture
    // and gives `prepare` the full page to scroll.
    if (tab == 1)
        QCoro::waitFor(scene.controller->loadCalendars());
    if (prepare)
        prepare(root);
    // Polishing lays out the items that `prepare` or the new rows changed, ahead of the fixed wait
    // for animations.
    QQuickTest::qWaitForPolish(scene.view.get());
    QTest::qWait(400); // switches and popups animate
    const QString path = out.filePath(name + QStringLiteral(".png"));
    if (!scene.view->grabWindow().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Searches depth first along the visual tree: a child, then all below it, then the next sibling.
// The root itself is not tested, and the result is null when no item has the name.
QQuickItem* find(QQuickItem* root, const QString& name)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = find(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes ahead of the QGuiApplication, which reads its platform settings while it is
    // constructed.
    tellwick::prepareSnapshotRendering();
    QGuiApplication app(argc, argv);
    const std::optional<QDir> outDir = tellwick::snapshotOutputDir(argc, argv);
    // Exit code 2 means no output folder; 1 means a scene or a picture failed.
    if (!outDir)
        return 2;
    const QDir& out = *outDir;
    // Holds the sample calendars and each scene's settings, and is removed when main() returns.
    // The scenes live in inner blocks, so they are gone by then.
    QTemporaryDir temp;
    const QDir root(temp.path());
    const QString calendars = root.filePath(QStringLiteral("calendars"));
    const QDir calendarDir(calendars);
    writeCalendar(calendarDir, QStringLiteral("work"), QStringLiteral("Work"),
                  QStringLiteral("#2f7de1"));
    writeCalendar(calendarDir, QStringLiteral("family"), QStringLiteral("Family"),
                  QStringLiteral("#34c759"));
    writeCalendar(calendarDir, QStringLiteral("holidays"), QStringLiteral("Holidays"), QString());

    // The &= below runs shoot() whatever `ok` already is, so one failed picture does not keep the
    // others from being made.
    bool ok = true;
    {
        // Each scene gets a folder of its own, "a" to "e", for its settings file, so preferences
        // changed in one do not show up in another.
        std::unique_ptr<Scene> scene =
            makeScene(root.filePath(QStringLiteral("a")), calendars, false);
        if (!scene)
            return 1;
        scene->state->preferences().setEnabledCalendarIDs(std::nullopt);
        ok &= shoot(*scene, 0, out, QStringLiteral("settings-general"));
        ok &= shoot(*scene, 0, out, QStringLiteral("settings-general-reset-confirmation"),
                    [](QQuickItem* root) {
                        // Looked up as a QObject in the object tree, because find() walks visual
                        // items only and a Qt Quick popup is not one.
                        if (auto* asked =
                                root->findChild<QObject*>(QStringLiteral("resetConfirmation")))
                            QMetaObject::invokeMethod(asked, "open");
                    });
        // The scene is used for the next pictures too, and an open confirmation would lie over
        // them.
        if (auto* asked =
                scene->view->rootObject()->findChild<QObject*>(QStringLiteral("resetConfirmation")))
            QMetaObject::invokeMethod(asked, "close");
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars"));
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-bottom"),
                    [](QQuickItem* root) {
                        if (QQuickItem* page = find(root, QStringLiteral("calendarsTab")))
                            QMetaObject::invokeMethod(page, "scrollToEnd");
                    });
        ok &= shoot(*scene, 2, out, QStringLiteral("settings-alerts"));
        ok &= shoot(*scene, 2, out, QStringLiteral("settings-alerts-bottom"), [](QQuickItem* root) {
            if (QQuickItem* page = find(root, QStringLiteral("alertsTab")))
                QMetaObject::invokeMethod(page, "scrollToEnd");
        });
        // The keyboard brought to Test Alert from the top: scrolled to it, the ring around it.
        QQuickView* window = scene->view.get();
        ok &= shoot(
            *scene, 2, out, QStringLiteral("settings-alerts-focus"), [window](QQuickItem* root) {
                QQuickItem* page = find(root, QStringLiteral("alertsTab"));
                // The target is searched below the Alerts page only, and a missing page leaves it
                // null.
                QQuickItem* target = page ? find(page, QStringLiteral("testAlert")) : nullptr;
                QQuickItem* first =
                    page ? find(page, QStringLiteral("alertMinutesBeforeControl")) : nullptr;
                if (!target || !first)
                    return;
                // Starting from the top with the first control makes the scrolling to Test Alert
                // come from the keyboard alone.
                QMetaObject::invokeMethod(page, "scrollToTop");
                window->requestActivate();
                // The Tab reason marks this as keyboard focus, which is what makes Qt Quick
                // controls draw their focus ring.
                first->forceActiveFocus(Qt::TabFocusReason);
                // The limit of 40 presses ends the loop if the focus chain does not lead to the
                // target. That is reported on standard error, but the picture is still taken and
                // counts as made.
                for (int i = 0; i < 40 && window->activeFocusItem() != target; ++i)
                    QTest::keyClick(window, Qt::Key_Tab);
                if (window->activeFocusItem() != target)
                    std::fprintf(stderr, "the keyboard did not reach Test Alert\n");
            });
        // Takes the focus off Test Alert, so its ring is not in the pictures that follow.
        scene->view->rootObject()->forceActiveFocus();
        scene->state->preferences().setPlaySound(false);
        scene->state->preferences().setAutoDismissAfterStart(false);
        ok &= shoot(*scene, 2, out, QStringLiteral("settings-alerts-sound-off"),
                    [](QQuickItem* root) {
                        if (QQuickItem* page = find(root, QStringLiteral("alertsTab")))
                            QMetaObject::invokeMethod(page, "scrollToTop");
                    });
        ok &= shoot(*scene, 3, out, QStringLiteral("settings-appearance"));
        ok &= shoot(*scene, 3, out, QStringLiteral("settings-appearance-screens"),
                    [](QQuickItem* root) {
                        // The popup is reached through the box's own property, since it is not
                        // among the visual children that find() visits.
                        if (QQuickItem* box = find(root, QStringLiteral("screenToUseControl")))
                            if (auto* popup = box->property("popup").value<QObject*>())
                                QMetaObject::invokeMethod(popup, "open");
                    });
        // -1 is the picker's "All Displays". The list opened for the picture before is still open
        // and is closed in the step below.
        scene->state->preferences().setScreenToUse(-1);
        ok &= shoot(*scene, 3, out, QStringLiteral("settings-appearance-all-displays"),
                    [](QQuickItem* root) {
                        if (QQuickItem* box = find(root, QStringLiteral("screenToUseControl")))
                            if (auto* popup = box->property("popup").value<QObject*>())
                                QMetaObject::invokeMethod(popup, "close");
                    });
        // Back to 0, "Main Display", before the colour schemes are shown.
        scene->state->preferences().setScreenToUse(0);
        ok &= shoot(*scene, 3, out, QStringLiteral("settings-appearance-schemes"),
                    [](QQuickItem* root) {
                        if (QQuickItem* box = find(root, QStringLiteral("alertColorSchemeControl")))
                            if (auto* popup = box->property("popup").value<QObject*>())
                                QMetaObject::invokeMethod(popup, "open");
                    });
        ok &= shoot(*scene, 4, out, QStringLiteral("settings-about"));
    }
    {
        // With `refuse` set the factory hands out a DeniedEventStore, so the folder named here is
        // not read through it.
        std::unique_ptr<Scene> scene = makeScene(root.filePath(QStringLiteral("b")),
                                                 root.filePath(QStringLiteral("none")), true);
        if (!scene)
            return 1;
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-denied"));
    }
    {
        // One file that does not parse beside a readable calendar.
        const QString folder = root.filePath(QStringLiteral("broken"));
        const QDir brokenDir(folder);
        writeCalendar(brokenDir, QStringLiteral("work"), QStringLiteral("Work"),
                      QStringLiteral("#2f7de1"));
        QDir().mkpath(folder);
        QFile broken(brokenDir.filePath(QStringLiteral("team.ics")));
        broken.open(QIODevice::WriteOnly);
        broken.write("this is not a calendar\n");
        // Closing writes out the buffered text before the scene's store reads the folder.
        broken.close();
        std::unique_ptr<Scene> scene = makeScene(root.filePath(QStringLiteral("c")), folder, false);
        if (!scene)
            return 1;
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-unreadable-file"));
    }
    {
        // Evolution Data Server asked for on a session without it (the snapshots run
        // without one).
        std::unique_ptr<Scene> scene =
            makeScene(root.filePath(QStringLiteral("d")), calendars, false, true);
        if (!scene)
            return 1;
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-service-unavailable"));
    }
    {
        // Outlook: signed out with an application registered, the browser open, given
        // up, and signed in. Nothing reaches the keyring or the network.
        std::unique_ptr<Scene> scene =
            makeScene(root.filePath(QStringLiteral("e")), calendars, false);
        if (!scene)
            return 1;
        EmptyGraph graph;
        PreferencesManager& prefs = scene->state->preferences();
        prefs.setOutlookClientID(QStringLiteral("00000000-0000-0000-0000-000000000000"));
        // Set before any credentials exist, so the fetches they allow go to the loopback server.
        prefs.setOutlookGraphBaseURL(graph.baseURL());
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-outlook-signed-out"));
        OutlookAuthService& auth = scene->state->outlookAuth();
        // The sample shell's openUrl() does nothing, so no browser completes the flow and it stays
        // open until the clock passes its limit.
        auth.signIn();
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-outlook-signing-in"));
        // In steps, each poll done before the next, so no fetch runs past its deadline.
        for (int second = 0; second < int(OutlookAuthService::signInTimeoutSeconds); second += 10) {
            // The steps add up to at least the limit: one of 95 seconds would take ten steps, 100
            // seconds in all.
            scene->clock.advance(10);
            if (!QTest::qWaitFor([&scene] { return !scene->state->eventMonitor().isPolling(); }))
                std::fprintf(stderr, "a poll did not finish\n");
        }
        if (!QTest::qWaitFor([&auth] { return !auth.isAuthenticating(); }))
            std::fprintf(stderr, "the sign-in was not given up\n");
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-outlook-cancelled"));
        // The expiry is counted from the manual clock, which the loop above has moved on, and lies
        // an hour ahead of it.
        auth.setCredentials({QStringLiteral("sample-token"), QStringLiteral("sample-refresh"),
                             QStringLiteral("ana.lima@contoso.com"),
                             scene->clock.now().addSecs(3600)});
        // The status changes only after a fetch has been answered, so the picture waits for the
        // label itself.
        if (!QTest::qWaitFor([&scene] {
                return scene->controller->outlookStatusText() == QStringLiteral("Connected");
            }))
            std::fprintf(stderr, "the Outlook source did not connect\n");
        ok &= shoot(*scene, 1, out, QStringLiteral("settings-calendars-outlook-signed-in"));
    }
    return ok ? 0 : 1;
}
