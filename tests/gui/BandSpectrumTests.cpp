/*
 * Exercises the band view with simulated mouse events, parameter values set on a test processor,
 * audio queued into its analysis feed, and rendered images. ViewFixture owns the processor and a
 * view built on it at a fixed size; the tests change the processor or move the mouse, then read
 * the view's pixels, texts or repaint areas. HostLog listens to the same processor and lists
 * gestures and value changes in order, which shows what a host would be told. In the repaint tests
 * one takeRepaintArea call stands for one tick.
 */
#include <map>
#include <set>
#include "CountingAllocator.h"
#include "GuiTestSupport.h"
#include "ProcessorHarness.h"
#include "components/BandSpectrumComponent.h"
#include "components/Palette.h"
#include <functional>

using namespace forkline::test;

namespace
{
using forkline::ids::bandValue;

// The view is built from four parts of the processor and not from the processor itself. The tests
// create the processor first, so it outlives the view.
BandViewSource sourceOf (ForklineAudioProcessor& p)
{
    return BandViewSource::of (p.getSharedState(), p.getBandValues(), p.getAnalysisFeed(), p.parameters);
}
using forkline::ids::bandDivision;

// Records what a host would see: gestures and value changes per parameter.
struct HostLog : juce::AudioProcessorListener
{
    // One string per call, a verb and a parameter id, in the order the calls came. The new value
    // is left out, so tests read values from the parameters themselves.
    std::vector<juce::String> events;
    ForklineAudioProcessor& processor;

    // Listens from construction on, so tests create the log after their set-up, and the set-up's
    // own changes stay out of it.
    explicit HostLog (ForklineAudioProcessor& p) : processor (p) { processor.addListener (this); }
    // Tests declare the log after the fixture, so it is destroyed first and the processor still
    // exists when the log unregisters.
    ~HostLog() override { processor.removeListener (this); }

    juce::String idOf (int index) const
    {
        // An index without a parameter, or a parameter of another kind, makes the cast give null
        // and is logged as "?".
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
            return p->getParameterID();
        return "?";
    }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("set " + idOf (index)); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + idOf (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + idOf (index)); }
};

// The view at the editor's size: plot (64, 6, 782, 160), ALL column (6, 6, 52, 160).
struct ViewFixture
{
    // The member order is needed. Members are built from top to bottom and destroyed in reverse,
    // so the look and feel and the processor exist before the view that uses them, and the view
    // before the mouse that points at it.
    ScopedDefaultLookAndFeel lookAndFeel;
    Harness harness;
    ForklineAudioProcessor& processor = *harness.processor;
    BandSpectrumComponent view { sourceOf (processor) };
    Mouse mouse { view };
    std::vector<int> clicks;

    ViewFixture()
    {
        view.setBounds (0, 0, 852, 194);
        view.onBandClicked = [this] (int b) { clicks.push_back (b); };
    }

    float value (const juce::String& id) const { return harness.get (id); }
    // xFraction picks the side: the half below 0.5 edits the left delay, the half above it the
    // right one. y is in view coordinates and may lie below the plot, for instance in the label
    // row.
    juce::Point<float> columnPoint (int band, float xFraction, float y) const
    {
        const auto c = view.geometry().bandColumnArea (band);
        return { c.getX() + xFraction * c.getWidth(), y };
    }
};

// The colour a column shows where no bar covers it. Its own selection comes before that of ALL.
// The tints over lilac are 31, 15 and 10 of 255, so a selected column has the strongest one.
juce::Colour columnBackground (bool selected, bool allSelected)
{
    if (selected)
        return over (Palette::lilac, Palette::plum.withAlpha ((juce::uint8) 0x1F));
    if (allSelected)
        return over (Palette::lilac, Palette::plum.withAlpha ((juce::uint8) 0x0F));
    return over (Palette::lilac, Palette::ink.withAlpha ((juce::uint8) 0x0A));
}
} // namespace

TEST (BandSpectrum, SelectionSetterKeepsAllAndClampsBands)
{
    ViewFixture f;
    struct Row { int in, out; };
    // -1 stands for the ALL column and is kept. Other numbers are brought into 0 to 9, so 12
    // becomes 9, and -5 becomes band 0 and not ALL.
    for (const auto& row : std::vector<Row> { { -1, -1 }, { 3, 3 }, { 12, 9 }, { -5, 0 } })
    {
        f.view.setSelectedBand (row.in);
        EXPECT_EQ (f.view.getSelectedBand(), row.out) << row.in;
    }
}

