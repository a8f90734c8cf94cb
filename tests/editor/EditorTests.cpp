// The editor frame: value texts, header texts, window size and layout,
// restoring the editing context and the timer's partial repaints.
#include "EditorFixture.h"
#include "EditorProbe.h"
#include "processor/FactoryPresets.h"
#include <dlfcn.h>
#include <functional>
#include <thread>

using namespace forkline;
using namespace forkline::test;
using Editor = ForklineAudioProcessorEditor;

// The formatters are static, so these rows run without a processor or an editor. They pin the
// order of rounding, clamping and unit choice at the boundaries. A synced 12.7 rounds to 13 and is
// then clamped to index 12, "1/1". 999.7 stays below the kHz limit and only then rounds, which
// gives "1000 Hz" and not "1.00 kHz". A signed percent of 0.4 rounds to zero and so carries no
// plus sign.
TEST (EditorTexts, ValueTextsFollowTheirRules)
{
    struct Row { const char* name; juce::String actual; const char* expected; };
    const std::vector<Row> rows {
        { "free delay rounds ties to even", Editor::formatDelay (150.5, false), "150 ms" },
        { "free delay rounds up", Editor::formatDelay (150.6, false), "151 ms" },
        { "synced delay rounds then clamps to the table", Editor::formatDelay (12.7, true), "1/1" },
        { "synced delay below the table", Editor::formatDelay (-3.0, true), "1/64" },
        { "synced delay index 9", Editor::formatDelay (9.0, true), "1/4" },
        { "percent", Editor::formatPercent (37.4), "37 %" },
        { "signed percent of a small value", Editor::formatSignedPercent (0.4), "0 %" },
        { "signed percent positive", Editor::formatSignedPercent (25.0), "+25 %" },
        { "signed percent negative", Editor::formatSignedPercent (-30.0), "-30 %" },
        { "frequency just below 1 kHz rounds to 1000 Hz", Editor::formatFrequency (999.7), "1000 Hz" },
        { "frequency at 1 kHz", Editor::formatFrequency (1000.0), "1.00 kHz" },
        { "frequency above 10 kHz has one decimal", Editor::formatFrequency (12345.0), "12.3 kHz" },
        { "low cut at its bottom is off", Editor::formatLowCut (20.0), "OFF" },
        { "low cut just above the off threshold", Editor::formatLowCut (20.02), "20 Hz" },
        { "low cut in kHz", Editor::formatLowCut (1500.0), "1.50 kHz" },
        { "high cut at its top is off", Editor::formatHighCut (20000.0), "OFF" },
        { "high cut just below the off threshold", Editor::formatHighCut (19999.4), "20.0 kHz" },
        { "lfo rate below 10 Hz", Editor::formatLfoRate (0.05, false), "0.05 Hz" },
        { "lfo rate above 10 Hz", Editor::formatLfoRate (12.34, false), "12.3 Hz" },
        { "synced lfo rate", Editor::formatLfoRate (7.0, true), "1/4" },
        { "synced lfo rate clamps to the table", Editor::formatLfoRate (25.0, true), "4/1" },
    };
    // Both sides are compared as juce::String, so the check is on text and not on pointers. The
    // row's name goes into the message because a failure in a shared loop would otherwise not tell
    // which row it was.
    for (const auto& row : rows)
        EXPECT_EQ (row.actual, juce::String (row.expected)) << row.name;
}

// The same band index names another frequency for another band count: band 1 is 250 Hz of 4 bands
// but 16 kHz of 2. The header therefore needs both numbers. Index -1 stands for all bands. In the
// shaper's title the link matters for LFO 0, which then reads "L + R DELAY" instead of "L DELAY".
TEST (EditorTexts, BandHeaderAndShaperTitle)
{
    struct Row { const char* name; juce::String actual; const char* expected; };
    const std::vector<Row> rows {
        { "10 bands, band 0", Editor::bandHeaderText (0, 10), "BAND 31 Hz" },
        { "10 bands, band 5", Editor::bandHeaderText (5, 10), "BAND 1 kHz" },
        { "10 bands, band 9", Editor::bandHeaderText (9, 10), "BAND 16 kHz" },
        { "4 bands, band 1", Editor::bandHeaderText (1, 4), "BAND 250 Hz" },
        { "4 bands, band 2", Editor::bandHeaderText (2, 4), "BAND 2 kHz" },
        { "2 bands, band 1", Editor::bandHeaderText (1, 2), "BAND 16 kHz" },
        { "all bands", Editor::bandHeaderText (-1, 10), "ALL BANDS" },
        { "linked, LFO 0", Editor::shaperTitleText (true, 0), "SHAPER \xc2\xb7 L + R DELAY" },
        { "unlinked, LFO 0", Editor::shaperTitleText (false, 0), "SHAPER \xc2\xb7 L DELAY" },
        { "linked, LFO 3", Editor::shaperTitleText (true, 3), "SHAPER \xc2\xb7 MIX" },
        { "unlinked, LFO 5", Editor::shaperTitleText (false, 5), "SHAPER \xc2\xb7 HIGH CUT" },
    };
    // The expected titles hold the two UTF-8 bytes of a middle dot, so they must go through
    // CharPointer_UTF8. A juce::String built from a plain char pointer expects ASCII and would not
    // give the one character meant here.
    for (const auto& row : rows)
        EXPECT_EQ (row.actual, juce::String (juce::CharPointer_UTF8 (row.expected))) << row.name;
}

TEST (EditorFrame, OpensAtTheStoredWidthClampedAndWritesItBack)
{
    struct Row { const char* name; juce::var stored; int width, height; };
    // The height follows from the clamped width at 5:4. A stored 600 becomes 720, and 720 * 4 / 5
    // = 576. A stored 2000 becomes 1500 by 1200. A juce::var holding text that is no number
    // converts to 0, which ends at the smallest width just as -50 does.
    const std::vector<Row> rows {
        { "no property", juce::var(), 900, 720 },
        { "below the minimum", 600, 720, 576 },
        { "above the maximum", 2000, 1500, 1200 },
        { "inside the range", 1000, 1000, 800 },
        { "negative", -50, 720, 576 },
        { "text that is no number", "wide", 720, 576 },
    };
    for (const auto& row : rows)
    {
        // A fresh fixture for each row keeps the width written back by one editor from being read
        // by the next.
        EditorFixture f;
        // The void row leaves the property unset, which is how the default of 900 is reached. The
        // property has to be set before open(), because the test looks at the size the editor has
        // as it opens.
        if (! row.stored.isVoid())
            f.setProperty ("editorWidth", row.stored);
        auto& editor = f.open();
        EXPECT_EQ (editor.getWidth(), row.width) << row.name;
        EXPECT_EQ (editor.getHeight(), row.height) << row.name;
        // The clamped width must replace the stored one: after opening with 2000 the property
        // reads 1500, so an out-of-range value does not stay in the state.
        EXPECT_EQ ((int) f.property ("editorWidth"), row.width) << row.name;
    }
}

