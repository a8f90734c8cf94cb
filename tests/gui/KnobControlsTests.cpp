/*
 * Checks a labelled rotary knob and a segmented switch by sending them synthetic mouse events. The
 * knob tests share a fixture that ties the slider to a processor parameter, so a value can change
 * from the mouse or from the host, and its callbacks record which of the two the slider reported.
 * The switch tests build a fresh switch for each case, release the mouse at chosen points and
 * compare the state with the callbacks received. Some also render the switch and sample pixels to
 * see which segment is filled.
 */
#include "GuiTestSupport.h"
#include "ProcessorHarness.h"
#include "components/Palette.h"
#include "editor/KnobControls.h"

using namespace forkline::test;

namespace
{
// A knob set up as the editor does, attached to "mix", with a log of what its
// callbacks saw.
struct KnobFixture
{
    // Members are destroyed in reverse order, so the knob and its attachment go before the harness
    // that owns the parameters, and the look and feel goes last.
    ScopedDefaultLookAndFeel lookAndFeel;
    Harness harness;
    juce::Component owner;
    LabelledKnob knob;
    std::vector<juce::String> log;
    std::vector<bool> adjustingAtChange;

    KnobFixture()
    {
        owner.setBounds (0, 0, 200, 200);
        setupKnob (owner, knob, "MIX", [] (double v) { return juce::String (juce::roundToInt (v)) + " %"; });
        // The attachment copies the parameter's value to the slider as it is built. The recording
        // handler is installed afterwards, so that first update is not logged.
        knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            harness.processor->parameters, forkline::ids::mix, knob.slider);
        // Mouse positions in the tests are relative to the slider, so { 35, 35 } is its centre
        // despite the offset of 10.
        knob.slider.setBounds (10, 10, 70, 70);
        knob.slider.onValueChange = [this]
        {
            updateValueText (knob);
            // The flag is sampled inside the callback because it is false again once the gesture
            // ends.
            adjustingAtChange.push_back (knob.slider.userAdjusting);
        };
        // The text shows whether the flag was already set when onPress ran; the tests expect it
        // not to be.
        knob.slider.onPress = [this] { log.push_back (knob.slider.userAdjusting ? "press (adjusting)" : "press"); };
        knob.slider.onDragStart = [this] { log.push_back ("drag start"); };
        knob.slider.onDragEnd = [this] { log.push_back ("drag end"); };
    }
};
} // namespace

TEST (KnobSlider, PressCallsOnPressFirstThenTheSlider)
{
    KnobFixture f;
    Mouse mouse (f.knob.slider);
    mouse.press ({ 35, 35 });
    EXPECT_TRUE (f.knob.slider.userAdjusting);
    mouse.release ({ 35, 35 });
    mouse.press ({ 35, 35 });
    mouse.release ({ 35, 35 });
    // The second round also shows that the first release cleared the flag: had it stayed set, the
    // fourth entry would be "press (adjusting)".
    const std::vector<juce::String> expected { "press", "drag start", "drag end", "press", "drag start", "drag end" };
    EXPECT_EQ (f.log, expected);
    EXPECT_FALSE (f.knob.slider.userAdjusting) << "false after a release without any change";
}

