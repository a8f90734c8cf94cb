// The LV2 bundle's parameter descriptions (dsp.ttl) against what the plug-in
// does: each description matches the VST3's parameter of the same name (range,
// default, unit, switch, choices), and each choice's scale point is the value
// that makes the plug-in take that choice when a host sends it.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "HostedParameters.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <regex>

namespace
{
using forkline::hosted::firstMatch;
using forkline::hosted::heldValues;

struct ScalePoint
{
    std::string label;
    double value;
};

// One lv2:Parameter block of dsp.ttl, as written by the build.
struct Described
{
    std::string id, label, range, unit, properties;
    double defaultValue = 0.0, minimum = 0.0, maximum = 0.0;
    std::vector<ScalePoint> points;
};

std::vector<Described> readDescriptions (const juce::File& ttl)
{
    const auto text = ttl.loadFileAsString().toStdString();
    std::vector<Described> result;
    const std::regex block (R"re(\nplug:(\w+)\n\ta lv2:Parameter ;\n([\s\S]*?) \.\n(?=\n))re");
    const std::regex point (R"re(\[\s*rdfs:label "([^"]*)" ;\s*rdf:value (\S+) ;\s*\])re");
    for (auto it = std::sregex_iterator (text.begin(), text.end(), block); it != std::sregex_iterator(); ++it)
    {
        const auto body = (*it)[2].str();
        Described d;
        d.id = (*it)[1].str();
        d.label = firstMatch (body, std::regex (R"re(^\trdfs:label "([^"]*)")re"));
        d.range = firstMatch (body, std::regex (R"re(rdfs:range atom:(\w+))re"));
        d.unit = firstMatch (body, std::regex (R"re(units:unit units:(\w+))re"));
        d.properties = firstMatch (body, std::regex (R"re(lv2:portProperty ([^;.]*))re"));
        d.defaultValue = std::stod (firstMatch (body, std::regex (R"re(lv2:default (\S+))re")));
        d.minimum = std::stod (firstMatch (body, std::regex (R"re(lv2:minimum (\S+))re")));
        d.maximum = std::stod (firstMatch (body, std::regex (R"re(lv2:maximum (\S+))re")));
        for (auto p = std::sregex_iterator (body.begin(), body.end(), point); p != std::sregex_iterator(); ++p)
            d.points.push_back ({ (*p)[1].str(), std::stod ((*p)[2].str()) });
        result.push_back (d);
    }
    return result;
}

juce::File lv2Bundle()
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("FORKLINE_LV2_BUNDLE", {});
    return path.isNotEmpty() ? juce::File (path) : juce::File (FORKLINE_LV2_BINARY).getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    for (auto* format : manager.getFormats())
    {
        if (format->getName() != formatName)
            continue;
        juce::OwnedArray<juce::PluginDescription> types;
        if (formatName == "LV2")
        {
            format->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), true, false);
            format->findAllTypesForFile (types, FORKLINE_LV2_URI);
        }
        else
        {
            const auto bundle = juce::File (FORKLINE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
            format->findAllTypesForFile (types, bundle.getFullPathName());
        }
        if (types.size() != 1)
            break;
        juce::String error;
        auto instance = manager.createPluginInstance (*types[0], 48000.0, 512, error);
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }
    ADD_FAILURE() << "cannot load the " << formatName;
    return {};
}

std::map<juce::String, juce::AudioProcessorParameter*> byName (juce::AudioPluginInstance& p)
{
    std::map<juce::String, juce::AudioProcessorParameter*> result;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() && param->getName (100) != "Program")
            result[param->getName (100)] = param;
    return result;
}

void runOneBlock (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

const std::map<juce::String, std::string>& unitForLabel()
{
    static const std::map<juce::String, std::string> units { { "ms", "ms" }, { "%", "pc" }, { "Hz", "hz" }, { "st", "semitone12TET" }, { "", "" } };
    return units;
}
} // namespace

TEST (Lv2Description, EveryParameterIsDescribedAsTheVst3HasIt)
{
    const auto described = readDescriptions (lv2Bundle().getChildFile ("dsp.ttl"));
    auto vst3 = load ("VST3");
    ASSERT_NE (vst3, nullptr);
    auto params = byName (*vst3);
    ASSERT_EQ (described.size(), params.size()) << "dsp.ttl describes another number of parameters than the VST3 has";

    for (const auto& d : described)
    {
        SCOPED_TRACE (d.id + " (" + d.label + ")");
        auto found = params.find (juce::String (d.label));
        ASSERT_NE (found, params.end()) << "the VST3 has no parameter of that name";
        auto& p = *found->second;

        const auto unit = unitForLabel().find (p.getLabel());
        ASSERT_NE (unit, unitForLabel().end()) << "a unit the description has no LV2 unit for: " << p.getLabel();
        EXPECT_EQ (d.unit, unit->second);

        // The framework's VST3 hosting does not report switches as boolean:
        // a switch is the two-step parameter that reads Off and On.
        const int steps = p.getNumSteps();
        const bool isSwitch = p.isDiscrete() && steps == 2 && p.getText (0.0f, 100) == "Off" && p.getText (1.0f, 100) == "On";
        if (isSwitch)
        {
            EXPECT_EQ (d.range, "Bool");
            EXPECT_NE (d.properties.find ("lv2:toggled"), std::string::npos);
            EXPECT_EQ (d.minimum, 0.0);
            EXPECT_EQ (d.maximum, 1.0);
            EXPECT_EQ (d.defaultValue, p.getDefaultValue() >= 0.5f ? 1.0 : 0.0);
        }
        else if (p.isDiscrete())
        {
            // A choice: integers from 0, one scale point per choice, each
            // labelled as the VST3 names that step.
            EXPECT_EQ (d.range, "Int");
            EXPECT_NE (d.properties.find ("lv2:enumeration"), std::string::npos);
            EXPECT_EQ (d.minimum, 0.0);
            EXPECT_EQ (d.maximum, steps - 1.0);
            EXPECT_EQ (d.defaultValue, std::round (p.getDefaultValue() * (steps - 1)));
            ASSERT_EQ ((int) d.points.size(), steps);
        }
        else
        {
            // The VST3's text at the ends of its range and at its default is
            // the real value.
            const auto tolerance = 1.0e-3 * (d.maximum - d.minimum);
            EXPECT_EQ (d.range, "Float");
            EXPECT_NEAR (d.minimum, p.getText (0.0f, 100).getDoubleValue(), tolerance);
            EXPECT_NEAR (d.maximum, p.getText (1.0f, 100).getDoubleValue(), tolerance);
            EXPECT_NEAR (d.defaultValue, p.getText (p.getDefaultValue(), 100).getDoubleValue(), tolerance);
            EXPECT_TRUE (d.points.empty());
        }
        for (size_t k = 0; k < d.points.size(); ++k)
        {
            EXPECT_EQ (d.points[k].value, (double) k) << "scale point " << d.points[k].label;
            EXPECT_EQ (d.points[k].label, p.getText ((float) k / (float) (steps - 1), 100).toStdString()) << "scale point " << k;
        }
    }
}

// What a host's menu does: it sends the scale point's value, in the declared
// range, and the plug-in must then hold that choice.
TEST (Lv2Description, EveryScalePointSelectsItsChoice)
{
    const auto described = readDescriptions (lv2Bundle().getChildFile ("dsp.ttl"));
    auto lv2 = load ("LV2");
    ASSERT_NE (lv2, nullptr);
    auto params = byName (*lv2);
    int checked = 0;
    for (const auto& d : described)
    {
        auto found = params.find (juce::String (d.label));
        ASSERT_NE (found, params.end()) << "the LV2 host has no parameter " << d.label;
        // From the last point down, so that every point is a change.
        for (auto point = d.points.rbegin(); point != d.points.rend(); ++point)
        {
            found->second->setValue ((float) ((point->value - d.minimum) / (d.maximum - d.minimum)));
            runOneBlock (*lv2);
            EXPECT_EQ (heldValues (*lv2)[juce::String (d.id)], point->value)
                << d.id << ": sent the value of \"" << point->label << "\"";
            ++checked;
        }
    }
    EXPECT_GT (checked, 2 * 20) << "fewer scale points than the choices and switches have";
}

// The freeze, shift, spray, zero-latency, ducking and ping-pong controls as an
// LV2 host reads them: switches are boolean toggles, choices whole numbers
// with a scale point per choice, the rest floats in their units; each one is
// among the parameters a host may write (automate) and read back.
TEST (Lv2Description, NewParametersHaveTheirTypesUnitsAndChoices)
{
    using forkline::hosted::Kind;
    const auto ttl = lv2Bundle().getChildFile ("dsp.ttl").loadFileAsString().toStdString();
    const auto described = readDescriptions (lv2Bundle().getChildFile ("dsp.ttl"));
    // The plug-in's lists of what a host may write and read, up to the end of each.
    const auto writable = firstMatch (ttl, std::regex (R"re(patch:writable([^;.]*))re"));
    const auto readable = firstMatch (ttl, std::regex (R"re(patch:readable([^;.]*))re"));
    ASSERT_FALSE (writable.empty() || readable.empty()) << "dsp.ttl lists no writable or readable parameters";
    const std::map<Kind, std::string> ranges { { Kind::toggle, "Bool" }, { Kind::choice, "Int" }, { Kind::number, "Float" } };
    const std::map<std::string, std::string> units { { "ms", "ms" }, { "%", "pc" }, { "st", "semitone12TET" }, { "", "" } };

    for (const auto& expected : forkline::hosted::newParameters())
    {
        SCOPED_TRACE (expected.id);
        const auto d = std::find_if (described.begin(), described.end(), [&] (const Described& x) { return x.id == expected.id; });
        ASSERT_NE (d, described.end()) << "not described";
        EXPECT_EQ (d->label, expected.name);
        EXPECT_EQ (d->range, ranges.at (expected.kind));
        EXPECT_EQ (d->unit, units.at (expected.unit));
        EXPECT_EQ (d->minimum, expected.minimum);
        EXPECT_EQ (d->maximum, expected.maximum);
        EXPECT_EQ (d->defaultValue, expected.defaultValue);
        const std::regex listed ("\\bplug:" + std::string (expected.id) + "\\b");
        EXPECT_TRUE (std::regex_search (writable, listed)) << "not writable";
        EXPECT_TRUE (std::regex_search (readable, listed)) << "not readable";

        const auto hasProperty = [&] (const char* property) { return d->properties.find (property) != std::string::npos; };
        EXPECT_EQ (hasProperty ("lv2:toggled"), expected.kind == Kind::toggle);
        EXPECT_EQ (hasProperty ("lv2:integer") && hasProperty ("lv2:enumeration"), expected.kind == Kind::choice);
        std::vector<std::string> labels;
        for (const auto& point : d->points)
            labels.push_back (point.label);
        const std::vector<std::string> onOff { "Off", "On" };
        EXPECT_EQ (labels, expected.kind == Kind::toggle ? onOff : expected.choices);
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
