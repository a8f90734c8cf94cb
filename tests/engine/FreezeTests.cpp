// Freeze: a captured moment sustained in place of the input to the delays, at
// its own level, steady, at its own pitch; recaptured at onsets or on the beat,
// and faded in and out. Measured on the wet output (mix 100, every band at a
// short delay, no feedback) at every FFT size and two sample rates.
#include "EngineHarness.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <functional>

using namespace forkline;
using namespace forkline::test;

namespace
{
struct Size
{
    int fftIndex;
    double fs;
    std::string name() const
    {
        return std::to_string (fftSizeTable[(size_t) fftIndex]) + " at " + std::to_string ((int) fs) + " Hz";
    }
};

std::vector<Size> everySize()
{
    std::vector<Size> sizes;
    for (const double fs : { 44100.0, 48000.0 })
        for (int f = 0; f < numFftSizes; ++f)
            sizes.push_back ({ f, fs });
    return sizes;
}

// An open A major (A4 A5 E6 C#7): its notes lie at least five bins apart even at N = 512.
const std::vector<double> openChordHz { 440.0, 880.0, 1318.51, 2217.46 };
// Open A major then open D major (Onsets must follow the change), resolved at every size.
const std::vector<double> firstChordHz { 440.0, 880.0, 1318.51 };
const std::vector<double> secondChordHz { 587.33, 1174.66, 1760.0 };
// C4 E4 G4: at N = 512 and 1024 its notes share bins and beat.
const std::vector<double> closeChordHz { 261.63, 329.63, 392.0 };

// A parameter change at a moment of the render.
struct Change
{
    double seconds;
    juce::String id;
    float value;
};

struct Wet : EngineHarness
{
    explicit Wet (const Size& size)
    {
        channels = 1;
        set ("fftSize", (float) size.fftIndex);
        set ("mix", 100.0f);
        setAllBands (kindDelayL, 20.0f);
        setAllBands (kindDelayR, 20.0f);
        prepare (size.fs, 256);
    }

    // Renders in blocks of 64 samples, making each change at the block it falls in;
    // afterBlock (if given) sees the engine after every block, with the samples rendered so far.
    std::vector<float> run (const std::vector<float>& input, const std::vector<Change>& changes,
                            const std::function<void (int)>& afterBlock = {})
    {
        std::vector<float> out = input;
        size_t next = 0;
        constexpr int block = 64;
        for (int pos = 0; pos < (int) out.size(); pos += block)
        {
            while (next < changes.size() && changes[next].seconds * sampleRate <= pos)
            {
                set (changes[next].id, changes[next].value);
                ++next;
            }
            const int n = std::min (block, (int) out.size() - pos);
            float* p = out.data() + pos;
            engine.process (&p, 1, n, transport);
            if (transport.ppqValid && transport.playing)
                transport.ppqPosition += n / sampleRate * transport.bpm / 60.0;
            if (afterBlock)
                afterBlock (pos + n);
        }
        return out;
    }

    size_t at (double seconds) const { return (size_t) (seconds * sampleRate); }
};

double dBRange (const std::vector<double>& env, size_t from, size_t to)
{
    double lo = 1.0e30, hi = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        lo = std::min (lo, env[i]);
        hi = std::max (hi, env[i]);
    }
    return dB (hi / std::max (lo, 1.0e-12));
}

// The frequency from the upward zero crossings (interpolated) over [from, to).
double zeroCrossingHz (const std::vector<float>& x, size_t from, size_t to, double fs)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (double) (i - 1) + x[i - 1] / (double) (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * fs / (last - first) : 0.0;
}

// The amplitude of one frequency over [from, to) (a Hann-windowed correlation).
double amplitudeAt (const std::vector<float>& x, size_t from, size_t to, double hz, double fs)
{
    double re = 0.0, im = 0.0, weight = 0.0;
    const double n = (double) (to - from);
    for (size_t i = from; i < to; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (double) (i - from) / n);
        const double phase = juce::MathConstants<double>::twoPi * hz * (double) i / fs;
        re += w * x[i] * std::cos (phase);
        im += w * x[i] * std::sin (phase);
        weight += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / weight;
}

