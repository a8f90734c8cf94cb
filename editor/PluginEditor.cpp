// The editor frame: building the controls, the layout, the window size and the
// refresh tick.
#include "editor/PluginEditor.h"
#include "engine/ProductRules.h"
#include "processor/StateKeys.h"
#include <cmath>

using namespace forkline;

namespace
{
// Kerning is a proportion of the font height, so 0.12 at height 13 adds about 1.6 units after a
// character.
juce::Font labelFont (float height, float kerning)
{
    return juce::Font (height, juce::Font::bold).withExtraKerningFactor (kerning);
}

// The undo arrow, in a square of about 20 units.
juce::Path createUndoIcon()
{
    // The shaft as a bare centre line: right along y 5, round a bend, and back left along y 15. It
    // has no width until it is stroked below.
    juce::Path line;
    line.startNewSubPath (6.0f, 5.0f);
    line.lineTo (12.0f, 5.0f);
    line.cubicTo (18.5f, 5.0f, 18.5f, 15.0f, 12.0f, 15.0f);
    line.lineTo (5.0f, 15.0f);

    // The stroke is turned into a filled outline so that shaft and arrowhead form one path, which
    // a ShapeButton can fill in a single colour.
    juce::Path icon;
    juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath (icon, line);
    // The arrowhead points left with its tip at x 1. Its base at x 6.5 reaches past the shaft's
    // start at x 6, so the two join without a gap.
    icon.addTriangle (1.0f, 5.0f, 6.5f, 1.0f, 6.5f, 9.0f);
    return icon;
}

// The redo arrow: the undo arrow mirrored about its vertical centre line.
juce::Path createRedoIcon()
{
    auto icon = createUndoIcon();
    // Maps x to 20 - x and leaves y alone: the tip at x 1 lands on x 19. This relies on the undo
    // icon being drawn in a square 20 units wide.
    icon.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (20.0f, 0.0f));
    return icon;
}
} // namespace

