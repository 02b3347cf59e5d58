/*
 * Checks the text, number, date and byte helpers against exact results, with the weight on edge
 * cases such as cutting, ties and malformed input. Number and date conversions read the shared
 * FormatSettings, so expectations like "1,5" or a day-first date need the settings that the test
 * entry point installs before the tests run. A test that changes the separators does so in a block
 * with a TFormatSettingsGuard, and the clock test ends by removing its replacement for Now, so
 * that later tests find the usual state.
 */
#include "utils/TolmUtil.h"

#include <gtest/gtest.h>

#include <cmath>

#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"

using namespace tolm;

TEST(Layout, PadFamily) {
  EXPECT_EQ(PadRight("ABC", 5, '*'), "ABC**");
  EXPECT_EQ(PadRight("ABCDEF", 3), "ABC");
  EXPECT_EQ(PadLeft("ABCDEF", 4, '0'), "ABCD");  // cutting keeps the left part
  EXPECT_EQ(PadLeft("12", 5, '0'), "00012");
  // Five fill characters are needed, 2 on the left and 3 on the right: the odd one goes to the
  // right.
  EXPECT_EQ(PadCenter("AB", 7, '-'), "--AB---");
  EXPECT_EQ(PadCenter("ABCDEFGHI", 4, '-'), "ABCD");
  EXPECT_EQ(PadRight("x", 0), "");
  // A zero or negative width gives an empty text, not an error.
  EXPECT_EQ(PadLeft("x", -3), "");
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Spaces(-1), "");
  EXPECT_EQ(TextToZeroPadded("  42 ", 4), "0042");
  // The sign counts as an ordinary character, so the zeros land in front of it.
  EXPECT_EQ(IntToZeroPadded(-5, 4), "00-5");
  // A number that is too long loses its last digits, because cutting keeps the left part here too.
  EXPECT_EQ(IntToZeroPadded(123456, 3), "123");
}

TEST(Layout, PadSpreadPushesToTheMargin) {
  EXPECT_EQ(PadSpread("Total|12,50", 20, "|", ' '), "Total" + std::string(10, ' ') + "12,50");
  // Three letters in 20 columns leave 17 blanks for two gaps: 8 in the first and 9 in the last,
  // which takes the remainder.
  EXPECT_EQ(PadSpread("A|B|C", 20, "|", ' '), "A" + std::string(8, ' ') + "B" + std::string(9, ' ') + "C");
  EXPECT_EQ(PadSpread("A|B|C", 20, "|", ' ').size(), 20u);
  // No separator: filled on the right.
  EXPECT_EQ(PadSpread("ABC", 6, "|", '.'), "ABC...");
  // Separator equal to the fill character.
  EXPECT_EQ(PadSpread("A B", 7, " ", ' '), "A     B");
  // Longer than the width: cut first.
  EXPECT_EQ(PadSpread("ABCDEFGH|XY", 8, "|", ' '), "ABCDEFGH");
}

// After the width come the maximum number of lines, 0 meaning no limit, and whether lines are
// filled with blanks up to the width. The result ends with LF even for an empty text, which is not
// filled.
TEST(Layout, QuebraLinhas) {
  EXPECT_EQ(QuebraLinhas("", 10), "\n");
  EXPECT_EQ(QuebraLinhas("", 10, 3, true), "\n");
  EXPECT_EQ(QuebraLinhas("AB\r\nCD", 10), "AB\nCD\n");
  EXPECT_EQ(QuebraLinhas("AB\r\nCD", 10, 1), "AB\n");
  EXPECT_EQ(QuebraLinhas("ABCDEFGHIJKLM\nXY", 10), "ABCDEFGHIJ\nKLM\nXY\n");
  EXPECT_EQ(QuebraLinhas("AB\nCD", 4, 0, true), "AB  \nCD  \n");
  // A line exactly as wide as the columns: its LF is consumed, no empty line.
  EXPECT_EQ(QuebraLinhas("ABCD\nEF", 4), "ABCD\nEF\n");
  // A lone CR stays in the text.
  EXPECT_EQ(QuebraLinhas("A\rB", 10), "A\rB\n");
  // Empty lines in the middle survive.
  EXPECT_EQ(QuebraLinhas("A\n\nB", 10), "A\n\nB\n");
  // A width of 0 must not hang.
  EXPECT_EQ(QuebraLinhas("AB", 0), "A\nB\n");
}

