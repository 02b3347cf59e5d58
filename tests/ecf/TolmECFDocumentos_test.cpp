// The component's document operations against a printer that records what
// it is asked to do: arguments checked and normalised before anything is
// sent, the driver called with the normalised values, and the tape and the
// RFD writer told only after the printer accepted the operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFErros.h"
#include "ecf/TolmECFModelos.h"
#include "ecf/TolmECFRFD.h"
#include "support/TempDir.h"
#include "utils/TolmMemo.h"
#include "utils/TolmUtil.h"

using namespace tolm;

namespace {

// These are globals because the component creates the driver itself through the registered
// factory, so a test cannot hand it an object to write to. They outlive each test, and SetUp must
// reset them.
std::vector<std::string> gChamadas;  // what the printer was asked, in order
std::string gFalha;                  // the operation the printer refuses
TTolmECFEstado gEstado = estLivre;
std::string gCOO = "000123";

// Numbers are recorded with a decimal comma: 1.125 becomes "1,125".
std::string N(double V) { return FloatToStr(V); }

class TTolmECFGravador : public TTolmECFClass {
 public:
  explicit TTolmECFGravador(TTolmECF* Owner) : TTolmECFClass(Owner) {
    fpModeloStr = "Gravador";
    fpMFD = false;
  }
  // Does not call the base method, and the fixture sets no port: these tests run without a serial
  // line.
  void Ativar() override {
    fpAtivo = true;
    fpEstado = estLivre;
  }
  void Desativar() override { fpAtivo = false; }

  // Answers from gEstado and not from fpEstado, so a test can put the printer in a state without
  // going through an operation.
  TTolmECFEstado Estado() override { return gEstado; }
  // This printer knows the service form of substitution by its own code.
  TTolmECFAliquota* AchaICMSAliquota(std::string& A) override {
    // A null result is not an error for this code: the item is then sent with "SF" itself in place
    // of a rate index. Other texts go to the shared lookup, which gives "01" for "18" and throws
    // for "33".
    if (A == "SF") return nullptr;
    return TTolmECFClass::AchaICMSAliquota(A);
  }
  using TTolmECFClass::AchaICMSAliquota;
  std::string NumCupom() override { return gCOO; }
  double Subtotal() override { return 10; }
  bool Arredonda() override { return fsArredonda; }
  // True stands for a printer that rounds item totals, false for one that cuts them. A test
  // changes it through Driver().
  bool fsArredonda = true;

  // The order matters to the RFD text, which uses the position in the list: the first entry is
  // recorded as 01T1800.
  void CarregaAliquotas() override {
    TTolmECFClass::CarregaAliquotas();
    Aliquota("01", 'T', 18);
    Aliquota("02", 'S', 5);
    Aliquota("03", 'T', 7);
  }
  void CarregaFormasPagamento() override {
    TTolmECFClass::CarregaFormasPagamento();
    auto& D = fpFormasPagamentos->New();
    D.SetIndice("01");
    D.SetDescricao("DINHEIRO");
    // Cash refuses a linked voucher, which the bad-argument test relies on. CARTAO below keeps the
    // default, which allows one.
    D.SetPermiteVinculado(false);
    auto& C = fpFormasPagamentos->New();
    C.SetIndice("02");
    C.SetDescricao("CARTAO");
  }
  void CarregaComprovantesNaoFiscais() override {
    TTolmECFClass::CarregaComprovantesNaoFiscais();
    auto& S = fpComprovantesNaoFiscais->New();
    S.SetIndice("01");
    S.SetDescricao("SANGRIA");
  }

