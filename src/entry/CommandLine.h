#pragma once

#include "SingleInstance.h"

#include <QString>
#include <QStringList>

namespace tellwick {

// What the command line asks for, read before any window or display is touched.
struct CommandLine {
    enum class Action {
        run,   // the tray application
        ask,   // a question about the meetings (question)
        print, // help, version or a usage error: print and end with exitCode
    };
    Action action = Action::run;
    SingleInstance::Request question = SingleInstance::Request::next;
    int exitCode = 0;
    QString output; // for standard output
    QString error;  // for standard error

    static constexpr int nothingToShow = 1;
    static constexpr int badArguments = 2;

    // `arguments` with the program's name first, as QCoreApplication::arguments().
    static CommandLine parse(const QStringList& arguments);
};

// Answers `question` (a QCoreApplication must exist): the running instance answers when
// there is one; else the calendars are read here, with the application's sources and
// settings, and nothing else is started. Prints the answer; returns the exit code.
int answerQuestion(SingleInstance::Request question);

} // namespace tellwick
