// The fiscal printer component: the one object an application uses to drive
// a fiscal printer. It owns the communication device, exactly one driver
// (the base class while no model is chosen, else the family's driver, see
// TolmECFModelos.h) and the Z-reduction data; it links to an RFD writer.
//
//     TTolmECF ECF;
//     ECF.SetModelo(ecfBematech);
//     ECF.SetPorta("procurar");       // or "COM1", "/dev/ttyUSB0"
//     ECF.Ativar();                   // searches the port first, then opens it
//     std::string COO = ECF.NumCupom();
//
// Every printer property read through the component first labels the
// command log with its name; amounts come back rounded to the cent, ties to
// the even cent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "device/TolmDevice.h"
#include "ecf/TolmECFBobina.h"
#include "ecf/TolmECFClass.h"
#include "ecf/TolmECFDadosRZ.h"
#include "ecf/TolmECFModelos.h"
#include "ecf/TolmECFRFD.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUI.h"

namespace tolm {

class TTolmECFFonteRFD;

class TTolmECF {
 public:
  TTolmECF();
  ~TTolmECF();
  TTolmECF(const TTolmECF&) = delete;
  TTolmECF& operator=(const TTolmECF&) = delete;

  // ---- Life cycle ------------------------------------------------------------

  static constexpr const char* Versao = "TolmECF Ver: 0.9.6";
  std::string About() const { return Versao; }
  void SetAbout(const std::string&) {}

  // Setting a model frees the driver and creates the family's, carrying the
  // settings over. Refused while active, and for a family with no driver.
  TTolmECFModelo Modelo() const { return fsModelo; }
  void SetModelo(TTolmECFModelo Valor);

  // Searches the port first when Porta is empty or "procurar".
  void Ativar();
  void Desativar();
  bool Ativo() const { return fsAtivo; }
  void SetAtivo(bool Valor);

  // Tries the models (ProcuraModelo) on the search ports (ProcuraPorta); the
  // component is left inactive, with Modelo and Porta set when found.
  bool AcharECF(bool ProcuraModelo = true, bool ProcuraPorta = true, int ATimeOut = 3);
  // Tries the current model on Porta, or, when Porta is empty or
  // "procurar", on every port of PortasProcura. The user may press C in the
  // waiting window to cancel. Leaves the component active on the port found;
  // when nothing is found the port is restored and the component inactive.
  bool AcharPorta(int ATimeOut = 3);
  // The ports a search tries, in order: "COM1" to "COM6", then (on Linux)
  // every /dev/ttyUSB* and /dev/ttyACM* present at the time of the search.
  // An application (or a test) may give its own list; an empty list brings
  // the default back.
  std::vector<std::string> PortasProcura() const;
  void SetPortasProcura(std::vector<std::string> Portas) { fsPortasProcura = std::move(Portas); }

  // Activates if needed, reads serial, number, date, model, version and
  // columns and shows them in an information box; the old Ativo comes back.
  bool TestarDialog();

  void IdentificaOperador(const std::string& Nome);

  // Raw command of the model's protocol; the answer as the driver decodes it.
  AnsiString EnviaComando(const AnsiString& cmd);
  AnsiString EnviaComando(const AnsiString& cmd, int lTimeOut);

  // ---- Links -----------------------------------------------------------------

  // The RFD writer (not owned). Changing it is refused while active.
  TTolmECFRFD* RFD() const { return fsRFD; }
  void SetRFD(TTolmECFRFD* Valor);
  // A linked writer is going away: forget it (never raises).
  void Notification(TTolmECFRFD* Removido);
  // What the RFD writer reads from the printer through this component.
  TTolmRFDFonteECF& FonteRFD();

  // ---- Settings (published) ----------------------------------------------------

