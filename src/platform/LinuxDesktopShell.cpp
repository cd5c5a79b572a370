/*
 * Carries out desktop requests through Qt where Qt suffices, and through raw X11 messages, D-Bus,
 * external programs or an autostart file where it does not. Most X11 paths begin by asking for
 * Qt's own xcb connection; without one they fall back to Qt's request, the base class answer or
 * nothing. Focus requests meet in activateWindow, whose helper object stays installed as a native
 * event filter and repeats a refused request. Helpers that need X server time or audio output are
 * created on first use. Methods that touch screens or windows first check that a GUI application
 * exists, because the shell also runs in command-line processes.
 */
#include "LinuxDesktopShell.h"

#include "Logging.h"
#include "NamedSounds.h"
#include "SoundPlayer.h"
#include "X11Windows.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QtGui/qguiapplication_platform.h>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tellwick {

namespace {

// False both when there is no application object and when it is a plain QCoreApplication, where
// QGuiApplication's screens and windows do not exist.
bool haveGui()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A desktop entry's string value: its escapes, and a leading space kept.
QString keyFileString(const QString& text)
{
    // Built character by character so that a backslash added by one escape is not escaped again by
    // a later one.
    QString value;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        default:
            value += c;
        }
    }
    // Readers skip blanks after the equals sign, so a first space has to be written as \s. Later
    // spaces need nothing: " a b" becomes "\sa b".
    if (value.startsWith(u' '))
        value.replace(0, 1, QStringLiteral("\\s"));
    return value;
}

// Quotes an argument for a desktop entry's Exec key: first the Exec quoting rules, then
// the escapes of a string value (so a literal backslash ends up as four).
QString quoteExecArgument(const QString& arg)
{
    // A single one of these characters puts the whole argument in quotes. An empty argument is
    // quoted as well, or it would vanish from the command line.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    for (QChar c : arg) {
        // Inside quotes only these four characters take a backslash. For example /opt/a$b becomes
        // "/opt/a\$b" here, and keyFileString then doubles the backslash, giving "/opt/a\\$b" in
        // the file.
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            quoted += u'\\';
        quoted += c;
    }
    // A single percent sign would start a field code such as %u, so a literal one is doubled: 50%
    // becomes 50%%.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    if (needsQuotes)
        quoted = u'"' + quoted + u'"';
    // This has to come last: a reader undoes the string escapes first and the Exec quoting second.
    return keyFileString(quoted);
}

// mkpath with the file system's reason on failure.
std::optional<QString> makeFolder(const QString& dir)
{
    // The error_code overload reports a failure here instead of throwing. A folder that already
    // exists is no error, so repeated calls succeed.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()),
                                        ec);
    if (ec)
        return QStringLiteral("Could not create %1: %2")
            .arg(dir, QString::fromLocal8Bit(ec.message().c_str()));
    return std::nullopt;
}

// The platform's screens with the primary first, the others in the system's order.
QList<QScreen*> orderedScreens()
{
    QList<QScreen*> all = QGuiApplication::screens();
    // Position 0 in the result is what ScreenInfo::index calls the primary, so the primary is
    // moved rather than added a second time. With no screen at all the list is empty.
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
        all.removeOne(primary);
        all.prepend(primary);
    }
    return all;
}

// The screen whose X pixels hold `point` (Qt keeps a screen's origin and scales its size).
QScreen* screenAtNative(const QPoint& point)
{
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        // A screen at x 1920 with a logical width of 1280 and a ratio of 2 covers X pixels 1920 to
        // 4479. The native point x = 4000 belongs to it, although its logical geometry ends at
        // 3199.
        if (QRect(g.topLeft(), g.size() * s->devicePixelRatio()).contains(point))
            return s;
    }
    // A centre outside every screen, as with a window dragged mostly off the edge, gives null and
    // leaves the choice to the caller's next fallback.
    return nullptr;
}

