// Embedded pictures decoded side by side, whole or from bands.
#include "GuiTestSupport.h"

#include <framework/gui/ResourceImages.h>

#include <gtest/gtest.h>

namespace
{
// The stream writes into the returned block itself, starting from empty, so no second copy of the
// encoded bytes is made.
juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryBlock png;
    juce::MemoryOutputStream stream (png, false);
    juce::PNGImageFormat().writeImageToStream (image, stream);
    // The stream may reserve more than it has written. Flushing trims the block, so getSize() is
    // the exact PNG length passed on as the picture's size.
    stream.flush();
    return png;
}

// Equal bounds are required first, so the pixel loop never reads outside the second picture.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

TEST (ResourceImages, BandsStackBackIntoThePictureAndDamagedOnesGiveNoPicture)
{
    const auto strip = BA::test::makeCodedStrip (7, 12, 12); // 84 rows, bands of 28, 28, 28
    std::vector<juce::MemoryBlock> pngs;

    // A clipped image shares the strip's pixels, so createCopy() gives each band its own before
    // encoding. Band 1, for example, holds rows 28 to 55.
    for (int band = 0; band < 3; ++band)
        pngs.push_back (pngOf (strip.getClippedImage ({ 0, band * 28, 12, 28 }).createCopy()));

    // These pointers reach into the blocks of pngs, which must stay alive and unchanged while they
    // are in use.
    const unsigned char* data[] = { static_cast<const unsigned char*> (pngs[0].getData()),
                                    static_cast<const unsigned char*> (pngs[1].getData()),
                                    static_cast<const unsigned char*> (pngs[2].getData()) };
    const int sizes[] = { (int) pngs[0].getSize(), (int) pngs[1].getSize(), (int) pngs[2].getSize() };
    const auto whole = pngOf (strip);

    const auto images = BA::loadImages ({ BA::EmbeddedImage::bands (data, sizes, 3), { whole.getData(), (int) whole.getSize() } });
    ASSERT_EQ (images.size(), 2u);
    EXPECT_TRUE (samePixels (images[0], strip));
    EXPECT_TRUE (samePixels (images[1], strip));

    // Loaded again: the stacked picture comes from the cache.
    EXPECT_EQ (BA::loadImages ({ BA::EmbeddedImage::bands (data, sizes, 3) })[0], images[0]);

    // A band that does not decode: no picture, no crash.
    const unsigned char junk[] = { 1, 2, 3, 4 };
    // Only the middle band is damaged, so two good neighbours must not be enough to yield a
    // partial picture.
    const unsigned char* damaged[] = { data[0], junk, data[2] };
    const int damagedSizes[] = { sizes[0], 4, sizes[2] };
    EXPECT_FALSE (BA::loadImages ({ BA::EmbeddedImage::bands (damaged, damagedSizes, 3) })[0].isValid());
    EXPECT_FALSE (BA::loadImages ({ { junk, 4 } })[0].isValid());
}