  const std::string& Porta() const { return fsDevice->Porta(); }
  void SetPorta(const std::string& Valor) { fsDevice->SetPorta(Valor); }
  bool ReTentar() const { return fsECF->Retentar(); }
  void SetReTentar(bool V) { fsECF->SetRetentar(V); }
  int TimeOut() const { return fsDevice->TimeOut(); }
  void SetTimeOut(int V) { fsDevice->SetTimeOut(V); }
  int IntervaloAposComando() const { return fsECF->IntervaloAposComando(); }
  void SetIntervaloAposComando(int V) { fsECF->SetIntervaloAposComando(V); }
  bool DescricaoGrande() const { return fsECF->DescricaoGrande(); }
  void SetDescricaoGrande(bool V) { fsECF->SetDescricaoGrande(V); }
  // The drawer sensor reports the opposite of the truth.
  bool GavetaSinalInvertido() const { return fsGavetaSinalInvertido; }
  void SetGavetaSinalInvertido(bool V) { fsGavetaSinalInvertido = V; }
  // A new operator is sent to the printer at the next activation.
  const std::string& Operador() const { return fsECF->Operador(); }
  void SetOperador(const std::string& V);
  const std::string& MsgAguarde() const { return fsECF->MsgAguarde(); }
  void SetMsgAguarde(const std::string& V) { fsECF->SetMsgAguarde(V); }
  const std::string& MsgTrabalhando() const { return fsECF->MsgTrabalhando(); }
  void SetMsgTrabalhando(const std::string& V) { fsECF->SetMsgTrabalhando(V); }
  const std::string& MsgRelatorio() const { return fsECF->MsgRelatorio(); }
  void SetMsgRelatorio(const std::string& V) { fsECF->SetMsgRelatorio(V); }
  const std::string& MsgPausaRelatorio() const { return fsECF->MsgPausaRelatorio(); }
  void SetMsgPausaRelatorio(const std::string& V) { fsECF->SetMsgPausaRelatorio(V); }
  bool ExibeMensagem() const { return fsECF->ExibeMensagem(); }
  void SetExibeMensagem(bool V) { fsECF->SetExibeMensagem(V); }
  // Never above TimeOut.
  int TempoInicioMsg() const { return fsECF->TempoInicioMsg(); }
  void SetTempoInicioMsg(int V);
  bool ArredondaPorQtd() const { return fsECF->ArredondaPorQtd(); }
  void SetArredondaPorQtd(bool V) { fsECF->SetArredondaPorQtd(V); }
  bool BloqueiaMouseTeclado() const { return fsECF->BloqueiaMouseTeclado(); }
  void SetBloqueiaMouseTeclado(bool V) { fsECF->SetBloqueiaMouseTeclado(V); }
  int MsgPoucoPapel() const { return fsECF->MsgPoucoPapel(); }
  void SetMsgPoucoPapel(int V) { fsECF->SetMsgPoucoPapel(V); }
  int PausaRelatorio() const { return fsECF->PausaRelatorio(); }
  void SetPausaRelatorio(int V) { fsECF->SetPausaRelatorio(V); }
  int LinhasEntreCupons() const { return fsECF->LinhasEntreCupons(); }
  void SetLinhasEntreCupons(int V) { fsECF->SetLinhasEntreCupons(V); }
  int MaxLinhasBuffer() const { return fsECF->MaxLinhasBuffer(); }
  void SetMaxLinhasBuffer(int V) { fsECF->SetMaxLinhasBuffer(V); }
  // Font and background colour of the waiting window; a driver takes them
  // at its creation.
  const TTolmFonte& FormMsgFonte() const { return fsFormMsgFont; }
  void SetFormMsgFonte(const TTolmFonte& Fonte) { fsFormMsgFont = Fonte; }
  TTolmCor FormMsgColor() const { return fsFormMsgColor; }
  void SetFormMsgColor(TTolmCor Cor) { fsFormMsgColor = Cor; }
  const TTolmECFMsgAguarde& OnMsgAguarde() const { return fsECF->OnMsgAguarde(); }
  void SetOnMsgAguarde(TTolmECFMsgAguarde Fn) { fsECF->SetOnMsgAguarde(std::move(Fn)); }
  const TTolmECFNotifyEvent& OnAguardandoRespostaChange() const {
    return fsECF->OnAguardandoRespostaChange();
  }
  void SetOnAguardandoRespostaChange(TTolmECFNotifyEvent Fn) {
    fsECF->SetOnAguardandoRespostaChange(std::move(Fn));
  }
  const TTolmECFNotifyEvent& OnMsgPoucoPapel() const { return fsECF->OnMsgPoucoPapel(); }
  void SetOnMsgPoucoPapel(TTolmECFNotifyEvent Fn) { fsECF->SetOnMsgPoucoPapel(std::move(Fn)); }
  const TTolmECFMsgRetentar& OnMsgRetentar() const { return fsECF->OnMsgRetentar(); }
  void SetOnMsgRetentar(TTolmECFMsgRetentar Fn) { fsECF->SetOnMsgRetentar(std::move(Fn)); }
  // 0 to 3.
  int DecimaisPreco() const { return fsECF->DecimaisPreco(); }
  void SetDecimaisPreco(int V);
  // 0 to 4.
  int DecimaisQtd() const { return fsECF->DecimaisQtd(); }
  void SetDecimaisQtd(int V);
  const std::string& ArqLOG() const { return fsECF->ArqLOG(); }
  void SetArqLOG(const std::string& V) { fsECF->SetArqLOG(V); }

