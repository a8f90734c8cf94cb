// The factory presets and the programs: the table reads, choosing a program
// sets everything, and the saved state keeps which one was chosen.
#include "ProcessorHarness.h"
#include "engine/ParameterText.h"
#include "processor/FactoryPresets.h"
#include <gtest/gtest.h>
#include <cmath>

using namespace forkline;
using namespace forkline::test;

namespace
{
// Checks that the text of each factory preset reads into a full set of values, and that choosing,
// editing, saving and loading programs leaves the processor with exactly those values. Program 0
// is Default and program n is preset n - 1, so the code adds or subtracts one whenever it crosses
// between the two. The usual path is to scramble() a processor or start it on another program, act
// on it, then compare it through firstDifference() with the values from valuesOf().
// ProgramValues::values has no IDs of its own: it runs in the order of parameterTable(), and each
// lookup relies on that shared index.
presets::ProgramValues valuesOf (int program)
{
    presets::ProgramValues v;
    if (program == 0)
        return presets::defaultValues();
    EXPECT_EQ (presets::read (presets::get (program - 1), v), "");
    return v;
}

// Every parameter and shape of the processor against a program's values; the
// first difference, or an empty string.
juce::String firstDifference (ForklineAudioProcessor& p, const presets::ProgramValues& expected)
{
    const auto& table = parameterTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        const float actual = p.parameters.getRawParameterValue (table[i].id)->load();
        // Values have been through a normalised float and back, so the tolerance is relative above
        // 1 and fixed below: 20 Hz at 20000 Hz, 0.001 at 0.5 or at 0.
        if (std::abs (actual - expected.values[i]) > 1.0e-3f * std::max (1.0f, std::abs (expected.values[i])))
            return table[i].id + " is " + juce::String (actual) + ", not " + juce::String (expected.values[i]);
    }
    for (int t = 0; t < numLfos; ++t)
    {
        const auto& shape = p.getSharedState().controls.lfoShapes[(size_t) t];
        // Compared apart from the points, because a drawn shape may have the very points of the
        // undrawn sine and still be a different state.
        if (shape.drawn.load() != expected.drawn[(size_t) t])
            return juce::String (lfoIds[(size_t) t]) + " drawn flag";
        // Points lie within -1 to 1, so a fixed tolerance will do. It is well below the 0.01 by
        // which a test further down moves a single point.
        for (int k = 0; k < LfoShape::numPoints; ++k)
            if (std::abs (shape.points[(size_t) k].load() - expected.shapes[(size_t) t][(size_t) k]) > 1.0e-4f)
                return juce::String (lfoIds[(size_t) t]) + " point " + juce::String (k);
    }
    return {};
}

// Moves the processor away from every program: parameters not named by a
// preset must go back to their defaults when one is chosen.
void scramble (ForklineAudioProcessor& p)
{
    for (const auto& [id, value] : std::vector<std::pair<juce::String, float>> {
             { "mix", 13.0f }, { "band3_delayL", 777.0f }, { "band9_feedback", 91.0f }, { "fftSize", 0.0f }, { "syncR", 1.0f }, { "lfoHighCut_amount", -40.0f } })
    {
        auto* param = p.parameters.getParameter (id);
        // setValueNotifyingHost() takes a normalised value: 13 on the 0 to 100 mix goes in as
        // 0.13.
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
    std::array<float, LfoShape::numPoints> flat {};
    // A constant line matches none of the stock shapes, and the drawn flag is set as well, so a
    // program that uses the plain sine has both the points and the flag to restore.
    flat.fill (0.25f);
    for (int t = 0; t < numLfos; ++t)
    {
        p.setShape (t, flat.data(), true);
        p.setShapeDrawn (t, true);
    }
}

juce::MemoryBlock save (ForklineAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}
} // namespace

TEST (FactoryPresets, EveryPresetReadsAndIsNamedOnce)
{
    ASSERT_GE (presets::count(), 16);
    for (int i = 0; i < presets::count(); ++i)
    {
        const auto& preset = presets::get (i);
        presets::ProgramValues v;
        // read() returns an error text, and an empty one means that the whole preset was read.
        EXPECT_EQ (presets::read (preset, v), "") << preset.name;
        EXPECT_TRUE (preset.name.isNotEmpty() && preset.name.length() <= 20) << "name " << preset.name;
        // The LV2 bundle's manifest carries the names as written, in quotes.
        EXPECT_FALSE (preset.name.containsAnyOf ("\"\\")) << preset.name;
        EXPECT_TRUE (preset.description.isNotEmpty() && ! preset.description.containsAnyOf ("\r\n")) << preset.name;
        // Looks each name up again. If two names differed only in case, the lookup would give the
        // same index for both and one of them would fail here.
        EXPECT_EQ (presets::indexOf (preset.name), i) << preset.name << " (names must differ, whatever their case)";
        // A saved state refers to its program by name, and "Default" there means program 0, so a
        // preset of that name could not be told apart from it.
        EXPECT_NE (preset.name.toLowerCase(), "default") << "program 0 has this name";
    }
}

