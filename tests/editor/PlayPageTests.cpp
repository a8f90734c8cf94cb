// The TIME panel's second page, PLAY: the page switch, its controls and
// their parameters, RANDOM and RESET with them, and what the editor shows of
// the frozen sound and of the bands held to the FFT length.
#include "EditorFixture.h"
#include "EditorProbe.h"
#include "../gui/GuiTestSupport.h"

using namespace forkline;
using namespace forkline::test;
using Editor = ForklineAudioProcessorEditor;

namespace
{
// Draws the whole editor at scale 1, so one image pixel is one editor unit and pixel counts or
// areas taken in editor coordinates apply to the image directly.
juce::Image snapshot (ForklineAudioProcessorEditor& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

// Pixels that differ between two images of one size, inside (or outside) an area.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, bool inside)
{
    // The loops run over the size of the first image, so both images must come from the same
    // editor size.
    int n = 0;
    // Comparing `contains` with `inside` picks the side of the area to count: with true the pixels
    // within it, with false those beyond it. Passing the full bounds and true compares the whole
    // image.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (area.contains (x, y) == inside && a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

// Turns a rectangle in design units into window pixels. It rounds outwards and adds 2 pixels on
// each side, so a soft edge drawn on the border counts as inside. For example x from 11 to 32 at
// scale 1.5 is 16.5 to 48, rounded to 16 to 48, then widened to 14 to 50.
juce::Rectangle<int> inWindow (juce::Rectangle<int> design, float scale)
{
    return (design.toFloat() * scale).getSmallestIntegerContainer().expanded (2);
}

// The point is in the component's own coordinates, not the editor's. The overload below aims at
// the middle of the component.
void click (juce::Component& c, juce::Point<float> at) { Mouse (c).click (at); }
void click (juce::Component& c) { click (c, c.getLocalBounds().getCentre().toFloat()); }

// Where a click lights a segment of a switch.
juce::Point<float> segmentCentre (const SegmentSwitch& sw, int segment)
{
    // The segments share the width equally and count from 0. A switch 90 wide with three segments
    // has 30 for each, so segment 1 is clicked at x = 30 * 1.5 = 45.
    const float w = (float) sw.getWidth() / (float) sw.getNumSegments();
    return { w * ((float) segment + 0.5f), (float) sw.getHeight() / 2.0f };
}

// The parameters that the RANDOM and RESET tests walk through. An id added here is covered by the
// RANDOM test at once, while the RESET test stops until it has a row for it too.
const std::vector<juce::String>& playParameterIds()
{
    // Static, so the list is built on the first call and the returned reference stays valid
    // between tests.
    static const std::vector<juce::String> list { ids::freeze, ids::freezeMode, ids::freezeDiv, ids::freezeFade, ids::shift,
                                                  ids::spray, ids::zeroLatency, ids::duck, ids::duckRelease, ids::pingPong };
    return list;
}
} // namespace

// Walks one editor through clicks and arrow keys and checks after each step that the editor, the
// tabs and the visibility of both pages' controls agree on the page.
TEST (PlayPage, TheHeaderSwitchShowsOnePagesControls)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    auto& tabs = probe.timePageTabs;
    // Gives the middle of a caption: 0 is TIME and 1 is PLAY.
    const auto caption = [&tabs] (int i) { return tabs.captionArea (i).getCentre().toFloat(); };

    struct Row
    {
        const char* name;
        std::function<void()> act;
        int expectedPage;
    };
    // The rows share one editor and each starts on the page the row before left, so their order
    // matters. The second click on PLAY must not toggle back, the second right arrow must not wrap
    // round to TIME, and the last click, 40 to the right of the tabs, must leave the page on TIME.
    const std::vector<Row> rows {
        { "the editor opens on TIME", [] {}, Editor::timePageTime },
        { "a click on PLAY", [&] { click (tabs, caption (1)); }, Editor::timePagePlay },
        { "a click on PLAY again", [&] { click (tabs, caption (1)); }, Editor::timePagePlay },
        { "a click on TIME", [&] { click (tabs, caption (0)); }, Editor::timePageTime },
        { "the right arrow", [&] { tabs.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)); }, Editor::timePagePlay },
        { "the right arrow on the last page", [&] { tabs.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)); }, Editor::timePagePlay },
        { "the left arrow", [&] { tabs.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)); }, Editor::timePageTime },
        { "a click beside the captions", [&] { click (tabs, { (float) tabs.getWidth() + 40.0f, caption (1).y }); }, Editor::timePageTime },
    };
    for (const auto& row : rows)
    {
        row.act();
        EXPECT_EQ (probe.timePage, row.expectedPage) << row.name;
        EXPECT_EQ (tabs.getPage(), row.expectedPage) << row.name;
        // One flag drives both lists: what must be visible on one page must be hidden on the
        // other, so a control left showing on both pages fails.
        const bool onTime = row.expectedPage == Editor::timePageTime;
        for (auto* c : probe.timePageComponents())
            EXPECT_EQ (c->isVisible(), onTime) << row.name << ": " << c->getTitle() << " " << c->getName();
        for (auto* c : probe.playPageComponents())
            EXPECT_EQ (c->isVisible(), ! onTime) << row.name << ": " << c->getTitle() << " " << c->getName();
        // The tabs must stay visible on both pages, or there would be no way back from PLAY by
        // mouse.
        EXPECT_TRUE (tabs.isVisible()) << row.name;
    }
}

