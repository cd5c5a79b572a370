#pragma once

#include "app/CalendarProblemsModel.h"
#include "CalendarListModel.h"
#include "model/CalendarEvent.h"
#include "platform/DesktopShell.h"
#include "platform/eventstore/EventStore.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tellwick {

class AppState;
class PreferencesManager;
class ProviderStatus;

// What the Settings tabs do beyond their two-way bindings to the preferences: the
// calendar list with its selection, the source's status label, the screen choices,
// the sound preview, the test alert and the links. One per Settings window, made by
// the application over its state; the calendars are listed from the state's store
// factory.
class SettingsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application over its state")

    // Calendars tab: the store's calendars, in its order, with their switches.
    Q_PROPERTY(tellwick::CalendarListModel* availableCalendars READ availableCalendars CONSTANT)
    // What the system source could not read at its last fetch: the calendars' rows say it
    // for theirs, the rest (the folder, a service) is listed under them.
    Q_PROPERTY(tellwick::CalendarProblemsModel* calendarProblems READ calendarProblems CONSTANT)
    Q_PROPERTY(QString sourceName READ sourceName CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY statusChanged)
    // Invalid for the secondary text colour, which the view's palette gives.
    Q_PROPERTY(QColor statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(bool permissionDenied READ permissionDenied NOTIFY statusChanged)
    // Where the folder calendars are read from, and whether the desktop has settings for
    // its online accounts (the calendar service's Google, Microsoft, CalDAV accounts).
    Q_PROPERTY(QString calendarsFolder READ calendarsFolder CONSTANT)
    Q_PROPERTY(bool onlineAccountsAvailable READ onlineAccountsAvailable CONSTANT)
    // The Outlook source's row: shown while that source is registered, with its status.
    Q_PROPERTY(bool hasOutlookSource READ hasOutlookSource NOTIFY statusChanged)
    Q_PROPERTY(QString outlookStatusText READ outlookStatusText NOTIFY statusChanged)
    Q_PROPERTY(QString outlookStatusSymbol READ outlookStatusSymbol NOTIFY statusChanged)
    Q_PROPERTY(QColor outlookStatusColor READ outlookStatusColor NOTIFY statusChanged)
    // The Outlook sign-in: signed in (the address, the status above, Sign Out), the
    // browser flow running, or signed out (Sign in, or how to configure it first).
    Q_PROPERTY(bool outlookConfigured READ outlookConfigured NOTIFY outlookAccountChanged)
    Q_PROPERTY(bool outlookSignedIn READ outlookSignedIn NOTIFY outlookAccountChanged)
    Q_PROPERTY(bool outlookSigningIn READ outlookSigningIn NOTIFY outlookAccountChanged)
    Q_PROPERTY(QString outlookEmail READ outlookEmail NOTIFY outlookAccountChanged)
    // The last sign-in failure's text; empty when there is none.
    Q_PROPERTY(QString outlookAuthError READ outlookAuthError NOTIFY outlookAccountChanged)

    // Appearance tab: "Display 2: <name>", ... for every screen after the first, and the
    // display picker's choices ({text, value}: "Main Display" 0, "All Displays" -1, then
    // those, 1, 2, ...).
    Q_PROPERTY(QStringList availableScreens READ availableScreens NOTIFY availableScreensChanged)
    Q_PROPERTY(QVariantList screenChoices READ screenChoices NOTIFY availableScreensChanged)

    // [{value, label, start, end}] per colour scheme, in all-cases order.
    Q_PROPERTY(QVariantList colorSchemes READ colorSchemes CONSTANT)

    // Alerts tab: [{text, value}] per shipped sound, both its name, in the order offered.
    Q_PROPERTY(QVariantList soundChoices READ soundChoices CONSTANT)

    // About tab.
    Q_PROPERTY(QUrl websiteUrl READ websiteUrl CONSTANT)

public:
    explicit SettingsController(AppState& state, QObject* parent = nullptr);
    ~SettingsController() override;

    // Lists the calendars of a new store (off the main thread) and fills the selection
    // from the preferences; done when both are published.
    QCoro::Task<> loadCalendars();
    Q_INVOKABLE void refreshCalendars();
    // A calendar's switch: the whole selection is written to the preferences.
    void setCalendarSelected(const QString& identifier, bool selected);

    // The calendar folder in the desktop's file manager.
    Q_INVOKABLE void openCalendarFolder();
    // The desktop's online-accounts settings; a line on standard output when they fail.
    Q_INVOKABLE void openOnlineAccounts();
    Q_INVOKABLE void signInToOutlook();
    Q_INVOKABLE void signOutOfOutlook();
    // The calendar folder (made when missing) as the file manager opens it.
    std::optional<QUrl> calendarFolderUrl() const;

    Q_INVOKABLE void refreshScreens();
    Q_INVOKABLE void previewSound();
    Q_INVOKABLE void showTestAlert();
    Q_INVOKABLE void openWebsite();

    CalendarListModel* availableCalendars() { return &m_calendars; }
    CalendarProblemsModel* calendarProblems() const;
    const QSet<QString>& selectedCalendarIDs() const { return m_selected; }
    QString sourceName() const;
    QString statusText() const;
    QString statusSymbol() const;
    QColor statusColor() const;
    bool permissionDenied() const;
    QString calendarsFolder() const;
    bool onlineAccountsAvailable() const;
    bool hasOutlookSource() const;
    QString outlookStatusText() const;
    QString outlookStatusSymbol() const;
    QColor outlookStatusColor() const;
    bool outlookConfigured() const;
    bool outlookSignedIn() const;
    bool outlookSigningIn() const;
    QString outlookEmail() const;
    QString outlookAuthError() const;
    QStringList availableScreens() const { return m_screens; }
    QVariantList screenChoices() const { return screenChoiceList(m_screens); }
    QUrl websiteUrl() const;
    static QVariantList colorSchemes();
    static QVariantList soundChoices();
    QIcon applicationIcon() const;

    // The label of the source's status; none when the source has no entry yet.
    struct StatusLabel {
        QString text;
        QString symbol;
        QColor color; // invalid: the secondary text colour
    };
    static StatusLabel statusLabel(const std::optional<ProviderStatus>& status);
    static QStringList screenChoiceNames(const QList<ScreenInfo>& screens);
    static QVariantList screenChoiceList(const QStringList& choiceNames);
    // A calendar's dot: its colour; one of the calm palette by its title when it has none.
    static QColor calendarColor(const StoreCalendar& calendar);
    // "95%": the fraction times 100, truncated toward zero.
    Q_INVOKABLE static QString opacityPercentText(double opacity);
    // A slider position on the 0.05 grid.
    Q_INVOKABLE static double snappedOpacity(double value);
    static CalendarEvent makeTestEvent(const QDateTime& now);

Q_SIGNALS:
    void statusChanged();
    void outlookAccountChanged();
    void availableScreensChanged();

private:
    PreferencesManager* preferences() const;
    std::optional<ProviderStatus> outlookStatus() const;
    void showProblems();

    QPointer<AppState> m_appState;
    CalendarListModel m_calendars{this}; // parented, so a view never takes it over
    QSet<QString> m_selected;
    QStringList m_screens;
    quint64 m_loadGeneration = 0;
};

} // namespace tellwick