// The screen holding the centre of the active window, of whichever program.
QScreen* activeWindowScreen()
{
    if (xcb_connection_t* c = x11::qtConnection()) {
        // The window can close between the two queries, so the frame is optional as well. On X11 a
        // missing answer gives null without trying focusWindow, since mainScreen goes on to the
        // pointer.
        const std::optional<x11::WindowId> active = x11::activeWindow(c);
        const std::optional<QRect> frame = active ? x11::windowFrame(c, *active) : std::nullopt;
        return frame ? screenAtNative(frame->center()) : nullptr;
    }
    // Elsewhere only our own windows are known.
    QWindow* w = QGuiApplication::focusWindow();
    return w ? w->screen() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    // Waits for the server's reply. The 0 asks for the atom to be created if nobody has used the
    // name yet, so XCB_ATOM_NONE comes back only when the request failed.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

// X11 activation with the X server's current time. A window manager still refuses the request
// when a key reaches another program between that time and the moment it reads the
// request; it then marks the window as demanding attention, and the request is repeated
// with a fresh timestamp.
class X11Activation : public QAbstractNativeEventFilter {
public:
    // Needs a live application object, since the filter is installed on it. The atoms stay valid
    // for the server's lifetime, so they are looked up once here and not for each activation.
    explicit X11Activation(xcb_connection_t* qt) : m_qt(qt)
    {
        m_wmState = internAtom(qt, "_NET_WM_STATE");
        m_demandsAttention = internAtom(qt, "_NET_WM_STATE_DEMANDS_ATTENTION");
        m_activeWindow = internAtom(qt, "_NET_ACTIVE_WINDOW");
        m_userTime = internAtom(qt, "_NET_WM_USER_TIME");
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11Activation() override
    {
        // The application object may already be gone when the shell is destroyed during shutdown.
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    X11Activation(const X11Activation&) = delete;
    X11Activation& operator=(const X11Activation&) = delete;

    // Sends one full activation request and leaves the window in m_pending, so that
    // nativeEventFilter can call this again after a refusal. Each call takes a new server time,
    // because repeating an old one would invite the same refusal.
    void activate(QWindow& window)
    {
        const xcb_timestamp_t time = m_clock.now();
        const xcb_window_t id = xcb_window_t(window.winId());
        // A second activation of the same window replaces its entry, so each X window has at most
        // one.
        m_pending.insert(id, &window);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_qt)).data->root;
        // Window managers receive such requests as client messages sent to the root window under
        // the two substructure masks; event.window names the window meant. The message has five
        // 32-bit slots, and those that `data` does not fill stay zero.
        const auto send = [&](xcb_atom_t type, std::initializer_list<uint32_t> data) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = type;
            int i = 0;
            for (uint32_t d : data)
                event.data.data32[i++] = d;
            xcb_send_event(m_qt, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        };
        // A mark left by a refusal goes first, so that the next refusal sets it anew.
        send(m_wmState, {0 /* remove */, m_demandsAttention, 0, 1});
        // The user time too: a window manager that checks it on map or activation sees now.
        if (time != XCB_CURRENT_TIME)
            xcb_change_property(m_qt, XCB_PROP_MODE_REPLACE, id, m_userTime, XCB_ATOM_CARDINAL, 32,
                                1, &time);
        // The third slot tells the manager which of our windows is active at present, 0 if none
        // is, which may help it accept the request.
        QWindow* focus = QGuiApplication::focusWindow();
        // 1: from an application.
        send(m_activeWindow, {1, time, focus ? uint32_t(focus->winId()) : 0u});
        // xcb only buffers requests; without the flush they could wait until something else writes
        // to the connection.
        xcb_flush(m_qt);
    }

    // Watches for the window manager's answer to activate(). It returns false on every path, so Qt
    // still handles each event itself.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client and is masked off: a property
        // notification arrives as 28 or as 156, and both have to match.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (property->atom != m_wmState || !m_pending.contains(property->window))
            return false;
        const QPointer<QWindow> window = m_pending.value(property->window);
        // The retries end here: once the window is active, hidden or destroyed its entry goes, and
        // later state changes are ignored until activate() is called again.
        if (!window || window->isActive() || !window->isVisible()) {
            m_pending.remove(property->window);
            return false;
        }
        // The state property also changes for other reasons, such as maximizing, so its content is
        // read before asking again. The repeat is queued to run from the event loop and not inside
        // the filter.
        if (demandsAttention(property->window))
            QMetaObject::invokeMethod(
                window.data(),
                [this, window] {
                    // Focus or visibility may have changed while the call was queued, so the
                    // conditions are tested again.
                    if (window && !window->isActive() && window->isVisible())
                        activate(*window);
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    // Reads the window's current state list from the server, which costs a round trip. A failed
    // read counts as no mark, so no retry follows.
    bool demandsAttention(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_qt, xcb_get_property(m_qt, 0, window, m_wmState, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool found = false;
        // The format is 0 when the property does not exist and 32 for a list of atoms; only the
        // latter can be read as an array.
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            // The length is in bytes and each atom takes four, so 12 bytes mean three atoms.
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i < count; ++i)
                found = found || atoms[i] == m_demandsAttention;
        }
        std::free(reply);
        return found;
    }

    // Belongs to Qt and is never closed here.
    xcb_connection_t* m_qt;
    x11::ServerClock m_clock;
    xcb_atom_t m_wmState = XCB_ATOM_NONE;
    xcb_atom_t m_demandsAttention = XCB_ATOM_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_userTime = XCB_ATOM_NONE;
    // Windows whose activation has been asked for and not yet settled, by X window id. The
    // QPointer turns null when a window is destroyed, which the filter checks before using it.
    QHash<xcb_window_t, QPointer<QWindow>> m_pending;
};

void LinuxDesktopShell::activateWindow(QWindow& window)
{
    window.raise();
    xcb_connection_t* c = x11::qtConnection();
    if (!c) {
        window.requestActivate();
        return;
    }
    // Kept for later calls, so the atoms and the event filter are set up once per shell.
    if (!m_x11Activation)
        m_x11Activation = std::make_shared<X11Activation>(c);
    m_x11Activation->activate(window);
}

LinuxDesktopShell::LinuxDesktopShell(QString applicationId, QString executable, QObject* parent)
    : DesktopShell(parent), m_applicationId(std::move(applicationId)),
      m_executable(std::move(executable))
{
}

// Defined here because the unique_ptr member needs the complete ServerClock type, which the header
// only declares.
LinuxDesktopShell::~LinuxDesktopShell() = default;

void LinuxDesktopShell::activate()
{
    if (!haveGui())
        return;
    QWindow* target = QGuiApplication::focusWindow();
    // A window of ours that already has focus is preferred; otherwise the first visible top-level
    // window is taken. With none visible nothing happens, as this method never shows a window.
    if (!target) {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) {
                target = w;
                break;
            }
    }
    if (!target)
        return;
    if (!x11::qtConnection()) {
        target->raise();
        target->requestActivate();
        return;
    }
    // X11: Qt holds an activation asked before the map until the map is reported, and then
    // blocks on a round trip while the server is busiest. A window still on its way to the
    // screen is activated once it is exposed, through the same request as any other.
    if (target->isExposed()) {
        activateWindow(*target);
        return;
    }
    target->raise();
    activateOnceExposed(*target);
}

namespace {
// Marks the watcher object, so that a later call can find it among the window's children.
const QString kActivateOnExpose = QStringLiteral("tellwick-activate-on-expose");
} // namespace

void LinuxDesktopShell::activateOnceExposed(QWindow& window)
{
    // Watches the window until Qt has handled its exposure, then activates it once.
    class OnExpose : public QObject {
    public:
        // The window is the parent, so a watcher still waiting is deleted together with it.
        OnExpose(QWindow& window, LinuxDesktopShell& shell) : QObject(&window), m_shell(&shell)
        {
            setObjectName(kActivateOnExpose);
            window.installEventFilter(this);
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* window = static_cast<QWindow*>(watched);
            // Qt also sends an expose event when a window stops being exposed, so the event type
            // alone is not enough.
            const bool exposed = event->type() == QEvent::Expose && window->isExposed();
            if (exposed)
                QMetaObject::invokeMethod(
                    window,
                    [shell = m_shell, w = QPointer<QWindow>(window)] {
                        if (shell && w && w->isVisible() && !w->isActive())
                            shell->activateWindow(*w);
                    },
                    Qt::QueuedConnection);
            // Hiding the window before it was exposed cancels the activation. Deletion is deferred
            // because this code runs inside the watcher's own event handler.
            if (exposed || event->type() == QEvent::Hide) {
                window->removeEventFilter(this);
                deleteLater();
            }
            return false;
        }

    private:
        // The watcher belongs to the window, which may outlive the shell.
        QPointer<LinuxDesktopShell> m_shell;
    };
    // One pending activation per window is enough.
    if (!window.findChild<QObject*>(kActivateOnExpose, Qt::FindDirectChildrenOnly))
        new OnExpose(window, *this);
}

void LinuxDesktopShell::openUrl(const QUrl& url)
{
    if (haveGui()) {
        QDesktopServices::openUrl(url);
        return;
    }
    // No display connection (a command-line run): the desktop's own opener, as Qt's
    // generic desktop services would use it. The link is not logged: it may hold a
    // meeting's passcode.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // The URL is passed as one percent-encoded argument, so spaces or shell characters in it have
    // no special meaning.
    if (opener.isEmpty() || !QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)}))
        qCWarning(lcPlatform, "Could not open the link: %s",
                  opener.isEmpty() ? "xdg-open is not installed" : "xdg-open did not start");
}

