// An emulated fiscal printer on any plain printer or text file.
//
// Nothing is ever read back from the printer: each operation lays out plain
// lines for Colunas columns and writes them, one line per write, through the
// device (a ".TXT" file that grows, a printer port, a serial printer). The
// only feedback is the device's on-line test. What a fiscal printer keeps in
// its fiscal memory (counters, movement day, grand total, day totals, the
// items and payments of the current or last document) lives in the memory
// file, an INI file next to the program ("TolmECF001.INI") or NomeArqINI.
//
// The printer commands, all editable in the [Impressora] section of the
// memory file (written as character codes, plain characters also accepted):
//
//   bytes          hex        key                          use
//   ESC @          1B 40      Comando_Incializacao=#27,#64   reset, at activation
//   SI             0F         Comando_Ativar_Condensado      condensed print, at
//                                                            activation and before
//                                                            every header
//   SO             0E         Comando_Expandido_uma_Linha    the rest of one line
//                                                            in double width: titles
//                                                            are laid out in
//                                                            Colunas / 2 columns
//   (none)                    Comando_Fim_Expandido          ends double width
//   ESC v 150      1B 76 96   Comando_Abrir_Gaveta           opens the cash drawer
//
// One real document, from the tests' golden day: a coupon of one item on 48
// columns, paid with change (<SI> and <SO> stand for the condensed and
// expanded commands; the blank lines fed after it are left out):
//
//   <SI>                Nome da Empresa
//            Nome da Rua , 1234  -  Bairro
//             Cidade  -  UF  -  99999-999
//    CNPJ: 01.234.567/0001-22    IE: 012.345.678.90
//   15/12/2026 10:15:02                   COO:000007
//             COMPROVANTE  * NAO FISCAL *
//   ITEM   CODIGO             DESCRICAO
//   .             QTDxUNITARIO   Aliq    VALOR (R$)
//   ------------------------------------------------
//   001 6             CAFE
//                1   x32,50       NN          32,50
//   <SO>TOTAL  R$          32,50
//   DINHEIRO                                   50,00
//   <SO>TROCO__R$__________17,50
//
//   ------------------------------------------------
//   N.Serie TOLM01NF151226101502   Maq 001   v0.9.0a
//   Oper. Maria                    15/12/26 10:15:02
//      ** N A O   E   C U P O M   F I S C A L **
//   ================================================
//
// Every document ends with that line. A document is numbered (COO) and
// written to the memory file before its body is printed; the body is kept in
// the buffer file (the memory file with ".BUF") while it prints, so a body cut
// short by the end of the process is printed again at the next activation.
//
// Each operation rewrites the memory file at most once, whole and atomically
// (temporary file, flush, rename), so the file on disk always holds the last
// completed operation, even after a crash in the middle of a coupon. It is
// read with TIniFile; it is written as text by this unit, which keeps each
// item's section as text between writes: a long coupon costs a copy of
// bytes per item, not a new layout of every key.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ecf/TolmECFClass.h"
#include "utils/TolmIniFile.h"
#include "utils/TolmStringList.h"
#include "utils/TolmTypes.h"

namespace tolm {

// ---- Records of the memory file -------------------------------------------------
// Text fields hold printer bytes (Windows-1252), as printed.

// A tax rate. The list always begins with "FF", "NN" and "II" (rate 0).
class TTolmECFNaoFiscalAliquota {
 public:
  double Aliquota() const { return fsAliquota; }  // percent
  void SetAliquota(double V) { fsAliquota = V; }
  bool ISS() const { return fsISS; }  // a service-tax rate
  void SetISS(bool V) { fsISS = V; }
  double TotalDia() const { return fsTotalDia; }
  void SetTotalDia(double V) { fsTotalDia = V; }
  const AnsiString& Descricao() const { return fsDescricao; }
  void SetDescricao(const AnsiString& V) { fsDescricao = V; }

 private:
  double fsAliquota = 0;
  bool fsISS = false;
  double fsTotalDia = 0;
  AnsiString fsDescricao;
};

// A payment form, found by its two-digit Indice.
class TTolmECFNaoFiscalFormaPagamento {
 public:
  const AnsiString& Descricao() const { return fsDescricao; }
  void SetDescricao(const AnsiString& V) { fsDescricao = V; }
  double TotalDia() const { return fsTotalDia; }
  void SetTotalDia(double V) { fsTotalDia = V; }
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }

