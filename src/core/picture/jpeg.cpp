// JPEG decoding through the TurboJPEG API of libjpeg-turbo, and for the
// fitted load through its libjpeg API, which hands the rows over as they are
// decoded.
//
// Colour pictures and grayscale pictures decode straight into the bitmap as
// BGRA, which on a little-endian machine is exactly the 0xFFRRGGBB word of a
// TBitmap pixel. CMYK and YCCK pictures come out of the library as CMYK and
// are turned into RGB here. A decode that ends with a libjpeg warning (a
// truncated file, stray bytes between markers) still gives its picture;
// only a fatal error is a PictureError. The EXIF orientation is read with
// libexif from the first APP1 segment. A picture that is to be fitted into
// a smaller box is decoded at the smallest of the decoder's scales (M/8)
// that still covers the fitted size; the fitted load resamples the rows of
// a colour or grayscale picture on a second thread while the decoder makes
// the next ones, so that the picture is ready about when the decode ends.
// The ICC profile of APP2 segments is read by a walk of the markers before
// the first scan.
#include <libexif/exif-data.h>
#include <turbojpeg.h>

#include <cstdio>
// jpeglib.h needs FILE from <cstdio> first.
#include <jpeglib.h>

#include <bit>
#include <climits>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "picture/exif_block.h"
#include "picture/formats.h"
#include "picture/picture.h"
#include "raster/pixels.h"
#include "raster/resample.h"
#include "raster/rows.h"

namespace tolva {
namespace {

// The byte order that puts blue in the lowest byte of a 32-bit word.
// The A byte of these formats is 0xFF after decoding, as stored pixels need.
constexpr int kWordPixelFormat = std::endian::native == std::endian::little ? TJPF_BGRA : TJPF_ARGB;

class Decompressor {
 public:
  Decompressor() : handle_(tjInitDecompress()) {
    if (!handle_)
      throw PictureError(std::string("JPEG: cannot start the decoder: ") + tjGetErrorStr2(nullptr));
  }
  ~Decompressor() { tjDestroy(handle_); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  tjhandle get() const { return handle_; }

  bool Fatal() const { return tjGetErrorCode(handle_) != TJERR_WARNING; }
  [[noreturn]] void Fail(const char* what) const {
    throw PictureError(std::string("JPEG ") + what + ": " + tjGetErrorStr2(handle_));
  }

 private:
  tjhandle handle_;
};

// Adobe applications write CMYK JPEGs with every channel inverted (0 is full
// ink), and libjpeg hands the stored values back unchanged. With inverted
// values the visible colour is a plain product, R = C * K / 255 (and G from
// M, B from Y), in integers: the division truncates, as browsers do it, so
// that a CMYK picture looks here as it does there.
inline std::uint32_t InkTimesKey(std::uint32_t ink, std::uint32_t key) { return ink * key / 255; }

void CmykToWords(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint32_t* row = bmp.Row(y);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(row);
    for (int x = 0; x < bmp.Width(); ++x) {
      const std::uint32_t c = bytes[4 * x], m = bytes[4 * x + 1], ye = bytes[4 * x + 2], k = bytes[4 * x + 3];
      row[x] = 0xFF000000u | (InkTimesKey(c, k) << 16) | (InkTimesKey(m, k) << 8) | InkTimesKey(ye, k);
    }
  }
}

// How a decode shows that it finished. libjpeg-turbo 2.1 reports a fatal
// error that follows an earlier warning as a warning, so a warning alone does
// not say the picture is there. Rows are written top to bottom, and a
// progressive picture reads all its scans before writing the first row, so
// the picture is complete exactly when its last row was written. Before the
// decode the last row gets a mark the decoder cannot leave behind: for BGRA
// an A byte of 0 (the decoder always writes 0xFF there), for CMYK, where
// every byte is colour, a position-dependent pattern that real data matches
// with negligible chance.
class LastRowMark {
 public:
  LastRowMark(TBitmap& bmp, bool cmyk) : row_(bmp.Row(bmp.Height() - 1)), width_(bmp.Width()), cmyk_(cmyk) {
    for (int x = 0; x < width_; ++x) row_[x] = Pattern(x);
  }
  bool Overwritten() const {
    for (int x = 0; x < width_; ++x) {
      if (cmyk_ ? row_[x] != Pattern(x) : (row_[x] >> 24) == 0xFF) return true;
    }
    return false;
  }

