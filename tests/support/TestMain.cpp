#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE needs its message manager for the processor's timer and parameter
// notifications; tests run on the thread that owns it.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
