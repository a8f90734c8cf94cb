#pragma once

// What both host test programs know of the plug-in without linking it: the
// parameters of the freeze, shift, spray, zero-latency, ducking and ping-pong
// controls as a host must see them, and the values the plug-in holds, read
// from the state it hands the host.
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace forkline::hosted
{
enum class Kind { toggle, choice, number };

struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* unit; // as the VST3 labels it
    Kind kind;
    double minimum, maximum, defaultValue; // a choice's indices, a toggle's 0 and 1
    std::vector<std::string> choices;
    double setTo; // a value other than the default, in the same terms
};

inline const std::vector<std::string>& rateNames()
{
    static const std::vector<std::string> names { "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2T",
                                                  "1/2",   "1/2D", "1/1T",  "1/1",  "1/1D", "2/1T", "2/1",  "2/1D", "4/1T", "4/1" };
    return names;
}

inline const std::vector<ExpectedParameter>& newParameters()
{
    static const std::vector<ExpectedParameter> rows {
        { "freeze", "Freeze", "", Kind::toggle, 0.0, 1.0, 0.0, {}, 1.0 },
        { "freezeMode", "Freeze Mode", "", Kind::choice, 0.0, 2.0, 0.0, { "Hold", "Onsets", "Tempo" }, 2.0 },
        { "freezeDiv", "Freeze Rate", "", Kind::choice, 0.0, 19.0, 13.0, rateNames(), 4.0 },
        { "freezeFade", "Freeze Fade", "ms", Kind::number, 5.0, 1000.0, 50.0, {}, 320.0 },
        { "shift", "Shift", "st", Kind::number, -24.0, 24.0, 0.0, {}, 7.0 },
        { "spray", "Spray", "ms", Kind::number, 0.0, 1000.0, 0.0, {}, 250.0 },
        { "zeroLatency", "Zero Latency", "", Kind::toggle, 0.0, 1.0, 0.0, {}, 1.0 },
        { "duck", "Duck", "%", Kind::number, 0.0, 100.0, 0.0, {}, 65.0 },
        { "duckRelease", "Duck Release", "ms", Kind::number, 10.0, 2000.0, 250.0, {}, 900.0 },
        { "pingPong", "Ping-Pong", "", Kind::toggle, 0.0, 1.0, 0.0, {}, 1.0 },
    };
    return rows;
}

inline std::string firstMatch (const std::string& text, const std::regex& pattern)
{
    std::smatch m;
    return std::regex_search (text, m, pattern) ? m[1].str() : std::string();
}

// The plug-in's own state inside what its host saves: the VST3 host keeps the
// component's state as base64 in its XML, the LV2 host the plug-in's state
// string in its own text.
inline juce::MemoryBlock pluginState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock saved, state;
    p.getStateInformation (saved);
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        xml != nullptr && xml->hasTagName ("VST3PluginState"))
    {
        if (const auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText().trim());
        return state;
    }
    state.fromBase64Encoding (firstMatch (saved.toString().toStdString(), std::regex (R"re(StateString>\s+"([^"]+)")re")));
    return state;
}

// The real value of each parameter, by ID, as the plug-in's state keeps it.
inline std::map<juce::String, double> heldValues (juce::AudioPluginInstance& p)
{
    const auto state = pluginState (p);
    std::map<juce::String, double> result;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            result[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return result;
}
} // namespace forkline::hosted
