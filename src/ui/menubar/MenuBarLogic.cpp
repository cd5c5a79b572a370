#include "MenuBarLogic.h"

#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>

namespace tellwick {

qint64 MenuBarLogic::wholeMinutesToStart(const QDateTime& start, const QDateTime& now)
{
    // Integer division truncates towards zero, as the row text wants.
    return now.msecsTo(start) / 60000;
}

MenuBarLogic::Urgency MenuBarLogic::urgency(const QDateTime& start, const QDateTime& now)
{
    if (now >= start)
        return Urgency::started;
    return wholeMinutesToStart(start, now) <= 5 ? Urgency::soon : Urgency::later;
}

QString MenuBarLogic::relativeStartText(const QDateTime& start, const QDateTime& now)
{
    const qint64 m = wholeMinutesToStart(start, now);
    if (m < 0)
        return QStringLiteral("now");
    if (m <= 59)
        return QString::number(m) + QLatin1Char('m');
    return QString::number(m / 60) + QLatin1Char('h');
}

QColor MenuBarLogic::urgencyColor(const QDateTime& start, const QDateTime& now)
{
    switch (urgency(start, now)) {
    case Urgency::started:
        return red();
    case Urgency::soon:
        return orange();
    case Urgency::later:
        break;
    }
    return secondary();
}

QString MenuBarLogic::startTimeText(const QDateTime& start)
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Some locales (C among them) put seconds in their short format; the row
    // shows hours and minutes only.
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    format.remove(seconds);
    return locale.toString(start.toLocalTime().time(), format);
}

QColor MenuBarLogic::statusColor(const QString& status)
{
    if (status == QLatin1String("connected"))
        return green();
    if (status == QLatin1String("permissionDenied"))
        return red();
    if (status == QLatin1String("error"))
        return orange();
    // "disconnected", and no status at all.
    return gray();
}

QColor MenuBarLogic::calendarDotColor(const QVariant& calendarColor)
{
    QColor c = calendarColor.value<QColor>();
    if (!calendarColor.isValid() || !c.isValid())
        return blue();
    c.setAlphaF(1.0);
    return c;
}

QVariantList MenuBarLogic::visibleEvents(const QVariantList& events)
{
    return events.mid(0, maxVisibleEvents);
}

QString MenuBarLogic::overflowText(int eventCount)
{
    if (eventCount <= maxVisibleEvents)
        return {};
    return QStringLiteral("+ %1 more").arg(eventCount - maxVisibleEvents);
}

// The usual system tints, readable on light and dark panels alike.
QColor MenuBarLogic::red()
{
    return QColor(0xFF, 0x3B, 0x30);
}
QColor MenuBarLogic::orange()
{
    return QColor(0xFF, 0x95, 0x00);
}
QColor MenuBarLogic::green()
{
    return QColor(0x34, 0xC7, 0x59);
}
QColor MenuBarLogic::gray()
{
    return QColor(0x8E, 0x8E, 0x93);
}
QColor MenuBarLogic::blue()
{
    return QColor(0x00, 0x7A, 0xFF);
}

QColor MenuBarLogic::secondary()
{
    // Secondary text: the text colour half-way to the window colour, so it
    // follows a light or dark palette.
    const QPalette p = QGuiApplication::palette();
    const QColor text = p.color(QPalette::WindowText);
    const QColor window = p.color(QPalette::Window);
    return QColor((text.red() + window.red()) / 2, (text.green() + window.green()) / 2,
                  (text.blue() + window.blue()) / 2);
}

} // namespace tellwick