TEST (BandSpectrum, BarsShowTheDelaysOfEachSide)
{
    ViewFixture f;
    f.harness.set (bandValue (0, 0), 1000.0f); // band 0: one centred bar, selected
    // 0.3 ms away from the left side, which must still count as equal: one centred bar and one
    // number in the pill.
    f.harness.set (bandValue (0, 1), 1000.3f);
    f.harness.set (bandValue (1, 0), 500.0f);  // band 1: two bars
    f.harness.set (bandValue (1, 1), 1500.0f);
    f.harness.set (bandValue (2, 0), 2000.0f); // band 2: full height
    f.harness.set (bandValue (2, 1), 2000.0f);
    f.harness.set (bandValue (3, 0), 0.0f);    // band 3: no bar
    f.harness.set (bandValue (3, 1), 0.0f);
    f.view.setSelectedBand (0);
    const auto image = render (f.view);
    saveArtefact (image, "band-view-bars");

    const auto unselectedBar = over (columnBackground (false, false), Palette::inkMedium);
    const auto cx = [&] (int b) { return (int) f.view.geometry().bandColumnArea (b).getCentreX(); };
    const auto bw = f.view.geometry().bandColumnArea (0).getWidth(); // below 60, so the bar width base

    struct Row { const char* name; juce::Point<int> at; juce::Colour expected; };
    // The plot runs from y = 6 to 166 for 2000 ms, so 1 px is 12.5 ms and a bar's top lies at 166
    // - ms / 12.5: 1000 ms at 86, 500 ms at 126, 1500 ms at 46. So y = 84 is just above the 1000
    // ms bar, 110 is above the left split bar, and 60 is still inside the right one. Half the
    // column width reaches 0.25 * bw either side of the centre, hence the probes 2 px inside and 3
    // px outside that edge.
    const std::vector<Row> rows {
        { "selected band's bar is plum", { cx (0), 150 }, Palette::plum },
        { "selected bar is half the width", { cx (0) + (int) (0.25f * bw) - 2, 150 }, Palette::plum },
        { "outside the selected bar", { cx (0) + (int) (0.25f * bw) + 3, 150 }, columnBackground (true, false) },
        { "above the selected bar, below its pill", { cx (0), 84 }, columnBackground (true, false) },
        { "left bar of a split band", { cx (1) - (int) (0.14f * bw), 150 }, unselectedBar },
        { "gap between split bars", { cx (1), 150 }, columnBackground (false, false) },
        { "right bar reaches higher", { cx (1) + (int) (0.14f * bw), 60 }, unselectedBar },
        { "left bar stops at 500 ms", { cx (1) - (int) (0.14f * bw), 110 }, columnBackground (false, false) },
        { "2000 ms fills the plot", { cx (2), 8 }, unselectedBar },
        { "0 ms draws nothing", { cx (3), 163 }, columnBackground (false, false) },
    };
    for (const auto& row : rows)
        EXPECT_TRUE (colourNear (pixel (image, row.at.x, row.at.y), row.expected, 5)) << row.name;

    EXPECT_EQ (f.view.valuePillText (0), "1000 ms");
    EXPECT_EQ (f.view.valuePillText (1), "500 | 1500 ms");
}

TEST (BandSpectrum, ValuePillTexts)
{
    ViewFixture f;
    f.processor.getSharedState().monitor.currentBpm.store (120.0);
    struct Row { const char* name; bool syncL, syncR; float delayL, delayR; int divL, divR; const char* text; };
    // Divisions 6 and 9 read 1/8 and 1/4. Two free times share one "ms" and merge when equal, and
    // so do two equal divisions. A synced side shows its division and its time is ignored. A time
    // and a division stay apart even when both delays are 150. Each row sets all six parameters,
    // so one fixture serves them all.
    const std::vector<Row> rows {
        { "equal free", false, false, 150, 150, 6, 6, "150 ms" },
        { "different free", false, false, 150, 300, 6, 6, "150 | 300 ms" },
        { "right synced", false, true, 150, 150, 6, 6, "150 ms | 1/8" },
        { "left synced", true, false, 150, 300, 6, 6, "1/8 | 300 ms" },
        { "both synced", true, true, 150, 150, 6, 9, "1/8 | 1/4" },
        { "both synced, same division", true, true, 150, 150, 9, 9, "1/4" },
    };
    for (const auto& row : rows)
    {
        f.harness.set (forkline::ids::sync (0), row.syncL ? 1.0f : 0.0f);
        f.harness.set (forkline::ids::sync (1), row.syncR ? 1.0f : 0.0f);
        f.harness.set (bandValue (4, 0), row.delayL);
        f.harness.set (bandValue (4, 1), row.delayR);
        f.harness.set (bandDivision (4, 0), (float) row.divL);
        f.harness.set (bandDivision (4, 1), (float) row.divR);
        EXPECT_EQ (f.view.valuePillText (4), row.text) << row.name;
    }
}

