// What the editor's controls do to the parameters: band knobs in ALL BANDS and
// with the link, mode switches, band count, RANDOM, RESET and undo.
#include "EditorFixture.h"
#include "EditorProbe.h"
#include "../gui/GuiTestSupport.h"
#include "processor/FactoryPresets.h"

using namespace forkline;
using namespace forkline::test;
using Editor = ForklineAudioProcessorEditor;

namespace
{
// JUCE keeps a parameter's default normalised to 0..1, so it is converted to the parameter's own
// units, the ones f.set and f.get are used with in these tests.
float defaultOf (const EditorFixture& f, const juce::String& id)
{
    auto& p = f.param (id);
    return p.convertFrom0to1 (p.getDefaultValue());
}

// A raw random draw can fall between two steps of a parameter's range. Passing the expected value
// through the same range gives the number the parameter can really hold, so the comparison does
// not fail on rounding.
float snapped (const EditorFixture& f, const juce::String& id, float v)
{
    return f.param (id).getNormalisableRange().snapToLegalValue (v);
}

// Takes a snapshot of the processor, keyed by parameter ID. The values stay normalised as getValue
// returns them, so two snapshots can be compared exactly with no conversion error in between. A
// parameter that is not a RangedAudioParameter has no ID to ask for here and is skipped.
std::map<juce::String, float> allValues (const EditorFixture& f)
{
    std::map<juce::String, float> values;
    for (auto* p : f.processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[r->getParameterID()] = r->getValue();
    return values;
}
} // namespace

// Each row turns one knob in a given state of band count, modes, link and selection, then looks at
// all maxBands bands and all three kinds. A write that lands on a wrong band or side therefore
// fails just as a missing one does.
TEST (EditorLogic, BandKnobWritesReachTheRightParameters)
{
    struct Row
    {
        const char* name;
        int band;        // -1: ALL BANDS
        int bandsIndex;  // 0: 10 bands, 1: 4, 2: 2
        bool link, syncL, syncR;
        // Index into the knobs array below: 0 is the left delay, 1 the right delay, 2 the
        // feedback. The value that follows is in the unit of the side's mode, milliseconds or a
        // division index.
        int kind;
        float value;
        bool writesOtherSide;
    };
    const std::vector<Row> rows {
        { "ALL, link off, free: L only", -1, 0, false, false, false, 0, 500.0f, false },
        { "ALL, link on, both free: L and R", -1, 0, true, false, false, 0, 500.0f, true },
        { "ALL, link on, 4 bands: only active bands", -1, 1, true, false, false, 1, 730.0f, true },
        { "ALL, link on, L synced R free: no coupling", -1, 0, true, true, false, 0, 4.0f, false },
        { "ALL, link on, both synced: divisions coupled", -1, 2, true, true, true, 1, 3.0f, true },
        { "ALL, link on: feedback is never coupled", -1, 0, true, false, false, 2, 40.0f, false },
        { "band 3, link on, both free: attachment and other side", 3, 0, true, false, false, 0, 500.0f, true },
        { "band 3, link off: attachment alone", 3, 0, false, false, false, 0, 500.0f, false },
        { "band 1 of 2, link on, R synced L free: no coupling", 1, 2, true, false, true, 1, 2.0f, false },
    };

    for (const auto& row : rows)
    {
        // A new fixture for each row, because the check below takes the default as the expected
        // value of everything the turn did not write.
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        f.set (ids::bands, (float) row.bandsIndex);
        f.set (ids::sync (0), row.syncL ? 1.0f : 0.0f);
        f.set (ids::sync (1), row.syncR ? 1.0f : 0.0f);
        probe.setLinked (row.link);
        probe.selectBand (row.band);

        const std::array<LabelledKnob*, 3> knobs { &probe.delayLKnob, &probe.delayRKnob, &probe.feedbackKnob };
        EditorFixture::turn (*knobs[(size_t) row.kind], row.value);
        // The turn is over at this point, so no parameter may still be listed as being in a
        // gesture. This is an ASSERT because a gesture left open would make the value checks that
        // follow meaningless.
        ASSERT_TRUE (probe.gestureParameters.empty()) << row.name;

        const int activeBands = bandCountTable[(size_t) row.bandsIndex];
        const std::array<bool, 2> synced { row.syncL, row.syncR };
        // A delay side has two parameters in each band, a time and a division, and the side's mode
        // decides which one its knob edits. Feedback, kind 2, has only the value; testing k < 2
        // first also keeps the index inside the two entries of synced.
        const auto idOf = [&] (int b, int k)
        {
            return (k < 2 && synced[(size_t) k]) ? ids::bandDivision (b, k) : ids::bandValue (b, k);
        };
        for (int b = 0; b < maxBands; ++b)
        {
            // In ALL BANDS only the bands in use are written: with bandsIndex 1 that is bands 0 to
            // 3, while bands 4 to 9 must still hold their defaults.
            const bool bandEdited = row.band == -1 ? b < activeBands : b == row.band;
            for (int k = 0; k < 3; ++k)
            {
                // 1 - kind is the opposite delay side: kind 0 gives 1 and kind 1 gives 0. For
                // feedback it gives -1, which matches no k, so feedback has no other side.
                const bool written = bandEdited && (k == row.kind || (row.writesOtherSide && k == 1 - row.kind && k < 2));
                const auto id = idOf (b, k);
                const float expected = written ? row.value : defaultOf (f, id);
                EXPECT_FLOAT_EQ (f.get (id), expected) << row.name << ": " << id;
            }
        }
    }
}

TEST (EditorLogic, AllBandsKnobsShowTheMeanOfTheActiveBands)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // One bit for each of the ten bands, all set, so that the drop to two bands has solo bits to
    // remove.
    f.processor->getSharedState().controls.bandSoloMask.store (0x3FFu);
    probe.selectBand (7);
    f.set (ids::bands, 2.0f); // 10 bands to 2 with band 7 selected
    EXPECT_EQ (probe.numBands, 2);
    // Band 7 no longer exists, so the selection moves to the last band left, index 1. The stored
    // property has to follow, and the solo mask keeps only bits 0 and 1, which is 0x3.
    EXPECT_EQ (probe.selectedBand, 1);
    EXPECT_EQ ((int) f.property ("selectedBand"), 1);
    EXPECT_EQ (f.processor->getSharedState().controls.bandSoloMask.load(), 0x3u);
    // The buttons are in the order of the parameter's choices: index 0 is 10 bands, index 2 is 2
    // bands.
    EXPECT_TRUE (probe.bandCountButtons[2].getToggleState());
    EXPECT_FALSE (probe.bandCountButtons[0].getToggleState());

