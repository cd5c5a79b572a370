/*
 * Turns a question from the command line into an exit code and a text, using the meetings the
 * application state holds. answer() replies at once when events are listed and otherwise queues
 * the question, and the two signals connected in the constructor drain that queue. Both ways end
 * in answerNow(), which does not wait for anything.
 */
#include "CommandAnswers.h"

#include "app/AppState.h"
#include "app/NextMeeting.h"

#include <QJsonDocument>

namespace tellwick {

CommandAnswers::CommandAnswers(AppState& state, QLocale locale, QObject* parent)
    : QObject(parent), m_state(state), m_locale(std::move(locale))
{
    connect(&m_state, &AppState::startUpFinished, this, &CommandAnswers::answerWaiting);
    connect(&m_state.eventMonitor(), &EventMonitor::lastFetchTimeChanged, this,
            &CommandAnswers::answerWaiting);
}

void CommandAnswers::answer(SingleInstance::Request question, SingleInstance::Reply reply)
{
    if (!m_state.hasListedEvents()) {
        // Still starting: "nothing" now would be wrong for a meeting not read yet.
        m_waiting.append({question, std::move(reply)});
        return;
    }
    reply(answerNow(question));
}

void CommandAnswers::answerWaiting()
{
    if (!m_state.hasListedEvents())
        return;
    // Emptied before the first reply runs, so a question that arrives during a reply joins the new
    // list and not the one being walked.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto& [question, reply] : waiting)
        reply(answerNow(question));
}

SingleInstance::Answer CommandAnswers::answerNow(SingleInstance::Request question)
{
    const QDateTime now = m_state.clock().now();
    switch (question) {
    case SingleInstance::Request::next: {
        const auto meeting = m_state.nextMeeting();
        return {meeting ? 0 : 1, NextMeeting::line(meeting, now, m_locale).toUtf8()};
    }
    case SingleInstance::Request::nextJson: {
        const auto meeting = m_state.nextMeeting();
        const QJsonObject object =
            NextMeeting::json(meeting, now, m_state.alertLeadSeconds(), m_locale);
        // Compact JSON stays on one line, which matters because an answer sent over the socket
        // ends at its newline.
        return {meeting ? 0 : 1, QJsonDocument(object).toJson(QJsonDocument::Compact)};
    }
    case SingleInstance::Request::joinNext: {
        const auto meeting = m_state.meetingToJoin();
        // A meeting that was found but that joinMeeting() did not open also gives 1.
        if (!meeting || !m_state.joinMeeting(*meeting))
            return {1, {}};
        return {0, NextMeeting::line(meeting, now, m_locale).toUtf8()};
    }
    case SingleInstance::Request::showPanel:
    case SingleInstance::Request::showSettings:
        break;
    }
    return {1, {}};
}

} // namespace tellwick
