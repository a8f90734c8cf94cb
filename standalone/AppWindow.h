#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The desktop app's window: the framework's plug-in holder (processor, audio
// devices, settings) in a window of the app's own, so that the muted-input
// notice, the tempo field, the options menu and the window's size limits are
// the app's. The title bar carries the Options button and the tempo field.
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

    void closeButtonPressed() override;
    void activeWindowStatusChanged() override;
    void resized() override;
    void moved() override;

private:
    class Content;
    struct Constrainer;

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
    std::unique_ptr<Constrainer> constrainer;
    std::unique_ptr<juce::FileChooser> stateChooser;
    int editorMaximumWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppWindow)
};
} // namespace forkline::standalone