// A preset chosen with Freeze on in Hold would hold the moment it was chosen,
// silence more often than not: a factory preset that freezes captures what is
// played (Onsets or Tempo).
TEST (FactoryPresets, AFreezingPresetCapturesWhatIsPlayed)
{
    const auto& table = parameterTable();
    // A misspelt ID fails the test through ADD_FAILURE(); the 0 returned after that only lets the
    // loop carry on, as if Freeze were off.
    const auto valueOf = [&] (const presets::ProgramValues& v, const juce::String& id) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].id == id)
                return v.values[i];
        ADD_FAILURE() << "no parameter " << id;
        return 0.0f;
    };
    int freezing = 0;
    for (int i = 0; i < presets::count(); ++i)
    {
        presets::ProgramValues v;
        ASSERT_EQ (presets::read (presets::get (i), v), "") << presets::get (i).name;
        if (valueOf (v, ids::freeze) < 0.5f)
            continue;
        ++freezing;
        EXPECT_NE ((int) valueOf (v, ids::freezeMode), (int) freezeHold) << presets::get (i).name << " freezes in Hold";
    }
    // Without this the test would pass with nothing checked if the last freezing preset were
    // removed from the table.
    EXPECT_GT (freezing, 0) << "no factory preset freezes, so none was checked";
}

// What the preset text means, and every kind of typo it refuses.
TEST (FactoryPresets, TextIsReadWithTheParameterTable)
{
    struct Row
    {
        const char* name;
        presets::FactoryPreset preset;
        juce::String error; // a part of the expected error; empty when it reads
        juce::String id;    // then this parameter
        float value;        // has this value
    };
    // The third field of a preset holds ID=VALUE pairs parted by spaces, the fourth LFO=SHAPE.
    // Choices are written by name and stored by index: "1024" is the second FFT size and gives 1,
    // "1/8D" gives 7. "bands=3" is refused because the names are 10, 4 and 2, and a feedback of 99
    // because its range ends at 95.
    const std::vector<Row> rows {
        { "a number", { "x", "", "band3_delayL=250", {} }, "", "band3_delayL", 250.0f },
        { "the all_ form reaches the last band", { "x", "", "all_feedback=35", {} }, "", "band9_feedback", 35.0f },
        { "a choice by its name", { "x", "", "band2_divR=1/8D", {} }, "", "band2_divR", 7.0f },
        { "a numeric choice by its name, not its index", { "x", "", "fftSize=1024", {} }, "", "fftSize", 1.0f },
        { "a switch", { "x", "", "syncL=on", {} }, "", "syncL", 1.0f },
        { "a later value wins", { "x", "", "mix=20 mix=30", {} }, "", "mix", 30.0f },
        { "not named keeps its default", { "x", "", "mix=20", {} }, "", "highCut", 20000.0f },
        { "unknown ID", { "x", "", "band3_delay=250", {} }, "unknown parameter ID 'band3_delay'", {}, 0.0f },
        { "bad value", { "x", "", "mix=lots", {} }, "is not a number", {}, 0.0f },
        { "out of range", { "x", "", "band0_feedback=99", {} }, "out of range", {}, 0.0f },
        { "unknown choice", { "x", "", "bands=3", {} }, "is not one of", {}, 0.0f },
        { "no value", { "x", "", "mix", {} }, "expected ID=VALUE", {}, 0.0f },
        { "unknown LFO", { "x", "", "", "lfoWobble=sine" }, "unknown LFO 'lfoWobble'", {}, 0.0f },
        { "unknown stock shape", { "x", "", "", "lfoMix=wobble" }, "unknown shape 'wobble'", {}, 0.0f },
        { "point beyond -1 to 1", { "x", "", "", "lfoMix=0,1.5" }, "shape point '1.5'", {}, 0.0f },
        { "point not a number", { "x", "", "", "lfoMix=0,,1" }, "shape point ''", {}, 0.0f },
    };
    for (const auto& row : rows)
    {
        presets::ProgramValues v;
        const auto error = presets::read (row.preset, v);
        if (row.error.isNotEmpty())
        {
            // Only a part of the message is compared, so its wording around the quoted ID or value
            // may change. The values are not looked at after an error.
            EXPECT_TRUE (error.contains (row.error)) << row.name << ": " << error;
            continue;
        }
        EXPECT_EQ (error, "") << row.name;
        const auto& table = parameterTable();
        for (size_t i = 0; i < table.size(); ++i)
        {
            if (table[i].id == row.id)
            {
                EXPECT_FLOAT_EQ (v.values[i], row.value) << row.name;
            }
        }
    }
}