TEST (BandSpectrum, SoloDimsTheOtherActiveBands)
{
    ViewFixture f;
    // With ALL selected, no single column has a selection tint of its own.
    f.view.setSelectedBand (-1);
    const auto at = [&] (int b) { return juce::Point<int> ((int) f.view.geometry().bandColumnArea (b).getCentreX(), 150); };
    const auto plain = render (f.view);

    struct Row { const char* name; int bandsIndex; uint32_t mask; std::vector<int> dimmed; };
    // bandsIndex is a choice and not a count: 0 gives ten bands, 1 gives four. 0x3FF has the ten
    // low bits set, so no band is left to dim. With four bands, bit 6 belongs to no active band
    // and must count as no solo at all, or every column would be dimmed.
    const std::vector<Row> rows {
        { "band 2 soloed", 0, 1u << 2, { 0, 1, 3, 4, 5, 6, 7, 8, 9 } },
        { "every band soloed", 0, 0x3FFu, {} },
        { "solo bit of an inactive band", 1, 1u << 6, {} },
        { "one of four soloed", 1, 1u << 1, { 0, 2, 3 } },
    };
    for (const auto& row : rows)
    {
        f.harness.set (forkline::ids::bands, (float) row.bandsIndex);
        // Rendered with this row's band count and no solo, so dimming is the one difference
        // between the two images.
        const auto reference = render (f.view);
        f.processor.getSharedState().controls.bandSoloMask.store (row.mask);
        const auto image = render (f.view);
        saveArtefact (image, juce::String ("band-view-solo-") + juce::String (row.name).replace (" ", "-").replace (",", ""));
        const int n = f.processor.getBandValues().getNumBands();
        for (int b = 0; b < n; ++b)
        {
            const auto p = at (b);
            const bool dimmed = std::find (row.dimmed.begin(), row.dimmed.end(), b) != row.dimmed.end();
            const auto before = pixel (reference, p.x, p.y);
            // Dimming is a veil of lilac at 0x99, 153 of 255 or 60 percent, laid over whatever the
            // column showed before.
            const auto expected = dimmed ? over (before, Palette::lilac.withAlpha ((juce::uint8) 0x99)) : before;
            EXPECT_TRUE (colourNear (pixel (image, p.x, p.y), expected, 3)) << row.name << ", band " << b;
        }
        // The next row renders its reference first and needs a clear mask for it.
        f.processor.getSharedState().controls.bandSoloMask.store (0);
    }
    juce::ignoreUnused (plain);
}

TEST (BandSpectrum, CutShadingOnlyWhenTheCutsAreOn)
{
    ViewFixture f;
    // Gaps between columns (no column background): after band 1 and after band 6.
    const juce::Point<int> lowGap { 220, 30 }, highGap { 610, 30 };
    const auto shaded = over (Palette::lilac, Palette::inkLight);
    struct Row { const char* name; float lowCut, highCut; juce::Colour low, high; };
    // 20 Hz and 20 kHz are the settings at which a cut is off and shades nothing. Otherwise the
    // low cut shades the side left of its frequency and the high cut the side right of it. 1 kHz
    // lies between the two probes, so each cut darkens one of them and leaves the other plain.
    const std::vector<Row> rows {
        { "both off", 20.0f, 20000.0f, Palette::lilac, Palette::lilac },
        { "low cut at 1 kHz", 1000.0f, 20000.0f, shaded, Palette::lilac },
        { "high cut at 1 kHz", 20.0f, 1000.0f, Palette::lilac, shaded },
    };
    for (const auto& row : rows)
    {
        f.harness.set (forkline::ids::lowCut, row.lowCut);
        f.harness.set (forkline::ids::highCut, row.highCut);
        const auto image = render (f.view);
        saveArtefact (image, juce::String ("band-view-cuts-") + juce::String (row.name).replace (" ", "-"));
        EXPECT_TRUE (colourNear (pixel (image, lowGap.x, lowGap.y), row.low, 3)) << row.name << " (low side)";
        EXPECT_TRUE (colourNear (pixel (image, highGap.x, highGap.y), row.high, 3)) << row.name << " (high side)";
    }

    // The fade: at the cut frequency the shading has faded out.
    f.harness.set (forkline::ids::lowCut, 2000.0f);
    f.harness.set (forkline::ids::highCut, 20000.0f);
    const auto image = render (f.view);
    const auto x2 = (int) f.view.geometry().xForFrequency (2000.0) + 1;
    // The fade covers the third of an octave below the cut, from 2000 * 2^(-1/3) = 1587 Hz up to
    // 2000 Hz. This probe lies just before the fade begins and the other just past its end, clear
    // of rounding.
    const auto x1 = (int) f.view.geometry().xForFrequency (2000.0 * std::exp2 (-1.0 / 3.0)) - 2;
    const auto atCut = pixel (image, x2, 100), beforeFade = pixel (image, x1, 100);
    // Rules out a black pixel, against which the comparison below would pass for the wrong reason.
    EXPECT_GT (beforeFade.getBrightness() + 0.0f, 0.0f);
    EXPECT_GT (atCut.getBrightness(), beforeFade.getBrightness()) << "the shading fades out towards the cut";
}