TEST (KnobSlider, UserAdjustingIsTrueOnlyForTheUsersChanges)
{
    KnobFixture f;
    Mouse mouse (f.knob.slider);
    auto* mix = f.harness.processor->parameters.getParameter (forkline::ids::mix);

    // Starting at 50 leaves room to drag upwards. This host change may be logged too, so the log
    // is cleared before the gesture.
    mix->setValueNotifyingHost (mix->convertTo0to1 (50.0f));
    f.adjustingAtChange.clear();
    mouse.press ({ 35, 60 });
    // y grows downwards, so going from 60 to 20 is an upward drag of 40 pixels.
    mouse.drag ({ 35, 20 });
    EXPECT_GT (f.knob.slider.getValue(), 50.0) << "an upward drag raises the value";
    mouse.release ({ 35, 20 });
    // Without this check, the loop below would pass on an empty log.
    ASSERT_FALSE (f.adjustingAtChange.empty());
    for (bool adjusting : f.adjustingAtChange)
        EXPECT_TRUE (adjusting) << "changes during the drag";
    EXPECT_FALSE (f.knob.slider.userAdjusting);

    // The host moves the parameter: the label follows, not marked as the user's.
    f.adjustingAtChange.clear();
    // The checks that follow run no message loop, so the attachment has to update the slider
    // before this call returns.
    mix->setValueNotifyingHost (mix->convertTo0to1 (25.0f));
    EXPECT_EQ (f.knob.valueLabel.getText(), "25 %");
    ASSERT_EQ (f.adjustingAtChange.size(), 1u);
    EXPECT_FALSE (f.adjustingAtChange[0]);

    // A negative expectedValue means that the value only has to change, since the size of a wheel
    // step is not fixed here.
    struct Row { const char* name; std::function<void()> action; double expectedValue; };
    // The knob stands at 25 here, so returning to 40 is a real change that reaches the log. The
    // wheel row then starts from 40.
    f.knob.slider.setDoubleClickReturnValue (true, 40.0);
    const std::vector<Row> rows {
        { "double-click returns to its value", [&] { mouse.doubleClick ({ 35, 35 }); }, 40.0 },
        { "wheel step", [&] { mouse.wheel ({ 35, 35 }, 0.5f); }, -1.0 },
    };
    for (const auto& row : rows)
    {
        f.adjustingAtChange.clear();
        const auto before = f.knob.slider.getValue();
        row.action();
        if (row.expectedValue >= 0.0)
        {
            EXPECT_DOUBLE_EQ (f.knob.slider.getValue(), row.expectedValue) << row.name;
        }
        else
        {
            EXPECT_NE (f.knob.slider.getValue(), before) << row.name;
        }
        ASSERT_FALSE (f.adjustingAtChange.empty()) << row.name;
        // A double-click includes two presses and releases, so the last logged change is the one
        // that counts.
        EXPECT_TRUE (f.adjustingAtChange.back()) << row.name;
        EXPECT_FALSE (f.knob.slider.userAdjusting) << row.name;
    }

    // A disabled knob ignores the double-click.
    mix->setValueNotifyingHost (mix->convertTo0to1 (70.0f));
    f.knob.slider.setEnabled (false);
    // Called directly because Mouse::doubleClick would send presses and releases first. The knob
    // holds 70, so a return to 40 would show.
    f.knob.slider.mouseDoubleClick (mouse.event ({ 35, 35 }, {}, 2));
    EXPECT_DOUBLE_EQ (f.knob.slider.getValue(), 70.0);
    EXPECT_FALSE (f.knob.slider.userAdjusting);
}

