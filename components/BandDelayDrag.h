#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <initializer_list>

// A drag in a band column: it moves the delay the press chose (or, while
// that side is synced, its division), and with the delays linked the other
// side's too, by the vertical distance from the press, inside one host
// gesture per parameter.
class BandDelayDrag
{
public:
    BandDelayDrag() = default;
    // A view closed in the middle of a drag must not leave the host's gesture open.
    ~BandDelayDrag() { end(); }

    // Opens the gestures; startMs is the pressed side's delay when pressed.
    void begin (juce::RangedAudioParameter& pressed, juce::RangedAudioParameter& other, bool linked, float startMs);
    // Sets the parameters for a pointer dy pixels below the press, on a plot
    // of plotHeight pixels that spans the whole delay range; a division goes
    // to the one nearest the delay at the tempo.
    void moveTo (int dy, float plotHeight, double bpm);
    // Closes the gestures.
    void end();

    int getNumParameters() const noexcept { return numParameters; }

    // The division whose length at a tempo lies nearest a delay, on a log scale.
    static int nearestDivision (double ms, double bpm);
    // Puts every parameter that is not at its default back to it, each in a gesture of its own.
    static void resetToDefaults (std::initializer_list<juce::RangedAudioParameter*>);

private:
    std::array<juce::RangedAudioParameter*, 2> parameters {};
    int numParameters = 0;
    float startMs = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (BandDelayDrag)
};
