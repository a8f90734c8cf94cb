#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#include "standalone/TapTempo.h"

// The desktop app's window: the framework's plug-in holder (processor, audio
// devices, settings) in a window of the app's own, so that the muted-input
// notice, the tempo field, the options menu and the window's size limits are
// the app's. The title bar carries the Options button, the tempo field and
// the TAP button beside it (the app is the host, so no host gives a tempo).
namespace forkline::standalone
{
class AppWindow : public juce::DocumentWindow
{
public:
    AppWindow (const juce::String& title, juce::Colour background, juce::PropertySet& settings);
    ~AppWindow() override;

    juce::StandalonePluginHolder& holder() noexcept { return *pluginHolder; }

    // The app's tempo for synced delays and LFOs, kept in the settings.
    double getTempo() const;
    void setTempo (double bpm);

    // A tap of the tempo at the given time (milliseconds on the system clock):
    // from the second tap on the field takes the tempo the taps give.
    void tapTempo (double milliseconds);

    void closeButtonPressed() override;
    // "T" taps the tempo when no text field takes the key.
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void activeWindowStatusChanged() override;
    void resized() override;
    void moved() override;

private:
    class Content;
    struct Constrainer;
    struct TapButton;

    void updateContent();
    void showOptionsMenu();
    void showAudioSettings();
    void saveState();
    void resetToDefaultState();
    void choosePreset (int program);
    void chooseUserPreset (const juce::File&);
    void applyTempoToProcessor();
    // Keeps the editor's largest size within the display the window is on.
    void limitEditorToDisplay();

    juce::PropertySet& settings;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    juce::TextButton optionsButton { "Options" };
    juce::Slider tempoField;
    std::unique_ptr<TapButton> tapButton;
    TapTempo taps;
    // Held down, a key repeats: only its first press is a tap.
    bool tapKeyHeld = false;
    std::unique_ptr<Constrainer> constrainer;
    std::unique_ptr<juce::FileChooser> stateChooser;
    int editorMaximumWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppWindow)
};
} // namespace forkline::standalone
