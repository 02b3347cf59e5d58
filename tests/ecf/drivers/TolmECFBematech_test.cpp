// The Bematech driver through the component, against the simulated printer
// on a real pseudo-terminal: both generations, thermal or not, the documents,
// the readings, the tables and the faults.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "ecf/TolmECF.h"
#include "ecf/drivers/TolmECFBematech.h"
#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

// A printer on a pseudo-terminal and the component talking to it.
struct Bancada {
  // Order matters: the simulator gets its clock and tables, is joined to the terminal, and then
  // the component receives the slave port. Later tests rely on the entries added here, the payment
  // form 02 and the voucher Recebimento. The clock lambda holds this object's address, so a
  // Bancada must stay where it was built.
  explicit Bancada(const TSimBematechModelo& Modelo) : Sim(Modelo) {
    Sim.SetRelogio([this] { return Agora; });
    Sim.AdicionaFormaPagamento("Cartao");
    Sim.AdicionaComprovanteNaoFiscal("Recebimento");
    Sim.Conecta(Peer);
    ECF.SetModelo(ecfBematech);
    ECF.SetPorta(Peer.PortaEscrava());
    // The pause after each command is set to zero so that the many small commands of a test do not
    // add up to a long wait.
    ECF.SetIntervaloAposComando(0);
    ECF.SetReTentar(false);
    ECF.SetExibeMensagem(false);
  }
  // The cast depends on the model chosen in the constructor; with another driver behind the
  // component it would give null.
  TTolmECFBematech& Driver() { return *dynamic_cast<TTolmECFBematech*>(ECF.ECF()); }

  // Members are destroyed from the bottom up: the component goes first, then the simulator, then
  // the terminal that joins them. Agora stands above Sim so that the clock callback has a live
  // value as long as the simulator exists. Tests move time by changing it.
  TDateTime Agora = EncodeDateTime(2026, 1, 15, 10, 0, 0);
  TTolmPtyPeer Peer;
  TTolmSimBematech Sim;
  TTolmECF ECF;
};

// Turns an exception into its text so that a whole message can be compared in one line. A call
// that does not throw gives "(nada)", which differs from the messages expected here and so fails
// the test.
std::string Mensagem(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nada)";
}

// ---- Activation and identification ---------------------------------------------------

struct CasoGeracao {
  // One printer with what the component should find out about it by itself. Modelo is kept as a
  // pointer, so the model described must outlive the tests.
  const char* Nome;
  const TSimBematechModelo* Modelo;
  const char* Versao;
  bool MFD, Termica;
  const char* SubModelo;
  int Colunas;
};

class BematechGeracao : public ::testing::TestWithParam<CasoGeracao> {};

// Activation and the readings after it must be enough to learn version, generation, print head,
// submodel and width, with nothing configured beyond the driver and the port. After Desativar the
// state must no longer be the one read from the printer.
TEST_P(BematechGeracao, IdentifiesTheGeneration) {
  const CasoGeracao& c = GetParam();
  Bancada b(*c.Modelo);
  b.ECF.Ativar();
  EXPECT_TRUE(b.ECF.Ativo());
  EXPECT_EQ(b.ECF.NumVersao(), c.Versao);
  EXPECT_EQ(b.ECF.MFD(), c.MFD);
  EXPECT_EQ(b.ECF.Termica(), c.Termica);
  EXPECT_EQ(b.ECF.SubModeloECF(), c.SubModelo);
  EXPECT_EQ(b.ECF.Colunas(), c.Colunas);
  EXPECT_EQ(b.ECF.NumSerie(), Trim(c.Modelo->NumSerie));
  EXPECT_EQ(b.ECF.ModeloStr(), c.MFD ? "Bematech MFD" : "Bematech");
  EXPECT_EQ(b.ECF.RFDID(), "BE");
  EXPECT_EQ(b.ECF.Estado(), estLivre);
  // 6 is the ASCII ACK, kept from the last command that was exchanged.
  EXPECT_EQ(b.Driver().ACK(), 6);
  b.ECF.Desativar();
  EXPECT_EQ(b.ECF.Estado(), estNaoInicializada);
}

// The order of the rows matters: the document suite below picks 0, 2 and 3 by index. The first two
// have no MFD; the last two are thermal printers with it.
const CasoGeracao kGeracoes[] = {
    {"MP20FI", &SimBematechMP20FI, "0310", false, false, "", 48},
    {"MP6000FI", &SimBematechMP6000FI, "010100", false, false, "MP-6000 FI", 48},
    {"MP4000TH", &SimBematechMP4000TH, "010300", true, true, "MP-4000 TH FI", 48},
    {"MP7000TH", &SimBematechMP7000TH, "010200", true, true, "MP-7000 TH FI", 40},
};
// Nome becomes the end of the test's name, so it must be unique and hold just letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Modelos, BematechGeracao, ::testing::ValuesIn(kGeracoes),
                         [](const auto& i) { return std::string(i.param.Nome); });

