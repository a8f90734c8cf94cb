/*
 * Runs the dialogs for the user's presets and the folder and processor steps behind them. Each
 * askTo method opens a window through show, and the answer 1 leads to save, rename or remove.
 * Indexes refer to the listing in current, which a successful save and any rename or remove that
 * gets past its index check read again. One dialog is tracked at a time, and the shared alive flag
 * tells callbacks that arrive late whether this object still exists.
 */
#include "editor/UserPresetActions.h"
#include "components/Palette.h"

using namespace forkline;

UserPresetActions::UserPresetActions (ForklineAudioProcessor& p) : processor (p) {}

// Clears alive before the dialog goes, so that callbacks still pending skip their work and do not
// touch a destroyed object.
UserPresetActions::~UserPresetActions()
{
    *alive = false;
    if (auto* open = dialog.getComponent())
        delete open;
}

// The reference returned is to the member, so its contents and the meaning of an index can change
// with the next refresh.
const userPresets::Listing& UserPresetActions::refresh()
{
    current = userPresets::list (folder);
    return current;
}

int UserPresetActions::chosenIndex() const
{
    const auto choice = processor.getProgramChoice();
    return choice.userPreset.isEmpty() ? -1 : current.indexOf (choice.userPreset);
}

// After a successful write the preset is read back from its file, and that state is what the
// processor gets as its choice. If the write fails, the listing and the choice stay as they were
// and the error is returned.
juce::String UserPresetActions::save (const juce::String& name, const juce::String& description, bool overwrite)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto error = userPresets::save (folder, name, description, state, overwrite);
    if (error.isEmpty())
    {
        // What was saved is now the preset chosen, unchanged.
        refresh();
        if (const int index = current.indexOf (name); index >= 0)
        {
            userPresets::Preset preset;
            juce::MemoryBlock saved;
            if (userPresets::read (current.presets[(size_t) index].file, preset, saved).isEmpty())
                processor.chooseUserPreset (saved);
        }
    }
    return error;
}

juce::String UserPresetActions::rename (int index, const juce::String& newName)
{
    if (index < 0 || index >= (int) current.presets.size())
        return "There is no such preset";
    const auto old = current.presets[(size_t) index];
    auto error = userPresets::rename (folder, old, newName);
    if (error.isEmpty())
    {
        // The chosen preset keeps being chosen under its new name.
        auto choice = processor.getProgramChoice();
        // Compared without regard to case, so a choice stored as "Pad" still follows the preset
        // listed as "pad".
        if (choice.userPreset.equalsIgnoreCase (old.name))
        {
            choice.userPreset = newName.trim();
            processor.restoreProgramChoice (choice);
        }
    }
    refresh();
    return error;
}

juce::String UserPresetActions::remove (int index)
{
    if (index < 0 || index >= (int) current.presets.size())
        return "There is no such preset";
    // A copy, because refresh replaces the listing before the message below needs the file's path.
    const auto preset = current.presets[(size_t) index];
    const bool removed = userPresets::remove (preset);
    refresh();
    return removed ? juce::String() : "Could not delete " + preset.file.getFullPathName();
}

// Takes ownership of the window: the last argument of enterModalState has JUCE delete it once
// dismissed. A dialog still open is deleted first; the SafePointer turns null when its window is
// deleted, so none is deleted twice.
void UserPresetActions::show (juce::AlertWindow* window, std::function<void (int)> onResult)
{
    if (auto* open = dialog.getComponent())
        delete open;
    dialog = window;
    window->setColour (juce::AlertWindow::backgroundColourId, Palette::lavender.interpolatedWith (juce::Colours::white, 0.7f));
    window->setColour (juce::AlertWindow::textColourId, Palette::ink);
    window->setColour (juce::AlertWindow::outlineColourId, Palette::inkLight);
    // The callback holds its own share of the flag, so it can still read it after this object is
    // gone.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([flag = alive, onResult] (int result)
                                                                        {
                                                                            if (*flag)
                                                                                onResult (result);
                                                                        }),
                             true);
}

void UserPresetActions::tell (const juce::String& title, const juce::String& message)
{
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::WarningIcon);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    show (window, [] (int) {});
}

