/*
 * Collects the helpers the rest of the system builds on: fixed-width layout, text cleaning,
 * tolerant number and date conversion, byte notations, checksums, file access and process start.
 * Most are pure functions on strings; number and date conversions also read the shared
 * FormatSettings(). Conversions come in two kinds, those that raise tolm::Exception and those that
 * return a default or false. File writes go either straight to the target or through a temporary
 * file that replaces it. Processes started without waiting are remembered in a mutex-guarded list
 * and collected at the next start.
 */
#include "utils/TolmUtil.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"

// Passed to posix_spawnp so that child processes inherit this process's environment.
extern char** environ;

namespace tolm {

// ---- Layout -------------------------------------------------------------------

AnsiString PadRight(const AnsiString& Text, int Width, char Fill) {
  // Text longer than Width is cut, which also keeps the fill count below from going negative.
  if (Width <= 0) return {};
  AnsiString r = Text.substr(0, static_cast<size_t>(Width));
  r.append(static_cast<size_t>(Width) - r.size(), Fill);
  return r;
}

// Overlong text keeps its leftmost characters: "12345" at width 3 gives "123".
AnsiString PadLeft(const AnsiString& Text, int Width, char Fill) {
  if (Width <= 0) return {};
  AnsiString r = Text.substr(0, static_cast<size_t>(Width));
  return AnsiString(static_cast<size_t>(Width) - r.size(), Fill) + r;
}

AnsiString PadCenter(const AnsiString& Text, int Width, char Fill) {
  if (Width <= 0) return {};
  AnsiString r = Text.substr(0, static_cast<size_t>(Width));
  // An odd remainder goes to the right: "abc" at width 6 gets one fill before and two after.
  size_t front = (static_cast<size_t>(Width) - r.size()) / 2;
  return PadRight(AnsiString(front, Fill) + r, Width, Fill);
}

// Replaces the separators with runs of Fill so that the line reaches Width. For "a|b|c" at width
// 10 there are 2 separators and gap = 10 + 2 - 5 = 7, so step is 3 and extra is 1: three fills
// after "a", four after "b", 10 characters in all.
AnsiString PadSpread(const AnsiString& Text, int Width, const AnsiString& Separator, char Fill) {
  AnsiString text = Text.substr(0, static_cast<size_t>(std::max(Width, 0)));
  AnsiString sep = Separator;
  if (sep == AnsiString(1, Fill)) {
    text = StringReplace(text, sep, "\xFF");
    sep = "\xFF";
  }
  int count = CountStr(text, sep);
  if (count == 0) return PadRight(text, Width, Fill);
  text = Trim(text);
  int gap = Width + count - static_cast<int>(text.size());
  int step = gap / count;
  int extra = gap - count * step;
  AnsiString out;
  size_t from = 0;
  for (int k = count; k >= 1; --k) {
    size_t at = text.find(sep, from);
    if (at == AnsiString::npos) break;
    out.append(text, from, at - from);
    // k counts down, so the leftover fills go to the last gaps, one each.
    int fills = std::max(step, 0) + (extra >= k ? 1 : 0);
    out.append(static_cast<size_t>(fills), Fill);
    from = at + sep.size();
  }
  out.append(text, from, AnsiString::npos);
  return out;
}

AnsiString Spaces(int Count) { return Count > 0 ? AnsiString(static_cast<size_t>(Count), ' ') : AnsiString(); }

AnsiString TextToZeroPadded(const AnsiString& Text, int Width) { return PadLeft(Trim(Text), Width, '0'); }

AnsiString IntToZeroPadded(int64_t Value, int Width) { return TextToZeroPadded(std::to_string(Value), Width); }

// Cuts the text at line breaks and at Columns, whichever comes first, and ends each line with LF.
// With Columns 3, "abcdef\ngh" gives "abc", "def" and "gh". Once MaxLines is reached the remaining
// text is dropped; MaxLines of 0 or less means no limit.
AnsiString QuebraLinhas(const AnsiString& Text, int Columns, int MaxLines, bool Pad) {
  if (Columns < 1) Columns = 1;  // a zero width would never consume the text
  AnsiString rest = StringReplace(Text, "\r\n", "\n");
  AnsiString out;
  int lines = 0;
  // Empty text still yields one line break, without padding even when Pad is set.
  if (rest.empty()) return "\n";
  while (!rest.empty() && (MaxLines <= 0 || lines < MaxLines)) {
    size_t lf = rest.find('\n');
    size_t take;  // characters of the line (p - 1)
    if (lf == AnsiString::npos)
      take = std::min(rest.size(), static_cast<size_t>(Columns));
    else
      take = std::min(lf, static_cast<size_t>(Columns));
    AnsiString line = rest.substr(0, take);
    out += Pad ? PadRight(line, Columns) : line;
    out += '\n';
    ++lines;
    rest.erase(0, take);
    // A break directly after the cut belongs to the line just written. Left in place, it would add
    // a blank line after each line that exactly fills the width.
    if (!rest.empty() && rest[0] == '\n' && (lf != AnsiString::npos && lf == take)) rest.erase(0, 1);
  }
  return out;
}

// ---- Searching and removing -----------------------------------------------------

int CountStr(const AnsiString& Text, const AnsiString& Sub) {
  if (Sub.empty()) return 0;
  int n = 0;
  // Steps one character at a time, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t p = Text.find(Sub); p != AnsiString::npos; p = Text.find(Sub, p + 1)) ++n;
  return n;
}

// Gives the 1-based position of the Nth match, overlaps included, or 0 when there are fewer than
// N. An N below 1 means the first.
int PosN(const AnsiString& Sub, const AnsiString& Text, int N) {
  if (Sub.empty()) return 0;
  if (N < 1) N = 1;
  size_t p = Text.find(Sub);
  for (int k = 1; p != AnsiString::npos && k < N; ++k) p = Text.find(Sub, p + 1);
  return p == AnsiString::npos ? 0 : static_cast<int>(p) + 1;
}

int PosLast(const AnsiString& Sub, const AnsiString& Text) {
  if (Sub.empty()) return 0;
  size_t p = Text.rfind(Sub);
  // Positions are 1-based so that 0 can mean "not found".
  return p == AnsiString::npos ? 0 : static_cast<int>(p) + 1;
}

AnsiString RemoveString(const AnsiString& Sub, const AnsiString& Text) {
  return Sub.empty() ? Text : StringReplace(Text, Sub, "");
}

// Removes each string in turn, longest first, so that a short one cannot break up a longer one
// that contains it: with "ab" and "abc", the text "abcd" becomes "d", not "cd".
AnsiString RemoveStrings(const AnsiString& Text, const std::vector<AnsiString>& Subs) {
  std::vector<size_t> order(Subs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Longest first; of equal length, the one later in the list first.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (Subs[a].size() != Subs[b].size()) return Subs[a].size() > Subs[b].size();
    // Makes the order total; std::sort is not stable, so equal lengths would otherwise come out in
    // an unspecified order.
    return a > b;
  });
  AnsiString r = Text;
  for (size_t idx : order) {
    const AnsiString& sub = Subs[idx];
    if (sub.empty()) continue;
    size_t p = r.find(sub);
    while (p != AnsiString::npos) {
      r.erase(p, sub.size());
      // The search resumes at the removal point, so a match formed across the join is kept:
      // removing "ab" from "aabb" leaves "ab".
      p = r.find(sub, p);
    }
  }
  return r;
}

