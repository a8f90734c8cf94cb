#pragma once

#include "engine/AnalysisFeed.h"
#include "engine/Modulation.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>

// What the band view reads and edits, without the plug-in around it: the
// shared state (solo mask, tempo, the frozen flag and the bands held to the
// FFT length), the band values (band count, modulated delays), the analysis
// feed, and the parameters the view shows or drags.
struct BandViewSource
{
    forkline::SharedState& shared;
    const forkline::BandValues& bandValues;
    forkline::AnalysisFeed& feed;

    // Per band: the parameters a drag or a double click edits.
    struct BandParameters
    {
        juce::RangedAudioParameter* delayL = nullptr;
        juce::RangedAudioParameter* delayR = nullptr;
        juce::RangedAudioParameter* feedback = nullptr;
        juce::RangedAudioParameter* divisionL = nullptr;
        juce::RangedAudioParameter* divisionR = nullptr;
    };
    std::array<BandParameters, forkline::maxBands> bands {};

    // Raw values, read as the engine reads them.
    std::atomic<float>* lowCutHz = nullptr;
    std::atomic<float>* highCutHz = nullptr;
    std::array<std::atomic<float>*, 2> syncOn {};
    std::atomic<float>* zeroLatency = nullptr;

    static BandViewSource of (forkline::SharedState& shared, const forkline::BandValues& bandValues,
                              forkline::AnalysisFeed& feed, juce::AudioProcessorValueTreeState& parameters)
    {
        BandViewSource source { shared, bandValues, feed };
        for (int b = 0; b < forkline::maxBands; ++b)
        {
            auto& band = source.bands[(size_t) b];
            band.delayL = parameters.getParameter (forkline::ids::bandValue (b, forkline::kindDelayL));
            band.delayR = parameters.getParameter (forkline::ids::bandValue (b, forkline::kindDelayR));
            band.feedback = parameters.getParameter (forkline::ids::bandValue (b, forkline::kindFeedback));
            band.divisionL = parameters.getParameter (forkline::ids::bandDivision (b, 0));
            band.divisionR = parameters.getParameter (forkline::ids::bandDivision (b, 1));
        }
        source.lowCutHz = parameters.getRawParameterValue (forkline::ids::lowCut);
        source.highCutHz = parameters.getRawParameterValue (forkline::ids::highCut);
        for (int side = 0; side < 2; ++side)
            source.syncOn[(size_t) side] = parameters.getRawParameterValue (forkline::ids::sync (side));
        source.zeroLatency = parameters.getRawParameterValue (forkline::ids::zeroLatency);
        return source;
    }
};