double chordAmplitude (const std::vector<float>& x, size_t from, size_t to, const std::vector<double>& hz, double fs)
{
    double sum = 0.0;
    for (const auto f : hz)
        sum += amplitudeAt (x, from, to, f, fs) * amplitudeAt (x, from, to, f, fs);
    return std::sqrt (sum);
}
} // namespace

TEST (Freeze, HeldSoundKeepsItsLevelSteadyAndInTune)
{
    // The input stops 0.4 s after Freeze is switched on: what plays from then on
    // is the capture alone. Its envelope may vary by no more than the held
    // sound's own does (measured on the sound itself, continuing) plus the
    // margin. The six-note chord's notes share bins at N = 512 and 1024, and
    // its partials beat (by 14 dB in 5 ms windows): its level must hold all the same.
    struct Source
    {
        const char* name;
        std::function<std::vector<float> (double fs, int samples)> make;
        double maxLevelErrorDb, rippleWindowMs, rippleMarginDb;
        double pitchHz; // 0: not measured
    };
    const std::vector<Source> sources {
        { "open chord", [] (double fs, int n) { return chord (n, fs, openChordHz, 0.1, 0.7); }, 1.5, 5.0, 0.5, 0.0 },
        { "sine", [] (double fs, int n) { return chord (n, fs, { 997.0 }, 0.1, 0.7); }, 1.5, 5.0, 0.5, 997.0 },
        { "white noise", [] (double, int n) { return noise (1, n, 11, 0.2f)[0]; }, 1.0, 100.0, 1.0, 0.0 },
        { "six-note", [] (double fs, int n) { return chord (n, fs, sixNoteChordHz, 0.1, 0.7); }, 1.5, 5.0, 0.5, 0.0 },
    };
    for (const auto& size : everySize())
    {
        for (const auto& source : sources)
        {
            Wet h (size);
            const auto held = source.make (size.fs, (int) (2.4 * size.fs));
            auto x = held;
            std::fill (x.begin() + (std::ptrdiff_t) h.at (1.0), x.end(), 0.0f);
            const auto y = h.run (x, { { 0.6, "freeze", 1.0f } });
            const double before = rms (y, h.at (0.3), h.at (0.58));
            const double frozen = rms (y, h.at (1.3), h.at (2.35));
            const double levelError = dB (frozen / before);
            const int window = (int) (source.rippleWindowMs * 0.001 * size.fs);
            const double ripple = dBRange (envelope (y, window), h.at (1.3), h.at (2.35));
            const double ownRipple = dBRange (envelope (held, window), h.at (1.3), h.at (2.35));
            std::printf ("%-11s %-16s level %+.3f dB, ripple %.3f dB (its own %.3f dB)", source.name, size.name().c_str(),
                         levelError, ripple, ownRipple);
            EXPECT_LT (std::abs (levelError), source.maxLevelErrorDb) << source.name << ", " << size.name();
            EXPECT_LT (ripple, ownRipple + source.rippleMarginDb) << source.name << ", " << size.name();
            if (source.pitchHz > 0.0)
            {
                const double early = zeroCrossingHz (y, h.at (1.3), h.at (1.8), size.fs) / source.pitchHz - 1.0;
                const double late = zeroCrossingHz (y, h.at (1.85), h.at (2.35), size.fs) / source.pitchHz - 1.0;
                std::printf (", pitch %+.4f %% then %+.4f %%", early * 100.0, late * 100.0);
                EXPECT_LT (std::abs (early), 0.002) << size.name();
                EXPECT_LT (std::abs (late), 0.002) << size.name();
            }
            std::printf ("\n");
            EXPECT_TRUE (h.shared.monitor.frozen.load()) << source.name << ", " << size.name();
        }
    }
}

