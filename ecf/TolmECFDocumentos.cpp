// The component's document operations: argument checks and normalisation,
// the command-log label, the driver's operation, and only after the printer
// accepted it, the virtual tape and the RFD writer.
#include <cmath>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFErros.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// Booleans in labels, as the log has always shown them.
std::string B(bool V) { return V ? "-1" : "0"; }
std::string F(double V) { return FloatToStr(V); }
std::string I(int64_t V) { return IntToStr(V); }
std::string D(TDateTime V) { return DateToStr(V); }

// A one-line observation the printer can take: no accents, no line breaks.
AnsiString LimpaObservacao(const std::string& Texto) {
  // The text is converted to ANSI before the accents go. Line breaks are dropped without a space
  // in their place, so "a\nb" comes out as "ab".
  AnsiString T = RemoveAccents(TrimRight(Utf8ToAnsi(Texto)));
  T = StringReplace(T, "\r", "");
  return StringReplace(T, "\n", "");
}

// A footer: CR LF and "|" become LF, accents go.
AnsiString PreparaRodape(const std::string& Texto) {
  // The CR LF pair is replaced as a unit first, so it yields one line break. "Obrigado|Volte"
  // becomes two lines. Line breaks are kept here, unlike in LimpaObservacao.
  AnsiString T = StringReplace(Utf8ToAnsi(Texto), "\r\n", "\n");
  T = RemoveAccents(T);
  return StringReplace(T, "|", "\n");
}

// Joins a list into one string for a label; the driver is handed the list itself.
std::string Linhas(const TStringList& L) {
  std::string T;
  for (const auto& Linha : L) T += Linha + "\n";
  return T;
}

}  // namespace

// fsRFD may be null when no RFD writer is attached. The test short-circuits, so callers can use
// fsRFD freely once this has returned true.
bool TTolmECF::RFDAtivo() const { return fsRFD && fsRFD->Ativo(); }

// Called ahead of the driver's command, so an exception from the parameter check leaves the
// document unopened and nothing printed.
void TTolmECF::VerificaRFD() {
  if (RFDAtivo()) fsRFD->VerificaParametros();
}

// Each call replaces the previous label. The Acha... lookups of this component set labels of their
// own, so an operation that looks something up first has to set its label afterwards, directly
// before the driver call.
void TTolmECF::Rotula(const std::string& Rotulo) { SetComandoLOG(Utf8ToAnsi(Rotulo)); }

// ---- Fiscal coupon ------------------------------------------------------------------

void TTolmECF::AbreCupom(const std::string& CPF_CNPJ, const std::string& Nome,
                         const std::string& Endereco) {
  VerificaRFD();
  // With all three arguments blank the consumer is left alone, so data given earlier through
  // IdentificaConsumidor survives the opening of the coupon. One non-blank argument is enough to
  // replace all three.
  if (!(Trim(CPF_CNPJ).empty() && Trim(Nome).empty() && Trim(Endereco).empty()))
    IdentificaConsumidor(CPF_CNPJ, Nome, Endereco);
  if (fsIdentificarOperador) {
    // Identifying the operator is an extra: if it throws, the exception is swallowed and the
    // coupon is opened all the same.
    try {
      IdentificaOperador(Operador());
    } catch (const std::exception&) {
    }
  }
  Rotula("AbreCupom( " + CPF_CNPJ + ", " + Nome + ", " + Endereco + " )");
  // An exception here skips the two calls below, so the tape and the RFD show no coupon that the
  // printer refused.
  fsECF->AbreCupom();
  fsBobina->AbreCupom(Trim(CPF_CNPJ));
  if (RFDAtivo()) fsRFD->AbreCupom();
}

void TTolmECF::IdentificaConsumidor(const std::string& CPF_CNPJ, const std::string& Nome,
                                    const std::string& Endereco) {
  // Only stores the data in the driver's consumer object; no command is labelled or sent here.
  // FechaCupom later adds it to the footer if it has not been marked as sent by then.
  fsECF->Consumidor().AtribuiConsumidor(CPF_CNPJ, Nome, Endereco);
}

bool TTolmECF::TestaPodeAbrirCupom() {
  Rotula("TestaPodeAbrirCupom");
  return fsECF->TestaPodeAbrirCupom();
}

void TTolmECF::LegendaInmetroProximoItem() {
  Rotula("LegendaInmetroProximoItem");
  fsECF->LegendaInmetroProximoItem();
}