  TTolmDevice* Device() const { return fsDevice.get(); }

  // ---- Driver and transport ------------------------------------------------------

  TTolmECFClass* ECF() const { return fsECF.get(); }
  // Replaces the driver by one outside the model table (a test driver, a
  // simulator's own); Driver must have been created with this component as
  // its owner. Modelo is left as it was.
  void InstalaDriver(std::unique_ptr<TTolmECFClass> Driver);

  int Colunas() const { return fsECF->Colunas(); }
  bool AguardandoResposta() const { return fsECF->AguardandoResposta(); }
  const AnsiString& ComandoEnviado() const { return fsECF->ComandoEnviado(); }
  const AnsiString& RespostaComando() const { return fsECF->RespostaComando(); }
  const AnsiString& ComandoLOG() const { return fsECF->ComandoLOG(); }
  // Also clears ComandoEnviado and RespostaComando.
  void SetComandoLOG(const AnsiString& V);
  bool AguardaImpressao() const { return fsECF->AguardaImpressao(); }
  void SetAguardaImpressao(bool V) { fsECF->SetAguardaImpressao(V); }
  std::string ModeloStr() const { return fsECF->ModeloStr(); }
  const std::string& RFDID() const { return fsECF->RFDID(); }
  bool MFD() const { return fsECF->MFD(); }
  bool Termica() const { return fsECF->Termica(); }
  bool IdentificaConsumidorRodape() const { return fsECF->IdentificaConsumidorRodape(); }
  TTolmECFConsumidor& Consumidor() const { return fsECF->Consumidor(); }
  TTolmECFCodBarras& CodigodeBarras() const { return fsECF->CodBarras(); }
  bool EmLinha(int lTimeOut = 1) { return fsECF->EmLinha(lTimeOut); }

  // ---- Z-reduction data ----------------------------------------------------------

  // Reads the day's counters and totals into DadosReducaoZClass and returns
  // them as text (TolmECFDadosRZ.h). Only the printer's date is required.
  AnsiString DadosReducaoZ();
  AnsiString DadosUltimaReducaoZ() { return fsECF->DadosUltimaReducaoZ(); }
  TTolmECFDadosRZ& DadosReducaoZClass() { return *fsDadosReducaoZClass; }

  // ---- Printer properties (each labels the command log) ------------------------------

  TDateTime DataHora();
  std::string NumCupom();
  std::string NumCOO() { return NumCupom(); }
  std::string NumECF();
  std::string NumLoja();
  std::string NumSerie();
  std::string NumVersao();
  std::string NumCRO();
  std::string NumCCF();
  std::string NumGNF();
  std::string NumGRG();
  std::string NumCDC();
  std::string NumCRZ();
  std::string NumCOOInicial();
  int NumUltItem();
  std::string CNPJ();
  std::string IE();
  std::string IM();
  std::string Cliche();
  std::string UsuarioAtual();
  TDateTime DataHoraSB();
  std::string SubModeloECF();
  std::string PAF();
  TDateTime DataMovimento();
  double GrandeTotal();
  double VendaBruta();
  double TotalAcrescimos();
  double TotalCancelamentos();
  double TotalDescontos();
  double TotalTroco();
  double TotalSubstituicaoTributaria();
  double TotalNaoTributado();
  double TotalIsencao();
  double TotalNaoFiscal();
  double TotalAcrescimosISSQN();
  double TotalCancelamentosISSQN();
  double TotalDescontosISSQN();
  double TotalIsencaoISSQN();
  double TotalNaoTributadoISSQN();
  double TotalSubstituicaoTributariaISSQN();
  double Subtotal();
  double TotalPago();
  TTolmECFEstado Estado();
  bool PoucoPapel();
  bool Arredonda();
  bool HorarioVerao();
  bool GavetaAberta();
  bool ChequePronto();
  TTolmECFAliquotas& Aliquotas();
  TTolmECFFormasPagamento& FormasPagamento();
  TTolmECFComprovantesNaoFiscais& ComprovantesNaoFiscais();
  TTolmECFRelatoriosGerenciais& RelatoriosGerenciais();
  TTolmECFUnidadesMedida& UnidadesMedida();

