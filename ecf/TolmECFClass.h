// The base of every fiscal printer driver: the command transport (one
// command out, the whole answer back, under a time limit restarted by every
// arriving byte), the retry dialogue, the waiting window, the command log,
// the low-paper warning and the standard error for what a driver lacks.
//
// A driver frames, sends and decodes its own protocol in EnviaComando_ECF
// and tells in VerificaFimLeitura when an answer is complete. The outline of
// every EnviaComando_ECF:
//
//     fpComandoEnviado = ""; fpRespostaComando = "";
//     frame = <family framing of cmd>;
//     while (!TransmitirComando(frame)) { <family ack handling> }
//     fpComandoEnviado = frame;
//     AguardaResposta();                  // fills fpRespostaComando or raises
//     <decode fpRespostaComando, raise ETolmECFSemResposta on a printer error>
//     <pause IntervaloAposComando ms>
//
// One command in the command log (ArqLOG), control bytes in brackets:
//
//     -- 10:15:02 AbreCupom
//                 TX -> [ESC][2][3]
//        10:15:02 RX <- [6][128][0][0]
//
// and on failure the block
//
//     ----------------- ERRO -----------------
//     Impressora Bematech não está respondendo
//     ----------------------------------------
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/TolmDevice.h"
#include "ecf/TolmECFErros.h"
#include "ecf/TolmECFTabelas.h"
#include "ecf/TolmECFTipos.h"
#include "utils/TolmStringList.h"
#include "utils/TolmTypes.h"
#include "utils/TolmUI.h"

namespace tolm {

class TTolmECF;
class TTolmECFClass;

using TTolmECFMsgAguarde = std::function<void(const std::string& Mensagem)>;
using TTolmECFMsgRetentar =
    std::function<void(const std::string& Mensagem, const std::string& Situacao, bool& Result)>;
using TTolmECFExibeErroEvent = std::function<void(const Exception& Erro)>;
using TTolmFormMsgProcedure = std::function<void()>;
using TTolmECFNotifyEvent = std::function<void(TTolmECFClass* Sender)>;

class TTolmECFClass {
 public:
  // AOwner must be the component that owns this driver; the driver borrows
  // its device and resets the device's serial parameters.
  explicit TTolmECFClass(TTolmECF* AOwner);
  virtual ~TTolmECFClass();
  TTolmECFClass(const TTolmECFClass&) = delete;
  TTolmECFClass& operator=(const TTolmECFClass&) = delete;

  // ---- Life cycle ----
  virtual void Ativar();
  virtual void Desativar();
  bool Ativo() const { return fpAtivo; }
  void SetAtivo(bool Valor);

  // The model name used in every message (" MFD" appended for printers with
  // an electronic journal).
  virtual std::string ModeloStr();

  // ---- Commands ----
  // Sends one command; returns the driver's decoded answer.
  AnsiString EnviaComando(const AnsiString& cmd);
  // As above with TimeOut raised to lTimeOut (when larger) for this call.
  AnsiString EnviaComando(const AnsiString& cmd, int lTimeOut);
  // And TempoInicioMsg raised to lTempoInicioMsg (when larger).
  AnsiString EnviaComando(const AnsiString& cmd, int lTimeOut, int lTempoInicioMsg);

  // ---- Waiting window ----
  // Runs AProcedure inside the waiting window (modally when
  // BloqueiaMouseTeclado); TeclaParaFechar (0 = none) is the key that aborts.
  // An exception inside comes out as a plain Exception with its message.
  bool FormMsgDoProcedure(TTolmFormMsgProcedure AProcedure, int TeclaParaFechar);
  void FormMsgPinta(const std::string& Texto);
  // Countdown between two copies of a report; ENTER ends it early.
  void PausaEntreVias(int Via);
  // Key preview of the waiting window: Key becomes 0 when swallowed.
  void FormMsgKeyPress(int& Key);
  // Close guard of the waiting window.
  bool FormMsgCloseQuery() const { return fsFormMsgEstado != fmsProcessando; }
  bool FormMsgExiste() const { return fsFormMsgExiste; }