TEST(Search, CountPosRemove) {
  // Overlapping matches count: "aa" is found at positions 1 and 2.
  EXPECT_EQ(CountStr("aaa", "aa"), 2);
  EXPECT_EQ(CountStr("abc", ""), 0);
  // Finds the N-th match, overlaps included, with positions counted from 1. "aa" occurs in "aaaa"
  // at 1, 2 and 3, so asking for the fourth gives 0, while N = 0 below acts like 1.
  EXPECT_EQ(PosN("aa", "aaaa", 2), 2);
  EXPECT_EQ(PosN("aa", "aaaa", 3), 3);
  EXPECT_EQ(PosN("aa", "aaaa", 4), 0);
  EXPECT_EQ(PosN("b", "abcb", 0), 2);
  EXPECT_EQ(PosLast("b", "abcb"), 4);
  EXPECT_EQ(PosLast("z", "abcb"), 0);
  EXPECT_EQ(RemoveString("aa", "aaab"), "ab");
  // The longer tags win although "<" comes first in the list. Removing "<" first would leave
  // "b>x/b>y".
  EXPECT_EQ(RemoveStrings("<b>x</b><y", {"<", "<b>", "</b>"}), "xy");
  // The search goes on from where the removal was, not before it.
  EXPECT_EQ(RemoveStrings("x<<b>b>>y", {"<b>"}), "x<b>>y");
}

TEST(Cleaning, AccentsAndControlBytes) {
  EXPECT_EQ(RemoveAccents("A\xE7\xE3o"), "Acao");  // "Ação" in Windows-1252
  EXPECT_EQ(RemoveAccents("\xBD"), " ");          // ½
  // Tab and NUL become blanks while backspace, CR and LF stay. The literal is split after \x08
  // because the c would be read as one more hexadecimal digit.
  EXPECT_EQ(RemoveAccents(std::string("a\tb\x08" "c\r\n\0d", 9)), "a b\x08" "c\r\n d");
  EXPECT_EQ(RemoveAccentChar('\xC5'), '\xC5');  // Å is not mapped
  // The whole-text function turns an unmapped high byte into a blank, where the single-character
  // one above returns it unchanged.
  EXPECT_EQ(RemoveAccents("\xC5\xFF"), "  ");
  EXPECT_EQ(OnlyDigits("a1-2.3"), "123");
  EXPECT_TRUE(IsAllLetters(""));
  EXPECT_FALSE(IsAllLetters("ab1"));
  EXPECT_FALSE(IsLetter('\xE9'));
}