TEST (Freeze, OnsetsRecaptureAndHoldKeeps)
{
    // Freeze on at 0.5 s (or from the start) over the first chord, a tone or
    // silence. Steady sounds (a chord, noise) give no onsets after the first
    // capture; a sound that stops is no onset to capture: its capture holds.
    // A short hit is captured whole: the frozen level is that of the frame that
    // weights the hit most (its Hann-weighted power, the squared analysis
    // window's: by Parseval the mean power a steady frozen frame plays at).
    // The captured frame lies on the hop grid, so its weight can be 0.7 dB
    // short of the best placement, and a capture's level is matched within a
    // few tenths of a dB: within 2 dB, where the last capture held (the tone,
    // 6 dB quieter) or silence would be far outside.
    enum class Input { chordChange, chordAfterSilence, quieterChordChange, steadyChord, steadyNoise, click, hit, toneStops, hitAfterStop, silenceThenChord };
    enum class Check { none, firstLeads, secondLeads, toneHeld, hitLevel, silent };
    struct Row
    {
        const char* name;
        int mode;
        Input input;
        int64_t captures;
        Check check;
        double freezeAt = 0.5, seconds = 2.6;
        int smallestFftIndex = 0;
    };
    const std::vector<Row> rows {
        { "Hold, chord change", freezeHold, Input::chordChange, 1, Check::firstLeads },
        { "Onsets, chord change", freezeOnsets, Input::chordChange, 2, Check::secondLeads },
        { "Onsets, chord after silence", freezeOnsets, Input::chordAfterSilence, 2, Check::secondLeads },
        // At N = 512 the second chord's notes lie 1.6 bins from the first's, in
        // their leakage: 20 dB quieter, only 48 to 61 % of their frame's power
        // is new (70 % is asked of a sound that takes a louder one's place), no
        // more than in what the first leaves as it stops.
        { "Onsets, chord change 20 dB quieter", freezeOnsets, Input::quieterChordChange, 2, Check::secondLeads, 0.5, 2.6, 1 },
        { "Onsets, steady chord", freezeOnsets, Input::steadyChord, 1, Check::none },
        { "Onsets, steady noise", freezeOnsets, Input::steadyNoise, 1, Check::none },
        { "Onsets, click after silence", freezeOnsets, Input::click, 2, Check::hitLevel, 0.5, 3.6 },
        { "Onsets, drum-like hit after silence", freezeOnsets, Input::hit, 2, Check::hitLevel, 0.5, 3.6 },
        { "Onsets, tone that stops", freezeOnsets, Input::toneStops, 1, Check::toneHeld, 0.5, 3.6 },
        { "Onsets, hit after the tone stops", freezeOnsets, Input::hitAfterStop, 2, Check::hitLevel, 0.5, 3.6 },
        { "Hold from the start, over silence", freezeHold, Input::silenceThenChord, 1, Check::silent, 0.0, 2.6 },
        // The first frame captured and the one before it hold nothing from before the input.
        { "Hold from the start, tone that stops", freezeHold, Input::toneStops, 1, Check::toneHeld, 0.0, 3.6 },
    };
    constexpr double changeAt = 1.2, hitAt = 1.2, toneStopsAt = 1.0, hitAfterStopAt = 2.0;
    // A drum-like hit: white noise with a 5 ms linear attack and a 150 ms exponential decay.
    const auto addHit = [] (std::vector<float>& x, size_t at, double fs)
    {
        const auto burst = noise (1, (int) fs, 21, 0.8f)[0];
        for (size_t i = 0; i < burst.size() && at + i < x.size(); ++i)
        {
            const double t = (double) i / fs;
            x[at + i] += (float) (burst[i] * (t < 0.005 ? t / 0.005 : std::exp (-(t - 0.005) / 0.15)));
        }
    };
    // The Hann-weighted mean power of the frame of N samples that weights [from, to) most, over frames starting every 4 samples.
    const auto bestFramePower = [] (const std::vector<float>& x, size_t from, size_t to, int n)
    {
        double best = 0.0;
        for (size_t start = from >= (size_t) n ? from - (size_t) n : 0; start < to && start + (size_t) n <= x.size(); start += 4)
        {
            double sum = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double w = std::sin (juce::MathConstants<double>::pi * i / n);
                sum += w * w * x[start + (size_t) i] * x[start + (size_t) i];
            }
            best = std::max (best, sum / (0.5 * n));
        }
        return best;
    };
    for (const auto& size : everySize())
    {
        for (const auto& row : rows)
        {
            if (size.fftIndex < row.smallestFftIndex)
                continue;
            Wet h (size);
            h.set ("freezeMode", (float) row.mode);
            const int total = (int) (row.seconds * size.fs);
            const int N = fftSizeTable[(size_t) size.fftIndex];
            std::vector<float> x ((size_t) total, 0.0f);
            size_t hitFrom = 0; // where the hit to be held starts
            switch (row.input)
            {
                case Input::chordChange:
                case Input::chordAfterSilence:
                case Input::quieterChordChange:
                {
                    // Quieter, the second chord's start is as much an ending as an onset.
                    x = chord (total, size.fs, firstChordHz, row.input == Input::chordAfterSilence ? 0.0 : 0.1, 0.7);
                    const auto second = chord (total, size.fs, secondChordHz, row.input == Input::quieterChordChange ? 0.01 : 0.1, 0.3);
                    std::copy (second.begin() + (std::ptrdiff_t) h.at (changeAt), second.end(), x.begin() + (std::ptrdiff_t) h.at (changeAt));
                    break;
                }
                case Input::steadyChord: x = chord (total, size.fs, closeChordHz, 0.1, 0.7); break;
                case Input::steadyNoise: x = noise (1, total, 5, 0.2f)[0]; break;
                case Input::click:
                    hitFrom = h.at (hitAt);
                    x[hitFrom] = 0.5f;
                    break;
                case Input::hit:
                    hitFrom = h.at (hitAt);
                    addHit (x, hitFrom, size.fs);
                    break;
                case Input::toneStops:
                case Input::hitAfterStop:
                    // A 440 Hz sine at -10 dBFS, ending abruptly.
                    x = chord (total, size.fs, { 440.0 }, std::pow (10.0, -0.5), 0.0);
                    std::fill (x.begin() + (std::ptrdiff_t) h.at (toneStopsAt), x.end(), 0.0f);
                    if (row.input == Input::hitAfterStop)
                    {
                        hitFrom = h.at (hitAfterStopAt);
                        addHit (x, hitFrom, size.fs);
                    }
                    break;
                case Input::silenceThenChord:
                {
                    const auto later = chord (total, size.fs, openChordHz, 0.1, 0.7);
                    std::copy (later.begin() + (std::ptrdiff_t) h.at (0.4), later.end(), x.begin() + (std::ptrdiff_t) h.at (0.4));
                    break;
                }
            }
            const auto y = h.run (x, { { row.freezeAt, "freeze", 1.0f } });
            const auto view = h.view().freeze;
            const auto case_ = std::string (row.name) + ", " + size.name();
            EXPECT_EQ (view.captures, row.captures) << case_ << " (onsets " << view.onsets << ")";
            // The last 0.6 s: from 0.8 s after the chord change, 1 s after a hit, 2 s after the tone's end.
            const size_t from = (size_t) total - h.at (0.6), to = (size_t) total;
            switch (row.check)
            {
                case Check::none: break;
                case Check::firstLeads:
                case Check::secondLeads:
                {
                    const double first = chordAmplitude (y, from, to, firstChordHz, size.fs);
                    const double second = chordAmplitude (y, from, to, secondChordHz, size.fs);
                    const double lead = dB (row.check == Check::secondLeads ? second / std::max (first, 1.0e-9) : first / second);
                    std::printf ("%-36s %-16s the chord frozen leads by %.1f dB\n", row.name, size.name().c_str(), lead);
                    EXPECT_GT (lead, 20.0) << case_;
                    break;
                }
                case Check::toneHeld:
                {
                    // Against the input's level: mix 100 plays it at its own.
                    const double error = dB (rms (y, from, to) / rms (x, h.at (0.3), h.at (0.95)));
                    const double pitch = zeroCrossingHz (y, from, to, size.fs) / 440.0 - 1.0;
                    std::printf ("%-36s %-16s held %+.2f dB from the tone's level, pitch %+.3f %%\n", row.name, size.name().c_str(), error,
                                 pitch * 100.0);
                    EXPECT_LT (std::abs (error), 1.5) << case_;
                    EXPECT_LT (std::abs (pitch), 0.002) << case_;
                    break;
                }
                case Check::hitLevel:
                {
                    const double framePower = bestFramePower (x, hitFrom, hitFrom + h.at (0.3), N);
                    const double error = dB (rms (y, from, to) / std::sqrt (framePower));
                    std::printf ("%-36s %-16s held %+.2f dB from the hit's frame power\n", row.name, size.name().c_str(), error);
                    EXPECT_LT (std::abs (error), 2.0) << case_;
                    break;
                }
                case Check::silent:
                {
                    const float loudest = *std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
                    EXPECT_LT (std::abs (loudest), 1.0e-9f) << case_ << ": silence is held, and nothing fades out";
                    break;
                }
            }
        }
    }
}

