// Opening the test plug-in's editor, and repainting its main view, in software rendering.
#include <FrameworkTestProcessor.h>

#include <framework/gui/PluginEditor.h>
#include <framework/gui/ResourceImages.h>

#include <FrameworkTestResources.h>

#include <benchmark/benchmark.h>

namespace
{
/** Creates the editor as a host does, paints it once whole, and closes it. With cold
    pictures the image cache is emptied first, so every picture is decoded again, as when
    the first editor of a session opens. */
void editorOpenAndFirstPaint (benchmark::State& state)
{
    const auto cold = state.range (0) != 0;
    FrameworkTestProcessor processor;

    for (auto _ : state)
    {
        if (cold)
        {
            state.PauseTiming();
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
        }

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, true);
        }
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

/** One full repaint of the main view at the editor's default size: picture, knob, switch,
    LED and meter, scaled by the view's transform. */
void mainViewRepaint (benchmark::State& state)
{
    FrameworkTestProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* view = dynamic_cast<BA::PluginEditor&> (*editor).getMainView();
    const auto area = view->getBoundsInParent();
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        g.addTransform (view->getTransform());
        view->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (area.getCentreX(), area.getCentreY()));
    }

    state.counters["width"] = area.getWidth();
    state.counters["height"] = area.getHeight();
    processor.editorBeingDeleted (editor.get());
}
/** Decoding the largest picture of the editor, its knob film strip (65 frames of 128 x 128
    pixels), whole on one thread and as the editor does it, in bands side by side. */
void knobStripDecode (benchmark::State& state)
{
    using namespace FrameworkTestResources;
    const auto inBands = state.range (0) != 0;

    // The strip as one PNG, for the comparison.
    static const auto wholePng = []
    {
        juce::MemoryBlock png;
        juce::MemoryOutputStream stream (png, false);
        juce::PNGImageFormat().writeImageToStream (BA::loadImages ({ BA::EmbeddedImage::bands (knob_pngBands, knob_pngBandSizes, knob_pngBandCount) })[0], stream);
        stream.flush();
        return png;
    }();

    for (auto _ : state)
    {
        juce::ImageCache::releaseUnusedImages();
        auto image = inBands ? BA::loadImages ({ BA::EmbeddedImage::bands (knob_pngBands, knob_pngBandSizes, knob_pngBandCount) })[0]
                             : juce::ImageFileFormat::loadFrom (wholePng.getData(), wholePng.getSize());
        benchmark::DoNotOptimize (image.getPixelAt (0, 0));
    }
}
} // namespace

BENCHMARK (knobStripDecode)->ArgName ("inBands")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (editorOpenAndFirstPaint)->ArgName ("coldPictures")->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK (mainViewRepaint)->Unit (benchmark::kMillisecond);
