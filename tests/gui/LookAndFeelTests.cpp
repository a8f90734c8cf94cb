/*
 * Pins down the product's look: exact palette values, the fraction-to-alpha conversion, the
 * embedded typefaces, and what the look and feel paints. The slider and knob tests call its draw
 * methods directly on transparent images and probe single pixels or the box of a colour, so
 * expected positions follow from the size of the area passed in. The button test instead installs
 * the look and feel as the default and renders a whole component. Drawn images are also saved as
 * artefacts.
 */
#include "GuiTestSupport.h"
#include "components/Palette.h"
#include <ForklineFonts.h>

using namespace forkline::test;

TEST (Palette, ColoursAndDerivedInks)
{
    // Compared exactly, with no tolerance. The three translucent inks share the RGB of ink and
    // differ only in alpha: 0x14, 0x33 and 0x8C are 20, 51 and 140 of 255, or about 8, 20 and 55
    // %.
    struct Row { const char* name; juce::Colour colour; juce::uint32 argb; };
    const std::vector<Row> rows {
        { "ink", Palette::ink, 0xFF1A1A1Au },       { "plum", Palette::plum, 0xFF8A3F86u },
        { "violet", Palette::violet, 0xFF6F58A8u }, { "lavender", Palette::lavender, 0xFFCDC2E0u },
        { "blush", Palette::blush, 0xFFE1C1D3u },   { "frost", Palette::frost, 0x4DFFFFFFu },
        { "lilac", Palette::lilac, 0xFFD1B9DEu },   { "inkFaint", Palette::inkFaint, 0x141A1A1Au },
        { "inkLight", Palette::inkLight, 0x331A1A1Au }, { "inkMedium", Palette::inkMedium, 0x8C1A1A1Au },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.colour.getARGB(), row.argb) << row.name;
}

TEST (Palette, AlphaByteOfFraction)
{
    // The bytes match 255 times the fraction, rounded to nearest with halves going to the even
    // number: 0.12 gives 30.6 and so 31 (0x1F), 0.5 gives 127.5 and so 128 (0x80), 0.3 gives 76.5
    // and so 76 (0x4C). Fractions outside 0 to 1 are clamped, and NaN has to give 0.
    struct Row { float fraction; int byte; };
    const std::vector<Row> rows { { -0.5f, 0 }, { 0.0f, 0 }, { 0.06f, 0x0F }, { 0.12f, 0x1F }, { 0.25f, 0x40 },
                                  { 0.3f, 0x4C }, { 0.5f, 0x80 }, { 0.6f, 0x99 }, { 0.8f, 0xCC }, { 0.44f, 0x70 },
                                  { 1.0f, 0xFF }, { 3.0f, 0xFF }, { std::nanf (""), 0 } };
    for (const auto& row : rows)
        EXPECT_EQ ((int) GravetoneLookAndFeel::alphaByte (row.fraction), row.byte) << "fraction " << row.fraction;
}

TEST (Fonts, EmbeddedFilesAreTheNamedFaces)
{
    struct Row { const char* name; Palette::FontData data; const char* family; const char* style; };
    const std::vector<Row> rows {
        { "text", Palette::textFont(), "Roboto Mono", "Regular" },
        { "display", Palette::displayFont(), "Space Mono", "Bold" },
    };
    for (const auto& row : rows)
    {
        ASSERT_NE (row.data.data, nullptr) << row.name;
        // The face is built from the embedded bytes, so its family and style come from the font
        // data and a font installed on the machine can't stand in for it.
        auto face = juce::Typeface::createSystemTypefaceFor (row.data.data, row.data.size);
        ASSERT_NE (face, nullptr) << row.name;
        EXPECT_EQ (face->getName(), row.family) << row.name;
        EXPECT_EQ (face->getStyle(), row.style) << row.name;
    }
    // The exact byte count ties the test to one particular font file; replacing that file means
    // updating this number.
    EXPECT_EQ (Palette::displayFont().size, 97256u);

    // The licence of both faces ships inside the program.
    for (auto* licence : { ForklineFonts::OFLRobotoMono_txt, ForklineFonts::OFLSpaceMono_txt })
        EXPECT_TRUE (juce::String (licence).contains ("SIL Open Font License"));
}

