#include "AlertManager.h"

#include "AlertWindow.h"
#include "platform/Logging.h"
#include "platform/X11EventTrace.h"
#include "platform/X11Windows.h"
#include "preferences/PreferencesManager.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <tuple>
#include <utility>

namespace tellwick {

// The clock and the shell are kept as references, so both must outlive the manager.
AlertManager::AlertManager(Clock& clock, DesktopShell& shell, AlertViewSource view, QObject* parent)
    : QObject(parent), m_clock(clock), m_shell(shell), m_view(std::move(view))
{
}

// The timers go first, so no tick runs while the windows are being deleted. Windows are held
// through QPointer, so one already destroyed reads as null and its delete does nothing. No handler
// is called for the open alert or the waiting ones.
AlertManager::~AlertManager()
{
    m_countdownTimer.reset();
    m_viewTimer.reset();
    discardPrepared();
    for (const Shown& shown : std::as_const(m_shown))
        delete shown.window.data();
}

QVariant AlertManager::currentEventVariant() const
{
    return m_currentEvent ? QVariant::fromValue(*m_currentEvent) : QVariant();
}

AlertWindow* AlertManager::alertWindow() const
{
    return m_shown.isEmpty() ? nullptr : m_shown.first().window.data();
}

QQuickItem* AlertManager::alertView() const
{
    return m_shown.isEmpty() ? nullptr : m_shown.first().view.data();
}

AlertSession* AlertManager::alertSession() const
{
    return m_shown.isEmpty() ? nullptr : m_shown.first().session.data();
}

QList<AlertWindow*> AlertManager::alertWindows() const
{
    QList<AlertWindow*> windows;
    for (const Shown& shown : m_shown)
        if (shown.window)
            windows << shown.window.data();
    return windows;
}

// Limits to 0.3 through 1.0: 1.4 becomes 1.0 and 0.1 becomes 0.3.
double AlertManager::limitedOpacity(double opacity)
{
    return std::max(std::min(opacity, 1.0), 0.3);
}

void AlertManager::applyAppearance(const PreferencesManager& preferences)
{
    setBackgroundOpacity(limitedOpacity(preferences.alertOpacity()));
    setColorScheme(preferences.alertColorScheme());
    setSnoozeStyle(preferences.snoozeStyle());
    // A sound that is switched off is stored as no value, so open() needs just one test. Automatic
    // dismissal below works the same way.
    setAlertSound(preferences.playSound() ? std::optional<QString>(preferences.soundName())
                                          : std::nullopt);
    setScreenToUse(preferences.screenToUse());
    setShowJoinButton(preferences.showJoinButton());
    setShowEventNotes(preferences.showEventNotes());
    setAutoDismissMinutes(preferences.autoDismissAfterStart()
                              ? std::optional<int>(preferences.autoDismissMinutes())
                              : std::nullopt);
    setDefaultSnoozeMinutes(preferences.defaultSnoozeDuration());
}

// The main screen, or the chosen one, comes first; build() and presentWindow() rely on this order
// to decide which window gets the keyboard. With two screens, a setting of 1 picks the second in
// the list, while 2 is out of range and falls back to the main screen. The result is empty when
// there is no main screen to fall back on.
QList<ScreenInfo> AlertManager::alertScreens(int screenToUse) const
{
    if (screenToUse > 0) {
        const QList<ScreenInfo> screens = m_shell.screens();
        if (screenToUse < screens.size())
            return {screens.at(screenToUse)};
    }
    const std::optional<ScreenInfo> main = m_shell.mainScreen();
    if (!main)
        return {};
    QList<ScreenInfo> chosen{*main};
    // Screens are told apart by frame, so one that exactly mirrors the main screen gets no window
    // of its own.
    if (screenToUse == allScreens)
        for (const ScreenInfo& screen : m_shell.screens())
            if (screen.frame != main->frame)
                chosen << screen;
    return chosen;
}

// Copies the settings as they stand now, so later setter calls don't alter an alert that is
// already waiting.
AlertManager::Request AlertManager::request(const CalendarEvent& event, ActionHandler handler) const
{
    return {event,
            std::move(handler),
            {m_backgroundOpacity, m_colorScheme, m_snoozeStyle, m_showJoinButton, m_showEventNotes,
             m_defaultSnoozeMinutes},
            m_alertSound,
            m_screenToUse,
            m_autoDismissMinutes};
}

QList<CalendarEvent> AlertManager::waitingEvents() const
{
    QList<CalendarEvent> events;
    for (const Request& r : m_waiting)
        events << r.event;
    return events;
}

// A repeated request for the event on screen, or for one already waiting, is dropped along with
// its handler; the first request's handler and settings stay in force.
void AlertManager::showAlert(const CalendarEvent& event, ActionHandler actionHandler)
{
    if (m_currentEvent && m_currentEvent->id == event.id)
        return;
    if (m_isShowingAlert) {
        if (std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                        [&event](const Request& r) { return r.event.id == event.id; }))
            return;
        m_waiting.append(request(event, std::move(actionHandler)));
        publishWaiting();
        return;
    }
    open(request(event, std::move(actionHandler)));
}

