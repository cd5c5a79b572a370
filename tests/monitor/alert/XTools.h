#pragma once
// Reading the X desktop with the X tools (xprop, xwininfo, xdotool), rather than asking Qt
// what it believes.
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWindow>

namespace xtools {

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kSlowServiceWaitMs) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString hexId(quint64 id)
{
    return QStringLiteral("0x%1").arg(id, 0, 16);
}

inline QString hexId(const QWindow& window)
{
    return hexId(quint64(window.winId()));
}

// Client windows from bottom to top, as the window manager stacks them.
inline QStringList stacking()
{
    const QString out = run("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    QStringList ids;
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    for (auto it = hex.globalMatch(out.section(u'#', 1)); it.hasNext();)
        ids << hexId(it.next().captured().toULongLong(nullptr, 16));
    return ids;
}

inline QString topmost()
{
    const QStringList ids = stacking();
    return ids.isEmpty() ? QString() : ids.last();
}

inline QString activeWindow()
{
    const QString out = run("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-f]+"));
    const auto m = hex.match(out);
    return m.hasMatch() ? hexId(m.captured().toULongLong(nullptr, 16)) : QString();
}

inline int infoValue(const QString& xwininfo, const QString& key)
{
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(":\\s+(-?\\d+)"));
    const auto m = re.match(xwininfo);
    return m.hasMatch() ? m.captured(1).toInt() : -99999;
}

// Where the X server has the window, in root coordinates.
inline QRect frame(const QString& id)
{
    const QString info = run("xwininfo", {"-id", id});
    return QRect(infoValue(info, "Absolute upper-left X"), infoValue(info, "Absolute upper-left Y"),
                 infoValue(info, "Width"), infoValue(info, "Height"));
}

} // namespace xtools
