/*
 * Drives the real Settings window with synthetic mouse and key input and checks each change in
 * three places: the control, the preferences object and the JSON settings file. Before a test or
 * data row, init() lays out a temporary folder with three calendars; the test then calls build(),
 * which wires an AppState over test doubles and shows the QML view. Tests reach controls by object
 * name through item(), bring up a page with showTab(), and act through click() and pick(), which
 * wait for layout before aiming. cleanup() takes everything down in dependency order and then
 * checks for QML warnings, so no state passes from one test to the next.
 */
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "monitor/AlertWindow.h"
#include "platform/eventstore/DeniedEventStore.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsController.h"
#include "settings/SettingsModule.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include "../../platform/StdoutCapture.h"
#include "../QmlWarnings.h"
#include <QtQuickTest/quicktest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <utility>

using namespace tellwick;

namespace {

// The desktop as far as the Settings window reaches it: links and sounds are recorded,
// and the screen list is scripted (a second physical screen cannot be had here).
class RecordingShell : public LinuxDesktopShell {
public:
    using LinuxDesktopShell::LinuxDesktopShell;
    void openUrl(const QUrl& url) override { opened << url; }
    void activate() override {}
    void playSound(const QString& name) override { played << name; }
    // Returned afresh on each call, so a test can append to screenList while the window is open
    // and see the new screens at the next read. It starts with a single 800 by 800 screen, which
    // the one-screen row of pickers_data() relies on.
    QList<ScreenInfo> screens() const override { return screenList; }
    QList<QUrl> opened;
    QStringList played;
    QList<ScreenInfo> screenList{{QStringLiteral("Built-in"), QRect(0, 0, 800, 800), 0}};
};

// The real store, with the start-up access request held open until `grant()`, as
// while the user has not yet answered the desktop's prompt.
class PendingAccessStore : public EventStore {
public:
    explicit PendingAccessStore(std::shared_ptr<EventStore> inner) : m_inner(std::move(inner)) {}
    EventAuthorizationStatus authorizationStatus() const override
    {
        // Reports notDetermined until grant() has run, whatever the wrapped store would say, so
        // the status agrees with the request still being open.
        const std::lock_guard lock(m_mutex);
        return m_granted ? m_inner->authorizationStatus() : EventAuthorizationStatus::notDetermined;
    }
    // Asked on the background executor, before or after grant().
    void requestFullAccess(AccessCompletion completion) override
    {
        {
            const std::lock_guard lock(m_mutex);
            // The completion is parked rather than called, so the caller goes on waiting as it
            // would behind an unanswered prompt. Once m_granted is set, later requests skip this
            // branch and go straight to the wrapped store.
            if (!m_granted) {
                m_pending = std::move(completion);
                return;
            }
        }
        // Forwarded after the lock is released, because the completion may come back to
        // authorizationStatus(), which takes the same mutex; std::mutex is not recursive, so that
        // would deadlock.
        m_inner->requestFullAccess(std::move(completion));
    }
    // Reading calendars and events is not held back by the pending grant: these calls go to the
    // wrapped store at any time.
    QList<StoreCalendar> calendars() override { return m_inner->calendars(); }
    StoreListing listing() override { return m_inner->listing(); }
    QList<StoreEvent> events(const QDateTime& s, const QDateTime& e,
                             const QList<StoreCalendar>& c) override
    {
        return m_inner->events(s, e, c);
    }
    // Answers the prompt. The flag is set and the parked completion taken out in one locked step,
    // so a request on another thread is either parked before it and forwarded here, or sees the
    // flag and forwards itself; none falls between the two. With nothing parked, it just opens the
    // way for later requests.
    void grant()
    {
        AccessCompletion pending;
        {
            const std::lock_guard lock(m_mutex);
            m_granted = true;
            // Leaves the slot empty, so calling grant() again does not complete the same request
            // twice.
            pending = std::exchange(m_pending, nullptr);
        }
        if (pending)
            m_inner->requestFullAccess(std::move(pending));
    }

private:
    std::shared_ptr<EventStore> m_inner;
    // Guards m_granted and m_pending, which the background executor and the test's own thread both
    // touch. It is mutable because the const authorizationStatus() has to lock it.
    mutable std::mutex m_mutex;
    AccessCompletion m_pending;
    bool m_granted = false;
};

// Depth-first search through the visual tree (childItems), not the QObject tree, so it also finds
// items whose QObject parent lies elsewhere. The root itself is not tested, and it must not be
// null. When a name occurs several times the first one met wins, so repeated names such as
// calendarSwitch have to be searched from within their own row.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Creates one calendar as a folder holding an .ics file without events and a displayname file with
// its title. Both files are flushed and closed when the QFile objects go out of scope, so a store
// opened afterwards reads complete contents.
void writeCalendar(const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/calendar.ics"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//tellwick tests//EN\r\nEND:VCALENDAR\r\n");
    QFile display(folder + QStringLiteral("/displayname"));
    QVERIFY(display.open(QIODevice::WriteOnly));
    display.write(name.toUtf8());
}

} // namespace

