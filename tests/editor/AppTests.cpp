// The real desktop program, started on a virtual display of its own with its
// own settings folder: what its window shows, and what it keeps across runs.
// With FORKLINE_WINDOWS_APP set (the Windows build's Forkline.exe) the same
// checks run on that program under Wine, whose settings live in the Wine
// prefix's application-data folder and whose quit paths are Windows' own.
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "standalone/MutedInputBanner.h"
#include "standalone/SettingsLocation.h"
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
using namespace std::chrono_literals;

// The Windows program and the script that runs it under Wine, when testing that.
struct WindowsApp
{
    std::string exe = juce::SystemStats::getEnvironmentVariable ("FORKLINE_WINDOWS_APP", {}).toStdString();
    std::string runner = juce::SystemStats::getEnvironmentVariable ("FORKLINE_WINE_RUNNER", {}).toStdString();
    std::string prefix = juce::SystemStats::getEnvironmentVariable ("WINEPREFIX", {}).toStdString();
    bool active() const { return ! exe.empty(); }

    // %APPDATA% of the prefix's user.
    juce::File applicationData() const
    {
        return juce::File (prefix).getChildFile ("drive_c/users").getChildFile (juce::SystemStats::getLogonName())
                   .getChildFile ("AppData/Roaming");
    }
};

const WindowsApp& windowsApp()
{
    static const WindowsApp app;
    return app;
}

// A program started with extra environment variables; killed if still running at the end.
struct Program
{
    pid_t pid = -1;
    int exitStatus = -1;

    // extraEnv holds "NAME=value" to set and "NAME" to remove. Standard output
    // and error go to the given files when named.
    bool start (const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const std::string& outFile = {}, const std::string& errFile = {})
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
        const bool started = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy (&actions);
        return started;
    }

    bool waitForExit (std::chrono::milliseconds timeout)
    {
        // Looks at least once, so a zero timeout asks "has it ended yet?"; once
        // reaped the answer stays yes (a second waitpid would wait for any child).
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

    void signal (int sig) const
    {
        if (pid > 0)
            ::kill (pid, sig);
    }

    ~Program()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
        }
    }
};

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

// An X server of our own, so the screen size is known and nothing else draws on it.
struct VirtualDisplay
{
    Program server;
    std::string name;

    explicit VirtualDisplay (const char* screen = "1920x1600x24")
    {
        // The server picks the lowest free number. Once, on a loaded machine,
        // two tests in a row were given a display that then answered nobody
        // (the app could not open its window; why was not found). A server
        // that does not answer is stopped, and the next tries are on numbers
        // of their own, away from the low ones.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            start (screen, attempt == 0 ? std::string() : ":" + std::to_string (200 + (int) (getpid() % 400) * 4 + attempt));
            if (! name.empty() && run ("xwininfo -root").find ("Window id") != std::string::npos)
                return;
            server.signal (SIGKILL);
            server.waitForExit (5s);
            name.clear();
        }
    }

    void start (const char* screen, const std::string& display)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], 3);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        std::vector<const char*> argv { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp" };
        if (! display.empty())
            argv.insert (argv.begin() + 1, display.c_str());
        argv.push_back (nullptr);
        if (posix_spawnp (&server.pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv.data()), environ) != 0)
            server.pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);
        std::string number;
        char c;
        while (server.pid > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (fds[0]);
        if (! number.empty())
            name = ":" + number;
    }

    std::string run (const std::string& command) const { return runAndRead ("DISPLAY=" + name + " " + command + " 2>/dev/null"); }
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
    juce::Point<int> screenPoint (float designX, float designY) const
    {
        const float scale = (float) editorWidth() / 900.0f;
        return { editorX() + (int) std::floor (designX * scale), editorY() + (int) std::floor (designY * scale) };
    }
};

// Waits for a top-level window with the title, at least minimumWidth wide,
// whose place and size have settled: the same in two reads 300 ms apart (a
// window is created, then placed and sized, and under Wine that takes a while).
std::optional<WindowGeometry> findWindow (const VirtualDisplay& display, std::chrono::milliseconds timeout,
                                          const std::string& title = "Forkline", int minimumWidth = 720)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::optional<WindowGeometry> previous;
    const auto same = [] (const WindowGeometry& a, const WindowGeometry& b)
    { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; };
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
                if (previous && same (*previous, g))
                    return g;
                previous = g;
            }
        }
        std::this_thread::sleep_for (300ms);
    }
    return previous;
}

struct AppRun
{
    const VirtualDisplay& display;
    juce::File configHome;
    Program app;
    std::optional<WindowGeometry> window;
    // What the Linux app printed on its standard error.
    juce::File errorLog = juce::File (FORKLINE_ARTEFACT_DIR).getChildFile ("app-stderr-" + juce::String (display.name.substr (1)) + ".txt");

    AppRun (const VirtualDisplay& d, const juce::File& config) : display (d), configHome (config)
    {
        startApp();
        window = findWindow (display, 30s);
        // In one run of the test command two starts showed no window within
        // 30 s, and the same tests passed when run again; under Wine a start
        // now and then ends at once with status 1, before the program runs.
        // A Linux app that ended is a failure as it stands, with its status and
        // what it printed; one still running without a window, and a start
        // under Wine that ended, are said so and started again.
        for (int retry = 0; retry < 2 && ! window; ++retry)
        {
            const bool ended = app.waitForExit (0ms);
            std::cout << "The app showed no window in 30 s: "
                      << (ended ? "it ended with status " + std::to_string (app.exitStatus) : std::string ("it was still running"))
                      << ". What it printed: " << errorLog.loadFileAsString() << std::endl;
            if (ended && ! windowsApp().active())
                break;
            app.signal (SIGKILL);
            app.waitForExit (10s);
            startApp();
            window = findWindow (display, 30s);
        }
        waitUntilPainted (20s);
        // Where the window ended up once painted (it may have moved after
        // the first look, e.g. from a stored position off the screen).
        if (window)
            if (auto settled = findWindow (display, 5s))
                window = settled;
    }

    void startApp()
    {
        app.exitStatus = -1;
        if (windowsApp().active())
            app.start ({ windowsApp().runner, windowsApp().exe }, { "DISPLAY=" + display.name });
        else
            app.start ({ FORKLINE_APP_PATH }, { "DISPLAY=" + display.name, "XDG_CONFIG_HOME=" + configHome.getFullPathName().toStdString() },
                       {}, errorLog.getFullPathName().toStdString());
    }

