#pragma once

#include "AlertAction.h"
#include "AlertSession.h"
#include "model/CalendarEvent.h"
#include "platform/Clock.h"
#include "platform/DesktopShell.h"
#include "preferences/SnoozeStyle.h"

#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tellwick {

class AlertWindow;
class PreferencesManager;

// What the alert view is and where it is built: the creator (the application, which
// links the views) hands this in, so this library never links the view library.
// The view's root item takes one required property, session (the alert's AlertSession),
// and answers through it.
struct AlertViewSource {
    // Called when the first alert is built (or at warmUp); must stay valid.
    std::function<QQmlEngine*()> engine;
    QUrl url;
};

// Puts one fullscreen alert on the chosen screen (or on every screen) for one event,
// keeps it up until the user answers (or, with automatic dismissal, a set time after
// the start), and reports the answer to the handler handed in with the alert, always
// after the windows have closed. An alert for another event asked for meanwhile waits
// its turn: it opens as soon as the one on screen has gone. Once no alert is left, the
// keyboard goes back to the window that had it before the first one opened.
class AlertManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowingAlert READ isShowingAlert NOTIFY isShowingAlertChanged)
    Q_PROPERTY(QVariant currentEvent READ currentEventVariant NOTIFY currentEventChanged)
public:
    using ActionHandler = std::function<void(AlertAction)>;

    // The screenToUse value for an alert on every screen.
    static constexpr int allScreens = -1;

    AlertManager(Clock& clock, DesktopShell& shell, AlertViewSource view,
                 QObject* parent = nullptr);
    ~AlertManager() override;

    // With an alert already up for another event, this one waits (once per event).
    void showAlert(const CalendarEvent& event, ActionHandler actionHandler);
    // Closes the alert on screen without reporting anything; the next waiting one opens.
    void dismissAlert();
    // The alert of `eventID`, on screen or waiting, goes without any answer reported.
    void withdrawAlert(const QString& eventID);
    // The countdown tick: closes an unanswered alert once its automatic dismissal is due.
    void updateCountdown();

    // The events whose alerts wait, in the order they will open.
    QList<CalendarEvent> waitingEvents() const;

    // Creates the engine and compiles the view ahead of the first alert, so that
    // alert comes up as fast as later ones.
    void warmUp();
    // Builds the alert of `event` with the settings written now, lays it out and draws it
    // off screen, so that at its instant showAlert only has to map it. A later showAlert
    // for anything else (another event, a changed one, other settings or screens) builds
    // anew and drops this one. `opensAt`, the instant it is due, is the time the view is
    // drawn for, so that the frame drawn ahead is the one shown (invalid: now).
    void warmUp(const CalendarEvent& event, const QDateTime& opensAt = QDateTime());
    // Drops what warmUp(event) built.
    void discardPrepared();
    bool hasPreparedAlert() const { return m_prepared.has_value(); }
    const CalendarEvent* preparedEvent() const { return m_prepared ? &m_prepared->event : nullptr; }

    const std::optional<CalendarEvent>& currentEvent() const { return m_currentEvent; }
    QVariant currentEventVariant() const;
    bool isShowingAlert() const { return m_isShowingAlert; }

    // Read only while showAlert builds the window.
    double backgroundOpacity() const { return m_backgroundOpacity; }
    void setBackgroundOpacity(double opacity) { m_backgroundOpacity = opacity; }
    AlertColorScheme colorScheme() const { return m_colorScheme; }
    void setColorScheme(AlertColorScheme scheme) { m_colorScheme = scheme; }
    SnoozeStyle snoozeStyle() const { return m_snoozeStyle; }
    void setSnoozeStyle(SnoozeStyle style) { m_snoozeStyle = style; }

    // The alert's own settings, read the same way: the sound played as the alert
    // opens (none: silent), the screen (0 the main one, n the n-th of the list, the main
    // one when that is gone, allScreens every one), and whether Join and the notes show.
    const std::optional<QString>& alertSound() const { return m_alertSound; }
    void setAlertSound(std::optional<QString> name) { m_alertSound = std::move(name); }
    int screenToUse() const { return m_screenToUse; }
    void setScreenToUse(int screen) { m_screenToUse = screen; }
    bool showJoinButton() const { return m_showJoinButton; }
    void setShowJoinButton(bool show) { m_showJoinButton = show; }
    bool showEventNotes() const { return m_showEventNotes; }
    void setShowEventNotes(bool show) { m_showEventNotes = show; }
    // Minutes after the start at which an unanswered alert closes; none: never.
    std::optional<int> autoDismissMinutes() const { return m_autoDismissMinutes; }
    void setAutoDismissMinutes(std::optional<int> minutes) { m_autoDismissMinutes = minutes; }
    // The length of the snooze offered first (and taken by the keyboard).
    int defaultSnoozeMinutes() const { return m_defaultSnoozeMinutes; }
    void setDefaultSnoozeMinutes(int minutes) { m_defaultSnoozeMinutes = minutes; }

    // What every caller writes just before showAlert: the opacity limited to
    // [0.3, 1.0], the colour theme and the snooze style, then the settings above.
    // A waiting alert keeps what was written when it was asked for.
    void applyAppearance(const PreferencesManager& preferences);
    static double limitedOpacity(double opacity);

    // The open alert's window, view and session on the main screen (the one with the
    // keyboard), if any.
    AlertWindow* alertWindow() const;
    QQuickItem* alertView() const;
    AlertSession* alertSession() const;
    // Its windows on every screen it covers, the main screen's first.
    QList<AlertWindow*> alertWindows() const;

