// The framing's windows, straight from the class: at every size the analysis
// window times either synthesis window, overlapped at the hop, must add up to
// exactly one frame's worth (the transforms do not scale, hence the N).
#include "engine/StftFraming.h"
#include <gtest/gtest.h>

using namespace forkline;

TEST (Framing, WindowsOverlapToUnityAtEverySize)
{
    StftFraming framing;
    for (int index = 0; index < numFftSizes; ++index)
    {
        framing.setSize (index);
        const int n = framing.size(), hop = framing.hop();
        ASSERT_EQ (n, fftSizeTable[(size_t) index]);
        ASSERT_EQ (hop * overlap, n);
        ASSERT_EQ (framing.numBins(), n / 2 + 1);

        struct Row
        {
            const char* name;
            const float* synthesis;
        };
        for (const auto& row : { Row { "output", framing.synthesisWindow() }, Row { "feedback loop", framing.loopSynthesisWindow() } })
        {
            double worst = 0.0;
            for (int k = 0; k < hop; ++k)
            {
                double sum = 0.0;
                for (int s = 0; s < overlap; ++s)
                    sum += (double) framing.analysisWindow()[k + s * hop] * row.synthesis[k + s * hop] * n;
                worst = std::max (worst, std::abs (sum - 1.0));
            }
            EXPECT_LT (worst, 1e-6) << row.name << " window, N " << n;
        }
    }
}