// Normalises the arguments, then serves three receivers with different forms of them: the driver
// gets the translated rate code, the tape the code as the caller wrote it, and the RFD writer a
// rate key plus a signed discount or surcharge amount.
void TTolmECF::VendeItem(const std::string& Codigo, const std::string& Descricao,
                         const std::string& AliquotaICMS, double Qtd, double ValorUnitario,
                         double ValorDescontoAcrescimo, const std::string& Unidade,
                         const std::string& TipoDescontoAcrescimo,
                         const std::string& DescontoAcrescimo) {
  // Rounding comes before the checks, so a value too small for the configured decimals is refused:
  // with two decimals a quantity of 0.004 becomes 0 and throws.
  Qtd = RoundTo(Qtd, DecimaisQtd());
  ValorUnitario = RoundTo(ValorUnitario, DecimaisPreco());
  if (Qtd <= 0) throw ETolmECFCMDInvalido("Quantidade deve ser superior a 0.");
  if (ValorUnitario <= 0) throw ETolmECFCMDInvalido("Valor Unitario deve ser superior a 0.");
  // The amount is never signed on input. Its direction comes from DescontoAcrescimo alone, where
  // empty means "D", a discount.
  if (ValorDescontoAcrescimo < 0)
    throw ETolmECFCMDInvalido("ValorDescontoAcrescimo não pode ser negativo");

  const std::string Aliquota = UpperCase(Trim(AliquotaICMS));
  if (Aliquota.empty()) throw ETolmECFCMDInvalido("Aliquota de ICMS não pode ser vazia.");
  std::string DescAcres = UpperCase(DescontoAcrescimo);
  if (DescAcres.empty()) DescAcres = "D";

  // The service forms of substitution, not taxed and exempt.
  std::string CodigoECF = Aliquota;
  // The first two letters are swapped and the rest is kept, so "FS1" goes to the driver as "SF1".
  // Aliquota itself stays unchanged for the label, the tape and the RFD.
  const std::string Prefixo = Copy(CodigoECF, 1, 2);
  if (Prefixo == "FS") CodigoECF = "SF" + Copy(CodigoECF, 3);
  else if (Prefixo == "NS") CodigoECF = "SN" + Copy(CodigoECF, 3);
  else if (Prefixo == "IS") CodigoECF = "SI" + Copy(CodigoECF, 3);
  // The lookup takes the code by non-const reference, so the driver is sent whatever the search
  // leaves in CodigoECF. Rate can be null; it is needed only for the RFD key below and is tested
  // there.
  TTolmECFAliquota* Rate = AchaICMSAliquota(CodigoECF);

  // Runs only if the driver does not round by itself. Qtd is passed by reference and may be
  // raised, and because this comes before the label, the log, the printer, the tape and the RFD
  // all show the same adjusted quantity. The -2 asks for a total in whole cents.
  if (ArredondaPorQtd() && !fsECF->Arredonda()) ArredondarPorQtd(Qtd, ValorUnitario, -2);

  std::string Unid = Trim(Unidade);
  if (Unid.empty()) Unid = "UN";

  Rotula("VendeItem( " + Codigo + " , " + Descricao + " , " + Aliquota + " , " + F(Qtd) + " , " +
         F(ValorUnitario) + " , " + F(ValorDescontoAcrescimo) + " , " + Unid + " , " +
         TipoDescontoAcrescimo + " , " + DescAcres + " )");
  // First of the three receivers: if the printer refuses the item, the exception leaves before the
  // tape or the RFD has recorded it.
  fsECF->VendeItem(Codigo, Descricao, CodigoECF, Qtd, ValorUnitario, ValorDescontoAcrescimo, Unid,
                   TipoDescontoAcrescimo, DescAcres);

  fsBobina->VendeItem(Codigo, Descricao, Aliquota, Qtd, ValorUnitario, ValorDescontoAcrescimo, Unid,
                      TipoDescontoAcrescimo, DescAcres);

  if (RFDAtivo()) {
    std::string AliqRFD;
    const char Primeira = Aliquota.empty() ? ' ' : Aliquota[0];
    // Substitution, exempt and not taxed are reduced to their letter and "1", whatever follows in
    // the code: "FS2" gives "F1". Other codes are built from the rate found, so sequence 1, type T
    // and 18 % give "01T1800". If no rate was found the key stays empty.
    if (Primeira == 'F' || Primeira == 'I' || Primeira == 'N')
      AliqRFD = std::string(1, Primeira) + "1";
    else if (Rate)
      AliqRFD = IntToZeroPadded(Rate->Sequencia(), 2) + std::string(1, Rate->Tipo()) +
                IntToZeroPadded(Round(Rate->Aliquota() * 100), 4);
    double Valor = ValorDescontoAcrescimo;
    // A percentage is turned into money on the item total already rounded to cents: 2 x 10.00 with
    // 5 % gives 20.00 and then 1.00. Any other type is taken as an amount and kept.
    if (TipoDescontoAcrescimo == "%")
      Valor = RoundTo(RoundTo(ValorUnitario * Qtd, 2) * ValorDescontoAcrescimo / 100, 2);
    // The RFD writer gets one signed number, so the 1.00 above goes out as -1.00 for a discount
    // and 1.00 for a surcharge.
    if (DescAcres == "D") Valor = -Valor;
    fsRFD->VendeItem(Codigo, Descricao, Qtd, ValorUnitario, Unid, Valor, AliqRFD);
  }
}

void TTolmECF::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo,
                                             const std::string& DescontoAcrescimo) {
  if (ValorDescontoAcrescimo < 0)
    throw ETolmECFCMDInvalido("ValorDescontoAcrescimo não pode ser negativo");
  // Upper case first, then the default: "a" is passed on as "A" and an empty text as "D", the same
  // reading as in VendeItem.
  std::string DescAcres = UpperCase(DescontoAcrescimo);
  if (DescAcres.empty()) DescAcres = "D";
  // This operation has always gone to the log without a label of its own.
  Rotula("");
  fsECF->DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescAcres);
  fsBobina->DescontoAcrescimoItemAnterior(ValorDescontoAcrescimo, DescAcres);
}

void TTolmECF::CancelaDescontoAcrescimoItem(int NumItem) {
  Rotula("CancelaDescontoAcrescimoItem");
  fsECF->CancelaDescontoAcrescimoItem(NumItem);
}

void TTolmECF::CancelaItemVendido(int NumItem) {
  Rotula("CancelaItemVendido( " + I(NumItem) + " )");
  // The item number is passed on unchanged to all three receivers, so they have to count the
  // coupon's items alike. The driver goes first and so decides whether the cancellation is
  // recorded.
  fsECF->CancelaItemVendido(NumItem);
  fsBobina->CancelaItemVendido(NumItem);
  if (RFDAtivo()) fsRFD->CancelaItemVendido(NumItem);
}

void TTolmECF::CancelaItemVendidoParcial(int NumItem, double Quantidade) {
  Rotula("CancelaItemVendidoParcial");
  fsECF->CancelaItemVendidoParcial(NumItem, Quantidade);
}

void TTolmECF::SubtotalizaCupom(double DescontoAcrescimo, const std::string& MensagemRodape) {
  // Rounded once before use, so the label, the driver, the tape and the RFD agree to the cent.
  const double Valor = RoundTo(DescontoAcrescimo, 2);
  const AnsiString Rodape = PreparaRodape(MensagemRodape);
  Rotula("SubtotalizaCupom( " + F(Valor) + " , " + MensagemRodape + " )");
  fsECF->SubtotalizaCupom(Valor, Rodape);
  // Kept only after the driver accepted the subtotal. FechaCupom falls back on it when it is
  // called without a text of its own.
  fsMensagemRodape = Rodape;
  fsBobina->SubtotalizaCupom(Valor);
  if (RFDAtivo()) fsRFD->SubTotalizaCupom(Valor);
}

void TTolmECF::CancelaDescontoAcrescimoSubTotal(char TipoAcrescimoDesconto) {
  Rotula("CancelaDescontoAcrescimoSubTotal");
  fsECF->CancelaDescontoAcrescimoSubTotal(TipoAcrescimoDesconto);
}

namespace {
// What both payment operations need after the checks. Forma points at an entry found by the
// component's lookup and is not owned here.
struct Pagamento {
  TTolmECFFormaPagamento* Forma;
  AnsiString Observacao;
  double Valor;
};
}  // namespace

// Shared by the fiscal and the non-fiscal payment. Both checks throw before a payment command is
// sent, so an unknown code, or a linked voucher on a form that does not permit one, leaves the
// document as it was. The observation comes back as a single line and the value in whole cents.
static Pagamento PreparaPagamento(TTolmECF& ECF, const std::string& CodFormaPagto, double Valor,
                                  const std::string& Observacao, bool ImprimeVinculado) {
  // This goes through the component and so sets the lookup's label; the callers write the
  // payment's label after this function returns.
  TTolmECFFormaPagamento* Forma = ECF.AchaFPGIndice(CodFormaPagto);
  if (!Forma) throw Exception("Forma de Pagamento: " + CodFormaPagto + " inválida");
  if (ImprimeVinculado && !Forma->PermiteVinculado())
    throw Exception("Forma de Pagamento: " + CodFormaPagto + " \nnão permite Cupom Vinculado");
  return {Forma, LimpaObservacao(Observacao), RoundTo(Valor, 2)};
}

