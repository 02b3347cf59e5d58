// The RFD writer: the day's fiscal record file of a printer without a
// detail tape of its own.
//
// The printer component calls the writer after every document it printed.
// Each event is on disk when the call returns:
//   - the open coupon lives in log/cupom.ini, replaced atomically (temporary
//     file + rename) at every change;
//   - finished coupons, items, other documents and payments are appended to
//     the work files log/e14.txt, e15.txt, e16.txt, e21.txt, one write per
//     record, each line followed by "|$|" and a check code;
// and at the end of the movement day the work files are joined into the
// day's file <DirRFD>/<serial folder>/<yyyymm>/<name>, signed with an EAD
// line (TolmEAD.h), and removed.
//
// Layout under DirRFD:
//   rfdid.ini                      brands and models (shared)
//   <serial 8.3>/TolmRFD.ini       the printer's settings and movement day
//   <serial 8.3>/log/cupom.ini     open coupon
//   <serial 8.3>/log/e1?.txt e21.txt  work files; rfd.tmp while building
//   <serial 8.3>/<yyyymm>/<RFDID><serial 5>.<d><m><y>   the day's file
//   <serial 8.3>/<yyyymm>/rz<yymmdd>.ini                the Z data
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ecf/TolmECFRFD.h"
#include "rfd/TolmEAD.h"
#include "rfd/TolmRFDFonteECF.h"
#include "utils/TolmTypes.h"

namespace tolm {

class TTolmECF;
class TTolmRFD;

// A directory could not be created.
class ETolmRFDDirInvalido : public Exception {
 public:
  using Exception::Exception;
};
// The software house data are incomplete.
class ETolmRFDSH_Invalido : public Exception {
 public:
  using Exception::Exception;
};
// TolmRFD.ini lacks data the records need.
class ETolmRFDINIIncompleto : public Exception {
 public:
  using Exception::Exception;
};

using TTolmRFDGetKeyHashLog = std::function<void(std::string& Chave)>;
// Linha is the record body as written to the work file (Windows-1252).
using TTolmRFDCalcHashLog = std::function<void(const AnsiString& Linha, std::string& Hash)>;

class TTolmRFDItemCupom {
 public:
  const std::string& Codigo() const { return fsCodigo; }
  void SetCodigo(const std::string& V) { fsCodigo = V; }
  const std::string& Descricao() const { return fsDescricao; }
  void SetDescricao(const std::string& V) { fsDescricao = V; }
  double Qtd() const { return fsQtd; }
  void SetQtd(double V) { fsQtd = V; }
  double ValorUnitario() const { return fsValorUnitario; }
  void SetValorUnitario(double V) { fsValorUnitario = V; }
  const std::string& Unidade() const { return fsUnidade; }
  void SetUnidade(const std::string& V) { fsUnidade = V; }
  const std::string& Aliquota() const { return fsAliquota; }
  void SetAliquota(const std::string& V) { fsAliquota = V; }
  double Desconto() const { return fsDesconto; }
  void SetDesconto(double V) { fsDesconto = V; }
  double Acrescimo() const { return fsAcrescimo; }
  void SetAcrescimo(double V) { fsAcrescimo = V; }
  char Cancelado() const { return fsCancelado; }
  void SetCancelado(char V);

 private:
  std::string fsDescricao;
  double fsValorUnitario = 0;
  double fsQtd = 0;
  std::string fsAliquota;
  std::string fsCodigo;
  double fsDesconto = 0;
  char fsCancelado = 'N';
  std::string fsUnidade;
  double fsAcrescimo = 0;
};

class TTolmRFDPagamentoCupom {
 public:
  double ValorPago() const { return fsValorPago; }
  void SetValorPago(double V) { fsValorPago = V; }
  const std::string& Descricao() const { return fsDescricao; }
  void SetDescricao(const std::string& V) { fsDescricao = V; }

 private:
  double fsValorPago = 0;
  std::string fsDescricao;
};

// The coupon that is open, or the last one, not yet in the work files.
class TTolmRFDCupom {
 public:
  explicit TTolmRFDCupom(TTolmRFD* Owner);

