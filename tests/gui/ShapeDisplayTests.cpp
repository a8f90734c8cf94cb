/*
 * Drives a ShapeDisplay with simulated mouse events and checks what it writes, shows and asks to
 * repaint. A press or drag changes the processor's live table of 128 points at once, while the
 * points text in the parameter state changes on release, so the tests read the two separately.
 * Changes made behind the view, such as a loaded state, a new phase or a new amount, are followed
 * by refresh() before the view is checked. Each fixture owns its own processor, so no drawing
 * carries over from one test to another.
 */
#include "GuiTestSupport.h"
#include "ProcessorHarness.h"
#include "components/Palette.h"
#include "editor/ShapeDisplay.h"

using namespace forkline::test;

namespace
{
// Looks through the children of LFO_SHAPES for the one whose lfo property matches. A missing
// LFO_SHAPES gives an invalid tree with no children, so that case and an LFO without an entry both
// return an empty string.
juce::String storedPoints (ForklineAudioProcessor& p, int lfo)
{
    const auto shapes = p.parameters.state.getChildWithName ("LFO_SHAPES");
    for (const auto& child : shapes)
        if ((int) child.getProperty ("lfo") == lfo)
            return child.getProperty ("points").toString();
    return {};
}

std::array<float, 128> processorTable (ForklineAudioProcessor& p, int lfo)
{
    std::array<float, 128> t {};
    p.copyShape (lfo, t.data());
    return t;
}

// A view at the editor's size (plot area 288 x 211 at (8, 10)).
struct ShapeFixture
{
    // The order of these members matters: processor refers into harness, display is built from
    // processor and mouse from display. Destruction runs the other way, so the view goes before
    // the processor it reads.
    Harness harness;
    ForklineAudioProcessor& processor = *harness.processor;
    ShapeDisplay display { ShapeSource::of (processor) };
    Mouse mouse { display };

    explicit ShapeFixture (bool drawn = true, int lfo = 0)
    {
        // The plot of 288 x 211 leaves margins of 8 at the left and right and 10 at the top and
        // bottom. The pixel positions in the tests below depend on this size.
        display.setBounds (0, 0, 304, 231);
        if (drawn)
        {
            // Start from a flat table so each test sees exactly what it drew.
            std::array<float, 128> zeros {};
            processor.setShape (lfo, zeros.data(), false);
            processor.setShapeDrawn (lfo, true);
        }
        // Comes last, when the table and the drawn flag are already in place, as no refresh
        // follows here.
        display.showLfo (lfo);
    }
};
} // namespace

TEST (ShapeDisplay, PencilOffIgnoresTheMouse)
{
    ShapeFixture f (false);
    const auto before = processorTable (f.processor, 0);
    const auto stored = storedPoints (f.processor, 0);
    f.mouse.press ({ 50, 50 });
    f.mouse.drag ({ 200, 150 });
    f.mouse.release ({ 200, 150 });
    // Both copies are compared because a stroke reaches them at different moments: the table on
    // the press, the stored text on the release.
    EXPECT_EQ (processorTable (f.processor, 0), before);
    EXPECT_EQ (storedPoints (f.processor, 0), stored);
    EXPECT_FALSE (f.display.isDrawn());
}

TEST (ShapeDisplay, APressSetsOnePointAndTheReleasePersistsIt)
{
    struct Row { const char* name; juce::Point<float> at; int index; float value; };
    // The index is the whole part of (x - 8) / 288 * 128 and the value is 1 - 2 * (y - 10) / 211,
    // both held to the plot. For x 80 and three quarters down: 72 / 288 * 128 = 32 and 1 - 1.5 =
    // -0.5. For x 295.9 the index is 127.96, cut to 127; x 400 lies outside and ends at 127 too.
    const std::vector<Row> rows {
        { "centre", { 152.0f, 115.5f }, 64, 0.0f },
        { "top left of the plot", { 8.0f, 10.0f }, 0, 1.0f },
        { "left of the plot, above it", { 0.0f, 0.0f }, 0, 1.0f },
        { "right of the plot, below it", { 400.0f, 300.0f }, 127, -1.0f },
        { "last cell", { 295.9f, 221.0f }, 127, -1.0f },
        { "three quarters down", { 80.0f, 10.0f + 211.0f * 0.75f }, 32, -0.5f },
    };
    for (const auto& row : rows)
    {
        // A new fixture per row, or the point set by the row before would break the check that all
        // others are 0.
        ShapeFixture f;
        const auto before = storedPoints (f.processor, 0);
        f.mouse.press (row.at);

        auto table = processorTable (f.processor, 0);
        for (int i = 0; i < 128; ++i)
            EXPECT_FLOAT_EQ (table[(size_t) i], i == row.index ? row.value : 0.0f) << row.name << " point " << i;
        EXPECT_EQ (storedPoints (f.processor, 0), before) << row.name << ": nothing stored while drawing";

        f.mouse.release (row.at);
        juce::StringArray was, now;
        // The stored text holds the points separated by spaces, so token i is point i.
        was.addTokens (before, " ", "");
        now.addTokens (storedPoints (f.processor, 0), " ", "");
        ASSERT_EQ (now.size(), 128) << row.name;
        for (int i = 0; i < 128; ++i)
        {
            if (i != row.index)
            {
                // Compared as text, not as numbers: storing one new point must leave the others
                // written exactly as they were.
                EXPECT_EQ (now[i], was[i]) << row.name << " token " << i;
            }
        }
        EXPECT_FLOAT_EQ (now[row.index].getFloatValue(), row.value) << row.name;
    }
}

