/*
 * Drives two small controls, a badge that opens a web page and a pill-shaped switch, with
 * simulated mouse events and hand-called ticks, then checks their state, their callbacks and their
 * pixels. Several tests walk a table of named rows; a row either builds a new control or carries
 * on from the state the row before left, so row order can matter. The tests move time by calling
 * tick(), which takes the hover amount or the capsule scale one step nearer its target until
 * isEasing() turns false.
 */
#include "GuiTestSupport.h"
#include "components/BrandBadge.h"
#include "components/Palette.h"
#include "components/PillToggleButton.h"

using namespace forkline::test;

namespace
{
// Replaces openPage so that an opening is added to a list the test can count and read back.
// toString (false) leaves out GET parameters, so the comparison is with the bare address.
struct WatchedBadge : BrandBadge
{
    WatchedBadge() : BrandBadge (Palette::ink) {}
    void openPage (const juce::URL& url) override { opened.push_back (url.toString (false)); }
    std::vector<juce::String> opened;
};
} // namespace

TEST (BrandBadge, OpensThePageOnlyOnACleanClickInside)
{
    struct Row { const char* name; juce::Point<float> press, dragTo, release; bool opens; };
    // The badge is 140 by 40, so its pixels run from 0 to 139 across and 0 to 39 down. The release
    // point is rounded to whole pixels: 139.4 becomes 139, the last column, and opens the page,
    // while 139.5 becomes 140, one past the edge, and does not.
    const std::vector<Row> rows {
        { "clean click", { 20, 20 }, { 20, 20 }, { 20, 20 }, true },
        { "dragged then back inside", { 20, 20 }, { 60, 22 }, { 20, 20 }, false },
        { "released outside right", { 20, 20 }, { 20, 20 }, { 140, 20 }, false },
        { "released above", { 20, 20 }, { 20, 20 }, { 20, -1 }, false },
        { "released on the last pixel", { 20, 20 }, { 20, 20 }, { 139.4f, 39.4f }, true },
        { "release rounds to outside", { 20, 20 }, { 20, 20 }, { 139.5f, 20.0f }, false },
    };
    for (const auto& row : rows)
    {
        WatchedBadge badge;
        badge.setBounds (0, 0, 140, 40);
        Mouse mouse (badge);
        mouse.press (row.press);
        EXPECT_TRUE (badge.opened.empty()) << row.name << ": nothing on the press";
        if (row.dragTo != row.press)
            mouse.drag (row.dragTo);
        mouse.release (row.release);
        // A wrong count ends the test here, before opened[0] is read from a list that may be
        // empty.
        ASSERT_EQ (badge.opened.size(), row.opens ? 1u : 0u) << row.name;
        if (row.opens)
        {
            EXPECT_EQ (badge.opened[0], juce::String (BrandBadge::pageAddress)) << row.name;
        }
    }

    WatchedBadge badge;
    EXPECT_EQ (badge.getTitle(), "KESTRELAB");
    EXPECT_EQ (badge.getDescription(), juce::String ("Opens ") + BrandBadge::pageAddress);
    EXPECT_EQ (badge.getVersionText(), "v1.1");
}

// Each tick closes 0.106 of the gap to the target: new = 0.894 * old + 0.106 * target. From 0
// towards 1 that gives 0.106, then 0.2008. After the exit the target is 0, so one more tick gives
// 0.894 * 0.2008 = 0.1795.
TEST (BrandBadge, HoverEasesTowardsTargetAndReversesWithoutJump)
{
    WatchedBadge badge;
    badge.setBounds (0, 0, 140, 40);
    Mouse mouse (badge);
    EXPECT_FALSE (badge.isEasing()) << "no ticks wanted until hovered";

    mouse.enter ({ 10, 10 });
    EXPECT_TRUE (badge.isEasing());
    badge.tick();
    EXPECT_NEAR (badge.getHoverAmount(), 0.106f, 1e-6f);
    badge.tick();
    EXPECT_NEAR (badge.getHoverAmount(), 0.894f * 0.106f + 0.106f, 1e-6f);

    // Leaving halfway continues from the current amount.
    const auto before = badge.getHoverAmount();
    mouse.exit ({ 150, 10 });
    badge.tick();
    EXPECT_NEAR (badge.getHoverAmount(), 0.894f * before, 1e-6f);

    mouse.enter ({ 10, 10 });
    int ticks = 0;
    while (badge.isEasing() && ticks < 1000)
    {
        badge.tick();
        ++ticks;
    }
    // Exact equality is meant. The steps shrink with the gap and would creep up on 1, so the badge
    // has to jump the last bit. From 0.1795 the gap after 79 ticks is still about 0.82 * 0.894^79
    // = 0.0001, so the jump must come no later than that.
    EXPECT_EQ (badge.getHoverAmount(), 1.0f) << "snaps to the target and stops";
    EXPECT_LT (ticks, 80);
}

