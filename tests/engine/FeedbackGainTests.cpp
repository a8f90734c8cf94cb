// The feedback loop never gains: over 60 and more passes at high feedback, at
// delays of whole hops plus every fraction (half a hop included), with a
// spray that gives neighbouring bins different whole frames, with the pitch
// shifted on every pass and with the passes crossing between the sides too,
// each pass is quieter than the one before by the feedback setting.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>

using namespace forkline;
using namespace forkline::test;

namespace
{
struct Row
{
    double fs;
    int fftIndex;
    float delayMs, feedback;
    float stepPerBandMs = 0.0f; // band k at delayMs + k * step (0: every band alike)
    float zigzagMs = 0.0f;      // odd bands that much above, even ones below
    float shift = 0.0f;         // semitones per pass
    bool pingPong = false;      // two channels, the burst on the left: the level of both together
    // Zero Latency: the output reads the memory one FFT length early (below two
    // FFT lengths, frames the time-domain loop has not yet completed).
    bool zeroLatency = false;
    float sprayMs = 0.0f;       // every bin up to that much later (neighbours then differ in whole frames)
};

// A stretch of pink noise, the burst every pass carries (on the first channel).
Signal burst (double fs, int samples, int channels)
{
    auto x = makeSignal (channels, samples);
    const auto pink = pinkNoise ((int) (0.1 * fs), 5);
    std::copy (pink.begin(), pink.end(), x[0].begin() + (std::ptrdiff_t) (0.05 * fs));
    return x;
}
} // namespace