// Takes three pictures at each width, TIME, PLAY and TIME again, and compares them pixel by pixel.
// A leftover of the PLAY page or a ring that is not drawn again shows up as a difference between
// the first and the third.
TEST (PlayPage, SwitchingPagesRepaintsOnlyThePanelAndGivesTheTimePageBackPixelForPixel)
{
    EditorFixture f;
    f.set (ids::lfo (0, lfoAmount), 50.0f); // a ring on L DELAY, drawn only on the TIME page
    // A non-zero LFO output is written straight into the shared monitor, so the value does not
    // depend on any audio being run. It stays the same for all the pictures, which the exact
    // comparison needs.
    f.processor->getSharedState().monitor.lfoOutputs[0].store (0.4f);
    auto& editor = f.open();
    const EditorProbe probe (editor);
    for (const int width : { Editor::minWidth, Editor::designWidth, Editor::maxWidth })
    {
        // The height follows from the width in the design's proportions, in whole pixels.
        editor.setSize (width, width * Editor::designHeight / Editor::designWidth);
        probe.showTimePage (Editor::timePageTime);
        const auto time = snapshot (editor);
        probe.showTimePage (Editor::timePagePlay);
        const auto play = snapshot (editor);
        probe.showTimePage (Editor::timePageTime);
        const auto timeAgain = snapshot (editor);

        // Worked out inside the loop, after the resize, because the panel is kept in design units
        // and the scale belongs to the current width.
        const auto panel = inWindow (probe.timePanel, probe.uiScale);
        EXPECT_EQ (differingPixels (time, timeAgain, editor.getLocalBounds(), true), 0) << "width " << width;
        EXPECT_EQ (differingPixels (time, play, panel, false), 0) << "width " << width << ": beyond the TIME panel";
        // Without this check the two above would also pass if the page switch drew nothing new.
        // The threshold of 1000 pixels asks for a real change of content rather than a few edge
        // pixels.
        EXPECT_GT (differingPixels (time, play, panel, true), 1000) << "width " << width << ": the page did not change";
        saveArtefact (time, "page-time-" + juce::String (width));
        saveArtefact (play, "page-play-" + juce::String (width));
    }
}