// Qt Test runs all slots on one instance of this class, with init() before and cleanup() after
// each test function and each data row. The members therefore outlive a single test and have to be
// rebuilt or cleared every time.
class TestSettingsView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> temp;
    // A manual clock, so a test can compare times exactly, as testAlert() does with a start 180
    // seconds after now().
    ManualClock clock{QDateTime(QDate(2026, 12, 18), QTime(9, 0), Qt::UTC)};
    std::unique_ptr<RecordingShell> shell;
    std::unique_ptr<UserDefaults> defaults;
    // Created on the first request of the alert view source in build(), so tests that show no
    // alert need not pay for a second QML engine.
    std::unique_ptr<QQmlEngine> alertEngine;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsController> settings;
    std::unique_ptr<QQuickView> view;
    QString calendars;
    // Identifiers as the store reports them, in the store's order; tests address calendars by
    // position in this list, not by folder name.
    QStringList calendarIDs;

    // Set only by build() with start false. It is kept here so that the test can call grant() on
    // the very object the application is waiting for.
    std::shared_ptr<PendingAccessStore> pendingStore;
    void build(bool refuse, bool start = true);
    PreferencesManager& prefs() { return state->preferences(); }
    SettingsController* controller() const { return settings.get(); }
    // Looks a control up from the window's root. A miss prints the name, since a null pointer
    // failing a later check would not say which item was absent.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(view->rootObject(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }
    // Switches page by calling the QML function selectTab, whose untyped parameter has to be
    // passed as a QVariant. Indices follow the tab bar: 0 General, 1 Calendars, 2 Alerts, 3
    // Appearance, 4 About.
    void showTab(int index)
    {
        QMetaObject::invokeMethod(view->rootObject(), "selectTab", Q_ARG(QVariant, index));
        // The Calendars page fills from an asynchronous load. Waiting for one here means the
        // calendar rows can be looked up as soon as this returns.
        if (index == 1)
            QCoro::waitFor(controller()->loadCalendars());
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
    }
    // Scrolls the target into view, lets the layout settle and sends a real mouse click to its
    // centre, so hidden, covered or disabled controls do not react as they would to a direct call.
    // Targets without a scrollable ancestor, such as the tab buttons, are clicked where they are.
    void click(QQuickItem* target)
    {
        QVERIFY(target);
        // Bring the control into the scrolled page first.
        for (QQuickItem* p = target->parentItem(); p; p = p->parentItem())
            if (p->inherits("QQuickFlickable")) {
                const QPointF inContent = target->mapToItem(
                    p->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
                // Aims 40 pixels above the target, then clamps to the scrollable range. With
                // content 600 high in a page of 400, a target at y 300 gives 260, limited to 600 -
                // 400 = 200. Content shorter than the page gives a negative range, which the inner
                // max turns into 0.
                const double y = std::max(0.0, inContent.y() - 40);
                p->setProperty("contentY",
                               std::min(y, std::max(0.0, p->property("contentHeight").toDouble() -
                                                             p->height())));
                break;
            }
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
        // Mapped only now: the scroll above has changed where the target lies in the window, and a
        // point taken earlier would hit something else.
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Opens a pop-up menu and clicks its choice at `index`.
    void pick(QQuickItem* box, int index)
    {
        click(box);
        auto* popup = box->property("popup").value<QObject*>();
        QVERIFY(popup);
        // The popup counts as opened only when its entering transition has ended; before that the
        // entries may still be moving under the pointer.
        QTRY_VERIFY(popup->property("opened").toBool());
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        QQuickItem* choice = nullptr;
        // The list returns null for an entry it has not instantiated, which the check below turns
        // into a failure instead of a crash.
        QVERIFY(QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, choice),
                                          Q_ARG(int, index)));
        QVERIFY(choice);
        const QPointF centre =
            choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2));
        // Sent directly rather than through click(), because the popup's list is itself a
        // Flickable and click() could scroll it.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
        // Waits until the popup is gone, leaving transition included, so that the next click
        // reaches the page and not the popup.
        QTRY_VERIFY(!popup->property("visible").toBool());
    }
    // Reads the settings file from disk anew on every call, so comparisons see what was really
    // written and not a cached value. A file that cannot be opened gives an empty object, in which
    // every key is missing.
    QJsonObject file() const
    {
        QFile f(defaults->filePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

private Q_SLOTS:
    void initTestCase() { QmlWarnings::install(); }
    void init();
    void cleanup();

    void tabs();
    void toggles_data();
    void toggles();
    void pickers_data();
    void pickers();
    void resetToDefaults();
    void additionalMeetingHosts();
    void calendarSelection();
    void calendarSelectionKeepsUnlisted();
    void statusBeforeStart();
    void statusDenied();
    void soundVisibility();
    void testAlert();
    void testAlertOpacity_data();
    void testAlertOpacity();
    void screens();
    void opacityRow();
    void colorScheme();
    void about();
};

// Prepares a fresh folder tree. The environment has to be set before build() creates the
// application objects, so that whatever resolves its folders through XDG uses the temporary
// directory and not the home of the person running the tests.
void TestSettingsView::init()
{
    temp = std::make_unique<QTemporaryDir>();
    QVERIFY(temp->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp->filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp->filePath(QStringLiteral("data"))));
    calendars = temp->filePath(QStringLiteral("calendars"));
    writeCalendar(calendars + QStringLiteral("/work"), QStringLiteral("Work"));
    writeCalendar(calendars + QStringLiteral("/home"), QStringLiteral("Home"));
    writeCalendar(calendars + QStringLiteral("/team"), QStringLiteral("Team"));
    // The list survives from the previous test; without clearing it, the identifiers would pile up
    // and the size check below would fail from the second test on.
    calendarIDs.clear();
    for (const StoreCalendar& c : SystemEventStore::create(calendars, false)->calendars())
        calendarIDs << c.identifier;
    QCOMPARE(calendarIDs.size(), 3);
}

