// The alert on a real desktop compositor (GNOME Shell or KWin, started by with-gnome.sh or
// with-kwin.sh), natively on Wayland or through Xwayland, as QT_QPA_PLATFORM says. Another
// program has the keyboard as the alert opens; what the alert achieves is read from the
// compositor itself (GNOME Shell's Eval, KWin's scripting), never from Qt.
#include "alert/AlertModule.h"
#include "monitor/AlertManager.h"
#include "monitor/AlertWindow.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/ManualClock.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QProcess>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tellwick;

namespace {

// How long a wait for the compositor may take before its cell counts as not achieved.
int waitMs()
{
    const int set = qEnvironmentVariableIntValue("TELLWICK_DESKTOP_WAIT_MS");
    return set > 0 ? set : kSlowServiceWaitMs;
}

struct Toplevel {
    QString title;
    bool fullscreen = false;
    int monitor = -1;
};

struct DesktopState {
    QString focus;
    QList<Toplevel> stack; // bottom to top
    QString top() const { return stack.isEmpty() ? QString() : stack.last().title; }
    std::optional<Toplevel> find(const QString& title) const
    {
        for (const Toplevel& t : stack)
            if (t.title == title)
                return t;
        return std::nullopt;
    }
};

DesktopState parseState(const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    DesktopState state;
    state.focus = o.value("focus").toString();
    for (const QJsonValue& v : o.value("stack").toArray()) {
        const QJsonObject w = v.toObject();
        state.stack << Toplevel{w.value("title").toString(), w.value("fullscreen").toBool(),
                                w.value("monitor").toInt(-1)};
    }
    return state;
}

QString jsString(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact))
        .chopped(1)
        .mid(1);
}

// The compositor's view of the windows, and a keyboard that types as the user would.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual DesktopState state() = 0;
    // Focus changes and refused activations ("focus T", "attention T"), oldest first.
    virtual QStringList events() = 0;
    // Types one lower-case letter.
    virtual void type(char letter) = 0;
    // Gives the window the keyboard, as a click of the user's would.
    virtual void focus(const QString& title) = 0;
    // Moves the window to the output numbered `output` (0 the first), as the user would.
    virtual void moveToOutput(const QString& title, int output) = 0;
};

class GnomeShell : public Desktop {
public:
    GnomeShell()
    {
        eval("global._tellwickEvents = [];"
             "global.display.connect('notify::focus-window', () => {"
             "  const f = global.display.focus_window;"
             "  global._tellwickEvents.push('focus ' + (f ? f.get_title() : '')); });"
             "global.display.connect('window-demands-attention', (d, w) =>"
             "  global._tellwickEvents.push('attention ' + w.get_title()));"
             "'ok'");
    }
    DesktopState state() override
    {
        return parseState(eval("const f = global.display.focus_window;"
                               "JSON.stringify({focus: f ? f.get_title() : '',"
                               " stack: global.get_window_actors().map(a => a.meta_window)"
                               "  .filter(w => w.get_window_type() == 0)"
                               "  .map(w => ({title: w.get_title(), fullscreen: w.is_fullscreen(),"
                               "              monitor: w.get_monitor()}))})")
                              .toUtf8());
    }
    QStringList events() override
    {
        QStringList list;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(eval("JSON.stringify(global._tellwickEvents)").toUtf8())
                 .array())
            list << v.toString();
        return list;
    }
    void type(char letter) override
    {
        eval(QStringLiteral("const C = imports.gi.Clutter;"
                            "const t = imports.gi.GLib.get_monotonic_time();"
                            "global._tellwickKeyboard.notify_keyval(t, %1, C.KeyState.PRESSED);"
                            "global._tellwickKeyboard.notify_keyval(t + 1, %1, "
                            "C.KeyState.RELEASED); 'ok'")
                 .arg(int(letter)));
    }

    void focus(const QString& title) override
    {
        eval(QStringLiteral("global.get_window_actors().map(a => a.meta_window)"
                            ".find(w => w.get_title() == %1).activate(global.get_current_time());"
                            "'ok'")
                 .arg(jsString(title)));
    }
    void moveToOutput(const QString& title, int output) override
    {
        eval(QStringLiteral("global.get_window_actors().map(a => a.meta_window)"
                            ".find(w => w.get_title() == %1).move_to_monitor(%2); 'ok'")
                 .arg(jsString(title))
                 .arg(output));
    }