//==============================================================================
ForklineAudioProcessorEditor::ForklineAudioProcessorEditor (ForklineAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p)
{
    auto& tree = audioProcessor.parameters.state;

    // The ground covers every pixel, so nothing behind the editor needs drawing.
    setOpaque (true);

    // Our look and feel, also for the wrapper's windows and menus while the editor is open.
    setLookAndFeel (&editorLookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&editorLookAndFeel);

    displayTypeface = Palette::createDisplayTypeface();

    titleLabel.setText ("FORKLINE", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, Palette::ink);
    // The display typeface can be null, in which case the title falls back to the default font in
    // bold at the same height.
    titleLabel.setFont (displayTypeface != nullptr ? juce::Font (displayTypeface).withHeight (40.0f)
                                                   : juce::Font (40.0f, juce::Font::bold));
    addAndMakeVisible (titleLabel);

    brandBadge.setTypeface (displayTypeface);
    brandBadge.repaint();
    // An easing steps only when the tick pacer calls for animations, so its start has to wake the
    // pacer. The pills are stepped the same way in tick().
    brandBadge.easing.onStart = [this] { wakeTicks (true); };
    addAndMakeVisible (brandBadge);

    presetChooser.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetChooser);
    compareButtons.onSwitch = [this] { switchSound(); };
    compareButtons.onCopy = [this] { copySound(); };
    addAndMakeVisible (compareButtons);
    refreshPresetChooser (true);

    // Grey noise, drawn tiled at a very low opacity under everything.
    grainImage = juce::Image (juce::Image::ARGB, 128, 128, false);
    {
        juce::Random noise;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
            {
                // nextInt (256) gives 0 to 255, which fits a uint8. The image was created
                // uncleared, so the two loops have to write all 128 by 128 pixels.
                const auto grey = (juce::uint8) noise.nextInt (256);
                grainImage.setPixelAt (x, y, juce::Colour (grey, grey, grey));
            }
    }

    // The three band knobs.
    ::setupKnob (*this, delayLKnob, "L DELAY", [this] (double v) { return formatDelay (v, syncOn[0]); });
    ::setupKnob (*this, delayRKnob, "R DELAY", [this] (double v) { return formatDelay (v, syncOn[1]); });
    ::setupKnob (*this, feedbackKnob, "FEEDBACK", [] (double v) { return formatPercent (v); });
    // The formatters above read syncOn when they are called, not when they are set, so a mode
    // switch changes the text without a new formatter.
    for (auto* knob : { &delayLKnob, &delayRKnob, &feedbackKnob })
        knob->captionLabel.setColour (juce::Label::textColourId, Palette::plum);

    // Room for 20 entries is set aside now, so filling the list at the start of a drag needs no
    // allocation up to that size.
    gestureParameters.reserve (20);

    {
        // These three knobs get callbacks instead of fixed attachments, because what they edit
        // depends on the selected band. The index k tells the handlers which one moved: 0 left
        // delay, 1 right delay, 2 feedback.
        const std::array<LabelledKnob*, 3> bandKnobs { &delayLKnob, &delayRKnob, &feedbackKnob };
        for (int k = 0; k < 3; ++k)
        {
            // The pointer is copied into the lambda and refers to a member of the editor, so it
            // stays good after this local array is gone.
            auto* knob = bandKnobs[(size_t) k];
            knob->slider.onValueChange = [this, knob, k] { bandKnobChanged (*knob, k); };
            // A drag is bracketed by beginGestures() and endGestures(). The destructor calls
            // endGestures() too, for a window closed in mid-drag.
            knob->slider.onDragStart = [this, k] { beginGestures (k); };
            knob->slider.onDragEnd = [this] { endGestures(); };
        }
    }

    // The global knobs are tied to their parameters for good.
    ::setupKnob (*this, lowCutKnob, "LOW CUT", [] (double v) { return formatLowCut (v); });
    ::setupKnob (*this, highCutKnob, "HIGH CUT", [] (double v) { return formatHighCut (v); });
    ::setupKnob (*this, mixKnob, "MIX", [] (double v) { return formatPercent (v); });
    {
        const std::array<std::pair<LabelledKnob*, juce::String>, 3> globals { { { &lowCutKnob, ids::lowCut },
                                                                                { &highCutKnob, ids::highCut },
                                                                                { &mixKnob, ids::mix } } };
        for (auto& [knob, id] : globals)
        {
            // Made after setupKnob(), and held by the knob itself. The attachment brings in the
            // parameter's range and current value.
            knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                audioProcessor.parameters, id, knob->slider);
            // A slider reports changes of value only. Writing the text here covers a parameter
            // that starts exactly where the slider already stands.
            updateValueText (*knob);
        }
    }

    linkButton.onToggle = [this] (bool on) { linkSwitched (on); };
    linkButton.easing.onStart = [this] { wakeTicks (true); };
    addAndMakeVisible (linkButton);

    // Delay mode switches; their attachments report the first state once the band knobs exist.
    for (int side = 0; side < 2; ++side)
    {
        // The switch asks for a change through delayModeSwitched(), while delayModeChanged()
        // receives the parameter's value from the attachment, whoever changed it. Constructing the
        // attachment calls nothing back; sendInitialUpdate() does, near the end of this
        // constructor.
        syncSwitches[(size_t) side].onChange = [this, side] (bool on) { delayModeSwitched (side, on); };
        addAndMakeVisible (syncSwitches[(size_t) side]);
        syncAttachments[(size_t) side] = std::make_unique<juce::ParameterAttachment> (
            *audioProcessor.parameters.getParameter (ids::sync (side)),
            [this, side] (float value) { delayModeChanged (side, value); }, nullptr);
    }

    // Pressing a knob that an LFO can move shows that LFO.
    targetKnobs = { &delayLKnob, &delayRKnob, &feedbackKnob, &mixKnob, &lowCutKnob, &highCutKnob };
    // The position in targetKnobs is the LFO index and the modulation target index at once. The
    // same order is assumed by the captions in shaperTitleText() and by the test for targets below
    // 2 in ringInputsFor(), so a reordering has to touch all of them.
    for (int i = 0; i < numLfos; ++i)
        targetKnobs[(size_t) i]->slider.onPress = [this, i] { selectLfo (i); };

    addAndMakeVisible (shapeDisplay);

    // The button gets a function rather than a number, so it finds the LFO that is selected at the
    // time it asks. It overlaps the shape display and is added after it, which puts it in front
    // for clicks.
    setupPencilButton (pencilButton, shapeDisplay, [this] { return selectedLfo; });
    addAndMakeVisible (pencilButton);

    // The SHAPER knobs are attached when an LFO is selected.
    ::setupKnob (*this, lfoRateKnob, "RATE", [this] (double v) { return formatLfoRate (v, lfoSynced); });
    ::setupKnob (*this, lfoOffsetKnob, "OFFSET", [] (double v) { return formatPercent (v); });
    ::setupKnob (*this, lfoJitterKnob, "JITTER", [] (double v) { return formatPercent (v); });
    ::setupKnob (*this, lfoSmoothKnob, "SMOOTH", [] (double v) { return formatPercent (v); });
    ::setupKnob (*this, lfoAmountKnob, "AMOUNT", [] (double v) { return formatSignedPercent (v); });
    // The five SHAPER knobs share a row about 300 units wide, 60 for each, so their texts are set
    // smaller than those of the main knobs.
    for (auto* knob : { &lfoRateKnob, &lfoOffsetKnob, &lfoJitterKnob, &lfoSmoothKnob, &lfoAmountKnob })
    {
        knob->captionLabel.setFont (labelFont (11.0f, 0.06f));
        knob->valueLabel.setFont (juce::Font (10.5f, juce::Font::plain));
    }

    lfoSyncSwitch.onChange = [this] (bool on)
    {
        // The attachment can still be null, and then the switch changes no parameter. The value is
        // sent as one complete gesture, since a click has no drag to bracket it.
        if (lfoSyncAttachment != nullptr)
            lfoSyncAttachment->setValueAsCompleteGesture (on ? 1.0f : 0.0f);
    };
    addAndMakeVisible (lfoSyncSwitch);

    // Bottom bar.
    bandsLabel.setText ("BANDS", juce::dontSendNotification);
    resolutionLabel.setText ("RESOLUTION", juce::dontSendNotification);
    for (auto* label : { &bandsLabel, &resolutionLabel })
    {
        label->setFont (labelFont (13.0f, 0.12f));
        label->setColour (juce::Label::textColourId, Palette::ink.withAlpha ((juce::uint8) 0x8C));
        addAndMakeVisible (*label);
    }

    // Both background colours are fully transparent, so the colours set here tell on from off by
    // the text alone: full ink when on, ink at offAlpha when off. The choice buttons use 0x66, 40
    // % of full, and RANDOM and RESET 0xCC, 80 %.
    const auto styleButton = [this] (juce::TextButton& button, juce::uint8 offAlpha)
    {
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000u));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000u));
        button.setColour (juce::TextButton::textColourOffId, Palette::ink.withAlpha (offAlpha));
        button.setColour (juce::TextButton::textColourOnId, Palette::ink);
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (button);
    };
    // A row of buttons, one per choice of a parameter, each labelled with its table entry.
    const auto setupChoiceButtons = [&styleButton] (auto& buttons, const auto& labels,
                                                    std::unique_ptr<juce::ParameterAttachment>& attachment)
    {
        // The number of buttons sets the loop, so the label table needs at least as many entries
        // as there are buttons.
        for (int i = 0; i < (int) buttons.size(); ++i)
        {
            auto& button = buttons[(size_t) i];
            button.setButtonText (juce::String (labels[(size_t) i]));
            styleButton (button, 0x66);
            // The attachment is captured by reference because it is still null here and is made
            // further down. The reference outlives this call, so the caller has to pass a member
            // and not a local. The value sent is the choice index itself, as ParameterAttachment
            // works in unnormalised values.
            button.onClick = [&attachment, i]
            {
                if (attachment != nullptr)
                    attachment->setValueAsCompleteGesture ((float) i);
            };
        }
    };
    setupChoiceButtons (bandCountButtons, bandCountTable, bandsAttachment);
    setupChoiceButtons (fftSizeButtons, fftSizeTable, fftSizeAttachment);

    randomButton.setButtonText ("RANDOM");
    resetButton.setButtonText ("RESET");
    styleButton (randomButton, 0xCC);
    styleButton (resetButton, 0xCC);
    randomButton.onClick = [this] { randomise(); };
    resetButton.onClick = [this] { resetAll(); };

    // The three flags keep the button at the size resized() gives it, hold the icon's proportions,
    // and leave out the drop shadow.
    undoButton.setShape (createUndoIcon(), false, true, false);
    undoButton.setColours (Palette::ink.withAlpha ((juce::uint8) 0x99), Palette::ink, Palette::plum);
    undoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    undoButton.onClick = [this] { undoLast(); };
    addAndMakeVisible (undoButton);
    redoButton.setShape (createRedoIcon(), false, true, false);
    redoButton.setColours (Palette::ink.withAlpha ((juce::uint8) 0x99), Palette::ink, Palette::plum);
    redoButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    redoButton.onClick = [this] { redoLast(); };
    addAndMakeVisible (redoButton);
    // The history belongs to the processor and outlives the editor, so the destructor has to clear
    // this callback. The direct call after it sets the buttons for the history as it stands on
    // opening, when no change is reported.
    audioProcessor.getEditHistory().onChange = [this] { updateHistoryButtons(); };
    updateHistoryButtons();
    // A click anywhere in the editor gives it the keys, for Ctrl+Z.
    setWantsKeyboardFocus (true);

    bandSpectrum.onBandClicked = [this] (int band) { selectBand (band); };
    addAndMakeVisible (bandSpectrum);

    // The editing context kept by the processor (it outlives the window).
    numBands = bandCountForIndex (choiceIndex (audioProcessor.parameters.getRawParameterValue (ids::bands)->load(), numBandCounts));
    // The band count, the link and both selections are in place before the first
    // sendInitialUpdate() below, so the callbacks it sets off find them restored.
    setLinked (audioProcessor.getSharedState().controls.delayLink.load());
    // A state without a stored selection yields the first band to show, and the next line does
    // likewise for the LFO.
    selectBand ((int) tree.getProperty (stateKeys::selectedBand, firstShownBand));
    selectLfo ((int) tree.getProperty (stateKeys::selectedLfo, firstShownLfo));
    // Created only now, so bandCountChanged() cannot run before the selections exist. The initial
    // update that follows makes the handler run once for the current value, and the resolution
    // attachment follows the same pattern.
    bandsAttachment = std::make_unique<juce::ParameterAttachment> (
        *audioProcessor.parameters.getParameter (ids::bands), [this] (float v) { bandCountChanged (v); }, nullptr);
    bandsAttachment->sendInitialUpdate();
    fftSizeAttachment = std::make_unique<juce::ParameterAttachment> (
        *audioProcessor.parameters.getParameter (ids::fftSize), [this] (float v) { resolutionChanged (v); }, nullptr);
    fftSizeAttachment->sendInitialUpdate();

    // Runs delayModeChanged() once per side, so both switches start from their parameters.
    for (auto& attachment : syncAttachments)
        attachment->sendInitialUpdate();

    setupPlayPage();

    // Window size: 5:4 between 720 and 1500 wide, starting at the stored width.
    constrainer.setSizeLimits (minWidth, minWidth * designHeight / designWidth, maxWidth, maxWidth * designHeight / designWidth);
    // The same 5:4 as the limits above and the setSize() below work out from the design size. If
    // one of them changes, the others have to follow, or the window would jump at its first
    // resize.
    constrainer.setFixedAspectRatio (1.25);
    setConstrainer (&constrainer);
    setResizable (true, true);
    explainControls();

    // These registrations feed parametersMoved, which is how tick() learns of a change. The
    // destructor undoes them for the same list of parameters.
    for (auto* parameter : audioProcessor.getParameters())
        parameter->addListener (this);
    // The direct call after this one creates the tooltip window and starts its idle time from the
    // moment of opening.
    pointerActivity.onActivity = [this] { pointerMoved(); };
    pointerMoved();

    // A stored width outside the limits is pulled in: 5000 opens at 1500 by 1200, while 1000 opens
    // at 1000 by 800. setSize() comes last because it sets off resized(), which places controls
    // that have to exist and be added by then.
    const int width = juce::jlimit (minWidth, maxWidth, (int) tree.getProperty (stateKeys::editorWidth, designWidth));
    setSize (width, width * designHeight / designWidth);
}