// The layout is done once in design units, and a resize puts a scale on the children instead of
// laying them out again. The test records each child's bounds at the opening width of 900,
// enlarges the window and expects the same bounds under a transform of 1500 / 900.
TEST (EditorFrame, EveryResizeWritesTheWidthAndOnlyTheScaleChanges)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);

    // Bounds are kept by position in the child list, so the comparison below relies on no child
    // being added, removed or reordered by the resize.
    std::vector<juce::Rectangle<int>> designBounds;
    for (auto* child : editor.getChildren())
        designBounds.push_back (child->getBounds());

    editor.setSize (1500, 1200);
    EXPECT_EQ ((int) f.property ("editorWidth"), 1500);
    EXPECT_FLOAT_EQ (probe.uiScale, 1500.0f / 900.0f);

    int i = 0;
    for (auto* child : editor.getChildren())
    {
        const auto name = child->getName() + " #" + juce::String (i);
        // The corner and the tooltips are drawn at the window's own scale.
        if (child == editor.getResizableCorner() || dynamic_cast<juce::TooltipWindow*> (child) != nullptr)
        {
            EXPECT_TRUE (child->getTransform().isIdentity()) << name;
        }
        else
        {
            EXPECT_EQ (child->getBounds(), designBounds[(size_t) i]) << name;
            const auto t = child->getTransform();
            // Equal factors across and down keep the drawing undistorted. No horizontal offset
            // means the scale starts at the window's left edge, so a design x of 20 lands at 33.3
            // pixels.
            EXPECT_FLOAT_EQ (t.mat00, 1500.0f / 900.0f) << name;
            EXPECT_FLOAT_EQ (t.mat11, 1500.0f / 900.0f) << name;
            EXPECT_FLOAT_EQ (t.mat02, 0.0f) << name;
        }
        // The index moves on for the children that are not compared with their recorded bounds
        // too. Otherwise the ones after them would be checked against a neighbour's rectangle.
        ++i;
    }

    editor.setSize (720, 576);
    EXPECT_EQ ((int) f.property ("editorWidth"), 720);
}

// This pins the layout at the design size, where a unit is one window pixel. The numbers depend on
// each other, so moving one control usually means changing several rows. The L knob and its card
// share the centre x = 155 (120 + 35 and 80 + 75), the R pair shares 405, and the link button's
// centre is midway at 280.
TEST (EditorFrame, ChildrenSitAtTheirDesignBounds)
{
    EditorFixture f;
    // The probe holds references to the editor's members, not copies, so it may be used only while
    // the fixture keeps the editor open.
    const EditorProbe e (f.open());
    using R = juce::Rectangle<int>;
    struct Row { const char* name; R actual; R expected; };
    // The panels tile the width: the time panel ends at 540, a gap of 12 leads to the shaper panel
    // at 552, and that ends at 880 like the two bars below. The badge takes its expected width
    // from the badge itself, so that row fixes its place and height but not a number for its
    // width.
    const std::vector<Row> rows {
        { "time panel", e.timePanel, { 20, 60, 520, 390 } },
        { "shaper panel", e.shaperPanel, { 552, 60, 328, 390 } },
        { "band bar panel", e.bandBarPanel, { 20, 458, 860, 36 } },
        { "spectrum panel", e.spectrumPanel, { 20, 502, 860, 202 } },
        { "title", e.titleLabel.getBounds(), { 20, 0, 860, 60 } },
        { "badge", e.brandBadge.getBounds(), { 17, 10, e.brandBadge.getPreferredWidth(), 40 } },
        { "preset chooser", e.presetChooser.getBounds(), { 714, 16, 166, 28 } },
        { "L delay knob", e.delayLKnob.slider.getBounds(), { 120, 90, 70, 70 } },
        { "L delay caption", e.delayLKnob.captionLabel.getBounds(), { 30, 162, 250, 18 } },
        { "L delay value", e.delayLKnob.valueLabel.getBounds(), { 90, 180, 130, 16 } },
        { "R delay knob", e.delayRKnob.slider.getBounds(), { 370, 90, 70, 70 } },
        { "feedback knob", e.feedbackKnob.slider.getBounds(), { 120, 222, 70, 70 } },
        { "mix knob", e.mixKnob.slider.getBounds(), { 370, 222, 70, 70 } },
        { "low cut knob", e.lowCutKnob.slider.getBounds(), { 120, 334, 70, 70 } },
        { "high cut value", e.highCutKnob.valueLabel.getBounds(), { 340, 424, 130, 16 } },
        { "L switch", e.syncSwitches[0].getBounds(), { 113, 197, 84, 16 } },
        { "R switch", e.syncSwitches[1].getBounds(), { 363, 197, 84, 16 } },
        { "link", e.linkButton.getBounds(), { 258, 111, 44, 28 } },
        { "L card", e.delayLCard, { 80, 87, 150, 129 } },
        { "R card", e.delayRCard, { 330, 87, 150, 129 } },
        { "feedback card", e.feedbackCard, { 80, 219, 150, 112 } },
        { "shape display", e.shapeDisplay.getBounds(), { 564, 90, 304, 231 } },
        { "shape area", e.shapeArea, { 564, 90, 304, 231 } },
        { "pencil", e.pencilButton.getBounds(), { 842, 94, 22, 22 } },
        { "lfo header", e.lfoHeaderArea, { 566, 329, 302, 16 } },
        { "rate knob", e.lfoRateKnob.slider.getBounds(), { 570, 345, 48, 48 } },
        { "amount knob", e.lfoAmountKnob.slider.getBounds(), { 810, 345, 48, 48 } },
        { "amount caption", e.lfoAmountKnob.captionLabel.getBounds(), { 804, 395, 60, 14 } },
        { "amount value", e.lfoAmountKnob.valueLabel.getBounds(), { 804, 409, 60, 13 } },
        { "lfo switch", e.lfoSyncSwitch.getBounds(), { 565, 425, 58, 14 } },
        { "bands label", e.bandsLabel.getBounds(), { 34, 458, 62, 36 } },
        { "band count 2", e.bandCountButtons[2].getBounds(), { 176, 458, 40, 36 } },
        { "resolution label", e.resolutionLabel.getBounds(), { 244, 458, 112, 36 } },
        { "fft 4096", e.fftSizeButtons[3].getBounds(), { 524, 458, 56, 36 } },
        { "undo", e.undoButton.getBounds(), { 821, 467, 20, 18 } },
        { "redo", e.redoButton.getBounds(), { 845, 467, 20, 18 } },
        { "reset", e.resetButton.getBounds(), { 744, 458, 70, 36 } },
        { "random", e.randomButton.getBounds(), { 658, 458, 86, 36 } },
        { "band view", e.bandSpectrum.getBounds(), { 24, 506, 852, 194 } },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.actual, row.expected) << row.name;
    // Each divider stands 14 units left of the group it introduces: 244 - 14 = 230 before the
    // resolution label, and 658 - 14 = 644 before RANDOM.
    EXPECT_EQ (e.bandsDividerX, 230);
    EXPECT_EQ (e.actionsDividerX, 644);
}

