// Every real view over the real application state (real settings file, real calendar
// folder, manual clock), each of its buttons clicked once, with any QML or JavaScript
// warning failing the test: a call QML cannot make, a property that is not there, a
// binding that throws. Such a fault passes every check of the object tree.
#include "../platform/StdoutCapture.h"
#include "../ui/QmlWarnings.h"
#include "AppFixture.h"
#include "common/Theme.h"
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

Q_DECLARE_METATYPE(apptest::IcsEvent)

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

// A control inside a pop-up of the window (they live in its overlay, not in the page).
QQuickItem* popupItem(QQuickWindow* window, const char* popup, const char* name)
{
    auto* found = window->contentItem()->findChild<QObject*>(QLatin1String(popup));
    if (!found)
        found = window->findChild<QObject*>(QLatin1String(popup));
    return found
               ? findItem(found->property("contentItem").value<QQuickItem*>(), QLatin1String(name))
               : nullptr;
}

QObject* popup(QQuickWindow* window, const char* name)
{
    for (QObject* o : window->findChildren<QObject*>(QLatin1String(name)))
        return o;
    return nullptr;
}

// Whether `item` lies wholly inside the visible part of `page`.
bool inView(QQuickItem* page, QQuickItem* item)
{
    const QRectF shown = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return shown.contains(rect);
}

QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<none>");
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
    void panelRows_data();
    void panelRows();
    void alertLocation_data();
    void alertLocation();
    void settingsWindow_data();
    void settingsWindow();
    void calendarGroups();
    void alertsTabScrolls();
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
    std::unique_ptr<QQuickWindow> panel = f.showPanel();
    QVERIFY(panel);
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
    QTest::addColumn<int>("onlineAccounts"); // the desktop's accounts settings opened
    QTest::newRow("general") << "general" << false
                             << QStringList{"launchAtLoginControl", "pollingIntervalControl",
                                            "resetToDefaults", "showInDockControl"}
                             << 0 << 0 << false << 0;
    QTest::newRow("calendars") << "calendars" << false
                               << QStringList{"alertForTentativeMeetingsControl",
                                              "calendarSwitch",
                                              "includeAllDayEventsControl",
                                              "minimumMeetingDurationControl",
                                              "openCalendarFolder",
                                              "openOnlineAccounts"}
                               << 1 << 0 << false << 1;
    QTest::newRow("calendars, access refused")
        << "calendars" << true
        << QStringList{"alertForTentativeMeetingsControl", "includeAllDayEventsControl",
                       "minimumMeetingDurationControl", "openCalendarFolder", "openOnlineAccounts"}
        << 1 << 0 << false << 1;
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
                            << 0 << 2 << true << 0;
    QTest::newRow("appearance") << "appearance" << false
                                << QStringList{"alertColorSchemeControl", "screenToUseControl",
                                               "showEventNotesControl"}
                                << 0 << 0 << false << 0;
    QTest::newRow("about") << "about" << false << QStringList{"visitWebsite"} << 1 << 0 << false
                           << 0;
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
    QFETCH(int, onlineAccounts);
    StdoutCapture quiet; // a refused source's poll lines, the test alert's answer
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {});
    f.refuse = refuse;
    f.start();
    tellwick::prepareSettingsModule(f.engine);
    SettingsController controller(*f.app);
    std::unique_ptr<QQuickWindow> window = f.showSettings(controller);
    QVERIFY(window);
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
        // A confirmation that opened is answered No, so that the clicks after it land.
        if (QObject* asked = popup(window.get(), "resetConfirmation");
            asked && asked->property("visible").toBool()) {
            use(window.get(), popupItem(window.get(), "resetConfirmation", "cancelReset"));
            QTRY_VERIFY(!asked->property("visible").toBool());
        }
    }
    QCOMPARE(f.shell.opened.size(), opened);
    QCOMPARE(f.shell.onlineAccountsOpened, onlineAccounts);
    // What the program says names no macOS facility (a refused source's poll lines too).
    const QByteArray said = quiet.take();
    QVERIFY2(!said.contains("EventKit"), said.constData());
    QCOMPARE(f.shell.played.size(), played);
    QCOMPARE(f.app->alertManager().isShowingAlert(), alert);
    f.app->alertManager().dismissAlert();
    QTRY_VERIFY(!f.app->alertManager().isShowingAlert());
    window.reset();
}