QStringList LinuxDesktopShell::onlineAccountsCommand(const QStringList& searchPath)
{
    // The order is the preference: with both programs installed, the first one is used. The result
    // is the full program path followed by the panel's name.
    static const std::pair<const char*, const char*> programs[] = {
        {"gnome-control-center", "online-accounts"},
        {"systemsettings", "kcm_kaccounts"},
    };
    for (const auto& [program, panel] : programs) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(program), searchPath);
        if (!found.isEmpty())
            return {found, QLatin1String(panel)};
    }
    return {};
}

bool LinuxDesktopShell::hasOnlineAccountsSettings() const
{
    return !onlineAccountsCommand().isEmpty();
}

bool LinuxDesktopShell::openOnlineAccountsSettings()
{
    // A fixed argument vector, no shell between.
    QStringList command = onlineAccountsCommand();
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    // True means that the program started, not that its panel appeared.
    return QProcess::startDetached(program, command);
}

std::optional<ScreenInfo> LinuxDesktopShell::mainScreen() const
{
    if (!haveGui())
        return std::nullopt;
    // One screen: nothing to ask the desktop.
    QScreen* screen = QGuiApplication::screens().size() == 1 ? QGuiApplication::primaryScreen()
                                                             : activeWindowScreen();
    // On X11 this is reached when no active window is known or its centre lies on no screen;
    // elsewhere, when none of our own windows has focus.
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // screens() numbers its entries in the order of orderedScreens(), so a position in one list is
    // valid in the other.
    const QList<ScreenInfo> all = screens();
    const qsizetype index = orderedScreens().indexOf(screen);
    if (index >= 0 && index < all.size())
        return all.at(index);
    return ScreenInfo{screen->name(), screen->geometry(), 0};
}

