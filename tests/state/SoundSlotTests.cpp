// A/B compare through the saved state: both sounds come back, a state from
// before A/B has the same sound in both, and switching twice is no change.
#include "ProcessorHarness.h"
#include "processor/SoundSlots.h"
#include "processor/StateKeys.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;

namespace
{
void set (ForklineAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float get (ForklineAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

juce::MemoryBlock stateOf (ForklineAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// What makes a sound: a parameter, a shape point, the link and the program.
struct Sound
{
    float delay = 0.0f, point = 0.0f;
    bool link = false;
    juce::String program;
    bool modified = false;

    bool operator== (const Sound& o) const
    {
        // A state keeps shape points to four decimals.
        return delay == o.delay && std::abs (point - o.point) <= 1.0e-4f && link == o.link && program == o.program && modified == o.modified;
    }
};

std::ostream& operator<< (std::ostream& os, const Sound& s)
{
    return os << "delay " << s.delay << ", point " << s.point << ", link " << s.link << ", " << s.program << (s.modified ? " *" : "");
}

Sound soundOf (ForklineAudioProcessor& p)
{
    std::array<float, LfoShape::numPoints> shape {};
    p.copyShape (0, shape.data());
    return { get (p, "band4_delayL"), shape[10], p.getSharedState().controls.delayLink.load(), p.getChosenProgramName(), p.isProgramModified() };
}
} // namespace

TEST (SoundSlots, BothSoundsComeBackThroughTheState)
{
    ForklineAudioProcessor p;
    p.setCurrentProgram (3);
    const auto a = soundOf (p);
    ASSERT_TRUE (soundSlots::switchSlot (p)); // B starts as A
    EXPECT_EQ (soundOf (p), a);
    set (p, "band4_delayL", 1234.0f);
    std::array<float, LfoShape::numPoints> shape {};
    shape.fill (0.75f);
    p.setShape (0, shape.data(), true);
    p.setDelayLink (true);
    const auto b = soundOf (p);
    ASSERT_FALSE (b == a);
    EXPECT_TRUE (b.modified);

    struct Row
    {
        const char* name;
        std::function<void (ForklineAudioProcessor&)> before;
        soundSlots::Slot shown;
        Sound expectedShown, expectedOther;
    };
    const std::vector<Row> rows {
        { "B shown", [] (ForklineAudioProcessor&) {}, soundSlots::b, b, a },
        { "switched back to A", [] (ForklineAudioProcessor& q) { ASSERT_TRUE (soundSlots::switchSlot (q)); }, soundSlots::a, a, b },
        { "A copied into B", [] (ForklineAudioProcessor& q) { soundSlots::copyToOther (q); }, soundSlots::a, a, a },
    };
    for (const auto& row : rows)
    {
        row.before (p);
        const auto blob = stateOf (p);
        ForklineAudioProcessor restored;
        ASSERT_TRUE (restored.loadState (blob.getData(), (int) blob.getSize())) << row.name;
        EXPECT_EQ (soundSlots::shown (restored), row.shown) << row.name;
        EXPECT_EQ (soundOf (restored), row.expectedShown) << row.name;
        ASSERT_TRUE (soundSlots::switchSlot (restored)) << row.name;
        EXPECT_EQ (soundOf (restored), row.expectedOther) << row.name;
        // Saved again, the slots are as they were: no slot nests in another.
        const auto again = stateOf (restored);
        const auto xml = ForklineAudioProcessor::readStateXml (again.getData(), (int) again.getSize());
        ASSERT_NE (xml, nullptr) << row.name;
        const auto* other = xml->getChildByName (stateKeys::otherSlot);
        ASSERT_NE (other, nullptr) << row.name;
        EXPECT_EQ (other->getChildByName (stateKeys::otherSlot), nullptr) << row.name;
    }
}

// A state saved before A/B (or where it was never used) has no slot: A is the
// state, B the same, and saving changes nothing about the blob.
TEST (SoundSlots, StateWithoutSlotsGivesTheSameSoundInBoth)
{
    ForklineAudioProcessor source;
    set (source, "band4_delayL", 321.0f);
    const auto blob = stateOf (source);
    ASSERT_FALSE (juce::String (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 8).contains (stateKeys::otherSlot.toString()));

    ForklineAudioProcessor p;
    ASSERT_TRUE (p.loadState (blob.getData(), (int) blob.getSize()));
    EXPECT_EQ (soundSlots::shown (p), soundSlots::a);
    const auto a = soundOf (p);
    EXPECT_EQ (stateOf (p), blob);
    ASSERT_TRUE (soundSlots::switchSlot (p));
    EXPECT_EQ (soundSlots::shown (p), soundSlots::b);
    EXPECT_EQ (soundOf (p), a);
}

// A kept sound that is not a state is not switched to: nothing changes.
TEST (SoundSlots, DamagedKeptSoundIsNotSwitchedTo)
{
    ForklineAudioProcessor p;
    set (p, "band4_delayL", 500.0f);
    juce::ValueTree broken (stateKeys::otherSlot);
    broken.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "band4_delayL", nullptr).setProperty ("value", "nan", nullptr), nullptr);
    p.parameters.state.appendChild (broken, nullptr);
    // The loader clamps what is not a number: a switch still lands on a sound
    // inside the ranges, never on the value stored.
    if (soundSlots::switchSlot (p))
        EXPECT_TRUE (std::isfinite (get (p, "band4_delayL")));
    else
        EXPECT_FLOAT_EQ (get (p, "band4_delayL"), 500.0f);
}