// Brings up the application and the Settings window. With refuse the store factory hands out a
// store that denies access; with start false the access request stays open until
// pendingStore->grant(), and the state is not awaited. Tests set preferences after this call,
// since the preferences belong to the state made here.
void TestSettingsView::build(bool refuse, bool start)
{
    shell = std::make_unique<RecordingShell>();
    defaults = std::make_unique<UserDefaults>(temp->filePath(QStringLiteral("settings.json")));
    const QString folder = calendars;
    if (!start)
        pendingStore =
            std::make_shared<PendingAccessStore>(SystemEventStore::create(folder, false));
    // A local copy for the factory to capture by value, so that the factory shares ownership of
    // the store and does not depend on the member. It is null in a normal start.
    const std::shared_ptr<PendingAccessStore> pending = pendingStore;
    // The application's one store factory: the sources and the Calendars tab read from it.
    AppServices services{
        clock,
        *shell,
        *defaults,
        [folder, refuse, pending]() -> std::shared_ptr<EventStore> {
            // Refusal is tested first and so wins over a pending store. The pending store is one
            // shared object, so a single grant() reaches whoever asked; the ordinary case opens a
            // new store over the same folder on every call and so sees changes made to the folder
            // since.
            if (refuse)
                return std::make_shared<DeniedEventStore>();
            if (pending)
                return pending;
            return SystemEventStore::create(folder, false);
        },
        AlertViewSource{[this] {
                            // One engine serves every alert of the test, and the alert module is
                            // prepared on it once, before the first alert view uses it.
                            if (!alertEngine) {
                                alertEngine = std::make_unique<QQmlEngine>();
                                prepareAlertModule(*alertEngine);
                            }
                            return alertEngine.get();
                        },
                        fullscreenAlertViewUrl()},
    };
    state = std::make_unique<AppState>(std::move(services));
    // Skipped for the pending store: the start waits for the access answer, so this would only run
    // into its timeout.
    if (start)
        QTRY_VERIFY(state->hasStarted());

    settings = std::make_unique<SettingsController>(*state);
    view = std::make_unique<QQuickView>();
    // The order matters here: the module must be prepared and the initial properties set before
    // setSource(), which loads the QML and creates the root object with those properties.
    prepareSettingsModule(*view->engine());
    view->setInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(state.get())},
         {QStringLiteral("controller"), QVariant::fromValue(settings.get())}});
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setSource(QUrl(QStringLiteral("qrc:/Tellwick/Settings/SettingsView.qml")));
    // The first error is read only if there is one, because first() on an empty list is not
    // allowed.
    QVERIFY2(view->status() == QQuickView::Ready,
             qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
    view->show();
    // Synthetic clicks need a window that is on screen, so the tests do not begin before it is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
}

// Destroys users before what they use: the view binds to settings and state, settings refers to
// state, and state was given the store, the alert engine, the defaults and the shell. The folder
// goes last, as the settings file and calendars lie in it. The warning check follows the teardown,
// so messages from bindings that break while objects disappear count too.
void TestSettingsView::cleanup()
{
    view.reset();
    settings.reset();
    state.reset();
    pendingStore.reset();
    alertEngine.reset();
    defaults.reset();
    shell.reset();
    temp.reset();
    QML_VERIFY_NO_WARNINGS();
}

// Checks the window's fixed size and each tab's title and symbol, then that clicking selects it.
// The loop ends on index 4, so the final check for 0 after hiding and showing proves a reset and
// not a leftover.
void TestSettingsView::tabs()
{
    build(false);
    QCOMPARE(view->rootObject()->width(), 550.0);
    QCOMPARE(view->rootObject()->height(), 480.0);
    QCOMPARE(view->rootObject()->property("currentTab").toInt(), 0);
    const QList<std::pair<QString, QString>> expected{{"General", "gear"},
                                                      {"Calendars", "calendar"},
                                                      {"Alerts", "bell"},
                                                      {"Appearance", "paintbrush"},
                                                      {"About", "info.circle"}};
    const QStringList names{"general", "calendars", "alerts", "appearance", "about"};
    for (int i = 0; i < names.size(); ++i) {
        QQuickItem* tab = item(QStringLiteral("tab_") + names.at(i));
        QVERIFY(tab);
        QCOMPARE(tab->property("text").toString(), expected.at(i).first);
        QCOMPARE(tab->property("symbol").toString(), expected.at(i).second);
        click(tab);
        QCOMPARE(view->rootObject()->property("currentTab").toInt(), i);
    }
    // Opened again, the window starts on the first tab.
    view->hide();
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(view->rootObject()->property("currentTab").toInt(), 0);
}

// The name of a row serves four purposes in toggles(): the preference's property, its key in the
// file, the object name of the row and, with "Control" appended, that of the switch.
void TestSettingsView::toggles_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("helpText");
    QTest::newRow("launch at login") << 0 << "launchAtLogin"
                                     << "Automatically start Tellwick when you log in";
    QTest::newRow("show in taskbar")
        << 0 << "showInDock"
        << "Show the Settings window in the taskbar and the window switcher";
    QTest::newRow("all-day events") << 1 << "includeAllDayEvents"
                                    << "Show alerts for all-day events";
    QTest::newRow("play sound") << 2 << "playSound"
                                << "Play a sound when showing an alert";
    QTest::newRow("auto-dismiss")
        << 2 << "autoDismissAfterStart"
        << "Automatically dismiss the alert after the meeting has started";
    QTest::newRow("join button")
        << 2 << "showJoinButton"
        << "Show a button to quickly join video meetings (Zoom, Teams, Meet)";
    QTest::newRow("event notes") << 3 << "showEventNotes"
                                 << "Display the event notes/description in the alert";
}

// Each switch writes its setting (and the file) at once and follows it both ways.
void TestSettingsView::toggles()
{
    QFETCH(int, tab);
    QFETCH(QString, name);
    QFETCH(QString, helpText);
    build(false);
    showTab(tab);
    QQuickItem* row = item(name);
    QQuickItem* control = item(name + QStringLiteral("Control"));
    QVERIFY(row && control);
    QCOMPARE(row->property("helpText").toString(), helpText);
    // The starting value is read rather than assumed, so the same steps work for switches that are
    // on by default and for those that are off.
    const bool before = prefs().property(qPrintable(name)).toBool();
    QCOMPARE(control->property("checked").toBool(), before);

    click(control);
    QCOMPARE(prefs().property(qPrintable(name)).toBool(), !before);
    QCOMPARE(file().value(name).toBool(), !before);

    // Sets the value from code after a click. Had the click replaced the switch's binding with a
    // plain value, the switch would no longer follow here.
    prefs().setProperty(qPrintable(name), before);
    QCOMPARE(control->property("checked").toBool(), before);
    click(control);
    QCOMPARE(prefs().property(qPrintable(name)).toBool(), !before);
}