    // The editor has painted once the L DELAY knob's dark body shows.
    void waitUntilPainted (std::chrono::milliseconds timeout) const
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
        std::this_thread::sleep_for (500ms); // the timers' first ticks
    }

    // The window's pixels (or another window's) as they are on the screen now.
    juce::Image capture (std::optional<WindowGeometry> area = std::nullopt) const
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

    void click (juce::Point<int> p) const
    {
        display.run ("xdotool mousemove " + std::to_string (p.x) + " " + std::to_string (p.y) + " sleep 0.2 click 1 sleep 0.3");
    }

    void drag (juce::Point<int> from, juce::Point<int> to) const
    {
        display.run ("xdotool mousemove " + std::to_string (from.x) + " " + std::to_string (from.y) + " sleep 0.2 mousedown 1 sleep 0.1"
                     + " mousemove " + std::to_string ((from.x + to.x) / 2) + " " + std::to_string (from.y) + " sleep 0.1"
                     + " mousemove " + std::to_string (to.x) + " " + std::to_string (to.y) + " sleep 0.1 mouseup 1 sleep 0.3");
    }

    // The close button at the right of the window's own title bar.
    bool closeWithTheWindowButton()
    {
        if (! window)
            return false;
        // On a loaded machine a click can go unseen: the button is pressed again
        // if the app is still running after a while.
        const juce::Point<int> button { window->x + window->width - WindowGeometry::border - 17, window->y + WindowGeometry::border + 13 };
        click (button);
        if (app.waitForExit (8s))
            return true;
        click (button);
        return app.waitForExit (20s);
    }

    // A quit asked for from outside the window: Ctrl+C on Linux; on Windows the
    // window is sent WM_CLOSE (what taskkill without /F does). Under Wine the
    // program that sends it now and then fails to start, or the close comes
    // while a dialog that just closed still holds the window: it is sent again
    // if the app is still running after a while.
    bool quitFromOutside()
    {
        if (! windowsApp().active())
        {
            app.signal (SIGINT);
            return app.waitForExit (20s);
        }
        display.run (windowsApp().runner + " taskkill /im Forkline.exe");
        if (app.waitForExit (8s))
            return true;
        display.run (windowsApp().runner + " taskkill /im Forkline.exe");
        return app.waitForExit (20s);
    }

    // Captures the window and keeps the picture as a test artefact.
    juce::Image screenshot (const juce::String& artefactName, std::optional<WindowGeometry> area = std::nullopt) const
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
};

juce::File settingsFileIn (const juce::File& configHome)
{
    return configHome.getChildFile ("Forkline").getChildFile ("Forkline.settings");
}

// The processor state kept in a settings file, as its parameter tree.
juce::ValueTree storedState (const juce::File& settings)
{
    juce::PropertiesFile file (settings, forkline::standalone::settingsOptions());
    juce::MemoryBlock data;
    if (! data.fromBase64Encoding (file.getValue ("filterState")) || data.getSize() == 0)
        return {};
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

float storedParameter (const juce::ValueTree& state, const juce::String& id)
{
    for (const auto& child : state)
        if (child.hasType ("PARAM") && child.getProperty ("id").toString() == id)
            return (float) child.getProperty ("value");
    return std::numeric_limits<float>::quiet_NaN();
}

juce::ValueTree storedShape (const juce::ValueTree& state, int lfo)
{
    for (const auto& shape : state.getChildWithName ("LFO_SHAPES"))
        if ((int) shape.getProperty ("lfo", -1) == lfo)
            return shape;
    return {};
}

void writeSettingsWithState (const juce::File& settings, const juce::MemoryBlock& state)
{
    settings.getParentDirectory().createDirectory();
    juce::PropertiesFile file (settings, forkline::standalone::settingsOptions());
    file.setValue ("filterState", state.toBase64Encoding());
    file.saveIfNeeded();
}

juce::MemoryBlock stateWithEditorWidth (int width)
{
    ForklineAudioProcessor processor;
    processor.parameters.state.setProperty ("editorWidth", width, nullptr);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

juce::String describe (juce::Colour c)
{
    return "(" + juce::String (c.getRed()) + ", " + juce::String (c.getGreen()) + ", " + juce::String (c.getBlue()) + ")";
}

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (display.name.empty())
            FAIL() << "could not start Xvfb";
        configHome = windowsApp().active() ? windowsApp().applicationData() : juce::File::createTempFile ("forkline-config");
        clearSettings();
    }
    void TearDown() override
    {
        if (windowsApp().active())
            settingsFileIn (configHome).getParentDirectory().deleteRecursively();
        else
            configHome.deleteRecursively();
    }

    // No settings at all, as on a first start.
    void clearSettings()
    {
        settingsFileIn (configHome).getParentDirectory().deleteRecursively();
        ASSERT_TRUE (configHome.createDirectory());
    }

    VirtualDisplay display;
    juce::File configHome;
};
} // namespace

TEST_F (AppTest, WindowShowsThePanelsWhereTheLayoutPutsThemAtTwoSizes)
{
    // Colours of the background gradient and of a panel over it, at a window pixel row.
    const juce::Colour lavender (0xFFCDC2E0u), blush (0xFFE1C1D3u), lilac (0xFFD1B9DEu);
    enum Kind { background, panel, shapeView, knobBody };
    struct Probe { const char* name; float x, y; Kind kind; };
    const std::vector<Probe> probes {
        { "left margin", 10.0f, 300.0f, background },
        { "gap between TIME and SHAPER", 546.0f, 300.0f, background },
        { "gap between the bar and the spectrum panel", 450.0f, 498.0f, background },
        { "above the panels, right of the title", 700.0f, 40.0f, background },
        // The preset chooser's capsule, right of that, between its text and its chevron.
        { "inside the preset chooser", 840.0f, 22.0f, panel },
        { "TIME panel below LOW CUT", 40.0f, 445.0f, panel },
        { "SHAPER panel right of the shape view", 875.0f, 300.0f, panel },
        { "SHAPER panel below the LFO row", 700.0f, 444.0f, panel },
        { "bottom bar between 4096 and the divider", 620.0f, 476.0f, panel },
        { "shape view", 700.0f, 300.0f, shapeView },
        { "L DELAY knob body", 155.0f, 103.0f, knobBody },
        { "MIX knob body", 405.0f, 236.0f, knobBody },
    };

    struct Size { const char* name; int storedWidth; int expectedWidth; };
    for (const auto& size : std::vector<Size> { { "default-900", 0, 900 }, { "stored-1200", 1200, 1200 } })
    {
        clearSettings();
        if (size.storedWidth > 0)
            writeSettingsWithState (settingsFileIn (configHome), stateWithEditorWidth (size.storedWidth));

        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << size.name << ": no window titled Forkline";
        EXPECT_EQ (run.window->editorWidth(), size.expectedWidth) << size.name;
        const auto image = run.screenshot (juce::String ("forkline-window-") + size.name);
        ASSERT_TRUE (image.isValid()) << size.name;

        const float editorHeight = (float) run.window->editorHeight();
        for (const auto& probe : probes)
        {
            const auto p = run.window->screenPoint (probe.x, probe.y) - juce::Point<int> (run.window->x, run.window->y);
            const auto actual = image.getPixelAt (p.x, p.y);
            const auto rowInEditor = (float) (p.y + run.window->y - run.window->editorY());
            const auto bg = lavender.interpolatedWith (blush, rowInEditor / editorHeight);
            bool ok = false;
            juce::Colour expected;
            switch (probe.kind)
            {
                case background: expected = bg; ok = near (actual, expected, 8); break;
                case panel: expected = bg.overlaidWith (juce::Colour (0x4DFFFFFFu)); ok = near (actual, expected, 8); break;
                case shapeView: expected = lilac; ok = near (actual, expected, 8); break;
                case knobBody: expected = juce::Colour (0xFF1A1A1Au); ok = near (actual, expected, 40); break;
            }
            EXPECT_TRUE (ok) << size.name << ", " << probe.name << ": pixel " << describe (actual)
                             << ", expected about " << describe (expected);
        }

        ASSERT_TRUE (run.closeWithTheWindowButton()) << size.name;
        EXPECT_EQ (run.app.exitStatus, 0) << size.name;
        // The width the window had is what the next start uses.
        EXPECT_EQ ((int) storedState (settingsFileIn (configHome)).getProperty ("editorWidth"), size.expectedWidth) << size.name;
    }
}

