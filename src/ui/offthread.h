// Work that may block for as long as the kernel likes (reading a picture or
// listing a folder on a network share that stopped answering) runs on a
// thread of its own, so that the window keeps taking input. Its result
// comes back on the GUI thread through the event loop.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace tolva {

// Jobs started and not yet handed back. A job stuck in the kernel is never
// waited for: the program ends without it (see main).
std::atomic<int>& JobsRunning();

// Runs `work` on a new thread and then `done` with its result on the GUI
// thread, unless `context` is gone by then. `work` must own everything it
// touches and must not throw.
template <class Result>
void RunOffThread(QObject* context, std::function<Result()> work, std::function<void(Result)> done) {
  ++JobsRunning();
  std::thread([guard = QPointer<QObject>(context), work = std::move(work), done = std::move(done)]() mutable {
    auto result = std::make_shared<Result>(work());
    // The application outlives every job: main does not return while one
    // runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), done = std::move(done), result] {
          --JobsRunning();
          if (guard) done(std::move(*result));
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace tolva
