// The log handler: the program's own lines on standard output exactly as written, one
// per message; Qt's and QML's messages on standard error as Qt writes them.
#include "platform/Logging.h"
#include "StdoutCapture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <thread>

using tellwick::lcApp;
using tellwick::lcMonitor;
using tellwick::lcSettings;
using tellwick::lcStore;

namespace {

const QString kChildFlag = QStringLiteral("--log");

const QStringList kOwnLines{
    QStringLiteral("Skipping calendar file /tmp/a b.ics: not an iCalendar file"),
    QStringLiteral("No system tray found"),
    QStringLiteral("Error fetching from Réunions: 100% down"),
    QStringLiteral("Test alert action: dismiss"),
};
const QStringList kQtMessages{
    QStringLiteral("Main.qml:3: ReferenceError: x is not defined"),
    QStringLiteral("a warning from Qt"),
    QStringLiteral("another warning from Qt"),
};

// The child: the program's lines and Qt's, as main() sets them up.
int writeMessages()
{
    tellwick::installLogHandler();
    qCWarning(lcStore, "Skipping calendar file %s: not an iCalendar file", "/tmp/a b.ics");
    qCInfo(lcApp, "No system tray found");
    const QLoggingCategory qml("qml");
    qCWarning(qml, "%s", qUtf8Printable(kQtMessages[0]));
    qWarning("%s", qUtf8Printable(kQtMessages[1]));
    // The render thread and the thread pool write lines too.
    std::thread worker(
        [] { qCWarning(lcMonitor, "Error fetching from %s: 100%% down", "Réunions"); });
    worker.join();
    tellwick::installLogHandler(); // a second install changes nothing
    qCInfo(lcSettings, "Test alert action: dismiss");
    qWarning("%s", qUtf8Printable(kQtMessages[2]));
    return 0;
}

QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestLogging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownLinesOnStandardOutputQtsOnStandardError()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {kChildFlag});
        QVERIFY(child.waitForFinished(-1)); // bounded by the test's own timeout
        QCOMPARE(child.exitCode(), 0);

        QCOMPARE(linesOf(child.readAllStandardOutput()), kOwnLines);
        const QString errors = QString::fromUtf8(child.readAllStandardError());
        for (const QString& message : kQtMessages)
            QVERIFY2(errors.contains(message), qPrintable(errors));
        for (const QString& line : kOwnLines)
            QVERIFY2(!errors.contains(line), qPrintable(errors));
    }

    // A name from the disk or a calendar may hold any character: each line stays one line
    // and carries nothing a terminal would act on.
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("newline") << QStringLiteral("a\nSkipping b.ics")
                                 << QStringLiteral("a\\nSkipping b.ics");
        QTest::newRow("carriage return and tab")
            << QStringLiteral("a\r\tb") << QStringLiteral("a\\r\\tb");
        QTest::newRow("terminal escape") << QStringLiteral("\x1b[2J\x1b]0;title\x07x.ics")
                                         << QStringLiteral("\\x1b[2J\\x1b]0;title\\x07x.ics");
        QTest::newRow("delete and C1 CSI")
            << QString(QStringLiteral("a\x7f") + QChar(0x9b) + QStringLiteral("2J"))
            << QStringLiteral("a\\x7f\\x9b2J");
        QTest::newRow("Unicode line separators")
            << QString(QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") + QChar(0x2029))
            << QStringLiteral("a\\u2028b\\u2029");
        QTest::newRow("plain text unchanged") << QStringLiteral("Réunions \\ 100% \"x\" 日本")
                                              << QStringLiteral("Réunions \\ 100% \"x\" 日本");
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        StdoutCapture out;
        qCWarning(lcStore, "Skipping calendar file %s: not an iCalendar file",
                  qUtf8Printable(name));
        QCOMPARE(out.lines(), QStringList{QStringLiteral("Skipping calendar file ") + shown +
                                          QStringLiteral(": not an iCalendar file")});
    }

    void captureSeesTheProgramsLinesAndLeavesQtTestsHandler()
    {
        StdoutCapture out;
        qCWarning(lcStore, "Calendar store \"eds\" did not answer; continuing without it");
        // Qt's own messages still reach Qt Test while capturing.
        QTest::ignoreMessage(QtWarningMsg, "a warning from Qt");
        qWarning("a warning from Qt");
        QCOMPARE(out.lines(), QStringList{QStringLiteral(
                                  "Calendar store \"eds\" did not answer; continuing without it")});
        // The capture is over: Qt Test sees the program's lines again.
        QTest::ignoreMessage(QtInfoMsg, "No system tray found");
        qCInfo(lcApp, "No system tray found");
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && QString::fromLocal8Bit(argv[1]) == kChildFlag)
        return writeMessages();
    QCoreApplication app(argc, argv);
    TestLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
