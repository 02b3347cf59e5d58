// Calendar arithmetic on TDateTime (days since 1899-12-30, time as fraction)
// and the FormatDateTime pictures used across the system:
//   d dd        day (1 or 2 digits)      m mm     month (minute after h)
//   ddd dddd    weekday name             mmm mmmm month name
//   yy yyyy     year                     h hh     hour (24 h)
//   n nn        minute                   s ss     second
//   z zzz       millisecond              /  :     the system's separators
//   "x" 'x'     literal text             other characters are copied
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "utils/TolmTypes.h"

namespace tolm {

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
// Raise tolm::Exception for an invalid date or time.
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec = 0);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec = 0);
bool IsValidDate(int Year, int Month, int Day);

// Decoding never fails: a value outside years 1..9999 (or not finite) decodes
// as 1899-12-30 00:00:00.
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec);

TDateTime DateOf(TDateTime Value);  // midnight of that day
TDateTime TimeOf(TDateTime Value);  // time of day only
int DayOfWeek(TDateTime Value);     // 1 = Sunday .. 7 = Saturday
int YearOf(TDateTime Value);
int DaysInMonth(int Year, int Month);

// The clock. Tests replace it to pin "now"; an empty function restores the
// system clock (local time).
TDateTime Now();
TDateTime Date();
TDateTime Time();
void SetNowFunction(std::function<TDateTime()> Fn);

std::string FormatDateTime(const std::string& Format, TDateTime Value);
// Short date ("c" part one) and long time of the settings object.
std::string DateToStr(TDateTime Value);
std::string TimeToStr(TDateTime Value);
std::string DateTimeToStr(TDateTime Value);

// Reads a date, a time, or a date and a time, in the order of the given short
// date format (d, m, y) with the system's separators; two-digit years fall in
// the 100 years around the current one. False when the text is not a date.
bool TryStrToDateTime(const std::string& Text, TDateTime& Result,
                      const std::string& ShortDateFormat);

}  // namespace tolm