TEST (FactoryPresets, ShapesAreStockOrDrawnPoints)
{
    struct Row
    {
        const char* name;
        juce::String shapes;
        int lfo;
        bool drawn;
        std::vector<std::pair<int, float>> points; // index, value
    };
    // The indices count along one cycle of 128 points, so 32, 64 and 96 are its quarter, half and
    // three quarters. The two points "0,1" are spread evenly, at 0 and 64, and joined by lines:
    // index 32 is halfway up at 0.5, and index 96 is halfway back to the first point, again 0.5.
    // Naming the sine leaves the drawn flag off; the other shapes turn it on.
    const std::vector<Row> rows {
        { "none named: the sine", "", 3, false, { { 32, 1.0f }, { 96, -1.0f } } },
        { "sine by name stays undrawn", "lfoMix=sine", 3, false, { { 32, 1.0f } } },
        { "triangle", "lfoMix=triangle", 3, true, { { 0, 0.0f }, { 32, 1.0f }, { 64, 0.0f }, { 96, -1.0f } } },
        { "square", "lfoLowCut=square", 4, true, { { 0, 1.0f }, { 63, 1.0f }, { 64, -1.0f }, { 127, -1.0f } } },
        { "ramp up", "lfoDelayL=rampUp", 0, true, { { 0, -1.0f }, { 64, 0.0f } } },
        { "points joined by lines, wrapping to the first", "lfoDelayR=0,1", 1, true, { { 0, 0.0f }, { 32, 0.5f }, { 64, 1.0f }, { 96, 0.5f } } },
    };
    for (const auto& row : rows)
    {
        presets::ProgramValues v;
        ASSERT_EQ (presets::read ({ "x", "", "", row.shapes }, v), "") << row.name;
        EXPECT_EQ (v.drawn[(size_t) row.lfo], row.drawn) << row.name;
        for (const auto& [k, value] : row.points)
            EXPECT_NEAR (v.shapes[(size_t) row.lfo][(size_t) k], value, 1.0e-6f) << row.name << " point " << k;
    }
}

TEST (FactoryPresets, NamesAreFoundAndSuggested)
{
    // Taken from the table instead of written out, so the rows still hold when the presets are
    // renamed or reordered.
    const auto first = presets::get (0).name;
    struct Row
    {
        const char* name;
        juce::String typed;
        int index;
        juce::String firstSuggestion;
    };
    // Finding and suggesting differ in strictness. indexOf() forgives case and surrounding spaces
    // but nothing else, so one dropped letter already gives -1; nearestNames() then has to put the
    // intended name first.
    const std::vector<Row> rows {
        { "exact", first, 0, first },
        { "other case and spaces around", "  " + first.toUpperCase() + " ", 0, first },
        { "one letter dropped", first.dropLastCharacters (1), -1, first },
        { "a part of the name", first.substring (2, 7), -1, first },
        { "nothing alike", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", -1, {} },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (presets::indexOf (row.typed), row.index) << row.name;
        const auto names = presets::nearestNames (row.typed);
        // Three suggestions come back by default, even when nothing typed resembles a name. For
        // that row only the number is checked, not which names they are.
        EXPECT_EQ (names.size(), 3) << row.name;
        if (row.firstSuggestion.isNotEmpty())
        {
            EXPECT_EQ (names[0], row.firstSuggestion) << row.name;
        }
    }
    EXPECT_EQ (presets::nearestNames ("x", 1).size(), 1);
}

TEST (Programs, ChoosingAProgramSetsEveryParameterAndShape)
{
    ForklineAudioProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 1 + presets::count());
    EXPECT_EQ (p.getProgramName (0), "Default");
    // Runs from the last program down to Default, with a scramble before each, so a parameter that
    // a program fails to set shows up as a leftover value.
    for (int program = p.getNumPrograms() - 1; program >= 0; --program)
    {
        const auto name = p.getProgramName (program);
        scramble (p);
        // The link is not part of ProgramValues, so firstDifference() cannot see it. It is
        // switched on here to check separately that choosing a program switches it off.
        p.setDelayLink (true);
        p.setCurrentProgram (program);
        EXPECT_EQ (p.getCurrentProgram(), program) << name;
        EXPECT_EQ (firstDifference (p, valuesOf (program)), "") << name;
        EXPECT_FALSE (p.getSharedState().controls.delayLink.load()) << name;
        EXPECT_FALSE (p.isProgramModified()) << name;
        EXPECT_TRUE (p.getProgramDescription (program).isNotEmpty()) << name;
        if (program > 0)
        {
            EXPECT_EQ (name, presets::get (program - 1).name);
        }
    }
    // The first index below and the first above the valid range: the processor stays on program 0,
    // and asking for the name gives an empty string.
    for (const int outside : { -1, p.getNumPrograms() })
    {
        p.setCurrentProgram (outside);
        EXPECT_EQ (p.getCurrentProgram(), 0) << outside;
        EXPECT_EQ (p.getProgramName (outside), "") << outside;
    }
}

