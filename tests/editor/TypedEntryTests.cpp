// What a user may type into a knob's value box, and what it is read as.
#include "engine/TypedValue.h"
#include <gtest/gtest.h>

using forkline::typed::Unit;

TEST (TypedEntry, TextIsReadInTheKnobsUnit)
{
    struct Row
    {
        const char* text;
        Unit unit;
        // In the knob's own unit, whatever unit was typed: 1.5 s for a milliseconds knob is 1500,
        // 1.2 kHz for a cut is 1200. Empty means the text is refused.
        std::optional<double> expected;
    };
    // A comma is read as a decimal point, so "0,25 s" is 0.25 * 1000 = 250 ms. A unit that belongs
    // to another kind of knob refuses the whole text instead of being dropped, and "off" is a
    // value for the two cuts but not for plain hertz.
    const std::vector<Row> rows {
        { "400", Unit::milliseconds, 400.0 },
        { "400 ms", Unit::milliseconds, 400.0 },
        { " 1.5s ", Unit::milliseconds, 1500.0 },
        { "0,25 s", Unit::milliseconds, 250.0 },
        { "400 Hz", Unit::milliseconds, std::nullopt },
        { "35 %", Unit::percent, 35.0 },
        { "-20%", Unit::percent, -20.0 },
        { "+7", Unit::percent, 7.0 },
        { "35 ms", Unit::percent, std::nullopt },
        { "1.2 kHz", Unit::highCut, 1200.0 },
        { "800hz", Unit::lowCut, 800.0 },
        { "2k", Unit::hertz, 2000.0 },
        { "OFF", Unit::lowCut, 20.0 },
        { "off", Unit::highCut, 20.0 },
        { "off", Unit::hertz, std::nullopt },
        { "", Unit::milliseconds, std::nullopt },
        { "abc", Unit::percent, std::nullopt },
        { "-", Unit::percent, std::nullopt },
        { "1.2.3", Unit::milliseconds, std::nullopt },
        { "12 parsecs", Unit::milliseconds, std::nullopt },
        { "+7 st", Unit::semitones, 7.0 },
        { "-12", Unit::semitones, -12.0 },
        { "0.5semitones", Unit::semitones, 0.5 },
        { "7 %", Unit::semitones, std::nullopt },
    };
    for (const auto& row : rows)
    {
        // The last argument is what "off" stands for, which is why both cut rows expect 20 here;
        // the high cut in the editor test further down ends at 20000 instead.
        const auto value = forkline::typed::parse (row.text, row.unit, 20.0);
        EXPECT_EQ (value.has_value(), row.expected.has_value()) << "'" << row.text << "'";
        // A row that disagrees on whether there is a value has already failed above; this keeps
        // the empty side from being read and lets the remaining rows run.
        if (value && row.expected)
        {
            EXPECT_DOUBLE_EQ (*value, *row.expected) << "'" << row.text << "'";
        }
    }
}

TEST (TypedEntry, NamesAreFoundWhateverTheirCaseAndSpaces)
{
    const juce::StringArray names { "1/16", "1/8D", "1/4T" };
    // The result is the position in the list, counted from 0, so "1/8D" is 1 and "1/4T" is 2.
    EXPECT_EQ (forkline::typed::parseName ("1/8d", names), 1);
    EXPECT_EQ (forkline::typed::parseName (" 1 / 4T", names), 2);
    EXPECT_FALSE (forkline::typed::parseName ("1/3", names).has_value());
}

//==============================================================================
// The same through the editor: a value typed into a knob's read-out reaches
// its parameter as one gesture, and what is not a value changes nothing.
#include "EditorFixture.h"
#include "EditorProbe.h"

using namespace forkline;
using namespace forkline::test;

