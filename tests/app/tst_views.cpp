// Every real view over the real application state (real settings file, real calendar
// folder, manual clock), each of its buttons clicked once, with any QML or JavaScript
// warning failing the test: a call QML cannot make, a property that is not there, a
// binding that throws. Such a fault passes every check of the object tree.
#include "../platform/StdoutCapture.h"
#include "../ui/QmlWarnings.h"
#include "AppFixture.h"
#include "menubar/MenuBarModule.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <memory>

using namespace apptest;
using namespace tellwick;

namespace {

bool isClickable(QQuickItem* item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickComboBox");
}

// The visible, enabled buttons and pop-up menus under root, in tree order.
void collectControls(QQuickItem* root, QList<QQuickItem*>& found)
{
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible() || !child->isEnabled())
            continue;
        if (isClickable(child)) {
            found << child;
            continue;
        }
        collectControls(child, found);
    }
}

QList<QQuickItem*> controls(QQuickItem* root)
{
    QList<QQuickItem*> found;
    collectControls(root, found);
    return found;
}

QStringList names(const QList<QQuickItem*>& items)
{
    QStringList list;
    for (QQuickItem* item : items)
        list << item->objectName();
    list.sort();
    return list;
}

// Scrolls a page so the control shows, then clicks its centre.
void click(QQuickWindow* window, QQuickItem* target)
{
    QVERIFY(target);
    for (QQuickItem* p = target->parentItem(); p; p = p->parentItem())
        if (p->inherits("QQuickFlickable")) {
            const QPointF inContent =
                target->mapToItem(p->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
            const double most =
                std::max(0.0, p->property("contentHeight").toDouble() - p->height());
            p->setProperty("contentY", std::min(std::max(0.0, inContent.y() - 40), most));
            break;
        }
    QVERIFY(QQuickTest::qWaitForPolish(window));
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// A button is clicked; a pop-up menu is opened and its first choice picked.
void use(QQuickWindow* window, QQuickItem* control)
{
    click(window, control);
    if (!control->inherits("QQuickComboBox"))
        return;
    auto* popup = control->property("popup").value<QObject*>();
    QVERIFY(popup);
    QTRY_VERIFY(popup->property("opened").toBool());
    auto* list = popup->property("contentItem").value<QQuickItem*>();
    QQuickItem* first = nullptr;
    QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first),
                                      Q_ARG(int, 0)));
    QVERIFY(first);
    const QPointF centre = first->mapToScene(QPointF(first->width() / 2, first->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(!popup->property("visible").toBool());
}

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    return Fixture::findItem(root, name);
}

} // namespace

class TestViews : public QObject {
    Q_OBJECT

private:
    QTemporaryDir home;

private Q_SLOTS:
    void initTestCase();
    void cleanup() { QML_VERIFY_NO_WARNINGS(); }

    void panel();
    void settingsWindow_data();
    void settingsWindow();
};

void TestViews::initTestCase()
{
    QmlWarnings::install();
    // Launch at login and Open System Settings write under these.
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
}

// The panel's buttons; Refresh reads the calendars again, so a meeting written to the
// folder after start-up shows.
void TestViews::panel()
{
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("planning"), QStringLiteral("Planning"), kStart.addSecs(1800)}});
    f.start();
    tellwick::prepareMenuBarModule(f.engine);
    std::unique_ptr<QQuickWindow> panel =
        Fixture::createWindow(f.engine, "qrc:/Tellwick/MenuBar/MenuBarPanel.qml",
                              {{QStringLiteral("appState"), QVariant::fromValue(f.app.get())}});
    QVERIFY(panel);
    panel->setProperty("hideOnDeactivate", false);
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    QQuickItem* root = panel->contentItem();
    const QString planning = QStringLiteral("eventRow_") + f.app->upcomingEvents().at(0).id;
    QVERIFY(findItem(root, planning));

    QCOMPARE(names(controls(root)), (QStringList{"quitButton", "refreshButton", "settingsButton"}));
    QSignalSpy settings(panel.get(), SIGNAL(settingsRequested()));
    QSignalSpy quit(panel.get(), SIGNAL(quitRequested()));

    writeCalendar(
        f.calendar(QStringLiteral("late.ics")), QStringLiteral("Late"),
        {{QStringLiteral("late"), QStringLiteral("Written after start-up"), kStart.addSecs(7200)}});
    use(panel.get(), findItem(root, QStringLiteral("refreshButton")));
    QML_VERIFY_NO_WARNINGS();
    QTRY_COMPARE(f.app->upcomingEvents().size(), 2);
    const CalendarEvent late = f.app->upcomingEvents().at(1);
    QCOMPARE(late.title, QStringLiteral("Written after start-up"));
    QVERIFY(QQuickTest::qWaitForPolish(panel.get()));
    QQuickItem* row = findItem(root, QStringLiteral("eventRow_") + late.id);
    QVERIFY(row && row->isVisible());
    QCOMPARE(findItem(row, QStringLiteral("title"))->property("text").toString(), late.title);

    use(panel.get(), findItem(root, QStringLiteral("settingsButton")));
    QML_VERIFY_NO_WARNINGS();
    QCOMPARE(settings.size(), 1);
    QVERIFY(!panel->isVisible());
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    use(panel.get(), findItem(root, QStringLiteral("quitButton")));
    QML_VERIFY_NO_WARNINGS();
    QCOMPARE(quit.size(), 1);
    QCOMPARE(settings.size(), 1);
}

