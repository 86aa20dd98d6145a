#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace BA
{
/** The dark look of every editor frame, dialog and menu: a fixed colour table, the
    embedded typeface for all text, fixed font sizes, alert boxes with the framework's
    icons and its own title-bar buttons. */
class PluginBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PluginBarLookAndFeel();
    ~PluginBarLookAndFeel() override;

    int getDefaultScrollbarWidth() override { return 10; }
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowTitleFont() override;

    void layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* contents,
                                     juce::FilePreviewComponent* preview, juce::ComboBox* currentPath,
                                     juce::TextEditor* filename, juce::Button* goUpButton) override;

    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;

    juce::Button* createDocumentWindowButton (int buttonType) override;

    /** Background of the title-bar buttons. */
    juce::Colour titleButtonBackground { 0xff000000 };

protected:
    std::unique_ptr<juce::Drawable> questionIcon, warningIcon, infoIcon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginBarLookAndFeel)
};

/** The look-and-feel base of the products: the bar look plus knobs, sliders and switches
    drawn from film strips registered by image name (SliderEx / ToggleButtonEx). */
class PluginLookAndFeel : public PluginBarLookAndFeel
{
public:
    PluginLookAndFeel() = default;

    juce::Font getPopupMenuFont() override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    juce::Label* createSliderTextBox (juce::Slider& slider) override;
    juce::Font getSliderPopupFont (juce::Slider& slider) override;
    int getSliderPopupPlacement (juce::Slider& slider) override;

    /** Film strips of knobs, two-frame strips of switches, strips or thumbs of linear
        sliders, by image name. Filled by the product editor before its widgets show. */
    juce::HashMap<juce::String, juce::Image> rotaryStrips;
    juce::HashMap<juce::String, juce::Image> buttonStrips;
    juce::HashMap<juce::String, juce::Image> linearStrips;

    /** Which frame of an n-frame knob strip shows a knob at proportion p of a travel
        whose ends are at pMin and pMax; always a frame of the strip, 0 for an empty travel. */
    static int rotaryFrameIndex (int numFrames, double p, double pMin, double pMax) noexcept;

    /** Which frame of an n-frame linear strip shows the value; always a frame of the strip,
        0 for an empty range. A reversed slider shows the mirrored value. */
    static int linearFrameIndex (int numFrames, double value, double minimum, double maximum, bool reversed) noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLookAndFeel)
};

/** A title-bar button of document windows drawn with the bar look. */
class PluginBarLookAndFeel_DocumentWindowButton : public juce::Button
{
public:
    PluginBarLookAndFeel_DocumentWindowButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                                               const juce::Path& toggledShape);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Colour colour;
    juce::Path normalShape, toggledShape;
};
} // namespace BA