    // Over the two active bands the delay is (100 + 300) / 2 = 200 and the feedback (10 + 20) / 2
    // = 15. If band 2 were counted, the delay would show 700 instead.
    f.set (ids::bandValue (0, 0), 100.0f);
    f.set (ids::bandValue (1, 0), 300.0f);
    f.set (ids::bandValue (2, 0), 1700.0f); // inactive: not part of the mean
    f.set (ids::bandValue (0, 2), 10.0f);
    f.set (ids::bandValue (1, 2), 20.0f);
    probe.selectBand (-1);
    EXPECT_EQ (probe.selectedBand, -1);
    // An attachment ties a slider to one parameter. In ALL BANDS the knob stands for several, so
    // it must have none, and the editor itself has to keep the value and the label up to date.
    EXPECT_EQ (probe.delayLKnob.attachment, nullptr);
    EXPECT_DOUBLE_EQ (probe.delayLKnob.slider.getValue(), 200.0);
    EXPECT_EQ (probe.delayLKnob.valueLabel.getText(), "200 ms");
    EXPECT_NEAR (probe.feedbackKnob.slider.getValue(), 15.0, 1.0e-4);

    // A band count change keeps ALL BANDS and averages over the new count.
    f.set (ids::bands, 1.0f);
    EXPECT_EQ (probe.selectedBand, -1);
    // With four bands the 1700 of band 2 now counts. Band 3 was not set by this test, so it enters
    // the mean with its default.
    const double mean4 = (100.0 + 300.0 + 1700.0 + defaultOf (f, ids::bandValue (3, 0))) / 4.0;
    EXPECT_NEAR (probe.delayLKnob.slider.getValue(), mean4, 0.5);

    // Double-click returns the unattached knob to the parameter's default.
    EXPECT_TRUE (probe.delayLKnob.slider.isDoubleClickReturnEnabled());
    // Without an attachment nothing else sets the double-click value, so the editor must do it.
    // Band 0 serves as the reference for the default.
    EXPECT_DOUBLE_EQ (probe.delayLKnob.slider.getDoubleClickReturnValue(), defaultOf (f, ids::bandValue (0, 0)));
}

TEST (EditorLogic, ModeSwitchesRetargetTheKnobsAndFollowTheLink)
{
    // The gestures are the exact log expected, in order: "+id" for a gesture begun and "-id" for
    // one ended. The right must start only after the left has ended, so the two do not nest.
    struct Row { const char* name; bool link; std::vector<juce::String> gestures; bool rightOn; };
    const std::vector<Row> rows {
        { "unlinked: L only", false, { "+syncL", "-syncL" }, false },
        { "linked: L then R, two complete gestures", true, { "+syncL", "-syncL", "+syncR", "-syncR" }, true },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        probe.setLinked (row.link);
        // The log starts after the link is set, so that it holds only what the mode switch causes.
        GestureLog log (*f.processor);
        // Calling the handler directly runs what a change of the switch runs, without a mouse
        // event. The drawn state of the other switch is then checked apart from the editor's flag,
        // since both have to follow.
        probe.syncSwitches[0].onChange (true);
        EXPECT_EQ (log.events, row.gestures) << row.name;
        EXPECT_TRUE (probe.syncOn[0]) << row.name;
        EXPECT_EQ (probe.syncOn[1], row.rightOn) << row.name;
        EXPECT_EQ (probe.syncSwitches[1].isOn(), row.rightOn) << row.name;

        // The L knob now edits band 5's division.
        f.set (ids::bandDivision (5, 0), 9.0f);
        EXPECT_DOUBLE_EQ (probe.delayLKnob.slider.getValue(), 9.0) << row.name;
        EXPECT_EQ (probe.delayLKnob.valueLabel.getText(), "1/4") << row.name;
    }

    // The LFO mode switch moves the RATE knob to the division.
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // An LFO other than 0 is selected, so that a switch wired to a fixed LFO would be noticed.
    probe.selectLfo (3);
    probe.lfoSyncSwitch.onChange (true);
    EXPECT_GE (f.get (ids::lfo (3, lfoSync)), 0.5f);
    EXPECT_TRUE (probe.lfoSynced);
    // The LFO has a division list of its own: here index 7 reads "1/4", while in the band list
    // above index 9 does. The indices of the two lists must not be mixed.
    f.set (ids::lfo (3, lfoDiv), 7.0f);
    EXPECT_EQ (probe.lfoRateKnob.valueLabel.getText(), "1/4");
}