  int CCF() const { return fsCCF; }
  void SetCCF(int V) { fsCCF = V; }
  int COO() const { return fsCOO; }
  void SetCOO(int V) { fsCOO = V; }
  double SubTotal() const { return fsSubTotal; }
  void SetSubTotal(double V) { fsSubTotal = V; }
  double Desconto() const { return fsDesconto; }
  void SetDesconto(double V) { fsDesconto = V; }
  TDateTime DataEmissao() const { return fsDataEmissao; }
  void SetDataEmissao(TDateTime V) { fsDataEmissao = V; }
  char TipoDesconto() const { return fsTipoDesconto; }
  void SetTipoDesconto(char V);
  char TipoAcrescimo() const { return fsTipoAcrescimo; }
  void SetTipoAcrescimo(char V);
  double Acrescimo() const { return fsAcrescimo; }
  void SetAcrescimo(double V) { fsAcrescimo = V; }
  char OrdemDA() const { return fsOrdemDA; }
  void SetOrdemDA(char V);
  char Cancelado() const { return fsCancelado; }
  void SetCancelado(char V);
  double TotalLiquido() const { return fsTotalLiquido; }
  void SetTotalLiquido(double V) { fsTotalLiquido = V; }
  const std::string& NomeConsumidor() const { return fsNomeConsumidor; }
  void SetNomeConsumidor(const std::string& V) { fsNomeConsumidor = V; }
  const std::string& DoctoConsumidor() const { return fsDoctoConsumidor; }
  void SetDoctoConsumidor(const std::string& V);
  const std::vector<TTolmRFDItemCupom>& Itens() const { return fsItens; }
  const std::vector<TTolmRFDPagamentoCupom>& Pagamentos() const { return fsPagamentos; }
  const std::string& NomeArq() const { return fsNomeArq; }
  // Stores the state file's name and loads the coupon it holds.
  void SetNomeArq(const std::string& V);

  void Zera();
  void LerCupom();
  void GravarCupom();
  // Moves the coupon from the state file into the work files.
  void Descarrega();

 private:
  friend class TTolmRFD;
  void GravarItem(int Index);
  void GravarPagamento(int Index);

  TTolmRFD* fsOwner;
  int fsCCF = 0;
  int fsCOO = 0;
  double fsSubTotal = 0;
  double fsDesconto = 0;
  TDateTime fsDataEmissao = 0;
  char fsTipoDesconto = 'V';
  char fsTipoAcrescimo = 'V';
  double fsAcrescimo = 0;
  char fsOrdemDA = 'D';
  char fsCancelado = 'N';
  double fsTotalLiquido = 0;
  std::string fsNomeConsumidor;
  std::string fsDoctoConsumidor;
  std::vector<TTolmRFDItemCupom> fsItens;
  std::vector<TTolmRFDPagamentoCupom> fsPagamentos;
  std::string fsNomeArq;
};

class TTolmRFD : public TTolmECFRFD {
 public:
  TTolmRFD();
  ~TTolmRFD() override;
  TTolmRFD(const TTolmRFD&) = delete;
  TTolmRFD& operator=(const TTolmRFD&) = delete;

  // ---- The link to the printer --------------------------------------------
  // The printer component. Linking goes through the component's RFD
  // property (refused while that component is active); either side clears
  // the link when it is destroyed.
  TTolmECF* ECF() const { return LigadoA(); }
  void SetECF(TTolmECF* Value);
  // Where the printer's values are read: the component's source while
  // linked to one, or any other source (tests, tools). Not owned.
  TTolmRFDFonteECF* Fonte() const { return fsECF; }
  void SetFonte(TTolmRFDFonteECF* Value) override;

