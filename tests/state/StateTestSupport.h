#pragma once

#include "ProcessorHarness.h"
#include <string>
#include <vector>

// Building blobs by hand and taking a complete picture of what a load may change.
namespace forkline::test
{
constexpr uint32_t stateMagic = 0x21324356;

// An envelope around raw text: magic, length field, text, trailing zero. The
// length field defaults to the text's size; the zero can be left out.
juce::MemoryBlock makeBlob (const std::string& text, std::optional<uint32_t> lengthField = {},
                            uint32_t magic = stateMagic, bool trailingZero = true);

// The XML text inside a blob (everything between the header and the zero).
std::string blobText (const juce::MemoryBlock& blob);

// Everything a state load is allowed to touch.
struct Snapshot
{
    std::vector<float> parameters;
    std::vector<float> points;
    std::vector<bool> drawn;
    bool delayLink = false;
    int shapeVersion = 0;
    juce::String tree;

    bool operator== (const Snapshot& o) const
    {
        return parameters == o.parameters && points == o.points && drawn == o.drawn
               && delayLink == o.delayLink && shapeVersion == o.shapeVersion && tree == o.tree;
    }
};

Snapshot snapshot (ForklineAudioProcessor& p);

// Moves a processor far away from its defaults: parameters, shapes, link and
// the editor's view settings.
void makeNonDefault (ForklineAudioProcessor& p);

// The full text of a "Parameters" document with the given root attributes and
// extra children, as the framework would write it from a fresh processor.
std::string documentWith (const juce::String& rootAttributes, const juce::String& extraChildren,
                          const juce::String& rootTag = "Parameters");
} // namespace forkline::test
