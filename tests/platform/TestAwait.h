#pragma once

#include <qcoro/qcorotask.h>

#include <optional>

namespace tellwick::test {

namespace detail {
template <class T> QCoro::Task<void> keep(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}
} // namespace detail

// QCoro::waitFor for results that have no default value (Result<T>).
template <class T> T await(QCoro::Task<T> task)
{
    std::optional<T> out;
    QCoro::waitFor(detail::keep(std::move(task), &out));
    return std::move(*out);
}

} // namespace tellwick::test