void TestViews::panelRows_data()
{
    QTest::addColumn<IcsEvent>("event");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("relative"); // empty: none shown
    QTest::addColumn<QColor>("urgency");
    QTest::addColumn<QString>("location");
    const QString teams = QStringLiteral(
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Y4%40thread.v2/0?context=%7b%7d");
    // Today's, begun at midnight: no start time to count down to.
    QTest::newRow("all day")
        << IcsEvent{QStringLiteral("offsite"), QStringLiteral("Offsite"), kStart, 0, {}, true}
        << "All day"
        << "" << Theme::secondaryText() << "";
    QTest::newRow("Teams link, percent-encoded whole")
        << IcsEvent{QStringLiteral("t1"),
                    QStringLiteral("Sync"),
                    kStart.addSecs(3 * 60),
                    30,
                    {},
                    false,
                    QString::fromLatin1(QUrl::toPercentEncoding(teams))}
        << "09:03"
        << "3m" << Theme::tintOrange() << "Microsoft Teams";
    QTest::newRow("Zoom link") << IcsEvent{QStringLiteral("z1"),
                                           QStringLiteral("Zoom call"),
                                           kStart.addSecs(-60),
                                           30,
                                           {},
                                           false,
                                           QStringLiteral("https://zoom.us/j/123456789")}
                               << "08:59"
                               << "now" << Theme::tintRed() << "Zoom";
    QTest::newRow("a room") << IcsEvent{QStringLiteral("r1"),
                                        QStringLiteral("Review"),
                                        kStart.addSecs(2 * 3600),
                                        30,
                                        {},
                                        false,
                                        QStringLiteral("Room 4.12")}
                            << "11:00"
                            << "2h" << Theme::secondaryText() << "Room 4.12";
}

// A row of the panel as the real state fills it: its start, relative text and colour,
// and where the meeting is (the hover text), a meeting link shown as its service.
void TestViews::panelRows()
{
    QFETCH(IcsEvent, event);
    QFETCH(QString, startTime);
    QFETCH(QString, relative);
    QFETCH(QColor, urgency);
    QFETCH(QString, location);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // 24-hour times
    Fixture f;
    f.storedSettings().set(QStringLiteral("includeAllDayEvents"), true);
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {event});
    f.start();
    tellwick::prepareMenuBarModule(f.engine);
    std::unique_ptr<QQuickWindow> panel = f.showPanel();
    QVERIFY(panel);
    QCOMPARE(f.app->upcomingEvents().size(), 1);
    QQuickItem* row =
        findItem(panel->contentItem(), QStringLiteral("eventRow_") + f.app->upcomingEvents()[0].id);
    QVERIFY(row && row->isVisible());
    QQuickItem* start = findItem(row, QStringLiteral("startTime"));
    QQuickItem* rel = findItem(row, QStringLiteral("relativeStart"));
    QCOMPARE(text(start), startTime);
    QCOMPARE(start->property("color").value<QColor>(), urgency);
    QCOMPARE(text(rel), relative);
    QCOMPARE(rel->property("color").value<QColor>(), urgency);
    QCOMPARE(row->property("location").toString(), location);
    panel.reset();
    QLocale::setDefault(QLocale::system());
}

void TestViews::alertLocation_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("locationRow"); // empty: not shown
    QTest::addColumn<QString>("serviceRow");  // empty: not shown
    const QString teams = QStringLiteral(
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Y4%40thread.v2/0?context=%7b%7d");
    // Encoded whole, scheme and all, it is read decoded: the service's link to join.
    QTest::newRow("Teams link, percent-encoded whole")
        << QString::fromLatin1(QUrl::toPercentEncoding(teams)) << QString() << ""
        << "Microsoft Teams";
    // The service's row says it already: the location adds nothing.
    QTest::newRow("Teams link") << teams << QString() << ""
                                << "Microsoft Teams";
    QTest::newRow("Teams link, Zoom in the notes")
        << teams << QStringLiteral("Moved: https://zoom.us/j/123456789") << "Microsoft Teams"
        << "Zoom";
    QTest::newRow("a room and a link")
        << QStringLiteral("Room 4.12; ") + teams << QString()
        << QStringLiteral("Room 4.12; ") + teams << "Microsoft Teams";
}

