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
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) (i - from) / n);
        const double phase = 2.0 * M_PI * hz * (double) i / fs;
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
    // sound's own does (measured on the sound itself, continuing) plus the margin.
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
        { "white noise", [] (double, int n) { return noise (1, n, 11, 0.2f)[0]; }, 2.5, 100.0, 1.0, 0.0 },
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
    // Freeze on at 0.5 s over the first chord; the second chord from 1.2 s.
    // Steady sounds (a chord, noise) give no onsets after the first capture.
    struct Row
    {
        const char* name;
        int mode;
        bool changeChord, noiseOnly;
        bool followsSecond;
        int64_t captures;
    };
    const std::vector<Row> rows {
        { "Hold, chord change", freezeHold, true, false, false, 1 },
        { "Onsets, chord change", freezeOnsets, true, false, true, 2 },
        { "Onsets, steady chord", freezeOnsets, false, false, false, 1 },
        { "Onsets, steady noise", freezeOnsets, false, true, false, 1 },
    };
    for (const auto& size : everySize())
    {
        for (const auto& row : rows)
        {
            Wet h (size);
            h.set ("freezeMode", (float) row.mode);
            const int total = (int) (2.6 * size.fs);
            std::vector<float> x;
            if (row.noiseOnly)
            {
                x = noise (1, total, 5, 0.2f)[0];
            }
            else
            {
                x = chord (total, size.fs, row.changeChord ? firstChordHz : closeChordHz, 0.1, 0.7);
                if (row.changeChord)
                {
                    const auto second = chord (total, size.fs, secondChordHz, 0.1, 0.3);
                    std::copy (second.begin() + (std::ptrdiff_t) h.at (1.2), second.end(), x.begin() + (std::ptrdiff_t) h.at (1.2));
                }
            }
            const auto y = h.run (x, { { 0.5, "freeze", 1.0f } });
            const auto view = h.view().freeze;
            EXPECT_EQ (view.captures, row.captures) << row.name << ", " << size.name() << " (onsets " << view.onsets << ")";
            if (! row.changeChord)
                continue;
            const double first = chordAmplitude (y, h.at (2.0), h.at (2.6), firstChordHz, size.fs);
            const double second = chordAmplitude (y, h.at (2.0), h.at (2.6), secondChordHz, size.fs);
            const double lead = dB (row.followsSecond ? second / first : first / second);
            std::printf ("%-22s %-16s the chord frozen leads by %.1f dB\n", row.name, size.name().c_str(), lead);
            EXPECT_GT (lead, 20.0) << row.name << ", " << size.name();
        }
    }
}
