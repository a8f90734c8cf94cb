#pragma once

#include "components/GravetoneLookAndFeel.h"
#include <functional>
#include <vector>

// The program chooser in the editor's header: a capsule with the chosen
// program's name, marked with a "*" once its controls have been changed, that
// opens the list of programs, each with its description under its name.
class PresetChooser : public juce::Button
{
public:
    struct Program
    {
        juce::String name, description;
    };

    PresetChooser();
    ~PresetChooser() override;

    // What the capsule shows; repaints only when that changes.
    void show (const juce::String& programName, bool modified);
    // "Tape Drift" or "Tape Drift *".
    juce::String shownText() const;

    // The list: two columns, the current program marked; choosing a program
    // calls onChoose with its index.
    juce::PopupMenu createMenu (const std::vector<Program>& programs, int current, std::function<void (int)> onChoose);

    // The user's own presets, listed after the programs with what can be done
    // with them, and a line for each file of the folder that was skipped.
    struct UserPresets
    {
        std::vector<Program> presets;
        int current = -1;
        juce::StringArray notices;
        std::function<void (int)> choose, rename, remove;
        std::function<void()> save;
    };
    juce::PopupMenu createMenu (const std::vector<Program>& programs, int current, std::function<void (int)> onChoose,
                                const UserPresets& user);
    // The item IDs of the user's part of the list.
    static constexpr int firstUserPresetId = 1001, saveId = 2001, firstRenameId = 3001, firstDeleteId = 4001;

    // Size of one entry of the list, in the editor's design units.
    static constexpr int itemWidth = 360, itemHeight = 52;
    // Where the list opens: below the capsule, its right edge on the capsule's.
    juce::Rectangle<int> menuTargetArea();
    // The list's look (light, as the editor's panels).
    juce::LookAndFeel& listLook() noexcept { return menuLook; }

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    // A screen reader hears the title from the help table and, as the value,
    // the program's name, "(changed)" after it once changed.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    struct MenuLook : GravetoneLookAndFeel
    {
        MenuLook();
        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    };

    juce::String name { "Default" };
    bool modified = false;
    MenuLook menuLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetChooser)
};
