// Spray: every bin's own extra delay, from a fixed pattern per bin and side.
// A click comes back spread evenly over the spray; two engines with the same
// settings render the same audio bit for bit, and the sides differ; turning
// the spray while noise plays never drops the sound out.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

using namespace forkline;
using namespace forkline::test;

namespace
{
std::string labelOf (double fs, int fftIndex)
{
    return std::to_string ((int) fs) + " Hz, N " + std::to_string (fftSizeTable[(size_t) fftIndex]);
}

// A mono or stereo engine, fully wet, every band's delays at delayMs and no feedback.
void setWet (EngineHarness& h, int channels, int fftIndex, float delayMs, float sprayMs)
{
    h.channels = channels;
    h.set ("fftSize", (float) fftIndex);
    h.set ("mix", 100.0f);
    h.setAllBands (kindDelayL, delayMs);
    h.setAllBands (kindDelayR, delayMs);
    h.set ("spray", sprayMs);
}

// Renders the input in blocks, setting the spray before each block to its value at the block's start.
Signal renderTurning (EngineHarness& h, const Signal& input, const std::function<float (double seconds)>& sprayAt)
{
    const size_t block = 256, length = input[0].size();
    Signal out (input.size());
    for (size_t pos = 0; pos < length; pos += block)
    {
        h.set ("spray", sprayAt ((double) pos / h.sampleRate));
        const auto end = (std::ptrdiff_t) std::min (length, pos + block);
        Signal chunk;
        for (const auto& channel : input)
            chunk.emplace_back (channel.begin() + (std::ptrdiff_t) pos, channel.begin() + end);
        chunk = h.render (chunk, (int) block);
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert (out[c].end(), chunk[c].begin(), chunk[c].end());
    }
    return out;
}
} // namespace

TEST (Spray, AClickComesBackSpreadOverTheSpray)
{
    struct Row
    {
        float delayMs, sprayMs;
    };
    // The second row reaches the longest delay there is: 2000 ms of band and the whole spray.
    const std::vector<Row> rows { { 300.0f, 400.0f }, { 2000.0f, 1000.0f } };
    for (const auto& row : rows)
        for (const double fs : { 44100.0, 48000.0 })
            for (int fftIndex = 0; fftIndex < numFftSizes; ++fftIndex)
            {
                char label[128];
                std::snprintf (label, sizeof label, "%s, %.0f ms, spray %.0f ms", labelOf (fs, fftIndex).c_str(),
                               row.delayMs, row.sprayMs);
                EngineHarness h;
                setWet (h, 1, fftIndex, row.delayMs, row.sprayMs);
                h.prepare (fs, 512);
                const int N = fftSizeTable[(size_t) fftIndex];
                const int at = 1000;
                const auto echoAt = [&] (double ms) { return (size_t) (at + N + std::lround (ms * 0.001 * fs)); };
                const auto out = h.render (impulse (1, (int) echoAt (row.delayMs + row.sprayMs) + 4 * N, at));
                const auto& y = out[0];

                const double total = energy (y, 0, y.size());
                ASSERT_GT (total, 0.0) << label;
                const double inside = energy (y, echoAt (row.delayMs), echoAt (row.delayMs + row.sprayMs)) / total;
                // The most any 20 ms holds, sliding by a millisecond.
                const auto window = (size_t) std::lround (0.02 * fs), step = (size_t) std::lround (0.001 * fs);
                double most = 0.0;
                for (size_t from = 0; from + window <= y.size(); from += step)
                    most = std::max (most, energy (y, from, from + window) / total);
                char figures[96];
                std::snprintf (figures, sizeof figures, "%.1f %% inside, at most %.1f %% in 20 ms", 100.0 * inside, 100.0 * most);
                RecordProperty (label, figures);
                EXPECT_GE (inside, 0.9) << label;
                EXPECT_LE (most, 0.25) << label;
            }
}