QList<ScreenInfo> LinuxDesktopShell::screens() const
{
    QList<ScreenInfo> list;
    if (!haveGui())
        return list;
    const QList<QScreen*> all = orderedScreens();
    for (int i = 0; i < all.size(); ++i) {
        // The monitor's model is easier to recognise than the system's output name, which is used
        // only when the model is empty or blank.
        const QString model = all[i]->model().trimmed();
        const QString name = model.isEmpty() ? all[i]->name() : model;
        list << ScreenInfo{name, all[i]->geometry(), i};
    }
    return list;
}

bool LinuxDesktopShell::blendsTranslucentWindows() const
{
    xcb_connection_t* c = x11::qtConnection();
    // Without an X11 connection the answer is true; on X11 clear pixels show what is behind only
    // while a compositing manager runs.
    return !c || x11::compositingManagerRunning(c);
}

std::optional<quint64> LinuxDesktopShell::activeWindow() const
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c)
        return std::nullopt;
    const std::optional<x11::WindowId> active = x11::activeWindow(c);
    return active ? std::optional<quint64>(*active) : std::nullopt;
}

std::function<std::optional<quint64>()> LinuxDesktopShell::askActiveWindow() const
{
    xcb_connection_t* c = x11::qtConnection();
    // The base version takes activeWindow()'s answer at once, which is none without X11.
    if (!c)
        return DesktopShell::askActiveWindow();
    // The query goes out while the closure is being created; calling it only collects the reply.
    // The 32-bit X id is then widened to the handle type.
    return [answer = x11::askActiveWindow(c)]() -> std::optional<quint64> {
        const std::optional<x11::WindowId> active = answer();
        return active ? std::optional<quint64>(*active) : std::nullopt;
    };
}

void LinuxDesktopShell::restoreActiveWindow(quint64 window)
{
    xcb_connection_t* c = x11::qtConnection();
    // Asking for the frame doubles as the test that the window still exists; a closed window is
    // left alone.
    if (!c || !x11::windowFrame(c, x11::WindowId(window)))
        return;
    if (!m_serverClock)
        m_serverClock = std::make_unique<x11::ServerClock>();
    // On Qt's connection, so the manager sees it after the unmapping of the alert.
    x11::requestActivation(c, x11::WindowId(window), m_serverClock->now());
}

void LinuxDesktopShell::playSound(const QString& name)
{
    // One player serves all calls until it reports that it has finished. The pointer is cleared
    // before the deferred deletion, so a sound requested in between gets a new player and not the
    // one about to go.
    if (!m_sounds) {
        m_sounds = new SoundPlayer(this);
        // Its decoded samples and its audio output go once the sound has played.
        connect(m_sounds, &SoundPlayer::finished, this,
                [this] { std::exchange(m_sounds, nullptr)->deleteLater(); });
    }
    m_sounds->play(name);
}

