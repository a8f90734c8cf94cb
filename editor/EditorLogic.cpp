// What the editor's controls do: band and LFO selection, the ALL BANDS mode,
// the link between the delays, the mode switches, band count and resolution,
// RANDOM, RESET, undo and redo (the steps are kept by the processor's
// EditHistory: each gesture is one, and ScopedStep makes one of an action).
#include "editor/PluginEditor.h"
#include "processor/SoundSlots.h"
#include "engine/ProductRules.h"
#include "processor/StateKeys.h"

using namespace forkline;

namespace
{
float normalisedFor (const juce::RangedAudioParameter& parameter, float realValue)
{
    const auto& range = parameter.getNormalisableRange();
    return parameter.convertTo0to1 (range.snapToLegalValue (realValue));
}

// The counterpart of normalisedFor: clamps the normalised value to 0..1 before converting, then
// snaps, so callers get a legal value in the parameter's own units.
float realValueOf (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (parameter.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getValue())));
}
} // namespace

//==============================================================================
juce::RangedAudioParameter* ForklineAudioProcessorEditor::bandParameter (int band, int kind) const
{
    // Kinds 0 and 1 are the left and right delay, each with two parameters per band: a division
    // while that side is synced, a free value otherwise. Feedback has one, and the kind < 2 test
    // also keeps it from indexing syncOn.
    const auto id = (kind < 2 && syncOn[(size_t) kind]) ? ids::bandDivision (band, kind) : ids::bandValue (band, kind);
    return audioProcessor.parameters.getParameter (id);
}

juce::RangedAudioParameter* ForklineAudioProcessorEditor::lfoParameter (int suffix) const
{
    // Resolves against selectedLfo at the time of the call, so the selection must be updated
    // before asking for a parameter.
    return audioProcessor.parameters.getParameter (ids::lfo (selectedLfo, suffix));
}

// Binds the three band knobs to what selectedBand and the delay modes now point at. It has to run
// again whenever either changes, because an attachment stays with the parameter it was made for.
void ForklineAudioProcessorEditor::attachBandKnobs()
{
    const std::array<LabelledKnob*, 3> knobs { &delayLKnob, &delayRKnob, &feedbackKnob };
    // All old attachments go first, so no slider is still bound to the previous parameter while
    // ranges and values are being replaced.
    for (auto* knob : knobs)
        knob->attachment.reset();

    for (int k = 0; k < 3; ++k)
    {
        auto& knob = *knobs[(size_t) k];
        if (selectedBand == rules::allBands)
        {
            // No single parameter to attach to: the knob edits every band and
            // shows their mean, on the first band's scale.
            const auto* parameter = bandParameter (0, k);
            const auto& range = parameter->getNormalisableRange();
            knob.slider.setNormalisableRange ({ (double) range.start, (double) range.end, (double) range.interval });
            // The default is stored normalised, while the slider works in real units, so it is
            // converted before it becomes the double-click value.
            const float defaultValue = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
            knob.slider.setDoubleClickReturnValue (true, (double) defaultValue);
        }
        else
        {
            knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                audioProcessor.parameters, bandParameter (selectedBand, k)->getParameterID(), knob.slider);
        }
        updateValueText (knob);
    }
    refreshAllBandsKnobs();
}

// In ALL BANDS mode the knobs have no attachment, so they follow the parameters only when this is
// called. With a single band selected it does nothing.
void ForklineAudioProcessorEditor::refreshAllBandsKnobs()
{
    if (selectedBand != rules::allBands)
        return;

    const std::array<LabelledKnob*, 3> knobs { &delayLKnob, &delayRKnob, &feedbackKnob };
    for (int k = 0; k < 3; ++k)
    {
        auto& knob = *knobs[(size_t) k];
        // A knob held by the mouse keeps its position; otherwise the mean would move it under the
        // user's hand.
        if (knob.slider.isMouseButtonDown())
            continue;
        double sum = 0.0;
        for (int b = 0; b < numBands; ++b)
            sum += realValueOf (*bandParameter (b, k));
        // Three bands at 100, 200 and 600 show 300. For a synced side the mean is taken over
        // division indices, not over times.
        const double mean = numBands > 0 ? sum / numBands : 0.0;
        // Without a notification, showing the mean is not taken for a change of the slider.
        knob.slider.setValue (mean, juce::dontSendNotification);
        updateValueText (knob);
    }
}

