// Bematech fiscal printers (the older generation and the MFD generation,
// thermal or not).
//
// The wire. Every command travels in one frame; the printer acknowledges the
// frame with one byte and then sends the answer's data and two status bytes.
//
//   command   STX  NL  NH  ESC  C1 .. Cn  SL  SH
//             02   length of ESC..Cn + 2, low byte first
//                                          sum of the bytes ESC..Cn, low byte first
//   answer    ACK (06) or NAK (15h = 21)
//             then  D1 .. Dk  ST1  ST2        k fixed by the command
//             or    ST1  ST2  D1 .. Dk  ETX   for readings of variable length
//
// One real exchange, the status request (command 19):
//   PC -> ECF   02 04 00 1B 13 2E 00
//   ECF -> PC   06 00 00                (ACK, ST1 = 0, ST2 = 0)
// and the COO (command 30, three bytes of packed BCD):
//   PC -> ECF   02 04 00 1B 1E 39 00
//   ECF -> PC   06 00 12 34 00 00       (COO 001234)
//
// ST1 and ST2 carry one condition per bit (messages in MsgST1/MsgST2). Bit 6
// of ST1, "Pouco papel", is a warning only; on the status request itself the
// bits 1 ("Cupom aberto") and 6 are information, not errors.
//
// Everything above is done by the free functions of namespace Bematech, which
// take bytes and return bytes or decoded values and do no I/O; the driver
// class below calls them around the base transport.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ecf/TolmCHQClass.h"
#include "ecf/TolmECFClass.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUtil.h"
#include "utils/TolmTypes.h"