TEST (BandSpectrum, DraggingSetsTheDelayWithGestures)
{
    struct Row
    {
        const char* name;
        // Runs once the fixture is built and before the log starts. It is empty where a row needs
        // no preparation.
        std::function<void (ViewFixture&)> setUp;
        int band; float xFraction; float pressY; std::optional<float> dragY;
        std::vector<std::pair<juce::String, float>> expected; // id and value after the drag
        std::vector<juce::String> events;
    };
    const auto b3L = bandValue (3, 0), b3R = bandValue (3, 1);
    // The delay moves by the distance dragged and does not jump to the pointer's height. 160 px
    // stand for 2000 ms, so 80 px up adds 1000 to the initial 150, 40 px up adds 500, and 800 px
    // down would go far below 0 and is held there. When linked, both gestures begin before either
    // value is set and end after both are.
    const std::vector<Row> rows {
        { "up by half the plot from 150 ms", {}, 3, 0.25f, 100.0f, 20.0f, { { b3L, 1150.0f }, { b3R, 150.0f } },
          { "begin " + b3L, "set " + b3L, "end " + b3L } },
        { "far down stops at 0", {}, 3, 0.25f, 100.0f, 900.0f, { { b3L, 0.0f }, { b3R, 150.0f } },
          { "begin " + b3L, "set " + b3L, "end " + b3L } },
        { "right half edits the right delay", {}, 3, 0.75f, 100.0f, 60.0f, { { b3L, 150.0f }, { b3R, 650.0f } },
          { "begin " + b3R, "set " + b3R, "end " + b3R } },
        { "linked: both sides", [] (ViewFixture& f) { f.view.delayLink = true; }, 3, 0.25f, 100.0f, 20.0f,
          { { b3L, 1150.0f }, { b3R, 1150.0f } },
          { "begin " + b3L, "begin " + b3R, "set " + b3L, "set " + b3R, "end " + b3L, "end " + b3R } },
        { "synced side picks the nearest division", [] (ViewFixture& f) { f.harness.set (forkline::ids::sync (0), 1.0f); },
          3, 0.25f, 100.0f, 80.0f, { { bandDivision (3, 0), 9.0f } }, // 250 ms (1/8) + 250 ms = 1/4 at 120 BPM
          { "begin " + bandDivision (3, 0), "set " + bandDivision (3, 0), "end " + bandDivision (3, 0) } },
        { "press and release without moving", {}, 3, 0.25f, 100.0f, std::nullopt, { { b3L, 150.0f } },
          { "begin " + b3L, "end " + b3L } },
        { "press in the label row still edits", {}, 3, 0.25f, 180.0f, 100.0f, { { b3L, 1150.0f } },
          { "begin " + b3L, "set " + b3L, "end " + b3L } },
    };
    for (const auto& row : rows)
    {
        ViewFixture f;
        f.processor.getSharedState().monitor.currentBpm.store (120.0);
        if (row.setUp)
            row.setUp (f);
        HostLog host (f.processor);
        const auto press = f.columnPoint (row.band, row.xFraction, row.pressY);
        f.mouse.press (press);
        // Counts the parameters being dragged: two when linked, the left and the right delay of
        // the band.
        EXPECT_EQ (f.view.getDragCount(), f.view.delayLink ? 2 : 1) << row.name;
        if (row.dragY)
        {
            f.mouse.drag ({ press.x, *row.dragY });
            f.mouse.drag ({ press.x, *row.dragY }); // the same position again sets nothing new
        }
        // Releases where the last drag ended, or at the press point in the row without movement,
        // so the release itself moves nothing.
        f.mouse.release ({ press.x, row.dragY.value_or (row.pressY) });
        EXPECT_EQ (f.view.getDragCount(), 0) << row.name;
        // The band is reported once, whether or not the press turned into a drag.
        ASSERT_EQ (f.clicks, std::vector<int> { row.band }) << row.name;
        for (const auto& [id, value] : row.expected)
            EXPECT_NEAR (f.value (id), value, 1e-3f) << row.name << ": " << id;
        EXPECT_EQ (host.events, row.events) << row.name;
    }
}

