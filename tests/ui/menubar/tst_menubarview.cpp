// The tray panel over the real application state: iCalendar files in a temporary
// folder, the manual clock, the real store; the panel is refreshed as the user does.
#include "../../app/AppFixture.h"
#include "../../platform/StdoutCapture.h"
#include "../QmlWarnings.h"
#include "ui/common/Theme.h"
#include "ui/menubar/MenuBarLogic.h"
#include "ui/menubar/MenuBarModule.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

using namespace apptest;
using namespace tellwick;

namespace {

const QDateTime kNow(QDate(2026, 12, 18), QTime(14, 0), Qt::UTC);

// Visible items whose objectName starts with the prefix, in visual-tree order
// (a Repeater's rows are children of its parent item, not of the Repeater).
void collectVisible(QQuickItem* item, const QString& prefix, QList<QQuickItem*>& found)
{
    // The list is kept in a const local, so the loop runs over one fixed copy of the children and
    // does not detach it.
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
        // isVisible() is also false when a parent is hidden, so items inside a hidden part of the
        // panel are not collected even though the search descends into it.
        if (child->objectName().startsWith(prefix) && child->isVisible())
            found.append(child);
        collectVisible(child, prefix, found);
    }
}

QList<QQuickItem*> visibleItems(QQuickItem* root, const QString& prefix)
{
    QList<QQuickItem*> found;
    collectVisible(root, prefix, found);
    return found;
}

// Searches depth first and returns the first match, visible or not, or nullptr. Names such as
// "title" occur once per row, so a row's own parts must be searched for from that row and not from
// the root.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Meetings starting every ten minutes from minutesFromNow, 30 minutes long, a meeting
// link on every other one.
QList<IcsEvent> meetings(int count, int minutesFromNow = 10)
{
    static const QStringList titles{
        QStringLiteral("Design review"),   QStringLiteral("1:1 with Sam"),
        QStringLiteral("Sprint planning"), QStringLiteral("Customer call: quarterly roadmap"),
        QStringLiteral("Lunch"),           QStringLiteral("Team sync"),
        QStringLiteral("Retro"),           QStringLiteral("Hiring panel")};
    QList<IcsEvent> events;
    // The fields are given by position: id, title, start, length in minutes, link. With the
    // defaults, meeting 0 starts at 14:10 and meeting 6 at 15:10, so the list is already in order
    // of start.
    for (int i = 0; i < count; ++i)
        events << IcsEvent{QStringLiteral("m%1").arg(i), titles.at(i % titles.size()),
                           kNow.addSecs(60 * (minutesFromNow + 10 * i)), 30,
                           i % 2 == 0 ? QStringLiteral("https://zoom.us/j/1234567%1").arg(i)
                                      : QString()};
    return events;
}

} // namespace

// Each test calls start(), which builds a fresh application and a view on it; cleanup() takes both
// down again. Later changes to the calendar files reach the panel only through a refresh, by
// rewrite() or by the button.
class TestMenuBarView : public QObject {
    Q_OBJECT

private:
    // The view reads the application that the fixture owns, so the fixture must outlive it. Being
    // declared first, it is destroyed last, and cleanup() keeps the same order.
    std::unique_ptr<Fixture> f;
    std::unique_ptr<QQuickView> view;

