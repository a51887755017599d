/*
 * Compresses 32-bit pixel rows to a JPEG stream and appends it to the caller's vector. The library
 * writes to its own heap buffer, which is copied over only once the stream is finished, so a
 * library error leaves the vector as it was. Such errors jump back to the setjmp in encode.
 */
#include "image/JpegEncoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace qz {
namespace {
struct ErrorManager {
  // Must stay first: onError casts the library's pointer to this member back to the whole record.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr) {}
}  // namespace

bool JpegEncoder::encode(const uint8_t* firstPixel, int32_t stride, uint32_t width, uint32_t height, int quality,
                         std::vector<uint8_t>& out) {
  if (!firstPixel || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || quality < 0 ||
      quality > 100)
    return false;
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = onError;
  err.pub.output_message = onMessage;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Nothing with a destructor lives between setjmp and the library calls.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  // The defaults depend on the input colour space, so that is set before this call.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, FALSE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The 64-bit product keeps a negative stride negative and holds offsets past 2^31.
    JSAMPROW row = const_cast<JSAMPROW>(firstPixel + int64_t(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  out.insert(out.end(), buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return true;
}

}  // namespace qz
