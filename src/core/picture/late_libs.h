// The decoders of HEIF/AVIF (libheif, with its HEVC and AV1 codecs) and of
// JPEG XL (libjxl), opened the first time a picture of theirs comes rather
// than when the program starts: loading, relocating and setting up those
// libraries took about as long as Qt's own start, before the show's first
// black frame, for pictures most shows never have. Private to
// src/core/picture/.
#pragma once

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <libheif/heif.h>

#include <string>

namespace tolva {

#define TOLVA_HEIF_FUNCTIONS(X)                       \
  X(heif_context_alloc)                               \
  X(heif_context_free)                                \
  X(heif_context_set_maximum_image_size_limit)        \
  X(heif_context_read_from_memory_without_copy)       \
  X(heif_context_get_primary_image_handle)            \
  X(heif_image_handle_release)                        \
  X(heif_image_handle_get_width)                      \
  X(heif_image_handle_get_height)                     \
  X(heif_image_handle_has_alpha_channel)              \
  X(heif_image_handle_is_premultiplied_alpha)         \
  X(heif_image_handle_get_luma_bits_per_pixel)        \
  X(heif_image_handle_get_raw_color_profile_size)     \
  X(heif_image_handle_get_raw_color_profile)          \
  X(heif_image_handle_get_nclx_color_profile)         \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_metadata_size)              \
  X(heif_image_handle_get_metadata)                   \
  X(heif_nclx_color_profile_free)                     \
  X(heif_decoding_options_alloc)                      \
  X(heif_decoding_options_free)                       \
  X(heif_decode_image)                                \
  X(heif_image_release)                               \
  X(heif_image_get_width)                             \
  X(heif_image_get_height)                            \
  X(heif_image_get_bits_per_pixel_range)              \
  X(heif_image_get_plane_readonly)

#define TOLVA_JXL_FUNCTIONS(X)          \
  X(JxlDecoderCreate)                   \
  X(JxlDecoderDestroy)                  \
  X(JxlDecoderSubscribeEvents)          \
  X(JxlDecoderSetKeepOrientation)       \
  X(JxlDecoderSetUnpremultiplyAlpha)    \
  X(JxlDecoderSetInput)                 \
  X(JxlDecoderCloseInput)               \
  X(JxlDecoderProcessInput)             \
  X(JxlDecoderGetBasicInfo)             \
  X(JxlDecoderGetColorAsEncodedProfile) \
  X(JxlDecoderGetICCProfileSize)        \
  X(JxlDecoderGetColorAsICCProfile)     \
  X(JxlDecoderSetPreferredColorProfile) \
  X(JxlDecoderSetParallelRunner)        \
  X(JxlDecoderImageOutBufferSize)       \
  X(JxlDecoderSetImageOutBuffer)

#define TOLVA_JXL_THREADS_FUNCTIONS(X) \
  X(JxlThreadParallelRunner)           \
  X(JxlThreadParallelRunnerCreate)     \
  X(JxlThreadParallelRunnerDestroy)    \
  X(JxlThreadParallelRunnerDefaultNumWorkerThreads)

// A member of the function's own name and type. f names a function and the
// member: it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TOLVA_LATE_MEMBER(f) decltype(&::f) f = nullptr;

// libheif's functions that tolva calls.
struct HeifLibrary {
  TOLVA_HEIF_FUNCTIONS(TOLVA_LATE_MEMBER)
};

// libjxl's and libjxl_threads' functions that tolva calls.
struct JxlLibrary {
  TOLVA_JXL_FUNCTIONS(TOLVA_LATE_MEMBER)
  TOLVA_JXL_THREADS_FUNCTIONS(TOLVA_LATE_MEMBER)
};

#undef TOLVA_LATE_MEMBER

// The library, opened on the first call from any thread and kept open for
// the rest of the program; null where it is not installed or lacks one of
// the functions, with `why` (when given) set to what failed.
const HeifLibrary* Heif(std::string* why = nullptr);
const JxlLibrary* Jxl(std::string* why = nullptr);

}  // namespace tolva
