// The TIME panel's second page, PLAY: Freeze with its mode, rate and fade;
// Shift and Spray; Zero Latency, Duck, Duck Release and Ping-Pong. Every
// control is tied to its parameter for good; the header's page captions
// choose which page's controls show.
#include "editor/PluginEditor.h"
#include "engine/ProductRules.h"
#include <cstdlib>

using namespace forkline;

namespace
{
// The PLAY page's rows: four columns of 125 units, knobs a little smaller than the TIME page's.
constexpr int playColumnWidth = 125, playKnobSize = 64;
// The dimmed look of the Freeze rate outside Tempo.
constexpr float dimmedAlpha = 0.35f;

juce::Font playCaptionFont()
{
    return juce::Font (13.0f, juce::Font::bold).withExtraKerningFactor (0.08f);
}
} // namespace

juce::String ForklineAudioProcessorEditor::formatSemitones (double value)
{
    // Rounded before the sign is chosen, so that -0.004 reads "0 st" and not a signed zero.
    const auto hundredths = juce::roundToInt (value * 100.0);
    if (hundredths == 0)
        return "0 st";
    const auto sign = hundredths > 0 ? juce::String ("+") : juce::String ("-");
    const auto magnitude = std::abs (hundredths);
    // 1.5 becomes 150 hundredths and reads "+1.50 st"; -12 becomes -1200, a whole number of
    // semitones, and reads "-12 st".
    const auto number = magnitude % 100 == 0 ? juce::String (magnitude / 100) : juce::String ((double) magnitude / 100.0, 2);
    return sign + number + " st";
}

// Together with playPageComponents() this decides what showTimePage() shows and hides. A control
// left out of both lists keeps its visibility when the page changes.
std::vector<juce::Component*> ForklineAudioProcessorEditor::timePageComponents()
{
    std::vector<juce::Component*> list { &linkButton, &syncSwitches[0], &syncSwitches[1] };
    // The casts give the slider and the labels one common pointer type, which the braced list
    // needs.
    for (auto* knob : { &delayLKnob, &delayRKnob, &feedbackKnob, &mixKnob, &lowCutKnob, &highCutKnob })
        for (juce::Component* c : { (juce::Component*) &knob->slider, (juce::Component*) &knob->captionLabel, (juce::Component*) &knob->valueLabel })
            list.push_back (c);
    return list;
}

std::vector<juce::Component*> ForklineAudioProcessorEditor::playPageComponents()
{
    std::vector<juce::Component*> list { &freezeButton, &freezeModeSwitch, &freezeModeCaption, &zeroLatencyButton, &pingPongButton };
    for (auto* knob : { &freezeRateKnob, &freezeFadeKnob, &shiftKnob, &sprayKnob, &duckKnob, &duckReleaseKnob })
        for (juce::Component* c : { (juce::Component*) &knob->slider, (juce::Component*) &knob->captionLabel, (juce::Component*) &knob->valueLabel })
            list.push_back (c);
    return list;
}