// The name starts as the chosen user preset's, so pressing Save at once leads to the question
// about replacing it. Save answers 1, and Cancel or Escape 0.
std::unique_ptr<juce::AlertWindow> UserPresetActions::makeSaveDialog() const
{
    auto window = std::make_unique<juce::AlertWindow> ("Save as preset", "A name, and if you like a line on what it does.",
                                                       juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", processor.getProgramChoice().userPreset, "Name");
    window->addTextEditor ("description", {}, "Description");
    window->getTextEditor ("name")->setTitle ("Preset name");
    window->getTextEditor ("description")->setTitle ("Preset description, one line");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return window;
}

void UserPresetActions::askToSave (std::function<void()> changed)
{
    auto* window = makeSaveDialog().release();
    show (window, [this, window, changed] (int result)
    {
        if (result != 1)
            return;
        // The window can still be read here, as JUCE deletes it after the callback has returned.
        const auto name = window->getTextEditorContents ("name").trim();
        const auto description = window->getTextEditorContents ("description");
        const auto error = save (name, description, false);
        // The first save never overwrites. If the name is taken, a second dialog asks, and only
        // its answer 1 saves again with overwrite set.
        if (error.startsWith (userPresets::alreadyExists))
        {
            auto* ask = new juce::AlertWindow ("Replace the preset?", error + ". Replace it with the current sound?", juce::MessageBoxIconType::QuestionIcon);
            ask->addButton ("Replace", 1);
            ask->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            // Posted, not shown at once: show deletes the dialog still open, which during this
            // callback is the one being answered.
            juce::MessageManager::callAsync ([this, flag = alive, ask, name, description, changed]
            {
                // Until show takes it over, the question window belongs to this posted call, which
                // must delete it if the object has gone.
                if (! *flag)
                {
                    delete ask;
                    return;
                }
                show (ask, [this, name, description, changed] (int replace)
                {
                    if (replace != 1)
                        return;
                    if (const auto e = save (name, description, true); e.isNotEmpty())
                        tell ("The preset was not saved", e);
                    if (changed)
                        changed();
                });
            });
            // Leaves without calling changed; the answer to the question decides whether that
            // happens.
            return;
        }
        if (error.isNotEmpty())
            juce::MessageManager::callAsync ([this, flag = alive, error] { if (*flag) tell ("The preset was not saved", error); });
        if (changed)
            changed();
    });
}

void UserPresetActions::askToRename (int index, std::function<void()> changed)
{
    // Checked before the name is looked up for the text: with three presets, -1 or 3 opens no
    // dialog.
    if (index < 0 || index >= (int) current.presets.size())
        return;
    auto* window = new juce::AlertWindow ("Rename the preset", "A new name for " + current.presets[(size_t) index].name.quoted() + ".",
                                          juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", current.presets[(size_t) index].name, "Name");
    window->getTextEditor ("name")->setTitle ("New preset name");
    window->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    show (window, [this, window, index, changed] (int result)
    {
        if (result != 1)
            return;
        // The message is posted so that this dialog can finish closing before show opens the next
        // one.
        if (const auto error = rename (index, window->getTextEditorContents ("name")); error.isNotEmpty())
            juce::MessageManager::callAsync ([this, flag = alive, error] { if (*flag) tell ("The preset was not renamed", error); });
        if (changed)
            changed();
    });
}

void UserPresetActions::askToDelete (int index, std::function<void()> changed)
{
    if (index < 0 || index >= (int) current.presets.size())
        return;
    auto* window = new juce::AlertWindow ("Delete the preset?", current.presets[(size_t) index].name.quoted() + " will be deleted from "
                                                                    + folder.getFullPathName() + ".",
                                          juce::MessageBoxIconType::QuestionIcon);
    // Delete has no shortcut key assigned, while Escape cancels.
    window->addButton ("Delete", 1);
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    show (window, [this, index, changed] (int result)
    {
        if (result != 1)
            return;
        if (const auto error = remove (index); error.isNotEmpty())
            juce::MessageManager::callAsync ([this, flag = alive, error] { if (*flag) tell ("The preset was not deleted", error); });
        if (changed)
            changed();
    });
}