TEST(Numbers, TextToFloatAcceptsBothPoints) {
  for (char sep : {',', '.'}) {
    TFormatSettingsGuard guard;
    FormatSettings().DecimalSeparator = sep;
    EXPECT_DOUBLE_EQ(TextToFloat("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(TextToFloat(" 1.5 "), 1.5);
    EXPECT_DOUBLE_EQ(TextToFloat("-0,25"), -0.25);
    EXPECT_DOUBLE_EQ(TextToFloat("1E3"), 1000);
  }
  // A text with both separators is refused, so thousands separators are not accepted on input.
  // "inf", "nan" and "0x10" are forms that the C library's strtod would take.
  for (const char* bad : {"1.234,5", "", "abc", "1,2,3", "inf", "nan", "0x10", "1 2", "-", ","}) {
    EXPECT_THROW(TextToFloat(bad), Exception) << bad;
    EXPECT_EQ(TextToFloatDef(bad, -7), -7) << bad;
  }
  try {
    TextToFloat("12a");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("12a"), std::string::npos);
  }
}

TEST(Numbers, RoundingTiesToEven) {
  struct Case {
    double v;
    int dec;
    double want;
  } cases[] = {
      {2.345, 2, 2.34},  {2.355, 2, 2.36},  {2.3451, 2, 2.35}, {0.125, 2, 0.12},
      {0.135, 2, 0.14},  {-2.345, 2, -2.34}, {1.005, 2, 1.0},  {2.5, 0, 2},
      {3.5, 0, 4},       {-2.5, 0, -2},      {1.23456, 3, 1.235}, {10.0, 2, 10.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundTo(c.v, c.dec), c.want) << c.v << " @" << c.dec;
  EXPECT_EQ(Round(2.5), 2);
  EXPECT_EQ(Round(234.50000000000003), 234);  // 2.345 * 100: still the tie
  EXPECT_EQ(Round(-0.5), 0);
  EXPECT_EQ(Round(7.6), 8);
  EXPECT_DOUBLE_EQ(RoundHalfUp(2.345, 2), 2.35);
  // Half up means away from zero, so a negative tie grows in magnitude.
  EXPECT_DOUBLE_EQ(RoundHalfUp(-2.345, 2), -2.35);
}

TEST(Numbers, TruncRoundedBitsAndBinaryText) {
  // So close to 3 that the difference counts as binary noise, whereas 2.99 below is really cut to
  // 2.
  EXPECT_EQ(TruncRounded(2.9999999999), 3);
  EXPECT_EQ(TruncRounded(2.99), 2);
  EXPECT_EQ(TruncRounded(-1.5), -1);
  EXPECT_EQ(TruncRounded(7.0 * 100 / 100), 7);
  // Bits count from 0: 5 is 101 in binary, so bit 2 is set and bit 1 is not.
  EXPECT_TRUE(TestBit(5, 2));
  EXPECT_FALSE(TestBit(5, 1));
  EXPECT_TRUE(TestBit(0x80000000LL, 31));
  EXPECT_FALSE(TestBit(5, 40));
  EXPECT_EQ(IntToBinText(5, 4), "0101");
  EXPECT_EQ(IntToBinText(0x1F, 3), "111");
  // A negative number gives all zeros, not its two's complement digits.
  EXPECT_EQ(IntToBinText(-3, 4), "0000");
}

TEST(Numbers, FloatToStrAndFormatFloat) {
  EXPECT_EQ(FloatToStr(1.5), "1,5");
  EXPECT_EQ(FloatToStr(18), "18");
  EXPECT_EQ(FloatToStr(0.01), "0,01");
  EXPECT_EQ(FloatToStr(-3.25), "-3,25");
  // The sum is stored as 0.30000000000000004; the text carries fewer digits than that, so the
  // noise disappears.
  EXPECT_EQ(FloatToStr(0.1 + 0.2), "0,3");
  EXPECT_EQ(FloatToStr(1e20), "1E20");
  // In the picture the comma asks for grouping and the point marks the decimals, whatever the
  // settings are. The output uses the separators of the settings, hence 1.234,50.
  EXPECT_EQ(FormatFloat("###,##0.00", 1234.5), "1.234,50");
  EXPECT_EQ(FormatFloat("###,##0.00", 0.5), "0,50");
  EXPECT_EQ(FormatFloat("###,##0.00", 1234567.891), "1.234.567,89");
  EXPECT_EQ(FormatFloat("###,##0.00", -7), "-7,00");
  EXPECT_EQ(FormatFloat("00.00", 5.5), "05,50");
  EXPECT_EQ(FormatFloat("#######0", 2), "2");
  EXPECT_EQ(FormatFloat("###0.000", 2.5), "2,500");
  EXPECT_EQ(FormatFloat("0.##", 2.5), "2,5");
  EXPECT_EQ(FormatFloat("0.00", 2.345), "2,35");  // printed amounts round half up
  EXPECT_EQ(FormatFloat("R$ 0.00", 3), "R$ 3,00");
  // The section after the semicolon is for negative values and takes the place of the minus sign.
  EXPECT_EQ(FormatFloat("0.00;(0.00)", -3), "(3,00)");
}

TEST(Numbers, IntegerParsing) {
  EXPECT_EQ(StrToIntDef(" 12 ", 0), 12);
  EXPECT_EQ(StrToIntDef("+7", 0), 7);
  EXPECT_EQ(StrToIntDef("-7", 0), -7);
  EXPECT_EQ(StrToIntDef("1.5", -1), -1);
  // Does not fit in 32 bits, so the default comes back instead of a wrapped value; the 64-bit
  // version below reads it.
  EXPECT_EQ(StrToIntDef("99999999999", -1), -1);
  EXPECT_EQ(StrToInt64Def("99999999999", -1), 99999999999);
  EXPECT_THROW(StrToInt("x"), Exception);
}

TEST(Dates, TextToDateTime) {
  EXPECT_DOUBLE_EQ(TextToDateTime("31/12/2009"), EncodeDate(2009, 12, 31));
  EXPECT_DOUBLE_EQ(TextToDateTime(" 31/12/2009 23:59:58 "), EncodeDateTime(2009, 12, 31, 23, 59, 58));
  EXPECT_DOUBLE_EQ(TextToDateTime("12/31/09", "mm/dd/yy"), EncodeDate(2009, 12, 31));
  EXPECT_DOUBLE_EQ(TextToDateTime("2009/12/31", "yyyy/mm/dd"), EncodeDate(2009, 12, 31));
  // The one-call format does not stick.
  EXPECT_EQ(FormatSettings().ShortDateFormat, "dd/mm/yyyy");
  // A time alone is a fraction of a day, with no date added.
  EXPECT_DOUBLE_EQ(TextToDateTime("10:30"), EncodeTime(10, 30, 0));
  {
    TFormatSettingsGuard guard;
    FormatSettings().DateSeparator = '-';
    FormatSettings().TimeSeparator = '.';
    // "/" and ":" are still accepted, as the system's separators.
    EXPECT_DOUBLE_EQ(TextToDateTime("01/02/2010 10:11:12"), EncodeDateTime(2010, 2, 1, 10, 11, 12));
    EXPECT_DOUBLE_EQ(TextToDateTime("01-02-2010"), EncodeDate(2010, 2, 1));
  }
  // One bad part refuses the whole text: 25:00 is not dropped to keep the valid date before it.
  // The message must quote the input exactly as given.
  for (const char* bad : {"", "31/13/2009", "abc", "31/12/2009 25:00", "30/02/2010", "1/2/3/4"}) {
    try {
      TextToDateTime(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + bad + "'"), std::string::npos);
    }
  }
}

TEST(Dates, CompactForms) {
  EXPECT_DOUBLE_EQ(CompactTextToDateTime("20091231235958"), EncodeDateTime(2009, 12, 31, 23, 59, 58));
  EXPECT_DOUBLE_EQ(CompactTextToDateTime(" 20091231 "), EncodeDate(2009, 12, 31));
  // Bad input gives 0 here, where TextToDateTime throws.
  EXPECT_EQ(CompactTextToDateTime("20091331"), 0);
  EXPECT_EQ(CompactTextToDateTime(""), 0);
  EXPECT_EQ(CompactTextToDateTime(std::string("\0\xFF\x80zzzzzzzzzzzz", 15)), 0);
  // The date must be valid, but an unreadable time part counts as 0: hour xx becomes 0, minute 30
  // is kept and the absent seconds are 0.
  EXPECT_DOUBLE_EQ(CompactTextToDateTime("20091231xx30"), EncodeDateTime(2009, 12, 31, 0, 30, 0));
  TDateTime dt = EncodeDateTime(2009, 12, 31, 23, 59, 58);
  EXPECT_EQ(DateToCompactText(dt), "20091231");
  EXPECT_EQ(DateTimeToCompactText(dt), "20091231235958");
}

TEST(Dates, FormatDateTimePictures) {
  TDateTime dt = EncodeDateTime(2009, 3, 7, 8, 5, 9, 42);
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", dt), "07/03/2009 08:05:09");
  EXPECT_EQ(FormatDateTime("ddmmyy", dt), "070309");
  EXPECT_EQ(FormatDateTime("hh:mm", dt), "08:05");  // m after h is the minute
  EXPECT_EQ(FormatDateTime("d/m/yy zzz", dt), "7/3/09 042");
  EXPECT_EQ(FormatDateTime("'dia' dd", dt), "dia 07");
  // Days count from Sunday = 1.
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 15)), 3);  // a Tuesday
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
  int y, m, d;
  // A value that is no usable date decodes to the year of day zero, 30/12/1899.
  DecodeDate(NAN, y, m, d);
  EXPECT_EQ(y, 1899);
  DecodeDate(1e300, y, m, d);
  EXPECT_EQ(y, 1899);
  EXPECT_THROW(EncodeDate(2010, 2, 30), Exception);
}