TEST (BrandBadge, PaintsKnobAndTextsWithHoverAlphas)
{
    ScopedDefaultLookAndFeel lookAndFeel;
    WatchedBadge badge;
    badge.setTypeface (Palette::createDisplayTypeface());
    const auto preferred = badge.getPreferredWidth();
    badge.setBounds (0, 0, 300, 40);
    EXPECT_EQ (badge.getPreferredWidth(), preferred) << "does not depend on the size";
    EXPECT_GT (preferred, 41 + 60);
    badge.setSize (preferred, 40);

    const auto rest = render (badge);
    saveArtefact (rest, "brand-badge-rest");
    {
        Mouse mouse (badge);
        mouse.enter ({ 5, 5 });
        while (badge.isEasing())
            badge.tick();
    }
    const auto hover = render (badge);
    saveArtefact (hover, "brand-badge-hover");

    // Knob centre (17, 19) is the body colour; texts start at x 41.
    EXPECT_TRUE (colourNear (pixel (rest, 17, 27), Palette::ink, 10));
    const auto textArea = juce::Rectangle<int> (41, 0, preferred - 41, 40);
    const auto leftOfText = juce::Rectangle<int> (38, 0, 3, 40); // right of the knob's shadow
    // Takes the strongest alpha in an area. Antialiased glyph edges are weaker, so the maximum
    // comes from pixels a stroke covers fully and equals the alpha the text was drawn with. An
    // area with nothing drawn gives 0.
    auto maxAlpha = [] (const juce::Image& img, juce::Rectangle<int> area)
    {
        int a = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                a = juce::jmax (a, (int) img.getPixelAt (x, y).getAlpha());
        return a;
    };
    EXPECT_NEAR (maxAlpha (rest, textArea), 0xCC, 2) << "brand text alpha at rest";
    EXPECT_NEAR (maxAlpha (hover, textArea), 0xFF, 2) << "brand text alpha at full hover";
    EXPECT_EQ (maxAlpha (rest, leftOfText), 0) << "nothing between the knob and the text";

    // The pointer swings from left of twelve o'clock to right of it.
    const auto pointerTip = [] (float angle) { return juce::Point<float> (17.0f + 8.0f * std::sin (angle), 19.0f - 8.0f * std::cos (angle)).toInt(); };
    // The angle is in radians, clockwise from twelve o'clock, and the tip lies 8 px from the knob
    // centre. For -1.05 that is (17 - 6.94, 19 - 3.98), cut to pixel (10, 15); for 1.05 it is (23,
    // 15).
    const auto restTip = pointerTip (-1.05f), hoverTip = pointerTip (1.05f);
    EXPECT_TRUE (colourNear (pixel (rest, restTip.x, restTip.y), juce::Colours::white, 40));
    EXPECT_TRUE (colourNear (pixel (hover, hoverTip.x, hoverTip.y), juce::Colours::white, 40));
    EXPECT_TRUE (colourNear (pixel (hover, restTip.x, restTip.y), Palette::ink, 40));
}

TEST (BrandBadge, TextsStartAtX41)
{
    ScopedDefaultLookAndFeel lookAndFeel;
    for (int width : { 41, 60, 200 })
    {
        WatchedBadge badge;
        badge.setBounds (0, 0, width, 40);
        const auto image = render (badge);
        // Right of the knob and its shadow (x >= 37), the first pixel drawn is the text's.
        int firstX = -1;
        // Scans column by column. The break leaves the inner loop and the firstX < 0 test then
        // ends the outer one, so firstX is the leftmost painted column, or -1 if there is none.
        for (int x = 37; x < width && firstX < 0; ++x)
            for (int y = 0; y < 40; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    firstX = x;
                    break;
                }
        if (width == 41)
        {
            EXPECT_EQ (firstX, -1) << "the text begins at the right edge";
            continue;
        }
        EXPECT_GE (firstX, 41) << width;
        EXPECT_LE (firstX, 43) << width;
    }
}

