#include "components/BandSpectrumComponent.h"
#include "components/Palette.h"
#include <cmath>
#include <limits>

namespace
{
constexpr float margin = 6.0f;
constexpr double lowestFrequency = 22.097086912079607; // 1000 * 2^-5.5: ten octaves up to 22.6 kHz
constexpr float maxDelay = forkline::maxDelayMs;

juce::Colour withAlphaByte (juce::Colour c, int alpha)
{
    return c.withAlpha ((juce::uint8) alpha);
}

juce::Font labelFont (bool bold)
{
    return juce::Font (12.0f, bold ? juce::Font::bold : juce::Font::plain);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}
} // namespace

BandSpectrumComponent::BandSpectrumComponent (const BandViewSource& viewSource) : source (viewSource)
{
    analysisWindow.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        analysisWindow[(size_t) i] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (fftSize - 1)));
    analysisRing.assign ((size_t) fftSize, 0.0f);
    fftData.assign ((size_t) fftSize * 2, 0.0f);
    displaySpectrum.assign ((size_t) numDisplayBins, floorDb);
    targetSpectrum.assign ((size_t) numDisplayBins, floorDb);
    shownCurve.assign ((size_t) maxCurvePoints, 0.0f);

    // Samples that queued up while no view existed are stale: skip them.
    source.feed.skipStale();

    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void BandSpectrumComponent::showingChanged (bool isShowing)
{
    if (! isShowing)
    {
        stopTimer();
        return;
    }
    // What queued up while nobody could see the view is as stale as what
    // queued up before it existed.
    source.feed.skipStale();
    startTimer (33);
}

BandSpectrumComponent::~BandSpectrumComponent()
{
    stopTimer();
    // Closing the view in the middle of a drag must not leave the host's gesture open.
    for (int i = 0; i < dragCount; ++i)
        dragParameters[(size_t) i]->endChangeGesture();
}

void BandSpectrumComponent::setSelectedBand (int band)
{
    selectedBand = band == -1 ? -1 : juce::jlimit (0, forkline::maxBands - 1, band);
    repaint();
}

//==============================================================================
juce::Rectangle<float> BandSpectrumComponent::getPlotArea() const noexcept
{
    const auto iw = (float) juce::jmax (getWidth() - 12, 0);
    const auto ih = (float) juce::jmax (getHeight() - 12, 0);
    const auto gutter = juce::jmin (iw, 58.0f);
    const auto bottom = juce::jmin (ih, 22.0f);
    return { margin + gutter, margin, iw - gutter, ih - bottom };
}

juce::Rectangle<float> BandSpectrumComponent::getAllColumnArea() const noexcept
{
    const auto iw = (float) juce::jmax (getWidth() - 12, 0);
    return { margin, margin, juce::jmin (iw, 52.0f), getPlotArea().getHeight() };
}

juce::Rectangle<float> BandSpectrumComponent::getAllBarsArea() const noexcept
{
    const auto all = getAllColumnArea();
    return { margin + 0.12f * all.getWidth(), margin, 0.76f * all.getWidth(), all.getHeight() };
}

juce::Rectangle<float> BandSpectrumComponent::getBandColumnArea (int band) const noexcept
{
    const auto plot = getPlotArea();
    const auto colW = plot.getWidth() / (float) source.bandValues.getNumBands();
    return { plot.getX() + (float) band * colW + 0.12f * colW, margin, 0.76f * colW, plot.getHeight() };
}

juce::String BandSpectrumComponent::bandLabelText (int band, int numBands)
{
    const auto f = 31.25 * std::exp2 ((double) band * 9.0 / (double) juce::jmax (numBands - 1, 1));
    if (f < 1000.0)
        return juce::String ((int) std::floor (f + 0.5));
    return juce::String ((int) std::floor (f / 1000.0 + 0.5)) + "k";
}

juce::Rectangle<float> BandSpectrumComponent::getSoloBoxArea (int band) const
{
    const auto tw = textWidth (labelFont (true), bandLabelText (band, source.bandValues.getNumBands()));
    const auto column = getBandColumnArea (band);
    const auto cx = column.getCentreX();
    return { cx - (tw + 18.0f) / 2.0f + tw + 4.0f, getPlotArea().getBottom() + 4.0f, 14.0f, 14.0f };
}

