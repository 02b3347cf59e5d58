// The day's counters and totals as they stand just before a Z reduction, and
// the INI-style text they are written out as.
//
// The text (lines end in CR LF, an empty line before every header but the
// first; numbers in the system's shortest decimal form):
//
//   [ECF]
//   DataMovimento = 14/12/26
//   NumSerie = BE0123456789
//   NumECF = 001
//   NumLoja = 001
//   NumCOOInicial = 001230
//   NumCOO = 001234
//   NumCRZ = 000057
//   NumCRO = 000002
//
//   [Totalizadores]
//   VendaBruta = 280,5 ... GrandeTotal, TotalDescontos, TotalCancelamentos,
//   TotalAcrescimos, the three ISSQN forms, TotalNaoFiscal
//
//   [Aliquotas]
//   01T1800 = 150,5        number in its list, type letter, rate x 100
//   01S0500 = 20           goods rates first, then service rates
//
//   [OutrasICMS]
//   TotalSubstituicaoTributaria = 0 ... and the ISSQN forms
//
//   [NaoFiscais]
//   01_SANGRIA = 10        index cut or filled to 2, "_", description
//
// The RFD writer reads these keys back; drivers follow the same layout for
// the data of the last reduction already made.
#pragma once

#include <string>

#include "ecf/TolmECFTabelas.h"
#include "utils/TolmTypes.h"

namespace tolm {

class TTolmECFDadosRZ {
 public:
  TTolmECFDadosRZ();
  TTolmECFDadosRZ(const TTolmECFDadosRZ&) = delete;
  TTolmECFDadosRZ& operator=(const TTolmECFDadosRZ&) = delete;

  // Empties the five lists, every number and date to 0, every text empty.
  void Clear();

  TDateTime DataDaImpressora() const { return FDataDaImpressora; }
  void SetDataDaImpressora(TDateTime V) { FDataDaImpressora = V; }
  const AnsiString& NumeroDeSerie() const { return FNumeroDeSerie; }
  void SetNumeroDeSerie(const AnsiString& V) { FNumeroDeSerie = V; }
  const AnsiString& NumeroDoECF() const { return FNumeroDoECF; }
  void SetNumeroDoECF(const AnsiString& V) { FNumeroDoECF = V; }
  const AnsiString& NumeroDaLoja() const { return FNumeroDaLoja; }
  void SetNumeroDaLoja(const AnsiString& V) { FNumeroDaLoja = V; }
  const AnsiString& NumeroCOOInicial() const { return FNumeroCOOInicial; }
  void SetNumeroCOOInicial(const AnsiString& V) { FNumeroCOOInicial = V; }
  TDateTime DataDoMovimento() const { return FDataDoMovimento; }
  void SetDataDoMovimento(TDateTime V) { FDataDoMovimento = V; }
  int COO() const { return FCOO; }
  void SetCOO(int V) { FCOO = V; }
  int GNF() const { return FGNF; }
  void SetGNF(int V) { FGNF = V; }
  int CRO() const { return FCRO; }
  void SetCRO(int V) { FCRO = V; }
  int CRZ() const { return FCRZ; }
  void SetCRZ(int V) { FCRZ = V; }
  int CCF() const { return FCCF; }
  void SetCCF(int V) { FCCF = V; }
  int CFD() const { return FCFD; }
  void SetCFD(int V) { FCFD = V; }
  int CDC() const { return FCDC; }
  void SetCDC(int V) { FCDC = V; }
  int GRG() const { return FGRG; }
  void SetGRG(int V) { FGRG = V; }
  int GNFC() const { return FGNFC; }
  void SetGNFC(int V) { FGNFC = V; }
  int CFC() const { return FCFC; }
  void SetCFC(int V) { FCFC = V; }
  double ValorGrandeTotal() const { return FValorGrandeTotal; }
  void SetValorGrandeTotal(double V) { FValorGrandeTotal = V; }
  double ValorVendaBruta() const { return FValorVendaBruta; }
  void SetValorVendaBruta(double V) { FValorVendaBruta = V; }
  double CancelamentoICMS() const { return FCancelamentoICMS; }
  void SetCancelamentoICMS(double V) { FCancelamentoICMS = V; }
  double DescontoICMS() const { return FDescontoICMS; }
  void SetDescontoICMS(double V) { FDescontoICMS = V; }
  double TotalISSQN() const { return FTotalISSQN; }
  void SetTotalISSQN(double V) { FTotalISSQN = V; }
  double CancelamentoISSQN() const { return FCancelamentoISSQN; }
  void SetCancelamentoISSQN(double V) { FCancelamentoISSQN = V; }
  double DescontoISSQN() const { return FDescontoISSQN; }
  void SetDescontoISSQN(double V) { FDescontoISSQN = V; }
  double VendaLiquida() const { return FVendaLiquida; }
  void SetVendaLiquida(double V) { FVendaLiquida = V; }
  double AcrescimoICMS() const { return FAcrescimoICMS; }
  void SetAcrescimoICMS(double V) { FAcrescimoICMS = V; }
  double AcrescimoISSQN() const { return FAcrescimoISSQN; }
  void SetAcrescimoISSQN(double V) { FAcrescimoISSQN = V; }
  TTolmECFAliquotas& ICMS() { return FICMS; }
  const TTolmECFAliquotas& ICMS() const { return FICMS; }
  double SubstituicaoTributariaICMS() const { return FSubstituicaoTributariaICMS; }
  void SetSubstituicaoTributariaICMS(double V) { FSubstituicaoTributariaICMS = V; }
  double IsentoICMS() const { return FIsentoICMS; }
  void SetIsentoICMS(double V) { FIsentoICMS = V; }
  double NaoTributadoICMS() const { return FNaoTributadoICMS; }
  void SetNaoTributadoICMS(double V) { FNaoTributadoICMS = V; }
  TTolmECFAliquotas& ISSQN() { return FISSQN; }
  const TTolmECFAliquotas& ISSQN() const { return FISSQN; }
  double SubstituicaoTributariaISSQN() const { return FSubstituicaoTributariaISSQN; }
  void SetSubstituicaoTributariaISSQN(double V) { FSubstituicaoTributariaISSQN = V; }
  double IsentoISSQN() const { return FIsentoISSQN; }
  void SetIsentoISSQN(double V) { FIsentoISSQN = V; }
  double NaoTributadoISSQN() const { return FNaoTributadoISSQN; }
  void SetNaoTributadoISSQN(double V) { FNaoTributadoISSQN = V; }
  TTolmECFComprovantesNaoFiscais& TotalizadoresNaoFiscais() { return FTotalizadoresNaoFiscais; }
  const TTolmECFComprovantesNaoFiscais& TotalizadoresNaoFiscais() const {
    return FTotalizadoresNaoFiscais;
  }
  double TotalOperacaoNaoFiscal() const { return FTotalOperacaoNaoFiscal; }
  void SetTotalOperacaoNaoFiscal(double V) { FTotalOperacaoNaoFiscal = V; }
  TTolmECFRelatoriosGerenciais& RelatorioGerencial() { return FRelatorioGerencial; }
  const TTolmECFRelatoriosGerenciais& RelatorioGerencial() const { return FRelatorioGerencial; }
  TTolmECFFormasPagamento& MeiosDePagamento() { return FMeiosDePagamento; }
  const TTolmECFFormasPagamento& MeiosDePagamento() const { return FMeiosDePagamento; }
  double TotalTroco() const { return fTotalTroco; }
  void SetTotalTroco(double V) { fTotalTroco = V; }