// Takes the editor out of everything that outlives it before its members go: the parameter
// listeners, the blanks, timer and pointer watch, an open drag, the history, and the look and
// feel.
ForklineAudioProcessorEditor::~ForklineAudioProcessorEditor()
{
    for (auto* parameter : audioProcessor.getParameters())
        parameter->removeListener (this);
    showingChanged (false);
    endGestures();
    // Cleared before closeOpenSteps(), so that closing a step cannot call updateHistoryButtons()
    // on an editor that is being destroyed.
    audioProcessor.getEditHistory().onChange = nullptr;
    audioProcessor.getEditHistory().closeOpenSteps();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    // The look and feel is a member, and JUCE requires that no component still uses it when it is
    // deleted.
    setLookAndFeel (nullptr);
}

//==============================================================================
void ForklineAudioProcessorEditor::resized()
{
    // The width goes into the state tree so the next editor opens at the same size. The nullptr
    // keeps resizing out of a juce::UndoManager.
    audioProcessor.parameters.state.setProperty (stateKeys::editorWidth, getWidth(), nullptr);
    // The bounds below are in design units, whatever the window size, and the transform at the end
    // scales them. At 1.5 times the design width, a knob at x 120 appears at x 180.
    uiScale = (float) getWidth() / (float) designWidth;

    // The panels share a left edge at 20 and a right edge at 880: TIME ends at 540, a gap of 12
    // follows, and SHAPER runs from 552 to 880.
    timePanel = { 20, 60, 520, 390 };
    shaperPanel = { 552, 60, 328, 390 };
    bandBarPanel = { 20, 458, 860, 36 };
    spectrumPanel = { 20, 502, 860, 202 };

    titleLabel.setBounds (20, 0, 860, 60);
    brandBadge.setBounds (17, 10, brandBadge.getPreferredWidth(), 40);
    // Right of the title, its right edge on the panels' one.
    presetChooser.setBounds (714, 16, 166, 28);
    // A/B in the room between the title and the chooser, clear of both.
    compareButtons.setBounds (714 - 20 - CompareButtons::preferredWidth, 16, CompareButtons::preferredWidth, CompareButtons::preferredHeight);

    // TIME: two columns of knob cells inside the panel's content area.
    const auto timeContent = timePanel.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (30);
    // The content is 500 wide from x 30, so the columns are 250 each.
    const int columnWidth = timeContent.getWidth() / 2;
    constexpr int rowHeight = 106, switchStrip = 20, gap = 6;
    // Fills a cell from the top: the knob is 70 high, the caption starts at 72 and the read-out at
    // 90. That ends at 106, which is rowHeight, so the two have to change together.
    const auto placeMainKnob = [] (LabelledKnob& knob, juce::Rectangle<int> cell)
    {
        knob.slider.setBounds (cell.getX() + (cell.getWidth() - 70) / 2, cell.getY(), 70, 70);
        knob.captionLabel.setBounds (cell.getX(), cell.getY() + 72, cell.getWidth(), 18);
        // The read-out (and the box that opens on it) stays inside the knob's card.
        knob.valueLabel.setBounds (knob.slider.getBounds().getCentreX() - 65, cell.getY() + 90, 130, 16);
    };
    // The first row has the extra strip for the delay mode switches below it. With the content
    // starting at y 90 the rows start at 90, 222 and 334, and the last ends at 440, 10 above the
    // panel's bottom edge.
    const int row0 = timeContent.getY();
    const int row1 = row0 + rowHeight + switchStrip + gap;
    const int row2 = row1 + rowHeight + gap;
    const int left = timeContent.getX(), right = left + columnWidth;
    placeMainKnob (delayLKnob, { left, row0, columnWidth, rowHeight });
    placeMainKnob (delayRKnob, { right, row0, columnWidth, rowHeight });
    placeMainKnob (feedbackKnob, { left, row1, columnWidth, rowHeight });
    placeMainKnob (mixKnob, { right, row1, columnWidth, rowHeight });
    placeMainKnob (lowCutKnob, { left, row2, columnWidth, rowHeight });
    placeMainKnob (highCutKnob, { right, row2, columnWidth, rowHeight });

    for (int side = 0; side < 2; ++side)
    {
        const int columnX = side == 0 ? left : right;
        syncSwitches[(size_t) side].setBounds (columnX + (columnWidth - 84) / 2, row0 + rowHeight + 1, 84, 16);
    }

    // Halfway between the two delay knobs: centres at 155 and 405 give 280, so the button spans
    // 258 to 302, level with the middle of the knobs.
    const int linkCentreX = (delayLKnob.slider.getBounds().getCentreX() + delayRKnob.slider.getBounds().getCentreX()) / 2;
    linkButton.setBounds (linkCentreX - 22, delayLKnob.slider.getBounds().getCentreY() - 14, 44, 28);

    // A card is 150 wide, starts 3 above the knob and runs down to the given bottom. That leaves
    // 10 on either side of the 130 wide read-out.
    const auto cardAround = [] (const LabelledKnob& knob, int bottom)
    {
        const auto k = knob.slider.getBounds();
        return juce::Rectangle<int> (k.getCentreX() - 75, k.getY() - 3, 150, bottom - (k.getY() - 3));
    };
    delayLCard = cardAround (delayLKnob, syncSwitches[0].getBottom() + 3);
    delayRCard = cardAround (delayRKnob, syncSwitches[1].getBottom() + 3);
    // 112 is the row height of 106 plus a margin of 3 above and below. It ends at y 331, just
    // short of the next row at 334.
    feedbackCard = cardAround (feedbackKnob, feedbackKnob.slider.getY() - 3 + 112);

    // SHAPER: the shape display above one row of five small knobs.
    const auto shaperContent = shaperPanel.withTrimmedLeft (12).withTrimmedRight (12).withTrimmedTop (30).withTrimmedBottom (10);
    // The knob row takes the bottom 111 units, y 329 to 440, and the shape display gets what is
    // left above it less a gap of 8. A taller row therefore shrinks the display.
    const auto lfoRow = shaperContent.withTrimmedTop (shaperContent.getHeight() - 111);
    shapeArea = shaperContent.withBottom (lfoRow.getY() - 8);
    shapeDisplay.setBounds (shapeArea);
    pencilButton.setBounds (shapeArea.getRight() - 4 - 22, shapeArea.getY() + 4, 22, 22);
    lfoHeaderArea = { lfoRow.getX() + 2, lfoRow.getY(), lfoRow.getWidth() - 2, 16 };

    const std::array<LabelledKnob*, 5> lfoKnobs { &lfoRateKnob, &lfoOffsetKnob, &lfoJitterKnob, &lfoSmoothKnob, &lfoAmountKnob };
    // Integer division: 304 / 5 gives 60, and the 4 units left over stay empty at the right end.
    const int lfoColumnWidth = lfoRow.getWidth() / 5;
    const int lfoKnobY = lfoRow.getY() + 16;
    for (int i = 0; i < 5; ++i)
    {
        auto& knob = *lfoKnobs[(size_t) i];
        const int x = lfoRow.getX() + i * lfoColumnWidth;
        knob.slider.setBounds (x + (lfoColumnWidth - 48) / 2, lfoKnobY, 48, 48);
        knob.captionLabel.setBounds (x, lfoKnobY + 50, lfoColumnWidth, 14);
        knob.valueLabel.setBounds (x, lfoKnobY + 64, lfoColumnWidth, 13);
    }
    const auto rateValue = lfoRateKnob.valueLabel.getBounds();
    // Centred under the RATE read-out and 3 below it, from y 425 to 439, which is still inside the
    // knob row.
    lfoSyncSwitch.setBounds (rateValue.getCentreX() - 29, rateValue.getBottom() + 10 - 7, 58, 14);

    // Bottom bar: filled from the left and from the right.
    const int barY = bandBarPanel.getY(), barH = bandBarPanel.getHeight();
    // x is a running position that each item moves on by its own width, so the order of these
    // statements is the order on screen.
    int x = bandBarPanel.getX() + 14;
    bandsLabel.setBounds (x, barY, 62, barH);
    x += 62;
    for (auto& button : bandCountButtons)
    {
        button.setBounds (x, barY, 40, barH);
        x += 40;
    }
    // The divider stands in the middle of the 28 unit gap that the next line adds.
    bandsDividerX = x + 14;
    x += 28;
    resolutionLabel.setBounds (x, barY, 112, barH);
    x += 112;
    for (auto& button : fftSizeButtons)
    {
        button.setBounds (x, barY, 56, barH);
        x += 56;
    }

    // The right-hand group is worked out from the edge inwards: undo and redo in a slot 46 wide,
    // then RESET, then RANDOM, then the divider. RANDOM is placed from RESET's bounds, so RESET
    // has to come first.
    const int barRight = bandBarPanel.getRight() - 14;
    const int undoSlot = barRight - 46;
    undoButton.setBounds (undoSlot + 1, barY + (barH - 18) / 2, 20, 18);
    redoButton.setBounds (undoSlot + 25, barY + (barH - 18) / 2, 20, 18);
    resetButton.setBounds (undoSlot - 6 - 70, barY, 70, barH);
    randomButton.setBounds (resetButton.getX() - 86, barY, 86, barH);
    actionsDividerX = randomButton.getX() - 14;

    bandSpectrum.setBounds (spectrumPanel.reduced (4));
    layOutPlayPage();

    // Scales the controls together instead of laying them out again for each size. The resize
    // corner and the tooltip window are left out because they are placed in the window's real
    // pixels. A child added later has no scale from here until the next resized().
    const auto transform = juce::AffineTransform::scale (uiScale);
    for (auto* child : getChildren())
        if (child != getResizableCorner() && child != tooltipWindow.get())
            child->setTransform (transform);
}

