// The record tables and the one function that lays them out.
#include <gtest/gtest.h>

#include "rfd/TolmRFDRegistros.h"

namespace tolm::test {
namespace {

// The widths are pinned because these records are read by byte position: a field that grew by one
// byte would shift each field after it.
TEST(RFDRegistros, EveryRecordHasItsWidth) {
  struct Caso {
    const char* Nome;
    TTolmRFDLayout Layout;
    int Tamanho;
  } casos[] = {
      {"e14", rfd::E14Trabalho, 145}, {"e15", rfd::E15Trabalho, 221}, {"e16", rfd::E16Trabalho, 44},
      {"e21", rfd::E21Trabalho, 60},  {"prefixo", rfd::Prefixo, 43},  {"E00", rfd::E00, 297},
      {"E01", rfd::E01, 166},         {"E02", rfd::E02, 272},         {"E12", rfd::E12, 101},
      {"E13", rfd::E13, 72},
  };
  for (const auto& c : casos) EXPECT_EQ(TamanhoRegistro(c.Layout), c.Tamanho) << c.Nome;
}

// Text is trimmed before padding, so " 45 " gives 000045. A number too long for its field keeps
// its leading digits: 12345 in four digits is 1234. The E21 text is split after \xE9 because the d
// that follows is a hex digit and would join the escape.
TEST(RFDRegistros, FieldsAreCutFilledAndRounded) {
  // COO, GNF, GRG, CDC, CRZ, document, date-time.
  EXPECT_EQ(MontaRegistro(rfd::E16Trabalho,
                          {int64_t{123}, AnsiString(" 45 "), int64_t{0}, int64_t{12345}, int64_t{7},
                           AnsiString("R"), AnsiString("20090305102030XYZ")}),
            "000123000045000000123400000"
            "7R 20090305102030");
  // Money halves go to the even cent; the payment form is cut to 15.
  EXPECT_EQ(MontaRegistro(rfd::E21Trabalho, {int64_t{1}, int64_t{2}, int64_t{3},
                                             AnsiString("Cart\xE3o de cr\xE9"
                                                        "dito longo"),
                                             0.125}),
            "000001000002000003Cart\xE3o de cr\xE9"
            "di0000000000012N0000000000000");
  // 37.5 cents goes up to 38 and 234.5 goes down to 234, the even neighbour in both cases.
  EXPECT_EQ(ValorCentavos(0.375), 38);
  EXPECT_EQ(ValorCentavos(2.345), 234);
  EXPECT_EQ(ValorCentavos(150.5), 15050);
}

// Too few values, too many, and a number where text belongs all throw, so no record of the wrong
// shape is returned.
TEST(RFDRegistros, WrongValueCountIsAProgrammingError) {
  EXPECT_THROW(MontaRegistro(rfd::E13, {AnsiString("x")}), std::logic_error);
  EXPECT_THROW(
      MontaRegistro(rfd::E13, {AnsiString("p"), AnsiString("1"), AnsiString("F1"), 1.0, 2.0}),
      std::logic_error);
  EXPECT_THROW(MontaRegistro(rfd::E13, {AnsiString("p"), AnsiString("1"), 1.0, 1.0}),
               std::logic_error);
}

}  // namespace
}  // namespace tolm::test
