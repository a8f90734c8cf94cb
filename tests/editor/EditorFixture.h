/*
 * Owns a processor, opens and closes an editor on it, moves parameters in real units and plays a
 * knob turn by calling the slider's drag callbacks directly, so no mouse events are needed. A
 * separate log listens to the processor's parameters and records gesture starts and ends, from
 * which it counts those still open. The log keeps a reference to the processor and detaches from
 * it on destruction, so it must go before the processor does.
 */
#pragma once

#include "editor/PluginEditor.h"
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <set>

// A processor and its editor, created the way the desktop app creates them.
namespace forkline::test
{
struct EditorFixture
{
    std::unique_ptr<ForklineAudioProcessor> processor = std::make_unique<ForklineAudioProcessor>();
    // Declared after the processor so that it is destroyed first: the editor is built on a
    // reference to it.
    std::unique_ptr<ForklineAudioProcessorEditor> editor;

    ForklineAudioProcessorEditor& open()
    {
        // If an editor is already open, the new one is constructed before the old one goes; call
        // close() first when they must not overlap.
        editor = std::make_unique<ForklineAudioProcessorEditor> (*processor);
        return *editor;
    }

    void close() { editor.reset(); }

    juce::RangedAudioParameter& param (const juce::String& id) const
    {
        auto* p = processor->parameters.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *p;
    }

    // Sets a parameter in real units, as a host would.
    void set (const juce::String& id, float value) const
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    }

    float get (const juce::String& id) const
    {
        auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }

    juce::var property (const char* name) const { return processor->parameters.state.getProperty (name); }
    void setProperty (const char* name, const juce::var& v) const { processor->parameters.state.setProperty (name, v, nullptr); }

    // One user turn of a knob: the drag starts, the value moves, the drag ends.
    static void turn (LabelledKnob& knob, double value)
    {
        auto& s = knob.slider;
        s.userAdjusting = true;
        if (s.onDragStart)
            s.onDragStart();
        // Synchronous notification runs the slider's listeners here, while userAdjusting is still
        // true and before the drag ends.
        s.setValue (value, juce::sendNotificationSync);
        if (s.onDragEnd)
            s.onDragEnd();
        s.userAdjusting = false;
    }
};

// Records change gestures on every parameter of a processor, in order.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (ForklineAudioProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~GestureLog() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        events.push_back ((starting ? "+" : "-") + p->getParameterID());
    }
    int open (const juce::String& id) const
    {
        int n = 0;
        // A start adds 1 and an end subtracts 1, so "+mix", "-mix", "+mix" gives 1 for mix.
        for (const auto& e : events)
            n += e == "+" + id ? 1 : (e == "-" + id ? -1 : 0);
        return n;
    }

    ForklineAudioProcessor& processor;
    std::vector<juce::String> events;
};
} // namespace forkline::test
