#include "KernelBenchJpeg.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

namespace trelvik::bench {

namespace {

// The front of libjpeg's IDCT method table (struct jpeg_inverse_dct of jpegint.h), which the
// public header leaves incomplete: a start-pass hook, then one IDCT per component. It has had
// this layout since libjpeg 6b and libjpeg-turbo keeps it; the decompressor's private
// controller begins with it. We only read the first method through it, by memcpy from its
// offset, so nothing of the library's type is redefined here.
struct TInverseDctLayout {
  void (*start_pass)(j_decompress_ptr);
  TJpegIdct inverse_DCT[MAX_COMPONENTS];
};

}  // namespace

namespace {

// A grey image as a baseline JPEG; Tables sets its quantisation after the defaults.
std::vector<unsigned char> EncodeGray(const JSAMPLE* Pixels, int Width, int Height,
                                      const std::function<void(jpeg_compress_struct&)>& Tables) {
  jpeg_compress_struct C{};
  jpeg_error_mgr Err{};
  C.err = jpeg_std_error(&Err);
  jpeg_create_compress(&C);
  unsigned char* Buffer = nullptr;
  unsigned long Size = 0;
  jpeg_mem_dest(&C, &Buffer, &Size);
  C.image_width = static_cast<JDIMENSION>(Width);
  C.image_height = static_cast<JDIMENSION>(Height);
  C.input_components = 1;
  C.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&C);
  Tables(C);
  jpeg_start_compress(&C, TRUE);
  while (C.next_scanline < C.image_height) {
    // libjpeg takes rows it does not change through a non-const pointer.
    JSAMPROW Row = const_cast<JSAMPLE*>(
        &Pixels[static_cast<size_t>(C.next_scanline) * static_cast<size_t>(Width)]);
    jpeg_write_scanlines(&C, &Row, 1);
  }
  jpeg_finish_compress(&C);
  std::vector<unsigned char> Jpeg(Buffer, Buffer + Size);
  jpeg_destroy_compress(&C);
  std::free(Buffer);
  return Jpeg;
}

}  // namespace

TEncodedImage EncodeTestImage(int Width, int Height, int Quality) {
  std::vector<JSAMPLE> Pixels(static_cast<size_t>(Width) * static_cast<size_t>(Height));
  std::mt19937 Rng(1);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      double v = 110 + 70 * std::sin(x / 23.0) * std::cos(y / 17.0) + 0.2 * (x - y);
      if ((x / 40 + y / 56) % 3 == 0) v += 50;  // hard-edged patches
      v += static_cast<int>(Rng() % 7) - 3;
      Pixels[static_cast<size_t>(y * Width + x)] =
          static_cast<JSAMPLE>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }

  TEncodedImage Image;
  Image.Jpeg = EncodeGray(Pixels.data(), Width, Height, [Quality](jpeg_compress_struct& C) {
    jpeg_set_quality(&C, Quality, TRUE);
  });
  {
    jpeg_decompress_struct D{};
    jpeg_error_mgr Err{};
    D.err = jpeg_std_error(&Err);
    jpeg_create_decompress(&D);
    jpeg_mem_src(&D, Image.Jpeg.data(), static_cast<unsigned long>(Image.Jpeg.size()));
    jpeg_read_header(&D, TRUE);
    jvirt_barray_ptr* Arrays = jpeg_read_coefficients(&D);
    jpeg_component_info* Comp = &D.comp_info[0];
    for (int i = 0; i < DCTSIZE2; ++i) Image.QuantSteps[i] = Comp->quant_table->quantval[i];
    for (JDIMENSION Row = 0; Row < Comp->height_in_blocks; ++Row) {
      JBLOCKARRAY Rows = (*D.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&D), Arrays[0],
                                                      Row, 1, FALSE);
      for (JDIMENSION Col = 0; Col < Comp->width_in_blocks; ++Col) {
        TJpegBlock Block;
        std::memcpy(Block.Coef, Rows[0][Col], sizeof Block.Coef);
        Image.Blocks.push_back(Block);
      }
    }
    jpeg_finish_decompress(&D);
    jpeg_destroy_decompress(&D);
  }
  return Image;
}

TLiveDecompressor::TLiveDecompressor(const std::vector<unsigned char>& Jpeg, J_DCT_METHOD Method) {
  Cinfo.err = jpeg_std_error(&Err);
  jpeg_create_decompress(&Cinfo);
  jpeg_mem_src(&Cinfo, Jpeg.data(), static_cast<unsigned long>(Jpeg.size()));
  jpeg_read_header(&Cinfo, TRUE);
  Cinfo.dct_method = Method;
  // Sets up the range-limit table and, for each component, the multiplier table of Method.
  jpeg_start_decompress(&Cinfo);
}

TLiveDecompressor::~TLiveDecompressor() {
  jpeg_destroy_decompress(&Cinfo);
}

TJpegIdct TLiveDecompressor::SelectedIdct() const {
  TJpegIdct Method = nullptr;
  std::memcpy(
      &Method,
      reinterpret_cast<const unsigned char*>(Cinfo.idct) + offsetof(TInverseDctLayout, inverse_DCT),
      sizeof Method);
  return Method;
}

TJpegMultipliers MultipliersFor(const uint16_t Steps[DCTSIZE2], J_DCT_METHOD Method) {
  unsigned int Table[DCTSIZE2];
  for (int i = 0; i < DCTSIZE2; ++i) Table[i] = Steps[i];
  const JSAMPLE Pixels[DCTSIZE2] = {};
  const std::vector<unsigned char> Jpeg =
      EncodeGray(Pixels, DCTSIZE, DCTSIZE, [&Table](jpeg_compress_struct& C) {
        jpeg_add_quant_table(&C, 0, Table, 100, TRUE);  // scale 100: the steps as given
      });
  TLiveDecompressor Decomp(Jpeg, Method);
  TJpegMultipliers M;
  std::memcpy(M.Bytes, Decomp.Component()->dct_table, sizeof M.Bytes);
  return M;
}

}  // namespace trelvik::bench
