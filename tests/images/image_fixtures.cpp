#include "images/image_fixtures.h"

#include <gif_lib.h>
#include <webp/encode.h>

#include <cstring>
#include <stdexcept>

namespace mosk::images::testing {

std::vector<uint8_t> pattern_rgba(uint32_t w, uint32_t h, bool with_alpha) {
  std::vector<uint8_t> px(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t{y} * w + x) * 4];
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 5 + 3 * x);
      p[2] = uint8_t((x ^ y) * 3);
      p[3] = with_alpha ? uint8_t(x * 11 + y * 13) : 255;
    }
  return px;
}

std::vector<uint8_t> webp_lossless(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
  // `exact` keeps the colour under fully transparent pixels.
  WebPConfig config;
  WebPPicture pic;
  WebPMemoryWriter writer;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic)) throw std::runtime_error("webp init");
  config.lossless = 1;
  config.exact = 1;
  pic.use_argb = 1;
  pic.width = int(w);
  pic.height = int(h);
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  bool ok = WebPPictureImportRGBA(&pic, rgba.data(), int(w * 4)) && WebPEncode(&config, &pic);
  std::vector<uint8_t> v(writer.mem, writer.mem + writer.size);
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  if (!ok) throw std::runtime_error("webp encode failed");
  return v;
}

namespace {
int write_gif(GifFileType* gif, const GifByteType* buf, int n) {
  auto* v = static_cast<std::vector<uint8_t>*>(gif->UserData);
  v->insert(v->end(), buf, buf + n);
  return n;
}
}  // namespace

std::vector<uint8_t> gif_four_colours(uint32_t w, uint32_t h, bool transparent, bool two_frames,
                                      bool interlaced) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write_gif, &err);
  GifColorType colours[4];
  for (int i = 0; i < 4; ++i)
    colours[i] = {kGifPalette[i][0], kGifPalette[i][1], kGifPalette[i][2]};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, int(w), int(h), 2, 0, map);
  if (transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = 3;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, int(w), int(h), interlaced, nullptr);
  std::vector<GifPixelType> line(w);
  std::vector<uint32_t> rows;
  if (interlaced) {
    for (uint32_t y = 0; y < h; y += 8) rows.push_back(y);
    for (uint32_t y = 4; y < h; y += 8) rows.push_back(y);
    for (uint32_t y = 2; y < h; y += 4) rows.push_back(y);
    for (uint32_t y = 1; y < h; y += 2) rows.push_back(y);
  } else {
    for (uint32_t y = 0; y < h; ++y) rows.push_back(y);
  }
  for (uint32_t y : rows) {
    for (uint32_t x = 0; x < w; ++x) line[x] = GifPixelType((x + 2 * y) % 4);
    EGifPutLine(gif, line.data(), int(w));
  }
  if (two_frames) {
    EGifPutImageDesc(gif, 1, 1, int(w - 1), int(h - 1), false, nullptr);
    std::vector<GifPixelType> ones(w - 1, 1);
    for (uint32_t y = 1; y < h; ++y) EGifPutLine(gif, ones.data(), int(w - 1));
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

namespace {
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}
}  // namespace

std::vector<uint8_t> bmp(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int bpp,
                         bool top_down) {
  uint32_t stride = ((w * uint32_t(bpp) + 31) / 32) * 4;
  std::vector<uint8_t> v;
  v.push_back('B');
  v.push_back('M');
  put32(v, 54 + stride * h);
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, w);
  put32(v, top_down ? uint32_t(-int32_t(h)) : h);
  put16(v, 1);
  put16(v, uint32_t(bpp));
  put32(v, 0);
  put32(v, stride * h);
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 0);
  put32(v, 0);
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t y = top_down ? r : h - 1 - r;
    size_t start = v.size();
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = &rgba[(size_t{y} * w + x) * 4];
      v.push_back(p[2]);
      v.push_back(p[1]);
      v.push_back(p[0]);
      if (bpp == 32) v.push_back(p[3]);
    }
    v.resize(start + stride, 0);
  }
  return v;
}

std::vector<uint8_t> bmp_paletted(uint32_t w, uint32_t h) {
  uint32_t stride = (w + 3) / 4 * 4;
  uint32_t offset = 54 + 3 * 4;
  std::vector<uint8_t> v = {'B', 'M'};
  put32(v, offset + stride * h);
  put32(v, 0);
  put32(v, offset);
  put32(v, 40);
  put32(v, w);
  put32(v, h);
  put16(v, 1);
  put16(v, 8);
  put32(v, 0);
  put32(v, stride * h);
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 3);  // colours used
  put32(v, 0);
  for (int i = 0; i < 3; ++i) {
    v.push_back(kGifPalette[i][2]);
    v.push_back(kGifPalette[i][1]);
    v.push_back(kGifPalette[i][0]);
    v.push_back(0);
  }
  for (uint32_t r = 0; r < h; ++r) {
    uint32_t y = h - 1 - r;
    size_t start = v.size();
    for (uint32_t x = 0; x < w; ++x) v.push_back(uint8_t((x + y) % 3));
    v.resize(start + stride, 0);
  }
  return v;
}

}  // namespace mosk::images::testing
