#pragma once
// Threads whose procedure polls a stop flag.
//
// Order of use: construct with the procedure, Start(argument), optionally SetPriority, and at shutdown
// RequestStop, Join, delete. The procedure reads its argument and the stop flag from the thread object and
// returns when the flag is set.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

class Logger;

class Thread {
public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the system refused to create the thread (the procedure then never runs) or a thread started
    // earlier is still running.
    virtual bool Start(void* argument) = 0;
    virtual void RequestStop() = 0;
    // Asks the thread to stop and joins it within a bounded wait; a thread that does not stop in time is left
    // running detached (logged at WARNING). Its procedure must then not depend on the thread object.
    virtual uint32_t Kill() = 0;
    // Waits for the procedure to return, polling every 10 ms, and returns the exit code 0. Returns at once
    // when no thread is running (never started, creation failed, or already joined or killed).
    virtual uint32_t Join() = 0;
    // Levels 0 to 6 (lowest to time critical; others mean normal). Best effort: false when the system refuses.
    virtual bool SetPriority(int32_t level) = 0;
};

class ThreadImpl : public Thread {
public:
    using Procedure = void (*)(ThreadImpl* thread);

    // The logger, when given, receives the lines of Start, Kill and SetPriority; it must outlive the object.
    explicit ThreadImpl(Procedure procedure, Logger* logger = nullptr);
    // Does not wait: an owner stops and joins the thread first. A thread still running is detached.
    ~ThreadImpl() override;

    bool Start(void* argument) override;
    void RequestStop() override;
    uint32_t Kill() override;
    uint32_t Join() override;
    bool SetPriority(int32_t level) override;

    void* GetArgument() const { return argument_; }
    bool StopRequested() const { return stop_.load(std::memory_order_acquire); }
    // The system's id of the running thread; 0 before Start.
    uint32_t GetThreadId() const;

    // Nice value used for each priority level.
    static int NiceForLevel(int32_t level);
    // Test hook: while on, Start behaves as if the system had refused to create the thread.
    static void SimulateStartFailure(bool on);

    static constexpr uint32_t kKillWaitMs = 1000;

private:
    struct Shared;

    Procedure procedure_;
    Logger* logger_;
    void* argument_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::shared_ptr<Shared> shared_;
};
