/*
 * Hosts the alert view for tests: prepare() compiles the QML once, then each test calls show()
 * and, when done, close(). A view reads its session through a plain pointer, so the session has to
 * outlive the window that owns the view. The checks inside these helpers return only from the
 * helper, so a caller carries on after a failure.
 */
#pragma once

// The real alert view, built from its QML module and shown in an offscreen
// 1920 × 1080 window, for the view tests.
#include "alert/AlertModule.h"
#include "monitor/AlertSession.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace alerttest {

// Searches depth first and returns the first match, following visual children rather than QObject
// children. A null root gives null, so lookups before show() or after close() find nothing.
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

class AlertViewHost {
public:
    // Call from initTestCase: compiles the view once.
    void prepare()
    {
        tellwick::prepareAlertModule(m_engine);
        m_component =
            std::make_unique<QQmlComponent>(&m_engine, tellwick::fullscreenAlertViewUrl());
        QVERIFY2(m_component->isReady(), qPrintable(m_component->errorString()));
    }

    // Builds the view over a session for `event` and shows it, animations off.
    void show(const tellwick::CalendarEvent& event, const tellwick::AlertAppearance& appearance,
              const QDateTime& now)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1920, 1080);
        m_session = std::make_unique<tellwick::AlertSession>(event, appearance, now);
        // Initial properties are set before creation completes, so the view's bindings never run
        // without a session.
        QObject* object = m_component->createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue<QObject*>(m_session.get())},
             {QStringLiteral("animationsEnabled"), false}});
        QVERIFY2(object, qPrintable(m_component->errorString()));
        m_view = qobject_cast<QQuickItem*>(object);
        QVERIFY(m_view);
        // Two parents are needed: the QObject parent owns and deletes the view, the item parent
        // puts it in the window's scene.
        m_view->setParent(m_window.get());
        m_view->setParentItem(m_window->contentItem());
        m_view->setSize(QSizeF(1920, 1080));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Call from cleanup.
    void close()
    {
        // Window before session: resetting the window deletes the view, which still points at the
        // session.
        m_view = nullptr;
        m_window.reset();
        m_session.reset();
    }

    QQuickItem* view() const { return m_view; }
    tellwick::AlertSession* session() const { return m_session.get(); }
    QQuickWindow* window() const { return m_window.get(); }
    QQuickItem* item(const QString& name) const { return findItem(m_view, name); }
    bool shown(const QString& name) const
    {
        // isVisible() is also false when an ancestor is hidden.
        QQuickItem* i = item(name);
        return i && i->isVisible();
    }

private:
    // Members are destroyed from the last to the first, so the window and its view go before the
    // session, the component and the engine.
    QQmlEngine m_engine;
    std::unique_ptr<QQmlComponent> m_component;
    std::unique_ptr<tellwick::AlertSession> m_session;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem* m_view = nullptr;
};

} // namespace alerttest
