// The mixed-down input that the processor hands to the band view.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Reads up to maxSamples from the queue the way the band view does.
std::vector<float> drain (ForklineAudioProcessor& p, int maxSamples = 1 << 20)
{
    std::vector<float> out;
    // Each piece the queue hands over is appended, so the result stays in queue order however many
    // pieces there are.
    p.getAnalysisFeed().drain ([&out] (const float* samples, int count) { out.insert (out.end(), samples, samples + count); },
                               maxSamples);
    return out;
}

// A signal whose every sample is different, so lost or reordered samples show.
Signal ramp (int channels, int samples, float step = 1.0e-4f)
{
    auto s = makeSignal (channels, samples);
    // The first channel climbs by step while any other falls at half that rate from an offset of
    // 0.125 per channel. In stereo with the default step the average is 0.0625 + i * 0.000025, so
    // it still differs from sample to sample after the channels are mixed.
    for (size_t c = 0; c < s.size(); ++c)
        for (size_t i = 0; i < s[c].size(); ++i)
            s[c][i] = (float) ((double) i * step * (c == 0 ? 1.0 : -0.5)) + (float) c * 0.125f;
    return s;
}

// Needs at least one channel, and from + count may not pass the end of any of them.
std::vector<float> expectedMix (const Signal& in, size_t from, size_t count)
{
    std::vector<float> out;
    const float g = 1.0f / (float) in.size();
    for (size_t i = from; i < from + count; ++i)
    {
        // Summing in float and scaling once at the end matters because the tests compare these
        // results for exact equality; another order of operations could differ in the last bit.
        float sum = 0.0f;
        for (const auto& ch : in)
            sum += ch[i];
        out.push_back (g * sum);
    }
    return out;
}
} // namespace

TEST (AnalysisFeed, WritesThePlainAverageOfTheInput)
{
    struct Row
    {
        const char* name;
        int channels;
        Signal input;
        // Set only where the mix is one constant, as a check that does not depend on expectedMix.
        std::optional<float> everySample;
    };
    const auto opposite = [] {
        auto s = makeSignal (2, 1000, 1.0f);
        std::fill (s[1].begin(), s[1].end(), -1.0f);
        return s;
    }();
    const std::vector<Row> rows {
        { "stereo +1 and -1 cancel", 2, opposite, 0.0f },
        { "stereo ramp is averaged", 2, ramp (2, 3000), std::nullopt },
        { "stereo noise is averaged", 2, noise (2, 3000, 7u, 0.9f), std::nullopt },
        { "mono passes unchanged", 1, ramp (1, 3000), std::nullopt },
        { "mono full-scale noise passes unchanged", 1, noise (1, 3000, 11u, 1.0f), std::nullopt },
    };

    for (const auto& row : rows)
    {
        Harness h;
        ASSERT_TRUE (h.setLayout (row.channels, row.channels)) << row.name;
        h.set (ids::mix, 100.0f);
        h.prepare (48000.0, 256);
        // Samples left over from preparing would shift the comparison below, so the queue is
        // emptied first.
        drain (*h.processor);
        h.render (row.input, 256);

        const auto got = drain (*h.processor);
        const auto want = expectedMix (row.input, 0, row.input[0].size());
        // A size mismatch ends the test here, before the loop could index past the end of want.
        ASSERT_EQ (got.size(), want.size()) << row.name;
        for (size_t i = 0; i < got.size(); ++i)
        {
            ASSERT_EQ (got[i], want[i]) << row.name << " sample " << i;
            if (row.everySample)
            {
                ASSERT_EQ (got[i], *row.everySample) << row.name << " sample " << i;
            }
        }
    }
}

TEST (AnalysisFeed, BlockOfNoSamplesWritesNothing)
{
    Harness h;
    h.prepare (44100.0, 64);
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    h.processor->processBlock (empty, midi);
    EXPECT_EQ (h.processor->getAnalysisFeed().getNumReady(), 0);
}

