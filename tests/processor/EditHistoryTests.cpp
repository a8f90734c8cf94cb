// The processor's edit history without an editor: which gestures open steps,
// how nested ones make one, what a step keeps, and a state load from any thread.
#include "ProcessorHarness.h"
#include <gtest/gtest.h>
#include <thread>

using namespace forkline;
using namespace forkline::test;

namespace
{
// The id must name an existing parameter, because the pointer is dereferenced without a check.
juce::RangedAudioParameter& parameter (ForklineAudioProcessor& p, const juce::String& id)
{
    return *p.parameters.getParameter (id);
}

// Does what a control does for one drag: the value changes between begin and end, so the history
// can tell it from a host's plain set. The value is normalised, 0 to 1.
void gesture (juce::RangedAudioParameter& p, float value)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (value);
    p.endChangeGesture();
}
} // namespace

TEST (EditHistory, WhatMakesAStep)
{
    struct Row
    {
        const char* name;
        std::function<void (ForklineAudioProcessor&)> edit;
        int expectedSteps;
    };
    // Each edit runs to its end before the steps are counted; the one on another thread joins it
    // inside the lambda. The zeros matter as much as the ones: a gesture must change something,
    // and on the message thread, to leave a step.
    const std::vector<Row> rows {
        { "a gesture on the message thread", [] (auto& p) { gesture (parameter (p, ids::mix), 0.3f); }, 1 },
        { "two gestures one after the other", [] (auto& p) { gesture (parameter (p, ids::mix), 0.3f); gesture (parameter (p, ids::mix), 0.4f); }, 2 },
        { "nested gestures on two parameters", [] (auto& p)
          {
              auto& a = parameter (p, ids::mix);
              auto& b = parameter (p, ids::bandValue (1, 0));
              // The gestures overlap rather than nest strictly: a ends while b is still open, and
              // b's value changes after that. One step is expected, so it has to stay open until
              // the last gesture ends.
              a.beginChangeGesture();
              b.beginChangeGesture();
              a.setValueNotifyingHost (0.2f);
              a.endChangeGesture();
              b.setValueNotifyingHost (0.6f);
              b.endChangeGesture();
          }, 1 },
        { "a gesture that changes nothing", [] (auto& p) { gesture (parameter (p, ids::mix), parameter (p, ids::mix).getValue()); }, 0 },
        { "a host's set without a gesture", [] (auto& p) { parameter (p, ids::mix).setValueNotifyingHost (0.1f); }, 0 },
        { "a gesture on another thread", [] (auto& p) { std::thread ([&p] { gesture (parameter (p, ids::mix), 0.7f); }).join(); }, 0 },
        { "the link and a shape inside a step", [] (auto& p)
          {
              // The step needs a name: an unnamed temporary would close at once, before the
              // changes below. Link and shape are set without any gesture, so this scope is what
              // records them, both in one step.
              const EditHistory::ScopedStep step (p.getEditHistory());
              p.setDelayLink (true);
              std::array<float, LfoShape::numPoints> flat {};
              p.setShape (2, flat.data(), true);
          }, 1 },
        { "a program chosen inside a step", [] (auto& p) { const EditHistory::ScopedStep step (p.getEditHistory()); p.setCurrentProgram (3); }, 1 },
    };
    for (const auto& row : rows)
    {
        // A new processor for each row, so the count starts with an empty history.
        Harness h;
        auto& history = h.processor->getEditHistory();
        row.edit (*h.processor);
        EXPECT_EQ (history.getNumUndoSteps(), row.expectedSteps) << row.name;
        // Every begin must have met its end; a step left open would also take in later edits.
        EXPECT_FALSE (history.isStepOpen()) << row.name;
    }
}

// A step keeps the link, shapes and program with the values, and an undo puts
// all of them back; the redo brings them again.
TEST (EditHistory, AStepKeepsShapesLinkAndProgram)
{
    Harness h;
    auto& p = *h.processor;
    auto& history = p.getEditHistory();
    std::array<float, LfoShape::numPoints> before {}, after {}, now {};
    // Copied before the step opens, as this is the shape the undo must bring back.
    p.copyShape (2, before.data());
    {
        // The braces close the step before the values are read and the undo is asked for.
        const EditHistory::ScopedStep step (history);
        // The program goes first, so the link and shape set after it have the last word.
        p.setCurrentProgram (3);
        p.setDelayLink (true);
        for (int k = 0; k < LfoShape::numPoints; ++k)
            after[(size_t) k] = k % 2 == 0 ? 0.5f : -0.5f;
        p.setShape (2, after.data(), true);
        p.setShapeDrawn (2, true);
    }
    const auto values = [&p] { std::vector<float> v; for (auto* q : p.getParameters()) v.push_back (q->getValue()); return v; };
    // Taken once the step is complete, these are the values the redo must restore exactly.
    const auto chosen = values();
    struct Row
    {
        const char* name;
        bool redo;
        // A reference, so the arrays it is bound to must outlive the rows; both are locals of the
        // test.
        const std::array<float, LfoShape::numPoints>& shape;
        bool drawnAndLinked;
        int program;
    };
    // The order matters: the redo has something to bring back only after the undo. One flag serves
    // for both drawn and linked, as the step switches both on together.
    for (const auto& row : std::vector<Row> { { "undo", false, before, false, 0 }, { "redo", true, after, true, 3 } })
    {
        ASSERT_TRUE (row.redo ? history.redo() : history.undo()) << row.name;
        p.copyShape (2, now.data());
        EXPECT_EQ (now, row.shape) << row.name;
        EXPECT_EQ (p.getSharedState().controls.lfoShapes[2].drawn.load(), row.drawnAndLinked) << row.name;
        EXPECT_EQ (p.getSharedState().controls.delayLink.load(), row.drawnAndLinked) << row.name;
        EXPECT_EQ (p.getCurrentProgram(), row.program) << row.name;
        // Works in both directions: after the undo the values must differ from the chosen ones,
        // after the redo they must be equal.
        EXPECT_EQ (values() == chosen, row.redo) << row.name;
    }
    // Undoing and redoing are no steps of their own.
    EXPECT_EQ (history.getNumUndoSteps(), 1);
    EXPECT_EQ (history.getNumRedoSteps(), 0);
}

// A host may load a state on a worker thread: the history empties itself on
// the message thread when next asked, and an undo after the load does nothing.
TEST (EditHistory, AStateLoadedOnAWorkerThreadEmptiesIt)
{
    Harness h;
    auto& p = *h.processor;
    // Gives the history one step to lose; with nothing to undo, the failed undo below would prove
    // nothing.
    gesture (parameter (p, ids::mix), 0.25f);
    juce::MemoryBlock state;
    // A temporary processor supplies a valid state with default values, independent of the edit
    // just made.
    ForklineAudioProcessor().getStateInformation (state);
    std::thread ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); }).join();
    // Read after the join and before the undo, so that an undo which brought back the older value
    // would show as a difference.
    const float loaded = parameter (p, ids::mix).getValue();
    // The first call to the history since the load, so the emptying must happen inside undo
    // itself, before it looks for a step.
    EXPECT_FALSE (p.getEditHistory().undo());
    EXPECT_EQ (parameter (p, ids::mix).getValue(), loaded);
    EXPECT_EQ (p.getEditHistory().getNumUndoSteps(), 0);
}