Q_SIGNALS:
    // Sent before every change of the published state, and by the countdown tick.
    void aboutToChange();
    void currentEventChanged();
    void isShowingAlertChanged();
    void waitingEventsChanged();
    // The alert's first frame is on screen (its main screen's window), sent from the thread
    // that swapped it: the instant can be taken there.
    void firstFrameShown(const QString& eventID);

private:
    // One alert as asked for: what it shows and whom it answers.
    struct Request {
        CalendarEvent event;
        ActionHandler handler;
        AlertAppearance appearance;
        std::optional<QString> sound;
        int screen = 0;
        std::optional<int> autoDismissMinutes;
    };

    Request request(const CalendarEvent& event, ActionHandler handler) const;
    void open(Request request);
    void close();
    void openNext();
    bool isAutoDismissDue(const QDateTime& start, std::optional<int> minutes) const;
    void publishWaiting();
    struct Shown;
    void presentWindow(const CalendarEvent& event, const AlertAppearance& appearance,
                       int screenToUse);
    // The windows of one alert, built and laid out but not mapped; empty when none could be.
    QList<Shown> build(const CalendarEvent& event, const AlertAppearance& appearance,
                       const QList<ScreenInfo>& screens, const QDateTime& viewTime);
    QList<ScreenInfo> alertScreens(int screenToUse) const;
    void startCountdownTimer();
    void route(const AlertAction& action);
    // `active`: the window that had the keyboard as the alert opened.
    void rememberActiveWindow(std::optional<quint64> active);
    void returnKeyboard(bool restore);
    QQmlComponent* component();

    Clock& m_clock;
    DesktopShell& m_shell;
    AlertViewSource m_view;
    QPointer<QQmlEngine> m_engine;
    QPointer<QQmlComponent> m_component; // owned by the engine, gone with it

    std::optional<CalendarEvent> m_currentEvent;
    bool m_isShowingAlert = false;
    // One per screen the alert covers, the main screen's (with the keyboard) first.
    struct Shown {
        QPointer<AlertWindow> window;
        QPointer<QQuickItem> view;
        QPointer<AlertSession> session;
    };
    QList<Shown> m_shown;
    // An alert built ahead of its instant, with what it was built for.
    struct Prepared {
        CalendarEvent event;
        AlertAppearance appearance;
        QList<QRect> frames;
        QList<Shown> shown;
    };
    std::optional<Prepared> m_prepared;
    // The window that had the keyboard when the first of a run of alerts opened.
    std::optional<quint64> m_previousActiveWindow;
    QList<quint64> m_closedWindows; // the last closed alert's
    ActionHandler m_actionHandler;
    std::optional<int> m_shownAutoDismissMinutes = 6;
    QList<Request> m_waiting;
    std::unique_ptr<Timer> m_countdownTimer;
    std::unique_ptr<Timer> m_viewTimer;
    double m_backgroundOpacity = 0.9;
    AlertColorScheme m_colorScheme = AlertColorScheme::purple;
    SnoozeStyle m_snoozeStyle = SnoozeStyle::relative;
    std::optional<QString> m_alertSound;
    int m_screenToUse = 0;
    bool m_showJoinButton = true;
    bool m_showEventNotes = false;
    // Until settings are applied: six minutes after the start.
    std::optional<int> m_autoDismissMinutes = 6;
    int m_defaultSnoozeMinutes = 5;
};

} // namespace tellwick
