// The number, date and time formats of the running system, in one object.
// Initialised from the process locale on first use; tests pin it.
#pragma once

#include <string>

namespace tolm {

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  // Pictures in the FormatDateTime notation (d, m, y, h, n, s); the "/" and
  // ":" in them stand for the separators above.
  std::string ShortDateFormat = "dd/mm/yyyy";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string ShortTimeFormat = "hh:nn";
};

// The one settings object. The first call reads the locale (LC_ALL, LANG).
TFormatSettings& FormatSettings();

// Re-reads the settings from the environment's locale.
void LoadFormatSettingsFromLocale();

// The fixed settings the tests run with: Brazilian formats (decimal comma,
// dd/mm/yyyy, hh:nn:ss).
void UseTestFormatSettings();

// Puts the settings back as they were when the guard was made.
class TFormatSettingsGuard {
 public:
  TFormatSettingsGuard() : fsSaved(FormatSettings()) {}
  ~TFormatSettingsGuard() { FormatSettings() = fsSaved; }
  TFormatSettingsGuard(const TFormatSettingsGuard&) = delete;
  TFormatSettingsGuard& operator=(const TFormatSettingsGuard&) = delete;

 private:
  TFormatSettings fsSaved;
};

}  // namespace tolm