// ---- Characters and cleaning ---------------------------------------------------

bool IsLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// Empty text counts as all letters.
bool IsAllLetters(const AnsiString& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return IsLetter(c); });
}

AnsiString OnlyDigits(const AnsiString& Text) {
  AnsiString r;
  for (char c : Text)
    if (IsDigit(c)) r += c;
  return r;
}

// Works on single Windows-1252 bytes: 231 (c with cedilla) becomes 'c'. Passing UTF-8 would treat
// each byte of a character separately.
char RemoveAccentChar(char C) {
  unsigned char b = static_cast<unsigned char>(C);
  if (b >= 192 && b <= 196) return 'A';
  if (b == 199) return 'C';
  if (b >= 200 && b <= 203) return 'E';
  if (b >= 204 && b <= 207) return 'I';
  if (b == 209) return 'N';
  if (b >= 210 && b <= 214) return 'O';
  if (b >= 217 && b <= 220) return 'U';
  if (b >= 224 && b <= 228) return 'a';
  if (b == 231) return 'c';
  if (b >= 232 && b <= 235) return 'e';
  if (b >= 236 && b <= 239) return 'i';
  if (b == 241) return 'n';
  if (b >= 242 && b <= 246) return 'o';
  if (b >= 249 && b <= 252) return 'u';
  return C;
}

AnsiString RemoveAccents(const AnsiString& Text) {
  AnsiString r = Text;
  for (char& c : r) {
    c = RemoveAccentChar(c);
    unsigned char b = static_cast<unsigned char>(c);
    // Whatever is still not printable ASCII, backspace, LF or CR becomes a space, tabs included.
    // Each byte gives exactly one byte, so column positions do not move.
    if (!(b == 8 || b == 10 || b == 13 || (b >= 32 && b <= 126))) c = ' ';
  }
  return r;
}

// ---- Numbers ---------------------------------------------------------------------

namespace {

// Parses a plain decimal number with "." as the point: optional sign, digits,
// optional fraction, optional exponent. Nothing else (no inf, nan, hex).
bool ParseDecimal(const std::string& s, double& v) {
  // The grammar is checked by hand first, because from_chars would also accept "inf" and "nan".
  // "5." and ".5" pass; a lone "." has no digit and fails.
  if (s.empty()) return false;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++ed;
    if (ed == 0) return false;
  }
  if (i != s.size()) return false;
  const char* b = s.data();
  // from_chars does not accept a leading plus sign.
  if (*b == '+') ++b;
  auto [ptr, ec] = std::from_chars(b, s.data() + s.size(), v);
  // A number too large for a double is refused here through the error code.
  return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(v);
}

// Distance from a tie, in units of the unscaled value, that still counts as the tie; it absorbs
// binary representation error.
constexpr double kTieTolerance = 1e-9;

double Pow10(int n) {
  // Table entries avoid depending on the accuracy of std::pow for the usual numbers of decimals.
  static const double table[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  if (n >= 0 && n <= 12) return table[n];
  return std::pow(10.0, n);
}

// Rounds Value at Decimals places; Tie decides what happens to a tie.
template <class TieFn>
double RoundWith(double Value, int Decimals, TieFn Tie) {
  if (!std::isfinite(Value)) return Value;
  const double scale = Pow10(Decimals);
  const double scaled = Value * scale;
  if (std::fabs(scaled) >= 4.5e15) return Value;  // beyond the fraction's precision
  // For 1.005 at 2 decimals, scaled is about 100.49999999999999, lower is 100 and tie is 100.5.
  // The difference is far below the tolerance of 1e-7, so Tie(100) decides, where a plain
  // comparison would round down.
  const double lower = std::floor(scaled);
  const double tie = lower + 0.5;
  // A value within the tolerance of the tie (measured in the caller's units)
  // is the tie itself.
  if (std::fabs(scaled - tie) <= kTieTolerance * scale) return Tie(lower) / scale;
  return (scaled < tie ? lower : lower + 1) / scale;
}

}  // namespace