TEST_F (AppTest, AParameterAndADrawnShapeSurviveAQuitAndARestart)
{
    const auto settings = settingsFileIn (configHome);
    juce::String drawnPoints;
    {
        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value());
        run.click (run.window->screenPoint (156.0f, 476.0f));  // BANDS "4"
        run.click (run.window->screenPoint (853.0f, 105.0f));  // pencil on
        run.drag (run.window->screenPoint (600.0f, 130.0f), run.window->screenPoint (830.0f, 300.0f));
        ASSERT_TRUE (run.closeWithTheWindowButton());
        EXPECT_EQ (run.app.exitStatus, 0);

        const auto state = storedState (settings);
        ASSERT_TRUE (state.isValid()) << "no state in " << settings.getFullPathName();
        EXPECT_FLOAT_EQ (storedParameter (state, forkline::ids::bands), 1.0f);
        const auto shape = storedShape (state, 0);
        ASSERT_TRUE (shape.isValid());
        EXPECT_TRUE ((bool) shape.getProperty ("drawn"));
        drawnPoints = shape.getProperty ("points").toString();
        // The stroke went from high on the left to low on the right.
        const auto values = juce::StringArray::fromTokens (drawnPoints, " ", "");
        ASSERT_EQ (values.size(), 128);
        EXPECT_GT (values[20].getFloatValue(), 0.5f);
        EXPECT_LT (values[100].getFloatValue(), 0.0f);
    }
    {
        // A second run saves what it restored: had the restore failed, the
        // defaults would be written back.
        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value());
        run.screenshot ("forkline-window-restored");
        ASSERT_TRUE (run.closeWithTheWindowButton());
        const auto state = storedState (settings);
        EXPECT_FLOAT_EQ (storedParameter (state, forkline::ids::bands), 1.0f);
        const auto shape = storedShape (state, 0);
        EXPECT_TRUE ((bool) shape.getProperty ("drawn"));
        EXPECT_EQ (shape.getProperty ("points").toString(), drawnPoints);
    }
}

TEST_F (AppTest, DamagedOrForeignSettingsStartWithDefaults)
{
    juce::MemoryBlock foreignState;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherProgram"), foreignState);
    auto truncated = stateWithEditorWidth (1000);
    truncated.setSize (truncated.getSize() / 2);

    struct Row { const char* name; std::function<void (const juce::File&)> write; };
    const std::vector<Row> rows {
        { "empty file", [] (const juce::File& f) { f.replaceWithText ({}); } },
        { "random bytes", [] (const juce::File& f) {
              std::vector<char> bytes (3000);
              juce::Random r (7);
              for (auto& b : bytes)
                  b = (char) r.nextInt (256);
              f.replaceWithData (bytes.data(), bytes.size()); } },
        { "another program's properties", [] (const juce::File& f) {
              f.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"not base64 at all!\"/>"
                                 "<VALUE name=\"windowX\" val=\"-99999\"/></PROPERTIES>\n"); } },
        { "another program's state", [&] (const juce::File& f) { writeSettingsWithState (f, foreignState); } },
        { "a truncated state", [&] (const juce::File& f) { writeSettingsWithState (f, truncated); } },
    };
    for (const auto& row : rows)
    {
        clearSettings();
        const auto settings = settingsFileIn (configHome);
        settings.getParentDirectory().createDirectory();
        row.write (settings);

        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << row.name << ": the app did not open its window";
        EXPECT_EQ (run.window->editorWidth(), 900) << row.name;
        ASSERT_TRUE (run.quitFromOutside()) << row.name;
        EXPECT_EQ (run.app.exitStatus, 0) << row.name;
        const auto state = storedState (settings);
        ASSERT_TRUE (state.isValid()) << row.name;
        EXPECT_FLOAT_EQ (storedParameter (state, forkline::ids::bands), 0.0f) << row.name;
        EXPECT_EQ ((int) state.getProperty ("editorWidth"), 900) << row.name;
    }
}

// Zero Latency and Duck in a stored state come back at the next start: the
// run saves what it restored (had the restore dropped them, the defaults
// would be written back).
TEST_F (AppTest, LiveControlsOfAStoredStateAreRestored)
{
    struct Row
    {
        const juce::String& id;
        float value;
    };
    const std::vector<Row> rows { { forkline::ids::zeroLatency, 1.0f }, { forkline::ids::duck, 40.0f },
                                  { forkline::ids::duckRelease, 800.0f } };
    juce::MemoryBlock state;
    {
        ForklineAudioProcessor processor;
        for (const auto& row : rows)
        {
            auto* param = processor.parameters.getParameter (row.id);
            ASSERT_NE (param, nullptr) << row.id;
            param->setValueNotifyingHost (param->convertTo0to1 (row.value));
        }
        processor.getStateInformation (state);
    }
    clearSettings();
    const auto settings = settingsFileIn (configHome);
    settings.getParentDirectory().createDirectory();
    writeSettingsWithState (settings, state);

    AppRun run (display, configHome);
    ASSERT_TRUE (run.window.has_value());
    ASSERT_TRUE (run.quitFromOutside());
    EXPECT_EQ (run.app.exitStatus, 0);
    const auto stored = storedState (settings);
    ASSERT_TRUE (stored.isValid());
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ (storedParameter (stored, row.id), row.value) << row.id;
}

TEST_F (AppTest, QuitSignalsKeepTheState)
{
    // At the end of a Windows session the system ends each program once it
    // has answered (the app saves as it answers), so the status is then the
    // system's, not the app's.
    struct Row { const char* name; std::function<void (AppRun&)> quit; bool endedBySystem = false; };
    const auto signal = [] (int sig) { return [sig] (AppRun& run) { run.app.signal (sig); }; };
    const auto wine = [] (const char* command) { return [command] (AppRun& run) { run.display.run (windowsApp().runner + command); }; };
    const auto rows = windowsApp().active()
        ? std::vector<Row> { { "WM_CLOSE (taskkill)", wine (" taskkill /im Forkline.exe") },
                             { "session end (WM_QUERYENDSESSION, WM_ENDSESSION)", wine (" wineboot --end-session"), true } }
        : std::vector<Row> { { "Ctrl+C (SIGINT)", signal (SIGINT) }, { "kill (SIGTERM)", signal (SIGTERM) } };
    for (const auto& row : rows)
    {
        clearSettings();
        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << row.name;
        // On a loaded machine a click can go unseen (a run quit with the bands
        // still at 10); choosing "2" twice still chooses 2.
        run.click (run.window->screenPoint (196.0f, 476.0f)); // BANDS "2"
        run.click (run.window->screenPoint (196.0f, 476.0f));
        row.quit (run);
        ASSERT_TRUE (run.app.waitForExit (20s)) << row.name;
        if (! row.endedBySystem)
        {
            EXPECT_EQ (run.app.exitStatus, 0) << row.name;
        }
        EXPECT_FLOAT_EQ (storedParameter (storedState (settingsFileIn (configHome)), forkline::ids::bands), 2.0f) << row.name;
    }
}