//==============================================================================
void ForklineAudioProcessorEditor::showingChanged (bool isShowing)
{
    // Hidden or minimised, the editor does no work at all; it catches up
    // with anything that changed meanwhile at its first tick.
    // Also called when the window changes while the editor shows: the tick
    // moves to the new window's blanks.
    if (tickPeer != nullptr && juce::ComponentPeer::isValidPeer (tickPeer))
        tickPeer->removeVBlankListener (this);
    // getPeer() is null while the editor is in no window, and then the branch for a hidden editor
    // runs even if isShowing is true.
    tickPeer = isShowing ? getPeer() : nullptr;
    if (tickPeer != nullptr)
    {
        // A fresh pacer drops the timing of the time before, so no old rest period delays the
        // first refresh.
        tickPacer = TickPacer();
        tickPeer->addVBlankListener (this);
        // Ticks until the first blank shows that blanks come.
        lastBlankMs = 0.0;
        // With lastBlankMs at zero, timerCallback() finds no recent blank and ticks by itself. The
        // first onVBlank() then slows the timer down to a watch.
        startTimer ((int) TickPacer::framePeriodMs);
    }
    else
    {
        stopTimer();
        // Nobody can point at a hidden editor; the next pointer event brings the tooltips back.
        tooltipWindow.reset();
    }

    // The old registration goes before the new one is made, since this method also runs while the
    // editor is already showing. The true in the last line brings in events from nested components
    // as well.
    if (pointerWatched != nullptr)
        pointerWatched->removeMouseListener (&pointerActivity);
    pointerWatched = isShowing ? getTopLevelComponent() : nullptr;
    if (pointerWatched != nullptr)
        pointerWatched->addMouseListener (&pointerActivity, true);
}

