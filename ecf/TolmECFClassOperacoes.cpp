// What the driver base does for every printer operation a family leaves
// alone: a neutral answer, the logic every driver shares (table searches,
// multi-copy reports, the non-fiscal voucher sequence, state recovery), or
// the standard "not implemented" error naming the operation and the model.
#include <fmt/printf.h>

#include <chrono>
#include <thread>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFClass.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmAoSair.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// Descriptions come from the printer in native text; comparing them without
// regard to case has to see accented capitals too, so the comparison runs on
// the single-byte form.
std::string Maiusculas(const std::string& Texto) { return AnsiUpperCase(Utf8ToAnsi(Texto)); }

// The description search shared by payment forms, report types and
// non-fiscal receipt types.
template <class Lista>
typename Lista::value_type* AchaDescricao(Lista& Itens, const std::string& Descricao,
                                          bool BuscaExata, bool IgnorarCase) {
  // Trailing blanks are dropped on both sides, so an entry padded to a fixed width still matches.
  // Leading blanks and inner spacing count.
  std::string Procurado = TrimRight(Descricao);
  // Converted before the loop because the prefix cut below uses its length. Both sides must go
  // through Maiusculas, or a single-byte text would be compared with a UTF-8 one.
  if (IgnorarCase) Procurado = Maiusculas(Procurado);
  for (auto& Item : Itens) {
    std::string Atual = TrimRight(Item.Descricao());
    if (IgnorarCase) Atual = Maiusculas(Atual);
    // In a loose search the list entry is cut to the length of the text looked for: "Din" finds
    // "Dinheiro", but "Dinheiro X" does not. The first match in list order wins, so an empty text
    // with BuscaExata false returns the first entry.
    if (!BuscaExata) Atual = Atual.substr(0, Procurado.size());
    if (Atual == Procurado) return &Item;
  }
  // Not finding a description is an ordinary result here, and the caller decides whether it is an
  // error. A pointer that is returned points into the list and dies when the matching Carrega
  // operation replaces that list.
  return nullptr;
}

// Indexes are compared exactly, with no trimming and no case folding: "1" does not find "01".
template <class Lista>
typename Lista::value_type* AchaIndice(Lista& Itens, const std::string& Indice) {
  for (auto& Item : Itens)
    if (Item.Indice() == Indice) return &Item;
  return nullptr;
}

// A rate compared at two decimals, the way the printer keeps it.
int64_t Centesimos(double Aliquota) { return Round(RoundHalfUp(Aliquota, 2) * 100); }

// Fills the report message with the document name first and the copy number second, so a template
// must use them in that order: "Imprimindo %s %d" with "Cupom Vinculado" and 2 gives "Imprimindo
// Cupom Vinculado 2".
std::string Formata(const std::string& Modelo, const std::string& Texto, int Numero) {
  try {
    return fmt::sprintf(Modelo, Texto, Numero);
  } catch (const std::exception&) {
    // A template that sprintf cannot format is shown as it stands, so a bad message text does not
    // stop the printing.
    return Modelo;
  }
}

}  // namespace

// ---- Read-only printer properties --------------------------------------------

TDateTime TTolmECFClass::DataHora() { return Now(); }
// These answers send no command to the printer. Text that the base cannot know is empty, totals
// are zero and dates come from the computer's clock, so a driver has to override whatever its
// model can really report.
std::string TTolmECFClass::NumCupom() { return ""; }
std::string TTolmECFClass::NumECF() { return "001"; }
std::string TTolmECFClass::NumLoja() { return "001"; }
std::string TTolmECFClass::NumSerie() { return ""; }
std::string TTolmECFClass::NumVersao() { return ""; }
double TTolmECFClass::Subtotal() { return 0; }
double TTolmECFClass::TotalPago() { return 0; }
std::string TTolmECFClass::CNPJ() { return ""; }
std::string TTolmECFClass::IE() { return ""; }
std::string TTolmECFClass::IM() { return ""; }
std::string TTolmECFClass::Cliche() { return ""; }
std::string TTolmECFClass::UsuarioAtual() { return ""; }
TDateTime TTolmECFClass::DataHoraSB() { return Now(); }
std::string TTolmECFClass::SubModeloECF() { return ""; }
std::string TTolmECFClass::PAF() { return ""; }
TDateTime TTolmECFClass::DataMovimento() { return Now(); }
double TTolmECFClass::GrandeTotal() { return 0; }
std::string TTolmECFClass::NumCRO() { return "001"; }
std::string TTolmECFClass::NumCCF() { return ""; }
std::string TTolmECFClass::NumGNF() { return ""; }
std::string TTolmECFClass::NumGRG() { return ""; }
std::string TTolmECFClass::NumCDC() { return ""; }
std::string TTolmECFClass::NumCRZ() { return "00000"; }
double TTolmECFClass::VendaBruta() { return 0; }
double TTolmECFClass::TotalAcrescimos() { return 0; }
double TTolmECFClass::TotalCancelamentos() { return 0; }
double TTolmECFClass::TotalDescontos() { return 0; }
double TTolmECFClass::TotalTroco() { return 0; }
double TTolmECFClass::TotalSubstituicaoTributaria() { return 0; }
double TTolmECFClass::TotalNaoTributado() { return 0; }
double TTolmECFClass::TotalIsencao() { return 0; }

