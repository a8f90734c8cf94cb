/*
 * Builds the editor's rotary knobs, with their captions, read-outs and typed entry, and draws and
 * handles a pill switch of segments. A change of a knob's value runs through the slider's
 * onValueChange to the read-out. Typed text goes the other way: it is parsed, limited to the range
 * and set on the slider inside a gesture, as an arrow key's step is. The callbacks keep a
 * reference to their LabelledKnob, so a knob must stay at the same address once it is set up.
 */
#include "editor/KnobControls.h"
#include "components/Palette.h"
#include <cmath>

namespace
{
// The read-out's own colour, to which a notice in it returns.
const juce::Colour valueTextColour = Palette::ink.withAlpha ((juce::uint8) 0xB2);
constexpr int noticeMs = 1500;

// Says something in the knob's read-out in plum for a moment, then shows the
// value again (a later notice is not cut short by an earlier one's end).
void showNotice (LabelledKnob& knob, const juce::String& text)
{
    knob.valueLabel.setText (text, juce::dontSendNotification);
    knob.valueLabel.setColour (juce::Label::textColourId, Palette::plum);
    // With notices at 0 ms and 1000 ms, the serials are 1 and 2. The first timer fires at 1500 ms,
    // finds 2 and does nothing; the second restores the read-out at 2500 ms.
    const int serial = ++knob.noticeSerial;
    juce::Component::SafePointer<juce::Label> label (&knob.valueLabel);
    juce::Timer::callAfterDelay (noticeMs, [label, &knob, serial]
    {
        // The label must be tested first: it is a member of the knob, so only while it exists may
        // the captured knob reference be used to read the serial.
        if (label == nullptr || serial != knob.noticeSerial)
            return;
        label->setColour (juce::Label::textColourId, valueTextColour);
        updateValueText (knob);
    });
}
} // namespace

KnobSlider::~KnobSlider() = default;

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // A request to type returns before onPress and before the base class, so no drag starts.
    // Without an onTypeRequest such a click is handled as an ordinary press.
    if ((e.mods.isPopupMenu() || e.mods.isAltDown()) && onTypeRequest != nullptr)
    {
        onTypeRequest();
        return;
    }
    if (onPress)
        onPress();
    // Raised before the base class sees the press, so that every change of the drag finds it set.
    // mouseUp() lowers it only after the base class has finished the drag.
    userAdjusting = true;
    juce::Slider::mouseDown (e);
}

void KnobSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    userAdjusting = false;
}

void KnobSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    userAdjusting = true;
    if (isEnabled())
        juce::Slider::mouseDoubleClick (e);
    userAdjusting = false;
}

void KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    userAdjusting = true;
    juce::Slider::mouseWheelMove (e, wheel);
    userAdjusting = false;
}

void KnobSlider::setValueAsGesture (double newValue)
{
    // The slider's double-click path is its one way to set a value inside a
    // drag notification, which the parameter attachment turns into a gesture.
    const bool returnEnabled = isDoubleClickReturnEnabled();
    // The double-click setting is borrowed for this one call and put back at the end, so that a
    // real double-click still returns to the knob's usual value.
    const double returnValue = getDoubleClickReturnValue();
    // Limited because the slider does not act on a return value outside its range.
    setDoubleClickReturnValue (true, juce::jlimit (getMinimum(), getMaximum(), newValue));
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    // A made-up double-click on the knob itself: no modifier keys, two clicks, not dragged.
    const juce::MouseEvent event (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this, juce::Time::getCurrentTime(),
                                  {}, juce::Time::getCurrentTime(), 2, false);
    userAdjusting = true;
    juce::Slider::mouseDoubleClick (event);
    userAdjusting = false;
    setDoubleClickReturnValue (returnEnabled, returnValue);
}

bool KnobSlider::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const int direction = (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)    ? 1
                          : (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey) ? -1
                                                                                                  : 0;
    if (direction == 0 || ! isEnabled())
        return juce::Slider::keyPressed (key);

    const double step = key.getModifiers().isCommandDown() ? 0.001 : 0.01;
    // The step is taken along the knob's travel and not in its unit, so a skewed range still turns
    // by equal amounts. From 0.995 a step up of 0.01 stops at 1.0.
    const double proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()) + direction * step);
    auto next = proportionOfLengthToValue (proportion);
    // A step smaller than the knob's interval still moves it by one interval.
    if (getInterval() > 0.0 && std::abs (next - getValue()) < getInterval())
        next = getValue() + direction * getInterval();
    // On an even range of 0 to 20 with interval 1, a 1 % step is 0.2, so next becomes one whole
    // unit away. At 20 that makes 21, which setValueAsGesture() limits to 20 again.
    setValueAsGesture (next);
    // An arrow key counts as used even at the end of the range, so it is not passed on to a parent
    // component.
    return true;
}

