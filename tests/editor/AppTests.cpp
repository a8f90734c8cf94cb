// The real desktop program, started on a virtual display of its own with its
// own settings folder: what its window shows, and what it keeps across runs.
// With FORKLINE_WINDOWS_APP set (the Windows build's Forkline.exe) the same
// checks run on that program under Wine, whose settings live in the Wine
// prefix's application-data folder and whose quit paths are Windows' own.
// How the program is started, looked at, clicked and quit is in AppDriver.h.
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "standalone/MutedInputBanner.h"
#include "standalone/SettingsLocation.h"
#include "AppDriver.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <thread>

namespace
{
using namespace appdriver;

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

// BANDS "2" clicked, and the click seen taken: the "10" the bands start at no
// longer shows chosen. (A quit sent right after a click can reach the app
// before the click does.)
bool chooseTwoBands (const AppRun& run)
{
    const auto from = run.window->screenPoint (100.0f, 468.0f), to = run.window->screenPoint (132.0f, 484.0f);
    return run.clickAndWaitForChange (run.window->screenPoint (196.0f, 476.0f), { from, to });
}

class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (display.name.empty())
            FAIL() << display.problem;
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
        ASSERT_TRUE (run.window.has_value()) << size.name << ": no window titled Forkline: " << run.problem;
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
        ASSERT_TRUE (run.window.has_value()) << run.problem;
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
        ASSERT_TRUE (run.window.has_value()) << run.problem;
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
        ASSERT_TRUE (run.window.has_value()) << row.name << ": the app did not open its window: " << run.problem;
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
        ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
        ASSERT_TRUE (chooseTwoBands (run)) << row.name;
        row.quit (run);
        ASSERT_TRUE (run.app.waitForExit (AppRun::quitTimeout)) << row.name;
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
    ASSERT_TRUE (run.window.has_value()) << run.problem;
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
    // A menu takes no click in its first quarter second, and an item is
    // pressed only once the menu has followed the pointer onto it (the item
    // shows lit): on a loaded machine a press sent before the app had seen
    // the pointer arrive went unseen.
    const auto openDevicePanel = [&] (AppRun& run) -> std::optional<WindowGeometry>
    {
        const auto windowsBefore = display.run ("xwininfo -root -children");
        run.click ({ run.window->x + 38, run.window->y + 16 }); // "Options", left in the title bar
        const auto menu = findMenu (windowsBefore, 50);
        if (! menu)
            return std::nullopt;
        const juce::Rectangle<int> firstItem (menu->x + 4, menu->y + 4, menu->width - 8, 18);
        const auto unlit = run.capture (WindowGeometry { firstItem.getX(), firstItem.getY(), firstItem.getWidth(), firstItem.getHeight() });
        display.run ("xdotool mousemove " + std::to_string (firstItem.getCentreX()) + " " + std::to_string (firstItem.getCentreY()));
        if (! run.waitForChange (unlit, firstItem, 10s))
            return std::nullopt;
        display.run ("xdotool sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
        return findWindow (display, 20s, "Audio/MIDI Settings", 300);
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
        ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
        ASSERT_TRUE (chooseTwoBands (run)) << row.name;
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
        ASSERT_TRUE (run.app.waitForExit (AppRun::quitTimeout)) << row.name;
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
    ASSERT_FALSE (display.name.empty()) << display.problem;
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
    ASSERT_TRUE (run.window.has_value()) << run.problem;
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
        ASSERT_TRUE (run.window.has_value()) << size.name << ": " << run.problem;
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
            // The window shrinks by the strip once the app has taken the click.
            const juce::Point<int> unmute { w.x + (buttons[0].first + buttons[0].second) / 2, w.y + middle };
            run.click (unmute);
            auto after = findWindow (display, 2s);
            for (const auto end = std::chrono::steady_clock::now() + 20s;
                 (! after || after->height >= w.height) && std::chrono::steady_clock::now() < end;)
                after = findWindow (display, 2s);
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
            ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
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
            ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
            ASSERT_TRUE (run.closeWithTheWindowButton()) << row.name;
        }
        EXPECT_EQ (storedSetting (settings, forkline::standalone::tempoKey), row.expected) << row.name << ", after a restart";
    }
}

// TAP beside the tempo field, and T on the keyboard while no text field is
// being edited: the field shows the tempo the taps give, and it is kept like
// a typed one. A click on TAP is timed by the press the display stamped, so
// four clicks 600 ms apart give 100 BPM give or take the scheduling of the
// clicks; two T presses 20 ms apart are faster than the field's 300 BPM.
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
        AppRun run (display, configHome);
        ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
        const auto& w = *run.window;
        const juce::Rectangle<int> field { w.x + 76, w.y + 5, 118, 18 };
        const auto before = run.capture (WindowGeometry { field.getX(), field.getY(), field.getWidth(), field.getHeight() });
        ASSERT_TRUE (before.isValid()) << row.name;
        if (row.onTheButton)
            display.run ("xdotool mousemove " + std::to_string (w.x + 219) + " " + std::to_string (w.y + 15)
                         + " sleep 0.3 click --repeat 4 --delay 600 1");
        else
            display.run ("xdotool key --delay 20 t t");
        EXPECT_TRUE (run.waitForChange (before, field, 20s)) << row.name << ": the field did not change";
        run.screenshot (juce::String ("forkline-tapped-") + juce::String (row.expected));
        ASSERT_TRUE (run.closeWithTheWindowButton()) << row.name;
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
    ASSERT_FALSE (small.name.empty()) << small.problem;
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
        ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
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
        ASSERT_TRUE (run.window.has_value()) << row.name << ": " << run.problem;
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
    ASSERT_TRUE (run.window.has_value()) << run.problem;

    // The menu is a new top-level window.
    const auto windowsBefore = juce::StringArray::fromLines (display.run ("xwininfo -root -children"));
    const auto menuIsOpen = [&]
    {
        for (const auto& line : juce::StringArray::fromLines (display.run ("xwininfo -root -children")))
            if (line.trim().startsWith ("0x") && ! windowsBefore.contains (line))
                return true;
        return false;
    };
    run.click ({ run.window->x + 38, run.window->y + 16 }); // "Options", left in the title bar
    bool opened = menuIsOpen();
    for (const auto end = std::chrono::steady_clock::now() + 10s; ! opened && std::chrono::steady_clock::now() < end;)
    {
        std::this_thread::sleep_for (200ms);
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