double TextToFloat(const std::string& Text) {
  std::string t = Trim(Text);
  // Both marks become the decimal point, so text with a thousands mark is rejected: "1.234,56"
  // turns into "1.234.56", which has two points.
  for (char& c : t)
    if (c == ',' || c == '.') c = '.';
  double v = 0;
  if (!ParseDecimal(t, v)) throw Exception("'" + Text + "' não é um valor numérico válido");
  return v;
}

double TextToFloatDef(const std::string& Text, double Default) {
  try {
    return TextToFloat(Text);
  } catch (const Exception&) {
    return Default;
  }
}

// Rounds to 9 decimals before cutting the fraction, so that binary error does not lose a unit:
// 0.29 * 100 is stored as 28.999999999999996 and gives 29, not 28. Values that are not finite give
// 0.
int64_t TruncRounded(double Value) {
  if (!std::isfinite(Value)) return 0;
  double r = std::round(Value * 1e9) / 1e9;  // half away from zero
  if (std::fabs(Value) >= 9e9) r = Value;     // already beyond 9 decimals of precision
  // Converting an out-of-range double to int64_t is undefined, so values near the limits saturate
  // instead.
  if (r >= 9.2e18 || r <= -9.2e18) return r > 0 ? INT64_MAX : INT64_MIN;
  return static_cast<int64_t>(std::trunc(r));
}

bool TestBit(int64_t Value, int Bit) {
  // Only bits 0 to 31 can be tested; any other number reads as not set.
  if (Bit < 0 || Bit > 31) return false;
  return ((static_cast<uint64_t>(Value) >> Bit) & 1u) != 0;
}

// Bit 0 lands in the last character: 5 with 8 digits gives "00000101". Higher bits that do not fit
// are dropped, and zero or a negative value gives all zeros.
std::string IntToBinText(int64_t Value, int Digits) {
  if (Digits <= 0) return {};
  std::string r(static_cast<size_t>(Digits), '0');
  if (Value <= 0) return r;
  for (int i = 0; i < Digits && i < 64; ++i)
    if ((static_cast<uint64_t>(Value) >> i) & 1u) r[static_cast<size_t>(Digits - 1 - i)] = '1';
  return r;
}

double RoundTo(double Value, int Decimals) {
  return RoundWith(Value, Decimals, [](double lower) {
    // Lower and lower + 1 are neighbours, so one of them is even: 2.5 gives 2, 3.5 gives 4 and
    // -2.5 gives -2.
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;  // ties to even
  });
}

int64_t Round(double Value) {
  double r = RoundTo(Value, 0);
  // Saturates before the cast, which would be undefined out of range; NaN fails both comparisons
  // and gives 0.
  if (!std::isfinite(r) || r >= 9.2e18 || r <= -9.2e18) return r > 0 ? INT64_MAX : (r < 0 ? INT64_MIN : 0);
  return static_cast<int64_t>(r);
}

double RoundHalfUp(double Value, int Decimals) {
  return RoundWith(Value, Decimals, [](double lower) {
    // Lower is the floor, so for negatives it is already the value farther from zero: 2.5 gives 3
    // and -2.5 gives -3.
    return lower >= 0 ? lower + 1 : lower;  // away from zero
  });
}

int64_t Trunc(double Value) { return TruncRounded(Value); }

std::string FloatToStr(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  // Also catches negative zero, which the format below would print as "-0".
  if (Value == 0) return "0";
  char buf[64];
  // Fifteen significant digits hide binary noise: 0.1 + 0.2 comes out as 0.3, written with the
  // system's separator.
  std::snprintf(buf, sizeof buf, "%.15G", Value);
  std::string s = buf;
  // Exponent as the desktop systems write it: 1E15, 1E-7.
  size_t e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    // Skips the sign and the leading zeros but keeps the last digit: "+15" becomes "15" and "-07"
    // becomes "-7".
    size_t k = (ex[0] == '+' || ex[0] == '-') ? 1 : 0;
    while (k + 1 < ex.size() && ex[k] == '0') ++k;
    s = mant + "E" + (neg ? "-" : "") + ex.substr(k);
  }
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