// With nobody reading, the queue keeps the oldest 32767 samples; once the
// reader drains it, the samples that follow are the ones written next.
TEST (AnalysisFeed, FullQueueKeepsTheOldestSamples)
{
    struct Row
    {
        const char* name;
        std::vector<int> blockSizes;
    };
    const std::vector<Row> rows {
        { "blocks of 512", { 512 } },
        { "blocks of 1000 (the last one only partly fits)", { 1000 } },
        { "varying block sizes", { 1, 4096, 17, 333, 2048 } },
        { "one huge block", { 8192 } },
    };

    for (const auto& row : rows)
    {
        Harness h;
        // 8192 is the largest block in any row.
        h.prepare (48000.0, 8192);
        // 50000 samples overrun the queue by 17233. With blocks of 1000, 32 blocks fit whole and
        // the 33rd gets only its first 767 samples in.
        const auto input = ramp (2, 50000, 1.0e-5f);
        h.render (input, row.blockSizes);

        auto& fifo = h.processor->getAnalysisFeed();
        EXPECT_EQ (fifo.getNumReady(), AnalysisFeed::capacity - 1) << row.name;
        EXPECT_EQ (fifo.getFreeSpace(), 0) << row.name;
        const auto got = drain (*h.processor);
        // The expected length is taken from got, so a wrong count is caught by the ready count
        // above and not here.
        EXPECT_EQ (got, expectedMix (input, 0, got.size())) << row.name;

        // After draining, the next block lands in full, wrapping around the buffer.
        const auto next = ramp (2, 5000, 3.0e-5f);
        // The step differs from the first ramp, so stale samples from the overfull run would not
        // match.
        h.render (next, row.blockSizes);
        EXPECT_EQ (drain (*h.processor), expectedMix (next, 0, next[0].size())) << row.name;
    }
}

TEST (AnalysisFeed, BlockLongerThanTheFreeSpaceWritesItsFirstPart)
{
    Harness h;
    h.prepare (48000.0, 4096);
    h.render (makeSignal (2, AnalysisFeed::capacity - 1), 4096);
    drain (*h.processor, 300); // leaves room for exactly 300 samples

    const auto block = ramp (2, 1024);
    h.render (block, 1024);
    // Of the 1024 samples 300 fit, which fills the queue again, and the other 724 are dropped.
    EXPECT_EQ (h.processor->getAnalysisFeed().getNumReady(), AnalysisFeed::capacity - 1);
    const auto all = drain (*h.processor);
    // The block's samples sit behind the 32467 older ones that were left unread.
    const std::vector<float> tail (all.end() - 300, all.end());
    EXPECT_EQ (tail, expectedMix (block, 0, 300));
}

// A reader that drains in odd-sized chunks while blocks of odd sizes arrive
// sees every sample once and in order, across many wraps of the buffer.
TEST (AnalysisFeed, InterleavedReaderSeesEverySampleInOrder)
{
    Harness h;
    h.prepare (96000.0, 4096);
    const auto input = noise (2, 200000, 3u);
    const std::vector<int> blockSizes { 4096, 1, 777, 2048, 3000 };

    std::vector<float> got;
    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    size_t block = 0;
    for (int pos = 0; pos < (int) input[0].size();)
    {
        // The five sizes add up to 9922, about 1984 a block, while the reader takes up to 2500.
        // The backlog therefore stays small and nothing is dropped, although the 200000 samples
        // pass through the buffer about six times.
        const int n = std::min (blockSizes[block++ % blockSizes.size()], (int) input[0].size() - pos);
        // The last argument keeps the existing allocation when the block gets shorter.
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            std::copy_n (input[(size_t) c].begin() + pos, n, buffer.getWritePointer (c));
        h.processor->processBlock (buffer, midi);
        const auto chunk = drain (*h.processor, 2500);
        got.insert (got.end(), chunk.begin(), chunk.end());
        pos += n;
    }
    // The last block may exceed the reader's limit, so what remains is fetched without it.
    const auto rest = drain (*h.processor);
    got.insert (got.end(), rest.begin(), rest.end());
    EXPECT_EQ (got, expectedMix (input, 0, input[0].size()));
}

TEST (AnalysisFeed, NeitherPrepareNorAnFftSizeChangeClearsTheQueue)
{
    Harness h;
    h.prepare (48000.0, 512);
    const auto first = ramp (2, 3000);
    h.render (first, 512);

    h.prepare (44100.0, 1024);
    // The default is stored as 2.0, so this is a real change of size.
    h.set (ids::fftSize, 0.0f);
    const auto second = ramp (2, 2000, 2.0e-4f);
    h.render (second, 1024);

    // The 5000 samples of both runs fit in the queue, so a missing one can only mean that it was
    // cleared.
    auto want = expectedMix (first, 0, 3000);
    const auto more = expectedMix (second, 0, 2000);
    want.insert (want.end(), more.begin(), more.end());
    EXPECT_EQ (drain (*h.processor), want);
}
