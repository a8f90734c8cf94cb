/*
 * Draws the button that names the current program and builds the pop-up list from which a program
 * or one of the user's presets is chosen. show() takes in the name and whether the sound was
 * changed, and the painting, the button text and the accessible value read that pair. createMenu()
 * turns the lists it is given into items whose actions call the caller's functions with an index.
 * Nothing here applies a choice or updates the name after one, so the caller has to follow up with
 * show(). The rows and menuTargetArea() both rely on itemWidth, which keeps the list and its
 * opening position in step.
 */
#include "editor/PresetChooser.h"
#include "components/Palette.h"

namespace
{
// Shared by the list's rows and the button, where paintButton() also measures the name with it to
// place the asterisk.
juce::Font nameFont()
{
    return juce::Font (12.5f, juce::Font::bold).withExtraKerningFactor (0.03f);
}

// One program in the list: its name, and its description in up to two lines below.
class ProgramItem : public juce::PopupMenu::CustomComponent
{
public:
    // Passing true to the base class lets the menu itself handle a click on the row: it closes and
    // runs the item's action. The row keeps its own copy of the program, so the list it came from
    // may go before the menu does.
    ProgramItem (PresetChooser::Program p, bool isCurrent)
        : juce::PopupMenu::CustomComponent (true), program (std::move (p)), current (isCurrent)
    {
    }

    void getIdealSize (int& width, int& height) override
    {
        width = PresetChooser::itemWidth;
        height = PresetChooser::itemHeight;
    }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().reduced (3, 2).toFloat();
        if (isItemHighlighted())
        {
            g.setColour (Palette::plum.withAlpha ((juce::uint8) 0x1F));
            g.fillRoundedRectangle (area, 6.0f);
        }
        // The menu paints no tick for an item with a custom component, so this dot marks the
        // current one, inside the 18 pixels left free before the text.
        if (current)
        {
            g.setColour (Palette::plum);
            g.fillEllipse (area.getX() + 6.0f, area.getY() + 9.0f, 6.0f, 6.0f);
        }
        // For a row 300 wide the area runs from 3 to 297, so the text starts at 21 and is 270
        // wide, ending 6 short of the area's edge.
        const int textX = (int) area.getX() + 18, textWidth = (int) area.getRight() - 6 - textX;
        g.setFont (nameFont());
        g.setColour (current ? Palette::plum : Palette::ink);
        g.drawText (program.name, textX, (int) area.getY() + 3, textWidth, 18, juce::Justification::centredLeft, true);
        // Wrapped at words in the list's one text size (a fitted text would shrink the longer ones).
        juce::AttributedString description;
        description.append (program.description, juce::Font (11.0f, juce::Font::plain), Palette::inkMedium);
        description.setWordWrap (juce::AttributedString::byWord);
        juce::TextLayout layout;
        layout.createLayout (description, (float) textWidth);
        layout.draw (g, juce::Rectangle<int> (textX, (int) area.getY() + 21, textWidth, 28).toFloat());
    }

private:
    const PresetChooser::Program program;
    const bool current;
};
} // namespace

PresetChooser::MenuLook::MenuLook()
{
    setColour (juce::PopupMenu::backgroundColourId, Palette::lavender.interpolatedWith (juce::Colours::white, 0.7f));
    setColour (juce::PopupMenu::textColourId, Palette::ink);
    // The same tint that ProgramItem paints for itself. These colours serve the items without a
    // custom component, such as saving and the submenus, so change both places together.
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::plum.withAlpha ((juce::uint8) 0x1F));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::ink);
    setColour (juce::PopupMenu::headerTextColourId, Palette::plum);
}

void PresetChooser::MenuLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (Palette::inkLight);
    g.drawRect (0, 0, width, height);
}

