/*
 * Records edits as the difference between two captures of the target's sound, and replays them for
 * undo and redo. beginStep captures at the outermost opening, endStep compares at the outermost
 * close and stores a step, and move passes steps between the two lists. Begin and end calls must
 * balance, and while a step is applied the applying flag keeps its own gestures from being
 * recorded.
 */
#include "processor/EditHistory.h"

bool EditHistory::Extras::operator== (const Extras& other) const noexcept
{
    // userValues compares as a pointer, so two separate objects with equal contents count as a
    // change.
    return shapes == other.shapes && drawn == other.drawn && linked == other.linked && program == other.program
           && programMarkedModified == other.programMarkedModified && userPreset == other.userPreset
           && userValues == other.userValues && slots == other.slots;
}

EditHistory::EditHistory (Target& t) : target (t) {}

EditHistory::~EditHistory()
{
    // The parameters must still exist here, since they are reached through the stored pointers.
    for (auto* parameter : listened)
        parameter->removeListener (this);
}

void EditHistory::listenTo (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (auto* parameter : parameters)
    {
        parameter->addListener (this);
        listened.add (parameter);
    }
}

void EditHistory::parameterGestureChanged (int, bool gestureIsStarting)
{
    if (applying || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    if (gestureIsStarting)
        beginStep();
    else
        endStep();
}

void EditHistory::beginStep()
{
    if (applying)
        return;
    if (depth++ == 0)
        opened = target.capture();
}

void EditHistory::endStep()
{
    // An end without a begin is ignored, such as a gesture ending after closeOpenSteps.
    if (applying || depth == 0 || --depth > 0)
        return;

    // Done before the new step is stored; a discard left pending would later wipe that step as
    // well.
    applyPendingDiscard();
    const auto now = target.capture();
    Step step;
    const auto count = juce::jmin (now.values.size(), opened.values.size());
    for (size_t i = 0; i < count; ++i)
        if (now.values[i] != opened.values[i])
            step.parameters.push_back ({ (int) i, opened.values[i], now.values[i] });
    if (now.extras != opened.extras)
    {
        step.hasExtras = true;
        step.extrasBefore = opened.extras;
        step.extrasAfter = now.extras;
    }
    if (step.parameters.empty() && ! step.hasExtras)
        return;

    undoSteps.push_back (std::move (step));
    // With 200 steps held, a new one pushes out the oldest.
    while ((int) undoSteps.size() > maxSteps)
        undoSteps.pop_front();
    redoSteps.clear();
    changed();
}

void EditHistory::applyPendingDiscard() const
{
    // The exchange lowers the flag before onChange runs, so a callback that asks canUndo does not
    // come back in here.
    if (discardPending.exchange (false))
    {
        undoSteps.clear();
        redoSteps.clear();
        if (onChange)
            onChange();
    }
}

void EditHistory::closeOpenSteps()
{
    if (depth > 0)
    {
        // Whatever the nesting, one endStep now reaches zero and stores the step.
        depth = 1;
        endStep();
    }
}

bool EditHistory::canUndo() const { return getNumUndoSteps() > 0; }
bool EditHistory::canRedo() const { return getNumRedoSteps() > 0; }

int EditHistory::getNumUndoSteps() const
{
    applyPendingDiscard();
    return (int) undoSteps.size();
}

int EditHistory::getNumRedoSteps() const
{
    applyPendingDiscard();
    return (int) redoSteps.size();
}

void EditHistory::apply (const Step& step, bool forward)
{
    const juce::ScopedValueSetter<bool> guard (applying, true);
    for (const auto& change : step.parameters)
        target.setParameterValue (change.index, forward ? change.after : change.before);
    // The program choice goes back after the values it was chosen with.
    if (step.hasExtras)
        target.setExtras (forward ? step.extrasAfter : step.extrasBefore);
}

bool EditHistory::undo() { return move (undoSteps, redoSteps, false); }
bool EditHistory::redo() { return move (redoSteps, undoSteps, true); }

bool EditHistory::move (std::deque<Step>& from, std::deque<Step>& to, bool forward)
{
    applyPendingDiscard();
    // An open step (a drag in progress) is the user's; it is not cut short.
    if (depth > 0 || from.empty())
        return false;
    auto step = std::move (from.back());
    from.pop_back();
    apply (step, forward);
    to.push_back (std::move (step));
    // Told last, so onChange sees both lists in their final state.
    changed();
    return true;
}

void EditHistory::clear()
{
    discardPending.store (false);
    undoSteps.clear();
    redoSteps.clear();
    changed();
}

void EditHistory::changed()
{
    if (onChange)
        onChange();
}
