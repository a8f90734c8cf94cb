// The user's presets in the preset chooser and A/B compare in the header, on
// the real editor: what the list offers, choosing as an undoable step with the
// chooser's mark, switching and copying sounds, and what a screen reader hears.
#include "EditorFixture.h"
#include "EditorProbe.h"
#include "processor/SoundSlots.h"
#include <gtest/gtest.h>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Lives as long as the test's scope. Declared ahead of the EditorFixture, it is destroyed after
// it, so the folder is still there while the editor shuts down.
struct PresetFolder
{
    // TemporaryFile picks an unused path and creates nothing itself, hence createDirectory() in
    // the constructor. `folder` is initialised from it, so it has to stay the first member.
    juce::TemporaryFile directory { "editor-presets" };
    juce::File folder = directory.getFile();
    PresetFolder() { folder.createDirectory(); }
    ~PresetFolder() { folder.deleteRecursively(); }
};

void tick (const EditorProbe& e)
{
    // Runs a whole period of refreshes, so wherever the count stood beforehand, one check for a
    // modified preset falls inside it.
    for (int t = 0; t < EditorProbe::ticksPerModifiedCheck; ++t)
        e.refreshViews();
}

void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto out = juce::File (FORKLINE_ARTEFACT_DIR).getChildFile (name + ".png");
    // FileOutputStream appends to a file that exists, so without the delete a second run would
    // write its PNG behind the old one.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

// The list as it opens, drawn item by item in its columns with the chooser's
// own item components and the look's plain items (a window needs a running
// message loop).
juce::Image drawMenu (juce::PopupMenu& menu, juce::LookAndFeel& look)
{
    struct Entry
    {
        // Points into the menu's own items, so the menu must outlive the entries and stay
        // unchanged meanwhile.
        juce::PopupMenu::Item* item;
        int column;
    };
    std::vector<Entry> entries;
    int column = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        // The iterator stays on the top level, so a submenu counts as one item. An item that
        // breaks after itself still belongs to its own column, so the column is raised only once
        // it is stored.
        entries.push_back ({ &it.getItem(), column });
        if (it.getItem().shouldBreakAfter)
            ++column;
    }
    // Leaves 4 pixels on either side of an item; the + 8 on the image's height does the same above
    // and below.
    const int width = PresetChooser::itemWidth + 8;
    std::array<int, 2> heights {};
    const auto heightOf = [&] (const juce::PopupMenu::Item& item)
    {
        if (item.customComponent != nullptr)
            return PresetChooser::itemHeight;
        return item.isSeparator ? 8 : 24;
    };
    // Sums each column first, since the image needs the taller one's height before anything is
    // drawn. A separator and three plain items, for example, make 8 + 3 * 24 = 80.
    for (const auto& e : entries)
        heights[(size_t) juce::jmin (1, e.column)] += heightOf (*e.item);
    juce::Image image (juce::Image::ARGB, 2 * width, juce::jmax (heights[0], heights[1]) + 8, true);
    juce::Graphics g (image);
    look.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
    std::array<int, 2> y { 4, 4 };
    for (const auto& e : entries)
    {
        // Two columns are drawn; items of a further one would go under the second, which keeps the
        // index inside both arrays.
        const int c = juce::jmin (1, e.column);
        const int h = heightOf (*e.item);
        // setOrigin() is relative to the current origin, so each item's shift has to be dropped
        // before the next one's is applied.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (c * width + 4, y[(size_t) c]);
        if (auto* custom = e.item->customComponent.get())
        {
            // No menu window has laid the component out, so it gets its size here before it
            // paints.
            custom->setSize (PresetChooser::itemWidth, h);
            custom->paintEntireComponent (g, true);
        }
        else if (e.item->isSectionHeader)
            look.drawPopupMenuSectionHeader (g, { 0, 0, width - 8, h }, e.item->text);
        else
            look.drawPopupMenuItem (g, { 0, 0, width - 8, h }, e.item->isSeparator, e.item->isEnabled, false, e.item->isTicked,
                                    e.item->subMenu != nullptr, e.item->text, {}, nullptr, e.item->colour.isTransparent() ? nullptr : &e.item->colour);
        y[(size_t) c] += h;
    }
    return image;
}
} // namespace