// Checks the layout from the components' bounds alone. The page is not switched, since bounds can
// be read from hidden controls as well.
TEST (PlayPage, ThePlayPagesControlsSitInsideThePanelClearOfEachOther)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // The room left for controls: 30 off the top, 4 off the bottom and 4 off each side. A panel of
    // 200 by 300 leaves 192 by 266. The bounds are compared with it unscaled, so both sides must
    // be in design units.
    const auto content = probe.timePanel.withTrimmedTop (30).withTrimmedBottom (4).reduced (4, 0);
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> boxes;
    for (auto* knob : { &probe.freezeRateKnob, &probe.freezeFadeKnob, &probe.shiftKnob, &probe.sprayKnob, &probe.duckKnob,
                        &probe.duckReleaseKnob })
    {
        // A caption or read-out whose text is wider than its label would be cut.
        for (auto* label : { &knob->captionLabel, &knob->valueLabel })
            EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()), (float) label->getWidth()) << label->getText();
        // A knob's box joins the slider and its read-out. The caption label only lends its text as
        // the name for messages.
        boxes.push_back ({ knob->captionLabel.getText(), knob->slider.getBounds().getUnion (knob->valueLabel.getBounds()) });
    }
    boxes.push_back ({ "FREEZE", probe.freezeButton.getBounds() });
    boxes.push_back ({ "MODE", probe.freezeModeSwitch.getBounds() });
    boxes.push_back ({ "ZERO LATENCY", probe.zeroLatencyButton.getBounds() });
    boxes.push_back ({ "PING-PONG", probe.pingPongButton.getBounds() });
    // Each pair is tested once, as the inner loop starts after the current box: ten boxes make 45
    // pairs. Boxes that only share an edge do not count as intersecting.
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        EXPECT_TRUE (content.contains (boxes[i].second)) << boxes[i].first << " " << boxes[i].second.toString().toStdString();
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE (boxes[i].second.intersects (boxes[j].second)) << boxes[i].first << " and " << boxes[j].first;
    }
    // Every mode's name fits its segment.
    const auto& mode = probe.freezeModeSwitch;
    // A name must be narrower than a third of the switch less 4 for a margin. With a switch 120
    // wide that is less than 36.
    for (const auto* name : freezeModeNames)
        EXPECT_LT (mode.textFont().getStringWidthFloat (name), (float) mode.getWidth() / 3.0f - 4.0f) << name;
    // The page captions stay left of the band header's text.
    EXPECT_LT (probe.timePageTabs.getRight(), probe.timePanel.getCentreX());
}