 private:
  AnsiString fsDescricao;
  double fsTotalDia = 0;
  std::string fsIndice;
};

// A non-fiscal receipt type, found by its two-digit Indice.
class TTolmECFNaoFiscalComprovanteNaoFiscal {
 public:
  const AnsiString& Descricao() const { return fsDescricao; }
  void SetDescricao(const AnsiString& V) { fsDescricao = V; }
  double TotalDia() const { return fsTotalDia; }
  void SetTotalDia(double V) { fsTotalDia = V; }
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }

 private:
  AnsiString fsDescricao;
  double fsTotalDia = 0;
  std::string fsIndice;
};

// An item of the current or last coupon.
class TTolmECFNaoFiscalItemCupom {
 public:
  const AnsiString& Descricao() const { return fsDescricao; }
  void SetDescricao(const AnsiString& V) { fsDescricao = V; }
  double ValorUnit() const { return fsValorUnit; }
  void SetValorUnit(double V) { fsValorUnit = V; }
  double Qtd() const { return fsQtd; }  // 0 marks a cancelled item
  void SetQtd(double V) { fsQtd = V; }
  int PosAliq() const { return fsPosAliq; }  // position in the rates, from 0
  void SetPosAliq(int V) { fsPosAliq = V; }
  const AnsiString& Codigo() const { return fsCodigo; }
  void SetCodigo(const AnsiString& V) { fsCodigo = V; }
  // The taxed amount: the total after the item's own discount or surcharge
  // and its share of one on the subtotal.
  double BaseICMS() const { return fsBaseICMS; }
  void SetBaseICMS(double V) { fsBaseICMS = V; }
  // The item's own discount (negative) or surcharge (positive).
  double Desconto() const { return fsDesconto; }
  void SetDesconto(double V) { fsDesconto = V; }

 private:
  AnsiString fsDescricao;
  double fsValorUnit = 0;
  double fsQtd = 0;
  int fsPosAliq = 0;
  AnsiString fsCodigo;
  double fsBaseICMS = 0;
  double fsDesconto = 0;
};

// A payment of the current or last coupon; change is a negative payment in
// the form at position 0.
class TTolmECFNaoFiscalPagamentoCupom {
 public:
  double ValorPago() const { return fsValorPago; }
  void SetValorPago(double V) { fsValorPago = V; }
  int PosFPG() const { return fsPosFPG; }  // position in the payment forms
  void SetPosFPG(int V) { fsPosFPG = V; }

 private:
  double fsValorPago = 0;
  int fsPosFPG = 0;
};

// An entry of the current or last non-fiscal voucher.
class TTolmECFNaoFiscalCNFCupom {
 public:
  double Valor() const { return fsValor; }
  void SetValor(double V) { fsValor = V; }
  int PosCNF() const { return fsPosCNF; }  // position in the receipt types
  void SetPosCNF(int V) { fsPosCNF = V; }

 private:
  double fsValor = 0;
  int fsPosCNF = 0;
};

// The part of the memory that operations change: counters, totals and the
// lists. GuardaMemoria copies it whole before an operation changes it, and
// RestauraMemoria puts the copy back when the operation fails.
struct TTolmECFNaoFiscalMemoria {
  bool VERAO = false;  // summer time
  TDateTime Dia = 0;   // start of the movement day
  int ReducoesZ = 0;
  int LeiturasX = 0;
  int CuponsCancelados = 0;  // since the last Z reduction
  int COOInicial = 0;        // first COO of the movement day
  int COOFinal = 0;          // last COO used
  int NumCupom = 0;          // COO
  int NumGNF = 0;
  int NumGRG = 0;
  int NumCDC = 0;
  int NumCER = 0;  // management reports since the last Z reduction
  double GrandeTotal = 0;
  double VendaBruta = 0;  // zeroed by the Z reduction
  int NumCCF = 0;
  double SubTotal = 0;   // of the open document
  double TotalPago = 0;  // paid so far in the open coupon
  std::vector<TTolmECFNaoFiscalAliquota> Aliquotas;
  std::vector<TTolmECFNaoFiscalFormaPagamento> FormasPagamento;
  std::vector<TTolmECFNaoFiscalComprovanteNaoFiscal> ComprovantesNaoFiscais;
  std::vector<TTolmECFNaoFiscalItemCupom> ItensCupom;
  std::vector<TTolmECFNaoFiscalPagamentoCupom> PagamentosCupom;
  std::vector<TTolmECFNaoFiscalCNFCupom> CNFCupom;
};