TEST (ShapeDisplay, FastDragsFillEveryCellOnAStraightLine)
{
    struct Row { const char* name; juce::Point<float> from, to; int i0, i1; float v0, v1; };
    // The end cells follow from the same mapping as for a press: x 250 gives 242 / 2.25 = 107.6,
    // cell 107, and x 30 gives 22 / 2.25 = 9.8, cell 9.
    const std::vector<Row> rows {
        { "left edge to right edge", { 8.0f, 10.0f }, { 295.9f, 221.0f }, 0, 127, 1.0f, -1.0f },
        { "right to left", { 250.0f, 115.5f }, { 30.0f, 10.0f }, 107, 9, 0.0f, 1.0f },
    };
    for (const auto& row : rows)
    {
        ShapeFixture f;
        f.mouse.press (row.from);
        f.mouse.drag (row.to);
        const auto table = processorTable (f.processor, 0);
        const int lo = std::min (row.i0, row.i1), hi = std::max (row.i0, row.i1);
        for (int i = 0; i < 128; ++i)
        {
            float expected = 0.0f;
            // The line runs over cell indices, not mouse positions. Dragging right to left makes
            // both differences negative and they cancel: cell 58 of the second row gives (58 -
            // 107) / (9 - 107) = 0.5, so the value is 0.5.
            if (i >= lo && i <= hi)
                expected = row.v0 + (row.v1 - row.v0) * (float) (i - row.i0) / (float) (row.i1 - row.i0);
            EXPECT_NEAR (table[(size_t) i], expected, 1e-5f) << row.name << " point " << i;
        }
        f.mouse.release (row.to);
    }
}

TEST (ShapeDisplay, AStateLoadMidStrokeReloadsAndEndsTheStroke)
{
    ShapeFixture f;
    const auto saved = f.harness.saveState(); // flat table, pencil on
    f.mouse.press ({ 30.0f, 10.0f });         // index 9, value 1
    // Makes sure the stroke did reach the view; otherwise finding 0 after the load would prove
    // nothing.
    ASSERT_FLOAT_EQ (f.display.getPoints()[9], 1.0f);

    f.harness.loadState (saved);
    f.display.refresh();
    EXPECT_FLOAT_EQ (f.display.getPoints()[9], 0.0f) << "the view shows the loaded table";

    // The next drag starts afresh: no line from the old stroke's point.
    f.mouse.drag ({ 260.0f, 221.0f });
    // x 260 is cell 252 / 2.25 = 112 and y 221 is -1. Had the old stroke gone on, cell 9 would be
    // 1 again and the cells up to 112 would slope down from it.
    const auto table = processorTable (f.processor, 0);
    EXPECT_FLOAT_EQ (table[112], -1.0f);
    for (int i = 0; i < 112; ++i)
        EXPECT_FLOAT_EQ (table[(size_t) i], 0.0f) << "point " << i;

    // The pencil switched off behind the view is noticed too.
    f.processor.setShapeDrawn (0, false);
    f.display.refresh();
    EXPECT_FALSE (f.display.isDrawn());
}

TEST (ShapeDisplay, EmptyPlotNeverHandsOnANaN)
{
    // With margins of 8 and 10 on each side, 304 x 20 leaves a plot without height, 16 x 100 one
    // without width, and 0 x 0 has neither. Turning a mouse position into a cell or value would
    // then divide by zero.
    for (auto size : { juce::Point<int> (304, 20), juce::Point<int> (16, 100), juce::Point<int> (0, 0) })
    {
        ShapeFixture f;
        f.display.setSize (size.x, size.y);
        f.mouse.press ({ 5.0f, 5.0f });
        f.mouse.drag ({ 50.0f, 15.0f });
        f.mouse.release ({ 50.0f, 15.0f });
        for (float v : processorTable (f.processor, 0))
            ASSERT_FALSE (std::isnan (v)) << size.toString();
        render (f.display); // and it paints without dividing by zero
    }
}

