// Loads the built VST3 and LV2 binaries through the framework's own plug-in
// hosting, the way a DAW does, and checks what a user of that DAW would see.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#include "HostedParameters.h"
#include "Signals.h"
#include <gtest/gtest.h>
#include <cmath>
#if ! JUCE_WINDOWS
 #include <dlfcn.h>
#endif
#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <numeric>
#include <regex>
#include <thread>

namespace
{
constexpr int expectedParameters = 109;
constexpr int defaultLatency = 2048;

using forkline::test::energy;
using forkline::test::largestDifference;
using forkline::test::maxAbs;
using forkline::test::peakIndex;

struct Format
{
    const char* name;
    juce::String location; // the bundle, or for LV2 the folder holding it
};

// The bundles around the built binaries: Forkline.vst3/Contents/<arch>/Forkline.so
// and Forkline.lv2/libForkline.so. FORKLINE_VST3_BUNDLE and FORKLINE_LV2_BUNDLE
// point the same tests at installed or unpacked copies instead.
#if ! JUCE_WINDOWS
juce::File bundleFromEnvironment (const char* variable, const juce::File& built)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (variable, {});
    return path.isNotEmpty() ? juce::File (path) : built;
}
juce::File vst3Bundle()
{
    return bundleFromEnvironment ("FORKLINE_VST3_BUNDLE",
                                  juce::File (FORKLINE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory());
}
juce::File lv2Bundle() { return bundleFromEnvironment ("FORKLINE_LV2_BUNDLE", juce::File (FORKLINE_LV2_BINARY).getParentDirectory()); }
#endif

std::vector<Format> formats()
{
   #if JUCE_WINDOWS
    // The framework's VST3 loader, run under Wine, opens the module inside
    // the bundle but not the bundle folder itself.
    return { { "VST3", juce::File (FORKLINE_VST3_BINARY).getFullPathName() } };
   #else
    return { { "VST3", vst3Bundle().getFullPathName() }, { "LV2", lv2Bundle().getParentDirectory().getFullPathName() } };
   #endif
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Creates one instance of the plug-in in the given format, or explains why not.
std::unique_ptr<juce::AudioPluginInstance> load (const Format& f, juce::PluginDescription* descriptionOut = nullptr,
                                                 double sampleRate = 48000.0, int blockSize = 512)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();
    juce::AudioPluginFormat* format = nullptr;
    for (auto* candidate : manager.getFormats())
        if (candidate->getName() == f.name)
            format = candidate;
    if (format == nullptr)
    {
        ADD_FAILURE() << f.name << " hosting is not compiled in";
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> types;
   #if JUCE_PLUGINHOST_LV2
    if (juce::String (f.name) == "LV2")
    {
        const auto uris = format->searchPathsForPlugins (juce::FileSearchPath (f.location), true, false);
        if (! uris.contains (FORKLINE_LV2_URI))
        {
            ADD_FAILURE() << "the LV2 bundle does not offer " << FORKLINE_LV2_URI << "; found: " << uris.joinIntoString (", ");
            return {};
        }
        format->findAllTypesForFile (types, FORKLINE_LV2_URI);
    }
    else
   #endif
    {
        format->findAllTypesForFile (types, f.location);
    }
    if (types.size() != 1)
    {
        ADD_FAILURE() << f.name << ": expected one plug-in in " << f.location << ", found " << types.size();
        return {};
    }
    if (descriptionOut != nullptr)
        *descriptionOut = *types[0];

    juce::String error;
    auto instance = manager.createPluginInstance (*types[0], sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << f.name << ": " << error;
    return instance;
}

// The plug-in's own parameters, without the bypass switch and the program
// choice (VST3, with more than one program) that the formats add.
std::vector<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter() && param->getName (100) != "Program")
            result.push_back (param);
    return result;
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : ownParameters (p))
        if (param->getName (100) == name)
            return param;
    ADD_FAILURE() << "no parameter named " << name;
    return nullptr;
}

// Sets a parameter from its real value; the host only knows normalised values.
void setReal (juce::AudioPluginInstance& p, const juce::String& name, float min, float max, float value)
{
    if (auto* param = parameterNamed (p, name))
        param->setValueNotifyingHost ((value - min) / (max - min));
}

bool isStereo (juce::AudioPluginInstance& p)
{
    return p.getTotalNumInputChannels() == 2 && p.getTotalNumOutputChannels() == 2;
}

// Runs the input through the instance in blocks of the given sizes (cycled).
std::vector<std::vector<float>> process (juce::AudioPluginInstance& p, const std::vector<std::vector<float>>& input,
                                         const std::vector<int>& blockSizes)
{
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    const int total = (int) input[0].size();
    std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) total, 0.0f));
    juce::AudioBuffer<float> buffer (channels, 4096);
    juce::MidiBuffer midi;
    size_t k = 0;
    for (int pos = 0; pos < total;)
    {
        const int n = std::min (blockSizes[k++ % blockSizes.size()], total - pos);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int c = 0; c < std::min (channels, (int) input.size()); ++c)
            std::copy_n (input[(size_t) c].begin() + pos, n, buffer.getWritePointer (c));
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + pos);
        pos += n;
    }
    return output;
}
// Runs silent blocks and the message loop the way a host keeps going, until
// the condition holds or about two seconds have passed. Plug-ins report some
// changes (latency, parameters after a state load) only from their next block.
template <typename Condition>
bool keepRunningUntil (juce::AudioPluginInstance& p, Condition&& done)
{
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 80; ++i)
    {
        if (done())
            return true;
        buffer.clear();
        p.processBlock (buffer, midi);
        pumpMessages (25);
    }
    return done();
}

// Block sizes a host may call with, in turn: one size throughout, or a varying run.
struct BlockPattern
{
    const char* name;
    std::vector<int> sizes;
};
} // namespace

TEST (HostedPlugin, NameParametersAndLatency)
{
    for (const auto& f : formats())
    {
        juce::PluginDescription description;
        auto p = load (f, &description);
        ASSERT_NE (p, nullptr) << f.name;

        EXPECT_EQ (description.name, "Forkline") << f.name;
        EXPECT_EQ (p->getName(), "Forkline") << f.name;
        EXPECT_EQ (description.manufacturerName, "Kestrelab") << f.name;
        EXPECT_FALSE (description.isInstrument) << f.name;
        EXPECT_TRUE (isStereo (*p)) << f.name << ": " << p->getTotalNumInputChannels() << " in, " << p->getTotalNumOutputChannels() << " out";
        EXPECT_FALSE (p->acceptsMidi()) << f.name;

        const auto params = ownParameters (*p);
        EXPECT_EQ ((int) params.size(), expectedParameters) << f.name;
        std::map<juce::String, int> names;
        for (auto* param : params)
            ++names[param->getName (100)];
        for (const auto& [name, count] : names)
            EXPECT_EQ (count, 1) << f.name << ": parameter name used twice: " << name;
        for (const auto* name : { "31 Hz Delay L", "16k Hz Feedback", "Low Cut", "High Cut", "Mix", "FFT Size", "Bands" })
            EXPECT_EQ (names.count (name), 1u) << f.name << ": missing " << name;

        p->prepareToPlay (48000.0, 512);
        keepRunningUntil (*p, [&] { return p->getLatencySamples() == defaultLatency; });
        EXPECT_EQ (p->getLatencySamples(), defaultLatency) << f.name;
        p->releaseResources();
    }
}

// Hosts file the plug-in under its category: VST3 hosts read the factory's
// sub-categories, LV2 hosts the plug-in class in the bundle's dsp.ttl (read
// here through lilv, as hosts read it).
TEST (HostedPlugin, ListedAsADelay)
{
    const std::map<juce::String, juce::String> expected { { "VST3", "Fx|Delay" }, { "LV2", "Delay Plugin" } };
    for (const auto& f : formats())
    {
        juce::PluginDescription description;
        auto p = load (f, &description);
        ASSERT_NE (p, nullptr) << f.name;
        EXPECT_EQ (description.category, expected.at (f.name)) << f.name;
    }
}

