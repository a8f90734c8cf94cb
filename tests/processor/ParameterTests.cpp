// The parameter set as a host sees it, the lookup tables, the ID builders and
// the processor shell.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Compares fixed expected values with the answers of freshly built processors: parameter text,
// ranges and defaults, the index tables, bus layouts, latency and bypass. Most tests are table
// driven: a row holds the input and the expected answer, and its name or ID is printed on failure.
// Tests that only query use a bare processor, while those that render audio go through Harness,
// which must have its parameters set before prepare() for the first latency to be right. The
// latency test also depends on JUCE's message loop, so it plays all its processors first and reads
// the published latencies last.
struct ParamRow
{
    const char* id;
    const char* name;
    float minValue, maxValue, defaultValue;
    float interval; // 0 for continuous
    const char* label;
    int version;
};

// Throws instead of returning null, so callers can chain straight onto the reference. GoogleTest
// turns the exception into a failure of the running test, with the missing ID in its text. The
// processor owns the parameter, so the reference must not outlive p.
juce::RangedAudioParameter& param (ForklineAudioProcessor& p, const juce::String& id)
{
    auto* result = p.parameters.getParameter (id);
    if (result == nullptr)
        throw std::runtime_error (("missing " + id).toStdString());
    return *result;
}
} // namespace

// The checked positions are the ends of each group. Ten bands of three values put the last at 9 *
// 3 + 2 = 29, ten bands of two divisions end at 37 + 9 * 2 + 1 = 56, and six LFOs of seven
// parameters end at 57 + 41 = 98. Inserting a parameter anywhere before 98 shifts these positions
// and fails here. Positions 99 to 108 are covered by the count and the uniqueness check alone.
TEST (Parameters, AHundredAndNineWithUniqueIdsInHostOrder)
{
    ForklineAudioProcessor p;
    const auto& params = p.getParameters();
    // Stops the test on a wrong count, because idAt() below reads up to position 98 and
    // dereferences the cast without checking it.
    ASSERT_EQ (params.size(), 109);
    std::set<juce::String> seen;
    for (auto* base : params)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (ranged, nullptr);
        // insert() returns false in second when the ID is already in the set, so the failure names
        // the repeated ID.
        EXPECT_TRUE (seen.insert (ranged->getParameterID()).second) << ranged->getParameterID();
    }
    // Host order: 30 band values, 7 globals, 20 divisions, 42 LFO parameters.
    const auto idAt = [&] (int i) { return dynamic_cast<juce::RangedAudioParameter*> (params[i])->getParameterID(); };
    EXPECT_EQ (idAt (0), "band0_delayL");
    EXPECT_EQ (idAt (29), "band9_feedback");
    EXPECT_EQ (idAt (30), "lowCut");
    EXPECT_EQ (idAt (36), "syncR");
    EXPECT_EQ (idAt (37), "band0_divL");
    EXPECT_EQ (idAt (56), "band9_divR");
    EXPECT_EQ (idAt (57), "lfoDelayL_rate");
    EXPECT_EQ (idAt (98), "lfoHighCut_amount");
}

// A sample from each kind of parameter: first and last bands, globals, choices, switches and LFO
// fields. Changing a range, default, unit or version hint in the parameter table needs the same
// change here.
TEST (Parameters, RowsMatchTheTable)
{
    const std::vector<ParamRow> rows {
        { "band0_delayL", "31 Hz Delay L", 0, 2000, 150, 1, "ms", 1 },
        { "band0_delayR", "31 Hz Delay R", 0, 2000, 150, 1, "ms", 1 },
        { "band5_feedback", "1k Hz Feedback", 0, 95, 0, 0.1f, "%", 1 },
        { "band9_feedback", "16k Hz Feedback", 0, 95, 0, 0.1f, "%", 1 },
        { "lowCut", "Low Cut", 20, 2000, 20, 0, "Hz", 1 },
        { "highCut", "High Cut", 200, 20000, 20000, 0, "Hz", 1 },
        { "mix", "Mix", 0, 100, 100, 0.1f, "%", 1 },
        { "bands", "Bands", 0, 2, 0, 1, "", 1 },
        { "fftSize", "FFT Size", 0, 3, 2, 1, "", 3 },
        { "syncL", "Sync L", 0, 1, 0, 1, "", 2 },
        { "syncR", "Sync R", 0, 1, 0, 1, "", 2 },
        { "band0_divL", "31 Hz Rate L", 0, 12, 6, 1, "", 2 },
        { "band9_divR", "16k Hz Rate R", 0, 12, 6, 1, "", 2 },
        { "lfoDelayL_rate", "LFO L Delay Rate", 0.05f, 20, 1, 0, "Hz", 4 },
        { "lfoDelayR_sync", "LFO R Delay Sync", 0, 1, 0, 1, "", 4 },
        { "lfoFeedback_div", "LFO Feedback Division", 0, 19, 7, 1, "", 4 },
        { "lfoMix_offset", "LFO Mix Offset", 0, 100, 0, 0.1f, "%", 4 },
        { "lfoLowCut_jitter", "LFO Low Cut Jitter", 0, 100, 0, 0.1f, "%", 4 },
        { "lfoHighCut_smooth", "LFO High Cut Smooth", 0, 100, 0, 0.1f, "%", 4 },
        { "lfoHighCut_amount", "LFO High Cut Amount", -100, 100, 0, 0.1f, "%", 4 },
    };

    ForklineAudioProcessor p;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto& prm = param (p, row.id);
        EXPECT_EQ (prm.getName (100), juce::String (row.name));
        const auto& range = prm.getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.minValue);
        EXPECT_FLOAT_EQ (range.end, row.maxValue);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        // getDefaultValue() is normalised, so it goes back through the range first: the default 2
        // of fftSize, in a range of 0 to 3, is stored as 2/3 and maps back to 2.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (prm.getDefaultValue()), row.defaultValue);
        EXPECT_EQ (prm.getLabel(), juce::String (row.label));
        EXPECT_EQ (prm.getVersionHint(), row.version);
        // The raw value is in plain units, not normalised, and must already hold the default in a
        // processor nobody has touched.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
    }
}