TEST (LookAndFeel, EveryFontResolvesToTheEmbeddedFace)
{
    GravetoneLookAndFeel lnf;
    // These differ in family, style and height, and one names a family that should not exist. All
    // of them have to end up at the same embedded face, whatever they ask for.
    const std::vector<juce::Font> fonts {
        juce::Font (12.0f), juce::Font (15.0f, juce::Font::bold), juce::Font ("Serif", 20.0f, juce::Font::italic),
        juce::Font ("No Such Family", "Black", 9.0f),
    };
    for (const auto& font : fonts)
    {
        auto face = lnf.getTypefaceForFont (font);
        ASSERT_NE (face, nullptr) << font.toString();
        EXPECT_EQ (face->getName(), "Roboto Mono") << font.toString();
    }
    juce::TextButton button ("X");
    // The 80 is the button's height; the font is expected to be 15 high, far below it.
    const auto buttonFont = lnf.getTextButtonFont (button, 80);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 15.0f);
    EXPECT_TRUE (buttonFont.isBold());
    // The kerning factor is a proportion of the font height, so at height 15 it adds 0.08 x 15 =
    // 1.2 pixels between characters.
    EXPECT_FLOAT_EQ (buttonFont.getExtraKerningFactor(), 0.08f);
}

namespace
{
// The slider range runs from 0 to 200 over an area 200 wide, so sliderPos is directly the x where
// the thumb should be centred. The area is 60 high, which puts the middle at y 30.
juce::Image drawLinear (GravetoneLookAndFeel& lnf, juce::Slider& slider, float sliderPos)
{
    juce::Image image (juce::Image::ARGB, 200, 60, true);
    juce::Graphics g (image);
    lnf.drawLinearSlider (g, 0, 0, 200, 60, sliderPos, 0.0f, 200.0f, juce::Slider::LinearHorizontal, slider);
    return image;
}
} // namespace

TEST (LookAndFeel, LinearSliderThumbFollowsScaleProperty)
{
    GravetoneLookAndFeel lnf;
    struct Row { const char* name; juce::var scale; float sliderPos; int width, height; };
    // Sizes scale from the default 26 x 22 thumb: 0.5 gives 13 x 11 and 2.0 gives 52 x 44.
    const std::vector<Row> rows {
        { "no property", juce::var(), 100.0f, 26, 22 },
        { "half size", juce::var (0.5), 60.0f, 13, 11 },
        { "double", juce::var (2.0), 120.0f, 52, 44 },
    };
    for (const auto& row : rows)
    {
        juce::Slider slider;
        // A void scale leaves the property unset, which is how the default size is tested. The
        // slider is new in each row, so no scale carries over.
        if (! row.scale.isVoid())
            slider.getProperties().set ("thumbScale", row.scale);
        const auto image = drawLinear (lnf, slider, row.sliderPos);
        saveArtefact (image, juce::String ("linear-slider-") + juce::String (row.name).replace (" ", "-"));
        // The opaque ink thumb: its box, measured on its middle row and column.
        const auto box = boundsOfColour (image, Palette::ink, image.getBounds(), 40);
        // The box holds the thumb alone: the track has the same RGB, but its alpha of 0x29 (41) is
        // 214 away from opaque, far beyond the tolerance of 40. One pixel of slack covers smoothed
        // edges.
        EXPECT_NEAR (box.getWidth(), row.width, 1) << row.name;
        EXPECT_NEAR (box.getHeight(), row.height, 1) << row.name;
        EXPECT_NEAR (box.toFloat().getCentreX(), row.sliderPos, 1.0f) << row.name;
        EXPECT_NEAR (box.toFloat().getCentreY(), 30.0f, 1.0f) << row.name;
    }

    // The track is the same faint pill wherever the value is: no filled part.
    juce::Slider slider;
    // At 190 the 26 px thumb starts at about x 177, so the samples at 20 and 120 both see bare
    // track. Both lie below the value, where a filled part would show.
    const auto image = drawLinear (lnf, slider, 190.0f);
    const auto track = Palette::ink.withAlpha ((juce::uint8) 0x29);
    EXPECT_TRUE (colourNear (pixel (image, 20, 30), track, 4));
    EXPECT_TRUE (colourNear (pixel (image, 120, 30), track, 4));
    // A 14 px track centred on y 30 spans y 23 to 37, so y 10 has to keep the transparency the
    // image started with.
    EXPECT_EQ (pixel (image, 100, 10).getAlpha(), 0) << "nothing above the 14 px track";
}