void TTolmECF::EfetuaPagamento(const std::string& CodFormaPagto, double Valor,
                               const std::string& Observacao, bool ImprimeVinculado) {
  Pagamento P = PreparaPagamento(*this, CodFormaPagto, Valor, Observacao, ImprimeVinculado);
  // A copy, so the tape and the RFD do not depend on P.Forma still pointing at a valid entry after
  // the driver has run. The driver is given the code, the other two the description.
  const std::string Descricao = P.Forma->Descricao();
  Rotula("EfetuaPagamento( " + CodFormaPagto + " , " + F(P.Valor) + " , " + P.Observacao + ", " +
         B(ImprimeVinculado) + " )");
  fsECF->EfetuaPagamento(CodFormaPagto, P.Valor, P.Observacao, ImprimeVinculado);
  fsBobina->EfetuaPagamento(Descricao, P.Observacao, P.Valor);
  if (RFDAtivo()) fsRFD->EfetuaPagamento(Descricao, P.Valor);
}

void TTolmECF::EstornaPagamento(const std::string& CodFormaPagtoEstornar,
                                const std::string& CodFormaPagtoEfetivar, double Valor,
                                const std::string& Observacao) {
  // Both codes go to the driver as given, without the table lookup that EfetuaPagamento makes, and
  // the value is not rounded here.
  Rotula("EstornaPagamento( " + CodFormaPagtoEstornar + ", " + CodFormaPagtoEfetivar + ", " +
         F(Valor) + " , " + Observacao + " )");
  fsECF->EstornaPagamento(CodFormaPagtoEstornar, CodFormaPagtoEfetivar, Valor,
                          Utf8ToAnsi(Observacao));
}

void TTolmECF::FechaCupom(const std::string& Observacao, int IndiceBMP) {
  // The stored footer is ANSI text already prepared by the subtotal. It is turned back into UTF-8
  // so that consumer data can be appended to either source, and the result is prepared as a whole
  // below.
  std::string Obs = Observacao.empty() ? AnsiToUtf8(fsMensagemRodape) : Observacao;
  TTolmECFConsumidor& Cons = fsECF->Consumidor();
  // Consumer data the driver has marked as sent is not printed a second time. Otherwise each
  // filled field gets a line of its own, because PreparaRodape turns the leading "|" into a line
  // feed: "Obrigado" with document 123 prints as "Obrigado" and below it "CPF/CNPJ consumidor:
  // 123".
  if (!Cons.Enviado()) {
    if (!Cons.Documento().empty()) Obs += "|CPF/CNPJ consumidor: " + Cons.Documento();
    if (!Cons.Nome().empty()) Obs += "|Nome: " + Cons.Nome();
    if (!Cons.Endereco().empty()) Obs += "|Endereco: " + Cons.Endereco();
  }
  const AnsiString Texto = PreparaRodape(Obs);
  Rotula("FechaCupom( " + Obs + " )");
  fsECF->FechaCupom(Texto, IndiceBMP);
  // The tape receives the prepared text, consumer lines included, so it shows the footer as it was
  // sent to the printer.
  fsBobina->FechaCupom(AnsiToUtf8(Texto));
  if (RFDAtivo()) fsRFD->FechaCupom();
  // Reached only once the close went through. If the driver throws, footer, consumer and bar codes
  // are still there for another attempt; after success they are emptied so that the next coupon
  // does not inherit them.
  fsMensagemRodape.clear();
  fsECF->Consumidor().Zera();
  fsECF->CodBarras().Zera();
}

// What the tape and the RFD need to know about the coupon has to be read before the cancellation,
// since state, subtotal and coupon number describe the open or last document and may differ
// afterwards.
void TTolmECF::CancelaCupom() {
  VerificaRFD();
  TTolmECFEstado EstadoAntes = estDesconhecido;
  double SubtotalAntes = 0;
  int COO = 0;
  // These three queries are made only if somebody will use the answers. With no active RFD and no
  // memo on the tape, the tape call below gets the initial values: unknown state, 0 and 0.
  if (RFDAtivo() || fsBobina->MemoAtribuido()) {
    EstadoAntes = fsECF->Estado();
    SubtotalAntes = fsECF->Subtotal();
    COO = StrToInt(Trim(fsECF->NumCupom()));
  }
  Rotula("CancelaCupom");
  fsECF->CancelaCupom();
  if (RFDAtivo()) fsRFD->CancelaCupom(COO);
  // The cancelled coupon's footer, consumer and bar codes go as well, as in FechaCupom, so none of
  // them turns up on the next coupon.
  fsMensagemRodape.clear();
  fsECF->Consumidor().Zera();
  fsECF->CodBarras().Zera();
  // The tape gets the state from before the cancellation, not the current one, so it can tell in
  // which phase the coupon was cancelled.
  fsBobina->CancelaCupom(EstadoAntes, SubtotalAntes, COO);
}

// ---- Non-fiscal vouchers ----------------------------------------------------------------

void TTolmECF::AbreNaoFiscal(const std::string& CPF_CNPJ) {
  // Parameters are checked before the printer opens the receipt, because the document is entered
  // in the RFD right after it.
  VerificaRFD();
  Rotula("AbreNaoFiscal( " + CPF_CNPJ + " )");
  fsECF->AbreNaoFiscal(CPF_CNPJ);
  fsBobina->AbreNaoFiscal(Trim(CPF_CNPJ));
  if (RFDAtivo()) {
    fsRFD->Documento("CN");
    // NaoFiscalCompleto looks at this flag after its driver call and skips its own recording when
    // it is set.
    fsRegistrouRFDCNF = true;
  }
}

void TTolmECF::RegistraItemNaoFiscal(const std::string& CodCNF, double Valor,
                                     const std::string& Obs) {
  // The lookup doubles as the validity check and throws before the item is sent. It also sets a
  // label, so the item's own label has to follow it.
  TTolmECFComprovanteNaoFiscal* CNF = AchaCNFIndice(CodCNF);
  if (!CNF) throw Exception("Comprovante não fiscal: " + CodCNF + " inválido");
  // Copied before the driver call for the same reason as in EfetuaPagamento: the tape's text must
  // not hang on the pointer. The driver works with the code, the tape with the description.
  const std::string Descricao = CNF->Descricao();
  // Only trailing blanks and accents are removed; unlike a payment observation, line breaks inside
  // the text are passed on.
  const AnsiString Observacao = RemoveAccents(TrimRight(Utf8ToAnsi(Obs)));
  Valor = RoundTo(Valor, 2);
  Rotula("RegistraItemNaoFiscal( " + CodCNF + " , " + F(Valor) + " , " + Observacao + " )");
  fsECF->RegistraItemNaoFiscal(CodCNF, Valor, Observacao);
  fsBobina->RegistraItemNaoFiscal(Descricao, Valor, Observacao);
}

