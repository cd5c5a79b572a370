// The login item (an XDG autostart entry under a temporary XDG_CONFIG_HOME) and the
// activation policy of the Linux desktop shell.
#include "platform/LinuxDesktopShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

// GLib's parsers are what GNOME's session uses to read autostart entries.
#include <glib.h>

#include <memory>

using tellwick::ActivationPolicy;
using tellwick::LinuxDesktopShell;

// QSignalSpy keeps signal arguments as QVariant, and this declaration lets activationPolicy() take
// the enum back out with value<ActivationPolicy>().
Q_DECLARE_METATYPE(tellwick::ActivationPolicy)

namespace {

// An unreadable file gives a null string, so a missing entry shows up as a failed comparison in
// the calling test.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Gives the raw value as it stands in the file, with no escapes undone. Matching at the line start
// keeps "TryExec=" from being taken for "Exec="; 5 is the length of "Exec=".
QString execLine(const QString& entry)
{
    for (const QString& line : entry.split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    return {};
}

// The program a desktop starts from the entry: GLib's key-file reading (string escapes),
// then field codes ("%%" is a literal percent), then GLib's shell-style word splitting.
QString programAsDesktopsSeeIt(const QString& path)
{
    GKeyFile* file = g_key_file_new();
    // This text stays in place when loading, the key lookup or the word splitting fails, so the
    // comparison in the test prints it instead of an empty string.
    QString program = QStringLiteral("<unreadable entry>");
    if (g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        if (gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr)) {
            // The order matters: string escapes are already undone here and quotes are not yet.
            // For /opt/100%/tellwick the value is "/opt/100%%/tellwick" in quotes, this step makes
            // it 100%, and the splitting below drops the quotes.
            const QByteArray expanded = QByteArray(exec).replace("%%", "%");
            gchar** argv = nullptr;
            // GLib sets argv only on success, and then it holds at least one word, so argv[0] may
            // be read and the vector is freed inside this branch.
            if (g_shell_parse_argv(expanded.constData(), nullptr, &argv, nullptr)) {
                program = QString::fromUtf8(argv[0]);
                g_strfreev(argv);
            }
            g_free(exec);
        }
    }
    g_key_file_free(file);
    return program;
}

// A string key as GLib's key-file reading gives it (string escapes undone).
QString stringAsDesktopsSeeIt(const QString& path, const char* key)
{
    GKeyFile* file = g_key_file_new();
    QString value = QStringLiteral("<missing>");
    if (g_key_file_load_from_file(file, QFile::encodeName(path).constData(), G_KEY_FILE_NONE,
                                  nullptr)) {
        // Neither field codes nor quotes are handled here, which suits keys such as TryExec that
        // hold a bare path.
        if (gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr)) {
            value = QString::fromUtf8(text);
            g_free(text);
        }
    }
    g_key_file_free(file);
    return value;
}

// An executable in `folder` that writes the arguments it was started with, one a line,
// beside itself (NAME.args).
void writeRecordingProgram(const QString& folder, const QString& name)
{
    QFile program(folder + u'/' + name);
    QVERIFY(program.open(QIODevice::WriteOnly));
    // The script's $0 is the path it was started by, so the record lands beside it. "$@" keeps an
    // argument with spaces on one line, and the program name itself is not recorded.
    program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    // Closing writes out the buffered script, and Linux refuses to execute a file that is still
    // open for writing.
    program.close();
    QVERIFY(program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner));
}

} // namespace

// Each test works on the real file system below a configuration folder of its own. Functions
// ending in _data supply the rows for the function of the same name without that ending.
class TestDesktopShell : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void registerWritesAnAutostartEntry();
    void registeringTwiceKeepsOneEntry();
    void unregisterRemovesTheEntry();
    void execQuoting_data();
    void execQuoting();
    void failuresCarryTheReason_data();
    void failuresCarryTheReason();
    void activationPolicy();
    void onlineAccountsCommand_data();
    void onlineAccountsCommand();
    void onlineAccountsStartsTheProgram();