namespace {

// One parsed section of a FormatFloat picture. maxDec counts the placeholders after the point and
// minDec is the position of the last '0' among them, so "0.0#" has minDec 1 and maxDec 2.
struct FloatSection {
  std::string prefix, suffix;
  int minInt = 0;  // '0' before the point
  int minDec = 0, maxDec = 0;
  bool thousands = false;
  bool any = false;  // any digit placeholder at all
};

// Splits a section into leading text, digit rules and trailing text. "R$ #,##0.00" gives the
// prefix "R$ ", thousands on, minInt 1, and both minDec and maxDec 2.
FloatSection ParseSection(const std::string& Pic) {
  FloatSection s;
  bool inDec = false;
  bool seenDigit = false;
  std::string literalAfter;
  for (size_t i = 0; i < Pic.size(); ++i) {
    char c = Pic[i];
    if (c == '"' || c == '\'') {
      size_t end = Pic.find(c, i + 1);
      // An unclosed quote runs to the end of the section.
      if (end == std::string::npos) end = Pic.size();
      std::string lit = Pic.substr(i + 1, end - i - 1);
      (seenDigit ? literalAfter : s.prefix) += lit;
      // Leaves i on the closing quote; the loop's own increment steps past it.
      i = end;
      continue;
    }
    if (c == '0' || c == '#') {
      if (!literalAfter.empty() && seenDigit) literalAfter.clear();  // literals inside the number are dropped
      seenDigit = true;
      s.any = true;
      if (inDec) {
        ++s.maxDec;
        if (c == '0') s.minDec = s.maxDec;
      } else if (c == '0') {
        ++s.minInt;
      }
    } else if (c == '.') {
      inDec = true;
      // The point counts as part of the number, so text after it belongs to the suffix even when
      // no digit came before.
      seenDigit = true;
    } else if (c == ',') {
      if (!inDec) s.thousands = true;
    } else {
      (seenDigit ? literalAfter : s.prefix) += c;
    }
  }
  s.suffix = literalAfter;
  return s;
}

// Rounds the absolute value, then shapes the digits as the section asks. With "#,##0.00" and
// Brazilian separators, 1234.5 prints as "1234.50", is split at the point, grouped to "1.234" and
// joined as "1.234,50". The sign is added last, so zero padding and grouping never see it.
std::string FormatSectionValue(const FloatSection& s, double Value, bool WithSign) {
  // A section without digit placeholders prints only its text, whatever the value is.
  if (!s.any) return s.prefix + s.suffix;
  double v = RoundHalfUp(std::fabs(Value), s.maxDec);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", s.maxDec, v);
  std::string num = buf;
  std::string ip = num, fp;
  size_t dot = num.find('.');
  if (dot != std::string::npos) {
    ip = num.substr(0, dot);
    fp = num.substr(dot + 1);
  }
  while (static_cast<int>(fp.size()) > s.minDec && !fp.empty() && fp.back() == '0') fp.pop_back();
  // A lone zero is dropped and comes back only if minInt asks for it: 0.5 gives ",5" with "#.##"
  // and "0,5" with "0.##".
  if (ip == "0") ip.clear();
  if (static_cast<int>(ip.size()) < s.minInt) ip = std::string(static_cast<size_t>(s.minInt) - ip.size(), '0') + ip;
  if (s.thousands && ip.size() > 3) {
    std::string g;
    int cnt = 0;
    for (size_t i = ip.size(); i-- > 0;) {
      g.insert(g.begin(), ip[i]);
      // Counting runs from the right; the i > 0 test prevents a separator in front of the first
      // digit, as in "123456".
      if (++cnt % 3 == 0 && i > 0) g.insert(g.begin(), FormatSettings().ThousandSeparator);
    }
    ip = g;
  }
  std::string r = ip;
  if (!fp.empty()) r += FormatSettings().DecimalSeparator + fp;
  // Tested after rounding, so -0.001 with "0.00" prints "0,00" without a minus sign.
  bool isZero = v == 0;
  if (WithSign && Value < 0 && !isZero) r = "-" + r;
  return s.prefix + r + s.suffix;
}

}  // namespace

