#pragma once

#include <framework/gui/LevelMeter.h>
#include <framework/gui/PluginEditor.h>

class FrameworkTestProcessor;

/** The test plug-in's face plate: the level knob, the polarity switch, the power LED and
    the output meter, over the picture they are printed on. */
class FrameworkTestView : public BA::ImageResizeView
{
public:
    FrameworkTestView (BA::PluginLookAndFeel& lookAndFeel, FrameworkTestProcessor& processor);
    ~FrameworkTestView() override;

    void timerCallback() override;

    BA::LevelMeter meter { -54.0f, 0.0f };

private:
    FrameworkTestProcessor& testProcessor;
    float lastLevels[2] {};
};

/** The test plug-in's editor: the framework's whole frame around FrameworkTestView, so the
    framework can be seen and driven in a host. */
class FrameworkTestProcessorEditor : public BA::PluginEditor
{
public:
    explicit FrameworkTestProcessorEditor (FrameworkTestProcessor& processor);
    ~FrameworkTestProcessorEditor() override;

    void initialiseEditor (int width, int height) override;
    BA::ImageResizeView* createMainView() override;
    BA::ListSideView* createSideView() override;

    static constexpr int defaultWidth = 500, defaultHeight = 324;
    static constexpr int minimumWidth = 400, maximumWidth = 1000;

    BA::PluginLookAndFeel lookAndFeel;

private:
    FrameworkTestProcessor& testProcessor;
};
