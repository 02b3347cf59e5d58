/*
 * Converts between calendar fields, text and a TDateTime: a count of days from 1899-12-30 whose
 * fraction is the time of day. Encoders check the fields and build the number; Split takes it
 * apart for decoding, and FormatDateTime prints the decoded fields. TryStrToDateTime scans text
 * into fields and hands them to the same checks. Below zero the fraction still runs forward from
 * midnight, so -1.25 is 06:00 on 1899-12-29, and code that joins or splits the parts must keep
 * this. Separators and default formats come from the shared FormatSettings, the current time from
 * one replaceable clock.
 */
#include "utils/TolmDateTime.h"

#include <cctype>
#include <cmath>
#include <ctime>

#include "utils/TolmFormatSettings.h"

namespace tolm {
namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last; January and February belong to
  // the year before.
  y -= m <= 2;
  // Integer division truncates toward zero, so the -399 makes negative years round down and keeps
  // yoe within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months are renumbered March = 0 to February = 11, and 153/5 reproduces their 31/30-day
  // pattern. 30 December gives (153 * 9 + 2) / 5 + 30 - 1 = 304.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For
  // 1899-12-30: 4 * 146097 + 109511 - 719468 = -25569.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Exact inverse of DaysFromCivil, using the same March-based years and 400-year eras; a change to
// one needs the matching change in the other.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing, or the last day of a leap cycle would spill into the
  // next year: doe 1460 gives (1460 - 1) / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // days 1970 -> 1899-12-30

// Whole days and milliseconds of the day; out-of-range values give 0.
void Split(TDateTime Value, int64_t& Days, int64_t& Ms) {
  // Years 1..9999 lie between these day numbers.
  if (!std::isfinite(Value) || Value < -693593.0 || Value >= 2958466.0) {
    // Callers get no error here: NaN, infinity and out-of-range values read as 1899-12-30 00:00.
    Days = 0;
    Ms = 0;
    return;
  }
  // Truncation, not floor, because the sign belongs to the day alone: -1.25 splits into day -1 and
  // 21600000 ms.
  double whole = std::trunc(Value);
  double frac = std::fabs(Value - whole);
  Days = static_cast<int64_t>(whole);
  // Most times have no exact binary fraction, so rounding recovers the millisecond that was
  // encoded; truncating could lose one.
  Ms = std::llround(frac * kMsPerDay);
  // A fraction just under 1 can round up to a full day. It is held at 23:59:59.999, so the hour
  // stays below 24 and the day does not change.
  if (Ms >= kMsPerDay) Ms = kMsPerDay - 1;
}

// Holds the clock override shared by Now and SetNowFunction. As a function-local static it is
// built on first use, so it is ready even during static initialization.
std::function<TDateTime()>& NowFn() {
  static std::function<TDateTime()> fn;
  return fn;
}

TDateTime SystemNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t t = ts.tv_sec;
  tm lt{};
  localtime_r(&t, &lt);
  // A leap second can be reported as 60, which EncodeTime would reject with an exception, so it
  // counts as 59.
  return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                        lt.tm_sec > 59 ? 59 : lt.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

// Sunday comes first, to match DayOfWeek(Value) - 1 as the index.
const char* const kDiasCurtos[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const kDiasLongos[] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                   "quinta-feira", "sexta-feira",   "sábado"};
const char* const kMesesCurtos[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                    "jul", "ago", "set", "out", "nov", "dez"};
const char* const kMesesLongos[] = {"janeiro", "fevereiro", "março",    "abril",
                                    "maio",    "junho",     "julho",    "agosto",
                                    "setembro", "outubro",  "novembro", "dezembro"};

std::string Two(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

bool IsValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
         Day <= DaysInMonth(Year, Month);
}

// Returns 0 for a month outside 1..12. Century years are leap only when divisible by 400: 2000 has
// a 29 February, 1900 does not.
int DaysInMonth(int Year, int Month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  bool leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Month == 2 && leap ? 29 : days[Month - 1];
}

// Result is left untouched when the date is invalid.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (!IsValidDate(Year, Month, Day)) return false;
  Result = static_cast<double>(DaysFromCivil(Year, Month, Day) - kEpochOffset);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
    return false;
  // The largest sum, 23:59:59.999, is 86399999, so it fits an int and the result stays below 1.
  // 06:00 gives 21600000 / 86400000 = 0.25.
  Result = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / kMsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime r;
  if (!TryEncodeDate(Year, Month, Day, r))
    throw Exception("Data inválida: " + std::to_string(Day) + "/" + std::to_string(Month) + "/" +
                    std::to_string(Year));
  return r;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime r;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, r))
    throw Exception("Hora inválida: " + std::to_string(Hour) + ":" + std::to_string(Min) + ":" +
                    std::to_string(Sec));
  return r;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  TDateTime d = EncodeDate(Year, Month, Day);
  TDateTime t = EncodeTime(Hour, Min, Sec, MSec);
  // Before day 0 the time is subtracted, since Split reads the fraction's magnitude. Day -1 at
  // 06:00 is -1.25; adding would give -0.75, which reads as day 0 at 18:00.
  return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  int64_t days, ms;
  Split(Value, days, ms);
  CivilFromDays(days + kEpochOffset, Year, Month, Day);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  int64_t days, ms;
  Split(Value, days, ms);
  MSec = static_cast<int>(ms % 1000);
  ms /= 1000;
  Sec = static_cast<int>(ms % 60);
  ms /= 60;
  Min = static_cast<int>(ms % 60);
  Hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec,
                    int& MSec) {
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
}