juce::Rectangle<float> BandSpectrumComponent::getLabelArea (int band) const
{
    const auto tw = textWidth (labelFont (true), bandLabelText (band, source.bandValues.getNumBands()));
    const auto box = getSoloBoxArea (band);
    return { box.getX() - 4.0f - tw, getPlotArea().getBottom(), tw, 22.0f };
}

float BandSpectrumComponent::xForFrequency (double hz) const noexcept
{
    const auto plot = getPlotArea();
    return plot.getX() + plot.getWidth() * (float) (std::log2 (hz / lowestFrequency) / 10.0);
}

double BandSpectrumComponent::frequencyForX (float x) const noexcept
{
    const auto plot = getPlotArea();
    if (plot.getWidth() <= 0.0f)
        return lowestFrequency;
    return lowestFrequency * std::exp2 (10.0 * (double) (x - plot.getX()) / (double) plot.getWidth());
}

float BandSpectrumComponent::yForLevel (float db) const noexcept
{
    const auto plot = getPlotArea();
    return plot.getBottom() - plot.getHeight() * (juce::jlimit (floorDb, 0.0f, db) - floorDb) / -floorDb;
}

int BandSpectrumComponent::bandAtX (float x) const noexcept
{
    const auto plot = getPlotArea();
    const int n = source.bandValues.getNumBands();
    if (plot.getWidth() <= 0.0f)
        return 0;
    const auto pos = (x - plot.getX()) / plot.getWidth() * (float) n;
    return juce::jlimit (0, n - 1, (int) std::floor (juce::jlimit (-1.0f, (float) n, pos)));
}

int BandSpectrumComponent::soloBoxAt (juce::Point<float> p) const
{
    const int n = source.bandValues.getNumBands();
    for (int b = 0; b < n; ++b)
        if (getSoloBoxArea (b).expanded (3.0f).contains (p))
            return b;
    return -1;
}

double BandSpectrumComponent::analysisSampleRate() const noexcept
{
    const auto sr = source.feed.getSampleRate();
    return sr > 0.0 ? sr : 44100.0;
}

bool BandSpectrumComponent::sideSynced (int side) const noexcept
{
    const auto* v = source.syncOn[(size_t) side];
    return v != nullptr && v->load() >= 0.5f;
}

int BandSpectrumComponent::divisionIndexOf (const juce::RangedAudioParameter& param) const noexcept
{
    const auto& range = param.getNormalisableRange();
    const auto value = range.snapToLegalValue (range.convertFrom0to1 (param.getValue()));
    return juce::jlimit (0, forkline::numBandDivisions - 1, juce::roundToInt (value));
}

juce::RangedAudioParameter* BandSpectrumComponent::divisionParameter (int band, int side) const noexcept
{
    const auto& parameters = source.bands[(size_t) band];
    return side == 0 ? parameters.divisionL : parameters.divisionR;
}

//==============================================================================
void BandSpectrumComponent::timerCallback()
{
    takeRepaintArea();
    for (int i = 0; i < numRepaintAreas; ++i)
        repaint (repaintAreas[(size_t) i]);
}

juce::Rectangle<int> BandSpectrumComponent::takeRepaintArea()
{
    const bool spectrumMoved = updateSpectrum();

    const auto overlay = readOverlay();
    const bool overlayMoved = ! overlayShown || overlay != shownOverlay;
    shownOverlay = overlay;
    overlayShown = true;

    numRepaintAreas = 0;
    const auto curveArea = spectrumMoved || overlayMoved ? takeCurveChanges() : juce::Rectangle<int>();
    if (! overlayMoved)
        return curveArea;
    repaintAreas[0] = getLocalBounds();
    numRepaintAreas = 1;
    return repaintAreas[0];
}

juce::RectangleList<int> BandSpectrumComponent::getRepaintAreas() const
{
    juce::RectangleList<int> areas;
    for (int i = 0; i < numRepaintAreas; ++i)
        areas.add (repaintAreas[(size_t) i]);
    return areas;
}