// Lists the parameters a turn must reach beyond the knob's own attachment. For one band without
// the link it is empty, as the attachment does the writing. In ALL BANDS mode with four bands it
// holds four, or eight when the other side follows.
std::vector<juce::RangedAudioParameter*> ForklineAudioProcessorEditor::parametersFor (int kind) const
{
    std::vector<juce::RangedAudioParameter*> list;
    if (selectedBand == rules::allBands)
        for (int b = 0; b < numBands; ++b)
            list.push_back (bandParameter (b, kind));

    // The link spreads a turn only while both sides are in the same mode: a time in milliseconds
    // would mean nothing as a division's index.
    if (linked && kind < 2 && syncOn[0] == syncOn[1])
    {
        const int other = 1 - kind;
        if (selectedBand == rules::allBands)
            for (int b = 0; b < numBands; ++b)
                list.push_back (bandParameter (b, other));
        else
            list.push_back (bandParameter (selectedBand, other));
    }
    return list;
}

void ForklineAudioProcessorEditor::setParameter (juce::RangedAudioParameter* parameter, float normalisedValue)
{
    // An unchanged value is dropped here, so it causes neither a host notification nor a gesture.
    if (parameter == nullptr || parameter->getValue() == normalisedValue)
        return;
    // A parameter in this list already has an open gesture from beginGestures. A second begin and
    // end around each small movement would break one drag into many gestures.
    if (std::find (gestureParameters.begin(), gestureParameters.end(), parameter) != gestureParameters.end())
    {
        parameter->setValueNotifyingHost (normalisedValue);
        return;
    }
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalisedValue);
    parameter->endChangeGesture();
}

// Opens gestures for the parameters a drag will spread to. Any left open are closed first, so the
// list only holds those of the current drag.
void ForklineAudioProcessorEditor::beginGestures (int kind)
{
    endGestures();
    for (auto* parameter : parametersFor (kind))
    {
        parameter->beginChangeGesture();
        gestureParameters.push_back (parameter);
    }
}

// Ends the gestures through the stored pointers, not through a new call to parametersFor: the
// mode, link or selection may have changed since, and begin and end must meet on the same
// parameters. With nothing open it does nothing.
void ForklineAudioProcessorEditor::endGestures()
{
    for (auto* parameter : gestureParameters)
        parameter->endChangeGesture();
    gestureParameters.clear();
}

void ForklineAudioProcessorEditor::bandKnobChanged (LabelledKnob& knob, int kind)
{
    updateValueText (knob);
    if (kind < 2)
        updateSyncWarnings();

    // Only the user's own turns spread to other bands and the linked side;
    // attachment updates, averaging and automation stay where they are.
    if (! knob.slider.userAdjusting)
        return;
    const auto value = (float) knob.slider.getValue();
    const auto targets = parametersFor (kind);
    // The turn's gestures make it one undoable step, whatever it spreads to.
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    // The real value is what spreads, and each target normalises it with its own range, so 50 on
    // the knob aims at 50 on every target.
    for (auto* parameter : targets)
        setParameter (parameter, normalisedFor (*parameter, value));
}

//==============================================================================
void ForklineAudioProcessorEditor::selectBand (int band)
{
    // ALL BANDS passes through unclamped. Any other index is held to the existing bands: with
    // three bands, 7 becomes 2, and with none it becomes 0.
    if (band != rules::allBands)
        band = juce::jlimit (0, juce::jmax (0, numBands - 1), band);
    // The first call must go on even if the band is already the selected one, because the knobs
    // have not been attached yet.
    if (band == selectedBand && bandKnobsReady)
        return;

    endGestures();
    selectedBand = band;
    // The selection is kept in the state tree, and the nullptr means that no undo manager records
    // it.
    audioProcessor.parameters.state.setProperty (stateKeys::selectedBand, band, nullptr);
    attachBandKnobs();
    bandKnobsReady = true;
    bandSpectrum.setSelectedBand (band);
    bandSpectrum.repaint();
    repaint();
}