// Checks the way from control to parameter: one action on a fresh editor must give the expected
// value and be reported to the host as a single complete gesture.
TEST (PlayPage, EachControlSetsItsParameterInOneGestureAndFollowsIt)
{
    struct Row
    {
        const char* name;
        std::function<void (const EditorProbe&)> act;
        juce::String id;
        float expected;
    };
    const auto up = juce::KeyPress (juce::KeyPress::upKey);
    // The expected values are the default plus one step. FADE goes from 50 to 60, a step of 10,
    // and DUCK RELEASE from 250 to 270, a step of 20, while RATE moves from choice 13 to 14. SHIFT
    // starts at 0, so its step of 0.48 is the value itself, and with the command modifier the step
    // shrinks to 0.05. A changed default or range therefore changes these numbers too.
    const std::vector<Row> rows {
        { "FREEZE clicked", [] (const EditorProbe& p) { click (p.freezeButton); }, ids::freeze, 1.0f },
        { "ZERO LATENCY clicked", [] (const EditorProbe& p) { click (p.zeroLatencyButton); }, ids::zeroLatency, 1.0f },
        { "PING-PONG clicked", [] (const EditorProbe& p) { click (p.pingPongButton); }, ids::pingPong, 1.0f },
        { "MODE Onsets", [] (const EditorProbe& p) { click (p.freezeModeSwitch, segmentCentre (p.freezeModeSwitch, 1)); }, ids::freezeMode, 1.0f },
        { "MODE Tempo", [] (const EditorProbe& p) { click (p.freezeModeSwitch, segmentCentre (p.freezeModeSwitch, 2)); }, ids::freezeMode, 2.0f },
        // One arrow step is 1 % of the travel, or one step of a choice.
        { "RATE up a division", [up] (const EditorProbe& p) { p.freezeRateKnob.slider.keyPressed (up); }, ids::freezeDiv, 14.0f },
        { "FADE up", [up] (const EditorProbe& p) { p.freezeFadeKnob.slider.keyPressed (up); }, ids::freezeFade, 60.0f },
        { "SHIFT up", [up] (const EditorProbe& p) { p.shiftKnob.slider.keyPressed (up); }, ids::shift, 0.48f },
        { "SHIFT down, fine", [] (const EditorProbe& p)
          { p.shiftKnob.slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::commandModifier, 0)); },
          ids::shift, -0.05f },
        { "SPRAY up", [up] (const EditorProbe& p) { p.sprayKnob.slider.keyPressed (up); }, ids::spray, 10.0f },
        { "DUCK up", [up] (const EditorProbe& p) { p.duckKnob.slider.keyPressed (up); }, ids::duck, 1.0f },
        { "DUCK RELEASE up", [up] (const EditorProbe& p) { p.duckReleaseKnob.slider.keyPressed (up); }, ids::duckRelease, 270.0f },
    };
    for (const auto& row : rows)
    {
        // A new fixture for each row, so every action starts from the defaults and no earlier row
        // shifts the result.
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        probe.showTimePage (Editor::timePagePlay);
        // Created after the page switch and just before the action, so the log holds only what the
        // action itself causes.
        GestureLog log (*f.processor);
        row.act (probe);
        // The tolerance allows for float rounding in the stored value, as steps such as 0.48 have
        // no exact binary form.
        EXPECT_NEAR (f.get (row.id), row.expected, 1e-4f) << row.name;
        // Two events are the begin and the end of one gesture. More would mean that the host sees
        // several edits for one action.
        EXPECT_EQ (log.events.size(), 2u) << row.name << ": one gesture";
        // EXPECT does not stop the test after a failure, so the log may still be empty here, and
        // `front` on an empty vector is undefined.
        if (! log.events.empty())
        {
            EXPECT_EQ (log.events.front(), "+" + row.id) << row.name;
        }
        // The gesture must be closed again, or a host could go on treating the parameter as held
        // by the user.
        EXPECT_EQ (log.open (row.id), 0) << row.name;
    }
}