  // The document operations from here on send nothing: they hand Faz one text, the operation's
  // name followed by the arguments under test, separated by "|". Arguments without a name in the
  // signature are not recorded.
  void AbreCupom() override { Faz("AbreCupom"); }
  void VendeItem(const std::string& Codigo, const std::string& Descricao,
                 const std::string& AliquotaECF, double Qtd, double ValorUnitario, double VDA,
                 const std::string& Unidade, const std::string& Tipo, const std::string& DA) override {
    Faz("VendeItem|" + Codigo + "|" + Descricao + "|" + AliquotaECF + "|" + N(Qtd) + "|" +
        N(ValorUnitario) + "|" + N(VDA) + "|" + Unidade + "|" + Tipo + "|" + DA);
  }
  void SubtotalizaCupom(double DA, const AnsiString& Rodape) override {
    Faz("SubtotalizaCupom|" + N(DA) + "|" + Rodape);
  }
  void EfetuaPagamento(const std::string& Cod, double Valor, const AnsiString& Obs,
                       bool Vinc) override {
    Faz("EfetuaPagamento|" + Cod + "|" + N(Valor) + "|" + Obs + "|" + (Vinc ? "1" : "0"));
  }
  void FechaCupom(const AnsiString& Obs, int) override { Faz("FechaCupom|" + Obs); }
  void CancelaCupom() override { Faz("CancelaCupom"); }
  void CancelaItemVendido(int NumItem) override { Faz("CancelaItemVendido|" + IntToStr(NumItem)); }
  void AbreNaoFiscal(const std::string&) override { Faz("AbreNaoFiscal"); }
  void RegistraItemNaoFiscal(const std::string& Cod, double Valor, const AnsiString& Obs) override {
    Faz("RegistraItemNaoFiscal|" + Cod + "|" + N(Valor) + "|" + Obs);
  }
  void SubtotalizaNaoFiscal(double DA, const AnsiString&) override {
    Faz("SubtotalizaNaoFiscal|" + N(DA));
  }
  void EfetuaPagamentoNaoFiscal(const std::string& Cod, double Valor, const AnsiString&,
                                bool) override {
    Faz("EfetuaPagamentoNaoFiscal|" + Cod + "|" + N(Valor));
  }
  void FechaNaoFiscal(const AnsiString& Obs, int) override { Faz("FechaNaoFiscal|" + Obs); }
  void AbreRelatorioGerencial(int) override { Faz("AbreRelatorioGerencial"); }
  void LinhaRelatorioGerencial(const AnsiString& Linha, int Indice) override {
    // Records the number of CRLF breaks instead of the text, which is enough to see how many lines
    // each buffer carried.
    Faz("LinhaRelatorioGerencial|" + IntToStr(CountStr(Linha, "\r\n")) + "|" + IntToStr(Indice));
  }
  void FechaRelatorio() override {
    // Faz comes first here: if the close is refused, it throws and the state stays as it was.
    Faz("FechaRelatorio");
    gEstado = estLivre;
  }
  void LeituraX() override { Faz("LeituraX"); }
  void ReducaoZ(TDateTime) override {
    // The printer does the reduction, but its answer is lost.
    gEstado = estBloqueada;
    // Faz may throw, so the state has to change before it. In the other order a refused call would
    // look like a reduction that never happened.
    Faz("ReducaoZ");
  }
  void LeituraMFDSerial(int, int, TStringList&, TTolmECFTipoDocumentoSet) override {
    Faz("LeituraMFDSerial");
  }
  void LeituraMemoriaFiscalSerial(int A, int B, TStringList& L, bool) override {
    Faz("LeituraMemoriaFiscalSerial");
    // Both ends of the range are included: 3 to 4 gives two lines.
    for (int i = A; i <= B; ++i) L.Add("Reducao " + IntToStr(i));
  }