TEST (ShapeDisplay, InactiveLfoIsGreyActiveIsPlumWithMarker)
{
    ScopedDefaultLookAndFeel lookAndFeel;
    ShapeFixture f (false);
    // Phase 0.5 puts the read position at x = 8 + 0.5 * 288 = 152, where the line and marker rows
    // below take their pixels.
    f.processor.getSharedState().monitor.lfoPhases[0].store (0.5);
    f.display.refresh();
    ASSERT_FALSE (f.display.isActive());
    const auto inactive = render (f.display);
    saveArtefact (inactive, "shape-inactive");

    f.harness.set (forkline::ids::lfo (0, forkline::lfoAmount), 50.0f);
    f.display.refresh();
    ASSERT_TRUE (f.display.isActive());
    const auto active = render (f.display);
    saveArtefact (active, "shape-active");

    const auto lilac = Palette::lilac;
    struct Row { const char* name; juce::Point<int> at; juce::Colour inactive, active; };
    // The translucent parts are expected as ink blended over the lilac background. The background
    // and grid rows share x 40, where the sine passes near y 48, so neither pixel touches the
    // curve.
    const std::vector<Row> rows {
        // The sine's peak at a quarter of the plot: y 10, curve 2 units thick.
        { "curve at its peak", { 80, 10 }, over (lilac, Palette::ink.withAlpha ((juce::uint8) 0x73)), Palette::plum },
        { "read position line", { 152, 40 }, over (lilac, Palette::ink.withAlpha ((juce::uint8) 0x1F)),
          over (lilac, Palette::ink.withAlpha ((juce::uint8) 0x40)) },
        { "marker beside the line", { 153, 113 }, lilac, Palette::plum },
        { "plain background", { 40, 200 }, lilac, lilac },
        { "grid line", { 40, 58 }, over (lilac, Palette::ink.withAlpha ((juce::uint8) 0x0F)),
          over (lilac, Palette::ink.withAlpha ((juce::uint8) 0x0F)) },
    };
    for (const auto& row : rows)
    {
        EXPECT_TRUE (colourNear (pixel (inactive, row.at.x, row.at.y), row.inactive, 6)) << row.name << " (inactive)";
        EXPECT_TRUE (colourNear (pixel (active, row.at.x, row.at.y), row.active, 6)) << row.name << " (active)";
    }

    // A tiny amount below 0.05 % still counts as inactive, an output that is not 0 as active.
    f.harness.set (forkline::ids::lfo (0, forkline::lfoAmount), 0.04f);
    f.display.refresh();
    EXPECT_FALSE (f.display.isActive());
    // The amount stays at 0.04, so the output alone has to make the LFO active.
    f.processor.getSharedState().monitor.lfoOutputs[0].store (0.001f);
    f.display.refresh();
    EXPECT_TRUE (f.display.isActive());
}