// Adds up the totals of the non-fiscal receipt types. Any failure while reading them gives 0, so a
// driver without LerTotaisComprovanteNaoFiscal answers 0 and not an error. A caller cannot tell
// that 0 from a day without vouchers.
double TTolmECFClass::TotalNaoFiscal() {
  try {
    // The totals are read before the sum because the loop takes them from the list entries and
    // asks the printer nothing itself.
    LerTotaisComprovanteNaoFiscal();
    double Total = 0;
    for (const auto& CNF : ComprovantesNaoFiscais()) Total += CNF.Total();
    return Total;
  } catch (const std::exception&) {
    return 0;
  }
}

double TTolmECFClass::TotalAcrescimosISSQN() { return 0; }
double TTolmECFClass::TotalCancelamentosISSQN() { return 0; }
double TTolmECFClass::TotalDescontosISSQN() { return 0; }
double TTolmECFClass::TotalIsencaoISSQN() { return 0; }
double TTolmECFClass::TotalNaoTributadoISSQN() { return 0; }
double TTolmECFClass::TotalSubstituicaoTributariaISSQN() { return 0; }
std::string TTolmECFClass::NumCOOInicial() { return ""; }
int TTolmECFClass::NumUltItem() { return 0; }
// No return follows the call, so this function relies on ErroNaoImplementado leaving by an
// exception. The same holds for RetornaInfoECF and DecodificaTexto.
AnsiString TTolmECFClass::DadosUltimaReducaoZ() { ErroNaoImplementado("DadosUltimaReducaoZ"); }
// Gives the last state stored in fpEstado without asking the printer. CorrigeEstadoErro and
// TestaPodeAbrirCupom decide by this answer, so a driver that can query the state should override
// it.
TTolmECFEstado TTolmECFClass::Estado() { return fpEstado; }
bool TTolmECFClass::GavetaAberta() { return false; }
bool TTolmECFClass::PoucoPapel() { return false; }
bool TTolmECFClass::HorarioVerao() { return false; }
bool TTolmECFClass::Arredonda() { return false; }
bool TTolmECFClass::ChequePronto() { return true; }

// ---- Tables --------------------------------------------------------------------
// A driver's loading operation may fail after the base made the new list, or
// forget to call the base: the accessors never hand out a missing list.

TTolmECFAliquotas& TTolmECFClass::Aliquotas() {
  // The table is loaded on first use and then kept, so even a plain search may talk to the
  // printer. An exception from the load goes to the caller, and a later access loads again only if
  // the pointer is still null. The other four tables follow the same pattern.
  if (!fpAliquotas) CarregaAliquotas();
  if (!fpAliquotas) fpAliquotas = std::make_unique<TTolmECFAliquotas>();
  return *fpAliquotas;
}

TTolmECFFormasPagamento& TTolmECFClass::FormasPagamento() {
  if (!fpFormasPagamentos) CarregaFormasPagamento();
  if (!fpFormasPagamentos) fpFormasPagamentos = std::make_unique<TTolmECFFormasPagamento>();
  return *fpFormasPagamentos;
}

TTolmECFRelatoriosGerenciais& TTolmECFClass::RelatoriosGerenciais() {
  if (!fpRelatoriosGerenciais) CarregaRelatoriosGerenciais();
  if (!fpRelatoriosGerenciais)
    fpRelatoriosGerenciais = std::make_unique<TTolmECFRelatoriosGerenciais>();
  return *fpRelatoriosGerenciais;
}

TTolmECFComprovantesNaoFiscais& TTolmECFClass::ComprovantesNaoFiscais() {
  if (!fpComprovantesNaoFiscais) CarregaComprovantesNaoFiscais();
  if (!fpComprovantesNaoFiscais)
    fpComprovantesNaoFiscais = std::make_unique<TTolmECFComprovantesNaoFiscais>();
  return *fpComprovantesNaoFiscais;
}

TTolmECFUnidadesMedida& TTolmECFClass::UnidadesMedida() {
  if (!fpUnidadesMedida) CarregaUnidadesMedida();
  if (!fpUnidadesMedida) fpUnidadesMedida = std::make_unique<TTolmECFUnidadesMedida>();
  return *fpUnidadesMedida;
}

// Starts an empty list in place of the old one. A driver calls this first and then adds what the
// printer reports. Replacing the list destroys its items, so pointers and references taken from
// the earlier list must not be used afterwards.
void TTolmECFClass::CarregaAliquotas() { fpAliquotas = std::make_unique<TTolmECFAliquotas>(); }
void TTolmECFClass::LerTotaisAliquota() { ErroNaoImplementado("LerTotaisAliquota"); }