TEST(BematechAtivar, RefusesWhatIsNoSerialPortAndAPrinterThatIsSilent) {
  TTolmECF ecf;
  ecf.SetModelo(ecfBematech);
  ecf.SetPorta("saida.txt");
  EXPECT_EQ(Mensagem([&] { ecf.Ativar(); }),
            "A impressora: Bematech requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)");
  EXPECT_FALSE(ecf.Ativo());

  Bancada b(SimBematechMP20FI);
  // The simulator ignores three commands, as many as one activation tries. The count is then used
  // up, so the second Ativar on the same component succeeds, which also shows that the failed one
  // left nothing behind to block it.
  b.Sim.Falhas().SemACK = 3;
  EXPECT_EQ(Mensagem([&] { b.ECF.Ativar(); }), "Impressora Bematech não responde (ACK = 0)");
  EXPECT_FALSE(b.ECF.Ativo());
  b.ECF.Ativar();  // the printer came back
  EXPECT_TRUE(b.ECF.Ativo());
}

// ---- Properties ----------------------------------------------------------------------------

TEST(BematechPropriedades, OlderGeneration) {
  // A printer without sales answers its counters as text with leading zeros, while totals are
  // numbers at 0. A value that this generation does not have comes back as empty text, not as an
  // exception.
  Bancada b(SimBematechMP20FI);
  b.ECF.Ativar();
  EXPECT_DOUBLE_EQ(b.ECF.DataHora(), b.Agora);
  EXPECT_DOUBLE_EQ(b.ECF.DataMovimento(), b.Agora);  // no movement yet: today
  EXPECT_EQ(b.ECF.NumCupom(), "000000");
  EXPECT_EQ(b.ECF.NumECF(), "0001");
  EXPECT_EQ(b.ECF.NumLoja(), "0001");
  EXPECT_EQ(b.ECF.NumCRO(), "0001");
  EXPECT_EQ(b.ECF.NumCRZ(), "0000");
  EXPECT_EQ(b.ECF.NumGNF(), "000000");
  EXPECT_EQ(b.ECF.NumCCF(), "");  // only with MFD
  EXPECT_EQ(b.ECF.CNPJ(), "01.234.567/0001-89");
  EXPECT_EQ(b.ECF.IE(), "123.456.789.11");
  EXPECT_EQ(b.ECF.IM(), "");
  EXPECT_EQ(b.ECF.UsuarioAtual(), "0001");
  EXPECT_NE(b.ECF.Cliche().find("MERCADO DO SIMULADOR"), std::string::npos);
  EXPECT_DOUBLE_EQ(b.ECF.GrandeTotal(), 0);
  EXPECT_DOUBLE_EQ(b.ECF.TotalTroco(), 0);
  EXPECT_FALSE(b.ECF.PoucoPapel());
  EXPECT_FALSE(b.ECF.Arredonda());
  EXPECT_TRUE(b.ECF.ChequePronto());
  // The slip sensor is asked at every reading, so the change shows at once, unlike the rounding
  // mode further down.
  b.Sim.SetChequePosicionado(false);
  EXPECT_FALSE(b.ECF.ChequePronto());

  EXPECT_FALSE(b.ECF.HorarioVerao());
  b.ECF.ECF()->MudaHorarioVerao(true);
  EXPECT_TRUE(b.ECF.HorarioVerao());
  b.ECF.ECF()->MudaHorarioVerao(true);  // already on: nothing sent
  EXPECT_TRUE(b.ECF.HorarioVerao());

  EXPECT_FALSE(b.ECF.GavetaAberta());
  b.ECF.ECF()->AbreGaveta();
  EXPECT_TRUE(b.ECF.GavetaAberta());

  b.ECF.ECF()->MudaArredondamento(true);
  EXPECT_FALSE(b.ECF.Arredonda());  // read once per activation
  b.ECF.Desativar();
  // Activating again drops the remembered value, and the change made above becomes visible.
  b.ECF.Ativar();
  EXPECT_TRUE(b.ECF.Arredonda());

  // The argument becomes a register number: 9 is packed decimal and gives four digits, while "x"
  // is no number and falls back to 0.
  EXPECT_EQ(b.ECF.ECF()->RetornaInfoECF("9"), "0000");
  EXPECT_EQ(b.ECF.ECF()->RetornaInfoECF("x"), "4708010100001  ");  // register 0, raw
}

TEST(BematechPropriedades, MFDGeneration) {
  Bancada b(SimBematechMP4000TH);
  b.ECF.Ativar();
  EXPECT_EQ(b.ECF.NumCCF(), "000000");
  EXPECT_EQ(b.ECF.NumCDC(), "0000");
  EXPECT_EQ(b.ECF.NumGRG(), "000000");
  // Compared after Trim, so blanks around the value are accepted. The CNPJ comes without
  // punctuation here, while the older printer above gives it with dots and dashes.
  EXPECT_EQ(Trim(b.ECF.CNPJ()), "01234567000189");
  EXPECT_EQ(Trim(b.ECF.IE()), "123456789110");
  EXPECT_EQ(Trim(b.ECF.IM()), "98765");
  EXPECT_EQ(b.ECF.NumCOOInicial(), "000001");
  b.ECF.ECF()->IdentificaPAF("TOLM PDV 1.0", "MD5 0123456789ABCDEF");
  // Each of the two texts fills its own 42 columns, 84 in all, and reading them back returns the
  // padding as well.
  EXPECT_EQ(b.Sim.PAF(), PadRight("TOLM PDV 1.0", 42) + PadRight("MD5 0123456789ABCDEF", 42));
  EXPECT_EQ(b.ECF.PAF(), b.Sim.PAF());
}

