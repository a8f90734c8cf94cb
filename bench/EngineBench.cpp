// Cost of the real processor per second of stereo 48 kHz audio at every FFT
// size, next to the floor that the transforms alone set, measured in one run.
//
// Every engine iteration renders one block of one hop, so it runs exactly one
// frame; the floor does the same work's transforms (one forward and one inverse
// real FFT per channel) with FFTW3f, aligned and out of place, with plans that
// FFTW measured. The summary at the end gives CPU milliseconds per second of
// audio, the ratio engine / floor, the spread of single hops and the memory.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "engine/StftFraming.h"
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <malloc.h>
#include <time.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>

using namespace forkline;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
const char* const settingNames[] = { "default", "busy", "moving", "shift", "pingpong", "frozen", "zerolatency", "duck", "spray" };
constexpr int numSettings = (int) std::size (settingNames);

double hopsPerSecond (int fftIndex) { return sampleRate / (fftSizeTable[(size_t) fftIndex] / overlap); }

void setParameter (ForklineAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The busy setting: every LFO at half amount, 50 % feedback on every band, the
// delays linked and one band soloed, so the tables are rebuilt every frame.
// The moving setting: a gentle chorus, every band's delays at 300 ms swept by
// +-10 ms at 0.5 Hz, with 50 % feedback. The shift and pingpong settings: the
// moving one with Shift at +5 semitones, or with Ping-Pong on.
// The frozen setting: the default one with Freeze on, recapturing at onsets
// (the flux is measured every frame; the noise has no onsets).
// The zerolatency and duck settings: the default with Zero Latency on, or with Duck at 100 %.
// The spray setting: the defaults with Spray at 400 ms, still.
void applySetting (ForklineAudioProcessor& p, int setting)
{
    const std::string name = settingNames[setting];
    if (name == "default")
        return;
    if (name == "spray")
    {
        setParameter (p, ids::spray, 400.0f);
        return;
    }
    if (name == "frozen")
    {
        setParameter (p, ids::freeze, 1.0f);
        setParameter (p, ids::freezeMode, (float) freezeOnsets);
        return;
    }
    if (name == "zerolatency" || name == "duck")
    {
        setParameter (p, name == "zerolatency" ? ids::zeroLatency : ids::duck, name == "zerolatency" ? 1.0f : 100.0f);
        return;
    }
    if (name == "moving" || name == "shift" || name == "pingpong")
    {
        if (name == "shift")
            setParameter (p, ids::shift, 5.0f);
        if (name == "pingpong")
            setParameter (p, ids::pingPong, 1.0f);
        for (int b = 0; b < maxBands; ++b)
        {
            setParameter (p, ids::bandValue (b, kindDelayL), 300.0f);
            setParameter (p, ids::bandValue (b, kindDelayR), 300.0f);
            setParameter (p, ids::bandValue (b, kindFeedback), 50.0f);
        }
        for (int t : { 0, 1 })
        {
            setParameter (p, ids::lfo (t, lfoRate), 0.5f);
            setParameter (p, ids::lfo (t, lfoAmount), 0.5f);
        }
        return;
    }
    for (int t = 0; t < numLfos; ++t)
        setParameter (p, ids::lfo (t, lfoAmount), 50.0f);
    for (int b = 0; b < maxBands; ++b)
        setParameter (p, ids::bandValue (b, kindFeedback), 50.0f);
    p.setDelayLink (true);
    p.getSharedState().controls.bandSoloMask.store (1u << 3);
}

std::unique_ptr<ForklineAudioProcessor> makeProcessor (int fftIndex, int setting, double fs, int blockSize)
{
    auto p = std::make_unique<ForklineAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p->setBusesLayout (layout);
    setParameter (*p, ids::fftSize, (float) fftIndex);
    applySetting (*p, setting);
    p->setRateAndBufferSizeDetails (fs, blockSize);
    p->prepareToPlay (fs, blockSize);
    return p;
}

// Feeds a prepared processor with noise, one hop per call.
struct HopRenderer
{
    std::unique_ptr<ForklineAudioProcessor> processor;
    int hop;
    juce::AudioBuffer<float> buffer;
    juce::AudioBuffer<float> source;
    juce::MidiBuffer midi;
    int position = 0;

    HopRenderer (int fftIndex, int setting)
        : processor (makeProcessor (fftIndex, setting, sampleRate, fftSizeTable[(size_t) fftIndex] / overlap)),
          hop (fftSizeTable[(size_t) fftIndex] / overlap),
          buffer (numChannels, hop),
          source (numChannels, (int) sampleRate)
    {
        std::mt19937 rng (7);
        std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, dist (rng));
        // Three seconds first, so that the delay lines are full and every read is real.
        for (int i = 0; i < 3 * (int) sampleRate / hop; ++i)
            renderHop();
    }

    void renderHop()
    {
        if (position + hop > source.getNumSamples())
            position = 0;
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, 0, source, c, position, hop);
        position += hop;
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
};