// The stored selection may come from a session with more bands or from a damaged state, so it is
// brought into range on opening. What counts is that the editor's own fields, the stored band and
// the child views all end on the same values.
TEST (EditorFrame, RestoresTheEditingContextClamped)
{
    struct Row
    {
        const char* name;
        juce::var band, lfo;
        // An index into bandCountTable, not a count: the rows use 0 for 10 bands, 1 for 4 and 2
        // for 2.
        int bandsIndex;
        bool link;
        int expectedBand, expectedLfo;
    };
    // Clamping comes after the default: with nothing stored the band is 5, which 4 bands cut to 3.
    // -1 is a valid choice and is kept, while -7 goes to 0 and not to -1. LFOs run from 0 to 5.
    // With the link on, LFO 1 becomes 0, because the L delay's LFO then serves both sides.
    const std::vector<Row> rows {
        { "nothing stored", juce::var(), juce::var(), 0, false, 5, 0 },
        { "nothing stored with 4 bands", juce::var(), juce::var(), 1, false, 3, 0 },
        { "band beyond 2 bands", 7, 2, 2, false, 1, 2 },
        { "band far out of range", 42, 3, 0, false, 9, 3 },
        { "negative band other than ALL", -7, 4, 0, false, 0, 4 },
        { "ALL bands is kept", -1, 0, 0, false, -1, 0 },
        { "LFO above the range", 2, 9, 0, false, 2, 5 },
        { "negative LFO", 2, -3, 0, false, 2, 0 },
        { "R delay LFO while linked shows L", 2, 1, 0, true, 2, 0 },
        { "R delay LFO unlinked", 2, 1, 0, false, 2, 1 },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        // Band count, link and selection are all in place before open(), since the limits that
        // apply to the selection depend on the first two.
        f.set (ids::bands, (float) row.bandsIndex);
        f.processor->setDelayLink (row.link);
        if (! row.band.isVoid())
            f.setProperty ("selectedBand", row.band);
        if (! row.lfo.isVoid())
            f.setProperty ("selectedLfo", row.lfo);
        auto& editor = f.open();
        const EditorProbe probe (editor);
        EXPECT_EQ (probe.selectedBand, row.expectedBand) << row.name;
        EXPECT_EQ ((int) f.property ("selectedBand"), row.expectedBand) << row.name;
        EXPECT_EQ (probe.bandSpectrum.getSelectedBand(), row.expectedBand) << row.name;
        EXPECT_EQ (probe.selectedLfo, row.expectedLfo) << row.name;
        EXPECT_EQ (probe.shapeDisplay.getLfoIndex(), row.expectedLfo) << row.name;
        EXPECT_EQ (probe.linked, row.link) << row.name;
        EXPECT_EQ (probe.linkButton.getOn(), row.link) << row.name;
        EXPECT_EQ (probe.numBands, bandCountTable[(size_t) row.bandsIndex]) << row.name;
    }
}

// The properties are written directly, past selectBand and selectLfo, as loading a state does. The
// editor gets no call for this and has to notice it by comparing on its next refresh.
TEST (EditorFrame, ATimerTickFollowsAStateLoadedBehindIt)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);

    f.setProperty ("selectedBand", 8);
    f.setProperty ("selectedLfo", 4);
    f.processor->setDelayLink (true);
    // The editor is not on screen here, so its tick does not run and the refresh is called by
    // hand.
    probe.refreshViews();

    EXPECT_EQ (probe.selectedBand, 8);
    EXPECT_EQ (probe.selectedLfo, 4);
    EXPECT_TRUE (probe.linked);
    EXPECT_TRUE (probe.linkButton.getOn());
    EXPECT_TRUE (probe.bandSpectrum.delayLink);
    // The band knobs now edit band 8.
    f.set (ids::bandValue (8, 0), 640.0f);
    // No refresh comes between setting the parameter and this check. The knob can show 640 only if
    // the refresh above really attached it to band 8's parameter, and did not merely change the
    // selected number.
    EXPECT_DOUBLE_EQ (probe.delayLKnob.slider.getValue(), 640.0);
}

// Knobs with a modulation ring are repainted from a list of areas, so that a moving LFO does not
// redraw the whole window. A ring that goes away needs one last repaint, or its final picture
// would stay on screen.
TEST (EditorFrame, TimerRepaintsModulatedKnobsOnceMoreAfterTheyStop)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // The expected area in window pixels: the slider's design bounds scaled, rounded outwards to
    // whole pixels and widened by 2 on each side.
    const auto area = [&probe] (const LabelledKnob& knob)
    {
        return (knob.slider.getBounds().toFloat() * probe.uiScale).getSmallestIntegerContainer().expanded (2);
    };
    const auto lAmount = ids::lfo (0, lfoAmount);

    struct Step { const char* name; float amount; float lfoOutput; bool expectRepaint; };
    // The order matters, because each row is judged against what the row before left drawn. Amount
    // 0.1 shows a ring and 0.04 does not. When the amount drops to 0 one repaint follows although
    // the LFO stood still, and the next row must be quiet. A negative amount shows a ring as a
    // positive one does.
    const std::vector<Step> steps {
        { "amount 0", 0.0f, 0.0f, false },
        { "amount 0.1 %: the ring appears", 0.1f, 0.0f, true },
        { "still 0.1 %, the LFO stands still", 0.1f, 0.0f, false },
        { "the LFO moves", 0.1f, 0.25f, true },
        { "back to 0: one more to erase the ring", 0.0f, 0.25f, true },
        { "0 again", 0.0f, 0.25f, false },
        { "the LFO moves with no ring to show", 0.0f, -0.5f, false },
        { "below the threshold", 0.04f, -0.5f, false },
        { "negative", -20.0f, -0.5f, true },
    };
    for (const auto& step : steps)
    {
        f.set (lAmount, step.amount);
        f.processor->getSharedState().monitor.lfoOutputs[0].store (step.lfoOutput);
        const auto areas = probe.takeModulationRepaintAreas();
        const bool repainted = std::find (areas.begin(), areas.end(), area (probe.delayLKnob)) != areas.end();
        EXPECT_EQ (repainted, step.expectRepaint) << step.name;
        // The count matters as well as the match: with a single LFO in use, the knobs without
        // modulation must not add areas of their own.
        EXPECT_EQ (areas.size(), step.expectRepaint ? 1u : 0u) << step.name;
    }

    // While linked the R delay knob follows the L delay LFO's amount.
    f.set (lAmount, 0.0f);
    // The last row left a ring showing, so the first call may still hand out the repaint that
    // erases it. The second call then starts the linked part from a settled state.
    probe.takeModulationRepaintAreas();
    probe.takeModulationRepaintAreas();
    f.processor->setDelayLink (true);
    f.set (lAmount, 50.0f);
    f.set (ids::lfo (1, lfoAmount), 0.0f);
    // Resizing before the areas are taken shows that they use the current scale and not the one at
    // opening.
    editor.setSize (1500, 1200);
    const auto areas = probe.takeModulationRepaintAreas();
    ASSERT_EQ (areas.size(), 2u);
    EXPECT_EQ (areas[1], area (probe.delayRKnob));
    // Worked in full: the slider at 370, 90 with size 70 scales by 1500 / 900 to x 616.7 to 733.3
    // and y 150 to 266.7. Rounded outwards that is 616 to 734 and 150 to 267, or 118 by 117.
    // Widening by 2 on each side gives 614, 148, 122, 121.
    EXPECT_EQ (areas[1], juce::Rectangle<int> (614, 148, 122, 121));
}