TEST (Freeze, FadesKeepTheLevelAndReleaseOverTheFade)
{
    // Freeze on at 0.6 s. "into silence": the input stops at
    // 1.0 s and Freeze goes off at 1.6 s, so the output falls away over the
    // fade, never faster than the fade allows. Otherwise the open chord plays on and
    // the level must hold through the fade: frozen and live are the same chord.
    struct Row
    {
        const char* name;
        float fadeMs;
        bool intoSilence;
        double changeAt; // the fade being measured starts here
        bool overNoise = false;
    };
    const std::vector<Row> rows {
        { "off into silence, 50 ms", 50.0f, true, 1.6 },
        { "off into silence, 300 ms", 300.0f, true, 1.6 },
        { "on over the chord, 300 ms", 300.0f, false, 0.6 },
        { "off over the chord, 300 ms", 300.0f, false, 1.6 },
        { "on over noise, 300 ms", 300.0f, false, 0.6, true },
        { "off over noise, 300 ms", 300.0f, false, 1.6, true },
    };
    for (const auto& size : everySize())
    {
        for (const auto& row : rows)
        {
            Wet h (size);
            h.set ("freezeFade", row.fadeMs);
            // Into silence a sine, whose envelope is flat: the chord's own wobbles by 1.2 dB in 5 ms.
            auto x = row.overNoise ? noise (1, (int) (2.6 * size.fs), 4, 0.2f)[0]
                                   : chord ((int) (2.6 * size.fs), size.fs, row.intoSilence ? std::vector<double> { 997.0 } : openChordHz, 0.1, 0.7);
            if (row.intoSilence)
                std::fill (x.begin() + (std::ptrdiff_t) h.at (1.0), x.end(), 0.0f);
            bool frozenWhileFading = false;
            const auto y = h.run (x, { { 0.6, "freeze", 1.0f }, { 1.6, "freeze", 0.0f } }, [&] (int pos) {
                if (pos > (int) h.at (1.62) && pos < (int) h.at (1.6 + row.fadeMs * 0.0005))
                    frozenWhileFading = frozenWhileFading || h.shared.monitor.frozen.load();
            });
            const int N = fftSizeTable[(size_t) size.fftIndex];
            const double fade = std::max ((double) row.fadeMs * 0.001, N / overlap / size.fs);
            const auto env = envelope (y, (int) ((row.overNoise ? 0.05 : 0.005) * size.fs));
            const double level = rms (y, h.at (row.changeAt - 0.3), h.at (row.changeAt - 0.02));
            const auto case_ = std::string (row.name) + ", " + size.name();
            EXPECT_TRUE (frozenWhileFading) << case_ << ": the monitor shows the fade as frozen";
            EXPECT_FALSE (h.shared.monitor.frozen.load()) << case_ << ": and not once faded out";
            const size_t from = h.at (row.changeAt), to = h.at (row.changeAt + fade) + (size_t) N + h.at (0.05);
            if (! row.intoSilence)
            {
                // Between the levels before and after the fade.
                const double after = rms (y, to, to + h.at (0.3));
                const double lowest = *std::min_element (env.begin() + (std::ptrdiff_t) from, env.begin() + (std::ptrdiff_t) to);
                const double highest = *std::max_element (env.begin() + (std::ptrdiff_t) from, env.begin() + (std::ptrdiff_t) to);
                const double dip = dB (lowest / std::min (level, after)), bump = dB (highest / std::max (level, after));
                std::printf ("%-27s %-16s from %+.2f dB: dips %.2f dB, rises %.2f dB past the levels at either end\n", row.name,
                             size.name().c_str(), dB (after / level), dip, bump);
                EXPECT_GT (dip, -1.5) << case_;
                EXPECT_LT (bump, 1.0) << case_;
                continue;
            }
            // The steepest fall in 1 ms, as a share of the level: a fade of length T
            // falls as a cosine, by at most pi / 2T of it a second, its frames' steps
            // smoothed by the overlap-add.
            double steepest = 0.0;
            const size_t ms = h.at (0.001);
            for (size_t i = from; i + ms < to; ++i)
                steepest = std::max (steepest, (env[i] - env[i + ms]) / level);
            const double allowed = 2.2 * 0.001 / fade;
            const double left = dB (rms (y, to, to + h.at (0.05)) / level);
            std::printf ("%-27s %-16s steepest fall %.4f of the level per ms (allowed %.4f), %.1f dB left after the fade\n",
                         row.name, size.name().c_str(), steepest, allowed, left);
            EXPECT_LT (steepest, allowed) << case_;
            EXPECT_LT (left, -60.0) << case_;
            EXPECT_LT (dB (*std::max_element (env.begin() + (std::ptrdiff_t) from, env.begin() + (std::ptrdiff_t) to) / level), 0.5)
                << case_ << ": no bump as it fades";
        }
    }
}