// Finds a rate by value. Tipo is taken without regard to case, and anything other than 'S' or 'T'
// becomes a blank, which accepts both types. The first rate in list order wins when the same value
// exists under both.
TTolmECFAliquota* TTolmECFClass::AchaICMSAliquota(double Aliquota, char Tipo) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  Tipo = static_cast<char>(std::toupper(static_cast<unsigned char>(Tipo)));
  if (Tipo != 'S' && Tipo != 'T') Tipo = ' ';
  // Comparing whole hundredths avoids equality tests on doubles: 17.999 is rounded to 18.00 and
  // becomes 1800, the same as a stored 18.
  const int64_t Procurada = Centesimos(Aliquota);
  for (auto& A : Aliquotas())
    if (Centesimos(A.Aliquota()) == Procurada && (Tipo == ' ' || A.Tipo() == Tipo)) return &A;
  return nullptr;
}

TTolmECFAliquota* TTolmECFClass::AchaICMSAliquota(std::string& AliquotaICMS) {
  std::string Texto = UpperCase(Trim(AliquotaICMS));
  if (Texto.empty()) throw ETolmECFCMDInvalido("Aliquota inválida: " + Texto);

  TTolmECFAliquota* Achada = nullptr;
  // The first letter chooses the route. A leading T means "by index", while a trailing S or T
  // gives the type of a rate: "T01" looks up index "01", and "18T" looks up 18 percent of type T.
  switch (Texto[0]) {
    case 'F':
    case 'I':
    case 'N':
      // Substitution, exemption, not taxed: fixed codes every printer knows.
      AliquotaICMS = std::string(2, Texto[0]);
      // There is no table entry behind these codes, so only the rewritten text carries the result.
      // The code is the letter doubled: both "F" and "F1" become "FF".
      return nullptr;
    case 'T':
      Achada = AchaICMSIndice(Texto.substr(1));
      break;
    default: {
      char Tipo = ' ';
      std::string Valor = Texto;
      // back() is valid because empty text was refused above. "18S" is split into the type 'S' and
      // the value "18"; without a suffix the type stays blank and either type matches.
      if (Valor.back() == 'S' || Valor.back() == 'T') {
        Tipo = Valor.back();
        Valor.pop_back();
      }
      double Aliquota = 0;
      try {
        Aliquota = TextToFloat(Trim(Valor));
      } catch (const std::exception&) {
        // A conversion failure is turned into the same exception class as the other refusals, so
        // callers have one type to catch for a bad rate.
        throw ETolmECFCMDInvalido("Aliquota inválida: " + Texto);
      }
      Achada = AchaICMSAliquota(Aliquota, Tipo);
    }
  }
  if (!Achada) throw ETolmECFCMDInvalido("Aliquota não encontrada: " + Texto);
  AliquotaICMS = Achada->Indice();
  return Achada;
}

// Case is ignored here, unlike in AchaIndice, because the text form of AchaICMSAliquota has
// already put the index in capitals.
TTolmECFAliquota* TTolmECFClass::AchaICMSIndice(const std::string& Indice) {
  const std::string Procurado = UpperCase(Indice);
  for (auto& A : Aliquotas())
    if (UpperCase(A.Indice()) == Procurado) return &A;
  return nullptr;
}

void TTolmECFClass::ProgramaAliquota(double, char, const std::string&) {
  ErroNaoImplementado("ProgramaAliquota");
}

void TTolmECFClass::CarregaFormasPagamento() {
  fpFormasPagamentos = std::make_unique<TTolmECFFormasPagamento>();
}
void TTolmECFClass::LerTotaisFormaPagamento() { ErroNaoImplementado("LerTotaisFormaPagamento"); }

TTolmECFFormaPagamento* TTolmECFClass::AchaFPGDescricao(const std::string& Descricao,
                                                        bool BuscaExata, bool IgnorarCase) {
  return AchaDescricao(FormasPagamento(), Descricao, BuscaExata, IgnorarCase);
}

TTolmECFFormaPagamento* TTolmECFClass::AchaFPGIndice(const std::string& Indice) {
  return AchaIndice(FormasPagamento(), Indice);
}

void TTolmECFClass::ProgramaFormaPagamento(std::string&, bool, const std::string&) {
  ErroNaoImplementado("ProgramaFormaPagamento");
}

void TTolmECFClass::CarregaRelatoriosGerenciais() {
  fpRelatoriosGerenciais = std::make_unique<TTolmECFRelatoriosGerenciais>();
}

TTolmECFRelatorioGerencial* TTolmECFClass::AchaRGDescricao(const std::string& Descricao,
                                                           bool BuscaExata, bool IgnorarCase) {
  return AchaDescricao(RelatoriosGerenciais(), Descricao, BuscaExata, IgnorarCase);
}

TTolmECFRelatorioGerencial* TTolmECFClass::AchaRGIndice(const std::string& Indice) {
  return AchaIndice(RelatoriosGerenciais(), Indice);
}

void TTolmECFClass::ProgramaRelatorioGerencial(std::string&, const std::string&) {
  ErroNaoImplementado("ProgramaRelatóriosGerenciais");
}

