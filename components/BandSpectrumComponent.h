#pragma once

#include "components/ShowingWatcher.h"
#include "components/BandViewSource.h"
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <vector>

// The editor's central display: the live spectrum on a log frequency axis, one
// column per band with its left and right delays, the cut regions, the ALL
// column, labels and solo boxes. Dragging in a column edits the band's delay.
class BandSpectrumComponent : public juce::Component,
                              public juce::Timer
{
public:
    explicit BandSpectrumComponent (const BandViewSource& source);
    ~BandSpectrumComponent() override;

    // Called on a click: -1 for the ALL column, else the band index.
    std::function<void (int)> onBandClicked;

    // Keeps -1 (ALL), clamps anything else to a band, then repaints.
    void setSelectedBand (int band);
    int getSelectedBand() const noexcept { return selectedBand; }

    // Left and right delays are dragged together while set (the editor keeps it in step).
    bool delayLink = false;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Repaints what takeRepaintArea reports. The timer runs only while the view is on screen.
    void timerCallback() override;
    using juce::Timer::isTimerRunning;

    // Drains the analysis stream, updates the smoothed spectrum and works out
    // which parts of the view changed since the last call: the rows of the plot
    // that the old and new curve pass through (in a few slices across), or
    // everything when a bar, the pill, a cut, a solo box or the band count
    // changed, or nothing while the picture stands still. Returns their bounds;
    // the timer repaints them.
    juce::Rectangle<int> takeRepaintArea();
    // The parts that the last takeRepaintArea found changed.
    juce::RectangleList<int> getRepaintAreas() const;

    //==========================================================================
    // Geometry, in component pixels, from the current size.
    static constexpr int fftOrder = 12;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numDisplayBins = fftSize / 2 + 1;
    static constexpr float floorDb = -84.0f;

    juce::Rectangle<float> getPlotArea() const noexcept;
    juce::Rectangle<float> getAllColumnArea() const noexcept;
    juce::Rectangle<float> getAllBarsArea() const noexcept;
    juce::Rectangle<float> getBandColumnArea (int band) const noexcept;
    juce::Rectangle<float> getSoloBoxArea (int band) const;
    juce::Rectangle<float> getLabelArea (int band) const;
    float xForFrequency (double hz) const noexcept;
    double frequencyForX (float x) const noexcept;
    float yForLevel (float db) const noexcept;
    int bandAtX (float x) const noexcept;
    int soloBoxAt (juce::Point<float>) const;

    // Label text of a band for a band count ("31", "1k", "16k", ...).
    static juce::String bandLabelText (int band, int numBands);

    // The spectrum level shown for the pixel span [x0, x1].
    float bandLevelAt (float x0, float x1) const noexcept;
    const std::vector<float>& getDisplaySpectrum() const noexcept { return displaySpectrum; }

    // The text of the value pill above a band ("150 ms", "150 | 300 ms", "1/8 | 1/4").
    juce::String valuePillText (int band) const;

    int getDragCount() const noexcept { return dragCount; }

private:
    double analysisSampleRate() const noexcept;
    bool sideSynced (int side) const noexcept;
    int divisionIndexOf (const juce::RangedAudioParameter&) const noexcept;
    juce::RangedAudioParameter* divisionParameter (int band, int side) const noexcept;
    void drawBandBars (juce::Graphics&, juce::Rectangle<float> area, float vL, float vR,
                       bool isSelected, bool allSelected) const;
    void drawValuePill (juce::Graphics&, int band, float vL, float vR) const;
    bool updateSpectrum();
    juce::Rectangle<int> takeCurveChanges();
    void showingChanged (bool isShowing);

    // Everything besides the spectrum that paint reads from the processor.
    struct Overlay
    {
        int numBands = 0;
        uint32_t soloMask = 0;
        float lowCut = 0.0f, highCut = 0.0f;
        std::array<bool, 2> synced {};
        std::array<int, 2> selectedDivisions {};
        std::array<float, 2 * forkline::maxBands> delays {};

        bool operator== (const Overlay&) const noexcept;
        bool operator!= (const Overlay& other) const noexcept { return ! (*this == other); }
    };
    Overlay readOverlay() const noexcept;

    const BandViewSource source;

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> analysisWindow;
    std::vector<float> analysisRing;
    std::vector<float> fftData;
    std::vector<float> displaySpectrum;
    // The tilted levels of the last transform, reused while the ring cannot
    // have changed (nothing arrived, or silence on silence).
    std::vector<float> targetSpectrum;
    double targetSampleRate = 0.0;
    int ringWriteIndex = 0;
    int trailingZeros = fftSize;
    Overlay shownOverlay;
    bool overlayShown = false;

    // The curve's heights (one every 2 units, as paint draws it) at the last
    // tick, and the slices of the view to repaint for this tick.
    static constexpr int maxCurvePoints = 2048;
    static constexpr int numCurveSlices = 16;
    static constexpr int maxSeparateAreas = 3;
    std::vector<float> shownCurve;
    int shownCurvePoints = 0;
    std::array<juce::Rectangle<int>, numCurveSlices> repaintAreas {};
    int numRepaintAreas = 0;
    int selectedBand = 0;
    std::array<juce::RangedAudioParameter*, 2> dragParameters {};
    int dragCount = 0;
    float dragStartValue = 0.0f;

    ShowingWatcher showingWatcher { *this, [this] (bool showing) { showingChanged (showing); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandSpectrumComponent)
};
