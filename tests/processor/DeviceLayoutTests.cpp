// The desktop app plays the processor through the framework's device player,
// which asks for the device's own channel counts first: with a mono input the
// processor runs one input into two outputs, and the input reaches both
// channels' delay lines.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <juce_audio_utils/juce_audio_utils.h>

using namespace forkline;
using namespace forkline::test;

namespace
{
// A sound card with the given number of active inputs and outputs; the
// player only asks it for its channels, rate and block size.
struct FakeDevice : juce::AudioIODevice
{
    // The two counts are all that varies between devices: the channel names and the active-channel
    // masks are both built from them, so they agree. Rate and block size are fixed at 48000 and
    // 256, which the tests' sample arithmetic relies on.
    FakeDevice (int ins, int outs) : juce::AudioIODevice ("fake", "fake"), inputs (ins), outputs (outs) {}
    juce::StringArray getOutputChannelNames() override { return names (outputs); }
    juce::StringArray getInputChannelNames() override { return names (inputs); }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return mask (outputs); }
    juce::BigInteger getActiveInputChannels() const override { return mask (inputs); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static juce::StringArray names (int n)
    {
        juce::StringArray result;
        for (int i = 0; i < n; ++i)
            result.add ("channel " + juce::String (i + 1));
        return result;
    }
    // Sets the lowest n bits, one for each active channel: n = 2 gives binary 11.
    static juce::BigInteger mask (int n)
    {
        juce::BigInteger bits;
        bits.setRange (0, n, true);
        return bits;
    }
    int inputs, outputs;
};
} // namespace

TEST (DeviceLayout, AMonoInputFeedsBothDelayLines)
{
    struct Row
    {
        const char* name;
        int deviceInputs, deviceOutputs, processorInputs, processorOutputs;
    };
    const std::vector<Row> rows { { "mono input, stereo output", 1, 2, 1, 2 },
                                  { "stereo input, stereo output", 2, 2, 2, 2 },
                                  { "mono input, mono output", 1, 1, 1, 1 } };
    // The sides get different delays, so a channel that played the other one's delay line would
    // peak 14400 samples away from its expected place.
    const float delayMs[2] { 100.0f, 400.0f };
    const int latency = 2048, click = 1000, blockSize = 256;
    for (const auto& row : rows)
    {
        Harness h;
        // The test looks for the largest sample, so the undelayed click must not compete with the
        // echo.
        h.set ("mix", 100.0f);
        h.setAllBands (kindDelayL, delayMs[0]);
        h.setAllBands (kindDelayR, delayMs[1]);
        FakeDevice device (row.deviceInputs, row.deviceOutputs);
        juce::AudioProcessorPlayer player;
        player.setProcessor (h.processor.get());
        // The test calls neither setLayout nor prepare: the player settles the channel layout and
        // prepares the processor here, from what the device reports. The channel counts can
        // therefore be checked only after this call.
        player.audioDeviceAboutToStart (&device);
        ASSERT_EQ (h.processor->getTotalNumInputChannels(), row.processorInputs) << row.name;
        ASSERT_EQ (h.processor->getTotalNumOutputChannels(), row.processorOutputs) << row.name;

        // Room for the longer delay, 400 ms * 48 = 19200 samples, and 4096 to spare: 26344 in all.
        const int length = click + latency + 19200 + 4096;
        std::vector<float> input ((size_t) length, 0.0f);
        input[(size_t) click] = 0.5f;
        std::vector<std::vector<float>> output ((size_t) row.deviceOutputs, std::vector<float> ((size_t) length, 0.0f));
        // Only whole blocks are played: 102 of them cover 26112 samples, and the last 232 of the
        // output stay zero. The latest echo, at 22248, lies well before that.
        for (int pos = 0; pos + blockSize <= length; pos += blockSize)
        {
            std::vector<const float*> ins;
            for (int c = 0; c < row.deviceInputs; ++c)
                ins.push_back (input.data() + pos); // a stereo device hears the same click on both inputs
            // The player writes straight into the output vectors, each block 256 samples further
            // on; they must not be resized during the loop.
            std::vector<float*> outs;
            for (auto& o : output)
                outs.push_back (o.data() + pos);
            player.audioDeviceIOCallbackWithContext (ins.data(), (int) ins.size(), outs.data(), (int) outs.size(), blockSize, {});
        }
        player.audioDeviceStopped();
        // Detaches the processor while the harness still owns it, as the player does not own what
        // it plays.
        player.setProcessor (nullptr);

        for (int c = 0; c < row.deviceOutputs; ++c)
        {
            const auto peak = peakIndex (output[(size_t) c], 0, output[(size_t) c].size());
            // Channel 0 should peak at 1000 + 2048 + 4800 = 7848 and channel 1 at 1000 + 2048 +
            // 19200 = 22248, each within 48 samples, or 1 ms.
            EXPECT_NEAR ((double) peak, click + latency + delayMs[c] * 48.0, 48.0) << row.name << ", channel " << c;
            // A tenth of the 0.5 click, so that a peak found in near silence does not pass for an
            // echo.
            EXPECT_GT (std::abs (output[(size_t) c][peak]), 0.05f) << row.name << ", channel " << c;
        }
    }
}

