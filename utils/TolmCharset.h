// The one conversion between native text (UTF-8) and printer bytes
// (Windows-1252). Drivers convert once, before any fixed-width layout, so
// widths count bytes.
#pragma once

#include <string>

#include "utils/TolmTypes.h"

namespace tolm {

// Characters that Windows-1252 lacks become their closest plain form or "?";
// bytes that are not valid UTF-8 are taken as already Windows-1252.
AnsiString Utf8ToAnsi(const std::string& Text);
// The five bytes that Windows-1252 leaves undefined map to U+0081.. as the
// Windows conversion does.
std::string AnsiToUtf8(const AnsiString& Bytes);
bool IsValidUtf8(const std::string& Text);

}  // namespace tolm