    QQuickItem* root() const { return view->rootObject(); }
    // Finds hidden items too, so tests can check that something is not visible. A missing name is
    // printed, which findItem() does not do.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(root(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }
    void click(QQuickItem* target)
    {
        // Mouse events take window coordinates, so the item's centre is mapped to the scene first.
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The application with these meetings in its calendar folder, started.
    void start(const QList<IcsEvent>& events = {}, bool refuse = false, bool hold = false)
    {
        // Settings, calendar file and both access flags are all in place before f->start(), so the
        // application meets them as it starts up.
        f = std::make_unique<Fixture>(kNow);
        // No alert comes up over the panel for a meeting a few minutes ahead.
        f->storedSettings().set(QStringLiteral("alertMinutesBefore"), 1);
        f->storedSettings().set(QStringLiteral("hasBeenLaunched"), true);
        writeCalendar(f->calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), events,
                      QStringLiteral("#AF52DE"));
        f->refuse = refuse;
        f->holdAccess = hold;
        f->start();
        view = std::make_unique<QQuickView>();
        tellwick::prepareMenuBarModule(*view->engine());
        // Initial properties take effect only when set before setSource() creates the root item;
        // from then on the bindings find appState in place.
        view->setInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(f->app.get())}});
        view->setResizeMode(QQuickView::SizeViewToRootObject);
        view->setSource(QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarView.qml")));
        // The message can be evaluated even when the check passes, and first() must not be called
        // on an empty list, hence the test for isEmpty().
        QVERIFY2(
            view->status() == QQuickView::Ready,
            qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
        view->show();
        // Clicks and layout need a window that is really on screen, so the helper waits for it
        // before a test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QCOMPARE(root()->width(), 280.0);
    }
    // What the panel lists after the calendars changed: the state's list, refreshed.
    void rewrite(const QList<IcsEvent>& events, const QString& color = QStringLiteral("#AF52DE"))
    {
        // This writes the same file as start(), so the new meetings replace the old ones.
        // Calendars in other files stay as they are.
        writeCalendar(f->calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), events,
                      color);
        f->refreshedTitles();
        // Rows get their positions when the window is polished, so geometry is read only after
        // that.
        QVERIFY(QQuickTest::qWaitForPolish(view.get()));
    }

private Q_SLOTS:
    // Installed before the first test builds an engine; the check in cleanup() depends on it.
    void initTestCase() { QmlWarnings::install(); }
    void cleanup();

    void rows_data();
    void rows();
    void emptyState();
    void rowContents();
    void statusDot_data();
    void statusDot();
    void statusFollowsAccess();
    void redrawsOnNewList();
    void refreshButton();
    void commands();
    void shortcuts_data();
    void shortcuts();
    void panelWindow();
};

void TestMenuBarView::cleanup()
{
    // The view goes first because its bindings still read the application. The warnings are
    // checked last, so those raised while the view is taken down count as well.
    view.reset();
    f.reset();
    QML_VERIFY_NO_WARNINGS();
}

void TestMenuBarView::rows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("overflow");
    QTest::newRow("one") << 1 << 1 << "";
    QTest::newRow("five, no overflow") << 5 << 5 << "";
    QTest::newRow("six, one more") << 6 << 5 << "+ 1 more";
    QTest::newRow("seven") << 7 << 5 << "+ 2 more";
}

void TestMenuBarView::rows()
{
    QFETCH(int, count);
    QFETCH(int, rows);
    QFETCH(QString, overflow);
    start(meetings(count));
    QVERIFY(QQuickTest::qWaitForPolish(view.get()));
    // The state keeps all the meetings; it is the panel that cuts the list to five rows.
    QCOMPARE(f->app->upcomingEvents().size(), count);

    const QList<QQuickItem*> shown = visibleItems(root(), QStringLiteral("eventRow_"));
    QCOMPARE(shown.size(), rows);
    // The first events, in list order, top to bottom.
    for (int i = 0; i < rows; ++i) {
        // A row's name ends in the id of its event, so matching names prove both the choice of
        // events and their order.
        QCOMPARE(shown.at(i)->objectName(),
                 QStringLiteral("eventRow_") + f->app->upcomingEvents().at(i).id);
        if (i > 0)
            QVERIFY(shown.at(i)->mapToScene({0, 0}).y() > shown.at(i - 1)->mapToScene({0, 0}).y());
    }
    QQuickItem* more = item(QStringLiteral("overflowLabel"));
    QCOMPARE(more->isVisible(), !overflow.isEmpty());
    if (!overflow.isEmpty()) {
        QCOMPARE(more->property("text").toString(), overflow);
        QVERIFY(more->mapToScene({0, 0}).y() > shown.last()->mapToScene({0, 0}).y());
    }
    QVERIFY(!item(QStringLiteral("emptyRow"))->isVisible());
}

void TestMenuBarView::emptyState()
{
    start();
    QQuickItem* empty = item(QStringLiteral("emptyRow"));
    QVERIFY(empty->isVisible());
    QVERIFY(visibleItems(root(), QStringLiteral("eventRow_")).isEmpty());
    QVERIFY(!item(QStringLiteral("overflowLabel"))->isVisible());
    // The text is looked for among the row's direct children, whatever their names. A child
    // without a text property yields an empty string and does not disturb the search.
    bool hasText = false;
    for (QObject* child : empty->children())
        hasText |= child->property("text").toString() == QLatin1String("No upcoming events");
    QVERIFY(hasText);
}