// The alert over the real state names the place, never a raw meeting link.
void TestViews::alertLocation()
{
    QFETCH(QString, location);
    QFETCH(QString, notes);
    QFETCH(QString, locationRow);
    QFETCH(QString, serviceRow);
    Fixture f;
    IcsEvent meeting{QStringLiteral("m1"),
                     QStringLiteral("Quarterly review"),
                     kStart.addSecs(10 * 60),
                     30,
                     notes,
                     false,
                     location};
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), {meeting});
    f.start();
    f.advance(9 * 60);
    QVERIFY(f.app->alertManager().isShowingAlert());
    QVERIFY(f.view());
    QQuickItem* place = f.viewItem("locationRow");
    QQuickItem* service = f.viewItem("serviceRow");
    QVERIFY(place && service);
    QCOMPARE(place->isVisible() ? text(findItem(place, QStringLiteral("locationRowText")))
                                : QString(),
             locationRow);
    QCOMPARE(service->isVisible() ? text(findItem(service, QStringLiteral("serviceRowText")))
                                  : QString(),
             serviceRow);
    f.app->alertManager().dismissAlert();
    QTRY_VERIFY(!f.app->alertManager().isShowingAlert());
}

// The Calendars tab lists the folder's calendars under the folder, with its path and the
// way there; one without a colour of its own has the palette's, as in the panel.
void TestViews::calendarGroups()
{
    StdoutCapture quiet;
    Fixture f;
    writeCalendar(f.calendar(QStringLiteral("work.ics")), QStringLiteral("Work"),
                  {{QStringLiteral("w1"), QStringLiteral("Planning"), kStart.addSecs(3600)}},
                  QStringLiteral("#34C759"));
    writeCalendar(f.calendar(QStringLiteral("home.ics")), QStringLiteral("Home"),
                  {{QStringLiteral("h1"), QStringLiteral("Dentist"), kStart.addSecs(7200)}});
    f.start();
    tellwick::prepareSettingsModule(f.engine);
    tellwick::prepareMenuBarModule(f.engine);
    SettingsController controller(*f.app);
    std::unique_ptr<QQuickWindow> window = f.showSettings(controller);
    QVERIFY(window);
    QQuickItem* root = window->contentItem();
    use(window.get(), findItem(root, QStringLiteral("tab_calendars")));
    QTRY_COMPARE(controller.availableCalendars()->count(), 2);
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QQuickItem* page = findItem(root, QStringLiteral("calendarsTab"));

    // No calendar service on this bus: only the folder's group.
    QVERIFY(!findItem(page, QStringLiteral("systemGroup"))->isVisible());
    QQuickItem* folder = findItem(page, QStringLiteral("folderGroup"));
    QVERIFY(folder && folder->isVisible());
    QCOMPARE(text(findItem(folder, QStringLiteral("calendarsFolderPath"))), f.calendars());
    const double headingY = folder->mapToScene({0, 0}).y();
    const QColor palette(0xb0, 0x7a, 0x5a); // "Home"'s, in every run
    const QList<std::pair<QString, QColor>> rows{
        {QStringLiteral("ics:home.ics"), palette},
        {QStringLiteral("ics:work.ics"), QColor(0x34, 0xc7, 0x59)}};
    for (const auto& [id, colour] : rows) {
        QQuickItem* row = findItem(page, QStringLiteral("calendar_") + id);
        QVERIFY2(row && row->isVisible(), qPrintable(id));
        QVERIFY(row->mapToScene({0, 0}).y() > headingY);
        QCOMPARE(row->property("source").toString(), QStringLiteral("folder"));
        QCOMPARE(findItem(row, QStringLiteral("calendarDot"))->property("color").value<QColor>(),
                 colour);
    }
    QVERIFY(palette != Theme::tintBlue());

    QQuickItem* open = findItem(folder, QStringLiteral("openCalendarFolder"));
    QCOMPARE(text(open), QStringLiteral("Open Calendar Folder"));
    use(window.get(), open);
    QCOMPARE(f.shell.opened, QList<QUrl>{QUrl::fromLocalFile(f.calendars())});
    QQuickItem* accounts = findItem(page, QStringLiteral("openOnlineAccounts"));
    QCOMPARE(text(accounts), QStringLiteral("Open Online Accounts"));
    use(window.get(), accounts);
    QCOMPARE(f.shell.onlineAccountsOpened, 1);
    window.reset();

    // The panel's dot for the same calendar has the same colour.
    std::unique_ptr<QQuickWindow> panel = f.showPanel();
    QVERIFY(panel);
    const auto dentist =
        std::find_if(f.app->upcomingEvents().cbegin(), f.app->upcomingEvents().cend(),
                     [](const CalendarEvent& e) { return e.title == u"Dentist"; });
    QVERIFY(dentist != f.app->upcomingEvents().cend());
    QQuickItem* row = findItem(panel->contentItem(), QStringLiteral("eventRow_") + dentist->id);
    QVERIFY(row);
    QCOMPARE(findItem(row, QStringLiteral("calendarDot"))->property("color").value<QColor>(),
             palette);

    // Without the desktop's accounts settings there is no button for them.
    f.shell.onlineAccounts = false;
    SettingsController bare(*f.app);
    std::unique_ptr<QQuickWindow> again = f.showSettings(bare);
    QVERIFY(again);
    use(again.get(), findItem(again->contentItem(), QStringLiteral("tab_calendars")));
    QVERIFY(!findItem(again->contentItem(), QStringLiteral("openOnlineAccounts"))->isVisible());
}

