// Writes two small PNG photographs-to-be (smooth patterns) into the directory given.
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // The result is not checked: an existing directory is fine, and one that can't be made shows up
  // below as a failed write.
  mkdir(argv[1], 0755);
  for (int N = 0; N < 2; ++N) {
    const int W = 40 + 16 * N;
    const int H = 32;
    std::vector<png_byte> Pixels(size_t(W) * size_t(H) * 3);
    for (size_t I = 0; I < Pixels.size(); ++I)
      Pixels[I] = static_cast<png_byte>(128 + 100 * std::sin(double(I) / (20.0 + N)));
    png_image Image{};
    Image.version = PNG_IMAGE_VERSION;
    Image.width = static_cast<png_uint_32>(W);
    Image.height = static_cast<png_uint_32>(H);
    Image.format = PNG_FORMAT_RGB;
    const std::string Path = std::string(argv[1]) + (N == 0 ? "/a.png" : "/b.png");
    if (png_image_write_to_file(&Image, Path.c_str(), 0, Pixels.data(), 0, nullptr) == 0) {
      std::fprintf(stderr, "%s: %s\n", Path.c_str(), Image.message);
      return 1;
    }
  }
  return 0;
}