  // ---- Published ------------------------------------------------------------
  // Empty means the program's folder + "RFD" (filled in on first read).
  const std::string& DirRFD();
  void SetDirRFD(const std::string& Value);
  bool IgnoraEcfMfd() const override { return fsIgnoraEcfMfd; }
  void SetIgnoraEcfMfd(bool V) { fsIgnoraEcfMfd = V; }
  const std::string& SH_CNPJ() const { return fsSH_CNPJ; }
  void SetSH_CNPJ(const std::string& V);
  const std::string& SH_IE() const { return fsSH_IE; }
  void SetSH_IE(const std::string& V);
  const std::string& SH_IM() const { return fsSH_IM; }
  void SetSH_IM(const std::string& V);
  const std::string& SH_RazaoSocial() const { return fsSH_RazaoSocial; }
  void SetSH_RazaoSocial(const std::string& V);
  const std::string& SH_NomeAplicativo() const { return fsSH_NomeAplicativo; }
  void SetSH_NomeAplicativo(const std::string& V);
  const std::string& SH_NumeroAplicativo() const { return fsSH_NumeroAplicativo; }
  void SetSH_NumeroAplicativo(const std::string& V);
  const std::string& SH_VersaoAplicativo() const { return fsSH_VersaoAplicativo; }
  void SetSH_VersaoAplicativo(const std::string& V);
  const std::string& SH_COO() const { return fsSH_COO; }
  void SetSH_COO(const std::string& V);
  const std::string& SH_Linha1() const { return fsSH_Linha1; }
  void SetSH_Linha1(const std::string& V);
  const std::string& SH_Linha2() const { return fsSH_Linha2; }
  void SetSH_Linha2(const std::string& V);
  const TTolmRFDGetKeyHashLog& OnGetKeyHashLog() const { return fsOnGetKeyHashLog; }
  void SetOnGetKeyHashLog(TTolmRFDGetKeyHashLog Fn) { fsOnGetKeyHashLog = std::move(Fn); }
  const TTolmRFDCalcHashLog& OnCalcHashLog() const { return fsOnCalcHashLog; }
  void SetOnCalcHashLog(TTolmRFDCalcHashLog Fn) { fsOnCalcHashLog = std::move(Fn); }
  const TTolmCalcEAD& OnCalcEAD() const { return FTolmEAD->OnCalcEAD(); }
  void SetOnCalcEAD(TTolmCalcEAD Fn) { FTolmEAD->SetOnCalcEAD(std::move(Fn)); }
  const TTolmEADGetKeyRSA& OnGetKeyRSA() const { return FTolmEAD->OnGetKeyRSA(); }
  void SetOnGetKeyRSA(TTolmEADGetKeyRSA Fn) { FTolmEAD->SetOnGetKeyRSA(std::move(Fn)); }
  // The signer itself (its default key is configured there).
  TTolmEAD& EAD() { return *FTolmEAD; }

  // ---- Public -----------------------------------------------------------------
  bool Ativo() const override { return fsAtivo; }
  void SetAtivo(bool V);
  TDateTime DiaMov() const { return fsDiaMov; }
  const std::string& DirECF() const { return fsDirECF; }
  const std::string& DirECFLog() const { return fsDirECFLog; }
  const std::string& DirECFMes() const { return fsDirECFMes; }
  std::string ArqRFDID();
  const std::string& ArqRFD() const { return fsArqRFD; }
  const std::string& ArqReducaoZ() const { return fsArqReducaoZ; }
  std::string ArqINI() const;
  TTolmRFDCupom& Cupom() { return *fsCupom; }

  int ECF_CROAtual() const { return fsECF_CROAtual; }
  void SetECF_CROAtual(int V) { fsECF_CROAtual = V; }
  const std::string& ECF_RFDID() const { return fsECF_RFDID; }
  void SetECF_RFDID(const std::string& V);
  TDateTime ECF_DataHoraSwBasico() const { return fsECF_DataHoraSwBasico; }
  void SetECF_DataHoraSwBasico(TDateTime V) { fsECF_DataHoraSwBasico = V; }
  const std::string& AtoCotepe() const { return fsAtoCotepe; }
  void SetAtoCotepe(const std::string& V);
  const std::string& CONT_CNPJ() const { return fsCONT_CNPJ; }
  void SetCONT_CNPJ(const std::string& V);
  const std::string& CONT_IE() const { return fsCONT_IE; }
  void SetCONT_IE(const std::string& V);
  int CONT_NumUsuario() const { return fsCONT_NumUsuario; }
  void SetCONT_NumUsuario(int V) { fsCONT_NumUsuario = V; }
  const std::string& CONT_RazaoSocial() const { return fsCONT_RazaoSocial; }
  void SetCONT_RazaoSocial(const std::string& V);
  const std::string& CONT_Endereco() const { return fsCONT_Endereco; }
  void SetCONT_Endereco(const std::string& V);
  TDateTime CONT_DataHoraCadastro() const { return fsCONT_DataHoraCadastro; }
  void SetCONT_DataHoraCadastro(TDateTime V) { fsCONT_DataHoraCadastro = V; }
  int CONT_CROCadastro() const { return fsCONT_CROCadastro; }
  void SetCONT_CROCadastro(int V) { fsCONT_CROCadastro = V; }
  double CONT_GTCadastro() const { return fsCONT_GTCadastro; }
  void SetCONT_GTCadastro(double V) { fsCONT_GTCadastro = V; }