void TestMenuBarView::rowContents()
{
    // Started 2 minutes ago, with a link; in 3 minutes, no link; in 90 minutes, a link,
    // in a calendar without a colour.
    start();
    // A second calendar file, written without a colour. It needs no refresh of its own, as the one
    // in rewrite() below reads both files.
    writeCalendar(f->calendar(QStringLiteral("home.ics")), QStringLiteral("Home"),
                  {{QStringLiteral("late"), QStringLiteral("Dentist"), kNow.addSecs(90 * 60), 30,
                    QStringLiteral("https://meet.google.com/abc-defg-hij")}});
    // The last two digits of the colour are its alpha. The dots expected below are the solid
    // #AF52DE, so the alpha must be dropped on the way.
    rewrite({{QStringLiteral("now"), QStringLiteral("Stand-up"), kNow.addSecs(-2 * 60), 30,
              QStringLiteral("https://zoom.us/j/123456789")},
             {QStringLiteral("soon"), QStringLiteral("Design review"), kNow.addSecs(3 * 60)}},
            QStringLiteral("#AF52DE40"));

    struct Expected {
        QString title;
        QString relative;
        QColor urgency;
        QColor dot;
        bool video;
        QString symbol; // the meeting service's
    };
    // The order is that of the start times, -2, 3 and 90 minutes, across both calendars. "Design
    // review" has no link: its icon is hidden but still holds the symbol "video.fill".
    const QList<Expected> expected{
        {"Stand-up", "now", Theme::tintRed(), QColor(0xAF, 0x52, 0xDE), true, "video.fill"},
        {"Design review", "3m", Theme::tintOrange(), QColor(0xAF, 0x52, 0xDE), false, "video.fill"},
        // No colour of its own: the calm palette's for "Home", the same in every run.
        {"Dentist", "1h", Theme::secondaryText(), QColor(0xb0, 0x7a, 0x5a), true,
         "video.circle.fill"},
    };
    const QList<QQuickItem*> shown = visibleItems(root(), QStringLiteral("eventRow_"));
    QCOMPARE(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i) {
        QQuickItem* row = shown.at(i);
        const CalendarEvent& e = f->app->upcomingEvents().at(i);
        // The search starts at the row, since each row has parts with these same names.
        auto* relative = findItem(row, QStringLiteral("relativeStart"));
        auto* start = findItem(row, QStringLiteral("startTime"));
        auto* title = findItem(row, QStringLiteral("title"));
        auto* dot = findItem(row, QStringLiteral("calendarDot"));
        auto* video = findItem(row, QStringLiteral("videoIcon"));
        QVERIFY(relative && start && title && dot && video);
        QCOMPARE(title->property("text").toString(), expected.at(i).title);
        QCOMPARE(relative->property("text").toString(), expected.at(i).relative);
        QCOMPARE(relative->property("color").value<QColor>(), expected.at(i).urgency);
        // The start time takes the same urgency colour as the relative text.
        QCOMPARE(start->property("color").value<QColor>(), expected.at(i).urgency);
        QCOMPARE(start->property("text").toString(), MenuBarLogic::startTimeText(e.startDate));
        // The width is the same in all rows, whatever the time says, so the titles begin at the
        // same place.
        QCOMPARE(start->width(), 52.0);
        QCOMPARE(title->property("maximumLineCount").toInt(), 1);
        // Comparing rgba() includes the alpha, so a dot that kept the calendar's transparency
        // would fail here.
        QCOMPARE(dot->property("color").value<QColor>().rgba(), expected.at(i).dot.rgba());
        QCOMPARE(dot->width(), 6.0);
        QCOMPARE(video->isVisible(), expected.at(i).video);
        QCOMPARE(video->property("symbol").toString(), expected.at(i).symbol);
    }
}

void TestMenuBarView::statusDot_data()
{
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<bool>("unanswered");
    QTest::addColumn<QColor>("color");
    // The request for access is held back in this row, so the dot shows the state before any
    // answer: gray, not red.
    QTest::newRow("access not yet answered") << false << true << Theme::tintGray();
    QTest::newRow("connected") << false << false << Theme::tintGreen();
    QTest::newRow("permission denied") << true << false << Theme::tintRed();
}

