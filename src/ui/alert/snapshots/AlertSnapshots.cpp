// Renders the fullscreen alert to PNG files at 1920x1080, one per state worth looking at.
// Usage: tellwick_alert_snapshots OUTDIR
#include "alert/AlertModule.h"
#include "alert/FullscreenAlertView.h"
#include "common/Symbols.h"
#include "common/Theme.h"
#include "monitor/AlertSession.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <cstdio>
#include <memory>

using namespace tellwick;

namespace {

// One picture to take. main fills the fields by position, so the first eight have to keep their
// order; a shot that differs in later fields is made as a named variable and changed by field name
// before it is added.
struct Shot {
    QString name;
    AlertColorScheme scheme;
    SnoozeStyle style;
    bool link;
    bool location;
    std::optional<MeetingType> type;
    // Places the session's clock against the fixed start of 10:30: 90 makes it 10:28:30, and a
    // negative value means that the meeting has begun, so -75 makes it 10:31:15.
    int secondsBeforeStart;
    double opacity = 0.9;
    QString title = QStringLiteral("Quarterly planning with the design team");
    bool showJoinButton = true;
    std::optional<QString> notes = std::nullopt; // shown when set
    QStringList waiting = {};                    // meetings whose alerts follow
    QString focused = {};                        // the object name of the button the keyboard is on
    QString place = {};                          // the location when not the sample room
};

// Searches depth first, an item before its children, and returns the first match, or null for a
// null root. It walks visual children rather than QObject children, since the visual parent is
// what places an item in the scene.
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

// Builds the event, window, session and view afresh for one shot and shares only the component, so
// one picture's settings do not carry over to the next. A failure prints a line to standard error
// and returns false.
bool render(QQmlComponent& component, const Shot& shot, const QString& dir)
{
    const QDateTime start(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
    CalendarEvent e;
    e.id = QStringLiteral("EventKit_") + shot.name;
    e.title = shot.title;
    e.startDate = start;
    e.endDate = start.addSecs(3600);
    e.calendarName = QStringLiteral("Work");
    // place counts only when location is set; otherwise the event gets no location text, whatever
    // place holds.
    if (shot.location)
        e.location =
            shot.place.isEmpty() ? QStringLiteral("Room 4.12, Harbour Building") : shot.place;
    e.meetingType = shot.type;
    if (shot.link)
        e.meetingURL = QUrl(QStringLiteral("https://zoom.us/j/123456789"));
    e.notes = shot.notes;

    // Locals are destroyed in reverse order: the view goes first, then the session it reads, then
    // the window that shows it. Creating the session after the view would destroy it while the
    // view still refers to it.
    QQuickWindow window;
    window.resize(1920, 1080);
    // A grab has no alpha: show what the alert looks like over a black desktop.
    window.setColor(Qt::black);
    // The notes are switched on exactly when the shot has some, so the setting and the event
    // cannot disagree. The last argument is the session's time, 10:22 for a shot eight minutes
    // ahead.
    AlertSession session(
        e, {shot.opacity, shot.scheme, shot.style, shot.showJoinButton, shot.notes.has_value()},
        start.addSecs(-shot.secondsBeforeStart));
    session.setWaitingTitles(shot.waiting);
    // Initial properties are in place before creation completes, so bindings on session find it
    // set from the start. Animations are off so that the grab does not catch one halfway.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{"session", QVariant::fromValue<QObject*>(&session)}, {"animationsEnabled", false}}));
    auto* view = qobject_cast<QQuickItem*>(object.get());
    if (!view) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(component.errorString()));
        return false;
    }
    // The visual parent puts the view in the scene but does not own it; object still deletes it.
    // The content item does not size its children, so the size is set by hand to match the window.
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(1920, 1080));
    window.show();
    if (!shot.focused.isEmpty()) {
        // Reached with Tab, as the ring is only for keyboard focus.
        QQuickItem* button = findItem(view, shot.focused);
        // A wrong object name fails the shot; otherwise the picture would be saved without the
        // ring it is meant to show.
        if (!button) {
            std::fprintf(stderr, "no %s in %s\n", qUtf8Printable(shot.focused),
                         qUtf8Printable(shot.name));
            return false;
        }
        // Active focus depends on the window having focus, so activation is requested before the
        // button is given focus.
        window.requestActivate();
        button->forceActiveFocus(Qt::TabFocusReason);
    }
    const QImage image = window.grabWindow();
    const QString path = dir + u'/' + shot.name + QStringLiteral(".png");
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(path));
    return true;
}