void LabelledKnob::TypeOpener::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isAltDown())
        openValueBox (knob);
}

//==============================================================================
void updateValueText (LabelledKnob& knob)
{
    // A knob without a formatter keeps whatever text its label has.
    if (knob.valueToText)
        knob.valueLabel.setText (knob.valueToText (knob.slider.getValue()), juce::dontSendNotification);
}

void setupKnob (juce::Component& owner, LabelledKnob& knob, const juce::String& caption,
                std::function<juce::String (double)> valueToText)
{
    knob.valueToText = std::move (valueToText);

    knob.slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.slider.setWantsKeyboardFocus (true);
    // Runs only when the value changes. A caller that wants the read-out filled at once calls
    // updateValueText() after the setup.
    knob.slider.onValueChange = [&knob] { updateValueText (knob); };
    owner.addAndMakeVisible (knob.slider);

    knob.captionLabel.setText (caption, juce::dontSendNotification);
    knob.captionLabel.setJustificationType (juce::Justification::centred);
    knob.captionLabel.setColour (juce::Label::textColourId, Palette::ink);
    knob.captionLabel.setFont (juce::Font (15.0f, juce::Font::bold).withExtraKerningFactor (0.08f));
    knob.captionLabel.setInterceptsMouseClicks (false, false);
    owner.addAndMakeVisible (knob.captionLabel);

    knob.valueLabel.setJustificationType (juce::Justification::centred);
    knob.valueLabel.setColour (juce::Label::textColourId, valueTextColour);
    knob.valueLabel.setFont (juce::Font (13.0f, juce::Font::plain));
    // Clicks pass through the read-out until enableTypedEntry() turns them on again for it.
    knob.valueLabel.setInterceptsMouseClicks (false, false);
    owner.addAndMakeVisible (knob.valueLabel);
}

void openValueBox (LabelledKnob& knob)
{
    knob.valueLabel.showEditor();
    auto* box = knob.valueLabel.getCurrentTextEditor();
    // Nothing is left to do if the label opened no editor or the editor already has the keyboard.
    if (box == nullptr || box->hasKeyboardFocus (false))
        return;
    // The window did not have the keys (a first click into it, or a host
    // that keeps them): it asks for them, and the box takes them once the
    // click that opened it is over.
    if (auto* peer = box->getPeer())
        peer->toFront (true);
    box->grabKeyboardFocus();
    // The second attempt runs after the current event has been handled. The box may have closed by
    // then, hence the SafePointer.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::TextEditor> (box)]
    {
        if (safe != nullptr && ! safe->hasKeyboardFocus (false))
            safe->grabKeyboardFocus();
    });
}