// Any pointer activity restarts the idle time and brings the tooltip window back if
// retireIdleTooltips() or hiding has dropped it.
void ForklineAudioProcessorEditor::pointerMoved()
{
    lastPointerActivityMs = juce::Time::getMillisecondCounterHiRes();
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, tooltipDelayMs);
}

// A juce::TooltipWindow keeps a timer of its own running, so it is dropped once the pointer has
// been idle for longer than tooltipsIdleMs. A tip that is on screen is left alone until it has
// gone.
void ForklineAudioProcessorEditor::retireIdleTooltips (double nowMs)
{
    if (tooltipWindow != nullptr && ! tooltipWindow->isVisible() && nowMs - lastPointerActivityMs > tooltipsIdleMs)
        tooltipWindow.reset();
}

// The normal source of ticks. The timer only watches over it, and its interval is touched just
// when it differs, because startTimer() would otherwise restart the countdown at each blank.
void ForklineAudioProcessorEditor::onVBlank()
{
    lastBlankMs = juce::Time::getMillisecondCounterHiRes();
    tick (lastBlankMs);
    if (getTimerInterval() != blankWatchMs)
        startTimer (blankWatchMs);
}

// Takes over when the blanks stop coming. A blank less than blankWatchMs old means they still
// drive the ticks, so nothing is done here. Otherwise it ticks and sets the timer to the pace the
// pacer wants, until the next blank returns it to the watch interval.
void ForklineAudioProcessorEditor::timerCallback()
{
    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    if (nowMs - lastBlankMs < blankWatchMs)
        return;
    tick (nowMs);
    const auto periodMs = (int) (tickPacer.isAnimating() ? TickPacer::animationPeriodMs : tickPacer.getViewsPeriodMs());
    if (getTimerInterval() != periodMs)
        startTimer (periodMs);
}

