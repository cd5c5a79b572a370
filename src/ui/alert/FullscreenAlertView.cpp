/*
 * Turns an alert session's event and clock into the texts, flags and snooze choices a QML view
 * binds to. The static functions of FullscreenAlertView take times, style and locale as arguments,
 * while FullscreenAlertModel feeds them from its session and signals when to read again. A change
 * of the session's time runs update(), which settles the snooze choices before announcing the
 * other values. Notes are the exception: they are converted once, in setSession(), and kept. Key
 * presses go the other way, through answerKey() into the session.
 */
#include "FullscreenAlertView.h"

#include "common/Symbols.h"
#include "model/ClockTime.h"

#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>
#include <utility>

namespace tellwick {

namespace {

// Whole seconds from `from` to `to`, truncated toward zero.
qint64 wholeSeconds(const QDateTime& from, const QDateTime& to)
{
    return from.msecsTo(to) / 1000;
}

} // namespace

QString FullscreenAlertView::countdownText(const QDateTime& startDate, const QDateTime& currentTime)
{
    // Truncation makes zero cover the last and the first second around the start: from 999 ms
    // before to 999 ms after, the text is "Starting now!". 125 s before gives "2:05", and 61 s
    // after gives "Started 1:01 ago". Minutes are not folded into hours.
    const qint64 t = wholeSeconds(currentTime, startDate);
    if (t > 0)
        return QString::asprintf("%lld:%02lld", t / 60, t % 60);
    if (t == 0)
        return QStringLiteral("Starting now!");
    const qint64 s = -t;
    return QString::asprintf("Started %lld:%02lld ago", s / 60, s % 60);
}

// Both styles drop a choice whose margin is under 45 seconds, so once the meeting has started the
// list is empty. The absolute style measures that margin from now to the reminder, the relative
// one from the end of the snooze to the start.
QList<FullscreenAlertView::SnoozeOption>
FullscreenAlertView::snoozeOptions(SnoozeStyle style, const QDateTime& startDate,
                                   const QDateTime& currentTime, const QLocale& locale,
                                   std::optional<int> defaultMinutes)
{
    QList<SnoozeOption> options;
    if (style == SnoozeStyle::absolute) {
        // Here m is the lead before the start, so counting down lists the earliest reminder first.
        for (int m : {15, 10, 5, 3, 2, 1}) {
            const QDateTime reminder = startDate.addSecs(-60 * m);
            const qint64 s = wholeSeconds(currentTime, reminder);
            if (s < 45)
                continue;
            // The snooze is a delay from now, not the lead m, rounded to the nearest minute. With
            // the start 10 min 20 s away, m = 5 leaves 320 s and gives 5, while m = 3 leaves 440 s
            // and gives 7. The label still shows the reminder's exact instant.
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
    // The fifth choice goes: one minute before the start in the absolute style, 15 minutes in the
    // relative one.
    if (options.size() > 4)
        options.resize(4);
    const auto isDefault = [&defaultMinutes](const SnoozeOption& o) {
        return defaultMinutes && o.minutes == *defaultMinutes;
    };
    // Runs after the cut to four, so a default that was just cut comes back: with the start 20
    // minutes away and a default of 15, the list 1, 2, 5, 10 becomes 1, 2, 5, 15. The 45-second
    // test is not applied to this choice, so it may reach past the start.
    if (style == SnoozeStyle::relative && currentTime < startDate && defaultMinutes &&
        *defaultMinutes > 0 && std::none_of(options.cbegin(), options.cend(), isDefault)) {
        // The user's own length stays on offer, in order, in place of the last one.
        if (options.size() == 4)
            options.removeLast();
        const SnoozeOption own{*defaultMinutes,
                               QString::number(*defaultMinutes) + QStringLiteral(" min")};
        // Looked up only after removeLast(), since changing the list invalidates its iterators.
        const auto at = std::find_if(options.begin(), options.end(),
                                     [&own](const auto& o) { return o.minutes > own.minutes; });
        options.insert(at, own);
    }
    for (SnoozeOption& o : options)
        o.emphasized = isDefault(o);
    return options;
}

bool FullscreenAlertView::offersRemindAtStart(const QDateTime& startDate,
                                              const QDateTime& currentTime)
{
    if (!(currentTime < startDate))
        return false;
    // Under one whole second before the start this is 0 and nothing is offered, in step with
    // countdownText() already saying "Starting now!".
    const qint64 t = wholeSeconds(currentTime, startDate);
    return t / 60 > 0 || t % 60 >= 1;
}

FullscreenAlertView::MeetingService FullscreenAlertView::meetingService(MeetingType type)
{
    return {Symbols::forMeetingService(type), type.rawValue()};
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

QString FullscreenAlertView::waitingText(const QStringList& waitingTitles)
{
    if (waitingTitles.isEmpty())
        return {};
    if (waitingTitles.size() == 1)
        return QStringLiteral("1 more meeting starting: ") + waitingTitles.first();
    return QStringLiteral("%1 more meetings starting").arg(waitingTitles.size());
}

QString FullscreenAlertView::shortTime(const QDateTime& instant, const QLocale& locale)
{
    return shortClockTime(instant, locale);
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
    // Text without a known element skips the HTML parser, which would otherwise swallow angle
    // brackets and fold line breaks.
    if (element.match(text).hasMatch()) {
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
        text.remove(QChar::ObjectReplacementCharacter); // images
    }
    // Pairs must go before single carriage returns, or each Windows line end would become two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    // Done before the trailing-space step, so that lines holding only non-breaking spaces count as
    // blank too.
    text.replace(QChar::Nbsp, u' ');
    static const QRegularExpression trailingSpace(QStringLiteral("[ \\t]+\n"));
    static const QRegularExpression blankLines(QStringLiteral("\n{3,}"));
    // Must precede the blank-line step: "\n \n \n" first becomes three bare line breaks, and only
    // then can they shrink to two, which is one blank line.
    text.replace(trailingSpace, QStringLiteral("\n"));
    text.replace(blankLines, QStringLiteral("\n\n"));
    text = text.trimmed();
    // The second test marks notes whose input was cut even when the remaining text is short;
    // truncate() then changes nothing and just the ellipsis is added.
    if (text.size() > maximumNotesText || notes.size() > maximumNotesInput) {
        text.truncate(maximumNotesText);
        text += QChar(0x2026);
    }
    return text;
}

SnoozeChoice::SnoozeChoice(FullscreenAlertView::SnoozeOption option, AlertSession* session,
                           QObject* parent)
    : QObject(parent), m_option(std::move(option)), m_session(session)
{
}

FullscreenAlertModel::FullscreenAlertModel(QObject* parent) : QObject(parent) {}

// Setting the same session again does nothing, so the notes are not converted a second time. Null
// is allowed and leaves the model with empty notes and no choices.
void FullscreenAlertModel::setSession(AlertSession* session)
{
    if (session == m_session)
        return;
    // Without this the previous session, if still alive, would go on triggering updates here.
    if (m_session)
        disconnect(m_session.data(), nullptr, this, nullptr);
    m_session = session;
    if (session) {
        connect(session, &AlertSession::currentTimeChanged, this, &FullscreenAlertModel::update);
        // Waiting titles do not affect the snooze choices, so this skips update() and only has the
        // texts read again.
        connect(session, &AlertSession::waitingTitlesChanged, this,
                &FullscreenAlertModel::inputChanged);
    }
    // Converted only when shown: notes are off by default and can be large.
    m_notesText = session && session->showEventNotes()
                      ? FullscreenAlertView::plainTextNotes(session->notes())
                      : QString();
    // Comes after the notes are stored, because inputChanged makes bindings read notesText at
    // once.
    update();
    Q_EMIT schemeChanged();
}

void FullscreenAlertModel::update()
{
    updateSnoozeChoices();
    Q_EMIT inputChanged();
}

// Runs on each time change but keeps the existing objects while the options are equal, so the view
// need not rebuild its buttons.
void FullscreenAlertModel::updateSnoozeChoices()
{
    const QList<FullscreenAlertView::SnoozeOption> options =
        m_session ? FullscreenAlertView::snoozeOptions(style(), event().startDate, currentTime(),
                                                       QLocale(), m_session->defaultSnoozeMinutes())
                  : QList<FullscreenAlertView::SnoozeOption>();
    QList<FullscreenAlertView::SnoozeOption> shown;
    for (const SnoozeChoice* choice : std::as_const(m_choices))
        shown.append(choice->option());
    // Equal options are not enough: two sessions can yield the same minutes and labels, and a kept
    // choice would still point at the former session. Two empty lists also end here, as all_of()
    // holds for an empty list.
    if (options == shown && std::all_of(m_choices.cbegin(), m_choices.cend(),
                                        [this](auto* c) { return c->session() == m_session; }))
        return;
    // The new list is complete before the signal goes out, and the old objects outlive it, so
    // bindings can move over without meeting a deleted choice.
    const QList<SnoozeChoice*> old = std::exchange(m_choices, {});
    for (const auto& option : options)
        m_choices.append(new SnoozeChoice(option, m_session.data(), this));
    Q_EMIT snoozeChoicesChanged();
    // Later: the view may still be handling a click on one of them.
    for (SnoozeChoice* choice : old)
        choice->deleteLater();
}

QQmlListProperty<SnoozeChoice> FullscreenAlertModel::snoozeChoiceList()
{
    // The list reads m_choices in place through its data pointer, without a copy. With only count
    // and at functions given, QML can read the list but not append to it or clear it.
    return QQmlListProperty<SnoozeChoice>(
        this, &m_choices,
        [](QQmlListProperty<SnoozeChoice>* list) {
            return static_cast<QList<SnoozeChoice*>*>(list->data)->size();
        },
        [](QQmlListProperty<SnoozeChoice>* list, qsizetype index) {
            return static_cast<QList<SnoozeChoice*>*>(list->data)->at(index);
        });
}

const CalendarEvent& FullscreenAlertModel::event() const
{
    // A shared empty event stands in while there is no session, so the getters need no null check
    // of their own and the returned reference stays valid.
    static const CalendarEvent none;
    return m_session ? m_session->event() : none;
}

QDateTime FullscreenAlertModel::currentTime() const
{
    return m_session ? m_session->currentTime() : QDateTime();
}

SnoozeStyle FullscreenAlertModel::style() const
{
    return m_session ? m_session->snoozeStyle() : SnoozeStyle::relative;
}

AlertColorScheme FullscreenAlertModel::scheme() const
{
    return m_session ? m_session->colorScheme() : AlertColorScheme::purple;
}

QString FullscreenAlertModel::startTimeText() const
{
    return FullscreenAlertView::startTimeText(event().startDate, currentTime());
}

bool FullscreenAlertModel::beforeStart() const
{
    return currentTime() < event().startDate;
}

QString FullscreenAlertModel::countdownLabel() const
{
    return FullscreenAlertView::countdownLabel(event().startDate, currentTime());
}

QString FullscreenAlertModel::countdownText() const
{
    return FullscreenAlertView::countdownText(event().startDate, currentTime());
}

QString FullscreenAlertModel::locationText() const
{
    return CalendarEvent::shownLocation(event().location);
}

bool FullscreenAlertModel::hasLocation() const
{
    const QString shown = locationText();
    // A location equal to the meeting type's raw value is hidden, since meetingService() uses that
    // same value as the service's name.
    return !shown.isEmpty() && !(event().meetingType && shown == event().meetingType->rawValue());
}

QString FullscreenAlertModel::serviceSymbol() const
{
    return event().meetingType ? FullscreenAlertView::meetingService(*event().meetingType).symbol
                               : QString();
}

bool FullscreenAlertModel::showsJoinButton() const
{
    return m_session && m_session->showJoinButton() && event().meetingURL.has_value();
}

QString FullscreenAlertModel::snoozeHeading() const
{
    return FullscreenAlertView::snoozeHeading(style());
}

bool FullscreenAlertModel::offersRemindAtStart() const
{
    return FullscreenAlertView::offersRemindAtStart(event().startDate, currentTime());
}

QString FullscreenAlertModel::clockText() const
{
    return FullscreenAlertView::shortTime(currentTime());
}

} // namespace tellwick

namespace tellwick {

bool FullscreenAlertModel::answerKey(int key, int modifiers)
{
    // Shortcuts with Ctrl or Alt are not the alert's; Shift+S still snoozes.
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    // Keypad and Shift were masked out above, because the keypad's Enter arrives with the keypad
    // modifier set. What remains, such as Ctrl, Alt or Meta, leaves the key unanswered.
    if (!m_session || mods != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Uses the same condition as the button, so Enter cannot join when no button is shown;
        // false leaves the key to other handlers.
        if (!showsJoinButton())
            return false;
        m_session->join();
        return true;
    case Qt::Key_S:
        m_session->snooze(m_session->defaultSnoozeMinutes());
        return true;
    case Qt::Key_D:
        m_session->dismiss();
        return true;
    default:
        return false;
    }
}

QString FullscreenAlertModel::waitingText() const
{
    return m_session ? FullscreenAlertView::waitingText(m_session->waitingTitles()) : QString();
}

} // namespace tellwick