 private:
  std::uint32_t Pattern(int x) const {
    return cmyk_ ? (static_cast<std::uint32_t>(x) + 1) * 0x9E3779B1u ^ 0x5A17C3E5u : 0u;
  }
  std::uint32_t* row_;
  int width_;
  bool cmyk_;
};

bool IsJpeg(const std::uint8_t* data, std::size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

}  // namespace

const PictureDecoder kJpegDecoder = {PictureFormat::Jpeg, IsJpeg,     DecodeJpeg,      JpegOrientation,
                                     DecodeJpegReduced,   JpegColour, DecodeJpegFitted};

std::vector<std::uint8_t> JpegIccProfile(const std::uint8_t* data, std::size_t size) {
  if (!IsJpeg(data, size)) return {};
  // The pieces by sequence number (1 to count), each as it is in the file.
  std::vector<std::pair<const std::uint8_t*, std::size_t>> pieces;
  int count = 0;
  std::size_t total = 0;
  static constexpr std::uint8_t kTag[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  std::size_t pos = 2;  // after SOI
  // The segments before the first scan: markers with a length, each checked
  // against the data; the walk stops at the scan, at the end or at anything
  // that is not a marker.
  while (pos + 4 <= size && data[pos] == 0xFF) {
    const std::uint8_t marker = data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;                 // start of scan, end of picture
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      pos += 2;
      continue;
    }
    const std::size_t length = std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    if (length < 2 || length > size - pos - 2) break;
    const std::uint8_t* body = data + pos + 4;
    const std::size_t bodySize = length - 2;
    if (marker == 0xE2 && bodySize >= sizeof kTag + 2 && std::memcmp(body, kTag, sizeof kTag) == 0) {
      const int seq = body[12], of = body[13];
      if (of == 0 || seq == 0 || seq > of || (count != 0 && of != count)) return {};
      if (count == 0) {
        count = of;
        pieces.assign(static_cast<std::size_t>(count), {nullptr, 0});
      }
      auto& piece = pieces[static_cast<std::size_t>(seq - 1)];
      if (piece.first) return {};  // the same number twice
      piece = {body + 14, bodySize - 14};
      total += piece.second;
      if (total > kMaxProfileBytes) return {};
    }
    pos += 2 + length;
  }
  if (count == 0) return {};
  std::vector<std::uint8_t> profile;
  profile.reserve(total);
  for (const auto& [at, n] : pieces) {
    if (!at) return {};  // a number missing
    profile.insert(profile.end(), at, at + n);
  }
  // The profile's header gives its own size: the pieces must hold it (some
  // writers pad the last piece).
  if (profile.size() < 128) return {};
  const std::size_t declared = std::size_t{profile[0]} << 24 | std::size_t{profile[1]} << 16 |
                               std::size_t{profile[2]} << 8 | profile[3];
  if (declared < 128 || declared > profile.size()) return {};
  profile.resize(declared);
  return profile;
}

ColourDescription JpegColour(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> icc = JpegIccProfile(data, size);
  if (icc.empty()) return {};
  return ColourDescription::FromIcc(std::move(icc));
}

int JpegOrientation(const std::uint8_t* data, std::size_t size) {
  if (!IsJpeg(data, size) || size > UINT_MAX) return 1;
  const ExifBlock exif;
  if (!exif.get()) return 1;
  // libexif walks the JPEG's markers up to the first APP1 segment with an
  // EXIF header itself, every length checked against the data.
  exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
  // The orientation belongs to the main picture's directory, IFD0 (IFD1
  // describes the thumbnail).
  const ExifEntry* e = exif_content_get_entry(exif.get()->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || !e->data || e->size < 2) return 1;
  const int value = exif_get_short(e->data, exif_data_get_byte_order(exif.get()));
  return value >= 1 && value <= 8 ? value : 1;
}

namespace {

// The smallest of the decoder's scales (M/8) at which a width x height
// picture still covers `fit` fitted into it; the whole size when there is
// no box or the picture fits already.
tjscalingfactor ReducedScale(int width, int height, TPoint fit) {
  const TPoint target = FitInside(width, height, fit.X, fit.Y);
  tjscalingfactor best = {1, 1};
  if (fit.X <= 0 && fit.Y <= 0) return best;
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  for (int i = 0; factors && i < count; ++i) {
    const tjscalingfactor f = factors[i];
    // Only reductions, and only to at least the target size.
    if (f.num * best.denom >= best.num * f.denom) continue;
    if (TJSCALED(width, f) >= target.X && TJSCALED(height, f) >= target.Y) best = f;
  }
  return best;
}

TBitmap Decode(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full) {
  if (!IsJpeg(data, size)) throw PictureError("JPEG: not a JPEG file");
  if (size > ULONG_MAX) throw PictureError("JPEG: file too large");
  Decompressor tj;
  const auto bytes = static_cast<unsigned long>(size);

  // The header call fills in all four values once the header has been read
  // (-2 marks them unset), and only then judges them. It refuses a chroma
  // sampling it has no name for (CMYK with unusual sampling factors, say);
  // that matters only for planar YUV output, so such a picture still
  // decodes here.
  int width = 0, height = 0, subsampling = -2, colorspace = -2;
  const int rc = tjDecompressHeader3(tj.get(), data, bytes, &width, &height, &subsampling, &colorspace);
  if (colorspace == -2) {
    if (rc == 0)
      throw PictureError("JPEG: no picture in the data (tables only, or cut short before the frame)");
    tj.Fail("header");
  }
  if (rc != 0 && tj.Fatal() && subsampling != -1) tj.Fail("header");
  if (colorspace < 0) throw PictureError("JPEG: unknown colour space");
  // The size comes from the header alone; nothing is allocated before it
  // passes.
  CheckPictureSize(width, height);
  if (full) *full = {width, height};

  // A reduced scale costs the decoder less: its inverse DCT makes fewer
  // pixels from the same coefficients (and averages the detail away that
  // the smaller size cannot show).
  const tjscalingfactor scale = ReducedScale(width, height, fit);
  const int w = TJSCALED(width, scale), h = TJSCALED(height, scale);
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // Every row is written, or the decode fails.
  TBitmap bmp = UnsetPictureBitmap(w, h);
  const LastRowMark mark(bmp, cmyk);
  // Either pixel format is four bytes a pixel, so both decode in place.
  if (tjDecompress2(tj.get(), data, bytes, reinterpret_cast<unsigned char*>(bmp.Bits()), w, w * 4, h,
                    cmyk ? TJPF_CMYK : kWordPixelFormat, TJFLAG_LIMITSCANS) != 0) {
    if (tj.Fatal() || !mark.Overwritten()) tj.Fail("data");
    // Otherwise a warning: damaged data that libjpeg decoded as best it could.
  }
  if (cmyk) CmykToWords(bmp);
  return bmp;
}

// libjpeg's decompressor over a file in memory, for the fitted load, which
// takes the rows as they are decoded. libjpeg reports a fatal error by
// calling error_exit, which must not return: it jumps back to the setjmp of
// the call it happened in, which returns false with the message kept. No
// object with a destructor lives between a setjmp and libjpeg's calls.
class JpegReader {
 public:
  JpegReader(const std::uint8_t* data, std::size_t size) {
    cinfo_.err = jpeg_std_error(&errors_.pub);
    errors_.pub.error_exit = OnError;
    errors_.pub.output_message = [](j_common_ptr) {};
    progress_.progress_monitor = OnProgress;
    created_ = Create(data, size);
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo_); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  const char* Error() const { return errors_.message; }
  jpeg_decompress_struct& Info() { return cinfo_; }

