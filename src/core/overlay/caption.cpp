#include "overlay/caption.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cctype>
#include <cstdlib>

namespace tolva {

QLocale TimeLocale() {
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(variable);
    if (!v || !*v) continue;
    // "ja_JP.UTF-8@mod": the language and territory only.
    const QString name =
        QString::fromLocal8Bit(v).section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (name == QLatin1String("C") || name == QLatin1String("POSIX")) return QLocale::c();
    return QLocale(name);
  }
  return QLocale::c();
}

namespace {

// A date or time pattern without one of its fields (`field` repeated at
// least `least` times, outside quoted text), together with the separator
// that joins it to the rest: "dddd, d MMMM yyyy" -> "d MMMM yyyy",
// "yyyy年M月d日dddd" -> "yyyy年M月d日", "HH:mm:ss" -> "HH:mm".
QString WithoutField(const QString& pattern, QChar field, int least) {
  bool quoted = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == QLatin1Char('\'')) quoted = !quoted;
    if (quoted || pattern[i] != field) continue;
    qsizetype end = i;
    while (end < pattern.size() && pattern[end] == field) ++end;
    if (end - i < least) {
      i = end - 1;
      continue;
    }
    auto separator = [](QChar c) { return !c.isLetterOrNumber() && c != QLatin1Char('\''); };
    qsizetype from = i, to = end;
    if (i == 0) {
      while (to < pattern.size() && separator(pattern[to])) ++to;
    } else {
      while (from > 0 && separator(pattern[from - 1])) --from;
    }
    return (pattern.left(from) + pattern.mid(to)).trimmed();
  }
  return pattern;
}

}  // namespace

std::string CaptionDate(const PictureFacts::Date& day, const QLocale& locale) {
  const QDate date(day.Year, day.Month, day.Day);
  if (!date.isValid()) return {};
  return locale.toString(date, WithoutField(locale.dateFormat(QLocale::LongFormat), QLatin1Char('d'), 3))
      .toStdString();
}

bool IsCameraFolder(const std::string& name) {
  static const QRegularExpression kCamera(
      QStringLiteral("^(dcim|camera|camera roll|camera uploads|opencamera|misc|"
                     // and the desktop's own folders, which say no more
                     "pictures|photos|images|downloads|desktop|screenshots)$"),
      QRegularExpression::CaseInsensitiveOption);
  // DCF folders: three digits from 100, then five capitals, digits or
  // underscores (100APPLE, 101CANON, 100_FUJI, 100MSDCF, 100D3500).
  static const QRegularExpression kDcf(QStringLiteral("^[1-9][0-9]{2}[A-Z0-9_]{5}$"));
  const QString n = QString::fromStdString(name);
  return kCamera.match(n).hasMatch() || kDcf.match(n).hasMatch();
}

std::string CaptionPlace(const PictureFacts& facts, const TownTable& towns) {
  if (facts.Where) {
    const std::optional<Town> town = towns.Nearest(facts.Where->Latitude, facts.Where->Longitude);
    if (!town) return {};
    QString country = QString::fromStdString(town->Country);
    const QLocale::Territory territory = QLocale::codeToTerritory(country);
    // Qt's English names, with "and" as English writes it ("Svalbard and
    // Jan Mayen", "Trinidad and Tobago").
    if (territory != QLocale::AnyTerritory)
      country =
          QLocale::territoryToString(territory).replace(QStringLiteral(" And "), QStringLiteral(" and "));
    return town->Name + ", " + country.toStdString();
  }
  if (facts.Folder.empty() || IsCameraFolder(facts.Folder)) return {};
  return facts.Folder;
}

std::string CaptionText(const PictureFacts& facts, const QLocale& locale, const TownTable& towns) {
  const std::string date = facts.Taken ? CaptionDate(*facts.Taken, locale) : std::string();
  const std::string place = CaptionPlace(facts, towns);
  if (date.empty() || place.empty()) return date + place;
  return date + "  ·  " + place;
}

std::string ClockText(std::int64_t msSinceEpoch, const QLocale& locale) {
  const QTime time = QDateTime::fromMSecsSinceEpoch(msSinceEpoch).time();
  // Hours and minutes: the short form, without seconds where a locale (C)
  // has them there.
  return locale
      .toString(QTime(time.hour(), time.minute()),
                WithoutField(locale.timeFormat(QLocale::ShortFormat), QLatin1Char('s'), 1))
      .toStdString();
}

}  // namespace tolva
