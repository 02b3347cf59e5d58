// Basic types shared by the whole library.
#pragma once

#include <stdexcept>
#include <string>

namespace tolm {

// Bytes as they travel to and from a printer, the command log and the record
// files: Windows-1252 text. Native text (messages, settings, names) is UTF-8
// std::string; the two meet only at the driver boundary (TolmCharset.h).
using AnsiString = std::string;

// Days since 1899-12-30, the time of day as the fraction (TolmDateTime.h).
using TDateTime = double;

// The general exception class of the system: record and component checks,
// conversions and file errors. The fiscal kinds derive from it.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  const char* Message() const noexcept { return what(); }
};

}  // namespace tolm
