/*
 * Stands between the settings views and the application state: it turns provider statuses,
 * preferences, account details and screens into values ready to show, and passes the user's
 * actions on to the state's services. The constructor connects the state's signals, and the status
 * and account getters read the state afresh when called. Calendars work differently:
 * loadCalendars() lists them on a worker thread, then fills m_calendars and m_selected, which
 * setCalendarSelected() keeps in step with the preferences. The state pointer can be null, in
 * which case getters return empty or default values and actions do nothing.
 */
#include "SettingsController.h"

#include "app/AppState.h"
#include "common/Theme.h"
#include "monitor/AlertManager.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/Logging.h"
#include "platform/NamedSounds.h"
#include "preferences/PreferencesManager.h"
#include "sources/OutlookAuthService.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPainter>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <QUuid>

#include <qcoro/qcorofuture.h>

#include <cmath>

#ifndef TELLWICK_WEBSITE_URL
// Used only when the build does not define an address of its own.
#define TELLWICK_WEBSITE_URL "https://tellwick.app"
#endif

namespace tellwick {

namespace {

// The result is empty both without a state and without an entry for this source, and statusLabel()
// shows either case as disconnected.
std::optional<ProviderStatus> systemSourceStatus(const AppState* state)
{
    if (!state)
        return std::nullopt;
    const auto& statuses = state->providerStatuses();
    const auto it = statuses.constFind(QLatin1String(AppState::systemSourceKey));
    if (it == statuses.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

SettingsController::SettingsController(AppState& state, QObject* parent)
    : QObject(parent), m_appState(&state)
{
    connect(&state, &AppState::providerStatusesChanged, this, &SettingsController::statusChanged);
    connect(&m_calendars, &CalendarListModel::selectionEdited, this,
            &SettingsController::setCalendarSelected);
    connect(&state, &AppState::calendarProblemsChanged, this, &SettingsController::showProblems);
    // Called once by hand because the signal reports only later changes, and problems may already
    // be known by now.
    showProblems();
    OutlookAuthService* auth = &state.outlookAuth();
    // The four notifications share one signal, so whoever listens to it has to read all the
    // account values again.
    for (auto changed :
         {&OutlookAuthService::isAuthenticatedChanged, &OutlookAuthService::isAuthenticatingChanged,
          &OutlookAuthService::userEmailChanged, &OutlookAuthService::errorChanged})
        connect(auth, changed, this, &SettingsController::outlookAccountChanged);
    // The client ID belongs to the account's state as well, since outlookConfigured() is computed
    // from it.
    connect(&state.preferences(), &PreferencesManager::outlookClientIDChanged, this,
            &SettingsController::outlookAccountChanged);
}

CalendarProblemsModel* SettingsController::calendarProblems() const
{
    return m_appState ? m_appState->calendarProblemsModel() : nullptr;
}

void SettingsController::showProblems()
{
    QHash<QString, QString> reasons;
    if (const CalendarProblemsModel* problems = calendarProblems()) {
        // A row can show one reason, so the first one found for a calendar wins: "A" followed by
        // "B" for the same identifier shows "A". Problems that name no calendar have no row here
        // and are left out.
        for (const StoreProblem& p : problems->problems()) {
            if (!p.calendarIdentifier.isEmpty() && !reasons.contains(p.calendarIdentifier))
                reasons.insert(p.calendarIdentifier, p.reason);
        }
    }
    m_calendars.setProblems(reasons);
}

SettingsController::~SettingsController() = default;

PreferencesManager* SettingsController::preferences() const
{
    return m_appState ? &m_appState->preferences() : nullptr;
}

// Two different fallbacks apply: a calendar without a colour gets a palette colour chosen by its
// title, while a colour that cannot be parsed becomes the system blue.
QColor SettingsController::calendarColor(const StoreCalendar& calendar)
{
    if (!calendar.color)
        return Theme::calendarPaletteColor(calendar.title);
    const StoreColor c = parseStoreColor(*calendar.color).value_or(systemBlueColor());
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QCoro::Task<> SettingsController::loadCalendars()
{
    // The controller may be destroyed while the listing runs. Members must not be touched after
    // the co_await until this pointer has been tested.
    QPointer<SettingsController> self(this);
    // Numbers each load so that a late answer can be recognised. If loads 1 and 2 overlap and load
    // 1 finishes last, its number no longer equals m_loadGeneration and its result is dropped.
    const quint64 generation = ++m_loadGeneration;
    // Fetched here and copied into the lambda, so the worker thread uses neither this object nor
    // the state. An empty factory leads to an empty list.
    const auto factory = m_appState ? m_appState->eventStoreFactory()
                                    : std::function<std::shared_ptr<EventStore>()>();
    // A desktop calendar service may be slow to answer: never on the main thread.
    // (The future is awaited as a named value: g++ 12 destroys temporaries in a
    // co_await expression twice.)
    QFuture<QList<StoreCalendar>> listing = QtConcurrent::run([factory] {
        const std::shared_ptr<EventStore> store = factory ? factory() : nullptr;
        return store ? store->calendars() : QList<StoreCalendar>();
    });
    const QList<StoreCalendar> listed = co_await listing;
    if (!self || generation != m_loadGeneration)
        co_return; // a newer listing is on its way

    QList<CalendarListModel::Calendar> calendars;
    QSet<QString> all;
    for (const StoreCalendar& c : listed) {
        calendars.append({c.identifier, c.title, calendarColor(c),
                          SystemEventStore::isFolderCalendar(c.identifier)
                              ? CalendarListModel::folderSource
                              : CalendarListModel::systemSource});
        all.insert(c.identifier);
    }
    // Without a stored choice every calendar is on, and nothing is written.
    const PreferencesManager* prefs = preferences();
    // No stored value and a stored empty set mean different things: the first turns every calendar
    // on, the second turns every calendar off.
    const std::optional<QSet<QString>> stored =
        prefs ? prefs->enabledCalendarIDs() : std::optional<QSet<QString>>();
    // A stored set is taken over whole, including identifiers that are not in this listing, so a
    // later edit does not drop them from the preferences.
    m_selected = stored ? *stored : all;
    m_calendars.setCalendars(calendars, m_selected);
}

void SettingsController::refreshCalendars()
{
    // The returned task can be discarded: a QCoro task starts at once and runs on without being
    // awaited.
    loadCalendars();
}

// Reached when a row's switch is turned. The whole set is written, not just the change: with A, B
// and C on by default, turning B off stores A and C. From then on there is a stored choice, so a
// calendar that appears later starts out off.
void SettingsController::setCalendarSelected(const QString& identifier, bool selected)
{
    if (selected)
        m_selected.insert(identifier);
    else
        m_selected.remove(identifier);
    // Does not loop back here, because setSelection() never emits selectionEdited.
    m_calendars.setSelection(m_selected);
    if (PreferencesManager* prefs = preferences())
        prefs->setEnabledCalendarIDs(m_selected);
}

QString SettingsController::sourceName() const
{
    return systemCalendarStoreName();
}

SettingsController::StatusLabel
SettingsController::statusLabel(const std::optional<ProviderStatus>& status)
{
    // A source without any status looks the same as a disconnected one, and both carry an invalid
    // QColor.
    if (!status)
        return {QStringLiteral("Disconnected"), QStringLiteral("circle"), QColor()};
    switch (status->kind()) {
    case ProviderStatus::connected:
        return {QStringLiteral("Connected"), QStringLiteral("checkmark.circle.fill"),
                Theme::statusGreen()};
    case ProviderStatus::disconnected:
        // Leaves the switch for the shared return at the end. There is no default case, so a
        // compiler can warn when a new kind is not handled.
        break;
    case ProviderStatus::permissionDenied:
        return {QStringLiteral("Permission Denied"),
                QStringLiteral("exclamationmark.triangle.fill"), Theme::statusRed()};
    case ProviderStatus::error:
        // The only label whose text comes from the status itself instead of a fixed string.
        return {status->errorText(), QStringLiteral("exclamationmark.circle.fill"),
                Theme::statusOrange()};
    }
    return {QStringLiteral("Disconnected"), QStringLiteral("circle"), QColor()};
}

QString SettingsController::statusText() const
{
    return statusLabel(systemSourceStatus(m_appState)).text;
}

QString SettingsController::statusSymbol() const
{
    return statusLabel(systemSourceStatus(m_appState)).symbol;
}

QColor SettingsController::statusColor() const
{
    return statusLabel(systemSourceStatus(m_appState)).color;
}

bool SettingsController::permissionDenied() const
{
    const auto status = systemSourceStatus(m_appState);
    return status && status->kind() == ProviderStatus::permissionDenied;
}

// An empty result is how hasOutlookSource() tells that the state has no such source, as opposed to
// one that is merely disconnected.
std::optional<ProviderStatus> SettingsController::outlookStatus() const
{
    if (!m_appState)
        return std::nullopt;
    const auto& statuses = m_appState->providerStatuses();
    const auto it = statuses.constFind(QLatin1String(AppState::outlookSourceKey));
    return it == statuses.cend() ? std::nullopt : std::optional<ProviderStatus>(*it);
}

bool SettingsController::hasOutlookSource() const
{
    return outlookStatus().has_value();
}

QString SettingsController::outlookStatusText() const
{
    return statusLabel(outlookStatus()).text;
}

QString SettingsController::outlookStatusSymbol() const
{
    return statusLabel(outlookStatus()).symbol;
}

QColor SettingsController::outlookStatusColor() const
{
    return statusLabel(outlookStatus()).color;
}

bool SettingsController::outlookConfigured() const
{
    // An ID made up of spaces counts as not set, and signInToOutlook() then does nothing.
    return m_appState && !m_appState->preferences().outlookClientID().trimmed().isEmpty();
}

bool SettingsController::outlookSignedIn() const
{
    return m_appState && m_appState->outlookAuth().isAuthenticated();
}

bool SettingsController::outlookSigningIn() const
{
    return m_appState && m_appState->outlookAuth().isAuthenticating();
}

QString SettingsController::outlookEmail() const
{
    return m_appState ? m_appState->outlookAuth().userEmail().value_or(QString()) : QString();
}

QString SettingsController::outlookAuthError() const
{
    if (!m_appState || !m_appState->outlookAuth().error())
        return {};
    return m_appState->outlookAuth().error()->description();
}

void SettingsController::signInToOutlook()
{
    // The outcome is the service's state (signed in, or its error), which the row shows.
    if (m_appState && outlookConfigured())
        m_appState->outlookAuth().signIn();
}

void SettingsController::signOutOfOutlook()
{
    if (m_appState)
        m_appState->outlookAuth().signOut();
}

QString SettingsController::calendarsFolder() const
{
    return m_appState ? m_appState->calendarsFolder() : QString();
}

std::optional<QUrl> SettingsController::calendarFolderUrl() const
{
    // Made when missing, so that the file manager opens where calendars go.
    const QString folder = calendarsFolder();
    // The path must be absolute, because an empty or relative one would be resolved against the
    // working directory. mkpath() also succeeds when the folder already exists.
    if (folder.startsWith(u'/') && QDir().mkpath(folder))
        return QUrl::fromLocalFile(folder);
    return std::nullopt;
}

void SettingsController::openCalendarFolder()
{
    if (!m_appState)
        return;
    if (const std::optional<QUrl> url = calendarFolderUrl())
        m_appState->shell().openUrl(*url);
}

bool SettingsController::onlineAccountsAvailable() const
{
    return m_appState && m_appState->shell().hasOnlineAccountsSettings();
}

void SettingsController::openOnlineAccounts()
{
    // The && matters: without a state nothing is tried and no warning is logged.
    if (m_appState && !m_appState->shell().openOnlineAccountsSettings())
        qCWarning(lcSettings, "Could not open the online accounts settings");
}

// Leaves out the first screen, which "Main Display" stands for in screenChoiceList(). Screens A, B
// and C give "Display 2: B" and "Display 3: C", and a single screen gives an empty list.
QStringList SettingsController::screenChoiceNames(const QList<ScreenInfo>& screens)
{
    QStringList names;
    for (qsizetype i = 1; i < screens.size(); ++i)
        names << QStringLiteral("Display %1: %2").arg(i + 1).arg(screens.at(i).name);
    return names;
}

QVariantList SettingsController::screenChoiceList(const QStringList& choiceNames)
{
    QVariantList choices{QVariantMap{{QStringLiteral("text"), QStringLiteral("Main Display")},
                                     {QStringLiteral("value"), 0}},
                         QVariantMap{{QStringLiteral("text"), QStringLiteral("All Displays")},
                                     {QStringLiteral("value"), AlertManager::allScreens}}};
    // Adding 1 makes up for the screen left out by screenChoiceNames(), so the value is the index
    // in the original screen list: "Display 2" has the value 1.
    for (qsizetype i = 0; i < choiceNames.size(); ++i)
        choices.append(QVariantMap{{QStringLiteral("text"), choiceNames.at(i)},
                                   {QStringLiteral("value"), int(i + 1)}});
    return choices;
}

void SettingsController::refreshScreens()
{
    // The names are a snapshot, so this has to run again after screens are added or removed.
    m_screens = m_appState ? screenChoiceNames(m_appState->shell().screens()) : QStringList();
    Q_EMIT availableScreensChanged();
}

void SettingsController::previewSound()
{
    if (m_appState)
        m_appState->shell().playSound(m_appState->preferences().soundName());
}

QString SettingsController::opacityPercentText(double opacity)
{
    // Cuts the fraction off instead of rounding: 0.956 is shown as 95%.
    return QString::number(qint64(std::trunc(opacity * 100))) + u'%';
}

double SettingsController::snappedOpacity(double value)
{
    // Rounds to the nearest step of 0.05: 0.87 becomes 17.4, then 17, and ends as 0.85.
    return std::round(value * 20) / 20;
}

CalendarEvent SettingsController::makeTestEvent(const QDateTime& now)
{
    CalendarEvent event;
    // showTestAlert() recognises an earlier preview by this provider ID, so both places must use
    // the same text.
    event.providerID = QStringLiteral("test");
    // A new UUID gives each preview its own ID, even when two are made for the same moment.
    event.originalID =
        QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    event.id = event.providerID + u'_' + event.originalID;
    event.title = QStringLiteral("Test Meeting - Project Sync");
    event.notes = QStringLiteral("This is a test alert to preview how your meeting notifications "
                                 "will appear.\n\nYou can dismiss this alert using the buttons "
                                 "below.");
    event.location = QStringLiteral("https://") + QLatin1String(MeetingDomains::zoom) +
                     QStringLiteral("/j/123456789");
    // The meeting starts 3 minutes from `now` and lasts half an hour: 1980 - 180 = 1800 seconds.
    event.startDate = now.addSecs(180);
    event.endDate = now.addSecs(1980);
    event.isAllDay = false;
    // Needs the notes and location filled in above, and the type below needs this URL. The link is
    // extracted rather than assigned, so a preview goes through the same detection function.
    event.meetingURL = CalendarEvent::extractMeetingURL(event.notes, event.location);
    event.meetingType = MeetingType::detect(event.meetingURL);
    event.calendarName = QStringLiteral("Work Calendar");
    return event;
}

void SettingsController::showTestAlert()
{
    if (!m_appState)
        return;
    AlertManager& manager = m_appState->alertManager();
    // Done before showAlert(), so that the preview reflects the preferences as they are now.
    manager.applyAppearance(m_appState->preferences());
    // A new preview replaces the one on screen instead of waiting behind it.
    if (manager.currentEvent() && manager.currentEvent()->providerID == u"test")
        manager.dismissAlert();
    // Only a line: nothing reaches the monitor and no link is opened.
    manager.showAlert(makeTestEvent(m_appState->clock().now()), [](AlertAction action) {
        qCInfo(lcSettings, "Test alert action: %s", qUtf8Printable(action.description()));
    });
}

QVariantList SettingsController::colorSchemes()
{
    QVariantList list;
    for (const AlertColorScheme scheme : AlertColorScheme::allCases()) {
        const auto [start, end] = Theme::swatchGradient(scheme);
        list.append(QVariantMap{
            {QStringLiteral("value"), QVariant::fromValue(AlertColorScheme::Value(scheme))},
            {QStringLiteral("label"), scheme.label()},
            {QStringLiteral("start"), start},
            {QStringLiteral("end"), end}});
    }
    return list;
}

QVariantList SettingsController::soundChoices()
{
    QVariantList list;
    // A sound's name is both its label and its value, and previewSound() passes such a name to the
    // shell.
    for (const QString& name : NamedSounds::names())
        list.append(QVariantMap{{QStringLiteral("text"), name}, {QStringLiteral("value"), name}});
    return list;
}

QUrl SettingsController::websiteUrl() const
{
    return QUrl(QStringLiteral(TELLWICK_WEBSITE_URL));
}

void SettingsController::openWebsite()
{
    const QUrl url = websiteUrl();
    // The address can be set by the build, so only web schemes are handed to the desktop; a file
    // path, for instance, is not opened.
    if (m_appState && url.isValid() && (url.scheme() == u"https" || url.scheme() == u"http"))
        m_appState->shell().openUrl(url);
}

QIcon SettingsController::applicationIcon() const
{
    const QIcon icon = m_appState ? m_appState->shell().applicationIcon() : QIcon();
    if (!icon.isNull())
        return icon;
    // Not installed (a run from the build tree): the same drawing, from the resources.
    QSvgRenderer svg(QStringLiteral(":/tellwick/settings/tellwick.svg"));
    // With no usable drawing either, the icon stays null, which callers can test with isNull().
    if (!svg.isValid())
        return {};
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawing need not cover all of them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    // Ended by hand because the image is read on the next line, while the painter is still in
    // scope.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace tellwick