// The Alerts tab is taller than the window: its scroll bar shows, dragging it brings "Test
// Alert" into view, and so does the keyboard, with the focus ring around it.
void TestViews::alertsTabScrolls()
{
    StdoutCapture quiet; // the test alert's answer
    Fixture f;
    f.start();
    tellwick::prepareSettingsModule(f.engine);
    SettingsController controller(*f.app);
    std::unique_ptr<QQuickWindow> window = f.showSettings(controller);
    QVERIFY(window);
    QQuickItem* root = window->contentItem();
    use(window.get(), findItem(root, QStringLiteral("tab_alerts")));
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QQuickItem* page = findItem(root, QStringLiteral("alertsTab"));
    QQuickItem* button = findItem(page, QStringLiteral("testAlert"));
    QVERIFY(page && button);
    QVERIFY(page->property("overflows").toBool());
    QVERIFY(!inView(page, button));
    QQuickItem* bar = nullptr;
    for (QQuickItem* item : page->childItems())
        if (item->inherits("QQuickScrollBar") &&
            item->property("orientation").toInt() == Qt::Vertical)
            bar = item;
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->property("policy").toInt(), 2); // ScrollBar.AlwaysOn
    QQuickItem* handle = bar->property("contentItem").value<QQuickItem*>();
    QVERIFY(handle && handle->isVisible() && handle->opacity() > 0.5);

    // The scroll bar's handle dragged to the bottom brings the button into view.
    const QPointF grip = handle->mapToScene({handle->width() / 2, handle->height() / 2});
    const QPointF bottom = bar->mapToScene({bar->width() / 2, bar->height() - 1});
    QTest::mousePress(window.get(), Qt::LeftButton, {}, grip.toPoint());
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(window.get(), (grip + (bottom - grip) * i / 10.0).toPoint());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, bottom.toPoint());
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QTRY_VERIFY(inView(page, button));
    const QPointF centre = button->mapToScene({button->width() / 2, button->height() / 2});
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_VERIFY(f.app->alertManager().isShowingAlert());
    f.app->alertManager().dismissAlert();
    QTRY_VERIFY(!f.app->alertManager().isShowingAlert());

    // Back at the top, the keyboard moves through the tab to the button.
    QMetaObject::invokeMethod(page, "scrollToTop");
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QVERIFY(!inView(page, button));
    window->requestActivate();
    findItem(page, QStringLiteral("alertMinutesBeforeControl"))
        ->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 40 && window->activeFocusItem() != button; ++i)
        QTest::keyClick(window.get(), Qt::Key_Tab);
    QCOMPARE(window->activeFocusItem(), button);
    QVERIFY(QQuickTest::qWaitForPolish(window.get()));
    QTRY_VERIFY(inView(page, button));
    QQuickItem* ring = nullptr;
    for (QQuickItem* item : window->contentItem()->childItems())
        if (!ring)
            ring = findItem(item, QStringLiteral("focusRing"));
    QVERIFY(ring);
    QTRY_VERIFY(ring->isVisible());
    const QRectF around = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    const QRectF target = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    QVERIFY2(around.contains(target) && around.adjusted(4, 4, -4, -4).width() <= target.width(),
             qPrintable(QStringLiteral("ring %1,%2 %3x%4 around %5,%6 %7x%8")
                            .arg(around.x())
                            .arg(around.y())
                            .arg(around.width())
                            .arg(around.height())
                            .arg(target.x())
                            .arg(target.y())
                            .arg(target.width())
                            .arg(target.height())));
    // A click gives the focus without the ring.
    const QPointF tab = findItem(root, QStringLiteral("tab_general"))->mapToScene({10, 10});
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, tab.toPoint());
    QTRY_VERIFY(!ring->isVisible());
}

QTEST_MAIN(TestViews)
#include "tst_views.moc"