PresetChooser::PresetChooser() : juce::Button ("PRESET")
{
    // The click fires on the press, not on the release, as with a drop-down list.
    setTriggeredOnMouseDown (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PresetChooser::~PresetChooser() = default;

void PresetChooser::show (const juce::String& programName, bool isModified)
{
    // Repeated calls with the same state cost no repaint and send no event to a screen reader, so
    // a caller may poll.
    if (programName == name && isModified == modified)
        return;
    name = programName;
    modified = isModified;
    setButtonText (shownText());
    repaint();
    // There may be no handler, for instance while the component is not in a window.
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::String PresetChooser::shownText() const
{
    return modified ? name + " *" : name;
}

std::unique_ptr<juce::AccessibilityHandler> PresetChooser::createAccessibilityHandler()
{
    // Read-only text for screen readers, with "(changed)" in place of the asterisk. The component
    // owns its handler, so the reference to the chooser stays valid.
    struct ShownProgram : juce::AccessibilityTextValueInterface
    {
        explicit ShownProgram (const PresetChooser& c) : chooser (c) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override
        {
            return chooser.modified ? chooser.name + " (changed)" : chooser.name;
        }
        void setValueAsString (const juce::String&) override {}
        const PresetChooser& chooser;
    };
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [this] { triggerClick(); }),
        juce::AccessibilityHandler::Interfaces { std::make_unique<ShownProgram> (*this) });
}

juce::PopupMenu PresetChooser::createMenu (const std::vector<Program>& programs, int current, std::function<void (int)> onChoose)
{
    // An empty UserPresets has no save function, which makes the other overload stop after the
    // programs.
    return createMenu (programs, current, std::move (onChoose), UserPresets {});
}

juce::PopupMenu PresetChooser::createMenu (const std::vector<Program>& programs, int current, std::function<void (int)> onChoose,
                                           const UserPresets& user)
{
    juce::PopupMenu menu;
    // The menu refers to this chooser's look and does not copy it, so the chooser should outlive
    // the menu.
    menu.setLookAndFeel (&menuLook);
    const int count = (int) programs.size(), userCount = (int) user.presets.size();
    // The programs stay together in their order; the user's presets follow in
    // the second column, which takes programs only while it is the shorter.
    const int firstColumn = juce::jlimit ((count + 1) / 2, juce::jmax ((count + 1) / 2, count), (count + userCount + 1) / 2);
    for (int i = 0; i < count; ++i)
    {
        // With 20 programs and 6 presets firstColumn is 13, leaving 7 programs and 6 presets for
        // the second column. With 30 presets it is held at 20, and this break is never reached.
        if (i == firstColumn)
            menu.addColumnBreak();
        juce::PopupMenu::Item item (programs[(size_t) i].name);
        // Ids start at 1 because a menu reports 0 when it is dismissed without a choice.
        item.itemID = i + 1;
        item.isTicked = i == current;
        item.customComponent = new ProgramItem (programs[(size_t) i], i == current);
        // The action holds copies, as it runs after this method has returned. onChoose is called
        // without a check, so it must be set.
        item.action = [onChoose, i] { onChoose (i); };
        menu.addItem (std::move (item));
    }
    // The save function switches the whole user section on: without it presets are not listed,
    // even if some were passed.
    if (! user.save)
        return menu;
    // All programs fitted in the first column, so the loop added no break. Without this one the
    // user's presets would continue below the programs.
    if (firstColumn >= count)
        menu.addColumnBreak();

    menu.addSectionHeader ("YOUR PRESETS");
    for (int i = 0; i < userCount; ++i)
    {
        juce::PopupMenu::Item item (user.presets[(size_t) i].name);
        item.itemID = firstUserPresetId + i;
        item.isTicked = i == user.current;
        item.customComponent = new ProgramItem (user.presets[(size_t) i], i == user.current);
        // Copies just the one function, since user may be gone by the time of the choice. The
        // index refers to the list as it was when the menu was built.
        item.action = [choose = user.choose, i] { if (choose) choose (i); };
        menu.addItem (std::move (item));
    }
    menu.addSeparator();
    juce::PopupMenu::Item saveItem ("Save as preset...");
    saveItem.itemID = saveId;
    saveItem.action = user.save;
    menu.addItem (std::move (saveItem));
    juce::PopupMenu renameMenu, deleteMenu;
    for (int i = 0; i < userCount; ++i)
    {
        const auto& presetName = user.presets[(size_t) i].name;
        juce::PopupMenu::Item renameItem (presetName), deleteItem (presetName);
        // The preset, rename and delete ids each count up from their own start, so those starts
        // must lie further apart than the number of presets for ids to stay distinct.
        renameItem.itemID = firstRenameId + i;
        renameItem.action = [rename = user.rename, i] { if (rename) rename (i); };
        deleteItem.itemID = firstDeleteId + i;
        deleteItem.action = [remove = user.remove, i] { if (remove) remove (i); };
        renameMenu.addItem (std::move (renameItem));
        deleteMenu.addItem (std::move (deleteItem));
    }
    // With no presets the two submenus stay visible but greyed.
    menu.addSubMenu ("Rename a preset", renameMenu, userCount > 0);
    menu.addSubMenu ("Delete a preset", deleteMenu, userCount > 0);
    for (const auto& notice : user.notices)
    {
        juce::PopupMenu::Item item (notice);
        item.isEnabled = false;
        item.colour = Palette::inkMedium;
        menu.addItem (std::move (item));
    }
    return menu;
}

juce::Rectangle<int> PresetChooser::menuTargetArea()
{
    // Two columns, each with the list's border on both sides, right-aligned
    // with the capsule so that the list opens over the editor.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    // This width is in the chooser's own units while the screen bounds already include the scale,
    // so only the width is multiplied. Moving just the left edge keeps the right one under the
    // capsule's.
    const int columns = 2 * (itemWidth + 2 * menuLook.getPopupMenuBorderSize());
    const auto area = getScreenBounds();
    return area.withLeft (area.getRight() - juce::roundToInt ((float) columns * scale));
}

void PresetChooser::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    // The half pixel inset puts the one pixel outline on whole pixels instead of blurring it
    // across two.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (Palette::frost);
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (isHighlighted || isDown ? Palette::plum.withAlpha ((juce::uint8) 0x99) : Palette::inkLight);
    g.drawRoundedRectangle (area, 8.0f, 1.0f);

    // The chevron at the right, the text in what is left.
    const float cx = area.getRight() - 14.0f, cy = area.getCentreY();
    juce::Path chevron;
    chevron.startNewSubPath (cx - 4.0f, cy - 2.0f);
    chevron.lineTo (cx, cy + 2.0f);
    chevron.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (Palette::inkMedium);
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto textArea = getLocalBounds().withTrimmedLeft (12).withTrimmedRight (26);
    const auto font = nameFont();
    g.setFont (font);
    g.setColour (Palette::ink);
    // Rounded up so that a fraction of a pixel does not squeeze a name that fits. A changed
    // program reserves 14 pixels for the asterisk, a gap of 4 and a width of 10. In a text area of
    // 150, a name of 60 puts it at 64, while a name of 148 is held to 136 and puts it at 140. A
    // name too long for its space is narrowed to 80 percent at most, then cut with an ellipsis.
    const int nameWidth = juce::jmin (textArea.getWidth(), juce::roundToInt (std::ceil (font.getStringWidthFloat (name))));
    g.drawFittedText (name, textArea.withWidth (modified ? juce::jmax (0, juce::jmin (nameWidth, textArea.getWidth() - 14)) : textArea.getWidth()),
                      juce::Justification::centredLeft, 1, 0.8f);
    if (modified)
    {
        g.setColour (Palette::plum);
        g.drawText ("*", textArea.withTrimmedLeft (juce::jmin (nameWidth, textArea.getWidth() - 14) + 4).withWidth (10),
                    juce::Justification::centredLeft, false);
    }
}