// ---- Documents ------------------------------------------------------------------------------

class BematechDocumentos : public ::testing::TestWithParam<CasoGeracao> {};

// The first item is 2 * 1,50 less 10 %, so 2,70; the second is 4,00 + 0,50 = 4,50; together 7,20.
// The coupon discount of 0,20 leaves 7,00, paid as 5,00 and 2,00. The calls follow the printer's
// order: open, sell, subtotal, pay, close.
TEST_P(BematechDocumentos, CouponWithDiscountSurchargeTwoPaymentsAndClose) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  std::string aliq = "18";
  // The argument is changed by the search: the rate "18" goes in and the printer's index "01"
  // comes out.
  ASSERT_NE(d.AchaICMSAliquota(aliq), nullptr);
  EXPECT_EQ(aliq, "01");

  d.AbreCupom();
  EXPECT_EQ(b.ECF.Estado(), estVenda);
  EXPECT_EQ(b.ECF.NumCupom(), "000001");
  d.VendeItem("789", "CAFE TORRADO", "18", 2, 1.5, 10, "UN", "%", "D");   // 3,00 - 0,30
  d.VendeItem("790", "ACUCAR", "FF", 1, 4, 0.5, "KG", "$", "A");          // 4,00 + 0,50
  EXPECT_DOUBLE_EQ(b.ECF.Subtotal(), 7.20);
  EXPECT_EQ(b.ECF.NumUltItem(), 2);
  d.SubtotalizaCupom(-0.20);
  EXPECT_EQ(b.ECF.Estado(), estPagamento);
  d.EfetuaPagamento("01", 5);
  d.EfetuaPagamento("02", 2);
  EXPECT_DOUBLE_EQ(b.ECF.TotalPago(), 7.0);
  d.FechaCupom("Obrigado");
  EXPECT_EQ(b.ECF.Estado(), estLivre);
  EXPECT_DOUBLE_EQ(b.ECF.TotalPago(), 0);
  EXPECT_EQ(b.Sim.CCF(), 1);
  EXPECT_EQ(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  // The grand total grows by the gross value, 3,00 + 4,50 = 7,50: surcharges are in it and
  // discounts are not taken off. Those appear apart, 0,30 of the item plus 0,20 of the coupon.
  EXPECT_DOUBLE_EQ(b.ECF.GrandeTotal(), 7.50);
  EXPECT_DOUBLE_EQ(b.ECF.TotalDescontos(), 0.50);
  EXPECT_DOUBLE_EQ(b.ECF.TotalAcrescimos(), 0.50);
  EXPECT_DOUBLE_EQ(b.ECF.TotalSubstituicaoTributaria(), 4.50);
  d.LerTotaisAliquota();
  // The item discount is already off this total, but the coupon discount of 0,20 is not spread
  // over the rates. LerTotaisAliquota runs first to bring the totals in.
  EXPECT_DOUBLE_EQ(b.ECF.Aliquotas()[0].Total(), 2.70);
  d.LerTotaisFormaPagamento();
  EXPECT_DOUBLE_EQ(b.ECF.FormasPagamento()[0].Total(), 5.0);
  EXPECT_DOUBLE_EQ(b.ECF.FormasPagamento()[1].Total(), 2.0);
  // Once there is a movement its date has no time of day, unlike the answer before the first sale.
  EXPECT_DOUBLE_EQ(b.ECF.DataMovimento(), DateOf(b.Agora));
}

TEST_P(BematechDocumentos, ItemAndCouponCancellation) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  d.AbreCupom();
  d.VendeItem("1", "PAO", "18", 1, 2, 0, "UN", "%", "D");
  d.VendeItem("2", "LEITE", "II", 1, 3, 0, "UN", "%", "D");
  d.CancelaItemVendido(1);
  EXPECT_DOUBLE_EQ(b.ECF.Subtotal(), 3.0);
  // The item is already gone, so the printer refuses the command and the driver raises; the coupon
  // stays open for the next step.
  EXPECT_THROW(d.CancelaItemVendido(1), ETolmECFSemResposta);
  // An older printer gets the placeholder item of 0,01 before every
  // cancellation of an open coupon (so that one with no item can go too).
  const bool antiga = !GetParam().Modelo->MFD;
  d.CancelaCupom();
  EXPECT_EQ(b.ECF.Estado(), estLivre);
  // The item cancelled alone and the rest of the coupon both count: 2,00 + 3,00 = 5,00, plus the
  // placeholder of 0,01 where there is one.
  EXPECT_DOUBLE_EQ(b.ECF.TotalCancelamentos(), antiga ? 5.01 : 5.0);

  d.AbreCupom();
  d.CancelaCupom();
  EXPECT_EQ(b.ECF.Estado(), estLivre);
  // Nothing was sold this time, so the older printer adds just another 0,01 and the MFD ones add
  // nothing.
  EXPECT_DOUBLE_EQ(b.ECF.TotalCancelamentos(), antiga ? 5.02 : 5.0);
}