 private:
  void Aliquota(const char* Indice, char Tipo, double Valor) {
    auto& A = fpAliquotas->New();
    A.SetIndice(Indice);
    A.SetTipo(Tipo);
    A.SetAliquota(Valor);
  }
  static void Faz(const std::string& Chamada) {
    // The call is recorded before it can fail, so refused calls also show up in gChamadas.
    gChamadas.push_back(Chamada);
    // gFalha is compared with the start of the text, so the arguments do not matter.
    // "EfetuaPagamento" therefore also refuses EfetuaPagamentoNaoFiscal, but "FechaCupom" does not
    // touch SubtotalizaCupom.
    if (!gFalha.empty() && Chamada.rfind(gFalha, 0) == 0)
      throw ETolmECFSemResposta("Impressora Gravador não está respondendo");
  }
};

// An RFD writer that notes every call.
class TTolmRFDGravador : public TTolmECFRFD {
 public:
  std::vector<std::string> Eventos;
  bool ParametrosOk = true;

  void SetFonte(TTolmRFDFonteECF*) override {}
  bool Ativo() const override { return true; }
  void Ativar() override {}
  void Desativar() override {}
  bool IgnoraEcfMfd() const override { return false; }
  // Setting ParametrosOk to false stands for a writer with incomplete settings; the throw must
  // stop the operation before the printer is called.
  void VerificaParametros() override {
    if (!ParametrosOk) throw Exception("RFD incompleto");
  }
  void AbreCupom() override { Eventos.push_back("AbreCupom"); }
  void VendeItem(const std::string& Codigo, const std::string&, double Qtd, double VU,
                 const std::string& Unidade, double DA, const std::string& Aliquota) override {
    Eventos.push_back("VendeItem|" + Codigo + "|" + N(Qtd) + "|" + N(VU) + "|" + Unidade + "|" +
                      N(DA) + "|" + Aliquota);
  }
  // DA is signed here, negative for a discount, whereas the component's VendeItem takes a positive
  // amount plus a separate "D" or "A".
  void SubTotalizaCupom(double DA) override { Eventos.push_back("SubTotalizaCupom|" + N(DA)); }
  void EfetuaPagamento(const std::string& Descricao, double Valor) override {
    Eventos.push_back("EfetuaPagamento|" + Descricao + "|" + N(Valor));
  }
  void FechaCupom() override { Eventos.push_back("FechaCupom"); }
  // The coupon number arrives as an integer, so "000123" is recorded as 123.
  void CancelaCupom(int COO) override { Eventos.push_back("CancelaCupom|" + IntToStr(COO)); }
  void CancelaItemVendido(int NumItem) override {
    Eventos.push_back("CancelaItemVendido|" + IntToStr(NumItem));
  }
  void Documento(const std::string& Denominacao) override { Eventos.push_back("Documento|" + Denominacao); }
  void ReducaoZ(const AnsiString&) override { Eventos.push_back("ReducaoZ"); }
};

class Documentos : public ::testing::Test {
 protected:
  // The globals are reset before activation because the driver reads them. The records are emptied
  // again after it, so that a test sees only what its own calls leave behind.
  void SetUp() override {
    gChamadas.clear();
    gFalha.clear();
    gEstado = estLivre;
    gCOO = "000123";
    ECF.SetModelo(ecfUrano);
    ECF.SetMemoBobina(&Memo);
    ECF.SetRFD(&RFD);
    ECF.Ativar();
    gChamadas.clear();
    RFD.Eventos.clear();
    Memo.Lines().Clear();
  }
  void TearDown() override {
    // The component is shut down while the writer is still attached, and only then let go of it.
    ECF.Desativar();
    ECF.SetRFD(nullptr);
  }
  // The cast holds only because Troca makes ecfUrano create a TTolmECFGravador and SetUp selects
  // that model.
  TTolmECFGravador& Driver() { return static_cast<TTolmECFGravador&>(*ECF.ECF()); }