TDateTime DateOf(TDateTime Value) {
  int64_t days, ms;
  Split(Value, days, ms);
  return static_cast<double>(days);
}

// Never negative, even for dates before day 0, and rounded to whole milliseconds by Split.
TDateTime TimeOf(TDateTime Value) {
  int64_t days, ms;
  Split(Value, days, ms);
  return static_cast<double>(ms) / kMsPerDay;
}

// Returns 1 for Sunday to 7 for Saturday. The added 7 keeps the remainder positive for negative
// days: day -1 gives (-1 + 7 + 6) % 7 + 1 = 6, a Friday.
int DayOfWeek(TDateTime Value) {
  int64_t days, ms;
  Split(Value, days, ms);
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((days % 7) + 7 + 6) % 7;
  return static_cast<int>(r) + 1;
}

int YearOf(TDateTime Value) {
  int y, m, d;
  DecodeDate(Value, y, m, d);
  return y;
}

TDateTime Now() {
  auto& fn = NowFn();
  // An empty function means the system clock, so SetNowFunction with an empty one restores it.
  return fn ? fn() : SystemNow();
}
TDateTime Date() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }
void SetNowFunction(std::function<TDateTime()> Fn) { NowFn() = std::move(Fn); }

std::string FormatDateTime(const std::string& Format, TDateTime Value) {
  const TFormatSettings& fs = FormatSettings();
  int y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  std::string out;
  // Set by an hour field so that a following "m" or "mm" means minutes. Separators and quoted text
  // leave it set: in "hh:mm dd/mm" the first "mm" is minutes, the second the month.
  bool lastWasHour = false;
  size_t i = 0;
  const size_t n = Format.size();
  // Measures the run of one letter at i, ignoring case, and moves i past it; the count selects the
  // form.
  auto run = [&](char lower) {
    size_t j = i;
    while (j < n && std::tolower(static_cast<unsigned char>(Format[j])) == lower) ++j;
    size_t count = j - i;
    i = j;
    return count;
  };
  while (i < n) {
    char c = Format[i];
    char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    switch (lc) {
      case '"':
      case '\'': {
        size_t end = Format.find(c, i + 1);
        // An unclosed quote takes the rest of the format as literal text.
        if (end == std::string::npos) end = n;
        out.append(Format, i + 1, end - i - 1);
        i = end < n ? end + 1 : n;
        break;
      }
      // Five or more letters expand ShortDateFormat through a recursive call, so that setting must
      // not itself contain such a run or a "c".
      case 'd': {
        size_t k = run('d');
        if (k == 1) out += std::to_string(d);
        else if (k == 2) out += Two(d);
        else if (k == 3) out += kDiasCurtos[DayOfWeek(Value) - 1];
        else if (k == 4) out += kDiasLongos[DayOfWeek(Value) - 1];
        else out += FormatDateTime(fs.ShortDateFormat, Value);
        lastWasHour = false;
        break;
      }
      case 'm': {
        size_t k = run('m');
        if (lastWasHour && k <= 2) {
          out += k == 1 ? std::to_string(mi) : Two(mi);
        } else if (k == 1) out += std::to_string(mo);
        else if (k == 2) out += Two(mo);
        else if (k == 3) out += kMesesCurtos[mo - 1];
        else out += kMesesLongos[mo - 1];
        lastWasHour = false;
        break;
      }
      case 'y': {
        size_t k = run('y');
        if (k <= 2) out += Two(y % 100);
        else {
          std::string ys = std::to_string(y);
          out += std::string(ys.size() < 4 ? 4 - ys.size() : 0, '0') + ys;
        }
        lastWasHour = false;
        break;
      }
      case 'h': {
        size_t k = run('h');
        out += k == 1 ? std::to_string(h) : Two(h);
        lastWasHour = true;
        break;
      }
      case 'n': {
        size_t k = run('n');
        out += k == 1 ? std::to_string(mi) : Two(mi);
        lastWasHour = false;
        break;
      }
      case 's': {
        size_t k = run('s');
        out += k == 1 ? std::to_string(s) : Two(s);
        lastWasHour = false;
        break;
      }
      case 'z': {
        size_t k = run('z');
        if (k >= 3) {
          std::string z = std::to_string(ms);
          out += std::string(3 - z.size(), '0') + z;
        } else {
          out += std::to_string(ms);
        }
        lastWasHour = false;
        break;
      }
      case 'c':
        ++i;
        out += FormatDateTime(fs.ShortDateFormat, Value);
        // Midnight prints the date alone, so a value with no time part looks like a plain date.
        if (TimeOf(Value) != 0) out += " " + FormatDateTime(fs.LongTimeFormat, Value);
        break;
      case 't': {
        size_t k = run('t');
        out += FormatDateTime(k == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, Value);
        break;
      }
      case '/':
        out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
  return out;
}

std::string DateToStr(TDateTime Value) { return FormatDateTime(FormatSettings().ShortDateFormat, Value); }
std::string TimeToStr(TDateTime Value) { return FormatDateTime(FormatSettings().LongTimeFormat, Value); }
std::string DateTimeToStr(TDateTime Value) { return FormatDateTime("c", Value); }

namespace {

struct Scanner {
  // A reference, so the scanned text must outlive the scanner.
  const std::string& s;
  size_t i = 0;
  void SkipBlanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Reads at most nine digits, which always fits an int; a tenth stays for the next step. On
  // failure neither the position nor the outputs change.
  bool Number(int& v, int& digits) {
    size_t j = i;
    int64_t acc = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])) && j - i < 9) {
      acc = acc * 10 + (s[j] - '0');
      ++j;
    }
    if (j == i) return false;
    digits = static_cast<int>(j - i);
    v = static_cast<int>(acc);
    i = j;
    return true;
  }
  bool Char(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return i >= s.size(); }
};

