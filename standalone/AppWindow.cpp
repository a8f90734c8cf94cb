/*
 * Hosts the processor and its editor in a desktop window whose title bar also carries an options
 * menu, a tempo field and a tap button. Sizes travel both ways: a window resize passes through
 * Constrainer and Content::resized to the editor, while an editor that resizes itself reaches the
 * window through Content::fitAroundEditor. Tempo from the field, the button or the T key goes
 * through setTempo into the settings, and applyTempoToProcessor reads it back from there. An
 * editor must be deleted before its processor, so both the destructor and the reset clear the
 * content before the plugin goes.
 */
#include "standalone/AppWindow.h"
#include "editor/OnScreenConstrainer.h"
#include "processor/PluginProcessor.h"
#include "processor/UserPresets.h"
#include "standalone/MutedInputBanner.h"
#include "standalone/SettingsLocation.h"

namespace forkline::standalone
{
namespace
{
// Null when the holder has no processor or one of another type, so callers test the result before
// using it.
ForklineAudioProcessor* forklineProcessor (juce::StandalonePluginHolder& holder)
{
    return dynamic_cast<ForklineAudioProcessor*> (holder.processor.get());
}

// The device panel, with the input mute worded so that it cannot be taken for
// the effect's FEEDBACK knob.
class AudioSettingsPanel : public juce::Component
{
public:
    // The selector allows zero inputs and outputs, offers MIDI inputs, shows a MIDI output only if
    // the processor produces MIDI, and lists channels as stereo pairs. The mute row is added only
    // for a processor that could feed back.
    AudioSettingsPanel (juce::StandalonePluginHolder& holder, int maxInputs, int maxOutputs)
        : hasInput (holder.getProcessorHasPotentialFeedbackLoop()),
          selector (holder.deviceManager, 0, maxInputs, 0, maxOutputs, true,
                    holder.processor != nullptr && holder.processor->producesMidi(), true, false),
          muteLabel ("muteLabel", "Audio input:"),
          muteButton ("Muted (stops speakers howling into the microphone)")
    {
        setOpaque (true);
        muteButton.setClickingTogglesState (true);
        // The button shares the holder's own Value, so a change made here or by the notice in the
        // main window shows in both without further code.
        muteButton.getToggleStateValue().referTo (holder.getMuteInputValue());
        addAndMakeVisible (selector);
        if (hasInput)
        {
            addAndMakeVisible (muteButton);
            addAndMakeVisible (muteLabel);
            muteLabel.attachToComponent (&muteButton, true);
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }

    void resized() override
    {
        // Setting the selector's bounds below calls childBoundsChanged. The flag keeps that from
        // resizing the panel again in the middle of its own layout.
        const juce::ScopedValueSetter<bool> scope (isResizing, true);
        auto r = getLocalBounds();
        if (hasInput)
        {
            const auto itemHeight = selector.getItemHeight();
            auto row = r.removeFromTop (itemHeight);
            // At a panel width of 500 the button starts at 175 and is 315 wide, which leaves the
            // left 175 for the attached label. With an item height of 24 it covers 12 to 36, and
            // the selector begins at 36.
            muteButton.setBounds (row.proportionOfWidth (0.35f), itemHeight / 2, row.proportionOfWidth (0.63f), itemHeight);
            r.removeFromTop (itemHeight / 2);
        }
        selector.setBounds (r);
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // Only a height the selector took by itself, outside resized(), makes the panel follow.
        if (! isResizing && child == &selector)
            setToRecommendedSize();
    }

    void setToRecommendedSize()
    {
        const auto itemHeight = selector.getItemHeight();
        // The extra one and a half items must match what resized() takes off the top, or the
        // selector would be given a height other than the one it asked for.
        setSize (getWidth(), selector.getHeight() + (hasInput ? itemHeight + itemHeight / 2 : 0));
    }

private:
    const bool hasInput;
    juce::AudioDeviceSelectorComponent selector;
    juce::Label muteLabel;
    juce::ToggleButton muteButton;
    bool isResizing = false;
};
} // namespace

//==============================================================================
// The notice (while the input is muted) above the editor; the window is sized
// to hold both.
class AppWindow::Content : public juce::Component,
                           private juce::ComponentListener,
                           private juce::Value::Listener
{
public:
    explicit Content (AppWindow& window) : owner (window)
    {
        auto& holder = owner.holder();
        auto& processor = *holder.processor;
        // A processor without an editor of its own gets the generic parameter list. Creation can
        // still give null, which is why the other methods test the pointer.
        editor.reset (processor.hasEditor() ? processor.createEditorIfNeeded()
                                            : new juce::GenericAudioProcessorEditor (processor));
        // Only the shared value is changed here; the notice is hidden when valueChanged hears of
        // it. The captured holder reference holds because the content is destroyed before the
        // holder.
        banner.onUnmute = [&holder] { holder.getMuteInputValue().setValue (false); };
        banner.onSettings = [this] { owner.showAudioSettings(); };
        addChildComponent (banner);

        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            addAndMakeVisible (*editor);
        }
        inputMuted.referTo (holder.getMuteInputValue());
        // Without a possible feedback loop nothing listens to the mute value and showBanner stays
        // false, whatever that value is.
        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            inputMuted.addListener (this);
            // Adding a listener does not report the present value, so it is read once here before
            // the first layout.
            showBanner = (bool) inputMuted.getValue();
        }
        banner.setVisible (showBanner);
        fitAroundEditor();
    }

