// The Z-reduction record and its text.
#include <gtest/gtest.h>

#include "ecf/TolmECFDadosRZ.h"
#include "utils/TolmDateTime.h"

namespace tolm {
namespace {

void AddAliquota(TTolmECFAliquotas& Lista, const char* Indice, double Aliquota, char Tipo,
                 double Total) {
  auto A = std::make_unique<TTolmECFAliquota>();
  A->SetIndice(Indice);
  A->SetAliquota(Aliquota);
  A->SetTipo(Tipo);
  A->SetTotal(Total);
  Lista.Add(std::move(A));
}

TEST(TolmECFDadosRZ, TextoComTodasAsSecoes) {
  TTolmECFDadosRZ D;
  D.SetDataDoMovimento(EncodeDate(2026, 12, 14));
  D.SetNumeroDeSerie("BE0123456789");
  D.SetNumeroDoECF("001");
  D.SetNumeroDaLoja("002");
  D.SetNumeroCOOInicial("001230");
  D.SetCOO(1234);
  D.SetCRZ(57);
  D.SetCRO(2);
  D.SetValorVendaBruta(280.5);
  D.SetValorGrandeTotal(123456.78);
  D.SetDescontoICMS(1.25);
  D.SetCancelamentoICMS(10);
  D.SetAcrescimoICMS(0.1);
  D.SetDescontoISSQN(0);
  D.SetTotalOperacaoNaoFiscal(30);
  AddAliquota(D.ICMS(), "01", 18, 'T', 150.5);
  AddAliquota(D.ICMS(), "03", 7, 'T', 30);
  AddAliquota(D.ISSQN(), "02", 5, 'S', 20);
  D.SetSubstituicaoTributariaICMS(3.5);
  auto& CNF = D.TotalizadoresNaoFiscais().New();
  CNF.SetIndice("1");
  CNF.SetDescricao("SANGRIA");
  CNF.SetTotal(10);
  auto& CNF2 = D.TotalizadoresNaoFiscais().New();
  CNF2.SetIndice("123");
  CNF2.SetDescricao("SUPRIMENTO");
  CNF2.SetTotal(20);

  const char* Esperado =
      "[ECF]\r\n"
      "DataMovimento = 14/12/26\r\n"
      "NumSerie = BE0123456789\r\n"
      "NumECF = 001\r\n"
      "NumLoja = 002\r\n"
      "NumCOOInicial = 001230\r\n"
      "NumCOO = 001234\r\n"
      "NumCRZ = 000057\r\n"
      "NumCRO = 000002\r\n"
      "\r\n"
      "[Totalizadores]\r\n"
      "VendaBruta = 280,5\r\n"
      "GrandeTotal = 123456,78\r\n"
      "TotalDescontos = 1,25\r\n"
      "TotalCancelamentos = 10\r\n"
      "TotalAcrescimos = 0,1\r\n"
      "TotalDescontosISSQN = 0\r\n"
      "TotalCancelamentosISSQN = 0\r\n"
      "TotalAcrescimosISSQN = 0\r\n"
      "TotalNaoFiscal = 30\r\n"
      "\r\n"
      "[Aliquotas]\r\n"
      "01T1800 = 150,5\r\n"
      "02T0700 = 30\r\n"
      "01S0500 = 20\r\n"
      "\r\n"
      "[OutrasICMS]\r\n"
      "TotalSubstituicaoTributaria = 3,5\r\n"
      "TotalNaoTributado = 0\r\n"
      "TotalIsencao = 0\r\n"
      "TotalSubstituicaoTributariaISSQN = 0\r\n"
      "TotalNaoTributadoISSQN = 0\r\n"
      "TotalIsencaoISSQN = 0\r\n"
      "\r\n"
      "[NaoFiscais]\r\n"
      "1 _SANGRIA = 10\r\n"
      "12_SUPRIMENTO = 20\r\n";
  EXPECT_EQ(DadosRZToText(D), Esperado);
}

TEST(TolmECFDadosRZ, TaxaComMeioPontoPercentualVaiAoParMaisProximo) {
  // 0.125 % x 100 = 12.5: halves go to the even neighbour (12);
  // 0.135 % x 100 = 13.5 goes to 14.
  TTolmECFDadosRZ D;
  AddAliquota(D.ICMS(), "01", 0.125, 'T', 1);
  AddAliquota(D.ICMS(), "02", 0.135, 'T', 2);
  const AnsiString T = DadosRZToText(D);
  EXPECT_NE(T.find("01T0012 = 1\r\n"), AnsiString::npos) << T;
  EXPECT_NE(T.find("02T0014 = 2\r\n"), AnsiString::npos) << T;
}

TEST(TolmECFDadosRZ, ClearZeraTudoEEsvaziaAsListas) {
  TTolmECFDadosRZ D;
  D.SetCOO(5);
  D.SetTotalTroco(1.5);
  D.SetNumeroDeSerie("X");
  D.SetDataDaImpressora(46000);
  AddAliquota(D.ICMS(), "01", 18, 'T', 1);
  D.MeiosDePagamento().New();
  D.RelatorioGerencial().New();
  D.Clear();
  EXPECT_EQ(D.COO(), 0);
  EXPECT_EQ(D.TotalTroco(), 0);
  EXPECT_EQ(D.NumeroDeSerie(), "");
  EXPECT_EQ(D.DataDaImpressora(), 0);
  EXPECT_EQ(D.ICMS().Count(), 0);
  EXPECT_EQ(D.MeiosDePagamento().Count(), 0);
  EXPECT_EQ(D.RelatorioGerencial().Count(), 0);
}

}  // namespace
}  // namespace tolm