// Checks the opposite way, from parameter to control. The editor stays on the TIME page it opens
// on, so the PLAY controls have to follow even while hidden.
TEST (PlayPage, ControlsFollowTheHost)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    struct Row
    {
        const char* name;
        juce::String id;
        float value;
        std::function<juce::String (const EditorProbe&)> shown;
        const char* expected;
    };
    const auto on = [] (const PillToggleButton& b) { return juce::String (b.getOn() ? "on" : "off"); };
    // The rows share one editor and run in order, so "ping-pong off" really turns off what the row
    // before turned on. The SHIFT rows pin its format: a plus sign above zero, no sign at zero,
    // and two decimals only for a fraction of a semitone. Dimming is read from the slider in two
    // rows and from the caption in the last.
    const std::vector<Row> rows {
        { "shift up a fifth", ids::shift, 7.0f, [] (const EditorProbe& p) { return p.shiftKnob.valueLabel.getText(); }, "+7 st" },
        { "shift down an octave", ids::shift, -12.0f, [] (const EditorProbe& p) { return p.shiftKnob.valueLabel.getText(); }, "-12 st" },
        { "shift by a quarter tone", ids::shift, 0.5f, [] (const EditorProbe& p) { return p.shiftKnob.valueLabel.getText(); }, "+0.50 st" },
        { "shift at none", ids::shift, 0.0f, [] (const EditorProbe& p) { return p.shiftKnob.valueLabel.getText(); }, "0 st" },
        { "spray", ids::spray, 250.0f, [] (const EditorProbe& p) { return p.sprayKnob.valueLabel.getText(); }, "250 ms" },
        { "fade", ids::freezeFade, 1000.0f, [] (const EditorProbe& p) { return p.freezeFadeKnob.valueLabel.getText(); }, "1000 ms" },
        { "duck", ids::duck, 50.0f, [] (const EditorProbe& p) { return p.duckKnob.valueLabel.getText(); }, "50 %" },
        { "duck release", ids::duckRelease, 2000.0f, [] (const EditorProbe& p) { return p.duckReleaseKnob.valueLabel.getText(); }, "2000 ms" },
        { "rate", ids::freezeDiv, 5.0f, [] (const EditorProbe& p) { return p.freezeRateKnob.valueLabel.getText(); }, "1/8D" },
        { "freeze on", ids::freeze, 1.0f, [on] (const EditorProbe& p) { return on (p.freezeButton); }, "on" },
        { "zero latency on", ids::zeroLatency, 1.0f, [on] (const EditorProbe& p) { return on (p.zeroLatencyButton); }, "on" },
        { "ping-pong on", ids::pingPong, 1.0f, [on] (const EditorProbe& p) { return on (p.pingPongButton); }, "on" },
        { "ping-pong off", ids::pingPong, 0.0f, [on] (const EditorProbe& p) { return on (p.pingPongButton); }, "off" },
        { "mode Onsets", ids::freezeMode, 1.0f, [] (const EditorProbe& p) { return juce::String (p.freezeModeSwitch.getIndex()); }, "1" },
        // The rate counts only in Tempo: dimmed in the other modes.
        { "rate dimmed in Onsets", ids::freezeMode, 1.0f, [] (const EditorProbe& p) { return juce::String (p.freezeRateKnob.slider.getAlpha(), 2); }, "0.35" },
        { "rate shown in Tempo", ids::freezeMode, 2.0f, [] (const EditorProbe& p) { return juce::String (p.freezeRateKnob.slider.getAlpha(), 2); }, "1.00" },
        { "rate dimmed in Hold", ids::freezeMode, 0.0f, [] (const EditorProbe& p) { return juce::String (p.freezeRateKnob.captionLabel.getAlpha(), 2); }, "0.35" },
    };
    for (const auto& row : rows)
    {
        // Nothing is refreshed between setting and reading, so the control must be up to date by
        // the time `set` returns.
        f.set (row.id, row.value);
        EXPECT_EQ (row.shown (probe), juce::String (row.expected)) << row.name;
    }
}

TEST (PlayPage, RandomLeavesFreezeZeroLatencyAndThePlayPageAlone)
{
    struct Row
    {
        const char* name;
        bool freeze, zeroLatency;
    };
    const std::vector<Row> rows {
        { "both off", false, false },
        { "zero latency on", false, true },
        { "freeze on", true, false },
        { "both on", true, true },
    };
    // The four combinations run on separate editors, so bands drawn in one row do not carry over
    // into the next.
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        f.set (ids::freeze, row.freeze ? 1.0f : 0.0f);
        f.set (ids::zeroLatency, row.zeroLatency ? 1.0f : 0.0f);
        // SHIFT and DUCK are moved off their default of 0, so a RANDOM that put them back to
        // default would be caught, not only one that draws new values.
        f.set (ids::shift, 5.0f);
        f.set (ids::duck, 30.0f);
        // Read back after the sets, so the comparison is with the value as stored and can be
        // exact.
        std::map<juce::String, float> before;
        for (const auto& id : playParameterIds())
            before[id] = f.get (id);
        // One band's left delay serves as the counter-check, a value that RANDOM is expected to
        // change.
        const float delayBefore = f.get (ids::bandValue (3, kindDelayL));
        // Fixed seeds make the draws repeatable. The rounds build on each other, but the PLAY
        // values are compared with the first state each time, so a slow drift would show as well.
        for (const int seed : { 1, 2, 3, 20270103 })
        {
            probe.random.setSeed (seed);
            probe.randomise();
            for (const auto& id : playParameterIds())
                EXPECT_EQ (f.get (id), before[id]) << row.name << ", seed " << seed << ": " << id;
        }
        // If RANDOM did nothing at all, the checks above would still pass. This one makes sure
        // that it ran.
        EXPECT_NE (f.get (ids::bandValue (3, kindDelayL)), delayBefore) << row.name << ": RANDOM still draws the bands";
    }
}