// A host sees a program's values as if the user had moved every control.
TEST (Programs, ChoosingAProgramTellsTheHost)
{
    struct Counter : juce::AudioProcessorListener
    {
        int parameters = 0, programs = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++parameters; }
        // JUCE reports several kinds of change through this one callback, latency among them, so
        // only those flagged as a program change are counted.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override { programs += d.programChanged ? 1 : 0; }
    } counter;
    ForklineAudioProcessor p;
    p.addListener (&counter);
    // The name must be in the preset table: indexOf() gives -1 for an unknown one, and adding one
    // would turn that into Default.
    p.setCurrentProgram (presets::indexOf ("Glass Shimmer") + 1);
    p.removeListener (&counter);
    // Just a lower bound, since the number of callbacks depends on how the program's values are
    // written. The program change itself must be announced exactly once.
    EXPECT_GT (counter.parameters, 0);
    EXPECT_EQ (counter.programs, 1);
}

TEST (Programs, AnyChangeAfterChoosingMarksTheProgramModified)
{
    struct Row
    {
        const char* name;
        std::function<void (ForklineAudioProcessor&)> edit;
        bool modified;
    };
    const std::vector<Row> rows {
        { "nothing", [] (ForklineAudioProcessor&) {}, false },
        { "a parameter", [] (ForklineAudioProcessor& p) { p.parameters.getParameter ("band5_delayR")->setValueNotifyingHost (0.9f); }, true },
        { "a switch", [] (ForklineAudioProcessor& p) { p.parameters.getParameter ("syncL")->setValueNotifyingHost (1.0f); }, true },
        { "a drawn shape", [] (ForklineAudioProcessor& p) { p.setShapeDrawn (2, true); }, true },
        { "one shape point",
          [] (ForklineAudioProcessor& p)
          {
              std::array<float, LfoShape::numPoints> points {};
              p.copyShape (4, points.data());
              // Starts from the program's own shape, so a single point differs, and only by 0.01.
              // Whatever tolerance isProgramModified() allows has to be smaller than that.
              points[17] += 0.01f;
              p.setShape (4, points.data(), true);
          },
          true },
        { "the link", [] (ForklineAudioProcessor& p) { p.setDelayLink (true); }, false },
    };
    // Each edit must really change something in both programs. LFO 2 has to be undrawn and Sync L
    // off in "Tape Drift" as in Default, or the rows that switch them on would leave the program
    // as it was.
    for (const int program : { 0, presets::indexOf ("Tape Drift") + 1 })
        for (const auto& row : rows)
        {
            ForklineAudioProcessor p;
            p.setCurrentProgram (program);
            row.edit (p);
            EXPECT_EQ (p.isProgramModified(), row.modified) << program << ": " << row.name;
            // The same index is chosen again on purpose. setCurrentProgram() must apply the values
            // even when the program is already the current one, or the edit would survive.
            p.setCurrentProgram (program);
            EXPECT_FALSE (p.isProgramModified()) << program << ": " << row.name << ", chosen again";
        }
}