// Picks one of up to three sections separated by ";": positive, negative, zero. A value that is
// not finite, or an empty picture, falls back to FloatToStr.
std::string FormatFloat(const std::string& Picture, double Value) {
  if (!std::isfinite(Value)) return FloatToStr(Value);
  std::vector<std::string> sections;
  std::string cur;
  char quote = 0;
  for (char c : Picture) {
    if (quote) {
      // Quotes are copied into the section, because ParseSection needs them to recognise literal
      // text; here they only keep a quoted ";" from splitting.
      if (c == quote) quote = 0;
      cur += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      cur += c;
    } else if (c == ';') {
      sections.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  sections.push_back(cur);
  if (Picture.empty()) return FloatToStr(Value);
  FloatSection pos = ParseSection(sections[0]);
  // An own negative section prints no automatic minus, so its text has to show the sign. An empty
  // one falls through to the first section, which does add it.
  if (Value < 0 && sections.size() >= 2 && !sections[1].empty())
    return FormatSectionValue(ParseSection(sections[1]), Value, false);
  // Zero is judged after rounding to the first section's decimals: with "0.00;;none", 0.004 prints
  // "none".
  if (sections.size() >= 3 && !sections[2].empty() && RoundHalfUp(Value, pos.maxDec) == 0)
    return FormatSectionValue(ParseSection(sections[2]), Value, false);
  return FormatSectionValue(pos, Value, true);
}

// Accepts only a whole decimal integer with optional surrounding blanks. On failure, overflow
// included, Value is left untouched.
bool TryStrToInt64(const std::string& Text, int64_t& Value) {
  std::string t = Trim(Text);
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (*b == '+') {
    ++b;
    // With the plus skipped, from_chars would accept "+-5" as -5, so that is refused here.
    if (b == e || *b == '-') return false;
  }
  int64_t v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || ptr != e) return false;
  Value = v;
  return true;
}

int64_t StrToInt64Def(const std::string& Text, int64_t Default) {
  int64_t v;
  return TryStrToInt64(Text, v) ? v : Default;
}

int StrToIntDef(const std::string& Text, int Default) {
  int64_t v;
  // A number that is valid but does not fit 32 bits also gives the default.
  if (!TryStrToInt64(Text, v) || v < INT32_MIN || v > INT32_MAX) return Default;
  return static_cast<int>(v);
}

int StrToInt(const std::string& Text) {
  int64_t v;
  if (!TryStrToInt64(Text, v) || v < INT32_MIN || v > INT32_MAX)
    throw Exception("'" + Text + "' não é um valor inteiro válido");
  return static_cast<int>(v);
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

// ---- Dates -----------------------------------------------------------------------

TDateTime TextToDateTime(const std::string& Text, const std::string& ShortDateFormat) {
  // "/" and ":" in the text are turned into the system's separators first, so text written with
  // them is read under other settings too. An empty ShortDateFormat selects the one in the
  // settings.
  const TFormatSettings& fs = FormatSettings();
  std::string t = StringReplace(Text, "/", std::string(1, fs.DateSeparator));
  t = Trim(t);
  t = StringReplace(t, ":", std::string(1, fs.TimeSeparator));
  TDateTime r = 0;
  if (!TryStrToDateTime(t, r, ShortDateFormat.empty() ? fs.ShortDateFormat : ShortDateFormat))
    throw Exception("'" + Text + "' não é uma data e hora válida");
  return r;
}

// Reads "yyyymmdd" with an optional "hhnnss" and never raises for bad digits: an invalid date
// counts as day 0, and each bad time part as 0 on its own. "20240229133000" gives that date plus
// 48600 / 86400 = 0.5625.
TDateTime CompactTextToDateTime(const std::string& Text) {
  std::string t = Trim(Text);
  auto num = [&](int pos, int len, int& out) {
    std::string part = Copy(t, pos, len);
    // Copy returns a shorter piece at the end of the text; together with the digit check this
    // keeps std::stoi from failing.
    if (static_cast<int>(part.size()) != len) return false;
    for (char c : part)
      if (!IsDigit(c)) return false;
    out = std::stoi(part);
    return true;
  };
  int y, m, d;
  TDateTime r = 0;
  // The order matters: each && lets TryEncodeDate run only when y, m and d have all been set.
  if (!(num(1, 4, y) && num(5, 2, m) && num(7, 2, d) && TryEncodeDate(y, m, d, r))) r = 0;
  if (t.size() > 8) {
    int h = 0, n = 0, s = 0;
    if (!num(9, 2, h) || h > 23) h = 0;
    if (!num(11, 2, n) || n > 59) n = 0;
    if (!num(13, 2, s) || s > 59) s = 0;
    r += static_cast<double>((h * 60 + n) * 60 + s) / 86400.0;
  }
  return r;
}

std::string DateToCompactText(TDateTime Value) { return FormatDateTime("yyyymmdd", Value); }
std::string DateTimeToCompactText(TDateTime Value) { return FormatDateTime("yyyymmddhhnnss", Value); }

// ---- Byte notations ------------------------------------------------------------------

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Marks a character that is not a hex digit; callers must test for it before combining digits.
  return -1;
}
const char kHex[] = "0123456789ABCDEF";
}  // namespace

std::string BytesToHex(const AnsiString& Bytes) {
  std::string r;
  r.reserve(Bytes.size() * 2);
  // The unsigned type matters: where char is signed, a byte above 127 would give a negative index
  // into kHex.
  for (unsigned char b : Bytes) {
    r += kHex[b >> 4];
    r += kHex[b & 15];
  }
  return r;
}

AnsiString HexToBytes(const std::string& Text) {
  std::string t = Trim(Text);
  AnsiString r;
  // Takes the digits in pairs and ignores an odd last one: "4A5" gives the single byte "J". A pair
  // with a bad digit gives a space, so the bytes after it keep their places.
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    int hi = HexValue(t[i]), lo = HexValue(t[i + 1]);
    r += (hi < 0 || lo < 0) ? ' ' : static_cast<char>(hi * 16 + lo);
  }
  return r;
}

std::string BcdToDigits(const AnsiString& Bytes) {
  std::string r;
  for (unsigned char b : Bytes) {
    // Each byte holds two decimal digits, the high half first: 0x12 gives "12".
    r += std::to_string(b >> 4);
    r += static_cast<char>('0' + (b & 15));
  }
  return r;
}

// Lists the bytes as decimal codes: "A" followed by LF gives "#65,#10". CharCodesToBytes reads
// this notation back.
std::string BytesToCharCodes(const AnsiString& Bytes) {
  std::string r;
  for (unsigned char b : Bytes) {
    if (!r.empty()) r += ',';
    r += '#' + std::to_string(b);
  }
  return r;
}

// Turns "#65,#10" into bytes. A token that is not "#" and a number from 0 to 255 is copied as it
// stands, so "#300" stays text.
AnsiString CharCodesToBytes(const std::string& Text) {
  std::string t = Trim(Text);
  AnsiString r, token;
  auto flush = [&] {
    if (token.size() >= 2 && token[0] == '#') {
      std::string num = token.substr(1);
      bool digits = std::all_of(num.begin(), num.end(), [](char c) { return IsDigit(c); });
      // Strips leading zeros but keeps one digit, so "#065" is 65 and "#000" is 0.
      num.erase(0, std::min(num.find_first_not_of('0'), num.size() - 1));
      // The three-digit limit keeps std::stoi from overflowing; 256 marks a token that is not a
      // byte.
      int code = digits && num.size() <= 3 ? std::stoi(num) : 256;
      if (code <= 255) {
        r += static_cast<char>(code);
        token.clear();
        return;
      }
    }
    r += token;
    token.clear();
  };
  for (char c : t) {
    if (c == ',') {
      if (token.empty())
        token += c;
      else
        flush();
    } else {
      token += c;
    }
  }
  if (!token.empty()) flush();
  return r;
}