juce::Rectangle<int> BandSpectrumComponent::takeCurveChanges()
{
    const auto plot = getPlotArea();
    const auto plotArea = plot.getSmallestIntegerContainer().getIntersection (getLocalBounds());
    const auto points = plot.getWidth() >= 0.0f ? (int) std::floor (plot.getWidth() / 2.0f) + 1 : 0;
    const bool comparable = points == shownCurvePoints;
    numRepaintAreas = 0;

    if (points > maxCurvePoints || plotArea.isEmpty() || ! comparable)
    {
        // A new size (or none to compare with): the whole plot, and remember the curve.
        for (int i = 0; i < juce::jmin (points, maxCurvePoints); ++i)
        {
            const auto x = plot.getX() + 2.0f * (float) i;
            shownCurve[(size_t) i] = yForLevel (bandLevelAt (x, x + 2.0f));
        }
        shownCurvePoints = points > maxCurvePoints ? 0 : points;
        repaintAreas[0] = plotArea;
        numRepaintAreas = plotArea.isEmpty() ? 0 : 1;
        return plotArea;
    }

    // Pixels above both curves or below both show the same thing as before.
    // The stroke's mitred joints reach up to three widths beyond a point.
    constexpr float reach = 5.0f;
    juce::Rectangle<int> bounds;
    const int perSlice = (points + numCurveSlices - 1) / numCurveSlices;
    for (int first = 0; first < points; first += perSlice)
    {
        const int last = juce::jmin (points, first + perSlice) - 1;
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        bool changed = false;
        // The segments to the neighbouring points are drawn across this slice's edges.
        for (int i = juce::jmax (0, first - 1); i <= juce::jmin (points - 1, last + 1); ++i)
        {
            const auto x = plot.getX() + 2.0f * (float) i;
            const auto y = yForLevel (bandLevelAt (x, x + 2.0f));
            auto& old = shownCurve[(size_t) i];
            const auto previous = old;
            changed = changed || y != previous;
            top = juce::jmin (top, y, previous);
            bottom = juce::jmax (bottom, y, previous);
            if (i >= first && i <= last)
                old = y;
        }
        if (! changed)
            continue;
        const auto left = plot.getX() + 2.0f * (float) (first - 1) - reach;
        const auto right = plot.getX() + 2.0f * (float) (last + 1) + reach;
        const auto slice = juce::Rectangle<float>::leftTopRightBottom (left, top - reach, right, bottom + reach)
                               .getSmallestIntegerContainer()
                               .getIntersection (plotArea);
        if (! slice.isEmpty())
        {
            repaintAreas[(size_t) numRepaintAreas++] = slice;
            bounds = bounds.isEmpty() ? slice : bounds.getUnion (slice);
        }
    }
    shownCurvePoints = points;
    // Many small areas make a clip that every path drawn beneath and above
    // the view has to be cut against, once per area: past a few, their
    // bounds are cheaper to draw than the cutting.
    if (numRepaintAreas > maxSeparateAreas)
    {
        repaintAreas[0] = bounds;
        numRepaintAreas = 1;
    }
    return bounds;
}

bool BandSpectrumComponent::updateSpectrum()
{
    const bool ringWasSilent = trailingZeros >= fftSize;
    const auto take = [this] (const float* source, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            analysisRing[(size_t) ringWriteIndex] = source[i];
            ringWriteIndex = (ringWriteIndex + 1) % fftSize;
            trailingZeros = source[i] == 0.0f ? juce::jmin (trailingZeros + 1, fftSize) : 0;
        }
    };
    const int numTaken = source.feed.drain (take);

    const auto sr = analysisSampleRate();
    const bool ringUnchanged = numTaken == 0 || (ringWasSilent && trailingZeros >= fftSize);
    if (! ringUnchanged || sr != targetSampleRate)
    {
        for (int i = 0; i < fftSize; ++i)
            fftData[(size_t) i] = analysisRing[(size_t) ((ringWriteIndex + i) % fftSize)] * analysisWindow[(size_t) i];
        std::fill (fftData.begin() + fftSize, fftData.end(), 0.0f);

        fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

        for (int k = 1; k < numDisplayBins; ++k)
        {
            const auto fk = (double) k * sr / (double) fftSize;
            const auto a = fftData[(size_t) k] / 1024.0f;
            const auto level = a > 0.0f ? juce::jmax (20.0f * std::log10 (a), -168.0f) : -168.0f;
            targetSpectrum[(size_t) k] = juce::jmax (level + 3.0f * (float) std::log2 (fk / 1000.0), floorDb);
        }
        targetSampleRate = sr;
    }

    bool moved = false;
    for (int k = 1; k < numDisplayBins; ++k)
    {
        auto& shown = displaySpectrum[(size_t) k];
        const auto next = juce::jmax (shown - 1.5f, targetSpectrum[(size_t) k]);
        moved = moved || next != shown;
        shown = next;
    }
    return moved;
}