  // The order of these members matters. Troca must replace the factory before ECF selects the
  // model, and ECF, being last, is destroyed first, while the tape, the writer and the factory it
  // uses still exist.
  TTolmECFTrocaModelo Troca{ecfUrano, CriaDriver<TTolmECFGravador>, "TTolmECFGravador"};
  TTolmRFDGravador RFD;
  TTolmMemoLista Memo;
  TTolmECF ECF;
};

using Calls = std::vector<std::string>;

TEST_F(Documentos, CouponGoesToPrinterThenTapeThenRFD) {
  ECF.AbreCupom();
  // Shows the normalising of arguments: "fs" is turned into "SF", a blank unit becomes "UN" and an
  // empty discount type becomes "D". The quantity and price go out unchanged.
  ECF.VendeItem("001", "Caneta", "fs", 2, 1.125, 10, " ", "%", "");
  ECF.VendeItem("002", "Papel", "18", 1, 3.5, 0.5, "CX", "$", "a");
  // Each "|" in the footer becomes a line break, and -0.125 is rounded to two decimals with the
  // tie going to the even digit: -0,12.
  ECF.SubtotalizaCupom(-0.125, "Obrigado|Volte sempre");
  // The amount is rounded to 5, and the line break inside the observation is dropped, joining the
  // two lines.
  ECF.EfetuaPagamento("02", 5.004, "linha 1\r\nlinha 2", true);
  // Called without a text, so it prints the footer kept from SubtotalizaCupom.
  ECF.FechaCupom();
  EXPECT_EQ(gChamadas, (Calls{"AbreCupom",
                              // "FS" is the service form of the rate: sent as found for "SF"
                              "VendeItem|001|Caneta|SF|2|1,125|10|UN|%|D",
                              "VendeItem|002|Papel|01|1|3,5|0,5|CX|$|A",
                              "SubtotalizaCupom|-0,12|Obrigado\nVolte sempre",
                              "EfetuaPagamento|02|5|linha 1linha 2|1",
                              "FechaCupom|Obrigado\nVolte sempre"}));
  // The writer gets other forms of the same values: the discount as a signed amount, the rate as
  // sequence, type and percentage, and the payment by its description instead of code 02.
  EXPECT_EQ(RFD.Eventos, (Calls{"AbreCupom",
                                // 10 % of (2 x 1.125 = 2.25) = 0.225 -> 0.22, a discount
                                "VendeItem|001|2|1,125|UN|-0,22|F1",
                                // rate 1 of the list, ICMS 18 %; a surcharge stays positive
                                "VendeItem|002|1|3,5|CX|0,5|01T1800",
                                "SubTotalizaCupom|-0,12", "EfetuaPagamento|CARTAO|5", "FechaCupom"}));
  // At least one tape line for each of the six operations; the layout is not checked here.
  EXPECT_GE(Memo.Linhas().Count(), 6);
  EXPECT_EQ(ECF.ComandoLOG(), "FechaCupom( Obrigado\nVolte sempre )");
}

TEST_F(Documentos, PriceDecimalsRoundWithTiesToEven) {
  ECF.SetDecimaisPreco(2);
  ECF.AbreCupom();
  // 1.125 and 1.375 are exact in binary, so they are true ties. The first shows the rule, since
  // half-up would give 1,13; the second goes to 1,38 either way.
  ECF.VendeItem("1", "A", "18", 1, 1.125);
  ECF.VendeItem("2", "B", "18", 1, 1.375);
  // Entry 0 is AbreCupom. The arguments left out show their defaults: no discount, "UN", "%" and
  // "D".
  EXPECT_EQ(gChamadas[1], "VendeItem|1|A|01|1|1,12|0|UN|%|D");
  EXPECT_EQ(gChamadas[2], "VendeItem|2|B|01|1|1,38|0|UN|%|D");
}

TEST_F(Documentos, BadArgumentsAreRefusedBeforeAnythingIsSent) {
  // Each case is one call that must throw with exactly this message. The quantity 0.0004 is above
  // zero as given, which shows that the check runs on the rounded value.
  struct Caso {
    const char* nome;
    std::function<void(TTolmECF&)> op;
    const char* mensagem;
  } casos[] = {
      {"qty rounds to 0", [](TTolmECF& E) { E.VendeItem("1", "A", "18", 0.0004, 1); },
       "Quantidade deve ser superior a 0."},
      {"price 0", [](TTolmECF& E) { E.VendeItem("1", "A", "18", 1, 0); },
       "Valor Unitario deve ser superior a 0."},
      {"negative discount", [](TTolmECF& E) { E.VendeItem("1", "A", "18", 1, 1, -1); },
       "ValorDescontoAcrescimo não pode ser negativo"},
      {"blank rate", [](TTolmECF& E) { E.VendeItem("1", "A", "  ", 1, 1); },
       "Aliquota de ICMS não pode ser vazia."},
      {"negative item discount", [](TTolmECF& E) { E.DescontoAcrescimoItemAnterior(-2); },
       "ValorDescontoAcrescimo não pode ser negativo"},
      {"unknown payment", [](TTolmECF& E) { E.EfetuaPagamento("99", 1); },
       "Forma de Pagamento: 99 inválida"},
      {"no linked voucher", [](TTolmECF& E) { E.EfetuaPagamento("01", 1, "", true); },
       "Forma de Pagamento: 01 \nnão permite Cupom Vinculado"},
      {"unknown receipt", [](TTolmECF& E) { E.RegistraItemNaoFiscal("77", 1); },
       "Comprovante não fiscal: 77 inválido"},
      {"not MFD", [](TTolmECF& E) {
         TStringList L;
         E.LeituraMFDSerial(1, 2, L);
       },
       "ECF Gravador não é MFD"},
  };
  for (auto& c : casos) {
    gChamadas.clear();
    try {
      c.op(ECF);
      // Reached only when the call did not throw.
      ADD_FAILURE() << c.nome;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem) << c.nome;
    }
    EXPECT_TRUE(gChamadas.empty()) << c.nome;
  }
  // Checked once after the loop: none of the refused calls left an event or a tape line.
  EXPECT_TRUE(RFD.Eventos.empty());
  EXPECT_EQ(Memo.Linhas().Count(), 0);
  // A rate text that names no programmed rate.
  EXPECT_THROW(ECF.VendeItem("1", "A", "33", 1, 1), ETolmECFCMDInvalido);
  // "33" passes the blank check and fails in the rate lookup, which also runs before the driver's
  // VendeItem.
  EXPECT_TRUE(gChamadas.empty());
}