void TestMenuBarView::statusDot()
{
    QFETCH(bool, refuse);
    QFETCH(bool, unanswered);
    QFETCH(QColor, color);
    StdoutCapture quiet; // the monitor reports a refused source
    start({}, refuse, unanswered);
    QQuickItem* dot = item(QStringLiteral("statusDot"));
    QCOMPARE(dot->property("color").value<QColor>(), color);
    QCOMPARE(dot->width(), 8.0);
    QCOMPARE(dot->height(), 8.0);
    // The held request gets its answer before cleanup() destroys the fixture.
    if (unanswered)
        f->answerAccess(true);
}

// The dot follows the source's status as it changes.
void TestMenuBarView::statusFollowsAccess()
{
    StdoutCapture quiet;
    // The calendar has a meeting, but access is held back. After the refusal below it must not be
    // listed, so the panel shows its empty row.
    start(meetings(1), false, true);
    QQuickItem* dot = item(QStringLiteral("statusDot"));
    QCOMPARE(dot->property("color").value<QColor>(), Theme::tintGray());
    f->answerAccess(false);
    QCOMPARE(dot->property("color").value<QColor>(), Theme::tintRed());
    QVERIFY(item(QStringLiteral("emptyRow"))->isVisible());
}

void TestMenuBarView::redrawsOnNewList()
{
    start(meetings(6));
    QCOMPARE(visibleItems(root(), QStringLiteral("eventRow_")).size(), 5);
    // Writes the calendar again without any meeting; the rows, the overflow label and the empty
    // row all have to follow from the one refresh.
    rewrite({});
    QVERIFY(visibleItems(root(), QStringLiteral("eventRow_")).isEmpty());
    QVERIFY(item(QStringLiteral("emptyRow"))->isVisible());
    QVERIFY(!item(QStringLiteral("overflowLabel"))->isVisible());

    // The relative text follows the state's clock at the next redraw.
    rewrite(meetings(1, 90));
    auto* relative = findItem(root(), QStringLiteral("relativeStart"));
    QCOMPARE(relative->property("text").toString(), QStringLiteral("1h"));
    // The clock moves on by 40 minutes, yet the text keeps "1h": the passing of time alone does
    // not redraw the panel.
    f->advance(40 * 60, 25);
    QCOMPARE(relative->property("text").toString(), QStringLiteral("1h"));
    // This makes the state announce its time, and the row recalculates: 90 - 40 = 50 minutes.
    f->app->touchNow();
    QCOMPARE(relative->property("text").toString(), QStringLiteral("50m"));
}

// Refresh reads the calendars again: a meeting added after start-up shows, one
// removed goes.
void TestMenuBarView::refreshButton()
{
    start(meetings(1));
    QQuickItem* refresh = item(QStringLiteral("refreshButton"));
    QCOMPARE(refresh->property("toolTipText").toString(), QStringLiteral("Refresh events"));
    // Written after the start and without a refresh, so only the click can bring the meeting in.
    // At an hour from now it comes after the first meeting, hence last() below.
    writeCalendar(f->calendar(QStringLiteral("late.ics")), QStringLiteral("Late"),
                  {{QStringLiteral("added"), QStringLiteral("Added later"), kNow.addSecs(3600)}});
    click(refresh);
    // The comparison is repeated until it holds or times out, since the refresh need not be
    // finished when the click returns.
    QTRY_COMPARE(visibleItems(root(), QStringLiteral("eventRow_")).size(), 2);
    QCOMPARE(f->app->upcomingEvents().last().title, QStringLiteral("Added later"));
    // The refresh was the monitor's poll, so the meeting is monitored too.
    QCOMPARE(f->polledTitles().last(), QStringLiteral("Added later"));

    // The removal is checked itself, because with the file still there the row would rightly stay.
    QVERIFY(QFile::remove(f->calendar(QStringLiteral("late.ics"))));
    click(refresh);
    QTRY_COMPARE(visibleItems(root(), QStringLiteral("eventRow_")).size(), 1);
}

