/*
 * Turns image files into blocks of quantised JPEG coefficients. DecodeImage picks a decoder by
 * signature and yields RGB pixels; CodedBlocks compresses them in memory and reads the
 * coefficients back; MakeDataSets does that for each image and quality, draws a share of the
 * blocks and shuffles the lot. Inside the libjpeg helpers an error jumps back to the setjmp of the
 * same function, which returns false with a message, and the public functions turn that into an
 * Exception.
 */
#include "DataMaker.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "base/Exceptions.h"

namespace trelvik {
namespace {

// libjpeg reports errors through a callback that must not return: jump back to the caller.
struct TJpegError {
  // Must stay the first member: OnJpegError gets a pointer to this manager and casts it to the
  // whole TJpegError.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr Info) {
  auto* Error = reinterpret_cast<TJpegError*>(Info->err);
  Info->err->format_message(Info, Error->Message);
  std::longjmp(Error->Jump, 1);
}

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw Exception("Cannot read image " + Path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// The setjmp-guarded parts keep no C++ objects with destructors alive across the jump.
bool DecodeJpeg(const std::vector<uint8_t>& File, TRGBImage& Image, char* Message) {
  jpeg_decompress_struct Info{};
  TJpegError Error{};
  // jpeg_std_error fills in all the handlers, so error_exit is replaced after it; the default one
  // would end the process. The setjmp has to come before the first libjpeg call that can fail,
  // since OnJpegError jumps to it.
  Info.err = jpeg_std_error(&Error.Manager);
  Error.Manager.error_exit = OnJpegError;
  if (setjmp(Error.Jump) != 0) {
    std::snprintf(Message, JMSG_LENGTH_MAX, "%s", Error.Message);
    jpeg_destroy_decompress(&Info);
    return false;
  }
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, File.data(), static_cast<unsigned long>(File.size()));
  jpeg_read_header(&Info, TRUE);
  // Set after jpeg_read_header, which picks its own default, and before decompression starts. It
  // fixes the output at three bytes per pixel, which the buffer size and row offsets below rely
  // on.
  Info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&Info);
  Image.Width = static_cast<int>(Info.output_width);
  Image.Height = static_cast<int>(Info.output_height);
  // The output size is known only once decompression has started. Starting the product with size_t
  // keeps it from being computed in 32 bits.
  Image.Pixels.resize(size_t{Info.output_width} * Info.output_height * 3);
  while (Info.output_scanline < Info.output_height) {
    JSAMPROW Row = Image.Pixels.data() + size_t{Info.output_scanline} * Info.output_width * 3;
    jpeg_read_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

bool DecodePng(const std::vector<uint8_t>& File, TRGBImage& Image, std::string& Message) {
  png_image Png{};
  Png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&Png, File.data(), File.size()) == 0) {
    Message = Png.message;
    return false;
  }
  // Replaces the format found in the file, so libpng converts to 8-bit RGB and PNG_IMAGE_SIZE
  // counts three bytes per pixel.
  Png.format = PNG_FORMAT_RGB;
  Image.Width = static_cast<int>(Png.width);
  Image.Height = static_cast<int>(Png.height);
  Image.Pixels.resize(PNG_IMAGE_SIZE(Png));
  if (png_image_finish_read(&Png, nullptr, Image.Pixels.data(), 0, nullptr) == 0) {
    Message = Png.message;
    png_image_free(&Png);
    return false;
  }
  return true;
}

// Starting from null and 0 makes jpeg_mem_dest allocate the buffer itself with malloc, so the
// owner releases it with free and not delete.
struct TJpegBuffer {
  unsigned char* Data = nullptr;
  unsigned long Size = 0;
  ~TJpegBuffer() { std::free(Data); }
};

bool Encode(const TRGBImage& Image, int Quality, TJpegBuffer& Out, char* Message) {
  jpeg_compress_struct Info{};
  TJpegError Error{};
  Info.err = jpeg_std_error(&Error.Manager);
  Error.Manager.error_exit = OnJpegError;
  if (setjmp(Error.Jump) != 0) {
    std::snprintf(Message, JMSG_LENGTH_MAX, "%s", Error.Message);
    jpeg_destroy_compress(&Info);
    return false;
  }
  jpeg_create_compress(&Info);
  jpeg_mem_dest(&Info, &Out.Data, &Out.Size);
  Info.image_width = static_cast<JDIMENSION>(Image.Width);
  Info.image_height = static_cast<JDIMENSION>(Image.Height);
  Info.input_components = 3;
  Info.in_color_space = JCS_RGB;
  // Needs the input colour space set above, and must come before the quality and sampling lines,
  // whose values it would otherwise overwrite.
  jpeg_set_defaults(&Info);
  jpeg_set_quality(&Info, Quality, TRUE);  // baseline: steps of at most 255
  Info.dct_method = JDCT_ISLOW;            // the exact integer DCT, the same on every machine
  Info.comp_info[0].h_samp_factor = 2;     // 4:2:0
  Info.comp_info[0].v_samp_factor = 2;
  for (int C = 1; C < 3; ++C) Info.comp_info[C].h_samp_factor = Info.comp_info[C].v_samp_factor = 1;
  jpeg_start_compress(&Info, TRUE);
  while (Info.next_scanline < Info.image_height) {
    auto Row = const_cast<JSAMPROW>(Image.Pixels.data() +
                                    size_t{Info.next_scanline} * size_t(Image.Width) * 3);
    jpeg_write_scanlines(&Info, &Row, 1);
  }
  jpeg_finish_compress(&Info);
  jpeg_destroy_compress(&Info);
  return true;
}

// Only the entropy coding is undone here, with no dequantisation or inverse transform. An image of
// 40 x 32 pixels gives 5 x 4 luma blocks and 3 x 2 for each chroma component, 32 blocks in all.
bool ReadBack(const TJpegBuffer& Jpeg, std::vector<TCodedBlock>& Blocks, char* Message) {
  jpeg_decompress_struct Info{};
  TJpegError Error{};
  Info.err = jpeg_std_error(&Error.Manager);
  Error.Manager.error_exit = OnJpegError;
  if (setjmp(Error.Jump) != 0) {
    std::snprintf(Message, JMSG_LENGTH_MAX, "%s", Error.Message);
    jpeg_destroy_decompress(&Info);
    return false;
  }
  jpeg_create_decompress(&Info);
  jpeg_mem_src(&Info, Jpeg.Data, Jpeg.Size);
  jpeg_read_header(&Info, TRUE);
  jvirt_barray_ptr* Arrays = jpeg_read_coefficients(&Info);
  for (int C = 0; C < Info.num_components; ++C) {
    const jpeg_component_info& Comp = Info.comp_info[C];
    const JQUANT_TBL* Table =
        Comp.quant_table != nullptr ? Comp.quant_table : Info.quant_tbl_ptrs[Comp.quant_tbl_no];
    TCodedBlock Block{};
    Block.Component = C;
    // libjpeg keeps both coefficients and tables in natural (row-major) order.
    for (int I = 0; I < 64; ++I)
      Block.Data.Quant[I] = int32_t{Table->quantval[I]} * cIAccConstScale;
    for (JDIMENSION Row = 0; Row < Comp.height_in_blocks; ++Row) {
      JBLOCKARRAY Line = Info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&Info),
                                                      Arrays[C], Row, 1, FALSE);
      // width_in_blocks leaves out the dummy blocks that fill up the last 16-pixel unit: a
      // 40-pixel row has 5 luma blocks although its units span 6.
      for (JDIMENSION Col = 0; Col < Comp.width_in_blocks; ++Col) {
        for (int I = 0; I < 64; ++I) Block.Data.Coef[I] = Line[0][Col][I];
        Blocks.push_back(Block);
      }
    }
  }
  jpeg_finish_decompress(&Info);
  jpeg_destroy_decompress(&Info);
  return true;
}

}  // namespace