TEST_F(Documentos, FailingPrinterLeavesTapeAndRFDUntouched) {
  ECF.AbreCupom();
  RFD.Eventos.clear();
  Memo.Lines().Clear();
  gFalha = "VendeItem";
  EXPECT_THROW(ECF.VendeItem("1", "A", "18", 1, 1), ETolmECFSemResposta);
  gFalha = "EfetuaPagamento";
  EXPECT_THROW(ECF.EfetuaPagamento("01", 1), ETolmECFSemResposta);
  gFalha = "FechaCupom";
  ECF.SubtotalizaCupom(0, "Rodape");
  // The subtotal was accepted and recorded, so the records are emptied again: the checks below
  // concern the refused close alone.
  RFD.Eventos.clear();
  Memo.Lines().Clear();
  EXPECT_THROW(ECF.FechaCupom(), ETolmECFSemResposta);
  EXPECT_TRUE(RFD.Eventos.empty());
  EXPECT_EQ(Memo.Linhas().Count(), 0);
  // The footer is kept for the next try.
  gFalha.clear();
  // The footer is sent although it is not given again, so a failed close must not discard it.
  ECF.FechaCupom();
  EXPECT_EQ(gChamadas.back(), "FechaCupom|Rodape");
}

TEST_F(Documentos, ConsumerLinesCloseTheCouponAndAreThenForgotten) {
  ECF.AbreCupom("123.456.789-00", "José", "Rua Ã");
  // The command log is Windows-1252.
  EXPECT_EQ(ECF.ComandoLOG(), "AbreCupom( 123.456.789-00, Jos\xE9, Rua \xC3 )");
  ECF.FechaCupom("Obs");
  // The consumer's data is added below the observation, one line per field, with the accents
  // removed, although the log above keeps them.
  EXPECT_EQ(gChamadas.back(),
            "FechaCupom|Obs\nCPF/CNPJ consumidor: 123.456.789-00\nNome: Jose\nEndereco: Rua A");
  // The data is dropped after the close, so it cannot appear on the next customer's coupon.
  EXPECT_FALSE(ECF.Consumidor().Atribuido());
}