TEST (UserPresetsInEditor, ChooserListsSavesChoosesAndUndoes)
{
    PresetFolder dir;
    EditorFixture f;
    const EditorProbe e (f.open());
    // Set before the first save, so that everything saved, renamed and deleted below happens in
    // the temporary folder.
    e.userPresetActions.folder = dir.folder;
    // Program 0 is Default and the factory presets follow it, so preset index 0 is program 1.
    const int tapeDrift = presets::indexOf ("Tape Drift") + 1;
    e.choosePreset (tapeDrift);
    const float tapeMix = f.get (ids::mix);

    // Saved, the current sound becomes the preset chosen.
    f.set (ids::mix, 61.0f);
    // An empty string means success. Both presets are saved with the mix at 61, which is the value
    // the steps below expect from Night Drive.
    ASSERT_EQ (e.userPresetActions.save ("Night Drive", "Tape Drift, wetter", false), "");
    ASSERT_EQ (e.userPresetActions.save ("Bright Room", "", false), "");
    // The name differs from the saved one in case alone and still counts as taken.
    EXPECT_TRUE (e.userPresetActions.save ("night drive", "", false).startsWith (userPresets::alreadyExists)) << "asked before replacing";
    // Has the preset extension but no readable preset inside: it must turn up as a notice and not
    // among the presets.
    dir.folder.getChildFile ("junk.forklinepreset").replaceWithText ("junk");
    tick (e);
    EXPECT_EQ (e.presetChooser.shownText(), "Bright Room");

    auto user = e.userPresetMenu();
    ASSERT_EQ (user.presets.size(), 2u);
    EXPECT_EQ (user.presets[0].name, "Bright Room");
    EXPECT_EQ (user.presets[1].name, "Night Drive");
    EXPECT_EQ (user.presets[1].description, "Tape Drift, wetter");
    // Bright Room was saved last but is listed first, so `current` is a position in the list, not
    // the order of saving.
    EXPECT_EQ (user.current, 0);
    ASSERT_EQ (user.notices.size(), 1);
    EXPECT_TRUE (user.notices[0].startsWith ("junk.forklinepreset")) << user.notices[0];

    // The list: every program, then the user's presets, the actions and the notice.
    std::vector<PresetChooser::Program> programs;
    for (int i = 0; i < f.processor->getNumPrograms(); ++i)
        programs.push_back ({ f.processor->getProgramName (i), f.processor->getProgramDescription (i) });
    // -1 ticks no program, because a user preset is the current choice; the check of `ticked`
    // relies on that.
    auto menu = e.presetChooser.createMenu (programs, -1, [] (int) {}, user);
    juce::StringArray texts, ticked;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        if (it.getItem().isTicked)
            ticked.add (it.getItem().text);
    }
    const int n = f.processor->getNumPrograms();
    ASSERT_GE (texts.size(), n + 6);
    // Holds only if the programs take exactly n items, with no heading or separator among them.
    EXPECT_EQ (texts[n], "YOUR PRESETS");
    EXPECT_EQ (texts[n + 1], "Bright Room");
    EXPECT_EQ (texts[n + 2], "Night Drive");
    EXPECT_TRUE (texts.contains ("Save as preset..."));
    EXPECT_TRUE (texts.contains ("Rename a preset"));
    EXPECT_TRUE (texts.contains ("Delete a preset"));
    EXPECT_EQ (texts[texts.size() - 1], user.notices[0]);
    EXPECT_EQ (ticked, juce::StringArray ("Bright Room"));
    saveArtefact (drawMenu (menu, e.presetChooser.listLook()), "preset-chooser-user-presets");

    // Choosing is one undoable step; a change marks the chooser.
    struct Step
    {
        const char* name;
        std::function<void()> run;
        juce::String shown;
        float mix;
    };
    // Each step starts from the state the one before left. The undo must return to the edited
    // sound, mix 20 with its mark, and not to Night Drive as saved at 61.
    const std::vector<Step> steps {
        { "choose Night Drive", [&] { e.chooseUserPreset (1); }, "Night Drive", 61.0f },
        { "a knob moves", [&] { f.set (ids::mix, 20.0f); }, "Night Drive *", 20.0f },
        { "choose Tape Drift", [&] { e.choosePreset (tapeDrift); }, "Tape Drift", tapeMix },
        { "undo", [&] { e.undoLast(); }, "Night Drive *", 20.0f },
    };
    for (const auto& step : steps)
    {
        step.run();
        tick (e);
        EXPECT_EQ (e.presetChooser.shownText(), step.shown) << step.name;
        EXPECT_FLOAT_EQ (f.get (ids::mix), step.mix) << step.name;
    }
    // The table undid the choice of a program; this does the same for a user preset, again from an
    // edited sound.
    e.chooseUserPreset (1);
    e.undoLast();
    tick (e);
    EXPECT_EQ (e.presetChooser.shownText(), "Night Drive *") << "undo of a user preset's choice";

    // Rename keeps the choice under its new name; delete removes it from the list.
    e.userPresetMenu();
    // Index 1 is Night Drive in the menu just built. Late Drive also sorts after Bright Room, so
    // index 0 below is still Bright Room and the current preset survives the removal.
    ASSERT_EQ (e.userPresetActions.rename (1, "Late Drive"), "");
    tick (e);
    EXPECT_EQ (e.presetChooser.shownText(), "Late Drive *");
    ASSERT_EQ (e.userPresetActions.remove (0), "");
    user = e.userPresetMenu();
    ASSERT_EQ (user.presets.size(), 1u);
    EXPECT_EQ (user.presets[0].name, "Late Drive");
    // The host still sees only Default and the factory presets.
    EXPECT_EQ (f.processor->getNumPrograms(), 1 + presets::count());
}