void TTolmECFClass::CarregaComprovantesNaoFiscais() {
  fpComprovantesNaoFiscais = std::make_unique<TTolmECFComprovantesNaoFiscais>();
}
void TTolmECFClass::LerTotaisComprovanteNaoFiscal() {
  ErroNaoImplementado("LerTotaisComprovanteNaoFiscal");
}

TTolmECFComprovanteNaoFiscal* TTolmECFClass::AchaCNFDescricao(const std::string& Descricao,
                                                              bool BuscaExata, bool IgnorarCase) {
  return AchaDescricao(ComprovantesNaoFiscais(), Descricao, BuscaExata, IgnorarCase);
}

TTolmECFComprovanteNaoFiscal* TTolmECFClass::AchaCNFIndice(const std::string& Indice) {
  return AchaIndice(ComprovantesNaoFiscais(), Indice);
}

// Looks for the first receipt type tied to a payment form. CodFPG must be written exactly as the
// list holds it, as nothing is trimmed.
TTolmECFComprovanteNaoFiscal* TTolmECFClass::AchaCNFFormaPagamento(const std::string& CodFPG) {
  for (auto& CNF : ComprovantesNaoFiscais())
    if (CNF.FormaPagamento() == CodFPG) return &CNF;
  return nullptr;
}

void TTolmECFClass::ProgramaComprovanteNaoFiscal(std::string&, const std::string&,
                                                 const std::string&) {
  ErroNaoImplementado("ProgramaComprovanteNaoFiscal");
}

void TTolmECFClass::CarregaUnidadesMedida() {
  fpUnidadesMedida = std::make_unique<TTolmECFUnidadesMedida>();
}

// Units are compared whole, with blanks removed at both ends and case ignored: " kg " finds "KG",
// but "K" does not.
TTolmECFUnidadeMedida* TTolmECFClass::AchaUMDDescricao(const std::string& Descricao) {
  const std::string Procurada = Maiusculas(Trim(Descricao));
  for (auto& U : UnidadesMedida())
    if (Maiusculas(Trim(U.Descricao())) == Procurada) return &U;
  return nullptr;
}

TTolmECFUnidadeMedida* TTolmECFClass::AchaUMDIndice(const std::string& Indice) {
  return AchaIndice(UnidadesMedida(), Indice);
}

void TTolmECFClass::ProgramaUnidadeMedida(std::string&) {
  ErroNaoImplementado("ProgramaUnidadeMedida");
}

bool TTolmECFClass::EmLinha(int lTimeOut) { return fpDevice->EmLinha(lTimeOut); }

// ---- Fiscal coupon ---------------------------------------------------------------

void TTolmECFClass::AbreCupom() { ErroNaoImplementado("AbreCupom"); }
void TTolmECFClass::LegendaInmetroProximoItem() {
  ErroNaoImplementado("LegendaInmetroProximoItem");
}
void TTolmECFClass::VendeItem(const std::string&, const std::string&, const std::string&, double,
                              double, double, const std::string&, const std::string&,
                              const std::string&) {
  ErroNaoImplementado("VendeItem");
}
void TTolmECFClass::DescontoAcrescimoItemAnterior(double, const std::string&) {
  ErroNaoImplementado("DescontoAcrescimoItemAnterior");
}
void TTolmECFClass::SubtotalizaCupom(double, const AnsiString&) {
  ErroNaoImplementado("SubtotalizaCupom");
}
void TTolmECFClass::CancelaDescontoAcrescimoSubTotal(char) {
  ErroNaoImplementado("CancelaDescontoAcrescimoSubTotal");
}
void TTolmECFClass::EfetuaPagamento(const std::string&, double, const AnsiString&, bool) {
  ErroNaoImplementado("EfetuaPagamento");
}
void TTolmECFClass::EstornaPagamento(const std::string&, const std::string&, double,
                                     const AnsiString&) {
  ErroNaoImplementado("EstornaPagamento");
}
void TTolmECFClass::FechaCupom(const AnsiString&, int) { ErroNaoImplementado("FechaCupom"); }
// CancelaNaoFiscal and CorrigeEstadoErro also end up here, so a driver that overrides this
// operation changes voucher cancelling and state recovery too.
void TTolmECFClass::CancelaCupom() { ErroNaoImplementado("CancelaCupom"); }
void TTolmECFClass::CancelaItemVendido(int) { ErroNaoImplementado("CancelaItemVendido"); }
void TTolmECFClass::CancelaItemVendidoParcial(int, double) {
  ErroNaoImplementado("CancelaItemVendidoParcial");
}
void TTolmECFClass::CancelaDescontoAcrescimoItem(int) {
  ErroNaoImplementado("CancelaDescontoAcrescimoItem");
}

// ---- Non-fiscal vouchers ---------------------------------------------------------

