// The main window of the test application: one fiscal printer component and
// one RFD writer, tabs for the settings and for what came back from the
// printer, and a menu with one entry per operation of the component.
//
// Every handler that may raise runs through Executa, which shows the error
// in the answer memo and the status bar (MostraErro) instead of letting it
// reach the event loop.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/TolmAppDialogos.h"
#include "ecf/TolmECF.h"
#include "rfd/TolmRFD.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QButtonGroup;
class QSpinBox;
class QStackedLayout;
class QTabWidget;
class QTextBrowser;
class QToolButton;

namespace tolm {

class TTolmQtMemo;
class TfrVendeItem;
class TfrPagamento;
class TfrRelatorio;

struct TForm1Opcoes {
  // Folder of the settings file, the tape settings, the log and the
  // emulated printer's files. Empty: $TOLM_APP_DIR, else the user's data
  // folder of the application.
  std::string DirDados;
  // The operator's prompts (not owned); nullptr: the platform's boxes.
  TTolmAppDialogos* Dialogos = nullptr;
};

class TForm1 : public QMainWindow {
  Q_OBJECT
 public:
  explicit TForm1(TForm1Opcoes Opcoes = {}, QWidget* Pai = nullptr);
  ~TForm1() override;

  static constexpr const char* Versao = "Ver: 2.01 Tolm 0.9.0a";

  // ---- Components ----
  TTolmECF TolmECF1;
  TTolmRFD TolmRFD1;

  // ---- Where things are kept ----
  const std::string& DirDados() const { return fsDirDados; }
  std::string ArqConfiguracao() const;  // <DirDados>/tolmecf-app.ini
  std::string ArqMemoParams() const;    // <DirDados>/TolmECFMemoParams.ini
  TTolmAppDialogos& Dialogos() { return *fsDialogos; }

  // ---- Controls (named as in the window definition) ----
  QTabWidget* PageControl1 = nullptr;
  QWidget* tsECF = nullptr;
  QWidget* tsCmdResp = nullptr;
  QWidget* tsCupom = nullptr;
  QWidget* tsRFD = nullptr;
  QWidget* tsCodBarras = nullptr;
  QWidget* tsDadosRZ = nullptr;
  QComboBox* cbxModelo = nullptr;
  QComboBox* cbxPorta = nullptr;
  QSpinBox* seTimeOut = nullptr;
  QSpinBox* seIntervaloAposComando = nullptr;
  QSpinBox* speLinBuf = nullptr;
  QPushButton* btSerial = nullptr;
  QCheckBox* chTentar = nullptr;
  QCheckBox* chBloqueia = nullptr;
  QCheckBox* chExibeMsg = nullptr;
  QCheckBox* chArredondaPorQtd = nullptr;
  QCheckBox* chGavetaSinalInvertido = nullptr;
  QCheckBox* chDescricaoGrande = nullptr;
  QPlainTextEdit* mMsg = nullptr;
  QLineEdit* edMsgTrabalhando = nullptr;
  QLineEdit* edLog = nullptr;
  QToolButton* SbArqLog = nullptr;
  QLineEdit* edOperador = nullptr;
  QPushButton* Button1 = nullptr;
  QPlainTextEdit* mEnviado = nullptr;
  QPlainTextEdit* mResp = nullptr;
  QPlainTextEdit* mBobina = nullptr;
  QTextBrowser* wbBobina = nullptr;
  QStackedLayout* fsPilhaBobina = nullptr;
  QCheckBox* cbMemoHTML = nullptr;
  QPushButton* bBobinaParams = nullptr;
  QPushButton* bBobinaLimpar = nullptr;
  QCheckBox* chRFD = nullptr;
  QLineEdit* edDirRFD = nullptr;
  QToolButton* sbDirRFD = nullptr;
  QLineEdit* edSH_RazaoSocial = nullptr;
  QLineEdit* edSH_COO = nullptr;
  QLineEdit* edSH_CNPJ = nullptr;
  QLineEdit* edSH_IE = nullptr;
  QLineEdit* edSH_IM = nullptr;
  QLineEdit* edSH_Aplicativo = nullptr;
  QLineEdit* edSH_NumeroAP = nullptr;
  QLineEdit* edSH_VersaoAP = nullptr;
  QLineEdit* edSH_Linha1 = nullptr;
  QLineEdit* edSH_Linha2 = nullptr;
  QPlainTextEdit* mRFDParam = nullptr;
  QPushButton* bRFDLer = nullptr;
  QPushButton* bRFDSalvar = nullptr;
  QButtonGroup* RdgTipoBarra = nullptr;
  QSpinBox* SpEdtLarguraBarra = nullptr;
  QSpinBox* SpEdAlturaBarra = nullptr;
  QLineEdit* EdtCodBarras = nullptr;
  QCheckBox* ChImpTextoVertical = nullptr;
  QCheckBox* ChImpTextoAbaixoBarras = nullptr;
  QPlainTextEdit* MenTextoBarras = nullptr;
  QPushButton* BitBtn6 = nullptr;
  QPushButton* BitBtn7 = nullptr;
  QPushButton* Button2 = nullptr;
  QPlainTextEdit* mRZ = nullptr;
  QPushButton* bAtivar = nullptr;
  QPushButton* Image1 = nullptr;
  QLabel* StatusBar1Painel0 = nullptr;
  QLabel* StatusBar1Painel1 = nullptr;

