// The bypass switch's delay line and crossfade, on their own: an "effect"
// that is itself the input delayed by the latency must pass through every
// switch untouched (the two gains always add up to one and the two paths line
// up), the fade takes its stated length, and the bypassed output is the input
// delayed by exactly the latency in force when the bypass began.
#include "engine/BypassFade.h"
#include "engine/DspMath.h"
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using forkline::BypassFade;

TEST (BypassFade, SwitchesLineUpAndAddUpToOne)
{
    struct Row
    {
        const char* name;
        int blockSize, latency;
        double fs;
    };
    const std::vector<Row> rows { { "blocks of 1, latency 512", 1, 512, 48000.0 },
                                  { "blocks of 64, latency 2048", 64, 2048, 44100.0 },
                                  { "blocks of 4096, latency 4096", 4096, 4096, 96000.0 },
                                  { "blocks of 333, latency 1024", 333, 1024, 48000.0 },
                                  { "blocks of 256, no latency (zero latency on)", 256, 0, 48000.0 } };
    for (const auto& row : rows)
    {
        BypassFade fade;
        fade.prepare (row.fs, row.latency, 4096, 4096, 2);
        EXPECT_EQ (fade.getFadeLength(), (int) std::lround (0.02 * row.fs)) << row.name;

        const int length = 40 * 4096;
        const auto x = [] (int c, int i) { return i < 0 ? 0.0f : (float) std::sin (0.013 * i + c) + 0.001f * (float) (i % 7); };
        // Switch at block starts, each after at least a fade: on, off, on, off.
        std::vector<int> switches;
        for (const int at : { 8, 12, 13, 20 })
            switches.push_back ((at * 4096 / row.blockSize) * row.blockSize);

        std::vector<float> left ((size_t) row.blockSize), right ((size_t) row.blockSize);
        float* io[2] { left.data(), right.data() };
        float worstIdentity = 0.0f;
        int effectBlocks = 0, wakes = 0;
        size_t next = 0;
        for (int pos = 0; pos + row.blockSize <= length; pos += row.blockSize)
        {
            if (next < switches.size() && pos >= switches[next])
                fade.setBypassed (next++ % 2 == 0);
            for (int i = 0; i < row.blockSize; ++i)
            {
                left[(size_t) i] = x (0, pos + i);
                right[(size_t) i] = x (1, pos + i);
            }
            const bool effectRuns = fade.effectNeeded();
            if (effectRuns)
            {
                if (fade.effectAsleep())
                {
                    ++wakes;
                    fade.effectWoken();
                }
                ++effectBlocks;
            }
            fade.pushInput (io, 2, row.blockSize);
            if (effectRuns) // the effect's output: its input, delayed by the latency
                for (int i = 0; i < row.blockSize; ++i)
                {
                    left[(size_t) i] = x (0, pos + i - row.latency);
                    right[(size_t) i] = x (1, pos + i - row.latency);
                }
            fade.process (io, 2, row.blockSize);
            for (int i = 0; i < row.blockSize; ++i)
            {
                worstIdentity = std::max (worstIdentity, std::abs (left[(size_t) i] - x (0, pos + i - row.latency)));
                worstIdentity = std::max (worstIdentity, std::abs (right[(size_t) i] - x (1, pos + i - row.latency)));
            }
        }
        EXPECT_LT (worstIdentity, 1.0e-6f) << row.name;
        EXPECT_EQ (wakes, 2) << row.name << ": the effect sleeps through each bypass and wakes once it ends";
        const int bypassed = switches[1] - switches[0] + switches[3] - switches[2];
        EXPECT_LE (effectBlocks * row.blockSize, length - bypassed + 2 * (fade.getFadeLength() + row.blockSize)) << row.name
            << ": the effect ran while bypassed";
    }
}

// The fade's shape: from the effect's output (1) to silence on the bypassed
// side (0), it falls as a raised cosine over the fade length, and a switch
// back in the middle of a fade turns around where it stands.
TEST (BypassFade, FadeFollowsARaisedCosineAndTurnsAroundMidway)
{
    BypassFade fade;
    fade.prepare (1000.0, 0, 16, 64, 1); // 20 samples of fade; the dry side stays silent
    std::vector<float> gains;
    float one = 1.0f;
    float* io[1] { &one };
    const float silence = 0.0f;
    const float* in[1] { &silence };
    fade.setBypassed (true);
    for (int i = 0; i < 30; ++i)
    {
        if (i == 12)
            fade.setBypassed (false);
        one = 1.0f;
        fade.pushInput (in, 1, 1);
        fade.process (io, 1, 1);
        gains.push_back (one);
    }
    for (int k = 0; k < 12; ++k)
        EXPECT_NEAR (gains[(size_t) k], 0.5 - 0.5 * std::cos (forkline::dsp::pi * (19 - k) / 20.0), 1.0e-6) << "sample " << k;
    for (int k = 12; k < 20; ++k)
        EXPECT_NEAR (gains[(size_t) k], 0.5 - 0.5 * std::cos (forkline::dsp::pi * (k - 3) / 20.0), 1.0e-6) << "sample " << k;
    for (int k = 23; k < 30; ++k)
        EXPECT_EQ (gains[(size_t) k], 1.0f) << "sample " << k;
}