TEST_P(BematechDocumentos, NonFiscalVoucher) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECFComprovanteNaoFiscal* cnf = b.ECF.AchaCNFDescricao("Recebimento");
  ASSERT_NE(cnf, nullptr);
  // The entries SA and SU stand before the one added by the bench, so the test finds its voucher
  // by description instead of relying on a fixed index.
  EXPECT_EQ(b.ECF.ComprovantesNaoFiscais()[0].Indice(), "SA");
  EXPECT_EQ(b.ECF.ComprovantesNaoFiscais()[1].Indice(), "SU");
  const int coo = b.Sim.COO();
  b.ECF.NaoFiscalCompleto(cnf->Indice(), 12.5, "01", "Obs");
  // Opening, paying and closing make a single document, so the COO moves by one.
  EXPECT_EQ(b.Sim.COO(), coo + 1);
  EXPECT_EQ(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  b.ECF.LerTotaisComprovanteNaoFiscal();
  // Looked up again after the totals are read, so the check does not depend on the earlier pointer
  // still being the entry in the list.
  cnf = b.ECF.AchaCNFDescricao("Recebimento");
  EXPECT_DOUBLE_EQ(cnf->Total(), 12.5);
  EXPECT_EQ(cnf->Contador(), 1);
  EXPECT_DOUBLE_EQ(b.ECF.TotalNaoFiscal(), 12.5);
}

TEST_P(BematechDocumentos, ManagementReportAndLinkedVoucher) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  d.AbreRelatorioGerencial(1);
  // The open report is expected as a state just from thermal MFD printers; the recovery test below
  // shows why the older one cannot be held to it.
  if (b.ECF.MFD() && b.ECF.Termica()) {
    EXPECT_EQ(b.ECF.Estado(), estRelatorio);
  }
  // One call carries two lines. Searching the printout for the second one makes sure that text
  // after the line feed is not lost.
  d.LinhaRelatorioGerencial("Linha um\nLinha dois");
  d.FechaRelatorio();
  EXPECT_EQ(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  std::vector<std::string> imp = b.Sim.Impresso();
  bool achou = false;
  for (const auto& l : imp) achou = achou || l.find("Linha dois") != std::string::npos;
  EXPECT_TRUE(achou);

  // A linked voucher refers to a coupon that is closed and was paid with the form it names, hence
  // this sale with form 02. The coupon number is read before the voucher is opened, because that
  // document takes a number of its own.
  d.AbreCupom();
  d.VendeItem("1", "SERVICO", "18", 1, 50, 0, "UN", "%", "D");
  d.SubtotalizaCupom(0);
  d.EfetuaPagamento("02", 50);
  d.FechaCupom();
  const std::string coo = b.ECF.NumCupom();
  d.AbreCupomVinculado(coo, "02", "", 50);
  d.LinhaCupomVinculado("VIA DO CLIENTE");
  d.FechaRelatorio();
  EXPECT_EQ(b.Sim.CDC(), 1);
  EXPECT_EQ(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  // Index 09 is not in the payment table, so the call ends in a message that quotes the index.
  EXPECT_EQ(Mensagem([&] { d.AbreCupomVinculado(coo, "09", "", 1); }),
            "Forma de Pagamento: 09 não foi cadastrada.");
}

TEST_P(BematechDocumentos, ReadingsAndReduction) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  d.LeituraX();
  TStringList x;
  d.LeituraXSerial(x);
  EXPECT_EQ(x[0], "LEITURA X");
  d.AbreCupom();
  d.VendeItem("1", "X", "18", 1, 10, 0, "UN", "%", "D");
  d.SubtotalizaCupom(0);
  d.EfetuaPagamento("01", 10);
  d.FechaCupom();
  EXPECT_DOUBLE_EQ(b.ECF.VendaBruta(), 10.0);
  // TDateTime counts days, so adding 1 moves the clock to the same hour of the 16th. The simulator
  // reads it through its callback while the movement of the 15th is still open, and the state
  // therefore asks for a reduction.
  b.Agora += 1;  // the next morning
  EXPECT_EQ(b.ECF.Estado(), estRequerZ);
  d.ReducaoZ(0);
  EXPECT_EQ(b.Sim.CRZ(), 1);
  EXPECT_EQ(b.ECF.NumCRZ(), "0001");
  EXPECT_EQ(b.ECF.Estado(), estBloqueada);
  EXPECT_DOUBLE_EQ(b.ECF.VendaBruta(), 0.0);
  // Both generations name document 4, but the MFD ones answer with six digits and the older one
  // without leading zeros.
  EXPECT_EQ(b.ECF.NumCOOInicial(), b.ECF.MFD() ? "000004" : "4");
  AnsiString z = b.ECF.DadosUltimaReducaoZ();
  // The text bears the date of the movement it closed, the 15th, although the reduction itself was
  // made on the 16th.
  EXPECT_NE(z.find("DataMovimento = 15/01/26\r\n"), std::string::npos) << z;
  EXPECT_NE(z.find("01T1800 = 10\r\n"), std::string::npos) << z;
  EXPECT_NE(z.find("GrandeTotal = 10\r\n"), std::string::npos) << z;
  EXPECT_NE(z.find("NumCRZ = 0001\r\n"), std::string::npos) << z;

  TStringList mf;
  // The overload decides what the range means: whole numbers select reductions by their counter,
  // dates select them by day. Both ranges used here include the single reduction made above.
  d.LeituraMemoriaFiscalSerial(1, 1, mf);
  EXPECT_NE(mf.Text().find("CRZ:0001"), std::string::npos) << mf.Text();
  TStringList mfData;
  d.LeituraMemoriaFiscalSerial(DateOf(b.Agora) - 1, DateOf(b.Agora), mfData);
  EXPECT_NE(mfData.Text().find("CRZ:0001"), std::string::npos);
  EXPECT_DOUBLE_EQ(b.ECF.DataHoraSB(), EncodeDateTime(2008, 3, 15, 9, 5, 7));
  d.LeituraMemoriaFiscal(1, 1, true);
  d.LeituraMemoriaFiscal(DateOf(b.Agora) - 1, DateOf(b.Agora), false);

  if (GetParam().Modelo->MFD) {
    TStringList mfd;
    // The numbers are COOs here, not reduction counters, so the range 1 to 3 must bring the third
    // document.
    d.LeituraMFDSerial(1, 3, mfd);
    EXPECT_NE(mfd.Text().find("COO:000003"), std::string::npos) << mfd.Text();
    TStringList porData;
    d.LeituraMFDSerial(DateOf(b.Agora) - 1, DateOf(b.Agora), porData);
    EXPECT_NE(porData.Text().find("REDUCAO Z"), std::string::npos);
  } else {
    TStringList mfd;
    // Refused by the component before anything is sent.
    const std::string antes = b.Sim.UltimoComando();
    EXPECT_EQ(Mensagem([&] { d.LeituraMFDSerial(1, 3, mfd); }), "ECF Bematech não é MFD");
    // An unchanged last command on the simulator's side shows that the refusal came before the
    // serial line was used.
    EXPECT_EQ(b.Sim.UltimoComando(), antes);
  }
}