  TfrVendeItem* frVendeItem = nullptr;
  TfrPagamento* frPagamento = nullptr;
  TfrRelatorio* frRelatorio = nullptr;

  // The menu entry with this caption path ("Principal|Ativar"), for tests.
  QAction* Acao(const QString& Caminho) const;

  // ---- Helpers used by the dialogs ----
  void AtualizaMemos(bool VerificaEstado = true);
  std::string EstadoECFTexto();
  // Runs a handler; an error goes to MostraErro. A command while the
  // printer is still answering the previous one is refused as busy.
  void Executa(const std::function<void()>& Handler);
  void MostraErro(const std::string& Mensagem);
  void AdicionaResp(const std::string& Linha);
  static std::string TextoImprimivel(const std::string& Bytes);

  // ---- Settings ----
  void LerConfiguracao();
  void SalvarConfiguracao();

  // ---- Control handlers ----
  void cbxModeloChange();
  void cbxPortaChange();
  void seTimeOutChange();
  void seIntervaloAposComandoChange();
  void speLinBufChange();
  void chTentarClick();
  void chBloqueiaClick();
  void chExibeMsgClick();
  void chArredondaPorQtdClick();
  void chDescricaoGrandeClick();
  void chGavetaSinalInvertidoClick();
  void mMsgChange();
  void edMsgTrabalhandoChange();
  void edOperadorChange();
  void edLogChange();
  void SbArqLogClick();
  void edDirRFDChange();
  void sbDirRFDClick();
  void ChImpTextoVerticalClick();
  void RdgTipoBarraClick();
  void btSerialClick();
  void bAtivarClick();
  void Image1Click();

  // Tape tab.
  void cbMemoHTMLClick();
  void bBobinaParamsClick();
  void bBobinaLimparClick();
  void MostraHTML(const std::string& Texto);
  // Empties the view ("about:blank").
  void LimpaHTML();
  // Brings a view that was hidden while the tape grew up to date.
  void MostraHTMLPendente();
  void RolaHTMLFim();

  // RFD tab.
  void chRFDClick();
  void bRFDLerClick();
  void bRFDSalvarClick();

  // Bar codes, fonts, Z data.
  void BitBtn6Click();
  void BitBtn7Click();
  void Button1Click();
  void Button2Click();

  // Component events.
  void TolmECF1MsgAguarde(const std::string& Mensagem);
  void TolmECF1AguardandoRespostaChange();
  void TolmECF1MsgPoucoPapel();
  void TolmECF1BobinaAdicionaLinhas(const std::string& Linhas, const std::string& Operacao);

