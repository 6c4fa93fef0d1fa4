// Waiting for a future while the test's event loop keeps running, so work driven by that loop can finish.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>

#include <stdexcept>

namespace velmora::test {

template <typename T> T awaitOnLoop(QFuture<T> future, int limitMs = 30'000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!future.isFinished()) {
        if (deadline.hasExpired()) throw std::runtime_error("a future did not finish in time");
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    if constexpr (std::is_void_v<T>)
        future.waitForFinished(); // rethrows a failure
    else
        return future.result();
}

} // namespace velmora::test