// Each row names a value outside the choices (stray), an entry to click with the value it must
// store (choose, chosen), and a value set from code with the entry it must select (other,
// otherIndex). For the refresh interval, 45 seconds matches nothing, entry 2 is "1 minute" and
// stores 60, and 300 must select entry 4, "5 minutes".
void TestSettingsView::pickers_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QVariant>("stray");
    QTest::addColumn<int>("choose");
    QTest::addColumn<QVariant>("chosen");
    QTest::addColumn<QVariant>("other");
    QTest::addColumn<int>("otherIndex");
    QTest::addColumn<QString>("helpText");
    const QStringList minutes6{"1 minute",  "2 minutes",  "3 minutes",
                               "5 minutes", "10 minutes", "15 minutes"};
    QTest::newRow("refresh interval")
        << 0 << "pollingIntervalSeconds"
        << QStringList{"10 seconds", "30 seconds", "1 minute", "2 minutes", "5 minutes"}
        << QVariant(45) << 2 << QVariant(60) << QVariant(300) << 4
        << QStringLiteral("How often to check your calendars for new or updated events");
    QTest::newRow("minimum duration")
        << 1 << "minimumMeetingDuration"
        << QStringList{"All meetings", "5+ minutes", "10+ minutes", "15+ minutes", "30+ minutes"}
        << QVariant(7) << 4 << QVariant(30) << QVariant(5) << 1
        << QStringLiteral("Only show alerts for meetings longer than this duration");
    QTest::newRow("alert lead time")
        << 2 << "alertMinutesBefore" << minutes6 << QVariant(4) << 4 << QVariant(10) << QVariant(1)
        << 0 << QStringLiteral("How many minutes before an event to show the alert");
    QTest::newRow("sound") << 2 << "soundName"
                           << QStringList{"Basso", "Blow",   "Bottle",    "Frog", "Funk",
                                          "Glass", "Hero",   "Morse",     "Ping", "Pop",
                                          "Purr",  "Sosumi", "Submarine", "Tink"}
                           << QVariant(QStringLiteral("Nope")) << 0
                           << QVariant(QStringLiteral("Basso")) << QVariant(QStringLiteral("Tink"))
                           << 13 << QStringLiteral("");
    QTest::newRow("default snooze")
        << 2 << "defaultSnoozeDuration" << QStringList{"1 minute",   "2 minutes",  "5 minutes",
                                                       "10 minutes", "15 minutes", "30 minutes"}
        << QVariant(4) << 5 << QVariant(30) << QVariant(2) << 1
        << QStringLiteral("Default duration when snoozing an alert");
    QTest::newRow("dismiss after")
        << 2 << "autoDismissMinutes"
        << QStringList{"1 minute", "2 minutes", "5 minutes", "10 minutes"} << QVariant(3) << 3
        << QVariant(10) << QVariant(1) << 0 << QStringLiteral("");
    // With a single screen only the two fixed entries exist: 0 stands for the main display and -1
    // for all of them. The stray 3 is then a stored screen that is not connected.
    QTest::newRow("screen, one screen")
        << 3 << "screenToUse" << QStringList{"Main Display", "All Displays"} << QVariant(3) << 1
        << QVariant(-1) << QVariant(0) << 0
        << QStringLiteral("Which display to show the fullscreen alert on");
}

// A value that is none of the choices selects nothing and stays; picking replaces it.
void TestSettingsView::pickers()
{
    QFETCH(int, tab);
    QFETCH(QString, name);
    QFETCH(QStringList, labels);
    QFETCH(QVariant, stray);
    QFETCH(int, choose);
    QFETCH(QVariant, chosen);
    QFETCH(QVariant, other);
    QFETCH(int, otherIndex);
    QFETCH(QString, helpText);
    build(false);
    // The one row whose items are named differently from its preference; the property and the file
    // key keep the full name.
    const QString control =
        name == u"pollingIntervalSeconds" ? QStringLiteral("pollingInterval") : name;
    showTab(tab);
    QQuickItem* box = item(control + QStringLiteral("Control"));
    QVERIFY(box);
    QCOMPARE(item(control)->property("helpText").toString(), helpText);
    QStringList shown;
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QString text;
        QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
        shown << text;
    }
    QCOMPARE(shown, labels);

    // An index of -1 with empty text means no entry is selected. The two checks after it make sure
    // that the box did not write a nearby choice back over the stored value, in memory or on disk.
    prefs().setProperty(qPrintable(name), stray);
    QCOMPARE(box->property("currentIndex").toInt(), -1);
    QCOMPARE(box->property("displayText").toString(), QString());
    QCOMPARE(prefs().property(qPrintable(name)), stray);
    // The value comes back from JSON as a number of another type than the int in the table;
    // QVariant compares numbers by value, so the two still match.
    QCOMPARE(file().value(name).toVariant(), stray);

    pick(box, choose);
    QCOMPARE(prefs().property(qPrintable(name)), chosen);
    QCOMPARE(file().value(name).toVariant(), chosen);
    QCOMPARE(box->property("currentIndex").toInt(), choose);
    QCOMPARE(box->property("displayText").toString(), labels.at(choose));

    // After a pick the box must still follow changes made from code, which fails if picking has
    // cut its binding to the preference.
    prefs().setProperty(qPrintable(name), other);
    QCOMPARE(box->property("currentIndex").toInt(), otherIndex);
}

