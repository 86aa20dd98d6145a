#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace BA
{
/** Darkens whatever lies behind it: the base of every full-area overlay (dialogs, lists,
    the About box). */
class TransparentBackground : public juce::Component
{
public:
    TransparentBackground() = default;
    void paint (juce::Graphics& g) override;

    /** Black at 70 % opacity (alpha 178). */
    static constexpr juce::uint32 fillColour = 0xb2000000;
};

/** A dialog content with an icon on its left, chosen by icon type (1 question,
    2 warning, 3 information, any other none); the layout is its subclasses'. */
class AlertBoxComponent : public juce::Component
{
public:
    explicit AlertBoxComponent (int iconType);
    ~AlertBoxComponent() override;

    class SvgComponent : public juce::Component
    {
    public:
        explicit SvgComponent (std::unique_ptr<juce::Drawable> drawable);
        ~SvgComponent() override;
        void paint (juce::Graphics& g) override;

        std::unique_ptr<juce::Drawable> drawable;
    };

    /** null for a type without icon */
    std::unique_ptr<SvgComponent> icon;

    /** Texts of message boxes are cut to this many characters. */
    static constexpr int maximumMessageLength = 2048;
};

/** An alert box with a one-line message beside its icon. */
class MsgBoxComponent : public AlertBoxComponent
{
public:
    MsgBoxComponent (const juce::String& message, int iconType);
    ~MsgBoxComponent() override;

    void resized() override;
    virtual void setMessage (const juce::String& text);

    juce::Label label;
};

/** An alert box (always the warning icon) with a read-only, scrolling, multi-line message. */
class MsgBoxScrollComponent : public AlertBoxComponent
{
public:
    explicit MsgBoxScrollComponent (const juce::String& message);
    ~MsgBoxScrollComponent() override;

    void resized() override;

    juce::TextEditor textBox;
};
} // namespace BA