// Shows one LFO in the shaper. The index asked for is clamped and then mapped by the link rule, so
// the LFO selected can differ from the one requested.
void ForklineAudioProcessorEditor::selectLfo (int lfoIndex)
{
    const bool delaysLinked = audioProcessor.getSharedState().controls.delayLink.load();
    const int effective = lfoIndex < 0 ? 0 : rules::lfoForTarget (juce::jlimit (0, numLfos - 1, lfoIndex), delaysLinked);
    // A missing attachment marks the first call, which has to do the full setup even when the
    // index already matches.
    if (effective == selectedLfo && lfoSyncAttachment != nullptr)
        return;

    selectedLfo = effective;
    audioProcessor.parameters.state.setProperty (stateKeys::selectedLfo, effective, nullptr);

    lfoSyncAttachment.reset();
    lfoSyncAttachment = std::make_unique<juce::ParameterAttachment> (
        *lfoParameter (lfoSync), [this] (float v) { lfoModeChanged (v); }, nullptr);
    // This calls lfoModeChanged, which sets the switch and rebinds the LFO knobs. It is the step
    // that moves the knobs to the new LFO, so selectedLfo must already be set.
    lfoSyncAttachment->sendInitialUpdate();

    pencilButton.setToggleState (audioProcessor.getSharedState().controls.lfoShapes[(size_t) selectedLfo].drawn.load(), juce::dontSendNotification);
    shapeDisplay.showLfo (selectedLfo);
    repaint();
}

// Brings the button, the spectrum, the processor and the LFO selection to one link state. It
// copies no delay values; linkSwitched does that before calling it.
void ForklineAudioProcessorEditor::setLinked (bool on)
{
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    linked = on;
    linkButton.setOn (on, false);
    bandSpectrum.delayLink = on;
    audioProcessor.setDelayLink (on);
    // With the second LFO on show, the selection is mapped again under the new link state.
    // selectLfo reads the link from the shared state, not from the member, so the processor is
    // told first.
    if (selectedLfo == 1)
        selectLfo (1);
    repaint();
}

void ForklineAudioProcessorEditor::linkSwitched (bool on)
{
    // What is shown is what is heard from the moment LINK lights: the right
    // side takes the left's mode and every band's delay and division, in the
    // one step that the undo arrow takes back with the link.
    endGestures();
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    // Values are copied only on the change from off to on. The test needs the old value of linked,
    // so setLinked comes last.
    if (on && ! linked)
    {
        const auto copyLeftToRight = [this] (const juce::String& leftId, const juce::String& rightId)
        {
            auto* right = audioProcessor.parameters.getParameter (rightId);
            setParameter (right, normalisedFor (*right, realValueOf (*audioProcessor.parameters.getParameter (leftId))));
        };
        copyLeftToRight (ids::sync (0), ids::sync (1));
        // Runs over maxBands, not numBands, so bands that are hidden now already agree when the
        // band count is raised.
        for (int b = 0; b < maxBands; ++b)
        {
            copyLeftToRight (ids::bandValue (b, kindDelayL), ids::bandValue (b, kindDelayR));
            // Free values and divisions are both copied, whichever is in use, so the sides still
            // match after a later mode switch.
            copyLeftToRight (ids::bandDivision (b, 0), ids::bandDivision (b, 1));
        }
    }
    setLinked (on);
}

//==============================================================================
void ForklineAudioProcessorEditor::delayModeSwitched (int side, bool on)
{
    const float value = on ? 1.0f : 0.0f;
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    syncAttachments[(size_t) side]->setValueAsCompleteGesture (value);
    if (linked)
        syncAttachments[(size_t) (1 - side)]->setValueAsCompleteGesture (value);
}

void ForklineAudioProcessorEditor::delayModeChanged (int side, float value)
{
    // The flag comes before attachBandKnobs, since bandParameter uses it to choose between the
    // free value and the division.
    syncOn[(size_t) side] = value >= 0.5f;
    syncSwitches[(size_t) side].setOn (syncOn[(size_t) side]);
    endGestures();
    // Before the first selectBand there is nothing to rebind, and selectBand will attach with the
    // mode set here.
    if (bandKnobsReady)
        attachBandKnobs();
    updateSyncWarnings();
    bandSpectrum.repaint();
}

void ForklineAudioProcessorEditor::lfoModeChanged (float value)
{
    lfoSynced = value >= 0.5f;
    lfoSyncSwitch.setOn (lfoSynced);
    attachLfoKnobs();
}

void ForklineAudioProcessorEditor::attachLfoKnobs()
{
    // Only the rate knob changes its parameter with the mode: the division when synced, the free
    // rate otherwise.
    const std::array<std::pair<LabelledKnob*, int>, 5> pairs { { { &lfoRateKnob, lfoSynced ? lfoDiv : lfoRate },
                                                                 { &lfoOffsetKnob, lfoOffset },
                                                                 { &lfoJitterKnob, lfoJitter },
                                                                 { &lfoSmoothKnob, lfoSmooth },
                                                                 { &lfoAmountKnob, lfoAmount } } };
    for (auto& [knob, suffix] : pairs)
    {
        // The new attachment is built before the assignment destroys the old one, so without this
        // reset both would be bound to the slider for a moment.
        knob->attachment.reset();
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            audioProcessor.parameters, ids::lfo (selectedLfo, suffix), knob->slider);
        updateValueText (*knob);
    }
}