// A stroke on from the pressed column sets every column it crosses to the
// height the pointer passes at the column's centre; Shift+drag moves every
// band's delay by the same amount. Each parameter touched has one host
// gesture, and the whole drag is one step of the edit history.
TEST (BandSpectrum, StrokesAcrossColumnsAndShiftDragsMoveManyBands)
{
    struct Row
    {
        const char* name;
        bool linked, shift;
        std::vector<std::pair<int, float>> path; // band (pointer at its column's centre) and y
        std::vector<std::pair<int, float>> expectedL; // band and left delay after; every other band keeps its own
        // Counts parameters and not bands: four bands with the link on make 8, and a linked
        // Shift+drag over ten bands makes 20. A column crossed twice keeps its one gesture.
        int expectedGestures;
    };
    // The plot is 160 px high from y = 6 to 166: 12.5 ms a pixel, 1000 ms at y = 86.
    const std::vector<Row> rows {
        { "level stroke over four columns", false, false, { { 2, 86.0f }, { 5, 86.0f } },
          { { 2, 1000.0f }, { 3, 1000.0f }, { 4, 1000.0f }, { 5, 1000.0f } }, 4 },
        { "a slope, linked: L and R on the line", true, false, { { 1, 146.0f }, { 4, 66.0f } },
          { { 1, 250.0f }, { 2, 583.0f }, { 3, 917.0f }, { 4, 1250.0f } }, 8 }, // a third and two thirds up, to the 1 ms step
        { "there and back: the last pass counts", false, false, { { 6, 86.0f }, { 8, 126.0f }, { 7, 6.0f } },
          { { 6, 1000.0f }, { 7, 2000.0f }, { 8, 500.0f } }, 3 },
        { "out over the ALL column stops at the first band", false, false, { { 1, 86.0f }, { -1, 86.0f } },
          { { 0, 1000.0f }, { 1, 1000.0f } }, 2 },
        { "Shift+drag up by 100 ms, every band", false, true, { { 3, 100.0f }, { 3, 92.0f } },
          { { 0, 200.0f }, { 3, 350.0f }, { 9, 2000.0f } }, 10 },
        { "Shift+drag down, linked, both sides", true, true, { { 5, 100.0f }, { 5, 104.0f } },
          { { 0, 50.0f }, { 5, 300.0f }, { 9, 1900.0f } }, 20 },
    };
    // In the there-and-back row the way from band 6 to band 8 passes band 7 at y = 106, which is
    // 750 ms, and the return to y = 6 replaces that with 2000 ms. In the Shift rows 8 px up is
    // +100 ms and 4 px down is -50 ms; band 9 would reach 2050 ms and stops at 2000.
    for (const auto& row : rows)
    {
        ViewFixture f;
        f.view.delayLink = row.linked;
        // Distinct delays, band b at 100 + 50 b ms (the last at 1950 ms), every right delay at 150 ms.
        std::vector<float> startL;
        for (int b = 0; b < 10; ++b)
        {
            // Band 9 starts 50 ms below the maximum so that a Shift+drag of +100 ms runs into the
            // limit.
            startL.push_back (b == 9 ? 1950.0f : 100.0f + 50.0f * (float) b);
            f.harness.set (bandValue (b, 0), startL.back());
        }
        HostLog host (f.processor);
        const auto pointAt = [&f] (const std::pair<int, float>& p)
        {
            const auto layout = f.view.geometry();
            // x = 30 lies in the ALL column. For a band the point sits a hair left of the centre,
            // in the half that edits the left delay and not on the line between the halves.
            const auto x = p.first < 0 ? 30.0f : layout.bandColumnArea (p.first).getCentreX() - 0.001f;
            return juce::Point<float> { x, p.second };
        };
        f.mouse.held = row.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys();
        f.mouse.press (pointAt (row.path.front()));
        for (size_t i = 1; i < row.path.size(); ++i)
            f.mouse.drag (pointAt (row.path[i]));
        f.mouse.release (pointAt (row.path.back()));

        std::map<int, float> expected (row.expectedL.begin(), row.expectedL.end());
        for (int b = 0; b < 10; ++b)
        {
            const bool touched = row.shift || expected.count (b) > 0;
            // -1 cannot be a delay, so it marks a band that Shift+drag moves but the row lists no
            // value for; its change is compared with band 0's below. Without Shift, an unlisted
            // band must still have its starting value.
            const float want = expected.count (b) > 0 ? expected[b] : (row.shift ? -1.0f : startL[(size_t) b]);
            if (want >= 0.0f)
            {
                EXPECT_NEAR (f.value (bandValue (b, 0)), want, 0.05f) << row.name << ", band " << b << " L";
            }
            if (row.shift && want < 0.0f) // every band moved by the same amount
            {
                EXPECT_NEAR (f.value (bandValue (b, 0)) - startL[(size_t) b], f.value (bandValue (0, 0)) - startL[0], 0.05f)
                    << row.name << ", band " << b;
            }
            // When linked, the right delay of a touched band ends equal to its left one, although
            // it started at 150 ms. Unlinked, it must stay at 150 ms.
            const float wantR = row.linked && touched ? f.value (bandValue (b, 0)) : 150.0f;
            EXPECT_NEAR (f.value (bandValue (b, 1)), wantR, 0.05f) << row.name << ", band " << b << " R";
        }
        int begins = 0;
        std::set<juce::String> begun;
        for (const auto& e : host.events)
            if (e.startsWith ("begin "))
            {
                ++begins;
                // The second member of insert's result is false when the id is already in the set,
                // so a parameter that begins a gesture again, say on a return pass, is caught
                // here.
                EXPECT_TRUE (begun.insert (e).second) << row.name << ": " << e << " twice";
            }
        EXPECT_EQ (begins, row.expectedGestures) << row.name;
        EXPECT_EQ (std::count_if (host.events.begin(), host.events.end(), [] (auto& e) { return e.startsWith ("end "); }), begins) << row.name;
        EXPECT_EQ (f.view.getDragCount(), 0) << row.name;
        auto& history = f.processor.getEditHistory();
        // Checked before the undo. However many gestures the drag had, one undo must bring every
        // left delay back to its start, and the set-up's own writes must not have added steps.
        EXPECT_EQ (history.getNumUndoSteps(), 1) << row.name;
        history.undo();
        for (int b = 0; b < 10; ++b)
            EXPECT_NEAR (f.value (bandValue (b, 0)), startL[(size_t) b], 0.05f) << row.name << ": undone, band " << b;
    }
}