// A VST3 host reads the program list from the component's unit information.
// (The framework's own hosting shows programs only when there are several, so
// the list is read from the interface directly.)
static std::vector<juce::String> vst3ProgramNames (juce::AudioPluginInstance& p)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;
    p.getExtensions (visitor);
    if (visitor.component == nullptr)
    {
        ADD_FAILURE() << "no VST3 component";
        return {};
    }

    Steinberg::Vst::IUnitInfo* units = nullptr;
    if (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units) != Steinberg::kResultOk || units == nullptr)
    {
        ADD_FAILURE() << "the component has no unit information";
        return {};
    }

    std::vector<juce::String> names;
    for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list)
    {
        Steinberg::Vst::ProgramListInfo info {};
        EXPECT_EQ (units->getProgramListInfo (list, info), Steinberg::kResultOk);
        for (Steinberg::int32 k = 0; k < info.programCount; ++k)
        {
            Steinberg::Vst::String128 name {};
            EXPECT_EQ (units->getProgramName (info.id, k, name), Steinberg::kResultOk);
            names.push_back (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
        }
    }
    units->release();
    return names;
}

// The program list as the host shows it.
static std::vector<juce::String> programNames (const Format& f, juce::AudioPluginInstance& p)
{
    if (juce::String (f.name) == "VST3")
        return vst3ProgramNames (p);
    std::vector<juce::String> names;
    for (int i = 0; i < p.getNumPrograms(); ++i)
        names.push_back (p.getProgramName (i));
    return names;
}

static int programIndex (const std::vector<juce::String>& names, const juce::String& name)
{
    const auto found = std::find (names.begin(), names.end(), name);
    return found == names.end() ? -1 : (int) (found - names.begin());
}

// Where the host lists each program, in its order, with Default moved last.
static std::vector<int> everyProgramEndingWithDefault (const std::vector<juce::String>& names)
{
    std::vector<int> order;
    for (int i = 0; i < (int) names.size(); ++i)
        if (names[(size_t) i] != "Default")
            order.push_back (i);
    order.push_back (programIndex (names, "Default"));
    return order;
}

// Every parameter of the plug-in's own, as the host holds it.
static std::vector<float> hostValues (juce::AudioPluginInstance& p)
{
    std::vector<float> values;
    for (auto* param : ownParameters (p))
        values.push_back (param->getValue());
    return values;
}

// Every program is named: format validators fail a nameless program, and
// hosts list it as a blank preset. Program 0 is "Default" (for LV2 hosts
// the bundle's presets, in the order the host lists them).
TEST (HostedPlugin, ProgramsAreDefaultAndTheFactoryPresets)
{
    for (const auto& f : formats())
    {
        auto p = load (f);
        ASSERT_NE (p, nullptr) << f.name;
        const auto names = programNames (f, *p);
        ASSERT_GE (names.size(), 17u) << f.name;
        if (juce::String (f.name) == "VST3")
        {
            EXPECT_EQ (names[0], "Default") << f.name;
        }
        EXPECT_GE (programIndex (names, "Default"), 0) << f.name;
        for (const auto* name : { "Quarter Echo", "Glass Shimmer", "Endless Wash" })
            EXPECT_GE (programIndex (names, name), 0) << f.name << ": " << name;
        auto sorted = names;
        std::sort (sorted.begin(), sorted.end());
        EXPECT_EQ (std::adjacent_find (sorted.begin(), sorted.end()), sorted.end()) << f.name << ": a name given twice";
        EXPECT_EQ (std::count (names.begin(), names.end(), juce::String()), 0) << f.name << ": a blank name";
    }
}

// Glass Shimmer: the 16 kHz band's R delay at 240 ms and its feedback at
// 70 %, the mix at 20 %, the 1024-point FFT. (Linear ranges only: an LV2 host
// normalises even the logarithmic cuts linearly.)
static const std::vector<std::pair<const char*, float>> glassShimmer {
    { "16k Hz Delay R", 240.0f / 2000.0f }, { "Mix", 0.20f }, { "FFT Size", 1.0f / 3.0f }, { "16k Hz Feedback", 70.0f / 95.0f }
};

static bool hasValues (juce::AudioPluginInstance& p, const std::vector<std::pair<const char*, float>>& values)
{
    return std::all_of (values.begin(), values.end(), [&] (const auto& v)
                        { auto* param = parameterNamed (p, v.first); return param != nullptr && std::abs (param->getValue() - v.second) < 1.0e-4f; });
}

// A new instance, prepared, given a state the way a host restores a project.
static std::unique_ptr<juce::AudioPluginInstance> loadWithState (const Format& f, const juce::MemoryBlock& state)
{
    auto p = load (f);
    if (p == nullptr)
        return p;
    p->prepareToPlay (48000.0, 512);
    p->setStateInformation (state.getData(), (int) state.getSize());
    return p;
}

// An instance prepared as a host prepares it, with Glass Shimmer chosen from
// the host's program list; `index` is where the list has it.
static std::unique_ptr<juce::AudioPluginInstance> withGlassShimmer (const Format& f, int& index)
{
    auto p = load (f);
    if (p == nullptr)
        return p;
    p->prepareToPlay (48000.0, 512);
    index = programIndex (programNames (f, *p), "Glass Shimmer");
    EXPECT_GE (index, 0) << f.name;
    EXPECT_FALSE (hasValues (*p, glassShimmer)) << f.name << ": already set before choosing";
    p->setCurrentProgram (index);
    EXPECT_TRUE (keepRunningUntil (*p, [&] { return hasValues (*p, glassShimmer); })) << f.name;
    return p;
}

// Choosing a program in the host sets the plug-in's parameters, and the host
// sees the new values.
TEST (HostedPlugin, ChoosingAProgramSetsItsParameters)
{
    for (const auto& f : formats())
    {
        int shimmer = -1;
        auto p = withGlassShimmer (f, shimmer);
        ASSERT_NE (p, nullptr) << f.name;
        for (const auto& [name, value] : glassShimmer)
            EXPECT_NEAR (parameterNamed (*p, name)->getValue(), value, 1.0e-4f) << f.name << ": " << name;
        EXPECT_EQ (p->getCurrentProgram(), shimmer) << f.name;

        p->setCurrentProgram (programIndex (programNames (f, *p), "Default"));
        EXPECT_TRUE (keepRunningUntil (*p, [&] { return std::abs (parameterNamed (*p, "Mix")->getValue() - 1.0f) < 1.0e-4f; })) << f.name;
        EXPECT_NEAR (parameterNamed (*p, "Low Cut")->getValue(), 0.0f, 1.0e-4f) << f.name;

        // Every program, in the host's order, changes what the one before set
        // (Default, in force now, comes last).
        const auto names = programNames (f, *p);
        for (const int i : everyProgramEndingWithDefault (names))
        {
            const auto before = hostValues (*p);
            p->setCurrentProgram (i);
            EXPECT_TRUE (keepRunningUntil (*p, [&] { return hostValues (*p) != before; })) << f.name << ": " << names[(size_t) i];
        }
        p->releaseResources();
    }
}