TEST (PlayPage, ResetPutsEveryPlayControlAtItsDefaultInOneStep)
{
    struct Row
    {
        juce::String id;
        float value, expectedDefault;
    };
    // Each value set differs from its default, so a parameter that RESET misses cannot pass by
    // chance.
    const std::vector<Row> rows {
        { ids::freeze, 1.0f, 0.0f },       { ids::freezeMode, 2.0f, 0.0f },   { ids::freezeDiv, 3.0f, 13.0f },
        { ids::freezeFade, 400.0f, 50.0f }, { ids::shift, -7.0f, 0.0f },       { ids::spray, 600.0f, 0.0f },
        { ids::zeroLatency, 1.0f, 0.0f },  { ids::duck, 80.0f, 0.0f },        { ids::duckRelease, 1200.0f, 250.0f },
        { ids::pingPong, 1.0f, 0.0f },
    };
    // Stops the test when the list and the rows differ in number. It compares counts only, so a
    // row with a wrong or doubled id would get past it.
    ASSERT_EQ (rows.size(), playParameterIds().size());
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    for (const auto& row : rows)
        f.set (row.id, row.value);
    // Counted after the sets above, so that any steps they add are not taken for the one RESET
    // makes.
    const int steps = f.processor->getEditHistory().getNumUndoSteps();
    probe.resetAll();
    for (const auto& row : rows)
        EXPECT_EQ (f.get (row.id), row.expectedDefault) << row.id;
    // Exactly one step more: all the parameters go back together, and a single undo must restore
    // every one of them.
    EXPECT_EQ (f.processor->getEditHistory().getNumUndoSteps(), steps + 1);
    probe.undoLast();
    for (const auto& row : rows)
        EXPECT_NEAR (f.get (row.id), row.value, 1e-3f) << "undo of RESET: " << row.id;
}