TEST (KnobSetup, LabelsAndSliderAreConfigured)
{
    KnobFixture f;
    EXPECT_EQ (f.knob.slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (f.knob.slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (f.knob.captionLabel.getText(), "MIX");
    EXPECT_EQ (f.knob.captionLabel.findColour (juce::Label::textColourId), Palette::ink);
    EXPECT_FLOAT_EQ (f.knob.captionLabel.getFont().getHeight(), 15.0f);
    EXPECT_TRUE (f.knob.captionLabel.getFont().isBold());
    // The colour is ARGB: alpha 0xB2 is 178 of 255, about 70 percent opaque.
    EXPECT_EQ (f.knob.valueLabel.findColour (juce::Label::textColourId).getARGB(), 0xB21A1A1Au);
    EXPECT_FLOAT_EQ (f.knob.valueLabel.getFont().getHeight(), 13.0f);
    for (auto* c : { (juce::Component*) &f.knob.slider, (juce::Component*) &f.knob.captionLabel, (juce::Component*) &f.knob.valueLabel })
    {
        EXPECT_EQ (c->getParentComponent(), &f.owner);
        EXPECT_TRUE (c->isVisible());
    }
    // Both start as true, so the check passes only if the label turned off clicks for itself and
    // its children.
    bool self = true, children = true;
    f.knob.valueLabel.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

TEST (SegmentSwitch, ReleaseOverTheOtherHalfSwitches)
{
    struct Row { const char* name; bool startOn; bool enabled; juce::Point<float> release; bool endOn; int calls; };
    // The halves meet at x = 29. The rows expect the bounds test to use the rounded position, so
    // 57.4 becomes 57 and is inside while 57.5 becomes 58 and is outside. The choice of half uses
    // the unrounded x, as 28.9 still counts as left.
    const std::vector<Row> rows {
        { "left of the middle stays off", false, true, { 28.9f, 7.0f }, false, 0 },
        { "the middle turns on", false, true, { 29.0f, 7.0f }, true, 1 },
        { "last pixel turns on", false, true, { 57.4f, 7.0f }, true, 1 },
        { "rounds to outside", false, true, { 57.5f, 7.0f }, false, 0 },
        { "selected half changes nothing", true, true, { 40.0f, 7.0f }, true, 0 },
        { "left half turns off", true, true, { 3.0f, 7.0f }, false, 1 },
        { "outside right", false, true, { 58.0f, 7.0f }, false, 0 },
        { "outside below", false, true, { 40.0f, 14.0f }, false, 0 },
        { "outside left", true, true, { -1.0f, 7.0f }, true, 0 },
        { "disabled", false, false, { 40.0f, 7.0f }, false, 0 },
    };
    for (const auto& row : rows)
    {
        SegmentSwitch sw ("ms", "RATE");
        sw.setBounds (0, 0, 58, 14);
        sw.setOn (row.startOn);
        sw.setEnabled (row.enabled);
        std::vector<bool> calls;
        sw.onChange = [&] (bool on) { calls.push_back (on); };
        Mouse mouse (sw);
        // Each press lands in the left half, so a switch to the right can only come from where the
        // release happens.
        mouse.press ({ 20.0f, 7.0f });
        EXPECT_EQ (sw.isOn(), row.startOn) << row.name << ": the press does nothing";
        mouse.release (row.release);
        EXPECT_EQ (sw.isOn(), row.endOn) << row.name;
        // This stops the test on a wrong count, so calls[0] below is read only when it exists.
        ASSERT_EQ ((int) calls.size(), row.calls) << row.name;
        if (row.calls == 1)
        {
            EXPECT_EQ (calls[0], row.endOn) << row.name;
        }
    }
}

TEST (SegmentSwitch, SetOnRepaintsWithoutCallback)
{
    SegmentSwitch sw ("ms", "RATE");
    sw.setBounds (0, 0, 58, 14);
    int calls = 0;
    sw.onChange = [&] (bool) { ++calls; };
    EXPECT_NEAR (sw.textFont().getHeight(), 8.06f, 1.0e-4f);

    ScopedDefaultLookAndFeel lookAndFeel;
    const auto off = render (sw);
    sw.setOn (true);
    EXPECT_TRUE (sw.isOn());
    EXPECT_EQ (calls, 0);
    const auto on = render (sw);
    saveArtefact (off, "segment-switch-off");
    saveArtefact (on, "segment-switch-on");

    // The selected half is filled plum and the other is not filled.
    EXPECT_TRUE (colourNear (pixel (off, 6, 7), Palette::plum));
    // The image starts out transparent, so low alpha means nothing was filled here. x = 51 mirrors
    // x = 6 in a width of 58.
    EXPECT_LT (pixel (off, 51, 7).getAlpha(), 0x20);
    EXPECT_TRUE (colourNear (pixel (on, 51, 7), Palette::plum));
    EXPECT_LT (pixel (on, 6, 7).getAlpha(), 0x20);
    // White text only in the selected half.
    EXPECT_FALSE (boundsOfColour (off, juce::Colours::white, { 0, 0, 29, 14 }, 60).isEmpty());
    // The tolerance of 60 lets softened glyph edges count as white, and the area starts at 30 to
    // skip the column at the boundary.
    EXPECT_TRUE (boundsOfColour (off, juce::Colours::white, { 30, 0, 28, 14 }, 60).isEmpty());
    EXPECT_FALSE (boundsOfColour (on, juce::Colours::white, { 30, 0, 28, 14 }, 60).isEmpty());
}

TEST (SegmentSwitch, ThreeSegmentsLightTheOneReleasedOverAndOnlyThatOne)
{
    // 90 wide: segments of 30, boundaries at 30 and 60.
    struct Row { const char* name; int start; float releaseX; int end; int calls; };
    // A boundary belongs to the segment on its right: 59.9 is still in segment 1, and 60.0 is in
    // segment 2.
    const std::vector<Row> rows {
        { "first to second", 0, 30.0f, 1, 1 },
        { "just left of the second boundary", 0, 59.9f, 1, 1 },
        { "first to third", 0, 60.0f, 2, 1 },
        { "third to first", 2, 0.5f, 0, 1 },
        { "the lit one changes nothing", 1, 45.0f, 1, 0 },
        { "outside right", 0, 90.5f, 0, 0 },
    };
    ScopedDefaultLookAndFeel lookAndFeel;
    for (const auto& row : rows)
    {
        SegmentSwitch sw (juce::StringArray { "Hold", "Onsets", "Tempo" });
        sw.setBounds (0, 0, 90, 18);
        sw.setIndex (row.start);
        std::vector<int> chosen;
        sw.onChoose = [&] (int i) { chosen.push_back (i); };
        // Press and release share one point here, so a single click has to be enough to choose a
        // segment.
        Mouse (sw).click ({ row.releaseX, 9.0f });
        EXPECT_EQ (sw.getIndex(), row.end) << row.name;
        ASSERT_EQ ((int) chosen.size(), row.calls) << row.name;
        if (row.calls == 1)
        {
            EXPECT_EQ (chosen[0], row.end) << row.name;
        }

        // Only the lit segment is filled (sampled left of its text, clear of the rounded ends).
        const auto image = render (sw);
        // The samples are at x = 4, 34 and 64. Comparing with i == row.end checks both that the
        // lit segment is plum and that the other two are not.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (colourNear (pixel (image, 30 * i + 4, 3), Palette::plum), i == row.end) << row.name << ", segment " << i;
    }
}