TEST (BandSpectrum, ClicksOnAllColumnAndSoloBoxes)
{
    ViewFixture f;
    HostLog host (f.processor);

    f.mouse.click ({ 20.0f, 80.0f });
    EXPECT_EQ (f.clicks, std::vector<int> { -1 }) << "ALL column";
    EXPECT_EQ (f.view.getDragCount(), 0);

    f.clicks.clear();
    const auto box = f.view.geometry().soloBoxArea (4);
    f.mouse.click (box.getCentre());
    EXPECT_TRUE (f.clicks.empty()) << "a solo box reports no band";
    EXPECT_EQ (f.processor.getSharedState().controls.bandSoloMask.load(), 1u << 4);
    // The clickable box is 3 px larger on each side than the drawn one and half-open: its top and
    // left edges belong to it, its bottom and right edges do not. The three clicks set bit 4,
    // clear it, and leave it clear, the last one landing on band 4's column instead.
    f.mouse.click (box.getTopLeft() - juce::Point<float> (3.0f, 3.0f)); // the grown box's top-left corner is inside
    EXPECT_EQ (f.processor.getSharedState().controls.bandSoloMask.load(), 0u);
    f.mouse.click (box.getBottomRight() + juce::Point<float> (3.0f, 3.0f)); // its bottom-right edge is not
    EXPECT_EQ (f.processor.getSharedState().controls.bandSoloMask.load(), 0u);
    EXPECT_EQ (f.clicks, std::vector<int> { 4 });
    // Solo lives in the shared state and reaches the host as no parameter change, and the click on
    // the column did not move, so no value was set.
    EXPECT_TRUE (std::none_of (host.events.begin(), host.events.end(), [] (auto& e) { return e.startsWith ("set"); }));

    // The pointing hand over the ALL column and the solo boxes, the up-down arrows elsewhere.
    struct CursorRow { const char* name; juce::Point<float> at; juce::MouseCursor::StandardCursorType cursor; };
    const std::vector<CursorRow> cursorRows {
        { "ALL column", { 20.0f, 80.0f }, juce::MouseCursor::PointingHandCursor },
        { "solo box", box.getCentre(), juce::MouseCursor::PointingHandCursor },
        { "band column", f.columnPoint (4, 0.5f, 80.0f), juce::MouseCursor::UpDownResizeCursor },
    };
    for (const auto& row : cursorRows)
    {
        f.mouse.move (row.at);
        EXPECT_TRUE (f.view.getMouseCursor() == row.cursor) << row.name;
    }

    // Solo boxes drawn: on is plum with white text.
    f.processor.getSharedState().controls.bandSoloMask.store (1u << 4);
    const auto image = render (f.view);
    saveArtefact (image, "band-view-solo-box");
    EXPECT_TRUE (colourNear (pixel (image, (int) box.getX() + 2, (int) box.getY() + 2), Palette::plum, 5));
    EXPECT_FALSE (boundsOfColour (image, juce::Colours::white, box.toNearestInt(), 40).isEmpty());
}

TEST (BandSpectrum, DoubleClickResetsTheBandsFiveParameters)
{
    ViewFixture f;
    f.harness.set (bandValue (5, 0), 800.0f);
    f.harness.set (bandValue (5, 2), 40.0f);
    f.harness.set (bandDivision (5, 1), 2.0f);
    f.harness.set (bandValue (6, 0), 900.0f);
    HostLog host (f.processor);

    // The event goes straight to the view with no press before it, so the log holds the reset
    // alone.
    f.view.mouseDoubleClick (f.mouse.event (f.columnPoint (5, 0.5f, 100.0f), {}, 2));
    struct Row { juce::String id; float value; };
    // Band 6 is listed to show that a neighbour of the reset band keeps its value.
    const std::vector<Row> rows { { bandValue (5, 0), 150.0f }, { bandValue (5, 1), 150.0f }, { bandValue (5, 2), 0.0f },
                                  { bandDivision (5, 0), 6.0f }, { bandDivision (5, 1), 6.0f }, { bandValue (6, 0), 900.0f } };
    for (const auto& row : rows)
        EXPECT_FLOAT_EQ (f.value (row.id), row.value) << row.id;
    // Only the three that differed were touched, each in a gesture of its own.
    const std::vector<juce::String> expected {
        "begin " + bandValue (5, 0), "set " + bandValue (5, 0), "end " + bandValue (5, 0),
        "begin " + bandValue (5, 2), "set " + bandValue (5, 2), "end " + bandValue (5, 2),
        "begin " + bandDivision (5, 1), "set " + bandDivision (5, 1), "end " + bandDivision (5, 1),
    };
    EXPECT_EQ (host.events, expected);

    host.events.clear();
    f.view.mouseDoubleClick (f.mouse.event ({ 20.0f, 80.0f }, {}, 2));
    f.view.mouseDoubleClick (f.mouse.event (f.view.geometry().soloBoxArea (6).getCentre(), {}, 2));
    EXPECT_TRUE (host.events.empty()) << "ALL column and solo boxes do not reset";
}