    ~Content() override
    {
        if (editor != nullptr)
        {
            // Listening stops first, so that no callback arrives from a half-deleted editor. The
            // processor is then told to forget the editor while both still exist, which is why the
            // content has to be cleared before the plugin is deleted.
            editor->removeComponentListener (this);
            owner.holder().processor->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

    int bannerHeight() const noexcept { return showBanner ? MutedInputBanner::height : 0; }

    // Everything around the editor: the native frame, the title bar and
    // resizing border, and the notice.
    juce::BorderSize<int> computeBorder() const
    {
        // The frame stays zero while the window has no peer or the peer does not know its frame
        // size yet.
        juce::BorderSize<int> frame;
        if (auto* peer = owner.getPeer())
            if (const auto size = peer->getFrameSizeIfPresent())
                frame = *size;
        return frame.addedTo (owner.getContentComponentBorder()).addedTo (juce::BorderSize<int> { bannerHeight(), 0, 0, 0 });
    }

    void resized() override
    {
        auto r = getLocalBounds();
        if (showBanner)
            banner.setBounds (r.removeFromTop (MutedInputBanner::height));
        if (editor == nullptr)
            return;
        // Component bounds are set in coordinates before the component's transform, so the corner
        // is mapped back through the inverse. With an editor scaled by 2 and a notice 30 high, (0,
        // 30) becomes (0, 15).
        const auto position = r.getTopLeft().toFloat().transformedBy (editor->getTransform().inverted());
        // When the editor started the change, its size is already right and it is only moved.
        // Otherwise it takes the space left under the notice, subject to its own constrainer.
        if (preventResizingEditor)
            editor->setTopLeftPosition (position.roundToInt());
        else
            editor->setBoundsConstrained (editor->getLocalArea (this, r.toFloat()).withPosition (position).toNearestInt());
    }

private:
    void valueChanged (juce::Value&) override
    {
        showBanner = (bool) inputMuted.getValue();
        banner.setVisible (showBanner);
        fitAroundEditor();
        // The notice counts as part of the border, so showing it lowers the largest editor that
        // fits on the screen. This has to follow the change of showBanner, which computeBorder
        // reads.
        owner.limitEditorToDisplay();
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // The editor changed its own size, and fitting the content around it calls resized(). The
        // flag stops that call from setting the editor's size a second time.
        const juce::ScopedValueSetter<bool> scope (preventResizingEditor, true);
        fitAroundEditor();
    }

    void fitAroundEditor()
    {
        if (editor == nullptr)
            return;
        // The area is measured in this component's coordinates, with the editor's transform
        // applied: an 800 by 500 editor scaled by 1.5 asks for 1200 by 750 plus the notice.
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight() + bannerHeight());
    }

    AppWindow& owner;
    MutedInputBanner banner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Value inputMuted;
    bool showBanner = false;
    bool preventResizingEditor = false;
};

//==============================================================================
// A size asked of the window (by its border, or by the system) is turned into
// one the editor accepts, with the notice and the frame around it.
struct AppWindow::Constrainer : public juce::ComponentBoundsConstrainer
{
    explicit Constrainer (AppWindow& w) : window (w) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool top, bool left, bool bottom, bool right) override
    {
        // The constrainer is installed before the content is created, so both content and editor
        // may be null here. The plain window limits apply then, as they do for an editor without a
        // constrainer.
        auto* content = dynamic_cast<Content*> (window.getContentComponent());
        auto* editor = content != nullptr ? content->getEditor() : nullptr;
        auto* editorLimits = editor != nullptr ? editor->getConstrainer() : nullptr;
        if (editorLimits == nullptr)
        {
            ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);
            return;
        }
        const auto border = content->computeBorder();
        const auto requested = bounds;
        // The editor's constrainer knows only editor sizes, so the border comes off both the
        // requested and the previous bounds before it is asked, and is added again at the end.
        border.subtractFrom (bounds);
        editorLimits->checkBounds (bounds, border.subtractedFrom (previous), limits, top, left, bottom, right);
        // A drag of the border stops where the screen ends: the window grows
        // only into the room the screen has in the directions being dragged.
        constexpr int unlimited = 1 << 20;
        // Room is measured from the edge that stays put. Dragging the right edge of a window at x
        // = 400 on a screen ending at 1920, with 10 of border in all, leaves 1920 - 400 - 10 =
        // 1510 for the editor. A direction that is not dragged counts as unlimited.
        const juce::Point<int> room { (right ? limits.getRight() - previous.getX() : left ? previous.getRight() - limits.getX() : unlimited)
                                          - border.getLeftAndRight(),
                                      (bottom ? limits.getBottom() - previous.getY() : top ? previous.getBottom() - limits.getY() : unlimited)
                                          - border.getTopAndBottom() };
        // Empty limits mean that no screen area was given, and the room worked out from them would
        // be meaningless.
        if (! limits.isEmpty() && (bounds.getWidth() > room.x || bounds.getHeight() > room.y))
        {
            const auto largest = largestSizeWithin (*editorLimits, room);
            bounds.setSize (largest.x, largest.y);
        }
        border.addTo (bounds);
        // The editor's constrainer may have moved the rectangle as well as sized it. Only its size
        // is kept; the position goes back to the one requested before the edges are pinned.
        bounds = bounds.withPosition (requested.getPosition());
        // The edge that is not being dragged stays where it was.
        if (top && ! bottom)
            bounds = bounds.withBottomY (previous.getBottom());
        if (! top && bottom)
            bounds = bounds.withY (previous.getY());
        // The accepted width can differ from the dragged one, so the position is worked out from
        // the fixed edge: with the right edge at 900 and an accepted width of 600, the window
        // starts at 300.
        if (left && ! right)
            bounds = bounds.withRightX (previous.getRight());
        if (! left && right)
            bounds = bounds.withX (previous.getX());
    }

    AppWindow& window;
};

