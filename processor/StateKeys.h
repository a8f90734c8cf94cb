#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The names in the saved state besides the parameters: the tree's root
// properties and the LFO shapes' child tree. Saved states depend on them.
namespace forkline::stateKeys
{
// The root element of a saved state.
inline const juce::Identifier root { "Parameters" };
inline const juce::Identifier delayLink { "delayLink" };
inline const juce::Identifier selectedBand { "selectedBand" };
inline const juce::Identifier selectedLfo { "selectedLfo" };
inline const juce::Identifier editorWidth { "editorWidth" };
// The chosen program by name (indices move when presets are added) and
// whether it was changed after it was chosen.
inline const juce::Identifier program { "program" };
inline const juce::Identifier programModified { "programModified" };
// A user preset chosen (by its name, instead of a program), and in a preset
// file the preset's description.
inline const juce::Identifier userPreset { "userPreset" };
inline const juce::Identifier presetDescription { "presetDescription" };
// A/B: the slot shown ("A" or "B") and the other slot's whole state as a
// child of the root (a copy of the root's properties and children).
inline const juce::Identifier shownSlot { "shownSlot" };
inline const juce::Identifier otherSlot { "OTHER_SLOT" };

inline const juce::Identifier shapes { "LFO_SHAPES" };
inline const juce::Identifier shape { "SHAPE" };
inline const juce::Identifier shapeLfo { "lfo" };
inline const juce::Identifier shapeDrawn { "drawn" };
inline const juce::Identifier shapePoints { "points" };
} // namespace forkline::stateKeys