TEST (Freeze, TempoRecapturesOnItsDivision)
{
    // 120 bpm; Freeze on at 0.1 s over noise. With the host playing, every
    // capture after the first lands on a boundary of the division (within
    // the frame it falls in); without one, the captures are a division apart.
    struct Row
    {
        const char* name;
        int division;
        double beats;
        bool hostPlaying;
        float fadeMs;
    };
    const std::vector<Row> rows {
        { "1/4, host playing", 7, 1.0, true, 50.0f },
        { "1/8, host playing, fade longer than the division", 4, 0.5, true, 1000.0f },
        { "1/4, no host", 7, 1.0, false, 50.0f },
    };
    for (const auto& size : everySize())
    {
        for (const auto& row : rows)
        {
            Wet h (size);
            h.transport = { 120.0, 0.0, true, row.hostPlaying };
            h.set ("freezeMode", (float) freezeTempo);
            h.set ("freezeDiv", (float) row.division);
            h.set ("freezeFade", row.fadeMs);
            std::vector<double> times;
            int64_t seen = 0;
            const auto x = noise (1, (int) (3.0 * size.fs), 9, 0.2f)[0];
            h.run (x, { { 0.1, "freeze", 1.0f } }, [&] (int pos) {
                if (const auto c = h.view().freeze.captures; c != seen)
                {
                    seen = c;
                    times.push_back (pos / size.fs);
                }
            });
            const double period = row.beats * 0.5;
            const double frame = fftSizeTable[(size_t) size.fftIndex] / overlap / size.fs + 64.0 / size.fs;
            const auto case_ = std::string (row.name) + ", " + size.name();
            ASSERT_EQ (times.size(), (size_t) std::floor ((3.0 - 0.1) / period) + 1) << case_;
            // Without a host the beat counts from the switch, whose capture waits a frame for the frame before it.
            for (size_t i = row.hostPlaying ? 1 : 2; i < times.size(); ++i)
            {
                const double since = row.hostPlaying ? times[i] - period * std::floor (times[i] / period) : times[i] - times[i - 1] - period;
                EXPECT_LE (std::abs (since), frame) << case_ << ", capture " << i << " at " << times[i] << " s";
            }
        }
    }
}

