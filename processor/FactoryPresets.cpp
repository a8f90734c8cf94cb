/*
 * Keeps the built-in presets as short text and turns that text into parameter values and LFO
 * shapes. read starts from defaultValues, overwrites the parameters named in the settings, then
 * draws the named shapes through readShape; an empty string means success, and otherwise the text
 * says what was wrong. indexOf and nearestNames look presets up by name, the second with
 * editDistance for misspelt ones. apply does not read the text itself but selects a program on the
 * processor.
 */
#include "processor/FactoryPresets.h"
#include "engine/DspMath.h"
#include "engine/ParameterText.h"
#include "processor/PluginProcessor.h"
#include <algorithm>
#include <cmath>

namespace forkline::presets
{
namespace
{
// Written as a user sets them: delays in ms (or note divisions with sync on),
// feedback and mix in %, cuts in Hz (a low cut leaves the sound below it dry,
// a high cut the sound above it).
const std::vector<FactoryPreset> table {
    { "Quarter Echo", "Every band repeats on the beat: a plain tempo echo to start from.",
      "syncL=on syncR=on all_divL=1/4 all_divR=1/4 all_feedback=35 mix=35",
      {} },
    { "Dotted Bounce", "Dotted eighths on the left, quarters on the right, bouncing across the stereo field.",
      "syncL=on syncR=on all_divL=1/8D all_divR=1/4 all_feedback=45 mix=40",
      {} },
    { "Rising Sweep", "Each octave comes back later than the one below: every hit returns as an upward sweep.",
      "band0_delayL=30 band1_delayL=60 band2_delayL=100 band3_delayL=150 band4_delayL=210 band5_delayL=280 "
      "band6_delayL=360 band7_delayL=450 band8_delayL=550 band9_delayL=650 band0_delayR=30 band1_delayR=60 "
      "band2_delayR=100 band3_delayR=150 band4_delayR=210 band5_delayR=280 band6_delayR=360 "
      "band7_delayR=450 band8_delayR=550 band9_delayR=650 all_feedback=20 mix=35",
      {} },
    { "Falling Sweep", "The highs return first and the lows last: every hit falls back down.",
      "band0_delayL=650 band1_delayL=550 band2_delayL=450 band3_delayL=360 band4_delayL=280 "
      "band5_delayL=210 band6_delayL=150 band7_delayL=100 band8_delayL=60 band9_delayL=30 band0_delayR=650 "
      "band1_delayR=550 band2_delayR=450 band3_delayR=360 band4_delayR=280 band5_delayR=210 "
      "band6_delayR=150 band7_delayR=100 band8_delayR=60 band9_delayR=30 all_feedback=20 mix=35",
      {} },
    { "Crossed Sweeps", "Rising on the left, falling on the right: the octaves cross the stereo field.",
      "band0_delayL=30 band1_delayL=60 band2_delayL=100 band3_delayL=150 band4_delayL=210 band5_delayL=280 "
      "band6_delayL=360 band7_delayL=450 band8_delayL=550 band9_delayL=650 band0_delayR=650 "
      "band1_delayR=550 band2_delayR=450 band3_delayR=360 band4_delayR=280 band5_delayR=210 "
      "band6_delayR=150 band7_delayR=100 band8_delayR=60 band9_delayR=30 all_feedback=30 mix=30",
      {} },
    { "Wide Spread", "Short, different times per band and side: a wide, even stereo image without echoes.",
      "fftSize=512 band0_delayL=12 band1_delayL=25 band2_delayL=7 band3_delayL=31 band4_delayL=18 "
      "band5_delayL=40 band6_delayL=9 band7_delayL=27 band8_delayL=15 band9_delayL=35 band0_delayR=35 "
      "band1_delayR=9 band2_delayR=28 band3_delayR=14 band4_delayR=40 band5_delayR=8 band6_delayR=30 "
      "band7_delayR=16 band8_delayR=38 band9_delayR=11 mix=35",
      {} },
    { "Endless Wash", "Long, uneven times with high feedback: a dense cloud that keeps ringing.",
      "fftSize=4096 band0_delayL=700 band1_delayL=1100 band2_delayL=450 band3_delayL=1300 band4_delayL=900 "
      "band5_delayL=600 band6_delayL=1250 band7_delayL=800 band8_delayL=1000 band9_delayL=550 "
      "band0_delayR=950 band1_delayR=500 band2_delayR=1200 band3_delayR=650 band4_delayR=1350 "
      "band5_delayR=850 band6_delayR=400 band7_delayR=1150 band8_delayR=700 band9_delayR=1050 "
      "all_feedback=75 mix=30",
      {} },
    { "Glass Shimmer", "Only the highs repeat, quickly and for long: a bright halo over a dry body.",
      "fftSize=1024 lowCut=1500 band0_delayL=150 band1_delayL=150 band2_delayL=150 band3_delayL=150 "
      "band4_delayL=150 band5_delayL=150 band6_delayL=90 band7_delayL=130 band8_delayL=170 band9_delayL=210 "
      "band0_delayR=150 band1_delayR=150 band2_delayR=150 band3_delayR=150 band4_delayR=150 "
      "band5_delayR=150 band6_delayR=110 band7_delayR=150 band8_delayR=190 band9_delayR=240 all_feedback=70 "
      "mix=20",
      {} },
    { "Clean Low End", "Dotted-eighth echoes above 200 Hz; the bass and kick stay dry and tight.",
      "lowCut=200 syncL=on syncR=on all_divL=1/8D all_divR=1/4D all_feedback=45 mix=40",
      {} },
    { "Deep Bloom", "Only the lows and low mids repeat, swelling under an untouched top.",
      "highCut=500 fftSize=4096 band0_delayL=300 band1_delayL=380 band2_delayL=460 band3_delayL=540 "
      "band4_delayL=620 band5_delayL=700 band6_delayL=700 band7_delayL=700 band8_delayL=700 "
      "band9_delayL=700 band0_delayR=340 band1_delayR=420 band2_delayR=500 band3_delayR=580 "
      "band4_delayR=660 band5_delayR=740 band6_delayR=740 band7_delayR=740 band8_delayR=740 "
      "band9_delayR=740 all_feedback=80 mix=50",
      {} },
    { "Stutter Grid", "Tiny synced repeats that differ per band: a glitchy, rhythmic smear.",
      "fftSize=512 syncL=on syncR=on band0_divL=1/32 band1_divL=1/16 band2_divL=1/64 band3_divL=1/16T "
      "band4_divL=1/32 band5_divL=1/16 band6_divL=1/64 band7_divL=1/16T band8_divL=1/32 band9_divL=1/16 "
      "band0_divR=1/16 band1_divR=1/32 band2_divR=1/16T band3_divR=1/64 band4_divR=1/16 band5_divR=1/32 "
      "band6_divR=1/16T band7_divR=1/64 band8_divR=1/16 band9_divR=1/32 all_feedback=60 mix=25",
      {} },
    { "Tape Drift", "A tape-style echo: its pitch wavers slowly, as on a worn tape, and each repeat is darker.",
      // The delay moves by +-2 ms, slowly enough for the engine to keep
      // every bin up to 4 kHz exact, so their pitch bends (at N 1024); the
      // feedback falls from the lows to the highs.
      "fftSize=1024 all_delayL=320 all_delayR=340 band0_feedback=50 band1_feedback=50 band2_feedback=50 "
      "band3_feedback=50 band4_feedback=48 band5_feedback=44 band6_feedback=36 band7_feedback=26 "
      "band8_feedback=15 band9_feedback=5 mix=40 lfoDelayL_rate=0.3 lfoDelayL_jitter=30 lfoDelayL_smooth=80 "
      "lfoDelayL_amount=0.1 lfoDelayR_rate=0.3 lfoDelayR_offset=25 lfoDelayR_jitter=30 lfoDelayR_smooth=80 "
      "lfoDelayR_amount=0.1",
      {} },
    { "Warble Storm", "Echo times leap about on fast, jittery zigzag and square LFOs: a wild, seasick scramble.",
      "all_delayL=200 all_delayR=240 all_feedback=60 mix=35 lfoDelayL_rate=7 lfoDelayL_jitter=60 "
      "lfoDelayL_amount=70 lfoDelayR_rate=5.3 lfoDelayR_jitter=60 lfoDelayR_amount=-70 lfoFeedback_rate=0.5 "
      "lfoFeedback_amount=30",
      "lfoDelayL=1,-0.3,0.6,-1,0.2,-0.6,0.8,-0.1 lfoDelayR=square" },
    { "Gated Echo", "Eighth-note echoes switched on and off in time by a square LFO on the mix.",
      "syncL=on syncR=on all_divL=1/8 all_divR=1/8 all_feedback=35 mix=60 lfoMix_sync=on lfoMix_div=1/4 "
      "lfoMix_amount=100",
      "lfoMix=square" },
    { "Cut Sweep", "A slow triangle moves the low cut up and down, so the echoes thin out and fill in.",
      "syncL=on syncR=on all_divL=1/8D all_divR=1/8D lowCut=120 all_feedback=55 mix=45 lfoLowCut_sync=on "
      "lfoLowCut_div=2/1 lfoLowCut_amount=80",
      "lfoLowCut=triangle" },
    { "Scatter", "Every band and side at a time of its own: hits break up into a spray of fragments.",
      "band0_delayL=420 band1_delayL=90 band2_delayL=760 band3_delayL=260 band4_delayL=610 band5_delayL=140 "
      "band6_delayL=880 band7_delayL=330 band8_delayL=520 band9_delayL=200 band0_delayR=180 "
      "band1_delayR=690 band2_delayR=300 band3_delayR=830 band4_delayR=70 band5_delayR=470 band6_delayR=240 "
      "band7_delayR=950 band8_delayR=380 band9_delayR=640 all_feedback=45 mix=30",
      {} },
    { "Slow Tide", "The mix and the delay breathe together on a slow, drawn swell.",
      "all_delayL=500 all_delayR=520 all_feedback=45 mix=30 lfoMix_rate=0.1 lfoMix_smooth=70 "
      "lfoMix_amount=20 lfoDelayL_rate=0.1 lfoDelayL_smooth=70 lfoDelayL_amount=3 lfoDelayR_rate=0.1 "
      "lfoDelayR_offset=10 lfoDelayR_smooth=70 lfoDelayR_amount=3",
      "lfoMix=0,0.2,0.7,1,0.6,-0.2,-0.8,-1,-0.5 lfoDelayL=rampUp lfoDelayR=rampUp" },
    { "Split Pair", "Two bands: the lows on a half-note, the highs on a dotted eighth, for a layered groove.",
      "bands=2 syncL=on syncR=on band0_divL=1/2 band0_divR=1/2 band1_divL=1/8D band1_divR=1/4T "
      "band0_feedback=40 band1_feedback=55 mix=30",
      {} },
    { "Frozen Pad", "Each beat a moment of your playing is held and crossfaded on: a soft, steady pad.",
      "fftSize=4096 freeze=on freezeMode=Tempo freezeDiv=1/4 freezeFade=400 all_delayL=400 all_delayR=600 "
      "all_feedback=40 mix=40",
      {} },
    { "Octave Shimmer", "Each repeat comes back an octave higher than the one before: a bright, rising halo.",
      "fftSize=2048 shift=12 all_delayL=250 all_delayR=330 all_feedback=60 mix=35",
      {} },
    { "Falling Spiral", "Each repeat comes back a fourth lower: the echoes spiral down into a dark rumble.",
      "fftSize=2048 shift=-5 all_delayL=180 all_delayR=240 all_feedback=70 mix=35",
      {} },
    { "Spray Cloud", "Every frequency returns at a moment of its own: each hit dissolves into a soft cloud.",
      "fftSize=2048 spray=600 all_delayL=80 all_delayR=120 all_feedback=50 mix=40",
      {} },
    { "Onset Freeze", "Each new note or hit is caught and held until the next: a buzzing stutter that follows you.",
      "fftSize=1024 freeze=on freezeMode=Onsets freezeFade=10 all_delayL=60 all_delayR=90 all_feedback=20 mix=40",
      {} },
    { "Crystal Drift", "Each bar a held moment is sprayed into grains that climb a fifth a pass: a glittering bed.",
      "fftSize=2048 freeze=on freezeMode=Tempo freezeDiv=1/1 freezeFade=300 shift=7 spray=400 all_delayL=300 "
      "all_delayR=450 all_feedback=45 mix=35",
      {} },
    { "Ducked Vocal Echo", "Quarter and dotted-quarter echoes that duck while you sing, with no added latency.",
      "zeroLatency=on syncL=on syncR=on all_divL=1/4 all_divR=1/4D lowCut=150 duck=80 duckRelease=300 "
      "all_feedback=40 mix=40",
      {} },
    { "Ping-Pong Eighths", "Eighth-note echoes that cross from side to side with every repeat.",
      "pingPong=on syncL=on syncR=on all_divL=1/8 all_divR=1/8 all_feedback=50 mix=40",
      {} },
    { "Ducked Ping Wash", "A long, sprayed wash bouncing side to side, sinking while you play and swelling after.",
      "fftSize=4096 pingPong=on duck=70 duckRelease=800 all_delayL=450 all_delayR=600 spray=150 all_feedback=70 mix=45",
      {} },
};

// Gives a named wave's height, from -1 to 1, at a phase from 0 up to but not including 1. An
// unknown name is reported through known, because the 0 returned with it is also a valid height.
float stockPoint (const juce::String& shape, double phase, bool& known)
{
    known = true;
    if (shape == "sine")
        return (float) std::sin (phase * dsp::twoPi);
    // Starts at zero and rises, in step with the sine: 0 at phase 0, 1 at 0.25, 0 at 0.5, -1 at
    // 0.75, then back up towards 0.
    if (shape == "triangle")
        return (float) (phase < 0.25 ? 4.0 * phase : phase < 0.75 ? 2.0 - 4.0 * phase : 4.0 * phase - 4.0);
    // Runs from -1 at phase 0 to just under 1, since phase 1 is already the start of the next
    // cycle.
    if (shape == "rampUp")
        return (float) (2.0 * phase - 1.0);
    if (shape == "rampDown")
        return (float) (1.0 - 2.0 * phase);
    // Phase 0.5 itself belongs to the low half, so the two halves are equally long.
    if (shape == "square")
        return phase < 0.5 ? 1.0f : -1.0f;
    known = false;
    return 0.0f;
}

// Fills one LFO cycle from either a stock name or a comma-separated list of points, and returns an
// error text or an empty string. A bad point returns before out is touched, while an unknown name
// leaves it filled with zeros.
juce::String readShape (const juce::String& text, std::array<float, LfoShape::numPoints>& out)
{
    // The comma alone decides which form it is, so a single number such as "0.5" is taken for a
    // shape name and refused. A drawn shape needs at least two points.
    if (! text.containsChar (','))
    {
        bool known = false;
        // The name is the same on every pass, so the value of known after the last one holds for
        // the whole loop. The cast makes this a floating-point division; with integers the phase
        // would stay 0.
        for (int k = 0; k < LfoShape::numPoints; ++k)
            out[(size_t) k] = stockPoint (text, k / (double) LfoShape::numPoints, known);
        return known ? juce::String() : "unknown shape " + quoted (text);
    }

    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");
    std::vector<float> points;
    for (const auto& token : tokens)
    {
        const auto v = parseNumber (token);
        // Points outside the range are refused, not clamped, so a typing slip in the table shows
        // up as an error.
        if (! v || *v < -1.0 || *v > 1.0)
            return "shape point " + quoted (token) + " is not a number from -1 to 1";
        points.push_back ((float) *v);
    }
    // The cycle wraps: the last point joins the first.
    const auto n = points.size();
    for (int k = 0; k < LfoShape::numPoints; ++k)
    {
        // Spreads the n points evenly over the cycle and interpolates between neighbours. With the
        // eight points of "Warble Storm", x is 4 halfway through and gives the fifth point, 0.2.
        // At 15/16 of the cycle x is 7.5, midway between the last point, -0.1, and the first, 1,
        // which gives 0.45.
        const double x = k * (double) n / LfoShape::numPoints;
        // x is never negative and stays below n, so cutting off the fraction gives a valid index;
        // only the neighbour after it needs the modulo.
        const auto i = (size_t) x;
        const auto frac = (float) (x - (double) i);
        out[(size_t) k] = points[i] + frac * (points[(i + 1) % n] - points[i]);
    }
    return {};
}

// Counts the fewest single-character insertions, deletions and replacements that turn a into b,
// keeping one row of the usual table instead of all of them. Case matters here, so nearestNames
// lowers both texts first.
int editDistance (const juce::String& a, const juce::String& b)
{
    std::vector<int> row ((size_t) b.length() + 1);
    // Before any character of a is used, reaching the first j characters of b takes j insertions.
    // With an empty a this row is the result, the length of b.
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = (int) j;
    for (int i = 1; i <= a.length(); ++i)
    {
        // Holds the previous row's value one column to the left, which the inner loop has already
        // overwritten by the time it is needed.
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.length(); ++j)
        {
            const int above = row[(size_t) j];
            // The three choices are dropping a character of a, inserting one of b, or pairing the
            // two, which is free when they match. For "ab" and "b" the row goes from 0 1 to 1 1 to
            // 2 1, so the distance is 1.
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row.back();
}
} // namespace

int count() { return (int) table.size(); }

// An index out of range is clamped: -1 gives the first preset and count() the last. This needs a
// table with at least one entry.
const FactoryPreset& get (int index)
{
    return table[(size_t) juce::jlimit (0, count() - 1, index)];
}

// Ignores case and outer spaces in the name asked for. Test for -1 before calling get, which would
// turn it into the first preset.
int indexOf (const juce::String& name)
{
    for (int i = 0; i < count(); ++i)
        if (table[(size_t) i].name.equalsIgnoreCase (name.trim()))
            return i;
    return -1;
}

// Suggests up to maxNames preset names, closest first, for a name that may be misspelt. There is
// no limit on the distance, so even a name unlike all of them gets suggestions.
juce::StringArray nearestNames (const juce::String& name, int maxNames)
{
    const auto wanted = name.trim().toLowerCase();
    std::vector<std::pair<int, int>> ranked; // (distance, index)
    for (int i = 0; i < count(); ++i)
    {
        const auto candidate = table[(size_t) i].name.toLowerCase();
        // A name that contains the wanted text counts as a perfect match. Otherwise "shimmer"
        // would be 6 edits away from "glass shimmer" and could lose to a short, unrelated name.
        // Blank text is kept out of this rule, as every name would contain it; it is ranked by
        // name length instead.
        const int distance = wanted.isNotEmpty() && candidate.contains (wanted) ? 0 : editDistance (wanted, candidate);
        ranked.emplace_back (distance, i);
    }
    // A stable sort keeps equal distances in table order, so "shimmer" lists "Glass Shimmer"
    // before "Octave Shimmer".
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });
    juce::StringArray names;
    // Stops at whichever runs out first; a maxNames of zero or less gives an empty list.
    for (size_t k = 0; k < ranked.size() && names.size() < maxNames; ++k)
        names.add (table[(size_t) ranked[k].second].name);
    return names;
}