// A VST3 host chooses from its program list on its own thread, which on Linux
// is not the plug-in's message thread. The host knows the program and its
// values as the call returns, and nothing it hears afterwards changes them: no
// notice of the change is left to reach the host later, when it may have
// deleted the instance.
TEST (HostedPlugin, Vst3HostKnowsAProgramAsItChoosesIt)
{
    const auto all = formats();
    const auto vst3 = std::find_if (all.begin(), all.end(), [] (const Format& f) { return juce::String (f.name) == "VST3"; });
    ASSERT_NE (vst3, all.end());
    auto p = load (*vst3);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 512);
    const auto names = programNames (*vst3, *p);
    const auto params = ownParameters (*p);
    // The names of the parameters whose values differ.
    const auto differing = [&] (const std::vector<float>& a, const std::vector<float>& b)
    {
        juce::StringArray changed;
        for (size_t k = 0; k < params.size(); ++k)
            if (a[k] != b[k])
                changed.add (params[k]->getName (100));
        return changed.joinIntoString (", ").toStdString();
    };
    for (const int i : everyProgramEndingWithDefault (names))
    {
        const auto& name = names[(size_t) i];
        const auto before = hostValues (*p);
        p->setCurrentProgram (i);
        const auto atOnce = hostValues (*p);
        EXPECT_NE (differing (before, atOnce), "") << name << ": the host learnt no value as it chose the program";
        EXPECT_EQ (p->getCurrentProgram(), i) << name;

        int blocks = 0;
        keepRunningUntil (*p, [&] { return ++blocks > 4; });
        EXPECT_EQ (differing (atOnce, hostValues (*p)), "") << name << ": changed after the program was chosen";
        EXPECT_EQ (p->getCurrentProgram(), i) << name << ": the host's program changed afterwards";
    }
    p->releaseResources();
}

// A host may delete an instance soon after choosing one of its programs,
// before its message loop runs again. The choice leaves no notice for that
// loop: the framework's VST3 host queues a notice that reaches it from another
// thread than its own and runs it later on the instance, gone by then (the
// plug-in's factory keeps the notice's target alive). The plug-in's own
// message thread runs on after the choice, as it would while a host is busy
// elsewhere; the instances are not prepared, so that no latency changes.
TEST (HostedPlugin, Vst3ProgramChoiceLeavesNoNoticeQueuedInTheHost)
{
    struct Notices : juce::AudioProcessorListener
    {
        std::atomic<int> count { 0 };
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++count; }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    };
    const auto all = formats();
    const auto vst3 = std::find_if (all.begin(), all.end(), [] (const Format& f) { return juce::String (f.name) == "VST3"; });
    ASSERT_NE (vst3, all.end());
    auto first = load (*vst3);
    ASSERT_NE (first, nullptr);
    const auto names = programNames (*vst3, *first);
    first.reset();
    for (const int chosen : everyProgramEndingWithDefault (names))
    {
        const auto& name = names[(size_t) chosen];
        auto p = load (*vst3);
        ASSERT_NE (p, nullptr) << name;
        pumpMessages (20);
        Notices notices;
        p->addListener (&notices);

        p->setCurrentProgram (chosen);
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        const int byTheChoice = notices.count.load();
        pumpMessages (100);
        EXPECT_EQ (notices.count.load() - byTheChoice, 0) << name << ": the host's loop ran a notice of the choice afterwards";
        EXPECT_EQ (p->getCurrentProgram(), chosen) << name;
        p->removeListener (&notices);
        p.reset();
        pumpMessages (20);
    }
}

// A saved project with a preset chosen and then changed: the host restores
// the changed values and (VST3, where the host shows the program) the
// chosen program, and does not apply the program again over the changes.
TEST (HostedPlugin, StateKeepsTheChosenProgramAndItsChanges)
{
    for (const auto& f : formats())
    {
        int shimmer = -1;
        auto a = withGlassShimmer (f, shimmer);
        ASSERT_NE (a, nullptr) << f.name;
        setReal (*a, "Mix", 0.0f, 100.0f, 20.0f);
        int blocks = 0;
        keepRunningUntil (*a, [&] { return ++blocks > 2; });
        juce::MemoryBlock state;
        a->getStateInformation (state);

        auto b = loadWithState (f, state);
        ASSERT_NE (b, nullptr) << f.name;
        keepRunningUntil (*b, [&] { return std::abs (parameterNamed (*b, "Mix")->getValue() - 0.2f) < 1.0e-4f; });
        // Time for a program change the host might send after the state.
        blocks = 0;
        keepRunningUntil (*b, [&] { return ++blocks > 10; });
        EXPECT_NEAR (parameterNamed (*b, "Mix")->getValue(), 0.2f, 1.0e-4f) << f.name << ": the change was overwritten";
        EXPECT_NEAR (parameterNamed (*b, glassShimmer[0].first)->getValue(), glassShimmer[0].second, 1.0e-4f) << f.name;
        if (juce::String (f.name) == "VST3")
        {
            EXPECT_EQ (b->getCurrentProgram(), shimmer) << f.name;
        }
        a->releaseResources();
        b->releaseResources();
    }
}

// Changing the FFT size or Zero Latency changes the latency the host is told
// about; the host hears of it through the plug-in's own notification, on the
// message thread. Zero Latency on reports none, whatever the size.
TEST (HostedPlugin, LatencyFollowsTheFftSizeAndZeroLatency)
{
    struct Row
    {
        float fftChoice;
        bool zeroLatency;
        int latency;
    };
    const std::vector<Row> rows { { 0.0f, false, 512 }, { 3.0f, false, 4096 }, { 3.0f, true, 0 },
                                  { 1.0f, true, 0 },    { 1.0f, false, 1024 } };
    for (const auto& f : formats())
    {
        auto p = load (f);
        ASSERT_NE (p, nullptr) << f.name;
        p->prepareToPlay (48000.0, 256);
        for (const auto& row : rows)
        {
            const auto label = juce::String (f.name) + ", FFT size choice " + juce::String (row.fftChoice) + ", Zero Latency "
                               + (row.zeroLatency ? "on" : "off");
            ASSERT_NE (parameterNamed (*p, "Zero Latency"), nullptr) << label;
            setReal (*p, "FFT Size", 0.0f, 3.0f, row.fftChoice);
            setReal (*p, "Zero Latency", 0.0f, 1.0f, row.zeroLatency ? 1.0f : 0.0f);
            keepRunningUntil (*p, [&, target = row.latency] { return p->getLatencySamples() == target; });
            EXPECT_EQ (p->getLatencySamples(), row.latency) << label;
        }
        p->releaseResources();
    }
}

// At every rate and block size the dry path (mix 0) gives back the input
// delayed by exactly the latency, and the wet path (mix 100) puts the default
// 150 ms echo where it belongs.
TEST (HostedPlugin, ProcessesAtEveryRateAndBlockSize)
{
    const std::vector<BlockPattern> blockPatterns {
        { "1", { 1 } },
        { "64", { 64 } },
        { "4096", { 4096 } },
        { "varying", { 1, 4096, 17, 333, 2048, 2, 1000 } },
    };

    for (const auto& f : formats())
    {
        auto p = load (f);
        ASSERT_NE (p, nullptr) << f.name;
        for (const double fs : { 44100.0, 48000.0, 96000.0 })
        {
            const int echo = (int) std::lround (0.150 * fs);
            const int length = defaultLatency + echo + 4096 + 3000;
            for (const auto& blocks : blockPatterns)
            {
                for (const float mix : { 0.0f, 100.0f })
                {
                    const auto label = juce::String (f.name) + " at " + juce::String (fs) + " Hz, blocks " + blocks.name + ", mix "
                                       + juce::String (mix);
                    setReal (*p, "Mix", 0.0f, 100.0f, mix);
                    p->setRateAndBufferSizeDetails (fs, 4096);
                    p->prepareToPlay (fs, 4096);

                    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length, 0.0f));
                    input[0][3000] = 0.5f;
                    input[1][3000] = -0.25f;
                    const auto out = process (*p, input, blocks.sizes);
                    p->releaseResources();

                    for (size_t c = 0; c < 2; ++c)
                    {
                        for (size_t i = 0; i < out[c].size(); ++i)
                            ASSERT_TRUE (std::isfinite (out[c][i])) << label << ", channel " << c << ", sample " << i;

                        if (mix == 0.0f)
                        {
                            const auto worst = largestDifference (out[c], input[c], 0, out[c].size(), (size_t) defaultLatency);
                            EXPECT_LT (worst.largest, 1.0e-6f) << label << ", channel " << c;
                        }
                        else
                        {
                            const auto peak = peakIndex (out[c], 0, out[c].size());
                            EXPECT_NEAR ((double) peak, 3000.0 + defaultLatency + echo, 0.001 * fs) << label << ", channel " << c;
                            EXPECT_GT (std::abs (out[c][peak]), 0.05f) << label << ", channel " << c;
                        }
                    }
                }
            }
        }
    }
}