TEST (EditorLogic, LfoSelectionFollowsTheLink)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // The steps share one editor and build on each other. Linking can move the selection from LFO
    // 1 to LFO 0, for example, only because the step before it selected LFO 1, so the order
    // matters.
    struct Step { const char* name; std::function<void()> action; int expected; };
    const std::vector<Step> steps {
        { "press MIX", [&] { probe.mixKnob.slider.onPress(); }, 3 },
        { "press R DELAY unlinked", [&] { probe.delayRKnob.slider.onPress(); }, 1 },
        { "linking moves LFO 1 to LFO 0", [&] { probe.setLinked (true); }, 0 },
        { "press R DELAY linked", [&] { probe.delayRKnob.slider.onPress(); }, 0 },
        { "unlinking keeps LFO 0", [&] { probe.setLinked (false); }, 0 },
        { "press HIGH CUT", [&] { probe.highCutKnob.slider.onPress(); }, 5 },
    };
    for (const auto& step : steps)
    {
        step.action();
        // The selection lives in three places: the editor's member, the stored property and the
        // shape display. A step is right only when all three agree.
        EXPECT_EQ (probe.selectedLfo, step.expected) << step.name;
        EXPECT_EQ ((int) f.property ("selectedLfo"), step.expected) << step.name;
        EXPECT_EQ (probe.shapeDisplay.getLfoIndex(), step.expected) << step.name;
    }
    // The last link step switched it off, and both the flag in the processor's shared state and
    // the stored property must say so.
    EXPECT_FALSE (f.processor->getSharedState().controls.delayLink.load());
    EXPECT_FALSE ((bool) f.property ("delayLink"));
}

TEST (EditorLogic, SyncWarningsAtTheTwoSecondLimit)
{
    // A quarter note lasts 60000 / bpm ms. At 60 BPM a 1/2 is 2 * 1000 = 2000 ms and a 1/1 is 4 *
    // 1000 = 4000 ms; at 120 BPM a 1/1 is 4 * 500 = 2000 ms. Exactly 2000 is still allowed, so the
    // comparison with the limit must be strict. Tempo 0 has no finite length and counts as too
    // long.
    struct Row { const char* name; double bpm; int division; bool synced; bool expected; };
    const std::vector<Row> rows {
        { "60 BPM 1/2 is exactly 2000 ms", 60.0, 11, true, false },
        { "60 BPM 1/1 is 4000 ms", 60.0, 12, true, true },
        { "a free side is never flagged", 60.0, 12, false, false },
        { "120 BPM 1/1 is 2000 ms", 120.0, 12, true, false },
        { "tempo 0 makes every division too long", 0.0, 0, true, true },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        // The tempo is put straight into the monitor the editor reads, as no audio is running that
        // could report one.
        f.processor->getSharedState().monitor.currentBpm.store (row.bpm);
        f.set (ids::sync (0), row.synced ? 1.0f : 0.0f);
        f.set (ids::bandDivision (5, 0), (float) row.division);
        // Called by hand, so that the result does not depend on when the editor would refresh by
        // itself.
        probe.updateSyncWarnings();
        EXPECT_EQ (probe.syncTooLong[0], row.expected) << row.name;
        // The right side is left in its free mode in every row, so its flag must stay off whatever
        // the left does.
        EXPECT_FALSE (probe.syncTooLong[1]) << row.name;
    }
}

