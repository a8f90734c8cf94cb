// Undo and redo on the real editor: every kind of edit is one step of the
// processor's history, each undo gives back exactly the sound before it and
// each redo the one after; the history outlives the editor, holds well over
// 100 steps, and neither the host's changes nor a loaded state are steps.
#include "EditorFixture.h"
#include "EditorProbe.h"
#include "../gui/GuiTestSupport.h"
#include "processor/FactoryPresets.h"

using namespace forkline;
using namespace forkline::test;

namespace
{
// Everything a step can change.
struct Sound
{
    // Each parameter's normalised value, 0 to 1, under its ID.
    std::map<juce::String, float> values;
    std::array<std::array<float, LfoShape::numPoints>, numLfos> shapes {};
    std::array<bool, numLfos> drawn {};
    bool linked = false;
    int program = 0;

    // The floats are compared exactly, without a tolerance: an undo has to put back the very same
    // values, not ones close to them.
    bool operator== (const Sound& o) const
    {
        return values == o.values && shapes == o.shapes && drawn == o.drawn && linked == o.linked && program == o.program;
    }
    bool operator!= (const Sound& o) const { return ! (*this == o); }
};

// Reads from the processor and not from the editor's controls, so two snapshots compare what is
// heard, whatever the window shows. Selected band, visible page and the pencil's button are not
// part of it.
Sound soundOf (const EditorFixture& f)
{
    Sound s;
    // A parameter that is not a ranged one has no ID to file it under here and is left out.
    for (auto* p : f.processor->getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p))
            s.values[r->getParameterID()] = r->getValue();
    for (int t = 0; t < numLfos; ++t)
    {
        // The array handed over has room for LfoShape::numPoints values.
        f.processor->copyShape (t, s.shapes[(size_t) t].data());
        s.drawn[(size_t) t] = f.processor->getSharedState().controls.lfoShapes[(size_t) t].drawn.load();
    }
    s.linked = f.processor->getSharedState().controls.delayLink.load();
    s.program = f.processor->getCurrentProgram();
    return s;
}

// What differs, for a failure message.
juce::String differences (const Sound& a, const Sound& b)
{
    juce::StringArray out;
    // Walks over the IDs of the first sound and expects the second to have them too, which holds
    // for two snapshots of one processor; a missing ID would throw.
    for (const auto& [id, value] : a.values)
        if (b.values.at (id) != value)
            out.add (id + " " + juce::String (value) + " vs " + juce::String (b.values.at (id)));
    if (a.shapes != b.shapes) out.add ("shapes");
    if (a.drawn != b.drawn) out.add ("drawn");
    if (a.linked != b.linked) out.add ("link");
    if (a.program != b.program) out.add ("program");
    return out.joinIntoString (", ");
}

// A complete typed entry: open the box, replace the text, close it without discarding. The box
// must be closed for the entry to count as an edit.
void typeInto (LabelledKnob& knob, const juce::String& text)
{
    knob.valueLabel.showEditor();
    ASSERT_NE (knob.valueLabel.getCurrentTextEditor(), nullptr);
    knob.valueLabel.getCurrentTextEditor()->setText (text, false);
    knob.valueLabel.hideEditor (false);
}

// A negative dy moves the pointer up. The way is split into two moves, so a drag of -40 goes
// through -20: a history that took a step per move instead of per gesture would count two. The
// release ends the gesture, without which the step would stay open.
void dragKnob (LabelledKnob& knob, float dy)
{
    Mouse mouse (knob.slider);
    const auto centre = knob.slider.getLocalBounds().getCentre().toFloat();
    mouse.press (centre);
    mouse.drag (centre.translated (0.0f, dy / 2.0f));
    mouse.drag (centre.translated (0.0f, dy));
    mouse.release (centre.translated (0.0f, dy));
}

void switchPencil (const EditorProbe& p)
{
    // Flips the state silently and then calls the handler by hand, so the handler runs once and
    // finds the new state already set, as after a real click.
    p.pencilButton.setToggleState (! p.pencilButton.getToggleState(), juce::dontSendNotification);
    p.pencilButton.onClick();
}

