/*
 * Decodes embedded pictures on several threads and returns them in the order asked for. loadImages
 * turns every picture into decoding jobs, one for a whole picture or one per band, runs them side
 * by side and waits for the last one. Banded pictures are then joined by stack and cached under
 * the address cacheKeyOf takes from their band table, so a later call skips their jobs altogether.
 */
#include "ResourceImages.h"

#include <cstring>
#include <future>

namespace BA
{
namespace
{
// The address itself is the key, so an entry is found again only through the same pointer; the
// data has to stay in place and unchanged while the entry lives.
juce::int64 cacheKeyOf (const void* data)
{
    return (juce::int64) (juce::pointer_sized_int) data;
}

/** The bands stacked into one picture; invalid when a band is missing or of another width. */
juce::Image stack (const std::vector<juce::Image>& bands)
{
    if (bands.empty())
        return {};

    auto height = 0;
    const auto width = bands.front().getWidth();

    for (const auto& band : bands)
    {
        if (! band.isValid() || band.getWidth() != width)
            return {};

        height += band.getHeight();
    }

    juce::Image whole (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData target (whole, juce::Image::BitmapData::writeOnly);
    auto y = 0;

    for (const auto& band : bands)
    {
        // A PNG without alpha may decode to another pixel layout, so each band is converted before
        // whole rows are copied as bytes. y runs on across the bands: after one 30 rows high, the
        // next band's row 0 lands on row 30.
        const auto argb = band.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData source (argb, juce::Image::BitmapData::readOnly);

        for (int row = 0; row < band.getHeight(); ++row, ++y)
            std::memcpy (target.getLinePointer (y), source.getLinePointer (row), (size_t) width * (size_t) target.pixelStride);
    }

    return whole;
}
} // namespace

std::vector<juce::Image> loadImages (const std::vector<EmbeddedImage>& images)
{
    std::vector<juce::Image> decoded (images.size());

    // One job per whole picture or band; pictures already in the cache cost nothing.
    struct Job
    {
        const void* data;
        int size;
        juce::Image result;
    };

    std::vector<std::vector<Job>> jobs (images.size());

    for (size_t i = 0; i < images.size(); ++i)
    {
        const auto& image = images[i];

        if (image.bandCount < 1)
        {
            jobs[i].push_back ({ image.data, image.size, {} });
            continue;
        }

        decoded[i] = juce::ImageCache::getFromHashCode (cacheKeyOf (image.data));

        if (! decoded[i].isValid())
            for (int band = 0; band < image.bandCount; ++band)
                jobs[i].push_back ({ static_cast<const unsigned char* const*> (image.data)[band], image.bandSizes[band], {} });
    }

    // From here on the job lists must not grow: the threads and onThisThread refer to their
    // elements, which a push_back could move.
    std::vector<std::future<void>> pending;
    Job* onThisThread = nullptr;

    for (auto& pictureJobs : jobs)
        for (auto& job : pictureJobs)
        {
            if (onThisThread == nullptr)
            {
                onThisThread = &job;
                continue;
            }

            // The image cache may be used from any thread.
            pending.push_back (std::async (std::launch::async, [&job]
                                           { job.result = juce::ImageCache::getFromMemory (job.data, job.size); }));
        }

    if (onThisThread != nullptr)
        onThisThread->result = juce::ImageCache::getFromMemory (onThisThread->data, onThisThread->size);

    // Waits for each thread before any result is read, and passes on an exception thrown while
    // decoding.
    for (auto& result : pending)
        result.get();

    for (size_t i = 0; i < images.size(); ++i)
    {
        if (images[i].bandCount < 1)
        {
            decoded[i] = jobs[i].front().result;
        }
        else if (! jobs[i].empty())
        {
            std::vector<juce::Image> bands;

            for (auto& job : jobs[i])
                bands.push_back (job.result);

            decoded[i] = stack (bands);

            // The whole picture is what is reused; the bands need not stay cached.
            if (decoded[i].isValid())
                juce::ImageCache::addImageToCache (decoded[i], cacheKeyOf (images[i].data));
        }
    }

    return decoded;
}
} // namespace BA
