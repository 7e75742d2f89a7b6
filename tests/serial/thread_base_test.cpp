// The thread base: Synchronize runs calls on the main thread, WaitFor keeps
// running them while it waits, the wake hook fires, exceptions reach the main
// thread, and the wake-up signals reset as their mode says.
#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "serial/thread_base.h"
#include "serial_test_support.h"

namespace {

using namespace serial_test;

// The worker makes its calls one after another, each blocking until it has run. The vector ran_on
// needs no lock because only the queued calls write it, on the main thread that also reads it;
// completed is atomic because the worker itself counts it up.
class CallingThread final : public TThread {
 public:
  // Starting in the constructor body comes after all members are initialised, so Execute finds
  // calls_ and the vector ready.
  explicit CallingThread(int calls) : calls_(calls) { Start(); }
  std::vector<std::thread::id> ran_on;
  std::atomic<int> completed{0};

 protected:
  void Execute() override {
    for (int i = 0; i < calls_; ++i) {
      Synchronize([this] { ran_on.push_back(std::this_thread::get_id()); });
      ++completed;
    }
  }

 private:
  int calls_;
};

TEST(ThreadBase, SynchronizeRunsOnTheMainThreadAndBlocksTheWorker) {
  CallingThread worker(1);
  // The worker cannot finish before the main thread runs its call.
  ASSERT_TRUE(PumpUntil([&] { return !worker.ran_on.empty(); }));
  // The pump can see ran_on filled before the worker has returned from Synchronize and counted the
  // call, so completed is read only after this wait.
  worker.WaitFor();
  ASSERT_EQ(worker.ran_on.size(), 1u);
  EXPECT_EQ(worker.ran_on[0], std::this_thread::get_id());
  EXPECT_EQ(worker.completed.load(), 1);
}

TEST(ThreadBase, WaitForOnTheMainThreadRunsQueuedCalls) {
  CallingThread worker(5);
  worker.WaitFor();  // would never return if it did not serve the calls
  EXPECT_EQ(worker.ran_on.size(), 5u);
  EXPECT_TRUE(worker.Finished());
}

TEST(ThreadBase, WaitForOnAnotherThreadLeavesTheCallsToTheMainThread) {
  CallingThread worker(2);
  std::atomic<bool> waited{false};
  std::thread other([&] {
    worker.WaitFor();
    waited = true;
  });
  // Joining first would deadlock: other waits for the worker, which waits for this thread to run
  // its two calls.
  ASSERT_TRUE(PumpUntil([&] { return waited.load(); }));
  other.join();
  ASSERT_EQ(worker.ran_on.size(), 2u);
  for (std::thread::id id : worker.ran_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(ThreadBase, WakeHookIsCalledForEachQueuedCall) {
  std::atomic<int> wakes{0};
  SetSynchronizeWakeHook([&] { ++wakes; });
  CallingThread worker(3);
  worker.WaitFor();
  // The hook refers to the local wakes, so it is removed before that variable goes out of scope.
  SetSynchronizeWakeHook({});
  EXPECT_EQ(wakes.load(), 3);
}

class ThrowingThread final : public TThread {
 public:
  ThrowingThread() { Start(); }
  std::atomic<bool> released{false};

 protected:
  void Execute() override {
    // The lambda throws on the main thread; released turns true only if Synchronize then returns
    // normally on the worker.
    Synchronize([] { throw std::runtime_error("handler failed"); });
    released = true;
  }
};

TEST(ThreadBase, AnExceptionOfAQueuedCallReachesTheMainThreadAndReleasesTheWorker) {
  ThrowingThread worker;
  bool thrown = false;
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!thrown && std::chrono::steady_clock::now() < deadline) {
    try {
      // One round may end before the worker has queued its call, hence the loop up to the
      // deadline.
      ProcessSynchronized(5ms);
    } catch (const std::runtime_error& e) {
      thrown = std::string(e.what()) == "handler failed";
    }
  }
  EXPECT_TRUE(thrown);
  worker.WaitFor();
  EXPECT_TRUE(worker.released.load());
}

TEST(ThreadBase, WaitForRethrowsAQueuedCallsExceptionAfterTheWorkerEnded) {
  ThrowingThread worker;
  EXPECT_THROW(worker.WaitFor(), std::runtime_error);
  EXPECT_TRUE(worker.Finished());
  EXPECT_TRUE(worker.released.load());
}

class SleepingThread final : public TThread {
 public:
  SleepingThread() { Start(); }
  std::atomic<bool> woke_early{false};

 protected:
  // SleepUnlessTerminated returns false when cut short, which the negation records as woke_early.
  void Execute() override { woke_early = !SleepUnlessTerminated(std::chrono::minutes(5)); }
};

TEST(ThreadBase, TerminateEndsSleepUnlessTerminated) {
  SleepingThread worker;
  // This may run before the worker reaches its sleep, so the request must hold for a sleep that
  // starts later.
  worker.Terminate();
  worker.WaitFor();
  EXPECT_TRUE(worker.Terminated());
  EXPECT_TRUE(worker.woke_early.load());
}

TEST(WakeSignal, AutoResetIsConsumedByOneWait) {
  WakeSignal signal(WakeSignal::Mode::kAutoReset);
  EXPECT_FALSE(signal.WaitFor(0ms));
  signal.Set();
  // IsSet only looks; the wait after it takes the signal, so the next wait fails.
  EXPECT_TRUE(signal.IsSet());
  EXPECT_TRUE(signal.WaitFor(0ms));
  EXPECT_FALSE(signal.IsSet());
  EXPECT_FALSE(signal.WaitFor(0ms));
}

TEST(WakeSignal, ManualResetStaysSetUntilReset) {
  WakeSignal signal(WakeSignal::Mode::kManualReset);
  signal.Set();
  EXPECT_TRUE(signal.WaitFor(0ms));
  EXPECT_TRUE(signal.WaitFor(0ms));
  signal.Reset();
  EXPECT_FALSE(signal.WaitFor(0ms));
}

TEST(WakeSignal, SetWakesAWaitingThread) {
  WakeSignal signal(WakeSignal::Mode::kAutoReset);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    signal.Wait();
    woke = true;
  });
  // Set may come before the waiter reaches Wait; the signal then stays set until that wait
  // consumes it.
  signal.Set();
  waiter.join();
  EXPECT_TRUE(woke.load());
}

}  // namespace
