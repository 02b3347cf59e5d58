// The Z-reduction record and its text.
#include <gtest/gtest.h>

#include "ecf/TolmECFDadosRZ.h"
#include "utils/TolmDateTime.h"

namespace tolm {
namespace {

// Appends one rate to Lista, whose position gives the rate its sequence number. Aliquota is a
// percentage, so 18 is written as 1800 in the text; Tipo takes 'T' for ICMS or 'S' for ISS.
void AddAliquota(TTolmECFAliquotas& Lista, const char* Indice, double Aliquota, char Tipo,
                 double Total) {
  auto A = std::make_unique<TTolmECFAliquota>();
  A->SetIndice(Indice);
  A->SetAliquota(Aliquota);
  A->SetTipo(Tipo);
  A->SetTotal(Total);
  // Ownership passes to the list, so A is null after this call.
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
  // The number printed before the type is the position in the list, not the index. Index "03" is
  // the second ICMS rate and comes out as 02T0700; index "02" is the first of the separate ISSQN
  // list and comes out as 01S0500.
  AddAliquota(D.ICMS(), "01", 18, 'T', 150.5);
  AddAliquota(D.ICMS(), "03", 7, 'T', 30);
  AddAliquota(D.ISSQN(), "02", 5, 'S', 20);
  D.SetSubstituicaoTributariaICMS(3.5);
  // The index fills a field of exactly two characters in [NaoFiscais]: "1" is padded to "1 " and
  // the later "123" is cut to "12".
  auto& CNF = D.TotalizadoresNaoFiscais().New();
  CNF.SetIndice("1");
  CNF.SetDescricao("SANGRIA");
  CNF.SetTotal(10);
  auto& CNF2 = D.TotalizadoresNaoFiscais().New();
  CNF2.SetIndice("123");
  CNF2.SetDescricao("SUPRIMENTO");
  CNF2.SetTotal(20);

  // Comparing the whole text fixes the order of the sections, the CRLF line ends, the blank line
  // between sections and its absence at the end. Counters take six digits (57 gives 000057),
  // amounts use a decimal comma without trailing zeros, and amounts that were not set are still
  // written as 0.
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
  // This is the rate that tells the rounding rules apart: half-up would turn 12.5 into 13, while
  // 13.5 becomes 14 under both rules.
  AddAliquota(D.ICMS(), "01", 0.125, 'T', 1);
  AddAliquota(D.ICMS(), "02", 0.135, 'T', 2);
  const AnsiString T = DadosRZToText(D);
  EXPECT_NE(T.find("01T0012 = 1\r\n"), AnsiString::npos) << T;
  EXPECT_NE(T.find("02T0014 = 2\r\n"), AnsiString::npos) << T;
}

// One value of each kind (integer, amount, text, date) and three of the lists are filled first, so
// that a zero or empty result can only come from Clear.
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

// ---- Read from the printer through the component -------------------------------

#include "ecf/TolmECF.h"
#include "tests/ecf/TolmECFTeste.h"

namespace tolm {
namespace {

// Runs the component against the simulated printer. The base constructor swaps the model factories
// before E is built, so ecfMecaf already means the test driver when Prepara selects it.
class DadosRZDaImpressora : public test::ComFamiliaDeTeste {
 protected:
  void SetUp() override {
    // An ISS rate stands between two ICMS rates, so index and position differ once the rates are
    // split by type: index 03 becomes ICMS number 2.
    Sim.Responde("AL", "+01T18,00;02S5,00;03T7,00");
    // Totals are matched to rates by index, so 03=30 belongs to the 7,00 rate.
    Sim.Responde("TA", "+01=100;02=20;03=30");
    Sim.Responde("CN", "+01SANGRIA;02SUPRIMENTO");
    Sim.Responde("TC", "+01=10;02=20,5");
    Sim.Responde("FP", "+01DINHEIRO");
    Sim.Responde("RG", "+01GERAL;02TEF");
    Sim.Responde("COO", "+001234");
    // The printer must be answering before Ativar, which sends ID and fails unless TESTE comes
    // back.
    Sim.Liga(Peer);
    Prepara(E, Peer);
    E.Ativar();
  }
  // Matches a complete line, with the line break on both sides, so "VendaBruta = 100" does not
  // pass for a line holding 1000. The first line of a text has no break before it and is not
  // found.
  static bool Tem(const AnsiString& Texto, const AnsiString& Linha) {
    return Texto.find("\r\n" + Linha + "\r\n") != AnsiString::npos;
  }