// The state restores what the user hears: a dry mix at the smallest FFT size
// gives back an impulse delayed by exactly 512 samples.
TEST (HostedPlugin, StateRestoresTheSound)
{
    for (const auto& f : formats())
    {
        auto a = load (f);
        ASSERT_NE (a, nullptr) << f.name;
        a->prepareToPlay (48000.0, 512);
        setReal (*a, "Mix", 0.0f, 100.0f, 0.0f);
        setReal (*a, "FFT Size", 0.0f, 3.0f, 0.0f);
        keepRunningUntil (*a, [&] { return a->getLatencySamples() == 512; });
        juce::MemoryBlock state;
        a->getStateInformation (state);
        a->releaseResources();

        auto b = loadWithState (f, state);
        ASSERT_NE (b, nullptr) << f.name;
        keepRunningUntil (*b, [&] { return b->getLatencySamples() == 512; });
        EXPECT_EQ (b->getLatencySamples(), 512) << f.name;
        int blocks = 0; // let the mix glide to its loaded value (50 ms)
        keepRunningUntil (*b, [&] { return ++blocks > 20; });

        std::vector<std::vector<float>> input (2, std::vector<float> (8192, 0.0f));
        input[0][1000] = input[1][1000] = 0.5f;
        const auto out = process (*b, input, { 512 });
        for (size_t c = 0; c < 2; ++c)
        {
            EXPECT_NEAR (out[c][1512], 0.5f, 1.0e-6f) << f.name << ", channel " << c;
            EXPECT_NEAR (std::abs (out[c][1512]), std::sqrt ((float) std::inner_product (out[c].begin(), out[c].end(), out[c].begin(), 0.0)), 1.0e-5f)
                << f.name << ", channel " << c << ": something besides the dry impulse";
        }
        b->releaseResources();
    }
}

// The host's own view of the parameters after a state load. An LV2 host
// learns the values from the plug-in's messages after the next block.
TEST (HostedPlugin, StateRoundTripsThroughTheHost)
{
    for (const auto& f : formats())
    {
        auto a = load (f);
        ASSERT_NE (a, nullptr) << f.name;
        a->prepareToPlay (48000.0, 512);
        setReal (*a, "Mix", 0.0f, 100.0f, 37.0f);
        setReal (*a, "FFT Size", 0.0f, 3.0f, 1.0f);
        setReal (*a, "250 Hz Delay L", 0.0f, 2000.0f, 640.0f);
        int blocks = 0; // an LV2 host hands parameter changes over with the next block
        keepRunningUntil (*a, [&] { return ++blocks > 2; });
        juce::MemoryBlock state;
        a->getStateInformation (state);
        EXPECT_GT (state.getSize(), 100u) << f.name;

        auto b = loadWithState (f, state);
        ASSERT_NE (b, nullptr) << f.name;
        keepRunningUntil (*b, [&] { return std::abs (parameterNamed (*b, "Mix")->getValue() - 0.37f) < 1.0e-4f; });
        for (const auto* name : { "Mix", "FFT Size", "250 Hz Delay L", "1k Hz Delay R" })
        {
            auto* pa = parameterNamed (*a, name);
            auto* pb = parameterNamed (*b, name);
            ASSERT_TRUE (pa != nullptr && pb != nullptr) << f.name;
            EXPECT_NEAR (pb->getValue(), pa->getValue(), 1.0e-5f) << f.name << ": " << name;
        }
        EXPECT_NEAR (parameterNamed (*b, "Mix")->getValue(), 0.37f, 1.0e-4f) << f.name;

        // The state of b, saved again, loads into a third instance the same way.
        juce::MemoryBlock again;
        b->getStateInformation (again);
        auto c = loadWithState (f, again);
        ASSERT_NE (c, nullptr) << f.name;
        keepRunningUntil (*c, [&] { return std::abs (parameterNamed (*c, "250 Hz Delay L")->getValue() - 0.32f) < 1.0e-4f; });
        EXPECT_NEAR (parameterNamed (*c, "250 Hz Delay L")->getValue(), 0.32f, 1.0e-4f) << f.name;

        // A host handing over garbage must not change or break anything.
        const char garbage[] = "\x56\x43\x32\x21\xff\xff\xff\x7f<Parameters";
        c->setStateInformation (garbage, (int) sizeof (garbage));
        keepRunningUntil (*c, [] { return false; });
        EXPECT_NEAR (parameterNamed (*c, "Mix")->getValue(), 0.37f, 1.0e-4f) << f.name;
        a->releaseResources();
        b->releaseResources();
        c->releaseResources();
    }
}

// A switch or a choice: the host sees a handful of steps (sync divisions,
// FFT sizes, band counts and on/off switches have at most 20).
static bool isSwitchOrChoice (const juce::AudioProcessorParameter& param)
{
    return param.getNumSteps() >= 2 && param.getNumSteps() <= 32;
}

// Where a normalised value that the host sets on a switch or a choice lands:
// through the VST3 the plug-in takes the nearest step, a half rounding up. The
// LV2 describes choices as whole numbers, and the framework's LV2 host turns
// an in-between value into one by cutting off the fraction.
static float stepTaken (const juce::AudioProcessorParameter& param, float normalised, bool wholeNumberPorts)
{
    const float steps = (float) (param.getNumSteps() - 1);
    if (wholeNumberPorts && param.getNumSteps() > 2)
        return std::floor (normalised * steps) / steps;
    return std::floor (normalised * steps + 0.5f) / steps;
}

// What a validator does to a plug-in's state: every parameter set to a random
// normalised value (switches and choices anywhere between their steps), the
// state saved, other random values set, the state restored. Every value the
// host then sees is the one saved, switches and choices exactly on the step
// the first values chose, and the rest as a new instance given the same state
// shows them. (A host's 0.497 on a switch is "off", saved as 0; restoring it
// left the host showing 0.497, since the plug-in already held "off".)
TEST (HostedPlugin, StateRestoresEveryValueTheHostSees)
{
    for (const auto& f : formats())
    {
        for (const int seed : { 1, 2, 3, 17, 2024 })
        {
            const auto label = juce::String (f.name) + ", seed " + juce::String (seed);
            juce::Random random (seed);
            auto p = load (f);
            ASSERT_NE (p, nullptr) << label;
            p->prepareToPlay (48000.0, 512);
            const auto params = ownParameters (*p);
            const auto setRandomValues = [&]
            {
                std::vector<float> set;
                for (auto* param : params)
                {
                    set.push_back (random.nextFloat());
                    param->setValueNotifyingHost (set.back());
                }
                int blocks = 0; // an LV2 host hands parameter changes over with the next block
                keepRunningUntil (*p, [&] { return ++blocks > 2; });
                return set;
            };

            const auto saved = setRandomValues();
            juce::MemoryBlock state;
            p->getStateInformation (state);
            setRandomValues();
            p->setStateInformation (state.getData(), (int) state.getSize());

            auto reference = loadWithState (f, state);
            ASSERT_NE (reference, nullptr) << label;
            const auto expected = ownParameters (*reference);
            ASSERT_EQ (expected.size(), params.size()) << label;
            const auto restored = [&]
            {
                for (size_t k = 0; k < params.size(); ++k)
                    if (params[k]->getValue() != expected[k]->getValue())
                        return false;
                return true;
            };
            // The VST3 host reads the values back as part of the restore; an
            // LV2 host learns them from the plug-in's messages after a block.
            if (juce::String (f.name) != "VST3")
            {
                int blocks = 0;
                keepRunningUntil (*reference, [&] { return ++blocks > 4; });
                keepRunningUntil (*p, restored);
            }

            int switchesAndChoices = 0;
            for (size_t k = 0; k < params.size(); ++k)
            {
                const auto name = params[k]->getName (100);
                EXPECT_NEAR (params[k]->getValue(), expected[k]->getValue(), 1.0e-6f) << label << ": " << name;
                if (isSwitchOrChoice (*params[k]))
                {
                    ++switchesAndChoices;
                    EXPECT_EQ (params[k]->getValue(), stepTaken (*params[k], saved[k], juce::String (f.name) == "LV2"))
                        << label << ": " << name << " was set to " << saved[k] << " before the save";
                }
            }
            EXPECT_GE (switchesAndChoices, 10) << label;
            p->releaseResources();
            reference->releaseResources();
        }
    }
}