bool BandSpectrumComponent::Overlay::operator== (const Overlay& other) const noexcept
{
    return numBands == other.numBands && soloMask == other.soloMask && lowCut == other.lowCut
           && highCut == other.highCut && synced == other.synced && selectedDivisions == other.selectedDivisions
           && delays == other.delays;
}

BandSpectrumComponent::Overlay BandSpectrumComponent::readOverlay() const noexcept
{
    Overlay o;
    o.numBands = source.bandValues.getNumBands();
    o.soloMask = source.shared.controls.bandSoloMask.load();
    o.lowCut = source.lowCutHz != nullptr ? source.lowCutHz->load() : 0.0f;
    o.highCut = source.highCutHz != nullptr ? source.highCutHz->load() : 0.0f;
    for (int s = 0; s < 2; ++s)
    {
        o.synced[(size_t) s] = sideSynced (s);
        const auto* division = selectedBand < 0 ? nullptr : divisionParameter (selectedBand, s);
        o.selectedDivisions[(size_t) s] = division != nullptr ? divisionIndexOf (*division) : -1;
    }
    for (int b = 0; b < juce::jmin (o.numBands, forkline::maxBands); ++b)
    {
        o.delays[(size_t) b * 2] = source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayL);
        o.delays[(size_t) b * 2 + 1] = source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayR);
    }
    return o;
}

float BandSpectrumComponent::bandLevelAt (float x0, float x1) const noexcept
{
    const auto sr = analysisSampleRate();
    const auto b0 = frequencyForX (x0) * fftSize / sr;
    const auto b1 = frequencyForX (x1) * fftSize / sr;
    const auto last = numDisplayBins - 1;

    if (b0 >= (double) last)
        return floorDb;

    if (b1 - b0 < 1.0)
    {
        const auto m = juce::jlimit (1.0, (double) last, (b0 + b1) / 2.0);
        const int i = juce::jmin ((int) std::floor (m), last - 1);
        const auto frac = (float) (m - i);
        const auto lo = displaySpectrum[(size_t) i], hi = displaySpectrum[(size_t) i + 1];
        return lo + frac * (hi - lo);
    }

    auto level = floorDb;
    const int from = juce::jmax ((int) std::ceil (b0), 1);
    const int to = (int) juce::jmin (std::floor (b1), (double) last);
    for (int k = from; k <= to; ++k)
        level = juce::jmax (level, displaySpectrum[(size_t) k]);
    return level;
}

//==============================================================================
void BandSpectrumComponent::drawBandBars (juce::Graphics& g, juce::Rectangle<float> r, float vL, float vR,
                                          bool isSelected, bool allSelected) const
{
    juce::Colour barColour = Palette::inkMedium;
    if (isSelected)
    {
        g.setColour (withAlphaByte (Palette::plum, 0x1F));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (withAlphaByte (Palette::plum, 0xCC));
        g.drawRoundedRectangle (r.reduced (0.75f), 4.0f, 1.5f);
        barColour = Palette::plum;
    }
    else if (allSelected)
    {
        g.setColour (withAlphaByte (Palette::plum, 0x0F));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (withAlphaByte (Palette::plum, 0x59));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        barColour = Palette::plum;
    }
    else
    {
        g.setColour (withAlphaByte (Palette::ink, 0x0A));
        g.fillRoundedRectangle (r, 4.0f);
    }

    const auto bw = juce::jmin (r.getWidth(), 60.0f);
    const auto c = r.getCentreX();
    const auto heightOf = [&r] (float v) { return juce::jlimit (0.0f, 1.0f, v / maxDelay) * r.getHeight(); };

    g.setColour (barColour);
    const auto bar = [&g, &r] (float centre, float w, float h)
    {
        if (! (h > 0.0f))
            return;
        juce::Path p;
        p.addRoundedRectangle (centre - w / 2.0f, r.getBottom() - h, w, h,
                               juce::jmin (w / 2.0f, 2.5f), juce::jmin (h / 2.0f, 2.5f),
                               true, true, false, false);
        g.fillPath (p);
    };

    if (std::abs (vL - vR) < 0.5f)
    {
        bar (c, 0.5f * bw, heightOf (vL));
    }
    else
    {
        bar (c - 0.14f * bw, 0.22f * bw, heightOf (vL));
        bar (c + 0.14f * bw, 0.22f * bw, heightOf (vR));
    }
}

