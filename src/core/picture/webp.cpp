// WebP decoding through libwebp: lossy and lossless, with or without alpha,
// straight into the bitmap's pixel words, the alpha then composited over black on
// the 8-bit values. An animated file gives its first frame, composed on its
// canvas by libwebpdemux's animation decoder (WebPDecode refuses animations).
// The ICC profile (an ICCP chunk) is read through libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <bit>
#include <cstring>
#include <string>

#include "picture/formats.h"
#include "picture/picture.h"

namespace tolva {
namespace {

// The byte order that makes a 32-bit word 0xAARRGGBB.
constexpr WEBP_CSP_MODE kWordMode = std::endian::native == std::endian::little ? MODE_BGRA : MODE_ARGB;

[[noreturn]] void Fail(const std::string& why) { throw PictureError("WebP: " + why); }

bool IsWebp(const std::uint8_t* data, std::size_t size) {
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "not enough memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "file ends early";
    default:
      return "cannot decode";
  }
}

TBitmap FirstFrame(const std::uint8_t* data, std::size_t size) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) Fail("cannot start the animation decoder");
  options.color_mode = kWordMode;
  options.use_threads = 0;
  const WebPData webp = {data, size};
  struct Decoder {
    WebPAnimDecoder* d;
    ~Decoder() { WebPAnimDecoderDelete(d); }
  } dec{WebPAnimDecoderNew(&webp, &options)};
  if (!dec.d) Fail("damaged animation");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.d, &info)) Fail("damaged animation");
  CheckPictureSize(info.canvas_width, info.canvas_height);
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.d, &canvas, &timestamp) || !canvas) Fail("damaged first frame");
  TBitmap bmp = UnsetPictureBitmap(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height));
  std::memcpy(bmp.Bits(), canvas, static_cast<std::size_t>(bmp.Width()) * bmp.Height() * 4);
  return bmp;
}

}  // namespace

const PictureDecoder kWebpDecoder = {PictureFormat::Webp, IsWebp, DecodeWebp, nullptr, nullptr, WebpColour};

ColourDescription WebpColour(const std::uint8_t* data, std::size_t size) {
  if (!IsWebp(data, size)) return {};
  const WebPData webp = {data, size};
  struct Demux {
    WebPDemuxer* d;
    ~Demux() { WebPDemuxDelete(d); }
  } demux{WebPDemux(&webp)};
  if (!demux.d || !(WebPDemuxGetI(demux.d, WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG)) return {};
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux.d, "ICCP", 1, &chunk)) return {};
  ColourDescription d;
  if (chunk.chunk.size >= 128 && chunk.chunk.size <= kMaxProfileBytes)
    d = ColourDescription::FromIcc({chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size});
  WebPDemuxReleaseChunkIterator(&chunk);
  return d;
}

TBitmap DecodeWebp(const std::uint8_t* data, std::size_t size) {
  if (!IsWebp(data, size)) Fail("not a WebP file");
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) Fail("cannot start the decoder");
  const VP8StatusCode status = WebPGetFeatures(data, size, &config.input);
  if (status != VP8_STATUS_OK) Fail(StatusText(status));
  // The size from the header, before anything is allocated.
  CheckPictureSize(config.input.width, config.input.height);
  TBitmap bmp;
  if (config.input.has_animation) {
    bmp = FirstFrame(data, size);
  } else {
    bmp = UnsetPictureBitmap(config.input.width, config.input.height);
    // libwebp writes into the bitmap itself.
    config.output.colorspace = kWordMode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(bmp.Bits());
    config.output.u.RGBA.stride = bmp.Width() * 4;
    config.output.u.RGBA.size = static_cast<std::size_t>(bmp.Width()) * bmp.Height() * 4;
    const VP8StatusCode rc = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (rc != VP8_STATUS_OK) Fail(StatusText(rc));
  }
  CompositeOverBlack(bmp);
  return bmp;
}

}  // namespace tolva