private:
    std::unique_ptr<QTemporaryDir> m_config;
    // Where the entry is expected for the application name "tellwick"; set by init() along with
    // the folder.
    QString m_entry;
};

// Qt Test runs this before every test function and every data row, so no row sees an entry left by
// another. Assigning the new folder deletes the previous one, and the variable is set before the
// test builds its shell.
void TestDesktopShell::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    m_entry = m_config->filePath(QStringLiteral("autostart/tellwick.desktop"));
}

void TestDesktopShell::registerWritesAnAutostartEntry()
{
    // Without an explicit program the entry starts this very binary.
    LinuxDesktopShell shell;
    QCOMPARE(shell.autostartFilePath(), m_entry);
    // Building the shell must not write anything, and registering has to create the folder itself.
    QVERIFY(!QFileInfo::exists(m_config->filePath(QStringLiteral("autostart"))));

    // An empty optional means success; a failure would carry its message in it.
    QCOMPARE(shell.registerLoginItem(), std::optional<QString>());

    const QString entry = readText(m_entry);
    // The group header has to come first, and the newline in front of each key below pins it to
    // the start of a line.
    QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(entry.contains(QStringLiteral("\nType=Application\n")));
    QVERIFY(entry.contains(QStringLiteral("\nName=Tellwick\n")));
    const QString self = QCoreApplication::applicationFilePath();
    QCOMPARE(execLine(entry), self);
    QCOMPARE(programAsDesktopsSeeIt(m_entry), self);
    QCOMPARE(stringAsDesktopsSeeIt(m_entry, "TryExec"), self);
}

void TestDesktopShell::registeringTwiceKeepsOneEntry()
{
    LinuxDesktopShell shell(QStringLiteral("tellwick"), QStringLiteral("/usr/bin/tellwick"));
    QCOMPARE(shell.registerLoginItem(), std::optional<QString>());
    const QString first = readText(m_entry);
    QCOMPARE(shell.registerLoginItem(), std::optional<QString>());
    QCOMPARE(readText(m_entry), first);
    // Hidden files are listed too, so a temporary file left behind by the writing would also fail
    // the test.
    QCOMPARE(
        QDir(m_config->filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("tellwick.desktop")});
}

void TestDesktopShell::unregisterRemovesTheEntry()
{
    LinuxDesktopShell shell(QStringLiteral("tellwick"), QStringLiteral("/usr/bin/tellwick"));
    // Nothing registered: nothing to do, and no error.
    QCOMPARE(shell.unregisterLoginItem(), std::optional<QString>());
    QCOMPARE(shell.registerLoginItem(), std::optional<QString>());
    QVERIFY(QFileInfo::exists(m_entry));
    QCOMPARE(shell.unregisterLoginItem(), std::optional<QString>());
    QVERIFY(!QFileInfo::exists(m_entry));
    QCOMPARE(shell.unregisterLoginItem(), std::optional<QString>());
}

void TestDesktopShell::execQuoting_data()
{
    // The Exec value is escaped twice: first for the quoted word, then as a key-file string. One
    // backslash in the path becomes two, then four in the file, which is eight in the C++ literal.
    // A dollar becomes \$ and then \\$ in the file.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec"); // the Exec value as written in the file

    QTest::newRow("plain") << "/usr/bin/tellwick"
                           << "/usr/bin/tellwick";
    QTest::newRow("space") << "/opt/My Apps/tellwick"
                           << "\"/opt/My Apps/tellwick\"";
    QTest::newRow("percent") << "/opt/100%/tellwick"
                             << "\"/opt/100%%/tellwick\"";
    QTest::newRow("double quote") << "/opt/a\"b/tellwick"
                                  << "\"/opt/a\\\\\"b/tellwick\"";
    QTest::newRow("dollar") << "/opt/$HOME/tellwick"
                            << "\"/opt/\\\\$HOME/tellwick\"";
    QTest::newRow("backslash") << "/opt/a\\b/tellwick"
                               << "\"/opt/a\\\\\\\\b/tellwick\"";
    // A raw newline would end the Exec line and turn the rest of the path into a Hidden key, so it
    // must be written as the two characters \n.
    QTest::newRow("newline stays on one line") << "/opt/a\nHidden=true/tellwick"
                                               << "\"/opt/a\\nHidden=true/tellwick\"";
}