juce::String BandSpectrumComponent::valuePillText (int band) const
{
    const auto b = juce::jlimit (0, forkline::maxBands - 1, band);
    const auto vL = source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayL);
    const auto vR = source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayR);

    juce::String text[2];
    bool synced[2];
    for (int s = 0; s < 2; ++s)
    {
        synced[s] = sideSynced (s);
        const auto* division = divisionParameter (b, s);
        if (synced[s] && division != nullptr)
            text[s] = forkline::bandDivisionTable[(size_t) divisionIndexOf (*division)].name;
        else
            text[s] = juce::String (juce::roundToInt (s == 0 ? vL : vR));
    }

    if (std::abs (vL - vR) < 0.5f && text[0] == text[1])
        return synced[0] ? text[0] : text[0] + " ms";

    auto combined = text[0];
    if (! synced[0] && synced[1])
        combined << " ms";
    combined << " | " << text[1];
    if (! synced[1])
        combined << " ms";
    return combined;
}

void BandSpectrumComponent::drawValuePill (juce::Graphics& g, int band, float vL, float vR) const
{
    const auto text = valuePillText (band);
    const auto font = juce::Font (11.0f, juce::Font::bold);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto pw = glyphs.getBoundingBox (0, -1, true).getWidth() + 10.0f;

    const auto plot = getPlotArea();
    const auto top = plot.getBottom() - juce::jmax (vL, vR) * plot.getHeight() / maxDelay - 20.0f;
    const auto y = top < margin ? margin : juce::jmin (top, margin + juce::jmax (plot.getHeight() - 16.0f, 0.0f));
    const auto px = getBandColumnArea (band).getCentreX() - pw / 2.0f;
    const auto x = px < plot.getX() ? plot.getX() : juce::jmin (px, plot.getX() + juce::jmax (plot.getWidth() - pw, 0.0f));
    const juce::Rectangle<float> pill { x, y, juce::jmin (plot.getWidth(), pw), juce::jmin (plot.getHeight(), 16.0f) };

    g.setColour (Palette::lilac);
    g.fillRoundedRectangle (pill, 8.0f);
    g.setColour (Palette::plum);
    g.drawRoundedRectangle (pill.reduced (0.5f), 8.0f, 1.0f);
    g.setFont (font);
    g.drawText (text, pill, juce::Justification::centred, true);
}

