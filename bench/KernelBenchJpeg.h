#pragma once
// The libjpeg side of the kernel benchmark: realistic coefficient blocks taken from a JPEG we
// encode in memory, and decompressors whose IDCT state is live so that libjpeg's own IDCT
// functions can be called block by block.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace trelvik::bench {

// libjpeg's per-block IDCT procedure (jdct.h, not installed).
using TJpegIdct = void (*)(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY,
                           JDIMENSION);

struct alignas(32) TJpegBlock {
  JCOEF Coef[DCTSIZE2];
};

struct TEncodedImage {
  std::vector<unsigned char> Jpeg;
  std::vector<TJpegBlock> Blocks;  // natural order, quantised, component 0
  uint16_t QuantSteps[DCTSIZE2];   // natural order
};

// A grey 8-bit picture with smooth shading, hard edges and a little noise, encoded at Quality.
TEncodedImage EncodeTestImage(int Width, int Height, int Quality);

// A decompressor of Jpeg, started with Method and left mid-image, so that the component's
// multiplier table and the range-limit table stay valid until it is destroyed.
class TLiveDecompressor {
 public:
  TLiveDecompressor(const std::vector<unsigned char>& Jpeg, J_DCT_METHOD Method);
  ~TLiveDecompressor();
  TLiveDecompressor(const TLiveDecompressor&) = delete;
  TLiveDecompressor& operator=(const TLiveDecompressor&) = delete;

  j_decompress_ptr Info() { return &Cinfo; }
  jpeg_component_info* Component() { return &Cinfo.comp_info[0]; }
  // The IDCT the decompressor chose for component 0 (libjpeg-turbo's SIMD one where the
  // processor has it).
  TJpegIdct SelectedIdct() const;

 private:
  jpeg_decompress_struct Cinfo{};
  jpeg_error_mgr Err{};
};

// What libjpeg's IDCT Method reads as its multiplier table (the component's dct_table) for a
// quantisation table of Steps (natural order, 1..255): taken from a decompressor started with
// Method on a tiny JPEG encoded with that table, so the library computes it. 256 bytes: the
// size libjpeg allocates for any method's table, and the size of a kernel's quantisation table.
struct alignas(32) TJpegMultipliers {
  unsigned char Bytes[256];
};
TJpegMultipliers MultipliersFor(const uint16_t Steps[DCTSIZE2], J_DCT_METHOD Method);

extern "C" {
// Exported by libjpeg-turbo, declared only in its private jdct.h.
void jpeg_idct_islow(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_ifast(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
}

}  // namespace trelvik::bench
