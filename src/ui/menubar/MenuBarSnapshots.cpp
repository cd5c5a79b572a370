// Renders the tray panel in its main states to PNG files:
//   tellwick_menubar_snapshots OUTDIR
#include "alert/AlertModule.h"
#include "app/AppState.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"
#include "platform/UserDefaults.h"
#include "preferences/PreferencesManager.h"
#include "ui/common/SnapshotTool.h"
#include "ui/common/Symbols.h"
#include "ui/menubar/MenuBarModule.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <QtQuickTest/quicktest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

using namespace tellwick;

namespace {

// Nothing leaves the process.
class SampleShell : public LinuxDesktopShell {
public:
    void openUrl(const QUrl&) override {}
    void playSound(const QString&) override {}
    void activate() override {}
    void showNotification(const QString&, const QString&) override {}
    void showSettingsWindow() override {}
};

// The sample calendars, with the access prompt answered as the scene wants (granted,
// refused, or not yet answered: a prompt cannot be answered here). Reads succeed once
// access was asked for, so every scene lists the same meetings beside its status.
class SampleStore : public EventStore {
public:
    // grant and refuse complete inside the request itself; none keeps the completion until
    // answerPending is called.
    enum class Answer { grant, refuse, none };

    SampleStore(const QString& folder, Answer answer)
        : m_inner(SystemEventStore::create(folder, false)), m_answer(answer)
    {
    }
    bool asked() const { return m_asked; }
    EventAuthorizationStatus authorizationStatus() const override
    {
        // Full access is reported after any request, even a refused or open one, so the refusal
        // reaches the application only through the completion's argument.
        return m_asked ? EventAuthorizationStatus::fullAccess
                       : EventAuthorizationStatus::notDetermined;
    }
    void requestFullAccess(AccessCompletion completion) override
    {
        // Set before the completion runs, so code called from it already sees full access. Scene
        // also waits on this flag when the prompt stays open.
        m_asked = true;
        if (m_answer == Answer::none) {
            const std::lock_guard lock(m_mutex);
            m_pending = std::move(completion);
            return;
        }
        completion(m_answer == Answer::grant, {});
    }
    QList<StoreCalendar> calendars() override { return m_inner->calendars(); }
    StoreListing listing() override { return m_inner->listing(); }
    QList<StoreEvent> events(const QDateTime& start, const QDateTime& end,
                             const QList<StoreCalendar>& calendars) override
    {
        return m_inner->events(start, end, calendars);
    }
    // Refuses a prompt left open, so the start-up task ends.
    void answerPending()
    {
        AccessCompletion pending;
        {
            // The completion is taken out under the lock but called after it is released: a
            // completion that asked for access again would otherwise block on the same mutex. The
            // exchange leaves m_pending empty, so a second call does nothing.
            const std::lock_guard lock(m_mutex);
            pending = std::exchange(m_pending, nullptr);
        }
        if (pending)
            pending(false, {});
    }

private:
    std::shared_ptr<EventStore> m_inner;
    const Answer m_answer;
    // Atomic because Scene polls it while the request may arrive on another thread.
    std::atomic<bool> m_asked{false};
    std::mutex m_mutex;
    AccessCompletion m_pending;
};

struct SampleEvent {
    QString title;
    // Negative for a meeting that has already begun.
    int minutesFromNow;
    QString link;           // the meeting link in the description; empty: none
    QString calendar;       // file name in the calendars folder
    bool tentative = false; // the user's answer to the invitation
    bool allDay = false;    // on today's date, without a time
};

QString icsTime(const QDateTime& t)
{
    // The quotes keep T and Z as literal letters. The Z marks UTC, hence the conversion first:
    // 09:58 in a zone one hour ahead of UTC is written as 085800Z.
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One calendar file per colour (purple, green at half alpha, none), holding the first
// `count` sample meetings that belong to it.
void writeSampleCalendars(const QString& folder, const QDateTime& now, int count)
{
    // The order matters, because a count takes entries from the front. The all-day event stands
    // last so that only a count of 8 includes it.
    const QList<SampleEvent> all{
        {QStringLiteral("Stand-up"), -2, QStringLiteral("https://zoom.us/j/123456780"),
         QStringLiteral("purple")},
        {QStringLiteral("Design review"), 3,
         QStringLiteral("https://teams.microsoft.com/l/meetup-join/19%3ameeting_1"),
         QStringLiteral("green")},
        {QStringLiteral("Customer call: quarterly roadmap and pricing"), 90, QString(),
         QStringLiteral("plain")},
        {QStringLiteral("Lunch"), 150, QString(), QStringLiteral("green")},
        {QStringLiteral("1:1 with Sam"), 240, QStringLiteral("https://meet.jit.si/SamAndMe"),
         QStringLiteral("purple"), true},
        {QStringLiteral("Hiring panel"), 330, QStringLiteral("https://app.slack.com/huddle/T1/C2"),
         QStringLiteral("plain")},
        {QStringLiteral("Retro"), 420, QStringLiteral("https://whereby.com/team-retro"),
         QStringLiteral("purple")},
        {QStringLiteral("Company offsite"), 0, QString(), QStringLiteral("plain"), false, true},
    };
    // The names must match SampleEvent::calendar, since an event naming another calendar would be
    // written to no file. An empty colour leaves out the colour line.
    const QList<std::pair<QString, QString>> calendars{
        {QStringLiteral("purple"), QStringLiteral("#AF52DE")},
        {QStringLiteral("green"), QStringLiteral("#34C75980")},
        {QStringLiteral("plain"), QString()}};
    QDir().mkpath(folder);
    for (const auto& [name, color] : calendars) {
        QString text = QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                      "PRODID:-//tellwick snapshots//EN\r\nX-WR-CALNAME:%1\r\n")
                           .arg(name);
        if (!color.isEmpty())
            text += QStringLiteral("X-APPLE-CALENDAR-COLOR:%1\r\n").arg(color);
        // The index runs over the whole list for each file, so an event's UID is unique across the
        // three files and stays the same when they are rewritten with another count.
        for (int i = 0; i < std::min<int>(count, all.size()); ++i) {
            const SampleEvent& e = all.at(i);
            if (e.calendar != name)
                continue;
            const QDateTime start = now.addSecs(60 * e.minutesFromNow);
            if (e.allDay) {
                // A date without a time carries no zone, so the local day is used. DTEND is
                // exclusive in iCalendar: an event on 18 December ends on 20261219.
                const QDate day = now.toLocalTime().date();
                text += QStringLiteral("BEGIN:VEVENT\r\nUID:sample-%1\r\nDTSTAMP:20260101T000000Z"
                                       "\r\nSUMMARY:%2\r\nDTSTART;VALUE=DATE:%3\r\n"
                                       "DTEND;VALUE=DATE:%4\r\nEND:VEVENT\r\n")
                            .arg(i)
                            .arg(e.title, day.toString(QStringLiteral("yyyyMMdd")),
                                 day.addDays(1).toString(QStringLiteral("yyyyMMdd")));
                continue;
            }
            // The title and times go in through one multi-argument arg call, so a percent sign in
            // a title is not taken for a placeholder. Each timed meeting lasts 30 minutes;
            // Stand-up runs from 09:56 to 10:26 on the scene's clock.
            text += QStringLiteral("BEGIN:VEVENT\r\nUID:sample-%1\r\nDTSTAMP:20260101T000000Z\r\n"
                                   "SUMMARY:%2\r\nDTSTART:%3\r\nDTEND:%4\r\n")
                        .arg(i)
                        .arg(e.title, icsTime(start), icsTime(start.addSecs(30 * 60)));
            // One of the links contains "%3a". It is inserted by the only arg call on this string,
            // so that text is not read as a placeholder.
            if (!e.link.isEmpty())
                text += QStringLiteral("DESCRIPTION:Join: %1\r\n").arg(e.link);
            // The address has to be the one Scene stores under myEmailAddresses, or the answer
            // would not belong to the user.
            if (e.tentative)
                text += QStringLiteral("ATTENDEE;PARTSTAT=TENTATIVE:mailto:me@example.com\r\n");
            text += QStringLiteral("END:VEVENT\r\n");
        }
        text += QStringLiteral("END:VCALENDAR\r\n");
        // All three files are rewritten on every call, also those left without events, so going
        // from 8 meetings down to 1 leaves no old ones behind.
        QFile file(folder + u'/' + name + QStringLiteral(".ics"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        file.write(text.toUtf8());
    }
}

// One application state over the sample calendars, its access prompt answered so.
struct Scene {
    // Members are destroyed in reverse order, which this order relies on: the state goes first,
    // while the clock, shell, settings and engine it was given still exist, and the folder goes
    // last.
    QTemporaryDir dir;
    // 09:58 local time, held as UTC. The latest sample, 420 minutes ahead, starts at 16:58, so all
    // the meetings fall on the same local day.
    ManualClock clock{QDateTime(QDate(2026, 12, 18), QTime(9, 58), Qt::LocalTime).toUTC()};
    SampleShell shell;
    std::unique_ptr<UserDefaults> defaults;
    QQmlEngine alertEngine;
    std::shared_ptr<SampleStore> store;
    std::unique_ptr<AppState> state;

    QString calendars() const { return dir.filePath(QStringLiteral("calendars")); }

    Scene(SampleStore::Answer answer, int count)
    {
        prepareAlertModule(alertEngine);
        // Calendar files and settings are written before AppState is built, so its first reads
        // already find them.
        writeSampleCalendars(calendars(), clock.now(), count);
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.json")));
        // No alert comes up over the panel: the meeting 3 minutes ahead stays outside it.
        defaults->set(QStringLiteral("alertMinutesBefore"), 1);
        defaults->set(QStringLiteral("hasBeenLaunched"), true);
        defaults->set(QStringLiteral("myEmailAddresses"), QStringList{"me@example.com"});
        store = std::make_shared<SampleStore>(calendars(), answer);
        // A copy typed as the base class, for the factory below to return. It shares ownership
        // with `store`, which the scene keeps to reach asked() and answerPending().
        std::shared_ptr<EventStore> shared = store;
        AppServices services{
            clock, shell, *defaults, [shared] { return shared; },
            AlertViewSource{[this] { return &alertEngine; }, fullscreenAlertViewUrl()}};
        state = std::make_unique<AppState>(std::move(services));
        // With the prompt left open the start-up task cannot end, so waiting for hasStarted()
        // would only time out; here it is enough that access was asked for. A timeout is reported
        // and the scene is used anyway.
        const bool started = answer == SampleStore::Answer::none
                                 ? QTest::qWaitFor([this] { return store->asked(); })
                                 : QTest::qWaitFor([this] { return state->hasStarted(); });
        if (!started)
            std::fprintf(stderr, "the application state did not start\n");
    }
    ~Scene()
    {
        // Must come before the wait, because an open prompt holds up the start-up task. The wait
        // then runs the event loop so that the task ends while the members it uses are alive. In
        // scenes already answered both steps pass at once.
        store->answerPending();
        if (!QTest::qWaitFor([this] { return state->hasStarted(); }))
            std::fprintf(stderr, "the application state did not finish starting\n");
    }

    // The first `count` sample meetings, read by the panel's refresh. The files are
    // rewritten only while no poll reads them (the clock stands still: none follows).
    void showEvents(int count)
    {
        const EventMonitor& monitor = state->eventMonitor();
        // A valid fetch time shows that a first poll has completed, and isPolling() that none is
        // under way. A monitor that is not running has nothing to wait for.
        if (monitor.isRunning() && !QTest::qWaitFor([&monitor] {
                return monitor.lastFetchTime().isValid() && !monitor.isPolling();
            }))
            std::fprintf(stderr, "the first poll did not finish\n");
        writeSampleCalendars(calendars(), clock.now(), count);
        // Runs the event loop until the refresh ends, so the caller can render the new rows
        // straight away.
        QCoro::waitFor(state->refreshEvents());
    }
};

// An icon at tray and launcher sizes, on a light and a dark strip; draw(size,
// background) gives the icon for that strip.
bool saveIconSheet(const std::function<QImage(int, const QColor&)>& draw, const QDir& dir,
                   const QString& name)
{
    const QList<int> sizes{16, 22, 24, 32, 48, 64, 128};
    // Tray sizes again, each pixel drawn 4 × 4, to judge them.
    const QList<int> magnified{16, 22};
    const int zoom = 4;
    // An 8-pixel margin, then each icon followed by 8 more: the seven sizes bring the width to
    // 398, and the two enlarged ones (64 and 88 wide) to 566.
    int width = 8;
    for (int size : sizes)
        width += size + 8;
    for (int size : magnified)
        width += size * zoom + 8;
    // Two strips of 144 pixels: the largest icon, 128, with 8 above and 8 below. A larger size in
    // the list needs this height, and the same sums in the loop, changed too.
    QImage sheet(width, 2 * (128 + 16), QImage::Format_RGB32);
    QPainter painter(&sheet);
    const QList<QColor> backgrounds{QColor(0xF0, 0xF0, 0xF0), QColor(0x2B, 0x2B, 0x2B)};
    for (int row = 0; row < backgrounds.size(); ++row) {
        const QColor& background = backgrounds.at(row);
        const int top = row * (128 + 16);
        // Icons stand on a common bottom edge, at 136 in the first strip and 280 in the second; a
        // 16-pixel icon in the first is drawn from y = 120.
        const int baseline = top + 8 + 128;
        painter.fillRect(0, top, width, 128 + 16, background);
        int x = 8;
        for (int size : sizes) {
            painter.drawImage(QPoint(x, baseline - size), draw(size, background));
            x += size + 8;
        }
        for (int size : magnified) {
            // The icon is blended onto the background at its real size first and enlarged
            // afterwards. Fast transformation repeats pixels without smoothing, so the sheet shows
            // the very edges a tray would.
            QImage small(size, size, QImage::Format_RGB32);
            small.fill(background);
            QPainter p(&small);
            p.drawImage(0, 0, draw(size, background));
            // Ends painting before the image is read for scaling.
            p.end();
            painter.drawImage(QPoint(x, baseline - size * zoom),
                              small.scaled(size * zoom, size * zoom, Qt::IgnoreAspectRatio,
                                           Qt::FastTransformation));
            x += size * zoom + 8;
        }
    }
    painter.end();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!sheet.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QImage renderSvg(QSvgRenderer& svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before the drawing is blended in.
    image.fill(Qt::transparent);
    QPainter p(&image);
    svg.render(&p, QRectF(0, 0, size, size));
    return image;
}

bool save(QQuickView& view, const QDir& dir, const QString& name)
{
    // Grabs the window as it is, without waiting for layout; callers see to that first. Written
    // paths go to standard output and failures to standard error.
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (!view.grabWindow().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

// Exits with 2 without an output folder, with 1 when a needed view or the application icon cannot
// be loaded or a picture fails, and with 0 otherwise.
int main(int argc, char** argv)
{
    tellwick::prepareSnapshotRendering();
    QGuiApplication app(argc, argv);
    const std::optional<QDir> out = tellwick::snapshotOutputDir(argc, argv);
    if (!out)
        return 2;
    const QDir& dir = *out;

    // Loads the panel over a scene, or returns null when the QML has errors or the window never
    // shows. The view holds a bare pointer to the scene's state, so the scene has to outlive it;
    // below, each scene is declared before its view.
    auto makeView = [](Scene& scene) -> std::unique_ptr<QQuickView> {
        auto view = std::make_unique<QQuickView>();
        // Each view has an engine of its own, which needs the module before the source is loaded.
        // The initial properties also have to be set by then, because setSource creates the root
        // object.
        tellwick::prepareMenuBarModule(*view->engine());
        view->setInitialProperties(
            {{QStringLiteral("appState"), QVariant::fromValue(scene.state.get())}});
        view->setResizeMode(QQuickView::SizeViewToRootObject);
        view->setSource(QUrl(QStringLiteral("qrc:/Tellwick/MenuBar/MenuBarView.qml")));
        if (view->status() != QQuickView::Ready) {
            for (const auto& e : view->errors())
                std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
            return nullptr;
        }
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return nullptr;
        return view;
    };

    auto render = [&](QQuickView& view, const QString& name) {
        // Lay out first, then let the window follow the panel's new height.
        if (!QQuickTest::qWaitForPolish(&view))
            std::fprintf(stderr, "%s: no layout pass\n", qPrintable(name));
        // Read only after the layout pass, which settles the panel's height. Fractions round up so
        // the last row of pixels is not cut off. A wait that runs out is reported, and the picture
        // is still saved.
        const QSize wanted(qCeil(view.rootObject()->width()), qCeil(view.rootObject()->height()));
        if (!QTest::qWaitFor([&] { return view.size() == wanted; }))
            std::fprintf(stderr, "%s: the window kept its old size\n", qPrintable(name));
        return save(view, dir, name);
    };

    // Gathered with &=, which does not short-circuit: after a failed picture the next ones are
    // still rendered.
    bool ok = true;
    Scene connected(SampleStore::Answer::grant, 0);
    std::unique_ptr<QQuickView> current = makeView(connected);
    if (!current)
        return 1;
    QQuickView& view = *current;
    ok &= render(view, QStringLiteral("menubar-empty"));
    connected.showEvents(3);
    ok &= render(view, QStringLiteral("menubar-3-events"));
    // More than MenuBarLogic::maxVisibleEvents, which is 5; overflowText(7) gives "+ 2 more".
    connected.showEvents(7);
    ok &= render(view, QStringLiteral("menubar-7-events"));
    // An all-day event among the meetings: first, "All day", in no urgency's colour.
    connected.state->preferences().setIncludeAllDayEvents(true);
    // Eight takes in the last sample, the all-day one. The preference is set before this refresh
    // and put back before the next.
    connected.showEvents(8);
    ok &= render(view, QStringLiteral("menubar-all-day"));
    connected.state->preferences().setIncludeAllDayEvents(false);
    connected.showEvents(1);
    ok &= render(view, QStringLiteral("menubar-status-connected"));

    // The other statuses the system source can have, each beside the same meeting.
    Scene refused(SampleStore::Answer::refuse, 1);
    QCoro::waitFor(refused.state->refreshEvents());
    if (std::unique_ptr<QQuickView> other = makeView(refused))
        ok &= render(*other, QStringLiteral("menubar-status-permissionDenied"));
    else
        ok = false;
    // Its prompt stays open until the scene is destroyed. The view is kept in `pending` because
    // the pressed-button picture below uses it again.
    Scene unanswered(SampleStore::Answer::none, 1);
    QCoro::waitFor(unanswered.state->refreshEvents());
    std::unique_ptr<QQuickView> pending = makeView(unanswered);
    if (!pending)
        return 1;
    ok &= render(*pending, QStringLiteral("menubar-status-disconnected"));

    // A pressed command shows its accent background.
    auto* settings =
        pending->rootObject()->findChild<QQuickItem*>(QStringLiteral("settingsButton"));
    if (settings) {
        // mousePress takes window coordinates, so the button's middle is mapped from its own
        // coordinates to the scene's.
        const QPoint centre =
            settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint();
        QTest::mousePress(pending.get(), Qt::LeftButton, {}, centre);
        // Lets the press take effect before the grab. The release comes after the picture, since
        // it would end the pressed state.
        QCoreApplication::processEvents();
        ok &= save(*pending, dir, QStringLiteral("menubar-settings-pressed"));
        QTest::mouseRelease(pending.get(), Qt::LeftButton, {}, centre);
    }

    // The application icon, and the tray symbol tinted for a light and a dark panel.
    QSvgRenderer appIcon(QStringLiteral(TELLWICK_SOURCE_DIR "/packaging/icons/tellwick.svg"));
    if (!appIcon.isValid()) {
        std::fprintf(stderr, "cannot read the application icon\n");
        return 1;
    }
    // The background is ignored, as the application icon brings its own colours.
    ok &= saveIconSheet([&](int size, const QColor&) { return renderSvg(appIcon, size); }, dir,
                        QStringLiteral("icon-tellwick"));
    ok &= saveIconSheet(
        [](int size, const QColor& background) {
            // The light strip has lightness 240 and gets dark ink; the dark one has 43 and gets
            // white.
            const QColor ink = background.lightness() > 128 ? QColor(0x2E, 0x34, 0x36) : Qt::white;
            return tellwick::Symbols::render(QStringLiteral("calendar.badge.clock"),
                                             QSize(size, size), ink);
        },
        dir, QStringLiteral("icon-tray-symbol"));
    return ok ? 0 : 1;
}