void AlertManager::open(Request request)
{
    qCDebug(lcAlertTiming, "%.3f open %s", wallClockMs(), qUtf8Printable(request.event.id));
    Q_EMIT aboutToChange();
    m_currentEvent = request.event;
    Q_EMIT currentEventChanged();
    m_actionHandler = std::move(request.handler);
    m_shownAutoDismissMinutes = request.autoDismissMinutes;
    Q_EMIT aboutToChange();
    m_isShowingAlert = true;
    Q_EMIT isShowingAlertChanged();

    // The window that had the keyboard, asked before the alert maps and read after, so the
    // map does not wait for the answer. A run of alerts, one opening as the last closed,
    // gives back to what came before all.
    const auto askedActive = m_previousActiveWindow ? nullptr : m_shell.askActiveWindow();
    presentWindow(request.event, request.appearance, request.screen);
    if (askedActive)
        rememberActiveWindow(askedActive());
    // Once, as the alert opens; also when no screen could show it.
    if (request.sound)
        m_shell.playSound(*request.sound);
    startCountdownTimer();
}

// Due from the exact instant onward: a start of 10:00 with 6 minutes is due at 10:06:00. Without a
// value it is never due. Widening to qint64 before multiplying keeps a large minute count from
// overflowing int.
bool AlertManager::isAutoDismissDue(const QDateTime& start, std::optional<int> minutes) const
{
    return minutes && !(m_clock.now() < start.addSecs(qint64(*minutes) * 60));
}

void AlertManager::openNext()
{
    // Both conditions are tested again on each pass, because a handler called below may open an
    // alert itself or add to the queue.
    while (!m_isShowingAlert && !m_waiting.isEmpty()) {
        // Taken off the queue before any handler runs, so the handler sees a list without this
        // request. No titles are pushed here, as no session is on screen; presentWindow hands them
        // to the next one.
        Request next = m_waiting.takeFirst();
        Q_EMIT waitingEventsChanged();
        // Over before its turn: nothing left to alert.
        if (!(next.event.endDate > m_clock.now()))
            continue;
        // Its own alert would already have closed by itself: answered as that would be.
        if (isAutoDismissDue(next.event.startDate, next.autoDismissMinutes)) {
            if (next.handler)
                next.handler(AlertAction::dismiss());
            continue;
        }
        open(std::move(next));
    }
}

// Keeps the titles shown on each open screen in step with the queue.
void AlertManager::publishWaiting()
{
    QStringList titles;
    for (const Request& r : std::as_const(m_waiting))
        titles << r.event.title;
    for (const Shown& shown : std::as_const(m_shown))
        if (shown.session)
            shown.session->setWaitingTitles(titles);
    Q_EMIT waitingEventsChanged();
}