void TTolmECFClass::NaoFiscalCompleto(const std::string& CodCNF, double Valor,
                                      const std::string& CodFormaPagto, const AnsiString& Obs,
                                      int IndiceBMP) {
  // Opening stands outside the try: if it fails, there is no voucher of ours to cancel. Each step
  // goes through the component rather than this object, and the order is the one the sequence
  // needs: open, item, subtotal, payment, close.
  fpOwner->AbreNaoFiscal("");
  try {
    fpOwner->RegistraItemNaoFiscal(CodCNF, Valor, "");
    fpOwner->SubtotalizaNaoFiscal(0, "");
    // The payment equals the single item and the subtotal carries no discount or surcharge, so the
    // voucher is fully paid with no change due.
    fpOwner->EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, "", false);
    fpOwner->FechaNaoFiscal(AnsiToUtf8(Obs), IndiceBMP);  // the component speaks UTF-8
  } catch (...) {
    // The voucher is open at the printer: leave it clean, report the first
    // failure.
    try {
      // An error while cancelling is swallowed, as it would otherwise replace the one that
      // explains what went wrong.
      fpOwner->CancelaNaoFiscal();
    } catch (...) {
    }
    // The inner handler has finished by now, so this rethrows the exception of the failed step,
    // not the one from the cancelling.
    throw;
  }
}

void TTolmECFClass::AbreNaoFiscal(const std::string&) { ErroNaoImplementado("AbreNaoFiscal"); }
void TTolmECFClass::RegistraItemNaoFiscal(const std::string&, double, const AnsiString&) {
  ErroNaoImplementado("RegistraItemNaoFiscal");
}
// From the subtotal on, a voucher falls back to the coupon operations, for models that use the
// same commands for both. A driver then overrides only what differs. Opening and item registration
// have no such fallback. When the coupon operation is missing as well, the error names that one.
void TTolmECFClass::SubtotalizaNaoFiscal(double DescontoAcrescimo,
                                         const AnsiString& MensagemRodape) {
  SubtotalizaCupom(DescontoAcrescimo, MensagemRodape);
}
void TTolmECFClass::EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                             const AnsiString& Observacao, bool ImprimeVinculado) {
  EfetuaPagamento(CodFormaPagto, Valor, Observacao, ImprimeVinculado);
}
void TTolmECFClass::FechaNaoFiscal(const AnsiString& Observacao, int IndiceBMP) {
  FechaCupom(Observacao, IndiceBMP);
}
void TTolmECFClass::CancelaNaoFiscal() { CancelaCupom(); }

// Finds the receipt type and the payment form by description, exact but for case and trailing
// blanks, and prints a complete voucher with their indexes. Both must already be in the printer's
// tables; a missing one throws before anything is opened.
void TTolmECFClass::Sangria(double Valor, const AnsiString& Obs, const std::string& DescricaoCNF,
                            const std::string& DescricaoFPG) {
  const TTolmECFComprovanteNaoFiscal* CNF = AchaCNFDescricao(DescricaoCNF, true, true);
  if (!CNF)
    throw Exception("Não existe nenhum Comprovante Não Fiscal cadastrado como: \"" + DescricaoCNF +
                    "\" ");
  // The index is copied out, so nothing below depends on the pointer into the list staying valid.
  const std::string CodCNF = CNF->Indice();
  const TTolmECFFormaPagamento* FPG = AchaFPGDescricao(DescricaoFPG, true, true);
  if (!FPG)
    throw Exception("Não existe nenhuma Forma de Pagamento cadastrada como: \"" + DescricaoFPG +
                    "\" ");
  const std::string CodFPG = FPG->Indice();
  // Through the component, so the RFD writer records the voucher once.
  fpOwner->NaoFiscalCompleto(CodCNF, Valor, CodFPG, AnsiToUtf8(Obs), 0);
}

// The printing is the same as for Sangria. What makes the two vouchers different is the receipt
// type description that the caller passes.
void TTolmECFClass::Suprimento(double Valor, const AnsiString& Obs, const std::string& DescricaoCNF,
                               const std::string& DescricaoFPG) {
  Sangria(Valor, Obs, DescricaoCNF, DescricaoFPG);
}

void TTolmECFClass::AbreGaveta() {
  DisparaErro(ETolmECFCMDInvalido("A Impressora " + ModeloStr() + " não manipula Gavetas"));
}

// ---- Readings and reports -----------------------------------------------------------

void TTolmECFClass::LeituraX() { ErroNaoImplementado("LeituraX"); }
void TTolmECFClass::LeituraXSerial(TStringList&) { ErroNaoImplementado("LeituraXSerial"); }
void TTolmECFClass::ReducaoZ(TDateTime) { ErroNaoImplementado("ReducaoZ"); }
void TTolmECFClass::AbreRelatorioGerencial(int) { ErroNaoImplementado("AbreRelatorioGerencial"); }
// PulaLinhas and CortaPapel print through this operation, so a driver that overrides it makes
// their default versions work as well.
void TTolmECFClass::LinhaRelatorioGerencial(const AnsiString&, int) {
  ErroNaoImplementado("LinhaRelatorioGerencial");
}
void TTolmECFClass::AbreCupomVinculado(const std::string&, const std::string&, const std::string&,
                                       double) {
  ErroNaoImplementado("AbreCupomVinculado");
}
void TTolmECFClass::LinhaCupomVinculado(const AnsiString&) {
  ErroNaoImplementado("LinhaCupomVinculado");
}
// RelatorioGerencial and PreparaTEF call this just in case and ignore its error.
// ListaRelatorioGerencial and ListaCupomVinculado do not, so a driver that prints reports has to
// override it.
void TTolmECFClass::FechaRelatorio() { ErroNaoImplementado("FechaRelatorio"); }