// A second generator with the same seed replays the draws RANDOM should make. This fixes not only
// the ranges but also the number and order of the draws: one draw too many or too few shifts every
// value after it.
TEST (EditorLogic, RandomDrawsInOrderWithinItsRanges)
{
    // The modes and the link together decide whether the right side is drawn or copied. The last
    // row needs setLinked to leave unequal modes as they are, since it expects the right side to
    // be drawn as a division.
    struct Row { const char* name; bool syncL, syncR, link; int bandsIndex; };
    const std::vector<Row> rows {
        { "free, unlinked, 10 bands", false, false, false, 0 },
        { "L synced, unlinked", true, false, false, 0 },
        { "linked, both free: R copies L", false, false, true, 1 },
        { "linked, both synced: R copies L", true, true, true, 0 },
        { "linked, R synced only: R drawn", false, true, true, 2 },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        f.set (ids::bands, (float) row.bandsIndex);
        f.set (ids::sync (0), row.syncL ? 1.0f : 0.0f);
        f.set (ids::sync (1), row.syncR ? 1.0f : 0.0f);
        probe.setLinked (row.link);
        // A parameter outside the bands gets a value of its own, so that the check for untouched
        // parameters also covers one set by hand.
        f.set (ids::lowCut, 300.0f);
        const auto before = allValues (f);

        // Seeded immediately before the action, so that nothing can use up a draw between the seed
        // and RANDOM.
        probe.random.setSeed (20261215);
        juce::Random expected (20261215);
        probe.randomise();

        // The replay uses the limit for 120 BPM, so it holds only while the editor also works at
        // that tempo. At 500 ms a beat, "1/4D" is 750 ms, and the next division, 1/2, would be
        // 1000 ms.
        const int largest = Editor::largestRandomDivision (120.0);
        ASSERT_EQ (largest, 10) << row.name; // "1/4D" at 120 BPM
        const std::array<bool, 2> synced { row.syncL, row.syncR };
        const auto draw = [&] (int side)
        {
            // nextInt excludes its bound, so largest + 1 makes index 10 itself possible. nextFloat
            // stays below 1, which keeps a free delay under 800 ms before snapping.
            return synced[(size_t) side] ? (float) expected.nextInt (largest + 1) : expected.nextFloat() * 800.0f;
        };
        const int active = bandCountTable[(size_t) row.bandsIndex];
        std::set<juce::String> written;
        for (int b = 0; b < active; ++b)
        {
            // The order is left, right, feedback, band by band, and it has to match RANDOM's. When
            // the right copies the left it takes no draw, so the feedback then uses the second
            // draw of the band and not the third.
            const float l = draw (0);
            const float r = (row.link && row.syncL == row.syncR) ? l : draw (1);
            const float fb = expected.nextFloat() * 60.0f;
            const std::array<juce::String, 3> idsOfBand {
                row.syncL ? ids::bandDivision (b, 0) : ids::bandValue (b, 0),
                row.syncR ? ids::bandDivision (b, 1) : ids::bandValue (b, 1),
                ids::bandValue (b, 2) };
            const std::array<float, 3> drawn { l, r, fb };
            for (int k = 0; k < 3; ++k)
            {
                const auto& id = idsOfBand[(size_t) k];
                const float value = f.get (id);
                EXPECT_FLOAT_EQ (value, snapped (f, id, drawn[(size_t) k])) << row.name << ": " << id;
                // The bounds are checked apart from the replay: 60 for feedback, index 10 for a
                // synced side, 800 for a free one.
                const float limit = k == 2 ? 60.0f : (synced[(size_t) k] ? 10.0f : 800.0f);
                EXPECT_GE (value, 0.0f) << row.name << ": " << id;
                EXPECT_LE (value, limit) << row.name << ": " << id;
                written.insert (id);
            }
        }
        // Whatever was not drawn must be exactly as before: the inactive bands, the parameter of
        // the mode a side is not in, and everything outside the bands.
        for (const auto& [id, value] : allValues (f))
        {
            if (written.count (id) == 0)
            {
                EXPECT_EQ (value, before.at (id)) << row.name << ": " << id << " should keep its value";
            }
        }
    }
}

TEST (EditorLogic, LargestRandomDivisionAtATempo)
{
    struct Row { double bpm; int expected; };
    // The longest division allowed is 800 ms, itself included. At 300 BPM a 1/1 is 4 * 200 = 800
    // ms and index 12 fits. At 60 BPM a 1/4, index 9, is 1000 ms, so 8 is the largest. When
    // nothing fits, as with tempo 0, the result is still 0 and not a negative index.
    const std::vector<Row> rows { { 120.0, 10 }, { 60.0, 8 }, { 300.0, 12 }, { 10.0, 1 }, { 1.0, 0 }, { 0.0, 0 } };
    for (const auto& row : rows)
        EXPECT_EQ (Editor::largestRandomDivision (row.bpm), row.expected) << row.bpm << " BPM";
}