TEST (Spray, SameSettingsRenderTheSameAndTheSidesDiffer)
{
    struct Row
    {
        const char* name;
        double fs;
        int fftIndex;
        float sprayMs;
    };
    const std::vector<Row> rows {
        { "spray 300 ms", 48000.0, 2, 300.0f }, { "spray 1000 ms", 44100.0, 0, 1000.0f },
        { "spray 40 ms", 48000.0, 3, 40.0f },   { "no spray", 48000.0, 2, 0.0f },
    };
    for (const auto& row : rows)
    {
        const auto label = std::string (row.name) + ", " + labelOf (row.fs, row.fftIndex);
        // Both sides alike in everything but the spray's pattern: equal delays
        // and feedback on both, and the same sound on both inputs.
        const auto mono = noise (1, (int) (2.5 * row.fs), 7);
        const Signal input { mono[0], mono[0] };
        Signal outputs[2];
        for (auto& out : outputs)
        {
            EngineHarness h;
            setWet (h, 2, row.fftIndex, 0.0f, row.sprayMs);
            for (int b = 0; b < maxBands; ++b)
                for (const int kind : { kindDelayL, kindDelayR })
                    h.set (ids::bandValue (b, kind), 40.0f + 97.0f * (float) b);
            h.setAllBands (kindFeedback, 40.0f);
            h.prepare (row.fs, 512);
            out = h.render (input, 333);
            if (&out != &outputs[0])
                continue;
            int framesDiffer = 0;
            const auto left = h.view().channels[0].tables.inspect(), right = h.view().channels[1].tables.inspect();
            for (int b = 0; b < h.view().numBins; ++b)
                framesDiffer += left.binDelayFrames[(size_t) b] != right.binDelayFrames[(size_t) b] ? 1 : 0;
            const double share = framesDiffer / (double) h.view().numBins;
            if (row.sprayMs > 0.0f)
                EXPECT_GT (share, 0.5) << label << ": the bins whose whole frames differ between the sides";
            else
                EXPECT_EQ (framesDiffer, 0) << label;
        }
        EXPECT_TRUE (outputs[0] == outputs[1]) << label << ": two engines, the same settings";

        const auto& y = outputs[0];
        ASSERT_EQ (countNonFinite (y), 0u) << label;
        const auto from = (size_t) (0.5 * row.fs);
        double difference = 0.0;
        for (size_t i = from; i < y[0].size(); ++i)
            difference += ((double) y[0][i] - y[1][i]) * ((double) y[0][i] - y[1][i]);
        const double ratio = difference / energy (y[0], from, y[0].size());
        if (row.sprayMs > 0.0f)
            EXPECT_GT (ratio, 0.5) << label << ": the sides' outputs differ";
        else
            EXPECT_EQ (difference, 0.0) << label << ": without spray the sides are alike";
    }
}

TEST (Spray, TurningItWhileNoisePlaysNeverDropsOut)
{
    struct Row
    {
        const char* name;
        double fs;
        int fftIndex;
        float fromMs, toMs;
        double seconds; // how long the turn takes
    };
    std::vector<Row> rows;
    for (int fftIndex = 0; fftIndex < numFftSizes; ++fftIndex)
    {
        rows.push_back ({ "up 0 to 1000 ms over 1 s", 48000.0, fftIndex, 0.0f, 1000.0f, 1.0 });
        rows.push_back ({ "down 1000 to 0 ms over 1 s", 48000.0, fftIndex, 1000.0f, 0.0f, 1.0 });
        rows.push_back ({ "up 100 to 600 ms over 0.25 s", 44100.0, fftIndex, 100.0f, 600.0f, 0.25 });
    }
    for (const auto& row : rows)
    {
        const auto label = std::string (row.name) + ", " + labelOf (row.fs, row.fftIndex);
        EngineHarness h;
        setWet (h, 2, row.fftIndex, 200.0f, row.fromMs);
        h.prepare (row.fs, 512);

        // White noise throughout (steady in 10 ms windows, as pink noise's
        // lowest octaves are not); the turn starts once the longest echo has arrived.
        const double start = 1.5, length = start + row.seconds + 0.5;
        const auto white = noise (1, (int) (length * row.fs), 11)[0];
        const auto out = renderTurning (h, { white, white }, [&] (double t)
        {
            const double progress = std::clamp ((t - start) / row.seconds, 0.0, 1.0);
            return (float) (row.fromMs + (row.toMs - row.fromMs) * progress);
        });

        // Power in 10 ms windows over the turn and 0.3 s after it, each against
        // the mean of the five windows either side of it: over the whole band
        // and over 200 Hz to 2 kHz, where white noise holds little of its power.
        const auto window = (size_t) std::lround (0.01 * row.fs);
        const auto first = (size_t) (start * row.fs) / window, last = (size_t) ((start + row.seconds + 0.3) * row.fs) / window;
        double deepest = 0.0, deepestLow = 0.0;
        for (int c = 0; c < 4; ++c)
        {
            const auto y = c < 2 ? out[(size_t) c] : bandPass (out[(size_t) c - 2], row.fs, 200.0, 2000.0);
            ASSERT_EQ (countNonFinite ({ y }), 0u) << label;
            double& dip = c < 2 ? deepest : deepestLow;
            const auto power = [&] (size_t w) { return energy (y, w * window, (w + 1) * window) / (double) window; };
            for (size_t w = first; w < last; ++w)
            {
                double around = 0.0;
                for (size_t k = w - 5; k <= w + 5; ++k)
                    around += k != w ? power (k) / 10.0 : 0.0;
                dip = std::min (dip, 10.0 * std::log10 (power (w) / around));
            }
        }
        char figures[96];
        std::snprintf (figures, sizeof figures, "deepest 10 ms dip %.2f dB, %.2f dB in 200 Hz to 2 kHz", deepest, deepestLow);
        RecordProperty (label, figures);
        // Still, with or without spray, this noise's windows dip by up to 1.1 dB
        // against their neighbours; moving bins left to cancel in the
        // overlap-add dip by 2 to 3 dB.
        EXPECT_GT (deepest, -1.75) << label;
        // Fewer bins, so a steadier sound dips more on its own: a drop-out of the band stands out all the same.
        EXPECT_GT (deepestLow, -6.0) << label << ", 200 Hz to 2 kHz";
    }
}

