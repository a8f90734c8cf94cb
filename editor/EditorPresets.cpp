// The user's presets in the editor's preset chooser.
#include "editor/PluginEditor.h"
#include "processor/SoundSlots.h"

using namespace forkline;

// Each call builds a new menu from a fresh listing, so the positions passed back to choose, rename
// and remove count in that listing's order.
PresetChooser::UserPresets ForklineAudioProcessorEditor::userPresetMenu()
{
    const auto& listing = userPresetActions.refresh();
    PresetChooser::UserPresets menu;
    for (const auto& preset : listing.presets)
        menu.presets.push_back ({ preset.name, preset.description });
    menu.current = userPresetActions.chosenIndex();
    menu.notices = listing.notices;
    using Safe = juce::Component::SafePointer<ForklineAudioProcessorEditor>;
    // Like the other callbacks here, this holds a SafePointer rather than a bare this, so that
    // running after the editor is gone does nothing. The save, rename and delete requests take it
    // along to rebuild the chooser.
    const auto changed = [safe = Safe (this)]
    {
        if (safe != nullptr)
            safe->refreshPresetChooser (true);
    };
    menu.choose = [safe = Safe (this)] (int index)
    {
        if (safe != nullptr)
            safe->chooseUserPreset (index);
    };
    menu.save = [safe = Safe (this), changed]
    {
        if (safe != nullptr)
            safe->userPresetActions.askToSave (changed);
    };
    menu.rename = [safe = Safe (this), changed] (int index)
    {
        if (safe != nullptr)
            safe->userPresetActions.askToRename (index, changed);
    };
    menu.remove = [safe = Safe (this), changed] (int index)
    {
        if (safe != nullptr)
            safe->userPresetActions.askToDelete (index, changed);
    };
    return menu;
}

void ForklineAudioProcessorEditor::chooseUserPreset (int index)
{
    const auto& listing = userPresetActions.listing();
    if (index < 0 || index >= (int) listing.presets.size())
        return;
    userPresets::Preset preset;
    juce::MemoryBlock state;
    // A non-empty result counts as a failure. Leaving here, before anything is touched, keeps the
    // sound, the open gestures and the edit history as they were.
    if (userPresets::read (listing.presets[(size_t) index].file, preset, state).isNotEmpty())
        return;
    endGestures();
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    audioProcessor.chooseUserPreset (state);
    // Read after the load, so that the editor's link follows the shared state as the preset has
    // left it.
    setLinked (audioProcessor.getSharedState().controls.delayLink.load());
    refreshPresetChooser (true);
}

//==============================================================================
void ForklineAudioProcessorEditor::switchSound()
{
    endGestures();
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    // Without a switch the link and the chooser stay as they are, though open gestures have
    // already been ended.
    if (! soundSlots::switchSlot (audioProcessor))
        return;
    setLinked (audioProcessor.getSharedState().controls.delayLink.load());
    refreshPresetChooser (true);
}

void ForklineAudioProcessorEditor::copySound()
{
    endGestures();
    soundSlots::copyToOther (audioProcessor);
}