namespace tolm {

namespace Bematech {

constexpr char STX = 2;
constexpr char ETX = 3;
constexpr char ACK = 6;
constexpr char NAK = 21;
constexpr char ESC = 27;

// ---- Framing ------------------------------------------------------------------

// STX, length, ESC + Cmd, checksum; an empty command gives an empty frame.
AnsiString MontaComando(const AnsiString& Cmd);
// Sum of the bytes, kept in 16 bits as the two checksum bytes are.
uint16_t Checksum(const AnsiString& Bytes);

// A frame split back into its command (without ESC), as the printer reads it.
enum class TFrameStatus {
  Incompleto,  // more bytes are needed
  Ok,
  ChecksumErrado,  // the printer answers NAK
  SemESC,          // the printer answers "Primeiro dado de CMD não foi ESC"
  Lixo             // no STX at the start or an impossible length
};
struct TFrameLido {
  TFrameStatus Status = TFrameStatus::Incompleto;
  AnsiString Cmd;     // command bytes after the ESC
  size_t Usados = 0;  // bytes of the input this frame took (or garbage skipped)
};
// Reads the first frame of Entrada. Frames longer than MaxFrame are garbage.
TFrameLido LeFrame(const AnsiString& Entrada, size_t MaxFrame = 8192);

// ---- Answers ------------------------------------------------------------------

struct TResposta {
  int ST1 = 0;
  int ST2 = 0;
  AnsiString Dados;
};
// Splits the bytes that followed the ACK into data and status. BytesResp -1
// means ST1 ST2 data ETX. An answer too short leaves the missing parts 0 or
// empty; never reads past the answer.
TResposta DecodificaResposta(const AnsiString& Resposta, int BytesResp);
// True once the bytes received after the ACK make a whole answer.
bool RespostaCompleta(const AnsiString& Retorno, int BytesResp);

extern const char* const MsgST1[8];
extern const char* const MsgST2[8];
// One line per set bit ("...\r\n"), bit 0 first, ST1 before ST2 for each bit.
// On the status request (IsStatus) ST1 bits 1 and 6 are left out.
std::string MensagensStatus(int ST1, int ST2, bool IsStatus);
constexpr const char* MsgPoucoPapel = "Pouco papel\r\n";
// Removes every "Pouco papel" line (case ignored); true when there was one.
bool RemovePoucoPapel(std::string& Mensagens);

// ---- Information registers (command 35 + register) ---------------------------

struct TRegistrador {
  int BytesResp;
  bool BCD;  // packed BCD, returned as trimmed digits; otherwise raw bytes
};
TRegistrador InfoRegistrador(int N);
// The number in the text modulo 256; 0 when it is no number.
int NumeroRegistrador(const std::string& Registrador);
// Trimmed digits of the BCD bytes.
std::string BCD(const AnsiString& Bytes);
// Register answer as the driver returns it (BCD digits or the raw bytes).
AnsiString ConverteRegistrador(int N, const AnsiString& Dados);

// ---- Decoded registers and tables ---------------------------------------------

// Register 23 ("ddmmyyhhnnss") or 27 ("ddmmyy"): raises tolm::Exception when
// the digits are no date.
TDateTime DecodificaDataHora(const std::string& Digitos);
TDateTime DecodificaData(const std::string& DDMMYY);

// Seven bytes of packed BCD (cents) starting at the 1-based byte Inicio of the
// partial totals; bytes beyond the answer read as zero.
double ValorParcial(const AnsiString& Totalizadores, int Inicio);

struct TAliquotaLida {
  std::string Indice;
  double Aliquota = 0;
  bool ISSQN = false;
};
// FlagsISS: the two bytes of register 29; Resp26: the 33 bytes of command 26.
std::vector<TAliquotaLida> DecodificaAliquotas(const AnsiString& FlagsISS, const AnsiString& Resp26);

struct TFormaPagamentoLida {
  std::string Indice;
  std::string Descricao;  // native text
  bool PermiteVinculado = false;
  double Total = 0;
};
std::vector<TFormaPagamentoLida> DecodificaFormasPagamento(const AnsiString& Resp32);

struct TComprovanteLido {
  std::string Indice;
  std::string Descricao;
  double Total = 0;
  int Contador = 0;
};
std::vector<TComprovanteLido> DecodificaComprovantesNaoFiscais(const AnsiString& Resp33);
// Counters of "Sangria" and "Suprimento": bytes 57-58 and 59-60 of register 47.
int ContadorRegistrador47(const AnsiString& Resp47, int Inicio);

struct TRelatorioLido {
  std::string Indice;
  std::string Descricao;
  int Contador = 0;
};
std::vector<TRelatorioLido> DecodificaRelatoriosGerenciais(const AnsiString& Resp51);

// Index that command "G" gives back: digits 2 and 4 of its two BCD bytes.
std::string IndiceFormaProgramada(const AnsiString& RespG);

// "t7" -> "T07", "f" -> "FF"; Fixo tells that the code is one of the fixed
// ones (FF, II, NN, S...) that need no search among the rates.
std::string TraduzAliquota(const std::string& Texto, bool& Fixo);

// ---- Commands built from arguments -------------------------------------------

// A sale item; texts are printer bytes (Windows-1252), already trimmed.
struct TItem {
  AnsiString Codigo;
  AnsiString Descricao;
  AnsiString AliquotaECF;
  double Qtd = 1;
  double ValorUnitario = 0;
  double ValorDescontoAcrescimo = 0;
  AnsiString Unidade;               // R2 already applied
  AnsiString TipoDescontoAcrescimo; // "%" or amount
  AnsiString DescontoAcrescimo;     // "D" discount, else surcharge
};
// Value of the discount or surcharge in cents: the percentage of the item's
// total for "%", else the amount itself.
int64_t CentavosDescontoAcrescimo(const TItem& Item);
AnsiString ComandoItemMP7000(const TItem& Item);   // 62 73
AnsiString ComandoItemEstendido(const TItem& Item); // 63
AnsiString ComandoItemClassico(const TItem& Item);  // 9 or 56

// Z14 of cents of |Valor| after "a" (>= 0) or "d" (< 0), the prefix in front.
AnsiString ComandoDescontoAcrescimo(char Prefixo, double Valor);

// Text of a report or linked voucher in chunks for thermal printers: each
// chunk ends at a line feed within 620 bytes. Relatorio: a chunk without a
// line feed is one line of Colunas bytes, and a line feed right after a full
// line is skipped.
struct TBlocoTexto {
  AnsiString Texto;
  int TimeOut = 0;  // seconds: line feeds / 4
};
std::vector<TBlocoTexto> DivideBlocosTermica(const AnsiString& Texto, int Colunas, bool Relatorio);

// ---- Last reduction (command 62 55: 308 bytes, 616 BCD digits) ---------------

// Grand total at the last reduction: digits 3-20 / 100.
double GTUltimaReducao(const std::string& Digitos);
// COO of the first document after the reduction: digits 569-574 + 1.
std::string COOInicialUltimaReducao(const std::string& Digitos);

struct TDadosRZEntrada {
  std::optional<std::string> NumSerie, NumLoja, NumECF, NumCRZ, NumCRO;
  struct Aliquota {
    std::string Indice;
    char Tipo;
    double Aliquota;
  };
  std::vector<Aliquota> Aliquotas;
  struct Comprovante {
    std::string Indice;
    std::string Descricao;
  };
  std::vector<Comprovante> Comprovantes;
};
// The INI-style text of the last reduction (lines end in CR LF).
std::string MontaDadosUltimaReducaoZ(const std::string& Digitos, const TDadosRZEntrada& Entrada);

// Date and time of the basic software from a fiscal-memory reading; 0 when
// the reading has none.
TDateTime ExtraiDataHoraSB(const TStringList& Linhas);

}  // namespace Bematech

}  // namespace tolm

