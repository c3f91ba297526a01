/*
 * Caches images by path under one lock for the program's run; one with a Problem stays too.
 */
#include "runner/client/PluginImage.h"

#include <map>
#include <mutex>

namespace trelvik {

TPluginImage::~TPluginImage() {
  CloseNativeHandle(Fd);
}

std::shared_ptr<const TPluginImage> PluginImage(const std::string& File) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const TPluginImage>> images;
  // Held during the read, so two first callers cannot both read File.
  const std::lock_guard<std::mutex> lock(mutex);
  if (const auto found = images.find(File); found != images.end()) return found->second;
  auto image = std::make_shared<TPluginImage>();
  ReadPluginImage(File, *image);
  images.emplace(File, image);
  return image;
}

}  // namespace trelvik