  // ---- Document operations -------------------------------------------------------
  // Each checks and normalises its arguments, labels the command log, calls
  // the driver's operation of the same name and, only when the printer
  // accepted it, renders the document's lines on the virtual tape and
  // records the event in the linked RFD writer (when active). Text arguments
  // are native text; those the printer takes as bytes are converted here.

  // Fiscal coupon.
  void AbreCupom(const std::string& CPF_CNPJ = "", const std::string& Nome = "",
                 const std::string& Endereco = "");
  // Kept for the coupon's end; nothing is sent now.
  void IdentificaConsumidor(const std::string& CPF_CNPJ, const std::string& Nome = "",
                            const std::string& Endereco = "");
  bool TestaPodeAbrirCupom();
  void LegendaInmetroProximoItem();
  void VendeItem(const std::string& Codigo, const std::string& Descricao,
                 const std::string& AliquotaICMS, double Qtd, double ValorUnitario,
                 double ValorDescontoAcrescimo = 0, const std::string& Unidade = "",
                 const std::string& TipoDescontoAcrescimo = "%",
                 const std::string& DescontoAcrescimo = "D");
  void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo = 0,
                                     const std::string& DescontoAcrescimo = "D");
  void CancelaDescontoAcrescimoItem(int NumItem);
  void CancelaItemVendido(int NumItem);
  void CancelaItemVendidoParcial(int NumItem, double Quantidade);
  // DescontoAcrescimo: negative a discount, positive a surcharge. A "|" in
  // the footer breaks the line.
  void SubtotalizaCupom(double DescontoAcrescimo = 0, const std::string& MensagemRodape = "");
  void CancelaDescontoAcrescimoSubTotal(char TipoAcrescimoDesconto);
  void EfetuaPagamento(const std::string& CodFormaPagto, double Valor,
                       const std::string& Observacao = "", bool ImprimeVinculado = false);
  void EstornaPagamento(const std::string& CodFormaPagtoEstornar,
                        const std::string& CodFormaPagtoEfetivar, double Valor,
                        const std::string& Observacao = "");
  void FechaCupom(const std::string& Observacao = "", int IndiceBMP = 0);
  void CancelaCupom();