//==============================================================================
// The TAP button beside the tempo field: a tap is its press, timed by the event.
struct AppWindow::TapButton : public juce::TextButton
{
    TapButton() : juce::TextButton ("TAP")
    {
        setTitle ("Tap tempo");
        // The keys stay with the window, where T taps too.
        setWantsKeyboardFocus (false);
        setMouseClickGrabsKeyboardFocus (false);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        juce::TextButton::mouseDown (e);
        // Clicks and the T key both report juce::Time milliseconds, so they can be mixed in one
        // count.
        if (e.mods.isLeftButtonDown() && onTap)
            onTap ((double) e.eventTime.toMilliseconds());
    }

    std::function<void (double)> onTap;
};

//==============================================================================
AppWindow::AppWindow (const juce::String& title, juce::Colour background, juce::PropertySet& settingsToUse)
    : DocumentWindow (title, background, DocumentWindow::minimiseButton | DocumentWindow::closeButton),
      settings (settingsToUse),
      tapButton (std::make_unique<TapButton>()),
      taps (ForklineAudioProcessor::minFallbackTempo, ForklineAudioProcessor::maxFallbackTempo),
      constrainer (std::make_unique<Constrainer> (*this))
{
    setConstrainer (constrainer.get());
    setTitleBarButtonsRequired (DocumentWindow::minimiseButton | DocumentWindow::closeButton, false);

    // The qualified call passes by ResizableWindow's own version, which warns against adding
    // children directly because they normally belong in the content component. These controls sit
    // in the title bar instead.
    Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    // Whole beats per minute: the arrows step by one and can be dragged; the
    // number can be typed.
    tempoField.setSliderStyle (juce::Slider::IncDecButtons);
    tempoField.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 64, 18);
    tempoField.setIncDecButtonsMode (juce::Slider::incDecButtonsDraggable_Vertical);
    // The range has to be set before the value, which would otherwise be limited to the slider's
    // default range.
    tempoField.setRange (ForklineAudioProcessor::minFallbackTempo, ForklineAudioProcessor::maxFallbackTempo, 1.0);
    tempoField.setTextValueSuffix (" BPM");
    tempoField.setTitle ("Tempo");
    tempoField.setTooltip ("Tempo of the synced delays and LFOs (20 to 300 BPM)");
    tempoField.setValue (getTempo(), juce::dontSendNotification);
    // setTempo writes the rounded value back to the field without a notification, so this does not
    // call itself again.
    tempoField.onValueChange = [this] { setTempo (tempoField.getValue()); };
    Component::addAndMakeVisible (tempoField);

    // Taps count from the press, at the time the system gave it, so that a
    // busy app still counts the intervals the user tapped.
    tapButton->setTooltip ("Tap the tempo: click twice or more, or press T (a pause of 2 s starts a new count)");
    tapButton->onTap = [this] (double milliseconds) { tapTempo (milliseconds); };
    Component::addAndMakeVisible (*tapButton);

    // The holder only borrows the settings (the first false) and does not open MIDI inputs by
    // itself (the last one). It creates the processor and restores its saved state, so the tempo,
    // the starting program and the content all have to come after it.
    pluginHolder = std::make_unique<juce::StandalonePluginHolder> (&settings, false, juce::String(), nullptr,
                                                                    juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
    applyTempoToProcessor();
    // No value leaves the state that the holder restored.
    if (const auto program = programAtStart (settings))
        if (auto* processor = forklineProcessor (holder()))
            processor->setCurrentProgram (*program);
    updateContent();

    // The last place the window had, kept on the screen it is on; centred on
    // the main screen the first time.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Stands for a missing entry. Unless both coordinates are present, the window is centred.
    constexpr int unset = -100;
    const auto x = settings.getIntValue ("windowX", unset), y = settings.getIntValue ("windowY", unset);
    juce::Rectangle<int> bounds (getWidth(), getHeight());
    if (x != unset && y != unset)
    {
        const auto screen = displays.getDisplayForRect ({ x, y, getWidth(), getHeight() })->userArea;
        // A window 1000 wide saved at x = 1500 on a screen from 0 to 1920 opens at 920. The inner
        // jmax keeps the upper limit from falling below the lower one when the window is larger
        // than the screen; its top left corner then stays visible.
        bounds.setPosition (juce::jlimit (screen.getX(), juce::jmax (screen.getX(), screen.getRight() - getWidth()), x),
                            juce::jlimit (screen.getY(), juce::jmax (screen.getY(), screen.getBottom() - getHeight()), y));
    }
    else
    {
        bounds.setCentre (displays.getPrimaryDisplay()->userArea.getCentre());
    }
    setBoundsConstrained (bounds);

    // The window can be resized only if its editor can; the false asks for a resizing border
    // rather than a corner grip.
    if (auto* content = dynamic_cast<Content*> (getContentComponent()))
        if (auto* editor = content->getEditor())
            setResizable (editor->isResizable(), false);
    limitEditorToDisplay();
}