// Goes by digits typed, not by value: "24" is expanded, "0024" stays year 24. With 2024 as the
// current year the threshold is 1974, so 74 becomes 1974 and 73 becomes 2073.
int ExpandYear(int Year, int Digits) {
  if (Digits > 2) return Year;
  // The century window: 50 years back from the current one.
  int current = YearOf(Now());
  int threshold = current - 50;
  int y = (threshold / 100) * 100 + Year;
  if (y < threshold) y += 100;
  return y;
}

// Needs at least hour and minute. Text it does not recognise stays unread, and the caller's end
// check then rejects it.
bool ScanTime(Scanner& sc, TDateTime& t) {
  const char sep = FormatSettings().TimeSeparator;
  int h = 0, n = 0, s = 0, ms = 0, dg;
  if (!sc.Number(h, dg)) return false;
  if (sc.Char(sep)) {
    if (!sc.Number(n, dg)) return false;
    if (sc.Char(sep)) {
      if (!sc.Number(s, dg)) return false;
      if (sc.Char('.') || sc.Char(FormatSettings().DecimalSeparator)) {
        if (!sc.Number(ms, dg)) return false;
      }
    }
  } else {
    return false;  // a lone number is not a time
  }
  sc.SkipBlanks();
  if (!sc.AtEnd()) {
    std::string rest = sc.s.substr(sc.i);
    for (auto& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (rest == "AM" || rest == "PM") {
      if (h < 1 || h > 12) return false;
      // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 3 PM becomes 15.
      if (rest == "AM" && h == 12) h = 0;
      if (rest == "PM" && h != 12) h += 12;
      sc.i = sc.s.size();
    }
  }
  return TryEncodeTime(h, n, s, ms, t);
}

}  // namespace