namespace
{
// Goes the way a user's entry goes: open the label's text box, replace its text, close the box so
// that the label takes the text over. The assertion returns from this helper only, so the calling
// test runs on after a failure here.
void typeInto (LabelledKnob& knob, const juce::String& text)
{
    knob.valueLabel.showEditor();
    ASSERT_NE (knob.valueLabel.getCurrentTextEditor(), nullptr);
    // The false keeps the text box from announcing a change; the entry takes effect when the box
    // closes.
    knob.valueLabel.getCurrentTextEditor()->setText (text, false);
    // False means the typed text is not discarded; with true the label would keep its old text and
    // nothing would be entered.
    knob.valueLabel.hideEditor (false);
}

void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto out = juce::File (FORKLINE_ARTEFACT_DIR).getChildFile (name + ".png");
    // An output stream on an existing file writes on from its end, so a picture left by an earlier
    // run has to go first.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace

TEST (TypedEntry, ATypedValueReachesItsParameterAsOneGesture)
{
    // A value beyond the range is set to the nearest limit, and the read-out
    // says so until the notice ends.
    struct Row
    {
        const char* name;
        // A way to find the knob rather than the knob itself, because the rows are built before
        // any editor exists and each row opens its own. The lambdas below capture nothing, so they
        // convert to this plain function pointer.
        LabelledKnob& (*knob) (const EditorProbe&);
        const char* text;
        juce::String id;
        float expected;        // NAN: refused, the parameter keeps its value
        const char* notice;    // what the read-out says; nullptr: the value
    };
    const auto delayL = [] (const EditorProbe& p) -> LabelledKnob& { return p.delayLKnob; };
    const auto lowCut = [] (const EditorProbe& p) -> LabelledKnob& { return p.lowCutKnob; };
    const auto highCut = [] (const EditorProbe& p) -> LabelledKnob& { return p.highCutKnob; };
    const auto mix = [] (const EditorProbe& p) -> LabelledKnob& { return p.mixKnob; };
    const auto amount = [] (const EditorProbe& p) -> LabelledKnob& { return p.lfoAmountKnob; };
    // The PLAY page's knobs.
    const auto shift = [] (const EditorProbe& p) -> LabelledKnob& { return p.shiftKnob; };
    const auto spray = [] (const EditorProbe& p) -> LabelledKnob& { return p.sprayKnob; };
    const auto fade = [] (const EditorProbe& p) -> LabelledKnob& { return p.freezeFadeKnob; };
    const auto duck = [] (const EditorProbe& p) -> LabelledKnob& { return p.duckKnob; };
    const auto release = [] (const EditorProbe& p) -> LabelledKnob& { return p.duckReleaseKnob; };
    const auto rate = [] (const EditorProbe& p) -> LabelledKnob& { return p.freezeRateKnob; };
    // A value past a limit expects both the limit and a notice: 5000 ms becomes 2000 with "2000 ms
    // at most". The low cut at 5 Hz is the exception: it lands on 20 without a notice, since the
    // bottom of that knob reads OFF. The freeze rate takes names, and its expected 5 is the
    // choice's number, not a time.
    const std::vector<Row> rows {
        { "delay in ms", delayL, "400 ms", ids::bandValue (0, kindDelayL), 400.0f, nullptr },
        { "delay in seconds", delayL, "1.25 s", ids::bandValue (0, kindDelayL), 1250.0f, nullptr },
        { "delay at the top", delayL, "2000", ids::bandValue (0, kindDelayL), 2000.0f, nullptr },
        { "delay beyond the range", delayL, "5000 ms", ids::bandValue (0, kindDelayL), 2000.0f, "2000 ms at most" },
        { "delay below the range", delayL, "-50", ids::bandValue (0, kindDelayL), 0.0f, "0 ms at least" },
        { "mix beyond the range", mix, "150 %", ids::mix, 100.0f, "100 % at most" },
        { "amount below the range", amount, "-300", ids::lfo (0, lfoAmount), -100.0f, "-100 % at least" },
        { "low cut in kHz", lowCut, "1.2 kHz", ids::lowCut, 1200.0f, nullptr },
        { "low cut beyond the range", lowCut, "5 kHz", ids::lowCut, 2000.0f, "2.00 kHz at most" },
        { "low cut below the range reads OFF", lowCut, "5 Hz", ids::lowCut, 20.0f, nullptr },
        { "high cut off", highCut, "off", ids::highCut, 20000.0f, nullptr },
        { "mix in percent", mix, "35 %", ids::mix, 35.0f, nullptr },
        { "nonsense", delayL, "banana", ids::bandValue (0, kindDelayL), NAN, "not a value" },
        { "another unit", mix, "35 ms", ids::mix, NAN, "not a value" },
        { "shift with its unit", shift, "+7 st", ids::shift, 7.0f, nullptr },
        { "shift without a unit", shift, "-12", ids::shift, -12.0f, nullptr },
        { "shift in hundredths", shift, "3.25 st", ids::shift, 3.25f, nullptr },
        { "shift beyond the range", shift, "30", ids::shift, 24.0f, "+24 st at most" },
        { "shift in another unit", shift, "7 ms", ids::shift, NAN, "not a value" },
        { "spray", spray, "250 ms", ids::spray, 250.0f, nullptr },
        { "spray in seconds", spray, "0.4 s", ids::spray, 400.0f, nullptr },
        { "spray beyond the range", spray, "3 s", ids::spray, 1000.0f, "1000 ms at most" },
        { "spray as a word", spray, "lots", ids::spray, NAN, "not a value" },
        { "fade", fade, "120", ids::freezeFade, 120.0f, nullptr },
        { "fade below the range", fade, "1 ms", ids::freezeFade, 5.0f, "5 ms at least" },
        { "fade in percent", fade, "50 %", ids::freezeFade, NAN, "not a value" },
        { "duck", duck, "50 %", ids::duck, 50.0f, nullptr },
        { "duck without a unit", duck, "12.5", ids::duck, 12.5f, nullptr },
        { "duck in hertz", duck, "50 Hz", ids::duck, NAN, "not a value" },
        { "duck release", release, "300 ms", ids::duckRelease, 300.0f, nullptr },
        { "duck release in seconds", release, "1.5 s", ids::duckRelease, 1500.0f, nullptr },
        { "duck release empty", release, "", ids::duckRelease, NAN, "not a value" },
        { "freeze rate by its name", rate, "1/8D", ids::freezeDiv, 5.0f, nullptr },
        { "freeze rate as milliseconds", rate, "200 ms", ids::freezeDiv, NAN, "not a value" },
    };
    for (const auto& row : rows)
    {
        // A new processor and editor for each row, so no value, notice or open gesture is carried
        // over from the row before.
        EditorFixture f;
        auto& editor = f.open();
        const EditorProbe probe (editor);
        // The delay rows name band 0's parameters, so the delay knobs must be showing that band
        // before anything is typed.
        probe.selectBand (0);
        const float before = f.get (row.id);
        // Started after the band is chosen and just before the typing, so that what it records
        // comes from the entry.
        GestureLog log (*f.processor);
        auto& knob = row.knob (probe);
        typeInto (knob, row.text);

        const auto shown = knob.valueLabel.getText();
        // What the read-out shows when there is no notice: the knob's own text for the value it
        // now holds. Comparing with this also covers rows whose text is not what was typed, such
        // as 1.25 s.
        const auto valueText = knob.valueToText (knob.slider.getValue());
        EXPECT_EQ (shown, row.notice != nullptr ? juce::String (row.notice) : valueText) << row.name;
        // The colour must match in both directions: plum with a notice, and not plum without one.
        EXPECT_EQ (knob.valueLabel.findColour (juce::Label::textColourId) == Palette::plum, row.notice != nullptr)
            << row.name << ": a notice stands out";
        if (std::isnan (row.expected))
        {
            // Compared exactly, as a refused text must not write to the parameter at all, not even
            // the same value: the log has to stay empty too.
            EXPECT_EQ (f.get (row.id), before) << row.name;
            EXPECT_TRUE (log.events.empty()) << row.name;
            continue;
        }
        // The tolerance grows with the value: about 2 for 2000 ms, and 0.0001 when the expected
        // value is 0, where a purely relative one would leave no room.
        EXPECT_NEAR (f.get (row.id), row.expected, std::abs (row.expected) * 1e-3f + 1e-4f) << row.name;
        // A gesture's start is logged as "+" and the parameter's ID. One start, placed first in
        // the log, and none left open at the end mean that the value arrived inside a single
        // complete gesture.
        EXPECT_EQ (std::count (log.events.begin(), log.events.end(), "+" + row.id), 1) << row.name << ": one gesture";
        ASSERT_FALSE (log.events.empty()) << row.name;
        EXPECT_EQ (log.events.front(), "+" + row.id) << row.name;
        EXPECT_EQ (log.open (row.id), 0) << row.name << ": the gesture ended";
    }
}

TEST (TypedEntry, ArrowKeysStepTheFocusedKnob)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    f.set (ids::mix, 50.0f);
    auto& slider = probe.mixKnob.slider;
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // A plain arrow key moves MIX by 1, from 50 to 51.
    EXPECT_NEAR (f.get (ids::mix), 51.0f, 0.05f);
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::commandModifier, 0)));
    // With the command modifier the step is a tenth of that: 51 - 0.1 = 50.9. The tolerance of
    // 0.05 is small enough to tell the two steps apart.
    EXPECT_NEAR (f.get (ids::mix), 50.9f, 0.05f);
    f.set (ids::mix, 0.0f);
    // The key still counts as handled when the value cannot go lower.
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (f.get (ids::mix), 0.0f) << "the bottom of the range holds";
}