void TTolmECFClass::PulaLinhas(int NumLinhas) {
  // Zero asks for the configured gap between coupons. The lower limit is applied after that, so a
  // negative number from either source gives an empty text instead of a huge size_t count.
  if (NumLinhas == 0) NumLinhas = LinhasEntreCupons();
  LinhaRelatorioGerencial(std::string(static_cast<size_t>(std::max(NumLinhas, 0)), '\n'), 0);
}

// Without a cutter command the base feeds three lines. The partial or full cut parameter has no
// effect here.
void TTolmECFClass::CortaPapel(bool) { LinhaRelatorioGerencial("\n\n\n", 0); }

void TTolmECFClass::RelatorioGerencial(const TStringList& Relatorio, int Vias, int Indice) {
  // A report left open, for example by a copy that failed halfway, would stand in the way of the
  // new one. With nothing to close this may fail, which is ignored.
  try {
    fpOwner->FechaRelatorio();
  } catch (const std::exception&) {
  }
  {
    // The inner block ends before the copies are printed, so the previous waiting message is back
    // by then. TAoSair restores it even when opening the report throws.
    const std::string MsgAnterior = MsgAguarde();
    TAoSair Restaura([&] { SetMsgAguarde(MsgAnterior); });
    SetMsgAguarde("Abrindo Relatório Gerencial, aguarde %d seg");
    fpOwner->AbreRelatorioGerencial(Indice);
  }
  // The lambda holds references to this call's arguments, so ImprimeVias must finish running it
  // before it returns.
  ImprimeVias(Vias, Indice, [&] { ListaRelatorioGerencial(Relatorio, Vias, Indice); });
}

// Opens the linked voucher directly, without first closing an open report as RelatorioGerencial
// does. The report index given to ImprimeVias is 0, since a linked voucher has none.
void TTolmECFClass::CupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                   const std::string& CodComprovanteNaoFiscal, double Valor,
                                   const TStringList& Relatorio, int Vias) {
  fpOwner->AbreCupomVinculado(COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor);
  ImprimeVias(Vias, 0, [&] { ListaCupomVinculado(Relatorio, Vias); });
}

// The copies print without retry questions; inside the waiting window the
// commands leave the window to the report's own texts.
void TTolmECFClass::ImprimeVias(int Vias, int Indice, const std::function<void()>& Imprime) {
  // The retry setting is put back to what the caller had, while control of the message window is
  // simply turned on again. The guard does both on normal exit and on an exception.
  const bool RetentarAnterior = Retentar();
  TAoSair Restaura([&] {
    SetFormMsgControla(true);
    SetRetentar(RetentarAnterior);
  });
  SetRetentar(false);
  // Stored before Imprime runs, so that code called during the printing sees the values of this
  // run.
  fsVias = Vias;
  fsIndiceRG = Indice;
  // With messages on, the printing runs inside the waiting window; otherwise it is called
  // directly. Imprime is the same in both cases and does its own closing of the report.
  if (ExibeMensagem()) {
    SetFormMsgControla(false);
    FormMsgDoProcedure(Imprime, 0);
  } else {
    Imprime();
  }
}

void TTolmECFClass::ListaRelatorioGerencial(const TStringList& Relatorio, int Vias, int) {
  // The report is joined into one text once and sent whole for each copy.
  const AnsiString Texto = Relatorio.Text();
  // With Vias below 1 nothing is printed, but the report opened by the caller is still closed
  // after the loop.
  for (int Via = 1; Via <= Vias; ++Via) {
    FormMsgPinta(Formata(MsgRelatorio(), "Relatório Gerêncial", Via));
    fpOwner->LinhaRelatorioGerencial(Texto, 0);
    // Feeding, cutting and pausing happen between copies only: 3 copies give two cuts and two
    // pauses, and the last copy ends with the closing of the report.
    if (Via < Vias) {
      fpOwner->PulaLinhas(0);
      fpOwner->CortaPapel(false);
      PausaEntreVias(Via);
    }
  }
  FormMsgPinta("Fechando Relatório Gerencial");
  fpOwner->FechaRelatorio();
}