AppWindow::~AppWindow()
{
    settings.setValue ("windowX", getX());
    settings.setValue ("windowY", getY());
    // What the field shows, so that a tempo that failed to come back is not kept.
    settings.setValue (tempoKey, juce::roundToInt (tempoField.getValue()));
    // Audio stops first, then the editor goes, then the processor: ~Content still calls the
    // holder's processor, so the holder must outlive it.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

double AppWindow::getTempo() const
{
    // A value that is not a number (a hand-edited file) gives the default.
    const auto text = settings.getValue (tempoKey).trim();
    // Signs and exponents are refused too, so "-5" and "1e3" give the default, as does "12.3.4". A
    // lone "." passes, reads as zero and is raised to the minimum.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.") || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
        return ForklineAudioProcessor::defaultFallbackTempo;
    // Rounded to a whole number before limiting, so "120.4" gives 120.
    return juce::jlimit (ForklineAudioProcessor::minFallbackTempo, ForklineAudioProcessor::maxFallbackTempo,
                         (double) juce::roundToInt (text.getDoubleValue()));
}

void AppWindow::setTempo (double bpm)
{
    // Limiting cannot repair a NaN, so a value that is not finite is replaced by the default. A
    // tempo of 127.6 becomes 128.
    const auto kept = std::isfinite (bpm) ? juce::jlimit (ForklineAudioProcessor::minFallbackTempo, ForklineAudioProcessor::maxFallbackTempo,
                                                          (double) juce::roundToInt (bpm))
                                          : ForklineAudioProcessor::defaultFallbackTempo;
    // Stored before applyTempoToProcessor is called, because that reads the tempo from the
    // settings and not from the field.
    settings.setValue (tempoKey, juce::roundToInt (kept));
    tempoField.setValue (kept, juce::dontSendNotification);
    applyTempoToProcessor();
}

void AppWindow::applyTempoToProcessor()
{
    if (auto* processor = forklineProcessor (holder()))
    {
        processor->setFallbackTempo (getTempo());
        // Without a running device no block reports the tempo back, and the
        // editor would go on showing synced values at the old one.
        if (holder().deviceManager.getCurrentAudioDevice() == nullptr)
            processor->getSharedState().monitor.currentBpm.store (processor->getFallbackTempo());
    }
}

void AppWindow::tapTempo (double milliseconds)
{
    // A tap that does not yet give a tempo leaves the present one alone. Taps 500 ms apart
    // correspond to 120 BPM.
    if (const auto bpm = taps.tap (milliseconds / 1000.0))
        setTempo (*bpm);
}

bool AppWindow::keyPressed (const juce::KeyPress& key)
{
    // A text field (the tempo's own, a preset name) takes its letters first;
    // only a T that none took arrives here.
    const auto mods = key.getModifiers();
    // Shift is let through, so a capital T taps as well; with Ctrl, Alt or Command the key goes to
    // the framework.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown() || juce::CharacterFunctions::toLowerCase (key.getTextCharacter()) != 't')
        return DocumentWindow::keyPressed (key);
    // A held key repeats, and counting the repeats would turn the keyboard's repeat rate into the
    // tempo. Repeats are still consumed, but only the first press taps.
    if (! tapKeyHeld)
        tapTempo ((double) juce::Time::currentTimeMillis());
    tapKeyHeld = true;
    return true;
}

bool AppWindow::keyStateChanged (bool isKeyDown)
{
    // The key counts as released only when neither case of the letter is down, so letting go of
    // some other key does not allow a second tap from one press.
    if (! isKeyDown && tapKeyHeld && ! juce::KeyPress::isKeyCurrentlyDown ('t') && ! juce::KeyPress::isKeyCurrentlyDown ('T'))
        tapKeyHeld = false;
    return DocumentWindow::keyStateChanged (isKeyDown);
}

void AppWindow::closeButtonPressed()
{
    // Saved here while the processor still exists; the destructor keeps only the window's position
    // and the tempo.
    holder().savePluginState();
    juce::JUCEApplicationBase::quit();
}

void AppWindow::activeWindowStatusChanged()
{
    // The framework's document window disables the title bar's buttons while
    // the window is not the active one, and makes it active on a timer after
    // the system has moved the focus, which a click into the window asks for.
    // The first click on the close button of a window in the background
    // therefore did nothing, and a press taken as the window turned active
    // was dropped with the change (1 of 17 closes on a loaded machine). Only
    // the frame is redrawn here (the window has no menu bar): the buttons
    // stay pressable.
    ResizableWindow::activeWindowStatusChanged();
    // A key let go while another window had the keys is never seen released.
    tapKeyHeld = false;
}

void AppWindow::resized()
{
    DocumentWindow::resized();
    const auto barHeight = getTitleBarHeight();
    optionsButton.setBounds (8, 6, 60, barHeight - 8);
    tempoField.setBounds (76, 5, 118, barHeight - 6);
    tapButton->setBounds (200, 6, 38, barHeight - 8);
    // Returns without effect while there is no content yet, as during construction.
    limitEditorToDisplay();
}

void AppWindow::moved()
{
    DocumentWindow::moved();
    // The window may now be on another screen, with more or less room for the editor.
    limitEditorToDisplay();
}

void AppWindow::limitEditorToDisplay()
{
    auto* content = dynamic_cast<Content*> (getContentComponent());
    auto* editor = content != nullptr ? content->getEditor() : nullptr;
    auto* limits = editor != nullptr ? editor->getConstrainer() : nullptr;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (limits == nullptr || display == nullptr)
        return;
    // The editor's own maximum is read once, before setSizeLimits below overwrites it. Otherwise a
    // visit to a small screen would lower the maximum for good. Zero means not read yet.
    if (editorMaximumWidth == 0)
        editorMaximumWidth = limits->getMaximumWidth();

    const auto room = content->computeBorder().subtractedFrom (display->userArea);
    // Without a fixed ratio the editor's present shape is used. With room for 1800 by 900 and a
    // ratio of 1.6, the height allows 900 * 1.6 = 1440, so the limit becomes 1440 by 900 if the
    // editor's own maximum is no smaller.
    const double aspect = limits->getFixedAspectRatio() > 0.0 ? limits->getFixedAspectRatio()
                                                               : (double) editor->getWidth() / juce::jmax (1, editor->getHeight());
    // The editor's smallest size wins on a screen too small for it.
    const int width = juce::jmax (limits->getMinimumWidth(),
                                  juce::jmin (editorMaximumWidth, room.getWidth(), (int) std::floor (room.getHeight() * aspect)));
    const int height = juce::roundToInt (width / aspect);
    if (width != limits->getMaximumWidth() || height != limits->getMaximumHeight())
        limits->setSizeLimits (limits->getMinimumWidth(), limits->getMinimumHeight(), width, height);
    // Shrinking the editor resizes the content and the window, which leads back into this method.
    // By then the limits are set and the editor fits, so the nested call changes nothing.
    if (editor->getWidth() > width || editor->getHeight() > height)
        editor->setSize (width, height);
}

void AppWindow::updateContent()
{
    // The window owns the content and, with true, takes its size from it and follows it when it
    // changes.
    setContentOwned (new Content (*this), true);
}

void AppWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem ("Audio/MIDI Settings...", [this] { showAudioSettings(); });
    menu.addSeparator();
    menu.addItem ("Save current state...", [this] { saveState(); });
    menu.addItem ("Load a saved state...", [this] { holder().askUserToLoadState(); });
    if (auto* processor = forklineProcessor (holder()))
    {
        juce::PopupMenu presets;
        // A factory program is ticked only while no user preset is chosen, since the processor
        // still reports a current program then.
        for (int i = 0; i < processor->getNumPrograms(); ++i)
            presets.addItem (processor->getProgramName (i), true, i == processor->getCurrentProgram() && processor->getProgramChoice().userPreset.isEmpty(),
                             [this, i] { choosePreset (i); });
        // The user's own presets after the factory ones, as in the editor's chooser.
        const auto users = forkline::userPresets::list (forkline::userPresets::defaultFolder());
        if (! users.presets.empty() || ! users.notices.isEmpty())
            presets.addSectionHeader ("Your presets");
        // The menu is answered after this method has returned, so each item keeps its own copy of
        // the file and no reference into the local list.
        for (const auto& preset : users.presets)
            presets.addItem (preset.name, true, preset.name.equalsIgnoreCase (processor->getProgramChoice().userPreset),
                             [this, file = preset.file] { chooseUserPreset (file); });
        // Notices appear as disabled lines, so they can be read but not picked.
        for (const auto& notice : users.notices)
            presets.addItem (notice, false, false, [] {});
        menu.addSubMenu ("Presets", presets);
    }
    menu.addSeparator();
    menu.addItem ("Reset to default state", [this] { resetToDefaultState(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (optionsButton));
}

void AppWindow::showAudioSettings()
{
    auto& processor = *holder().processor;
    int maxInputs = 0, maxOutputs = 0;
    // The channel limits come from the main buses' default layouts, so a stereo bus gives 2; a
    // missing bus leaves 0.
    if (auto* bus = processor.getBus (true, 0))
        maxInputs = juce::jmax (0, bus->getDefaultLayout().size());
    if (auto* bus = processor.getBus (false, 0))
        maxOutputs = juce::jmax (0, bus->getDefaultLayout().size());

    auto panel = std::make_unique<AudioSettingsPanel> (holder(), maxInputs, maxOutputs);
    // The first size gives the selector a width to lay itself out in; the recommended height is
    // then taken from the result.
    panel->setSize (500, 550);
    panel->setToRecommendedSize();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (panel.release());
    options.dialogTitle = "Audio/MIDI Settings";
    // Read from the options, because the panel pointer was given up when the options took
    // ownership.
    options.dialogBackgroundColour = options.content->getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

void AppWindow::saveState()
{
    // A fresh account may have no Documents folder yet.
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto proposed = proposedStateFile (settings.getValue ("lastStateFile"),
                                             documents.isDirectory() ? documents
                                                                     : juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    // Kept in a member because the chooser has to outlive this method until the user answers.
    stateChooser = std::make_unique<juce::FileChooser> ("Save the current state", proposed, juce::String ("*") + stateFileExtension);
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                     | juce::FileBrowserComponent::warnAboutOverwriting;
    stateChooser->launchAsync (chooserFlags, [this] (const juce::FileChooser& chooser)
    {
        // An empty file means that the dialog was cancelled.
        if (chooser.getResult() == juce::File())
            return;
        const auto file = withStateExtension (chooser.getResult());
        // Remembered before writing, so the next proposal starts from this choice even if the
        // write fails.
        settings.setValue ("lastStateFile", file.getFullPathName());
        juce::MemoryBlock data;
        holder().processor->getStateInformation (data);
        file.getParentDirectory().createDirectory();
        if (! file.replaceWithData (data.getData(), data.getSize()))
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "The state was not saved",
                                                    "Could not write " + file.getFullPathName());
    });
}

void AppWindow::choosePreset (int program)
{
    if (auto* processor = forklineProcessor (holder()))
    {
        processor->setCurrentProgram (program);
        // Stored by name, not by index, and only for factory programs; chooseUserPreset leaves
        // this setting alone.
        settings.setValue (presetKey, processor->getProgramName (program));
    }
}

void AppWindow::chooseUserPreset (const juce::File& file)
{
    auto* processor = forklineProcessor (holder());
    if (processor == nullptr)
        return;
    forkline::userPresets::Preset preset;
    juce::MemoryBlock state;
    auto error = forkline::userPresets::read (file, preset, state);
    // The processor is given the state only if the file could be read, so a read error leaves its
    // sound unchanged and keeps its own message.
    if (error.isEmpty() && ! processor->chooseUserPreset (state))
        error = file.getFileName() + " is damaged";
    if (error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "The preset was not loaded", error);
}

void AppWindow::resetToDefaultState()
{
    auto& h = holder();
    // The order matters: audio stops, the content and its editor go, and only then is the
    // processor deleted. The saved state is removed as well, so that it is not there to be
    // restored later.
    h.stopPlaying();
    clearContentComponent();
    h.deletePlugin();
    settings.removeValue ("filterState");
    h.createPlugin();
    // The new processor does not know the user's tempo. The setting survives the reset and is
    // passed on before the new editor is built.
    applyTempoToProcessor();
    updateContent();
    h.startPlaying();
    // The new editor comes with limits of its own, which have to be fitted to the screen again.
    limitEditorToDisplay();
}
} // namespace forkline::standalone