// A host may load a state on a worker thread and delete the instance as soon
// as the load returns. Nothing the load set off may outlive the instance: the
// framework's VST3 host queues a notice sent from another thread than its own
// for its message loop and runs it there, on the instance, even when the
// instance has gone by then. Each state chooses a program and another FFT
// size, the two things a load tells hosts about; half the instances are
// prepared first.
TEST (HostedPlugin, StateLoadedOnAWorkerThreadLeavesNothingBehind)
{
    constexpr int rounds = 50;
    for (const auto& f : formats())
    {
        int shimmer = -1;
        auto source = withGlassShimmer (f, shimmer);
        ASSERT_NE (source, nullptr) << f.name;
        setReal (*source, "Mix", 0.0f, 100.0f, 20.0f);
        setReal (*source, "FFT Size", 0.0f, 3.0f, 0.0f);
        int blocks = 0;
        keepRunningUntil (*source, [&] { return ++blocks > 2; });
        juce::MemoryBlock state;
        source->getStateInformation (state);
        source->releaseResources();
        source.reset();
        pumpMessages (100);

        for (int round = 0; round < rounds; ++round)
        {
            const auto label = juce::String (f.name) + ", round " + juce::String (round);
            auto p = load (f);
            ASSERT_NE (p, nullptr) << label;
            if (round % 2 == 1)
                p->prepareToPlay (48000.0, 512);
            // The instance settles before the load, as one would that a host
            // had opened a while ago.
            pumpMessages (20);

            // The worker loads and at once has the message thread delete the
            // instance; the message loop runs meanwhile, as the framework's
            // VST3 host needs it to while another thread loads.
            std::atomic<bool> deleted { false };
            float mixLoaded = -1.0f;
            std::thread worker ([&] {
                p->setStateInformation (state.getData(), (int) state.getSize());
                juce::MessageManager::callAsync ([&] {
                    mixLoaded = parameterNamed (*p, "Mix")->getValue();
                    p.reset();
                    deleted = true;
                });
            });
            while (! deleted)
                pumpMessages (1);
            worker.join();
            if (juce::String (f.name) == "VST3")
            {
                EXPECT_NEAR (mixLoaded, 0.2f, 1.0e-4f) << label << ": the state was not loaded";
            }
        }
        // Whatever is still queued runs now.
        pumpMessages (500);
    }
}

// A VST3 host asks for the latency when it prepares the plug-in, right after
// setupProcessing and before the plug-in's prepareToPlay, and compensates
// that; it runs no message loop in between. The latency is the FFT size in
// force: the default one on a new instance, on any layout; the one a state
// loaded before preparing chose; the one a state loaded between a release and
// the next prepare chose.
TEST (HostedPlugin, Vst3HostReadsTheLatencyAsItPrepares)
{
    const auto withFftSize = [] (const Format& f, float choice)
    {
        auto p = load (f);
        juce::MemoryBlock state;
        if (p == nullptr)
            return state;
        p->prepareToPlay (48000.0, 512);
        setReal (*p, "FFT Size", 0.0f, 3.0f, choice);
        keepRunningUntil (*p, [&] { return p->getLatencySamples() != defaultLatency; });
        p->getStateInformation (state);
        p->releaseResources();
        return state;
    };

    for (const auto& f : formats())
    {
        if (juce::String (f.name) != "VST3")
            continue;
        const auto smallest = withFftSize (f, 0.0f), largest = withFftSize (f, 3.0f);
        ASSERT_TRUE (smallest.getSize() > 0 && largest.getSize() > 0) << f.name;

        struct Row
        {
            const char* name;
            bool monoIn;
            const juce::MemoryBlock* loadedBeforePreparing;
            const juce::MemoryBlock* loadedAfterARelease;
            int latency;
        };
        const std::vector<Row> rows {
            { "new instance", false, nullptr, nullptr, defaultLatency },
            { "new instance, 1 in and 2 out", true, nullptr, nullptr, defaultLatency },
            { "state with N 512 loaded before preparing", false, &smallest, nullptr, 512 },
            { "state with N 4096 loaded before preparing, 1 in and 2 out", true, &largest, nullptr, 4096 },
            { "state with N 4096 loaded after a release", false, nullptr, &largest, 4096 },
        };
        for (const auto& row : rows)
        {
            auto p = load (f);
            ASSERT_NE (p, nullptr) << row.name;
            if (row.monoIn)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (juce::AudioChannelSet::mono());
                layout.outputBuses.add (juce::AudioChannelSet::stereo());
                ASSERT_TRUE (p->setBusesLayout (layout)) << row.name;
            }
            if (row.loadedBeforePreparing != nullptr)
                p->setStateInformation (row.loadedBeforePreparing->getData(), (int) row.loadedBeforePreparing->getSize());
            if (row.loadedAfterARelease != nullptr)
            {
                p->prepareToPlay (48000.0, 512);
                EXPECT_EQ (p->getLatencySamples(), defaultLatency) << row.name << ", before the load";
                p->releaseResources();
                p->setStateInformation (row.loadedAfterARelease->getData(), (int) row.loadedAfterARelease->getSize());
            }
            p->prepareToPlay (48000.0, 512);
            EXPECT_EQ (p->getLatencySamples(), row.latency) << row.name;

            // The echo is where the host compensates for it.
            std::vector<std::vector<float>> input (2, std::vector<float> (16384, 0.0f));
            input[0][1000] = input[1][1000] = 0.5f;
            setReal (*p, "Mix", 0.0f, 100.0f, 0.0f);
            int blocks = 0;
            keepRunningUntil (*p, [&] { return ++blocks > 20; });
            const auto out = process (*p, input, { 512 });
            EXPECT_NEAR (out[0][(size_t) (1000 + row.latency)], 0.5f, 1.0e-5f) << row.name;
            p->releaseResources();
        }
    }
}

// Each copy of the framework (the host's and the plug-in's) installs its own
// X error handler and puts back the one it found when it shuts down, which
// can leave Xlib's default, process-ending handler in place. Hosts install a
// handler of their own that reports instead; so does this one.
static int xErrorsSeen = 0;

static void keepXErrorsNonFatal()
{
   #if ! JUCE_WINDOWS
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    static void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL);
    if (x11 != nullptr)
        if (auto* set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            set ([] (void*, void*) { ++xErrorsSeen; return 0; });
   #endif
}

