#include "serial/thread_base.h"

#include <deque>
#include <exception>
#include <utility>
#include <vector>

namespace {

// One queued Synchronize call; the worker waits on done.
struct PendingCall {
  const std::function<void()>* call = nullptr;
  bool done = false;
};

// The hand-off queue. queue_cv wakes the main thread (a call was queued or a
// thread finished); done_cv wakes workers whose call has run.
struct HandOff {
  std::mutex mutex;
  std::condition_variable queue_cv;
  std::condition_variable done_cv;
  std::deque<PendingCall*> queue;
  // Actions to run after the queued call now running (RunAfterHandOff).
  std::vector<std::function<void()>> after;
  SynchronizeWakeHook wake_hook;
  std::thread::id main_thread = std::this_thread::get_id();
};

HandOff& Queue() {
  static HandOff hand_off;
  return hand_off;
}

// Captures the main thread during static initialisation.
[[maybe_unused]] const bool kMainThreadCaptured = (Queue(), true);

// Runs the queued calls one at a time. Without first_error an exception is
// rethrown at once (its worker released first); with it, the first exception
// is stored in *first_error and running goes on.
std::size_t RunQueued(std::exception_ptr* first_error) {
  HandOff& q = Queue();
  std::size_t ran = 0;
  for (;;) {
    PendingCall* pending = nullptr;
    {
      std::lock_guard lock(q.mutex);
      if (q.queue.empty()) break;
      pending = q.queue.front();
      q.queue.pop_front();
    }
    std::exception_ptr error;
    try {
      (*pending->call)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(q.mutex);
      pending->done = true;
    }
    q.done_cv.notify_all();
    ++ran;
    std::vector<std::function<void()>> after;
    {
      std::lock_guard lock(q.mutex);
      after.swap(q.after);
    }
    for (auto& action : after) {
      try {
        action();
      } catch (...) {
        if (!error) error = std::current_exception();
      }
    }
    if (error) {
      if (first_error == nullptr) std::rethrow_exception(error);
      if (!*first_error) *first_error = error;
    }
  }
  return ran;
}

}  // namespace

void SetSynchronizeWakeHook(SynchronizeWakeHook hook) {
  HandOff& q = Queue();
  std::lock_guard lock(q.mutex);
  q.wake_hook = std::move(hook);
}

std::size_t RunPendingSynchronized() { return RunQueued(nullptr); }

void RunAfterHandOff(std::function<void()> action) {
  HandOff& q = Queue();
  std::lock_guard lock(q.mutex);
  q.after.push_back(std::move(action));
}

std::size_t ProcessSynchronized(std::chrono::milliseconds timeout) {
  HandOff& q = Queue();
  {
    std::unique_lock lock(q.mutex);
    q.queue_cv.wait_for(lock, timeout, [&] { return !q.queue.empty(); });
  }
  return RunQueued(nullptr);
}

bool IsMainThread() {
  HandOff& q = Queue();
  std::lock_guard lock(q.mutex);
  return q.main_thread == std::this_thread::get_id();
}

void WakeSignal::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  if (mode_ == Mode::kAutoReset) {
    cv_.notify_one();
  } else {
    cv_.notify_all();
  }
}

void WakeSignal::Reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

void WakeSignal::Wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return set_; });
  if (mode_ == Mode::kAutoReset) set_ = false;
}

bool WakeSignal::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return set_; })) return false;
  if (mode_ == Mode::kAutoReset) set_ = false;
  return true;
}

bool WakeSignal::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

TThread::~TThread() {
  // The owner calls WaitFor first; this only guards against a thread that
  // was never waited for.
  if (thread_.joinable()) {
    Terminate();
    thread_.join();
  }
}

void TThread::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  Execute();
  HandOff& q = Queue();
  {
    std::lock_guard lock(q.mutex);
    finished_.store(true, std::memory_order_release);
  }
  q.queue_cv.notify_all();
}

void TThread::Terminate() {
  {
    std::lock_guard lock(sleep_mutex_);
    terminated_.store(true, std::memory_order_release);
  }
  sleep_cv_.notify_all();
}

bool TThread::Finished() const { return finished_.load(std::memory_order_acquire); }

void TThread::WaitFor() {
  if (!thread_.joinable()) return;
  std::exception_ptr first_error;
  if (IsMainThread()) {
    HandOff& q = Queue();
    for (;;) {
      RunQueued(&first_error);
      std::unique_lock lock(q.mutex);
      q.queue_cv.wait(lock, [&] { return !q.queue.empty() || Finished(); });
      if (Finished()) break;
    }
  }
  thread_.join();
  if (first_error) std::rethrow_exception(first_error);
}

void TThread::Synchronize(const std::function<void()>& call) {
  if (IsMainThread()) {
    call();
    return;
  }
  HandOff& q = Queue();
  PendingCall pending;
  pending.call = &call;
  SynchronizeWakeHook hook;
  {
    std::lock_guard lock(q.mutex);
    q.queue.push_back(&pending);
    hook = q.wake_hook;
  }
  q.queue_cv.notify_all();
  if (hook) hook();
  std::unique_lock lock(q.mutex);
  q.done_cv.wait(lock, [&] { return pending.done; });
}

bool TThread::SleepUnlessTerminated(std::chrono::milliseconds duration) {
  std::unique_lock lock(sleep_mutex_);
  return !sleep_cv_.wait_for(lock, duration, [&] { return Terminated(); });
}

bool TThread::SleepUnlessTerminated(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(sleep_mutex_);
  return !sleep_cv_.wait_until(lock, deadline, [&] { return Terminated(); });
}