namespace
{
// Outside a standalone app the framework leaves Xlib's default error handler
// in place, which ends the process at the first error; on a display without a
// window manager the framework's own minimised-window query raises one (it asks
// for a property the server has never heard of). While this guard lives, X
// errors are ignored.
struct IgnoredXErrors
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    // The library is looked up at run time, so the tests need no X11 headers and no link to it.
    // The handle is deliberately kept open: the destructor still calls through the pointer found
    // here. Without the library the pointer stays null and the guard does nothing.
    IgnoredXErrors()
    {
        // Loaded here if the framework has not opened the display yet: it is
        // the same library object the framework's later dlopen returns.
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
            setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler"));
        // XSetErrorHandler returns the handler it replaces, which is kept for the destructor. The
        // lambda captures nothing, as it must to convert to a plain C function pointer.
        if (setHandler != nullptr)
            previous = setHandler ([] (void*, void*) { return 0; });
    }
    // The handler belongs to the whole process, so it has to be put back for the tests that
    // follow. Guards that overlap must end in the reverse order of their start, or an older
    // handler would be restored too early.
    ~IgnoredXErrors()
    {
        if (setHandler != nullptr)
            setHandler (previous);
    }

    SetHandler setHandler = nullptr;
    Handler previous = nullptr;
};
// An editor in a window on the (virtual) display, as the app shows it.
struct EditorOnScreen
{
    // The order of these members is needed. The guard comes first, so X errors are ignored from
    // before the window exists until after it is gone. The fixture precedes the editor it opens,
    // and the probe follows the editor it refers to. The window comes last and is destroyed first,
    // while its child editor still exists.
    IgnoredXErrors ignoredXErrors;
    EditorFixture f;
    ForklineAudioProcessorEditor& editor = f.open();
    const EditorProbe probe { editor };
    juce::Component window;

    // The editor is made visible inside a window that is still hidden. It comes on screen only
    // with the last line, once the window has its native peer.
    EditorOnScreen()
    {
        window.setSize (editor.getWidth(), editor.getHeight());
        window.addAndMakeVisible (editor);
        window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window.setVisible (true);
    }
    ~EditorOnScreen() { window.removeFromDesktop(); }
};
} // namespace

// The tick has to follow what is really visible, not the editor's own visible flag: an editor in a
// hidden window has the flag set and still must not tick. The steps build on each other, each
// starting from the window state the one before left.
TEST (EditorFrame, TheTickRunsOnlyWhileTheEditorIsOnScreen)
{
    // GTEST_SKIP returns from the test here, so no native window is asked for on a machine without
    // a display.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";

    IgnoredXErrors ignoredXErrors;
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    EXPECT_FALSE (editor.isTicking()) << "not on screen yet";

    // Declared after the fixture, so it is destroyed before the editor it may still hold if a
    // check ends the test early.
    juce::Component window;
    window.setSize (editor.getWidth(), editor.getHeight());
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);

    // Hiding the window is what a minimised window looks like to the editor:
    // the window's own visibility message, which the editor's parents relay.
    struct Step { const char* name; std::function<void()> action; bool onScreen; };
    const std::vector<Step> steps {
        { "put into a hidden window", [&] { window.addAndMakeVisible (editor); }, false },
        { "the window shows", [&] { window.setVisible (true); }, true },
        { "the window hides", [&] { window.setVisible (false); }, false },
        { "the window shows again", [&] { window.setVisible (true); }, true },
        { "the editor hides inside it", [&] { editor.setVisible (false); }, false },
        { "the editor shows again", [&] { editor.setVisible (true); }, true },
        { "taken out of the window", [&] { window.removeChildComponent (&editor); }, false },
    };
    for (const auto& step : steps)
    {
        step.action();
        // This first check confirms that the step had the effect on visibility the table claims.
        // The second then checks the editor's response, so a failure tells a wrong set-up from a
        // wrong tick.
        EXPECT_EQ (editor.isShowing(), step.onScreen) << step.name;
        EXPECT_EQ (editor.isTicking(), step.onScreen) << step.name;
    }
    window.removeFromDesktop();
}

// The one tick slows to a look every 100 ms while nothing on screen changes,
// and is back at the next blank for a parameter change (from any thread),
// sound arriving and the start of an animation; silence arriving keeps it at rest.
TEST (EditorFrame, TheTickRestsWhileNothingChanges)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";

    EditorOnScreen screen;
    auto& f = screen.f;
    const auto& probe = screen.probe;
    f.processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (screen.editor.isTicking());

    // Blanks 10 ms apart, as on the virtual display.
    double now = 1000.0;
    // Time is a number passed to the tick and raised by 10 ms at each call. The test therefore
    // waits for nothing, and its result does not depend on how fast the machine is.
    const auto blank = [&] { probe.tick (now += 10.0); };
    // The limit of 200 blanks, 2 seconds of the test's time, keeps an editor that never rests from
    // hanging the test. In that case 200 is returned, which the callers' check for fewer than 200
    // turns into a failure.
    const auto blankUntilResting = [&]
    {
        int blanks = 0;
        while (! probe.tickPacer.isResting() && blanks < 200)
        {
            blank();
            ++blanks;
        }
        return blanks;
    };
    // The first refreshes draw the views whole; then nothing moves.
    EXPECT_LT (blankUntilResting(), 200) << "rests once the first pictures stand";

    // One push is 480 samples, which is 10 ms at 48 kHz and so one blank's worth of sound. The
    // step of 0.13 radians a sample makes a tone of about 0.13 * 48000 / 6.283 = 993 Hz. An
    // amplitude of 0 sends the same number of samples as silence, so only the content differs
    // between the two rows.
    const auto feed = [&f] (float amplitude)
    {
        std::vector<float> samples (480);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = amplitude * (float) std::sin (0.13 * (double) i);
        const float* channels[] { samples.data() };
        f.processor->getAnalysisFeed().push (channels, 1, (int) samples.size());
    };
    struct Row { const char* name; std::function<void()> change; bool wakes; };
    // The thread in the third row is joined before the row goes on. The parameter has therefore
    // been set by the time of the next blank, and the test has no race, though the change still
    // comes from outside the message thread.
    const std::vector<Row> rows {
        { "silence arriving", [&feed] { feed (0.0f); }, false },
        { "a parameter set on the message thread", [&f] { f.set (ids::mix, 20.0f); }, true },
        { "a parameter set from another thread", [&f] { std::thread ([&f] { f.set (ids::mix, 30.0f); }).join(); }, true },
        { "sound arriving", [&feed] { feed (0.5f); }, true },
        { "the link pill starts easing", [&probe] { probe.linkButton.easing.onStart(); }, true },
        { "the badge starts easing", [&probe] { probe.brandBadge.easing.onStart(); }, true },
    };
    for (const auto& row : rows)
    {
        // Each row must start from rest, or the activity left by the row before could pass for a
        // wake-up.
        ASSERT_LT (blankUntilResting(), 200) << row.name;
        row.change();
        // An animation that starts steps from the next blank (these hooks
        // start none, so it ends there).
        const bool animationStarted = probe.tickPacer.isAnimating();
        // Exactly one blank is allowed. A change noticed only at the next slow look, up to 100 ms
        // later, would leave the pacer resting here and fail the row.
        blank();
        const bool woke = animationStarted || ! probe.tickPacer.isResting();
        EXPECT_EQ (woke, row.wakes) << row.name << ", at the next blank";
    }

    // Nothing changed for a while: still resting after many looks.
    ASSERT_LT (blankUntilResting(), 200);
    // 100 blanks of 10 ms are one second, long enough for about ten of the slow looks. None of
    // them may find a reason to wake.
    for (int i = 0; i < 100; ++i)
        blank();
    EXPECT_TRUE (probe.tickPacer.isResting());
}