TEST (Parameters, ChoicesCarryTheirTableNames)
{
    ForklineAudioProcessor p;
    // The cast is to a reference, so a parameter that is not a choice throws std::bad_cast and
    // fails the test instead of giving a null pointer.
    const auto choices = [&] (const juce::String& id) { return dynamic_cast<juce::AudioParameterChoice&> (param (p, id)).choices; };
    EXPECT_EQ (choices ("bands"), juce::StringArray ({ "10", "4", "2" }));
    EXPECT_EQ (choices ("fftSize"), juce::StringArray ({ "512", "1024", "2048", "4096" }));
    const auto bandDivs = choices ("band3_divL");
    // One name for each index of the range 0 to 12 in the rows above. The LFO divisions are a
    // separate, longer list with indices 0 to 19, so an index from one list must not be looked up
    // in the other.
    ASSERT_EQ (bandDivs.size(), 13);
    EXPECT_EQ (bandDivs[2], "1/16T");
    EXPECT_EQ (bandDivs[12], "1/1");
    const auto lfoDivs = choices ("lfoMix_div");
    ASSERT_EQ (lfoDivs.size(), 20);
    EXPECT_EQ (lfoDivs[7], "1/4");
    EXPECT_EQ (lfoDivs[19], "4/1");
}

// Equal steps of the normalised value multiply the real one, so the middle is the geometric mean
// of the ends: sqrt (20 * 2000) = 200 for lowCut, sqrt (200 * 20000) = 2000 for highCut and sqrt
// (0.05 * 20) = 1 for an LFO rate. Both directions are checked, since a host stores the normalised
// value and shows the real one.
TEST (Parameters, LogarithmicRangesMapGeometrically)
{
    struct Row { const char* id; float normalised, value; };
    const std::vector<Row> rows {
        { "lowCut", 0.5f, 200.0f }, { "lowCut", 1.0f, 2000.0f }, { "highCut", 0.5f, 2000.0f },
        { "highCut", 0.0f, 200.0f }, { "lfoMix_rate", 0.5f, 1.0f }, { "lfoMix_rate", 1.0f, 20.0f },
    };
    ForklineAudioProcessor p;
    for (const auto& row : rows)
    {
        const auto& range = param (p, row.id).getNormalisableRange();
        // The tolerance grows with the value, as float rounding does: 0.02 Hz at 2000 Hz, but
        // 0.00001 Hz at 1 Hz.
        EXPECT_NEAR (range.convertFrom0to1 (row.normalised), row.value, row.value * 1e-5f) << row.id << " at " << row.normalised;
        EXPECT_NEAR (range.convertTo0to1 (row.value), row.normalised, 1e-5f) << row.id << " at " << row.value;
    }
}