void AlertManager::withdrawAlert(const QString& eventID)
{
    // Prepared windows go first, even when the event is neither on screen nor waiting, so that a
    // withdrawn event leaves nothing built.
    if (m_prepared && m_prepared->event.id == eventID)
        discardPrepared();
    if (m_currentEvent && m_currentEvent->id == eventID) {
        dismissAlert();
        return;
    }
    if (m_waiting.removeIf([&eventID](const Request& r) { return r.event.id == eventID; }) > 0)
        publishWaiting();
}

// Creates the engine and the component on first use and keeps them for later alerts. Both are held
// through QPointer, so if the engine is destroyed the next call asks for one again. Returns null
// when no engine can be had; a component that failed to load is still returned, so callers must
// check isReady().
QQmlComponent* AlertManager::component()
{
    if (!m_engine && m_view.engine)
        m_engine = m_view.engine();
    if (!m_engine)
        return nullptr;
    if (!m_component)
        m_component =
            new QQmlComponent(m_engine, m_view.url, QQmlComponent::PreferSynchronous, m_engine);
    return m_component.data();
}

void AlertManager::warmUp()
{
    component();
}

namespace {

// Everything an alert shows of its event.
bool sameShown(const CalendarEvent& a, const CalendarEvent& b)
{
    // A field newly shown by the view must be added to both lists, or a prepared window could
    // appear with its old value.
    return std::tie(a.id, a.title, a.notes, a.location, a.startDate, a.endDate, a.meetingURL,
                    a.meetingType, a.calendarName, a.calendarColor) ==
           std::tie(b.id, b.title, b.notes, b.location, b.startDate, b.endDate, b.meetingURL,
                    b.meetingType, b.calendarName, b.calendarColor);
}

// Keeps the order of the screens, so the same frames in another order count as a different layout.
QList<QRect> framesOf(const QList<ScreenInfo>& screens)
{
    QList<QRect> frames;
    for (const ScreenInfo& screen : screens)
        frames << screen.frame;
    return frames;
}

} // namespace

void AlertManager::warmUp(const CalendarEvent& event, const QDateTime& opensAt)
{
    const Request wanted = request(event, nullptr);
    const QList<ScreenInfo> screens = alertScreens(wanted.screen);
    if (m_prepared && sameShown(m_prepared->event, event) &&
        m_prepared->appearance == wanted.appearance && m_prepared->frames == framesOf(screens))
        return;
    discardPrepared();
    if (screens.isEmpty())
        return;
    // The view as it reads when it opens, just after its instant (a countdown of whole
    // seconds reads the same for the rest of that second): opening then changes nothing
    // in it, and the first frame on screen is drawn at once.
    const QDateTime now = m_clock.now();
    const QDateTime viewTime = opensAt.isValid() ? std::max(now, opensAt.addMSecs(1)) : now;
    QList<Shown> shown = build(event, wanted.appearance, screens, viewTime);
    if (shown.isEmpty())
        return;
    // The first frame drawn off screen: the scene, its text and its images are then ready.
    for (const Shown& s : std::as_const(shown))
        s.window->grabWindow();
    m_prepared = Prepared{event, wanted.appearance, framesOf(screens), shown};
}

void AlertManager::discardPrepared()
{
    if (!m_prepared)
        return;
    for (const Shown& s : std::as_const(m_prepared->shown))
        delete s.window.data();
    m_prepared.reset();
}