void BandSpectrumComponent::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    const auto all = getAllColumnArea();
    const auto plotBottom = plot.getBottom();
    const auto plotRight = plot.getRight();
    const int n = source.bandValues.getNumBands();
    const auto mask = source.shared.controls.bandSoloMask.load();

    g.setColour (Palette::lilac);
    g.fillRoundedRectangle (plot, 6.0f);
    g.fillRoundedRectangle (all, 6.0f);

    g.setColour (withAlphaByte (Palette::ink, 0x0F));
    for (int q = 1; q <= 3; ++q)
    {
        const auto y = (float) juce::roundToInt (plotBottom - (float) q * plot.getHeight() / 4.0f);
        if (plot.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (plot.getX(), y, plot.getWidth(), 1.0f));
        if (all.getWidth() > 0.0f)
            g.fillRect (juce::Rectangle<float> (margin, y, all.getWidth(), 1.0f));
    }

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (plot.toNearestInt());

        juce::Path curve, fill;
        fill.startNewSubPath (plot.getX(), plotBottom);
        bool first = true;
        for (auto x = plot.getX(); x <= plotRight; x += 2.0f)
        {
            const juce::Point<float> pt { x, yForLevel (bandLevelAt (x, x + 2.0f)) };
            if (first)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
            first = false;
            fill.lineTo (pt);
        }
        fill.lineTo (plotRight, plotBottom);
        fill.closeSubPath();
        g.setColour (withAlphaByte (Palette::violet, 0x47));
        g.fillPath (fill);
        g.setColour (withAlphaByte (Palette::violet, 0xA6));
        g.strokePath (curve, juce::PathStrokeType (1.2f));

        const auto anySolo = mask & ((1u << n) - 1u);
        for (int b = 0; b < n; ++b)
        {
            const auto vL = source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayL);
            const auto vR = source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayR);
            const auto column = getBandColumnArea (b);
            drawBandBars (g, column, vL, vR, b == selectedBand, selectedBand == -1);
            if (anySolo != 0 && (mask & (1u << b)) == 0)
            {
                g.setColour (withAlphaByte (Palette::lilac, 0x99));
                g.fillRoundedRectangle (column, 4.0f);
            }
            if (b == selectedBand)
                drawValuePill (g, b, vL, vR);
        }

        const auto fillIfWide = [&g] (juce::Rectangle<float> r)
        {
            if (r.getWidth() > 0.0f && r.getHeight() > 0.0f)
                g.fillRect (r);
        };
        const auto transparentInk = Palette::ink.withAlpha ((juce::uint8) 0);

        const auto lowCut = source.lowCutHz != nullptr ? source.lowCutHz->load() : 20.0f;
        if (lowCut > 20.0f)
        {
            const auto x1 = xForFrequency (lowCut * std::exp2 (-1.0 / 3.0));
            const auto x2 = xForFrequency (lowCut);
            g.setColour (Palette::inkLight);
            fillIfWide ({ plot.getX(), margin, x1 - plot.getX(), plot.getHeight() });
            g.setGradientFill (juce::ColourGradient (Palette::inkLight, x1, 0.0f, transparentInk, x2, 0.0f, false));
            fillIfWide ({ x1, margin, x2 - x1, plot.getHeight() });
        }

        const auto highCut = source.highCutHz != nullptr ? source.highCutHz->load() : 20000.0f;
        if (highCut < 20000.0f)
        {
            const auto x1 = xForFrequency (highCut);
            const auto x2 = xForFrequency (highCut * std::exp2 (1.0 / 3.0));
            g.setGradientFill (juce::ColourGradient (transparentInk, x1, 0.0f, Palette::inkLight, x2, 0.0f, false));
            fillIfWide ({ x1, margin, x2 - x1, plot.getHeight() });
            g.setColour (Palette::inkLight);
            fillIfWide ({ x2, margin, plotRight - x2, plot.getHeight() });
        }
    }

    float sumL = 0.0f, sumR = 0.0f;
    for (int b = 0; b < n; ++b)
    {
        sumL += source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayL);
        sumR += source.bandValues.getModulatedBandValue (b * 3 + forkline::kindDelayR);
    }
    drawBandBars (g, getAllBarsArea(), sumL / (float) n, sumR / (float) n, selectedBand == -1, false);

    for (int b = 0; b < n; ++b)
    {
        const bool selected = b == selectedBand;
        g.setFont (labelFont (selected));
        g.setColour (selected ? Palette::plum : withAlphaByte (Palette::ink, 0x99));
        g.drawText (bandLabelText (b, n), getLabelArea (b), juce::Justification::centred, true);

        const auto box = getSoloBoxArea (b);
        if ((mask & (1u << b)) != 0)
        {
            g.setColour (Palette::plum);
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (juce::Colours::white);
        }
        else
        {
            g.setColour (withAlphaByte (Palette::ink, 0x4C));
            g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
            g.setColour (withAlphaByte (Palette::ink, 0x80));
        }
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText ("S", box, juce::Justification::centred, false);
    }

    g.setFont (labelFont (selectedBand == -1));
    g.setColour (selectedBand == -1 ? Palette::plum : withAlphaByte (Palette::ink, 0x99));
    g.drawText ("ALL", juce::Rectangle<float> (margin, plotBottom, all.getWidth(), 22.0f), juce::Justification::centred, true);
}