TRGBImage DecodeImage(const std::string& Path) {
  const std::vector<uint8_t> File = ReadFile(Path);
  TRGBImage Image;
  if (File.size() >= 3 && File[0] == 0xFF && File[1] == 0xD8 && File[2] == 0xFF) {
    char Message[JMSG_LENGTH_MAX] = "";
    if (!DecodeJpeg(File, Image, Message))
      throw Exception("Cannot decode image " + Path + ": " + Message);
  } else if (File.size() >= 8 && png_sig_cmp(File.data(), 0, 8) == 0) {
    std::string Message;
    if (!DecodePng(File, Image, Message))
      throw Exception("Cannot decode image " + Path + ": " + Message);
  } else {
    throw Exception("Cannot decode image " + Path + ": neither JPEG nor PNG");
  }
  if (Image.Width < 16 || Image.Height < 16)
    throw Exception("Image " + Path + " is smaller than 16 x 16 pixels");
  return Image;
}

std::vector<TCodedBlock> CodedBlocks(const TRGBImage& Image, int Quality) {
  TJpegBuffer Jpeg;
  char Message[JMSG_LENGTH_MAX] = "";
  std::vector<TCodedBlock> Blocks;
  if (!Encode(Image, Quality, Jpeg, Message) || !ReadBack(Jpeg, Blocks, Message))
    throw Exception(std::string("libjpeg: ") + Message);
  return Blocks;
}

// Gives 14 values, so each image accounts for 14 tasks in MakeDataSets.
std::vector<int> DataQualities() {
  std::vector<int> Qualities;
  for (int Q = 30; Q <= 95; Q += 5) Qualities.push_back(Q);
  return Qualities;
}

TTestDataArray MakeDataSets(const std::vector<TRGBImage>& Images, size_t Count, uint64_t Seed) {
  TTestDataArray Result;
  if (Count == 0) return Result;
  if (Images.empty()) throw Exception("No images to make data sets from");
  Result.reserve(Count);
  // mt19937_64 and plain modulo: the same numbers with every standard library.
  std::mt19937_64 Random(Seed);
  const std::vector<int> Qualities = DataQualities();
  const size_t Tasks = Images.size() * Qualities.size();
  size_t Task = 0;
  for (const TRGBImage& Image : Images)
    for (int Quality : Qualities) {
      // The first Count % Tasks tasks take one block more, so the shares add up to Count. With
      // 10000 sets and one image there are 14 tasks: four take 715 and ten take 714.
      const size_t Share = Count / Tasks + (Task < Count % Tasks ? 1 : 0);
      ++Task;
      std::vector<TCodedBlock> Blocks = CodedBlocks(Image, Quality);
      // A partial shuffle picks Share blocks without repeats (with repeats once exhausted).
      for (size_t I = 0; I < Share; ++I) {
        // With 5 blocks, I = 0 chooses among all 5 and I = 4 has one left; I = 5 starts again at
        // the front with all 5, which is where repeats begin.
        const size_t Left = Blocks.size() - I % Blocks.size();
        const size_t From = I % Blocks.size();
        std::swap(Blocks[From], Blocks[From + static_cast<size_t>(Random() % Left)]);
        Result.push_back(Blocks[From].Data);
      }
    }
  // Shuffles the whole result, which until now is grouped by image and quality. It uses the same
  // generator, so the draws above affect this order too.
  for (size_t I = Result.size(); I > 1; --I)
    std::swap(Result[I - 1], Result[static_cast<size_t>(Random() % I)]);
  return Result;
}

}  // namespace trelvik