// Moves seven settings off their defaults, cancels the reset once, then confirms it. The reset has
// limits that the last lines pin down: the colour scheme and the snooze style keep their values,
// while the other settings checked return to their defaults.
void TestSettingsView::resetToDefaults()
{
    build(false);
    prefs().setLaunchAtLogin(true);
    prefs().setShowInDock(true);
    prefs().setAlertColorScheme(AlertColorScheme::red);
    prefs().setSnoozeStyle(SnoozeStyle::absolute);
    prefs().setIncludeAllDayEvents(true);
    prefs().setMinimumMeetingDuration(15);
    prefs().setEnabledCalendarIDs(QSet<QString>{calendarIDs.first()});
    // The shell follows the showInDock preference with a delay, so the policy is polled. Login
    // launch is checked through the autostart file it creates.
    QTRY_COMPARE(shell->activationPolicy(), ActivationPolicy::regular);
    QVERIFY(QFile::exists(shell->autostartFilePath()));
    QVERIFY(item(QStringLiteral("showInDockControl"))->property("checked").toBool());

    // Asked first: Cancel (which has the keyboard) keeps every setting.
    auto* confirmation =
        view->rootObject()->findChild<QObject*>(QStringLiteral("resetConfirmation"));
    QVERIFY(confirmation);
    const auto inConfirmation = [confirmation](const char* name) {
        return findItem(confirmation->property("contentItem").value<QQuickItem*>(),
                        QLatin1String(name));
    };
    click(item(QStringLiteral("resetToDefaults")));
    QTRY_VERIFY(confirmation->property("opened").toBool());
    QCOMPARE(inConfirmation("resetConfirmationTitle")->property("text").toString(),
             QStringLiteral("Reset all settings?"));
    QVERIFY(inConfirmation("cancelReset")->hasActiveFocus());
    click(inConfirmation("cancelReset"));
    QTRY_VERIFY(!confirmation->property("visible").toBool());
    QVERIFY(prefs().showInDock());
    QVERIFY(prefs().launchAtLogin());
    QCOMPARE(prefs().snoozeStyle(), SnoozeStyle::absolute);
    QVERIFY(item(QStringLiteral("showInDockControl"))->property("checked").toBool());

    click(item(QStringLiteral("resetToDefaults")));
    QTRY_VERIFY(confirmation->property("opened").toBool());
    click(inConfirmation("confirmReset"));
    QTRY_VERIFY(!confirmation->property("visible").toBool());
    QVERIFY(!item(QStringLiteral("showInDockControl"))->property("checked").toBool());
    QVERIFY(!item(QStringLiteral("launchAtLoginControl"))->property("checked").toBool());
    QVERIFY(!QFile::exists(shell->autostartFilePath()));
    QTRY_COMPARE(shell->activationPolicy(), ActivationPolicy::accessory);
    const QJsonObject stored = file();
    // The fallback is the opposite of the expected value, so a missing key fails: true against
    // false here, -1 against 0 for the duration below. The reset must write these defaults out,
    // whereas the calendar choice is removed altogether, which means that no choice was made.
    QCOMPARE(stored.value(QStringLiteral("showInDock")).toBool(true), false);
    QVERIFY(!stored.contains(QStringLiteral("enabledCalendarIDs")));
    QCOMPARE(stored.value(QStringLiteral("includeAllDayEvents")).toBool(true), false);
    QCOMPARE(stored.value(QStringLiteral("minimumMeetingDuration")).toInt(-1), 0);
    QCOMPARE(prefs().alertColorScheme(), AlertColorScheme::red);
    QCOMPARE(prefs().snoozeStyle(), SnoozeStyle::absolute);
}

// Returns the identifiers whose switch is on, in the order of ids, so the result can be compared
// with a list directly. allFound turns false if a row or its switch is missing; without it, "all
// off" and "no rows at all" would both look like an empty list.
QStringList switchedOn(QQuickItem* root, const QStringList& ids, bool& allFound)
{
    QStringList on;
    allFound = true;
    for (const QString& id : ids) {
        QQuickItem* row = findItem(root, QStringLiteral("calendar_") + id);
        QQuickItem* sw = row ? findItem(row, QStringLiteral("calendarSwitch")) : nullptr;
        if (!sw) {
            allFound = false;
            continue;
        }
        if (sw->property("checked").toBool())
            on << id;
    }
    return on;
}

// Typed into the Calendars tab, stored as bare host names, shown back as stored.
void TestSettingsView::additionalMeetingHosts()
{
    build(false);
    showTab(1);
    QQuickItem* row = item(QStringLiteral("additionalMeetingHosts"));
    QQuickItem* field = item(QStringLiteral("additionalMeetingHostsControl"));
    QVERIFY(row && field);
    QCOMPARE(row->property("text").toString(), QStringLiteral("Additional meeting hosts"));
    QCOMPARE(field->property("text").toString(), QString());

    click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // Typed one key at a time so that the field's own input handling runs, and committed with
    // Return. The entries are split at the comma; the first loses its capitals, the second its
    // scheme and path, and the field then shows the stored names joined by a comma and a space.
    for (const char c : std::string_view("Jitsi.Example.org, https://bbb.example.edu/b"))
        QTest::keyClick(view.get(), c);
    QTest::keyClick(view.get(), Qt::Key_Return);
    const QStringList hosts{QStringLiteral("jitsi.example.org"), QStringLiteral("bbb.example.edu")};
    QCOMPARE(prefs().additionalMeetingHosts(), hosts);
    QCOMPARE(file().value(QStringLiteral("additionalMeetingHosts")).toVariant().toStringList(),
             hosts);
    QCOMPARE(field->property("text").toString(),
             QStringLiteral("jitsi.example.org, bbb.example.edu"));

    // A change from code must still reach the field after the user has typed into it.
    prefs().setAdditionalMeetingHosts({QStringLiteral("meet.example.org")});
    QCOMPARE(field->property("text").toString(), QStringLiteral("meet.example.org"));
}