//==============================================================================
TEST (PillToggleButton, ClickTogglesDragDoesNot)
{
    // One pill serves all the rows, so its state and the toggle count run on: off to on (1
    // toggle), a drag that changes nothing (still 1), then on to off (2).
    PillToggleButton pill ("LINK", Palette::ink, Palette::plum, juce::Colours::white);
    pill.setBounds (0, 0, 44, 28);
    std::vector<bool> toggles;
    pill.onToggle = [&] (bool on) { toggles.push_back (on); };
    Mouse mouse (pill);

    struct Row { const char* name; juce::Point<float> release; bool drag; bool expectedOn; size_t toggles; };
    // The last row sends no drag event, and its release at (90, 90), outside the 44 by 28 bounds,
    // still toggles. Here the drag cancels a click and not the place of the release, unlike on the
    // badge.
    const std::vector<Row> rows {
        { "click turns on", { 22, 14 }, false, true, 1 },
        { "dragged release keeps it", { 30, 14 }, true, true, 1 },
        { "release outside still counts", { 90, 90 }, false, false, 2 },
    };
    for (const auto& row : rows)
    {
        mouse.press ({ 22, 14 });
        EXPECT_FLOAT_EQ (pill.getPillTargetScale(), 0.95f) << row.name;
        if (row.drag)
            mouse.drag (row.release);
        mouse.release (row.release);
        EXPECT_FLOAT_EQ (pill.getPillTargetScale(), 1.0f) << row.name << ": springs back";
        EXPECT_EQ (pill.getOn(), row.expectedOn) << row.name;
        ASSERT_EQ (toggles.size(), row.toggles) << row.name;
        EXPECT_EQ (toggles.back(), pill.getOn()) << row.name;
    }

    toggles.clear();
    pill.setOn (false, true);
    EXPECT_TRUE (toggles.empty()) << "same state: no callback";
    pill.setOn (true, false);
    EXPECT_TRUE (pill.getOn());
    EXPECT_TRUE (toggles.empty()) << "notify false";
    pill.setOn (false, true);
    ASSERT_EQ (toggles.size(), 1u);
    EXPECT_FALSE (toggles[0]);
}

TEST (PillToggleButton, ScaleEasesWhilePressed)
{
    PillToggleButton pill ("LINK", Palette::ink, Palette::plum, juce::Colours::white);
    pill.mouseDown (Mouse (pill).event ({ 1, 1 }, juce::ModifierKeys::leftButtonModifier, 1));
    pill.tick();
    EXPECT_NEAR (pill.getPillScale(), 0.78f + 0.22f * 0.95f, 1e-6f);
    for (int i = 0; i < 60; ++i)
        pill.tick();
    EXPECT_NEAR (pill.getPillScale(), 0.95f, 1e-4f);
}

TEST (PillToggleButton, TicksWantedOnlyWhileTheCapsuleMoves)
{
    PillToggleButton pill ("LINK", Palette::ink, Palette::plum, juce::Colours::white);
    pill.setBounds (0, 0, 44, 28);
    EXPECT_FALSE (pill.isEasing()) << "at rest after construction";

    Mouse mouse (pill);
    struct Row { const char* name; bool press; float target; };
    // The row order is needed: the release ends the press of the first row, so the capsule shrinks
    // from 1 to 0.95 and then grows back.
    for (const auto& row : std::vector<Row> { { "pressed", true, 0.95f }, { "released", false, 1.0f } })
    {
        if (row.press)
            mouse.press ({ 22, 14 });
        else
            mouse.release ({ 22, 14 });
        EXPECT_TRUE (pill.isEasing()) << row.name;
        int ticks = 0;
        while (pill.isEasing() && ticks < 1000)
        {
            pill.tick();
            ++ticks;
        }
        EXPECT_FALSE (pill.isEasing()) << row.name << ": no more ticks once settled";
        EXPECT_LT (ticks, 60) << row.name;
        EXPECT_EQ (pill.getPillScale(), row.target) << row.name << ": it rests exactly on the target";
    }
}