TEST_F(Documentos, CancelReadsTheCouponNumberFirst) {
  gEstado = estVenda;
  ECF.CancelaCupom();
  EXPECT_EQ(gChamadas, (Calls{"CancelaCupom"}));
  EXPECT_EQ(RFD.Eventos, (Calls{"CancelaCupom|123"}));
  gChamadas.clear();
  RFD.Eventos.clear();
  // The RFD entry needs the coupon number, so a number that does not convert stops the
  // cancellation before the printer has cancelled anything.
  gCOO = "ABC";
  EXPECT_THROW(ECF.CancelaCupom(), Exception);
  EXPECT_TRUE(gChamadas.empty());  // nothing sent
  EXPECT_TRUE(RFD.Eventos.empty());
}

// Covers four operations that print a document; with incomplete settings none of them may reach
// the driver.
TEST_F(Documentos, RFDSettingsAreCheckedBeforePrinting) {
  RFD.ParametrosOk = false;
  EXPECT_THROW(ECF.AbreCupom(), Exception);
  EXPECT_THROW(ECF.AbreNaoFiscal(), Exception);
  EXPECT_THROW(ECF.AbreRelatorioGerencial(), Exception);
  EXPECT_THROW(ECF.LeituraX(), Exception);
  EXPECT_TRUE(gChamadas.empty());
}

TEST_F(Documentos, ReportLinesGoInBuffersOfMaxLinhasBuffer) {
  // Sends a text of numbered lines with the given buffer size and returns the driver calls it
  // caused. The tape is not cleared between runs, which the last check uses.
  auto Envia = [&](int M, int Linhas) {
    gChamadas.clear();
    ECF.SetMaxLinhasBuffer(M);
    std::string Texto;
    for (int i = 0; i < Linhas; ++i) Texto += "linha " + IntToStr(i) + "\n";
    ECF.LinhaRelatorioGerencial(Texto, 7);
    return gChamadas;
  };
  // Without a buffer the text goes whole.
  EXPECT_EQ(Envia(0, 5), (Calls{"LinhaRelatorioGerencial|0|7"}));
  // The last buffer goes from inside the loop here: nothing is left for the image.
  EXPECT_EQ(Envia(2, 5), (Calls{"LinhaRelatorioGerencial|1|0", "LinhaRelatorioGerencial|2|0",
                               "LinhaRelatorioGerencial|2|0"}));
  // Eight lines with a buffer of 3 go as 1 + 3 + 3: the first line goes alone, then full buffers
  // follow with index 0. The last line remains after the loop and is the one call that carries
  // index 7.
  EXPECT_EQ(Envia(3, 8), (Calls{"LinhaRelatorioGerencial|1|0", "LinhaRelatorioGerencial|3|0",
                               "LinhaRelatorioGerencial|3|0", "LinhaRelatorioGerencial|1|7"}));
  // The tape got each text once.
  EXPECT_EQ(Memo.Linhas().Count(), 3);
}

