// A libexif block owned for one read: made empty, freed on every path. The
// tags are read as the file stores them: by default libexif "fixes" a block
// to the standard, adding tags with default values and converting formats.
#pragma once

#include <libexif/exif-data.h>

namespace tolva {

class ExifBlock {
 public:
  ExifBlock() : data_(exif_data_new()) {
    if (data_) exif_data_unset_option(data_, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  }
  ~ExifBlock() {
    if (data_) exif_data_unref(data_);
  }
  ExifBlock(const ExifBlock&) = delete;
  ExifBlock& operator=(const ExifBlock&) = delete;
  // Null when libexif had no memory for it.
  ExifData* get() const { return data_; }

 private:
  ExifData* data_;
};

}  // namespace tolva
