/*
 * TThread: the thread base of the serial port workers, with the main-thread
 * hand-off queue, and WakeSignal, the wake-up signal the workers wait on.
 *
 * Threads:
 *  - The "main thread" is the thread that ran the program's static
 *    initialisation (the thread of main()).
 *  - A worker is created running: the derived class calls Start() as the last
 *    step of its constructor, and Execute() then runs on the new thread.
 *  - Terminate() may be called from any thread; Terminated() is read by the
 *    worker. WaitFor() may be called from any thread but the worker's own; on
 *    the main thread it keeps running queued Synchronize calls while it waits.
 *    The destructor must only run after WaitFor() has returned.
 *  - Synchronize(call) from a worker queues the call, invokes the wake hook
 *    (on the worker thread) and blocks until the main thread has run the call.
 *    Called on the main thread it runs the call at once.
 *
 * Running the queue:
 *  - The hand-off queue and its wake hook are process-wide: one of each,
 *    shared by every worker of every port. The hook is not reference-counted;
 *    the host that installs it removes it (the window does in its destructor).
 *  - The application installs the wake hook with SetSynchronizeWakeHook; the
 *    hook must be cheap and thread-safe (the Qt shell posts an event to the GUI
 *    thread), and that event's handler calls RunPendingSynchronized() on the
 *    main thread.
 *  - Hosts without an event loop (tests, command-line tools) call
 *    ProcessSynchronized(timeout) on the main thread: it sleeps until a call is
 *    queued or the timeout passes, then runs what is queued.
 *  - Queued calls run one at a time, in the order queued, only on the main
 *    thread. An exception thrown by a queued call is passed on to the main
 *    thread's caller of RunPendingSynchronized / ProcessSynchronized (the
 *    worker is released first); inside WaitFor it is kept and rethrown once
 *    the worker has ended.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

// Called on a worker thread each time a call is queued for the main thread.
using SynchronizeWakeHook = std::function<void()>;

// Installs (or, with an empty function, removes) the wake hook. Any thread.
void SetSynchronizeWakeHook(SynchronizeWakeHook hook);

// Runs every call queued so far. Main thread only. Returns how many ran.
std::size_t RunPendingSynchronized();

// Waits up to timeout for a queued call, then runs what is queued.
// Main thread only. Returns how many ran.
std::size_t ProcessSynchronized(std::chrono::milliseconds timeout);

// Called from inside a queued call (main thread): runs action once that call
// has returned and its worker has been released, before the next queued call.
// For work a handler asks for that would wait for the very worker that is
// waiting for the handler (closing its port).
void RunAfterHandOff(std::function<void()> action);

// True when the calling thread is the main thread.
bool IsMainThread();

// A wake-up signal in the manner of a Win32 event: manual-reset signals stay
// set until Reset(); auto-reset signals are consumed by the one Wait() that
// returns. Any thread may call any member.
class WakeSignal {
 public:
  enum class Mode { kAutoReset, kManualReset };
  explicit WakeSignal(Mode mode) : mode_(mode) {}
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void Set();
  void Reset();
  // Waits without time-out until the signal is set.
  void Wait();
  // Waits up to timeout; true when the signal was set.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool IsSet() const;

 private:
  const Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Sets the stop request and wakes SleepUnlessTerminated. Any thread.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }

  // Returns when Execute has returned. On the main thread, runs queued
  // Synchronize calls meanwhile.
  void WaitFor();

  // True once Execute has returned.
  bool Finished() const;

 protected:
  TThread() = default;

  // Starts the thread; the most derived constructor calls it last.
  void Start();

  virtual void Execute() = 0;

  // Runs call on the main thread and returns when it has run.
  void Synchronize(const std::function<void()>& call);

  // Sleeps up to duration, returning early (false) once Terminate is called.
  bool SleepUnlessTerminated(std::chrono::milliseconds duration);
  // Sleeps until deadline, returning early (false) once Terminate is called.
  bool SleepUnlessTerminated(std::chrono::steady_clock::time_point deadline);

 private:
  void Run();

  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  mutable std::mutex sleep_mutex_;
  std::condition_variable sleep_cv_;
};
