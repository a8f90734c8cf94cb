/*
 * Turns a view size and band count into rectangles, and converts between pixels and frequencies,
 * levels or bands. The pixel methods build on plotArea, so a change to its margins moves columns,
 * labels and hit areas together. Nothing is cached, so results follow the current fields. numBands
 * must be at least 1, because the column width divides by it.
 */
#include "components/BandViewGeometry.h"
#include "components/SpectrumAnalyser.h"
#include "engine/ProductRules.h"
#include <cmath>

namespace
{
constexpr float margin = BandViewGeometry::margin;
constexpr double lowestFrequency = 22.097086912079607; // 1000 * 2^-5.5: ten octaves up to 22.6 kHz
constexpr float floorDb = SpectrumAnalyser::floorDb;
} // namespace

// The 12 is a margin on both sides, the 58 holds the 52 wide ALL column plus a gap of 6, and the
// 22 holds the labels. A 600 by 240 view gives a plot at (64, 6), 530 wide and 206 high. The
// limits keep tiny views from producing negative sizes.
juce::Rectangle<float> BandViewGeometry::plotArea() const noexcept
{
    const auto iw = (float) juce::jmax (width - 12, 0);
    const auto ih = (float) juce::jmax (height - 12, 0);
    const auto gutter = juce::jmin (iw, 58.0f);
    const auto bottom = juce::jmin (ih, 22.0f);
    return { margin + gutter, margin, iw - gutter, ih - bottom };
}

juce::Rectangle<float> BandViewGeometry::allColumnArea() const noexcept
{
    const auto iw = (float) juce::jmax (width - 12, 0);
    return { margin, margin, juce::jmin (iw, 52.0f), plotArea().getHeight() };
}

juce::Rectangle<float> BandViewGeometry::allBarsArea() const noexcept
{
    const auto all = allColumnArea();
    return { margin + 0.12f * all.getWidth(), margin, 0.76f * all.getWidth(), all.getHeight() };
}

juce::Rectangle<float> BandViewGeometry::bandColumnArea (int band) const noexcept
{
    const auto plot = plotArea();
    const auto colW = plot.getWidth() / (float) numBands;
    // With 10 bands across 530, each slot is 53 wide and its column takes the middle 76 percent,
    // about 40.
    return { plot.getX() + (float) band * colW + 0.12f * colW, margin, 0.76f * colW, plot.getHeight() };
}

juce::String BandViewGeometry::bandLabelText (int band, int numBands)
{
    const auto f = forkline::rules::bandCentreFrequency ((double) band, numBands);
    if (f < 1000.0)
        return juce::String ((int) std::floor (f + 0.5));
    return juce::String ((int) std::floor (f / 1000.0 + 0.5)) + "k";
}

juce::Font BandViewGeometry::labelFont (bool bold)
{
    return juce::Font (12.0f, bold ? juce::Font::bold : juce::Font::plain);
}

juce::Rectangle<float> BandViewGeometry::soloBoxArea (int band) const
{
    // Measured in bold whether or not the band is selected, so selecting it does not shift the
    // label or box.
    const auto tw = labelFont (true).getStringWidthFloat (bandLabelText (band, numBands));
    const auto cx = bandColumnArea (band).getCentreX();
    // Label, a gap of 4 and the 14 wide box are centred as one group. A 20 wide label around x =
    // 100 spans 81 to 101 and its box 105 to 119.
    return { cx - (tw + 18.0f) / 2.0f + tw + 4.0f, plotArea().getBottom() + 4.0f, 14.0f, 14.0f };
}

juce::Rectangle<float> BandViewGeometry::labelArea (int band) const
{
    const auto tw = labelFont (true).getStringWidthFloat (bandLabelText (band, numBands));
    const auto box = soloBoxArea (band);
    return { box.getX() - 4.0f - tw, plotArea().getBottom(), tw, 22.0f };
}

float BandViewGeometry::xForFrequency (double hz) const noexcept
{
    const auto plot = plotArea();
    // Each octave takes a tenth of the width, so 1000 Hz sits at 0.55. Results are not clamped to
    // the plot, and hz must be above zero for the logarithm.
    return plot.getX() + plot.getWidth() * (float) (std::log2 (hz / lowestFrequency) / 10.0);
}

double BandViewGeometry::frequencyForX (float x) const noexcept
{
    const auto plot = plotArea();
    if (plot.getWidth() <= 0.0f)
        return lowestFrequency;
    return lowestFrequency * std::exp2 (10.0 * (double) (x - plot.getX()) / (double) plot.getWidth());
}

float BandViewGeometry::yForLevel (float db) const noexcept
{
    const auto plot = plotArea();
    return plot.getBottom() - plot.getHeight() * (juce::jlimit (floorDb, 0.0f, db) - floorDb) / -floorDb;
}

int BandViewGeometry::bandAtX (float x) const noexcept
{
    const auto plot = plotArea();
    if (plot.getWidth() <= 0.0f)
        return 0;
    const auto pos = (x - plot.getX()) / plot.getWidth() * (float) numBands;
    // The position is limited before the cast so that it fits an int, then clamped to a real band:
    // points left of the plot give band 0.
    return juce::jlimit (0, numBands - 1, (int) std::floor (juce::jlimit (-1.0f, (float) numBands, pos)));
}

int BandViewGeometry::soloBoxAt (juce::Point<float> p) const
{
    for (int b = 0; b < numBands; ++b)
        if (soloBoxArea (b).expanded (3.0f).contains (p))
            return b;
    return -1;
}