// Covers the two states that are easily confused: no stored choice means every calendar is on,
// while a stored empty set means none is. The first click therefore has to turn "no choice" into
// an explicit set of the others: three calendars minus the second leaves the first and third.
void TestSettingsView::calendarSelection()
{
    build(false);
    QVERIFY(!prefs().enabledCalendarIDs());
    showTab(1);
    QVERIFY(!item(QStringLiteral("noCalendars"))->isVisible());
    bool found = false;
    // No stored choice: every switch on, and nothing written.
    QCOMPARE(switchedOn(view->rootObject(), calendarIDs, found), calendarIDs);
    QVERIFY(found);
    QVERIFY(!prefs().enabledCalendarIDs());
    QVERIFY(!file().contains(QStringLiteral("enabledCalendarIDs")));

    auto switchOf = [&](const QString& id) {
        return findItem(item(QStringLiteral("calendar_") + id), QStringLiteral("calendarSwitch"));
    };
    click(switchOf(calendarIDs.at(1)));
    const QSet<QString> others{calendarIDs.at(0), calendarIDs.at(2)};
    QCOMPARE(prefs().enabledCalendarIDs(), std::optional<QSet<QString>>(others));
    QStringList storedList;
    for (const QJsonValue& v : file().value(QStringLiteral("enabledCalendarIDs")).toArray())
        storedList << v.toString();
    // Compared as sets, because a QSet has no defined order and the array in the file may list the
    // identifiers either way.
    QCOMPARE(QSet<QString>(storedList.begin(), storedList.end()), others);

    // Every switch off stores an empty set, which the next showing keeps.
    click(switchOf(calendarIDs.at(0)));
    click(switchOf(calendarIDs.at(2)));
    QCOMPARE(prefs().enabledCalendarIDs(), std::optional<QSet<QString>>(QSet<QString>{}));
    // Checked separately because a missing key also converts to an empty array, and a missing key
    // would mean that every calendar is on.
    QVERIFY(file().value(QStringLiteral("enabledCalendarIDs")).isArray());
    QVERIFY(file().value(QStringLiteral("enabledCalendarIDs")).toArray().isEmpty());
    showTab(0);
    showTab(1);
    QCOMPARE(switchedOn(view->rootObject(), calendarIDs, found), QStringList());
}

// A stored identifier whose calendar is not in the store gets no row, but switching another
// calendar must not drop it: from the missing one and the first, switching on the third gives all
// three. The choice is thus still there if the calendar returns.
void TestSettingsView::calendarSelectionKeepsUnlisted()
{
    build(false);
    const QString gone = QStringLiteral("calendar-that-went-away");
    prefs().setEnabledCalendarIDs(QSet<QString>{gone, calendarIDs.at(0)});
    showTab(1);
    bool found = false;
    QCOMPARE(switchedOn(view->rootObject(), calendarIDs, found), QStringList{calendarIDs.at(0)});
    QVERIFY(!findItem(view->rootObject(), QStringLiteral("calendar_") + gone));
    click(findItem(item(QStringLiteral("calendar_") + calendarIDs.at(2)),
                   QStringLiteral("calendarSwitch")));
    QCOMPARE(prefs().enabledCalendarIDs(), std::optional<QSet<QString>>(QSet<QString>{
                                               gone, calendarIDs.at(0), calendarIDs.at(2)}));

    // A store with no calendars says so.
    QVERIFY(QDir(calendars).removeRecursively());
    // The folder was removed behind the application's back, so the list has to be loaded again
    // before the page can show that it is empty.
    QCoro::waitFor(controller()->loadCalendars());
    QVERIFY(item(QStringLiteral("noCalendars"))->isVisible());
    QCOMPARE(item(QStringLiteral("noCalendars"))->property("text").toString(),
             QStringLiteral("No calendars available"));
}

void TestSettingsView::statusBeforeStart()
{
    // Access stays unanswered, so the application has not started and the page has to cope with
    // that state.
    build(false, false);
    QVERIFY(!state->hasStarted());
    showTab(1);
    QCOMPARE(item(QStringLiteral("statusText"))->property("text").toString(),
             QStringLiteral("Disconnected"));
    QCOMPARE(item(QStringLiteral("sourceName"))->property("text").toString(),
             QStringLiteral("System Calendar"));
    // Follows the status live.
    pendingStore->grant();
    // Granting lets the start go on asynchronously; the event loop has to run before the status
    // changes. The tab is not shown again, so the new text must come from a live binding.
    QTRY_VERIFY(state->hasStarted());
    QCOMPARE(item(QStringLiteral("statusText"))->property("text").toString(),
             QStringLiteral("Connected"));
    QCOMPARE(item(QStringLiteral("statusIcon"))->property("symbol").toString(),
             QStringLiteral("checkmark.circle.fill"));
}

void TestSettingsView::statusDenied()
{
    // Declared before build(), since the refusal is reported while the application starts.
    StdoutCapture quiet; // the monitor reports the refused source
    build(true);
    showTab(1);
    QQuickItem* text = item(QStringLiteral("statusText"));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Permission Denied"));
    QCOMPARE(text->property("color").value<QColor>(), QColor(0xe0, 0x1b, 0x24));
    QCOMPARE(item(QStringLiteral("statusIcon"))->property("symbol").toString(),
             QStringLiteral("exclamationmark.triangle.fill"));
    // The way on from here is the folder calendars are read from.
    QQuickItem* button = item(QStringLiteral("openCalendarFolder"));
    QVERIFY(button->isVisible());
    QCOMPARE(button->property("text").toString(), QStringLiteral("Open Calendar Folder"));
    // Scene coordinates are compared because the two items may have different parents; a greater y
    // means further down, so the button stands below the status text.
    QVERIFY(button->mapToScene({0, 0}).y() > text->mapToScene({0, 0}).y());
    click(button);
    // The recording shell notes the address instead of opening a file manager. It is the store's
    // default folder, not the one this test filled with calendars, and it must exist on disk.
    QCOMPARE(shell->opened,
             QList<QUrl>{QUrl::fromLocalFile(SystemEventStore::defaultCalendarsFolder())});
    QVERIFY(QFileInfo(SystemEventStore::defaultCalendarsFolder()).isDir());
}

