// The programs: "Default" and the factory presets, and which one is chosen.
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/StateKeys.h"
#include <cmath>
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace forkline;

namespace
{
// Every program's values, read once: the editor asks whether the program was
// changed many times a second.
const presets::ProgramValues& programValues (int index)
{
    static const auto all = []
    {
        std::vector<presets::ProgramValues> list { presets::defaultValues() };
        for (int i = 0; i < presets::count(); ++i)
        {
            presets::ProgramValues values;
            list.push_back (presets::read (presets::get (i), values).isEmpty() ? values : presets::defaultValues());
        }
        return list;
    }();
    return all[(size_t) juce::jlimit (0, (int) all.size() - 1, index)];
}

// Shapes are saved with four decimals.
constexpr float shapeTolerance = 1.0e-4f;

// The number the VST3 wrapper gives a parameter: the hash of its ID with the
// top bit clear (the wrapper's default, without legacy numeric IDs).
Steinberg::Vst::ParamID vst3ParameterId (const juce::String& id)
{
    return static_cast<Steinberg::Vst::ParamID> (id.hashCode()) & 0x7fffffffu;
}
} // namespace

void ForklineAudioProcessor::ReleaseHostHandler::operator() (Steinberg::Vst::IComponentHandler* handler) const noexcept
{
    handler->release();
}

void ForklineAudioProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    Steinberg::Vst::IComponentHandler* found = nullptr;
    if (handler != nullptr && handler->queryInterface (Steinberg::Vst::IComponentHandler_iid, reinterpret_cast<void**> (&found)) != Steinberg::kResultOk)
        found = nullptr;
    hostHandler.reset (found);
}

// A VST3 host chooses a program by setting its program parameter from the
// host's own thread; on Linux that is not the thread the wrapper takes for the
// message thread. Announced as a program change, the choice would make the
// wrapper ask the host for a restart with new parameter values, posted to the
// wrapper's thread and handed on by the host to its own: a host can delete
// the instance with that restart still queued. Each value is told to the host
// here instead, on the host's thread, before the call returns, as the wrapper
// tells the values of a program chosen on the message thread. (A restart sent
// from here would be read too early: the wrapper stores the program
// parameter's value only after this call, and its copy of the other values
// only from the message thread, so the host would read back the old program.)
void ForklineAudioProcessor::tellHostTheProgramValues()
{
    for (const auto& info : parameterTable())
        if (auto* param = parameters.getParameter (info.id))
            hostHandler->performEdit (vst3ParameterId (info.id), param->getValue());
}

int ForklineAudioProcessor::getNumPrograms()
{
    return 1 + presets::count();
}

const juce::String ForklineAudioProcessor::getProgramName (int index)
{
    // Hosts list program 0 by this name; format validators refuse a blank one.
    if (index == 0)
        return "Default";
    return index > 0 && index <= presets::count() ? presets::get (index - 1).name : juce::String();
}

juce::String ForklineAudioProcessor::getProgramDescription (int index) const
{
    if (index == 0)
        return "Every control at its starting value.";
    return index > 0 && index <= presets::count() ? presets::get (index - 1).description : juce::String();
}

void ForklineAudioProcessor::setCurrentProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;
    const bool chosenByVst3Host = hostHandler != nullptr && ! juce::MessageManager::existsAndIsCurrentThread();
    const auto& values = programValues (index);
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (auto* param = parameters.getParameter (table[i].id))
            param->setValueNotifyingHost (param->convertTo0to1 (values.values[i]));
    for (int t = 0; t < numLfos; ++t)
    {
        setShape (t, values.shapes[(size_t) t].data(), false);
        setShapeDrawn (t, values.drawn[(size_t) t]);
    }
    shared.controls.shapeVersion.fetch_add (1);
    // A preset's right delays are its own, whatever the link was.
    setDelayLink (false);
    currentProgram = index;
    modifiedWhenLoaded = false;
    userPresetName = {};
    userPresetValues.reset();
    if (chosenByVst3Host)
        tellHostTheProgramValues();
    else
        updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void ForklineAudioProcessor::restoreProgramChoice (ProgramChoice choice)
{
    if (choice.index < 0 || choice.index >= getNumPrograms())
        return;
    currentProgram = choice.index;
    modifiedWhenLoaded = choice.markedModified;
    userPresetName = choice.userPreset;
    userPresetValues = choice.userPreset.isNotEmpty() ? choice.userValues : nullptr;
    announceProgramChange();
}

