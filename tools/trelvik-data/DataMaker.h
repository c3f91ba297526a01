#pragma once
// Test data from real photographs: each image is compressed with libjpeg (4:2:0, a spread of
// qualities) and the encoder's quantised coefficients are read back, so the kernels see what
// a JPEG decoder sees.

#include <cstdint>
#include <string>
#include <vector>

#include "validation/TestData.h"

namespace trelvik {

struct TRGBImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;  // RGB, row-major, 3 bytes per pixel
};

// Decodes a JPEG or PNG file (told apart by its first bytes). Raises Exception with the path
// and the decoder's reason on failure.
TRGBImage DecodeImage(const std::string& Path);

// One block as the decoder holds it: coefficients in natural order, the component's
// quantisation table times 512, and the component (0 luma, 1 and 2 chroma).
struct TCodedBlock {
  TTestData Data;
  int Component = 0;
};

// Compresses Image at Quality (1..100, baseline tables, 4:2:0) and returns every block of
// every component.
std::vector<TCodedBlock> CodedBlocks(const TRGBImage& Image, int Quality);

// The qualities the data sets are drawn from.
std::vector<int> DataQualities();

// Count data sets drawn evenly over the images and qualities, from each (image, quality)
// the same share of its blocks picked at random without repeats, in a random order. The
// same images, count and seed always give the same result.
TTestDataArray MakeDataSets(const std::vector<TRGBImage>& Images, size_t Count, uint64_t Seed);

}  // namespace trelvik
