#pragma once

// A plug-in's editor in a host window, opened and closed as a host does it.
//
// JUCE's X11 embedding of a plug-in view answers some window events with an asynchronous
// call that holds a plain pointer to the embedding: one still queued when the editor is
// deleted runs on freed memory and crashes the test host (now and then, on a loaded
// machine). Closing therefore lets the window's last events arrive and runs everything
// they queued while the editor still lives, and only then deletes the editor.

#include <support/MessageLoop.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace BA::HostTest
{
/** Runs the message loop until every message queued before the call has been delivered
    (a few rounds, for what those messages queue in turn). */
inline void deliverQueuedMessages()
{
    using namespace std::chrono_literals;

    for (int round = 0; round < 3; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
        BA::test::runMessageLoopUntil ([&] { return delivered->load(); }, 2000ms);
    }
}

class HostedEditor
{
public:
    /** Opens the plug-in's editor in a visible host window at the given position. The
        editor is null (and no window opens) when the plug-in has none. */
    explicit HostedEditor (juce::AudioPluginInstance& pluginToEdit, juce::Point<int> topLeft = { 40, 40 })
        : plugin (pluginToEdit),
          editor (pluginToEdit.createEditorIfNeeded())
    {
        if (editor != nullptr)
            window = std::make_unique<Window> (*editor, topLeft);
    }

    ~HostedEditor() { close(); }

    juce::AudioProcessorEditor* get() const noexcept { return editor.get(); }
    juce::AudioProcessorEditor* operator->() const noexcept { return editor.get(); }

    void close()
    {
        using namespace std::chrono_literals;

        if (editor == nullptr)
            return;

        window.reset();
        BA::test::runMessageLoopFor (50ms);
        deliverQueuedMessages();

        plugin.editorBeingDeleted (editor.get());
        editor.reset();
        deliverQueuedMessages();
    }

private:
    struct Window : public juce::DocumentWindow
    {
        Window (juce::AudioProcessorEditor& content, juce::Point<int> topLeft)
            : juce::DocumentWindow ("host", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (true);
            setContentNonOwned (&content, true);
            setTopLeftPosition (topLeft);
            setVisible (true);
        }
    };

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<Window> window;
};
} // namespace BA::HostTest