void ForklineAudioProcessorEditor::tick (double nowMs)
{
    // A host may set parameters from its audio thread, and sound arrives
    // from it: both are looked at every blank.
    if (parametersMoved.load())
        tickPacer.wake (false);
    // The wake above has to come first, so that this answer already counts a moved parameter. The
    // flag is only read here; refreshViews() clears it.
    auto due = tickPacer.at (nowMs);
    // takeArrivals() is asked last, and only if no refresh is due and the pacer rests, so arrivals
    // are not taken when a refresh is coming anyway.
    if (! due.views && tickPacer.isResting() && bandSpectrum.takeArrivals())
    {
        tickPacer.wake (false);
        // The earlier answer was given before the wake, so the pacer is asked again. Only the
        // views part is taken over, and the animation part keeps its first answer.
        due.views = tickPacer.at (nowMs).views;
    }
    // The result tells the pacer whether anything changed, from which it sets the pace of the
    // refreshes that follow.
    if (due.views)
        tickPacer.viewsRefreshed (refreshViews());
    if (due.animations)
    {
        const bool badgeEases = brandBadge.tick();
        bool pillEases = false;
        // tick() stands on the left of the || on purpose: the other way round, one easing pill
        // would keep those after it from being stepped.
        for (auto* pill : { &linkButton, &freezeButton, &zeroLatencyButton, &pingPongButton })
            pillEases = pill->tick() || pillEases;
        tickPacer.animationsStepped (badgeEases || pillEases);
    }
    retireIdleTooltips (nowMs);
}

void ForklineAudioProcessorEditor::wakeTicks (bool animation)
{
    tickPacer.wake (animation);
}

// This can be called on the audio thread, so it sets an atomic flag and touches no component. The
// next tick() picks it up on the message thread.
void ForklineAudioProcessorEditor::parameterValueChanged (int, float)
{
    parametersMoved.store (true);
}

// Compares what the editor shows with the processor's state and updates what differs. The result
// says whether anything moved, and tick() passes it on to the pacer.
bool ForklineAudioProcessorEditor::refreshViews()
{
    auto& tree = audioProcessor.parameters.state;
    // The flag is cleared before the values are read. A change that arrives during the refresh
    // sets it again and so gets a refresh of its own, where clearing it at the end would lose that
    // change.
    bool changed = parametersMoved.exchange (false);

    if (audioProcessor.getSharedState().controls.delayLink.load() != linked)
    {
        setLinked (audioProcessor.getSharedState().controls.delayLink.load());
        changed = true;
    }

    // The current selection is the fallback, so a tree without the property counts as unchanged.
    const int storedBand = (int) tree.getProperty (stateKeys::selectedBand, selectedBand);
    if (storedBand != selectedBand)
    {
        selectBand (storedBand);
        changed = true;
    }
    const int storedLfo = (int) tree.getProperty (stateKeys::selectedLfo, selectedLfo);
    if (storedLfo != selectedLfo)
    {
        selectLfo (storedLfo);
        changed = true;
    }

    refreshAllBandsKnobs();
    updateSyncWarnings();

    // Comes after the LFO check above, so the button shows the newly selected LFO. No notification
    // is sent, since this mirrors the state and is not a click.
    pencilButton.setToggleState (audioProcessor.getSharedState().controls.lfoShapes[(size_t) selectedLfo].drawn.load(), juce::dontSendNotification);
    if (! shapeDisplay.refresh().isEmpty())
        changed = true;

    // The modified check runs on one refresh in ticksPerModifiedCheck. It counts refreshes and not
    // time, so it comes round more slowly when the pacer slows the views.
    const bool checkModified = --ticksToModifiedCheck <= 0;
    if (checkModified)
        ticksToModifiedCheck = ticksPerModifiedCheck;
    refreshPresetChooser (checkModified);

    for (const auto& area : takeModulationRepaintAreas())
    {
        repaint (area);
        changed = true;
    }

    // Written as an if, here and below, so that the call is made even when changed is already
    // true. Folding it into an || could skip the refresh.
    if (refreshPlayPage())
        changed = true;
    if (bandSpectrum.tick())
        changed = true;
    return changed;
}