void TTolmECF::SubtotalizaNaoFiscal(double DescontoAcrescimo, const std::string& MensagemRodape) {
  const double Valor = RoundTo(DescontoAcrescimo, 2);
  const AnsiString Rodape = PreparaRodape(MensagemRodape);
  Rotula("SubtotalizaNaoFiscal( " + F(Valor) + " , " + MensagemRodape + " )");
  fsECF->SubtotalizaNaoFiscal(Valor, Rodape);
  // The counterpart of the fiscal subtotal: it uses the same member, and FechaNaoFiscal reads it
  // when it is given no text.
  fsMensagemRodape = Rodape;
  fsBobina->SubtotalizaNaoFiscal(Valor);
}

void TTolmECF::EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                        const std::string& Observacao, bool ImprimeVinculado) {
  // Same checks and rounding as the fiscal payment, so both refuse the same codes. The payment is
  // also entered in the RFD in the same way, by description and value.
  Pagamento P = PreparaPagamento(*this, CodFormaPagto, Valor, Observacao, ImprimeVinculado);
  const std::string Descricao = P.Forma->Descricao();
  Rotula("EfetuaPagamentoNaoFiscal( " + CodFormaPagto + " , " + F(P.Valor) + " , " +
         P.Observacao + ", " + B(ImprimeVinculado) + " )");
  fsECF->EfetuaPagamentoNaoFiscal(CodFormaPagto, P.Valor, P.Observacao, ImprimeVinculado);
  fsBobina->EfetuaPagamentoNaoFiscal(Descricao, P.Observacao, P.Valor);
  if (RFDAtivo()) fsRFD->EfetuaPagamento(Descricao, P.Valor);
}

void TTolmECF::FechaNaoFiscal(const std::string& Observacao, int IndiceBMP) {
  // An explicit observation wins over the footer kept from the subtotal. Consumer data is not
  // appended to this footer, unlike in FechaCupom, although it is emptied below.
  const std::string Obs = Observacao.empty() ? AnsiToUtf8(fsMensagemRodape) : Observacao;
  const AnsiString Texto = PreparaRodape(Obs);
  Rotula("FechaNaoFiscal( " + Obs + " )");
  fsECF->FechaNaoFiscal(Texto, IndiceBMP);
  fsBobina->FechaNaoFiscal(AnsiToUtf8(Texto));
  // As with a coupon, the stored texts are dropped only after the driver has closed the receipt,
  // so a failed close can be repeated with the same footer.
  fsMensagemRodape.clear();
  fsECF->Consumidor().Zera();
}

void TTolmECF::CancelaNaoFiscal() {
  Rotula("CancelaNaoFiscal");
  fsECF->CancelaNaoFiscal();
  if (RFDAtivo()) fsRFD->Documento("NC");
}

// Has the driver make a whole receipt in one call: open, item, payment and close. The driver may
// do so step by step through this component or with a single printer command, and what is left to
// record afterwards depends on which it was.
void TTolmECF::NaoFiscalCompleto(const std::string& CodCNF, double Valor,
                                 const std::string& CodFormaPagto, const std::string& Obs,
                                 int IndiceBMP) {
  VerificaRFD();
  // Rounded here so that the driver and the later recording work with the same amount.
  Valor = RoundTo(Valor, 2);
  Rotula("NaoFiscalCompleto(" + CodCNF + " , " + F(Valor) + " , " + CodFormaPagto + " , " + Obs +
         " )");
  try {
    fsECF->NaoFiscalCompleto(CodCNF, Valor, CodFormaPagto, Utf8ToAnsi(Obs), IndiceBMP);
  } catch (...) {
    // The flag belongs to the receipt that failed. Left set, it would make the next complete
    // receipt look already recorded. The exception itself is passed on unchanged.
    fsRegistrouRFDCNF = false;
    throw;
  }
  // The shared sequence went through this component's steps, which already
  // put the receipt on the tape and in the RFD. A driver that prints the whole
  // receipt in one command did not: record it here, payment included, so the
  // day's file and the tape do not miss it.
  if (!fsRegistrouRFDCNF) RegistraNaoFiscalCompleto(CodCNF, Valor, CodFormaPagto, Obs);
  fsRegistrouRFDCNF = false;
}

// Replays a receipt on the tape as the steps it would have had: open, one item, a subtotal without
// discount or surcharge, one payment of the full value, close. Nothing is sent to print here.
void TTolmECF::RegistraNaoFiscalCompleto(const std::string& CodCNF, double Valor,
                                         const std::string& CodFormaPagto, const std::string& Obs) {
  // The searches go straight to the driver and not through the component's own lookups, so the
  // label of the complete receipt stays in place.
  const TTolmECFComprovanteNaoFiscal* CNF = fsECF->AchaCNFIndice(CodCNF);
  const TTolmECFFormaPagamento* FPG = fsECF->AchaFPGIndice(CodFormaPagto);
  if (RFDAtivo()) {
    fsRFD->Documento("CN");
    // The RFD payment needs a description, so it is written only when the form was found. The tape
    // calls below make do with the bare code if a lookup gave null.
    if (FPG) fsRFD->EfetuaPagamento(FPG->Descricao(), Valor);
  }
  fsBobina->AbreNaoFiscal("");
  fsBobina->RegistraItemNaoFiscal(CNF ? CNF->Descricao() : CodCNF, Valor, "");
  fsBobina->SubtotalizaNaoFiscal(0);
  fsBobina->EfetuaPagamentoNaoFiscal(FPG ? FPG->Descricao() : CodFormaPagto, "", Valor);
  fsBobina->FechaNaoFiscal(AnsiToUtf8(PreparaRodape(Obs)));
}

// Empty descriptions fall back on "SANGRIA" and "DINHEIRO". Both are matched as descriptions and
// not as table codes, so a printer programmed with other names needs them passed in. No label is
// set at this level.
void TTolmECF::Sangria(double Valor, const std::string& Obs, const std::string& DescricaoCNF,
                       const std::string& DescricaoFPG) {
  fsECF->Sangria(Valor, Utf8ToAnsi(Obs), DescricaoCNF.empty() ? "SANGRIA" : DescricaoCNF,
                 DescricaoFPG.empty() ? "DINHEIRO" : DescricaoFPG);
}

void TTolmECF::Suprimento(double Valor, const std::string& Obs, const std::string& DescricaoCNF,
                          const std::string& DescricaoFPG) {
  // Works like Sangria with its own default voucher name; the payment form falls back on the same
  // "DINHEIRO".
  fsECF->Suprimento(Valor, Utf8ToAnsi(Obs), DescricaoCNF.empty() ? "SUPRIMENTO" : DescricaoCNF,
                    DescricaoFPG.empty() ? "DINHEIRO" : DescricaoFPG);
}

// ---- Reports and linked vouchers --------------------------------------------------------

void TTolmECF::AbreRelatorioGerencial(int Indice) {
  // Checked first because the opening is entered in the RFD once the printer has accepted it.
  VerificaRFD();
  Rotula("AbreRelatorioGerencial");
  fsECF->AbreRelatorioGerencial(Indice);
  fsBobina->AbreRelatorioGerencial();
  if (RFDAtivo()) fsRFD->Documento("RG");
}

