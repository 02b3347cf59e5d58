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
  const TTolmECFNotifyEvent& OnAguardandoRespostaChange() const {
    return fsOnAguardandoRespostaChange;
  }
  void SetOnAguardandoRespostaChange(TTolmECFNotifyEvent Fn) {
    fsOnAguardandoRespostaChange = std::move(Fn);
  }
  const TTolmECFNotifyEvent& OnMsgPoucoPapel() const { return fsOnMsgPoucoPapel; }
  void SetOnMsgPoucoPapel(TTolmECFNotifyEvent Fn) { fsOnMsgPoucoPapel = std::move(Fn); }
  const TTolmECFMsgRetentar& OnMsgRetentar() const { return fsOnMsgRetentar; }
  void SetOnMsgRetentar(TTolmECFMsgRetentar Fn) { fsOnMsgRetentar = std::move(Fn); }

  // ---- Printer operations and properties (driver interface) ----
  // A driver overrides what its printer supports. What it leaves alone gives
  // a neutral value, runs the shared logic below, or raises the standard
  // "not implemented" error naming the operation and the model.

  // Read-only printer properties. A getter may talk to the printer.
  virtual TDateTime DataHora();
  virtual std::string NumCupom();  // COO: the last or current document
  virtual std::string NumECF();
  virtual std::string NumLoja();
  virtual std::string NumSerie();
  virtual std::string NumVersao();
  virtual double Subtotal();
  virtual double TotalPago();
  virtual std::string CNPJ();
  virtual std::string IE();
  virtual std::string IM();
  virtual std::string Cliche();
  virtual std::string UsuarioAtual();
  virtual TDateTime DataHoraSB();  // date of the printer's basic software
  virtual std::string SubModeloECF();
  virtual std::string PAF();
  virtual TDateTime DataMovimento();
  virtual double GrandeTotal();
  virtual std::string NumCRO();  // interventions
  virtual std::string NumCCF();  // fiscal coupons
  virtual std::string NumGNF();  // general non-fiscal
  virtual std::string NumGRG();  // management reports
  virtual std::string NumCDC();  // linked vouchers
  virtual std::string NumCRZ();  // Z reductions
  virtual double VendaBruta();
  virtual double TotalAcrescimos();
  virtual double TotalCancelamentos();
  virtual double TotalDescontos();
  virtual double TotalTroco();
  virtual double TotalSubstituicaoTributaria();
  virtual double TotalNaoTributado();
  virtual double TotalIsencao();
  // Sum of the non-fiscal receipt totals after reading them; 0 on any failure.
  virtual double TotalNaoFiscal();
  virtual double TotalAcrescimosISSQN();
  virtual double TotalCancelamentosISSQN();
  virtual double TotalDescontosISSQN();
  virtual double TotalIsencaoISSQN();
  virtual double TotalNaoTributadoISSQN();
  virtual double TotalSubstituicaoTributariaISSQN();
  virtual std::string NumCOOInicial();
  virtual int NumUltItem();
  // The Z-data text the printer keeps for its last reduction (TolmECFDadosRZ.h).
  virtual AnsiString DadosUltimaReducaoZ();
  // fpEstado; drivers read the printer's state and store it there first.
  virtual TTolmECFEstado Estado();
  virtual bool GavetaAberta();
  virtual bool PoucoPapel();
  virtual bool HorarioVerao();
  virtual bool Arredonda();  // the printer rounds item totals (else it cuts)
  virtual bool ChequePronto();

  // The tables, loaded on first use (the loading operation runs when the
  // list does not exist yet). Reloading replaces the list: elements found
  // earlier are gone.
  TTolmECFAliquotas& Aliquotas();
  TTolmECFFormasPagamento& FormasPagamento();
  TTolmECFRelatoriosGerenciais& RelatoriosGerenciais();
  TTolmECFComprovantesNaoFiscais& ComprovantesNaoFiscais();
  TTolmECFUnidadesMedida& UnidadesMedida();

  // Tax rates. The base loading operations replace the list by a new empty
  // one; a driver calls the base first and then fills it from the printer.
  virtual void CarregaAliquotas();
  virtual void LerTotaisAliquota();
  // First rate equal to Aliquota at two decimals, of type Tipo ('T' or 'S';
  // anything else means either type); nullptr when none.
  virtual TTolmECFAliquota* AchaICMSAliquota(double Aliquota, char Tipo = ' ');
  // A caller's text naming a rate: "F", "I", "N" (become "FF", "II", "NN",
  // no element); "T" + printer code; or a rate with an optional type letter
  // ("18", "18,00", "18S"). The text is replaced by the rate's code. Raises
  // ETolmECFCMDInvalido for a text that is no rate or names none programmed.
  virtual TTolmECFAliquota* AchaICMSAliquota(std::string& AliquotaICMS);
  virtual TTolmECFAliquota* AchaICMSIndice(const std::string& Indice);
  virtual void ProgramaAliquota(double Aliquota, char Tipo = 'T', const std::string& Posicao = "");

  // Payment forms.
  virtual void CarregaFormasPagamento();
  virtual void LerTotaisFormaPagamento();
  virtual TTolmECFFormaPagamento* AchaFPGDescricao(const std::string& Descricao,
                                                   bool BuscaExata = false,
                                                   bool IgnorarCase = true);
  virtual TTolmECFFormaPagamento* AchaFPGIndice(const std::string& Indice);
  virtual void ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado = true,
                                      const std::string& Posicao = "");

  // Management report types.
  virtual void CarregaRelatoriosGerenciais();
  virtual TTolmECFRelatorioGerencial* AchaRGDescricao(const std::string& Descricao,
                                                      bool BuscaExata = false,
                                                      bool IgnorarCase = true);
  virtual TTolmECFRelatorioGerencial* AchaRGIndice(const std::string& Indice);
  virtual void ProgramaRelatorioGerencial(std::string& Descricao, const std::string& Posicao = "");

  // Non-fiscal receipt types.
  virtual void CarregaComprovantesNaoFiscais();
  virtual void LerTotaisComprovanteNaoFiscal();
  virtual TTolmECFComprovanteNaoFiscal* AchaCNFDescricao(const std::string& Descricao,
                                                         bool BuscaExata = false,
                                                         bool IgnorarCase = true);
  virtual TTolmECFComprovanteNaoFiscal* AchaCNFIndice(const std::string& Indice);
  virtual TTolmECFComprovanteNaoFiscal* AchaCNFFormaPagamento(const std::string& CodFPG);
  virtual void ProgramaComprovanteNaoFiscal(std::string& Descricao, const std::string& Tipo = "",
                                            const std::string& Posicao = "");

  // Units of measure.
  virtual void CarregaUnidadesMedida();
  virtual TTolmECFUnidadeMedida* AchaUMDDescricao(const std::string& Descricao);
  virtual TTolmECFUnidadeMedida* AchaUMDIndice(const std::string& Indice);
  virtual void ProgramaUnidadeMedida(std::string& Descricao);

  // The device's on-line test.
  virtual bool EmLinha(int lTimeOut = 1);

  // Fiscal coupon.
  virtual void AbreCupom();
  virtual void LegendaInmetroProximoItem();
  virtual void VendeItem(const std::string& Codigo, const std::string& Descricao,
                         const std::string& AliquotaECF, double Qtd, double ValorUnitario,
                         double ValorDescontoAcrescimo = 0, const std::string& Unidade = "",
                         const std::string& TipoDescontoAcrescimo = "%",
                         const std::string& DescontoAcrescimo = "D");
  virtual void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo = 0,
                                             const std::string& DescontoAcrescimo = "D");
  // DescontoAcrescimo < 0 is a discount, > 0 a surcharge.
  virtual void SubtotalizaCupom(double DescontoAcrescimo = 0,
                                const AnsiString& MensagemRodape = "");
  virtual void CancelaDescontoAcrescimoSubTotal(char TipoAcrescimoDesconto);
  virtual void EfetuaPagamento(const std::string& CodFormaPagto, double Valor,
                               const AnsiString& Observacao = "", bool ImprimeVinculado = false);
  virtual void EstornaPagamento(const std::string& CodFormaPagtoEstornar,
                                const std::string& CodFormaPagtoEfetivar, double Valor,
                                const AnsiString& Observacao = "");
  virtual void FechaCupom(const AnsiString& Observacao = "", int IndiceBMP = 0);
  virtual void CancelaCupom();
  virtual void CancelaItemVendido(int NumItem);
  virtual void CancelaItemVendidoParcial(int NumItem, double Quantidade);
  virtual void CancelaDescontoAcrescimoItem(int NumItem);

  // Non-fiscal vouchers. The base NaoFiscalCompleto runs the five steps
  // through the component (so the tape and the RFD see each one) and cancels
  // the voucher when a step fails.
  virtual void NaoFiscalCompleto(const std::string& CodCNF, double Valor,
                                 const std::string& CodFormaPagto, const AnsiString& Obs = "",
                                 int IndiceBMP = 0);
  virtual void AbreNaoFiscal(const std::string& CPF_CNPJ = "");
  virtual void RegistraItemNaoFiscal(const std::string& CodCNF, double Valor,
                                     const AnsiString& Obs = "");
  virtual void SubtotalizaNaoFiscal(double DescontoAcrescimo = 0,
                                    const AnsiString& MensagemRodape = "");
  virtual void EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                        const AnsiString& Observacao = "",
                                        bool ImprimeVinculado = false);
  virtual void FechaNaoFiscal(const AnsiString& Observacao = "", int IndiceBMP = 0);
  virtual void CancelaNaoFiscal();
  // Cash withdrawal and supply: a non-fiscal voucher of the receipt type and
  // payment form with these descriptions.
  virtual void Sangria(double Valor, const AnsiString& Obs, const std::string& DescricaoCNF,
                       const std::string& DescricaoFPG);
  virtual void Suprimento(double Valor, const AnsiString& Obs, const std::string& DescricaoCNF,
                          const std::string& DescricaoFPG);

  virtual void AbreGaveta();

  // Readings and reports.
  virtual void LeituraX();
  virtual void LeituraXSerial(TStringList& Linhas);
  virtual void ReducaoZ(TDateTime DataHora = 0);
  virtual void AbreRelatorioGerencial(int Indice = 0);
  virtual void LinhaRelatorioGerencial(const AnsiString& Linha, int IndiceBMP = 0);
  virtual void AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                  const std::string& CodComprovanteNaoFiscal, double Valor);
  virtual void LinhaCupomVinculado(const AnsiString& Linha);
  virtual void FechaRelatorio();
  // NumLinhas line feeds (LinhasEntreCupons when 0) as a report line.
  virtual void PulaLinhas(int NumLinhas = 0);
  virtual void CortaPapel(bool CorteParcial = false);

  // A management report / linked voucher printed in Vias copies, each step
  // through the component, inside the waiting window when ExibeMensagem.
  void RelatorioGerencial(const TStringList& Relatorio, int Vias = 1, int Indice = 0);
  void CupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                      const std::string& CodComprovanteNaoFiscal, double Valor,
                      const TStringList& Relatorio, int Vias = 1);

  // Cheques.
  virtual void ImprimeCheque(const std::string& Banco, double Valor, const std::string& Favorecido,
                             const std::string& Cidade, TDateTime Data,
                             const std::string& Observacao = "");
  virtual void CancelaImpressaoCheque();
  virtual AnsiString LeituraCMC7();

  // Printer settings.
  virtual void MudaHorarioVerao();
  virtual void MudaHorarioVerao(bool EHorarioVerao);
  virtual void MudaArredondamento(bool Arredondar);
  // Closes an open report and reloads rates, payment forms and non-fiscal
  // receipt types before an electronic payment.
  virtual void PreparaTEF();
  // Brings the printer back to estLivre as far as it can.
  virtual void CorrigeEstadoErro(bool Reducao = true);
  virtual void ImpactoAgulhas(int NivelForca = 2);

  // Fiscal memory and electronic journal (MFD).
  virtual void LeituraMemoriaFiscal(TDateTime DataInicial, TDateTime DataFinal,
                                    bool Simplificada = false);
  virtual void LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal,
                                    bool Simplificada = false);
  virtual void LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal,
                                          TStringList& Linhas, bool Simplificada = false);
  virtual void LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal,
                                          TStringList& Linhas, bool Simplificada = false);
  virtual void LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                                TTolmECFTipoDocumentoSet Documentos = {docTodos});
  virtual void LeituraMFDSerial(int COOInicial, int COOFinal, TStringList& Linhas,
                                TTolmECFTipoDocumentoSet Documentos = {docTodos});
  virtual void EspelhoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal,
                              const AnsiString& NomeArquivo,
                              TTolmECFTipoDocumentoSet Documentos = {docTodos});
  virtual void EspelhoMFD_DLL(int COOInicial, int COOFinal, const AnsiString& NomeArquivo,
                              TTolmECFTipoDocumentoSet Documentos = {docTodos});
  virtual void ArquivoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal,
                              const AnsiString& NomeArquivo,
                              TTolmECFTipoDocumentoSet Documentos = {docTodos});
  virtual void ArquivoMFD_DLL(int COOInicial, int COOFinal, const AnsiString& NomeArquivo,
                              TTolmECFTipoDocumentoSet Documentos = {docTodos});

  virtual void IdentificaOperador(const std::string& Nome);
  virtual void IdentificaPAF(const std::string& Linha1, const std::string& Linha2);
  virtual AnsiString RetornaInfoECF(const std::string& Registrador);
  // True in estLivre; otherwise raises ETolmECFCMDInvalido naming the state
  // (through the error hook, which may swallow it: then False).
  virtual bool TestaPodeAbrirCupom();
  virtual bool DecodificaTexto(char Operacao, const std::string& Texto, std::string& Resposta);

 protected:
  virtual void ListaRelatorioGerencial(const TStringList& Relatorio, int Vias, int Indice);
  virtual void ListaCupomVinculado(const TStringList& Relatorio, int Vias);
  // Prints Texto cut to Colunas, one command per line (Prefixo + the line
  // filled to Colunas), waiting at least 6 s for each answer.
  void ImprimeLinhaALinha(const AnsiString& Texto, const AnsiString& Prefixo);
  // Runs Imprime for the copies of a report: without retries, inside the
  // waiting window when ExibeMensagem; both restored afterwards.
  void ImprimeVias(int Vias, int Indice, const std::function<void()>& Imprime);

 public:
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