  // ---- Properties ----
  int TimeOut() const;
  void SetTimeOut(int Valor);
  bool Retentar() const { return fsRetentar; }
  void SetRetentar(bool V) { fsRetentar = V; }
  bool BloqueiaMouseTeclado() const { return fsBloqueiaMouseTeclado; }
  void SetBloqueiaMouseTeclado(bool V) { fsBloqueiaMouseTeclado = V; }
  bool ExibeMensagem() const { return fsExibeMensagem; }
  void SetExibeMensagem(bool V) { fsExibeMensagem = V; }
  int TempoInicioMsg() const { return fsTempoInicioMsg; }
  void SetTempoInicioMsg(int V) { fsTempoInicioMsg = V; }
  int IntervaloAposComando() const { return fsIntervaloAposComando; }
  void SetIntervaloAposComando(int V) { fsIntervaloAposComando = V; }
  const std::string& MsgAguarde() const { return fsMsgAguarde; }
  void SetMsgAguarde(const std::string& V) { fsMsgAguarde = V; }
  const std::string& MsgTrabalhando() const { return fsMsgTrabalhando; }
  void SetMsgTrabalhando(const std::string& V) { fsMsgTrabalhando = V; }
  const std::string& MsgRelatorio() const { return fsMsgRelatorio; }
  void SetMsgRelatorio(const std::string& V) { fsMsgRelatorio = V; }
  int PausaRelatorio() const { return fsPausaRelatorio; }
  void SetPausaRelatorio(int V) { fsPausaRelatorio = V; }
  int LinhasEntreCupons() const { return fsLinhasEntreCupons; }
  void SetLinhasEntreCupons(int V) { fsLinhasEntreCupons = V; }
  int MaxLinhasBuffer() const { return fsMaxLinhasBuffer; }
  void SetMaxLinhasBuffer(int V) { fsMaxLinhasBuffer = V; }
  const std::string& MsgPausaRelatorio() const { return fsMsgPausaRelatorio; }
  void SetMsgPausaRelatorio(const std::string& V) { fsMsgPausaRelatorio = V; }
  int MsgPoucoPapel() const { return fsMsgPoucoPapel; }
  void SetMsgPoucoPapel(int V) { fsMsgPoucoPapel = V; }
  bool DescricaoGrande() const { return fsDescricaoGrande; }
  void SetDescricaoGrande(bool V) { fsDescricaoGrande = V; }
  const std::string& Operador() const { return fsOperador; }
  void SetOperador(const std::string& V) { fsOperador = V; }
  bool AguardaImpressao() const { return fsAguardaImpressao; }
  void SetAguardaImpressao(bool V) { fsAguardaImpressao = V; }
  bool FormMsgControla() const { return fsFormMsgControla; }
  void SetFormMsgControla(bool V) { fsFormMsgControla = V; }
  TTolmFormMsgEstado FormMsgEstado() const { return fsFormMsgEstado; }
  bool AguardandoResposta() const { return fsAguardandoResposta; }
  void SetAguardandoResposta(bool Valor);
  const std::string& ArqLOG() const { return fpArqLOG; }
  void SetArqLOG(const std::string& V) { fpArqLOG = V; }
  const AnsiString& ComandoLOG() const { return fpComandoLOG; }
  void SetComandoLOG(const AnsiString& V) { fpComandoLOG = V; }
  const AnsiString& ComandoEnviado() const { return fpComandoEnviado; }
  void SetComandoEnviado(const AnsiString& V) { fpComandoEnviado = V; }
  const AnsiString& RespostaComando() const { return fpRespostaComando; }
  void SetRespostaComando(const AnsiString& V) { fpRespostaComando = V; }
  bool ArredondaPorQtd() const { return fpArredondaPorQtd; }
  void SetArredondaPorQtd(bool V) { fpArredondaPorQtd = V; }
  int DecimaisPreco() const { return fpDecimaisPreco; }
  void SetDecimaisPreco(int V) { fpDecimaisPreco = V; }
  int DecimaisQtd() const { return fpDecimaisQtd; }
  void SetDecimaisQtd(int V) { fpDecimaisQtd = V; }
  int Colunas() const { return fpColunas; }
  const std::string& RFDID() const { return fpRFDID; }
  bool Termica() const { return fpTermica; }
  bool MFD() const { return fpMFD; }
  bool IdentificaConsumidorRodape() const { return fpIdentificaConsumidorRodape; }
  TTolmECFConsumidor& Consumidor() { return *fpConsumidor; }
  TTolmECFCodBarras& CodBarras() { return *fpCodBarras; }
  TTolmDevice* Device() const { return fpDevice; }
  TTolmECF* Owner() const { return fpOwner; }