// ---- The driver ------------------------------------------------------------------------------

namespace tolm {

namespace Bematech {
// The cheque command: amount, payee, city, date and the thirteen positions
// of the bank's layout, then up to 120 bytes of text (printer bytes).
AnsiString ComandoCheque(double Valor, const AnsiString& Favorecido, const AnsiString& Cidade,
                         TDateTime Data, const TTolmCHQModelo& Modelo, const AnsiString& Observacao);
}  // namespace Bematech

class TTolmECFBematech : public TTolmECFClass {
 public:
  explicit TTolmECFBematech(TTolmECF* AOwner);
  ~TTolmECFBematech() override;

  // ---- Properties of this driver ----
  int ACK() const { return fsACK; }
  int ST1() const { return fsST1; }
  int ST2() const { return fsST2; }
  int BytesResp() const { return fsBytesResp; }
  void SetBytesResp(int V) { fsBytesResp = V; }
  TTolmCHQModelos& ModelosCheque() { return *fsModelosCheque; }
  void SetModelosCheque(std::unique_ptr<TTolmCHQModelos> V) { fsModelosCheque = std::move(V); }

  // ---- Driver interface ----
  void Ativar() override;

  TDateTime DataHora() override;
  std::string NumCupom() override;
  std::string NumECF() override;
  std::string NumLoja() override;
  std::string NumSerie() override;
  std::string NumVersao() override;
  double Subtotal() override;
  double TotalPago() override;
  std::string CNPJ() override;
  std::string IE() override;
  std::string IM() override;
  std::string Cliche() override;
  std::string UsuarioAtual() override;
  TDateTime DataHoraSB() override;
  std::string SubModeloECF() override;
  std::string PAF() override;
  TDateTime DataMovimento() override;
  double GrandeTotal() override;
  std::string NumCRO() override;
  std::string NumCCF() override;
  std::string NumGNF() override;
  std::string NumGRG() override;
  std::string NumCDC() override;
  std::string NumCRZ() override;
  double VendaBruta() override;
  double TotalAcrescimos() override;
  double TotalCancelamentos() override;
  double TotalDescontos() override;
  double TotalTroco() override;
  double TotalSubstituicaoTributaria() override;
  double TotalNaoTributado() override;
  double TotalIsencao() override;
  double TotalAcrescimosISSQN() override;
  double TotalCancelamentosISSQN() override;
  double TotalDescontosISSQN() override;
  double TotalIsencaoISSQN() override;
  double TotalNaoTributadoISSQN() override;
  double TotalSubstituicaoTributariaISSQN() override;
  std::string NumCOOInicial() override;
  int NumUltItem() override;
  AnsiString DadosUltimaReducaoZ() override;
  TTolmECFEstado Estado() override;
  bool GavetaAberta() override;
  bool PoucoPapel() override;
  bool HorarioVerao() override;
  bool Arredonda() override;
  bool ChequePronto() override;

  void CarregaAliquotas() override;
  void LerTotaisAliquota() override;
  using TTolmECFClass::AchaICMSAliquota;
  TTolmECFAliquota* AchaICMSAliquota(std::string& AliquotaICMS) override;
  void ProgramaAliquota(double Aliquota, char Tipo = 'T', const std::string& Posicao = "") override;
  void CarregaFormasPagamento() override;
  void LerTotaisFormaPagamento() override;
  TTolmECFFormaPagamento* AchaFPGDescricao(const std::string& Descricao, bool BuscaExata = false,
                                           bool IgnorarCase = true) override;
  void ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado = true,
                              const std::string& Posicao = "") override;
  void CarregaRelatoriosGerenciais() override;
  void ProgramaRelatorioGerencial(std::string& Descricao, const std::string& Posicao = "") override;
  void CarregaComprovantesNaoFiscais() override;
  void LerTotaisComprovanteNaoFiscal() override;
  void ProgramaComprovanteNaoFiscal(std::string& Descricao, const std::string& Tipo = "",
                                    const std::string& Posicao = "") override;