TEST (HostedPlugin, EditorOpensAndCloses)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display (the test command runs under Xvfb)";

    for (const auto& f : formats())
    {
        if (const auto only = juce::SystemStats::getEnvironmentVariable ("FORKLINE_HOST_FORMAT", {}); only.isNotEmpty() && only != f.name)
            continue;
        std::cout << "opening the " << f.name << " editor" << std::endl;
        auto p = load (f);
        ASSERT_NE (p, nullptr) << f.name;
        p->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (p->hasEditor()) << f.name;

        for (int round = 0; round < 2; ++round)
        {
            keepXErrorsNonFatal();
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr) << f.name;
            juce::DocumentWindow window ("Forkline host test", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            keepXErrorsNonFatal();
            window.setVisible (true);
            keepXErrorsNonFatal();
            pumpMessages (500);
            EXPECT_GT (editor->getWidth(), 100) << f.name;
            EXPECT_GT (editor->getHeight(), 100) << f.name;
            EXPECT_TRUE (window.isShowing()) << f.name;
            window.clearContentComponent();
            p->editorBeingDeleted (editor.get());
            editor.reset();
            pumpMessages (100);
            EXPECT_EQ (p->getActiveEditor(), nullptr) << f.name;
        }

        if (xErrorsSeen > 0)
            std::cout << f.name << ": " << xErrorsSeen << " X errors reported while the editor was open" << std::endl;
        xErrorsSeen = 0;

        // Audio still runs after the editor has gone.
        const auto out = process (*p, { std::vector<float> (4096, 0.1f), std::vector<float> (4096, 0.1f) }, { 512 });
        EXPECT_TRUE (std::isfinite (out[0].back())) << f.name;
        p->releaseResources();
    }
}

#if ! JUCE_WINDOWS
// The LV2 bundle's manifest names the plug-in by the URI set in the build.
TEST (HostedPlugin, Lv2ManifestCarriesTheConfiguredUri)
{
    const auto manifest = lv2Bundle().getChildFile ("manifest.ttl").loadFileAsString();
    ASSERT_TRUE (manifest.isNotEmpty());
    EXPECT_TRUE (manifest.contains ("<" FORKLINE_LV2_URI ">\n\ta lv2:Plugin")) << manifest;
    EXPECT_TRUE (manifest.contains ("lv2:binary <libForkline.so>"));
}
#endif

// Every parameter whose name ends so ("Delay L", "Delay R"), set to one real value.
static void setAllNamed (juce::AudioPluginInstance& p, const juce::String& suffix, float min, float max, float value)
{
    int found = 0;
    for (auto* param : ownParameters (p))
        if (param->getName (100).endsWith (suffix))
        {
            param->setValueNotifyingHost ((value - min) / (max - min));
            ++found;
        }
    EXPECT_GT (found, 0) << "no parameter ends with " << suffix;
}

// Runs the input through the instance, throwing the host's bypass switch at
// the given samples (on at the first, off at the second, ...), each at the
// start of a block as a host does.
static std::vector<std::vector<float>> processSwitching (juce::AudioPluginInstance& p, const std::vector<std::vector<float>>& input,
                                                         const std::vector<int>& blockSizes, const std::vector<int>& switches,
                                                         std::vector<double>* secondsPerBlock = nullptr)
{
    auto* bypass = p.getBypassParameter();
    if (bypass == nullptr)
    {
        ADD_FAILURE() << "the host sees no bypass switch";
        return {};
    }
    const int channels = std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    const int total = (int) input[0].size();
    std::vector<std::vector<float>> output ((size_t) channels, std::vector<float> ((size_t) total, 0.0f));
    juce::AudioBuffer<float> buffer (channels, 4096);
    juce::MidiBuffer midi;
    size_t k = 0, nextSwitch = 0;
    for (int pos = 0; pos < total;)
    {
        int n = std::min (blockSizes[k++ % blockSizes.size()], total - pos);
        if (nextSwitch < switches.size())
        {
            if (pos == switches[nextSwitch])
                bypass->setValueNotifyingHost (nextSwitch++ % 2 == 0 ? 1.0f : 0.0f);
            if (nextSwitch < switches.size())
                n = std::min (n, switches[nextSwitch] - pos);
        }
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int c = 0; c < std::min (channels, (int) input.size()); ++c)
            std::copy_n (input[(size_t) c].begin() + pos, n, buffer.getWritePointer (c));
        const auto started = juce::Time::getHighResolutionTicks();
        p.processBlock (buffer, midi);
        if (secondsPerBlock != nullptr)
            secondsPerBlock->push_back (juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - started));
        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), n, output[(size_t) c].begin() + pos);
        pos += n;
    }
    return output;
}

// The host's bypass switch, thrown on and off at several block sizes, over
// two sines whose only sound at mix 100 is their 300 ms echo: once the fade
// is over the bypassed output is the input delayed by exactly the latency
// the host compensates, and around each switch, and where the echoes come
// back after it, the output bends no more sharply than the sines themselves
// (a jump, a click or an echo starting with a step would).
TEST (HostedPlugin, BypassDelaysTheInputAndSwitchesWithoutAClick)
{
    const std::vector<BlockPattern> rows {
        { "1", { 1 } },
        { "64", { 64 } },
        { "512", { 512 } },
        { "4096", { 4096 } },
        { "varying", { 1, 4096, 17, 333, 2048, 2, 1000 } },
    };
    constexpr double fs = 48000.0;
    constexpr int fadeEnd = 1440; // the longest fade allowed, 30 ms
    // What a switch may touch: the fade, and after a switch back the first
    // echoes (300 ms plus up to two frames) of the input the effect resumes on.
    constexpr int afterSwitch = fadeEnd + 14400 + 2 * defaultLatency;
    const std::vector<int> switches { 32768, 57344, 81920, 106496 };
    const int length = 122880;

    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length));
    for (int i = 0; i < length; ++i)
    {
        input[0][(size_t) i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / fs)
                               + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * i / fs);
        input[1][(size_t) i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * i / fs + 1.0)
                               + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1100.0 * i / fs);
    }

    for (const auto& f : formats())
    {
        for (const auto& row : rows)
        {
            const auto label = juce::String (f.name) + ", blocks " + row.name;
            auto p = load (f, nullptr, fs, 4096);
            ASSERT_NE (p, nullptr) << label;
            p->prepareToPlay (fs, 4096);
            setReal (*p, "Mix", 0.0f, 100.0f, 100.0f);
            setAllNamed (*p, "Delay L", 0.0f, 2000.0f, 300.0f);
            setAllNamed (*p, "Delay R", 0.0f, 2000.0f, 300.0f);
            int blocks = 0; // an LV2 host hands parameter changes over with the next block
            keepRunningUntil (*p, [&] { return ++blocks > 4; });
            ASSERT_EQ (p->getLatencySamples(), defaultLatency) << label;

            std::vector<double> seconds;
            const auto out = processSwitching (*p, input, row.sizes, switches, row.sizes.size() == 1 && row.sizes[0] == 512 ? &seconds : nullptr);
            ASSERT_EQ (out.size(), 2u) << label;
            p->releaseResources();

            const auto nearSwitch = [&] (int i)
            {
                for (const int s : switches)
                    if (i >= s - 2 && i < s + afterSwitch)
                        return true;
                return false;
            };
            const int settled = 32768 - 8192; // the echo has long arrived by then
            for (size_t c = 0; c < 2; ++c)
            {
                const auto& y = out[c];
                const auto secondDifference = [&] (int i) { return std::abs (y[(size_t) i + 1] - 2.0f * y[(size_t) i] + y[(size_t) i - 1]); };
                float own = 0.0f;
                for (int i = settled; i < length - 1; ++i)
                    if (! nearSwitch (i))
                        own = std::max (own, secondDifference (i));
                ASSERT_GT (own, 1.0e-3f) << label << ", channel " << c << ": no signal";

                for (size_t s = 0; s < switches.size(); ++s)
                {
                    float worst = 0.0f;
                    int worstAt = 0;
                    for (int i = switches[s] - 2; i < std::min (switches[s] + afterSwitch, length - 1); ++i)
                        if (secondDifference (i) > worst)
                        {
                            worst = secondDifference (i);
                            worstAt = i;
                        }
                    EXPECT_LT (worst, 1.25f * own) << label << ", channel " << c << ", switch " << (s % 2 == 0 ? "on" : "off") << " at "
                                                   << switches[s] << ": " << worst << " at " << worstAt << " against the signal's own " << own;
                }

                for (size_t s = 0; s < switches.size(); s += 2)
                {
                    const int end = s + 1 < switches.size() ? switches[s + 1] : length;
                    const auto worst = largestDifference (y, input[c], (size_t) (switches[s] + fadeEnd), (size_t) end, (size_t) defaultLatency);
                    EXPECT_LT (worst.largest, 1.0e-6f) << label << ", channel " << c << ": bypassed from " << switches[s]
                                               << ", the output is not the input delayed by " << defaultLatency;
                }
            }

            if (! seconds.empty())
            {
                // What a switch costs, for the report: the block each switch falls on against a typical running block.
                std::vector<double> running (seconds.begin() + 8, seconds.begin() + switches[0] / 512);
                std::sort (running.begin(), running.end());
                std::cout << label << ": a running block of 512 takes " << 1.0e6 * running[running.size() / 2] << " us (median); the switch blocks:";
                for (size_t s = 0; s < switches.size(); ++s)
                    std::cout << " " << (s % 2 == 0 ? "on " : "off ") << 1.0e6 * seconds[(size_t) switches[s] / 512] << " us";
                std::cout << std::endl;
            }
        }
    }
}

