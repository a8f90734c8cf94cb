// forkline-lv2-description: rewrites the parameter descriptions in the LV2
// bundle's dsp.ttl, which the framework's helper has just written, from the
// plug-in's own parameter objects.
//
// The helper writes what hosts read as the parameters' meaning, and some of it
// is wrong or missing:
// - a choice's scale points carry normalised values (0, 0.5, 1 for three
//   choices) against a declared range of 0 to the last index, while the
//   wrapper takes an incoming value as a choice index (it normalises it with
//   the parameter's own range), so a host's menu selected other choices;
// - no unit, no integer or logarithmic property, every value a float, so hosts
//   show choices and switches as free number boxes.
// Each description is written again here: choices as integers from 0 with one
// scale point per choice at the value that selects it, switches as toggles
// (atom:Bool, which the wrapper reads as 0 or 1), floats with their unit from
// the parameter's label (ms, %, Hz) and the VST3's range and default. The
// parameter URIs, the labels and the groups stay as the helper wrote them:
// hosts' saved sessions and automation refer to the URIs.
//
// The plug-in still sends its values to the host as atom:Float (the wrapper
// writes every patch:Set value that way); hosts read any numeric atom there.
//
// Usage: forkline-lv2-description <bundle>/dsp.ttl
#include "processor/PluginProcessor.h"
#include <cstdio>

namespace
{
juce::String number (double v, bool integer)
{
    if (integer)
        return juce::String (juce::roundToInt (v));
    auto text = juce::String ((float) v);
    if (! text.containsAnyOf (".eE"))
        text << ".0";
    return text;
}

juce::String unitFor (const juce::String& label)
{
    if (label == "ms")
        return "units:ms";
    if (label == "%")
        return "units:pc";
    if (label == "Hz")
        return "units:hz";
    if (label == "st")
        return "units:semitone12TET";
    return {};
}

juce::String escaped (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\"", "\\\"");
}

// One parameter's block, as hosts read it. `group` is the helper's pg:group
// line for it, or empty.
juce::String describe (const juce::RangedAudioParameter& param, const juce::String& group)
{
    const auto& range = param.getNormalisableRange();
    const bool toggle = param.isBoolean();
    const bool choice = ! toggle && dynamic_cast<const juce::AudioParameterChoice*> (&param) != nullptr;
    const bool integer = toggle || choice;
    const auto defaultValue = range.convertFrom0to1 (param.getDefaultValue());

    juce::String out;
    out << "plug:" << param.getParameterID() << "\n"
        << "\ta lv2:Parameter ;\n"
        << "\trdfs:label \"" << escaped (param.getName (1024)) << "\" ;\n";
    if (group.isNotEmpty())
        out << group << "\n";
    out << "\trdfs:range " << (toggle ? "atom:Bool" : choice ? "atom:Int" : "atom:Float") << " ;\n"
        << "\tlv2:default " << number (defaultValue, integer) << " ;\n"
        << "\tlv2:minimum " << number (range.start, integer) << " ;\n"
        << "\tlv2:maximum " << number (range.end, integer);

    if (const auto unit = unitFor (param.getLabel()); unit.isNotEmpty())
        out << " ;\n\tunits:unit " << unit;

    if (toggle)
        out << " ;\n\tlv2:portProperty lv2:toggled";
    else if (choice)
        out << " ;\n\tlv2:portProperty lv2:integer , lv2:enumeration";
    else if (range.convertFrom0to1 (0.5f) < 0.5f * (range.start + range.end) - 1.0e-3f * (range.end - range.start))
        out << " ;\n\tlv2:portProperty pprop:logarithmic";

    if (integer)
    {
        // The value that selects step i is the one the wrapper normalises to
        // that step: the range's own value at i / (steps - 1).
        const int steps = param.getNumSteps();
        out << " ;\n\tlv2:scalePoint ";
        for (int i = 0; i < steps; ++i)
        {
            const float normalised = (float) i / (float) (steps - 1);
            out << (i == 0 ? "" : " , ") << "[\n"
                << "\t\trdfs:label \"" << escaped (param.getText (normalised, 1024)) << "\" ;\n"
                << "\t\trdf:value " << number (range.convertFrom0to1 (normalised), true) << " ;\n"
                << "\t]";
        }
    }
    out << " .\n\n";
    return out;
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "forkline-lv2-description: %s\n", message.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return fail ("usage: forkline-lv2-description <bundle>/dsp.ttl");

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const juce::File ttlFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    auto ttl = ttlFile.loadFileAsString();
    if (ttl.isEmpty())
        return fail ("cannot read " + ttlFile.getFullPathName());

    ForklineAudioProcessor processor;
    int written = 0;
    for (auto* p : processor.getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (param == nullptr)
            continue;
        const auto id = param->getParameterID();
        if (! id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"))
            return fail ("parameter ID '" + id + "' is not a plain name; its URI would not be plug:" + id);

        // The helper's block for this parameter: from its subject line to the
        // blank line after it.
        const auto head = "plug:" + id + "\n\ta lv2:Parameter ;";
        const int start = ttl.indexOf (head);
        const int end = start < 0 ? -1 : ttl.indexOf (start, " .\n\n");
        if (start < 0 || end < 0)
            return fail ("dsp.ttl has no description of parameter " + id);
        const auto block = ttl.substring (start, end);
        juce::String group;
        for (const auto& line : juce::StringArray::fromLines (block))
            if (line.startsWith ("\tpg:group "))
                group = line;
        ttl = ttl.replaceSection (start, end + 4 - start, describe (*param, group));
        ++written;
    }
    if (written == 0)
        return fail ("the plug-in has no parameters");
    if (! ttlFile.replaceWithText (ttl, false, false, "\n"))
        return fail ("cannot write " + ttlFile.getFullPathName());
    return 0;
}