// The window manager's icon for the window (task bar, window switcher) is the
// app icon: the dark heptagon knob with its white pointer on the light ground,
// transparent outside the rounded square. The Linux app gives the 256 px
// image; under Wine the window gets the executable's icon at Windows' own
// icon size, so the probes are placed in proportion.
TEST_F (AppTest, WindowCarriesTheAppIcon)
{
    AppRun run (display, configHome);
    ASSERT_TRUE (run.window.has_value());
    // The window tree has a line per window, its id first; the app's window is
    // named "Forkline" (its class is "Forkline" on Linux, the program's name under Wine).
    const auto tree = juce::StringArray::fromLines (display.run ("xwininfo -root -children"));
    juce::String property;
    for (const auto& line : tree)
    {
        if (! line.contains ("\"Forkline\": (") || property.isNotEmpty())
            continue;
        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
        const auto icon = juce::String (display.run ("xprop -id " + id.toStdString() + " -len 1000000 -notype 32c _NET_WM_ICON"));
        if (icon.contains ("="))
            property = icon;
    }
    ASSERT_TRUE (property.isNotEmpty()) << "no window named Forkline has an icon:\n" << tree.joinIntoString ("\n");
    const auto values = juce::StringArray::fromTokens (property.fromFirstOccurrenceOf ("=", false, false), ",", {});
    ASSERT_GT (values.size(), 2) << property;
    // The first image of the property (Wine adds smaller ones after it).
    const auto width = (int) values[0].trim().getLargeIntValue(), height = (int) values[1].trim().getLargeIntValue();
    if (windowsApp().active())
        EXPECT_GE (width, 32) << property.substring (0, 200);
    else
        EXPECT_EQ (width, 256) << property.substring (0, 200);
    ASSERT_EQ (height, width);
    ASSERT_GE (values.size(), 2 + width * height);
    const auto pixel = [&] (int x, int y)
    {
        const auto scaled = [width] (int v) { return std::clamp ((int) std::lround (v * width / 256.0), 0, width - 1); };
        return juce::Colour ((juce::uint32) values[2 + scaled (y) * width + scaled (x)].trim().getLargeIntValue());
    };

    struct Probe { const char* name; int x, y; juce::Colour colour; int smallestSize; };
    const juce::Colour ink (0xFF1A1A1Au), ground (0xFFCFC2DFu), white (0xFFFFFFFFu);
    for (const auto& probe : std::vector<Probe> { { "knob body below the centre", 128, 180, ink, 16 },
                                                  { "knob body right of the centre", 175, 130, ink, 16 },
                                                  { "pointer", 97, 115, white, 64 }, // a thin line: too blurred below
                                                  { "ground above the knob", 128, 24, ground, 16 } })
    {
        if (width >= probe.smallestSize)
        {
            EXPECT_TRUE (near (pixel (probe.x, probe.y), probe.colour, 12))
                << probe.name << ": " << describe (pixel (probe.x, probe.y)) << ", expected " << describe (probe.colour);
        }
    }
    EXPECT_EQ (pixel (0, 0).getAlpha(), 0) << "corner outside the rounded square";
}

// Xvfb has no sound card, and neither has Wine here: the app runs without an
// audio device, and the options menu's first item opens the device panel
// (which shows "<< none >>" for the device) without the app failing. A quit
// asked for while the panel is open still keeps the state.
TEST_F (AppTest, WithoutAnAudioDeviceTheDevicePanelOpens)
{
    const auto findMenu = [this] (const std::string& windowsBefore, int looks)
    {
        // The menu is a new top-level window ("menu" on Linux, unnamed under Wine).
        std::optional<WindowGeometry> menu;
        for (int look = 0; look < looks && ! menu; ++look)
        {
            for (const auto& line : juce::StringArray::fromLines (display.run ("xwininfo -root -children")))
            {
                WindowGeometry g;
                const auto geometry = line.fromLastOccurrenceOf (")", false, false).trim();
                const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
                if (id.startsWith ("0x") && ! juce::String (windowsBefore).contains (id)
                    && std::sscanf (geometry.toRawUTF8(), "%dx%d+%d+%d", &g.width, &g.height, &g.x, &g.y) == 4
                    && g.width > 100 && g.height > 50 && g.height < 400)
                    menu = g;
            }
            if (! menu && look + 1 < looks)
                std::this_thread::sleep_for (200ms);
        }
        return menu;
    };
    // A menu takes no click in its first quarter second and reads the button
    // by polling, so its first item (at its top) is pressed a while after the
    // menu shows, and held. On a loaded machine a click can still go unseen:
    // the menu then stays open and the item is pressed again, or the menu is
    // opened again if it did not open or closed.
    const auto openDevicePanel = [&] (AppRun& run)
    {
        const auto windowsBefore = display.run ("xwininfo -root -children");
        std::optional<WindowGeometry> panel;
        for (int attempt = 0; attempt < 4 && ! panel; ++attempt)
        {
            auto menu = findMenu (windowsBefore, 1);
            if (! menu)
            {
                run.click ({ run.window->x + 38, run.window->y + 16 }); // "Options", left in the title bar
                menu = findMenu (windowsBefore, 25);
            }
            if (! menu)
                continue;
            display.run ("xdotool sleep 0.5 mousemove " + std::to_string (menu->x + menu->width / 2) + " " + std::to_string (menu->y + 13)
                         + " sleep 0.2 mousedown 1 sleep 0.15 mouseup 1 sleep 0.3");
            panel = findWindow (display, attempt < 3 ? 6s : 20s, "Audio/MIDI Settings", 300);
        }
        return panel;
    };
    const auto panelIsOpen = [this] { return display.run ("xwininfo -root -children").find ("\"Audio/MIDI Settings\"") != std::string::npos; };

    // The status at a session's end is the system's (see QuitSignalsKeepTheState).
    struct Row { const char* name; bool closeWithEscape; std::function<void (AppRun&)> quit; bool endedBySystem; };
    // With the panel open the main window takes no input, so on Windows a
    // WM_CLOSE to it is ignored as it is for any window with an open dialog;
    // the end of the session still quits.
    const std::vector<Row> rows {
        { "Escape closes the panel, then a quit from outside", true, [] (AppRun& run) { run.quitFromOutside(); }, false },
        { windowsApp().active() ? "session end with the panel open" : "Ctrl+C with the panel open", false,
          [] (AppRun& run)
          {
              if (windowsApp().active())
                  run.display.run (windowsApp().runner + " wineboot --end-session");
              else
                  run.app.signal (SIGINT);
          }, windowsApp().active() },
    };
    for (const auto& row : rows)
    {
        clearSettings();
        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << row.name;
        run.click (run.window->screenPoint (196.0f, 476.0f)); // BANDS "2"
        const auto panel = openDevicePanel (run);
        ASSERT_TRUE (panel.has_value()) << row.name << ": no device panel";
        // The panel is sized to what it shows: without the rows that name the
        // output and input devices (which say "<< none >>") it is about 200 px tall.
        EXPECT_GE (panel->height, 250) << row.name << ": the device panel has no device rows";
        std::this_thread::sleep_for (1s);
        EXPECT_TRUE (run.screenshot ("forkline-device-panel", panel).isValid()) << row.name;
        EXPECT_FALSE (run.app.waitForExit (0ms)) << row.name << ": the app ended with the panel open";
        if (row.closeWithEscape)
        {
            // Keys go to the window under the pointer: an empty stretch at the panel's bottom.
            display.run ("xdotool mousemove " + std::to_string (panel->x + 20) + " " + std::to_string (panel->y + panel->height - 20)
                         + " sleep 0.2 click 1 sleep 0.3 key Escape sleep 0.5");
            for (int attempt = 0; attempt < 20 && panelIsOpen(); ++attempt)
                std::this_thread::sleep_for (200ms);
            EXPECT_FALSE (panelIsOpen()) << row.name << ": Escape left the panel open";
        }
        row.quit (run);
        ASSERT_TRUE (run.app.waitForExit (20s)) << row.name;
        if (! row.endedBySystem)
        {
            EXPECT_EQ (run.app.exitStatus, 0) << row.name;
        }
        EXPECT_FLOAT_EQ (storedParameter (storedState (settingsFileIn (configHome)), forkline::ids::bands), 2.0f) << row.name;
    }
}

