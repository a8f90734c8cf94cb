/*
 * Hands out pointers to font bytes compiled into the program, which nobody has to free, and asks
 * JUCE for the display typeface anew on each call.
 */
#include "components/Palette.h"
#include <ForklineFonts.h>

namespace Palette
{
FontData textFont() noexcept
{
    return { ForklineFonts::RobotoMonoRegular_ttf, (size_t) ForklineFonts::RobotoMonoRegular_ttfSize };
}

FontData displayFont() noexcept
{
    return { ForklineFonts::SpaceMonoBold_ttf, (size_t) ForklineFonts::SpaceMonoBold_ttfSize };
}

juce::Typeface::Ptr createDisplayTypeface()
{
    const auto font = displayFont();
    return juce::Typeface::createSystemTypefaceFor (font.data, font.size);
}
} // namespace Palette
