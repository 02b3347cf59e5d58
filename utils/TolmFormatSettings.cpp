/*
 * Keeps one process-wide settings object, built from the environment's locale on first use and
 * replaced as a whole by a reload or by the tests' fixed values. The locale's strftime date
 * pattern is translated into a picture; a pattern or decimal mark that cannot be used leaves the
 * struct's default. References handed out stay valid across a reload, because the object is
 * assigned in place.
 */
#include "utils/TolmFormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <string>

namespace tolm {
namespace {

// "%d/%m/%Y" (the locale's D_FMT) -> "dd/mm/yyyy"; also returns the separator.
std::string PictureFromStrftime(const std::string& Fmt, char& Separator) {
  std::string out;
  for (size_t i = 0; i < Fmt.size(); ++i) {
    if (Fmt[i] != '%' || i + 1 >= Fmt.size()) {
      if (Fmt[i] != '%') {
        Separator = Fmt[i];
        // The picture takes "/" whatever the literal is, and the real character goes to Separator:
        // "%d.%m.%Y" gives "dd/mm/yyyy" and '.'. The last literal wins.
        out += '/';
      }
      continue;
    }
    char c = Fmt[++i];
    // E and O are strftime modifiers, so "%Ey" is read as "%y".
    if (c == 'E' || c == 'O') {
      if (i + 1 >= Fmt.size()) break;
      c = Fmt[++i];
    }
    switch (c) {
      case 'd': case 'e': out += "dd"; break;
      case 'm': out += "mm"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'D': out += "mm/dd/yy"; Separator = '/'; break;
      case 'F': out += "yyyy/mm/dd"; Separator = '-'; break;
      default: break;
    }
  }
  return out;
}

TFormatSettings FromLocale() {
  TFormatSettings s;
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (!loc) return s;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // A mark must fit one char; a multi-byte UTF-8 one is ignored.
  if (radix && radix[0] && !radix[1]) s.DecimalSeparator = radix[0];
  const char* thousands = nl_langinfo_l(THOUSEP, loc);
  s.ThousandSeparator = (thousands && thousands[0] && !thousands[1])
                            ? thousands[0]
                            : (s.DecimalSeparator == ',' ? '.' : ',');
  // The two marks must differ, or a formatted number would be ambiguous.
  if (s.ThousandSeparator == s.DecimalSeparator) s.ThousandSeparator = s.DecimalSeparator == ',' ? '.' : ',';
  const char* dfmt = nl_langinfo_l(D_FMT, loc);
  if (dfmt && dfmt[0]) {
    char sep = '/';
    std::string pic = PictureFromStrftime(dfmt, sep);
    if (pic.find('d') != std::string::npos && pic.find('m') != std::string::npos &&
        pic.find('y') != std::string::npos) {
      s.ShortDateFormat = pic;
      s.DateSeparator = sep;
    }
  }
  freelocale(loc);
  return s;
}

TFormatSettings& Instance() {
  static TFormatSettings settings = FromLocale();
  return settings;
}

}  // namespace

TFormatSettings& FormatSettings() { return Instance(); }

void LoadFormatSettingsFromLocale() { Instance() = FromLocale(); }

void UseTestFormatSettings() {
  TFormatSettings s;
  s.DecimalSeparator = ',';
  s.ThousandSeparator = '.';
  s.DateSeparator = '/';
  s.TimeSeparator = ':';
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongTimeFormat = "hh:nn:ss";
  s.ShortTimeFormat = "hh:nn";
  Instance() = s;
}

}  // namespace tolm