void TestDesktopShell::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);

    LinuxDesktopShell shell(QStringLiteral("tellwick"), program);
    QCOMPARE(shell.registerLoginItem(), std::optional<QString>());
    const QString entry = readText(m_entry);
    QCOMPARE(execLine(entry), exec);
    QVERIFY(!entry.contains(QStringLiteral("\nHidden=")));
    QCOMPARE(programAsDesktopsSeeIt(m_entry), program);
    // The session skips the entry once the program is gone.
    QCOMPARE(stringAsDesktopsSeeIt(m_entry, "TryExec"), program);
}

void TestDesktopShell::failuresCarryTheReason_data()
{
    QTest::addColumn<QString>("blocker"); // what stands in the way, under XDG_CONFIG_HOME
    QTest::addColumn<bool>("registering");
    QTest::addColumn<QString>("reason");

    QTest::newRow("autostart is a file") << "autostart" << true << "Not a directory";
    // The file x makes tellwick.desktop a folder that is not empty, so it can be neither replaced
    // by a file nor removed as an empty folder.
    QTest::newRow("entry is a folder, register")
        << "autostart/tellwick.desktop/x" << true << "tellwick.desktop";
    QTest::newRow("entry is a folder, unregister")
        << "autostart/tellwick.desktop/x" << false << "tellwick.desktop";
}

void TestDesktopShell::failuresCarryTheReason()
{
    QFETCH(QString, blocker);
    QFETCH(bool, registering);
    QFETCH(QString, reason);

    const QString path = m_config->filePath(blocker);
    // Creates only the parents of the blocker: nothing new for "autostart", but the folder
    // autostart/tellwick.desktop for the other rows.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    LinuxDesktopShell shell(QStringLiteral("tellwick"), QStringLiteral("/usr/bin/tellwick"));
    const auto error = registering ? shell.registerLoginItem() : shell.unregisterLoginItem();
    QVERIFY(error.has_value());
    QVERIFY2(error->contains(reason), qPrintable(*error));
    // The file system's own words follow the path.
    const QString afterPath = error->section(QStringLiteral(": "), -1);
    // The section after the last ": " must be the reason alone. A message ending in "/x/y: Not a
    // directory" yields "Not a directory"; one without the separator would come back whole, and
    // the slashes of its path would fail the check.
    QVERIFY2(!afterPath.isEmpty() && !afterPath.contains(u'/'), qPrintable(*error));
}

void TestDesktopShell::activationPolicy()
{
    LinuxDesktopShell shell;
    QCOMPARE(shell.activationPolicy(), ActivationPolicy::accessory);
    QSignalSpy changed(&shell, &LinuxDesktopShell::activationPolicyChanged);

    // One window opts in through the property and the other does not, so the test can tell that a
    // policy change touches just the marked one.
    QWindow managed;
    managed.setProperty(LinuxDesktopShell::taskbarManagedProperty, true);
    QWindow other;
    const Qt::WindowFlags otherFlags = other.flags();

    shell.setActivationPolicy(ActivationPolicy::regular);
    QCOMPARE(shell.activationPolicy(), ActivationPolicy::regular);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).value<ActivationPolicy>(), ActivationPolicy::regular);
    QCOMPARE(managed.type(), Qt::Window);

    shell.setActivationPolicy(ActivationPolicy::accessory);
    QCOMPARE(shell.activationPolicy(), ActivationPolicy::accessory);
    QCOMPARE(changed.count(), 2);
    // The window type is what follows the policy: Qt::Tool while accessory, Qt::Window while
    // regular.
    QCOMPARE(managed.type(), Qt::Tool);
    QCOMPARE(other.flags(), otherFlags);

    // The first switch to regular found the window already of type Qt::Window; this one proves
    // that the type is restored from Qt::Tool.
    shell.setActivationPolicy(ActivationPolicy::regular);
    QCOMPARE(managed.type(), Qt::Window);
}