bool ForklineAudioProcessorEditor::amountIsActive (float amountPercent) noexcept
{
    return rules::lfoIsActive (amountPercent);
}

// Gives the amount of the LFO that moves this target and hands back its index through lfoIndex.
// The link is read from the shared state, since it takes part in choosing the LFO for a target.
float ForklineAudioProcessorEditor::lfoAmountFor (int target, int& lfoIndex) const noexcept
{
    lfoIndex = rules::lfoForTarget (target, audioProcessor.getSharedState().controls.delayLink.load());
    return audioProcessor.parameters.getRawParameterValue (ids::lfo (lfoIndex, lfoAmount))->load();
}

bool ForklineAudioProcessorEditor::RingInputs::operator== (const RingInputs& other) const noexcept
{
    // An exact comparison of floats is right here: these are stored copies, and any difference at
    // all means the ring has moved.
    return lfoIndex == other.lfoIndex && lfoOutput == other.lfoOutput && knobValue == other.knobValue
           && syncedBpm == other.syncedBpm;
}

ForklineAudioProcessorEditor::RingInputs ForklineAudioProcessorEditor::ringInputsFor (int target, int lfoIndex) const
{
    RingInputs inputs;
    inputs.lfoIndex = lfoIndex;
    inputs.lfoOutput = audioProcessor.getSharedState().monitor.lfoOutputs[(size_t) lfoIndex].load();
    inputs.knobValue = targetKnobs[(size_t) target]->slider.getValue();
    // Targets 0 and 1 are the delays. The tempo matters to a ring only while its delay is synced;
    // leaving it at its default otherwise keeps tempo changes from repainting rings that do not
    // depend on them.
    if (target < 2 && syncOn[(size_t) target])
        inputs.syncedBpm = audioProcessor.getSharedState().monitor.currentBpm.load();
    return inputs;
}

// Finds the knobs whose modulation ring looks different from the last call and remembers the new
// state. A second call with nothing moved in between returns no areas, so one caller has to
// repaint everything it gets.
std::vector<juce::Rectangle<int>> ForklineAudioProcessorEditor::takeModulationRepaintAreas()
{
    std::vector<juce::Rectangle<int>> areas;
    for (int i = 0; i < numLfos; ++i)
    {
        int lfoIndex = i;
        // The rings belong to the TIME page's knobs.
        const bool modulated = amountIsActive (lfoAmountFor (i, lfoIndex)) && timePage == timePageTime;
        const auto inputs = ringInputsFor (i, lfoIndex);
        // A knob is repainted when its ring appears or goes, and while it is modulated also when
        // an input moved. The repaint on going is what wipes the old ring, including when the TIME
        // page is left.
        if (modulated != targetWasModulated[(size_t) i] || (modulated && inputs != shownRingInputs[(size_t) i]))
        {
            // The bounds are in design units but repaint() wants the editor's own pixels. At scale
            // 1.5 a knob at (120, 90) of size 70 becomes (180, 135) of size 105, and the margin of
            // 2 covers smoothed edges.
            const auto bounds = targetKnobs[(size_t) i]->slider.getBounds().toFloat() * uiScale;
            areas.push_back (bounds.getSmallestIntegerContainer().expanded (2));
        }
        targetWasModulated[(size_t) i] = modulated;
        shownRingInputs[(size_t) i] = inputs;
    }
    return areas;
}

// The leading :: picks the free function; without it the member would call itself.
void ForklineAudioProcessorEditor::updateValueText (LabelledKnob& knob)
{
    ::updateValueText (knob);
}

//==============================================================================
juce::String ForklineAudioProcessorEditor::formatDelay (double value, bool synced)
{
    // In sync mode the knob value is an index into the division table. It is rounded and clamped,
    // so a value between or beyond the entries still finds a name.
    if (synced)
        return bandDivisionTable[(size_t) juce::jlimit (0, numBandDivisions - 1, juce::roundToInt (value))].name;
    return juce::String (juce::roundToInt (value)) + " ms";
}

juce::String ForklineAudioProcessorEditor::formatPercent (double value)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

juce::String ForklineAudioProcessorEditor::formatSignedPercent (double value)
{
    // The sign is chosen after rounding, so 0.4 reads "0 %" and not "+0 %", while 0.6 reads "+1
    // %". A negative number brings its own minus.
    const int rounded = juce::roundToInt (value);
    return (rounded > 0 ? "+" : "") + juce::String (rounded) + " %";
}

