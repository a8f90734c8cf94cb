// Saving and loading the plug-in state: the parameter tree as XML in the
// framework's binary envelope.
#include "processor/PluginProcessor.h"
#include "processor/StateKeys.h"
#include <cmath>
#include <cstring>
#include <vector>

using namespace forkline;

namespace
{
// Our own state nests three levels deep with at most four attributes per
// element. The framework's XML reader and tree conversion recurse once per
// nesting level, and rebuild an element's attribute list in quadratic time,
// so a blob nested a few hundred thousand deep overflows the stack and one
// with a hundred thousand attributes stalls the host for minutes. Anything
// past these limits is not ours and is ignored before it reaches the framework.
constexpr int maxXmlNesting = 256;
constexpr int maxAttributesPerElement = 256;

// Whether the framework's XML reader can take this text without harm. Our
// own saves are plain ASCII with no comments, no document type, no processing
// instruction past the declaration and only the standard entities, so any
// text outside that is refused: those are exactly the paths on which the
// reader loops forever (a processing instruction followed by text), reads
// backwards past the text (broken UTF-8) or expands entities into elements.
// On what is left, the reader's grammar is followed step by step to find how
// deep it would recurse, including where it gives up on a malformed tag and
// reads on as text.
bool safeToParse (const char* t, size_t n) noexcept
{
    const auto isSpace = [] (char c) { return c == ' ' || (c >= 9 && c <= 13); };
    const auto isName = [] (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    };
    const auto startsWith = [&] (size_t i, const char* prefix, bool ignoreCase = false)
    {
        const auto len = std::strlen (prefix);
        if (i + len > n)
            return false;
        for (size_t k = 0; k < len; ++k)
            if (ignoreCase ? juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) t[i + k]) != (juce::juce_wchar) prefix[k]
                           : t[i + k] != prefix[k])
                return false;
        return true;
    };
    const auto countWhile = [&] (size_t i, auto&& pred)
    {
        size_t k = 0;
        while (i + k < n && pred (t[i + k]))
            ++k;
        return k;
    };

    // The characters and entities our saves can contain.
    for (size_t i = 0; i < n; ++i)
    {
        if ((unsigned char) t[i] >= 0x80)
            return false;
        if (t[i] == '<' && i + 1 < n && t[i + 1] == '!')
            return false;
        if (t[i] != '&')
            continue;
        bool known = false;
        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            known = known || startsWith (i + 1, name, true);
        if (! known && startsWith (i + 1, "#x", true))
        {
            const auto digits = countWhile (i + 3, [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c) >= 0; });
            known = digits >= 1 && digits <= 8 && i + 3 + digits < n && t[i + 3 + digits] == ';';
        }
        else if (! known && startsWith (i + 1, "#"))
        {
            const auto digits = countWhile (i + 2, [] (char c) { return c >= '0' && c <= '9'; });
            known = digits >= 1 && digits <= 12 && i + 2 + digits < n && t[i + 2 + digits] == ';';
        }
        if (! known)
            return false;
    }

    size_t i = 0;
    const auto skipSpace = [&] { i += countWhile (i, isSpace); };

    // Declaration and other processing instructions before the root.
    for (skipSpace(); startsWith (i, "<?"); skipSpace())
    {
        size_t end = i + 2;
        while (end < n && ! startsWith (end, "?>"))
            ++end;
        if (end >= n)
            return true; // the reader finds no document
        i = end + 2;
    }
    const auto rootStart = i;
    for (size_t k = rootStart; k + 1 < n; ++k)
        if (t[k] == '<' && t[k + 1] == '?')
            return false;

    enum class Tag { selfClosed, opened, ended, noName, endOfText };

    // One tag from its '<', as the reader takes it.
    const auto readTag = [&]
    {
        ++i;
        if (i >= n || ! isName (t[i]))
        {
            skipSpace();
            if (i >= n || ! isName (t[i]))
                return Tag::noName;
        }
        i += countWhile (i, isName);
        for (;;)
        {
            skipSpace();
            if (i >= n)
                return Tag::endOfText;
            if (t[i] == '/' && i + 1 < n && t[i + 1] == '>')
            {
                i += 2;
                return Tag::selfClosed;
            }
            if (t[i] == '>')
            {
                ++i;
                return Tag::opened;
            }
            if (! isName (t[i]))
                return Tag::ended;
            i += countWhile (i, isName);
            skipSpace();
            if (i >= n)
                return Tag::endOfText;
            if (t[i++] != '=')
                return Tag::ended;
            skipSpace();
            if (i >= n || (t[i] != '"' && t[i] != '\''))
                return Tag::ended;
            const char quote = t[i++];
            const auto* close = static_cast<const char*> (std::memchr (t + i, quote, n - i));
            if (close == nullptr)
                return Tag::endOfText;
            i = (size_t) (close - t) + 1;
        }
    };

    if (i >= n || t[i] != '<' || readTag() != Tag::opened)
        return true;

    for (int depth = 1; depth > 0;)
    {
        skipSpace();
        if (i >= n)
            return true;
        if (t[i] != '<')
        {
            while (i < n && t[i] != '<')
                ++i;
            continue;
        }
        if (i + 1 < n && t[i + 1] == '/')
        {
            if (const auto* close = static_cast<const char*> (std::memchr (t + i, '>', n - i)))
                i = (size_t) (close - t) + 1;
            --depth;
            continue;
        }
        switch (readTag())
        {
            case Tag::opened:
                if (++depth > maxXmlNesting)
                    return false;
                break;
            case Tag::noName:
                --depth;
                break;
            case Tag::endOfText:
                return true;
            case Tag::selfClosed:
            case Tag::ended:
                break;
        }
    }
    return true;
}