void ForklineAudioProcessorEditor::bandCountChanged (float value)
{
    // The parameter carries the index of a choice, not the number of bands; bandCountForIndex
    // translates it.
    const int index = juce::roundToInt (value);
    for (int j = 0; j < (int) bandCountButtons.size(); ++j)
        bandCountButtons[(size_t) j].setToggleState (j == index, juce::dontSendNotification);
    numBands = bandCountForIndex (index);

    // Solo bits of bands that no longer exist must not linger.
    const auto mask = audioProcessor.getSharedState().controls.bandSoloMask.load();
    // With three bands the kept bits are (1 << 3) - 1 = 7, so a mask of binary 11010 becomes
    // 00010.
    audioProcessor.getSharedState().controls.bandSoloMask.exchange (mask & ((1u << (unsigned) numBands) - 1u));

    // Needs the new numBands, as selectBand clamps against it. ALL BANDS stays selected, and its
    // mean is taken again below over the new count.
    if (selectedBand != rules::allBands && selectedBand >= numBands)
        selectBand (numBands - 1);
    refreshAllBandsKnobs();
    bandSpectrum.repaint();
    repaint();
}

void ForklineAudioProcessorEditor::resolutionChanged (float value)
{
    // Only lights the button that matches the parameter; the others are switched off without a
    // notification.
    const int index = juce::roundToInt (value);
    for (int j = 0; j < (int) fftSizeButtons.size(); ++j)
        fftSizeButtons[(size_t) j].setToggleState (j == index, juce::dontSendNotification);
}

void ForklineAudioProcessorEditor::updateSyncWarnings()
{
    const std::array<const LabelledKnob*, 2> knobs { &delayLKnob, &delayRKnob };
    const double bpm = audioProcessor.getSharedState().monitor.currentBpm.load();
    bool changed = false;
    for (int side = 0; side < 2; ++side)
    {
        // The slider is read as a division's index whatever the mode. In free mode it holds
        // milliseconds, so the clamp keeps the index valid, and the syncOn test below then
        // discards the result.
        const int division = juce::jlimit (0, numBandDivisions - 1, juce::roundToInt (knobs[(size_t) side]->slider.getValue()));
        const bool tooLong = syncOn[(size_t) side] && (float) divisionLengthMs (division, bpm) > rules::delayMs.max;
        changed = changed || tooLong != syncTooLong[(size_t) side];
        syncTooLong[(size_t) side] = tooLong;
    }
    // Paint draws the warnings from syncTooLong, so a repaint is asked for only when one of them
    // appears or goes away.
    if (changed)
        repaint();
}

//==============================================================================
void ForklineAudioProcessorEditor::updateHistoryButtons()
{
    const auto& history = audioProcessor.getEditHistory();
    for (auto [button, able] : { std::pair<juce::ShapeButton*, bool> { &undoButton, history.canUndo() },
                                 std::pair<juce::ShapeButton*, bool> { &redoButton, history.canRedo() } })
    {
        button->setEnabled (able);
        // A button with nothing to undo or redo is faded as well as disabled.
        button->setAlpha (able ? 1.0f : 0.3f);
    }
}

void ForklineAudioProcessorEditor::resetAll()
{
    endGestures();
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    for (auto* p : audioProcessor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            setParameter (ranged, ranged->getDefaultValue());
}

void ForklineAudioProcessorEditor::undoLast()
{
    // A turn still in progress is closed before the history moves, so its gestures do not stay
    // open across the change.
    endGestures();
    if (audioProcessor.getEditHistory().undo())
        historyApplied();
    // Refreshed even when nothing was undone, so the arrows match the history either way.
    updateHistoryButtons();
}

void ForklineAudioProcessorEditor::redoLast()
{
    endGestures();
    if (audioProcessor.getEditHistory().redo())
        historyApplied();
    updateHistoryButtons();
}

// Brings up to date what no attachment follows: the link, the pencil, the ALL BANDS means and the
// preset's name with its modified state.
void ForklineAudioProcessorEditor::historyApplied()
{
    // The link as the history left it; a step of its own finds nothing changed.
    setLinked (audioProcessor.getSharedState().controls.delayLink.load());
    pencilButton.setToggleState (audioProcessor.getSharedState().controls.lfoShapes[(size_t) selectedLfo].drawn.load(),
                                 juce::dontSendNotification);
    refreshAllBandsKnobs();
    refreshPresetChooser (true);
}

void ForklineAudioProcessorEditor::showPresetMenu()
{
    std::vector<PresetChooser::Program> programs;
    for (int i = 0; i < audioProcessor.getNumPrograms(); ++i)
        programs.push_back ({ audioProcessor.getProgramName (i), audioProcessor.getProgramDescription (i) });
    // The menu is asynchronous and its answer can come after the editor is closed, so the callback
    // holds a SafePointer and does nothing once the editor is gone.
    auto onChoose = [safe = juce::Component::SafePointer<ForklineAudioProcessorEditor> (this)] (int program)
    {
        if (safe != nullptr)
            safe->choosePreset (program);
    };
    // While a user preset is chosen, -1 is passed instead of the current program's index.
    presetChooser.createMenu (programs, audioProcessor.getProgramChoice().userPreset.isEmpty() ? audioProcessor.getCurrentProgram() : -1,
                              std::move (onChoose), userPresetMenu())
        .showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (presetChooser)
                            .withTargetScreenArea (presetChooser.menuTargetArea())
                            .withMinimumNumColumns (2));
}

