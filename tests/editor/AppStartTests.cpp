// The check the desktop app makes before the framework starts, against a
// display of its own whose server resets when its last client leaves (as a
// bare X server does): the check's connection is held until the app lets it go
// once the framework has its own, so the framework's first connection never
// meets a server in the middle of a reset.
#include "standalone/AppStart.h"
#include "AppDriver.h"
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <thread>

namespace
{
using namespace appdriver;

// A client of the display, once the server answers again after a reset.
Display* openOnceAnswering (const std::string& name)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end)
    {
        if (auto* d = XOpenDisplay (name.c_str()))
            return d;
        std::this_thread::sleep_for (1ms);
    }
    return nullptr;
}

struct DisplayVariable
{
    explicit DisplayVariable (const std::string& value)
    {
        if (const char* was = std::getenv ("DISPLAY"))
            previous = was;
        setenv ("DISPLAY", value.c_str(), 1);
    }
    ~DisplayVariable()
    {
        if (previous)
            setenv ("DISPLAY", previous->c_str(), 1);
        else
            unsetenv ("DISPLAY");
    }
    std::optional<std::string> previous;
};
} // namespace

TEST (AppStart, TheDisplayCheckKeepsItsConnectionUntilTheFrameworkHasOne)
{
    VirtualDisplay display ("640x480x24", true);
    ASSERT_FALSE (display.name.empty()) << display.problem;
    const DisplayVariable variable (display.name);
    const char* argv[] = { "forkline", nullptr };

    // Each round: another client is connected while the app checks, then
    // leaves; the framework's connection comes next. The second row lets the
    // check's connection go before that, as a check that closes at once
    // would: the server, then without a client, resets, and the framework's
    // connection meets the reset now and then (the row shows the fixture
    // can show the fault).
    struct Row { const char* name; bool releaseBeforeTheFramework; };
    const std::vector<Row> rows { { "held until the framework has its connection", false },
                                  { "let go before the framework connects", true } };
    // Let go before the framework connects, 14 of 300 connections were refused
    // (on a loaded machine); 400 rounds make a run without one most unlikely.
    constexpr int rounds = 400;
    for (const auto& row : rows)
    {
        int refused = 0;
        for (int round = 0; round < rounds; ++round)
        {
            auto* other = openOnceAnswering (display.name);
            ASSERT_NE (other, nullptr) << row.name << ": the display never answered again, round " << round;
            const auto status = forkline::standalone::handleStartBeforeFramework (1, argv);
            ASSERT_FALSE (status.has_value()) << row.name << ": the check refused a display that answers, round " << round;
            XCloseDisplay (other);
            if (row.releaseBeforeTheFramework)
                forkline::standalone::releaseStartDisplay();
            if (auto* framework = XOpenDisplay (display.name.c_str()))
                XCloseDisplay (framework);
            else
                ++refused;
            forkline::standalone::releaseStartDisplay();
        }
        if (row.releaseBeforeTheFramework)
            EXPECT_GT (refused, 0) << row.name << ": no connection was refused in " << rounds << " rounds";
        else
            EXPECT_EQ (refused, 0) << row.name << ": " << refused << " of " << rounds << " connections refused";
    }
}