// No element carries too many attributes, or one attribute twice: the reader
// keeps both copies, the tree reads the first and a save writes the last, so
// the state saved back would differ from the one in force.
bool attributesUsable (const juce::XmlElement& root)
{
    std::vector<const juce::XmlElement*> pending { &root };
    while (! pending.empty())
    {
        const auto* e = pending.back();
        pending.pop_back();
        const int count = e->getNumAttributes();
        if (count > maxAttributesPerElement)
            return false;
        for (int a = 1; a < count; ++a)
            for (int b = 0; b < a; ++b)
                if (e->getAttributeName (a) == e->getAttributeName (b))
                    return false;
        for (const auto* child : e->getChildIterator())
            pending.push_back (child);
    }
    return true;
}

// The text the framework's reader takes from an envelope: the length field
// cut to the data present, ending at the first zero byte.
std::pair<const char*, size_t> envelopeText (const void* data, int sizeInBytes) noexcept
{
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return { nullptr, 0 };
    const auto available = std::min ((size_t) length, (size_t) sizeInBytes - 8);
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
    return { text, zero != nullptr ? (size_t) (zero - text) : available };
}
} // namespace

void ForklineAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = parameters.copyState();
    if (! copy.isValid())
        return;
    // A state made on "Default" stays as states were before there were
    // presets: it names no program, and its changes show in its values.
    if (userPresetName.isNotEmpty())
    {
        copy.setProperty (stateKeys::userPreset, userPresetName, nullptr);
        if (isProgramModified())
            copy.setProperty (stateKeys::programModified, true, nullptr);
    }
    else if (currentProgram > 0)
    {
        copy.setProperty (stateKeys::program, getProgramName (currentProgram), nullptr);
        if (isProgramModified())
            copy.setProperty (stateKeys::programModified, true, nullptr);
    }
    if (const auto xml = copy.createXml())
    {
        destData.reset();
        copyXmlToBinary (*xml, destData);
    }
}

void ForklineAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The steps were taken on another sound: a loaded state is not undone.
    if (loadState (data, sizeInBytes))
        editHistory->discardOnNextUse();
}

std::unique_ptr<juce::XmlElement> ForklineAudioProcessor::readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};
    if (const auto [text, textSize] = envelopeText (data, sizeInBytes); text != nullptr && ! safeToParse (text, textSize))
        return {};
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateKeys::root.toString()) || ! attributesUsable (*xml))
        return {};
    return xml;
}

bool ForklineAudioProcessor::loadState (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return false;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return false;

    parameters.replaceState (tree);
    sanitiseParameters();
    alignHostValuesWithState();
    loadShapesFromState();
    readProgramFromState();
    shared.controls.delayLink.exchange ((bool) parameters.state.getProperty (stateKeys::delayLink, false));
    // Prepared, the engine takes a new FFT size with its next block and the
    // timer reports it; before that, the size loaded is the latency.
    if (! prepared.load())
    {
        latencyInForce.store (chosenLatency());
        if (juce::MessageManager::existsAndIsCurrentThread())
            publishLatency();
    }
    announceParameterValuesToLv2Host();
    return true;
}

// What the host shows for each parameter is the value it last set, which for
// a switch may lie between the steps (0.497 is off). The tree stores the
// switch's step, and where that equals what the parameter held already the
// framework leaves the parameter alone, so after a load the host would still
// show its own in-between value. Every parameter is put exactly on the value
// loaded, and the host is told of each that moves.
void ForklineAudioProcessor::alignHostValuesWithState()
{
    for (const auto& info : parameterTable())
    {
        auto* param = parameters.getParameter (info.id);
        const auto* raw = parameters.getRawParameterValue (info.id);
        if (param == nullptr || raw == nullptr)
            continue;
        const float loaded = param->convertTo0to1 (raw->load());
        if (param->getValue() != loaded)
            param->setValueNotifyingHost (loaded);
    }
}

// The LV2 wrapper sends the host a parameter's value only when it changes and
// does not answer the host's request for the current values, so hosts show
// their own guess (often 0) for every control nobody has moved. A change
// notification for each parameter makes the wrapper send them all with the
// next block. Only for LV2: in other formats hosts ask for values themselves,
// and the same notification would read as the user moving every control.
void ForklineAudioProcessor::announceParameterValuesToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* param : getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());
}

// A stored value that is not a number, or lies outside its range, must not
// reach the engine or the host: such a parameter goes back to its default.
void ForklineAudioProcessor::sanitiseParameters()
{
    for (const auto& info : parameterTable())
    {
        auto* param = parameters.getParameter (info.id);
        auto* raw = parameters.getRawParameterValue (info.id);
        if (param == nullptr || raw == nullptr)
            continue;
        const float v = raw->load();
        if (std::isfinite (v) && v >= info.minValue && v <= info.maxValue)
            continue;
        const float replacement = std::isfinite (v) ? juce::jlimit (info.minValue, info.maxValue, v) : info.defaultValue;
        param->setValueNotifyingHost (param->convertTo0to1 (replacement));
    }
}
