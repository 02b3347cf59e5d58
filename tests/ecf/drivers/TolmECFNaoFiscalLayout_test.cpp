// The pieces the emulated printer builds its documents from, without a
// printer: titles, header, footer, item lines and the reading's body.
#include <gtest/gtest.h>

#include "ecf/drivers/TolmECFNaoFiscal.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

// The command byte comes in front of the columns and takes none of them. "LEITURA X" has 9
// characters, so 15 blanks remain of the 24 and the odd one goes to the right: 7 before, 8 after.
TEST(NaoFiscalLayout, TitlesUseHalfTheWidthOnlyWithAnExpandedCommand) {
  auto l = TTolmECFNaoFiscalLayout::Padrao(48);
  EXPECT_EQ(l.ColunasTitulo(), 24);
  EXPECT_EQ(l.Expandido("LEITURA X"), "\x0E       LEITURA X        ");
  l.CmdImpExpandidoUmaLinha.clear();
  EXPECT_EQ(l.ColunasTitulo(), 48);
  // With no command to double the letters, the line has no byte in front and fills all 48 columns
  // itself.
  EXPECT_EQ(l.Expandido("TOTAL  R$|12,50", true).size(), 48u);
  // An odd width: a half goes to the even number (25 / 2 = 12.5 -> 12).
  l = TTolmECFNaoFiscalLayout::Padrao(25);
  EXPECT_EQ(l.ColunasTitulo(), 12);
  l = TTolmECFNaoFiscalLayout::Padrao(27);
  // 13.5 goes up to 14 while 12.5 went down to 12. Only the pair pins the rule: truncation would
  // give 12 and 13, rounding halves up 13 and 14.
  EXPECT_EQ(l.ColunasTitulo(), 14);
  // The end-of-expanded command closes the line.
  l.CmdImpFimExpandido = "\x14";
  EXPECT_EQ(l.Expandido("X").back(), '\x14');
}

TEST(NaoFiscalLayout, HeaderCentresTheLinesAndSpreadsDateAndCOO) {
  auto l = TTolmECFNaoFiscalLayout::Padrao(48);
  TStringList lista = {"corpo"};
  // The list already holds the body, and the five header lines must land in front of it, which is
  // why "corpo" is expected last.
  l.InsereCabecalho(lista, EncodeDateTime(2026, 12, 15, 10, 15, 2), false, 42);
  ASSERT_EQ(lista.Count(), 6);
  // The condensed command precedes the first line only and does not count towards its 48 columns.
  EXPECT_EQ(lista[0], "\x0F" + PadCenter("Nome da Empresa", 48));
  EXPECT_EQ(lista[1], PadCenter("Nome da Rua , 1234  -  Bairro", 48));
  EXPECT_EQ(lista[4], "15/12/2026 10:15:02" + std::string(19, ' ') + "COO:000042");
  EXPECT_EQ(lista[4].size(), 48u);
  EXPECT_EQ(lista[5], "corpo");
  TStringList verao;
  l.InsereCabecalho(verao, EncodeDateTime(2026, 12, 15, 10, 15, 2), true, 1);
  // The "V" of summer time takes its column from the gap, so the line keeps its width: 20 + 18 +
  // 10 = 48, against 19 + 19 + 10 above.
  EXPECT_EQ(verao.back(), "15/12/2026 10:15:02V" + std::string(18, ' ') + "COO:000001");
}

TEST(NaoFiscalLayout, FooterEndsWithTheNonFiscalMarker) {
  auto l = TTolmECFNaoFiscalLayout::Padrao(48);
  TStringList lista;
  // The serial number is passed with its trailing blank, yet the columns after it stay in place.
  // The final 2 is the number of empty lines that close the footer.
  l.AdicionaRodape(lista, "TOLM01NF151226101502 ", "001", "Maria",
                   EncodeDateTime(2026, 12, 15, 10, 15, 2), false, 2);
  const TStringList esperado = {
      std::string(48, '-'),
      "N.Serie TOLM01NF151226101502   Maq 001   v0.9.0a",
      "Oper. Maria                    15/12/26 10:15:02",
      "   ** N A O   E   C U P O M   F I S C A L **    ",
      std::string(48, '='),
      "",
      "",
  };
  EXPECT_EQ(lista, esperado);
}

