#include "LinuxDesktopShell.h"

#include "NamedSounds.h"
#include "SoundPlayer.h"
#include "X11Windows.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QtGui/qguiapplication_platform.h>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

#include <filesystem>
#include <system_error>

namespace tellwick {

namespace {

bool haveGui()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Quotes an argument for a desktop entry's Exec key: first the Exec quoting rules, then
// the escapes of a string value (so a literal backslash ends up as four).
QString quoteExecArgument(const QString& arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needsQuotes = arg.isEmpty();
    for (QChar c : arg)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    for (QChar c : arg) {
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            quoted += u'\\';
        quoted += c;
    }
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    if (needsQuotes)
        quoted = u'"' + quoted + u'"';
    QString value;
    for (QChar c : quoted) {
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
    return value;
}

// mkpath with the file system's reason on failure.
std::optional<QString> makeFolder(const QString& dir)
{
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
        if (QRect(g.topLeft(), g.size() * s->devicePixelRatio()).contains(point))
            return s;
    }
    return nullptr;
}

// The screen holding the centre of the active window, of whichever program.
QScreen* activeWindowScreen()
{
    if (xcb_connection_t* c = x11::qtConnection()) {
        const std::optional<x11::WindowId> active = x11::activeWindow(c);
        const std::optional<QRect> frame = active ? x11::windowFrame(c, *active) : std::nullopt;
        return frame ? screenAtNative(frame->center()) : nullptr;
    }
    // Elsewhere only our own windows are known.
    QWindow* w = QGuiApplication::focusWindow();
    return w ? w->screen() : nullptr;
}

} // namespace

LinuxDesktopShell::LinuxDesktopShell(QString applicationId, QString executable, QObject* parent)
    : DesktopShell(parent), m_applicationId(std::move(applicationId)),
      m_executable(std::move(executable))
{
}

LinuxDesktopShell::~LinuxDesktopShell() = default;

void LinuxDesktopShell::activate()
{
    if (!haveGui())
        return;
    QWindow* target = QGuiApplication::focusWindow();
    if (!target) {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->isVisible()) {
                target = w;
                break;
            }
    }
    if (target) {
        target->raise();
        target->requestActivate();
    }
}

void LinuxDesktopShell::openUrl(const QUrl& url)
{
    if (haveGui())
        QDesktopServices::openUrl(url);
}

std::optional<ScreenInfo> LinuxDesktopShell::mainScreen() const
{
    if (!haveGui())
        return std::nullopt;
    QScreen* screen = activeWindowScreen();
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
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
        const QString model = all[i]->model().trimmed();
        const QString name = model.isEmpty() ? all[i]->name() : model;
        list << ScreenInfo{name, all[i]->geometry(), i};
    }
    return list;
}

std::optional<quint64> LinuxDesktopShell::activeWindow() const
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c)
        return std::nullopt;
    const std::optional<x11::WindowId> active = x11::activeWindow(c);
    return active ? std::optional<quint64>(*active) : std::nullopt;
}

void LinuxDesktopShell::restoreActiveWindow(quint64 window)
{
    xcb_connection_t* c = x11::qtConnection();
    if (!c || !x11::windowFrame(c, x11::WindowId(window)))
        return;
    if (!m_serverClock)
        m_serverClock = std::make_unique<x11::ServerClock>();
    // On Qt's connection, so the manager sees it after the unmapping of the alert.
    x11::requestActivation(c, x11::WindowId(window), m_serverClock->now());
}

void LinuxDesktopShell::playSound(const QString& name)
{
    if (!m_sounds)
        m_sounds = new SoundPlayer(this);
    m_sounds->play(name);
}

QString LinuxDesktopShell::autostartFilePath() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/") + m_applicationId + QStringLiteral(".desktop");
}

std::optional<QString> LinuxDesktopShell::registerLoginItem()
{
    const QString path = autostartFilePath();
    const QString dir = QFileInfo(path).absolutePath();
    if (auto error = makeFolder(dir))
        return error;
    const QString exe =
        m_executable.isEmpty() ? QCoreApplication::applicationFilePath() : m_executable;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Tellwick\n"
                                         "Comment=Fullscreen meeting alerts\n"
                                         "Exec=%1\n"
                                         "Icon=tellwick\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(quoteExecArgument(exe));
    file.write(entry.toUtf8());
    if (!file.commit())
        return QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<QString> LinuxDesktopShell::unregisterLoginItem()
{
    const QString path = autostartFilePath();
    QFile file(path);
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
    Qt::WindowFlags flags = window->flags();
    const Qt::WindowFlags wanted =
        hidden ? (flags & ~Qt::Window) | Qt::Tool : (flags & ~Qt::Tool) | Qt::Window;
    if (wanted != flags)
        window->setFlags(wanted);
}

void LinuxDesktopShell::setActivationPolicy(ActivationPolicy policy)
{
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
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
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
    call << QStringLiteral("Tellwick") << 0u << QStringLiteral("tellwick") << summary << body
         << QStringList() << QVariantMap() << -1;
    // No answer is awaited: a desktop without a notification service simply shows none.
    QDBusConnection::sessionBus().send(call);
}

} // namespace tellwick
