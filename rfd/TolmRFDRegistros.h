// Fixed-width records of the RFD file and of its work files.
//
// Every record is described once, as a table of fields (name, width, fill,
// format, and the text of a field that never changes), and written by one
// function, MontaRegistro. Widths count bytes: values are Windows-1252.
//
// Formats:
//   X  text, cut or filled on the right with the fill (blanks); control
//      bytes (CR, LF, ...) become blanks so that a record stays one line
//   N  number or digits, right-aligned, filled on the left with zeros;
//      longer values are cut on the right as the zero-fill routine does
//   V  money: the value x 100 taken to the nearest integer (halves to the
//      even neighbour), then as N
//
// A day's RFD file, one line each, CR LF after every line:
//   E00 software house and printer        297
//   E01 printer identification            166
//   E02 taxpayer                          272
//   E12 Z reduction (when there was one)  101
//   E13 one per totaliser of the Z         72
//   E14 coupon      "E14" + prefix(43) + e14 body (145)
//   E15 item        "E15" + prefix(43) + e15 body (221)
//   E16 other docs  "E16" + prefix(43) + e16 body  (44)
//   E21 payment     "E21" + prefix(43) + e21 body  (60)
//   EAD line (TolmEAD.h)
// prefix = serial(20) + MF(1) + model(20) + user(2).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <variant>

#include "utils/TolmTypes.h"

namespace tolm {

enum class TTolmRFDFormato : char { X = 'X', N = 'N', V = 'V' };

struct TTolmRFDCampo {
  const char* Nome;
  int Tamanho;
  char Preenchimento;
  TTolmRFDFormato Formato;
  // The field's constant text; such a field takes no value.
  const char* Fixo = nullptr;
};

using TTolmRFDLayout = std::span<const TTolmRFDCampo>;
using TTolmRFDValor = std::variant<AnsiString, int64_t, double>;

// Lays out the values (one per field that is not fixed, in table order);
// the result is exactly the sum of the widths. A value count that does not
// match the table is a programming error (std::logic_error).
AnsiString MontaRegistro(TTolmRFDLayout Layout, std::initializer_list<TTolmRFDValor> Valores);
int TamanhoRegistro(TTolmRFDLayout Layout);

// Money x 100 as an integer, halves to even.
int64_t ValorCentavos(double Valor);

namespace rfd {
// Work-file record bodies.
extern const TTolmRFDLayout E14Trabalho;
extern const TTolmRFDLayout E15Trabalho;
extern const TTolmRFDLayout E16Trabalho;
extern const TTolmRFDLayout E21Trabalho;
// RFD file records.
extern const TTolmRFDLayout Prefixo;
extern const TTolmRFDLayout E00;
extern const TTolmRFDLayout E01;
extern const TTolmRFDLayout E02;
extern const TTolmRFDLayout E12;
extern const TTolmRFDLayout E13;
}  // namespace rfd

}  // namespace tolm