TEST (Parameters, IdBuildersAndIndexConversions)
{
    // Bands, value kinds, channels and LFOs all count from 0. Value kind 0 is the left delay and 2
    // the feedback; channel 0 is L and 1 is R.
    EXPECT_EQ (ids::bandValue (0, 0), "band0_delayL");
    EXPECT_EQ (ids::bandValue (9, 2), "band9_feedback");
    EXPECT_EQ (ids::bandDivision (4, 1), "band4_divR");
    EXPECT_EQ (ids::sync (0), "syncL");
    EXPECT_EQ (ids::lfo (5, lfoAmount), "lfoHighCut_amount");

    struct Row { int index, bands, fft; };
    // Both conversions clamp an index outside their table to its nearest end. Index 3 shows the
    // different lengths: past the end of the three band counts it stays at 2 bands, but it is the
    // last FFT size, 4096.
    for (const auto& row : std::vector<Row> { { -5, 10, 512 }, { 0, 10, 512 }, { 1, 4, 1024 }, { 2, 2, 2048 }, { 3, 2, 4096 }, { 9, 2, 4096 } })
    {
        EXPECT_EQ (bandCountForIndex (row.index), row.bands) << row.index;
        EXPECT_EQ (fftSizeForIndex (row.index), row.fft) << row.index;
    }

    struct ChoiceRow { float raw; int expected; };
    // Three choices, so results stay within 0 to 2. Halves go to the even neighbour: 0.5 gives 0
    // while 1.5 gives 2. NaN must be caught before the conversion, because casting it to int is
    // undefined in C++; it selects the first choice.
    const std::vector<ChoiceRow> choiceRows { { 2.4f, 2 }, { -1.0f, 0 }, { 0.5f, 0 }, { 1.5f, 2 }, { 2.5f, 2 }, { 7.0f, 2 },
                                              { std::nanf (""), 0 }, { INFINITY, 2 }, { -INFINITY, 0 } };
    for (const auto& row : choiceRows)
        EXPECT_EQ (choiceIndex (row.raw, 3), row.expected) << row.raw;
}

TEST (Processor, BandCountFollowsTheChoiceRoundedAndClamped)
{
    struct Row { float raw; int bands; };
    Harness h;
    for (const auto& row : std::vector<Row> { { 0.0f, 10 }, { 1.0f, 4 }, { 2.0f, 2 }, { 2.4f, 2 }, { -1.0f, 10 }, { 1.49f, 4 } })
    {
        // Stored straight into the atomic, past the parameter's own snapping, so that fractions
        // and negative values reach getBandValues(). For example 1.49 rounds to index 1, which is
        // 4 bands, and -1 clamps to index 0, which is 10.
        h.processor->parameters.getRawParameterValue ("bands")->store (row.raw);
        EXPECT_EQ (h.processor->getBandValues().getNumBands(), row.bands) << row.raw;
    }
}

TEST (Processor, ShellAnswersAsAnEffectWithProgramZeroNamedDefault)
{
    // createPluginFilter() is the function JUCE's plug-in wrappers call to make the processor. The
    // caller owns the result.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), "Forkline");
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_TRUE (p->hasEditor());
    EXPECT_GT (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "Default");
    // One past the last valid program. The current program must still be 0 afterwards.
    p->setCurrentProgram (p->getNumPrograms());
    EXPECT_EQ (p->getCurrentProgram(), 0);
    ASSERT_EQ (p->getBusCount (true), 1);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Row { const char* name; Set in, out; bool accepted; };
    const std::vector<Row> rows {
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "mono to stereo: one input feeds both delay lines", Set::mono(), Set::stereo(), true },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "no input to stereo", Set::disabled(), Set::stereo(), false },
        { "stereo to no output", Set::stereo(), Set::disabled(), false },
    };
    ForklineAudioProcessor p;
    for (const auto& row : rows)
    {
        juce::AudioProcessor::BusesLayout layout;
        // A disabled side is still added, as a bus without channels. JUCE refuses a layout with
        // the wrong number of buses before it asks the processor, so leaving the bus out would not
        // test the processor's own rule.
        layout.inputBuses.add (row.in);
        layout.outputBuses.add (row.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), row.accepted) << row.name;
    }
}