// A press at a band column's x and the plot's height fraction, moved through points.
void dragBandView (BandSpectrumComponent& view, std::vector<std::pair<int, float>> path, bool shift = false)
{
    Mouse mouse (view);
    if (shift)
        mouse.held = juce::ModifierKeys::shiftModifier;
    const auto layout = view.geometry();
    const auto plot = layout.plotArea();
    const auto at = [&] (const std::pair<int, float>& p)
    {
        // The x lies 3 pixels inside the band's column and the y is measured up from the plot's
        // bottom: 0.5 is half way up, 0 the bottom edge.
        return juce::Point<float> { layout.bandColumnArea (p.first).getX() + 3.0f, plot.getBottom() - p.second * plot.getHeight() };
    };
    // The path needs at least one point. The first is the press, the others are moves, and the
    // release comes where the last one was.
    mouse.press (at (path.front()));
    for (size_t i = 1; i < path.size(); ++i)
        mouse.drag (at (path[i]));
    mouse.release (at (path.back()));
}
} // namespace

TEST (Undo, EveryKindOfEditIsOneStepBackAndForth)
{
    // The editor's choices count from 1 for the first preset, hence the + 1. An index of -1 for a
    // name not found would become 0, which the assertion turns down.
    const int warbleStorm = presets::indexOf ("Warble Storm") + 1;
    ASSERT_GT (warbleStorm, 0);

    struct Row
    {
        const char* name;
        std::function<void (const EditorProbe&)> edit;
    };
    // The rows are one session and their order matters: they share an editor, and each starts from
    // the sound the one before left. The linked turn needs LINK on from the row above it, the
    // strokes up to band 3 need the four bands set earlier, and the shape stroke needs the pencil
    // switched back on. A row put in or moved must still change something at its place.
    const std::vector<Row> rows {
        { "a preset choice", [=] (const EditorProbe& p) { p.choosePreset (warbleStorm); } },
        { "a knob turn (MIX)", [] (const EditorProbe& p) { dragKnob (p.mixKnob, -40.0f); } },
        { "a typed value (L DELAY, 1200 ms)", [] (const EditorProbe& p) { typeInto (p.delayLKnob, "1200 ms"); } },
        { "a double-click to the default (FEEDBACK)", [] (const EditorProbe& p)
          { Mouse (p.feedbackKnob.slider).doubleClick (p.feedbackKnob.slider.getLocalBounds().getCentre().toFloat()); } },
        { "LINK on", [] (const EditorProbe& p) { p.setLinked (true); } },
        { "a linked knob turn (R DELAY)", [] (const EditorProbe& p) { dragKnob (p.delayRKnob, 30.0f); } },
        { "an ALL BANDS turn (L DELAY)", [] (const EditorProbe& p) { p.selectBand (-1); dragKnob (p.delayLKnob, -25.0f); } },
        { "LINK off", [] (const EditorProbe& p) { p.setLinked (false); } },
        { "the R mode switch", [] (const EditorProbe& p) { p.syncSwitches[1].onChange (true); } },
        { "the LFO mode switch", [] (const EditorProbe& p) { p.lfoSyncSwitch.onChange (true); } },
        { "the band count (4)", [] (const EditorProbe& p) { p.bandCountButtons[1].onClick(); } },
        { "the resolution (4096)", [] (const EditorProbe& p) { p.fftSizeButtons[3].onClick(); } },
        { "the pencil switched", [] (const EditorProbe& p) { switchPencil (p); } },
        { "the pencil switched back", [] (const EditorProbe& p) { switchPencil (p); } },
        { "a shape stroke", [] (const EditorProbe& p)
          {
              // Holds because the preset from the first row draws this shape and the two pencil
              // rows cancel each other out.
              EXPECT_TRUE (p.pencilButton.getToggleState()) << "the preset draws its first shape";
              Mouse mouse (p.shapeDisplay);
              const auto area = p.shapeDisplay.getPlotArea();
              mouse.press ({ area.getX() + 10.0f, area.getY() + 5.0f });
              mouse.drag ({ area.getCentreX(), area.getBottom() - 5.0f });
              mouse.release ({ area.getRight() - 10.0f, area.getCentreY() });
          } },
        { "a band drag", [] (const EditorProbe& p) { dragBandView (p.bandSpectrum, { { 1, 0.2f }, { 1, 0.5f } }); } },
        { "a stroke across the bands", [] (const EditorProbe& p) { dragBandView (p.bandSpectrum, { { 0, 0.1f }, { 2, 0.6f }, { 3, 0.3f } }); } },
        { "Shift+drag, every band", [] (const EditorProbe& p) { dragBandView (p.bandSpectrum, { { 2, 0.3f }, { 2, 0.45f } }, true); } },
        { "FREEZE on the PLAY page", [] (const EditorProbe& p)
          {
              // Brings the page with these controls to the front before the click. Turning the
              // page must not be a step of its own, since the row as a whole may add just one.
              p.showTimePage (ForklineAudioProcessorEditor::timePagePlay);
              Mouse (p.freezeButton).click (p.freezeButton.getLocalBounds().getCentre().toFloat());
          } },
        { "the freeze mode (Tempo)", [] (const EditorProbe& p)
          {
              auto& sw = p.freezeModeSwitch;
              // Five sixths of the width is the middle of the last third, so the click lands well
              // inside the rightmost of three equal parts.
              Mouse (sw).click ({ (float) sw.getWidth() * 5.0f / 6.0f, (float) sw.getHeight() / 2.0f });
          } },
        { "a SHIFT turn", [] (const EditorProbe& p) { dragKnob (p.shiftKnob, -30.0f); } },
        { "a typed DUCK RELEASE (1.2 s)", [] (const EditorProbe& p) { typeInto (p.duckReleaseKnob, "1.2 s"); } },
        { "an arrow key on SPRAY", [] (const EditorProbe& p) { p.sprayKnob.slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)); } },
        { "ZERO LATENCY on", [] (const EditorProbe& p)
          { Mouse (p.zeroLatencyButton).click (p.zeroLatencyButton.getLocalBounds().getCentre().toFloat()); } },
        { "PING-PONG on", [] (const EditorProbe& p)
          {
              Mouse (p.pingPongButton).click (p.pingPongButton.getLocalBounds().getCentre().toFloat());
              p.showTimePage (ForklineAudioProcessorEditor::timePageTime);
          } },
        { "RANDOM", [] (const EditorProbe& p) { p.randomise(); } },
        { "RESET", [] (const EditorProbe& p) { p.resetAll(); } },
        { "another preset choice", [] (const EditorProbe& p) { p.choosePreset (1); } },
    };

    EditorFixture f;
    auto& editor = f.open();
    editor.setSize (ForklineAudioProcessorEditor::designWidth, ForklineAudioProcessorEditor::designHeight);
    const EditorProbe probe (editor);
    auto& history = f.processor->getEditHistory();
    // Holds one sound more than there are rows: sounds[i] is the one before rows[i] and sounds[i +
    // 1] the one after it. Both loops further down rely on this.
    std::vector<Sound> sounds { soundOf (f) };
    for (const auto& row : rows)
    {
        const int steps = history.getNumUndoSteps();
        row.edit (probe);
        sounds.push_back (soundOf (f));
        // Without this, an edit that did nothing would pass the undo and redo checks, as the
        // sounds on both sides of it would be equal.
        EXPECT_NE (sounds.back(), sounds[sounds.size() - 2]) << row.name << ": changed nothing";
        // One step exactly, however many parameters the edit touched: a preset or RANDOM counts
        // the same as a single knob.
        EXPECT_EQ (history.getNumUndoSteps(), steps + 1) << row.name;
        EXPECT_FALSE (probe.redoButton.isEnabled()) << row.name;
    }

    // Runs backwards with i one above the row's index, because an unsigned counter could not go
    // below 0 to end the loop. Undoing rows[i - 1] must bring back sounds[i - 1], so the last
    // round ends at the sound from before the first edit.
    for (size_t i = rows.size(); i > 0; --i)
    {
        EXPECT_TRUE (probe.undoButton.isEnabled()) << rows[i - 1].name;
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
        const auto now = soundOf (f);
        EXPECT_TRUE (now == sounds[i - 1]) << "undo of " << rows[i - 1].name << ": " << differences (now, sounds[i - 1]);
        EXPECT_TRUE (probe.redoButton.isEnabled()) << rows[i - 1].name;
    }
    EXPECT_FALSE (probe.undoButton.isEnabled());
    // Greyed means drawn at an alpha of 0.3.
    EXPECT_NEAR (probe.undoButton.getAlpha(), 0.3f, 0.01f);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Takes turns between the two redo keys, Y for even rows and Shift+Z for odd ones, so both
        // are tried in one pass.
        const bool byY = i % 2 == 0;
        EXPECT_TRUE (editor.keyPressed (byY ? juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)
                                            : juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
        const auto now = soundOf (f);
        // Redoing rows[i] leads to the sound recorded after it, which is one place further on.
        EXPECT_TRUE (now == sounds[i + 1]) << "redo of " << rows[i].name << ": " << differences (now, sounds[i + 1]);
    }
    EXPECT_FALSE (probe.redoButton.isEnabled());
    EXPECT_NEAR (probe.redoButton.getAlpha(), 0.3f, 0.01f);

    // A new edit after an undo drops what could have been redone.
    probe.undoLast();
    EXPECT_TRUE (probe.redoButton.isEnabled());
    dragKnob (probe.mixKnob, 20.0f);
    EXPECT_FALSE (probe.redoButton.isEnabled());
}