QList<AlertManager::Shown> AlertManager::build(const CalendarEvent& event,
                                               const AlertAppearance& appearance,
                                               const QList<ScreenInfo>& screens,
                                               const QDateTime& viewTime)
{
    QQmlComponent* view = component();
    if (!view || !view->isReady()) {
        // The alert stays in force (the countdown still closes it), only unseen.
        qCWarning(
            lcAlert, "Alert view failed to load: %s",
            qUtf8Printable(view ? view->errorString().trimmed() : QStringLiteral("no QML engine")));
        return {};
    }

    // Translucent only where the desktop would show through: else the same picture, opaque.
    const AlertWindow::Surface surface =
        appearance.backgroundOpacity < 1.0 && m_shell.blendsTranslucentWindows()
            ? AlertWindow::Surface::translucent
            : AlertWindow::Surface::opaque;
    QList<Shown> shown;
    for (const ScreenInfo& screen : screens) {
        auto* window = new AlertWindow(surface);
        auto* session = new AlertSession(event, appearance, viewTime, window);
        QObject* root = view->createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue<QObject*>(session)}});
        auto* item = qobject_cast<QQuickItem*>(root);
        if (!item) {
            qCWarning(lcAlert, "Alert view failed to load: %s",
                      qUtf8Printable(view->errorString().trimmed()));
            delete root;
            delete window;
            for (const Shown& built : std::as_const(shown))
                delete built.window.data();
            return {};
        }
        item->setParent(window);
        item->setParentItem(window->contentItem());
        item->setSize(screen.frame.size());
        // The view answers the keyboard from the moment it opens.
        item->forceActiveFocus();
        // The view's last child: it goes after every binding that reads it, and a click
        // still being handled as the window goes finds it alive, and answered.
        session->setParent(item);
        // Only the main screen's window takes the keyboard.
        window->setTakesKeyboard(shown.isEmpty());
        window->place(screen.frame);
        window->create();
        if (lcAlertTiming().isDebugEnabled() && x11::qtConnection()) {
            static x11::X11EventTrace trace(lcAlertTiming());
            trace.watch(quint32(window->winId()));
        }
        m_shell.showOnAllWorkspaces(*window);
        shown << Shown{window, item, session};
    }
    return shown;
}

void AlertManager::presentWindow(const CalendarEvent& event, const AlertAppearance& appearance,
                                 int screenToUse)
{
    const QList<ScreenInfo> screens = alertScreens(screenToUse);
    if (screens.isEmpty()) {
        qCWarning(lcAlert, "No main screen available");
        discardPrepared();
        return;
    }

    QList<Shown> shown;
    if (m_prepared && sameShown(m_prepared->event, event) && m_prepared->appearance == appearance &&
        m_prepared->frames == framesOf(screens)) {
        shown = std::exchange(m_prepared, std::nullopt)->shown;
        if (std::any_of(shown.cbegin(), shown.cend(),
                        [](const Shown& s) { return !s.window || !s.session; })) {
            for (const Shown& s : std::as_const(shown))
                delete s.window.data();
            shown.clear();
        }
    }
    discardPrepared(); // built for something else
    if (shown.isEmpty())
        shown = build(event, appearance, screens, m_clock.now());
    if (shown.isEmpty())
        return;

    QStringList waiting;
    for (const Request& r : std::as_const(m_waiting))
        waiting << r.event.title;
    const QDateTime now = m_clock.now();
    for (const Shown& s : std::as_const(shown)) {
        s.session->setCurrentTime(now);
        s.session->setWaitingTitles(waiting);
        // An answer on any screen is the one answer for all of them.
        connect(s.session, &AlertSession::answered, this, &AlertManager::route);
    }
    m_shown = shown;

    // The views' own once-a-second clock, gone with the windows.
    QList<QPointer<AlertSession>> ticking;
    for (const Shown& s : std::as_const(shown))
        ticking << s.session;
    m_viewTimer = m_clock.repeating(1.0, [this, ticking] {
        for (const QPointer<AlertSession>& session : ticking)
            if (session)
                session->setCurrentTime(m_clock.now());
    });

    // The main screen's window last, so it ends in front with the keyboard.
    qCDebug(lcAlertTiming, "%.3f map", wallClockMs());
    for (qsizetype i = shown.size() - 1; i >= 0; --i)
        shown.at(i).window->present(screens.at(i).frame);
    qCDebug(lcAlertTiming, "%.3f mapped", wallClockMs());
    // The application is activated once the alert is on screen, not as it maps: on X11 an
    // activation then blocks on a round trip while the server is busiest, and delays the
    // frame. Activating the application may hand focus to another of its windows, so the
    // alert takes it after that (keepInFront's activation, queued after this one).
    connect(
        shown.first().window, &AlertWindow::firstFrameShown, this, [this] { m_shell.activate(); },
        Qt::QueuedConnection);
    connect(
        shown.first().window, &AlertWindow::firstFrameShown, this,
        [this, id = event.id] { Q_EMIT firstFrameShown(id); }, Qt::DirectConnection);
    shown.first().window->keepInFront(m_shell);
}