void enableTypedEntry (LabelledKnob& knob, std::function<std::optional<double> (const juce::String&)> textToValue)
{
    knob.textToValue = std::move (textToValue);
    knob.slider.onTypeRequest = [&knob] { openValueBox (knob); };
    knob.valueLabel.setInterceptsMouseClicks (true, false);
    // The label handles its own mouse events, so the opener listens beside it to catch a
    // right-click or an Alt-click on the text.
    knob.valueLabel.addMouseListener (&knob.typeOpener, false);
    // Ink on white, the selection in lilac with the ink kept on it.
    knob.valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::white);
    knob.valueLabel.setColour (juce::Label::textWhenEditingColourId, Palette::ink);
    knob.valueLabel.setColour (juce::Label::outlineWhenEditingColourId, Palette::plum);
    // The label makes a new editor each time it is opened, so the colours and the centring are
    // applied on every showing.
    knob.valueLabel.onEditorShow = [&knob]
    {
        if (auto* editor = knob.valueLabel.getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setColour (juce::TextEditor::highlightColourId, Palette::lilac);
            editor->setColour (juce::TextEditor::highlightedTextColourId, Palette::ink);
            editor->setColour (juce::CaretComponent::caretColourId, Palette::ink);
            editor->setColour (juce::TextEditor::focusedOutlineColourId, Palette::plum);
        }
    };
    // The texts written to the label in here are set with dontSendNotification, so they do not
    // call this again.
    knob.valueLabel.onTextChange = [&knob]
    {
        const auto typed = knob.valueLabel.getText();
        const auto value = knob.textToValue (typed);
        if (! value)
        {
            // Refused: say so where the value stands, then show the value again.
            showNotice (knob, "not a value");
            return;
        }
        // Beyond the range: the nearest limit is set, and the read-out says so.
        const auto& slider = knob.slider;
        const double limited = juce::jlimit (slider.getMinimum(), slider.getMaximum(), *value);
        knob.slider.setValueAsGesture (limited);
        // Needed although a value change updates the read-out by itself: typing the value the knob
        // already has changes nothing, and the typed text would stay in place of the formatted
        // one.
        updateValueText (knob);
        // On a knob from 1 to 2000, typing 2500 gives a limited value of 2000, which differs from
        // the typed one, so a notice may follow. Typing 300 passes unchanged and needs none.
        if (limited != *value && knob.valueToText)
        {
            const auto limitText = knob.valueToText (limited);
            // A limit that reads as a word ("OFF") needs no more said.
            if (limitText.containsAnyOf ("0123456789"))
                showNotice (knob, limitText + (*value > limited ? " at most" : " at least"));
        }
    };
}

//==============================================================================
SegmentSwitch::SegmentSwitch (juce::String off, juce::String onLabel)
    : SegmentSwitch (juce::StringArray { std::move (off), std::move (onLabel) })
{
}

SegmentSwitch::SegmentSwitch (juce::StringArray segmentTexts) : texts (std::move (segmentTexts))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SegmentSwitch::~SegmentSwitch() = default;

void SegmentSwitch::setIndex (int newIndex)
{
    // The inner jmax keeps the upper limit at 0 for a switch without segments, where size - 1
    // would be -1.
    newIndex = juce::jlimit (0, juce::jmax (0, texts.size() - 1), newIndex);
    if (newIndex == index)
        return;
    index = newIndex;
    repaint();
}

void SegmentSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled() || texts.isEmpty())
        return;
    const auto p = e.getPosition();
    // Releasing outside the switch cancels the click.
    if (p.x < 0 || p.y < 0 || p.x >= getWidth() || p.y >= getHeight())
        return;
    // With three segments across a width of 186, each is 62 wide, so a release at x = 130 gives
    // 2.09 and lights segment 2. The limit guards the right edge against rounding.
    const int chosen = juce::jlimit (0, texts.size() - 1, (int) std::floor (e.position.x / ((float) getWidth() / (float) texts.size())));
    if (chosen == index)
        return;
    // Stored before the callbacks, so that isOn() and getIndex() already give the new state inside
    // them.
    index = chosen;
    repaint();
    // With more than two segments this still reports only whether the second is lit: going from
    // segment 0 to 2 calls it with false.
    if (onChange)
        onChange (isOn());
    if (onChoose)
        onChoose (index);
}

juce::Font SegmentSwitch::textFont() const
{
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    return juce::Font (h * 0.62f, juce::Font::bold).withExtraKerningFactor (0.04f);
}

void SegmentSwitch::paint (juce::Graphics& g)
{
    if (texts.isEmpty())
        return;
    // One unit less than the component, drawn from 0.5: the outline, one unit thick, then lies
    // just inside the bounds.
    const auto w = (float) juce::jmax (getWidth() - 1, 0);
    const auto h = (float) juce::jmax (getHeight() - 1, 0);
    const auto segment = w / (float) texts.size();
    const auto r = h * 0.5f;

    g.setColour (Palette::plum);
    g.fillRoundedRectangle (0.5f + (float) index * segment, 0.5f, segment, h, r);

    g.setColour (Palette::ink.withAlpha ((juce::uint8) 0x40));
    g.drawRoundedRectangle (0.5f, 0.5f, w, h, r, 1.0f);

    g.setFont (textFont());
    for (int i = 0; i < texts.size(); ++i)
    {
        g.setColour (i == index ? juce::Colours::white : Palette::inkMedium);
        g.drawText (texts[i], juce::Rectangle<float> (0.5f + (float) i * segment, 0.5f, segment, h), juce::Justification::centred, true);
    }
}