// ---- Layout ---------------------------------------------------------------------------
// How documents look: the settings of the [Cabecalho], [Cabecalho_Item] and
// [Impressora] sections, and the pieces every document is built from. No
// I/O: each piece returns or appends printer lines (bytes, no line breaks).
struct TTolmECFNaoFiscalLayout {
  int Colunas = 48;
  TStringList Cabecalho;      // header lines, centred on top of every document
  TStringList CabecalhoItem;  // item header lines of a coupon
  AnsiString MascaraItem;     // item line: I C D Q U V A T fields
  AnsiString CmdImpCondensado = "\x0F";
  AnsiString CmdImpExpandidoUmaLinha = "\x0E";
  AnsiString CmdImpFimExpandido;
  AnsiString CmdImpZera = "\x1B@";

  // The defaults of a new memory file.
  static TTolmECFNaoFiscalLayout Padrao(int Colunas = 48);

  // Columns of an expanded line: half the width when there is an expanded
  // command (a half rounds to the even number), otherwise the whole width.
  int ColunasTitulo() const;
  AnsiString Centraliza(const AnsiString& Texto) const;
  // "Label|value" spread over the width: the value at the right margin.
  AnsiString Espalha(const AnsiString& Texto) const;
  AnsiString Linha(char C = '-') const;
  // Expanded line: the text centred (or spread) in ColunasTitulo between
  // the expanded commands.
  AnsiString Expandido(const AnsiString& Texto, bool Espalhar = false) const;
  // Cuts the text into pieces of Colunas characters (no line breaks).
  std::vector<AnsiString> Pedacos(const AnsiString& Texto) const;

  // The header lines and the date/COO line, inserted on top of Lista.
  void InsereCabecalho(TStringList& Lista, TDateTime Agora, bool Verao, int NumCupom) const;
  void AdicionaCabecalhoItem(TStringList& Lista) const;
  // Serial number, operator and moment, the non-fiscal marker line, a line
  // of "=" and LinhasEntreCupons empty lines.
  void AdicionaRodape(TStringList& Lista, const AnsiString& NumSerie, const AnsiString& NumECF,
                      const AnsiString& Operador, TDateTime Agora, bool Verao,
                      int LinhasEntreCupons) const;
  // The mask filled with one item (NumItem from 1), trimmed.
  AnsiString LinhaItem(int NumItem, const AnsiString& Codigo, const AnsiString& Descricao,
                       const AnsiString& Qtd, const AnsiString& Unidade,
                       const AnsiString& ValorUnit, const AnsiString& Aliquota, double Total) const;
  // The counters and totals of an X reading or Z reduction (without footer).
  void MontaCorpoRelatorio(TStringList& Lista, const TTolmECFNaoFiscalMemoria& M) const;
};

// The line that ends every document.
inline constexpr const char* NAOFISCAL_MARCA = "** N A O   E   C U P O M   F I S C A L **";
// Version shown in the footer and by NumVersao.
inline constexpr const char* NAOFISCAL_VERSAO = "0.9.0a";
// The emulator warning asked before the memory file is used.
extern const char* const NAOFISCAL_AVISO_LEGAL;

// ---- The driver ---------------------------------------------------------------------------

class TTolmECFNaoFiscal : public TTolmECFClass {
 public:
  explicit TTolmECFNaoFiscal(TTolmECF* AOwner);
  ~TTolmECFNaoFiscal() override;

  // ---- Properties of this driver ----
  // The memory file; empty = "TolmECF" + NumECF + ".INI" in the program's
  // folder. Setting it clears GavetaCmd, the serial and the printer number.
  std::string NomeArqINI() const;
  void SetNomeArqINI(const std::string& Valor);
  const AnsiString& GavetaCmd() const { return fsGavetaCmd; }
  void SetGavetaCmd(const AnsiString& V) { fsGavetaCmd = V; }
  const AnsiString& CmdImpCondensado() const { return fsLayout.CmdImpCondensado; }
  void SetCmdImpCondensado(const AnsiString& V) { fsLayout.CmdImpCondensado = V; }
  const AnsiString& CmdImpExpandidoUmaLinha() const { return fsLayout.CmdImpExpandidoUmaLinha; }
  void SetCmdImpExpandidoUmaLinha(const AnsiString& V) { fsLayout.CmdImpExpandidoUmaLinha = V; }
  const AnsiString& CmdImpFimExpandido() const { return fsLayout.CmdImpFimExpandido; }
  void SetCmdImpFimExpandido(const AnsiString& V) { fsLayout.CmdImpFimExpandido = V; }
  const AnsiString& CmdImpZera() const { return fsLayout.CmdImpZera; }
  void SetCmdImpZera(const AnsiString& V) { fsLayout.CmdImpZera = V; }
  // The memory as it is now (for inspection and tests).
  const TTolmECFNaoFiscalMemoria& Memoria() const { return fsMem; }
  const TTolmECFNaoFiscalLayout& Layout() const { return fsLayout; }