TEST (DeviceLayout, PingPongFromAMonoInputAlternatesBetweenTheSides)
{
    // At 48 kHz with N 2048, 320 ms is 30 whole hops (the spectral loop) and
    // 325 ms 30.47 hops (the time-domain loop).
    struct Row
    {
        const char* name;
        float delayMs;
    };
    const std::vector<Row> rows { { "spectral loop", 320.0f }, { "time-domain loop", 325.0f } };
    const int latency = 2048, click = 1000, passes = 4;
    for (const auto& row : rows)
    {
        Harness h;
        // The layout has to be accepted before prepare runs; without two outputs there are no
        // sides to compare.
        ASSERT_TRUE (h.setLayout (1, 2));
        h.set ("mix", 100.0f);
        h.set ("pingPong", 1.0f);
        h.setAllBands (kindDelayL, row.delayMs);
        h.setAllBands (kindDelayR, row.delayMs);
        // Each echo is fed by the one before, so the feedback must leave the fourth strong enough
        // to measure.
        h.setAllBands (kindFeedback, 70.0f);
        h.prepare (48000.0, 512);
        // 320 ms gives 15360 samples, 30 hops of 512; 325 ms gives 15600, which is no multiple of
        // 512.
        const double d = row.delayMs * 48.0;
        // One delay more than the echoes measured: for 320 ms the signal has 79848 samples, and
        // the fourth window ends at 72168.
        auto input = makeSignal (2, (int) (click + latency + (passes + 1) * d));
        input[0][(size_t) click] = 1.0f; // the mono input; the processor copies it to the right
        const auto out = h.render (input);
        for (int k = 1; k <= passes; ++k)
        {
            // Each window is one delay long and centred on its echo, so neighbours meet without
            // overlapping. For 320 ms, the first runs from 10728 to 26088 around the echo at
            // 18408.
            const auto from = (size_t) (click + latency + (k - 0.5) * d), to = (size_t) (click + latency + (k + 0.5) * d);
            // Odd echoes belong on the left and even ones on the right, so the first repeat is
            // heard on the left.
            const auto& own = out[(size_t) (k % 2 == 1 ? 0 : 1)];
            const auto& other = out[(size_t) (k % 2 == 1 ? 1 : 0)];
            // 20 dB means a hundred times the energy of the other side. The floor of 1.0e-30
            // avoids a division by zero when that side is entirely silent.
            EXPECT_GT (10.0 * std::log10 (energy (own, from, to) / std::max (energy (other, from, to), 1.0e-30)), 20.0)
                << row.name << ", echo " << k << " on the " << (k % 2 == 1 ? "left" : "right");
        }
    }
}