// Writes control bytes and bytes from 128 up as "\x" and two hex digits, and copies the others:
// "A" followed by LF gives "A\x0A".
std::string BytesToEscaped(const AnsiString& Bytes) {
  std::string r;
  for (unsigned char b : Bytes) {
    if (b < 32 || b >= 128) {
      r += "\\x";
      r += kHex[b >> 4];
      r += kHex[b & 15];
    } else {
      r += static_cast<char>(b);
    }
  }
  return r;
}

AnsiString EscapedToBytes(const std::string& Text) {
  std::string t = Text;
  // Every round replaces at least "\x" by one byte, so the text shrinks.
  for (size_t p = t.find("\\x"); p != std::string::npos; p = t.find("\\x")) {
    // Shorter than two characters only at the end of the text, where a single digit is accepted: a
    // final "\x5" is byte 5.
    std::string code = t.substr(p + 2, 2);
    int hi = code.size() > 0 ? HexValue(code[0]) : -1;
    int lo = code.size() > 1 ? HexValue(code[1]) : -1;
    char byte;
    if (code.size() == 2 && hi >= 0 && lo >= 0) byte = static_cast<char>(hi * 16 + lo);
    else if (code.size() == 1 && hi >= 0) byte = static_cast<char>(hi);
    else byte = ' ';
    // Replaces every occurrence of this same escape in one round.
    t = StringReplace(t, "\\x" + code, std::string(1, byte));
  }
  return t;
}

// ---- Checksums ---------------------------------------------------------------------------

int64_t ByteSum(const AnsiString& Bytes) {
  int64_t s = 0;
  for (unsigned char b : Bytes) s += b;
  return s;
}

// Feeds one byte into the checksum, lowest bit first, which is why both values shift right. From
// Crc 0 the byte 1 gives 0xA001 after the first bit and 0xC0C1 after all eight.
void Crc16Step(uint8_t Byte, uint16_t& Crc) {
  for (int i = 0; i < 8; ++i) {
    if ((Byte ^ Crc) & 1)
      Crc = static_cast<uint16_t>((Crc >> 1) ^ 0xA001);
    else
      Crc = static_cast<uint16_t>(Crc >> 1);
    Byte = static_cast<uint8_t>(Byte >> 1);
  }
}

uint16_t Crc16(const AnsiString& Bytes) {
  // Starting from 0 means that empty input gives 0 and that leading zero bytes leave the result
  // unchanged.
  uint16_t crc = 0;
  for (unsigned char b : Bytes) Crc16Step(b, crc);
  return crc;
}

// ---- Delphi-style helpers -------------------------------------------------------------------

std::string Copy(const std::string& S, int Index, int Count) {
  // Index counts from 1, and a lower one is raised to 1 without shortening Count: Copy("abcdef",
  // 2, 3) gives "bcd".
  if (Index < 1) Index = 1;
  // substr raises when the start lies past the end, so that case returns early; a Count reaching
  // past the end is simply cut.
  if (Count <= 0 || static_cast<size_t>(Index) > S.size()) return {};
  return S.substr(static_cast<size_t>(Index - 1), static_cast<size_t>(Count));
}

int Pos(const std::string& Sub, const std::string& S, int Offset) {
  if (Sub.empty() || Offset < 1) return 0;
  // Offset is also 1-based; one past the end finds nothing and gives 0.
  size_t p = S.find(Sub, static_cast<size_t>(Offset - 1));
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string Trim(const std::string& S) { return TrimLeft(TrimRight(S)); }

std::string TrimLeft(const std::string& S) {
  // Every byte up to 32 is stripped, so CR, LF, tabs and NUL go as well as blanks. The unsigned
  // comparison keeps accented bytes, which may be negative as char.
  size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= 32) ++i;
  return S.substr(i);
}

std::string TrimRight(const std::string& S) {
  size_t n = S.size();
  while (n > 0 && static_cast<unsigned char>(S[n - 1]) <= 32) --n;
  return S.substr(0, n);
}

// Changes ASCII letters only; accented bytes pass through, in Windows-1252 and in UTF-8 alike.
std::string UpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Expects Windows-1252, where most accented pairs lie 32 apart. The division sign 0xF7 falls
// inside that range but is no letter, and the letters at 0x9A, 0x9C, 0x9E and 0xFF have their
// capitals at other distances.
AnsiString AnsiUpperCase(const AnsiString& S) {
  AnsiString r = S;
  for (char& c : r) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') c = static_cast<char>(b - 32);
    else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) c = static_cast<char>(b - 32);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) c = static_cast<char>(b - 16);
    else if (b == 0xFF) c = static_cast<char>(0x9F);
  }
  return r;
}

// Mirrors AnsiUpperCase; here the multiplication sign 0xD7 is the exception inside the range.
AnsiString AnsiLowerCase(const AnsiString& S) {
  AnsiString r = S;
  for (char& c : r) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') c = static_cast<char>(b + 32);
    else if (b >= 0xC0 && b <= 0xDE && b != 0xD7) c = static_cast<char>(b + 32);
    else if (b == 0x8A || b == 0x8C || b == 0x8E) c = static_cast<char>(b + 16);
    else if (b == 0x9F) c = static_cast<char>(0xFF);
  }
  return r;
}

// Ignores case for ASCII only, so accented letters must match byte for byte.
bool SameText(const std::string& A, const std::string& B) { return UpperCase(A) == UpperCase(B); }

std::string StringOfChar(char C, int Count) { return Count > 0 ? std::string(static_cast<size_t>(Count), C) : std::string(); }