  // ---- Menu "Principal" ----
  void Ativar1Click();
  void Desativar1Click();
  void Testar1Click();
  void Sobre1Click();
  void Sair1Click();

  // ---- Menu "Variaveis" ----
  void Estado1Click();
  void DataHora1Click();
  void NumECF1Click();
  void NumLoja1Click();
  void UsuarioAual1Click();
  void NSrie1Click();
  void NVerso1Click();
  void CNPJIE1Click();
  void IE1Click();
  void Modelo1Click();
  void PoucoPapel1Click();
  void HorarioVerao2Click();
  void Arredonda1Click();
  void MFD1Click();
  void Termica1Click();
  void DataMovimento1Click();
  void DadosReducaoZ1Click();
  void DadosUltimaReduoZ1Click();
  void NumCOO1Click();
  void NumCRZ1Click();
  void NumCRO1Click();
  void NumCCF1Click();
  void NumGNF1Click();
  void NumCOOInicial1Click();
  void VendaBruta1Click();
  void GrandeTotal1Click();
  void TotalCancelamentos1Click();
  void TotalDescontos1Click();
  void TotalAcrescimos1Click();
  void TotalNoFiscal1Click();
  void TotalSubstituicaoTributaria1Click();
  void TotalNaoTributado1Click();
  void TotalIsencao1Click();
  void otalSubstituicaoTributariaISSQN1Click();
  void otalNaoTributadoISSQN1Click();
  void otalIsencao1Click();
  void AliquotasICMS1Click();
  void LerTotaisAliquotas1Click();
  void AchaAliquotaporIndice1Click();
  void AchaAliquotaporValor1Click();
  void FormasdePagamento1Click();
  void LerTotaisFormadePagamento1Click();
  void AcharMeioPagamentoporIndice1Click();
  void AcharMeiodePagametoporDescrio1Click();
  void LerTroco1Click();
  void CarregaComprovantesNAOFiscais1Click();
  void LerTotaisComprovanetNaoFiscal1Click();
  void AchaCNFporIndice1Click();
  void AchaCNFporDescrio1Click();
  void CarregaRelatriosGerenciais1Click();
  void AchaRGporIndice1Click();
  void AchaRGporDescrio1Click();
  void CarregaUnidadesdeMedida1Click();
  void LerTodasasVariveis1Click();

  // ---- Menu "Relatórios" ----
  void LeituraX1Click();
  void ReduoZ1Click();
  void ListaCupomVinculado1Click();
  void AbreCupomVinculado1Click();
  void ImprimeLinhaVinculado1Click();
  void TestedeVinculado1Click();
  void ListaRelatorioGerencial1Click();
  void AbreRelatorioGerencial1Click();
  void ImprimeLinhaRelatorio1Click();
  void PularLinhas1Click();
  void CortaPapel1Click();
  void FechaRelatrio1Click();
  void CapturaporNReduaoZ1Click();
  void CapturaporPeriodo1Click();
  void ImprimeporNReduaoZ1Click();
  void ImprimeporPeriodo1Click();
  void PorCOO1Click();
  void PorPeriodo1Click();
  void PorCOO2Click();
  void PorDatadeMovimento1Click();
  void PorCOO3Click();
  void PorPeriodo2Click();
  void PorCOO4Click();
  void PorPeriodo3Click();

  // ---- Menu "Cupom Fiscal" ----
  void TestaPodeAbrirCupom1Click();
  void IdentificaConsumidor1Click();
  void AbrirCupom1Click();
  void VenderItem1Click();
  void LegendaInmetroproximoItem1Click();
  void CancelarItemVendido1Click();
  void CancelaItemVendidoParcial1Click();
  void CancelaDescontoAcrescimoItem1Click();
  void Sub1Click();
  void CancelaDescontoAcrescimoSubTotal1Click();
  void EfetuarPagamento1Click();
  void EstornaMeiodePagamento1Click();
  void FecharCupom1Click();
  void CancelaCupom1Click();
  void NUltimoCupom1Click();
  void SubTotal1Click();
  void TotalPago1Click();
  void UltimoItemVendido1Click();
  void TestedeVelocidade1Click();

