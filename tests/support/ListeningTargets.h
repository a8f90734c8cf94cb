#pragma once

#include <juce_core/juce_core.h>
#include <stdexcept>
#include <string>

// The listening targets (tests/data/listening-targets.json): the numbers the
// engine tests and the listening report both hold the sound to. The program is
// given the file's path as FORKLINE_LISTENING_TARGETS and reads it once.
namespace forkline::test
{
// One target, e.g. listeningTarget ("motion", "sweepDipDb"). A missing file or
// entry throws, which fails the test that asked.
inline double listeningTarget (const char* group, const char* name)
{
    static const juce::var targets = [] {
        const juce::File file (FORKLINE_LISTENING_TARGETS);
        juce::var parsed;
        if (! file.existsAsFile() || ! juce::JSON::parse (file.loadFileAsString(), parsed).wasOk())
            throw std::runtime_error ("cannot read the listening targets " + file.getFullPathName().toStdString());
        return parsed;
    }();
    const auto value = targets[group][name];
    if (! value.isDouble() && ! value.isInt() && ! value.isInt64())
        throw std::runtime_error (std::string ("no number ") + group + "." + name + " in the listening targets");
    return (double) value;
}
} // namespace forkline::test
