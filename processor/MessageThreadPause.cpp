/*
 * Takes the message manager's lock within a time limit: a helper thread aborts the blocked attempt
 * once the limit passes, and the destructor releases the lock only if it was gained.
 */
#include "processor/MessageThreadPause.h"
#include <condition_variable>
#include <mutex>
#include <thread>

void MessageThreadPause::begin (std::chrono::milliseconds limit)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (held || manager == nullptr || manager->isThisTheMessageThread() || manager->currentThreadHasLockedMessageManager())
        return;

    lock = std::make_unique<juce::MessageManager::Lock>();
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    // Ends the wait when the message thread has not come round in time.
    std::thread watch ([&]
    {
        std::unique_lock<std::mutex> guard (mutex);
        if (! answered.wait_for (guard, limit, [&] { return done; }))
            lock->abort();
    });
    const bool gained = lock->tryEnter();
    {
        // Under the mutex, the change cannot slip between the watcher's test and its sleep, which
        // would lose the wake-up.
        const std::lock_guard<std::mutex> guard (mutex);
        done = true;
    }
    answered.notify_one();
    // The watcher refers to this call's locals, so it must end before they go.
    watch.join();
    held = gained;
}

MessageThreadPause::~MessageThreadPause()
{
    if (held)
        lock->exit();
}