  // The header read: whether it holds a frame.
  bool ReadHeader() {
    if (!created_) return false;
    if (setjmp(errors_.jump)) return false;
    return jpeg_read_header(&cinfo_, TRUE) == JPEG_HEADER_OK;
  }

  // The decoder set to give 0xFFRRGGBB words at num/8 of the size.
  bool Start(int num) {
    if (setjmp(errors_.jump)) return false;
    cinfo_.scale_num = static_cast<unsigned int>(num);
    cinfo_.scale_denom = 8;
    cinfo_.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    cinfo_.progress = &progress_;
    jpeg_start_decompress(&cinfo_);
    return true;
  }

  // Every row decoded into `bits` (the decoder's output size, a word a
  // pixel), the rows told to `rows` a strip at a time.
  bool ReadRows(std::uint32_t* bits, ArrivingRows& rows) {
    if (setjmp(errors_.jump)) return false;
    constexpr int kStrip = 16;
    JSAMPROW strip[kStrip];
    const int height = static_cast<int>(cinfo_.output_height);
    const std::size_t width = cinfo_.output_width;
    while (static_cast<int>(cinfo_.output_scanline) < height) {
      const int y = static_cast<int>(cinfo_.output_scanline);
      const int n = std::min(kStrip, height - y);
      for (int i = 0; i < n; ++i)
        strip[i] = reinterpret_cast<JSAMPROW>(bits + static_cast<std::size_t>(y + i) * width);
      if (jpeg_read_scanlines(&cinfo_, strip, static_cast<JDIMENSION>(n)) == 0) {
        std::snprintf(errors_.message, sizeof errors_.message, "no rows came");
        return false;
      }
      rows.Written(static_cast<int>(cinfo_.output_scanline));
    }
    return true;
  }

