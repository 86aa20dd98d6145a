// Every bundle's editor as a host opens it: in a window on the (virtual) display, resized
// by the host, closed again, and opened a second time.
#include "HostedEditor.h"
#include "Vst3BundleFixture.h"

#include <support/MessageLoop.h>

#include <cstdlib>

using namespace BA::HostTest;

namespace
{
class Vst3Editor : public Vst3BundleTest
{
};

bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace

TEST_P (Vst3Editor, OpensResizesAndClosesInAWindow)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (the test command runs this on a virtual display)";

    if (! plugin().hasEditor())
        GTEST_SKIP() << "no editor";

    for (int opening = 0; opening < 2; ++opening)
    {
        HostedEditor editor (plugin());
        ASSERT_NE (editor.get(), nullptr);
        const auto opened = editor->getBounds();
        EXPECT_GT (opened.getWidth(), 0);
        EXPECT_GT (opened.getHeight(), 0);
        BA::test::runMessageLoopFor (std::chrono::milliseconds (150));

        // The host grows the window; the plug-in view follows within its limits.
        editor->setSize (opened.getWidth() + 100, opened.getHeight() + 65);
        BA::test::runMessageLoopFor (std::chrono::milliseconds (150));
        EXPECT_GE (editor->getWidth(), opened.getWidth()) << "opening " << opening;
    }
}

TEST_P (Vst3Editor, TheFrameworkEditorKeepsTheSizeTheHostGaveIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "no display (the test command runs this on a virtual display)";

    if (juce::String (identity->productCode) != "FrameworkTest")
        GTEST_SKIP() << "the products keep JUCE's generic editor for now";

    juce::Rectangle<int> resized;
    {
        HostedEditor editor (plugin());
        ASSERT_NE (editor.get(), nullptr);
        BA::test::runMessageLoopFor (std::chrono::milliseconds (150));
        editor->setSize (750, 486);
        BA::test::runMessageLoopFor (std::chrono::milliseconds (250));
        resized = editor->getBounds();
    }

    EXPECT_EQ (resized.getWidth(), 750);
    const auto state = savedStateOf (plugin());
    EXPECT_EQ (state->getIntAttribute ("lastUIWidth"), resized.getWidth());
    EXPECT_EQ (state->getIntAttribute ("lastUIHeight"), resized.getHeight());

    // A fresh instance given that state opens its editor at that size.
    auto another = loadAnother();
    ASSERT_NE (another, nullptr);
    setPluginChunk (*another, getPluginChunk (plugin()));
    HostedEditor editor (*another);
    ASSERT_NE (editor.get(), nullptr);
    BA::test::runMessageLoopFor (std::chrono::milliseconds (250));
    EXPECT_EQ (editor->getBounds().getWidth(), resized.getWidth());
}

BA_FOR_EVERY_BUNDLE (Vst3Editor);
