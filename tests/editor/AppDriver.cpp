#include "AppDriver.h"
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace appdriver
{
juce::File WindowsApp::applicationData() const
{
    return juce::File (prefix).getChildFile ("drive_c/users").getChildFile (juce::SystemStats::getLogonName())
               .getChildFile ("AppData/Roaming");
}

const WindowsApp& windowsApp()
{
    static const WindowsApp app = []
    {
        WindowsApp a;
        a.exe = juce::SystemStats::getEnvironmentVariable ("FORKLINE_WINDOWS_APP", {}).toStdString();
        a.runner = juce::SystemStats::getEnvironmentVariable ("FORKLINE_WINE_RUNNER", {}).toStdString();
        a.prefix = juce::SystemStats::getEnvironmentVariable ("WINEPREFIX", {}).toStdString();
        // The virtual display has no window manager. Wine's X11 driver hands
        // each window of a program to the window manager, and when it takes a
        // window down it waits up to 2 s for the manager to answer: with none,
        // every quit of the app took 10 s (the main window and the four
        // windows of its drop shadow). Told that no manager is there, Wine
        // places and takes down the windows itself, as the display does for
        // the Linux app.
        if (a.active())
            runToEnd ({ a.runner, "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f" }, {}, 120s);
        return a;
    }();
    return app;
}

//==============================================================================
bool Program::start (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                     const std::string& outFile, const std::string& errFile)
{
    const auto nameOf = [] (const std::string& entry) { return entry.substr (0, entry.find ('=')); };
    std::vector<std::string> env;
    for (const auto& x : extraEnv)
        if (x.find ('=') != std::string::npos)
            env.push_back (x);
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        bool overridden = false;
        for (const auto& x : extraEnv)
            overridden = overridden || nameOf (x) == nameOf (entry);
        if (! overridden)
            env.push_back (entry);
    }
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);
    for (const auto& e : env)
        envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (! outFile.empty())
        posix_spawn_file_actions_addopen (&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (! errFile.empty())
        posix_spawn_file_actions_addopen (&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    exitStatus = -1;
    const bool started = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    if (! started)
        pid = -1;
    return started;
}

bool Program::waitForExit (std::chrono::milliseconds timeout)
{
    // Once reaped the answer stays yes (a second waitpid would wait for any child).
    if (pid <= 0)
        return exitStatus != -1;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        int status = 0;
        if (waitpid (pid, &status, WNOHANG) == pid)
        {
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for (50ms);
    }
}

void Program::signal (int sig) const
{
    if (pid > 0)
        ::kill (pid, sig);
}

Program::~Program()
{
    if (pid > 0)
    {
        ::kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

Finished runToEnd (const std::vector<std::string>& args, const std::vector<std::string>& env, std::chrono::milliseconds timeout)
{
    const auto folder = juce::File::createTempFile ("forkline-run");
    folder.createDirectory();
    const auto out = folder.getChildFile ("out"), err = folder.getChildFile ("err");
    Finished result;
    {
        Program program;
        if (program.start (args, env, out.getFullPathName().toStdString(), err.getFullPathName().toStdString()))
            result.ended = program.waitForExit (timeout);
        result.status = program.exitStatus;
    }
    result.out = out.loadFileAsString();
    result.err = err.loadFileAsString();
    folder.deleteRecursively();
    return result;
}

std::string runAndRead (const std::string& command)
{
    std::string out;
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char buffer[4096];
        size_t n;
        while ((n = fread (buffer, 1, sizeof (buffer), pipe)) > 0)
            out.append (buffer, n);
        pclose (pipe);
    }
    return out;
}

//==============================================================================
VirtualDisplay::VirtualDisplay (const char* screen)
{
    // The server picks the lowest free number and writes it to the pipe once
    // it accepts connections.
    int fds[2];
    if (pipe (fds) != 0)
    {
        problem = "no pipe for Xvfb";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], 3);
    posix_spawn_file_actions_addclose (&actions, fds[0]);
    std::sscanf (screen, "%dx%d", &width, &height);
    // The server stays up when its last client leaves: a server that resets
    // then refuses the connections made during the reset
    // (the app, started right after a probe of the test had closed, found no
    // display in 1 of 5 runs of the Linux app tests on a loaded machine; see
    // scripts/test.sh).
    std::vector<const char*> argv { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", nullptr };
    if (posix_spawnp (&server.pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv.data()), environ) != 0)
        server.pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);
    std::string number;
    char c;
    while (server.pid > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close (fds[0]);
    if (number.empty())
    {
        problem = "Xvfb did not start";
        return;
    }
    name = ":" + number;
    if (run ("xwininfo -root").find ("Window id") == std::string::npos)
    {
        problem = "Xvfb on " + name + " does not answer";
        name.clear();
    }
}

std::string VirtualDisplay::run (const std::string& command) const
{
    return runAndRead ("DISPLAY=" + name + " " + command + " 2>/dev/null");
}

std::string VirtualDisplay::state() const
{
    // An ended server stays a zombie until reaped; its state letter says so.
    const auto stat = juce::File ("/proc/" + juce::String (server.pid) + "/stat").loadFileAsString();
    if (server.pid <= 0 || stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWithChar ('Z'))
        return "the display's server " + name + " has ended";
    return run ("xwininfo -root").find ("Window id") != std::string::npos ? "the display " + name + " answers"
                                                                          : "the display's server " + name + " runs and does not answer";
}

juce::Point<int> WindowGeometry::screenPoint (float designX, float designY) const
{
    const float scale = (float) editorWidth() / 900.0f;
    return { editorX() + (int) std::floor (designX * scale), editorY() + (int) std::floor (designY * scale) };
}

std::optional<WindowGeometry> findWindow (const VirtualDisplay& display, std::chrono::milliseconds timeout,
                                          const std::string& title, int minimumWidth)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::optional<WindowGeometry> previous;
    while (std::chrono::steady_clock::now() < end)
    {
        const auto tree = display.run ("xwininfo -root -children");
        const auto pos = tree.find ("\"" + title + "\": (");
        if (pos != std::string::npos)
        {
            const auto line = tree.substr (pos, tree.find ('\n', pos) - pos);
            WindowGeometry g;
            const auto geometry = line.substr (line.find (")") + 1);
            if (std::sscanf (geometry.c_str(), " %dx%d+%d+%d", &g.width, &g.height, &g.x, &g.y) == 4 && g.width >= minimumWidth)
            {
                if (previous && *previous == g)
                    return g;
                previous = g;
            }
        }
        std::this_thread::sleep_for (300ms);
    }
    return previous;
}