// What is and is not a step, and where the history lives.
TEST (Undo, HostChangesAndStateLoadsAreNoStepsAndTheHistoryOutlivesTheEditor)
{
    EditorFixture f;
    auto& history = f.processor->getEditHistory();
    {
        // The probe lives in its own block, so it is gone before the editor it refers to is closed
        // below; the editor itself stays open through the host's changes.
        const EditorProbe probe (f.open());
        dragKnob (probe.mixKnob, 40.0f);
        ASSERT_EQ (history.getNumUndoSteps(), 1);
    }
    // The value the redo must restore after the editor has been closed and opened twice.
    const auto mixAfterTurn = f.get (ids::mix);

    struct Row
    {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Row> noSteps {
        { "host automation", [&] { f.set (ids::lowCut, 200.0f); f.set (ids::bandValue (2, 0), 640.0f); } },
        { "a program the host chooses", [&] { f.processor->setCurrentProgram (2); } },
        { "the link set by the processor, not the editor", [&] { f.processor->setDelayLink (true); } },
    };
    for (const auto& row : noSteps)
    {
        row.change();
        // Still the one step of the knob turn, after changes made with the editor open and
        // watching.
        EXPECT_EQ (history.getNumUndoSteps(), 1) << row.name;
    }

    // Closed and opened again, the editor finds the step and its arrows.
    f.close();
    // Changed while no editor exists, so the undo that follows runs on a sound the history has not
    // seen.
    f.set (ids::bandValue (2, 0), 300.0f);
    {
        const EditorProbe probe (f.open());
        EXPECT_TRUE (probe.undoButton.isEnabled());
        EXPECT_FALSE (probe.redoButton.isEnabled());
        const float before = f.get (ids::bandValue (2, 0));
        probe.undoLast();
        EXPECT_NE (f.get (ids::mix), mixAfterTurn);
        // The undo puts back what its own step changed, which is MIX, and not a snapshot of the
        // whole sound; otherwise the band's 300 would be lost here.
        EXPECT_FLOAT_EQ (f.get (ids::bandValue (2, 0)), before) << "a host change is left alone";
        EXPECT_TRUE (probe.redoButton.isEnabled());
        // Closed with the step undone, so the next editor has to find a redo waiting and nothing
        // to undo.
        f.close();
    }
    {
        const EditorProbe probe (f.open());
        EXPECT_FALSE (probe.undoButton.isEnabled());
        EXPECT_TRUE (probe.redoButton.isEnabled());
        probe.redoLast();
        EXPECT_FLOAT_EQ (f.get (ids::mix), mixAfterTurn);
    }

    // A state the host loads is not a step, and the steps taken on the sound it replaced go.
    juce::MemoryBlock state;
    ForklineAudioProcessor other;
    other.getStateInformation (state);
    // The redo above left a step in the history; without one, the zero counts after the load would
    // prove nothing.
    const int stepsBefore = history.getNumUndoSteps();
    EXPECT_GT (stepsBefore, 0);
    f.processor->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (history.getNumUndoSteps(), 0);
    EXPECT_EQ (history.getNumRedoSteps(), 0);
    // Looks at the editor that is still open from the block above instead of opening another, so
    // the buttons must have followed the load by themselves.
    const EditorProbe probe (*f.editor);
    EXPECT_FALSE (probe.undoButton.isEnabled());
    EXPECT_FALSE (probe.redoButton.isEnabled());

    // The state does not carry the history.
    juce::MemoryBlock saved;
    // Puts a step into the history before saving, so that there is something the state could
    // wrongly carry over.
    dragKnob (probe.mixKnob, 30.0f);
    f.processor->getStateInformation (saved);
    ForklineAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (restored.getEditHistory().canUndo());
}

// Well over 100 steps go back one by one, each to the value before it; the
// oldest go once the history holds EditHistory::maxSteps.
TEST (Undo, HoldsHundredsOfSteps)
{
    struct Row { int edits; int expectedSteps; };
    // The first row stays within the limit and keeps all 150 steps. The second goes 30 beyond it,
    // so the 30 oldest must have been dropped.
    for (const auto& row : std::vector<Row> { { 150, 150 }, { EditHistory::maxSteps + 30, EditHistory::maxSteps } })
    {
        EditorFixture f;
        const EditorProbe probe (f.open());
        auto& slider = probe.mixKnob.slider;
        // values[0] is MIX before any edit and values[i] the value after i edits.
        std::vector<float> values { f.get (ids::mix) };
        for (int i = 0; i < row.edits; ++i)
        {
            // Runs through 1.5, 2.5 up to 97.5 and then starts again at 1.5. Two neighbours always
            // differ, so no edit is without effect, and the values stay clear of both ends of the
            // range, where they would be clamped.
            slider.setValueAsGesture ((double) (i % 97) + 1.5);
            values.push_back (f.get (ids::mix));
        }
        EXPECT_EQ (f.processor->getEditHistory().getNumUndoSteps(), row.expectedSteps) << row.edits;
        // Undoing edit number i must give values[i - 1]. With 150 edits that ends at values[0]; in
        // the second row it ends at i = 31 and so at values[30], the value before the oldest step
        // still held.
        for (int i = row.edits; i > row.edits - row.expectedSteps; --i)
        {
            // The check after it stops the test at the first wrong value, since the undos behind
            // it would fail along with it.
            probe.undoLast();
            ASSERT_FLOAT_EQ (f.get (ids::mix), values[(size_t) i - 1]) << row.edits << " edits, undo " << row.edits - i + 1;
        }
        // Nothing is left to undo, although in the second row the first value was not reached
        // again.
        EXPECT_FALSE (probe.undoButton.isEnabled()) << row.edits;
    }
}

// The arrows as drawn: the one with something to do in full ink, the other
// greyed; the redo arrow is the undo arrow mirrored. The pictures are kept.
TEST (Undo, ArrowsAreGreyedWhenThereIsNothingToDo)
{
    EditorFixture f;
    auto& editor = f.open();
    editor.setSize (ForklineAudioProcessorEditor::designWidth, ForklineAudioProcessorEditor::designHeight);
    const EditorProbe probe (editor);
    // The edit: one stroke rising across every band (kept as a picture of the whole window).
    dragBandView (probe.bandSpectrum, { { 0, 0.1f }, { 3, 0.3f }, { 6, 0.5f }, { 9, 0.8f } });
    saveArtefact (editor.createComponentSnapshot (editor.getLocalBounds()), "editor-after-a-stroke");

    // The darkest channel sum inside a button's bounds: lower is more ink.
    const auto darkest = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starts at pure white, 3 * 255 = 765, and falls to the darkest pixel found.
        int best = 3 * 255;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                best = juce::jmin (best, c.getRed() + c.getGreen() + c.getBlue());
            }
        return best;
    };
    struct Row { const char* name; const char* file; std::function<void()> action; bool undoInked; };
    // The second row goes on from the first: its action undoes the one stroke made above, which
    // swaps the two arrows' roles.
    const std::vector<Row> rows {
        { "after an edit", "undo-redo-after-an-edit", [] {}, true },
        { "after its undo", "undo-redo-after-its-undo", [&] { probe.undoLast(); }, false },
    };
    for (const auto& row : rows)
    {
        row.action();
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        // An area around both buttons with a margin, enlarged four times for the saved picture;
        // the measurement below uses the picture at its own size.
        const auto band = probe.undoButton.getBounds().getUnion (probe.redoButton.getBounds()).expanded (40, 12);
        saveArtefact (image.getClippedImage (band).rescaled (band.getWidth() * 4, band.getHeight() * 4),
                      row.file);
        // Bounds are relative to a component's parent while the picture is the editor's, so this
        // finds the arrow as long as the buttons sit directly on the editor.
        const int undoInk = darkest (image, probe.undoButton.getBounds());
        const int redoInk = darkest (image, probe.redoButton.getBounds());
        // The gap of 100, out of 765, keeps small differences in drawing from deciding: an undo
        // arrow at 200 needs the redo arrow above 300.
        if (row.undoInked)
            EXPECT_LT (undoInk + 100, redoInk) << row.name;
        else
            EXPECT_LT (redoInk + 100, undoInk) << row.name;
    }
}