void ForklineAudioProcessorEditor::setupPlayPage()
{
    timePageTabs.onChange = [this] (int page) { showTimePage (page); };
    addAndMakeVisible (timePageTabs);

    // Ties a button to a parameter in both directions. The callbacks keep references to the button
    // and to the attachment pointer passed in, so both have to be members that live as long as the
    // editor, not locals.
    const auto switchFor = [this] (PillToggleButton& button, const juce::String& id, std::unique_ptr<juce::ParameterAttachment>& attachment)
    {
        button.easing.onStart = [this] { wakeTicks (true); };
        button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (button);
        attachment = std::make_unique<juce::ParameterAttachment> (
            *audioProcessor.parameters.getParameter (id), [&button] (float value) { button.setOn (value >= 0.5f, false); }, nullptr);
        // A click is sent as one complete gesture, so a host sees its beginning, value and end
        // together.
        button.onToggle = [&attachment] (bool on) { attachment->setValueAsCompleteGesture (on ? 1.0f : 0.0f); };
        // Brings the button to the parameter's present value; otherwise it would wait for the next
        // change.
        attachment->sendInitialUpdate();
    };
    switchFor (freezeButton, ids::freeze, freezeAttachment);
    switchFor (zeroLatencyButton, ids::zeroLatency, zeroLatencyAttachment);
    switchFor (pingPongButton, ids::pingPong, pingPongAttachment);
    freezeButton.setPillSize (112.0f, 32.0f, 13.0f);
    for (auto* button : { &zeroLatencyButton, &pingPongButton })
        button->setPillSize (110.0f, 26.0f, 11.0f);

    addAndMakeVisible (freezeModeSwitch);
    // A click on the switch sets the parameter, and the parameter's change comes back through
    // freezeModeChanged(). Host automation takes that same way, so the switch and the dimming
    // follow both.
    freezeModeAttachment = std::make_unique<juce::ParameterAttachment> (
        *audioProcessor.parameters.getParameter (ids::freezeMode), [this] (float value) { freezeModeChanged (value); }, nullptr);
    freezeModeSwitch.onChoose = [this] (int mode) { freezeModeAttachment->setValueAsCompleteGesture ((float) mode); };
    freezeModeCaption.setText ("MODE", juce::dontSendNotification);
    freezeModeCaption.setJustificationType (juce::Justification::centred);
    freezeModeCaption.setColour (juce::Label::textColourId, Palette::ink);
    freezeModeCaption.setFont (playCaptionFont());
    freezeModeCaption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (freezeModeCaption);

    ::setupKnob (*this, freezeRateKnob, "RATE", [] (double v) { return formatLfoRate (v, true); });
    ::setupKnob (*this, freezeFadeKnob, "FADE", [] (double v) { return formatDelay (v, false); });
    ::setupKnob (*this, shiftKnob, "SHIFT", [] (double v) { return formatSemitones (v); });
    ::setupKnob (*this, sprayKnob, "SPRAY", [] (double v) { return formatDelay (v, false); });
    ::setupKnob (*this, duckKnob, "DUCK", [] (double v) { return formatPercent (v); });
    ::setupKnob (*this, duckReleaseKnob, "DUCK RELEASE", [] (double v) { return formatDelay (v, false); });
    const std::array<std::pair<LabelledKnob*, juce::String>, 6> knobs { { { &freezeRateKnob, ids::freezeDiv },
                                                                        { &freezeFadeKnob, ids::freezeFade },
                                                                        { &shiftKnob, ids::shift },
                                                                        { &sprayKnob, ids::spray },
                                                                        { &duckKnob, ids::duck },
                                                                        { &duckReleaseKnob, ids::duckRelease } } };
    // The attachment gives each slider its parameter's range and value, so it is made once
    // setupKnob() has prepared the knob. The smaller caption font replaces the one set there.
    for (auto& [knob, id] : knobs)
    {
        knob->captionLabel.setFont (playCaptionFont());
        knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (audioProcessor.parameters, id, knob->slider);
        // Filled by hand, because an initial value equal to the one the slider already has sends
        // no change.
        updateValueText (*knob);
    }

    // Runs freezeModeChanged() once with the stored mode, which lights the right segment and sets
    // the look of the rate knob.
    freezeModeAttachment->sendInitialUpdate();
    // Hidden here because showTimePage() returns early for the page already shown and would not
    // hide them when the editor opens on TIME.
    for (auto* c : playPageComponents())
        c->setVisible (false);
}