void engine (benchmark::State& state, int fftIndex, int setting)
{
    HopRenderer r (fftIndex, setting);
    for (auto _ : state)
        r.renderHop();
    state.counters["hops_per_s"] = hopsPerSecond (fftIndex);
}

double threadSeconds()
{
   #if defined(_WIN32)
    // Windows counts thread time in scheduler ticks, far coarser than a hop:
    // the performance counter's wall time it is, which the smallest of three
    // runs below mostly cleans of preemption.
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
   #else
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
   #endif
}

// Times every hop on its own (thread CPU time, so that being descheduled does
// not count). Interrupts and the other core's work land on random hops, so the
// same 20 s are rendered by three identical processors, one after the other;
// the engine is deterministic, so hop i does the same work in each, and its
// cost is taken as the smallest of the three. Reported: the mean, the worst
// and the 99.9th percentile of that, and the worst of the first run alone.
void hopSpread (benchmark::State& state, int fftIndex, int setting)
{
    constexpr int numRuns = 3;
    std::array<std::unique_ptr<HopRenderer>, numRuns> renderers;
    for (auto& r : renderers)
        r = std::make_unique<HopRenderer> (fftIndex, setting);

    double clockCost = 1.0;
    for (int i = 0; i < 1000; ++i)
    {
        const double a = threadSeconds();
        clockCost = std::min (clockCost, threadSeconds() - a);
    }
    const auto timeHop = [clockCost] (HopRenderer& r)
    {
        const double start = threadSeconds();
        r.renderHop();
        return threadSeconds() - start - clockCost;
    };

    // Each run first renders a few hops untimed, so that it starts with its
    // own memory in the caches, not the previous run's.
    const auto warmUp = [] (HopRenderer& r)
    {
        for (int i = 0; i < 64; ++i)
            r.renderHop();
    };

    std::vector<double> first, best;
    first.reserve ((size_t) state.max_iterations);
    warmUp (*renderers[0]);
    for (auto _ : state)
        first.push_back (timeHop (*renderers[0]));
    best = first;
    for (int run = 1; run < numRuns; ++run)
    {
        warmUp (*renderers[(size_t) run]);
        for (auto& t : best)
            t = std::min (t, timeHop (*renderers[(size_t) run]));
    }

    const auto mean = [] (const std::vector<double>& times)
    {
        double sum = 0.0;
        for (const auto t : times)
            sum += t;
        return sum / (double) std::max<size_t> (1, times.size());
    };
    const double firstMean = mean (first), bestMean = mean (best);
    std::sort (first.begin(), first.end());
    std::sort (best.begin(), best.end());
    const double p999 = best[(size_t) ((double) (best.size() - 1) * 0.999)];
    state.counters["mean_us"] = bestMean * 1.0e6;
    state.counters["worst_us"] = best.back() * 1.0e6;
    state.counters["worst_over_mean"] = best.back() / bestMean;
    state.counters["p999_over_mean"] = p999 / bestMean;
    state.counters["single_run_worst_over_mean"] = first.back() / firstMean;
}