// Every meeting service's symbol beside its name, at the detail row's size and enlarged,
// on the alert's dark background: one sheet to judge them side by side.
bool saveServiceSheet(const QString& dir)
{
    const QList<MeetingType> types = MeetingType::allCases();
    const int rowHeight = 76;
    // A row is a 64 pixel symbol and a 12 pixel gap, and the 16 extra pixels leave 8 above the
    // first row and 8 below the last. With two types the sheet is 168 high and the rows start at 8
    // and 84.
    QImage sheet(560, 16 + rowHeight * int(types.size()), QImage::Format_RGB32);
    sheet.fill(QColor(0x22, 0x1d, 0x38));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(20);
    painter.setFont(font);
    for (int i = 0; i < types.size(); ++i) {
        const auto service = FullscreenAlertView::meetingService(types.at(i));
        const int top = 8 + i * rowHeight;
        // 24 down centres the 16 pixel symbol on the 64 pixel one: both have their middle 32 below
        // top.
        painter.drawImage(QPoint(16, top + 24),
                          Symbols::render(service.symbol, QSize(16, 16), Theme::systemBlue()));
        painter.drawImage(QPoint(48, top),
                          Symbols::render(service.symbol, QSize(64, 64), Theme::systemBlue()));
        painter.setPen(Qt::white);
        painter.drawText(QRect(128, top, 420, 64), Qt::AlignVCenter,
                         service.name + QStringLiteral("   (") + service.symbol + u')');
    }
    painter.end();
    const QString path = dir + QStringLiteral("/service-symbols.png");
    if (!sheet.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(path));
    return true;
}

} // namespace