// RANDOM and RESET are one step each: undo brings back every value they
// changed, redo their result; a host's change made in between is neither.
TEST (EditorLogic, RandomAndResetAreOneStepEach)
{
    struct Row { const char* name; bool reset; };
    for (const auto& row : std::vector<Row> { { "RANDOM", false }, { "RESET", true } })
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        // With nothing to undo or redo the arrows are disabled and also dimmed to 0.3. Both are
        // checked throughout, since one could change without the other.
        EXPECT_FALSE (probe.undoButton.isEnabled()) << row.name;
        EXPECT_NEAR (probe.undoButton.getAlpha(), 0.3f, 0.01f) << row.name;
        EXPECT_FALSE (probe.redoButton.isEnabled()) << row.name;

        // Values away from the defaults, among them the band count, give RESET something to change
        // and undo something to bring back.
        f.set (ids::bands, 2.0f);
        f.set (ids::fftSize, 0.0f);
        f.set (ids::bandValue (0, 0), 1234.0f);
        f.set (ids::bandValue (1, 2), 77.0f);
        f.set (ids::lfo (2, lfoAmount), -40.0f);
        EXPECT_FALSE (probe.undoButton.isEnabled()) << row.name << ": the host's changes are no steps";
        // Not const, because the host's later change of mix is written into it below.
        auto before = allValues (f);

        if (row.reset)
        {
            probe.resetAll();
            EXPECT_FLOAT_EQ (f.get (ids::bands), 0.0f) << row.name;   // "10"
            EXPECT_FLOAT_EQ (f.get (ids::fftSize), 2.0f) << row.name; // "2048"
            EXPECT_EQ (probe.numBands, 10) << row.name;
            // Both sides of this comparison are normalised, so no conversion is needed.
            for (const auto& [id, value] : allValues (f))
                EXPECT_FLOAT_EQ (value, f.param (id).getDefaultValue()) << row.name << ": " << id;
        }
        else
        {
            probe.randomise();
            // If RANDOM changed nothing, the undo check further down would pass without proving
            // anything.
            EXPECT_NE (allValues (f), before) << row.name;
        }
        EXPECT_TRUE (probe.undoButton.isEnabled()) << row.name;
        EXPECT_NEAR (probe.undoButton.getAlpha(), 1.0f, 0.01f) << row.name;

        // mix still stands at its default here and RANDOM does not draw it, so neither action
        // changed it. Undo must therefore leave the 12, which is why the expected snapshot takes
        // it over.
        f.set (ids::mix, 12.0f); // the host's, after the action: it stays
        before[ids::mix] = f.param (ids::mix).getValue();
        // Taken after the host's change, so that it describes what redo should lead to: the
        // action's result together with the host's mix.
        const auto after = allValues (f);
        probe.undoLast();
        EXPECT_EQ (allValues (f), before) << row.name;
        // RESET had gone to 10 bands, so the editor's own count must come back along with the
        // parameter.
        EXPECT_EQ (probe.numBands, 2) << row.name;
        EXPECT_FALSE (probe.undoButton.isEnabled()) << row.name;
        EXPECT_NEAR (probe.undoButton.getAlpha(), 0.3f, 0.01f) << row.name;
        EXPECT_TRUE (probe.redoButton.isEnabled()) << row.name;
        EXPECT_NEAR (probe.redoButton.getAlpha(), 1.0f, 0.01f) << row.name;

        // A second undo on an empty history must do nothing, and must not use up the redo step
        // tested next.
        probe.undoLast(); // nothing left to undo
        EXPECT_EQ (allValues (f), before) << row.name;

        probe.redoLast();
        EXPECT_EQ (allValues (f), after) << row.name;
        EXPECT_TRUE (probe.undoButton.isEnabled()) << row.name;
        EXPECT_FALSE (probe.redoButton.isEnabled()) << row.name;
        EXPECT_NEAR (probe.redoButton.getAlpha(), 0.3f, 0.01f) << row.name;
    }
}

TEST (EditorLogic, BulkWritesAreCompleteGesturesAndUnchangedValuesAreSkipped)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // Only this parameter is moved away from its default, and the log is created afterwards so the
    // setup does not appear in it.
    f.set (ids::mix, 30.0f);
    GestureLog log (*f.processor);
    probe.resetAll();
    // Only "mix" differed from its default: one complete gesture, nothing else.
    EXPECT_EQ (log.events, (std::vector<juce::String> { "+mix", "-mix" }));

    // During an ALL BANDS drag the writes stay inside the drag's one gesture.
    probe.selectBand (-1);
    log.events.clear();
    // The drag is played by hand: flag on, onDragStart, values, onDragEnd, flag off. The flag
    // marks a change as the user's, so it has to be set before the first value.
    // sendNotificationSync runs the handlers inside setValue, so each write has happened before
    // the next line.
    auto& s = probe.delayLKnob.slider;
    s.userAdjusting = true;
    s.onDragStart();
    s.setValue (400.0, juce::sendNotificationSync);
    s.setValue (410.0, juce::sendNotificationSync);
    // Band 9 is the last of the ten, the furthest one the drag has to reach. Two values have been
    // written by now, yet its gesture must be open once, not twice.
    EXPECT_EQ (log.open (ids::bandValue (9, 0)), 1);
    s.onDragEnd();
    s.userAdjusting = false;
    EXPECT_EQ (log.open (ids::bandValue (9, 0)), 0);
    // A single beginning in the whole log shows that the two writes did not open gestures of their
    // own inside the drag.
    EXPECT_EQ (std::count (log.events.begin(), log.events.end(), "+" + ids::bandValue (9, 0)), 1);
    EXPECT_FLOAT_EQ (f.get (ids::bandValue (9, 0)), 410.0f);

    // Changes that do not come from the user are not spread.
    s.setValue (90.0, juce::sendNotificationSync);
    // With userAdjusting off again, the 90 may move the knob but must not reach the bands, which
    // keep the 410 of the drag.
    EXPECT_FLOAT_EQ (f.get (ids::bandValue (9, 0)), 410.0f);
}

