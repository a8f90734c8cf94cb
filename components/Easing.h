#pragma once

#include <functional>

// Whether a component's animation eases, and the hook that tells its owner
// when it starts, so the owner's tick steps it (the component has no timer).
class Easing
{
public:
    std::function<void()> onStart;

    bool isActive() const noexcept { return active; }
    // Calls onStart unless the animation already eases.
    void start()
    {
        const bool started = ! active;
        active = true;
        if (started && onStart)
            onStart();
    }
    void settle() noexcept { active = false; }

private:
    bool active = false;
};