TEST (BandSpectrum, EmptyPlotNeitherDividesByZeroNorWritesNaN)
{
    // At full size the margins are 64 px left, 852 - 64 - 782 = 6 right, 6 above and 194 - 6 - 160
    // = 28 below. A width of 70 is therefore all margin and leaves a plot of zero width, and a
    // height of 34 leaves one of zero height. The last size is empty both ways.
    for (auto size : { juce::Point<int> (70, 194), juce::Point<int> (852, 34), juce::Point<int> (0, 0) })
    {
        ViewFixture f;
        f.view.setSize (size.x, size.y);
        f.mouse.press ({ 60.0f, 10.0f });
        f.mouse.drag ({ 60.0f, -50.0f });
        f.mouse.release ({ 60.0f, -50.0f });
        f.view.mouseDoubleClick (f.mouse.event ({ 60.0f, 10.0f }, {}, 2));
        // A NaN fails every ordered comparison, so a range check could let it through. Each
        // parameter is therefore tested for it directly.
        for (auto* param : f.processor.getParameters())
            ASSERT_FALSE (std::isnan (param->getValue())) << size.toString() << " " << param->getName (40);
        EXPECT_FALSE (std::isnan (f.view.bandLevelAt (0.0f, 2.0f))) << size.toString();
        render (f.view);
    }
}

// The analyser itself is tested in SpectrumAnalyserTests; here, what the view adds.
TEST (BandSpectrum, SkipsWhatQueuedBeforeItAndItsTickAllocatesNothing)
{
    Harness harness;
    harness.prepare (48000.0);
    // Queued before the view exists: stale, skipped.
    queueSine (harness.processor->getAnalysisFeed(), 1000.0, 48000.0, 8192);
    BandSpectrumComponent view (sourceOf (*harness.processor));
    view.tick();
    for (float level : view.getAnalyser().getDisplaySpectrum())
        ASSERT_EQ (level, SpectrumAnalyser::floorDb);

    queueSine (harness.processor->getAnalysisFeed(), 1000.0, 48000.0, 4096);
    view.tick();
    // 4096 samples at 48 kHz give bins 48000 / 4096 = 11.7 Hz wide, so 1 kHz falls at bin 85.3.
    // One bin either way is allowed.
    EXPECT_NEAR (peakBin (view.getAnalyser().getDisplaySpectrum()), 1000.0 * 4096.0 / 48000.0, 1.0);

    // The whole tick (analysis, repaint tracking, repaints) allocates nothing.
    queueSine (harness.processor->getAnalysisFeed(), 500.0, 48000.0, 2000);
    // Cleared after the queueing and armed for the tick alone, so what queueSine or the checks
    // allocate does not count.
    allocations = 0;
    {
        ArmedAllocationCounter counting;
        view.tick();
    }
    EXPECT_EQ (allocations.load(), 0);

    view.setBounds (0, 0, 852, 194);
    saveArtefact (render (view), "band-view-spectrum");
}

TEST (BandSpectrum, RepaintsOnlyWhatChangedAndRestsOnceTheCurveLiesStill)
{
    ViewFixture f; // never prepared: 44.1 kHz, one tick is 1470 samples
    const auto whole = f.view.getLocalBounds();
    const auto plot = f.view.geometry().plotArea().getSmallestIntegerContainer();
    // Queues one tick of a 1 kHz tone, 44100 / 1470 = 30 ticks a second, and returns what that
    // tick wants repainted. Amplitude 0 is still audio arriving, which is a different case from
    // queueing nothing.
    const auto tickOf = [&f] (float amplitude)
    {
        queueSine (f.processor.getAnalysisFeed(), 1000.0, 44100.0, 1470, amplitude);
        return f.view.takeRepaintArea();
    };

    EXPECT_EQ (f.view.takeRepaintArea(), whole) << "the first tick draws everything";
    EXPECT_TRUE (f.view.takeRepaintArea().isEmpty()) << "nothing arrived, nothing changed";
    EXPECT_TRUE (tickOf (0.0f).isEmpty()) << "silence on a silent view";
    const auto toneArea = tickOf (0.5f);
    EXPECT_FALSE (toneArea.isEmpty()) << "a tone arrives";
    EXPECT_TRUE (plot.contains (toneArea)) << "only the plot";
    const auto& spectrum = f.view.getAnalyser().getDisplaySpectrum();
    const auto peak = *std::max_element (spectrum.begin(), spectrum.end());

    // Silence keeps arriving: the curve falls 1.5 dB a tick until it lies on
    // the floor, and from then on nothing is repainted.
    int fallingTicks = 0;
    // Each test of the condition is itself a tick, so the loop counts the ticks that still
    // repainted and ends at the first one that did not. The limit keeps a view that never rests
    // from hanging the run.
    while (fallingTicks < 200 && ! tickOf (0.0f).isEmpty())
        ++fallingTicks;
    // If the peak were 60 dB above the floor, the fall would take 60 / 1.5 = 40 ticks. One fewer
    // is allowed for rounding.
    EXPECT_GE (fallingTicks, (int) ((peak - SpectrumAnalyser::floorDb) / 1.5f) - 1) << "it kept repainting while the curve fell";
    ASSERT_LT (fallingTicks, 200) << "the view never came to rest";
    for (float level : f.view.getAnalyser().getDisplaySpectrum())
        ASSERT_EQ (level, SpectrumAnalyser::floorDb);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (tickOf (0.0f).isEmpty()) << "silence after silence, tick " << i;

    // A quiet tone changes only the rows its curve passes through: the top of
    // the plot, far above it, is not drawn again.
    const auto quietArea = tickOf (0.001f);
    EXPECT_FALSE (quietArea.isEmpty()) << "a quiet tone arrives";
    EXPECT_TRUE (plot.contains (quietArea));
    // A third of the 160 px is 53, so the repainted area must begin below y = 59.
    EXPECT_GT (quietArea.getY(), plot.getY() + plot.getHeight() / 3) << "a -66 dB tone stays in the lower part";

    // When no audio arrives at all the curve settles on the last spectrum and rests too.
    EXPECT_FALSE (tickOf (0.5f).isEmpty());
    int settlingTicks = 0;
    while (settlingTicks < 200 && ! f.view.takeRepaintArea().isEmpty())
        ++settlingTicks;
    EXPECT_LT (settlingTicks, 200) << "the view never came to rest without audio";

    // Everything else the view draws from the processor repaints all of it, once.
    using namespace forkline::ids;
    struct Row { const char* name; std::function<void()> change; };
    // The rows build on each other. Band 9 is changed while ten bands are shown, before the count
    // drops to four, and band 0's division is changed after the left side is synced, when the
    // division and not the time is what its pill shows.
    const std::vector<Row> rows {
        { "a band's delay", [&f] { f.harness.set (bandValue (3, 0), 900.0f); } },
        { "a band's right delay", [&f] { f.harness.set (bandValue (9, 1), 40.0f); } },
        { "a solo box", [&f] { f.processor.getSharedState().controls.bandSoloMask.exchange (1u << 2); } },
        { "the low cut", [&f] { f.harness.set (lowCut, 200.0f); } },
        { "the high cut", [&f] { f.harness.set (highCut, 5000.0f); } },
        { "the band count", [&f] { f.harness.set (bands, 1.0f); } },
        { "the left side synced", [&f] { f.harness.set (sync (0), 1.0f); } },
        { "the selected band's division", [&f] { f.harness.set (bandDivision (0, 0), 3.0f); } },
    };
    for (const auto& row : rows)
    {
        // A view that did not take note of the new value would go on asking for a repaint at each
        // tick, which the second check catches.
        row.change();
        EXPECT_EQ (f.view.takeRepaintArea(), whole) << row.name;
        EXPECT_TRUE (f.view.takeRepaintArea().isEmpty()) << row.name << ", a tick later";
    }
}