  // Non-fiscal vouchers, withdrawal and supply.
  void AbreNaoFiscal(const std::string& CPF_CNPJ = "");
  void RegistraItemNaoFiscal(const std::string& CodCNF, double Valor, const std::string& Obs = "");
  void SubtotalizaNaoFiscal(double DescontoAcrescimo = 0, const std::string& MensagemRodape = "");
  void EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                const std::string& Observacao = "", bool ImprimeVinculado = false);
  void FechaNaoFiscal(const std::string& Observacao = "", int IndiceBMP = 0);
  void CancelaNaoFiscal();
  void NaoFiscalCompleto(const std::string& CodCNF, double Valor, const std::string& CodFormaPagto,
                         const std::string& Obs = "", int IndiceBMP = 0);
  // Empty descriptions mean "SANGRIA" / "SUPRIMENTO" and "DINHEIRO".
  void Sangria(double Valor, const std::string& Obs = "", const std::string& DescricaoCNF = "",
               const std::string& DescricaoFPG = "");
  void Suprimento(double Valor, const std::string& Obs = "", const std::string& DescricaoCNF = "",
                  const std::string& DescricaoFPG = "");

  // Management reports and linked vouchers.
  void AbreRelatorioGerencial(int Indice = 0);
  // Sent MaxLinhasBuffer lines per command when that is above 0.
  void LinhaRelatorioGerencial(const std::string& Linha, int IndiceBMP = 0);
  void RelatorioGerencial(const TStringList& Relatorio, int Vias = 1, int Indice = 0);
  void AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto, double Valor);
  void AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                          const std::string& CodComprovanteNaoFiscal, double Valor);
  void LinhaCupomVinculado(const std::string& Linha);
  void CupomVinculado(const std::string& COO, const std::string& CodFormaPagto, double Valor,
                      const TStringList& Relatorio, int Vias = 1);
  void CupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                      const std::string& CodComprovanteNaoFiscal, double Valor,
                      const TStringList& Relatorio, int Vias = 1);
  void FechaRelatorio();
  void PulaLinhas(int NumLinhas = 0);
  void CortaPapel(bool CorteParcial = false);

  // Readings. The forms with a file name save the lines read to that file.
  void LeituraX();
  void LeituraXSerial(TStringList& Linhas);
  void LeituraXSerial(const std::string& NomeArquivo);
  // Also records the reduction when the printer did it but its answer was lost.
  void ReducaoZ(TDateTime DataHora = 0);
  void LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal, bool Simplificada = false);
  void LeituraMemoriaFiscal(TDateTime DataInicial, TDateTime DataFinal, bool Simplificada = false);
  void LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, TStringList& Linhas,
                                  bool Simplificada = false);
  void LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                                  bool Simplificada = false);
  void LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal,
                                  const std::string& NomeArquivo, bool Simplificada = false);
  void LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal,
                                  const std::string& NomeArquivo, bool Simplificada = false);
  void LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                        TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void LeituraMFDSerial(int COOInicial, int COOFinal, TStringList& Linhas,
                        TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal, const std::string& NomeArquivo,
                        TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void LeituraMFDSerial(int COOInicial, int COOFinal, const std::string& NomeArquivo,
                        TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void EspelhoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal, const std::string& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void EspelhoMFD_DLL(int COOInicial, int COOFinal, const std::string& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void ArquivoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal, const std::string& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos});
  void ArquivoMFD_DLL(int COOInicial, int COOFinal, const std::string& NomeArquivo,
                      TTolmECFTipoDocumentoSet Documentos = {docTodos});
  // Raises "ECF <model> não é MFD" when the printer keeps no electronic journal.
  void TestaSeE_MFD();

  // Other operations.
  void AbreGaveta();
  void ImpactoAgulhas(int NivelForca = 2);
  void ImprimeCheque(const std::string& Banco, double Valor, const std::string& Favorecido,
                     const std::string& Cidade, TDateTime Data, const std::string& Observacao = "");
  void CancelaImpressaoCheque();
  AnsiString LeituraCMC7();
  void MudaHorarioVerao();
  void MudaHorarioVerao(bool EHorarioVerao);
  void MudaArredondamento(bool Arredondar);
  void PreparaTEF();
  void CorrigeEstadoErro(bool ReducaoZ = true);
  void IdentificaPAF(const std::string& Linha1, const std::string& Linha2);
  AnsiString RetornaInfoECF(const std::string& Registrador);
  bool DecodificaTexto(char Operacao, const std::string& Texto, std::string& Resposta);
  // Kept for the next document; nothing is sent now.
  void InformaCodBarras(TTolmECFTipoCodBarra TipoBarra, int LanguraBarra, int AlturaBarra,
                        const std::string& CodBarra, bool ImprimeCodEmbaixo);
  // On a printer that cuts item totals, raises Qtd by the smallest steps
  // until the cut total equals the rounded one (Precisao -2: cents).
  void ArredondarPorQtd(double& Qtd, double ValorUnitario, int Precisao = -2);

  // Tables.
  void CarregaAliquotas();
  void LerTotaisAliquota();
  void CarregaFormasPagamento();
  void LerTotaisFormaPagamento();
  void CarregaRelatoriosGerenciais();
  void CarregaComprovantesNaoFiscais();
  void LerTotaisComprovanteNaoFiscal();
  void CarregaUnidadesMedida();
  TTolmECFAliquota* AchaICMSAliquota(std::string& AliquotaICMS);
  TTolmECFAliquota* AchaICMSAliquota(double Aliquota, char Tipo = ' ');
  TTolmECFAliquota* AchaICMSIndice(const std::string& Indice);
  TTolmECFFormaPagamento* AchaFPGIndice(const std::string& Indice);
  TTolmECFFormaPagamento* AchaFPGDescricao(const std::string& Descricao, bool BuscaExata = false,
                                           bool IgnorarCase = true);
  TTolmECFRelatorioGerencial* AchaRGIndice(const std::string& Indice);
  TTolmECFRelatorioGerencial* AchaRGDescricao(const std::string& Descricao, bool BuscaExata = false,
                                              bool IgnorarCase = true);
  TTolmECFComprovanteNaoFiscal* AchaCNFIndice(const std::string& Indice);
  TTolmECFComprovanteNaoFiscal* AchaCNFFormaPagamento(const std::string& CodFPG);
  TTolmECFComprovanteNaoFiscal* AchaCNFDescricao(const std::string& Descricao,
                                                 bool BuscaExata = false, bool IgnorarCase = true);
  TTolmECFUnidadeMedida* AchaUMDDescricao(const std::string& Descricao);
  TTolmECFUnidadeMedida* AchaUMDIndice(const std::string& Indice);
  void ProgramaAliquota(double Aliquota, char Tipo = 'T', const std::string& Posicao = "");
  void ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado = true,
                              const std::string& Posicao = "");
  void ProgramaRelatoriosGerenciais(std::string& Descricao, const std::string& Posicao = "");
  void ProgramaComprovanteNaoFiscal(std::string& Descricao, const std::string& Tipo = "",
                                    const std::string& Posicao = "");
  void ProgramaUnidadeMedida(std::string& Descricao);

  // ---- Virtual receipt tape ----------------------------------------------------------

  TTolmECFBobina& Bobina() { return *fsBobina; }
  TTolmMemo* MemoBobina() const { return fsBobina->MemoBobina(); }
  void SetMemoBobina(TTolmMemo* Memo) { fsBobina->SetMemoBobina(Memo); }
  const TStringList& MemoParams() const { return fsBobina->MemoParams(); }
  void SetMemoParams(const TStringList& Linhas) { fsBobina->SetMemoParams(Linhas); }
  const TTolmECFBobinaAdicionaLinhas& OnBobinaAdicionaLinhas() const {
    return fsBobina->OnBobinaAdicionaLinhas();
  }
  void SetOnBobinaAdicionaLinhas(TTolmECFBobinaAdicionaLinhas Evento) {
    fsBobina->SetOnBobinaAdicionaLinhas(std::move(Evento));
  }
  int MemoItens() const { return fsBobina->MemoItens(); }
  void SetMemoItens(int Itens) { fsBobina->SetMemoItens(Itens); }
  void MemoLeParams() { fsBobina->MemoLeParams(); }
  bool MemoAtribuido() const { return fsBobina->MemoAtribuido(); }

  // ---- end of document operations ----

 private:
  // Runs the port search inside the driver's waiting window.
  void ProcuraPorta();
  // Tries one port: true when the printer answered there.
  bool TestaPorta(const std::string& Porta);
  // Closes the component and the driver, whatever state a failed try left.
  void DesativaTudo();
  // A linked RFD writer that is active.
  bool RFDAtivo() const;
  void VerificaRFD();
  // Labels the command log with native text (the log is Windows-1252).
  void Rotula(const std::string& Rotulo);
  // Tape and RFD entries of a non-fiscal receipt the driver printed in one command.
  void RegistraNaoFiscalCompleto(const std::string& CodCNF, double Valor,
                                 const std::string& CodFormaPagto, const std::string& Obs);
  void EnviaLinhas(bool Relatorio, const std::string& Linha, int IndiceBMP);

  std::unique_ptr<TTolmDevice> fsDevice;
  bool fsAtivo = false;
  bool fsProcurandoECF = false;
  bool fsProcurandoPorta = false;
  TTolmECFModelo fsModelo = ecfNenhum;
  std::string fsMensagemRodape;
  bool fsRegistrouRFDCNF = false;
  std::unique_ptr<TTolmECFBobina> fsBobina;
  TTolmCor fsFormMsgColor = 0xD77800;  // the usual highlight blue (0x0078D7 as RGB)
  TTolmFonte fsFormMsgFont;
  std::unique_ptr<TTolmECFClass> fsECF;
  TTolmECFRFD* fsRFD = nullptr;
  std::unique_ptr<TTolmECFDadosRZ> fsDadosReducaoZClass;
  bool fsGavetaSinalInvertido = false;
  bool fsIdentificarOperador = true;
  std::vector<std::string> fsPortasProcura;  // empty: the default list
  std::unique_ptr<TTolmECFFonteRFD> fsFonteRFD;
};

}  // namespace tolm