TEST (Freeze, SizeChangeAndResetLeaveNoStaleCapture)
{
    // Frozen over the open chord; at 1.4 s the FFT size changes or the engine is
    // reset. Nothing may come out louder than the frozen sound was; where the
    // chord plays on, the new capture fades in at its level.
    struct Row
    {
        const char* name;
        bool reset;
        bool chordPlaysOn;
    };
    const std::vector<Row> rows {
        { "size change, chord plays on", false, true },
        { "size change, input silent", false, false },
        { "reset, chord plays on", true, true },
        { "reset, input silent", true, false },
    };
    for (const auto& size : everySize())
    {
        for (const auto& row : rows)
        {
            Wet h (size);
            auto x = chord ((int) (2.8 * size.fs), size.fs, openChordHz, 0.1, 0.7);
            if (! row.chordPlaysOn)
                std::fill (x.begin() + (std::ptrdiff_t) h.at (1.0), x.end(), 0.0f);
            std::vector<Change> changes { { 0.6, "freeze", 1.0f } };
            if (! row.reset)
                changes.push_back ({ 1.4, "fftSize", (float) ((size.fftIndex + 2) % numFftSizes) });
            bool done = false;
            const auto y = h.run (x, changes, [&] (int pos) {
                if (row.reset && ! done && pos >= (int) h.at (1.4))
                {
                    h.engine.reset();
                    done = true;
                }
            });
            const double level = rms (y, h.at (1.1), h.at (1.38));
            const auto env = envelope (y, (int) (0.005 * size.fs));
            const double loudest = *std::max_element (env.begin() + (std::ptrdiff_t) h.at (1.38), env.end());
            const double levelBefore = *std::max_element (env.begin() + (std::ptrdiff_t) h.at (1.1), env.begin() + (std::ptrdiff_t) h.at (1.38));
            const auto case_ = std::string (row.name) + ", " + size.name();
            // The chord's own envelope rises by a few tenths of a dB over seconds (its notes are not harmonics).
            EXPECT_LT (dB (loudest / levelBefore), 1.0) << case_;
            const double after = rms (y, h.at (1.75), h.at (2.75));
            if (row.chordPlaysOn)
                EXPECT_LT (std::abs (dB (after / level)), 1.5) << case_;
            else
                EXPECT_LT (dB (after / level), -100.0) << case_ << ": the silence is what is captured";
            EXPECT_TRUE (h.shared.monitor.frozen.load()) << case_;
        }
    }
}