  // ---- Events ----
  const TTolmECFExibeErroEvent& OnMsgErro() const { return fsOnMsgErro; }
  void SetOnMsgErro(TTolmECFExibeErroEvent Fn) { fsOnMsgErro = std::move(Fn); }
  const TTolmECFMsgAguarde& OnMsgAguarde() const { return fsOnMsgAguarde; }
  void SetOnMsgAguarde(TTolmECFMsgAguarde Fn) { fsOnMsgAguarde = std::move(Fn); }
  const TTolmECFNotifyEvent& OnAguardandoRespostaChange() const { return fsOnAguardandoRespostaChange; }
  void SetOnAguardandoRespostaChange(TTolmECFNotifyEvent Fn) { fsOnAguardandoRespostaChange = std::move(Fn); }
  const TTolmECFNotifyEvent& OnMsgPoucoPapel() const { return fsOnMsgPoucoPapel; }
  void SetOnMsgPoucoPapel(TTolmECFNotifyEvent Fn) { fsOnMsgPoucoPapel = std::move(Fn); }
  const TTolmECFMsgRetentar& OnMsgRetentar() const { return fsOnMsgRetentar; }
  void SetOnMsgRetentar(TTolmECFMsgRetentar Fn) { fsOnMsgRetentar = std::move(Fn); }

  // ---- Printer operations and properties (driver interface) ----
  // ---- end of driver interface ----

 protected:
  // ---- The driver contract ----
  // Frames cmd, transmits it, waits for and decodes the answer.
  virtual AnsiString EnviaComando_ECF(const AnsiString& cmd);
  // Waits for the whole answer into fpRespostaComando; raises when none came.
  virtual void AguardaResposta();
  // Writes the bytes; true when written, false when the user chose to retry.
  virtual bool TransmitirComando(const AnsiString& cmd);
  // Whether Retorno holds a complete answer; may move TempoLimite.
  virtual bool VerificaFimLeitura(AnsiString& Retorno, TDateTime& TempoLimite);
  // While AguardaImpressao: whether printing has ended.
  virtual bool VerificaFimImpressao(TDateTime& TempoLimite);
  // The printer must be on line within TimeOut seconds (with retries).
  virtual void VerEmLinha(int TimeOut = 3);

  // ---- Services for drivers ----
  // Appends Linha (bytes) to the command log; Traduz writes control bytes
  // as [STX], [CR], [27], ... Failures are ignored.
  void EscreveLog(const AnsiString& Linha, bool Traduz = true);
  bool PerguntaRetentar(const std::string& Mensagem, const std::string& Situacao);
  void AvisaPoucoPapel(const std::string& Mensagem = "");
  // Hands the error to the error hook, or raises it when there is none.
  template <class E>
  void DisparaErro(const E& Erro) {
    if (fsOnMsgErro) {
      fsOnMsgErro(Erro);
      return;
    }
    throw Erro;
  }
  [[noreturn]] void ErroNaoImplementado(const std::string& NomeProcedure);
  // Blocking system input: no such facility on this platform; does nothing.
  void BloqueiaEntrada(bool Bloquear, bool LimparFila);
  // The read loop (runs inside the waiting window when one is used).
  void LerResposta();

