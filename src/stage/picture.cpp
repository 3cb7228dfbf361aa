// Picture loading: reading the file safely, telling the format by content and
// handing the bytes to the matching decoder.
#include "stage/picture.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

PictureFormat SniffFormat(const std::uint8_t* data, std::size_t size) {
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return PictureFormat::Jpeg;
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return PictureFormat::Bmp;
  return PictureFormat::Unknown;
}

void CheckPictureSize(std::int64_t width, std::int64_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width < 1 || height < 1) throw PictureError("picture size " + size + " is empty");
  if (width > kMaxSide || height > kMaxSide) {
    throw PictureError("picture size " + size + " is too large (at most " +
                       std::to_string(kMaxSide) + " pixels a side)");
  }
  // Both sides are at most kMaxSide here, so the product cannot overflow.
  if (width * height > kMaxPixels) {
    throw PictureError("picture size " + size + " is too large (at most " +
                       std::to_string(kMaxPixels) + " pixels)");
  }
}

TBitmap NewPictureBitmap(int width, int height) {
  CheckPictureSize(width, height);
  try {
    return TBitmap(width, height);
  } catch (const std::bad_alloc&) {
    throw PictureError("not enough memory for a " + std::to_string(width) + " x " +
                       std::to_string(height) + " picture");
  }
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

std::string ReadPictureFile(const std::string& path) {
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
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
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
  return data;
}

TBitmap LoadPicture(const std::string& path) {
  const std::string file = ReadPictureFile(path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  try {
    switch (SniffFormat(bytes, file.size())) {
      case PictureFormat::Jpeg:
        return DecodeJpeg(bytes, file.size());
      case PictureFormat::Bmp:
        return DecodeBmp(bytes, file.size());
      case PictureFormat::Unknown:
        break;
    }
  } catch (const PictureError& e) {
    FailFile(path, e.what());
  }
  FailFile(path, file.empty() ? "empty file" : "not a JPEG or BMP picture");
}

}  // namespace tolva
