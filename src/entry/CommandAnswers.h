#pragma once

#include "SingleInstance.h"

#include <QList>
#include <QLocale>
#include <QObject>

#include <utility>

namespace tellwick {

class AppState;

// The answers to the command line's questions (--next, --next --json, --join-next), over
// one application state: at once when its first list of meetings is in, else then.
class CommandAnswers : public QObject {
    Q_OBJECT
public:
    explicit CommandAnswers(AppState& state, QLocale locale = QLocale::system(),
                            QObject* parent = nullptr);

    void answer(SingleInstance::Request question, SingleInstance::Reply reply);
    // From what the state holds now.
    SingleInstance::Answer answerNow(SingleInstance::Request question);

private:
    void answerWaiting();

    AppState& m_state;
    QLocale m_locale;
    QList<std::pair<SingleInstance::Request, SingleInstance::Reply>> m_waiting;
};

} // namespace tellwick