// Audio from before a bypass never comes back after it: a click sent just
// before the switch, due back a second later, is gone when the effect
// resumes (an engine merely paused would play it late, by the length of the
// bypass), and the effect resumed still echoes a new click.
TEST (HostedPlugin, BypassLeavesNoOldAudioBehind)
{
    constexpr double fs = 48000.0;
    for (const auto& f : formats())
    {
        for (const int blockSize : { 64, 4096 })
        {
            const auto label = juce::String (f.name) + ", blocks " + juce::String (blockSize);
            auto p = load (f, nullptr, fs, 4096);
            ASSERT_NE (p, nullptr) << label;
            p->prepareToPlay (fs, 4096);
            setReal (*p, "Mix", 0.0f, 100.0f, 100.0f);
            setAllNamed (*p, "Delay L", 0.0f, 2000.0f, 1000.0f);
            setAllNamed (*p, "Delay R", 0.0f, 2000.0f, 1000.0f);
            int blocks = 0;
            keepRunningUntil (*p, [&] { return ++blocks > 4; });

            const int length = 139264, echo = 48000, later = 81920;
            std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length, 0.0f));
            input[0][1000] = input[1][1000] = 0.5f;
            input[0][later] = input[1][later] = 0.5f;
            const auto out = processSwitching (*p, input, { blockSize }, { 8192, 24576 });
            ASSERT_EQ (out.size(), 2u) << label;
            p->releaseResources();

            for (size_t c = 0; c < 2; ++c)
            {
                const float stale = maxAbs (out[c], 24576, (size_t) later);
                EXPECT_LT (stale, 1.0e-5f) << label << ", channel " << c << ": the click from before the bypass came back";

                const float echoed = maxAbs (out[c], (size_t) (later + defaultLatency + echo - 1200), (size_t) (later + defaultLatency + echo + 1200));
                EXPECT_GT (echoed, 0.05f) << label << ", channel " << c << ": no echo once the effect is back";
            }
        }
    }
}

// A new FFT size chosen while bypassed waits for the end of the bypass: the
// host keeps compensating the latency the bypassed signal has, and learns
// the new one once the effect runs again.
TEST (HostedPlugin, FftSizeChosenWhileBypassedTakesEffectAfterwards)
{
    for (const auto& f : formats())
    {
        auto p = load (f, nullptr, 48000.0, 512);
        ASSERT_NE (p, nullptr) << f.name;
        p->prepareToPlay (48000.0, 512);
        setReal (*p, "Mix", 0.0f, 100.0f, 0.0f);
        auto* bypass = p->getBypassParameter();
        ASSERT_NE (bypass, nullptr) << f.name;
        bypass->setValueNotifyingHost (1.0f);
        setReal (*p, "FFT Size", 0.0f, 3.0f, 0.0f);
        int blocks = 0;
        keepRunningUntil (*p, [&] { return ++blocks > 20; });
        EXPECT_EQ (p->getLatencySamples(), defaultLatency) << f.name << ": while bypassed";

        std::vector<std::vector<float>> input (2, std::vector<float> (8192, 0.0f));
        input[0][1000] = input[1][1000] = 0.5f;
        auto out = process (*p, input, { 512 });
        EXPECT_EQ (out[0][1000 + defaultLatency], 0.5f) << f.name << ": while bypassed";

        bypass->setValueNotifyingHost (0.0f);
        keepRunningUntil (*p, [&] { return p->getLatencySamples() == 512; });
        EXPECT_EQ (p->getLatencySamples(), 512) << f.name << ": after the bypass";
        out = process (*p, input, { 512 });
        EXPECT_NEAR (out[0][1512], 0.5f, 1.0e-6f) << f.name << ": after the bypass";
        p->releaseResources();
    }
}

// Hosts show the version each format carries, and it is the project's: the
// VST3 factory's, and the LV2 manifest's minor and micro version, which LV2
// hosts read (without loading dsp.ttl) to show it and to tell which of two
// bundles of the plug-in is newer. dsp.ttl, which the framework writes, says
// the same.
TEST (HostedPlugin, EveryFormatCarriesTheProjectVersion)
{
    const auto expected = juce::StringArray::fromTokens (FORKLINE_VERSION, ".", "");
    ASSERT_GE (expected.size(), 2);
    const auto lastTwo = expected[expected.size() - 2] + "." + expected[expected.size() - 1];
    for (const auto& f : formats())
    {
        if (juce::String (f.name) != "VST3")
            continue;
        juce::PluginDescription description;
        auto p = load (f, &description);
        ASSERT_NE (p, nullptr) << f.name;
        EXPECT_EQ (description.version, FORKLINE_VERSION) << f.name;
    }
   #if ! JUCE_WINDOWS
    const std::regex version (R"(lv2:minorVersion\s+(\d+)\s*;\s*lv2:microVersion\s+(\d+))");
    for (const auto* file : { "manifest.ttl", "dsp.ttl" })
    {
        const auto text = lv2Bundle().getChildFile (file).loadFileAsString().toStdString();
        std::smatch match;
        ASSERT_TRUE (std::regex_search (text, match, version)) << file << " carries no version";
        EXPECT_EQ (juce::String (match[1].str() + "." + match[2].str()), lastTwo) << file;
    }
   #endif
}

