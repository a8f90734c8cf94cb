/*
 * Reads the processor's whole sound into an EditHistory::Sound and puts it back. capture collects
 * parameter values, LFO shapes, the link, the program choice and the A/B slots; setParameterValue
 * restores one value and setExtras the remainder. The processor is held by reference and must
 * outlive the target.
 */
#include "processor/EditHistory.h"
#include "processor/StateKeys.h"
#include "processor/PluginProcessor.h"

namespace
{
struct ProcessorEditTarget final : EditHistory::Target
{
    explicit ProcessorEditTarget (ForklineAudioProcessor& p) : processor (p) {}

    EditHistory::Sound capture() const override
    {
        EditHistory::Sound sound;
        // The position in this list is the index that setParameterValue later receives, so both
        // must walk the same parameter list.
        for (auto* parameter : processor.getParameters())
            sound.values.push_back (parameter->getValue());
        auto& controls = processor.getSharedState().controls;
        for (int t = 0; t < forkline::numLfos; ++t)
        {
            processor.copyShape (t, sound.extras.shapes[(size_t) t].data());
            sound.extras.drawn[(size_t) t] = controls.lfoShapes[(size_t) t].drawn.load();
        }
        sound.extras.linked = controls.delayLink.load();
        const auto choice = processor.getProgramChoice();
        sound.extras.program = choice.index;
        sound.extras.programMarkedModified = choice.markedModified;
        sound.extras.userPreset = choice.userPreset;
        sound.extras.userValues = choice.userValues;
        // The slots are kept as XML text, so comparing two Extras needs no more than a string
        // comparison.
        juce::ValueTree slots ("SLOTS");
        const auto& state = processor.parameters.state;
        slots.setProperty (forkline::stateKeys::shownSlot, state.getProperty (forkline::stateKeys::shownSlot), nullptr);
        // Copied because a tree can have just one parent; adding the original would disturb the
        // live state.
        if (const auto other = state.getChildWithName (forkline::stateKeys::otherSlot); other.isValid())
            slots.appendChild (other.createCopy(), nullptr);
        sound.extras.slots = slots.toXmlString();
        return sound;
    }

    void setParameterValue (int index, float normalised) override
    {
        auto* parameter = processor.getParameters()[index];
        // An index outside the list yields null, and a value already in place causes no host
        // gesture.
        if (parameter == nullptr || parameter->getValue() == normalised)
            return;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    void setExtras (const EditHistory::Extras& extras) override
    {
        for (int t = 0; t < forkline::numLfos; ++t)
        {
            processor.setShape (t, extras.shapes[(size_t) t].data(), true);
            processor.setShapeDrawn (t, extras.drawn[(size_t) t]);
        }
        // Raised once, after all shapes and drawn flags are in place.
        processor.getSharedState().controls.shapeVersion.fetch_add (1);
        processor.setDelayLink (extras.linked);
        processor.restoreProgramChoice ({ extras.program, extras.programMarkedModified, extras.userPreset, extras.userValues });
        auto& state = processor.parameters.state;
        const auto slots = juce::ValueTree::fromXml (extras.slots);
        // Text that does not parse leaves the A/B slots alone; everything above has been restored
        // by then.
        if (! slots.isValid())
            return;
        if (slots.hasProperty (forkline::stateKeys::shownSlot))
            state.setProperty (forkline::stateKeys::shownSlot, slots.getProperty (forkline::stateKeys::shownSlot), nullptr);
        else
            state.removeProperty (forkline::stateKeys::shownSlot, nullptr);
        // Removed first, so the state never holds two of them, and ends with none if the captured
        // sound had none. The null undo manager keeps these writes out of JUCE's own undo.
        state.removeChild (state.getChildWithName (forkline::stateKeys::otherSlot), nullptr);
        if (const auto other = slots.getChildWithName (forkline::stateKeys::otherSlot); other.isValid())
            state.appendChild (other.createCopy(), nullptr);
    }

    ForklineAudioProcessor& processor;
};
} // namespace

std::unique_ptr<EditHistory::Target> makeEditTarget (ForklineAudioProcessor& processor)
{
    return std::make_unique<ProcessorEditTarget> (processor);
}