std::string StringReplace(const std::string& S, const std::string& From, const std::string& To) {
  // An empty search text would match at the same place forever.
  if (From.empty()) return S;
  std::string r;
  r.reserve(S.size());
  size_t from = 0;
  for (size_t p = S.find(From); p != std::string::npos; p = S.find(From, from)) {
    r.append(S, from, p - from);
    r += To;
    // Continues after the match in the source, so inserted text is never searched again and To may
    // contain From.
    from = p + From.size();
  }
  r.append(S, from, std::string::npos);
  return r;
}

std::string LeftStr(const std::string& S, int Count) { return Count <= 0 ? std::string() : S.substr(0, static_cast<size_t>(Count)); }

std::string RightStr(const std::string& S, int Count) {
  if (Count <= 0) return {};
  // The size test comes first because the unsigned subtraction would wrap around for a Count above
  // the length.
  return static_cast<size_t>(Count) >= S.size() ? S : S.substr(S.size() - static_cast<size_t>(Count));
}

bool StartsText(const std::string& Prefix, const std::string& S) {
  return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

bool EndsText(const std::string& Suffix, const std::string& S) {
  return S.size() >= Suffix.size() && SameText(S.substr(S.size() - Suffix.size()), Suffix);
}

// ---- Files and processes ---------------------------------------------------------------------

namespace {

std::string ErrnoText(int err) { return std::strerror(err); }

// Writes everything, resuming after partial writes and interruptions.
bool WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno still holds the cause here, and the callers read it for their message.
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

// Writes directly to the target. Without Append the old content is gone as soon as the file is
// opened, so a failed write can leave a partial file; WriteFileAtomic avoids that.
void WriteToFile(const std::string& FileName, const AnsiString& Bytes, bool Append, bool LineBreak) {
  if (Trim(FileName).empty()) throw Exception("Nome de arquivo não informado");
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (Append ? O_APPEND : O_TRUNC);
  int fd = ::open(FileName.c_str(), flags, 0666);
  if (fd < 0)
    throw Exception("Erro ao abrir o arquivo " + FileName + ": " + ErrnoText(errno));
  // One write per record, so a reader or a crash never sees half of it
  // followed by another writer's bytes.
  AnsiString data = LineBreak ? Bytes + "\r\n" : Bytes;
  bool ok = WriteAll(fd, data.data(), data.size());
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  if (!ok) throw Exception("Erro ao gravar o arquivo " + FileName + ": " + ErrnoText(err));
}

// Replaces the file in steps whose order matters: write a temporary file, sync it, close it,
// rename it over the target, sync the directory. Readers see either the old content or the new.
// Without Sincroniza both syncs are skipped, and only durability after a power loss is given up.
void WriteFileAtomic(const std::string& FileName, const AnsiString& Bytes, bool Sincroniza) {
  if (Trim(FileName).empty()) throw Exception("Nome de arquivo não informado");
  std::string dir = ExtractFilePath(FileName);
  // Placed beside the target because rename works only within one file system.
  std::string tmpl = FileName + ".tmpXXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkostemp writes the final name into its argument, hence the writable buffer. It creates the
  // file with owner-only access, so the mode is set below.
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) throw Exception("Erro ao gravar o arquivo " + FileName + ": " + ErrnoText(errno));
  std::string tmp(buf.data());
  // Keep the permissions an ordinary new file would get.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  // An existing target hands its permission bits on to its replacement.
  if (::stat(FileName.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0666 & ~mask);
  // The data is synced before the rename; otherwise a crash could leave the new name pointing to
  // incomplete content.
  bool ok = WriteAll(fd, Bytes.data(), Bytes.size()) && (!Sincroniza || ::fsync(fd) == 0);
  int err = errno;
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), FileName.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    throw Exception("Erro ao gravar o arquivo " + FileName + ": " + ErrnoText(err));
  }
  if (!Sincroniza) return;
  // The rename itself must reach the disk too.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Done as far as possible: by now the file has been replaced, so a failure here is not reported.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

AnsiString ReadFromFile(const std::string& FileName) {
  int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception("Erro ao ler o arquivo " + FileName + ": " + ErrnoText(errno));
  AnsiString r;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw Exception("Erro ao ler o arquivo " + FileName + ": " + ErrnoText(err));
    }
    // A read of 0 bytes is the end of the file; a short read merely goes round again.
    if (n == 0) break;
    r.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return r;
}