void ForklineAudioProcessorEditor::choosePreset (int program)
{
    if (program < 0 || program >= audioProcessor.getNumPrograms())
        return;
    endGestures();
    // One step covers the program and the link it brings, so a single undo takes back both.
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());
    audioProcessor.setCurrentProgram (program);
    setLinked (audioProcessor.getSharedState().controls.delayLink.load());
    refreshPresetChooser (true);
}

void ForklineAudioProcessorEditor::refreshPresetChooser (bool checkModified)
{
    const int program = audioProcessor.getCurrentProgram();
    // The comparison with the program runs only when asked for or when the program has changed;
    // otherwise the last answer is shown again. shownProgram is updated afterwards, because the
    // test needs the previous one.
    if (checkModified || program != shownProgram)
        shownModified = audioProcessor.isProgramModified();
    shownProgram = program;
    presetChooser.show (audioProcessor.getChosenProgramName(), shownModified);
    compareButtons.setShown (forkline::soundSlots::shown (audioProcessor));
}

bool ForklineAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto command = juce::ModifierKeys::commandModifier;
    // KeyPress compares the modifiers too, so adding shift does not match here and falls through
    // to redo. The command modifier is Cmd on macOS and Ctrl elsewhere.
    if (key == juce::KeyPress ('z', command, 0))
    {
        undoLast();
        return true;
    }
    if (key == juce::KeyPress ('z', command | juce::ModifierKeys::shiftModifier, 0) || key == juce::KeyPress ('y', command, 0))
    {
        redoLast();
        return true;
    }
    // False lets the key travel on to other handlers; the shortcuts above return true even when
    // the history had nothing to give.
    return false;
}

// Draws new delays and feedback for every existing band, whichever is selected, as one undoable
// step.
void ForklineAudioProcessorEditor::randomise()
{
    endGestures();
    const EditHistory::ScopedStep step (audioProcessor.getEditHistory());

    const int longest = largestRandomDivision (audioProcessor.getSharedState().monitor.currentBpm.load());
    if (numBands <= 0)
        return;

    // The draw order is fixed (left, right unless it follows the left, then
    // feedback, band by band) so that a seeded generator gives the same result.
    const auto draw = [this, longest] (int side)
    {
        // nextInt excludes its bound, so the + 1 makes the longest division possible: a longest of
        // 5 gives 0 to 5. In free mode the draw is a time from 0 up to, but not including, the
        // limit.
        return syncOn[(size_t) side] ? (float) random.nextInt (longest + 1) : random.nextFloat() * randomDelayLimitMs;
    };
    for (int b = 0; b < numBands; ++b)
    {
        const float leftValue = draw (0);
        // A right side that follows the left takes no draw of its own, so a band uses two random
        // numbers instead of three. When the modes differ, the link does not apply and the right
        // is drawn separately.
        const float rightValue = (linked && syncOn[0] == syncOn[1]) ? leftValue : draw (1);
        for (auto [kind, value] : { std::pair<int, float> { 0, leftValue }, std::pair<int, float> { 1, rightValue } })
        {
            auto* parameter = bandParameter (b, kind);
            setParameter (parameter, normalisedFor (*parameter, value));
        }
        auto* feedback = bandParameter (b, kindFeedback);
        setParameter (feedback, normalisedFor (*feedback, random.nextFloat() * randomFeedbackLimitPercent));
    }
}
