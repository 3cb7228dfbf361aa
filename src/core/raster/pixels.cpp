#include "raster/pixels.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace tolva {
namespace {

// From this size on, a block is aligned to and advised as huge pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;

}  // namespace

// Under AddressSanitizer every block comes from operator new, so that the
// sanitizer sees all pixel memory.
#if defined(__SANITIZE_ADDRESS__)
#define TOLVA_PIXELS_FROM_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVA_PIXELS_FROM_NEW 1
#endif
#endif

namespace {

[[maybe_unused]] std::size_t WholeHugePages(std::size_t bytes) {
  return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

std::atomic<std::uint64_t> blocksAllocated{0};
thread_local bool ordinaryPages = false;

#ifndef TOLVA_PIXELS_FROM_NEW
// Freed large blocks kept for the next ones of the same size. A show of
// photos from one camera loads picture after picture of one size: the decode
// of one size, the fitted picture of one size, the fill of a screenful. A
// block mapped anew costs the kernel's page faults and the clearing of every
// page (on a virtual machine whose freed memory goes back to its host, more
// than the decode that then writes it); a kept one is written as it is. A
// block asked for in a size that none has sends all of them back first, so
// that when the process maps a block it holds no more than it would without
// them: the peak of its memory stays where it was. A block comes back only
// for an ask of its own pages, huge or ordinary (OrdinaryPixelPages).
class KeptBlocks {
 public:
  // A kept block of `size` bytes (whole huge pages) in the pages asked for,
  // or nullptr once every kept block has gone back.
  void* Take(std::size_t size, bool ordinary) {
    Block gone[kMax];
    int n = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (int i = 0; i < count_; ++i) {
        if (blocks_[i].size != size || blocks_[i].ordinary != ordinary) continue;
        void* p = blocks_[i].at;
        std::copy(blocks_ + i + 1, blocks_ + count_, blocks_ + i);
        --count_;
        if (ordinary) Lend(p);
        return p;
      }
      n = std::exchange(count_, 0);
      std::copy(blocks_, blocks_ + n, gone);
    }
    for (int i = 0; i < n; ++i) ::munmap(gone[i].at, gone[i].size);
    return nullptr;
  }
  // A block in ordinary pages mapped anew, in use from now on.
  void Lent(void* p) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Lend(p);
  }
  // Keeps a freed block of `size` bytes; the oldest goes back when too many
  // are kept.
  void Keep(void* p, std::size_t size) noexcept {
    Block gone{};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      bool ordinary = false;
      for (void*& lent : ordinary_) {
        if (lent != p) continue;
        lent = nullptr;
        ordinary = true;
        break;
      }
      if (count_ == kMax) {
        gone = blocks_[0];
        std::copy(blocks_ + 1, blocks_ + count_, blocks_);
        --count_;
      }
      blocks_[count_++] = Block{p, size, ordinary};
    }
    if (gone.at) ::munmap(gone.at, gone.size);
  }

 private:
  // The blocks of one picture's load and of the picture shown before it.
  static constexpr int kMax = 4;
  struct Block {
    void* at = nullptr;
    std::size_t size = 0;
    bool ordinary = false;
  };
  // Notes a block in ordinary pages as in use. Only a few are at once (a
  // load's decode, the mosaic's two rooms); one more than there are places
  // for is kept as if it were in huge pages when it comes back, which costs
  // the next ask for one nothing but the page kind.
  void Lend(void* p) {
    for (void*& lent : ordinary_) {
      if (lent != nullptr) continue;
      lent = p;
      return;
    }
  }
  std::mutex mutex_;
  Block blocks_[kMax];
  int count_ = 0;
  void* ordinary_[8] = {};
};

// Never destroyed: bitmaps of static storage may free their blocks after it
// would have been.
KeptBlocks& Kept() {
  static auto* kept = new KeptBlocks;
  return *kept;
}
#endif

}  // namespace

OrdinaryPixelPages::OrdinaryPixelPages() noexcept : before_(ordinaryPages) { ordinaryPages = true; }

OrdinaryPixelPages::~OrdinaryPixelPages() { ordinaryPages = before_; }

std::uint64_t PixelBlocksAllocated() noexcept { return blocksAllocated.load(std::memory_order_relaxed); }

void* AllocatePixels(std::size_t bytes) {
  blocksAllocated.fetch_add(1, std::memory_order_relaxed);
  if (bytes < kHugeFrom) return ::operator new(bytes);
#ifdef TOLVA_PIXELS_FROM_NEW
  void* p = ::operator new (bytes, std::align_val_t{kHugePage});
#else
  // Large blocks are mapped straight from the kernel and, unless kept for
  // the next of their size (KeptBlocks), unmapped when freed: the
  // allocator's heaps would keep a freed picture's memory (and one heap per
  // loading thread), so that a long show of pictures of every size would
  // grow. Mapped with a huge page to spare, so that the block can start on a
  // huge page boundary.
  if (bytes > static_cast<std::size_t>(-1) / 2) throw std::bad_alloc();
  const std::size_t size = WholeHugePages(bytes);
  if (void* kept = Kept().Take(size, ordinaryPages)) return kept;
  void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  // The spare huge page is cut off in front of the boundary and behind the
  // block.
  const std::size_t skip = (kHugePage - reinterpret_cast<std::uintptr_t>(raw) % kHugePage) % kHugePage;
  char* const p = static_cast<char*>(raw) + skip;
  if (skip > 0) ::munmap(raw, skip);
  if (skip < kHugePage) ::munmap(p + size, kHugePage - skip);
  if (ordinaryPages) {
    // Where the system gives huge pages unasked, it is told not to.
    ::madvise(p, size, MADV_NOHUGEPAGE);
    Kept().Lent(p);
    return p;
  }
#endif
  // Advice only: without huge pages the block works as any other.
  ::madvise(p, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
  return p;
}

void FreePixels(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugeFrom) {
    ::operator delete(p);
    return;
  }
#ifdef TOLVA_PIXELS_FROM_NEW
  ::operator delete (p, std::align_val_t{kHugePage});
#else
  Kept().Keep(p, WholeHugePages(bytes));
#endif
}

TRect Intersect(const TRect& a, const TRect& b) {
  TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
  if (r.Empty()) return TRect{};
  return r;
}

TRect Unite(const TRect& a, const TRect& b) {
  if (a.Empty()) return b.Empty() ? TRect{} : b;
  if (b.Empty()) return a;
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

}  // namespace tolva