// Rows that depend on a switch disappear with it, but their values stay. An unknown sound name is
// passed to the preview as stored, survives the sound being switched off, and a name set while the
// row is hidden shows once it returns.
void TestSettingsView::soundVisibility()
{
    build(false);
    showTab(2);
    prefs().setSoundName(QStringLiteral("Nope"));
    QVERIFY(item(QStringLiteral("soundName"))->isVisible());
    click(item(QStringLiteral("previewSound")));
    QCOMPARE(shell->played, QStringList{QStringLiteral("Nope")});

    click(item(QStringLiteral("playSoundControl")));
    QVERIFY(!item(QStringLiteral("soundName"))->isVisible());
    QVERIFY(!item(QStringLiteral("previewSound"))->isVisible());
    QCOMPARE(prefs().soundName(), QStringLiteral("Nope"));
    prefs().setSoundName(QStringLiteral("Hero"));
    click(item(QStringLiteral("playSoundControl")));
    QVERIFY(item(QStringLiteral("soundName"))->isVisible());
    QCOMPARE(item(QStringLiteral("soundNameControl"))->property("displayText").toString(),
             QStringLiteral("Hero"));
    click(item(QStringLiteral("previewSound")));
    QCOMPARE(shell->played.last(), QStringLiteral("Hero"));

    click(item(QStringLiteral("autoDismissAfterStartControl")));
    QVERIFY(!item(QStringLiteral("autoDismissMinutes"))->isVisible());
    // Hiding the row must not change the minutes, which are still at their default of 5.
    QCOMPARE(prefs().autoDismissMinutes(), 5);
    click(item(QStringLiteral("autoDismissAfterStartControl")));
    QVERIFY(item(QStringLiteral("autoDismissMinutes"))->isVisible());

    // The snooze style's radio buttons.
    click(item(QStringLiteral("snoozeStyle_1")));
    QCOMPARE(prefs().snoozeStyle(), SnoozeStyle::absolute);
    // The file holds the style as text, not as the index used in the radio buttons' names, so
    // changing this text would affect settings already stored.
    QCOMPARE(file().value(QStringLiteral("snoozeStyle")).toString(),
             QStringLiteral("Remind me at..."));
    // Set from code, the style has to move both buttons: one goes on and the other off.
    prefs().setSnoozeStyle(SnoozeStyle::relative);
    QVERIFY(item(QStringLiteral("snoozeStyle_0"))->property("checked").toBool());
    QVERIFY(!item(QStringLiteral("snoozeStyle_1"))->property("checked").toBool());
}

// Filters the application's top-level windows by type, which leaves out the Settings window, and
// by visibility, since a closed alert window may remain in the list until it is deleted.
QList<AlertWindow*> openAlertWindows()
{
    QList<AlertWindow*> windows;
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (auto* alert = qobject_cast<AlertWindow*>(w); alert && alert->isVisible())
            windows << alert;
    return windows;
}

// Shows test alerts and ends them by joining and by snoozing. Such an alert only prints the chosen
// action; the real paths, which would open a link or record a dismissal or snooze for the event,
// must stay untouched.
void TestSettingsView::testAlert()
{
    build(false);
    showTab(2);
    AlertManager& manager = state->alertManager();
    click(item(QStringLiteral("testAlert")));
    QVERIFY(manager.isShowingAlert());
    const QString first = manager.currentEvent()->id;
    QVERIFY(first.startsWith(QStringLiteral("test_test-")));
    // The sample event starts 180 seconds, or three minutes, after the manual clock's time; exact
    // equality works because nothing in the test moves that clock.
    QCOMPARE(manager.currentEvent()->startDate, clock.now().addSecs(180));

    StdoutCapture out;
    click(item(QStringLiteral("testAlert")));
    const QString joined = manager.currentEvent()->id;
    // Clicking again while an alert is up replaces it with a new event under a new identifier. The
    // old window may close a little later, so the count is polled until one remains.
    QVERIFY(joined != first);
    QTRY_COMPARE(openAlertWindows().size(), 1);

    QVERIFY(manager.alertSession());
    manager.alertSession()->join();
    QTRY_VERIFY(!manager.isShowingAlert());
    click(item(QStringLiteral("testAlert")));
    const QString snoozed = manager.currentEvent()->id;
    QVERIFY(manager.alertSession());
    manager.alertSession()->snooze(5);
    QTRY_VERIFY(!manager.isShowingAlert());
    // Runs what is still queued, so that the output is complete before it is taken.
    QCoreApplication::processEvents();
    const QByteArray printed = out.take();
    QVERIFY2(printed.contains("Test alert action: joinMeeting\n"), printed.constData());
    QVERIFY2(printed.contains("Test alert action: snooze(minutes: 5)\n"), printed.constData());
    // Nothing reaches the desktop or the monitor.
    QVERIFY(shell->opened.isEmpty());
    QVERIFY(!state->eventMonitor().isDismissed(joined));
    QVERIFY(!state->eventMonitor().snoozedEvents().contains(snoozed));
    QVERIFY(!state->activeAlert());
}

void TestSettingsView::testAlertOpacity_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("shown");
    QTest::newRow("full") << 1.0 << 1.0;
    QTest::newRow("too faint") << 0.2 << 0.3;
    QTest::newRow("default") << 0.95 << 0.95;
}

void TestSettingsView::testAlertOpacity()
{
    QFETCH(double, stored);
    QFETCH(double, shown);
    build(false);
    prefs().setAlertOpacity(stored);
    // Green is not the default scheme, so the check below shows that the test alert takes its look
    // from the preferences.
    prefs().setAlertColorScheme(AlertColorScheme::green);
    prefs().setSnoozeStyle(SnoozeStyle::absolute);
    showTab(2);
    click(item(QStringLiteral("testAlert")));
    AlertManager& manager = state->alertManager();
    QCOMPARE(manager.backgroundOpacity(), shown);
    QCOMPARE(manager.colorScheme(), AlertColorScheme(AlertColorScheme::green));
    QCOMPARE(manager.snoozeStyle(), SnoozeStyle(SnoozeStyle::absolute));
    QCOMPARE(manager.alertSession()->backgroundOpacity(), shown);
    // Ends the alert here, so that its window is not left open when cleanup() takes the
    // application apart.
    manager.dismissAlert();
}