TEST (AppSettingsLocation, FollowsTheUserConfigurationFolder)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const bool hadPrevious = std::getenv ("XDG_CONFIG_HOME") != nullptr;
    const auto home = juce::File ("~").getFullPathName();

    struct Row { const char* name; const char* value; juce::String expected; };
    const std::vector<Row> rows {
        { "absolute XDG_CONFIG_HOME", "/tmp/forkline-xdg", "/tmp/forkline-xdg/Forkline/Forkline.settings" },
        { "unset", nullptr, home + "/.config/Forkline/Forkline.settings" },
        { "empty", "", home + "/.config/Forkline/Forkline.settings" },
        { "relative is ignored", "relative/dir", home + "/.config/Forkline/Forkline.settings" },
    };
    for (const auto& row : rows)
    {
        if (row.value == nullptr)
            unsetenv ("XDG_CONFIG_HOME");
        else
            setenv ("XDG_CONFIG_HOME", row.value, 1);
        const auto options = forkline::standalone::settingsOptions();
        EXPECT_EQ (options.getDefaultFile().getFullPathName(), row.expected) << row.name;
        EXPECT_EQ (options.applicationName, "Forkline") << row.name;
        EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML) << row.name;
        EXPECT_EQ (options.millisecondsBeforeSaving, 3000) << row.name;
    }
    if (hadPrevious)
        setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");
}

namespace
{
struct Finished
{
    bool ended = false;
    int status = -1;
    juce::String out, err;
};

// Runs a command to its end (killed after the timeout), with what it prints.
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

// The command of the menu entry, with the installed name replaced by the built program.
std::vector<std::string> menuEntryCommand()
{
    const auto entry = juce::File (FORKLINE_SOURCE_DIR).getChildFile ("packaging/forkline.desktop");
    for (const auto& line : juce::StringArray::fromLines (entry.loadFileAsString()))
        if (line.startsWith ("Exec="))
        {
            std::vector<std::string> args;
            for (const auto& word : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("=", false, false), " ", "\""))
                args.push_back (word == "forkline" ? std::string (FORKLINE_APP_PATH) : word.toStdString());
            return args;
        }
    return {};
}

int lineCount (const juce::String& text)
{
    return text.trim().isEmpty() ? 0 : juce::StringArray::fromLines (text.trimEnd()).size();
}
} // namespace

// Every way of starting the app without a display (the program the installer
// puts on PATH, the menu entry's command, the run script) says so in one line
// and fails instead of crashing; --help and --version answer without a window
// whether or not a display is there.
TEST (AppStart, WithoutADisplayOrForHelpItEndsWithAFewLines)
{
    if (windowsApp().active())
        GTEST_SKIP() << "the Windows program has no console to print to";
    const VirtualDisplay display;
    ASSERT_FALSE (display.name.empty());
    const std::string app = FORKLINE_APP_PATH;
    const std::string runScript = juce::File (FORKLINE_SOURCE_DIR).getChildFile ("scripts/run.sh").getFullPathName().toStdString();
    const auto menuEntry = menuEntryCommand();
    ASSERT_EQ (menuEntry.size(), 1u) << "the menu entry should start the program without arguments";

    enum Stream { toOut, toErr };
    struct Row { const char* name; std::vector<std::string> args; std::vector<std::string> env; int status; Stream stream; const char* says; };
    const std::vector<Row> rows {
        { "no DISPLAY", { app }, { "DISPLAY" }, 1, toErr, "needs a display" },
        { "empty DISPLAY", { app }, { "DISPLAY=" }, 1, toErr, "needs a display" },
        { "a display that does not answer", { app }, { "DISPLAY=:917" }, 1, toErr, "does not answer" },
        { "the menu entry's command, no DISPLAY", menuEntry, { "DISPLAY" }, 1, toErr, "needs a display" },
        { "scripts/run.sh, no DISPLAY", { "bash", runScript }, { "DISPLAY" }, 1, toErr, "needs a display" },
        { "--help, no DISPLAY", { app, "--help" }, { "DISPLAY" }, 0, toOut, "Usage: forkline" },
        { "--help with a display", { app, "--help" }, { "DISPLAY=" + display.name }, 0, toOut, "Usage: forkline" },
        { "--version with a display", { app, "--version" }, { "DISPLAY=" + display.name }, 0, toOut, "Forkline 1.1" },
        { "an unknown option", { app, "--fullscreen" }, { "DISPLAY=" + display.name }, 2, toErr, "unknown option '--fullscreen'" },
    };
    for (const auto& row : rows)
    {
        const auto result = runToEnd (row.args, row.env, 15s);
        ASSERT_TRUE (result.ended) << row.name << ": still running after 15 s (a window opened?)";
        EXPECT_EQ (result.status, row.status) << row.name << "\nstdout: " << result.out << "\nstderr: " << result.err;
        const auto& said = row.stream == toOut ? result.out : result.err;
        const auto& quiet = row.stream == toOut ? result.err : result.out;
        EXPECT_TRUE (said.contains (row.says)) << row.name << ": " << said;
        EXPECT_TRUE (quiet.isEmpty()) << row.name << ": " << quiet;
        if (row.stream == toErr)
        {
            EXPECT_EQ (lineCount (said), 1) << row.name << ": " << said;
        }
    }
}