bool CopyFileTo(const std::string& Source, const std::string& Dest, bool FailIfExists) {
  if (FailIfExists && FileExists(Dest)) return false;
  try {
    // The source is read completely before Dest is opened, so an unreadable source leaves an
    // existing Dest as it was.
    WriteToFile(Dest, ReadFromFile(Source), false, false);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  // Anything that is not a directory counts, device files included; symbolic links are followed.
  return ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& Dir) {
  struct stat st {};
  return !Dir.empty() && ::stat(Dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates missing parents first by calling itself on the part before the last slash. "/a/b" leads
// to "/a", where the slash at position 0 ends the recursion.
bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::string d = Dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  if (DirectoryExists(d)) return true;
  size_t slash = d.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceDirectories(d.substr(0, slash))) return false;
  // Another process may create the directory between the check and mkdir, so EEXIST is a success
  // when a directory is there.
  return ::mkdir(d.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(d));
}

bool DeleteFile(const std::string& FileName) { return ::unlink(FileName.c_str()) == 0; }

std::string ExtractFilePath(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  // Keeps the final slash, so path and file name joined again give the original.
  return p == std::string::npos ? std::string() : FileName.substr(0, p + 1);
}

std::string ExtractFileName(const std::string& FileName) {
  size_t p = FileName.rfind('/');
  return p == std::string::npos ? FileName : FileName.substr(p + 1);
}

std::string ExtractFileExt(const std::string& FileName) {
  // Only the last component is searched, so the dot in "dir.d/file" is not taken for an extension.
  // The result includes the dot.
  std::string name = ExtractFileName(FileName);
  size_t p = name.rfind('.');
  return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Ext) {
  std::string ext = ExtractFileExt(FileName);
  // Ext has to bring its own dot: "a/b.txt" with ".bak" gives "a/b.bak". A name without an
  // extension gets Ext appended.
  return FileName.substr(0, FileName.size() - ext.size()) + Ext;
}

std::string IncludeTrailingPathDelimiter(const std::string& Dir) {
  return (!Dir.empty() && Dir.back() == '/') ? Dir : Dir + "/";
}

std::string PathDelim() { return "/"; }

std::string ApplicationPath() {
  char buf[4096];
  // readlink does not terminate the text, so one byte is kept free for the zero added below.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = '\0';
  return ExtractFilePath(buf);
}

// Splits at blanks and tabs outside double quotes, and drops the quotes: a "b c" "" gives three
// arguments, the last one empty.
std::vector<std::string> SplitCommandArgs(const std::string& Args) {
  std::vector<std::string> out;
  std::string cur;
  bool inQuotes = false, have = false;
  for (char c : Args) {
    if (c == '"') {
      inQuotes = !inQuotes;
      // Records that an argument has begun even if no character follows, which is how an empty
      // pair of quotes survives.
      have = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

namespace {

// Guards gChildren, which Spawn and ReapFinishedChildren may touch from different threads.
std::mutex gChildrenMutex;
std::vector<pid_t> gChildren;  // started without waiting; reaped later

void ReapFinishedChildren() {
  std::lock_guard<std::mutex> lock(gChildrenMutex);
  gChildren.erase(std::remove_if(gChildren.begin(), gChildren.end(),
                                 [](pid_t pid) {
                                   int status;
                                   // With WNOHANG, 0 means still running, so the entry stays; a
                                   // finished child or an error removes it. Asking for each pid
                                   // separately avoids taking the exit status of a child that
                                   // another call is waiting for.
                                   return ::waitpid(pid, &status, WNOHANG) != 0;
                                 }),
                  gChildren.end());
}

// Starts a program, found through PATH if need be, and either waits for it or notes its pid for
// later collection. ExitCode is set only after a wait.
bool Spawn(const std::string& Program, const std::vector<std::string>& Args, bool Wait,
           const std::string& WorkDir, int* ExitCode) {
  ReapFinishedChildren();
  std::vector<std::string> argvs;
  argvs.push_back(Program);
  argvs.insert(argvs.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  // The pointers refer into argvs, so that vector must be complete before this loop and stay
  // unchanged until the spawn.
  for (auto& a : argvs) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Changes the directory in the child only; this process keeps its own.
  if (!WorkDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, WorkDir.c_str());
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, Program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  if (!Wait) {
    std::lock_guard<std::mutex> lock(gChildrenMutex);
    gChildren.push_back(pid);
    return true;
  }
  int status = 0;
  // A signal may interrupt the wait, which then has to start again.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and reports -1.
  if (ExitCode) *ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // 127 from the child means the program itself could not be run.
  return true;
}

}  // namespace

bool RunCommand(const std::string& Program, const std::string& Args, bool Wait, int Show,
                int* ExitCode) {
  std::string program = Trim(Program);
  if (program.empty()) return false;
  // No shell is involved: the arguments are split here, so wildcards, pipes and variables reach
  // the program as plain text.
  std::vector<std::string> args = SplitCommandArgs(Trim(Args));
  // A program that is waited for starts in its own directory; otherwise the child inherits the
  // current one.
  std::string workDir = Wait ? ExtractFilePath(program) : std::string();
  return Spawn(program, args, Wait, workDir, ExitCode);
}

bool ShellOpen(const std::string& Target) {
  std::string t = Trim(Target);
  if (t.empty()) return false;
  // True means that the opener was started, not that the target could be opened.
  return Spawn("xdg-open", {t}, false, "", nullptr);
}

// Tries the library under the given name, then with ".dll" replaced by ".so". Pointer is null
// whenever the result is false.
bool LoadFunction(const std::string& Library, const std::string& Function, void*& Pointer) {
  Pointer = nullptr;
  std::vector<std::string> names{Library};
  if (EndsText(".dll", Library)) names.push_back(Library.substr(0, Library.size() - 4) + ".so");
  for (const auto& name : names) {
    void* h = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) continue;
    Pointer = ::dlsym(h, Function.c_str());
    // The library stays loaded, since closing it would invalidate the pointer.
    if (Pointer) return true;
  }
  return false;
}

// These stay null when the library or the function is absent, so callers must test them before a
// call.
TInp32 xInp32 = nullptr;
TOut32 xOut32 = nullptr;
TBlockInput xBlockInput = nullptr;

namespace {
// Optional system functions, looked up once at start-up.
struct OptionalFunctions {
  // Runs during static initialisation. The three pointers above are constant-initialised before
  // that, so the values stored here are not overwritten.
  OptionalFunctions() {
    void* p = nullptr;
    if (LoadFunction("inpout32.dll", "Inp32", p)) xInp32 = reinterpret_cast<TInp32>(p);
    if (LoadFunction("inpout32.dll", "Out32", p)) xOut32 = reinterpret_cast<TOut32>(p);
    if (LoadFunction("USER32.DLL", "BlockInput", p)) xBlockInput = reinterpret_cast<TBlockInput>(p);
  }
} gOptionalFunctions;
}  // namespace

}  // namespace tolm