private:
    // The expression's value as a string (Eval answers with it JSON-encoded).
    QString eval(const QString& js)
    {
        QDBusInterface shell("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell");
        const QDBusMessage reply = shell.call("Eval", js);
        const QList<QVariant> args = reply.arguments();
        if (args.size() != 2 || !args.at(0).toBool()) {
            qWarning() << "Eval failed:" << reply.errorMessage() << args;
            return {};
        }
        const QByteArray wrapped = "[" + args.at(1).toString().toUtf8() + "]";
        return QJsonDocument::fromJson(wrapped).array().at(0).toString();
    }
};

class KWin : public Desktop {
public:
    KWin() : m_log(qEnvironmentVariable("TELLWICK_KWIN_LOG"))
    {
        run("function watch(c) {"
            "  c.demandsAttentionChanged.connect(() => {"
            "    if (c.demandsAttention) print('tellwick-event attention ' + c.caption); }); }"
            "workspace.clientList().forEach(watch);"
            "workspace.clientAdded.connect(watch);"
            "workspace.clientActivated.connect(c =>"
            "  print('tellwick-event focus ' + (c ? c.caption : '')));",
            false);
    }
    DesktopState state() override
    {
        return parseState(run("const a = workspace.activeClient;"
                              "const cs = workspace.clientList().filter(c => c.normalWindow)"
                              "  .sort((x, y) => x.stackingOrder - y.stackingOrder);"
                              "print(MARK + JSON.stringify({focus: a ? a.caption : '',"
                              " stack: cs.map(c => ({title: c.caption, fullscreen: c.fullScreen,"
                              "                      monitor: c.screen}))}));",
                              true));
    }
    QStringList events() override
    {
        QStringList list;
        for (const QByteArray& line : logLines())
            if (const int at = line.indexOf("js: tellwick-event "); at >= 0)
                list << QString::fromUtf8(line.mid(at + 19));
        return list;
    }
    void type(char letter) override
    {
        // Evdev codes of the letters used (the home row).
        static const QByteArray letters = "asdfghjkl";
        const int code = 30 + int(letters.indexOf(letter));
        QProcess::execute(QStringLiteral(TELLWICK_FAKE_KEY), {QString::number(code)});
    }

    void focus(const QString& title) override
    {
        run(QStringLiteral("workspace.activeClient = workspace.clientList()"
                           ".find(c => c.caption == %1);")
                .arg(jsString(title)),
            false);
    }
    void moveToOutput(const QString& title, int output) override
    {
        run(QStringLiteral("workspace.sendClientToScreen(workspace.clientList()"
                           ".find(c => c.caption == %1), %2);")
                .arg(jsString(title))
                .arg(output),
            false);
    }

private:
    QList<QByteArray> logLines()
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().split('\n');
    }
    // Runs a KWin script; with `answer`, waits for the line it prints after MARK.
    QByteArray run(QString script, bool answer)
    {
        const QString name = QStringLiteral("tellwick%1").arg(++m_scripts);
        const QString mark = name + QStringLiteral(": ");
        script.prepend(QStringLiteral("const MARK = '%1';").arg(mark));
        const QString path = m_dir.filePath(name + QStringLiteral(".js"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(script.toUtf8());
        file.close();
        QDBusInterface scripting("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting");
        const QDBusReply<int> id = scripting.call("loadScript", path, name);
        if (!id.isValid())
            return {};
        QDBusInterface loaded("org.kde.KWin", QStringLiteral("/%1").arg(id.value()),
                              "org.kde.kwin.Script");
        loaded.call("run");
        QByteArray result;
        if (answer) {
            const QByteArray needle = "js: " + mark.toUtf8();
            const bool printed = QTest::qWaitFor(
                [&] {
                    for (const QByteArray& line : logLines())
                        if (const int at = line.indexOf(needle); at >= 0) {
                            result = line.mid(at + needle.size());
                            return true;
                        }
                    return false;
                },
                kSlowServiceWaitMs);
            if (!printed)
                qWarning("KWin script %s printed nothing", qPrintable(name));
            scripting.call("unloadScript", name);
        }
        return result;
    }

    QString m_log;
    QTemporaryDir m_dir;
    int m_scripts = 0;
};

// The other program, in its own process.
class Peer {
public:
    explicit Peer(bool fullscreen)
    {
        QStringList args{QStringLiteral("peer")};
        if (fullscreen)
            args << QStringLiteral("--fullscreen");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(TELLWICK_DESKTOP_PEER), args);
        m_process.waitForStarted();
    }
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kSlowServiceWaitMs))
            m_process.kill();
    }
    void command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        const QByteArray done = "done " + line + '\n';
        if (!QTest::qWaitFor(
                [&] {
                    read();
                    return m_output.contains(done);
                },
                kSlowServiceWaitMs))
            qWarning("the other program did not answer %s", line.constData());
    }
    bool received(char letter)
    {
        read();
        return m_output.contains(QByteArray("key ") + letter + ' ');
    }

    QByteArray output()
    {
        read();
        return m_output;
    }