// A window closed in the middle of a drag (a knob's or the band view's) leaves
// gestures that never end: what was done is kept as a step, and the history
// goes on taking steps in the next window.
TEST (Undo, AnEditorClosedMidDragLeavesTheHistoryWorking)
{
    // The action presses and moves but does not release, and the ID names the parameter that the
    // drag changes.
    struct Row { const char* name; std::function<void (const EditorProbe&)> pressAndMove; juce::String id; };
    const std::vector<Row> rows {
        { "a knob", [] (const EditorProbe& p)
          {
              Mouse mouse (p.mixKnob.slider);
              const auto centre = p.mixKnob.slider.getLocalBounds().getCentre().toFloat();
              mouse.press (centre);
              mouse.drag (centre.translated (0.0f, 40.0f));
          }, ids::mix },
        { "the band view", [] (const EditorProbe& p)
          {
              Mouse mouse (p.bandSpectrum);
              const auto column = p.bandSpectrum.geometry().bandColumnArea (4);
              mouse.press ({ column.getX() + 3.0f, 120.0f });
              mouse.drag ({ column.getX() + 3.0f, 60.0f });
          }, ids::bandValue (4, 0) },
    };
    for (const auto& row : rows)
    {
        EditorFixture f;
        auto& history = f.processor->getEditHistory();
        const float before = f.get (row.id);
        {
            auto& editor = f.open();
            editor.setSize (ForklineAudioProcessorEditor::designWidth, ForklineAudioProcessorEditor::designHeight);
            row.pressAndMove (EditorProbe (editor));
            // Makes sure that the window really closes in the middle of a step; with the step
            // already ended, the checks below would say nothing about this case.
            EXPECT_TRUE (history.isStepOpen()) << row.name;
            f.close();
        }
        // Closing the editor must end the step, or later edits would run into it and not be steps
        // of their own.
        EXPECT_FALSE (history.isStepOpen()) << row.name;
        const float moved = f.get (row.id);
        // If the drag had moved nothing, the undo below would seem to work without doing anything.
        ASSERT_NE (moved, before) << row.name;
        const EditorProbe probe (f.open());
        EXPECT_TRUE (probe.undoButton.isEnabled()) << row.name;
        probe.undoLast();
        EXPECT_FLOAT_EQ (f.get (row.id), before) << row.name;
        probe.redoLast();
        EXPECT_FLOAT_EQ (f.get (row.id), moved) << row.name;
        typeInto (probe.mixKnob, "20 %");
        // The interrupted drag, undone and redone, is one step and the typed value the second: the
        // new edit did not melt into the old one.
        EXPECT_EQ (history.getNumUndoSteps(), 2) << row.name;
    }
}
