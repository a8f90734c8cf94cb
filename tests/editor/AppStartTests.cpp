// The check the desktop app makes before the framework starts keeps its
// connection to the display open until the app lets it go, once the
// framework has its own. An X server with no client left may reset, and while
// it resets it refuses new connections (73 of 3000 opens made right after the
// only client closed, on a virtual display that resets): a check that closed
// at once would leave the framework's first connection to meet that reset.
// Seen here as the connections this process holds open.
#include "standalone/AppStart.h"
#include "AppDriver.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace
{
using namespace appdriver;

// The sockets among this process's open files.
int openSockets()
{
    int sockets = 0;
    if (auto* folder = opendir ("/proc/self/fd"))
    {
        while (auto* entry = readdir (folder))
        {
            char target[256] = {};
            const auto path = std::string ("/proc/self/fd/") + entry->d_name;
            const auto length = readlink (path.c_str(), target, sizeof (target) - 1);
            if (length > 0 && std::string (target, (size_t) length).rfind ("socket:", 0) == 0)
                ++sockets;
        }
        closedir (folder);
    }
    return sockets;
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

TEST (AppStart, TheDisplayCheckKeepsItsConnectionUntilLetGo)
{
    VirtualDisplay display ("640x480x24");
    ASSERT_FALSE (display.name.empty()) << display.problem;
    const char* argv[] = { "forkline", nullptr };

    struct Row
    {
        const char* name;
        std::string displayName;
        int checks;        // checks made before the release
        bool starts;       // what the check answers
        int heldAfterChecks;
    };
    const std::vector<Row> rows {
        { "a display that answers", display.name, 1, true, 1 },
        { "checked twice: the first connection is let go", display.name, 2, true, 1 },
        { "a display that does not answer holds nothing", ":917", 1, false, 0 },
    };
    for (const auto& row : rows)
    {
        const DisplayVariable variable (row.displayName);
        const int before = openSockets();
        for (int i = 0; i < row.checks; ++i)
            EXPECT_EQ (! forkline::standalone::handleStartBeforeFramework (1, argv).has_value(), row.starts) << row.name;
        EXPECT_EQ (openSockets() - before, row.heldAfterChecks) << row.name << ": connections held after the check";
        forkline::standalone::releaseStartDisplay();
        EXPECT_EQ (openSockets(), before) << row.name << ": connections held once let go";
    }
}