// Returns 2 for a wrong call, 1 when the setup or a picture fails, and 0 otherwise.
int main(int argc, char** argv)
{
    // Set before the application object exists, because Qt picks the platform plugin while
    // constructing it. The values replace what the caller's environment holds, so the pictures do
    // not depend on a display, a graphics driver or the local time zone.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("TZ", "UTC");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    QQmlEngine engine;
    // Constructing the component starts loading the QML, so the engine is prepared before that.
    prepareAlertModule(engine);
    QQmlComponent component(&engine, fullscreenAlertViewUrl());
    // Checked at once, without waiting for a status change, so the view's URL has to be one that
    // loads synchronously, such as a resource.
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(component.errorString()));
        return 1;
    }

    using S = AlertColorScheme;
    const auto rel = SnoozeStyle::relative;
    const auto abs = SnoozeStyle::absolute;
    QList<Shot> shots;
    // Every theme, several minutes away, with link, location and service.
    for (AlertColorScheme scheme : AlertColorScheme::allCases())
        shots.append({QStringLiteral("theme-") + scheme.rawValue(), scheme, rel, true, true,
                      MeetingType::zoom, 8 * 60});
    shots.append({"absolute-8min", S::purple, abs, true, true, MeetingType::googleMeet, 8 * 60});
    shots.append({"relative-90s", S::purple, rel, true, true, MeetingType::teams, 90});
    shots.append({"absolute-90s", S::blue, abs, true, true, MeetingType::webex, 90});
    shots.append({"no-link-no-location", S::purple, rel, false, false, std::nullopt, 5 * 60});
    shots.append({"other-link-no-location", S::dark, abs, true, false, MeetingType::other, 5 * 60});
    shots.append({"started", S::red, rel, true, true, MeetingType::zoom, -75});
    shots.append({"started-no-link", S::green, abs, false, false, std::nullopt, -200});
    shots.append({"faint-opacity-0.3", S::orange, rel, true, true, MeetingType::zoom, 3 * 60, 0.3});
    Shot longTitle{"long-title", S::purple, rel, true, true, MeetingType::zoom, 4 * 60};
    longTitle.title = QStringLiteral(
        "Cross-team architecture review of the calendar synchronisation service, the "
        "notification pipeline, the settings storage migration and the upcoming release "
        "plan including a long discussion about every remaining open question on the "
        "board and what we will do about each of them before the end of the quarter");
    shots.append(longTitle);

    // The alert's own settings: Join turned off, the notes shown.
    Shot joinHidden{"join-hidden", S::purple, rel, true, true, MeetingType::zoom, 5 * 60};
    joinHidden.showJoinButton = false;
    shots.append(joinHidden);
    Shot shortNotes{"notes-short", S::blue, rel, true, true, MeetingType::teams, 5 * 60};
    shortNotes.notes = QStringLiteral(
        "<html><head><style>p { margin: 0 }</style></head><body><p>Agenda: <b>budget</b> "
        "&amp; hiring plan for Q3.</p><p>Please read the <a href=\"https://example.com/doc\">"
        "planning document</a> beforehand.</p></body></html>");
    shots.append(shortNotes);
    Shot longNotes{"notes-long-scrolled", S::purple, abs, true, true, MeetingType::zoom, 8 * 60};
    longNotes.title = QStringLiteral("Cross-team architecture review of the calendar service");
    QStringList lines;
    // One arg call fills both %1 markers, so the third line begins "3. Point 3 of the agenda".
    for (int i = 1; i <= 14; ++i)
        lines << QStringLiteral("%1. Point %1 of the agenda, with enough words to read like a note")
                     .arg(i);
    longNotes.notes = lines.join(u'\n');
    shots.append(longNotes);
    Shot notesNoLink{"notes-no-link-join-hidden", S::dark, rel, false, false, std::nullopt, 3 * 60};
    notesNoLink.showJoinButton = false;
    notesNoLink.notes = QStringLiteral(
        "Room booked by Alex. Bring the printed roadmap; we will go through the open items one "
        "by one and decide on each before the end of the session.");
    shots.append(notesNoLink);

    // Meetings due at once: the one on screen says who follows.
    Shot oneWaiting{"second-meeting-waiting", S::purple, rel, true, true,
                    MeetingType::zoom,        3 * 60};
    oneWaiting.waiting = {QStringLiteral("Budget review")};
    shots.append(oneWaiting);
    Shot twoWaiting{"two-meetings-waiting", S::blue, abs, true, false, MeetingType::teams, 60};
    twoWaiting.waiting = {QStringLiteral("Budget review"), QStringLiteral("Hiring sync")};
    shots.append(twoWaiting);

    // The services beyond the first four, each with its symbol and name.
    for (MeetingType type : MeetingType::allCases()) {
        // Relies on the numeric order of the enumeration: values up to webex are skipped, so a
        // service inserted before webex would get no picture here.
        if (type == MeetingType::other || int(type) <= int(MeetingType::webex))
            continue;
        QString name = QStringLiteral("service-") + type.rawValue().toLower();
        name.replace(u' ', u'-');
        shots.append({name, S::purple, rel, true, true, type, 5 * 60});
    }

    // A location that is the meeting's own link, as calendar services write it: shown as
    // the service, once, whether the link is written plainly or encoded whole.
    const QString teamsLink = QStringLiteral(
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_N2Y4%40thread.v2/0?context=%7b%7d");
    Shot teamsPlace{"location-teams-link", S::purple, rel, true, true, MeetingType::teams, 5 * 60};
    teamsPlace.place = teamsLink;
    shots.append(teamsPlace);
    Shot encodedPlace{
        "location-teams-link-encoded", S::blue, rel, true, true, MeetingType::teams, 5 * 60};
    // Encodes the percent signs already in the link as well, so "://" turns into "%3A%2F%2F" and
    // "%3a" into "%253a". The result is plain ASCII, which makes the Latin-1 conversion lossless.
    encodedPlace.place = QString::fromLatin1(QUrl::toPercentEncoding(teamsLink));
    shots.append(encodedPlace);

    // The keyboard's focus ring on a button and on a snooze choice.
    Shot focusJoin{"focus-ring-join", S::purple, rel, true, true, MeetingType::zoom, 4 * 60};
    focusJoin.focused = QStringLiteral("joinButton");
    shots.append(focusJoin);
    Shot focusDismiss{"focus-ring-dismiss", S::green, rel, true, true, MeetingType::zoom, 4 * 60};
    focusDismiss.focused = QStringLiteral("dismissButton");
    shots.append(focusDismiss);
    Shot focusChoice{"focus-ring-snooze", S::dark, rel, true, true, MeetingType::zoom, 8 * 60};
    focusChoice.focused = QStringLiteral("snoozeOption_5");
    shots.append(focusChoice);

    bool ok = saveServiceSheet(dir);
    // render stands before ok in the condition, so the remaining shots are still drawn after a
    // failure, while one failure is enough for exit code 1.
    for (const Shot& shot : shots)
        ok = render(component, shot, dir) && ok;
    return ok ? 0 : 1;
}