TEST (FeedbackGain, NoPassIsLouderThanTheFeedbackAllows)
{
    const std::vector<Row> rows {
        { 48000.0, 2, 2000.0f, 95.0f }, { 48000.0, 2, 1999.9f, 95.0f }, { 48000.0, 2, 1008.0f, 95.0f },
        { 48000.0, 1, 1000.0f, 95.0f }, { 48000.0, 0, 500.0f, 95.0f },  { 48000.0, 0, 283.973f, 95.0f },
        { 96000.0, 2, 1000.0f, 95.0f }, { 48000.0, 2, 2000.0f, 90.0f }, { 44100.0, 3, 1996.0f, 95.0f },
        { 48000.0, 2, 1999.0f, 95.0f }, { 48000.0, 3, 1009.0f, 95.0f }, { 44100.0, 1, 301.0f, 95.0f },
        { 48000.0, 2, 1995.0f, 95.0f, 1.0f }, { 48000.0, 1, 995.0f, 95.0f, 1.0f }, { 48000.0, 2, 2000.0f, 95.0f, 0.0f, 1.0f },
        { 44100.0, 0, 1000.0f, 95.0f, 0.0f, 1.0f },
        { 48000.0, 2, 2000.0f, 95.0f, 0.0f, 0.0f, 0.5f }, { 48000.0, 2, 1999.9f, 95.0f, 0.0f, 0.0f, -0.5f },
        { 44100.0, 0, 500.0f, 95.0f, 0.0f, 0.0f, 1.0f }, { 48000.0, 3, 1009.0f, 95.0f, 0.0f, 0.0f, -1.0f },
        { 48000.0, 1, 995.0f, 95.0f, 1.0f, 0.0f, 0.25f },
        { 48000.0, 2, 2000.0f, 95.0f, 0.0f, 0.0f, 0.0f, true }, { 44100.0, 1, 1000.0f, 95.0f, 0.0f, 1.0f, 0.0f, true },
        { 48000.0, 2, 1999.0f, 95.0f, 0.0f, 0.0f, 0.5f, true },
        { 48000.0, 2, 1999.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, true }, { 48000.0, 3, 150.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, true },
        { 44100.0, 3, 120.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, true },
        // With spray, kept short enough that 70 passes stay apart: under a hop,
        // about two hops (the closest to the setting), and more.
        { 48000.0, 2, 2000.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, false, 3.0f }, { 48000.0, 0, 2000.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, false, 6.0f },
        { 48000.0, 2, 2000.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, false, 25.0f }, { 44100.0, 3, 1990.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, false, 27.0f },
        { 44100.0, 1, 2000.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, false, 12.0f }, { 48000.0, 1, 995.0f, 95.0f, 0.0f, 0.0f, 0.0f, false, false, 11.0f },
        { 96000.0, 2, 1500.0f, 90.0f, 0.0f, 0.0f, 0.0f, false, false, 15.0f }, { 48000.0, 2, 2000.0f, 95.0f, 0.0f, 1.0f, 0.0f, false, false, 12.0f },
        // Everything that acts on the loop at once.
        { 48000.0, 2, 1999.0f, 95.0f, 0.0f, 0.0f, 0.5f, true, true, 12.0f },
    };
    for (const auto& row : rows)
    {
        EngineHarness h;
        h.channels = row.pingPong ? 2 : 1;
        h.set ("shift", row.shift);
        h.set ("pingPong", row.pingPong ? 1.0f : 0.0f);
        h.set ("fftSize", (float) row.fftIndex);
        h.set ("mix", 100.0f);
        for (int b = 0; b < maxBands; ++b)
            for (const int kind : { kindDelayL, kindDelayR })
                h.set (ids::bandValue (b, kind), row.delayMs + (float) b * row.stepPerBandMs + (b % 2 == 0 ? -row.zigzagMs : row.zigzagMs));
        h.setAllBands (kindFeedback, row.feedback);
        h.set ("zeroLatency", row.zeroLatency ? 1.0f : 0.0f);
        h.set ("spray", row.sprayMs);
        h.prepare (row.fs, 512);
        const int passes = 70;
        // Passes are cut around the mean of the bands' delays, so that over 70
        // passes every band's repeats stay inside their pass.
        const double meanDelayMs = row.delayMs + 4.5 * row.stepPerBandMs + 0.5 * row.sprayMs;
        const double d = meanDelayMs * 0.001 * row.fs;
        const int N = fftSizeTable[(size_t) row.fftIndex];
        const auto out = h.render (burst (row.fs, (int) ((passes + 1.5) * d) + N, h.channels));
        // Where the passes come out: one FFT length late, or on time at zero latency.
        const int late = row.zeroLatency ? 0 : N;

        std::vector<double> level;
        for (int k = 1; k <= passes; ++k)
        {
            const auto from = (size_t) (late + (k - 0.5) * d), to = (size_t) (late + (k + 0.5) * d);
            double sum = 0.0;
            for (const auto& channel : out)
                sum += energy (channel, from, to);
            level.push_back (10.0 * std::log10 (sum / (double) (to - from)));
        }
        const double step = 20.0 * std::log10 (row.feedback * 0.01);
        char label[128];
        std::snprintf (label, sizeof label, "%d Hz, N %d, %.3f ms, feedback %.0f %%, shift %.2f%s%s, spray %.0f ms", (int) row.fs, N,
                       row.delayMs, row.feedback, row.shift, row.pingPong ? ", ping-pong" : "", row.zeroLatency ? ", zero latency" : "",
                       row.sprayMs);
        double worst = -1.0e9;
        for (size_t k = 2; k < level.size(); ++k)
            worst = std::max (worst, level[k] - level[k - 1]);
        // A shifted pass lands on other bins, where the overlap of the moved
        // regions' windows differs a little: its level wanders by up to about
        // 0.25 dB around a decay faster than the feedback's (over 24 pink
        // bursts at shifts of -0.5, +0.5 and +1 semitone, 2 s, 95 %, the least
        // fall from one pass to the next was 0.31 dB, the mean 0.62 to 1.26 dB a pass).
        const double slack = row.shift != 0.0f ? 0.25 : 0.1;
        EXPECT_LT (worst, step + slack) << label;
        EXPECT_LT ((level.back() - level[9]) / (double) (level.size() - 10), step + 0.03) << label;
    }
}
