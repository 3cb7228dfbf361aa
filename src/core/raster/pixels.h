// Pixel basics of the show: colours, rectangles, and the memory pictures are
// held in.
//
// A colour at the API is TColor, 0x00BBGGRR (red in the low byte, black 0).
// Pixels are stored as 0xFFRRGGBB words, the layout QImage::Format_RGB32
// paints fastest; ToStored and FromStored convert.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace tolva {

// The allocator of pixel storage. Large blocks are asked for in huge pages
// where the system offers them (but see OrdinaryPixelPages): the strokes of
// a transition cross a row of the picture and of the stage per pixel, and
// in 4 KB pages each row is a page of its own to look up. Elements are
// default-initialised, so storage that a decoder is about to overwrite is
// never cleared first; every other size change fills explicitly.
void* AllocatePixels(std::size_t bytes);
void FreePixels(void* p, std::size_t bytes) noexcept;
// The number of pixel blocks allocated so far, in this whole process: a tick
// of the show must not add to it.
std::uint64_t PixelBlocksAllocated() noexcept;

// While one lives, the large pixel blocks this thread asks for come in the
// system's ordinary pages, not in huge ones: for blocks that are written
// once and read once, in order (a decode on its way to the fitted picture,
// the rooms of the mosaic's levels). Huge pages save such a block nothing,
// and a fresh one costs the kernel several times an ordinary page's clearing
// where the memory must come back from a virtual machine's host.
class OrdinaryPixelPages {
 public:
  OrdinaryPixelPages() noexcept;
  ~OrdinaryPixelPages();
  OrdinaryPixelPages(const OrdinaryPixelPages&) = delete;
  OrdinaryPixelPages& operator=(const OrdinaryPixelPages&) = delete;

 private:
  bool before_;
};

template <class T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <class U>
  explicit PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocatePixels(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { FreePixels(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

using TColor = std::uint32_t;  // 0x00BBGGRR

constexpr TColor clBlack = 0x000000;

// Left/Top inclusive, Right/Bottom exclusive.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  long long Area() const { return Empty() ? 0 : static_cast<long long>(Width()) * Height(); }
  bool operator==(const TRect&) const = default;
};

TRect Intersect(const TRect& a, const TRect& b);
// Union of two rectangles; an empty one does not count.
TRect Unite(const TRect& a, const TRect& b);

struct TPoint {
  int X = 0, Y = 0;
};

// Storage word <-> TColor.
inline std::uint32_t ToStored(TColor c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline TColor FromStored(std::uint32_t p) {
  return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}

// Copies n pixel words. A stroke's spans and the rows of its changed boxes
// are mostly a few pixels long, where a call to memcpy costs more than the
// copy: those are copied in pieces of fixed size, which the compiler writes
// out as plain moves.
inline void CopyWords(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
  if (n > 16) {
    std::memcpy(to, from, n * sizeof(std::uint32_t));
    return;
  }
  if (n & 16) {
    std::memcpy(to, from, 64);
    return;
  }
  if (n & 8) {
    std::memcpy(to, from, 32);
    to += 8;
    from += 8;
  }
  if (n & 4) {
    std::memcpy(to, from, 16);
    to += 4;
    from += 4;
  }
  if (n & 2) {
    std::memcpy(to, from, 8);
    to += 2;
    from += 2;
  }
  if (n & 1) *to = *from;
}

}  // namespace tolva