// Sends a report's or voucher's text, MaxLinhasBuffer lines per command when
// that is set: the first command one line, every further one M lines.
void TTolmECF::EnviaLinhas(bool Relatorio, const std::string& Linha, int IndiceBMP) {
  const std::string Nome = Relatorio ? "LinhaRelatorioGerencial" : "LinhaCupomVinculado";
  // Each command gets a label with exactly the text it carries, so a report sent in pieces appears
  // in the log piece by piece. Indice matters for reports only; a voucher line has no such
  // argument.
  auto Envia = [&](const AnsiString& Texto, int Indice) {
    Rotula(Nome + "( " + AnsiToUtf8(Texto) + " )");
    if (Relatorio)
      fsECF->LinhaRelatorioGerencial(Texto, Indice);
    else
      fsECF->LinhaCupomVinculado(Texto);
  };
  const AnsiString Texto = Utf8ToAnsi(Linha);
  const int M = MaxLinhasBuffer();
  // With no limit set the text goes out as one command, exactly as given and without wrapping.
  if (M <= 0) {
    Envia(Texto, IndiceBMP);
    return;
  }
  TStringList Partes;
  // Wrapped to the printer's columns before counting, so a line counted against the limit is a
  // line on paper and not a long paragraph.
  Partes.SetText(QuebraLinhas(Texto, Colunas(), 0, false));
  AnsiString Buffer;
  for (int i = 0; i < Partes.Count(); ++i) {
    Buffer += Partes[i] + "\r\n";
    if (i % M == 0) {
      Envia(Buffer, 0);
      Buffer.clear();
    }
  }
  // The remainder is the command that carries IndiceBMP; the full pieces inside the loop were sent
  // with 0.
  if (!Buffer.empty()) Envia(Buffer, IndiceBMP);
}

void TTolmECF::LinhaRelatorioGerencial(const std::string& Linha, int IndiceBMP) {
  EnviaLinhas(true, Linha, IndiceBMP);
  // The tape takes the caller's text once and undivided, after every piece has been accepted, so
  // the buffer limit leaves no trace on it.
  fsBobina->LinhaRelatorioGerencial(Linha);
}

void TTolmECF::RelatorioGerencial(const TStringList& Relatorio, int Vias, int Indice) {
  // The label spells out the whole report, while copies and lines are left to the driver in a
  // single call.
  Rotula("RelatorioGerencial( " + Linhas(Relatorio) + " , " + I(Vias) + " , " + I(Indice) + " )");
  fsECF->RelatorioGerencial(Relatorio, Vias, Indice);
}

void TTolmECF::AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                  double Valor) {
  // Rounded ahead of the label, so the log shows the value the driver receives.
  Valor = RoundTo(Valor, 2);
  Rotula("AbreCupomVinculado( " + COO + " , " + CodFormaPagto + " , " + F(Valor) + " )");
  fsECF->AbreCupomVinculado(COO, CodFormaPagto, "", Valor);
  fsBobina->AbreCupomVinculado();
  if (RFDAtivo()) fsRFD->Documento("CC");
}

void TTolmECF::AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                  const std::string& CodComprovanteNaoFiscal, double Valor) {
  Valor = RoundTo(Valor, 2);
  Rotula("AbreCupomVinculado( " + COO + " , " + CodFormaPagto + " , " + CodComprovanteNaoFiscal +
         " , " + F(Valor) + " )");
  // Differs from the overload above only in the voucher code passed on to the driver; the tape and
  // the RFD are not told the code and record both forms alike.
  fsECF->AbreCupomVinculado(COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor);
  fsBobina->AbreCupomVinculado();
  if (RFDAtivo()) fsRFD->Documento("CC");
}

void TTolmECF::LinhaCupomVinculado(const std::string& Linha) {
  EnviaLinhas(false, Linha, 0);
  // As with reports, the full text is added to the tape once, after EnviaLinhas has sent all of
  // its pieces.
  fsBobina->LinhaCupomVinculado(Linha);
}

void TTolmECF::CupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                              double Valor, const TStringList& Relatorio, int Vias) {
  Valor = RoundTo(Valor, 2);
  Rotula("CupomVinculado( " + COO + " , " + CodFormaPagto + " , " + F(Valor) + " , " +
         Linhas(Relatorio) + " , " + I(Vias) + " )");
  // The report is handed over whole with the number of copies, so opening, repeating and closing
  // are the driver's business.
  fsECF->CupomVinculado(COO, CodFormaPagto, "", Valor, Relatorio, Vias);
}

void TTolmECF::CupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                              const std::string& CodComprovanteNaoFiscal, double Valor,
                              const TStringList& Relatorio, int Vias) {
  Valor = RoundTo(Valor, 2);
  Rotula("CupomVinculado( " + COO + " , " + CodFormaPagto + " , " + CodComprovanteNaoFiscal +
         " , " + F(Valor) + " , " + Linhas(Relatorio) + " , " + I(Vias) + " )");
  fsECF->CupomVinculado(COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor, Relatorio, Vias);
}

void TTolmECF::FechaRelatorio() {
  // The state is asked for only when the tape has somewhere to write, which spares the printer two
  // queries otherwise.
  const bool Bobina = fsBobina->MemoAtribuido();
  const TTolmECFEstado Antes = Bobina ? fsECF->Estado() : estDesconhecido;
  Rotula("FechaRelatorio");
  fsECF->FechaRelatorio();
  // Closing can end different kinds of document, so the tape is given the state on both sides of
  // the command. The first had to be read before the command, as it cannot be recovered later.
  if (Bobina) fsBobina->FechaRelatorio(Antes, fsECF->Estado());
}

void TTolmECF::PulaLinhas(int NumLinhas) {
  Rotula("PulaLinhas( " + I(NumLinhas) + " ) ");
  fsECF->PulaLinhas(NumLinhas);
  fsBobina->PulaLinhas(NumLinhas);
}

void TTolmECF::CortaPapel(bool CorteParcial) {
  Rotula("CortaPapel");
  fsECF->CortaPapel(CorteParcial);
}

// ---- Readings -------------------------------------------------------------------------------

void TTolmECF::LeituraX() {
  VerificaRFD();
  Rotula("LeituraX");
  fsECF->LeituraX();
  fsBobina->LeituraX();
  if (RFDAtivo()) {
    // The RFD writer may talk to the printer; the reading's answer stays.
    const AnsiString Resposta = fsECF->RespostaComando();
    fsRFD->Documento("LX");
    fsECF->SetRespostaComando(Resposta);
  }
}

void TTolmECF::LeituraXSerial(TStringList& Linhas) {
  Rotula("LeituraXSerial( Linhas )");
  fsECF->LeituraXSerial(Linhas);
}

void TTolmECF::LeituraXSerial(const std::string& NomeArquivo) {
  Rotula("LeituraXSerial( " + NomeArquivo + " )");
  // The reading is collected in a local list and saved only when it is complete, so a driver error
  // throws before the file is written.
  TStringList L;
  fsECF->LeituraXSerial(L);
  L.SaveToFile(NomeArquivo);
}

