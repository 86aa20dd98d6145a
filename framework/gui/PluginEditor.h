#pragma once

#include "Dialogs.h"
#include "ImageResizeView.h"
#include "PluginLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace BA
{
class PluginEditor;
class PluginProcessor;
class ListSideView;
class ToolBar;

/** The band under the tool bar; zero height with the default ratios. */
class Panel : public juce::Component,
              public juce::Button::Listener
{
public:
    Panel (int placement, int toolBarHeight, float headerRatio, PluginEditor& editor);
    ~Panel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button*) override {}

    juce::Image image;
    juce::Colour fillColour { 0xffff0000 };
    float marginX = 0.0f, marginY = 0.0f;
    int buttonWidth = 100;
    std::unique_ptr<juce::Component> firstChild, secondChild;
    int placement;
    int toolBarHeight;
    float headerRatio;
    PluginEditor& editor;
    std::unique_ptr<ImageResizeView> panelView;
};

/** The editor base of every product and of the rig host: a 24-pixel tool bar, a panel
    under it, the product's main view in the rest, the background picture behind it all
    and the host's resize corner. It is its own dialog manager, and in plug-ins it keeps
    the editor size in the state tree ("lastUIWidth", "lastUIHeight"), so a reopened
    editor, a reloaded project and a loaded preset come back at the size the user left. */
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::ChangeListener,
                     public ManageDialogComponent
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    /** Builds the frame: main view, panel, tool bar, look-and-feel. */
    virtual void createUI();
    /** createUI, then setConstrainedSize; product editors also set their limits here. */
    virtual void initialiseEditor (int width, int height);
    /** Sizes the editor through its constrainer; in plug-ins a stored size wins. */
    virtual void setConstrainedSize (int width, int height);
    virtual juce::Component* createToolBar();
    virtual ImageResizeView* createMainView();
    virtual ImageResizeView* createPanelView();
    virtual ListSideView* createSideView();
    virtual void closePluginWindow (int) {}
    virtual void closeAllPluginWindows() {}
    virtual void bringPluginWindowToFront (int) {}

    /** Creates the side menu and shows it; nothing when the editor has none. */
    void showSideView();

    /** Tears the frame down; product editor destructors call it before their own
        look-and-feel dies. */
    void destroyUI();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Whether this editor keeps its size in the state tree (plug-ins, not the rig host). */
    bool storesSizeInState() const;

    PluginProcessor& getPluginProcessor() noexcept { return processor; }
    ImageResizeView* getMainView() const noexcept { return mainView.get(); }
    juce::Component* getToolBar() const noexcept { return toolBar.get(); }
    Panel* getPanel() const noexcept { return panel.get(); }

    /** Stored sizes outside this range are not sizes but damage, and are ignored. */
    static constexpr int largestStoredSize = 16384;

    int toolBarHeight = 24;
    float headerRatio = 0.0f;
    float panelRatio = 0.0f;
    float mainViewMargin = 0.0f;
    int mainViewPlacement = juce::RectanglePlacement::centred;
    juce::Image backgroundImage;

protected:
    std::unique_ptr<ImageResizeView> mainView;
    std::unique_ptr<juce::Component> toolBar;
    std::unique_ptr<Panel> panel;
    PluginProcessor& processor;
    PluginBarLookAndFeel barLookAndFeel;

private:
    /** Nothing is stored before the editor has taken its first size: a resize during
        construction would overwrite the user's size with a size nobody chose. */
    bool sizeRestored = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

/** The editor base drawn through OpenGL; after each resize it repaints five times at
    200 ms intervals. */
class PluginEditorOpenGL : public PluginEditor,
                           public juce::Timer
{
public:
    explicit PluginEditorOpenGL (PluginProcessor& processor);
    ~PluginEditorOpenGL() override;

    void resized() override;
    void timerCallback() override;
    void setConstrainedSize (int width, int height) override;

    juce::OpenGLContext openGLContext;
    int repaintCountdown = 4;
};
} // namespace BA
