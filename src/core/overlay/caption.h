// The texts the show writes over its pictures: the caption (when and where
// a photo was taken) and the clock, in the user's locale for dates and
// times (LC_TIME).
#pragma once

#include <QLocale>
#include <cstdint>
#include <string>

#include "overlay/towns.h"
#include "picture/facts.h"

namespace tolva {

// The locale dates and times are written in: LC_ALL, else LC_TIME, else
// LANG, as the C library takes them ("ja_JP.UTF-8" is Japanese; unset, "C"
// or "POSIX" is Qt's C locale, written as English).
QLocale TimeLocale();

// A day in the locale's long form without the weekday: "14 July 2019",
// "July 14, 2019", "2019年7月14日".
std::string CaptionDate(const PictureFacts::Date& day, const QLocale& locale);

// Whether a folder is one a camera or a phone names itself (DCIM, Camera,
// 100APPLE, 100CANON and the like) or one of the desktop's own (Pictures,
// Downloads ...): its name says nothing about the photo.
bool IsCameraFolder(const std::string& name);

// The place: with a position, the nearest town of `towns` within its
// radius and its country ("Bergen, Norway"), nothing when none is that near
// (at sea); without one, the folder's name unless it is a camera's own.
std::string CaptionPlace(const PictureFacts& facts, const TownTable& towns = BuiltinTowns());

// The caption's line: the date, then the place, whichever there are ("" for
// neither).
std::string CaptionText(const PictureFacts& facts, const QLocale& locale,
                        const TownTable& towns = BuiltinTowns());

// The time of day of `msSinceEpoch` in the local time zone, hours and
// minutes in the locale's short form: "09:41", "9:41 AM".
std::string ClockText(std::int64_t msSinceEpoch, const QLocale& locale);

}  // namespace tolva