TEST (ShapeDisplay, RefreshRepaintsOnlyWhatThePositionOrTheActiveLookChanges)
{
    ShapeFixture f (false);
    const auto amountId = forkline::ids::lfo (0, forkline::lfoAmount);
    const auto bounds = f.display.getLocalBounds();
    enum class Expect { nothing, strips, whole };
    struct Row { const char* name; double phase; float output; float amount; Expect expect; };
    // The rows are successive ticks of one display, not separate cases. Each expectation depends
    // on the state the row before left, so moving or inserting a row changes what the later ones
    // should expect.
    const std::vector<Row> rows {
        { "first tick", 0.25, 0.0f, 0.0f, Expect::whole },
        { "nothing moved (no audio)", 0.25, 0.0f, 0.0f, Expect::nothing },
        { "the read position moves", 0.3, 0.0f, 0.0f, Expect::strips },
        { "an amount makes it active", 0.3, 0.0f, 50.0f, Expect::whole },
        { "active and still", 0.3, 0.0f, 50.0f, Expect::nothing },
        { "active and moving across the wrap", 0.99, 0.0f, 50.0f, Expect::strips },
        { "and on past it", 0.01, 0.0f, 50.0f, Expect::strips },
        { "amount 0 but an output left: still active", 0.01, 0.2f, 0.0f, Expect::nothing },
        { "output 0 too: inactive", 0.01, 0.0f, 0.0f, Expect::whole },
        { "a tiny amount below 0.05 % changes nothing", 0.01, 0.0f, 0.04f, Expect::nothing },
    };
    double previousPhase = 0.0;
    for (const auto& row : rows)
    {
        f.processor.getSharedState().monitor.lfoPhases[0].store (row.phase);
        f.processor.getSharedState().monitor.lfoOutputs[0].store (row.output);
        f.harness.set (amountId, row.amount);
        const auto areas = f.display.refresh();
        switch (row.expect)
        {
            case Expect::nothing:
                EXPECT_TRUE (areas.isEmpty()) << row.name;
                break;
            case Expect::whole:
                EXPECT_TRUE (areas.containsRectangle (bounds)) << row.name;
                break;
            case Expect::strips:
            {
                // Both places of the line and of the marker, and little else.
                for (const auto p : { previousPhase, row.phase })
                {
                    // Phase 0.3 gives x 94.4. The marker reaches 3.5 to each side and 1 more is
                    // allowed for soft edges, so 89.9 to 98.9 must be covered, which rounds out to
                    // 89 to 99.
                    const auto x = 8.0f + (float) p * f.display.getPlotArea().getWidth();
                    const auto marker = juce::Rectangle<float> (x - 3.5f, 0.0f, 7.0f, 231.0f).expanded (1.0f, 0.0f);
                    EXPECT_TRUE (areas.containsRectangle (marker.getSmallestIntegerContainer())) << row.name << " at " << p;
                }
                // Each strip is about 10 wide, so two fit within 24. A single rectangle joining
                // phases 0.99 and 0.01 would be about 292 wide and fail.
                int covered = 0;
                for (const auto& r : areas)
                    covered += r.getWidth();
                EXPECT_LE (covered, 24) << row.name << ": two narrow strips";
                break;
            }
        }
        // Kept up to date on every row, so a strips row knows where the line stood on the tick
        // before, whatever that tick expected.
        previousPhase = row.phase;
    }
}

TEST (PencilButton, ClickSwitchesTheDrawnFlagAndKeepsTheTable)
{
    ShapeFixture f (false, 2);
    juce::ShapeButton pencil ("pencil", juce::Colours::transparentBlack, juce::Colours::transparentBlack,
                              juce::Colours::transparentBlack);
    int selected = 2;
    // The lambda captures selected by reference, so assigning to it later changes which LFO the
    // button acts on.
    setupPencilButton (pencil, f.display, [&] { return selected; });
    EXPECT_TRUE (pencil.getClickingTogglesState());

    // What a click does: the button toggles itself, then runs its action.
    const auto click = [&pencil]
    {
        // The toggle sends no notification, so the action runs once, through the onClick call
        // below.
        pencil.setToggleState (! pencil.getToggleState(), juce::dontSendNotification);
        pencil.onClick();
    };
    EXPECT_TRUE (f.display.getMouseCursor() == juce::MouseCursor::NormalCursor);
    click();
    EXPECT_TRUE (f.processor.getSharedState().controls.lfoShapes[2].drawn.load());
    EXPECT_TRUE (f.display.isDrawn());
    EXPECT_TRUE (f.display.getMouseCursor() == juce::MouseCursor::CrosshairCursor);
    // The top left of the plot is point 0 at value 1, a mark to look for after the pencil has been
    // off and on again.
    f.mouse.click ({ 8.0f, 10.0f });
    EXPECT_FLOAT_EQ (f.processor.getSharedState().controls.lfoShapes[2].points[0].load(), 1.0f);

    click();
    EXPECT_FALSE (f.processor.getSharedState().controls.lfoShapes[2].drawn.load());
    EXPECT_FALSE (f.display.isDrawn());
    click();
    EXPECT_FLOAT_EQ (f.display.getPoints()[0], 1.0f) << "switching back on brings the drawing back";

    // The action follows the editor's selection, not the shown LFO.
    selected = 4;
    // The button is still on from LFO 2. Without taking over LFO 4's flag first, the click would
    // switch the pencil off instead of on.
    pencil.setToggleState (f.processor.getSharedState().controls.lfoShapes[4].drawn.load(), juce::dontSendNotification); // as the editor keeps it
    click();
    EXPECT_TRUE (f.processor.getSharedState().controls.lfoShapes[4].drawn.load());
    EXPECT_EQ (f.display.getLfoIndex(), 4);

    EXPECT_FALSE (createPencilIcon().isEmpty());
}