// The transforms alone: per hop, one forward and one inverse real FFT of N
// points per channel, aligned and out of place.
void floorTransforms (benchmark::State& state, int fftIndex)
{
    const int n = fftSizeTable[(size_t) fftIndex];
    auto* in = fftwf_alloc_real ((size_t) n);
    auto* out = fftwf_alloc_real ((size_t) n);
    auto* spectrum = fftwf_alloc_complex ((size_t) (n / 2 + 1));
    auto forward = fftwf_plan_dft_r2c_1d (n, in, spectrum, FFTW_MEASURE);
    auto inverse = fftwf_plan_dft_c2r_1d (n, spectrum, out, FFTW_MEASURE);
    // What was learnt while measuring must not help the processors planned later in this run.
    fftwf_forget_wisdom();

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int i = 0; i < n; ++i)
        in[i] = dist (rng);

    for (auto _ : state)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            fftwf_execute (forward);
            fftwf_execute (inverse);
            benchmark::DoNotOptimize (out[0]);
        }
    }
    state.counters["hops_per_s"] = hopsPerSecond (fftIndex);

    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (inverse);
    fftwf_free (in);
    fftwf_free (out);
    fftwf_free (spectrum);
}

// The processor's own transform engine (planned as the processor plans it) doing
// the floor's work: the difference to the floor is the cost of its plans.
void engineTransforms (benchmark::State& state, int fftIndex)
{
    FftEngine fft (fftSizeTable[(size_t) fftIndex]);
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int i = 0; i < fft.getSize(); ++i)
        fft.input()[i] = dist (rng);

    for (auto _ : state)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            fft.forward();
            fft.inverse();
            benchmark::DoNotOptimize (fft.output()[0]);
        }
    }
    state.counters["hops_per_s"] = hopsPerSecond (fftIndex);
}

void construct (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto p = std::make_unique<ForklineAudioProcessor>();
        benchmark::DoNotOptimize (p.get());
    }
}

void prepare (benchmark::State& state, double fs)
{
    auto p = makeProcessor (2, 0, fs, 512);
    for (auto _ : state)
        p->prepareToPlay (fs, 512);
}

} // namespace

namespace forkline::bench
{
// The editor's steps that the benchmark runs at moments of its choosing (a
// friend of the editor: they are private).
struct EditorSteps
{
    ForklineAudioProcessorEditor& editor;
    // The editor's part of a tick, which also refreshes the band view.
    bool refreshViews() const { return editor.refreshViews(); }
};
} // namespace forkline::bench

namespace
{
//==============================================================================
// The message thread's share: the band view's 33 ms analysis tick and the
// editor's 33 ms timer, with the busy setting playing between the ticks (33 ms
// of audio each time, rendered outside the timing), and what they make paint.
struct EditorFixture
{
    HopRenderer audio { 2, 1 };
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    BandSpectrumComponent* bandView = nullptr;

    EditorFixture()
    {
        editor.reset (audio.processor->createEditor());
        for (auto* child : editor->getChildren())
            if (auto* view = dynamic_cast<BandSpectrumComponent*> (child))
                bandView = view;
        // Nothing dispatches messages here, so the timers only run when called.
    }

    ~EditorFixture() { editor.reset(); }

