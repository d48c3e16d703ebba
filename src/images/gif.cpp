/*
 * Decodes the first frame of an in-memory GIF into an RGBA image through giflib. decode_gif gives
 * giflib a Reader and the read_bytes callback, then walks the records: extensions may set the
 * transparent index, and the first image descriptor ends the walk with its pixels painted on a
 * canvas. The logical screen size is checked before that canvas is allocated. Failures leave
 * through fail_gif or fail_corrupt as exceptions, and GifFile closes the handle on the way out.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "images/formats.h"

namespace mosk::images::detail {

namespace {

struct Reader {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

// giflib learns from a short count that the data has run out. Clamping to what is left keeps pos
// within data, so the subtraction cannot wrap: with 10 bytes left and n = 16 it copies and returns
// 10.
int read_bytes(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<Reader*>(gif->UserData);
  size_t take = std::min(size_t(n < 0 ? 0 : n), r->data.size() - r->pos);
  std::memcpy(buf, r->data.data() + r->pos, take);
  r->pos += take;
  return int(take);
}

// Owns the giflib handle, so a return or an exception closes it; gif stays null when the open
// failed.
struct GifFile {
  GifFileType* gif = nullptr;
  ~GifFile() {
    int err = 0;
    if (gif) DGifCloseFile(gif, &err);
  }
};

// GifErrorString gives null for codes it does not know, hence the fallback text.
[[noreturn]] void fail_gif(int code) {
  const char* text = GifErrorString(code);
  fail_corrupt("GIF", text ? text : "damaged data");
}

}  // namespace

// Only the first frame is read: the canvas is the logical screen, pixels
// the frame does not cover and the frame's transparent index stay clear.
Image decode_gif(std::span<const uint8_t> data, uint64_t max_pixels) {
  // Declared before f so that it outlives the handle, which keeps a pointer to it.
  Reader reader{data, 0};
  GifFile f;
  int err = 0;
  f.gif = DGifOpen(&reader, read_bytes, &err);
  if (!f.gif) fail_gif(err);
  GifFileType* gif = f.gif;
  check_size("GIF", uint64_t(gif->SWidth), uint64_t(gif->SHeight), max_pixels);
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) fail_gif(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) fail_corrupt("GIF", "no image in file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) fail_gif(gif->Error);
      // ext[0] is the length of the sub-block and its payload starts at ext + 1; a graphics
      // control block needs four bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read before the next record can be; ext turns null after
      // the last one.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) fail_gif(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) fail_gif(gif->Error);
    const GifImageDesc& desc = gif->Image;
    // The frame's own colour table wins over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) fail_corrupt("GIF", "no colour table");
    // Negative offsets would index before the canvas. A frame that reaches past the right or
    // bottom edge is accepted and clipped below.
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
      fail_corrupt("GIF", "bad frame size");
    Image out = make_image(uint32_t(gif->SWidth), uint32_t(gif->SHeight));
    std::vector<GifPixelType> line(size_t(desc.Width));
    std::vector<int> rows;
    // Interlaced rows arrive in four passes, so rows maps arrival order to frame row. A height of
    // 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (desc.Interlace) {
      static const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < desc.Height; y += step[pass]) rows.push_back(y);
    } else {
      for (int y = 0; y < desc.Height; ++y) rows.push_back(y);
    }
    for (int fy : rows) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) fail_gif(gif->Error);
      int y = desc.Top + fy;
      // Goes on instead of stopping, because a later interlace pass can return to rows that are on
      // the canvas.
      if (y >= gif->SHeight) continue;
      uint8_t* dst = out.rgba.data() + size_t(y) * out.width * 4;
      for (int fx = 0; fx < desc.Width; ++fx) {
        int x = desc.Left + fx;
        int idx = line[size_t(fx)];
        // An index past the colour table would read outside it; skipped pixels keep the zeroed,
        // clear value from make_image.
        if (x >= gif->SWidth || idx == transparent || idx >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[idx];
        dst[4 * x] = c.Red;
        dst[4 * x + 1] = c.Green;
        dst[4 * x + 2] = c.Blue;
        dst[4 * x + 3] = 255;
      }
    }
    return out;
  }
}

}  // namespace mosk::images::detail