 private:
  int FCOO = 0;
  int FCFD = 0;
  double FCancelamentoISSQN = 0;
  int FGNFC = 0;
  int FCRO = 0;
  double FValorVendaBruta = 0;
  TTolmECFComprovantesNaoFiscais FTotalizadoresNaoFiscais;
  TTolmECFAliquotas FICMS;
  double FAcrescimoICMS = 0;
  double FDescontoICMS = 0;
  double FNaoTributadoICMS = 0;
  TTolmECFRelatoriosGerenciais FRelatorioGerencial;
  int FCRZ = 0;
  TTolmECFAliquotas FISSQN;
  int FGRG = 0;
  double FValorGrandeTotal = 0;
  double FAcrescimoISSQN = 0;
  double FNaoTributadoISSQN = 0;
  double FIsentoICMS = 0;
  double FSubstituicaoTributariaICMS = 0;
  TDateTime FDataDaImpressora = 0;
  double FTotalOperacaoNaoFiscal = 0;
  double FDescontoISSQN = 0;
  double FCancelamentoICMS = 0;
  int FGNF = 0;
  double FIsentoISSQN = 0;
  double FSubstituicaoTributariaISSQN = 0;
  double FVendaLiquida = 0;
  int FCFC = 0;
  int FCCF = 0;
  double FTotalISSQN = 0;
  int FCDC = 0;
  TDateTime FDataDoMovimento = 0;
  TTolmECFFormasPagamento FMeiosDePagamento;
  AnsiString FNumeroCOOInicial;
  AnsiString FNumeroDoECF;
  AnsiString FNumeroDeSerie;
  AnsiString FNumeroDaLoja;
  double fTotalTroco = 0;
};

// The Z-data text of the instance (layout above). Reads nothing from a
// printer; the component fills the instance first.
AnsiString DadosRZToText(const TTolmECFDadosRZ& Dados);

}  // namespace tolm
