#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <utility>

namespace tellwick {

// Awaits the next emission of `signal` by `sender`, resumed from the event loop. Unlike an
// awaiter that the queued call reaches through a raw pointer, a second emission queued
// before the first is delivered finds the wait over and does nothing: the awaiting frame
// may be gone by then. Never resumes when the sender is destroyed first.
template <class Sender, class Signal> class NextEmission {
public:
    NextEmission(Sender* sender, Signal signal) : m_sender(sender), m_signal(signal) {}
    // Copied before it is awaited (the task's promise takes its own); only the awaited one
    // connects.
    NextEmission(const NextEmission& other) : m_sender(other.m_sender), m_signal(other.m_signal) {}
    NextEmission& operator=(const NextEmission&) = delete;
    ~NextEmission()
    {
        QObject::disconnect(m_connection);
        m_state->waiter = {};
    }

    bool await_ready() const noexcept { return !m_sender; }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        const std::shared_ptr<State> state = m_state;
        m_connection = QObject::connect(
            m_sender.data(), m_signal, m_sender.data(),
            [state](auto&&...) {
                QObject::disconnect(state->connection);
                if (auto w = std::exchange(state->waiter, {}))
                    w.resume();
            },
            Qt::QueuedConnection);
        m_state->connection = m_connection;
    }
    void await_resume() const noexcept {}

private:
    struct State {
        std::coroutine_handle<> waiter;
        QMetaObject::Connection connection;
    };
    QPointer<Sender> m_sender;
    Signal m_signal;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    QMetaObject::Connection m_connection;
};

} // namespace tellwick