  // ---- Operations ---------------------------------------------------------------
  void Ativar() override;
  void Desativar() override;
  void LerINI();
  void GravarINI();
  void VerificaParametros() override;
  std::string AchaRFDID(const std::string& RFDID);
  std::string NomeArqRFD(TDateTime DtMov);

  // Events, called by the printer component after the printer did the work.
  void AbreCupom() override;
  void VendeItem(const std::string& Codigo, const std::string& Descricao, double Qtd,
                 double ValorUnitario, const std::string& Unidade, double ValorDescAcres,
                 const std::string& Aliquota) override;
  void SubTotalizaCupom(double DescontoAcrescimo) override;
  void EfetuaPagamento(const std::string& DescricaoFormaPagto, double Valor) override;
  void FechaCupom() override;
  void CancelaCupom(int COO) override;
  void CancelaItemVendido(int NumItem) override;
  void Documento(const std::string& Denominacao) override;
  void ReducaoZ(const AnsiString& DadosReducaoZ) override;

  // Builds, signs and installs the movement day's file from the work files.
  void GerarRFD();

  // The check code of a work-file line ("" when OnCalcHashLog gives none).
  std::string CalcHashLinha(const AnsiString& Linha);
  // Splits off "|$|code"; true when the code matches or there is none.
  bool VerificaHashLinha(AnsiString& Linha);

  // The folder name made from a serial number: its last 11 characters in
  // 8.3 form, with every character that is unsafe in a file name replaced.
  static std::string NomeDirECF(const std::string& NumSerie);
  // 0-9 as the digit, 10-34 as A-Y, 35 and above "Z".
  static char DigitoNomeArq(int Numero);

 private:
  friend class TTolmRFDCupom;

  void VerificaAtivo();
  TTolmRFDFonteECF& ECFLigado();
  void DefineDiaMov(TDateTime D);
  void VerificaNovoDia();
  void VerificaNovoDiaSeAtrasado();
  void RecuperaDadosReducaoZ();
  void CriarArqRFDID(const std::string& Arquivo);
  void CriaDiretorio(const std::string& Dir);
  void GravaLinhaLog(const std::string& Arquivo, const AnsiString& Linha);
  std::string ArqLog(const std::string& Nome) const;
  void ConcluiRFDPendente();
  void MontaArquivoRFD(const std::string& ArqTmp);

  // Work-file bodies.
  AnsiString LinhaE14(const TTolmRFDCupom& C);
  AnsiString LinhaE15(const TTolmRFDCupom& C, int Index, bool Arredonda);
  AnsiString LinhaE21(int COO, int CCF, int GNF, const TTolmRFDPagamentoCupom& P);

  std::string fsDirECF;
  std::string fsDirECFLog;
  bool fsAtivo = false;
  TTolmRFDFonteECF* fsECF = nullptr;
  std::string fsDirRFD;
  std::unique_ptr<TTolmRFDCupom> fsCupom;
  std::unique_ptr<TTolmEAD> FTolmEAD;
  std::string fsSH_Linha1;
  std::string fsSH_CNPJ;
  std::string fsSH_IE;
  std::string fsSH_IM;
  std::string fsSH_Linha2;
  std::string fsSH_NumeroAplicativo;
  std::string fsSH_COO;
  std::string fsSH_NomeAplicativo;
  std::string fsSH_VersaoAplicativo;
  std::string fsSH_RazaoSocial;
  TDateTime fsDiaMov = 0;
  std::string fsAtoCotepe;
  int fsECF_CROAtual = 0;
  std::string fsECF_RFDID;
  AnsiString fsECF_NumSerie;
  TDateTime fsECF_DataHoraSwBasico = 0;
  std::string fsCONT_RazaoSocial;
  std::string fsCONT_CNPJ;
  std::string fsCONT_IE;
  int fsCONT_NumUsuario = -1;
  double fsCONT_GTCadastro = -1;
  int fsCONT_CROCadastro = -1;
  std::string fsCONT_Endereco;
  TDateTime fsCONT_DataHoraCadastro = 0;
  TTolmRFDCalcHashLog fsOnCalcHashLog;
  TTolmRFDGetKeyHashLog fsOnGetKeyHashLog;
  std::string fsDirECFMes;
  std::string fsArqReducaoZ;
  std::string fsArqRFD;
  bool fsIgnoraEcfMfd = true;
};

}  // namespace tolm