TEST_P(BematechDocumentos, TableProgramming) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  d.ProgramaAliquota(12, 'S');
  // The printer starts with one rate, so the new one must appear in second place without a
  // separate call to reload the table.
  ASSERT_EQ(b.ECF.Aliquotas().Count(), 2);
  EXPECT_EQ(b.ECF.Aliquotas()[1].Tipo(), 'S');
  EXPECT_DOUBLE_EQ(b.ECF.Aliquotas()[1].Aliquota(), 12.0);

  std::string fpg = "Cheque";
  ASSERT_EQ(b.ECF.FormasPagamento().Count(), 2);
  d.ProgramaFormaPagamento(fpg, true);
  // The name is passed by reference and comes back as given. As two forms exist already, the new
  // one gets index 03.
  EXPECT_EQ(fpg, "Cheque");
  ASSERT_NE(d.AchaFPGIndice("03"), nullptr);

  std::string cnf = "Conta de luz";
  d.ProgramaComprovanteNaoFiscal(cnf);
  EXPECT_NE(d.AchaCNFDescricao("Conta de luz"), nullptr);

  std::string rg = "Fechamento";
  if (b.ECF.MFD()) {
    d.ProgramaRelatoriosGerenciais(rg);
    TTolmECFRelatorioGerencial* r = d.AchaRGDescricao("Fechamento");
    ASSERT_NE(r, nullptr);
    // Index 01 is taken by the report that exists from the start. The second attempt differs just
    // in its capital letter and must still count as a duplicate, and a missing index is quoted
    // with two digits, 7 as 07.
    EXPECT_EQ(r->Indice(), "02");
    std::string de_novo = "fechamento";
    EXPECT_EQ(Mensagem([&] { d.ProgramaRelatoriosGerenciais(de_novo); }),
              "Relatório Gerencial (fechamento) já existe.");
    d.AbreRelatorioGerencial(2);
    d.FechaRelatorio();
    EXPECT_EQ(Mensagem([&] { d.AbreRelatorioGerencial(7); }), "Relatório Gerencial: 07 não foi cadastrado.");
  } else {
    EXPECT_EQ(Mensagem([&] { d.ProgramaRelatoriosGerenciais(rg); }),
              "Impressoras sem MFD não suportam Programação de Relatórios Gerenciais");
  }
}

