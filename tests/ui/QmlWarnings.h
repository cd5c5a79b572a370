#pragma once

// Every warning QML or JavaScript gives while a view test runs: a binding that throws, a
// call to something that is not a function, an unknown property. Such a fault passes
// every check of the object tree and only shows as one line on standard error, so view
// tests install this and fail on any line caught (see QmlWarnings::verifyNone).
#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace QmlWarnings {

struct State {
    QMutex mutex;
    QStringList caught;
    QtMessageHandler previous = nullptr;
};

inline State& state()
{
    static State s;
    return s;
}

inline bool isFromQml(const QMessageLogContext& context, const QString& message)
{
    const QByteArray category(context.category ? context.category : "");
    return category == "qml" || category == "js" || category.startsWith("qt.qml") ||
           message.contains(QLatin1String(".qml"));
}

inline void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && isFromQml(context, message)) {
        const QMutexLocker lock(&state().mutex);
        state().caught << message;
    }
    if (state().previous)
        state().previous(type, context, message);
}

// Once per test program, before the first view is made.
inline void install()
{
    state().previous = qInstallMessageHandler(handler);
}

// The lines caught since the last call.
inline QStringList take()
{
    const QMutexLocker lock(&state().mutex);
    QStringList caught;
    caught.swap(state().caught);
    return caught;
}

} // namespace QmlWarnings

// In a test function or its cleanup(): fails it on any line caught since the last check.
#define QML_VERIFY_NO_WARNINGS()                                                                   \
    do {                                                                                           \
        const QStringList caughtQmlWarnings = QmlWarnings::take();                                 \
        QVERIFY2(caughtQmlWarnings.isEmpty(),                                                      \
                 qPrintable(QStringLiteral("QML warnings:\n") +                                    \
                            caughtQmlWarnings.join(QLatin1Char('\n'))));                           \
    } while (false)
