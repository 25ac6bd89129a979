// The worker thread's frame without a toolkit: the binary wake-up, the stop
// request, and the hand-over of routines to the window's thread in their
// order. The frame runs on a std::thread here, and the test's own thread
// plays the window's, running the routines when it is told they wait. The
// Qt and Win32 tests keep only what their toolkit adds: its thread, and how
// the window's thread is told.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FormState.h"
#include "WorkerFrame.h"

namespace {

using namespace std::chrono_literals;

// Generous: this bounds a wait, it measures nothing.
constexpr auto WaitLimit = 10s;

class ThreadFrame : public WorkerFrame {
 public:
  ~ThreadFrame() override { Stop(); }

  void Start() override {
    thread_ = std::thread([this] { Execute(); });
  }
  bool Started() const override { return thread_.joinable(); }
  // Asks the worker to stop, wakes it and waits for its end.
  void Stop() {
    RequestStop();
    WakeUp();
    if (thread_.joinable()) thread_.join();
  }

  // The window's thread: runs the routines each time it is told they wait,
  // until the condition holds.
  bool RunHandedOverUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + WaitLimit;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        told_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + 10ms),
                         [this] { return notifications_ > runs_; });
        runs_ = notifications_;
      }
      RunHandedOver();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  int Notifications() {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  using WorkerFrame::DropHandedOver;

 protected:
  bool OnWindowThread() const override { return std::this_thread::get_id() == windowThread_; }
  void NotifyHandedOver() override {
    {
      std::lock_guard lock(mutex_);
      ++notifications_;
    }
    told_.notify_one();
  }
  // The window's side of the host: nothing to show here.
  void ShowNotification() override {}
  void ShowStatus(const std::string&) override {}
  void EnableButtons(uint8_t, bool) override {}
  void ShowWriteResult(const std::string&, bool) override {}
  void ShowTakenOverLines() override {}

 private:
  const std::thread::id windowThread_ = std::this_thread::get_id();
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable told_;
  int notifications_ = 0;  // guarded by mutex_
  int runs_ = 0;           // guarded by mutex_
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = WaitLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override { ResetFormState(); }
  void TearDown() override {
    frame_.Stop();
    ResetFormState();
  }

  ThreadFrame frame_;
  std::atomic<int> passes_{0};
};

TEST_F(Frame, WakeUpsDuringAPassCountAsOneAndAreNotLost) {
  std::atomic<bool> inPass{false}, release{false};
  frame_.OnPass = [&] {
    if (++passes_ == 1) {
      inPass = true;
      while (!release) std::this_thread::sleep_for(1ms);
    }
  };
  frame_.Start();
  ASSERT_TRUE(WaitFor([&] { return inPass.load(); }));
  for (int i = 0; i < 5; ++i) frame_.WakeUp();
  release = true;
  ASSERT_TRUE(WaitFor([&] { return passes_.load() >= 2; }));
  // Let a wrongly counted wake-up show itself.
  WaitFor([&] { return passes_.load() > 2; }, 200ms);
  EXPECT_EQ(passes_.load(), 2);
  frame_.WakeUp();
  ASSERT_TRUE(WaitFor([&] { return passes_.load() >= 3; }));
}

TEST_F(Frame, StopRequestEndsTheLoopAndCountsOneCloseStage) {
  frame_.OnPass = [this] { ++passes_; };
  frame_.Start();
  ASSERT_TRUE(WaitFor([&] { return passes_.load() == 1; }));
  CloseStage = 2;
  frame_.Stop();
  EXPECT_EQ(CloseStage.load(), 3);
  EXPECT_LE(passes_.load(), 2);
}

TEST_F(Frame, StopRequestedBeforeTheStartRunsNoPass) {
  frame_.OnPass = [this] { ++passes_; };
  frame_.RequestStop();
  frame_.Start();
  frame_.Stop();
  EXPECT_EQ(passes_.load(), 0);
  EXPECT_EQ(CloseStage.load(), 1);
}

TEST_F(Frame, WhileClosingThePassesGoStraightOn) {
  CloseStage = 1;
  frame_.OnPass = [this] { ++passes_; };
  frame_.Start();
  EXPECT_TRUE(WaitFor([&] { return passes_.load() >= 3; }));  // no wake-up given
}

TEST_F(Frame, RoutinesRunOnTheWindowsThreadInTheOrderGiven) {
  std::mutex m;
  std::vector<std::string> order;
  std::vector<bool> onWindowThread;
  const std::thread::id windowThread = std::this_thread::get_id();
  auto record = [&](const char* what) {
    return [&, what] {
      std::lock_guard lock(m);
      order.push_back(what);
      onWindowThread.push_back(std::this_thread::get_id() == windowThread);
    };
  };
  std::atomic<bool> done{false}, syncSeen{false};
  frame_.OnPass = [&] {
    if (passes_++ > 0) return;
    frame_.Queue(record("queued 1"));
    frame_.Queue(record("queued 2"));
    frame_.Synchronize(record("sync 1"));
    {
      // A synchronous routine has run, with the queued ones before it, when
      // the call returns.
      std::lock_guard lock(m);
      syncSeen = order.size() == 3;
    }
    frame_.Queue(record("queued 3"));
    frame_.Synchronize(record("sync 2"));
    done = true;
  };
  frame_.Start();
  ASSERT_TRUE(frame_.RunHandedOverUntil([&] { return done.load(); }));
  EXPECT_TRUE(syncSeen.load());
  std::lock_guard lock(m);
  EXPECT_EQ(order, (std::vector<std::string>{"queued 1", "queued 2", "sync 1", "queued 3", "sync 2"}));
  EXPECT_EQ(onWindowThread, std::vector<bool>(5, true));
  // The window's thread is told once per routine handed over.
  EXPECT_EQ(frame_.Notifications(), 5);
}

TEST_F(Frame, NothingRunsBeforeTheWindowsThreadTakesIt) {
  std::atomic<bool> queued{false}, ran{false};
  frame_.OnPass = [&] {
    if (passes_++ > 0) return;
    frame_.Queue([&] { ran = true; });
    queued = true;
  };
  frame_.Start();
  ASSERT_TRUE(WaitFor([&] { return queued.load(); }));
  EXPECT_FALSE(ran.load());
  frame_.RunHandedOver();
  EXPECT_TRUE(ran.load());
}

TEST_F(Frame, SynchronizeOnTheWindowsThreadRunsAtOnce) {
  bool ran = false;
  frame_.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(frame_.Notifications(), 0);
}

TEST_F(Frame, RoutinesDroppedUnrunReleaseAWaitingWorker) {
  std::atomic<bool> returned{false}, ran{false};
  frame_.OnPass = [&] {
    if (passes_++ > 0) return;
    frame_.Synchronize([&] { ran = true; });
    returned = true;
  };
  frame_.Start();
  ASSERT_TRUE(WaitFor([&] { return frame_.Notifications() == 1; }));
  EXPECT_FALSE(returned.load());
  frame_.DropHandedOver();
  EXPECT_TRUE(WaitFor([&] { return returned.load(); }));
  EXPECT_FALSE(ran.load());
}

}  // namespace