// The format supplies only the order of day, month and year; the separator comes from
// FormatSettings. Result is written only on success.
bool TryStrToDateTime(const std::string& Text, TDateTime& Result, const std::string& ShortDateFormat) {
  const char dsep = FormatSettings().DateSeparator;
  std::string fmt;
  for (char c : ShortDateFormat) fmt += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t pd = fmt.find('d'), pm = fmt.find('m'), py = fmt.find('y');
  // A format lacking one of the letters falls back to day, month, year.
  if (pd == std::string::npos || pm == std::string::npos || py == std::string::npos) {
    pd = 0;
    pm = 1;
    py = 2;
  }

  Scanner sc{Text};
  sc.SkipBlanks();
  size_t start = sc.i;
  int v[3] = {0, 0, 0}, dg[3] = {0, 0, 0};
  int count = 0;
  // Text such as "12:30" yields a number but no date separator, so count stays 0 and the scan
  // restarts as a time.
  if (sc.Number(v[0], dg[0]) && sc.Char(dsep)) {
    count = 1;
    if (sc.Number(v[1], dg[1])) {
      count = 2;
      if (sc.Char(dsep)) {
        if (!sc.Number(v[2], dg[2])) return false;
        count = 3;
      }
    } else {
      return false;
    }
  }

  TDateTime date = 0;
  if (count >= 2) {
    int day = 0, month = 0, year = 0;
    if (count == 3) {
      // Order the three fields as the format orders d, m and y.
      struct F {
        // Sorting by position pairs each typed field with its letter: with "yyyy/mm/dd",
        // "2024/03/05" gives year 2024, month 3, day 5.
        size_t pos;
        char what;
      } f[3] = {{pd, 'd'}, {pm, 'm'}, {py, 'y'}};
      for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
          if (f[b].pos < f[a].pos) std::swap(f[a], f[b]);
      for (int k = 0; k < 3; ++k) {
        if (f[k].what == 'd') day = v[k];
        else if (f[k].what == 'm') month = v[k];
        else year = ExpandYear(v[k], dg[k]);
      }
    } else {
      // Two fields mean day and month of the current year, in the order the format has them.
      year = YearOf(Now());
      if (pd < pm) {
        day = v[0];
        month = v[1];
      } else {
        month = v[0];
        day = v[1];
      }
    }
    if (!TryEncodeDate(year, month, day, date)) return false;
    sc.SkipBlanks();
    if (sc.AtEnd()) {
      Result = date;
      return true;
    }
  } else {
    sc.i = start;  // no date: maybe a time alone
  }

  TDateTime t = 0;
  if (!ScanTime(sc, t)) return false;
  sc.SkipBlanks();
  if (!sc.AtEnd()) return false;
  // Same sign rule as EncodeDateTime; a time alone has date 0, so the result is just the fraction.
  Result = date >= 0 ? date + t : date - t;
  return true;
}

}  // namespace tolm