TEST (Processor, LatencyIsTheFftSizeAndChangesArePublishedByTheTimer)
{
    // Zero Latency (1) reports none, at any size.
    struct Row
    {
        const char* name;
        float fftChoice, zeroLatency, newFftChoice, newZeroLatency;
        // latency is expected from prepare() until the timer runs, newLatency after it.
        // engineFftSize is the engine's size after one block with the new settings; it follows the
        // FFT choice even with Zero Latency on, as in the last row, where the engine runs at 2048
        // and 0 is reported.
        int latency, engineFftSize, newLatency;
    };
    const std::vector<Row> rows {
        { "FFT size 1024 to 4096", 1, 0, 3, 0, 1024, 4096, 4096 },
        { "Zero Latency switched on at 1024", 1, 0, 1, 1, 1024, 1024, 0 },
        { "Zero Latency switched off at 4096", 3, 1, 3, 0, 0, 4096, 4096 },
        { "a new FFT size with Zero Latency on", 0, 1, 2, 1, 0, 2048, 0 },
    };
    // Every row's processor plays first; then one dispatch loop (a loop once
    // stopped cannot run again) lets their timers publish.
    std::vector<std::unique_ptr<Harness>> harnesses;
    for (const auto& row : rows)
    {
        // Each harness lives on the heap, so h and the running timer keep their addresses while
        // the vector grows.
        auto& h = *harnesses.emplace_back (std::make_unique<Harness>());
        h.set ("fftSize", row.fftChoice);
        h.set ("zeroLatency", row.zeroLatency);
        h.prepare (48000.0, 256);
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << row.name;

        // While playing, the new latency is only published by the message-thread timer.
        h.set ("fftSize", row.newFftChoice);
        h.set ("zeroLatency", row.newZeroLatency);
        h.render (makeSignal (2, 256));
        EXPECT_EQ (h.processor->getEngine().inspect().fftSize, row.engineFftSize) << row.name;
        // The engine has already switched, but JUCE timers fire on the message thread and no
        // message loop has run yet, so the host must still see the old latency.
        EXPECT_EQ (h.processor->getLatencySamples(), row.latency) << row.name;
    }
    // runDispatchLoop() blocks this thread, so the stop has to come from another one. The 150 ms
    // is all the time the timers get to fire; a timer interval close to it or longer would fail
    // the last check.
    std::thread stopper ([] {
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        juce::MessageManager::getInstance()->stopDispatchLoop();
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    stopper.join();
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ (harnesses[r]->processor->getLatencySamples(), rows[r].newLatency) << rows[r].name;
}

// With Zero Latency the bypassed signal is the input itself, as the dry path
// is: with the mix at 0 the output is the input through every switch of the
// bypass (the fades between two equal signals round by a step at most; a
// signal out of place by a sample would differ by far more), and with the
// mix at 100 the bypass still passes it undelayed.
TEST (Processor, ZeroLatencyBypassPassesTheInputUndelayed)
{
    struct Row
    {
        const char* name;
        float mix;
        int fftChoice;
    };
    const std::vector<Row> rows { { "mix 0, N 2048", 0.0f, 2 }, { "mix 0, N 512", 0.0f, 0 }, { "mix 100, N 4096", 100.0f, 3 } };
    constexpr int blockSize = 256, blocks = 400;
    const auto input = noise (2, blockSize * blocks, 7u, 0.5f);
    for (const auto& row : rows)
    {
        Harness h;
        h.set ("zeroLatency", 1.0f);
        h.set ("mix", row.mix);
        h.set ("fftSize", (float) row.fftChoice);
        h.prepare (48000.0, blockSize);
        // The comparison below lines up output and input sample for sample, which only makes sense
        // at a latency of 0.
        ASSERT_EQ (h.processor->getLatencySamples(), 0) << row.name;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // The largest difference over the compared samples. At mix 0 all 400 blocks count, fades
        // included. At mix 100 only blocks 10 to 49 of each bypassed stretch do, 160 blocks in
        // all; the 10 skipped blocks, 2560 samples or about 53 ms, leave room for the fade.
        float worst = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            // Processing works in place and overwrites the buffer, so every block is filled again
            // from the untouched input.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + b * blockSize, blockSize);
            // Bypassed for 50 blocks in every 100 (past each fade), on from block 50.
            const bool bypassed = (b / 50) % 2 == 1;
            if (bypassed)
                h.processor->processBlockBypassed (buffer, midi);
            else
                h.processor->processBlock (buffer, midi);
            // Fully bypassed blocks, or every block at mix 0.
            if (row.mix == 0.0f || (bypassed && b % 50 >= 10))
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        worst = std::max (worst, std::abs (buffer.getSample (c, i) - input[(size_t) c][(size_t) (b * blockSize + i)]));
        }
        EXPECT_LT (worst, 1.0e-6f) << row.name;
    }
}

// Before it is prepared, the processor reports the latency the parameters
// choose (a VST3 host reads it right after setupProcessing).
TEST (Processor, BeforePreparingTheLatencyIsTheOneChosen)
{
    struct Row
    {
        const char* name;
        float fftChoice, zeroLatency;
        int latency;
    };
    const std::vector<Row> rows {
        { "FFT size 512", 0, 0, 512 },
        { "FFT size 4096", 3, 0, 4096 },
        { "FFT size 4096, Zero Latency on", 3, 1, 0 },
    };
    for (const auto& row : rows)
    {
        ForklineAudioProcessor p;
        *p.parameters.getRawParameterValue ("fftSize") = row.fftChoice;
        *p.parameters.getRawParameterValue ("zeroLatency") = row.zeroLatency;
        // The raw stores above notify nobody, and JUCE's getLatencySamples() only returns the last
        // number set. This call, which JUCE's VST3 wrapper makes during setupProcessing, is what
        // has to bring the latency up to date.
        p.setNonRealtime (false);
        EXPECT_EQ (p.getLatencySamples(), row.latency) << row.name;
    }
}