//==============================================================================
AppRun::AppRun (const VirtualDisplay& d, const juce::File& config)
    : display (d), configHome (config),
      errorLog (juce::File (FORKLINE_ARTEFACT_DIR).getChildFile ("app-stderr-" + juce::String (d.name.substr (1)) + ".txt"))
{
    startApp();
    // A start under Wine on a loaded machine has taken more than 20 s.
    window = findWindow (display, 60s);
    if (! window)
    {
        const bool ended = app.waitForExit (0ms);
        problem = "the app showed no window in 60 s: "
                + (ended ? "it ended with status " + std::to_string (app.exitStatus) : std::string ("it is still running"))
                + "; " + display.state() + ". What it printed: " + errorLog.loadFileAsString().toStdString();
        return;
    }
    // The pointer rests on the middle of the title bar, where nothing shows a
    // tooltip that could cover what a test looks at (Wine's desktop puts the
    // pointer in the middle of the screen as it starts). It stays on the
    // window: on this display the focus follows the pointer, and a click
    // right after the pointer came back onto the window went unseen now and
    // then (4 of 40 closes on a loaded machine).
    display.run ("xdotool mousemove " + std::to_string (window->x + window->width / 2) + " " + std::to_string (window->y + 13));
    // A window manager gives a new window the keyboard focus; this display
    // has none, so the focus is given here. Without it the app got the focus
    // only from the first click into it, and that click went unseen now and
    // then: a menu it opened closed at once, as the app was not yet the one
    // with the focus (1 of 10 runs of the app tests).
    const auto tree = juce::StringArray::fromLines (display.run ("xwininfo -root -children"));
    for (const auto& line : tree)
        if (line.contains ("\"Forkline\": ("))
        {
            display.run ("xdotool windowfocus " + line.trim().upToFirstOccurrenceOf (" ", false, false).toStdString());
            break;
        }
    waitUntilPainted (20s);
    // Where the window ended up once painted (it may have moved after the
    // first look, e.g. from a stored position off the screen).
    if (auto settled = findWindow (display, 5s))
        window = settled;
}