// A turn of a band knob, with the mouse, is one undoable step whatever it
// spreads to (every band in ALL BANDS, the other side with the link): the
// arrow or Ctrl+Z bring back every value at once, Ctrl+Shift+Z or Ctrl+Y the turn.
TEST (EditorLogic, ATurnOfABandKnobIsOneStep)
{
    enum Action { dragged, doubleClicked };
    enum UndoBy { arrow, ctrlZ };
    // The four delays are those of bands 0 and 1, left and right. Where they differ, undo has to
    // restore a separate value for each band and not one common value.
    struct Row
    {
        const char* name;
        int band;                 // -1: ALL BANDS
        bool linked;
        float left0, left1, right0, right1;
        int knob;                 // 0: L DELAY, 2: FEEDBACK
        Action action;
        UndoBy undoBy;
        char redoKey;             // 'z' with Shift, or 'y'
    };
    const std::vector<Row> rows {
        { "ALL, left delays differ, dragged", -1, false, 100.0f, 500.0f, 300.0f, 300.0f, 0, dragged, arrow, 'z' },
        { "ALL, left delays differ, undone with Ctrl+Z", -1, false, 100.0f, 500.0f, 300.0f, 300.0f, 0, dragged, ctrlZ, 'y' },
        { "ALL, left delays differ, double-click to the default", -1, false, 100.0f, 500.0f, 300.0f, 300.0f, 0, doubleClicked, ctrlZ, 'z' },
        { "ALL, linked: left equal, right differs", -1, true, 200.0f, 200.0f, 100.0f, 600.0f, 0, dragged, arrow, 'y' },
        { "ALL, feedback differs", -1, false, 200.0f, 200.0f, 200.0f, 200.0f, 2, dragged, arrow, 'z' },
        { "ALL, every band equal", -1, false, 200.0f, 200.0f, 300.0f, 300.0f, 0, dragged, arrow, 'y' },
        { "one band selected", 1, false, 100.0f, 500.0f, 300.0f, 300.0f, 0, dragged, ctrlZ, 'z' },
        { "one band selected, linked", 1, true, 100.0f, 500.0f, 300.0f, 300.0f, 0, dragged, ctrlZ, 'y' },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        f.set (ids::bands, 2.0f); // two bands
        f.set (ids::bandValue (0, 0), row.left0);
        f.set (ids::bandValue (1, 0), row.left1);
        f.set (ids::bandValue (0, 1), row.right0);
        f.set (ids::bandValue (1, 1), row.right1);
        // The two feedbacks differ, 10 and 50, only in the row that turns FEEDBACK; in the others
        // they are equal and should stay untouched.
        f.set (ids::bandValue (0, 2), row.knob == 2 ? 10.0f : 30.0f);
        f.set (ids::bandValue (1, 2), row.knob == 2 ? 50.0f : 30.0f);
        probe.setLinked (row.linked);
        probe.selectBand (row.band);
        // Clears anything the setup may have recorded, so that the single step counted below can
        // only be the turn.
        f.processor->getEditHistory().clear();
        const auto before = allValues (f);

        auto& slider = (row.knob == 2 ? probe.feedbackKnob : probe.delayLKnob).slider;
        Mouse mouse (slider);
        const auto centre = slider.getLocalBounds().getCentre().toFloat();
        if (row.action == dragged)
        {
            mouse.press (centre);
            // Three moves upwards give several writes within one press, which must still add up to
            // one step.
            for (const float dy : { -10.0f, -20.0f, -30.0f })
                mouse.drag (centre.translated (0.0f, dy));
            mouse.release (centre.translated (0.0f, -30.0f));
        }
        else
        {
            mouse.doubleClick (centre);
        }
        const auto after = allValues (f);
        // A turn without effect would make both the undo and the redo comparison pass for nothing,
        // so the row stops here.
        ASSERT_NE (after, before) << row.name << ": the turn changed nothing";
        EXPECT_EQ (f.processor->getEditHistory().getNumUndoSteps(), 1) << row.name;
        EXPECT_TRUE (probe.undoButton.isEnabled()) << row.name;

        // The key goes to the editor itself, which must also report it as used. commandModifier is
        // Ctrl on Windows and Linux and Cmd on macOS.
        if (row.undoBy == ctrlZ)
            EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0))) << row.name;
        else
            probe.undoLast();
        EXPECT_EQ (allValues (f), before) << row.name;
        EXPECT_FALSE (probe.undoButton.isEnabled()) << row.name;

        // Both redo shortcuts are covered by the rows: Z needs Shift in addition, as Z without it
        // is undo, while Y takes the command key alone.
        const auto redoMods = row.redoKey == 'z' ? juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier
                                                 : juce::ModifierKeys::commandModifier;
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (row.redoKey, redoMods, 0))) << row.name;
        EXPECT_EQ (allValues (f), after) << row.name;
        EXPECT_FALSE (probe.redoButton.isEnabled()) << row.name;
    }
}