 private:
  struct Errors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
  };

  bool Create(const std::uint8_t* data, std::size_t size) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    jpeg_mem_src(&cinfo_, data, static_cast<unsigned long>(size));
    return true;
  }

  static void OnError(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<Errors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
  }

  // A progressive picture may have at most 500 scans: a hostile one with
  // endless tiny scans would keep the loader for ever.
  static void OnProgress(j_common_ptr cinfo) {
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= 500) return;
    auto* e = reinterpret_cast<Errors*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "more than 500 scans");
    std::longjmp(e->jump, 1);
  }

  jpeg_decompress_struct cinfo_{};
  Errors errors_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
};

// The fitted load as the whole decode at the reduced scale, then the
// resample: for what the row-by-row decode does not take (CMYK, broken
// headers, a picture that fits already).
TBitmap FitAfterDecode(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full,
                       const RowFinish& finish) {
  TPoint whole;
  TBitmap stored = Decode(data, size, fit, &whole);
  if (full) *full = whole;
  const TPoint target = FitInside(whole.X, whole.Y, fit.X, fit.Y);
  if (target.X != stored.Width() || target.Y != stored.Height())
    stored = Resample(stored, target.X, target.Y);
  FinishRows(stored, finish);
  return stored;
}

}  // namespace

TBitmap DecodeJpeg(const std::uint8_t* data, std::size_t size) { return Decode(data, size, {}, nullptr); }

TBitmap DecodeJpegFitted(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full,
                         const RowFinish& finish) {
  if (!IsJpeg(data, size)) throw PictureError("JPEG: not a JPEG file");
  if (size > ULONG_MAX) throw PictureError("JPEG: file too large");
  JpegReader reader(data, size);
  if (!reader.ReadHeader()) return FitAfterDecode(data, size, fit, full, finish);
  jpeg_decompress_struct& info = reader.Info();
  const J_COLOR_SPACE space = info.jpeg_color_space;
  if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB)
    return FitAfterDecode(data, size, fit, full, finish);
  const int width = static_cast<int>(info.image_width), height = static_cast<int>(info.image_height);
  CheckPictureSize(width, height);
  const TPoint target = FitInside(width, height, fit.X, fit.Y);
  if (target.X == width && target.Y == height) return FitAfterDecode(data, size, fit, full, finish);
  // The smallest scale that covers the fitted size, as the whole decode
  // takes it (4/8, which libjpeg-turbo has vector code for, in place of
  // 3/8, costs the decoder no less here, and the resample more).
  const tjscalingfactor scale = ReducedScale(width, height, fit);
  if (!reader.Start(scale.num * 8 / scale.denom)) return FitAfterDecode(data, size, fit, full, finish);
  if (full) *full = {width, height};
  // Written once by the decoder and read once by the resample, in order.
  TBitmap decoded = [&] {
    const OrdinaryPixelPages ordinary;
    return UnsetPictureBitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  }();
  std::uint32_t* bits = decoded.Bits();
  ArrivingRows rows;
  return ResampleAsWritten(
      decoded, target.X, target.Y, rows,
      [&] {
        if (!reader.ReadRows(bits, rows)) throw PictureError(std::string("JPEG data: ") + reader.Error());
      },
      finish);
}

TBitmap DecodeJpegReduced(const std::uint8_t* data, std::size_t size, TPoint fit, TPoint* full) {
  return Decode(data, size, fit, full);
}

}  // namespace tolva
