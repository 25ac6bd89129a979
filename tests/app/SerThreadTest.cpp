// What the Qt worker thread adds to the toolkit-free frame (tested in
// WorkerFrameTest.cpp): a QThread created suspended, and the routines handed
// over reaching the main thread through Qt's event queue, in their order.
#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "FormState.h"
#include "qt/SerThread.h"
#include "WindowTestSupport.h"

namespace {

class Worker : public ::testing::Test {
 protected:
  void SetUp() override { ResetFormState(); }
  void TearDown() override {
    worker_.RequestStop();
    worker_.WakeUp();
    worker_.wait(QDeadlineTimer(5000));
    ResetFormState();
  }
  // Stops the worker and waits for its end.
  bool Stop() {
    worker_.RequestStop();
    worker_.WakeUp();
    return worker_.wait(QDeadlineTimer(5000));
  }

  SerThreadClass worker_;
  std::atomic<int> passes_{0};
};

TEST_F(Worker, CreatedSuspendedAndEndsOnTheStopRequest) {
  worker_.OnPass = [this] { ++passes_; };
  worker_.WakeUp();
  QCoreApplication::processEvents();
  EXPECT_FALSE(worker_.isRunning());
  EXPECT_EQ(passes_.load(), 0);
  worker_.start();
  ASSERT_TRUE(WaitFor([&] { return passes_.load() >= 1; }));
  ASSERT_TRUE(Stop());
  EXPECT_FALSE(worker_.isRunning());
  EXPECT_EQ(CloseStage.load(), 1);
}

TEST_F(Worker, CallsIntoTheMainThreadKeepTheirOrder) {
  std::mutex m;
  std::vector<std::string> order;
  std::vector<bool> onMain;
  QThread* mainThread = QThread::currentThread();
  auto record = [&](const char* what) {
    return [&, what] {
      std::lock_guard lock(m);
      order.push_back(what);
      onMain.push_back(QThread::currentThread() == mainThread);
    };
  };
  std::atomic<bool> done{false};
  std::atomic<bool> syncSeen{false};
  worker_.OnPass = [&] {
    if (passes_++ > 0) return;
    worker_.Queue(record("queued 1"));
    worker_.Queue(record("queued 2"));
    worker_.Synchronize(record("sync 1"));
    {
      // A synchronous call has finished when it returns.
      std::lock_guard lock(m);
      syncSeen = order.size() == 3;
    }
    worker_.Queue(record("queued 3"));
    worker_.Synchronize(record("sync 2"));
    done = true;
  };
  worker_.start();
  ASSERT_TRUE(WaitFor([&] { return done.load(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(syncSeen.load());
  EXPECT_EQ(order, (std::vector<std::string>{"queued 1", "queued 2", "sync 1", "queued 3", "sync 2"}));
  EXPECT_EQ(onMain, std::vector<bool>(5, true));
}

TEST_F(Worker, SynchronizeOnTheMainThreadRunsAtOnce) {
  bool ran = false;
  worker_.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
