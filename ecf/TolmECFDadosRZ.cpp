/*
 * Empties a day's totals and writes them out as INI-style text. DadosRZToText builds one string
 * from top to bottom: Secao opens a header, the two Chave overloads append one key line each, and
 * Aliquotas walks a rate list with a running number. The sequence of calls is the file layout, so
 * moving a call moves the key in the text. The instance is only read while the text is built.
 */
#include "ecf/TolmECFDadosRZ.h"

#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {

TTolmECFDadosRZ::TTolmECFDadosRZ() { Clear(); }

// The constructor relies on this too, so a new instance and a reused one start alike. A field
// added to the class has to be reset here, or a refilled instance would carry over the previous
// day's value.
void TTolmECFDadosRZ::Clear() {
  FTotalizadoresNaoFiscais.Clear();
  FICMS.Clear();
  FRelatorioGerencial.Clear();
  FISSQN.Clear();
  FMeiosDePagamento.Clear();

  FCOO = FCFD = FGNFC = FCRO = FCRZ = FGRG = FGNF = FCFC = FCCF = FCDC = 0;
  FCancelamentoISSQN = FValorVendaBruta = FAcrescimoICMS = FDescontoICMS = 0;
  FNaoTributadoICMS = FValorGrandeTotal = FAcrescimoISSQN = FNaoTributadoISSQN = 0;
  FIsentoICMS = FSubstituicaoTributariaICMS = FTotalOperacaoNaoFiscal = 0;
  FDescontoISSQN = FCancelamentoICMS = FIsentoISSQN = FSubstituicaoTributariaISSQN = 0;
  FVendaLiquida = FTotalISSQN = fTotalTroco = 0;
  FDataDaImpressora = FDataDoMovimento = 0;
  FNumeroCOOInicial.clear();
  FNumeroDoECF.clear();
  FNumeroDeSerie.clear();
  FNumeroDaLoja.clear();
}

namespace {

constexpr const char* kFimLinha = "\r\n";

void Secao(AnsiString& Texto, const char* Nome) {
  // Only text already written gets the separating empty line, so the first header starts the
  // string.
  if (!Texto.empty()) Texto += kFimLinha;
  Texto += "[";
  Texto += Nome;
  Texto += "]";
  Texto += kFimLinha;
}

void Chave(AnsiString& Texto, const AnsiString& Nome, const AnsiString& Valor) {
  Texto += Nome + " = " + Valor + kFimLinha;
}

// A counter passed as a plain int would land in this overload and lose its leading zeros, which is
// why counters go through IntToZeroPadded first: 57 is written as 000057.
void Chave(AnsiString& Texto, const AnsiString& Nome, double Valor) {
  Chave(Texto, Nome, FloatToStr(Valor));
}

// One [Aliquotas] line per rate: its number within its own list, the type
// letter and the rate x 100 in four digits (01T1800 for the first 18 %
// goods rate).
void Aliquotas(AnsiString& Texto, const TTolmECFAliquotas& Lista) {
  // The number is the position in the list passed in and restarts for each call, so the type
  // letter is what keeps a goods key and a service key apart.
  int Numero = 0;
  for (const auto& A : Lista) {
    ++Numero;
    AnsiString Nome =
        IntToZeroPadded(Numero, 2) + A.Tipo() + IntToZeroPadded(Round(A.Aliquota() * 100), 4);
    Chave(Texto, Nome, A.Total());
  }
}

}  // namespace

AnsiString DadosRZToText(const TTolmECFDadosRZ& D) {
  AnsiString T;
  Secao(T, "ECF");
  Chave(T, "DataMovimento", FormatDateTime("dd/mm/yy", D.DataDoMovimento()));
  Chave(T, "NumSerie", D.NumeroDeSerie());
  Chave(T, "NumECF", D.NumeroDoECF());
  Chave(T, "NumLoja", D.NumeroDaLoja());
  Chave(T, "NumCOOInicial", D.NumeroCOOInicial());
  Chave(T, "NumCOO", IntToZeroPadded(D.COO(), 6));
  Chave(T, "NumCRZ", IntToZeroPadded(D.CRZ(), 6));
  Chave(T, "NumCRO", IntToZeroPadded(D.CRO(), 6));

  Secao(T, "Totalizadores");
  Chave(T, "VendaBruta", D.ValorVendaBruta());
  Chave(T, "GrandeTotal", D.ValorGrandeTotal());
  Chave(T, "TotalDescontos", D.DescontoICMS());
  Chave(T, "TotalCancelamentos", D.CancelamentoICMS());
  Chave(T, "TotalAcrescimos", D.AcrescimoICMS());
  Chave(T, "TotalDescontosISSQN", D.DescontoISSQN());
  Chave(T, "TotalCancelamentosISSQN", D.CancelamentoISSQN());
  Chave(T, "TotalAcrescimosISSQN", D.AcrescimoISSQN());
  Chave(T, "TotalNaoFiscal", D.TotalOperacaoNaoFiscal());

  Secao(T, "Aliquotas");
  Aliquotas(T, D.ICMS());
  Aliquotas(T, D.ISSQN());

  Secao(T, "OutrasICMS");
  Chave(T, "TotalSubstituicaoTributaria", D.SubstituicaoTributariaICMS());
  Chave(T, "TotalNaoTributado", D.NaoTributadoICMS());
  Chave(T, "TotalIsencao", D.IsentoICMS());
  Chave(T, "TotalSubstituicaoTributariaISSQN", D.SubstituicaoTributariaISSQN());
  Chave(T, "TotalNaoTributadoISSQN", D.NaoTributadoISSQN());
  Chave(T, "TotalIsencaoISSQN", D.IsentoISSQN());

  Secao(T, "NaoFiscais");
  // With no entries the header still stands, followed by no keys.
  for (const auto& C : D.TotalizadoresNaoFiscais())
    Chave(T, PadRight(C.Indice(), 2) + "_" + C.Descricao(), C.Total());
  return T;
}

}  // namespace tolm