void TestDesktopShell::onlineAccountsCommand_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("command"); // program name, then its arguments
    QTest::newRow("GNOME") << QStringList{"gnome-control-center"}
                           << QStringList{"gnome-control-center", "online-accounts"};
    QTest::newRow("KDE") << QStringList{"systemsettings"}
                         << QStringList{"systemsettings", "kcm_kaccounts"};
    // GNOME's program is named second here, so the expected result shows a preference and not the
    // order of installation.
    QTest::newRow("both: GNOME's") << QStringList{"systemsettings", "gnome-control-center"}
                                   << QStringList{"gnome-control-center", "online-accounts"};
    QTest::newRow("neither") << QStringList{} << QStringList{};
}

// Which desktop's settings are opened, found on the search path.
void TestDesktopShell::onlineAccountsCommand()
{
    QFETCH(QStringList, installed);
    QFETCH(QStringList, command);
    QTemporaryDir bin;
    for (const QString& name : installed)
        writeRecordingProgram(bin.path(), name);
    // The temporary folder is the whole search path, so programs installed on the machine running
    // the test have no influence.
    QStringList found = LinuxDesktopShell::onlineAccountsCommand({bin.path()});
    // With neither program present the list is empty and has no first element. Otherwise the
    // folder is checked and cut off, leaving the bare name that the data row gives.
    if (!found.isEmpty()) {
        QCOMPARE(QFileInfo(found.first()).absolutePath(), QFileInfo(bin.path()).absoluteFilePath());
        found.first() = QFileInfo(found.first()).fileName();
    }
    QCOMPARE(found, command);
}

// The program found on PATH is started with exactly its arguments (no shell between,
// so nothing in them is read as shell syntax), and the call does not wait for it.
void TestDesktopShell::onlineAccountsStartsTheProgram()
{
    QTemporaryDir bin;
    writeRecordingProgram(bin.path(), QStringLiteral("gnome-control-center"));
    const QByteArray path = qgetenv("PATH");
    // The temporary folder comes first, so the recording script is found ahead of a real
    // gnome-control-center in the system folders.
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    LinuxDesktopShell shell(QStringLiteral("tellwick-test"));
    QVERIFY(shell.hasOnlineAccountsSettings());
    QVERIFY(shell.openOnlineAccountsSettings());
    qputenv("PATH", path);
    // The wait is for a size above zero, not for existence, because the shell creates the file by
    // its redirection before printf has written to it.
    const QString args = bin.filePath(QStringLiteral("gnome-control-center.args"));
    // The started program runs on its own; a bounded wait for its record.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(args).size() > 0, 20000);
    QCOMPARE(readText(args), QStringLiteral("online-accounts\n"));

    // With a PATH that leads to no program, both the query and the call to open must report false.
    // A new shell is built after the change.
    qputenv("PATH", QFile::encodeName(QDir::temp().filePath(QStringLiteral("no-such-folder"))));
    LinuxDesktopShell bare(QStringLiteral("tellwick-test"));
    QVERIFY(!bare.hasOnlineAccountsSettings());
    QVERIFY(!bare.openOnlineAccountsSettings());
    qputenv("PATH", path);
}

// The QWindow objects need a GUI application, which this macro sets up when Qt Gui is linked. The
// moc include has to follow because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDesktopShell)
#include "tst_desktopshell.moc"
