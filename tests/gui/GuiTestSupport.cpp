/*
 * Drives a component by calling its mouse handlers directly, so tests need no real pointer, and
 * paints it into images whose pixels can be measured. The handlers get their events from event(),
 * which reads the press position, press time and drag flag that press() stores, so a press has to
 * come before a drag or release. The other helpers compare colours, save images and make or read
 * audio analysis data.
 */
#include "GuiTestSupport.h"

namespace forkline::test
{
juce::MouseEvent Mouse::event (juce::Point<float> p, juce::ModifierKeys mods, int clicks) const
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component,
                             juce::Time::getCurrentTime(), downPosition, downTime, clicks, dragged);
}

void Mouse::press (juce::Point<float> p, int clicks)
{
    // These are set before event() runs, because it copies them into the event that mouseDown
    // receives.
    downPosition = p;
    downTime = juce::Time::getCurrentTime();
    dragged = false;
    component.mouseDown (event (p, held.withFlags (juce::ModifierKeys::leftButtonModifier), clicks));
}

void Mouse::drag (juce::Point<float> p)
{
    // Once set, the flag stays true until the next press, even if the pointer returns to where it
    // started.
    if (p != downPosition)
        dragged = true;
    component.mouseDrag (event (p, held.withFlags (juce::ModifierKeys::leftButtonModifier), 1));
}

void Mouse::release (juce::Point<float> p)
{
    component.mouseUp (event (p, held.withFlags (juce::ModifierKeys::leftButtonModifier), 1));
}

void Mouse::doubleClick (juce::Point<float> p)
{
    click (p);
    // The second press reports two clicks, and mouseDoubleClick follows its release, the order in
    // which JUCE delivers them.
    press (p, 2);
    release (p);
    component.mouseDoubleClick (event (p, {}, 2));
}

void Mouse::wheel (juce::Point<float> p, float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    component.mouseWheelMove (event (p, {}, 0), details);
}

void Mouse::enter (juce::Point<float> p) { component.mouseEnter (event (p, {}, 0)); }
void Mouse::exit (juce::Point<float> p) { component.mouseExit (event (p, {}, 0)); }
void Mouse::move (juce::Point<float> p) { component.mouseMove (event (p, {}, 0)); }

juce::Image render (juce::Component& component)
{
    // An image needs at least 1 by 1 pixels, so a component without bounds still gets a valid one.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

juce::File saveArtefact (const juce::Image& image, const juce::String& name)
{
    const juce::File dir (FORKLINE_ARTEFACTS_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so the old image has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    // The limit is inclusive: with a tolerance of 3, 100 matches 103 but not 104.
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (near (actual, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not near "
                                         << expected.toDisplayString (true);
}

juce::Colour over (juce::Colour background, juce::Colour paint)
{
    return background.overlaidWith (paint);
}

juce::Rectangle<int> boundsOfColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance)
{
    // Clipping keeps the loop on real pixels. Matches at (2, 3) and (5, 4) give { 2, 3, 4, 2 }; no
    // match gives an empty rectangle.
    area = area.getIntersection (image.getBounds());
    juce::Rectangle<int> found;
    bool any = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
            {
                const juce::Rectangle<int> cell { x, y, 1, 1 };
                found = any ? found.getUnion (cell) : cell;
                any = true;
            }
    return found;
}

void queueSine (forkline::AnalysisFeed& feed, double frequency, double sampleRate, int count, float amplitude)
{
    std::vector<float> tone ((size_t) count);
    // The phase starts at zero on each call, so back-to-back calls join smoothly only if count
    // spans whole cycles: 480 samples of 1000 Hz at 48000 Hz make exactly 10.
    for (int i = 0; i < count; ++i)
        tone[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    const float* channels[] { tone.data() };
    feed.push (channels, 1, count);
}

int peakBin (const std::vector<float>& spectrum)
{
    // Needs at least two bins. The index counts from bin 0, so { 9, 1, 4 } gives 2, and a tie goes
    // to the lower bin.
    return (int) (std::max_element (spectrum.begin() + 1, spectrum.end()) - spectrum.begin());
}
} // namespace forkline::test