private:
    void read() { m_output += m_process.readAllStandardOutput(); }
    QProcess m_process;
    QByteArray m_output;
};

// Keys as the alert window receives them.
class KeyLog : public QObject {
public:
    QByteArray keys;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys += static_cast<QKeyEvent*>(event)->text().toUtf8();
        return QObject::eventFilter(watched, event);
    }
};

QString describe(const DesktopState& s)
{
    QStringList windows;
    for (const Toplevel& t : s.stack)
        windows
            << QStringLiteral("%1%2@%3").arg(t.title, t.fullscreen ? "[fs]" : "").arg(t.monitor);
    return QStringLiteral("focus %1, stack %2").arg(s.focus, windows.join(u' '));
}

const QString alertTitle = QStringLiteral("Tellwick alert");

} // namespace

class AlertDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        const QString desktop = qEnvironmentVariable("TELLWICK_TEST_DESKTOP");
        if (desktop == QStringLiteral("gnome"))
            m_desktop = std::make_unique<GnomeShell>();
        else if (desktop == QStringLiteral("kwin"))
            m_desktop = std::make_unique<KWin>();
        else
            QFAIL("run under with-gnome.sh or with-kwin.sh");
        m_label = desktop + u' ' + QGuiApplication::platformName();
    }

    void keepsTopAndKeyboard_data()
    {
        QTest::addColumn<bool>("fullscreenPeer");
        // Built and drawn unmapped ahead of its instant, then shown.
        QTest::addColumn<bool>("builtAhead");
        QTest::newRow("normal window") << false << false;
        QTest::newRow("fullscreen window") << true << false;
        QTest::newRow("normal window, alert built ahead") << false << true;
    }

    void keepsTopAndKeyboard()
    {
        QFETCH(bool, fullscreenPeer);
        QFETCH(bool, builtAhead);
        Desktop& desktop = *m_desktop;
        const int wait = waitMs();

        // The user works in the other program, typing into it.
        Peer peer(fullscreenPeer);
        QVERIFY(QTest::qWaitFor([&] { return peer.output().contains("shown peer\n"); }, wait));
        QVERIFY(QTest::qWaitFor([&] { return desktop.state().find("peer").has_value(); }, wait));
        // A compositor may keep a window that maps just after other typing from the keyboard.
        desktop.focus("peer");
        const bool focused = QTest::qWaitFor([&] { return desktop.state().focus == "peer"; }, wait);
        QVERIFY2(focused, qPrintable(describe(desktop.state())));
        desktop.type('f');
        QVERIFY(QTest::qWaitFor([&] { return peer.received('f'); }, wait));
        // On the second output, where two exist.
        const bool twoOutputs = QGuiApplication::screens().size() >= 2;
        if (twoOutputs) {
            desktop.moveToOutput("peer", 1);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    const auto moved = desktop.state().find("peer");
                    return moved && moved->monitor == 1;
                },
                wait));
            QVERIFY(QTest::qWaitFor([&] { return desktop.state().focus == "peer"; }, wait));
        }

        ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(10, 27), Qt::UTC));
        LinuxDesktopShell shell;
        QQmlEngine engine;
        prepareAlertModule(engine);
        AlertManager manager(clock, shell, {[&] { return &engine; }, fullscreenAlertViewUrl()});
        CalendarEvent event;
        event.id = "EventKit_desktop";
        event.title = "Design review";
        event.startDate = QDateTime(QDate(2026, 3, 2), QTime(10, 30), Qt::UTC);
        event.endDate = event.startDate.addSecs(1800);
        event.calendarName = "Work";
        QList<AlertAction> actions;
        if (builtAhead) {
            manager.warmUp(event);
            QVERIFY(manager.hasPreparedAlert());
            // The user types on meanwhile; the unmapped alert takes nothing.
            desktop.type('s');
            QVERIFY(QTest::qWaitFor([&] { return peer.received('s'); }, wait));
        }
        manager.showAlert(event, [&](AlertAction a) { actions << a; });
        AlertWindow* window = manager.alertWindow();
        QVERIFY(window);
        KeyLog keyLog;
        window->installEventFilter(&keyLog);
        // Still typing while the alert opens.
        desktop.type('g');

        QMap<QString, bool> cells;
        const auto alertOnTop = [&] {
            const DesktopState s = desktop.state();
            return s.focus == alertTitle && s.top() == alertTitle;
        };
        // A typed letter reaches the alert, not the other program.
        const auto keyboard = [&](char letter) {
            desktop.type(letter);
            const bool arrived = QTest::qWaitFor(
                [&] { return keyLog.keys.contains(letter) || peer.received(letter); }, wait);
            const bool ok = arrived && keyLog.keys.contains(letter) && !peer.received(letter);
            if (!ok)
                qInfo() << "key" << letter << "alert has" << keyLog.keys << "peer has"
                        << peer.output() << describe(desktop.state());
            return ok;
        };

        // Taken back: a window that took the keyboard may keep it a moment, until the alert
        // has asked for it again, so a letter that reached it is typed again once.
        const auto keyboardBack = [&](const QByteArray& letters, int limit) {
            for (char letter : letters)
                if (QTest::qWaitFor(alertOnTop, limit) && keyboard(letter))
                    return true;
            return false;
        };

        const bool opened = QTest::qWaitFor(alertOnTop, wait);
        const DesktopState s = desktop.state();
        const auto alert = s.find(alertTitle);
        cells["fullscreen"] = alert && alert->fullscreen;
        if (twoOutputs)
            cells["on the other program's output"] = alert && alert->monitor == 1;
        cells["top"] = opened;
        cells["keyboard"] = opened && keyboard('h');

        // The other program raises and activates its window, then opens a new one. Once it
        // has answered, the compositor holds its requests, and acts on them before it
        // answers the next inspection.
        peer.command("raise");
        cells["keeps against a raised window"] = keyboardBack("jl", wait);
        peer.command("open peer-new");
        QVERIFY(
            QTest::qWaitFor([&] { return desktop.state().find("peer-new").has_value(); }, wait));
        // Where it is known not to come back, a short look, once the new window has taken
        // the keyboard, shows that it still does not.
        const bool wayland = QGuiApplication::platformName() == QStringLiteral("wayland");
        if (wayland)
            QVERIFY(QTest::qWaitFor(
                [&] { return desktop.events().contains(QStringLiteral("focus peer-new")); }, wait));
        // On Wayland the compositor alone decides whether a window opened later takes the
        // keyboard (GNOME sometimes refuses it next to a fullscreen peer): said, not
        // asserted, and the alert is answered without the keyboard, which may move on.
        const bool keptAgainstNew = wayland ? keyboardBack("k", 3000) : keyboardBack("ka", wait);
        if (wayland)
            qInfo("keeps against a new window (Wayland, not asserted): %s",
                  keptAgainstNew ? "yes" : "no");
        else
            cells["keeps against a new window"] = keptAgainstNew;
        if (!keptAgainstNew)
            qInfo() << "after the new window:" << describe(desktop.state()) << desktop.events();

        // Answered, by its key when it has the keyboard: the other program has it back.
        if (!wayland && keptAgainstNew) {
            desktop.type('d');
            QVERIFY(QTest::qWaitFor([&] { return !actions.isEmpty(); }, wait));
        } else {
            QVERIFY(manager.alertSession());
            manager.alertSession()->dismiss();
        }
        QCOMPARE(actions, QList<AlertAction>{AlertAction::dismiss()});
        cells["focus returns"] = QTest::qWaitFor(
            [&] {
                const DesktopState after = desktop.state();
                return !after.find(alertTitle) && after.focus.startsWith("peer");
            },
            wait);

        QStringList measured;
        for (auto it = cells.cbegin(); it != cells.cend(); ++it)
            measured << it.key() + (it.value() ? ": yes" : ": no");
        qInfo("%s, %s: %s", qPrintable(m_label), QTest::currentDataTag(),
              qPrintable(measured.join(", ")));
        for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
            // Wayland has no protocol for staying on top, and neither compositor lets an
            // unfocused client take the keyboard back (the application therefore runs
            // through Xwayland where it can). A Wayland client learns nothing of other
            // programs' windows: the first output.
            if (wayland && it.key() == QStringLiteral("on the other program's output"))
                QEXPECT_FAIL("", "the alert goes to the first output", Continue);
            QVERIFY2(it.value(), qPrintable(it.key()));
        }
    }

private:
    std::unique_ptr<Desktop> m_desktop;
    QString m_label;
};

QTEST_MAIN(AlertDesktopTest)
#include "tst_alert_desktop.moc"