// Prepares the day's data, makes the reduction and decides by the printer's state whether it took
// place. The recording depends on that state change and not on whether the driver call returned
// normally.
void TTolmECF::ReducaoZ(TDateTime DataHora) {
  const TTolmECFEstado Antes = fsECF->Estado();
  AnsiString Dados;
  // Tested once and remembered, so the data collected before the reduction and the entry written
  // after it stand or fall together.
  const bool RFD = RFDAtivo();
  if (RFD) {
    fsRFD->VerificaParametros();
    // Has to come before the command: the text holds the day's totals as they stand ahead of the
    // reduction, and the reduction closes that day.
    Dados = DadosReducaoZ();
  }
  Rotula("ReducaoZ( " + D(DataHora) + " )");
  // Holds the driver's error while the state is checked, so that the recording below can still
  // happen before the caller hears of it.
  std::exception_ptr Falha;
  try {
    fsECF->ReducaoZ(DataHora);
  } catch (...) {
    Falha = std::current_exception();
  }
  // A reduction the printer made although its answer was lost is recorded
  // all the same: the state tells.
  TTolmECFEstado Depois = Antes;
  try {
    // If this query fails after a failed reduction, its error is dropped in favour of the first
    // one, and Depois keeps the old state, so nothing is recorded. If the reduction itself raised
    // no error, the query's error is passed on.
    Depois = fsECF->Estado();
  } catch (...) {
    if (!Falha) throw;
  }
  if (Depois != Antes) {
    fsBobina->ReducaoZ(Antes, Depois);
    if (RFD) fsRFD->ReducaoZ(Dados);
  }
  // The caller still learns of the driver's error, even when the reduction was made and has just
  // been recorded.
  if (Falha) std::rethrow_exception(Falha);
}

// The range is given by reduction numbers here and by dates in the next overload; the argument
// types alone choose between them. Both print the reading and enter it in the RFD as the same kind
// of document.
void TTolmECF::LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal, bool Simplificada) {
  VerificaRFD();
  Rotula("LeituraMemoriaFiscal( " + I(ReducaoInicial) + " , " + I(ReducaoFinal) + " ," +
         B(Simplificada) + " )");
  fsECF->LeituraMemoriaFiscal(ReducaoInicial, ReducaoFinal, Simplificada);
  if (RFDAtivo()) fsRFD->Documento("MF");
}

void TTolmECF::LeituraMemoriaFiscal(TDateTime DataInicial, TDateTime DataFinal,
                                    bool Simplificada) {
  VerificaRFD();
  Rotula("LeituraMemoriaFiscal( " + D(DataInicial) + " , " + D(DataFinal) + " ," +
         B(Simplificada) + " )");
  fsECF->LeituraMemoriaFiscal(DataInicial, DataFinal, Simplificada);
  if (RFDAtivo()) fsRFD->Documento("MF");
}

// The serial forms return the reading as lines instead of printing it. No document comes out of
// the printer, so neither the tape nor the RFD is involved.
void TTolmECF::LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal,
                                          TStringList& Linhas, bool Simplificada) {
  Rotula("LeituraMemoriaFiscalSerial( " + I(ReducaoInicial) + " , " + I(ReducaoFinal) +
         " , Linhas ," + B(Simplificada) + " )");
  fsECF->LeituraMemoriaFiscalSerial(ReducaoInicial, ReducaoFinal, Linhas, Simplificada);
}

void TTolmECF::LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal,
                                          TStringList& Linhas, bool Simplificada) {
  Rotula("LeituraMemoriaFiscalSerial( " + D(DataInicial) + " , " + D(DataFinal) + " , Linhas ," +
         B(Simplificada) + " )");
  fsECF->LeituraMemoriaFiscalSerial(DataInicial, DataFinal, Linhas, Simplificada);
}

void TTolmECF::LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal,
                                          const std::string& NomeArquivo, bool Simplificada) {
  Rotula("LeituraMemoriaFiscalSerial( " + I(ReducaoInicial) + " , " + I(ReducaoFinal) + " , " +
         NomeArquivo + " ," + B(Simplificada) + " )");
  // As with LeituraXSerial, the file is written only after the driver has delivered the whole
  // reading.
  TStringList L;
  fsECF->LeituraMemoriaFiscalSerial(ReducaoInicial, ReducaoFinal, L, Simplificada);
  L.SaveToFile(NomeArquivo);
}

void TTolmECF::LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal,
                                          const std::string& NomeArquivo, bool Simplificada) {
  Rotula("LeituraMemoriaFiscalSerial( " + D(DataInicial) + " , " + D(DataFinal) + " , " +
         NomeArquivo + " ," + B(Simplificada) + " )");
  TStringList L;
  fsECF->LeituraMemoriaFiscalSerial(DataInicial, DataFinal, L, Simplificada);
  L.SaveToFile(NomeArquivo);
}

// Guard for the MFD operations below. Each of them calls it before setting a label, so on a
// printer without MFD they throw with no MFD command sent and the previous label still in place.
void TTolmECF::TestaSeE_MFD() {
  if (!fsECF->MFD()) throw Exception("ECF " + ModeloStr() + " não é MFD");
}

void TTolmECF::LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                                TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("LeituraMFDSerial( " + D(DataInicial) + " , " + D(DataFinal) + " , Linhas) ");
  fsECF->LeituraMFDSerial(DataInicial, DataFinal, Linhas, Documentos);
}

// Whole numbers select this COO range, TDateTime values the overload above. Documentos is passed
// through untouched for the driver to filter by.
void TTolmECF::LeituraMFDSerial(int COOInicial, int COOFinal, TStringList& Linhas,
                                TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("LeituraMFDSerial( " + I(COOInicial) + " , " + I(COOFinal) + " , Linhas) ");
  fsECF->LeituraMFDSerial(COOInicial, COOFinal, Linhas, Documentos);
}

void TTolmECF::LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal,
                                const std::string& NomeArquivo,
                                TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("LeituraMFDSerial( " + D(DataInicial) + " , " + D(DataFinal) + " , " + NomeArquivo +
         " ) ");
  // The local list keeps the driver's interface to one form; the file exists only if the reading
  // came back without an error.
  TStringList L;
  fsECF->LeituraMFDSerial(DataInicial, DataFinal, L, Documentos);
  L.SaveToFile(NomeArquivo);
}

void TTolmECF::LeituraMFDSerial(int COOInicial, int COOFinal, const std::string& NomeArquivo,
                                TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("LeituraMFDSerial( " + I(COOInicial) + " , " + I(COOFinal) + " , " + NomeArquivo +
         " ) ");
  TStringList L;
  fsECF->LeituraMFDSerial(COOInicial, COOFinal, L, Documentos);
  L.SaveToFile(NomeArquivo);
}

// Unlike the serial readings, the driver is given the file name and produces the file itself, so
// no list passes through here.
void TTolmECF::EspelhoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal,
                              const std::string& NomeArquivo, TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("EspelhoMFD_DLL( " + D(DataInicial) + " , " + D(DataFinal) + " , " + NomeArquivo + " ) ");
  fsECF->EspelhoMFD_DLL(DataInicial, DataFinal, NomeArquivo, Documentos);
}