    void playOneTick()
    {
        const int hops = (int) std::lround (0.033 * sampleRate / audio.hop);
        for (int i = 0; i < hops; ++i)
            audio.renderHop();
    }
};

void bandViewTick (benchmark::State& state)
{
    EditorFixture f;
    if (f.bandView == nullptr)
    {
        state.SkipWithError ("the editor has no band view");
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        f.playOneTick();
        state.ResumeTiming();
        f.bandView->tick();
    }
}

void bandViewPaint (benchmark::State& state)
{
    EditorFixture f;
    if (f.bandView == nullptr)
    {
        state.SkipWithError ("the editor has no band view");
        return;
    }
    juce::Image image (juce::Image::ARGB, f.bandView->getWidth(), f.bandView->getHeight(), true);
    for (auto _ : state)
    {
        state.PauseTiming();
        f.playOneTick();
        f.bandView->tick();
        state.ResumeTiming();
        juce::Graphics g (image);
        f.bandView->paintEntireComponent (g, false);
    }
}

// The editor's refresh, which includes the band view's tick.
void editorTick (benchmark::State& state)
{
    EditorFixture f;
    auto* timer = dynamic_cast<ForklineAudioProcessorEditor*> (f.editor.get());
    if (timer == nullptr)
    {
        state.SkipWithError ("the editor is not the product's");
        return;
    }
    const bench::EditorSteps probe { *timer };
    for (auto _ : state)
    {
        state.PauseTiming();
        f.playOneTick();
        state.ResumeTiming();
        probe.refreshViews();
    }
}

void editorPaint (benchmark::State& state)
{
    EditorFixture f;
    auto* timer = dynamic_cast<ForklineAudioProcessorEditor*> (f.editor.get());
    juce::Image image (juce::Image::ARGB, f.editor->getWidth(), f.editor->getHeight(), true);
    for (auto _ : state)
    {
        state.PauseTiming();
        f.playOneTick();
        // The editor's tick also ticks the band view.
        if (timer != nullptr)
            bench::EditorSteps { *timer }.refreshViews();
        else if (f.bandView != nullptr)
            f.bandView->tick();
        state.ResumeTiming();
        juce::Graphics g (image);
        f.editor->paintEntireComponent (g, false);
    }
}

size_t heapInUse()
{
   #if defined(_WIN32)
    // The C runtime's heap, block by block.
    _HEAPINFO entry {};
    size_t used = 0;
    while (_heapwalk (&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    return used;
   #else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
   #endif
}

// Heap taken by one stereo processor, constructed and prepared at a rate.
double processorMegabytes (double fs)
{
    const auto before = heapInUse();
    auto p = makeProcessor (3, 0, fs, 512);
    const auto after = heapInUse();
    return (double) (after - before) / (1024.0 * 1024.0);
}

//==============================================================================
// Keeps the individual repetitions for the summary and shows the usual table.
struct SummaryReporter : benchmark::ConsoleReporter
{
    struct Sample
    {
        double secondsPerIteration = 0.0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, std::vector<Sample>> samples;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            Sample s;
           #if defined(_WIN32)
            // Windows (and Wine) count CPU time in scheduler ticks of 10 ms
            // and more; the single-threaded runs are timed by the wall clock.
            s.secondsPerIteration = run.real_accumulated_time / (double) run.iterations;
           #else
            s.secondsPerIteration = run.cpu_accumulated_time / (double) run.iterations;
           #endif
            for (const auto& [name, counter] : run.counters)
                s.counters[name] = counter.value;
            samples[run.run_name.function_name].push_back (s);
        }
        ConsoleReporter::ReportRuns (runs);
    }

    // Fastest repetition: the least disturbed by whatever else the machine runs.
    double best (const std::string& name) const
    {
        const auto it = samples.find (name);
        if (it == samples.end())
            return 0.0;
        double b = 1.0e30;
        for (const auto& s : it->second)
            b = std::min (b, s.secondsPerIteration);
        return b;
    }

    double largestCounter (const std::string& name, const std::string& counter) const
    {
        const auto it = samples.find (name);
        double b = 0.0;
        if (it != samples.end())
            for (const auto& s : it->second)
                if (const auto c = s.counters.find (counter); c != s.counters.end())
                    b = std::max (b, c->second);
        return b;
    }

    size_t repetitions (const std::string& name) const
    {
        const auto it = samples.find (name);
        return it == samples.end() ? 0 : it->second.size();
    }
};

std::string engineName (int fftIndex, int setting)
{
    return "engine/" + std::to_string (fftSizeTable[(size_t) fftIndex]) + "/" + settingNames[setting];
}
std::string hopsName (int fftIndex, int setting)
{
    return "hops/" + std::to_string (fftSizeTable[(size_t) fftIndex]) + "/" + settingNames[setting];
}
std::string floorName (int fftIndex) { return "floor/" + std::to_string (fftSizeTable[(size_t) fftIndex]); }
std::string transformsName (int fftIndex) { return "transforms/" + std::to_string (fftSizeTable[(size_t) fftIndex]); }
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;

    for (int f = 0; f < numFftSizes; ++f)
    {
        benchmark::RegisterBenchmark (floorName (f).c_str(), floorTransforms, f);
        benchmark::RegisterBenchmark (transformsName (f).c_str(), engineTransforms, f);
        for (int s = 0; s < numSettings; ++s)
        {
            benchmark::RegisterBenchmark (engineName (f, s).c_str(), engine, f, s);
            benchmark::RegisterBenchmark (hopsName (f, s).c_str(), hopSpread, f, s)
                ->Iterations ((benchmark::IterationCount) (hopsPerSecond (f) * 20.0));
        }
    }
    benchmark::RegisterBenchmark ("construct", construct)->Unit (benchmark::kMillisecond);
    // Each tick plays 33 ms of audio first (untimed): a fixed count keeps the run short.
    benchmark::RegisterBenchmark ("ui/band-view-tick", bandViewTick)->Unit (benchmark::kMicrosecond)->Iterations (300);
    benchmark::RegisterBenchmark ("ui/band-view-paint", bandViewPaint)->Unit (benchmark::kMicrosecond)->Iterations (300);
    benchmark::RegisterBenchmark ("ui/editor-tick", editorTick)->Unit (benchmark::kMicrosecond)->Iterations (300);
    benchmark::RegisterBenchmark ("ui/editor-paint-all", editorPaint)->Unit (benchmark::kMicrosecond)->Iterations (300);
    benchmark::RegisterBenchmark ("prepare/48000", prepare, 48000.0)->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("prepare/192000", prepare, 192000.0)->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const double mb48 = processorMegabytes (48000.0);
    const double mb192 = processorMegabytes (192000.0);

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\nCPU time per second of stereo 48 kHz audio (fastest of %zu repetitions); single hops: 20 s of "
                 "audio timed hop by hop, each hop the fastest of three identical runs (the largest figure over the "
                 "repetitions)\n",
                 std::max (reporter.repetitions (floorName (2)), reporter.repetitions (hopsName (2, 0))));
    std::printf ("%6s %-8s %12s %12s %13s %12s %12s %12s %12s %18s\n", "FFT", "setting", "engine ms/s", "floor ms/s",
                 "engine/floor", "mean hop us", "worst hop us", "worst/mean", "p99.9/mean", "one run worst/mean");
    for (int f = 0; f < numFftSizes; ++f)
    {
        const double floorMs = reporter.best (floorName (f)) * hopsPerSecond (f) * 1.0e3;
        for (int s = 0; s < numSettings; ++s)
        {
            const double engineMs = reporter.best (engineName (f, s)) * hopsPerSecond (f) * 1.0e3;
            const auto hops = hopsName (f, s);
            if (engineMs <= 0.0 && reporter.repetitions (hops) == 0)
                continue;
            std::printf ("%6d %-8s %12.3f %12.3f %13.2f %12.2f %12.2f %12.2f %12.2f %18.2f\n", fftSizeTable[(size_t) f],
                         settingNames[s], engineMs, floorMs, floorMs > 0.0 ? engineMs / floorMs : 0.0,
                         reporter.largestCounter (hops, "mean_us"), reporter.largestCounter (hops, "worst_us"),
                         reporter.largestCounter (hops, "worst_over_mean"), reporter.largestCounter (hops, "p999_over_mean"),
                         reporter.largestCounter (hops, "single_run_worst_over_mean"));
        }
    }
    std::printf ("\nThe processor's transforms alone (its FftEngine plans) against the floor\n");
    for (int f = 0; f < numFftSizes; ++f)
    {
        const double floorMs = reporter.best (floorName (f)) * hopsPerSecond (f) * 1.0e3;
        const double ownMs = reporter.best (transformsName (f)) * hopsPerSecond (f) * 1.0e3;
        if (ownMs > 0.0 && floorMs > 0.0)
            std::printf ("%6d %12.3f ms/s %8.2f x floor\n", fftSizeTable[(size_t) f], ownMs, ownMs / floorMs);
    }
    std::printf ("\nConstruction: %.3f ms; prepareToPlay at 48 kHz: %.3f ms, at 192 kHz: %.3f ms\n",
                 reporter.best ("construct") * 1.0e3, reporter.best ("prepare/48000") * 1.0e3,
                 reporter.best ("prepare/192000") * 1.0e3);
    std::printf ("\nMessage thread, every 33 ms (busy setting playing at 2048): band view tick %.1f us, its paint %.1f us; "
                 "editor tick (with the band view's) %.1f us, whole editor paint %.1f us; the tick %.2f %% of one core\n",
                 reporter.best ("ui/band-view-tick") * 1.0e6, reporter.best ("ui/band-view-paint") * 1.0e6,
                 reporter.best ("ui/editor-tick") * 1.0e6, reporter.best ("ui/editor-paint-all") * 1.0e6,
                 reporter.best ("ui/editor-tick") / 0.033 * 100.0);
    std::printf ("Heap of one stereo processor after prepareToPlay: %.2f MB at 48 kHz, %.2f MB at 192 kHz\n", mb48, mb192);
    benchmark::Shutdown();
    return 0;
}
