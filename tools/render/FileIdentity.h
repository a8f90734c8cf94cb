#pragma once

#include <juce_core/juce_core.h>

namespace forkline::render
{
// Whether two paths lead to the same file on disk, however they are spelled
// and through any symbolic or hard link. False when either does not exist.
bool isSameFile (const juce::File& a, const juce::File& b);
} // namespace forkline::render