void TTolmECF::EspelhoMFD_DLL(int COOInicial, int COOFinal, const std::string& NomeArquivo,
                              TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("EspelhoMFD_DLL( " + I(COOInicial) + " , " + I(COOFinal) + " , " + NomeArquivo + " ) ");
  fsECF->EspelhoMFD_DLL(COOInicial, COOFinal, NomeArquivo, Documentos);
}

// Follows the same pattern as EspelhoMFD_DLL, with the output again left to the driver.
void TTolmECF::ArquivoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal,
                              const std::string& NomeArquivo, TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("ArquivoMFD_DLL( " + D(DataInicial) + " , " + D(DataFinal) + " , " + NomeArquivo + " ) ");
  fsECF->ArquivoMFD_DLL(DataInicial, DataFinal, NomeArquivo, Documentos);
}

void TTolmECF::ArquivoMFD_DLL(int COOInicial, int COOFinal, const std::string& NomeArquivo,
                              TTolmECFTipoDocumentoSet Documentos) {
  TestaSeE_MFD();
  Rotula("ArquivoMFD_DLL( " + I(COOInicial) + " , " + I(COOFinal) + " , " + NomeArquivo + " ) ");
  fsECF->ArquivoMFD_DLL(COOInicial, COOFinal, NomeArquivo, Documentos);
}

// ---- Other operations ---------------------------------------------------------------------

void TTolmECF::AbreGaveta() {
  Rotula("AbreGaveta");
  fsECF->AbreGaveta();
}

void TTolmECF::ImpactoAgulhas(int NivelForca) {
  Rotula("ImpactoAgulhas( " + I(NivelForca) + " )");
  fsECF->ImpactoAgulhas(NivelForca);
}

void TTolmECF::ImprimeCheque(const std::string& Banco, double Valor, const std::string& Favorecido,
                             const std::string& Cidade, TDateTime Data,
                             const std::string& Observacao) {
  // Reduced to a single line without accents, like a payment observation. The label is built from
  // the cleaned text and the rounded value, so it shows what was sent.
  const AnsiString Obs = LimpaObservacao(Observacao);
  Valor = RoundTo(Valor, 2);
  Rotula("ImprimeCheque( " + Banco + " , " + F(Valor) + " , " + Favorecido + " , " + Cidade +
         " , " + D(Data) + " , " + Obs + " )");
  fsECF->ImprimeCheque(Banco, Valor, Favorecido, Cidade, Data, Obs);
}

void TTolmECF::CancelaImpressaoCheque() {
  Rotula("CancelaImpressaoCheque");
  fsECF->CancelaImpressaoCheque();
}

AnsiString TTolmECF::LeituraCMC7() {
  Rotula("LeituraCMC7");
  return fsECF->LeituraCMC7();
}

void TTolmECF::MudaHorarioVerao() {
  Rotula("MudaHorarioVerao");
  fsECF->MudaHorarioVerao();
}

// States the wanted setting, whereas the overload without an argument leaves the direction to the
// driver.
void TTolmECF::MudaHorarioVerao(bool EHorarioVerao) {
  Rotula("MudaHorarioVerao( " + B(EHorarioVerao) + " )");
  fsECF->MudaHorarioVerao(EHorarioVerao);
}

void TTolmECF::MudaArredondamento(bool Arredondar) {
  Rotula("MudaArredondamento( " + B(Arredondar) + " )");
  fsECF->MudaArredondamento(Arredondar);
}

void TTolmECF::PreparaTEF() {
  Rotula("PreparaTEF");
  fsECF->PreparaTEF();
}

// Inside this method the parameter hides the member function of the same name, so ReducaoZ here is
// just the flag handed to the driver.
void TTolmECF::CorrigeEstadoErro(bool ReducaoZ) {
  Rotula("CorrigeEstadoErro");
  fsECF->CorrigeEstadoErro(ReducaoZ);
}

void TTolmECF::IdentificaPAF(const std::string& Linha1, const std::string& Linha2) {
  Rotula("IdentificaPAF(" + Linha1 + " , " + Linha2 + ")");
  fsECF->IdentificaPAF(Linha1, Linha2);
}

AnsiString TTolmECF::RetornaInfoECF(const std::string& Registrador) {
  Rotula("RetornaInfoECF(" + Registrador + ")");
  return fsECF->RetornaInfoECF(Registrador);
}

bool TTolmECF::DecodificaTexto(char Operacao, const std::string& Texto, std::string& Resposta) {
  Rotula("DecodificaTexto");
  return fsECF->DecodificaTexto(Operacao, Texto, Resposta);
}

void TTolmECF::InformaCodBarras(TTolmECFTipoCodBarra TipoBarra, int LanguraBarra, int AlturaBarra,
                                const std::string& CodBarra, bool ImprimeCodEmbaixo) {
  // Only queues the bar code in the driver's list, which is why no label is set. The list is
  // emptied by FechaCupom and CancelaCupom, so a code has to be added before the coupon it belongs
  // to is closed.
  fsECF->CodBarras().AdicionarCodBarra(TipoBarra, LanguraBarra, AlturaBarra, CodBarra,
                                       ImprimeCodEmbaixo, false);
}

void TTolmECF::ArredondarPorQtd(double& Qtd, double ValorUnitario, int Precisao) {
  // Precisao is a power of ten, so -2 gives a factor of 100 and the comparison below is made in
  // whole cents.
  const double Fator = std::pow(10.0, -Precisao);
  const int Casas = DecimaisQtd();
  const double Passo = 1.0 / std::pow(10.0, Casas);
  const int64_t Alvo = static_cast<int64_t>(RoundHalfUp(Qtd * ValorUnitario * Fator, 0));
  // If cutting already reaches the target the loop does not run and the quantity stays as it was.
  int64_t Corte = TruncRounded(Qtd * ValorUnitario * Fator);
  // Bounded: a few thousand steps at most cover any cent at these precisions.
  for (int Passos = 0; Corte < Alvo && Passos < 100000; ++Passos) {
    // Rounded after each addition so that the binary error of Passo does not build up over many
    // steps.
    Qtd = RoundTo(Qtd + Passo, Casas);
    Corte = TruncRounded(Qtd * ValorUnitario * Fator);
    // One step can be worth more than a cent and jump past the target. 0.333 x 15.00 is 499.5
    // cents with target 500, but 0.334 gives 501, so the step is taken back and Qtd stays at
    // 0.333.
    if (Corte > Alvo) {
      Qtd = RoundTo(Qtd - Passo, Casas);
      break;
    }
  }
}

// ---- Tables -----------------------------------------------------------------------------------