void AppRun::startApp()
{
    if (windowsApp().active())
        app.start ({ windowsApp().runner, windowsApp().exe }, { "DISPLAY=" + display.name }, {}, errorLog.getFullPathName().toStdString());
    else
        app.start ({ FORKLINE_APP_PATH }, { "DISPLAY=" + display.name, "XDG_CONFIG_HOME=" + configHome.getFullPathName().toStdString() },
                   {}, errorLog.getFullPathName().toStdString());
}

// The editor has painted once the L DELAY knob's dark body shows.
void AppRun::waitUntilPainted (std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (window && std::chrono::steady_clock::now() < end)
    {
        const auto image = capture();
        const auto p = window->screenPoint (155.0f, 103.0f) - juce::Point<int> (window->x, window->y);
        if (image.isValid() && image.getPixelAt (p.x, p.y).getBrightness() < 0.3f)
            break;
        std::this_thread::sleep_for (300ms);
    }
}

juce::Image AppRun::capture (std::optional<WindowGeometry> area) const
{
    if (! area)
        area = window;
    const auto file = juce::File (FORKLINE_ARTEFACT_DIR).getChildFile ("screen-" + juce::String (display.name.substr (1)) + ".png");
    file.deleteFile();
    display.run ("import -window root png:" + file.getFullPathName().toStdString());
    auto image = juce::ImageFileFormat::loadFrom (file);
    file.deleteFile();
    if (! image.isValid() || ! area)
        return {};
    return image.getClippedImage ({ area->x, area->y, area->width, area->height });
}

juce::Image AppRun::screenshot (const juce::String& artefactName, std::optional<WindowGeometry> area) const
{
    const auto image = capture (area);
    if (image.isValid())
    {
        const auto out = juce::File (FORKLINE_ARTEFACT_DIR).getChildFile ((windowsApp().active() ? "windows-" : "") + artefactName + ".png");
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
    return image;
}

void AppRun::click (juce::Point<int> p) const
{
    display.run ("xdotool mousemove " + std::to_string (p.x) + " " + std::to_string (p.y) + " sleep 0.2 click 1 sleep 0.3");
}

void AppRun::drag (juce::Point<int> from, juce::Point<int> to) const
{
    display.run ("xdotool mousemove " + std::to_string (from.x) + " " + std::to_string (from.y) + " sleep 0.2 mousedown 1 sleep 0.1"
                 + " mousemove " + std::to_string ((from.x + to.x) / 2) + " " + std::to_string (from.y) + " sleep 0.1"
                 + " mousemove " + std::to_string (to.x) + " " + std::to_string (to.y) + " sleep 0.1 mouseup 1 sleep 0.3");
}

namespace
{
juce::Image screenArea (const AppRun& run, juce::Rectangle<int> area)
{
    return run.capture (WindowGeometry { area.getX(), area.getY(), area.getWidth(), area.getHeight() });
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

bool AppRun::waitForChange (const juce::Image& before, juce::Rectangle<int> watched, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    do
    {
        const auto now = screenArea (*this, watched);
        if (now.isValid() && ! samePixels (now, before))
            return true;
        std::this_thread::sleep_for (200ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool AppRun::clickAndWaitForChange (juce::Point<int> p, juce::Rectangle<int> watched, std::chrono::milliseconds timeout) const
{
    const auto before = screenArea (*this, watched);
    if (! before.isValid())
        return false;
    click (p);
    return waitForChange (before, watched, timeout);
}

bool AppRun::closeWithTheWindowButton()
{
    if (! window)
        return false;
    click ({ window->x + window->width - WindowGeometry::border - 17, window->y + WindowGeometry::border + 13 });
    if (app.waitForExit (quitTimeout))
        return true;
    // What the screen showed, for the failure.
    screenshot ("still-running-after-close", WindowGeometry { 0, 0, 1920, 1600 });
    return false;
}

bool AppRun::quitFromOutside()
{
    if (windowsApp().active())
        display.run (windowsApp().runner + " taskkill /im Forkline.exe");
    else
        app.signal (SIGINT);
    return app.waitForExit (quitTimeout);
}
} // namespace appdriver
