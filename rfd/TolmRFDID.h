// The brand and model table of fiscal printers ("rfdid.ini"): each printer
// reports a three-character code, brand in the first two characters and
// model in the third, and the RFD records name the printer by it.
#pragma once

#include "utils/TolmTypes.h"

namespace tolm {

// The whole file: "[Marcas]" with the 40 brands, then "[Modelos]" with the
// 176 models, one "code=name" per line, CR LF after every line.
AnsiString TextoArqRFDID();

}  // namespace tolm
