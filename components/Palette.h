#pragma once

#include <juce_graphics/juce_graphics.h>

// The named colours of all custom painting. The three ink variants take ink's
// colour with their own alpha byte, so they follow ink if it ever changes.
namespace Palette
{
inline const juce::Colour ink { 0xFF1A1A1Au };
inline const juce::Colour plum { 0xFF8A3F86u };
inline const juce::Colour violet { 0xFF6F58A8u };
inline const juce::Colour lavender { 0xFFCDC2E0u };
inline const juce::Colour blush { 0xFFE1C1D3u };
inline const juce::Colour frost { 0x4DFFFFFFu };
inline const juce::Colour lilac { 0xFFD1B9DEu };

inline const juce::Colour inkFaint { ink.withAlpha ((juce::uint8) 0x14) };
inline const juce::Colour inkLight { ink.withAlpha ((juce::uint8) 0x33) };
inline const juce::Colour inkMedium { ink.withAlpha ((juce::uint8) 0x8C) };

// The two typefaces compiled into the program.
struct FontData
{
    const void* data = nullptr;
    size_t size = 0;
};

// Roboto Mono (variable weight): every text that names no typeface of its own.
FontData textFont() noexcept;
// Space Mono Bold: the editor's title and the brand badge's name.
FontData displayFont() noexcept;

// A typeface made from the display font's bytes (may be null if they cannot be read).
juce::Typeface::Ptr createDisplayTypeface();
} // namespace Palette
