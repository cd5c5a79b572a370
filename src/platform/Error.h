#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <variant>

namespace tellwick {

// Base of every error type: a fixed user-facing text and a debug form for log lines.
class ErrorBase {
public:
    virtual ~ErrorBase() = default;
    virtual QString description() const = 0;
    virtual QString debugDescription() const { return description(); }
};

// A shared, immutable handle to any error value; cheap to copy across threads.
class Error {
public:
    Error() = default;
    template <class E>
    requires std::is_base_of_v<ErrorBase, std::decay_t<E>>
    Error(E&& e) // NOLINT(google-explicit-constructor): errors convert like values
        : m_error(std::make_shared<std::decay_t<E>>(std::forward<E>(e)))
    {
    }

    bool isNull() const { return !m_error; }
    QString description() const { return m_error ? m_error->description() : QString(); }
    QString debugDescription() const { return m_error ? m_error->debugDescription() : QString(); }

    template <class E> const E* as() const { return dynamic_cast<const E*>(m_error.get()); }

private:
    std::shared_ptr<const ErrorBase> m_error;
};

// An error with a fixed text, for wrapping platform failures (errno, D-Bus, HTTP).
class GenericError : public ErrorBase {
public:
    explicit GenericError(QString text, QString debug = {})
        : m_text(std::move(text)), m_debug(std::move(debug))
    {
    }
    QString description() const override { return m_text; }
    QString debugDescription() const override { return m_debug.isEmpty() ? m_text : m_debug; }

private:
    QString m_text;
    QString m_debug;
};

// The outcome of an operation that may fail: a value or an Error.
// Coroutines return it instead of throwing (a throwing QCoro task is easy to lose).
template <class T> class Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}     // NOLINT
    Result(Error error) : m_v(std::in_place_index<1>, std::move(error)) {} // NOLINT
    template <class E>
    requires std::is_base_of_v<ErrorBase, std::decay_t<E>> Result(E&& e)
        : m_v(std::in_place_index<1>, Error(std::forward<E>(e))) // NOLINT
    {
    }

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const& { return std::get<0>(m_v); }
    T& value() & { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    const Error& error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

struct Done {};
using VoidResult = Result<Done>;

} // namespace tellwick
