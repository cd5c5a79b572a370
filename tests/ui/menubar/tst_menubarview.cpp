#include "TestAppState.h"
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

using tellwick::MenuBarLogic;
using tellwick::Theme;

namespace {

// Visible items whose objectName starts with the prefix, in visual-tree order
// (a Repeater's rows are children of its parent item, not of the Repeater).
void collectVisible(QQuickItem* item, const QString& prefix, QList<QQuickItem*>& found)
{
    const auto children = item->childItems();
    for (QQuickItem* child : children) {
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

} // namespace

class TestMenuBarView : public QObject {
    Q_OBJECT

private:
    TestAppState state;
    std::unique_ptr<QQuickView> view;

    QQuickItem* root() const { return view->rootObject(); }
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* found = findItem(root(), name);
        if (!found)
            qWarning("no item named %s", qPrintable(name));
        return found;
    }
    void click(QQuickItem* target)
    {
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void init();
    void cleanup();

    void rows_data();
    void rows();
    void emptyState();
    void rowContents();
    void statusDot_data();
    void statusDot();
    void redrawsOnNewList();
    void refreshButton();
    void commands();
    void shortcuts_data();
    void shortcuts();
    void panelWindow();
};

void TestMenuBarView::init()
{
    state.setEvents({});
    state.setStatus({});
    state.refreshCount = 0;
    view = std::make_unique<QQuickView>();
    tellwick::prepareMenuBarModule(*view->engine());
    view->setInitialProperties({{QStringLiteral("appState"), QVariant::fromValue(&state)}});
    view->setResizeMode(QQuickView::SizeViewToRootObject);
    view->setSource(QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarView.qml")));
    QVERIFY2(view->status() == QQuickView::Ready,
             qPrintable(view->errors().isEmpty() ? QString() : view->errors().first().toString()));
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QCOMPARE(root()->width(), 280.0);
}

void TestMenuBarView::cleanup()
{
    view.reset();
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
    const QVariantList events = state.makeEvents(count);
    state.setEvents(events);
    QVERIFY(QQuickTest::qWaitForPolish(view.get()));

    const QList<QQuickItem*> shown = visibleItems(root(), QStringLiteral("eventRow_"));
    QCOMPARE(shown.size(), rows);
    // The first events, in list order, top to bottom.
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(shown.at(i)->objectName(),
                 QStringLiteral("eventRow_") + events.at(i).toMap().value("id").toString());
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
    QQuickItem* empty = item(QStringLiteral("emptyRow"));
    QVERIFY(empty->isVisible());
    QVERIFY(visibleItems(root(), QStringLiteral("eventRow_")).isEmpty());
    QVERIFY(!item(QStringLiteral("overflowLabel"))->isVisible());
    bool hasText = false;
    for (QObject* child : empty->children())
        hasText |= child->property("text").toString() == QLatin1String("No upcoming events");
    QVERIFY(hasText);
}

void TestMenuBarView::rowContents()
{
    QVariantList events = state.makeEvents(3);
    // started 2 minutes ago; in 3 minutes, no link; in 90 minutes, no colour.
    auto set = [&](int i, int minutes) {
        QVariantMap e = events[i].toMap();
        e["startDate"] = state.now.addSecs(60 * minutes);
        events[i] = e;
    };
    set(0, -2);
    set(1, 3);
    set(2, 90);
    QVariantMap third = events[2].toMap();
    third["calendarColor"] = QVariant();
    third["hasMeetingURL"] = true;
    events[2] = third;
    QVariantMap first = events[0].toMap();
    first["calendarColor"] = QVariant::fromValue(QColor(0xAF, 0x52, 0xDE, 0x40));
    events[0] = first;
    state.setEvents(events);
    QVERIFY(QQuickTest::qWaitForPolish(view.get()));

    struct Expected {
        QString relative;
        QColor urgency;
        QColor dot;
        bool video;
    };
    const QList<Expected> expected{
        {"now", Theme::tintRed(), QColor(0xAF, 0x52, 0xDE), true},
        {"3m", Theme::tintOrange(), Theme::tintBlue(), false},
        {"1h", Theme::secondaryText(), Theme::tintBlue(), true},
    };
    const QList<QQuickItem*> shown = visibleItems(root(), QStringLiteral("eventRow_"));
    QCOMPARE(shown.size(), expected.size());
    for (int i = 0; i < shown.size(); ++i) {
        QQuickItem* row = shown.at(i);
        const QVariantMap e = events.at(i).toMap();
        auto* relative = findItem(row, QStringLiteral("relativeStart"));
        auto* start = findItem(row, QStringLiteral("startTime"));
        auto* title = findItem(row, QStringLiteral("title"));
        auto* dot = findItem(row, QStringLiteral("calendarDot"));
        auto* video = findItem(row, QStringLiteral("videoIcon"));
        QVERIFY(relative && start && title && dot && video);
        QCOMPARE(relative->property("text").toString(), expected.at(i).relative);
        QCOMPARE(relative->property("color").value<QColor>(), expected.at(i).urgency);
        QCOMPARE(start->property("color").value<QColor>(), expected.at(i).urgency);
        QCOMPARE(start->property("text").toString(),
                 MenuBarLogic::startTimeText(e.value("startDate").toDateTime()));
        QCOMPARE(start->width(), 52.0);
        QCOMPARE(title->property("text").toString(), e.value("title").toString());
        QCOMPARE(title->property("maximumLineCount").toInt(), 1);
        QCOMPARE(dot->property("color").value<QColor>(), expected.at(i).dot);
        QCOMPARE(dot->width(), 6.0);
        QCOMPARE(video->isVisible(), expected.at(i).video);
    }
}

void TestMenuBarView::statusDot_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("color");
    QTest::newRow("no status") << "" << Theme::tintGray();
    QTest::newRow("disconnected") << "disconnected" << Theme::tintGray();
    QTest::newRow("connected") << "connected" << Theme::tintGreen();
    QTest::newRow("permission denied") << "permissionDenied" << Theme::tintRed();
    QTest::newRow("error") << "error" << Theme::tintOrange();
}

void TestMenuBarView::statusDot()
{
    QFETCH(QString, status);
    QFETCH(QColor, color);
    state.setStatus(status);
    QQuickItem* dot = item(QStringLiteral("statusDot"));
    QCOMPARE(dot->property("color").value<QColor>(), color);
    QCOMPARE(dot->width(), 8.0);
    QCOMPARE(dot->height(), 8.0);
}

void TestMenuBarView::redrawsOnNewList()
{
    state.setEvents(state.makeEvents(6));
    QCOMPARE(visibleItems(root(), QStringLiteral("eventRow_")).size(), 5);
    state.setEvents({});
    QVERIFY(visibleItems(root(), QStringLiteral("eventRow_")).isEmpty());
    QVERIFY(item(QStringLiteral("emptyRow"))->isVisible());
    QVERIFY(!item(QStringLiteral("overflowLabel"))->isVisible());

    // The relative text follows the state's clock at the next redraw.
    state.setEvents(state.makeEvents(1, 3));
    auto* relative = findItem(root(), QStringLiteral("relativeStart"));
    QCOMPARE(relative->property("text").toString(), QStringLiteral("3m"));
    state.now = state.now.addSecs(4 * 60);
    Q_EMIT state.nowChanged();
    QCOMPARE(relative->property("text").toString(), QStringLiteral("now"));
}

void TestMenuBarView::refreshButton()
{
    QQuickItem* refresh = item(QStringLiteral("refreshButton"));
    QCOMPARE(refresh->property("toolTipText").toString(), QStringLiteral("Refresh events"));
    click(refresh);
    QCOMPARE(state.refreshCount, 1);
    click(refresh);
    QCOMPARE(state.refreshCount, 2);
}

void TestMenuBarView::commands()
{
    state.setEvents(state.makeEvents(2));
    QVERIFY(QQuickTest::qWaitForPolish(view.get()));
    QSignalSpy settings(root(), SIGNAL(settingsRequested()));
    QSignalSpy quit(root(), SIGNAL(quitRequested()));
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
    QCOMPARE(state.refreshCount, 0);
}

void TestMenuBarView::shortcuts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<bool>("quit");
    QTest::newRow("Ctrl+comma") << int(Qt::Key_Comma) << true << false;
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << false << true;
    QTest::newRow("Ctrl+W") << int(Qt::Key_W) << false << false;
}

void TestMenuBarView::shortcuts()
{
    QFETCH(int, key);
    QFETCH(bool, settings);
    QFETCH(bool, quit);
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
    view.reset();
    QQmlEngine engine;
    tellwick::prepareMenuBarModule(engine);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarPanel.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("appState"), QVariant::fromValue(&state)}}));
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* panel = qobject_cast<QQuickWindow*>(object.get());
    QVERIFY(panel);
    QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(panel->width(), 280);

    QSignalSpy settings(panel, SIGNAL(settingsRequested()));
    QSignalSpy quit(panel, SIGNAL(quitRequested()));
    auto showActive = [&] {
        panel->show();
        panel->requestActivate();
        return QTest::qWaitForWindowActive(panel);
    };

    // The panel grows with its content.
    QVERIFY(showActive());
    const int emptyHeight = panel->height();
    state.setEvents(state.makeEvents(3));
    QVERIFY(QTest::qWaitFor([&] { return panel->height() > emptyHeight; }));

    QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quit.size(), 1);

    // Settings dismisses the panel before the host takes over.
    QTest::keyClick(panel, Qt::Key_Comma, Qt::ControlModifier);
    QCOMPARE(settings.size(), 1);
    QVERIFY(!panel->isVisible());

    // Another window taking the focus hides it.
    QVERIFY(showActive());
    QWindow other;
    other.resize(100, 100);
    other.show();
    other.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(QTest::qWaitFor([&] { return !panel->isVisible(); }));
}

QTEST_MAIN(TestMenuBarView)
#include "tst_menubarview.moc"