void TestSettingsView::screens()
{
    build(false);
    QQuickItem* box = nullptr;
    showTab(3);
    box = item(QStringLiteral("screenToUseControl"));
    QCOMPARE(box->property("count").toInt(), 2);

    // Read again each time the tab is shown.
    shell->screenList << ScreenInfo{QStringLiteral("DELL U2720Q"), QRect(800, 0, 800, 800), 1}
                      << ScreenInfo{QStringLiteral("LG HDR"), QRect(1600, 0, 800, 800), 2};
    // The list is not watched while the page is open, so the test leaves the tab and comes back.
    // The same box object is used afterwards, as only its entries change.
    showTab(0);
    showTab(3);
    QCOMPARE(box->property("count").toInt(), 4);
    const QStringList labels{"Main Display", "All Displays", "Display 2: DELL U2720Q",
                             "Display 3: LG HDR"};
    // The first two entries are fixed: 0 for the main display, -1 for all. Each further screen
    // stores its zero-based index but is labelled one higher, so the screen with index 2 reads
    // "Display 3". The first screen has no entry of its own.
    const QList<int> values{0, -1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        QString text;
        QVariant value;
        QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
        QMetaObject::invokeMethod(box, "valueAt", Q_RETURN_ARG(QVariant, value), Q_ARG(int, i));
        QCOMPARE(text, labels.at(i));
        QCOMPARE(value.toInt(), values.at(i));
    }
    // A stored "All Displays" shows as chosen.
    prefs().setScreenToUse(-1);
    QCOMPARE(box->property("displayText").toString(), QStringLiteral("All Displays"));
    pick(box, 3);
    QCOMPARE(prefs().screenToUse(), 2);
    QCOMPARE(file().value(QStringLiteral("screenToUse")).toInt(), 2);
    QCOMPARE(item(QStringLiteral("screenToUse"))->property("helpText").toString(),
             QStringLiteral("Which display to show the fullscreen alert on"));
}

void TestSettingsView::opacityRow()
{
    build(false);
    // Below the slider's lower end of 0.5. The label shows the stored 30%, and the slider,
    // although it cannot represent 0.3, must not write its own limit back just by being shown.
    prefs().setAlertOpacity(0.3);
    showTab(3);
    QQuickItem* label = item(QStringLiteral("opacityPercent"));
    QQuickItem* slider = item(QStringLiteral("alertOpacity"));
    QCOMPARE(label->property("text").toString(), QStringLiteral("30%"));
    QCOMPARE(slider->property("from").toDouble(), 0.5);
    QCOMPARE(slider->property("to").toDouble(), 1.0);
    QCOMPARE(slider->property("stepSize").toDouble(), 0.05);
    QCOMPARE(prefs().alertOpacity(), 0.3); // shown at the slider's start, kept

    // Drag to the right end.
    click(slider);
    // Mapped after click(), which may have scrolled the page. The end point stays one pixel inside
    // the right edge so that it still lies on the slider.
    const QPointF start = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    const QPointF end = slider->mapToScene(QPointF(slider->width() - 1, slider->height() / 2));
    QTest::mousePress(view.get(), Qt::LeftButton, {}, start.toPoint());
    // A move halfway comes first, so that the gesture passes the drag threshold and is seen as a
    // drag before it reaches the end.
    QTest::mouseMove(view.get(), ((start + end) / 2).toPoint());
    QTest::mouseMove(view.get(), end.toPoint());
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, end.toPoint());
    QCOMPARE(prefs().alertOpacity(), 1.0);
    QCOMPARE(file().value(QStringLiteral("alertOpacity")).toDouble(), 1.0);
    QCOMPARE(label->property("text").toString(), QStringLiteral("100%"));

    // 0.55 times 100 comes out slightly above 55 in binary floating point, so the label has to
    // round to show a whole percentage.
    prefs().setAlertOpacity(0.55);
    QCOMPARE(label->property("text").toString(), QStringLiteral("55%"));
    QCOMPARE(slider->property("value").toDouble(), 0.55);
}

void TestSettingsView::colorScheme()
{
    build(false);
    showTab(3);
    QQuickItem* box = item(QStringLiteral("alertColorSchemeControl"));
    QStringList labels;
    for (int i = 0; i < box->property("count").toInt(); ++i) {
        QString text;
        QMetaObject::invokeMethod(box, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
        labels << text;
    }
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into separate macro arguments.
    QCOMPARE(labels, (QStringList{"Purple (Default)", "Dark", "Blue", "Red", "Green", "Orange"}));
    QCOMPARE(box->property("currentIndex").toInt(), 0);
    pick(box, 3);
    QCOMPARE(prefs().alertColorScheme(), AlertColorScheme::red);
    // The scheme is stored by name, not by its position in the list, so entry 3 appears in the
    // file as "red".
    QCOMPARE(file().value(QStringLiteral("alertColorScheme")).toString(), QStringLiteral("red"));
    prefs().setAlertColorScheme(AlertColorScheme::orange);
    QCOMPARE(box->property("currentIndex").toInt(), 5);
}

void TestSettingsView::about()
{
    build(false);
    showTab(4);
    QCOMPARE(item(QStringLiteral("appName"))->property("text").toString(),
             QStringLiteral("Tellwick"));
    QCOMPARE(item(QStringLiteral("version"))->property("text").toString(),
             QStringLiteral("Version 1.0.0"));
    QCOMPARE(
        item(QStringLiteral("tagline"))->property("text").toString(),
        QStringLiteral("Never miss a meeting again.\nFullscreen alerts for your calendar events."));
    QQuickItem* icon = item(QStringLiteral("applicationIcon"));
    QCOMPARE(icon->width(), 64.0);
    QCOMPARE(icon->height(), 64.0);
    QVERIFY(icon->property("hasIcon").toBool());
    // Goes through the shell like every other link, so the test records the address and no browser
    // opens.
    click(item(QStringLiteral("visitWebsite")));
    QCOMPARE(shell->opened, QList<QUrl>{controller()->websiteUrl()});
    QCOMPARE(controller()->websiteUrl().scheme(), QStringLiteral("https"));
}

// The test class with Q_OBJECT is defined in this source file and not in a header, so the moc
// output has to be included here, after the class.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