// Choosing a program sets every parameter, the shapes and the link: one undo
// brings all of them back, and the program that was chosen with its mark.
TEST (EditorLogic, UndoTakesBackAProgramChoiceWhole)
{
    // Program 0 is Default and the presets follow it, so a program number is the preset's index
    // plus 1. The assertions below stop the test if either name does not lead to a program above
    // 0.
    const int warbleStorm = presets::indexOf ("Warble Storm") + 1;
    const int tapeDrift = presets::indexOf ("Tape Drift") + 1;
    ASSERT_GT (warbleStorm, 0);
    ASSERT_GT (tapeDrift, 0);

    struct Row
    {
        const char* name;
        // Runs on the processor before the editor is opened, so its changes are the starting point
        // and not steps to undo.
        std::function<void (EditorFixture&)> before;
        int chosen;
        ForklineAudioProcessor::ProgramChoice expectedBefore;
    };
    const std::vector<Row> rows {
        { "a preset with drawn shapes over changed defaults, linked and with a shape of its own",
          [] (EditorFixture& f)
          {
              f.set (ids::mix, 12.0f);
              f.set (ids::bandValue (3, 1), 900.0f);
              std::array<float, LfoShape::numPoints> ramp {};
              // Dividing by numPoints - 1 makes the ramp run from exactly -1 at the first point to
              // exactly 1 at the last.
              for (int k = 0; k < LfoShape::numPoints; ++k)
                  ramp[(size_t) k] = -1.0f + 2.0f * (float) k / (float) (LfoShape::numPoints - 1);
              f.processor->setShape (0, ramp.data(), true);
              f.processor->setShapeDrawn (0, true);
              f.processor->setDelayLink (true);
          },
          warbleStorm, { 0, false, {}, {} } },
        { "Default over a changed preset a state brought back",
          [tapeDrift] (EditorFixture& f)
          {
              // A second processor produces the state: it chooses the preset, moves one parameter
              // away from it and saves. Loading that state should bring back both the program
              // number and the mark that it was modified.
              ForklineAudioProcessor source;
              source.setCurrentProgram (tapeDrift);
              source.parameters.getParameter (ids::bandValue (0, kindFeedback))->setValueNotifyingHost (0.9f);
              juce::MemoryBlock state;
              source.getStateInformation (state);
              f.processor->setStateInformation (state.getData(), (int) state.getSize());
          },
          0, { tapeDrift, true, {}, {} } },
    };

    for (const auto& row : rows)
    {
        EditorFixture f;
        row.before (f);
        const EditorProbe probe (f.open());
        const auto values = allValues (f);
        // The shapes and their drawn flags are not parameters, so allValues does not cover them
        // and they are copied separately.
        std::array<std::array<float, LfoShape::numPoints>, numLfos> shapes {};
        std::array<bool, numLfos> drawn {};
        for (int t = 0; t < numLfos; ++t)
        {
            f.processor->copyShape (t, shapes[(size_t) t].data());
            drawn[(size_t) t] = f.processor->getSharedState().controls.lfoShapes[(size_t) t].drawn.load();
        }
        // Copied now, since choosing a program may change the link and the comparison at the end
        // needs the old state.
        const bool linked = probe.linked;
        const auto choice = f.processor->getProgramChoice();
        // The mark and isProgramModified are two different things: the first row has changed
        // values and no mark, yet counts as modified; the second has the mark as well.
        EXPECT_EQ (choice.index, row.expectedBefore.index) << row.name;
        EXPECT_EQ (choice.markedModified, row.expectedBefore.markedModified) << row.name;
        EXPECT_TRUE (f.processor->isProgramModified()) << row.name;
        const auto shownBefore = probe.presetChooser.shownText();

        // The choice must leave the new program unmodified, with its plain name in the chooser.
        // The values must really differ from before, or the undo below would prove nothing.
        probe.choosePreset (row.chosen);
        EXPECT_EQ (f.processor->getCurrentProgram(), row.chosen) << row.name;
        EXPECT_FALSE (f.processor->isProgramModified()) << row.name;
        EXPECT_NE (allValues (f), values) << row.name;
        EXPECT_EQ (probe.presetChooser.shownText(), f.processor->getProgramName (row.chosen)) << row.name;
        EXPECT_TRUE (probe.undoButton.isEnabled()) << row.name;

        probe.undoLast();
        EXPECT_EQ (allValues (f), values) << row.name;
        for (int t = 0; t < numLfos; ++t)
        {
            std::array<float, LfoShape::numPoints> now {};
            f.processor->copyShape (t, now.data());
            // Compared point by point and exactly: undo has to put back the stored shape, not an
            // approximation of it.
            EXPECT_EQ (now, shapes[(size_t) t]) << row.name << ", shape " << t;
            EXPECT_EQ (f.processor->getSharedState().controls.lfoShapes[(size_t) t].drawn.load(), drawn[(size_t) t])
                << row.name << ", shape " << t;
        }
        EXPECT_EQ (probe.linked, linked) << row.name;
        EXPECT_EQ (f.processor->getSharedState().controls.delayLink.load(), linked) << row.name;
        // Restoring the values alone would not be enough: the program number, its mark and the
        // text in the chooser must return too. The program then counts as modified again, as it
        // did before the choice.
        EXPECT_EQ (f.processor->getProgramChoice().index, choice.index) << row.name;
        EXPECT_EQ (f.processor->getProgramChoice().markedModified, choice.markedModified) << row.name;
        EXPECT_TRUE (f.processor->isProgramModified()) << row.name;
        EXPECT_EQ (probe.presetChooser.shownText(), shownBefore) << row.name;
        EXPECT_FALSE (probe.undoButton.isEnabled()) << row.name;
    }
}