TEST(Dates, ClockCanBePinned) {
  SetNowFunction([] { return EncodeDateTime(2020, 5, 6, 7, 8, 9); });
  EXPECT_EQ(FormatDateTime("yyyymmddhhnnss", Now()), "20200506070809");
  EXPECT_DOUBLE_EQ(Date(), EncodeDate(2020, 5, 6));
  // Two-digit years fall within 50 years of the current one.
  EXPECT_DOUBLE_EQ(TextToDateTime("01/01/69"), EncodeDate(2069, 1, 1));
  EXPECT_DOUBLE_EQ(TextToDateTime("01/01/71"), EncodeDate(1971, 1, 1));
  // Brings the real clock back; otherwise later tests would run in 2020. The checks above are not
  // fatal, so a failed one still reaches this line.
  SetNowFunction(nullptr);
  EXPECT_GT(Now(), EncodeDate(2020, 5, 7));
}

TEST(ByteNotations, RoundTrips) {
  EXPECT_EQ(BytesToHex(std::string("\x00\xAB\x7F", 3)), "00AB7F");
  EXPECT_EQ(HexToBytes(" 41 "), "A");
  EXPECT_EQ(HexToBytes("414"), "A");       // a single digit left is ignored
  EXPECT_EQ(HexToBytes("ZZ41"), " A");     // a bad pair gives a blank
  EXPECT_EQ(HexToBytes("00ff"), std::string("\x00\xFF", 2));
  EXPECT_EQ(BcdToDigits("\x12\x05"), "1205");
  EXPECT_EQ(BcdToDigits("\xAB"), "10;");   // high nibble 10 -> "10", low 11 -> ';'
  EXPECT_EQ(BcdToDigits(std::string("\x00", 1)), "00");
  EXPECT_EQ(BytesToCharCodes("AB"), "#65,#66");
  EXPECT_EQ(BytesToCharCodes(""), "");
  EXPECT_EQ(CharCodesToBytes("#27,#64"), "\x1B@");
  EXPECT_EQ(CharCodesToBytes("ABC,#13,#10"), "ABC\r\n");
  EXPECT_EQ(CharCodesToBytes("#1B"), "#1B");
  // The first and last commas separate and the middle one is text, hence "A,B".
  EXPECT_EQ(CharCodesToBytes("#65,,,#66"), "A,B");
  EXPECT_EQ(CharCodesToBytes("#65,"), "A");
  // 300 does not fit in a byte, so it stays as text; leading zeros in a valid code are ignored.
  EXPECT_EQ(CharCodesToBytes("#300,#0065"), "#300A");
  EXPECT_EQ(CharCodesToBytes(BytesToCharCodes(std::string("\x00\xFF\x80", 3))), std::string("\x00\xFF\x80", 3));
  EXPECT_EQ(BytesToEscaped("\x02" "A\xE9"), "\\x02A\\xE9");
  EXPECT_EQ(EscapedToBytes("\\x02A\\xE9"), "\x02" "A\xE9");
  EXPECT_EQ(EscapedToBytes("A\\x0D\\x0a"), "A\r\n");
  EXPECT_EQ(EscapedToBytes("\\xZZ"), " ");
  EXPECT_EQ(EscapedToBytes("end\\x"), "end ");
  // \x5C decodes to a backslash, which then joins the following x41 into \x41 and is decoded
  // again, giving A.
  EXPECT_EQ(EscapedToBytes("\\x5Cx41"), "A");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(EscapedToBytes(BytesToEscaped(all)).size(), all.size());
}