void ForklineAudioProcessorEditor::layOutPlayPage()
{
    // The header: the page captions where the panel's title stands.
    timePageTabs.setBounds (timePanel.getX() + 14, timePanel.getY(), timePageTabs.preferredWidth(), 30);

    // Three rows on the TIME page's rows: Freeze, then Shift and Spray under
    // the TIME page's two columns, then the live controls.
    const auto content = timePanel.withTrimmedLeft (10).withTrimmedRight (10).withTrimmedTop (30);
    const int left = content.getX();
    // A knob with its two labels is 98 high, so 34 units stay free below the first row and 14
    // below the second.
    const int row0 = content.getY(), row1 = row0 + 132, row2 = row1 + 112;
    // Only the horizontal place counts, so the height is 0. Column 2 starts 250 right of the left
    // edge, and its centre is at 312, as half of 125 is cut to 62.
    const auto column = [left] (int i) { return juce::Rectangle<int> (left + i * playColumnWidth, 0, playColumnWidth, 0); };
    // Measured from the row's top, the knob takes 0 to 64, the caption 66 to 82 and the value 82
    // to 98.
    const auto placeKnob = [] (LabelledKnob& knob, int centreX, int top, int width)
    {
        knob.slider.setBounds (centreX - playKnobSize / 2, top, playKnobSize, playKnobSize);
        knob.captionLabel.setBounds (centreX - width / 2, top + playKnobSize + 2, width, 16);
        knob.valueLabel.setBounds (centreX - width / 2, top + playKnobSize + 18, width, 16);
    };
    // The outer buttons are 36 high and start 18 above this line, so their middle is level with
    // the middle of the knobs.
    const int knobCentreOffset = playKnobSize / 2;

    // Freeze: the button above its mode in the left half, the rate and the fade right of them.
    const int leftHalfCentre = left + playColumnWidth;
    freezeButton.setBounds (leftHalfCentre - 70, row0, 140, 40);
    // Ends 64 below the row's top, level with the lower edge of the knobs, so that MODE under it
    // stands on one line with RATE and FADE.
    freezeModeSwitch.setBounds (leftHalfCentre - 93, row0 + 44, 186, 20);
    freezeModeCaption.setBounds (leftHalfCentre - 90, row0 + playKnobSize + 2, 180, 16);
    placeKnob (freezeRateKnob, column (2).getCentreX(), row0, playColumnWidth);
    placeKnob (freezeFadeKnob, column (3).getCentreX(), row0, playColumnWidth);

    // Shift and Spray on the centres of the TIME page's columns.
    const int halfWidth = content.getWidth() / 2;
    // The centres lie at a quarter and three quarters of the content's width, and so do not depend
    // on the four columns.
    placeKnob (shiftKnob, left + halfWidth / 2, row1, playColumnWidth);
    placeKnob (sprayKnob, left + halfWidth + halfWidth / 2, row1, playColumnWidth);

    // The live controls: the two switches outside, the two knobs between them.
    zeroLatencyButton.setBounds (column (0).getX(), row2 + knobCentreOffset - 18, playColumnWidth, 36);
    placeKnob (duckKnob, column (1).getCentreX(), row2, playColumnWidth);
    placeKnob (duckReleaseKnob, column (2).getCentreX(), row2, playColumnWidth);
    pingPongButton.setBounds (column (3).getX(), row2 + knobCentreOffset - 18, playColumnWidth, 36);

    // The dividers fall into the free space between the rows: 20 below the labels of the first row
    // and 6 below those of the second.
    playDividerY = { row1 - 14, row2 - 8 };
}

void ForklineAudioProcessorEditor::showTimePage (int page)
{
    page = juce::jlimit ((int) timePageTime, (int) timePagePlay, page);
    // Set before the early return, so that the lit caption agrees with the page even when nothing
    // else changes. setPage() does not call onChange, so a click on a caption does not come round
    // again.
    timePageTabs.setPage (page);
    if (page == timePage)
        return;
    // Done while the old page is still visible, so that no control is hidden with its gesture
    // open.
    endGestures();
    timePage = page;
    for (auto* c : timePageComponents())
        c->setVisible (page == timePageTime);
    for (auto* c : playPageComponents())
        c->setVisible (page == timePagePlay);
    // The panel is kept in unscaled units and has to be scaled to the component's own: at a scale
    // of 1.5, an edge at 100 is repainted at 150. The extra 2 cover soft edges.
    repaint (timePanel.toFloat().transformedBy (juce::AffineTransform::scale (uiScale)).getSmallestIntegerContainer().expanded (2));
}

void ForklineAudioProcessorEditor::freezeModeChanged (float value)
{
    // Kept here and not in the switch's onChoose, so that it also follows changes that do not come
    // from a click.
    freezeMode = choiceIndex (value, numFreezeModes);
    freezeModeSwitch.setIndex (freezeMode);
    // The rate counts only in Tempo: dimmed otherwise, still there to set beforehand.
    const float alpha = freezeMode == freezeTempo ? 1.0f : dimmedAlpha;
    for (juce::Component* c : { (juce::Component*) &freezeRateKnob.slider, (juce::Component*) &freezeRateKnob.captionLabel,
                                (juce::Component*) &freezeRateKnob.valueLabel })
        c->setAlpha (alpha);
}

bool ForklineAudioProcessorEditor::refreshPlayPage()
{
    const bool wasLit = freezeButton.isLit();
    // Being lit follows the processor's frozen flag, while being on follows the parameter, so the
    // two can differ.
    freezeButton.setLit (audioProcessor.getSharedState().monitor.frozen.load());
    // True only if the light changed, which tells the caller whether this refresh made a
    // difference.
    return freezeButton.isLit() != wasLit;
}
