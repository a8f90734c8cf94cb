#pragma once

// What drives the real desktop program from outside: child processes, a
// virtual display of its own, the program's window on it (found, captured,
// clicked, closed) and, with FORKLINE_WINDOWS_APP set, the Windows build run
// under Wine. Every step that changes something waits for what shows the
// change (a window, a pixel, the program's end), never for a fixed time.
#include <juce_gui_basics/juce_gui_basics.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace appdriver
{
using namespace std::chrono_literals;

// The Windows program and the script that runs it under Wine, when testing that.
struct WindowsApp
{
    std::string exe, runner, prefix;
    bool active() const { return ! exe.empty(); }
    // %APPDATA% of the prefix's user.
    juce::File applicationData() const;
};

// Read once from the environment. Under Wine the prefix is set up for a
// display without a window manager (see AppDriver.cpp) the first time.
const WindowsApp& windowsApp();

// A program started with extra environment variables; killed if still running at the end.
struct Program
{
    pid_t pid = -1;
    int exitStatus = -1;

    Program() = default;
    Program (const Program&) = delete;
    Program& operator= (const Program&) = delete;
    ~Program();

    // extraEnv holds "NAME=value" to set and "NAME" to remove. Standard output
    // and error go to the given files when named.
    bool start (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const std::string& outFile = {}, const std::string& errFile = {});
    // Looks at least once, so a zero timeout asks "has it ended yet?".
    bool waitForExit (std::chrono::milliseconds timeout);
    void signal (int sig) const;
};

struct Finished
{
    bool ended = false;
    int status = -1;
    juce::String out, err;
};

// Runs a command to its end (killed after the timeout), with what it prints.
Finished runToEnd (const std::vector<std::string>& args, const std::vector<std::string>& env, std::chrono::milliseconds timeout);

// What a shell command prints on its standard output.
std::string runAndRead (const std::string& command);

// An X server of our own, so the screen size is known and nothing else draws
// on it. name is empty when it could not be started or does not answer, and
// problem then says which.
struct VirtualDisplay
{
    Program server;
    std::string name, problem;
    int width = 0, height = 0;

    explicit VirtualDisplay (const char* screen = "1920x1600x24");
    // A command run with DISPLAY set to this display; its standard output.
    std::string run (const std::string& command) const;
    // Whether its server still runs and answers, for a failure message.
    std::string state() const;
};

struct WindowGeometry
{
    int x = 0, y = 0, width = 0, height = 0;
    // The window's resizable border and the editor at the bottom of its content.
    static constexpr int border = 4;
    int editorWidth() const { return width - 2 * border; }
    int editorHeight() const { return editorWidth() * 720 / 900; }
    int editorX() const { return x + border; }
    int editorY() const { return y + height - border - editorHeight(); }
    juce::Point<int> screenPoint (float designX, float designY) const;
    bool operator== (const WindowGeometry& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// Waits for a top-level window with the title, at least minimumWidth wide,
// whose place and size have settled: the same in two reads 300 ms apart (a
// window is created, then placed and sized, and under Wine that takes a while).
std::optional<WindowGeometry> findWindow (const VirtualDisplay& display, std::chrono::milliseconds timeout,
                                          const std::string& title = "Forkline", int minimumWidth = 720);

// One start of the desktop app on a display, with its settings in configHome
// (under Wine: the prefix's application data, which configHome then names).
struct AppRun
{
    const VirtualDisplay& display;
    juce::File configHome;
    Program app;
    // The window once it has settled and painted; empty if it never showed,
    // and then problem says whether the app ended (with its status and output)
    // or still runs.
    std::optional<WindowGeometry> window;
    std::string problem;
    // What the Linux app printed on its standard error.
    juce::File errorLog;

    AppRun (const VirtualDisplay& d, const juce::File& config);

    // The window's pixels (or another area's) as they are on the screen now.
    juce::Image capture (std::optional<WindowGeometry> area = std::nullopt) const;
    // Captures the window and keeps the picture as a test artefact.
    juce::Image screenshot (const juce::String& artefactName, std::optional<WindowGeometry> area = std::nullopt) const;

    void click (juce::Point<int> p) const;
    void drag (juce::Point<int> from, juce::Point<int> to) const;
    // Clicks, then waits until the pixels of the area (a screen rectangle)
    // differ from how they were before the click: what shows that the app
    // has taken the click. False if they never did within the timeout.
    bool clickAndWaitForChange (juce::Point<int> p, juce::Rectangle<int> watched, std::chrono::milliseconds timeout = 20s) const;
    // Waits until the area's pixels differ from the given picture of it.
    bool waitForChange (const juce::Image& before, juce::Rectangle<int> watched, std::chrono::milliseconds timeout) const;

    // The close button at the right of the window's own title bar; true once the app has ended.
    bool closeWithTheWindowButton();
    // A quit asked for from outside the window: Ctrl+C on Linux; on Windows
    // the window is sent WM_CLOSE (what taskkill without /F does). True once
    // the app has ended.
    bool quitFromOutside();
    // How long a quit may take before the app counts as still running.
    static constexpr auto quitTimeout = 30s;

private:
    void startApp();
    void waitUntilPainted (std::chrono::milliseconds timeout) const;
};
} // namespace appdriver