void TestViews::settingsWindow_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QStringList>("clicked");
    // What the clicks reach beyond the settings: links opened, sounds played (the test
    // alert sounds as it opens), the alert.
    QTest::addColumn<int>("opened");
    QTest::addColumn<int>("played");
    QTest::addColumn<bool>("alert");
    QTest::newRow("general") << "general" << false
                             << QStringList{"launchAtLoginControl", "pollingIntervalControl",
                                            "resetToDefaults", "showInDockControl"}
                             << 0 << 0 << false;
    QTest::newRow("calendars") << "calendars" << false
                               << QStringList{"alertForTentativeMeetingsControl", "calendarSwitch",
                                              "includeAllDayEventsControl",
                                              "minimumMeetingDurationControl"}
                               << 0 << 0 << false;
    QTest::newRow("calendars, access refused")
        << "calendars" << true
        << QStringList{"alertForTentativeMeetingsControl", "includeAllDayEventsControl",
                       "minimumMeetingDurationControl", "openSystemSettings"}
        << 1 << 0 << false;
    QTest::newRow("alerts") << "alerts" << false
                            << QStringList{"alertMinutesBeforeControl",
                                           "autoDismissAfterStartControl",
                                           "autoDismissMinutesControl",
                                           "defaultSnoozeDurationControl",
                                           "playSoundControl",
                                           "previewSound",
                                           "showJoinButtonControl",
                                           "snoozeStyle_0",
                                           "snoozeStyle_1",
                                           "soundNameControl",
                                           "testAlert"}
                            << 0 << 2 << true;
    QTest::newRow("appearance") << "appearance" << false
                                << QStringList{"alertColorSchemeControl", "screenToUseControl",
                                               "showEventNotesControl"}
                                << 0 << 0 << false;
    QTest::newRow("about") << "about" << false << QStringList{"visitWebsite"} << 1 << 0 << false;
}

// One tab of the Settings window made as the application makes it: its controller built
// in C++ over the state, both handed in as the window's properties.
void TestViews::settingsWindow()
{
    QFETCH(QString, tab);
    QFETCH(bool, refuse);
    QFETCH(QStringList, clicked);
    QFETCH(int, opened);
    QFETCH(int, played);
    QFETCH(bool, alert);
    StdoutCapture quiet; // a refused source's poll lines, the test alert's answer
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {});
    f.refuse = refuse;
    f.start();
    tellwick::prepareSettingsModule(f.engine);
    SettingsController controller(*f.app);
    std::unique_ptr<QQuickWindow> window =
        Fixture::createWindow(f.engine, "qrc:/Tellwick/Settings/SettingsWindow.qml",
                              {{QStringLiteral("appState"), QVariant::fromValue(f.app.get())},
                               {QStringLiteral("controller"), QVariant::fromValue(&controller)}});
    QVERIFY(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QQuickItem* root = window->contentItem();

    // Its tab picked as the user picks it; the Calendars tab lists the store's calendars.
    use(window.get(), findItem(root, QStringLiteral("tab_") + tab));
    QQuickItem* page = findItem(root, tab + QStringLiteral("Tab"));
    QVERIFY(page && page->isVisible());
    if (tab == u"calendars")
        QTRY_COMPARE(controller.availableCalendars()->count(), refuse ? 0 : 1);
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));

    // Bottom up, so a switch that hides the rows below it comes after them.
    const QList<QQuickItem*> found = controls(page);
    QCOMPARE(names(found), clicked);
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        use(window.get(), *it);
        QML_VERIFY_NO_WARNINGS();
    }
    QCOMPARE(f.shell.opened.size(), opened);
    QCOMPARE(f.shell.played.size(), played);
    QCOMPARE(f.app->alertManager().isShowingAlert(), alert);
    f.app->alertManager().dismissAlert();
    QTRY_VERIFY(!f.app->alertManager().isShowingAlert());
    window.reset();
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