// The chosen program and its changes survive a save and load; the values
// come back as saved, not as the program has them.
TEST (Programs, StateKeepsTheChosenProgramAndItsChanges)
{
    struct Row
    {
        const char* name;
        juce::String preset; // empty: Default
        float mix;           // < 0: left as the program has it
    };
    const std::vector<Row> rows {
        { "Default untouched", {}, -1.0f },
        { "Default changed", {}, 12.0f },
        { "a preset untouched", "Endless Wash", -1.0f },
        { "a preset changed", "Endless Wash", 12.0f },
        { "a preset with shapes changed", "Warble Storm", 66.6f },
    };
    for (const auto& row : rows)
    {
        ForklineAudioProcessor a;
        const int program = row.preset.isEmpty() ? 0 : presets::indexOf (row.preset) + 1;
        ASSERT_GE (program, 0) << row.name;
        a.setCurrentProgram (program);
        if (row.mix >= 0.0f)
            a.parameters.getParameter ("mix")->setValueNotifyingHost (a.parameters.getParameter ("mix")->convertTo0to1 (row.mix));
        const auto blob = save (a);

        ForklineAudioProcessor b;
        // The second processor starts on another preset, so values, shapes or a program number
        // that loading failed to replace would show.
        b.setCurrentProgram (presets::indexOf ("Scatter") + 1);
        ASSERT_TRUE (b.loadState (blob.getData(), (int) blob.getSize())) << row.name;
        EXPECT_EQ (b.getCurrentProgram(), program) << row.name;
        // A changed mix must differ from the one in its program, or the loaded state would rightly
        // count as unmodified and the row would fail.
        EXPECT_EQ (b.isProgramModified(), row.mix >= 0.0f) << row.name;
        // The expected values are the program's, with the mix replaced where the row changes it.
        // findParameter() points into parameterTable(), so subtracting the start of the table
        // gives the index of the mix in values.
        auto expected = valuesOf (program);
        if (row.mix >= 0.0f)
            expected.values[(size_t) (findParameter ("mix") - parameterTable().data())] = row.mix;
        EXPECT_EQ (firstDifference (b, expected), "") << row.name;
        // Compared byte for byte: loading must neither drop nor add anything, nor change the order
        // in which the state is written.
        EXPECT_EQ (save (b), blob) << row.name << ": saved again, the state is the same";
    }
}

// States from before presets name no program; a name this version does not
// know is kept as a change of "Default".
TEST (Programs, StatesWithoutAKnownProgramLoadTheirValuesOnDefault)
{
    struct Row
    {
        const char* name;
        const char* program; // nullptr: none
        const char* mix;
        // For the unknown program this is true although the mix of 100 equals the default: the
        // name alone marks it as changed. For the other rows it follows from the values.
        bool modified;
    };
    const std::vector<Row> rows {
        { "an older state at the defaults", nullptr, "100.0", false },
        { "an older state with a change", nullptr, "40.0", true },
        { "a program this version lacks", "Gone Preset", "100.0", true },
        { "Default by name", "Default", "100.0", false },
    };
    for (const auto& row : rows)
    {
        // Every parameter as a new processor saves it, and the row's changes.
        ForklineAudioProcessor fresh;
        // The state is edited as XML and packed again into JUCE's binary form, the one loadState()
        // takes. Building on a real save keeps the test in step with the parameter list.
        const auto bare = save (fresh);
        auto xml = juce::AudioProcessor::getXmlFromBinary (bare.getData(), (int) bare.getSize());
        ASSERT_NE (xml, nullptr);
        if (row.program != nullptr)
            xml->setAttribute ("program", row.program);
        for (auto* param : xml->getChildIterator())
            if (param->getStringAttribute ("id") == "mix")
                param->setAttribute ("value", row.mix);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

        ForklineAudioProcessor p;
        // Starts away from Default, so ending on program 0 is the work of loadState() and not
        // simply where a new processor begins.
        p.setCurrentProgram (presets::indexOf ("Quarter Echo") + 1);
        ASSERT_TRUE (p.loadState (blob.getData(), (int) blob.getSize())) << row.name;
        EXPECT_EQ (p.getCurrentProgram(), 0) << row.name;
        EXPECT_EQ (p.isProgramModified(), row.modified) << row.name;
        // The saved mix must arrive whether or not the program is known; falling back to Default
        // must not bring back Default's own values.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("mix")->load(), juce::String (row.mix).getFloatValue()) << row.name;
        // The program name must not remain as a property of the live parameter tree after loading,
        // for a known name as well as an unknown one.
        EXPECT_FALSE (p.parameters.state.hasProperty ("program")) << row.name;
    }
}