TEST (EditorLogic, SwitchingLinkOnMakesTheRightTheLeftAndUndoTakesItBack)
{
    struct Row
    {
        const char* name;
        float syncL, syncR;
        bool switchOn; // false: the link is on and switched off
    };
    const std::vector<Row> rows {
        { "both sides in ms", 0.0f, 0.0f, true },
        { "left in RATE, right in ms", 1.0f, 0.0f, true },
        { "left in ms, right in RATE", 0.0f, 1.0f, true },
        { "switched off: the right keeps its values", 1.0f, 0.0f, false },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        // In the row that switches off, the link is set before the values below, so that setting
        // it cannot alter them and the two sides are different when the link is released.
        if (! row.switchOn)
            probe.setLinked (true);
        f.set (ids::sync (0), row.syncL);
        f.set (ids::sync (1), row.syncR);
        for (int b = 0; b < maxBands; ++b)
        {
            // The left delays are 25, 125, 225 and so on up to 925, different in each band and not
            // equal to the 150 on the right. Every right delay therefore has to change, and a
            // value copied from the wrong band shows.
            f.set (ids::bandValue (b, kindDelayL), 100.0f * (float) b + 25.0f);
            f.set (ids::bandValue (b, kindDelayR), 150.0f);
            // The left divisions run through 0 to 9 while the right is 2 throughout, so band 2
            // already matches. Such a pair needs no write, which is why the gesture check below
            // first asks whether the value changed.
            f.set (ids::bandDivision (b, 0), (float) (b % numBandDivisions));
            f.set (ids::bandDivision (b, 1), 2.0f);
        }
        const auto before = allValues (f);
        GestureLog log (*f.processor);

        probe.linkButton.setOn (row.switchOn, true); // what a click on the pill runs
        EXPECT_EQ (probe.linked, row.switchOn) << row.name;
        EXPECT_EQ (f.processor->getSharedState().controls.delayLink.load(), row.switchOn) << row.name;
        if (! row.switchOn)
        {
            // Switching off copies nothing, so no value on either side may move, and the rest of
            // the loop does not apply to this row.
            EXPECT_EQ (allValues (f), before) << row.name;
            continue;
        }

        // Times and divisions are both paired, whichever mode a side is in. The copy must cover
        // the set that is not in use too, or a later mode switch would bring out a difference
        // between the sides.
        std::vector<std::pair<juce::String, juce::String>> pairs { { ids::sync (0), ids::sync (1) } };
        for (int b = 0; b < maxBands; ++b)
        {
            pairs.emplace_back (ids::bandValue (b, kindDelayL), ids::bandValue (b, kindDelayR));
            pairs.emplace_back (ids::bandDivision (b, 0), ids::bandDivision (b, 1));
        }
        for (const auto& [left, right] : pairs)
        {
            EXPECT_FLOAT_EQ (f.get (right), f.get (left)) << row.name << ": " << right;
            // The copy goes one way only, so the left must be what it was. The snapshot is
            // normalised and has to be converted before it can be compared with f.get.
            EXPECT_FLOAT_EQ (f.get (left), f.param (left).convertFrom0to1 (before.at (left))) << row.name << ": " << left;
            // The host is told as for any edit: a gesture around each change.
            if (before.at (right) != f.param (right).getValue())
            {
                // A beginning must be in the log and none may be left open, which together mean
                // that the gesture around the change was completed.
                EXPECT_NE (std::find (log.events.begin(), log.events.end(), "+" + right), log.events.end()) << row.name << ": " << right;
                EXPECT_EQ (log.open (right), 0) << row.name << ": " << right;
            }
        }
        EXPECT_TRUE (probe.undoButton.isEnabled()) << row.name;

        // A saved state holds what is heard: the link on and the right as the left.
        juce::MemoryBlock state;
        f.processor->getStateInformation (state);
        // A fresh processor loads the state, so the result can come only from what was saved and
        // not from values still in memory.
        ForklineAudioProcessor reloaded;
        reloaded.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (reloaded.getSharedState().controls.delayLink.load()) << row.name;
        for (const auto& [left, right] : pairs)
            EXPECT_EQ (reloaded.parameters.getParameter (right)->getValue(), reloaded.parameters.getParameter (left)->getValue())
                << row.name << ": saved " << right;

        probe.undoLast();
        EXPECT_EQ (allValues (f), before) << row.name << ": undo restores the right side";
        // The copy and the link are one step: a single undo must also release the link, in the
        // editor and on its button, or the sides would differ again with the link still shown as
        // on.
        EXPECT_FALSE (probe.linked) << row.name << ": and the link";
        EXPECT_FALSE (probe.linkButton.getOn()) << row.name;
    }
}