TEST_P(BematechDocumentos, ChequeAndNeedles) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  // The command is a row of fixed fields: "9", the amount in cents with 14 digits, the payee, the
  // city at 60, the date at 87 and the bank's layout from 95. The free message follows at 108. The
  // city is trimmed and then set to the right of its 27 columns.
  d.ImprimeCheque("1", 123.45, "FULANO DE TAL", "  SAO PAULO ", EncodeDate(2026, 1, 15), "NOMINAL");
  const std::string c = b.Sim.UltimoComando();
  EXPECT_EQ(c.substr(0, 15), "9" + IntToZeroPadded(12345, 14));
  EXPECT_EQ(c.substr(60, 27), PadLeft("SAO PAULO", 27));
  EXPECT_EQ(c.substr(87, 8), "15012026");
  EXPECT_EQ(static_cast<int>(c[95]), 51);  // the layout of bank 001 starts with column 51
  EXPECT_EQ(c.substr(108), "NOMINAL");
  d.CancelaImpressaoCheque();
  EXPECT_EQ(b.Sim.UltimoComando(), ">1");

  if (GetParam().Modelo->MFD) {
    EXPECT_EQ(Mensagem([&] { d.ImpactoAgulhas(2); }),
              "Comando para aumentar o impacto das agulhas não disponível neste modelo de ECF.");
  } else {
    // The strength is forced into the range 1 to 3: 5 is sent as 3 and 0 as 1.
    d.ImpactoAgulhas(5);
    EXPECT_EQ(b.Sim.UltimoComando(), "|3");
    d.ImpactoAgulhas(0);
    EXPECT_EQ(b.Sim.UltimoComando(), "|1");
  }
}