// Writes the frozen flag and the mask of held bands as the monitor would report them, then checks
// what the editor shows: through its accessors, through pixels of the drawn view, and through
// whether a refresh reports a change.
TEST (PlayPage, TheFrozenTagAndTheHeldBandsFollowTheMonitorOnTheTick)
{
    struct Row
    {
        const char* name;
        bool frozen, zeroLatency;
        // Bit b stands for band b, counted from 0: 0b1000000011 means bands 0, 1 and 9.
        uint32_t heldMask;
        int bandsIndex;
        bool expectTag;
        uint32_t expectMarked;
    };
    // Expected marks differ from the mask in two rows. Without zero latency nothing is marked.
    // With the smaller band count of choice 1, bits 4 to 9 of the mask are dropped and only band 0
    // keeps its mark.
    const std::vector<Row> rows {
        { "nothing", false, false, 0u, 0, false, 0u },
        { "frozen", true, false, 0u, 0, true, 0u },
        { "held bands with zero latency", false, true, 0b1000000011u, 0, false, 0b1000000011u },
        { "frozen and held", true, true, 0b0000100000u, 0, true, 0b0000100000u },
        { "a held mask without zero latency marks nothing", false, false, 0b11u, 0, false, 0u },
        { "bands beyond the count are not marked", false, true, 0b1111110001u, 1, false, 0b0001u },
    };
    // Each channel may be off by up to 11, which leaves room for blending and rounding. A red of
    // 0x8A, 138, accepts 127 to 149.
    const auto isColour = [] (juce::Colour actual, juce::Colour expected)
    {
        return std::abs (actual.getRed() - expected.getRed()) < 12 && std::abs (actual.getGreen() - expected.getGreen()) < 12
               && std::abs (actual.getBlue() - expected.getBlue()) < 12;
    };
    // The two colours lie at least 25 apart in every channel, more than twice the tolerance, so no
    // pixel can pass for both.
    const juce::Colour plum (0xFF8A3F86u), violet (0xFF6F58A8u);
    for (const auto& row : rows)
    {
        EditorFixture f;
        f.set (ids::bands, (float) row.bandsIndex);
        auto& editor = f.open();
        const EditorProbe probe (editor);
        auto& view = probe.bandSpectrum;
        auto& monitor = f.processor->getSharedState().monitor;
        // The first refresh takes in whatever opening the editor left pending. The second must
        // report no change, otherwise a later report could not be put down to this row's values.
        probe.refreshViews();
        EXPECT_FALSE (probe.refreshViews()) << row.name << ": at rest before the change";

        f.set (ids::zeroLatency, row.zeroLatency ? 1.0f : 0.0f);
        monitor.frozen.store (row.frozen);
        monitor.bandsHeldToFftLength.store (row.heldMask);
        probe.refreshViews();
        // A second refresh with the same values must find nothing to do, so a steady frozen or
        // held state does not cause repaints on every tick.
        EXPECT_FALSE (probe.refreshViews()) << row.name << ": at rest once shown";

        EXPECT_EQ (view.showsFrozen(), row.expectTag) << row.name;
        EXPECT_EQ (view.heldBands(), row.expectMarked) << row.name;
        // The FREEZE parameter is not set in this test, so the light must come from the monitor's
        // flag and not from the button's own on state.
        EXPECT_EQ (probe.freezeButton.isLit(), row.frozen) << row.name << ": FREEZE lit while frozen";

        const auto image = render (view);
        saveArtefact (image, juce::String ("band-view-") + juce::File::createLegalFileName (row.name));
        // For a person to look at: the whole editor on the PLAY page.
        probe.showTimePage (Editor::timePagePlay);
        saveArtefact (snapshot (editor), juce::String ("editor-play-") + juce::File::createLegalFileName (row.name));
        const auto tag = view.frozenTagArea();
        // Left of the text, inside the tag's rounded end.
        EXPECT_EQ (isColour (pixel (image, juce::roundToInt (tag.getX() + 5.0f), juce::roundToInt (tag.getCentreY())), plum), row.expectTag)
            << row.name;
        const auto layout = view.geometry();
        for (int b = 0; b < layout.numBands; ++b)
        {
            // On the top edge of the bracket across the column's foot, left of the bars.
            const auto column = layout.bandColumnArea (b);
            // A point 35 % of the column's width left of its centre. A column from 100 to 140 has
            // its centre at 120, so x is 120 - 14 = 106.
            const auto x = juce::roundToInt (column.getCentreX() - 0.35f * column.getWidth());
            // The row sampled is 9 pixels above the column's bottom, rounded down: a bottom at
            // 200.6 gives y = 191. A change to the bracket's height or place has to be followed
            // here.
            const bool marked = isColour (pixel (image, x, (int) std::floor (column.getBottom()) - 9), violet);
            // Each band shown is compared with its own bit, so a mark on the wrong band fails just
            // as a lacking one does.
            EXPECT_EQ (marked, (row.expectMarked & (1u << b)) != 0) << row.name << ", band " << b;
        }

        // Back to nothing: shown at the next refresh, then at rest again.
        monitor.frozen.store (false);
        monitor.bandsHeldToFftLength.store (0);
        // Only the monitor is cleared; zero latency stays as the row set it. A change is due only
        // if something was showing: for the mask without zero latency all four terms are false, so
        // clearing it must not report one.
        const bool changed = probe.refreshViews();
        EXPECT_EQ (changed, row.expectTag || row.expectMarked != 0 || row.frozen || row.zeroLatency) << row.name;
        EXPECT_FALSE (probe.refreshViews()) << row.name;
        EXPECT_FALSE (view.showsFrozen()) << row.name;
        EXPECT_FALSE (probe.freezeButton.isLit()) << row.name;
    }
}