juce::String ForklineAudioProcessorEditor::formatLowCut (double value)
{
    // Within a hundredth of a hertz of the bottom the cut is off.
    return value <= (double) rules::lowCutHz.min + 0.01 ? juce::String ("OFF") : formatFrequency (value);
}

juce::String ForklineAudioProcessorEditor::formatHighCut (double value)
{
    // Within half a hertz of the top the cut is off.
    return value >= (double) rules::highCutHz.max - 0.5 ? juce::String ("OFF") : formatFrequency (value);
}

juce::String ForklineAudioProcessorEditor::formatFrequency (double value)
{
    // The unit is chosen before rounding, so 999.6 reads "1000 Hz". Above that, 1500 reads "1.50
    // kHz" and 12500 reads "12.5 kHz".
    if (value < 1000.0)
        return juce::String (juce::roundToInt (value)) + " Hz";
    return juce::String (value / 1000.0, value < 10000.0 ? 2 : 1) + " kHz";
}

juce::String ForklineAudioProcessorEditor::formatLfoRate (double value, bool synced)
{
    if (synced)
        return lfoDivisionTable[(size_t) juce::jlimit (0, numLfoDivisions - 1, juce::roundToInt (value))].name;
    // One decimal fewer from 10 Hz up: 2.5 reads "2.50 Hz" and 12.34 reads "12.3 Hz".
    return juce::String (value, value < 10.0 ? 2 : 1) + " Hz";
}

juce::String ForklineAudioProcessorEditor::bandHeaderText (int band, int bands)
{
    if (band == rules::allBands)
        return "ALL BANDS";
    // Adding 0.5 before floor rounds halves up, so a centre of 1500 Hz is headed "2 kHz" and one
    // of 2400 Hz also "2 kHz".
    const auto hz = rules::bandCentreFrequency ((double) band, bands);
    if (hz < 1000.0)
        return "BAND " + juce::String ((int) std::floor (hz + 0.5)) + " Hz";
    return "BAND " + juce::String ((int) std::floor (hz / 1000.0 + 0.5)) + " kHz";
}

juce::String ForklineAudioProcessorEditor::shaperTitleText (bool isLinked, int lfoIndex)
{
    // In the order of targetKnobs. While the delays are linked, the first LFO is titled for both
    // of them instead.
    static const std::array<const char*, numLfos> lfoTargetCaptions { "L DELAY", "R DELAY", "FEEDBACK", "MIX", "LOW CUT", "HIGH CUT" };
    const int t = juce::jlimit (0, numLfos - 1, lfoIndex);
    // The middle dot is two bytes of UTF-8, and a juce::String made from a plain char pointer
    // expects ASCII, hence the CharPointer_UTF8.
    return juce::String (juce::CharPointer_UTF8 ("SHAPER \xc2\xb7 "))
           + ((isLinked && t == 0) ? juce::String ("L + R DELAY") : juce::String (lfoTargetCaptions[(size_t) t]));
}

// The namespace has to be spelled out, or the name would find this member and recurse without end.
double ForklineAudioProcessorEditor::divisionLengthMs (int divisionIndex, double bpm)
{
    return forkline::divisionLengthMs (divisionIndex, bpm);
}

// Returns the highest index whose length fits the limit: lengths of 125, 250 and 500 ms against a
// limit of 300 give 1. If none fits, the result is 0.
int ForklineAudioProcessorEditor::largestRandomDivision (double bpm)
{
    int largest = 0;
    for (int i = 0; i < numBandDivisions; ++i)
        if ((float) divisionLengthMs (i, bpm) <= randomDelayLimitMs)
            largest = i;
    return largest;
}

// Finds where a synced delay knob's ring stands, from 0 to 1. The division is turned into
// milliseconds, modulated there, and the result placed back on the scale of divisions, because the
// steps between divisions are not equal in time.
float ForklineAudioProcessorEditor::syncedKnobProportion (double knobValue, float lfoOutput, double bpm)
{
    const int division = juce::jlimit (0, numBandDivisions - 1, juce::roundToInt (knobValue));
    const float baseMs = (float) divisionLengthMs (division, bpm);
    const float longest = rules::delayMs.max;
    const float t = BandValues::modulateTarget (targetDelayL, std::min (baseMs, longest), lfoOutput);
    // Lengths are capped at the longest delay, as the base value is, so at slow tempos several of
    // the long divisions can share one length.
    const auto limited = [bpm, longest] (int j) { return std::min ((float) divisionLengthMs (j, bpm), longest); };
    // The scale runs from the shortest division (0) to the longest (1), a step per division.
    constexpr auto lastDivision = (float) (numBandDivisions - 1);

    if (limited (0) >= t)
        return 0.0f;
    // Looks for the first pair of neighbours that encloses t and interpolates between them. With
    // five divisions of 100, 200, 400, 800 and 1600 ms, a t of 300 lies halfway between index 1
    // and 2, giving 1.5 / 4 = 0.375.
    for (int j = 0; j < numBandDivisions - 1; ++j)
    {
        const float lo = limited (j), hi = limited (j + 1);
        if (t >= lo && t <= hi)
        {
            // Two neighbours of equal length would make the division below one by zero.
            if (lo == hi)
                return (float) j / lastDivision;
            return juce::jlimit (0.0f, 1.0f, ((float) j + (t - lo) / (hi - lo)) / lastDivision);
        }
    }
    // Reached when t lies above the longest capped division, so the ring stands at the end of the
    // scale.
    return 1.0f;
}