TEST(Checksums, SumAndCrc) {
  // 3 x 255 = 765: the sum does not wrap at 256.
  EXPECT_EQ(ByteSum("\xFF\xFF\xFF"), 765);
  EXPECT_EQ(Crc16(""), 0);
  EXPECT_EQ(Crc16("123456789"), 0xBB3D);
  uint16_t crc = 0;
  for (char c : std::string("1234")) Crc16Step(static_cast<uint8_t>(c), crc);
  // Feeding the text in two parts, with the value carried over, must give the same result as the
  // whole text in one call.
  uint16_t rest = crc;
  for (char c : std::string("56789")) Crc16Step(static_cast<uint8_t>(c), rest);
  EXPECT_EQ(rest, 0xBB3D);
}

TEST(StringHelpers, CopyPosTrimCase) {
  EXPECT_EQ(Copy("ABCDEF", 2, 3), "BCD");
  // Positions count from 1, and a start of 0 is treated as 1.
  EXPECT_EQ(Copy("ABCDEF", 0, 2), "AB");
  EXPECT_EQ(Copy("ABCDEF", 7, 2), "");
  EXPECT_EQ(Copy("ABCDEF", 5), "EF");
  EXPECT_EQ(Copy("ABC", 2, -1), "");
  EXPECT_EQ(Pos("CD", "ABCDCD"), 3);
  EXPECT_EQ(Pos("CD", "ABCDCD", 4), 5);
  EXPECT_EQ(Pos("", "AB"), 0);
  EXPECT_EQ(Trim(std::string("\t a \0", 5)), "a");
  // Accented letters are 0x20 apart from their capitals, but 0xF7 is the division sign and must
  // stay; subtracting there would turn it into 0xD7, the multiplication sign.
  EXPECT_EQ(AnsiUpperCase("a\xE7\xE3o\xF7"), "A\xC7\xC3O\xF7");
  EXPECT_EQ(AnsiLowerCase("\xC7" "A"), "\xE7" "a");
  EXPECT_TRUE(SameText("Abc", "aBC"));
  EXPECT_EQ(StringReplace("a.b.c", ".", ","), "a,b,c");
  EXPECT_EQ(SplitCommandArgs("-a \"b c\"  d"), (std::vector<std::string>{"-a", "b c", "d"}));
  // An empty pair of quotes is still one argument, an empty one.
  EXPECT_EQ(SplitCommandArgs("\"\""), (std::vector<std::string>{""}));
}