TEST_P(BematechDocumentos, CutRecoveryAndLongDescriptions) {
  Bancada b(*GetParam().Modelo);
  b.ECF.Ativar();
  TTolmECF& d = b.ECF;
  const bool mfd = GetParam().Modelo->MFD;

  // Cutting: the MFD printers take ESC w (ESC m partial) inside a report and
  // ignore the request outside one; the older ones feed three blank lines.
  d.AbreRelatorioGerencial(1);
  // Recognises a paper feed made with an ordinary report line: the report command 0x14 followed by
  // blanks alone. The ESC check keeps a cut request from passing for a feed.
  auto Avanco = [&] {  // a report line of blanks only, no ESC
    const std::string c = b.Sim.UltimoComando();
    return c.size() > 1 && c[0] == '\x14' && Trim(c.substr(1)).empty() &&
           c.find('\x1b') == std::string::npos;
  };
  d.CortaPapel(false);
  // The cut travels as report text behind the command 0x14, which is why it depends on a report
  // being open.
  if (mfd) EXPECT_EQ(b.Sim.UltimoComando(), "\x14\x1bw\n");
  else EXPECT_TRUE(Avanco()) << b.Sim.UltimoComando();
  d.CortaPapel(true);
  if (mfd) EXPECT_EQ(b.Sim.UltimoComando(), "\x14\x1bm\n");
  else EXPECT_TRUE(Avanco()) << b.Sim.UltimoComando();
  d.FechaRelatorio();
  if (mfd) {
    d.CortaPapel(false);
    EXPECT_NE(b.Sim.UltimoComando()[0], '\x14');  // only the status was read
  }

  // Recovery: a coupon left open is cancelled, a report left open is closed.
  d.AbreCupom();
  d.VendeItem("1", "PAO", "18", 1, 2, 0, "UN", "%", "D");
  EXPECT_EQ(b.ECF.Estado(), estVenda);
  // The state read from the printer decides what the recovery does, so it can act just on
  // documents that the printer reports.
  d.CorrigeEstadoErro(false);
  EXPECT_EQ(b.ECF.Estado(), estLivre);
  EXPECT_EQ(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  d.AbreRelatorioGerencial(1);
  d.LinhaRelatorioGerencial("aberto");
  d.CorrigeEstadoErro(false);
  if (mfd) {
    EXPECT_EQ(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  } else {
    // The older printers do not tell an open report from a free printer:
    // the recovery sees nothing to do and the caller closes it.
    EXPECT_NE(b.Sim.EstadoDoc(), TTolmSimBematech::docLivre);
    // Closed by hand here so that the coupon opened next starts from a free printer.
    d.FechaRelatorio();
  }

  // A description longer than the item line goes ahead in its own command
  // when asked for (older firmware 3.00 and later; the MFD item command
  // carries 200 characters itself).
  const std::string longa = "CAFE TORRADO E MOIDO EXTRA FORTE PACOTE 500G";
  // The text has 44 characters and the description field of the classic item command holds 29.
  // Finding it whole in one printed line means that it went out by another way than that field.
  auto ImprimiuInteira = [&] {
    for (const auto& l : b.Sim.Impresso())
      if (l.find(longa) != std::string::npos) return true;
    return false;
  };
  d.AbreCupom();
  d.VendeItem("2", longa, "18", 1, 1, 0, "UN", "%", "D");
  // Taken before the second sale, since the later search goes over the printout of both.
  const bool semPedido = ImprimiuInteira();
  d.SetDescricaoGrande(true);
  d.VendeItem("3", longa, "18", 1, 1, 0, "UN", "%", "D");
  if (!mfd) {
    EXPECT_FALSE(semPedido);
    EXPECT_TRUE(ImprimiuInteira());
  }
  d.CancelaCupom();
  EXPECT_EQ(b.ECF.Estado(), estLivre);
}

// Row 1, the MP6000FI, is left to the identification test; row 0 stands for the printers without
// MFD here.
INSTANTIATE_TEST_SUITE_P(Modelos, BematechDocumentos,
                         ::testing::Values(kGeracoes[0], kGeracoes[2], kGeracoes[3]),
                         [](const auto& i) { return std::string(i.param.Nome); });

TEST(BematechItens, QuantityLimitAndCommandForms) {
  Bancada b(SimBematechMP20FI);
  b.ECF.Ativar();
  // These calls go to the driver below the component, so the rate is given as the printer's index
  // "01" and not as the percentage "18".
  TTolmECFClass& d = *b.ECF.ECF();
  d.AbreCupom();
  const std::string antes = b.Sim.UltimoComando();
  EXPECT_EQ(Mensagem([&] { d.VendeItem("1", "X", "01", 10000, 1, 0, "", "%", "D"); }),
            "Quantidade deve ser inferior a 9999.");
  EXPECT_EQ(b.Sim.UltimoComando(), antes);  // nothing was sent
  d.VendeItem("1", "X", "01", 2.5, 1.234, 0, "", "%", "D");
  EXPECT_EQ(b.Sim.UltimoComando().substr(0, 1), "8");
  // The quantity follows one command byte, 13 of code, 29 of description and 2 of rate: 1 + 13 +
  // 29 + 2 = 45. With three decimals 2,5 becomes 0002500.
  EXPECT_EQ(b.Sim.UltimoComando().substr(45, 7), "0002500");
  d.VendeItem("1", "X", "01", 1, 1, 0.1, "", "$", "A");  // a surcharge takes the extended form
  EXPECT_EQ(b.Sim.UltimoComando().substr(0, 1), "?");

  Bancada m(SimBematechMP7000TH);
  m.ECF.Ativar();
  m.ECF.ECF()->AbreCupom();
  m.ECF.ECF()->VendeItem("1", "X", "01", 3, 1.5, 10, "UN", "%", "D");
  const std::string c = m.Sim.UltimoComando();
  EXPECT_EQ(c.substr(0, 2), ">I");
  // The discount field starts after 2 + 14 + 2 + 2 + 7 + 8 = 35 bytes. It holds 10 % of 3 * 1,50,
  // so 45 cents, and ends with a zero byte that must be appended as a character to stay in the
  // string.
  EXPECT_EQ(c.substr(35, 9), AnsiString("00000045") + '\0');
}

TEST(BematechDLL, MissingVendorLibraryNamesTheFunction) {
  Bancada b(SimBematechMP4000TH);
  b.ECF.Ativar();
  const std::string arq = (std::filesystem::temp_directory_path() / "tolm_espelho.txt").string();
  // Relies on the vendor library being absent where the tests run. The message names the function
  // that could not be loaded, and the driver must keep or regain its own serial connection, as the
  // reading below checks.
  EXPECT_EQ(Mensagem([&] { b.ECF.ECF()->EspelhoMFD_DLL(1, 2, arq); }),
            "Erro ao carregar a função:Bematech_FI_AbrePortaSerial de: Bemafi32.dll");
  EXPECT_TRUE(b.ECF.Ativo());
  EXPECT_EQ(b.ECF.NumCupom(), "000000");  // still talking to the printer
}

// ---- Faults ------------------------------------------------------------------------------------

TEST(BematechFalhas, NakIsRetriedThenAskedWithLerACK) {
  Bancada b(SimBematechMP20FI);
  b.ECF.Ativar();
  // The process id keeps test runs side by side from sharing a log, and deleting an old file first
  // means that the search below sees lines of this run alone.
  const std::string log = (std::filesystem::temp_directory_path() /
                           ("tolm_bema_" + std::to_string(::getpid()) + ".log")).string();
  DeleteFile(log);
  b.ECF.SetArqLOG(log);
  b.Sim.Falhas().NAK = 2;
  // A command is tried three times before it counts as failed, so two refusals are absorbed and
  // the caller notices nothing.
  EXPECT_EQ(b.ECF.NumCupom(), "000000");  // two NAKs and then the answer

  std::vector<std::string> situacoes;
  bool responde = true;
  // Answers yes to the first question and no to the next, noting the situation each time. It
  // refers to local variables declared after b, which are gone before b is destroyed, so it is
  // taken out again further down.
  b.ECF.SetOnMsgRetentar([&](const std::string& Msg, const std::string& Situacao, bool& Result) {
    situacoes.push_back(Situacao);
    Result = responde;
    responde = false;
  });
  b.Sim.Falhas().NAK = 4;  // three failures, "yes", a fourth, then "no"
  // Three refusals bring the first question; the yes allows one more try, which meets the fourth
  // NAK and brings the second question. The no then ends in the exception. 21 is the ASCII NAK.
  const std::string msg = Mensagem([&] { b.ECF.NumCupom(); });
  EXPECT_EQ(msg, "Impressora Bematech não reconheceu o Comando\r\n (ACK = 21)");
  EXPECT_EQ(situacoes, (std::vector<std::string>{"LerACK", "LerACK"}));
  const AnsiString texto = ReadFromFile(log);
  EXPECT_NE(texto.find("Bematech EnviaComando_ECF: ACK = 21 Falha: 3"), std::string::npos);
  DeleteFile(log);

  b.Sim.Falhas().NAK = 0;
  b.Sim.Falhas().ACKInvalido = 3;
  b.ECF.SetOnMsgRetentar(nullptr);
  // Without a handler, three tries answered by a byte that is neither ACK nor NAK end in a message
  // of their own, showing the byte received.
  EXPECT_EQ(Mensagem([&] { b.ECF.NumCupom(); }), "Erro. Resposta da Impressora Bematech inválida\r\n (ACK = 7)");
  b.Sim.Falhas().ChecksumErrado = 1;
  // A single damaged frame is made good by sending the command again, so the answer is the normal
  // one.
  EXPECT_EQ(b.ECF.NumCupom(), "000000");
  EXPECT_EQ(b.Driver().BytesResp(), 0);  // reset after every command
}

// Faults are set on the simulator one after another, and each is cleared before the next so that
// its bits do not mix into the following message.
TEST(BematechFalhas, StatusBitsBecomeTheMessage) {
  Bancada b(SimBematechMP20FI);
  b.ECF.Ativar();
  int avisos = 0;
  b.ECF.SetOnMsgPoucoPapel([&](TTolmECFClass*) { ++avisos; });
  b.Sim.Falhas().PoucoPapel = true;
  EXPECT_EQ(b.ECF.NumCupom(), "000000");  // low paper alone is no error
  EXPECT_TRUE(b.ECF.PoucoPapel());
  // One command with little paper gives one warning, and asking for PoucoPapel() afterwards does
  // not raise a second.
  EXPECT_EQ(avisos, 1);
  b.Sim.Falhas().PoucoPapel = false;
  b.Sim.Falhas().FimPapel = true;
  // The texts follow the bit order again: bit 0 of ST2 before bit 7 of ST1. Unlike little paper,
  // the end of the paper is an error.
  EXPECT_EQ(Mensagem([&] { b.ECF.ECF()->AbreCupom(); }),
            "Erro retornado pela Impressora: Bematech\r\n\r\nComando não executado\r\nFim de papel\r\n");
  b.Sim.Falhas().FimPapel = false;
  b.ECF.ECF()->AbreCupom();
  // The coupon opened just before is the cause: the printer refuses the command (ST2 bit 0) and
  // names the open document (ST1 bit 1).
  EXPECT_EQ(Mensagem([&] { b.ECF.ECF()->AbreCupom(); }),
            "Erro retornado pela Impressora: Bematech\r\n\r\nComando não executado\r\nCupom aberto\r\n");
  // The status request shows the open coupon without failing.
  EXPECT_EQ(b.ECF.EnviaComando("\x13"), "");
  // The command 0x13 is 19, the status request. The open coupon is bit 1, so ST1 is 2 although no
  // message was produced.
  EXPECT_EQ(b.Driver().ST1(), 2);
  b.Sim.Falhas().ST2 = 0x20;
  // 0x20 is bit 5 of ST2; a single status bit is enough to turn a plain reading into an error.
  EXPECT_EQ(Mensagem([&] { b.ECF.NumCupom(); }),
            "Erro retornado pela Impressora: Bematech\r\n\r\nErro na Memória RAM CMOS não volátil\r\n");
}

TEST(BematechFalhas, SilenceAfterTheAckAndGarbage) {
  Bancada b(SimBematechMP20FI);
  b.ECF.Ativar();
  // Shortens the wait, because the silent printer below is noticed just by letting the time run
  // out.
  b.ECF.SetTimeOut(1);
  b.Sim.Falhas().SemResposta = 1;
  // The ACK did arrive here, so the text differs from the "ACK = 0" message of a printer that
  // gives no sign at all.
  EXPECT_EQ(Mensagem([&] { b.ECF.NumCupom(); }), "Impressora Bematech não está respondendo");
  EXPECT_EQ(b.ECF.NumCupom(), "000000");
  // Garbage of the answer's length decodes to some status: an error, not a crash.
  b.Sim.Falhas().Lixo = 1;
  // The fault is used up by one command, and the next reading must work again without a new
  // activation.
  EXPECT_THROW(b.ECF.NumCupom(), ETolmECFSemResposta);
  EXPECT_EQ(b.ECF.NumCupom(), "000000");
  b.Sim.Falhas().Lixo = 1;
  TStringList l;
  // The same fault on a long text answer, where the end is found from the bytes themselves and not
  // from a known length.
  EXPECT_THROW(b.ECF.ECF()->LeituraXSerial(l), ETolmECFSemResposta);
}

}  // namespace
}  // namespace tolm