bool ForklineAudioProcessor::chooseUserPreset (const juce::MemoryBlock& state)
{
    return loadSound (state.getData(), (int) state.getSize());
}

bool ForklineAudioProcessor::loadSound (const void* data, int sizeInBytes)
{
    const auto before = parameters.state.createCopy();
    if (! loadState (data, sizeInBytes))
        return false;
    auto& state = parameters.state;
    for (const auto& key : { stateKeys::editorWidth, stateKeys::selectedBand, stateKeys::selectedLfo, stateKeys::shownSlot })
    {
        if (before.hasProperty (key))
            state.setProperty (key, before.getProperty (key), nullptr);
        else
            state.removeProperty (key, nullptr);
    }
    for (auto slot = state.getChildWithName (stateKeys::otherSlot); slot.isValid(); slot = state.getChildWithName (stateKeys::otherSlot))
        state.removeChild (slot, nullptr);
    if (const auto slot = before.getChildWithName (stateKeys::otherSlot); slot.isValid())
        state.appendChild (slot.createCopy(), nullptr);
    return true;
}

juce::String ForklineAudioProcessor::getChosenProgramName()
{
    return userPresetName.isNotEmpty() ? userPresetName : getProgramName (currentProgram);
}

std::shared_ptr<const presets::ProgramValues> ForklineAudioProcessor::captureValues() const
{
    auto values = std::make_shared<presets::ProgramValues>();
    for (const auto& info : parameterTable())
    {
        const auto* raw = parameters.getRawParameterValue (info.id);
        values->values.push_back (raw != nullptr ? raw->load() : info.defaultValue);
    }
    for (int t = 0; t < numLfos; ++t)
    {
        copyShape (t, values->shapes[(size_t) t].data());
        values->drawn[(size_t) t] = shared.controls.lfoShapes[(size_t) t].drawn.load();
    }
    return values;
}

bool ForklineAudioProcessor::isProgramModified() const
{
    if (modifiedWhenLoaded)
        return true;
    const auto& values = userPresetValues != nullptr ? *userPresetValues : programValues (currentProgram);
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (const auto* param = parameters.getParameter (table[i].id);
            param != nullptr && std::abs (param->getValue() - param->convertTo0to1 (values.values[i])) > 1.0e-5f)
            return true;
    for (int t = 0; t < numLfos; ++t)
    {
        const auto& shape = shared.controls.lfoShapes[(size_t) t];
        if (shape.drawn.load() != values.drawn[(size_t) t])
            return true;
        for (int k = 0; k < LfoShape::numPoints; ++k)
            if (std::abs (shape.points[(size_t) k].load() - values.shapes[(size_t) t][(size_t) k]) > shapeTolerance)
                return true;
    }
    return false;
}

// A state names its program; one from before presets existed names none and
// was made on "Default". The values stay as saved: a changed preset is not
// chosen again over its changes.
void ForklineAudioProcessor::readProgramFromState()
{
    const auto name = parameters.state.getProperty (stateKeys::program).toString();
    const auto preset = presets::indexOf (name);
    const bool known = name.isEmpty() || name == getProgramName (0) || preset >= 0;
    currentProgram = preset >= 0 ? preset + 1 : 0;
    modifiedWhenLoaded = ! known || (bool) parameters.state.getProperty (stateKeys::programModified, false);
    // A user preset is named only where no program is.
    userPresetName = name.isEmpty() ? parameters.state.getProperty (stateKeys::userPreset).toString().trim().substring (0, 80) : juce::String();
    userPresetValues = userPresetName.isNotEmpty() ? captureValues() : nullptr;
    for (const auto& key : { stateKeys::program, stateKeys::programModified, stateKeys::userPreset, stateKeys::presetDescription })
        parameters.state.removeProperty (key, nullptr);
    announceProgramChange();
}