 private:
  bool DeveExibirFormMsg();
  void FormMsgExecuta();

  bool fsRetentar = true;
  bool fsBloqueiaMouseTeclado = true;
  bool fsExibeMensagem = true;
  int fsTempoInicioMsg = 3;
  int fsIntervaloAposComando = 100;
  std::string fsMsgAguarde = "Aguardando a resposta da Impressora: %d segundos";
  std::string fsMsgTrabalhando = "Impressora está trabalhando";
  std::string fsMsgRelatorio = "Imprimindo %s  %dª Via ";
  int fsPausaRelatorio = 5;
  int fsLinhasEntreCupons = 7;
  int fsMaxLinhasBuffer = 0;
  std::string fsMsgPausaRelatorio = "Destaque a %dª via, <ENTER> proxima, %d seg.";
  int fsMsgPoucoPapel = 30;
  bool fsDescricaoGrande = false;
  TTolmECFExibeErroEvent fsOnMsgErro;
  TTolmECFMsgAguarde fsOnMsgAguarde;
  bool fsAguardandoResposta = false;
  TTolmECFNotifyEvent fsOnAguardandoRespostaChange;
  TTolmECFNotifyEvent fsOnMsgPoucoPapel;
  TTolmECFMsgRetentar fsOnMsgRetentar;
  std::string fsOperador;
  int fsBytesRec = 0;
  bool fsAguardaImpressao = false;
  // The waiting window: fsFormMsgExiste while FormMsgDoProcedure runs; the
  // toolkit window fsFormMsg only when the user interface has one.
  bool fsFormMsgExiste = false;
  std::unique_ptr<TTolmJanelaEspera> fsFormMsg;
  const TTolmFonte* fsFormMsgFont = nullptr;
  TTolmCor fsFormMsgColor = 0;
  TTolmFormMsgProcedure fsFormMsgProcedureAExecutar;
  int fsFormMsgTeclaParaFechar = 0;
  TTolmFormMsgEstado fsFormMsgEstado = fmsNenhum;
  bool fsFormMsgControla = true;
  std::string fsFormMsgException;
  bool fsFormMsgFalhou = false;  // the procedure raised (even with an empty message)
  bool fsUsandoBlockInput = false;
  TStringList* fsRelatorio = nullptr;  // report lines in print (not owned)
  int fsVias = 0;
  int fsIndiceRG = 0;

 protected:
  TTolmDevice* fpDevice = nullptr;  // the component's device (not owned)
  TTolmECF* fpOwner = nullptr;
  bool fpAtivo = false;
  int fpColunas = 48;
  std::string fpRFDID;
  std::string fpModeloStr = "Não Definido";
  AnsiString fpComandoEnviado;
  AnsiString fpRespostaComando;
  TDateTime fpUltimaMsgPoucoPapel = 0;
  TTolmECFEstado fpEstado = estNaoInicializada;
  bool fpArredondaPorQtd = false;
  int fpDecimaisPreco = 3;
  int fpDecimaisQtd = 3;
  std::string fpArqLOG;
  AnsiString fpComandoLOG;
  bool fpMFD = false;
  bool fpTermica = false;
  bool fpIdentificaConsumidorRodape = false;
  std::unique_ptr<TTolmECFAliquotas> fpAliquotas;
  std::unique_ptr<TTolmECFFormasPagamento> fpFormasPagamentos;
  std::unique_ptr<TTolmECFRelatoriosGerenciais> fpRelatoriosGerenciais;
  std::unique_ptr<TTolmECFComprovantesNaoFiscais> fpComprovantesNaoFiscais;
  std::unique_ptr<TTolmECFUnidadesMedida> fpUnidadesMedida;
  std::unique_ptr<TTolmECFConsumidor> fpConsumidor;
  std::unique_ptr<TTolmECFCodBarras> fpCodBarras;
};

}  // namespace tolm
