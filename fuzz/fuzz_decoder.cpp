// One picture decoder on its own, chosen when this file is built
// (TOLVA_FUZZ_DECODER names its table entry), fed every input whatever its
// first bytes say, with the orientation and colour readers of its format and
// the reader of the photo's facts (date taken, position), its fitted load
// and its conversion of deep pictures where it has them: any input must give
// a picture with pixels or a PictureError, never a crash, a hang, a leak or an
// allocation beyond the size caps. A colour description found is put to work
// on a small picture, so that LittleCMS meets every profile the reader lets
// through.
#include <cstddef>
#include <cstdint>

#include "picture/colour.h"
#include "picture/facts.h"
#include "picture/formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tolva::PictureDecoder& decoder = tolva::TOLVA_FUZZ_DECODER;
  try {
    const tolva::TBitmap picture = decoder.Decode(data, size);
    // A picture has pixels: one without any is an error the decoder missed.
    if (picture.Width() <= 0 || picture.Height() <= 0) __builtin_trap();
    // The corners, so that a wrong size shows under the sanitizers.
    volatile std::uint32_t sink = picture.Row(0)[0] ^ picture.Row(picture.Height() - 1)[picture.Width() - 1];
    (void)sink;
  } catch (const tolva::PictureError&) {
  }
  // The fitted load, where the format has one of its own (it decodes row
  // by row while a second thread resamples): the same promise, and never
  // past the box.
  if (decoder.DecodeFitted) {
    try {
      const tolva::TBitmap fitted = decoder.DecodeFitted(data, size, {24, 16}, nullptr, {});
      if (fitted.Width() <= 0 || fitted.Height() <= 0 || fitted.Width() > 24 || fitted.Height() > 16)
        __builtin_trap();
    } catch (const tolva::PictureError&) {
    }
  }
  // The decode of a deep picture converted from its full channels, with
  // the file's own description, or Display P3 where it has none (so that
  // every input takes that way): the same promise.
  if (decoder.DecodeDeep) {
    tolva::ColourDescription colour =
        decoder.Colour ? decoder.Colour(data, size) : tolva::ColourDescription{};
    if (tolva::IsSrgb(colour)) colour = tolva::ColourDescription::FromNclx(12, 13);
    try {
      bool converted = false;
      const tolva::TBitmap picture = decoder.DecodeDeep(data, size, colour, &converted);
      if (picture.Width() <= 0 || picture.Height() <= 0) __builtin_trap();
      volatile std::uint32_t sink =
          picture.Row(0)[0] ^ picture.Row(picture.Height() - 1)[picture.Width() - 1];
      (void)sink;
    } catch (const tolva::PictureError&) {
    }
  }
  if (decoder.Orientation) {
    const int o = decoder.Orientation(data, size);
    if (o < 1 || o > 8) __builtin_trap();  // the reader promises 1 to 8
  }
  if (decoder.Colour) {
    const tolva::ColourDescription colour = decoder.Colour(data, size);
    if (colour.Icc.size() > tolva::kMaxProfileBytes) __builtin_trap();
    tolva::TBitmap ramp(16, 2);
    for (int x = 0; x < 16; ++x)
      ramp.Row(0)[x] = ramp.Row(1)[x] = 0xFF000000u | 0x110D07u * static_cast<std::uint32_t>(x);
    tolva::ConvertColour(ramp, colour);
  }
  // The facts are read by content too; a position is one on the Earth.
  const tolva::PictureFacts facts = tolva::ReadPictureFacts(data, size);
  if (facts.Where && (!(facts.Where->Latitude >= -90 && facts.Where->Latitude <= 90) ||
                      !(facts.Where->Longitude >= -180 && facts.Where->Longitude <= 180)))
    __builtin_trap();
  return 0;
}