  // Declared before Peer because the peer's callback keeps a pointer to it: members are destroyed
  // in reverse order, so Sim outlives the peer and the component.
  test::TTolmSimTeste Sim;
  TTolmPtyPeer Peer;
  TTolmECF E;
};

TEST_F(DadosRZDaImpressora, TextoCompletoComAsTaxasSeparadasPorTipo) {
  const AnsiString T = E.DadosReducaoZ();
  EXPECT_EQ(T.rfind("[ECF]\r\nDataMovimento = 14/12/26\r\nNumSerie = TS0000000001\r\n", 0), 0u)
      << T;
  EXPECT_TRUE(Tem(T, "NumCOO = 001234")) << T;
  // The printer answers 0057; the text is rebuilt from the number, hence six digits.
  EXPECT_TRUE(Tem(T, "NumCRZ = 000057")) << T;
  EXPECT_TRUE(Tem(T, "NumCRO = 000001")) << T;
  EXPECT_TRUE(Tem(T, "GrandeTotal = 1000")) << T;
  EXPECT_TRUE(Tem(T, "VendaBruta = 100")) << T;
  EXPECT_NE(T.find("[Aliquotas]\r\n01T1800 = 100\r\n02T0700 = 30\r\n01S0500 = 20\r\n\r\n"),
            AnsiString::npos)
      << T;
  // The sum of the TC answer: 10 + 20,5.
  EXPECT_TRUE(Tem(T, "TotalNaoFiscal = 30,5")) << T;
  EXPECT_NE(T.find("[NaoFiscais]\r\n01_SANGRIA = 10\r\n02_SUPRIMENTO = 20,5\r\n"), AnsiString::npos)
      << T;

  // Gives the record that the DadosReducaoZ call above filled, without reading again.
  const TTolmECFDadosRZ& D = E.DadosReducaoZClass();
  ASSERT_EQ(D.ICMS().Count(), 2);
  ASSERT_EQ(D.ISSQN().Count(), 1);
  EXPECT_EQ(D.ICMS()[1].Indice(), "03");
  EXPECT_EQ(D.ICMS()[1].Sequencia(), 2);
  EXPECT_EQ(D.ISSQN()[0].Sequencia(), 1);
  EXPECT_EQ(D.COO(), 1234);
  EXPECT_EQ(D.GNF(), 10);
  EXPECT_EQ(D.CRZ(), 57);
  EXPECT_EQ(D.RelatorioGerencial().Count(), 2);
  EXPECT_EQ(D.MeiosDePagamento().Count(), 1);
  EXPECT_EQ(D.NumeroDoECF(), "001");
  EXPECT_EQ(D.CFD() + D.GNFC() + D.CFC(), 0);
  EXPECT_EQ(D.VendaLiquida(), 0);
  // This comes from DH, which carries the time; the movement date in the text is a separate value,
  // answered by DM.
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", D.DataDaImpressora()), "14/12/2026 10:00");
}

TEST_F(DadosRZDaImpressora, UmValorIlegivelNaoImpedeOTexto) {
  // Two kinds of failure: "-" makes the driver throw, while "+ABC" is a valid answer on the wire
  // that is not a number. Both leave the counter at 0 and the reading goes on.
  Sim.Responde("GNF", "-contador indisponível");
  Sim.Responde("COO", "+ABC");
  const AnsiString T = E.DadosReducaoZ();
  EXPECT_EQ(E.DadosReducaoZClass().GNF(), 0);
  EXPECT_TRUE(Tem(T, "NumCOO = 000000")) << T;
  EXPECT_TRUE(Tem(T, "NumCRZ = 000057")) << T;
  // The last section is there, so the reading did not stop at the bad counters.
  EXPECT_NE(T.find("[NaoFiscais]"), AnsiString::npos);
}

// The second reading gets fewer rates and two errors, so anything left over from the first one
// would show: three rates, a grand total of 1000 or a non-fiscal total of 30,5.
TEST_F(DadosRZDaImpressora, SegundaLeituraRefazTudo) {
  E.DadosReducaoZ();
  Sim.Responde("AL", "+01T18,00");
  Sim.Responde("TA", "+01=5");
  Sim.Responde("GT", "-memória fiscal ocupada");
  Sim.Responde("TC", "-erro");
  const AnsiString T = E.DadosReducaoZ();
  const TTolmECFDadosRZ& D = E.DadosReducaoZClass();
  EXPECT_EQ(D.ICMS().Count(), 1);
  EXPECT_EQ(D.ISSQN().Count(), 0);
  EXPECT_EQ(D.ValorGrandeTotal(), 0);
  // A failing table step leaves its copy empty and its total at 0.
  EXPECT_EQ(D.TotalizadoresNaoFiscais().Count(), 0);
  EXPECT_EQ(D.TotalOperacaoNaoFiscal(), 0);
  EXPECT_TRUE(Tem(T, "GrandeTotal = 0")) << T;
  EXPECT_NE(T.find("[Aliquotas]\r\n01T1800 = 5\r\n\r\n"), AnsiString::npos) << T;
}

// Unlike the counters and totals, the printer's clock is required: its error reaches the caller.
// The record was emptied before that, so the 1234 and the rates of the first reading are gone.
TEST_F(DadosRZDaImpressora, SemARelogioDaImpressoraNaoHaTexto) {
  E.DadosReducaoZ();
  Sim.Responde("DH", "-relógio com defeito");
  EXPECT_THROW(E.DadosReducaoZ(), ETolmECFSemResposta);
  EXPECT_EQ(E.DadosReducaoZClass().COO(), 0);
  EXPECT_EQ(E.DadosReducaoZClass().ICMS().Count(), 0);
}

}  // namespace
}  // namespace tolm
