// Where the band view puts things, without a window.
#include "components/BandViewGeometry.h"
#include <gtest/gtest.h>

// The labels run from 31 to 16k whatever the count, spread evenly over nine octaves: in steps of
// one for ten bands, three for four and nine for two.
TEST (BandViewGeometry, LabelsForEachBandCount)
{
    struct Row { int numBands; std::vector<juce::String> labels; };
    const std::vector<Row> rows {
        { 10, { "31", "63", "125", "250", "500", "1k", "2k", "4k", "8k", "16k" } },
        { 4, { "31", "250", "2k", "16k" } },
        { 2, { "31", "16k" } },
    };
    for (const auto& row : rows)
        for (int b = 0; b < row.numBands; ++b)
            EXPECT_EQ (BandViewGeometry::bandLabelText (b, row.numBands), row.labels[(size_t) b]) << row.numBands << " bands, band " << b;
}

TEST (BandViewGeometry, AtTheEditorSize)
{
    // The view's size in the editor, with ten bands.
    const BandViewGeometry layout { 852, 194, 10 };
    EXPECT_EQ (layout.plotArea(), juce::Rectangle<float> (64, 6, 782, 160));
    EXPECT_EQ (layout.allColumnArea(), juce::Rectangle<float> (6, 6, 52, 160));
    const auto column = layout.bandColumnArea (2);
    // A band is 782 / 10 = 78.2 pixels wide, with a gap of 12 % on both sides.
    EXPECT_NEAR (column.getX(), 64.0f + 2 * 78.2f + 0.12f * 78.2f, 1e-3f);
    EXPECT_NEAR (column.getWidth(), 0.76f * 78.2f, 1e-3f);
    // Ten octaves, one per band, from 22.1 Hz to 22.6 kHz; 1000 Hz lies 5.5 bands in, at 64 +
    // 430.1.
    EXPECT_NEAR (layout.xForFrequency (22.097088), 64.0f, 1e-3f);
    EXPECT_NEAR (layout.xForFrequency (22627.417), 846.0f, 1e-2f);
    EXPECT_NEAR (layout.frequencyForX (494.1f), 1000.0, 0.01);
    EXPECT_FLOAT_EQ (layout.yForLevel (-84.0f), 166.0f);
    // Levels beyond the scale stop at the plot's edges.
    EXPECT_FLOAT_EQ (layout.yForLevel (-200.0f), 166.0f);
    EXPECT_FLOAT_EQ (layout.yForLevel (10.0f), 6.0f);
}
