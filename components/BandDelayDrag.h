#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <initializer_list>
#include <vector>

// A drag in the band view, inside one host gesture per parameter it touches,
// each opened when the parameter is first touched and all closed at the end.
// Parameters that move with the pointer's height follow the vertical distance
// from the press (the pressed column's delay, or with the link both sides;
// with an offset, every band's): each goes to its own start less that
// distance on the delay scale. A stroke sets a column to a delay directly. A
// division (a synced side) goes to the one nearest the delay at the tempo.
class BandDelayDrag
{
public:
    BandDelayDrag() = default;
    // A view closed in the middle of a drag must not leave the host's gesture open.
    ~BandDelayDrag() { end(); }

    // Opens the gestures; startMs is the pressed side's delay when pressed.
    void begin (juce::RangedAudioParameter& pressed, juce::RangedAudioParameter& other, bool linked, float startMs);
    // Opens the gestures of parameters that move together, each from its own delay.
    struct Start
    {
        juce::RangedAudioParameter* parameter;
        float startMs;
    };
    void beginOffset (const std::vector<Start>&);
    // Sets the moving parameters for a pointer dy pixels below the press, on a
    // plot of plotHeight pixels that spans the whole delay range.
    void moveTo (int dy, float plotHeight, double bpm);
    // From now on nothing follows the pointer's height; the gestures stay open.
    void stopFollowing() { moving.clear(); }
    // Sets one parameter to a delay, opening its gesture if it has none yet.
    void setTo (juce::RangedAudioParameter&, float ms, double bpm);
    // Closes the gestures.
    void end();

    // How many parameters have a gesture open.
    int getNumParameters() const noexcept { return (int) touched.size(); }

    // The division whose length at a tempo lies nearest a delay, on a log scale.
    static int nearestDivision (double ms, double bpm);
    // Puts every parameter that is not at its default back to it, each in a gesture of its own.
    static void resetToDefaults (std::initializer_list<juce::RangedAudioParameter*>);

private:
    void touch (juce::RangedAudioParameter&);
    static void write (juce::RangedAudioParameter&, float ms, double bpm);

    std::vector<Start> moving;
    std::vector<juce::RangedAudioParameter*> touched;

    JUCE_DECLARE_NON_COPYABLE (BandDelayDrag)
};