TEST(NaoFiscalLayout, ItemLineFillsTheMask) {
  auto l = TTolmECFNaoFiscalLayout::Padrao(48);
  // Tax code 1 is "FF": centred in the seven positions of the A field.
  AnsiString linha = l.LinhaItem(1, "789", "ARROZ", "2", "KG", "1,25", PadCenter("FF", 7), 2.5);
  EXPECT_EQ(linha,
            "001 789           ARROZ                                      2 KGx1,25        FF"
            "           2,50");
  EXPECT_EQ(PadCenter("FF", 7), "  FF   ");
  // "T18,00%" fills all seven positions, so the blanks found around it belong to the mask. This
  // call also covers an empty unit and a two-digit item number.
  AnsiString t18 = l.LinhaItem(12, "1", "X", "1", "", "10,00", PadCenter("T18,00%", 7), 10);
  EXPECT_NE(t18.find(" T18,00% "), std::string::npos);
  EXPECT_EQ(t18.substr(0, 4), "012 ");
  // A long line is cut in pieces of the width.
  auto pedacos = l.Pedacos(linha);
  ASSERT_EQ(pedacos.size(), 2u);
  EXPECT_EQ(pedacos[0].size(), 48u);
  // The pieces joined again must give the line back: cutting neither drops nor pads characters.
  EXPECT_EQ(pedacos[0] + pedacos[1], linha);
}

TEST(NaoFiscalLayout, ReadingBodyListsCountersTotalsFormsAndTypes) {
  auto l = TTolmECFNaoFiscalLayout::Padrao(48);
  TTolmECFNaoFiscalMemoria m;
  // The five totals add up to 1016.5, the amount given to the payment form below, so both halves
  // of the report agree.
  for (auto [d, v] :
       {std::pair{"FF", 1.5}, {"NN", 2.0}, {"II", 3.0}, {"18", 1000.0}, {"5", 10.0}}) {
    TTolmECFNaoFiscalAliquota a;
    a.SetDescricao(d);
    a.SetTotalDia(v);
    m.Aliquotas.push_back(a);
  }
  // Positions count from zero here, after FF, NN and II. The ISS mark changes the printed prefix
  // from "T" to "S".
  m.Aliquotas[3].SetAliquota(18);
  m.Aliquotas[4].SetAliquota(5);
  m.Aliquotas[4].SetISS(true);
  TTolmECFNaoFiscalFormaPagamento f;
  f.SetIndice("01");
  f.SetDescricao("DINHEIRO");
  f.SetTotalDia(1016.5);
  m.FormasPagamento.push_back(f);
  m.ReducoesZ = 3;
  m.LeiturasX = 7;
  m.COOInicial = 10;
  m.COOFinal = 25;
  m.GrandeTotal = 123456.78;
  m.NumCER = 2;
  TStringList c;
  l.MontaCorpoRelatorio(c, m);
  // The fixed rates print as FF, II, NN although they are stored as FF, NN, II, and the others
  // show their zero-based position. The voucher list is empty, but its heading is still printed.
  const TStringList esperado = {
      std::string(48, '-'),
      "------------------ Contadores ------------------",
      "Reducoes Z:                                 0003",
      "Leitura  X:                               000007",
      "Cancelamentos de Cupom:                     0000",
      "COO do Primeiro Cupom:                      0010",
      "COO do Ultimo Cupom:                        0025",
      "---------------- Totalizadores -----------------",
      "Totalizador Geral:                    123.456,78",
      "Venda Bruta Diaria:                     1.016,50",
      "-----------Total Vendido por Aliquota-----------",
      "Substituicao Tributaria (FF)                1,50",
      "Isencao (II)                                3,00",
      "Nao Incidencia (NN)                         2,00",
      "03               T18,00%                1.000,00",
      "04                 S5,00%                  10,00",
      "T O T A L   R$                          1.016,50",
      "------------- Relatorio Gerencial --------------",
      "Relatorio Geral:                            0002",
      "--------------Formas de Pagamento---------------",
      "01  DINHEIRO                            1.016,50",
      "------------Comprovantes nao Fiscal-------------",
  };
  EXPECT_EQ(c, esperado);
}

}  // namespace
}  // namespace tolm