void TestMenuBarView::commands()
{
    start(meetings(2));
    QVERIFY(QQuickTest::qWaitForPolish(view.get()));
    // These signals are declared in QML and have no C++ member to point to, so the spies name them
    // as text.
    QSignalSpy settings(root(), SIGNAL(settingsRequested()));
    QSignalSpy quit(root(), SIGNAL(quitRequested()));
    // Attached after the start-up, which fills the list itself. From here on neither button may
    // cause the list to change.
    QSignalSpy refreshed(f->app.get(), &AppState::upcomingEventsChanged);
    QQuickItem* settingsButton = item(QStringLiteral("settingsButton"));
    QQuickItem* quitButton = item(QStringLiteral("quitButton"));
    QCOMPARE(settingsButton->property("text").toString(), QStringLiteral("Settings..."));
    QCOMPARE(quitButton->property("text").toString(), QStringLiteral("Quit"));
    // Full width, Settings above Quit.
    QCOMPARE(settingsButton->width(), 280.0);
    QVERIFY(quitButton->mapToScene({0, 0}).y() > settingsButton->mapToScene({0, 0}).y());

    click(settingsButton);
    QCOMPARE(settings.size(), 1);
    QCOMPARE(quit.size(), 0);
    click(quitButton);
    QCOMPARE(quit.size(), 1);
    QCOMPARE(settings.size(), 1);
    // Lets anything still queued arrive, as a count of zero taken too early would prove nothing.
    QCoreApplication::processEvents();
    QCOMPARE(refreshed.size(), 0);
}

void TestMenuBarView::shortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("quit");
    QTest::newRow("Ctrl+comma") << int(Qt::Key_Comma) << true << false;
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << false << true;
    // A key that is bound to nothing here must trigger neither signal.
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << false << false;
}

void TestMenuBarView::shortcuts()
{
    QFETCH(int, key);
    QFETCH(bool, settings);
    QFETCH(bool, quit);
    start();
    // Shortcuts reach only the active window, so the key is sent once the view has become active.
    view->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    QSignalSpy settingsSpy(root(), SIGNAL(settingsRequested()));
    QSignalSpy quitSpy(root(), SIGNAL(quitRequested()));
    QTest::keyClick(view.get(), Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(settingsSpy.size(), settings ? 1 : 0);
    QCOMPARE(quitSpy.size(), quit ? 1 : 0);
}

void TestMenuBarView::panelWindow()
{
    start();
    // Only the application is needed from start(). Its view is dropped, and the panel below gets
    // an engine of its own.
    view.reset();
    // The engine is declared before the component and the object made from it, so it outlives
    // both.
    QQmlEngine engine;
    tellwick::prepareMenuBarModule(engine);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarPanel.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(f->app.get())}}));
    QVERIFY2(object, qPrintable(component.errorString()));
    // Only borrowed: object owns the window, and the pointer must not be used after
    // object.reset().
    auto* panel = qobject_cast<QQuickWindow*>(object.get());
    QVERIFY(panel);
    QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(panel->width(), 280);

    QSignalSpy settings(panel, SIGNAL(settingsRequested()));
    QSignalSpy quit(panel, SIGNAL(quitRequested()));
    // Needed twice, because the panel hides itself on Settings and has to be shown and activated
    // again for the focus check.
    auto showActive = [&] {
        panel->show();
        panel->requestActivate();
        return QTest::qWaitForWindowActive(panel);
    };

    // The panel grows with its content.
    QVERIFY(showActive());
    // Measured while the calendar is empty, as start() was given no meetings, so three rows must
    // make the panel higher.
    const int emptyHeight = panel->height();
    writeCalendar(f->calendar(QStringLiteral("work.ics")), QStringLiteral("Work"), meetings(3));
    f->refreshedTitles();
    // The new height comes with a later layout pass, hence the wait instead of a direct check.
    QVERIFY(QTest::qWaitFor([&] { return panel->height() > emptyHeight; }));

    QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
    // The panel has to stay active after Quit, for the next shortcut is sent to the same window.
    QCOMPARE(quit.size(), 1);

    // Settings dismisses the panel before the host takes over.
    QTest::keyClick(panel, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(settings.size(), 1);
    QVERIFY(!panel->isVisible());

    // Another window taking the focus hides it.
    QVERIFY(showActive());
    // A plain window is enough to take the focus away. It has to become active first, or the panel
    // would have no reason to hide.
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(QTest::qWaitFor([&] { return !panel->isVisible(); }));
    // Destroys the panel while its engine and component still exist.
    object.reset();
}

QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
