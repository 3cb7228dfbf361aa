// GIF decoding through giflib: the first frame, on the file's logical
// screen. The screen is black where the frame does not cover it and where
// the frame's pixels are transparent (the graphic control extension before
// the frame names the transparent index); a screen that the first frame
// reaches past grows to hold it, as web browsers show such files. The
// frame's own colour table is used when it has one, the global one
// otherwise; an index past the table is black. Interlaced frames are put
// back in row order. The file is read up to the end of the first frame's
// data only: what follows (more frames, a damaged tail) is not looked at.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "picture/formats.h"
#include "picture/picture.h"

namespace tolva {
namespace {

[[noreturn]] void Fail(const std::string& why) { throw PictureError("GIF: " + why); }

bool IsGif(const std::uint8_t* data, std::size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

struct Input {
  const std::uint8_t* data;
  std::size_t size, at;
};

int Read(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  const std::size_t take = std::min(static_cast<std::size_t>(std::max(n, 0)), in->size - in->at);
  std::memcpy(out, in->data + in->at, take);
  in->at += take;
  return static_cast<int>(take);
}

std::string ErrorText(int code) {
  if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON) return "file ends early";
  const char* text = GifErrorString(code);
  return text ? text : "cannot decode";
}

struct Closer {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

// The rows of an interlaced frame in the order they are stored: every
// eighth from 0, every eighth from 4, every fourth from 2, every second
// from 1.
std::vector<int> StoredRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

}  // namespace

const PictureDecoder kGifDecoder = {PictureFormat::Gif, IsGif, DecodeGif, nullptr};

TBitmap DecodeGif(const std::uint8_t* data, std::size_t size) {
  if (!IsGif(data, size)) Fail("not a GIF file");
  Input input{data, size, 0};
  int error = 0;
  const std::unique_ptr<GifFileType, Closer> gif(DGifOpen(&input, Read, &error));
  if (!gif) Fail(ErrorText(error));
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) Fail(ErrorText(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) Fail("no picture in the file");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) Fail(ErrorText(gif->Error));
      // The graphic control extension nearest before the frame says which
      // index is transparent.
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) Fail(ErrorText(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) Fail("damaged data");
    break;
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) Fail(ErrorText(gif->Error));
  const GifImageDesc& frame = gif->Image;
  if (frame.Width < 1 || frame.Height < 1 || frame.Left < 0 || frame.Top < 0) Fail("empty first frame");
  // The screen, grown to hold the frame; checked before anything is
  // allocated.
  const std::int64_t width = std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width);
  const std::int64_t height = std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height);
  CheckPictureSize(width, height);
  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colours || !colours->Colors || colours->ColorCount < 1) Fail("no colour table");
  std::uint32_t palette[256];
  for (int i = 0; i < 256; ++i) {
    const bool shown = i < colours->ColorCount && i != transparent;
    const GifColorType& c = colours->Colors[shown ? i : 0];
    palette[i] = 0xFF000000u | (shown ? static_cast<std::uint32_t>(c.Red) << 16 |
                                            static_cast<std::uint32_t>(c.Green) << 8 | c.Blue
                                      : 0u);
  }
  // The frame's indices first, the screen after: a damaged or cut frame
  // fails before the screen's memory is taken.
  const auto fw = static_cast<std::size_t>(frame.Width);
  std::vector<GifPixelType> indices;
  try {
    indices.resize(fw * static_cast<std::size_t>(frame.Height));
  } catch (const std::bad_alloc&) {
    Fail("not enough memory for the first frame");
  }
  for (const int y : StoredRowOrder(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif.get(), &indices[static_cast<std::size_t>(y) * fw], frame.Width) == GIF_ERROR)
      Fail(ErrorText(gif->Error));
  }
  TBitmap bmp = NewPictureBitmap(static_cast<int>(width), static_cast<int>(height));
  for (int y = 0; y < frame.Height; ++y) {
    const GifPixelType* in = &indices[static_cast<std::size_t>(y) * fw];
    std::uint32_t* out = bmp.Row(frame.Top + y) + frame.Left;
    for (std::size_t x = 0; x < fw; ++x) out[x] = palette[in[x]];
  }
  return bmp;
}

}  // namespace tolva