TEST (Freeze, StereoFreezesEachSideWithItsOwnSound)
{
    // The open chord on the left, a sine on the right; the input stops 0.4 s
    // after Freeze is switched on. Each side holds its own sound at its level.
    for (const auto& size : everySize())
    {
        EngineHarness h;
        h.set ("fftSize", (float) size.fftIndex);
        h.set ("mix", 100.0f);
        h.setAllBands (kindDelayL, 20.0f);
        h.setAllBands (kindDelayR, 20.0f);
        h.prepare (size.fs, 512);
        const auto at = [&size] (double seconds) { return (size_t) (seconds * size.fs); };
        const int n = (int) (0.6 * size.fs);
        Signal first { chord (n, size.fs, openChordHz, 0.1, 0.7), chord (n, size.fs, { 997.0 }, 0.1, 0.0) };
        const auto before = h.render (first);
        h.set ("freeze", 1.0f);
        // The same notes carry on where the first part stopped, until 1.0 s.
        auto second = makeSignal (2, 3 * n);
        for (int c = 0; c < 2; ++c)
        {
            const auto whole = chord (4 * n, size.fs, c == 0 ? openChordHz : std::vector<double> { 997.0 }, 0.1, c == 0 ? 0.7 : 0.0);
            std::copy (whole.begin() + n, whole.begin() + (std::ptrdiff_t) at (1.0), second[(size_t) c].begin());
        }
        const auto after = h.render (second);
        for (int c = 0; c < 2; ++c)
        {
            const double levelError = dB (rms (after[(size_t) c], at (0.7), at (1.7)) / rms (before[(size_t) c], at (0.3), at (0.58)));
            EXPECT_LT (std::abs (levelError), 1.5) << (c == 0 ? "left, " : "right, ") << size.name();
        }
        const double pitch = zeroCrossingHz (after[1], at (0.7), at (1.7), size.fs);
        EXPECT_NEAR (pitch, 997.0, 997.0 * 0.002) << size.name();
        EXPECT_LT (amplitudeAt (after[0], at (0.7), at (1.7), 997.0, size.fs), 1.0e-4) << size.name() << ": the sine stays on its side";
    }
}

// A frozen sound keeps entering the delays after the input stops, so the tail
// a host is told is endless while Freeze is on and while its sound fades out;
// once it has faded, the echoes' own tail is back.
TEST (Freeze, TailIsEndlessWhileTheFrozenSoundPlays)
{
    EngineHarness h;
    h.set ("freezeFade", 50.0f);
    h.prepare (48000.0, 512);
    h.render (sine (1, 48000, 440.0, 48000.0, 0.3f));
    const double echoes = h.engine.getTailLengthSeconds();
    ASSERT_TRUE (std::isfinite (echoes));

    h.set ("freeze", 1.0f);
    h.render (sine (1, 24000, 440.0, 48000.0, 0.3f));
    EXPECT_TRUE (std::isinf (h.engine.getTailLengthSeconds())) << "frozen";
    EXPECT_DOUBLE_EQ (h.engine.getEchoTailLengthSeconds(), echoes);

    h.set ("freeze", 0.0f);
    h.render (makeSignal (1, 512));
    EXPECT_TRUE (std::isinf (h.engine.getTailLengthSeconds())) << "fading out";
    h.render (makeSignal (1, 24000));
    EXPECT_DOUBLE_EQ (h.engine.getTailLengthSeconds(), echoes) << "faded out";
}
