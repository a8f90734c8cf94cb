#pragma once

#include "processor/PluginProcessor.h"

// A/B compare: two whole sounds (parameters, shapes, link and the preset
// chosen), one shown and heard, the other kept in the state as a child of its
// root (stateKeys::otherSlot) with the letter shown as a property. Versions
// that know nothing of it ignore both; a state without them has the same sound
// in A and B. On the message thread.
namespace forkline::soundSlots
{
enum Slot { a = 0, b = 1 };

Slot shown (const ForklineAudioProcessor&);
// The sound shown, as a state tree without the slots.
juce::ValueTree currentSound (ForklineAudioProcessor&);
// The sound kept in the slot not shown (the shown one when none is kept).
juce::ValueTree otherSound (ForklineAudioProcessor&);
// Shows the other slot's sound, keeping the one shown now in its place;
// false (and nothing changed) when the kept sound cannot be loaded.
bool switchSlot (ForklineAudioProcessor&);
// Puts the sound shown into the other slot.
void copyToOther (ForklineAudioProcessor&);
} // namespace forkline::soundSlots
