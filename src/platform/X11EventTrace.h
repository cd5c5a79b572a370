#pragma once

#include <QAbstractNativeEventFilter>
#include <QLoggingCategory>
#include <QSet>

namespace tellwick::x11 {

// Logs, to `category` at debug level, each X event Qt handles for the watched windows
// (map, reparent, configure, expose, property, client message, focus), with the
// wall-clock instant Qt handles it: where the time from a map request to the first
// frame goes.
class X11EventTrace : public QAbstractNativeEventFilter {
public:
    explicit X11EventTrace(const QLoggingCategory& category);
    ~X11EventTrace() override;
    X11EventTrace(const X11EventTrace&) = delete;
    X11EventTrace& operator=(const X11EventTrace&) = delete;

    void watch(quint32 window) { m_windows.insert(window); }
    void clear() { m_windows.clear(); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    const QLoggingCategory& m_category;
    QSet<quint32> m_windows;
};

} // namespace tellwick::x11