// Where blanks come, the timer only watches for them; where none came
// lately, it ticks at the pacer's period.
TEST (EditorFrame, TheTimerTicksOnlyWhereNoBlanksCome)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";

    EditorOnScreen screen;
    const auto& probe = screen.probe;
    // The editor starts with the timer at the frame period, so its pictures move even where the
    // display never reports a blank. The first blank then moves the work from the timer to the
    // blanks.
    EXPECT_EQ (probe.timerInterval(), (int) TickPacer::framePeriodMs) << "no blank yet: the timer ticks";

    // Here no messages are dispatched: the blanks and the timer are called.
    probe.onVBlank();
    EXPECT_EQ (probe.timerInterval(), probe.blankWatchMs) << "a blank came: the timer only watches";
    // The timer callback is where the editor would go back to ticking by timer. Called just after
    // a blank it has to keep the long interval, or blanks and timer would both drive the tick.
    probe.timerCallback();
    EXPECT_EQ (probe.timerInterval(), probe.blankWatchMs) << "a blank came lately";

    screen.window.setVisible (false);
    EXPECT_FALSE (screen.editor.isTicking());
}

// The tooltip window asks where the pointer is several times a second: it
// goes once the pointer has been still for a while with no tip showing, and a
// pointer event brings it back; a tip on screen keeps it.
TEST (EditorFrame, TooltipsRestWithThePointer)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    ASSERT_NE (probe.tooltipWindow, nullptr) << "there from the start";
    // Read after the editor has opened, so the pointer's last known move is not later than this.
    // The ticks below are given times ahead of the clock, which lets the idle period pass without
    // waiting for it.
    const auto now = juce::Time::getMillisecondCounterHiRes();

    probe.tick (now + probe.tooltipsIdleMs / 2);
    EXPECT_NE (probe.tooltipWindow, nullptr) << "the pointer moved lately";
    // The extra 100 ms puts this tick clearly past the limit, while the one before, at half the
    // period, is clearly within it.
    probe.tick (now + probe.tooltipsIdleMs + 100.0);
    EXPECT_EQ (probe.tooltipWindow, nullptr) << "the pointer rests, no tip shows";

    probe.pointerMoved();
    ASSERT_NE (probe.tooltipWindow, nullptr) << "the pointer moves again";
    // The new tooltip window must be a child of the editor, like the first one, and not a window
    // of its own on the desktop.
    EXPECT_EQ (probe.tooltipWindow->getParentComponent(), &editor);
    auto& knob = probe.delayLKnob;
    // The tip is shown by a direct call, since no real pointer hovers over the knob. The tick
    // after it lies ten idle periods ahead, so nothing but the visible tip can be what keeps the
    // window.
    probe.tooltipWindow->displayTip (knob.slider.getScreenBounds().getCentre(), knob.slider.getTooltip());
    probe.tick (juce::Time::getMillisecondCounterHiRes() + 10.0 * probe.tooltipsIdleMs);
    EXPECT_NE (probe.tooltipWindow, nullptr) << "a tip shows";
    probe.tooltipWindow->hideTip();
    // The same distance in time as before, with the tip hidden. The different result shows that
    // the tip made the difference and not the time.
    probe.tick (juce::Time::getMillisecondCounterHiRes() + 10.0 * probe.tooltipsIdleMs);
    EXPECT_EQ (probe.tooltipWindow, nullptr) << "the tip is gone";
}

// The value box takes the keys as it opens, even while another window has
// them: what is typed goes into it and Return sets the value. Its text and
// selection are ink on light, and it stays inside the knob's card.
TEST (EditorFrame, TheValueBoxTakesTheKeysAndIsReadable)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";
    EditorOnScreen screen;
    const auto& probe = screen.probe;
    // A second top-level window that can hold the keyboard focus. It is a text editor because it
    // must accept the focus, so that the value box has to take it away.
    juce::TextEditor elsewhere;
    elsewhere.setBounds (0, 0, 200, 30);
    elsewhere.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    elsewhere.setVisible (true);

    // Builds a mouse event by hand and gives it straight to a handler, so no pointer has to move.
    // The target is passed both as the component that gets the event and as the one it began on,
    // and the modifiers choose between right-click and Alt-click.
    const auto click = [] (juce::Component& target, juce::ModifierKeys mods)
    {
        const auto& source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, {}, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, juce::Time::getCurrentTime(), {},
                                 juce::Time::getCurrentTime(), 1, false);
    };
    // The contrast of two colours as the accessibility guidelines measure it.
    const auto contrast = [] (juce::Colour a, juce::Colour b)
    {
        const auto luminance = [] (juce::Colour c)
        {
            const auto linear = [] (float v) { return v <= 0.03928f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
            return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
        };
        const auto la = luminance (a), lb = luminance (b);
        return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
    };

    struct Row
    {
        const char* name;
        LabelledKnob& knob;
        std::function<void()> open;
        const char* typed;
        juce::String id;
        float expected;
    };
    // The first row expects band 5 because that is the band selected when nothing is stored. The
    // second opens the box through the knob's typeOpener with the read-out as target, so both ways
    // in are covered.
    const std::vector<Row> rows {
        { "right-click on the L DELAY knob", probe.delayLKnob,
          [&] { probe.delayLKnob.slider.mouseDown (click (probe.delayLKnob.slider, juce::ModifierKeys::rightButtonModifier)); },
          "750", ids::bandValue (5, kindDelayL), 750.0f },
        { "Alt-click on the MIX read-out", probe.mixKnob,
          [&] { probe.mixKnob.typeOpener.mouseDown (click (probe.mixKnob.valueLabel, juce::ModifierKeys::altModifier)); },
          "35", ids::mix, 35.0f },
    };
    for (const auto& row : rows)
    {
        // Repeated for each row, since the row before left the focus with the editor's window.
        // Without it the second row would not show that the box takes the keys from elsewhere.
        elsewhere.grabKeyboardFocus();
        ASSERT_TRUE (elsewhere.hasKeyboardFocus (false)) << row.name << ": another window has the keys first";
        row.open();
        auto* box = row.knob.valueLabel.getCurrentTextEditor();
        ASSERT_NE (box, nullptr) << row.name;
        EXPECT_TRUE (box->hasKeyboardFocus (false)) << row.name;
        // With the whole value selected, the first key typed replaces it. That is why the box can
        // hold exactly "750" below and not the old value with digits added.
        EXPECT_EQ (box->getHighlightedText(), row.knob.valueLabel.getText()) << row.name << ": the value is selected";

        EXPECT_EQ (box->findColour (juce::TextEditor::textColourId), Palette::ink) << row.name;
        EXPECT_GE (contrast (box->findColour (juce::TextEditor::textColourId), box->findColour (juce::TextEditor::backgroundColourId)), 7.0f)
            << row.name << ": the text";
        EXPECT_GE (contrast (box->findColour (juce::TextEditor::highlightedTextColourId), box->findColour (juce::TextEditor::highlightColourId)), 7.0f)
            << row.name << ": the selected text";
        EXPECT_GE (contrast (box->findColour (juce::TextEditor::highlightColourId), box->findColour (juce::TextEditor::backgroundColourId)), 1.5f)
            << row.name << ": the selection shows";

        auto* peer = screen.window.getPeer();
        ASSERT_NE (peer, nullptr);
        // The keys go to the window's peer and not to the box. The peer hands them to whichever
        // component has the focus, so the text arrives only if the box really took it.
        for (const char* c = row.typed; *c != 0; ++c)
            peer->handleKeyPress (juce::KeyPress (*c, 0, (juce::juce_wchar) *c));
        EXPECT_EQ (box->getText(), row.typed) << row.name << ": the typing went into the box";
        // What Return runs (the box posts it to the message loop, which a test has not).
        row.knob.valueLabel.hideEditor (false);
        // The small tolerance allows for the parameter's float value passing through its
        // normalised range and back.
        EXPECT_NEAR (screen.f.get (row.id), row.expected, 1e-3f) << row.name;
    }

    // Inside the card it edits (the layout is in design units at every size).
    for (const auto& [name, card, label] : { std::tuple { "L DELAY", probe.delayLCard, &probe.delayLKnob.valueLabel },
                                             std::tuple { "R DELAY", probe.delayRCard, &probe.delayRKnob.valueLabel },
                                             std::tuple { "FEEDBACK", probe.feedbackCard, &probe.feedbackKnob.valueLabel } })
        EXPECT_TRUE (card.reduced (1).contains (label->getBounds())) << name;
    elsewhere.removeFromDesktop();
}

