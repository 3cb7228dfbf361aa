// Picture loading: reading the file safely, telling the format by content,
// handing the bytes to the matching decoder and turning the result upright.
#include "picture/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "picture/formats.h"
#include "raster/resample.h"
#include "raster/rows.h"

namespace tolva {
namespace {

// The formats in the order their signatures are tried (no two overlap).
const std::array<const PictureDecoder*, 7> kDecoders = {
    &kJpegDecoder, &kBmpDecoder, &kPngDecoder, &kWebpDecoder, &kHeifDecoder, &kJxlDecoder, &kGifDecoder};

const PictureDecoder* DecoderFor(const std::uint8_t* data, std::size_t size) {
  for (const PictureDecoder* d : kDecoders) {
    if (d->Sniff(data, size)) return d;
  }
  return nullptr;
}

}  // namespace

PictureFormat SniffFormat(const std::uint8_t* data, std::size_t size) {
  const PictureDecoder* d = DecoderFor(data, size);
  return d ? d->format : PictureFormat::Unknown;
}

void CheckPictureSize(std::int64_t width, std::int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || height < 1) throw PictureError("picture size " + size + " is empty");
  if (width > kMaxSide || height > kMaxSide) {
    throw PictureError("picture size " + size + " is too large (at most " + std::to_string(kMaxSide) +
                       " pixels a side)");
  }
  // Both sides are at most kMaxSide here, so the product cannot overflow.
  if (width * height > kMaxPixels) {
    throw PictureError("picture size " + size + " is too large (at most " + std::to_string(kMaxPixels) +
                       " pixels)");
  }
}

namespace {

template <class Make>
TBitmap PictureBitmap(int width, int height, Make make) {
  CheckPictureSize(width, height);
  try {
    return make(width, height);
  } catch (const std::bad_alloc&) {
    throw PictureError("not enough memory for a " + std::to_string(width) + " x " + std::to_string(height) +
                       " picture");
  }
}

}  // namespace

TBitmap NewPictureBitmap(int width, int height) {
  return PictureBitmap(width, height, [](int w, int h) { return TBitmap(w, h); });
}

TBitmap UnsetPictureBitmap(int width, int height) {
  return PictureBitmap(width, height, &TBitmap::ForOverwrite);
}

void CompositeOverBlack(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y) {
    std::uint32_t* row = bmp.Row(y);
    for (int x = 0; x < bmp.Width(); ++x) {
      const std::uint32_t p = row[x], a = p >> 24;
      if (a == 0xFF) continue;
      row[x] = 0xFF000000u | OverBlack((p >> 16) & 0xFF, a) << 16 | OverBlack((p >> 8) & 0xFF, a) << 8 |
               OverBlack(p & 0xFF, a);
    }
  }
}

TBitmap Orient(TBitmap stored, int orientation) {
  const int w = stored.Width(), h = stored.Height();
  if (orientation < 2 || orientation > 8 || w < 1 || h < 1) return stored;
  if (orientation <= 4) {
    // Mirroring and the half turn keep the size: done in place.
    if (orientation != 4) {  // 2 and 3 mirror each row
      for (int y = 0; y < h; ++y) std::reverse(stored.Row(y), stored.Row(y) + w);
    }
    if (orientation != 2) {  // 3 and 4 flip the rows
      for (int y = 0; y < h / 2; ++y)
        std::swap_ranges(stored.Row(y), stored.Row(y) + w, stored.Row(h - 1 - y));
    }
    return stored;
  }
  // The quarter turns and the diagonal mirrors: the upright picture is h x w,
  // and its pixel (x, y) is the stored pixel (sx, sy) below. Done in tiles,
  // so that the stored columns read for a tile stay in the cache.
  TBitmap upright = UnsetPictureBitmap(h, w);
  const std::uint32_t* in = stored.Bits();
  const bool fromLeft = orientation == 5 || orientation == 6, fromTop = orientation == 5 || orientation == 8;
  constexpr int kTile = 32;
  for (int y0 = 0; y0 < w; y0 += kTile) {
    const int y1 = std::min(y0 + kTile, w);
    for (int x0 = 0; x0 < h; x0 += kTile) {
      const int x1 = std::min(x0 + kTile, h);
      for (int y = y0; y < y1; ++y) {
        std::uint32_t* out = upright.Row(y);
        const std::size_t sx = static_cast<std::size_t>(fromLeft ? y : w - 1 - y);
        for (int x = x0; x < x1; ++x) {
          const std::size_t sy = static_cast<std::size_t>(fromTop ? x : h - 1 - x);
          out[x] = in[sy * static_cast<std::size_t>(w) + sx];
        }
      }
    }
  }
  return upright;
}

namespace {

const PictureDecoder& KnownDecoder(const std::uint8_t* data, std::size_t size) {
  const PictureDecoder* d = DecoderFor(data, size);
  if (!d)
    throw PictureError(size == 0
                           ? "empty file"
                           : "not a picture tolva knows (JPEG, BMP, PNG, WebP, HEIF, AVIF, JPEG XL, GIF)");
  return *d;
}

}  // namespace

TBitmap DecodeStored(const std::uint8_t* data, std::size_t size) {
  return KnownDecoder(data, size).Decode(data, size);
}

ColourDescription PictureColour(const std::uint8_t* data, std::size_t size) {
  const PictureDecoder* d = DecoderFor(data, size);
  return d && d->Colour ? d->Colour(data, size) : ColourDescription{};
}