void apply (int index, ForklineAudioProcessor& processor)
{
    // Program numbers are one above the table's indices, so preset 0 is program 1. An index out of
    // range does nothing, unlike in get, so a -1 from indexOf leaves the sound as it is.
    if (index >= 0 && index < count())
        processor.setCurrentProgram (index + 1);
}

ProgramValues defaultValues()
{
    ProgramValues v;
    // One value per parameter, in the order of parameterTable; read relies on the same positions
    // when it overwrites them.
    for (const auto& info : parameterTable())
        v.values.push_back (info.defaultValue);
    // LFOs that a preset does not mention keep this sine.
    for (auto& shape : v.shapes)
        for (int k = 0; k < LfoShape::numPoints; ++k)
            shape[(size_t) k] = sineShapePoint (k);
    return v;
}

// Works in two passes, parameters first and shapes second. After an error out may be partly
// filled, for instance with the parameters set but a shape missing, so use it only when the
// returned text is empty.
juce::String read (const FactoryPreset& preset, ProgramValues& out)
{
    // Starting from the defaults means nothing left in out by an earlier preset can survive.
    out = defaultValues();
    juce::StringArray assignments;
    // Spaces separate the assignments, so neither an ID nor a value in the table may contain one.
    assignments.addTokens (preset.settings, " ", "");
    assignments.removeEmptyStrings();
    std::vector<ParameterSetting> settings;
    for (const auto& a : assignments)
    {
        const auto eq = a.indexOfChar ('=');
        // Catches both a missing "=", where eq is -1, and a missing ID, where eq is 0.
        if (eq <= 0)
            return preset.name + ": expected ID=VALUE, got " + quoted (a);
        if (auto error = parseParameterAssignment (a, eq, settings); error.isNotEmpty())
            return preset.name + ": " + error;
    }
    const auto& params = parameterTable();
    // Values are written only after all assignments have parsed, so a bad one leaves the defaults
    // in out. They go in by order of appearance: if an ID comes twice, the later value stands.
    for (const auto& s : settings)
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i].id == s.id)
                out.values[i] = s.value;

    juce::StringArray shapes;
    shapes.addTokens (preset.shapes, " ", "");
    shapes.removeEmptyStrings();
    for (const auto& entry : shapes)
    {
        const auto lfo = entry.upToFirstOccurrenceOf ("=", false, false);
        // The LFO's position in lfoIds is also its index into the shapes. The lambda compares the
        // text, not the pointers, and a name not found gives the end position, which the next test
        // refuses.
        const auto t = (int) (std::find_if (lfoIds.begin(), lfoIds.end(), [&] (const char* id) { return lfo == id; }) - lfoIds.begin());
        // An entry without "=" needs its own test: for "lfoMix" alone the part before the sign is
        // the whole entry, which is a known LFO. The range test must come before t is used as an
        // index.
        if (t >= numLfos || ! entry.containsChar ('='))
            return preset.name + ": unknown LFO " + quoted (lfo);
        const auto shape = entry.fromFirstOccurrenceOf ("=", false, false);
        if (auto error = readShape (shape, out.shapes[(size_t) t]); error.isNotEmpty())
            return preset.name + ": " + error;
        // "lfoMix=square" sets the flag and "lfoMix=sine" does not. Stock waves other than the
        // sine therefore count as drawn, just like a list of points.
        out.drawn[(size_t) t] = shape != "sine";
    }
    return {};
}
} // namespace forkline::presets