void AlertManager::rememberActiveWindow(std::optional<quint64> active)
{
    m_previousActiveWindow = active;
    // The alert that just closed may still be named the active one: not what to go back to.
    if (m_previousActiveWindow && m_closedWindows.contains(*m_previousActiveWindow))
        m_previousActiveWindow.reset();
}

// Does nothing while another alert is up, so the remembered window survives the whole run. Once
// the run ends it is forgotten even when not restored, so that the next run remembers afresh.
void AlertManager::returnKeyboard(bool restore)
{
    if (m_isShowingAlert)
        return;
    const std::optional<quint64> previous = std::exchange(m_previousActiveWindow, std::nullopt);
    if (previous && restore)
        m_shell.restoreActiveWindow(*previous);
}

void AlertManager::startCountdownTimer()
{
    m_countdownTimer.reset();
    QPointer<AlertManager> self(this);
    m_countdownTimer = m_clock.repeating(1.0, [self] {
        // Run after the firing returns, so the tick never lands inside another call.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->updateCountdown();
            },
            Qt::QueuedConnection);
    });
}

// Since this runs from the event queue, the alert may have closed after the tick was sent; without
// a current event there is nothing to do. Before the start it just signals the tick, so a limit of
// 0 minutes closes the alert at the start itself.
void AlertManager::updateCountdown()
{
    if (!m_currentEvent)
        return;
    const QDateTime now = m_clock.now();
    const QDateTime start = m_currentEvent->startDate;
    if (now < start) {
        Q_EMIT aboutToChange();
        return;
    }
    if (isAutoDismissDue(start, m_shownAutoDismissMinutes)) {
        route(AlertAction::dismiss());
        return;
    }
    Q_EMIT aboutToChange();
}

// Same sequence as route(), but without calling the handler.
void AlertManager::dismissAlert()
{
    close();
    openNext();
    returnKeyboard(true);
}

// Empties m_shown before touching the windows, so the accessors already report no alert. Window
// ids are noted before closing, for rememberActiveWindow() to recognise them. The handler is
// cleared here, so a caller that needs it must copy it first.
void AlertManager::close()
{
    m_countdownTimer.reset();
    m_viewTimer.reset();
    const QList<Shown> shown = std::exchange(m_shown, {});
    m_closedWindows.clear();
    for (const Shown& s : shown) {
        // The closing windows' sessions answer nobody any more.
        if (AlertSession* session = s.session.data())
            disconnect(session, nullptr, this, nullptr);
        if (AlertWindow* window = s.window.data()) {
            m_closedWindows << quint64(window->winId());
            window->closeAlert();
            // Later: a button of this window may be the caller.
            window->deleteLater();
        }
    }
    Q_EMIT aboutToChange();
    m_currentEvent.reset();
    Q_EMIT currentEventChanged();
    Q_EMIT aboutToChange();
    m_isShowingAlert = false;
    Q_EMIT isShowingAlertChanged();
    m_actionHandler = nullptr;
}

void AlertManager::route(const AlertAction& action)
{
    // Copied because close() clears the member. By the time the handler runs no alert is current,
    // so it can ask for the same event again, and such an alert opens ahead of the waiting ones.
    const ActionHandler handler = m_actionHandler;
    close();
    if (handler)
        handler(action);
    openNext();
    // Joining opens the meeting, which should have the keyboard instead.
    returnKeyboard(action.kind() != AlertAction::Kind::joinMeeting);
}

} // namespace tellwick