// A mono track on a stereo bus: the host asks for one input and two outputs.
// The one input feeds both delay lines, so a click comes back on the left at
// the L delays and on the right at the R delays, each on its own channel;
// latency and tail are those of the stereo layout, and a state saved on this
// layout loads into a stereo instance as it is. (The LV2 wrapper writes one
// fixed set of ports, so only the VST3 can be asked for it.)
TEST (HostedPlugin, MonoInputFeedsBothDelayLines)
{
    constexpr double fs = 48000.0;
    const float delayMs[2] { 100.0f, 400.0f };
    for (const auto& f : formats())
    {
        if (juce::String (f.name) != "VST3")
            continue;
        auto p = load (f, nullptr, fs, 512);
        auto stereo = load (f, nullptr, fs, 512);
        ASSERT_TRUE (p != nullptr && stereo != nullptr) << f.name;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (p->setBusesLayout (layout)) << f.name << ": the 1-in/2-out layout is refused";
        ASSERT_EQ (p->getTotalNumInputChannels(), 1) << f.name;
        ASSERT_EQ (p->getTotalNumOutputChannels(), 2) << f.name;

        for (auto* instance : { p.get(), stereo.get() })
        {
            instance->prepareToPlay (fs, 512);
            setReal (*instance, "Mix", 0.0f, 100.0f, 100.0f);
            setAllNamed (*instance, "Delay L", 0.0f, 2000.0f, delayMs[0]);
            setAllNamed (*instance, "Delay R", 0.0f, 2000.0f, delayMs[1]);
            int blocks = 0;
            keepRunningUntil (*instance, [&] { return ++blocks > 4; });
        }
        EXPECT_EQ (p->getLatencySamples(), defaultLatency) << f.name;
        EXPECT_EQ (p->getLatencySamples(), stereo->getLatencySamples()) << f.name;
        EXPECT_GT (p->getTailLengthSeconds(), 0.0) << f.name;
        EXPECT_EQ (p->getTailLengthSeconds(), stereo->getTailLengthSeconds()) << f.name;

        const int click = 1000;
        std::vector<std::vector<float>> input (1, std::vector<float> ((size_t) (click + defaultLatency + 19200 + 4000), 0.0f));
        input[0][(size_t) click] = 0.5f;
        const auto out = process (*p, input, { 512 });
        ASSERT_EQ (out.size(), 2u) << f.name;
        for (size_t c = 0; c < 2; ++c)
        {
            const auto energyAround = [&] (float ms)
            {
                const int centre = click + defaultLatency + (int) std::lround (ms * fs / 1000.0);
                return energy (out[c], (size_t) (centre - 1024), (size_t) (centre + 1024));
            };
            const auto peak = peakIndex (out[c], 0, out[c].size());
            EXPECT_NEAR ((double) peak, click + defaultLatency + delayMs[c] * fs / 1000.0, 0.001 * fs) << f.name << ", channel " << c;
            EXPECT_GT (std::abs (out[c][peak]), 0.05f) << f.name << ", channel " << c;
            EXPECT_LT (energyAround (delayMs[1 - c]), 1.0e-3 * energyAround (delayMs[c]))
                << f.name << ", channel " << c << ": the other channel's echo leaks in";
        }

        juce::MemoryBlock state;
        p->getStateInformation (state);
        auto reloaded = load (f, nullptr, fs, 512);
        ASSERT_NE (reloaded, nullptr) << f.name;
        reloaded->prepareToPlay (fs, 512);
        reloaded->setStateInformation (state.getData(), (int) state.getSize());
        keepRunningUntil (*reloaded, [&] { return std::abs (parameterNamed (*reloaded, "Mix")->getValue() - 1.0f) < 1.0e-5f; });
        const auto from = ownParameters (*p), to = ownParameters (*reloaded);
        ASSERT_EQ (from.size(), to.size()) << f.name;
        for (size_t k = 0; k < from.size(); ++k)
            EXPECT_NEAR (to[k]->getValue(), from[k]->getValue(), 1.0e-6f) << f.name << ": " << from[k]->getName (100);
        p->releaseResources();
        stereo->releaseResources();
        reloaded->releaseResources();
    }
}

// The freeze, shift, spray, zero-latency, ducking and ping-pong controls in
// each host's list: named, automatable, with their units, ranges, defaults and
// choices as a host shows them. (The framework's LV2 hosting shows no unit and
// takes every parameter as automatable: the LV2's units and writable list are
// read from its description in the LV2 description tests.)
TEST (HostedPlugin, NewParametersAreListedWithTheirRangesAndDefaults)
{
    using forkline::hosted::Kind;
    for (const auto& f : formats())
    {
        auto p = load (f);
        ASSERT_NE (p, nullptr) << f.name;
        const bool vst3 = juce::String (f.name) == "VST3";
        for (const auto& expected : forkline::hosted::newParameters())
        {
            const auto label = juce::String (f.name) + ": " + expected.id;
            auto* param = parameterNamed (*p, expected.name);
            ASSERT_NE (param, nullptr) << label;
            if (vst3)
            {
                EXPECT_TRUE (param->isAutomatable()) << label;
                EXPECT_EQ (param->getLabel(), juce::String (expected.unit)) << label;
            }
            const auto span = expected.maximum - expected.minimum;
            EXPECT_NEAR (param->getDefaultValue(), (expected.defaultValue - expected.minimum) / span, 1.0e-6) << label;
            switch (expected.kind)
            {
                case Kind::toggle:
                    EXPECT_EQ (param->getNumSteps(), 2) << label;
                    EXPECT_EQ (param->getText (0.0f, 100), "Off") << label;
                    EXPECT_EQ (param->getText (1.0f, 100), "On") << label;
                    break;
                case Kind::choice:
                    ASSERT_EQ (param->getNumSteps(), (int) expected.choices.size()) << label;
                    for (size_t k = 0; k < expected.choices.size(); ++k)
                        EXPECT_EQ (param->getText ((float) k / (float) span, 100), juce::String (expected.choices[k])) << label << ", choice " << k;
                    break;
                case Kind::number:
                    // The text at each end of the range and at the default is the real value.
                    EXPECT_FALSE (param->isDiscrete()) << label;
                    EXPECT_NEAR (param->getText (0.0f, 100).getDoubleValue(), expected.minimum, 1.0e-3 * span) << label;
                    EXPECT_NEAR (param->getText (1.0f, 100).getDoubleValue(), expected.maximum, 1.0e-3 * span) << label;
                    EXPECT_NEAR (param->getText (param->getDefaultValue(), 100).getDoubleValue(), expected.defaultValue, 1.0e-3 * span) << label;
                    break;
            }
        }
    }
}

// Each of those controls set through the host's parameter interface reaches
// the plug-in (its state keeps the value), and a new instance given that state
// shows the host the same value and keeps it in its own state again.
TEST (HostedPlugin, NewParametersSetByTheHostAreKeptInTheState)
{
    using forkline::hosted::heldValues;
    const auto& rows = forkline::hosted::newParameters();
    const auto normalised = [] (const forkline::hosted::ExpectedParameter& e) { return (float) ((e.setTo - e.minimum) / (e.maximum - e.minimum)); };
    // The normalised value a host sends. A choice below its last gets a
    // quarter step above its index: through the VST3 the plug-in takes the
    // nearest step, and the framework's LV2 host cuts the fraction off (see
    // stepTaken).
    const auto sent = [&normalised] (const forkline::hosted::ExpectedParameter& e)
    {
        const auto above = e.kind == forkline::hosted::Kind::choice && e.setTo < e.maximum ? 0.25 / (e.maximum - e.minimum) : 0.0;
        return (float) (normalised (e) + above);
    };
    const auto holds = [&rows] (juce::AudioPluginInstance& p)
    {
        const auto held = heldValues (p);
        return std::all_of (rows.begin(), rows.end(), [&] (const auto& e)
                            { return held.count (e.id) == 1 && std::abs (held.at (e.id) - e.setTo) < 1.0e-3 * (e.maximum - e.minimum); });
    };

    for (const auto& f : formats())
    {
        auto a = load (f);
        ASSERT_NE (a, nullptr) << f.name;
        a->prepareToPlay (48000.0, 512);
        ASSERT_FALSE (holds (*a)) << f.name << ": the values are there before the host set them";
        for (const auto& e : rows)
            parameterNamed (*a, e.name)->setValueNotifyingHost (sent (e));
        // An LV2 host hands parameter changes over with the next block.
        EXPECT_TRUE (keepRunningUntil (*a, [&] { return holds (*a); })) << f.name;
        const auto held = heldValues (*a);
        for (const auto& e : rows)
            EXPECT_NEAR (held.count (e.id) == 1 ? held.at (e.id) : -1.0e9, e.setTo, 1.0e-3 * (e.maximum - e.minimum)) << f.name << ": " << e.id;

        juce::MemoryBlock state;
        a->getStateInformation (state);
        auto b = loadWithState (f, state);
        ASSERT_NE (b, nullptr) << f.name;
        const auto hostSeesThem = [&]
        {
            return std::all_of (rows.begin(), rows.end(), [&] (const auto& e)
                                { return std::abs (parameterNamed (*b, e.name)->getValue() - normalised (e)) < 1.0e-5f; });
        };
        EXPECT_TRUE (keepRunningUntil (*b, hostSeesThem)) << f.name;
        for (const auto& e : rows)
            EXPECT_NEAR (parameterNamed (*b, e.name)->getValue(), normalised (e), 1.0e-5f) << f.name << ": " << e.id;
        EXPECT_TRUE (holds (*b)) << f.name << ": the restored instance's state lost a value";
        a->releaseResources();
        b->releaseResources();
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