// The largest size a drag may give in the room a screen leaves: 5:4 between
// the editor's smallest and largest size, never a pixel beyond the room.
TEST (EditorFrame, LargestSizeWithinTheRoomKeepsTheLimits)
{
    EditorFixture f;
    auto& editor = f.open();
    const auto& limits = *editor.getConstrainer();
    struct Row { const char* name; juce::Point<int> room, expected; };
    // The width comes from the height at 5:4, rounded down so that it stays in the room: 822 * 5 /
    // 4 = 1027.5 gives 1027. With 801 it gives 1001, and the height for that, 800.8, rounds back
    // to 801. The limits come before the room, so 500 by 400 still yields 720 by 576.
    const std::vector<Row> rows {
        { "room for the largest size", { 3000, 3000 }, { 1500, 1200 } },
        { "the height is short", { 1600, 822 }, { 1027, 822 } },
        { "the width is short", { 1000, 1200 }, { 1000, 800 } },
        { "a height the width rounds to", { 1600, 801 }, { 1001, 801 } },
        { "less room than the smallest size", { 500, 400 }, { 720, 576 } },
    };
    for (const auto& row : rows)
    {
        const auto size = largestSizeWithin (limits, row.room);
        EXPECT_EQ (size, row.expected) << row.name << ": " << size.toString();
        // A room below the smallest size cannot contain the result, so the check against the room
        // is made only where both sides are large enough.
        if (row.room.x >= 720 && row.room.y >= 576)
        {
            EXPECT_TRUE (size.x <= row.room.x && size.y <= row.room.y) << row.name;
        }
    }
}