// With no JACK server running, the device scan finds none without libjack
// printing its connection failures, and the window still opens.
TEST_F (AppTest, AStartWithoutAJackServerPrintsNothing)
{
    if (windowsApp().active())
        GTEST_SKIP() << "JACK is looked for only on Linux";
    if (runAndRead ("pgrep -x jackd; pgrep -x jackdbus").size() > 0)
        GTEST_SKIP() << "a JACK server is running";
    AppRun run (display, configHome);
    ASSERT_TRUE (run.window.has_value());
    ASSERT_TRUE (run.quitFromOutside());
    EXPECT_EQ (run.app.exitStatus, 0);
    const auto printed = run.errorLog.loadFileAsString();
    EXPECT_FALSE (printed.containsIgnoreCase ("jack")) << printed;
    EXPECT_FALSE (printed.contains ("Cannot connect")) << printed;
}

// The notice above the editor at every width the window takes (the editor's
// 720 to 1500): each line of the message and each button's text fits
// unsqueezed in its place (the look and feel draws a button's text inside an
// indent on both sides and shrinks or cuts what does not fit), and nothing
// overlaps or leaves the strip.
TEST (MutedInputNotice, MessageAndButtonsFitAtEveryWidth)
{
    forkline::standalone::MutedInputBanner banner;
    for (const int width : { 720, 760, 900, 1024, 1200, 1500 })
    {
        banner.setBounds (0, 0, width, forkline::standalone::MutedInputBanner::height);
        const auto& label = banner.message();
        const auto font = label.getFont();
        const auto lines = juce::StringArray::fromLines (label.getText());
        ASSERT_EQ (lines.size(), 2) << width;
        EXPECT_LE (font.getHeight() * (float) lines.size(), (float) label.getHeight()) << width;
        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), (float) label.getWidth()) << width << ": \"" << line << "\"";

        juce::Rectangle<int> taken = label.getBounds();
        for (const auto* button : { &banner.unmuteButton(), &banner.settingsButton() })
        {
            auto& b = const_cast<juce::TextButton&> (*button);
            const auto buttonFont = b.getLookAndFeel().getTextButtonFont (b, b.getHeight());
            const int indent = juce::jmin (juce::roundToInt (buttonFont.getHeight() * 0.6f), 2 + juce::jmin (b.getHeight(), b.getWidth()) / 4);
            EXPECT_LE (buttonFont.getStringWidthFloat (b.getButtonText()), (float) (b.getWidth() - 2 * indent))
                << width << ": \"" << b.getButtonText() << "\" in " << b.getWidth() << " px";
            EXPECT_TRUE (banner.getLocalBounds().contains (b.getBounds())) << width << ": " << b.getButtonText();
            EXPECT_FALSE (taken.intersects (b.getBounds())) << width << ": " << b.getButtonText() << " overlaps";
            taken = taken.getUnion (b.getBounds());
            EXPECT_GE (b.getHeight(), 20) << width;
        }
    }
}

TEST (AppStateFile, SaveDialogProposesANamedFileWithTheExtension)
{
    const auto folder = juce::File::createTempFile ("forkline-states");
    ASSERT_TRUE (folder.createDirectory());
    const auto documents = folder.getChildFile ("Documents");
    documents.createDirectory();
    const auto earlier = folder.getChildFile ("earlier take.forkline");

    struct Row { const char* name; juce::String last; juce::File expected; };
    const std::vector<Row> rows {
        { "nothing saved yet", {}, documents.getChildFile ("Forkline state.forkline") },
        { "the last file saved", earlier.getFullPathName(), earlier },
        { "the last name had no extension", folder.getChildFile ("take").getFullPathName(), folder.getChildFile ("take.forkline") },
        { "the last entry is a folder", documents.getFullPathName(), documents.getChildFile ("Forkline state.forkline") },
        { "its folder is gone", folder.getChildFile ("gone/x.forkline").getFullPathName(), documents.getChildFile ("Forkline state.forkline") },
        { "not a path", "Documents", documents.getChildFile ("Forkline state.forkline") },
    };
    for (const auto& row : rows)
        EXPECT_EQ (forkline::standalone::proposedStateFile (row.last, documents).getFullPathName(), row.expected.getFullPathName()) << row.name;

    struct Chosen { const char* name; juce::File chosen, expected; };
    for (const auto& c : std::vector<Chosen> { { "no extension", folder.getChildFile ("mine"), folder.getChildFile ("mine.forkline") },
                                               { "the extension", folder.getChildFile ("mine.forkline"), folder.getChildFile ("mine.forkline") },
                                               { "another extension kept", folder.getChildFile ("mine.state"), folder.getChildFile ("mine.state") } })
        EXPECT_EQ (forkline::standalone::withStateExtension (c.chosen).getFullPathName(), c.expected.getFullPathName()) << c.name;
    folder.deleteRecursively();
}

namespace
{
void writeSettingsValues (const juce::File& settings, const std::vector<std::pair<const char*, juce::String>>& values)
{
    settings.getParentDirectory().createDirectory();
    juce::PropertiesFile file (settings, forkline::standalone::settingsOptions());
    for (const auto& [key, value] : values)
        file.setValue (key, value);
    file.saveIfNeeded();
}

juce::String storedSetting (const juce::File& settings, const char* key)
{
    juce::PropertiesFile file (settings, forkline::standalone::settingsOptions());
    return file.getValue (key);
}

// The runs of a colour along a row of an image, as [start, end) pairs at least minimumLength long.
std::vector<std::pair<int, int>> runsOf (const juce::Image& image, int y, juce::Colour colour, int minimumLength)
{
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (int x = 0; x <= image.getWidth(); ++x)
    {
        const bool inside = x < image.getWidth() && near (image.getPixelAt (x, y), colour, 10);
        if (inside && start < 0)
            start = x;
        if (! inside && start >= 0)
        {
            if (x - start >= minimumLength)
                runs.emplace_back (start, x);
            start = -1;
        }
    }
    return runs;
}

constexpr int noticeHeight = forkline::standalone::MutedInputBanner::height;
} // namespace

