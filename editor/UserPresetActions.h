#pragma once

#include "processor/PluginProcessor.h"
#include "processor/UserPresets.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// What the preset chooser does with the user's own presets: lists the folder,
// saves the current sound as a preset, renames and deletes, each through a
// small dialog, asking before anything is replaced or deleted. Choosing one is
// the editor's (it is an undoable step there).
class UserPresetActions
{
public:
    explicit UserPresetActions (ForklineAudioProcessor&);
    ~UserPresetActions();

    // The folder; the tests point it at one of their own.
    juce::File folder = forkline::userPresets::defaultFolder();

    // Reads the folder again.
    const forkline::userPresets::Listing& refresh();
    const forkline::userPresets::Listing& listing() const noexcept { return current; }
    // Where the chosen user preset is in the listing, -1 when none is chosen.
    int chosenIndex() const;

    // The steps the dialogs take; each answers with an error line or "".
    juce::String save (const juce::String& name, const juce::String& description, bool overwrite);
    juce::String rename (int index, const juce::String& newName);
    juce::String remove (int index);

    // The dialogs. `changed` runs after the folder changed.
    void askToSave (std::function<void()> changed);
    void askToRename (int index, std::function<void()> changed);
    void askToDelete (int index, std::function<void()> changed);
    // The dialog "Save as preset..." opens: a name (the chosen user preset's,
    // to save over it) and a one-line description.
    std::unique_ptr<juce::AlertWindow> makeSaveDialog() const;

private:
    void show (juce::AlertWindow*, std::function<void (int)> onResult);
    void tell (const juce::String& title, const juce::String& message);

    ForklineAudioProcessor& processor;
    forkline::userPresets::Listing current;
    juce::Component::SafePointer<juce::AlertWindow> dialog;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
