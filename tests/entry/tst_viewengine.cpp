// The views' engine as the program runs it, the process's only QML engine: each release
// also clears Qt's registrations of the QML types, and the next engine registers them
// again, so the alert's view loads and draws after every release as it did first, and the
// panel and the Settings window load as well.
#include "alert/AlertModule.h"
#include "entry/ViewEngine.h"
#include "menubar/MenuBarModule.h"
#include "monitor/AlertSession.h"
#include "platform/ManualClock.h"
#include "settings/SettingsModule.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqml.h>

#include <memory>

using namespace tellwick;

namespace {

const QDateTime kStart(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// A window showing the alert's view for `event`, made on `engine` as the alerts make it;
// null with a failure recorded when the view does not load.
QQuickWindow* alertWindow(QQmlEngine& engine, const CalendarEvent& event, const QDateTime& now)
{
    QQmlComponent component(&engine, fullscreenAlertViewUrl());
    if (!component.isReady()) {
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return nullptr;
    }
    auto window = std::make_unique<QQuickWindow>();
    window->resize(1280, 800);
    auto* session = new AlertSession(event, AlertAppearance{}, now, window.get());
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("session"), QVariant::fromValue<QObject*>(session)}});
    auto* item = qobject_cast<QQuickItem*>(root);
    if (!item) {
        delete root;
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return nullptr;
    }
    item->setParent(window.get());
    item->setParentItem(window->contentItem());
    return window.release();
}

// The meeting's title as the view shows it.
QString shownTitle(const QQuickWindow& window)
{
    const auto* title = window.findChild<QQuickItem*>(QStringLiteral("titleText"));
    return title && title->isVisible() ? title->property("text").toString() : QString();
}

} // namespace

class TestViewEngine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void alertViewComesBackAfterEachRelease();
};

void TestViewEngine::alertViewComesBackAfterEachRelease()
{
    ManualClock clock(kStart);
    ViewEngine views(clock, [](QQmlEngine& engine) {
        prepareAlertModule(engine);
        prepareMenuBarModule(engine);
        prepareSettingsModule(engine);
    });
    views.setClearsTypeRegistrations(true);
    QSignalSpy released(&views, &ViewEngine::released);
    CalendarEvent event;
    event.id = QStringLiteral("sync");
    event.title = QStringLiteral("Weekly sync");
    event.startDate = kStart.addSecs(3 * 60);
    event.endDate = kStart.addSecs(33 * 60);

    for (int round = 1; round <= 3; ++round) {
        QPointer<QQmlEngine> engine = &views.engine();
        QPointer<QQuickWindow> window = alertWindow(*engine, event, clock.now());
        QVERIFY(window);
        views.adopt(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        QVERIFY(!window->grabWindow().isNull());
        QCOMPARE(shownTitle(*window), event.title);
        QVERIFY(qmlTypeId("QtQuick", 2, 0, "Item") >= 0);
        // The panel and the Settings window find every type they name on this engine too.
        for (const char* url : {"qrc:/Tellwick/MenuBar/MenuBarPanel.qml",
                                "qrc:/Tellwick/Settings/SettingsWindow.qml"}) {
            QQmlComponent other(engine, QUrl(QLatin1String(url)));
            QVERIFY2(other.isReady(), qPrintable(other.errorString()));
        }

        window->hide();
        clock.advance(ViewEngine::releaseDelaySeconds + 1);
        QCOMPARE(released.size(), round);
        QVERIFY(!window);
        QVERIFY(!engine);
        QVERIFY(!views.hasEngine());
        // Nothing of the views is registered until the next engine.
        QCOMPARE(qmlTypeId("QtQuick", 2, 0, "Item"), -1);
        clock.advance(ViewEngine::settleSeconds);
    }
}

QTEST_MAIN(TestViewEngine)
#include "tst_viewengine.moc"