TEST (Spray, FeedbackWhileItTurnsNeverGrows)
{
    // Spray going back and forth between 8 and 24 ms under 2 s of delay and
    // 95 % feedback: the bins move on every pass and are held, and no pass
    // may come back louder than the feedback allows.
    struct Row
    {
        double fs;
        int fftIndex;
    };
    const std::vector<Row> rows { { 48000.0, 0 }, { 44100.0, 1 }, { 48000.0, 2 }, { 44100.0, 3 } };
    constexpr int passes = 30;
    constexpr float delayMs = 2000.0f, lowMs = 8.0f, highMs = 24.0f;
    for (const auto& row : rows)
    {
        const auto label = labelOf (row.fs, row.fftIndex);
        EngineHarness h;
        setWet (h, 1, row.fftIndex, delayMs, lowMs);
        h.setAllBands (kindFeedback, 95.0f);
        h.prepare (row.fs, 512);
        const int N = fftSizeTable[(size_t) row.fftIndex];
        const double d = (delayMs + 0.5 * (lowMs + highMs)) * 0.001 * row.fs;

        auto input = makeSignal (1, (int) ((passes + 1.5) * d) + N);
        const auto pink = pinkNoise ((int) (0.1 * row.fs), 5);
        std::copy (pink.begin(), pink.end(), input[0].begin() + (std::ptrdiff_t) (0.05 * row.fs));
        // A triangle of 1.4 s.
        const auto y = renderTurning (h, input, [&] (double t)
        {
            const double phase = std::fmod (t / 1.4, 1.0);
            return (float) (lowMs + (highMs - lowMs) * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase));
        })[0];
        std::vector<double> level;
        for (int k = 1; k <= passes; ++k)
            level.push_back (20.0 * std::log10 (rms (y, (size_t) (N + (k - 0.5) * d), (size_t) (N + (k + 0.5) * d))));
        const double step = 20.0 * std::log10 (0.95);
        double worst = -1.0e9;
        for (size_t k = 2; k < level.size(); ++k)
            worst = std::max (worst, level[k] - level[k - 1]);
        const double mean = (level.back() - level[4]) / (double) (level.size() - 5);
        char figures[96];
        std::snprintf (figures, sizeof figures, "worst pass %.3f dB, mean %.3f dB a pass", worst, mean);
        RecordProperty (label, figures);
        EXPECT_LT (worst, step + 0.1) << label;
        EXPECT_LT (mean, step + 0.03) << label;
    }
}