TEST (BandSpectrum, RepaintingOnlyTheChangedPartsDrawsWhatAFullPaintDraws)
{
    // A picture kept up to date the way a window is: each tick only the
    // reported parts are drawn again, over the ground beneath the view.
    ViewFixture f;
    // Starts out transparent. The first tick reports the whole view, so every pixel is drawn
    // before partial updates begin.
    juce::Image kept (juce::Image::ARGB, f.view.getWidth(), f.view.getHeight(), true);
    const auto drawInto = [&f] (juce::Image& image, const juce::RectangleList<int>& areas)
    {
        juce::Graphics g (image);
        // The clip holds for the ground as well as the view. The ground has to be laid again
        // first, because translucent colours would otherwise build up over the earlier picture.
        g.reduceClipRegion (areas);
        g.fillAll (Palette::lavender); // opaque, as the editor's ground is
        f.view.paintEntireComponent (g, false);
    };

    // A fixed seed gives the same frequencies on each run, so a failure can be repeated.
    juce::Random random (7);
    const std::vector<float> amplitudes { 0.5f, 0.05f, 0.0f, 0.3f, 0.9f, 0.0f, 0.0f, 0.01f, 0.2f, 0.0f };
    for (size_t tick = 0; tick < 40; ++tick)
    {
        const auto amplitude = amplitudes[tick % amplitudes.size()];
        // Equal steps of the random number are equal steps in pitch: 0 gives 40 Hz and 0.5 gives
        // 40 * 20 = 800 Hz.
        const auto frequency = 40.0 * std::pow (400.0, random.nextDouble()); // 40 Hz to 16 kHz
        queueSine (f.processor.getAnalysisFeed(), frequency, 44100.0, 1470, amplitude);
        // Halfway through, a delay change makes the view report all of itself; the remaining 19
        // ticks then build on that whole repaint.
        if (tick == 20)
            f.harness.set (forkline::ids::bandValue (4, 0), 1200.0f);
        // Advances the view by a tick and renews the list that getRepaintAreas returns, so it has
        // to come first.
        f.view.takeRepaintArea();
        drawInto (kept, f.view.getRepaintAreas());
    }

    juce::Image full (juce::Image::ARGB, f.view.getWidth(), f.view.getHeight(), true);
    // No tick comes between this and the last partial update, so both pictures show the same state
    // of the view.
    drawInto (full, juce::RectangleList<int> (f.view.getLocalBounds()));
    saveArtefact (kept, "band-view-kept-up-to-date");
    saveArtefact (full, "band-view-painted-whole");
    int differing = 0;
    for (int y = 0; y < full.getHeight(); ++y)
        for (int x = 0; x < full.getWidth(); ++x)
            differing += kept.getPixelAt (x, y) != full.getPixelAt (x, y) ? 1 : 0;
    // No tolerance is given: antialiased edges must also come out the same whether they are drawn
    // clipped or whole.
    EXPECT_EQ (differing, 0);
}
