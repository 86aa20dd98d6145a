#include "ResourceImages.h"

#include <future>

namespace BA
{
std::vector<juce::Image> loadImages (const std::vector<EmbeddedImage>& images)
{
    std::vector<juce::Image> decoded (images.size());
    std::vector<std::future<void>> pending;

    // The image cache may be used from any thread; each picture decodes on its own.
    for (size_t i = 1; i < images.size(); ++i)
        pending.push_back (std::async (std::launch::async, [&decoded, &images, i]
                                       { decoded[i] = juce::ImageCache::getFromMemory (images[i].data, images[i].size); }));

    if (! images.empty())
        decoded[0] = juce::ImageCache::getFromMemory (images[0].data, images[0].size);

    for (auto& result : pending)
        result.get();

    return decoded;
}
} // namespace BA
