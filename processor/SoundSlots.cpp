/*
 * Swaps two whole sounds through the processor's saved state. The sound heard is captured by
 * getStateInformation, turned into a tree and stripped of its slot data, and the kept one is a
 * child of the live state. switchSlot reads both, loads the kept one through loadSound, then
 * stores the captured one in its place.
 */
#include "processor/SoundSlots.h"
#include "processor/StateKeys.h"

namespace forkline::soundSlots
{
namespace
{
juce::ValueTree asSlot (const juce::ValueTree& sound)
{
    // A tree's type is fixed once made, so the sound is copied into a new tree of the slot's type;
    // otherSound does the reverse.
    juce::ValueTree slot (stateKeys::otherSlot);
    slot.copyPropertiesAndChildrenFrom (sound, nullptr);
    return slot;
}

void keep (ForklineAudioProcessor& p, const juce::ValueTree& sound)
{
    auto& state = p.parameters.state;
    for (auto old = state.getChildWithName (stateKeys::otherSlot); old.isValid(); old = state.getChildWithName (stateKeys::otherSlot))
        state.removeChild (old, nullptr);
    state.appendChild (asSlot (sound), nullptr);
}
} // namespace

Slot shown (const ForklineAudioProcessor& p)
{
    return p.parameters.state.getProperty (stateKeys::shownSlot).toString() == "B" ? b : a;
}

juce::ValueTree currentSound (ForklineAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto xml = ForklineAudioProcessor::readStateXml (blob.getData(), (int) blob.getSize());
    if (xml == nullptr)
        return {};
    auto sound = juce::ValueTree::fromXml (*xml);
    for (auto old = sound.getChildWithName (stateKeys::otherSlot); old.isValid(); old = sound.getChildWithName (stateKeys::otherSlot))
        sound.removeChild (old, nullptr);
    // Left in, the slot and letter would nest one level deeper with each switch.
    sound.removeProperty (stateKeys::shownSlot, nullptr);
    return sound;
}

juce::ValueTree otherSound (ForklineAudioProcessor& p)
{
    const auto slot = p.parameters.state.getChildWithName (stateKeys::otherSlot);
    if (! slot.isValid())
        return currentSound (p);
    juce::ValueTree sound (stateKeys::root);
    sound.copyPropertiesAndChildrenFrom (slot, nullptr);
    return sound;
}

bool switchSlot (ForklineAudioProcessor& p)
{
    // Both sounds are read before loading, which replaces the live parameters.
    const auto leaving = currentSound (p);
    const auto coming = otherSound (p);
    if (! leaving.isValid() || ! coming.isValid())
        return false;
    const auto xml = coming.createXml();
    if (xml == nullptr)
        return false;
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    const auto next = shown (p) == a ? "B" : "A";
    if (! p.loadSound (blob.getData(), (int) blob.getSize()))
        return false;
    // This must follow loadSound, which puts the previous slot child and letter back.
    keep (p, leaving);
    p.parameters.state.setProperty (stateKeys::shownSlot, next, nullptr);
    return true;
}

void copyToOther (ForklineAudioProcessor& p)
{
    if (const auto sound = currentSound (p); sound.isValid())
        keep (p, sound);
    // Without a letter, shown already answers A; this writes it down.
    if (! p.parameters.state.hasProperty (stateKeys::shownSlot))
        p.parameters.state.setProperty (stateKeys::shownSlot, "A", nullptr);
}
} // namespace forkline::soundSlots