// The driver has already set estBloqueada when it throws, so the state shows that the reduction
// took place. It is recorded on the tape and in the RFD, and the caller still gets the exception.
TEST_F(Documentos, LostReductionAnswerIsStillRecorded) {
  gFalha = "ReducaoZ";
  EXPECT_THROW(ECF.ReducaoZ(), ETolmECFSemResposta);
  EXPECT_EQ(RFD.Eventos, (Calls{"ReducaoZ"}));
  EXPECT_GE(Memo.Linhas().Count(), 1);
}

TEST_F(Documentos, NonFiscalAndReadingsRecordTheirDocuments) {
  ECF.AbreNaoFiscal();
  ECF.RegistraItemNaoFiscal("01", 10.005, "Troca ção ");
  ECF.SubtotalizaNaoFiscal(0);
  ECF.EfetuaPagamentoNaoFiscal("01", 10);
  ECF.FechaNaoFiscal();
  ECF.LeituraX();
  // The observation loses its accents and the blank at its end, and 10.005 goes out as 10.
  EXPECT_EQ(gChamadas[1], "RegistraItemNaoFiscal|01|10|Troca cao");
  // Opening, payment and the X reading leave events; the item, the subtotal and the close leave
  // none. As in a coupon, the payment is recorded by its description.
  EXPECT_EQ(RFD.Eventos, (Calls{"Documento|CN", "EfetuaPagamento|DINHEIRO|10", "Documento|LX"}));
}

// The withdrawal runs through the shared sequence, which hands the
// observation back to the component: it is converted to the printer's bytes
// once. ("Ã©" in Windows-1252 is C3 A9, which a second conversion would take
// for UTF-8 "é" and print as "e"; converted once, the footer rules print "A ".)
TEST_F(Documentos, WithdrawalThroughTheSharedSequenceConvertsTextOnce) {
  ECF.Sangria(10, "Caixa \xc3\x83\xc2\xa9 1", "", "");
  // The observation travels with the close, while the item's own observation stays empty.
  EXPECT_EQ(gChamadas, (Calls{"AbreNaoFiscal", "RegistraItemNaoFiscal|01|10|",
                              "SubtotalizaNaoFiscal|0", "EfetuaPagamentoNaoFiscal|01|10",
                              "FechaNaoFiscal|Caixa A  1"}));
  EXPECT_EQ(RFD.Eventos, (Calls{"Documento|CN", "EfetuaPagamento|DINHEIRO|10"}));
}

TEST_F(Documentos, SerialReadingSavedToFile) {
  test::TempDir Dir;
  // This form takes a file name: the lines the driver put in the list are written to the file, the
  // last one with its line end too.
  ECF.LeituraMemoriaFiscalSerial(3, 4, Dir.File("mf.txt"));
  EXPECT_EQ(ReadFromFile(Dir.File("mf.txt")), "Reducao 3\r\nReducao 4\r\n");
}

TEST_F(Documentos, ArredondarPorQtdRaisesTheQuantityOnACuttingPrinter) {
  ECF.SetDecimaisQtd(3);
  double Qtd = 0.333;
  // 0.333 x 3.00 = 0.999 is 1.00 rounded but 0.99 cut. One step of the third decimal gives 0.334 x
  // 3.00 = 1.002, which is cut to 1.00. The direct call adjusts even though fsArredonda is still
  // true.
  ECF.ArredondarPorQtd(Qtd, 3.00);
  EXPECT_DOUBLE_EQ(Qtd, 0.334);
  Qtd = 2;
  // 2 x 1.5 = 3.00 has nothing to cut, so the quantity stays.
  ECF.ArredondarPorQtd(Qtd, 1.5);
  EXPECT_DOUBLE_EQ(Qtd, 2);
  // Through VendeItem only when asked and when the printer cuts.
  ECF.SetArredondaPorQtd(true);
  Driver().fsArredonda = false;
  ECF.AbreCupom();
  ECF.VendeItem("1", "A", "18", 0.333, 3);
  EXPECT_EQ(gChamadas.back(), "VendeItem|1|A|01|0,334|3|0|UN|%|D");
}

}  // namespace