  void AbreCupom() override;
  void VendeItem(const std::string& Codigo, const std::string& Descricao, const std::string& AliquotaECF,
                 double Qtd, double ValorUnitario, double ValorDescontoAcrescimo = 0,
                 const std::string& Unidade = "", const std::string& TipoDescontoAcrescimo = "%",
                 const std::string& DescontoAcrescimo = "D") override;
  void SubtotalizaCupom(double DescontoAcrescimo = 0, const AnsiString& MensagemRodape = "") override;
  void EfetuaPagamento(const std::string& CodFormaPagto, double Valor, const AnsiString& Observacao = "",
                       bool ImprimeVinculado = false) override;
  void FechaCupom(const AnsiString& Observacao = "", int IndiceBMP = 0) override;
  void CancelaCupom() override;
  void CancelaItemVendido(int NumItem) override;
  void NaoFiscalCompleto(const std::string& CodCNF, double Valor, const std::string& CodFormaPagto,
                         const AnsiString& Obs = "", int IndiceBMP = 0) override;
  void AbreNaoFiscal(const std::string& CPF_CNPJ = "") override;
  void RegistraItemNaoFiscal(const std::string& CodCNF, double Valor, const AnsiString& Obs = "") override;
  void SubtotalizaNaoFiscal(double DescontoAcrescimo = 0, const AnsiString& MensagemRodape = "") override;
  void EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                const AnsiString& Observacao = "", bool ImprimeVinculado = false) override;
  void FechaNaoFiscal(const AnsiString& Observacao = "", int IndiceBMP = 0) override;
  void CancelaNaoFiscal() override;
  void AbreGaveta() override;
  void LeituraX() override;
  void LeituraXSerial(TStringList& Linhas) override;
  void ReducaoZ(TDateTime DataHora = 0) override;
  void AbreRelatorioGerencial(int Indice = 0) override;
  void LinhaRelatorioGerencial(const AnsiString& Linha, int IndiceBMP = 0) override;
  void AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                          const std::string& CodComprovanteNaoFiscal, double Valor) override;
  void LinhaCupomVinculado(const AnsiString& Linha) override;
  void FechaRelatorio() override;
  void CortaPapel(bool CorteParcial = false) override;
  void ImprimeCheque(const std::string& Banco, double Valor, const std::string& Favorecido,
                     const std::string& Cidade, TDateTime Data, const std::string& Observacao = "") override;
  void CancelaImpressaoCheque() override;
  void MudaHorarioVerao() override;
  void MudaHorarioVerao(bool EHorarioVerao) override;
  void MudaArredondamento(bool Arredondar) override;
  void CorrigeEstadoErro(bool Reducao = true) override;
  void ImpactoAgulhas(int NivelForca = 2) override;
  void LeituraMemoriaFiscal(TDateTime DataInicial, TDateTime DataFinal, bool Simplificada = false) override;
  void LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal, bool Simplificada = false) override;
  void LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                                  bool Simplificada = false) override;
  void LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, TStringList& Linhas,
                                  bool Simplificada = false) override;
  void LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                        TTolmECFTipoDocumentoSet Documentos = {docTodos}) override;
  void LeituraMFDSerial(int COOInicial, int COOFinal, TStringList& Linhas,
                        TTolmECFTipoDocumentoSet Documentos = {docTodos}) override;
  void EspelhoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal, const AnsiString& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos}) override;
  void EspelhoMFD_DLL(int COOInicial, int COOFinal, const AnsiString& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos}) override;
  void ArquivoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal, const AnsiString& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos}) override;
  void ArquivoMFD_DLL(int COOInicial, int COOFinal, const AnsiString& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos}) override;
  void IdentificaPAF(const std::string& Linha1, const std::string& Linha2) override;
  AnsiString RetornaInfoECF(const std::string& Registrador) override;

 protected:
  AnsiString EnviaComando_ECF(const AnsiString& cmd) override;
  bool VerificaFimLeitura(AnsiString& Retorno, TDateTime& TempoLimite) override;
  bool VerificaFimImpressao(TDateTime& TempoLimite) override;

 private:
  std::string RegistroMFD(const std::string& Registrador);
  // Vendor library entry points (stdcall on Windows; the plain C convention here).
  using TFuncInt = int (*)();
  using TDownloadMFD = int (*)(const char*, const char*, const char*, const char*, const char*);
  using TFormatoDadosMFD = int (*)(const char*, const char*, const char*, const char*, const char*,
                                   const char*, const char*);
  using TGeraRegistrosTipoE = int (*)(const char*, const char*, const char*, const char*, const char*,
                                      const char*, const char*, const char*, const char*, const char*,
                                      const char*, const char*, const char*, const char*, const char*,
                                      const char*, const char*, const char*, const char*, const char*,
                                      const char*);
  using TGeraTxtPorCOO = int (*)(const char*, const char*, int, int, int);
  using THabilitaRetorno = int (*)(const char*);
  using TRetornoMFD = int (*)(int*, int*, int*, int*);

  AnsiString MontaComando(const AnsiString& cmd) const { return Bematech::MontaComando(cmd); }
  AnsiString LeTotalizadoresParciais();
  double ValorParcial(int Inicio) { return Bematech::ValorParcial(LeTotalizadoresParciais(), Inicio); }
  double RegistradorValor(const std::string& N);
  int Flags(const std::string& N);
  AnsiString EnviaComandoResp(const AnsiString& cmd, int BytesResp, int TimeOut = 0);
  void ImprimeTexto(const AnsiString& Linha, char Prefixo, bool Relatorio);
  void CarregaFuncoesDLL();
  void AbrePortaDLL(const std::string& Porta, const std::string& Path);
  // The frame shared by the four exports; Chamadas runs between opening
  // and closing the library's port.
  void ExportaMFD(const AnsiString& NomeArquivo, const std::function<void(const std::string& Prefixo,
                                                                          const std::string& Usuario)>& Chamadas);
  void BaixaMFD(const std::string& Prefixo, const char* Tipo, const std::string& Inicio, const std::string& Fim,
                const std::string& Usuario);
  void EspelhoMFD(const AnsiString& NomeArquivo, const char* Tipo, const std::string& Inicio,
                  const std::string& Fim);
  void GeraRegistrosTipoE(const std::string& Prefixo, const AnsiString& NomeArquivo, const std::string& Inicio,
                          const std::string& Fim);

  int fsACK = 0;
  int fsST1 = 0;
  int fsST2 = 0;
  bool fs25MFD = false;
  std::string fsPAF;
  int fsBytesResp = 0;
  int fsFalhasFimImpressao = 0;
  std::string fsNumVersao;
  std::string fsNumECF;
  std::string fsNumLoja;
  std::string fsNumCRO;
  std::string fsSubModeloECF;
  std::string fsNumCOOInicial;
  char fsArredonda = ' ';
  double fsTotalPago = 0;
  AnsiString fsTotalizadoresParciais;
  std::string fsNFCodCNF;
  std::string fsNFCodFPG;
  double fsNFValor = 0;
  std::unique_ptr<TTolmCHQModelos> fsModelosCheque;
  TFuncInt xBematech_FI_AbrePortaSerial = nullptr;
  TFuncInt xBematech_FI_FechaPortaSerial = nullptr;
  TDownloadMFD xBematech_FI_DownloadMFD = nullptr;
  TFormatoDadosMFD xBematech_FI_FormatoDadosMFD = nullptr;
  TGeraRegistrosTipoE xBemaGeraRegistrosTipoE = nullptr;
  TGeraTxtPorCOO xGeraTxtPorCOO = nullptr;
  THabilitaRetorno xBematech_FI_HabilitaDesabilitaRetornoEstendidoMFD = nullptr;
  TRetornoMFD xBematech_FI_RetornoImpressoraMFD = nullptr;
};

// Looks Funcao up in Biblioteca into Ref unless Ref is already set; raises
// tolm::Exception "Erro ao carregar a função:..." when it is missing.
template <class F>
void CarregaFuncaoDLL(const std::string& Funcao, F& Ref, const std::string& Biblioteca) {
  if (Ref) return;
  void* p = nullptr;
  if (!LoadFunction(Biblioteca, Funcao, p))
    throw Exception("Erro ao carregar a função:" + Funcao + " de: " + Biblioteca);
  Ref = reinterpret_cast<F>(p);
}

}  // namespace tolm