// The desktop app starts with its input muted, and the strip above the editor
// says so: cream, with two dark buttons whose white text shows in full, at the
// smallest, the default and the largest window. Its Unmute button takes the
// strip away and the choice is kept.
TEST_F (AppTest, MutedInputNoticeIsReadableAndUnmutes)
{
    const juce::Colour ground (0xFFFFF1CCu), buttonFace (0xFF3B3350u);
    struct Size { const char* name; int storedWidth; bool unmute; };
    for (const auto& size : std::vector<Size> { { "720", 720, false }, { "900", 0, false }, { "1500", 1500, true } })
    {
        clearSettings();
        if (size.storedWidth > 0)
            writeSettingsWithState (settingsFileIn (configHome), stateWithEditorWidth (size.storedWidth));
        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << size.name;
        const auto& w = *run.window;
        const auto image = run.screenshot (juce::String ("forkline-muted-notice-") + size.name);
        ASSERT_TRUE (image.isValid()) << size.name;

        // The strip is the band just above the editor.
        const int stripTop = w.editorY() - noticeHeight - w.y, middle = stripTop + noticeHeight / 2;
        EXPECT_TRUE (near (image.getPixelAt (WindowGeometry::border + 3, middle), ground, 10))
            << size.name << ": " << describe (image.getPixelAt (WindowGeometry::border + 3, middle));
        const auto buttons = runsOf (image, stripTop + 9, buttonFace, 40);
        ASSERT_EQ (buttons.size(), 2u) << size.name << ": buttons found along the strip";
        for (const auto& [from, to] : buttons)
        {
            int white = 0;
            for (int y = stripTop + 6; y < stripTop + noticeHeight - 6; ++y)
                for (int x = from; x < to; ++x)
                    white += image.getPixelAt (x, y).getBrightness() > 0.85f ? 1 : 0;
            EXPECT_GT (white, 40) << size.name << ": the button at " << from << " shows no text";
        }
        // The message: dark text on the ground left of the buttons.
        int dark = 0;
        for (int y = stripTop + 4; y < stripTop + noticeHeight - 4; ++y)
            for (int x = WindowGeometry::border + 8; x < buttons[0].first - 8; ++x)
                dark += image.getPixelAt (x, y).getBrightness() < 0.4f ? 1 : 0;
        EXPECT_GT (dark, 300) << size.name << ": no message";

        if (size.unmute)
        {
            // On a loaded machine the click can go unseen (the strip stayed and
            // the setting was still on): the window is watched until it
            // shrinks, and Unmute is pressed again if it has not after a while.
            const juce::Point<int> unmute { w.x + (buttons[0].first + buttons[0].second) / 2, w.y + middle };
            const auto shrunk = [&] (std::chrono::milliseconds timeout)
            {
                const auto end = std::chrono::steady_clock::now() + timeout;
                auto g = findWindow (display, 2s);
                while ((! g || g->height >= w.height) && std::chrono::steady_clock::now() < end)
                {
                    std::this_thread::sleep_for (300ms);
                    g = findWindow (display, 2s);
                }
                return g;
            };
            run.click (unmute);
            auto after = shrunk (8s);
            if (after && after->height >= w.height)
            {
                run.click (unmute);
                after = shrunk (20s);
            }
            ASSERT_TRUE (after.has_value());
            EXPECT_EQ (after->height, w.height - noticeHeight) << size.name << ": the strip is still there";
            EXPECT_EQ (after->editorWidth(), w.editorWidth()) << size.name;
            ASSERT_TRUE (run.quitFromOutside());
            EXPECT_EQ (storedSetting (settingsFileIn (configHome), "shouldMuteInput"), "0") << size.name;
        }
        else
        {
            ASSERT_TRUE (run.quitFromOutside());
        }
        EXPECT_EQ (run.app.exitStatus, 0) << size.name;
    }
}

// The tempo field in the title bar: a typed tempo is kept within 20 to 300 BPM
// and comes back on the next start (which saves what it restored again).
TEST_F (AppTest, TempoTypedInTheTitleBarIsKept)
{
    struct Row { const char* name; const char* stored; const char* typed; const char* expected; };
    const std::vector<Row> rows {
        { "typed 90", nullptr, "90", "90" },
        { "typed 5 is raised to 20", nullptr, "5", "20" },
        { "typed 128.6 is rounded", nullptr, "128.6", "129" },
        { "a stored 1000 is lowered to 300", "1000", nullptr, "300" },
        { "a stored word gives 120", "fast", nullptr, "120" },
    };
    for (const auto& row : rows)
    {
        clearSettings();
        const auto settings = settingsFileIn (configHome);
        if (row.stored != nullptr)
            writeSettingsValues (settings, { { forkline::standalone::tempoKey, row.stored } });
        {
            AppRun run (display, configHome);
            ASSERT_TRUE (run.window.has_value()) << row.name;
            if (row.typed != nullptr)
            {
                // The field's number, right of "Options".
                run.click ({ run.window->x + WindowGeometry::border + 100, run.window->y + WindowGeometry::border + 13 });
                display.run (std::string ("xdotool key ctrl+a type --delay 80 '") + row.typed + "'");
                display.run ("xdotool key Return sleep 0.3");
                run.screenshot (juce::String ("forkline-tempo-") + row.expected);
            }
            ASSERT_TRUE (run.closeWithTheWindowButton()) << row.name;
        }
        EXPECT_EQ (storedSetting (settings, forkline::standalone::tempoKey), row.expected) << row.name;
        {
            AppRun run (display, configHome);
            ASSERT_TRUE (run.window.has_value()) << row.name;
            ASSERT_TRUE (run.closeWithTheWindowButton()) << row.name;
        }
        EXPECT_EQ (storedSetting (settings, forkline::standalone::tempoKey), row.expected) << row.name << ", after a restart";
    }
}

// TAP beside the tempo field, and T: from the second tap the field takes the
// tempo of the mean interval, kept like a typed one.
TEST_F (AppTest, TappedTempoIsShownAndKept)
{
    struct Row { const char* name; bool onTheButton; int expected, tolerance; };
    const std::vector<Row> rows {
        { "four clicks on TAP, 600 ms apart", true, 100, 2 },
        { "T twice, 20 ms apart, stops at the top", false, 300, 0 },
    };
    for (const auto& row : rows)
    {
        clearSettings();
        const auto settings = settingsFileIn (configHome);
        {
            AppRun run (display, configHome);
            ASSERT_TRUE (run.window.has_value()) << row.name;
            const auto& w = *run.window;
            if (row.onTheButton)
                display.run ("xdotool mousemove " + std::to_string (w.x + 219) + " " + std::to_string (w.y + 15)
                             + " sleep 0.3 click --repeat 4 --delay 600 1 sleep 0.5");
            else
                display.run ("xdotool key --delay 20 t t sleep 0.5");
            run.screenshot (juce::String ("forkline-tapped-") + juce::String (row.expected));
            ASSERT_TRUE (run.closeWithTheWindowButton()) << row.name;
        }
        const auto stored = storedSetting (settings, forkline::standalone::tempoKey);
        EXPECT_NEAR (stored.getIntValue(), row.expected, row.tolerance) << row.name << ": stored " << stored;
    }
}

