#include "MenuBarLogic.h"

#include "common/Theme.h"

#include <QLocale>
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
        return Theme::tintRed();
    case Urgency::soon:
        return Theme::tintOrange();
    case Urgency::later:
        break;
    }
    return Theme::secondaryText();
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

QColor MenuBarLogic::statusColor(ProviderStatusCases::Value status)
{
    switch (status) {
    case ProviderStatus::connected:
        return Theme::tintGreen();
    case ProviderStatus::permissionDenied:
        return Theme::tintRed();
    case ProviderStatus::error:
        return Theme::tintOrange();
    case ProviderStatus::disconnected:
        break;
    }
    return Theme::tintGray();
}

QColor MenuBarLogic::calendarDotColor(const QColor& calendarColor)
{
    if (!calendarColor.isValid())
        return Theme::tintBlue();
    QColor c = calendarColor;
    c.setAlphaF(1.0);
    return c;
}

QString MenuBarLogic::overflowText(int eventCount)
{
    if (eventCount <= maxVisibleEvents)
        return {};
    return QStringLiteral("+ %1 more").arg(eventCount - maxVisibleEvents);
}

} // namespace tellwick
