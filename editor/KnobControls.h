#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <functional>
#include <memory>
#include <optional>

// A rotary slider that tells its owner when it is pressed and whether the
// value change in progress comes from the user's mouse.
class KnobSlider : public juce::Slider
{
public:
    KnobSlider() = default;
    ~KnobSlider() override;

    // Called at the start of every mouse press, before the slider sees it.
    std::function<void()> onPress;
    // Called on a right-click or an Alt-click: the user wants to type a value.
    std::function<void()> onTypeRequest;
    // True while a value change on this knob comes from the user (mouse, keys or typing).
    bool userAdjusting = false;

    // Sets a value as the user would, inside a begin and end of a change gesture.
    void setValueAsGesture (double newValue);

    // Arrow keys step the focused knob by 1 % of its travel (0.1 % with Ctrl).
    bool keyPressed (const juce::KeyPress&) override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

// A knob with its caption, value read-out, value text and parameter attachment.
struct LabelledKnob
{
    KnobSlider slider;
    juce::Label captionLabel;
    juce::Label valueLabel;
    std::function<juce::String (double)> valueToText;
    // Reads a typed value in the knob's unit; nothing for text that is not one.
    std::function<std::optional<double> (const juce::String&)> textToValue;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    // Counts the notices shown in the read-out, so that only the last one's end restores it.
    int noticeSerial = 0;

    // Opens the value box on a right-click or an Alt-click on the value read-out.
    struct TypeOpener : juce::MouseListener
    {
        explicit TypeOpener (LabelledKnob& k) : knob (k) {}
        void mouseDown (const juce::MouseEvent&) override;
        LabelledKnob& knob;
    } typeOpener { *this };
};

// Prepares one knob: rotary drag without text box, caption and value labels,
// all three added to the owner as visible children. The slider's onValueChange
// updates the value label.
void setupKnob (juce::Component& owner, LabelledKnob& knob, const juce::String& caption,
                std::function<juce::String (double)> valueToText);

// Shows the knob's value as text in its value label, without notification.
void updateValueText (LabelledKnob& knob);

// Lets the user type the knob's value into its read-out: the text goes
// through textToValue; Escape cancels; text that is not a value is refused,
// and a value beyond the knob's range is set to the nearest limit ("2000 ms at
// most"), both said in the read-out for a moment.
// Opens the knob's value box with the keyboard focus in it, its text selected.
void openValueBox (LabelledKnob& knob);

void enableTypedEntry (LabelledKnob& knob, std::function<std::optional<double> (const juce::String&)> textToValue);

// A pill switch of segments, one lit: two ("ms" | "RATE", free or
// tempo-synced timing) or more ("Hold" | "Onsets" | "Tempo").
class SegmentSwitch : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    SegmentSwitch (juce::String offText, juce::String onText);
    explicit SegmentSwitch (juce::StringArray segmentTexts);
    ~SegmentSwitch() override;

    // Called with the new state after the user changed it: on is the second segment lit.
    std::function<void (bool)> onChange;
    // Called with the segment the user lit.
    std::function<void (int)> onChoose;

    // Follow the parameter: store and repaint, never call onChange or onChoose.
    void setOn (bool newOn) { setIndex (newOn ? 1 : 0); }
    bool isOn() const noexcept { return index == 1; }
    void setIndex (int newIndex);
    int getIndex() const noexcept { return index; }
    int getNumSegments() const noexcept { return texts.size(); }

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The font the segment texts are drawn in, for a switch of this height.
    juce::Font textFont() const;

private:
    juce::StringArray texts;
    int index = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentSwitch)
};
