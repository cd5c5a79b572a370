#include "FullscreenAlertView.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

namespace tellwick {

namespace {

// Whole seconds from `from` to `to`, truncated toward zero.
qint64 wholeSeconds(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 1000;
}

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

std::pair<QColor, QColor> gradientColors(AlertColorScheme scheme)
{
    switch (scheme) {
    case AlertColorScheme::purple:
        return {rgb(0.10, 0.10, 0.20), rgb(0.15, 0.10, 0.25)};
    case AlertColorScheme::dark:
        return {rgb(0.05, 0.05, 0.08), rgb(0.10, 0.10, 0.12)};
    case AlertColorScheme::blue:
        return {rgb(0.05, 0.10, 0.20), rgb(0.10, 0.15, 0.30)};
    case AlertColorScheme::red:
        return {rgb(0.20, 0.05, 0.08), rgb(0.25, 0.08, 0.10)};
    case AlertColorScheme::green:
        return {rgb(0.05, 0.15, 0.10), rgb(0.08, 0.20, 0.12)};
    case AlertColorScheme::orange:
        return {rgb(0.20, 0.10, 0.05), rgb(0.25, 0.12, 0.05)};
    }
    return {rgb(0.10, 0.10, 0.20), rgb(0.15, 0.10, 0.25)};
}

QString FullscreenAlertView::countdownText(const QDateTime& startDate, const QDateTime& currentTime)
{
    const qint64 t = wholeSeconds(currentTime, startDate);
    if (t > 0)
        return QString::asprintf("%lld:%02lld", t / 60, t % 60);
    if (t == 0)
        return QStringLiteral("Starting now!");
    const qint64 s = -t;
    return QString::asprintf("Started %lld:%02lld ago", s / 60, s % 60);
}

QList<FullscreenAlertView::SnoozeOption>
FullscreenAlertView::snoozeOptions(SnoozeStyle style, const QDateTime& startDate,
                                   const QDateTime& currentTime, const QLocale& locale)
{
    QList<SnoozeOption> options;
    if (style == SnoozeStyle::absolute) {
        for (int m : {15, 10, 5, 3, 2, 1}) {
            const QDateTime reminder = startDate.addSecs(-60 * m);
            const qint64 s = wholeSeconds(currentTime, reminder);
            if (s < 45)
                continue;
            const int minutes = s < 60 ? 1 : int((s + 30) / 60);
            options.append({minutes, shortTime(reminder, locale)});
        }
    } else {
        for (int m : {1, 2, 5, 10, 15}) {
            const qint64 s = wholeSeconds(currentTime.addSecs(60 * m), startDate);
            if (s < 45)
                continue;
            options.append({m, QString::number(m) + QStringLiteral(" min")});
        }
    }
    if (options.size() > 4)
        options.resize(4);
    return options;
}

bool FullscreenAlertView::offersRemindAtStart(const QDateTime& startDate,
                                              const QDateTime& currentTime)
{
    if (!(currentTime < startDate))
        return false;
    const qint64 t = wholeSeconds(currentTime, startDate);
    return t / 60 > 0 || t % 60 >= 1;
}

FullscreenAlertView::MeetingService FullscreenAlertView::meetingService(MeetingType type)
{
    switch (type) {
    case MeetingType::zoom:
        return {QStringLiteral("video.fill"), QStringLiteral("Zoom")};
    case MeetingType::teams:
        return {QStringLiteral("person.3.fill"), QStringLiteral("Microsoft Teams")};
    case MeetingType::googleMeet:
        return {QStringLiteral("video.circle.fill"), QStringLiteral("Google Meet")};
    case MeetingType::webex:
        return {QStringLiteral("video.badge.checkmark"), QStringLiteral("Webex")};
    case MeetingType::other:
        break;
    }
    return {QStringLiteral("link"), QStringLiteral("Meeting")};
}

QString FullscreenAlertView::startTimeText(const QDateTime& startDate, const QDateTime& now,
                                           const QLocale& locale)
{
    const QString prefix =
        now < startDate ? QStringLiteral("Starts at ") : QStringLiteral("Started at ");
    return prefix + shortTime(startDate, locale);
}

QString FullscreenAlertView::countdownLabel(const QDateTime& startDate,
                                            const QDateTime& currentTime)
{
    return currentTime < startDate ? QStringLiteral("Starts in")
                                   : QStringLiteral("Meeting Started");
}

QString FullscreenAlertView::snoozeHeading(SnoozeStyle style)
{
    return style == SnoozeStyle::absolute ? QStringLiteral("Remind me at:")
                                          : QStringLiteral("Remind me in:");
}

QString FullscreenAlertView::shortTime(const QDateTime& instant, const QLocale& locale)
{
    // Some locales (C among them) put seconds into their short format; the alert's
    // times are hours and minutes, as on the tray panel.
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(instant.toLocalTime().time(), format);
}

QString FullscreenAlertView::plainTextNotes(const QString& notes)
{
    // Markup anywhere (web calendars start with plain text and add <br> later), but
    // only known elements: "<https://...>" in a plain invitation is not a tag.
    static const QRegularExpression element(
        QStringLiteral("<(?:!doctype|/?(?:html|head|body|meta|style|div|p|br|span|font|b|i|u|"
                       "strong|em|a|ul|ol|li|table|tbody|tr|td|th|h[1-6]|hr|pre|img|blockquote|"
                       "center|small|sup|sub)\\b)[^<>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    // Notes can be megabytes (mail threads, inline images); this runs as the alert opens
    // and only the start is ever read there.
    QString text = notes.left(maximumNotesInput);
    if (element.match(text).hasMatch()) {
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
        text.remove(QChar::ObjectReplacementCharacter); // images
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::Nbsp, u' ');
    static const QRegularExpression trailingSpace(QStringLiteral("[ \\t]+\n"));
    static const QRegularExpression blankLines(QStringLiteral("\n{3,}"));
    text.replace(trailingSpace, QStringLiteral("\n"));
    text.replace(blankLines, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (text.size() > maximumNotesText || notes.size() > maximumNotesInput) {
        text.truncate(maximumNotesText);
        text += QChar(0x2026);
    }
    return text;
}

FullscreenAlertModel::FullscreenAlertModel(QObject* parent) : QObject(parent) {}

void FullscreenAlertModel::setEvent(const QVariant& event)
{
    m_event = event.value<CalendarEvent>();
    updateNotesText();
    Q_EMIT inputChanged();
}

void FullscreenAlertModel::updateNotesText()
{
    // Converted only when shown: notes are off by default and can be large.
    m_notesText = m_showEventNotes
                      ? FullscreenAlertView::plainTextNotes(m_event.notes.value_or(QString()))
                      : QString();
}

void FullscreenAlertModel::setShowJoinButton(bool show)
{
    if (show == m_showJoinButton)
        return;
    m_showJoinButton = show;
    Q_EMIT inputChanged();
}

void FullscreenAlertModel::setShowEventNotes(bool show)
{
    if (show == m_showEventNotes)
        return;
    m_showEventNotes = show;
    updateNotesText();
    Q_EMIT inputChanged();
}

void FullscreenAlertModel::setCurrentTime(const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    if (utc == m_currentTime)
        return;
    m_currentTime = utc;
    Q_EMIT inputChanged();
}

void FullscreenAlertModel::setSnoozeStyle(int style)
{
    const SnoozeStyle next =
        style == int(SnoozeStyle::absolute) ? SnoozeStyle::absolute : SnoozeStyle::relative;
    if (next == m_style)
        return;
    m_style = next;
    Q_EMIT inputChanged();
}

void FullscreenAlertModel::setAlertColorScheme(int scheme)
{
    // An unknown number falls back to the default theme.
    const AlertColorScheme next = scheme >= 0 && scheme <= int(AlertColorScheme::orange)
                                      ? AlertColorScheme(AlertColorScheme::Value(scheme))
                                      : AlertColorScheme(AlertColorScheme::purple);
    if (next == m_scheme)
        return;
    m_scheme = next;
    Q_EMIT inputChanged();
}

QString FullscreenAlertModel::startTimeText() const
{
    return FullscreenAlertView::startTimeText(m_event.startDate, m_currentTime);
}

bool FullscreenAlertModel::beforeStart() const
{
    return m_currentTime < m_event.startDate;
}

QString FullscreenAlertModel::countdownLabel() const
{
    return FullscreenAlertView::countdownLabel(m_event.startDate, m_currentTime);
}

QString FullscreenAlertModel::countdownText() const
{
    return FullscreenAlertView::countdownText(m_event.startDate, m_currentTime);
}

bool FullscreenAlertModel::hasLocation() const
{
    return m_event.location.has_value() && !m_event.location->isEmpty();
}

QString FullscreenAlertModel::serviceSymbol() const
{
    return m_event.meetingType ? FullscreenAlertView::meetingService(*m_event.meetingType).symbol
                               : QString();
}

QString FullscreenAlertModel::serviceName() const
{
    return m_event.meetingType ? FullscreenAlertView::meetingService(*m_event.meetingType).name
                               : QString();
}

QString FullscreenAlertModel::snoozeHeading() const
{
    return FullscreenAlertView::snoozeHeading(m_style);
}

QVariantList FullscreenAlertModel::snoozeOptions() const
{
    QVariantList list;
    for (const auto& option :
         FullscreenAlertView::snoozeOptions(m_style, m_event.startDate, m_currentTime))
        list.append(QVariantMap{{QStringLiteral("minutes"), option.minutes},
                                {QStringLiteral("label"), option.label}});
    return list;
}

bool FullscreenAlertModel::offersRemindAtStart() const
{
    return FullscreenAlertView::offersRemindAtStart(m_event.startDate, m_currentTime);
}

QString FullscreenAlertModel::clockText() const
{
    return FullscreenAlertView::shortTime(m_currentTime);
}

} // namespace tellwick