QString LinuxDesktopShell::autostartFilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + m_applicationId + QStringLiteral(".desktop");
}

// Writes the autostart entry, replacing an existing one, so registering again also updates the
// program's path.
std::optional<QString> LinuxDesktopShell::registerLoginItem()
{
    const QString path = autostartFilePath();
    const QString dir = QFileInfo(path).absolutePath();
    if (auto error = makeFolder(dir))
        return error;
    const QString exe =
        m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    // Writes to a temporary file that takes the final name only on commit, so a failure leaves an
    // earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    // Both placeholders are filled in one arg() call, so a percent sign in the path is not
    // mistaken for a placeholder. Exec is a command line and gets quotes, while TryExec is a plain
    // path: /opt/my app/t is quoted in the first and bare in the second.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tellwick\n"
                                         "Comment=Fullscreen meeting alerts\n"
                                         "Exec=%1\n"
                                         // Ignored once the program is gone (uninstalled).
                                         "TryExec=%2\n"
                                         "Icon=tellwick\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoteExecArgument(exe), keyFileString(exe));
    file.write(entry.toUtf8());
    // Also fails if the write before it did, which is why that result is not checked separately.
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> LinuxDesktopShell::unregisterLoginItem()
{
    const QString path = autostartFilePath();
    QFile file(path);
    // A missing entry counts as success, so unregistering twice is harmless.
    if (!file.exists())
        return std::nullopt;
    if (!file.remove())
        return QStringLiteral("Could not remove %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

void LinuxDesktopShell::applyActivationPolicy(QWindow* window, ActivationPolicy policy)
{
    // A tool window stays out of the taskbar on X11 and most Wayland shells.
    const bool hidden = policy == ActivationPolicy::accessory;
    // Qt::Tool includes the bit of Qt::Window. Clearing Tool therefore clears that bit too, and it
    // has to be set again for a regular window. Other hints, such as staying on top, are kept.
    Qt::WindowFlags flags = window->flags();
    const Qt::WindowFlags wanted =
        hidden ? (flags & ~Qt::Window) | Qt::Tool : (flags & ~Qt::Tool) | Qt::Window;
    // Setting the policy a window already has leaves it untouched.
    if (wanted != flags)
        window->setFlags(wanted);
}

void LinuxDesktopShell::setActivationPolicy(ActivationPolicy policy)
{
    // Stored before the signal, so a receiver that calls activationPolicy() sees the new value.
    // The signal goes out even when the policy is unchanged or there is no GUI.
    m_policy = policy;
    if (haveGui())
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->property(taskbarManagedProperty).toBool())
                applyActivationPolicy(w, policy);
    Q_EMIT activationPolicyChanged(policy);
}

void LinuxDesktopShell::terminate()
{
    QCoreApplication::quit();
}

QIcon LinuxDesktopShell::applicationIcon() const
{
    // The icon theme is asked first, by application id; the window icon is only the fallback, and
    // it exists only in a GUI application.
    return QIcon::fromTheme(m_applicationId, haveGui() ? QGuiApplication::windowIcon() : QIcon());
}

void LinuxDesktopShell::showOnAllWorkspaces(QWindow& window)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    static constexpr char name[] = "_NET_WM_DESKTOP";
    // The length leaves out the terminating zero byte, which is not part of an atom's name.
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    // winId() creates the native window if there is none yet, so the property can be set before
    // the first show.
    const xcb_window_t id = xcb_window_t(window.winId());
    // All bits set is the EWMH value for every desktop; ordinary desktops are numbered from 0.
    const uint32_t allDesktops = 0xFFFFFFFF;
    // The property for a window not yet mapped, the request for one the manager manages.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    if (window.isVisible()) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = atom->atom;
        event.data.data32[0] = allDesktops;
        event.data.data32[1] = 1; // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    xcb_flush(c);
    std::free(atom);
}

void LinuxDesktopShell::showNotification(const QString& summary, const QString& body)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The C++ types decide the D-Bus signature, so the id must be unsigned and the timeout signed.
    // Id 0 asks for a new notification instead of replacing one, the empty list and map mean no
    // buttons and no hints, and -1 leaves the display time to the service.
    call << QStringLiteral("Tellwick") << 0u << QStringLiteral("tellwick") << summary << body
         << QStringList() << QVariantMap() << -1;
    // No answer is awaited: a desktop without a notification service simply shows none.
    QDBusConnection::sessionBus().send(call);
}

} // namespace tellwick
