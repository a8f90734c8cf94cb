#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Where the band view puts things, in component pixels, for a size and a band
// count: the plot on a log frequency axis (ten octaves from 22.1 Hz) and a
// level axis, the ALL column left of it, the band columns, labels and solo
// boxes below them.
struct BandViewGeometry
{
    int width = 0, height = 0, numBands = 1;

    static constexpr float margin = 6.0f;

    juce::Rectangle<float> plotArea() const noexcept;
    juce::Rectangle<float> allColumnArea() const noexcept;
    juce::Rectangle<float> allBarsArea() const noexcept;
    juce::Rectangle<float> bandColumnArea (int band) const noexcept;
    juce::Rectangle<float> soloBoxArea (int band) const;
    juce::Rectangle<float> labelArea (int band) const;

    float xForFrequency (double hz) const noexcept;
    double frequencyForX (float x) const noexcept;
    // Levels from the analyser's floor (at the plot's bottom) to 0 dB (its top).
    float yForLevel (float db) const noexcept;
    int bandAtX (float x) const noexcept;
    // The band whose solo box (with a little slack) holds a point, or -1.
    int soloBoxAt (juce::Point<float>) const;

    // Label text of a band for a band count ("31", "1k", "16k", ...).
    static juce::String bandLabelText (int band, int numBands);
    static juce::Font labelFont (bool bold);
};