TEST (PillToggleButton, PaintsOutlineWhenOffAndFillWhenOn)
{
    ScopedDefaultLookAndFeel lookAndFeel;
    PillToggleButton pill ("LINK", Palette::ink, Palette::plum, juce::Colours::white);
    pill.setBounds (0, 0, 44, 28);
    const auto off = render (pill);
    pill.setOn (true, false);
    const auto on = render (pill);
    saveArtefact (off, "pill-off");
    saveArtefact (on, "pill-on");

    // Pill 32 x 16 at (6, 6): the left cap's inside at (10, 14), the outline's top edge at y 6.
    EXPECT_TRUE (colourNear (pixel (on, 10, 14), Palette::plum));
    EXPECT_EQ (pixel (off, 10, 14).getAlpha(), 0) << "no fill when off";
    EXPECT_GT (pixel (off, 22, 6).getAlpha(), 0x40) << "outline when off";
    EXPECT_EQ (pixel (on, 2, 14).getAlpha(), 0) << "nothing outside the pill";
    EXPECT_FALSE (boundsOfColour (on, juce::Colours::white, { 6, 6, 32, 16 }, 60).isEmpty()) << "white text when on";
    EXPECT_FALSE (boundsOfColour (off, Palette::ink, { 6, 6, 32, 16 }, 60).isEmpty()) << "ink text when off";
}

TEST (PillToggleButton, LitDrawsAsOnAtItsOwnSizeAndLeavesTheStateAlone)
{
    // A switch whose effect outlasts it (FREEZE fading out) is drawn lit while
    // off; a click still flips its state. The capsule takes the size it is given.
    ScopedDefaultLookAndFeel lookAndFeel;
    struct Row
    {
        const char* name;
        float width, height;
        bool on, lit, expectFilled;
    };
    const std::vector<Row> rows {
        { "off, not lit", 112.0f, 32.0f, false, false, false },
        { "off, lit", 112.0f, 32.0f, false, true, true },
        { "on, lit", 112.0f, 32.0f, true, true, true },
        { "on, not lit", 112.0f, 32.0f, true, false, true },
        { "off, lit, the LINK size", 32.0f, 16.0f, false, true, true },
    };
    for (const auto& row : rows)
    {
        PillToggleButton pill ("FREEZE", Palette::ink, Palette::plum, juce::Colours::white);
        pill.setBounds (0, 0, 140, 40);
        pill.setPillSize (row.width, row.height, row.height * 0.4f);
        pill.setOn (row.on, false);
        pill.setLit (row.lit);
        // A pill that is on counts as lit without the flag, so the expected value is on or lit,
        // the same as expectFilled.
        EXPECT_EQ (pill.isLit(), row.expectFilled) << row.name;
        const auto image = render (pill);
        // Inside the capsule's left cap (left of its text), and just beyond its left end.
        const int left = juce::roundToInt (70.0f - row.width / 2.0f);
        // The capsule is centred on x = 70, so at 112 px wide it starts at 70 - 56 = 14 and at 32
        // px wide at 54. Row 20 is the middle of its height, where the rounded end reaches
        // furthest left.
        EXPECT_EQ (colourNear (pixel (image, left + 3, 20), Palette::plum), row.expectFilled) << row.name;
        EXPECT_EQ (pixel (image, left - 2, 20).getAlpha(), 0) << row.name << ": nothing beyond the capsule";

        std::vector<bool> toggles;
        pill.onToggle = [&] (bool on) { toggles.push_back (on); };
        Mouse (pill).click ({ 70.0f, 20.0f });
        ASSERT_EQ (toggles.size(), 1u) << row.name;
        EXPECT_EQ (toggles[0], ! row.on) << row.name << ": the click flips the state, lit or not";
        // The click leaves the lit flag alone: a pill that was on and lit is now off but still
        // lit, and one that was on and not lit goes dark.
        EXPECT_EQ (pill.isLit(), row.lit || ! row.on) << row.name;
    }
}