//==============================================================================
void BandSpectrumComponent::mouseMove (const juce::MouseEvent& e)
{
    const bool pointing = e.position.x < getPlotArea().getX() || soloBoxAt (e.position) >= 0;
    setMouseCursor (pointing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::UpDownResizeCursor);
}

void BandSpectrumComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto solo = soloBoxAt (e.position);
    if (solo >= 0)
    {
        const auto mask = source.shared.controls.bandSoloMask.load();
        source.shared.controls.bandSoloMask.exchange (mask ^ (1u << solo));
        repaint();
        return;
    }

    if (e.position.x < getPlotArea().getX())
    {
        if (onBandClicked)
            onBandClicked (-1);
        return;
    }

    const int b = bandAtX (e.position.x);
    if (onBandClicked)
        onBandClicked (b);

    const int pressed = e.position.x >= getBandColumnArea (b).getCentreX() ? 1 : 0;
    const auto dragParameterOf = [this, b] (int side)
    {
        if (sideSynced (side))
            return side == 0 ? source.bands[(size_t) b].divisionL : source.bands[(size_t) b].divisionR;
        return side == 0 ? source.bands[(size_t) b].delayL : source.bands[(size_t) b].delayR;
    };
    dragParameters[0] = dragParameterOf (pressed);
    dragParameters[1] = dragParameterOf (1 - pressed);
    dragCount = delayLink ? 2 : 1;
    dragStartValue = source.bandValues.getModulatedBandValue (b * 3 + pressed);

    for (int i = 0; i < dragCount; ++i)
        dragParameters[(size_t) i]->beginChangeGesture();
}

void BandSpectrumComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (dragCount == 0 || ! e.mouseWasDraggedSinceMouseDown())
        return;

    const auto plotH = getPlotArea().getHeight();
    // An empty plot has no delay scale; the drag then changes nothing.
    if (! (plotH > 0.0f))
        return;

    const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const auto target = juce::jlimit (0.0f, maxDelay, dragStartValue - (float) dy * maxDelay / plotH);

    for (int i = 0; i < dragCount; ++i)
    {
        auto* param = dragParameters[(size_t) i];
        const auto& range = param->getNormalisableRange();
        float newValue;
        if (dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr)
        {
            auto bpm = source.shared.monitor.currentBpm.load();
            if (! (bpm > 0.0))
                bpm = 120.0;
            int best = 0;
            double bestDistance = std::numeric_limits<double>::infinity();
            for (int k = 0; k < forkline::numBandDivisions; ++k)
            {
                const auto ms = forkline::divisionLengthMs (k, bpm);
                const auto distance = std::abs (std::log (juce::jmax (ms, 1.0) / juce::jmax ((double) target, 1.0)));
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    best = k;
                }
            }
            newValue = range.convertTo0to1 (range.snapToLegalValue ((float) best));
        }
        else
        {
            newValue = range.convertTo0to1 (range.snapToLegalValue (target));
        }

        if (newValue != param->getValue())
            param->setValueNotifyingHost (newValue);
    }
}

void BandSpectrumComponent::mouseUp (const juce::MouseEvent&)
{
    for (int i = 0; i < dragCount; ++i)
        dragParameters[(size_t) i]->endChangeGesture();
    dragParameters = {};
    dragCount = 0;
    dragStartValue = 0.0f;
}

void BandSpectrumComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.position.x < getPlotArea().getX() || soloBoxAt (e.position) >= 0)
        return;

    const auto b = (size_t) bandAtX (e.position.x);
    for (auto* param : { source.bands[b].delayL, source.bands[b].delayR, source.bands[b].feedback, source.bands[b].divisionL, source.bands[b].divisionR })
    {
        if (param == nullptr || param->getValue() == param->getDefaultValue())
            continue;
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->getDefaultValue());
        param->endChangeGesture();
    }
}