TEST (CompareInEditor, SwitchCopyUndoAndScreenReader)
{
    EditorFixture f;
    const EditorProbe e (f.open());
    auto& compare = e.compareButtons;
    const auto mixOf = [&] { return f.get (ids::mix); };
    f.set (ids::mix, 30.0f);

    struct Step
    {
        const char* name;
        std::function<void()> run;
        int shown;
        float mix;
    };
    // The handlers are called directly, which skips the button's own click handling, so the toggle
    // states checked below must come from the editor. B holds 90 until the copy overwrites it with
    // A's 30; the last click would show 90 if the copy had done nothing.
    const std::vector<Step> steps {
        { "click B: B starts as A", [&] { compare.slotButton (1).onClick(); }, 1, 30.0f },
        { "B changed", [&] { f.set (ids::mix, 90.0f); }, 1, 90.0f },
        { "click A", [&] { compare.slotButton (0).onClick(); }, 0, 30.0f },
        { "click A again: nothing", [&] { compare.slotButton (0).onClick(); }, 0, 30.0f },
        { "click B", [&] { compare.slotButton (1).onClick(); }, 1, 90.0f },
        { "undo the switch", [&] { e.undoLast(); }, 0, 30.0f },
        { "copy A into B", [&] { compare.copyButton().onClick(); }, 0, 30.0f },
        { "click B: now A's sound", [&] { compare.slotButton (1).onClick(); }, 1, 30.0f },
    };
    for (const auto& step : steps)
    {
        step.run();
        tick (e);
        EXPECT_EQ (compare.getShown(), step.shown) << step.name;
        // The processor's slot is checked beside the buttons' so that the view and the sound
        // cannot drift apart unnoticed.
        EXPECT_EQ ((int) soundSlots::shown (*f.processor), step.shown) << step.name;
        EXPECT_FLOAT_EQ (mixOf(), step.mix) << step.name;
        EXPECT_TRUE (compare.slotButton (step.shown).getToggleState()) << step.name;
        EXPECT_FALSE (compare.slotButton (1 - step.shown).getToggleState()) << step.name;
    }

    // Titles and descriptions for a screen reader, and tooltips.
    for (auto* button : { &compare.slotButton (0), &compare.slotButton (1), &compare.copyButton() })
    {
        EXPECT_FALSE (button->getTitle().isEmpty());
        EXPECT_GT (button->getDescription().length(), 15) << button->getTitle();
        EXPECT_GT (button->getTooltip().length(), 30) << button->getTitle();
    }
    // The steps end with B shown, and the copy button's title names the shown slot as the source.
    EXPECT_EQ (compare.copyButton().getTitle(), "Copy B to A");

    // Clear of the title and the chooser, inside the header.
    const auto bounds = compare.getBounds();
    EXPECT_LT (bounds.getRight(), e.presetChooser.getX());
    EXPECT_GE (bounds.getY(), 0);
    EXPECT_LE (bounds.getBottom(), e.timePanel.getY());
    // Taken at scale 1, so the crop has to apply the editor's own scale: at a uiScale of 1.5 it
    // keeps the top 90 rows.
    const auto whole = f.editor->createComponentSnapshot (f.editor->getLocalBounds(), true, 1.0f);
    saveArtefact (whole.getClippedImage (juce::Rectangle<int> (0, 0, whole.getWidth(), juce::roundToInt (60 * e.uiScale))), "header-a-b");
}