TEST (EditorFrame, SyncedRingPositionOnTheDivisionScale)
{
    // At 120 BPM 1/4 is 500 ms, 1/4D 750 ms and 1/1 2000 ms; 1/64 (31.25 ms,
    // 3750 / bpm) is the bottom of the scale and 1/32 (62.5 ms) one step up.
    struct Row { const char* name; double knob; float lfo; double bpm; float expected; };
    // The LFO value is a share of 2000 ms added to the knob's time, and the sum is placed between
    // the neighbouring divisions. From 500 ms, +125 gives 625, halfway to 750, hence 9.5 of the 12
    // steps. -468.75 gives 31.25, the bottom. A full 1.0 gives 2500 and stops at the top.
    const std::vector<Row> rows {
        { "unmodulated 1/4", 9.0, 0.0f, 120.0, 9.0f / 12.0f },
        { "halfway from 1/4 to 1/4D", 9.0, 125.0f / 2000.0f, 120.0, 9.5f / 12.0f },
        { "down to 1/64 is the bottom", 9.0, -468.75f / 2000.0f, 120.0, 0.0f },
        { "down to 1/32", 9.0, -437.5f / 2000.0f, 120.0, 1.0f / 12.0f },
        { "up beyond 2 s is the top", 9.0, 1.0f, 120.0, 1.0f },
        { "at 60 BPM 1/2 is exactly the 2 s limit", 11.0, 0.0f, 60.0, 11.0f / 12.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (Editor::syncedKnobProportion (row.knob, row.lfo, row.bpm), row.expected, 1.0e-5f) << row.name;
}

// A host that is told a gesture has begun expects its end. The editor keeps a list of open
// gestures, since closing the window in mid-drag means the slider's own drag end never comes.
TEST (EditorFrame, DestructionClosesOpenGesturesAndResetsTheLookAndFeel)
{
    EditorFixture f;
    GestureLog log (*f.processor);
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // With all bands selected one drag edits every band, so the loop after closing looks at the
    // ten of them and not just at band 0.
    probe.selectBand (-1);
    probe.delayLKnob.slider.onDragStart(); // a drag in progress when the window closes
    ASSERT_EQ (log.open (ids::bandValue (0, 0)), 1);
    f.close();
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ (log.open (ids::bandValue (b, 0)), 0) << "band " << b;
    // The default look and feel is shared by the process and holds a plain pointer. Leaving the
    // editor's one set after the editor is gone would break the next component that draws with it.
    EXPECT_EQ (dynamic_cast<GravetoneLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST (EditorPainting, RingsAndWarningMarksAppearOnlyWhenTheyShould)
{
    // Pixels of the editor's own drawing, rendered at the design size.
    const juce::Colour plum (0xFF8A3F86u);
    // Each channel may be off by less than 30, since smoothed edges mix the plum with what lies
    // behind it and an exact match would fail.
    const auto isPlum = [plum] (juce::Colour c)
    {
        return std::abs (c.getRed() - plum.getRed()) < 30 && std::abs (c.getGreen() - plum.getGreen()) < 30
            && std::abs (c.getBlue() - plum.getBlue()) < 30;
    };

    struct Row
    {
        const char* name;
        float amount, output;   // L delay LFO
        double bpm;
        bool synced;
        int division;
        bool expectRingMarker, expectWarning;
    };
    // The limit for a synced delay is 2 seconds. At 60 BPM a beat lasts 1000 ms, so 1/1 is 4000 ms
    // and gets the warning, while 1/2 is exactly 2000 ms and does not.
    const std::vector<Row> rows {
        { "no modulation, free", 0.0f, 0.3f, 120.0, false, 0, false, false },
        { "modulated up, free", 50.0f, 0.3f, 120.0, false, 0, true, false },
        { "modulated down, free", -20.0f, 0.3f, 120.0, false, 0, true, false },
        { "synced 1/1 at 60 BPM is too long", 0.0f, 0.0f, 60.0, true, 12, false, true },
        { "synced 1/2 at 60 BPM is exactly 2 s", 0.0f, 0.0f, 60.0, true, 11, false, false },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        f.processor->getSharedState().monitor.currentBpm.store (row.bpm);
        f.set (ids::lfo (0, lfoAmount), row.amount);
        f.set (ids::sync (0), row.synced ? 1.0f : 0.0f);
        f.set (ids::bandDivision (5, 0), (float) row.division);
        f.processor->getSharedState().monitor.lfoOutputs[0].store (row.output);
        auto& editor = f.open();
        const EditorProbe probe (editor);
        // Called by hand because the tick does not run off screen, and the warning flags have to
        // be current before the picture is taken.
        probe.updateSyncWarnings();
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        {
            // The picture is kept for a person to look at, and the checks below read the image in
            // memory. An existing file is deleted first, because a juce::FileOutputStream adds to
            // the end of a file that is already there.
            const auto out = juce::File (FORKLINE_ARTEFACT_DIR).getChildFile ("editor-" + juce::File::createLegalFileName (row.name) + ".png");
            out.deleteFile();
            juce::FileOutputStream stream (out);
            juce::PNGImageFormat().writeImageToStream (image, stream);
        }

        // Where the ring's marker sits when the L delay is modulated.
        auto& slider = probe.delayLKnob.slider;
        const auto bounds = slider.getBounds().toFloat();
        const float r = bounds.getWidth() / 2.0f - 1.5f;
        const auto rotary = slider.getRotaryParameters();
        const float m = row.output; // the output the LFO published
        const float target = forkline::BandValues::modulateTarget (0, (float) slider.getValue(), m);
        const float p1 = juce::jlimit (0.0f, 1.0f, (float) slider.valueToProportionOfLength (target));
        const float a1 = rotary.startAngleRadians + (rotary.endAngleRadians - rotary.startAngleRadians) * p1;
        const int mx = juce::roundToInt (bounds.getCentreX() + r * std::sin (a1));
        const int my = juce::roundToInt (bounds.getCentreY() - r * std::cos (a1));
        EXPECT_EQ (isPlum (image.getPixelAt (mx, my)), row.expectRingMarker) << row.name << " at " << mx << ", " << my;

        // Inside the warning triangle, right of the centred value text.
        const auto& label = probe.delayLKnob.valueLabel;
        // The triangle follows the text, so its place depends on how wide the text is in the
        // label's font. The label's centre is 155, 188, which puts the sampled row at 183 + 8.5,
        // rounded to 192. For a text 40 wide the sampled column would be 155 + 20 + 7 = 182. A
        // change to the triangle's size or gap needs these offsets changed too.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (label.getFont(), label.getText(), 0.0f, 0.0f);
        const float w = glyphs.getBoundingBox (0, -1, true).getWidth();
        const float apex = (float) label.getBounds().getCentreX() + w / 2.0f + 10.0f;
        const float top = (float) label.getBounds().getCentreY() - 5.0f;
        EXPECT_EQ (isPlum (image.getPixelAt (juce::roundToInt (apex - 3.0f), juce::roundToInt (top + 8.5f))), row.expectWarning)
            << row.name;
    }
}

TEST (EditorPainting, PaintingPartsOfTheWindowDrawsWhatAWholePaintDraws)
{
    // The editor leaves out what lies wholly outside the areas being painted;
    // whatever part of the window a repaint asks for must come out as in a
    // whole paint, at the design size and scaled up. (A clipped paint may round
    // a pixel by one level differently; a piece left out differs by more.)
    EditorFixture f;
    f.set (ids::lfo (0, lfoAmount), 50.0f); // the L delay's ring is drawn
    f.processor->getSharedState().monitor.lfoOutputs[0].store (0.4f);
    auto& editor = f.open();
    const EditorProbe probe (editor);

    struct Row { const char* name; std::function<juce::RectangleList<int> (const EditorProbe&)> areas; };
    const auto corner = [] (juce::Rectangle<int> r) { return juce::Rectangle<int> (r.getX(), r.getY(), 5, 5); };
    // Each row aims at small pieces near the edge of something drawn, where a wrong test for
    // "outside the area" would show first. The right-edge pieces are 3 wide from 2 before the
    // edge: the L card ends at 230, so they cover columns 228 to 230.
    const std::vector<Row> rows {
        { "the cards' corners", [&] (const EditorProbe& e)
          {
              juce::RectangleList<int> list;
              for (const auto& card : { e.delayLCard, e.delayRCard, e.feedbackCard })
                  list.add (corner (card));
              return list;
          } },
        { "the cards' right edges", [&] (const EditorProbe& e)
          {
              juce::RectangleList<int> list;
              for (const auto& card : { e.delayLCard, e.delayRCard, e.feedbackCard })
                  list.add ({ card.getRight() - 2, card.getCentreY(), 3, 3 });
              return list;
          } },
        { "the titles and the band header", [&] (const EditorProbe& e)
          {
              juce::RectangleList<int> list;
              list.add ({ e.timePanel.getX() + 14, e.timePanel.getY() + 8, 30, 14 });
              list.add ({ e.timePanel.getRight() - 50, e.timePanel.getY() + 8, 36, 14 });
              list.add ({ e.shaperPanel.getX() + 14, e.shaperPanel.getY() + 8, 60, 14 });
              list.add (e.lfoHeaderArea.withWidth (30));
              return list;
          } },
        { "the ring's top", [&] (const EditorProbe& e)
          {
              const auto knob = e.delayLKnob.slider.getBounds();
              return juce::RectangleList<int> ({ knob.getX(), knob.getY() - 2, knob.getWidth(), 6 });
          } },
        { "thin slices across the band view and a strip of the time panel", [&] (const EditorProbe& e)
          {
              juce::RectangleList<int> list;
              const auto view = e.spectrumPanel;
              // Narrow slices 40 apart, with their tops shifted by 0 to 24 units, make a clip
              // region of many separate rectangles. At x = 30 the shift is (30 % 7) * 4 = 8, at x
              // = 70 it is 0. Drawing that considered just the first piece would leave gaps here.
              for (int x = view.getX() + 10; x + 8 < view.getRight(); x += 40)
                  list.add ({ x, view.getY() + (x % 7) * 4, 8, view.getHeight() / 2 });
              list.add ({ e.timePanel.getX(), e.delayLCard.getCentreY(), e.timePanel.getWidth(), 3 });
              return list;
          } },
    };

    for (const int width : { 900, 1500 })
    {
        editor.setSize (width, width * 4 / 5);
        // Taken after the resize and at a scale of 1, so its pixels line up one to one with the
        // partial image.
        const auto whole = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        for (const auto& row : rows)
        {
            // The row's areas are in design units; the window's are scaled.
            juce::RectangleList<int> areas;
            // Scaled areas are rounded outwards and may pass the window's edge, so they are cut to
            // the window. Pixels outside it exist in neither image and could not be compared.
            for (const auto& r : row.areas (probe))
                areas.add ((r.toFloat() * probe.uiScale).getSmallestIntegerContainer().getIntersection (editor.getLocalBounds()));
            ASSERT_FALSE (areas.isEmpty()) << row.name;

            juce::Image partial (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
            {
                juce::Graphics g (partial);
                g.fillAll (juce::Colours::lime); // stale pixels, where nothing is painted
                // The clip is set after the lime fill on purpose. The fill then covers the whole
                // image, and anything the editor fails to draw inside the areas stays lime and
                // counts as a difference.
                g.reduceClipRegion (areas);
                editor.paintEntireComponent (g, true);
            }
            int compared = 0, differing = 0;
            for (const auto& r : areas)
                for (int y = r.getY(); y < r.getBottom(); ++y)
                    for (int x = r.getX(); x < r.getRight(); ++x, ++compared)
                    {
                        const auto a = partial.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                        const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
                        differing += d > 1 ? 1 : 0;
                    }
            // Without this check an empty set of areas would compare nothing and pass.
            EXPECT_GT (compared, 0) << row.name;
            EXPECT_EQ (differing, 0) << row.name << " at width " << width << ": " << differing << " of " << compared << " pixels differ";
        }
    }
}

TEST (EditorFrame, StatesLoadedWhileOpenAreFollowedAndClamped)
{
    struct Row
    {
        const char* name;
        std::function<juce::MemoryBlock (ForklineAudioProcessor&)> makeState;
        int band, lfo;
        bool link;
    };
    // Makes a function that builds a real state blob with a second processor. The out-of-range or
    // non-numeric selection thus travels through saving and loading as it would in a session, and
    // the processor under test is not touched until the blob is loaded.
    const auto stateWith = [] (juce::var band, juce::var lfo, bool link)
    {
        return [band, lfo, link] (ForklineAudioProcessor&)
        {
            ForklineAudioProcessor source;
            source.parameters.state.setProperty ("selectedBand", band, nullptr);
            source.parameters.state.setProperty ("selectedLfo", lfo, nullptr);
            source.setDelayLink (link);
            juce::MemoryBlock block;
            source.getStateInformation (block);
            return block;
        };
    };
    // Text in place of a number becomes 0 for both selections. The damaged blob must change
    // nothing, so its row expects the opening values, band 5 and LFO 0. Its length of 20 bytes
    // stays inside the 21 characters of the literal.
    const std::vector<Row> rows {
        { "band and LFO in range", stateWith (2, 4, false), 2, 4, false },
        { "band beyond the bands", stateWith (99, 3, false), 9, 3, false },
        { "negative LFO", stateWith (4, -4, false), 4, 0, false },
        { "link on with the R delay LFO", stateWith (-1, 1, true), -1, 0, true },
        { "text instead of numbers", stateWith ("x", "y", false), 0, 0, false },
        { "damaged blob is ignored", [] (ForklineAudioProcessor&) { return juce::MemoryBlock ("\x01\x02garbage-not-a-state", 20); }, 5, 0, false },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        const auto state = row.makeState (*f.processor);
        // The editor is already open here, so it has to pick up the new selection and link by
        // itself at the refresh that follows.
        f.processor->setStateInformation (state.getData(), (int) state.getSize());
        probe.refreshViews();
        EXPECT_EQ (probe.selectedBand, row.band) << row.name;
        EXPECT_EQ ((int) f.property ("selectedBand"), row.band) << row.name;
        EXPECT_EQ (probe.selectedLfo, row.lfo) << row.name;
        EXPECT_EQ (probe.shapeDisplay.getLfoIndex(), row.lfo) << row.name;
        EXPECT_EQ (probe.linked, row.link) << row.name;
        EXPECT_EQ (probe.linkButton.getOn(), row.link) << row.name;
    }
}

// The chooser shows what the processor has chosen, whoever chose it, and its
// changed mark within a few ticks of a change; its list offers every program.
TEST (EditorFrame, PresetChooserFollowsTheProgramAndListsEveryProgram)
{
    EditorFixture f;
    const EditorProbe e (f.open());
    // Program 0 is Default and the factory presets follow it, hence the + 1. Should the lookup
    // give -1 the sum is 0, which the assertion below rejects, so the test cannot go on with
    // Default by mistake.
    const int tapeDrift = forkline::presets::indexOf ("Tape Drift") + 1;
    ASSERT_GT (tapeDrift, 0);

    struct Step { const char* name; std::function<void()> change; juce::String expected, spoken; };
    // The steps build on each other. The mark comes from comparing with the preset and not from
    // remembering an edit: setting the mix back to 40, the value in Tape Drift, clears it. A drawn
    // shape counts as a change although no parameter moved.
    const std::vector<Step> steps {
        { "at the start", [] {}, "Default", "Default" },
        { "the host chooses a preset", [&] { f.processor->setCurrentProgram (tapeDrift); }, "Tape Drift", "Tape Drift" },
        { "a knob moves", [&] { f.set (ids::mix, 77.0f); }, "Tape Drift *", "Tape Drift (changed)" },
        { "it moves back", [&] { f.set (ids::mix, 40.0f); }, "Tape Drift", "Tape Drift" },
        { "a shape is drawn", [&] { f.processor->setShapeDrawn (3, true); }, "Tape Drift *", "Tape Drift (changed)" },
        { "the host chooses Default", [&] { f.processor->setCurrentProgram (0); }, "Default", "Default" },
    };
    // What a screen reader is given (the editor is not on a desktop here).
    const auto accessible = e.presetChooser.createAccessibilityHandler();
    ASSERT_NE (accessible, nullptr);
    ASSERT_NE (accessible->getValueInterface(), nullptr);
    EXPECT_EQ (accessible->getTitle(), "PRESET");
    for (const auto& step : steps)
    {
        step.change();
        // The comparison with the preset runs only once in this many refreshes. Going through a
        // full round makes sure it has run after the change, wherever the count stood.
        for (int tick = 0; tick < EditorProbe::ticksPerModifiedCheck; ++tick)
            e.refreshViews();
        EXPECT_EQ (e.presetChooser.shownText(), step.expected) << step.name;
        EXPECT_EQ (accessible->getValueInterface()->getCurrentValueAsString(), step.spoken) << step.name;
    }

    int chosen = -1;
    std::vector<PresetChooser::Program> programs;
    for (int i = 0; i < f.processor->getNumPrograms(); ++i)
        programs.push_back ({ f.processor->getProgramName (i), f.processor->getProgramDescription (i) });
    // The menu is built and inspected without being shown. The callback stands in for the editor
    // and records the index, so the test can tell which program an item would choose.
    auto menu = e.presetChooser.createMenu (programs, tapeDrift, [&chosen] (int i) { chosen = i; });
    juce::StringArray names, ticked;
    int columnBreaks = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        auto& item = it.getItem();
        columnBreaks += item.shouldBreakAfter ? 1 : 0;
        names.add (item.text);
        if (item.isTicked)
            ticked.add (item.text);
        // Running the item's action is what a click on it does. An item's action may be empty, and
        // calling an empty std::function would throw, so it is tested first.
        if (item.text == "Tape Drift" && item.action)
            item.action();
    }
    // Each menu item adds one name, so equal counts mean one item for each program and nothing
    // else in the list. The checks by index rely on the items standing in program order.
    EXPECT_EQ (names.size(), f.processor->getNumPrograms());
    EXPECT_EQ (names[0], "Default");
    EXPECT_EQ (names[tapeDrift], "Tape Drift");
    EXPECT_EQ (ticked, juce::StringArray ("Tape Drift"));
    EXPECT_EQ (chosen, tapeDrift);
    // One break splits the list into two columns.
    EXPECT_EQ (columnBreaks, 1);
}