// Follows the same steps as ListaRelatorioGerencial, with the lines going through the linked
// voucher operation. The feeds and cuts go through the component too, so a driver's own versions
// are used.
void TTolmECFClass::ListaCupomVinculado(const TStringList& Relatorio, int Vias) {
  const AnsiString Texto = Relatorio.Text();
  for (int Via = 1; Via <= Vias; ++Via) {
    FormMsgPinta(Formata(MsgRelatorio(), "Cupom Vinculado", Via));
    fpOwner->LinhaCupomVinculado(Texto);
    if (Via < Vias) {
      fpOwner->PulaLinhas(0);
      fpOwner->CortaPapel(false);
      PausaEntreVias(Via);
    }
  }
  FormMsgPinta("Fechando Cupom Vinculado");
  // One closing operation serves both kinds of document, so a driver's FechaRelatorio must be able
  // to end a linked voucher as well as a report.
  fpOwner->FechaRelatorio();
}

// ---- Cheques and settings -----------------------------------------------------------

void TTolmECFClass::ImprimeCheque(const std::string&, double, const std::string&,
                                  const std::string&, TDateTime, const std::string&) {
  DisparaErro(ETolmECFCMDInvalido(
      "Rotina de Impressão de Cheques não implementada para Impressora " + ModeloStr() + " "));
}
void TTolmECFClass::CancelaImpressaoCheque() { ErroNaoImplementado("CancelaImpressaoCheque"); }
AnsiString TTolmECFClass::LeituraCMC7() {
  DisparaErro(
      ETolmECFCMDInvalido("Rotina de Leitura de CMC7 de Cheques não implementada para Impressora " +
                          ModeloStr() + " "));
  // Gives the function a value in case DisparaErro returns.
  return "";
}
void TTolmECFClass::MudaHorarioVerao() { ErroNaoImplementado("MudaHorarioVerao"); }
// The error text carries the parameter so that it can be told apart from the toggle version above.
void TTolmECFClass::MudaHorarioVerao(bool) {
  ErroNaoImplementado("MudaHorarioVerao(EHorarioVerao: Boolean)");
}
void TTolmECFClass::MudaArredondamento(bool) { ErroNaoImplementado("MudaArredondamento"); }

// Leaves the printer without an open report and the tables freshly read before card payments
// start. A failure to close is ignored, since there may be no open report, but a failure to load a
// table reaches the caller.
void TTolmECFClass::PreparaTEF() {
  try {
    FechaRelatorio();
  } catch (const std::exception&) {
  }
  // The lists are reloaded even if already in memory, so changes made at the printer are picked
  // up. Pointers from earlier searches in these three tables are no longer valid afterwards.
  CarregaAliquotas();
  CarregaFormasPagamento();
  CarregaComprovantesNaoFiscais();
}

// Works in two stages: one action chosen by the current state, then general attempts until the
// printer is free. Errors from the first stage reach the caller, except those of the Z reduction;
// errors from the second are swallowed. Since it can return with the printer still not free, a
// caller must check Estado() afterwards.
void TTolmECFClass::CorrigeEstadoErro(bool Reducao) {
  switch (Estado()) {
    case estVenda:
    case estPagamento:
      CancelaCupom();
      break;
    case estRelatorio:
      FechaRelatorio();
      break;
    case estBloqueada:
      DisparaErro(ETolmECFCMDInvalido("Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00"));
      break;
    case estRequerZ:
      // The reduction closes the fiscal day, so it is done only when the caller asked for it.
      // Otherwise this state is left for the attempts below.
      if (Reducao) {
        try {
          ReducaoZ(Now());
        } catch (const std::exception&) {
          // A coupon left open blocks the reduction: cancel it and try once more.
          try {
            CancelaCupom();
            // If the second attempt fails too, the error is dropped and the general steps still
            // get their chance.
            ReducaoZ(Now());
          } catch (const std::exception&) {
          }
        }
      }
      break;
    case estRequerX:
      LeituraX();
      break;
    case estNaoFiscal:
      CancelaNaoFiscal();
      break;
    default:
      break;
  }

  // Closing the voucher comes before cancelling it, so a document that can still be completed is
  // kept. The report closing comes last.
  const std::function<void()> Passos[] = {
      [this] { FechaNaoFiscal("", 0); },
      [this] { CancelaNaoFiscal(); },
      [this] { FechaRelatorio(); },
  };
  for (const auto& Passo : Passos) {
    // The state is read again before each step, so the sequence stops as soon as one has worked
    // and a free printer gets none of these commands.
    if (Estado() == estLivre) break;
    try {
      Passo();
    } catch (const std::exception&) {
    }
  }
}

void TTolmECFClass::ImpactoAgulhas(int) {
  DisparaErro(ETolmECFCMDInvalido("A Impressora " + ModeloStr() +
                                  " não permite ajustar o Impacto das Agulhas"));
}

// ---- Fiscal memory and MFD ------------------------------------------------------------