TEST (ControlHelp, EveryControlExplainsItself)
{
    EditorFixture f;
    auto& editor = f.open();
    const EditorProbe probe (editor);
    // The names serve the failure messages; they are not compared with the controls' titles.
    std::vector<std::pair<const char*, juce::Component*>> controls {
        { "L DELAY", &probe.delayLKnob.slider }, { "R DELAY", &probe.delayRKnob.slider },
        { "FEEDBACK", &probe.feedbackKnob.slider }, { "LOW CUT", &probe.lowCutKnob.slider },
        { "HIGH CUT", &probe.highCutKnob.slider }, { "MIX", &probe.mixKnob.slider },
        { "LFO RATE", &probe.lfoRateKnob.slider }, { "LFO AMOUNT", &probe.lfoAmountKnob.slider },
        { "LINK", &probe.linkButton }, { "L mode", &probe.syncSwitches[0] }, { "LFO mode", &probe.lfoSyncSwitch },
        { "BANDS", &probe.bandCountButtons[1] }, { "RESOLUTION", &probe.fftSizeButtons[2] },
        { "RANDOM", &probe.randomButton }, { "RESET", &probe.resetButton }, { "UNDO", &probe.undoButton },
        { "REDO", &probe.redoButton },
        { "PENCIL", &probe.pencilButton }, { "SHAPE", &probe.shapeDisplay }, { "BAND VIEW", &probe.bandSpectrum },
        { "PAGES", &probe.timePageTabs }, { "FREEZE", &probe.freezeButton }, { "FREEZE MODE", &probe.freezeModeSwitch },
        { "FREEZE RATE", &probe.freezeRateKnob.slider }, { "FREEZE FADE", &probe.freezeFadeKnob.slider },
        { "SHIFT", &probe.shiftKnob.slider }, { "SPRAY", &probe.sprayKnob.slider }, { "ZERO LATENCY", &probe.zeroLatencyButton },
        { "DUCK", &probe.duckKnob.slider }, { "DUCK RELEASE", &probe.duckReleaseKnob.slider }, { "PING-PONG", &probe.pingPongButton },
    };
    for (const auto& [name, control] : controls)
    {
        // The tooltip comes through a separate interface that a component need not have, so the
        // cast is checked before it is used.
        auto* client = dynamic_cast<juce::TooltipClient*> (control);
        ASSERT_NE (client, nullptr) << name;
        // The minimum lengths of tooltip and description rule out a bare label standing in for an
        // explanation.
        EXPECT_GT (client->getTooltip().length(), 30) << name;
        EXPECT_FALSE (control->getTitle().isEmpty()) << name;
        EXPECT_GT (control->getDescription().length(), 20) << name;
    }
    EXPECT_TRUE (probe.delayLKnob.slider.getTooltip().contains ("2000 ms")) << "the range is stated";
    // The ranges of the PLAY page's knobs, and where the rate is said to count.
    const std::vector<std::pair<juce::Component*, const char*>> ranges {
        { &probe.freezeFadeKnob.slider, "5 to 1000 ms" }, { &probe.shiftKnob.slider, "-24 to +24 semitones" },
        { &probe.sprayKnob.slider, "0 to 1000 ms" }, { &probe.duckKnob.slider, "0 to 100 %" },
        { &probe.duckReleaseKnob.slider, "10 to 2000 ms" }, { &probe.freezeRateKnob.slider, "Tempo" },
    };
    // The ranges are looked for in the description, the text an accessibility client reads, while
    // the delay knob's checks around this loop use the tooltip.
    for (const auto& [control, text] : ranges)
        EXPECT_TRUE (control->getDescription().contains (text)) << control->getTitle() << " says " << text;
    EXPECT_TRUE (probe.delayLKnob.slider.getTooltip().contains ("double-click")) << "the gestures are stated";

    // For a person to look at: a tooltip and the value box, in the build's artefacts.
    editor.setSize (900, 720);
    juce::TooltipWindow* tips = nullptr;
    // The tooltip window is searched among the editor's direct children; being one of them, it is
    // drawn into the editor's snapshot below.
    for (auto* child : editor.getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tips = t;
    ASSERT_NE (tips, nullptr);
    auto& knob = probe.delayLKnob;
    // Shows the tip at once at a screen position, without a pointer resting on the knob for the
    // usual delay.
    tips->displayTip (knob.slider.getScreenBounds().getCentre(), knob.slider.getTooltip());
    EXPECT_TRUE (tips->isVisible());
    // Taken before the tip is hidden, or the picture would lack it.
    saveArtefact (editor.createComponentSnapshot (editor.getLocalBounds()), "tooltip-l-delay");
    tips->hideTip();
    knob.valueLabel.showEditor();
    knob.valueLabel.getCurrentTextEditor()->setText ("400 ms", false);
    knob.valueLabel.getCurrentTextEditor()->selectAll();
    // The text box is still open here, with its text selected, so this picture shows the entry
    // half way; nothing has been committed yet.
    saveArtefact (editor.createComponentSnapshot (editor.getLocalBounds()), "typed-value-box");
    knob.valueLabel.getCurrentTextEditor()->setText ("5000", false);
    // Commits the 5000 that replaced "400 ms", so the read-out turns into the limit's notice for
    // the last picture.
    knob.valueLabel.hideEditor (false);
    EXPECT_EQ (knob.valueLabel.getText(), "2000 ms at most");
    saveArtefact (editor.createComponentSnapshot (editor.getLocalBounds()), "typed-value-limit");
}