  // ---- Driver interface ----
  void Ativar() override;
  void Desativar() override;

  std::string NumCupom() override;
  std::string NumGNF() override;
  std::string NumGRG() override;
  std::string NumCDC() override;
  std::string NumCCF() override;
  std::string NumCRO() override;
  std::string NumECF() override;
  std::string NumSerie() override;
  std::string IE() override;
  std::string CNPJ() override;
  std::string PAF() override;
  std::string IM() override;
  std::string UsuarioAtual() override;
  std::string NumVersao() override;
  std::string SubModeloECF() override;
  TDateTime DataHoraSB() override;
  TDateTime DataMovimento() override;
  double GrandeTotal() override;
  double VendaBruta() override;
  double Subtotal() override;
  double TotalPago() override;
  double TotalSubstituicaoTributaria() override;
  double TotalNaoTributado() override;
  double TotalIsencao() override;
  std::string Cliche() override;
  bool Arredonda() override;
  bool HorarioVerao() override;
  TTolmECFEstado Estado() override;

  void CarregaAliquotas() override;
  void LerTotaisAliquota() override;
  TTolmECFAliquota* AchaICMSAliquota(double Aliquota, char Tipo = ' ') override;
  TTolmECFAliquota* AchaICMSAliquota(std::string& AliquotaICMS) override;
  void ProgramaAliquota(double Aliquota, char Tipo = 'T', const std::string& Posicao = "") override;
  void CarregaFormasPagamento() override;
  void LerTotaisFormaPagamento() override;
  TTolmECFFormaPagamento* AchaFPGDescricao(const std::string& Descricao, bool BuscaExata = false,
                                           bool IgnorarCase = true) override;
  void ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado = true,
                              const std::string& Posicao = "") override;
  void CarregaComprovantesNaoFiscais() override;
  void LerTotaisComprovanteNaoFiscal() override;
  TTolmECFComprovanteNaoFiscal* AchaCNFDescricao(const std::string& Descricao,
                                                 bool BuscaExata = false,
                                                 bool IgnorarCase = true) override;
  void ProgramaComprovanteNaoFiscal(std::string& Descricao, const std::string& Tipo = "",
                                    const std::string& Posicao = "") override;

  void AbreCupom() override;
  void VendeItem(const std::string& Codigo, const std::string& Descricao,
                 const std::string& AliquotaECF, double Qtd, double ValorUnitario,
                 double ValorDescontoAcrescimo = 0, const std::string& Unidade = "",
                 const std::string& TipoDescontoAcrescimo = "%",
                 const std::string& DescontoAcrescimo = "D") override;
  void CancelaItemVendido(int NumItem) override;
  void SubtotalizaCupom(double DescontoAcrescimo = 0,
                        const AnsiString& MensagemRodape = "") override;
  void EfetuaPagamento(const std::string& CodFormaPagto, double Valor,
                       const AnsiString& Observacao = "", bool ImprimeVinculado = false) override;
  void FechaCupom(const AnsiString& Observacao = "", int IndiceBMP = 0) override;
  void CancelaCupom() override;

  void AbreNaoFiscal(const std::string& CPF_CNPJ = "") override;
  void RegistraItemNaoFiscal(const std::string& CodCNF, double Valor,
                             const AnsiString& Obs = "") override;

  void LeituraX() override;
  void ReducaoZ(TDateTime DataHora = 0) override;
  void AbreRelatorioGerencial(int Indice = 0) override;
  void LinhaRelatorioGerencial(const AnsiString& Linha, int IndiceBMP = 0) override;
  void AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                          const std::string& CodComprovanteNaoFiscal, double Valor) override;
  void LinhaCupomVinculado(const AnsiString& Linha) override;
  void FechaRelatorio() override;
  void AbreGaveta() override;
  void MudaHorarioVerao() override;
  void MudaHorarioVerao(bool EHorarioVerao) override;

 protected:
  // Wraps the text at Colunas and prints it; the answer is the text itself.
  AnsiString EnviaComando_ECF(const AnsiString& cmd) override;

 private:
  std::string NomeArqINIAutomatico() const;
  // The memory file.
  void LerArqINI();
  void GravaArqINI();
  bool SincronizaDisco() const;
  std::string TextoArqINI();
  // The text of item I's section, made again only when the item changed.
  const std::string& TextoItem(size_t I);
  // The layout sections of a new file, from the current values.
  void CriaSecoesFixas();
  // The layout sections as read, and what else the file holds.
  void GuardaOutrasSecoes(const TIniFile& Ini);
  std::string ValorSecaoFixa(const std::string& Secao, const std::string& Chave,
                             const std::string& Padrao) const;
  void AvisoLegal();

  // The buffer file.
  std::string NomeArqBuf() const;
  void AbreBuffer();
  void GravaBuffer();
  void ZeraBuffer();

  // Output.
  void EnviaImpressora(const AnsiString& Texto);
  void ImprimeLinhas(const TStringList& Lista);
  void ImprimeBuffer();
  void ImprimeDocumento(bool NovoDia);

  // Layout pieces with the current values.
  void InsereCabecalho(TStringList& Lista);
  void AdicionaCabecalhoItem();
  void AdicionaRodape();
  int ColunasTitulo() const { return fsLayout.ColunasTitulo(); }
  void MontaCorpoRelatorio();
  void ImprimeLeituraX(TTolmECFEstado NovoEstado);

  // The saved copy.
  void GuardaMemoria();
  void RestauraMemoria();
  // RestauraMemoria, and the memory file made to hold the restored memory
  // again (best effort: the operation's own failure is what gets reported).
  void DesfazOperacao();
  // The first way of committing: numbers and prints the buffered document,
  // putting the copy back when that fails.
  void ConfirmaDocumento(bool NovoDia);

  int PosicaoFPG(const std::string& Indice) const;
  int PosicaoCNF(const std::string& Indice) const;
  // Rates, forms and types by position, null when the position is out of
  // range (a hand-edited or damaged memory file).
  TTolmECFNaoFiscalAliquota* AliquotaEm(int Pos);
  TTolmECFNaoFiscalFormaPagamento* FormaEm(int Pos);
  TTolmECFNaoFiscalComprovanteNaoFiscal* ComprovanteEm(int Pos);
  // The total of the last closed coupon: what its payments (change
  // included, as a negative payment) add up to.
  double TotalUltimoCupom() const;
  [[noreturn]] void ErroNaoPronta();
  void EsvaziaListasDocumento();

  std::string fsNomeArqINI;
  std::string fsArqBuf;
  bool fsArqBufComDados = false;  // the buffer file holds lines
  TStringList fsBuffer;
  std::string fsArqINI;
  // Sections written back as they were read: the layout ("Cabecalho",
  // "Cabecalho_Item", "Impressora", only read after the file is created),
  // and keys and sections of others.
  struct TChaveINI {
    std::string Chave, Valor;
  };
  struct TSecaoINI {
    std::string Nome;
    std::vector<TChaveINI> Chaves;
  };
  std::vector<TSecaoINI> fsSecoesFixas;
  std::vector<TChaveINI> fsVariaveisExtras;
  std::vector<TSecaoINI> fsSecoesExtras;
  std::vector<std::pair<TTolmECFNaoFiscalItemCupom, std::string>> fsCacheItens;
  AnsiString fsNumSerie;
  AnsiString fsNumECF;
  AnsiString fsIE = "012.345.678.90";
  AnsiString fsCNPJ = "01.234.567/0001-22";
  AnsiString fsPAF = "TolmMonitor";
  AnsiString fsIM = "1234-0";
  int fsCRO = 1;
  std::string fsAvisoLegal = "SIM";
  TTolmECFNaoFiscalLayout fsLayout;
  AnsiString fsGavetaCmd;
  std::string fsEXEName;
  int fsItensCount = 0;  // items as last written to the memory file
  TTolmECFNaoFiscalMemoria fsMem;
  // The saved copy (GuardaMemoria).
  TTolmECFNaoFiscalMemoria fswMem;
  TTolmECFEstado fswESTADO = estNaoInicializada;
};

}  // namespace tolm
