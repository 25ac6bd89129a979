// What the worker's pass needs from the program around it, without Qt: a way
// to run a routine on the main thread. The window's worker thread provides it;
// the command-line tool, which has a single thread, runs the routines at once.
#pragma once

#include <functional>

class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  // Runs the routine on the main thread and returns when it has finished.
  virtual void Synchronize(std::function<void()> routine) = 0;
  // Has the main thread run the routine later; routines given through
  // Queue and Synchronize run in the order in which they were given.
  virtual void Queue(std::function<void()> routine) = 0;
};