TEST (LookAndFeel, KnobIsHeptagonWithPointerAlongTheAngle)
{
    GravetoneLookAndFeel lnf;
    juce::Slider slider;
    // Angles are in radians, clockwise from straight up, so the pointer sweeps from lower left
    // over the top to lower right.
    const float start = -2.5f, end = 2.5f;
    struct Row { const char* name; float proportion; };
    const std::vector<Row> rows { { "at start", 0.0f }, { "middle", 0.5f }, { "at end", 1.0f } };
    for (const auto& row : rows)
    {
        juce::Image image (juce::Image::ARGB, 100, 60, true);
        {
            // The inner scope ends the Graphics object before the image is saved and read.
            juce::Graphics g (image);
            lnf.drawRotarySlider (g, 0, 0, 100, 60, row.proportion, start, end, slider);
        }
        saveArtefact (image, juce::String ("knob-") + juce::String (row.name).replace (" ", "-"));

        // r = min(100, 60) / 2 - 4 = 26, centre (50, 30); the pointer is 0.85 r = 22.1 long.
        const auto angle = start + row.proportion * (end - start);
        // Gives the point at distance d from the centre along the pointer; cosine is subtracted
        // because y grows downwards. In the middle row the angle is 0, so d = 20 gives (50, 10).
        // At the start the angle is -2.5, so d = 20 gives about (38, 46).
        const auto along = [&] (float d) { return juce::Point<float> (50.0f + d * std::sin (angle), 30.0f - d * std::cos (angle)); };
        for (float d : { 4.0f, 12.0f, 20.0f })
        {
            const auto p = along (d).toInt();
            EXPECT_TRUE (colourNear (pixel (image, p.x, p.y), juce::Colours::white, 30)) << row.name << " at " << d;
        }
        // Just past the pointer's rounded end (22.1 + 2) the body is ink again.
        const auto beyond = along (25.0f).roundToInt();
        EXPECT_FALSE (near (pixel (image, beyond.x, beyond.y), juce::Colours::white, 60)) << row.name;
        // Opposite the pointer the body is ink.
        const auto opposite = along (-15.0f).roundToInt();
        // A negative distance crosses the centre to the side away from the pointer.
        EXPECT_TRUE (colourNear (pixel (image, opposite.x, opposite.y), Palette::ink, 6)) << row.name;
    }

    // Vertex 0 points straight up: the body reaches r above the centre but not
    // the same distance below it (a heptagon's lowest point is an edge at r cos(pi/7)).
    juce::Image image (juce::Image::ARGB, 100, 60, true);
    {
        juce::Graphics g (image);
        // Proportion 0 turns the pointer to the lower left, clear of the column x 50 that the next
        // probes read.
        lnf.drawRotarySlider (g, 0, 0, 100, 60, 0.0f, start, end, slider);
    }
    EXPECT_TRUE (colourNear (pixel (image, 50, 5), Palette::ink, 30)) << "top vertex at y 4";
    EXPECT_FALSE (near (pixel (image, 50, 55), Palette::ink, 30)) << "bottom edge is at y 53.4";
    // The drop shadow darkens below the body, offset 3 down.
    EXPECT_GT (pixel (image, 50, 57).getAlpha(), 0);
    // The corner has to stay fully transparent: no background is painted and the shadow does not
    // reach it.
    EXPECT_EQ (pixel (image, 2, 2).getAlpha(), 0);
}

TEST (LookAndFeel, ToggledTextButtonDrawsOnlyItsText)
{
    ScopedDefaultLookAndFeel scoped;
    juce::TextButton button ("RANDOM");
    // Red is set for both the normal and the toggled state, so a background painted from either
    // colour would show up in the search below.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::red);
    button.setColour (juce::TextButton::textColourOnId, Palette::plum);
    button.setToggleState (true, juce::dontSendNotification);
    button.setBounds (0, 0, 120, 36);
    const auto image = render (button);
    saveArtefact (image, "text-button-on");

    EXPECT_TRUE (boundsOfColour (image, juce::Colours::red, image.getBounds(), 60).isEmpty()) << "no background";
    EXPECT_FALSE (boundsOfColour (image, Palette::plum, image.getBounds(), 40).isEmpty()) << "text in its on colour";
}