void TTolmECFClass::LeituraMemoriaFiscal(TDateTime, TDateTime, bool) {
  ErroNaoImplementado("LeituraMemoriaFiscal");
}
void TTolmECFClass::LeituraMemoriaFiscal(int, int, bool) {
  ErroNaoImplementado("LeituraMemoriaFiscal");
}
void TTolmECFClass::LeituraMemoriaFiscalSerial(TDateTime, TDateTime, TStringList&, bool) {
  ErroNaoImplementado("LeituraMemoriaFiscalSerial");
}
void TTolmECFClass::LeituraMemoriaFiscalSerial(int, int, TStringList&, bool) {
  ErroNaoImplementado("LeituraMemoriaFiscalSerial");
}
void TTolmECFClass::LeituraMFDSerial(TDateTime, TDateTime, TStringList&, TTolmECFTipoDocumentoSet) {
  ErroNaoImplementado("LeituraMFDSerial");
}
void TTolmECFClass::LeituraMFDSerial(int, int, TStringList&, TTolmECFTipoDocumentoSet) {
  ErroNaoImplementado("LeituraMFDSerial");
}
void TTolmECFClass::EspelhoMFD_DLL(TDateTime, TDateTime, const AnsiString&,
                                   TTolmECFTipoDocumentoSet) {
  ErroNaoImplementado("EspelhoMFD_DLL");
}
void TTolmECFClass::EspelhoMFD_DLL(int, int, const AnsiString&, TTolmECFTipoDocumentoSet) {
  ErroNaoImplementado("EspelhoMFD_DLL");
}
void TTolmECFClass::ArquivoMFD_DLL(TDateTime, TDateTime, const AnsiString&,
                                   TTolmECFTipoDocumentoSet) {
  ErroNaoImplementado("ArquivoMFD_DLL");
}
void TTolmECFClass::ArquivoMFD_DLL(int, int, const AnsiString&, TTolmECFTipoDocumentoSet) {
  ErroNaoImplementado("ArquivoMFD_DLL");
}

// ---- Identification and the rest ---------------------------------------------------------

void TTolmECFClass::IdentificaOperador(const std::string&) {}
void TTolmECFClass::IdentificaPAF(const std::string&, const std::string&) {
  ErroNaoImplementado("IdentificaPAF");
}
AnsiString TTolmECFClass::RetornaInfoECF(const std::string&) {
  ErroNaoImplementado("RetornaInfoECF");
}

bool TTolmECFClass::TestaPodeAbrirCupom() {
  // Read once, so the decision and the error text speak of the same state even when a driver's
  // Estado() queries the printer.
  const TTolmECFEstado Atual = Estado();
  std::string Erro;
  switch (Atual) {
    case estLivre:
      // Only a free printer gives true. Every other state goes to DisparaErro with its own
      // explanation, so callers should expect an exception rather than a false result.
      return true;
    case estNaoInicializada:
      Erro = "Impressora nao foi Inicializada (Ativo = false)";
      break;
    case estVenda:
      Erro = "Cupom Fiscal aberto";
      break;
    case estBloqueada:
      Erro = "Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00";
      break;
    case estRequerZ:
      Erro = "Redução Z de dia anterior não emitida.\n Imprima uma Redução Z para poder vender";
      break;
    case estRequerX:
      Erro = "A impressora " + ModeloStr() +
             " requer Leitura X todo inicio de dia.\n Imprima uma Leitura X para poder vender";
      break;
    default:
      // States without a text of their own, such as estPagamento, estRelatorio and estNaoFiscal,
      // are reported by name.
      Erro = "Estado da impressora " + ModeloStr() + "  é \r\n " + std::string(ToString(Atual)) +
             " (não é Livre) ";
  }
  DisparaErro(ETolmECFCMDInvalido(Erro));
  return false;
}

bool TTolmECFClass::DecodificaTexto(char, const std::string&, std::string&) {
  ErroNaoImplementado("DecodificaTexto");
}

// ---- Services for drivers -------------------------------------------------------------

void TTolmECFClass::ImprimeLinhaALinha(const AnsiString& Texto, const AnsiString& Prefixo) {
  // Prints a text one command per line, each padded to the full width. An empty text becomes a
  // line of blanks, so that it still prints one line.
  const AnsiString Conteudo =
      Texto.empty() ? std::string(static_cast<size_t>(Colunas()), ' ') : Texto;
  AnsiString Cortado = QuebraLinhas(Conteudo, Colunas(), 0, false);
  // Text that wraps to nothing would skip the loop; a single line break makes it run once and send
  // one blank line.
  if (Cortado.empty()) Cortado = "\n";
  size_t Inicio = 0;
  // Walks from break to break: "AB\nCD" gives "AB" and then "CD", where the missing last break is
  // replaced by the end of the text. A break at the very end adds no extra line, because Inicio
  // then equals the size.
  while (Inicio < Cortado.size()) {
    size_t Fim = Cortado.find('\n', Inicio);
    if (Fim == AnsiString::npos) Fim = Cortado.size();
    const AnsiString Linha = Cortado.substr(Inicio, Fim - Inicio);
    Inicio = Fim + 1;
    // The padding covers the line alone, so the prefix comes on top of the column count. An
    // exception here ends the printing with the earlier lines already on paper.
    EnviaComando(Prefixo + PadRight(Linha, Colunas()), 6);
    // An impact printer needs the time to move the head before the next line.
    if (!fpTermica) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    try {
      // The answer is not used and an exception is ignored, so a printer that does not reply at
      // this point does not interrupt the text.
      EmLinha(1);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace tolm