namespace {

// The upright picture, fitted when asked, as stored; `finish` done to
// every row when `*finished` comes back true. With `colour` (when `finish`
// converts it), a decoder that can converts a deep picture from its full
// channels before anything else, and `*finished` comes back true as well.
TBitmap Upright(const PictureDecoder& d, const std::uint8_t* data, std::size_t size, TPoint fit,
                const RowFinish& finish, const ColourDescription* colour, bool* finished) {
  *finished = false;
  const int orientation = d.Orientation ? d.Orientation(data, size) : 1;
  auto whole = [&] {
    return colour && d.DecodeDeep ? d.DecodeDeep(data, size, *colour, finished) : d.Decode(data, size);
  };
  if (fit.X <= 0 && fit.Y <= 0) return Orient(whole(), orientation);
  // Orientations 5 to 8 turn the picture by a quarter: the stored picture
  // fits into the box turned the same way.
  const bool turned = orientation >= 5 && orientation <= 8;
  const TPoint storedFit = turned ? TPoint{fit.Y, fit.X} : fit;
  TPoint full;
  try {
    // A picture stored upright is fitted by the decoder as it decodes. One
    // that is turned or mirrored is turned first and resampled after, as
    // always: resampling before turning would sum the same products in
    // another order, and its pixels could differ by one.
    if (d.DecodeFitted && orientation == 1) {
      TBitmap fitted = d.DecodeFitted(data, size, fit, &full, finish);
      *finished = true;
      return fitted;
    }
    TBitmap stored;
    if (d.DecodeReduced) {
      stored = d.DecodeReduced(data, size, storedFit, &full);
    } else {
      stored = whole();
      full = {stored.Width(), stored.Height()};
    }
    TBitmap upright = Orient(std::move(stored), orientation);
    if (turned) full = {full.Y, full.X};
    // The size follows from the whole picture, not from the reduced one,
    // whose sides the decoder rounds up each on its own.
    const TPoint target = FitInside(full.X, full.Y, fit.X, fit.Y);
    if (target.X == upright.Width() && target.Y == upright.Height()) return upright;
    return Resample(upright, target.X, target.Y);
  } catch (const std::bad_alloc&) {
    if (turned) full = {full.Y, full.X};
    throw PictureError("not enough memory to fit a " + std::to_string(full.X) + " x " +
                       std::to_string(full.Y) + " picture into " + std::to_string(fit.X) + " x " +
                       std::to_string(fit.Y));
  }
}

}  // namespace

TBitmap DecodePicture(const std::uint8_t* data, std::size_t size, TPoint fit) {
  const PictureDecoder& d = KnownDecoder(data, size);
  const ColourDescription colour = d.Colour ? d.Colour(data, size) : ColourDescription{};
  // The colours last: a fitted picture has fewer pixels to convert, and the
  // conversion does not care which way up they are. A decoder that fits
  // converts each row as soon as it is made, while it is still in the
  // cache. A picture deeper than 8 bits is converted first, by its decoder,
  // from its full channels: rounding them to 8 bits before the conversion
  // would show as banding in smooth gradients.
  const RowFinish convert = ColourRows(colour);
  bool converted = false;
  TBitmap picture = Upright(d, data, size, fit, convert, convert ? &colour : nullptr, &converted);
  if (convert && !converted) FinishRows(picture, convert);
  return picture;
}

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void FailFile(const std::string& path, const std::string& why) {
  throw PictureError(path + ": " + why);
}

}  // namespace

namespace {

void ReadFileInto(const std::string& path, FileBytes& data) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer;
  // anything that is not a regular file is then refused before any read.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) FailFile(path, std::string("cannot open: ") + std::strerror(errno));

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) FailFile(path, std::string("cannot stat: ") + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) FailFile(path, "not a regular file");
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) {
    FailFile(path, "file too large (" + std::to_string(st.st_size) + " bytes, at most " +
                       std::to_string(kMaxFileBytes) + ")");
  }

  // Read until end of file; the file may change size while it is read, so the
  // size from fstat is only the first guess and the limit is enforced on what
  // actually arrives.
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (data.size() > kMaxFileBytes) FailFile(path, "file too large (grew while being read)");
      std::size_t grown = data.size() < (std::size_t{1} << 16) ? (std::size_t{1} << 16) : data.size() * 2;
      if (grown > kMaxFileBytes + 1) grown = kMaxFileBytes + 1;
      data.resize(grown);
    }
    const ssize_t n = ::read(fd.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailFile(path, std::string("cannot read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxFileBytes) FailFile(path, "file too large (grew while being read)");
  data.resize(got);
}

TBitmap LoadInto(const std::string& path, FileBytes& file, TPoint fit, PictureFacts* facts = nullptr) {
  ReadFileInto(path, file);
  TBitmap picture;
  try {
    picture = DecodePicture(file.data(), file.size(), fit);
  } catch (const PictureError& e) {
    FailFile(path, e.what());
  }
  if (facts) {
    *facts = ReadPictureFacts(file.data(), file.size());
    facts->Folder = FolderOf(path);
  }
  return picture;
}

}  // namespace

std::string ReadPictureFile(const std::string& path) {
  FileBytes data;
  ReadFileInto(path, data);
  return std::string(data.begin(), data.end());
}

TBitmap LoadPicture(const std::string& path, TPoint fit) {
  FileBytes file;
  return LoadInto(path, file, fit);
}

TBitmap PictureReader::Load(const std::string& path, TPoint fit, PictureFacts* facts) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    FileBytes file;
    return LoadInto(path, file, fit, facts);
  }
  struct Trim {
    FileBytes& bytes;
    ~Trim() {
      if (bytes.capacity() > (std::size_t{64} << 20)) FileBytes().swap(bytes);
    }
  } trim{bytes_};
  return LoadInto(path, bytes_, fit, facts);
}

}  // namespace tolva