// On a 1600 x 1000 screen the window never grows past the screen: not from a
// large stored size, nor when its border or the editor's corner is dragged
// beyond the screen's bottom right, from the top left or from the middle of
// the screen (where it starts); it still grows down to the screen's bottom.
TEST_F (AppTest, WindowStaysWithinTheScreen)
{
    if (windowsApp().active())
        GTEST_SKIP() << "the Windows program's window is placed by Wine's own rules";
    const VirtualDisplay small ("1600x1000x24");
    ASSERT_FALSE (small.name.empty());
    enum Drag { none, windowBorder, editorCorner };
    struct Row { const char* name; int storedWidth; bool atTopLeft; Drag drag; const char* artefact; };
    const std::vector<Row> rows {
        { "stored 1500 wide", 1500, true, none, "stored" },
        { "window border dragged past the screen", 0, true, windowBorder, "border" },
        { "editor corner dragged past the screen", 0, true, editorCorner, "corner" },
        { "window border dragged from the middle", 0, false, windowBorder, "border-middle" },
        { "editor corner dragged from the middle", 0, false, editorCorner, "corner-middle" },
    };
    for (const auto& row : rows)
    {
        clearSettings();
        const auto settings = settingsFileIn (configHome);
        if (row.atTopLeft)
            writeSettingsValues (settings, { { "windowX", "0" }, { "windowY", "0" } });
        if (row.storedWidth > 0)
        {
            juce::PropertiesFile file (settings, forkline::standalone::settingsOptions());
            file.setValue ("filterState", stateWithEditorWidth (row.storedWidth).toBase64Encoding());
            file.saveIfNeeded();
        }
        AppRun run (small, configHome);
        ASSERT_TRUE (run.window.has_value()) << row.name;
        const auto w = *run.window;
        if (! row.atTopLeft)
        {
            EXPECT_GT (w.y, 50) << row.name << ": the window starts in the middle";
        }
        if (row.drag == windowBorder)
            run.drag ({ w.x + w.width - 2, w.y + w.height - 2 }, { 1599, 999 });
        else if (row.drag == editorCorner)
            run.drag ({ w.editorX() + w.editorWidth() - 4, w.editorY() + w.editorHeight() - 4 }, { 1599, 999 });
        const auto after = findWindow (small, 5s);
        ASSERT_TRUE (after.has_value()) << row.name;
        run.screenshot (juce::String ("forkline-small-screen-") + row.artefact, after);
        const auto size = std::to_string (after->width) + " x " + std::to_string (after->height) + " at "
                        + std::to_string (after->x) + ", " + std::to_string (after->y);
        EXPECT_GE (after->x, 0) << row.name << ": " << size;
        EXPECT_GE (after->y, 0) << row.name << ": " << size;
        EXPECT_LE (after->x + after->width, 1600) << row.name << ": " << size;
        EXPECT_LE (after->y + after->height, 1000) << row.name << ": " << size;
        EXPECT_GE (after->y + after->height, 990) << row.name << ": the window should reach the screen's bottom, " << size;
        ASSERT_TRUE (run.quitFromOutside()) << row.name;
    }
}

// The preset last chosen from the Presets menu is chosen again at a start
// with nothing to restore; a state in the settings is restored instead.
TEST (AppPresetAtStart, OnlyWithoutAStateToRestore)
{
    const int tapeDrift = forkline::presets::indexOf ("Tape Drift") + 1;
    ASSERT_GT (tapeDrift, 0);
    juce::MemoryBlock state;
    ForklineAudioProcessor().getStateInformation (state);

    struct Row { const char* name; juce::String storedState, remembered; std::optional<int> expected; };
    const std::vector<Row> rows {
        { "first start, a preset remembered", {}, "Tape Drift", tapeDrift },
        { "the name in other letter case", {}, "tape drift", tapeDrift },
        { "a state to restore", state.toBase64Encoding(), "Tape Drift", std::nullopt },
        { "a state entry that does not decode is not restored", "not base64 at all!", "Tape Drift", tapeDrift },
        { "Default remembered", {}, "Default", std::nullopt },
        { "a name that is no preset now", {}, "Gone Preset", std::nullopt },
        { "nothing remembered", {}, {}, std::nullopt },
    };
    for (const auto& row : rows)
    {
        juce::PropertySet settings;
        if (row.storedState.isNotEmpty())
            settings.setValue ("filterState", row.storedState);
        if (row.remembered.isNotEmpty())
            settings.setValue (forkline::standalone::presetKey, row.remembered);
        EXPECT_EQ (forkline::standalone::programAtStart (settings), row.expected) << row.name;
    }
}

TEST_F (AppTest, TheRememberedPresetIsChosenAtAStartWithoutAState)
{
    struct Row { const char* name; bool withState; juce::String expectedProgram; float expectedMix; };
    for (const auto& row : std::vector<Row> { { "no state", false, "Tape Drift", 40.0f },
                                              { "a state kept", true, {}, 12.0f } })
    {
        clearSettings();
        const auto settings = settingsFileIn (configHome);
        writeSettingsValues (settings, { { forkline::standalone::presetKey, "Tape Drift" } });
        if (row.withState)
        {
            ForklineAudioProcessor processor;
            auto* mix = processor.parameters.getParameter (forkline::ids::mix);
            mix->setValueNotifyingHost (mix->convertTo0to1 (12.0f));
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            writeSettingsValues (settings, { { "filterState", block.toBase64Encoding() } });
        }

        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << row.name;
        ASSERT_TRUE (run.closeWithTheWindowButton()) << row.name;
        const auto state = storedState (settings);
        ASSERT_TRUE (state.isValid()) << row.name;
        EXPECT_EQ (state.getProperty ("program").toString(), row.expectedProgram) << row.name;
        EXPECT_FLOAT_EQ (storedParameter (state, forkline::ids::mix), row.expectedMix) << row.name;
        EXPECT_EQ (storedSetting (settings, forkline::standalone::presetKey), "Tape Drift") << row.name;
    }
}

// Options > Presets, walked with the keys as a user may: the chosen preset
// shows in the editor, its name is kept in the settings and the state saved
// at the quit names it.
TEST_F (AppTest, PresetsMenuChoosesAndRemembersAPreset)
{
    // Under Wine the keys stay with the first menu once a submenu opens in a
    // window of its own (seen on a screenshot: the list open, "Default" lit,
    // the Down keys lost); the menu is the same code in both builds.
    if (windowsApp().active())
        GTEST_SKIP() << "under Wine the keyboard does not reach a submenu's window";
    const int tapeDrift = forkline::presets::indexOf ("Tape Drift") + 1;
    ASSERT_GT (tapeDrift, 0);
    const auto settings = settingsFileIn (configHome);
    AppRun run (display, configHome);
    ASSERT_TRUE (run.window.has_value());

    // The menu is a new top-level window; on a loaded machine the click that
    // opens it can go unseen, and is made again.
    const auto windowsBefore = juce::StringArray::fromLines (display.run ("xwininfo -root -children"));
    const auto menuIsOpen = [&]
    {
        for (const auto& line : juce::StringArray::fromLines (display.run ("xwininfo -root -children")))
            if (line.trim().startsWith ("0x") && ! windowsBefore.contains (line))
                return true;
        return false;
    };
    bool opened = false;
    for (int attempt = 0; attempt < 3 && ! opened; ++attempt)
    {
        run.click ({ run.window->x + 38, run.window->y + 16 }); // "Options", left in the title bar
        for (int look = 0; look < 10 && ! opened; ++look, std::this_thread::sleep_for (200ms))
            opened = menuIsOpen();
    }
    ASSERT_TRUE (opened) << "the Options menu did not open";

    // Presets is the fourth item; Right opens it on "Default".
    std::string keys = "xdotool sleep 0.5";
    for (int i = 0; i < 4; ++i)
        keys += " key Down sleep 0.1";
    keys += " key Right sleep 0.4";
    for (int i = 0; i < tapeDrift; ++i)
        keys += " key Down sleep 0.1";
    display.run (keys + " key Return sleep 0.5");

    ASSERT_TRUE (run.closeWithTheWindowButton());
    EXPECT_EQ (storedState (settings).getProperty ("program").toString(), "Tape Drift");
    EXPECT_EQ (storedSetting (settings, forkline::standalone::presetKey), "Tape Drift");
}