void TTolmECF::CarregaAliquotas() {
  // The table methods here label the command and leave the work to the driver; the lists live
  // there, and this component keeps no copy of them.
  Rotula("CarregaAliquotas");
  fsECF->CarregaAliquotas();
}
void TTolmECF::LerTotaisAliquota() {
  Rotula("LerTotaisAliquota");
  fsECF->LerTotaisAliquota();
}
void TTolmECF::CarregaFormasPagamento() {
  Rotula("CarregaFormasPagamento");
  fsECF->CarregaFormasPagamento();
}
void TTolmECF::LerTotaisFormaPagamento() {
  Rotula("LerTotaisFormaPagamento");
  fsECF->LerTotaisFormaPagamento();
}
void TTolmECF::CarregaRelatoriosGerenciais() {
  Rotula("CarregaRelatoriosGerenciais");
  fsECF->CarregaRelatoriosGerenciais();
}
void TTolmECF::CarregaComprovantesNaoFiscais() {
  Rotula("CarregaComprovantesNaoFiscais");
  fsECF->CarregaComprovantesNaoFiscais();
}
void TTolmECF::LerTotaisComprovanteNaoFiscal() {
  Rotula("LerTotaisComprovanteNaoFiscal");
  fsECF->LerTotaisComprovanteNaoFiscal();
}
void TTolmECF::CarregaUnidadesMedida() {
  Rotula("CarregaUnidadesMedida");
  fsECF->CarregaUnidadesMedida();
}

TTolmECFAliquota* TTolmECF::AchaICMSAliquota(std::string& AliquotaICMS) {
  // Built before the search, so the log shows the code as it was asked for even if the driver
  // rewrites AliquotaICMS. The caller goes on with the rewritten code.
  Rotula("AchaICMSAliquota( " + AliquotaICMS + " )");
  return fsECF->AchaICMSAliquota(AliquotaICMS);
}
TTolmECFAliquota* TTolmECF::AchaICMSAliquota(double Aliquota, char Tipo) {
  Rotula("AchaICMSAliquota( " + F(Aliquota) + " , " + std::string(1, Tipo) + " )");
  return fsECF->AchaICMSAliquota(Aliquota, Tipo);
}
TTolmECFAliquota* TTolmECF::AchaICMSIndice(const std::string& Indice) {
  Rotula("AchaICMSIndice( " + Indice + " )");
  return fsECF->AchaICMSIndice(Indice);
}
TTolmECFFormaPagamento* TTolmECF::AchaFPGIndice(const std::string& Indice) {
  // This overwrites whatever label was set before. Code that must keep the current label calls
  // fsECF->AchaFPGIndice directly, as RegistraNaoFiscalCompleto does.
  Rotula("AchaFPGIndice( " + Indice + " )");
  return fsECF->AchaFPGIndice(Indice);
}
TTolmECFFormaPagamento* TTolmECF::AchaFPGDescricao(const std::string& Descricao, bool BuscaExata,
                                                   bool IgnorarCase) {
  Rotula("AchaFPGDescricao( " + Descricao + ", " + B(BuscaExata) + ", " + B(IgnorarCase) + " )");
  return fsECF->AchaFPGDescricao(Descricao, BuscaExata, IgnorarCase);
}
TTolmECFRelatorioGerencial* TTolmECF::AchaRGIndice(const std::string& Indice) {
  Rotula("AchaRGIndice( " + Indice + " )");
  return fsECF->AchaRGIndice(Indice);
}
TTolmECFRelatorioGerencial* TTolmECF::AchaRGDescricao(const std::string& Descricao,
                                                      bool BuscaExata, bool IgnorarCase) {
  Rotula("AchaRGDescricao( " + Descricao + ", " + B(BuscaExata) + ", " + B(IgnorarCase) + " )");
  return fsECF->AchaRGDescricao(Descricao, BuscaExata, IgnorarCase);
}
TTolmECFComprovanteNaoFiscal* TTolmECF::AchaCNFIndice(const std::string& Indice) {
  // Returns null for an unknown index, as the callers in this component expect:
  // RegistraItemNaoFiscal turns it into an exception.
  Rotula("AchaCNFIndice( " + Indice + " )");
  return fsECF->AchaCNFIndice(Indice);
}
TTolmECFComprovanteNaoFiscal* TTolmECF::AchaCNFFormaPagamento(const std::string& CodFPG) {
  Rotula("AchaCNFFormaPagamento( " + CodFPG + " )");
  return fsECF->AchaCNFFormaPagamento(CodFPG);
}
TTolmECFComprovanteNaoFiscal* TTolmECF::AchaCNFDescricao(const std::string& Descricao,
                                                         bool BuscaExata, bool IgnorarCase) {
  Rotula("AchaCNFDescricao( " + Descricao + ", " + B(BuscaExata) + ", " + B(IgnorarCase) + " )");
  return fsECF->AchaCNFDescricao(Descricao, BuscaExata, IgnorarCase);
}
TTolmECFUnidadeMedida* TTolmECF::AchaUMDDescricao(const std::string& Descricao) {
  Rotula("AchaUMDDescricao( " + Descricao + " )");
  return fsECF->AchaUMDDescricao(Descricao);
}
TTolmECFUnidadeMedida* TTolmECF::AchaUMDIndice(const std::string& Indice) {
  Rotula("AchaUMDIndice( " + Indice + " )");
  return fsECF->AchaUMDIndice(Indice);
}

void TTolmECF::ProgramaAliquota(double Aliquota, char Tipo, const std::string& Posicao) {
  Rotula("ProgramaAliquota( " + F(Aliquota) + " , " + std::string(1, Tipo) + " , " + Posicao +
         " )");
  fsECF->ProgramaAliquota(Aliquota, Tipo, Posicao);
}
void TTolmECF::ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado,
                                      const std::string& Posicao) {
  // Descricao is a non-const reference handed on to the driver, which may change it. The label is
  // composed first and therefore keeps the caller's wording; the other programming methods with a
  // description work the same way.
  Rotula("ProgramaFormaPagamento( " + Descricao + " , " + B(PermiteVinculado) + " , " + Posicao +
         " )");
  fsECF->ProgramaFormaPagamento(Descricao, PermiteVinculado, Posicao);
}
void TTolmECF::ProgramaRelatoriosGerenciais(std::string& Descricao, const std::string& Posicao) {
  Rotula("ProgramaRelatoriosGerenciais( " + Descricao + " , " + Posicao + " )");
  fsECF->ProgramaRelatorioGerencial(Descricao, Posicao);
}
void TTolmECF::ProgramaComprovanteNaoFiscal(std::string& Descricao, const std::string& Tipo,
                                            const std::string& Posicao) {
  Rotula("ProgramaComprovanteNaoFiscal( " + Descricao + " , " + Tipo + " , " + Posicao + " )");
  fsECF->ProgramaComprovanteNaoFiscal(Descricao, Tipo, Posicao);
}
void TTolmECF::ProgramaUnidadeMedida(std::string& Descricao) {
  Rotula("ProgramaUnidadeMedida( " + Descricao + " )");
  fsECF->ProgramaUnidadeMedida(Descricao);
}

}  // namespace tolm
