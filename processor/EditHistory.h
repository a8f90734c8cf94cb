#pragma once

#include "engine/SharedState.h"
#include "processor/FactoryPresets.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The undo and redo history of the user's edits, on the message thread only.
// A step is opened and closed around an edit: every parameter gesture opens
// one (gestures nest, so a drag that holds several parameters is one step)
// and ScopedStep wraps an action that is not a single gesture (RANDOM, a
// program choice, the link, a shape stroke, an A/B switch). At the close the
// sound is compared with the one at the open and only what changed is kept:
// the changed parameters' normalised values before and after, and the
// shapes, link and program choice when any of them changed. A host's
// automation opens no gesture and is never a step; a step that changed
// nothing is dropped. The history is not part of the saved state.
class EditHistory : private juce::AudioProcessorParameter::Listener
{
public:
    // What besides the parameters a step can change.
    struct Extras
    {
        std::array<std::array<float, forkline::LfoShape::numPoints>, forkline::numLfos> shapes {};
        std::array<bool, forkline::numLfos> drawn {};
        bool linked = false;
        int program = 0;
        bool programMarkedModified = false;
        // A user preset chosen instead of a program, and the values it set.
        juce::String userPreset;
        std::shared_ptr<const forkline::presets::ProgramValues> userValues;
        // A/B: the letter shown and the sound kept in the other slot, as text.
        juce::String slots;

        bool operator== (const Extras&) const noexcept;
        bool operator!= (const Extras& other) const noexcept { return ! (*this == other); }
    };

    // The whole sound: every parameter's normalised value, in the order of
    // the processor's parameter list, and the extras.
    struct Sound
    {
        std::vector<float> values;
        Extras extras;
    };

    // Reads and sets the sound of what the history belongs to.
    struct Target
    {
        virtual ~Target() = default;
        virtual Sound capture() const = 0;
        // Sets parameters as the user's edit (each in a host gesture).
        virtual void setParameterValue (int index, float normalised) = 0;
        virtual void setExtras (const Extras&) = 0;
    };

    static constexpr int maxSteps = 200;

    explicit EditHistory (Target&);
    ~EditHistory() override;

    // Steps open with every gesture begun on these parameters (from the
    // message thread; a gesture begun on another thread is not the editor's).
    void listenTo (const juce::Array<juce::AudioProcessorParameter*>&);

    void beginStep();
    void endStep();
    bool isStepOpen() const noexcept { return depth > 0; }
    // Closes whatever is open, keeping it as a step: an editor closed in the
    // middle of a drag leaves gestures that will never end.
    void closeOpenSteps();

    // Opens a step for its lifetime: wrap an editor action in one, e.g.
    // `EditHistory::ScopedStep step (history);` before an A/B switch.
    struct ScopedStep
    {
        explicit ScopedStep (EditHistory& h) : history (h) { history.beginStep(); }
        ~ScopedStep() { history.endStep(); }
        EditHistory& history;
        JUCE_DECLARE_NON_COPYABLE (ScopedStep)
    };

    bool canUndo() const;
    bool canRedo() const;
    int getNumUndoSteps() const;
    int getNumRedoSteps() const;
    // Each returns whether there was a step to take back or do again.
    bool undo();
    bool redo();
    void clear();
    // A loaded state makes the steps meaningless; any thread may call this,
    // the history empties itself on the message thread at its next use (the
    // processor's timer asks), telling onChange.
    void discardOnNextUse() noexcept { discardPending.store (true); }

    // Called after every change of what can be undone or redone (message thread).
    std::function<void()> onChange;

private:
    struct ParameterChange
    {
        int index;
        float before, after;
    };
    struct Step
    {
        std::vector<ParameterChange> parameters;
        bool hasExtras = false;
        Extras extrasBefore, extrasAfter;
    };

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void apply (const Step&, bool forward);
    // Takes the last step of one list, applies it and puts it on the other.
    bool move (std::deque<Step>& from, std::deque<Step>& to, bool forward);
    void applyPendingDiscard() const;
    void changed();

    Target& target;
    juce::Array<juce::AudioProcessorParameter*> listened;
    int depth = 0;
    bool applying = false;
    Sound opened;
    mutable std::deque<Step> undoSteps, redoSteps;
    mutable std::atomic<bool> discardPending { false };

    JUCE_DECLARE_NON_COPYABLE (EditHistory)
};

class ForklineAudioProcessor;

// The processor's sound as the history reads and sets it (processor/EditTarget.cpp).
std::unique_ptr<EditHistory::Target> makeEditTarget (ForklineAudioProcessor&);
