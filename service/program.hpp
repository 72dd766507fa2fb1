#pragma once
// The service program object: Start, Stop and run, with the one-shot stop signal.
#include "error.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vc {

enum class RunMode { Terminal, Service };

// A one-shot event without data: fired once, releases every waiter, stays fired.
class StopSignal {
public:
    void fire();
    void wait();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool fired_ = false;
};

class Program {
public:
    Program(RunMode mode, std::string configPath) : mode_(mode), configPath_(std::move(configPath)) {}

    // Logs the start, creates the stop signal and launches run as a task of its own.
    Error Start();
    // Logs "Stopping service" and fires the stop signal.
    Error Stop();
    // The body of the task Start launches: configuration, endpoint, tasks, then the wait.
    void run();

private:
    RunMode mode_;
    std::string configPath_;
    std::shared_ptr<StopSignal> exit_;
};

} // namespace vc
