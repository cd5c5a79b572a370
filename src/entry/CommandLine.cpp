/*
 * Reads the command line into a plain value and, for a question about meetings, gets it answered
 * and printed. parse() only fills in that value, so the caller can decide from it what to start.
 * answerQuestion() first asks a running instance; without an answer it builds an application state
 * of its own, and answerHere() waits for the sources, polls them once, prints the result and ends
 * the event loop.
 */
#include "CommandLine.h"

#include "app/AppState.h"
#include "CommandAnswers.h"
#include "platform/eventstore/SystemEventStore.h"
#include "platform/LinuxDesktopShell.h"
#include "platform/SystemClock.h"
#include "platform/UserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <cstdio>

namespace tellwick {

namespace {

// Qt's own options, taken by QGuiApplication when the tray application runs (a session
// manager restarts a program with -session, for one).
const char* const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "geometry",
                                       "qwindowicon",
                                       "icon",
                                       "qwindowtitle",
                                       "title",
                                       "session",
                                       "display",
                                       "name",
                                       "style",
                                       "stylesheet",
                                       "qmljsdebugger"};
// Kept apart from the options above because these take no value: -sync must not swallow the
// argument after it.
const char* const kQtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// A usage error is an ordinary print result: output stays empty, the message goes into error and
// exitCode is 2.
CommandLine usageError(const QString& message)
{
    CommandLine line;
    line.action = CommandLine::Action::print;
    line.exitCode = CommandLine::badArguments;
    line.error =
        QStringLiteral("tellwick: %1\nTry 'tellwick --help' for more information.\n").arg(message);
    return line;
}

void print(FILE* stream, const QByteArray& text)
{
    // Empty text writes nothing at all, not even a newline.
    if (text.isEmpty())
        return;
    std::fwrite(text.constData(), 1, size_t(text.size()), stream);
    // An answer from the socket has had its newline cut off and gets one here; text that already
    // ends in one gets no second.
    if (!text.endsWith('\n'))
        std::fputc('\n', stream);
    std::fflush(stream);
}

// The references point to locals of answerQuestion(), which stay in place while its event loop
// runs this coroutine. After each wait self tells whether the state still exists.
QCoro::Task<> answerHere(AppState& state, CommandAnswers& answers, SingleInstance::Request question,
                         int& exitCode)
{
    QPointer<AppState> self(&state);
    // The sources as the application has them once started, the Outlook one included
    // when its token has been read from the keyring (which answers within its time-out).
    if (!state.hasStarted()) {
        // Awaited only when start-up is still to come, since a signal that was already emitted
        // would not resume the coroutine.
        auto started = qCoro(&state, &AppState::startUpFinished);
        co_await started;
    }
    // The flag is looked at again every 50 ms. self is tested first because the state may have
    // gone during the wait above or the last pause.
    while (self && state.isLoadingOutlookSource()) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(50));
        co_await pause;
    }
    if (!self)
        co_return;
    // One poll over every source registered by now.
    auto refresh = state.refreshEvents();
    co_await refresh;
    if (!self)
        co_return;
    // answerNow() and not answer(): the poll is over, so the question is settled with what it
    // brought and is not queued.
    const SingleInstance::Answer answer = answers.answerNow(question);
    print(stdout, answer.text);
    // Set before the loop ends, because answerQuestion() returns this variable and ignores the
    // result of exec().
    exitCode = answer.exitCode;
    QCoreApplication::exit(exitCode);
}

} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Makes -session one long option; by default Qt would read it as the separate letters s, e, s
    // and so on.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Shows a fullscreen alert before each meeting; lives in the system tray.\n"
                       "\n"
                       "Exit codes: 0 done, 1 no meeting to show or to join, 2 bad arguments."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption next(
        QStringLiteral("next"),
        QStringLiteral("Prints the meeting under way or the next one in the coming 24 hours: "
                       "start, title, service. Prints nothing when there is none."));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("With --next: prints one JSON object instead (for waybar, polybar, "
                       "i3blocks)."));
    const QCommandLineOption joinNext(
        QStringLiteral("join-next"),
        QStringLiteral("Opens the join link of the current or next meeting."));
    parser.addOptions({help, version, next, json, joinNext});
    // Registered so that parsing does not reject them as unknown; their values are not read here.
    for (const char* name : kQtValueOptions) {
        QCommandLineOption option(QLatin1String(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlagOptions) {
        QCommandLineOption option{QString::fromLatin1(name)};
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // parse() reports a bad option by returning false, where process() would print the error and
    // end the program itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    CommandLine line;
    // Help comes before version, and both before the combination checks: "--help --json" prints
    // the help, although --json alone is an error. An unknown option has already failed by now,
    // even next to --help.
    if (parser.isSet(help)) {
        line.action = Action::print;
        // Without an application object Qt cannot name the program itself.
        line.output = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                QStringLiteral("tellwick"));
        return line;
    }
    if (parser.isSet(version)) {
        line.action = Action::print;
        // The version must have been set before parse() is called, or none is shown.
        line.output = QStringLiteral("tellwick %1\n").arg(QCoreApplication::applicationVersion());
        return line;
    }
    // With these two checks three questions remain: --next, --next --json and --join-next.
    // "--join-next --json" fails here, as --next is absent.
    if (parser.isSet(json) && !parser.isSet(next))
        return usageError(QStringLiteral("--json goes with --next"));
    if (parser.isSet(next) && parser.isSet(joinNext))
        return usageError(QStringLiteral("--next and --join-next cannot be combined"));
    if (parser.isSet(next)) {
        line.action = Action::ask;
        line.question =
            parser.isSet(json) ? SingleInstance::Request::nextJson : SingleInstance::Request::next;
    } else if (parser.isSet(joinNext)) {
        line.action = Action::ask;
        line.question = SingleInstance::Request::joinNext;
    }
    // With neither question set, the action is still run, so "-style Fusion" alone starts the tray
    // application.
    return line;
}

int answerQuestion(SingleInstance::Request question)
{
    // claim() is not called on it, so this process takes no lock and only connects as a client.
    SingleInstance instance;
    std::optional<SingleInstance::Answer> answer = instance.ask(question);
    // Stays at 1 if the event loop below ends before answerHere() has stored an answer.
    int exitCode = CommandLine::nothingToShow;
    if (answer) {
        print(stdout, answer->text);
        exitCode = answer->exitCode;
    } else {
        // No instance (or one that does not answer): the calendars are read here. No
        // tray, no window, no alert, and no single-instance server either.
        SystemClock clock;
        LinuxDesktopShell shell;
        UserDefaults defaults;
        AppServices services{
            clock,
            shell,
            defaults,
            [] { return std::static_pointer_cast<EventStore>(SystemEventStore::create()); },
            AlertViewSource{[]() -> QQmlEngine* { return nullptr; }, QUrl()},
        };
        services.interactive = false;
        // Created after the clock, shell and defaults, and so destroyed before them. The answers
        // object keeps a reference to the state and goes first.
        AppState state(std::move(services));
        CommandAnswers answers(state);
        // The zero timer starts the coroutine from inside exec(), because QCoreApplication::exit()
        // has no effect before the loop is running.
        QTimer::singleShot(0, &state, [&] { answerHere(state, answers, question, exitCode); });
        QCoreApplication::exec();
    }
    // Applies to a 1 from a running instance as well as to one found here. --next stays silent in
    // that case, and the message goes to standard error to keep standard output empty.
    if (exitCode == CommandLine::nothingToShow && question == SingleInstance::Request::joinNext)
        print(stderr, "tellwick: no meeting to join");
    return exitCode;
}

} // namespace tellwick