  // ---- Menu "Não Fiscal" ----
  void NoFiscalCompleto1Click();
  void Sangria1Click();
  void Suprimento1Click();
  void AbreNoFiscal1Click();
  void RegistraItemNaoFiscal1Click();
  void SubTotalizaNaoFiscal1Click();
  void EfetuaPagamentoNaoFiscal1Click();
  void FechaNoFiscal1Click();
  void CancelaNoFiscal1Click();

  // ---- Menu "Dispositivos" ----
  void AbreGaveta1Click();
  void GavetaAberta1Click();
  void ChequePronto1Click();
  void ImprimeCheque1Click();
  void CancelaImpressoCheque1Click();

  // ---- Menu "Utilitários" ----
  void ProgramaAliquota1Click();
  void ProgramaFormadePagamento1Click();
  void ProgramaComprovanteNAOFiscal1Click();
  void ProgramaRelatrioGerencial1Click();
  void ProgramaUnidadeMedida1Click();
  void ConsultaRegistradorECF1Click();
  void DeCodificaTexto1Click();
  void HorarioVerao1Click();
  void MudaArredondamento1Click();
  void ImpactoAgulhas1Click();
  void CorrigeEstadodeErro1Click();
  void EnviaComando1Click();

  // "#006" -> the byte 6; every other character as typed.
  static AnsiString DecodificaComando(const std::string& Texto);

 protected:
  void closeEvent(QCloseEvent* Evento) override;

 private:
  void CriaControles();
  void CriaMenus();
  void LigaComponente();
  void PassaControlesAoComponente();
  // "Ativar"/"Desativar" and the serial button after the component's state.
  void MostraAtivo();
  // Puts the component's model and port back into the combo boxes.
  void MostraModeloEPorta();
  // Points the emulated printer's memory file into the data folder.
  void AjustaDriver();
  QAction* Item(QMenu* Menu, const QString& Titulo, void (TForm1::*Handler)());

  // Prompts. False when cancelled.
  bool Pergunta(const std::string& Titulo, const std::string& Texto, std::string& Valor);
  // Yes/No/Cancel.
  TResposta Questao(const std::string& Mensagem) { return fsDialogos->Pergunta(Mensagem, true); }
  bool Confirma(const std::string& Mensagem) {
    return fsDialogos->Pergunta(Mensagem, false) == TResposta::Sim;
  }
  // Two Z-number prompts; false when cancelled or not a number.
  bool PerguntaIntervalo(const std::string& Titulo, const std::string& P1, const std::string& P2,
                         int& Ini, int& Fim);
  // Two date prompts (DD/MM/AA); false when cancelled or not a date.
  bool PerguntaDatas(const std::string& Titulo, TDateTime& Ini, TDateTime& Fim);
  bool PerguntaData(const std::string& Titulo, const std::string& Texto, const std::string& Padrao,
                    TDateTime& Data);
  void ValorLinha(const std::string& Rotulo, double Valor);
  void FechaDocumento(bool NaoFiscal);
  void LeituraMFDPorCOO(bool Espelho, const std::string& Titulo);
  void LeituraMFDPorPeriodo(bool Espelho, const std::string& Titulo);
  void LinhasECF(const TStringList& Linhas);
  void LeSangriaSuprimento(bool Sangria);

  std::string fsDirDados;
  std::unique_ptr<TTolmAppDialogos> fsDialogosQt;
  TTolmAppDialogos* fsDialogos = nullptr;
  std::unique_ptr<TTolmQtMemo> fsMemoBobina;
  bool fsHtmlPendente = false;  // the tape grew while its view was hidden
};

}  // namespace tolm
