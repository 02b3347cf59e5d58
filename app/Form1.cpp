/*
 * Builds the main window of a fiscal printer test program and turns menu items and control changes
 * into calls on one printer component, TolmECF1. The constructor creates the controls, then the
 * menus, then links the component, and last loads the saved settings. Handlers run inside Executa,
 * which refuses work while an answer is pending and shows exceptions as text. A typical handler
 * asks for values through Pergunta, calls the component, writes a line to the answer memo and ends
 * in AtualizaMemos. Printed text comes back through a component event and feeds the tape memo and
 * its HTML view.
 */
#include "app/Form1.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>

#include "app/ConfiguraSerial.h"
#include "app/Pagamento.h"
#include "app/Relatorio.h"
#include "app/Sobre.h"
#include "app/TolmQtMemo.h"
#include "app/TolmQtUI.h"
#include "app/VendeItem.h"
#include "ecf/TolmECFErros.h"
#include "ecf/drivers/TolmECFBematech.h"
#include "ecf/drivers/TolmECFNaoFiscal.h"
#include "utils/TolmAoSair.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmIniFile.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// Indexed by the number Estado() returns, so the order is fixed: 0 is "Não Inicializada", 3 is
// "Venda", 4 is "Pagamento". EstadoECFTexto checks the range 0 to 9 before it reads here.
const char* const NOMES_ESTADO[] = {"Não Inicializada", "Desconhecido", "Livre",     "Venda",
                                    "Pagamento",        "Relatório",    "Bloqueada", "Requer Z",
                                    "Requer X",         "Nao Fiscal"};

const char* const SEPARADOR = "- + - + - + - + - + - + - + - + - + - + - + -";

std::string SimNao(bool V) { return V ? "SIM" : "NAO"; }

QFont FonteFixa() { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

// The first choice that is not empty wins: the caller's folder, then the TOLM_APP_DIR environment
// variable, then the place Qt gives for application data. A variable that is set but empty counts
// as absent.
std::string ResolveDirDados(const std::string& Dir) {
  if (!Dir.empty()) return Dir;
  if (const char* E = std::getenv("TOLM_APP_DIR"); E && *E) return E;
  return DeQt(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// Qt takes a single & in a menu title as the mark of a shortcut letter, so "A & B" has to go in as
// "A && B" to show as written. Acao undoes the doubling when it compares titles.
QString TituloMenu(const QString& S) {
  QString R = S;
  R.replace('&', "&&");
  return R;
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

TForm1::TForm1(TForm1Opcoes Opcoes, QWidget* Pai) : QMainWindow(Pai) {
  // The folder is settled and created before the rest, because CriaControles puts it in the RFD
  // folder box and LigaComponente places the log in it.
  fsDirDados = ResolveDirDados(Opcoes.DirDados);
  ForceDirectories(fsDirDados);
  // fsDialogos is a bare pointer in both cases. Dialogs passed in by the caller stay the caller's
  // and have to outlive their use here; otherwise the window makes its own set, owned by
  // fsDialogosQt.
  if (Opcoes.Dialogos) {
    fsDialogos = Opcoes.Dialogos;
  } else {
    fsDialogosQt = std::make_unique<TTolmAppDialogosQt>(this);
    fsDialogos = fsDialogosQt.get();
  }

  setWindowTitle("Teste de Impressora Fiscal");
  resize(610, 447);
  setMinimumSize(440, 400);
  if (QScreen* Tela = QGuiApplication::primaryScreen())
    move(Tela->availableGeometry().center() - rect().center());

  // The order matters: LigaComponente hands mBobina to the component and reads start values from
  // the controls, so they must exist by then. The child windows come after it and get a reference
  // to a window that is already wired.
  CriaControles();
  CriaMenus();
  LigaComponente();

  frVendeItem = new TfrVendeItem(*this);
  frRelatorio = new TfrRelatorio(*this);
  frPagamento = new TfrPagamento(*this);

  // FormCreate
  mMsgChange();
  PageControl1->setCurrentIndex(0);
  // The settings and the tape parameters are loaded in separate Executa calls, so a settings file
  // that cannot be used is reported and the parameters are still read.
  Executa([this] { LerConfiguracao(); });
  Executa([this] {
    if (FileExists(ArqMemoParams())) {
      TStringList P;
      P.LoadFromFile(ArqMemoParams());
      TolmECF1.SetMemoParams(P);
    }
    {
      // The signal is held back while the box is set from the file. The direct call after it then
      // runs cbMemoHTMLClick exactly once, also when the box already had the right value and no
      // signal would come.
      QSignalBlocker B(cbMemoHTML);
      cbMemoHTML->setChecked(TolmECF1.MemoParams().Values("HTML") == "1");
    }
    cbMemoHTMLClick();
  });
  Executa([this] {
    // Runs after LerConfiguracao, since the folder may come from the saved settings. Ticking the
    // box fires chRFDClick, which links the RFD writer to the component.
    if (!chRFD->isChecked() && DirectoryExists(TolmRFD1.DirRFD())) chRFD->setChecked(true);
  });
}

TForm1::~TForm1() {
  // The component may still fire events while it deactivates; the window
  // parts they touch are going away.
  TolmECF1.SetOnMsgAguarde(nullptr);
  TolmECF1.SetOnAguardandoRespostaChange(nullptr);
  TolmECF1.SetOnMsgPoucoPapel(nullptr);
  TolmECF1.SetOnBobinaAdicionaLinhas(nullptr);
  try {
    // An exception that left a destructor would end the program, so a failure to deactivate is
    // dropped here.
    TolmECF1.Desativar();
  } catch (...) {
  }
}

std::string TForm1::ArqConfiguracao() const { return fsDirDados + "/tolmecf-app.ini"; }
std::string TForm1::ArqMemoParams() const { return fsDirDados + "/TolmECFMemoParams.ini"; }

// Widgets get their start values first and their handlers at the end, so no handler runs on a
// half-built window. For the same reason the start values do not reach the component from here;
// PassaControlesAoComponente sends them later. Widgets made without a parent get one when they
// join a layout or tab of this window, and Qt then deletes them with it.
void TForm1::CriaControles() {
  auto* Central = new QWidget(this);
  auto* Vertical = new QVBoxLayout(Central);
  Vertical->setContentsMargins(2, 2, 2, 2);
  PageControl1 = new QTabWidget(Central);
  Vertical->addWidget(PageControl1, 1);

  // ---- Tab "ECF" ----
  tsECF = new QWidget;
  {
    auto* G = new QGridLayout(tsECF);
    auto* F1 = new QFormLayout;
    cbxModelo = new QComboBox;
    // The row number doubles as the model number: cbxModeloChange casts it to TTolmECFModelo and
    // MostraModeloEPorta sets the row from Modelo(). Rows must therefore follow the enum without
    // gaps. The first row reads "Procurar" and makes Ativar1Click search for the printer.
    for (int M = ecfNenhum; M <= ecfSwedaSTX; ++M)
      cbxModelo->addItem(M == ecfNenhum
                             ? QString("Procurar")
                             : QString::fromUtf8(std::string(ToString(TTolmECFModelo(M)))));
    F1->addRow("Modelo", cbxModelo);
    cbxPorta = new QComboBox;
    cbxPorta->setEditable(true);
    QStringList Portas = {
        "Procurar",    "COM1",       "COM2",         "COM3",         "COM4",
        "COM5",        "COM6",       "LPT1",         "LPT2",         "LPT3",
        "/dev/ttyS0",  "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1", "c:\\temp\\ecf.txt",
        "/tmp/ecf.txt"};
    // The serial ports this machine has.
    for (const QString& Nome :
         QDir("/dev").entryList({"ttyS*", "ttyUSB*", "ttyACM*"}, QDir::System, QDir::Name)) {
      // Device nodes are found because the filter asks for system entries. A name already in the
      // fixed list, such as /dev/ttyS0, is not added twice, and where nothing matches the fixed
      // list is used alone.
      QString Caminho = "/dev/" + Nome;
      if (!Portas.contains(Caminho)) Portas << Caminho;
    }
    cbxPorta->addItems(Portas);
    cbxPorta->setCurrentText("Procurar");
    F1->addRow("Porta", cbxPorta);
    seTimeOut = new QSpinBox;
    seTimeOut->setRange(1, 100);
    seTimeOut->setValue(3);
    F1->addRow("TimeOut", seTimeOut);
    seIntervaloAposComando = new QSpinBox;
    seIntervaloAposComando->setRange(0, 1000);
    seIntervaloAposComando->setSingleStep(10);
    seIntervaloAposComando->setValue(100);
    F1->addRow("Intervalo", seIntervaloAposComando);
    speLinBuf = new QSpinBox;
    speLinBuf->setRange(0, 1000);
    speLinBuf->setValue(0);
    F1->addRow("Linhas Buffer", speLinBuf);
    btSerial = new QPushButton("Serial");
    F1->addRow("", btSerial);
    G->addLayout(F1, 0, 0);

    auto* Checks = new QVBoxLayout;
    chTentar = new QCheckBox("Tentar Novamente");
    chBloqueia = new QCheckBox("Bloqueia Mouse Teclado");
    chBloqueia->setChecked(true);
    chExibeMsg = new QCheckBox("Exibe Msg Aguarde...");
    chExibeMsg->setChecked(true);
    chArredondaPorQtd = new QCheckBox("Arredondamento por Quantidade");
    chGavetaSinalInvertido = new QCheckBox("Gaveta Sinal Invertido");
    chDescricaoGrande = new QCheckBox("Descrição Grande");
    chDescricaoGrande->setChecked(true);
    for (QCheckBox* C : {chTentar, chBloqueia, chExibeMsg, chArredondaPorQtd,
                         chGavetaSinalInvertido, chDescricaoGrande})
      Checks->addWidget(C);
    Checks->addStretch();
    G->addLayout(Checks, 0, 1);

    auto* F2 = new QFormLayout;
    mMsg = new QPlainTextEdit;
    mMsg->setPlainText("Aguardando a resposta da Impressora: %d segundos");
    mMsg->setMaximumHeight(60);
    F2->addRow("Mensagem Aguarde...", mMsg);
    edMsgTrabalhando = new QLineEdit("Impressora está trabalhando");
    F2->addRow("Mensagem Trabalhando...", edMsgTrabalhando);
    auto* LinhaLog = new QHBoxLayout;
    edLog = new QLineEdit("tolmlog.txt");
    SbArqLog = new QToolButton;
    SbArqLog->setText("...");
    LinhaLog->addWidget(edLog);
    LinhaLog->addWidget(SbArqLog);
    F2->addRow("Arq.Log:", LinhaLog);
    edOperador = new QLineEdit;
    F2->addRow("Operador:", edOperador);
    Button1 = new QPushButton("Fontes do ECF");
    F2->addRow("", Button1);
    G->addLayout(F2, 1, 0, 1, 2);
  }
  PageControl1->addTab(tsECF, "ECF");

  // ---- Tab "Cmd/Resp" ----
  tsCmdResp = new QWidget;
  {
    auto* V = new QVBoxLayout(tsCmdResp);
    V->addWidget(new QLabel("Comando Enviado"));
    mEnviado = new QPlainTextEdit;
    mEnviado->setReadOnly(true);
    mEnviado->setMaximumHeight(70);
    V->addWidget(mEnviado);
    V->addWidget(new QLabel("Resposta"));
    mResp = new QPlainTextEdit;
    mResp->setFont(FonteFixa());
    mResp->setLineWrapMode(QPlainTextEdit::NoWrap);
    mResp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mResp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    V->addWidget(mResp, 1);
  }
  PageControl1->addTab(tsCmdResp, "Cmd/Resp");

  // ---- Tab "Cupom" ----
  tsCupom = new QWidget;
  {
    auto* V = new QVBoxLayout(tsCupom);
    auto* Topo = new QHBoxLayout;
    cbMemoHTML = new QCheckBox("HTML");
    cbMemoHTML->setChecked(true);
    bBobinaParams = new QPushButton("Parametros");
    bBobinaLimpar = new QPushButton("Limpar");
    Topo->addWidget(cbMemoHTML);
    Topo->addWidget(bBobinaParams);
    Topo->addWidget(bBobinaLimpar);
    Topo->addStretch();
    V->addLayout(Topo);
    // The text memo and the HTML view share one place.
    auto* Lugar = new QWidget;
    // One of the two is on top at a time, chosen by cbMemoHTMLClick and bBobinaParamsClick. The
    // HTML view is filled from the memo's text, so the memo has to be kept up to date even while
    // it is hidden.
    fsPilhaBobina = new QStackedLayout(Lugar);
    mBobina = new QPlainTextEdit;
    mBobina->setFont(FonteFixa());
    mBobina->setLineWrapMode(QPlainTextEdit::NoWrap);
    wbBobina = new QTextBrowser;
    // With this on, a click on a link in the printed text would make the browser load its target
    // in place of the tape.
    wbBobina->setOpenLinks(false);
    fsPilhaBobina->addWidget(mBobina);
    fsPilhaBobina->addWidget(wbBobina);
    V->addWidget(Lugar, 1);
  }
  PageControl1->addTab(tsCupom, "Cupom");

  // ---- Tab "RFD" ----
  tsRFD = new QWidget;
  {
    auto* V = new QVBoxLayout(tsRFD);
    auto* Topo = new QHBoxLayout;
    chRFD = new QCheckBox("Gerar RFD");
    Topo->addWidget(chRFD);
    Topo->addWidget(new QLabel("Diretório arquivos RFD"));
    edDirRFD = new QLineEdit(ParaQt(fsDirDados + "/RFD"));
    Topo->addWidget(edDirRFD, 1);
    sbDirRFD = new QToolButton;
    sbDirRFD->setText("...");
    Topo->addWidget(sbDirRFD);
    V->addLayout(Topo);
    auto* Abas = new QTabWidget;
    auto* SwHouse = new QWidget;
    auto* F = new QFormLayout(SwHouse);
    auto Edit = [F](const char* Rotulo) {
      auto* E = new QLineEdit;
      F->addRow(QString::fromUtf8(Rotulo), E);
      return E;
    };
    edSH_RazaoSocial = Edit("Razao Social");
    edSH_COO = Edit("COO");
    edSH_CNPJ = Edit("CNPJ");
    edSH_IE = Edit("Insc.Estadual");
    edSH_IM = Edit("Insc.Municipal");
    edSH_Aplicativo = Edit("Aplicativo");
    edSH_NumeroAP = Edit("Numero");
    edSH_VersaoAP = Edit("Versão");
    edSH_Linha1 = Edit("Linha 1");
    edSH_Linha2 = Edit("Linha 2");
    Abas->addTab(SwHouse, "Sw.House");
    auto* Ini = new QWidget;
    auto* VI = new QVBoxLayout(Ini);
    mRFDParam = new QPlainTextEdit;
    mRFDParam->setFont(FonteFixa());
    VI->addWidget(mRFDParam, 1);
    auto* Botoes = new QHBoxLayout;
    bRFDLer = new QPushButton("Ler");
    bRFDSalvar = new QPushButton("Salvar");
    Botoes->addWidget(bRFDLer);
    Botoes->addWidget(bRFDSalvar);
    Botoes->addStretch();
    VI->addLayout(Botoes);
    Abas->addTab(Ini, "TolmRFD.INI");
    V->addWidget(Abas, 1);
  }
  PageControl1->addTab(tsRFD, "RFD");

  // ---- Tab "Código de Barras" ----
  tsCodBarras = new QWidget;
  {
    auto* G = new QGridLayout(tsCodBarras);
    auto* Grupo = new QGroupBox("Tipo");
    auto* VG = new QVBoxLayout(Grupo);
    // The id of each button, counted from 0 in the order of Tipos, is used twice: as the
    // TTolmECFTipoCodBarra given to the component and as the index of the sample text in
    // RdgTipoBarraClick. CODE128, for instance, has id 4. The three orders must stay the same.
    RdgTipoBarra = new QButtonGroup(this);
    const char* Tipos[] = {"EAN-13",  "EAN-8",  "STANDARD 2 OF 5", "INTERLEAVED 2 OF 5",
                           "CODE128", "CODE39", "CODE93",          "UPC-A",
                           "CODABAR", "MSI",    "CODE11"};
    int I = 0;
    for (const char* T : Tipos) {
      auto* R = new QRadioButton(T);
      RdgTipoBarra->addButton(R, I++);
      VG->addWidget(R);
    }
    RdgTipoBarra->button(0)->setChecked(true);
    G->addWidget(Grupo, 0, 0, 3, 1);
    auto* F = new QFormLayout;
    SpEdtLarguraBarra = new QSpinBox;
    SpEdtLarguraBarra->setRange(2, 5);
    SpEdtLarguraBarra->setValue(2);
    F->addRow("Largura da Barra", SpEdtLarguraBarra);
    SpEdAlturaBarra = new QSpinBox;
    SpEdAlturaBarra->setRange(50, 200);
    SpEdAlturaBarra->setValue(80);
    F->addRow("Altura da Barra", SpEdAlturaBarra);
    EdtCodBarras = new QLineEdit("789000000001");
    F->addRow("String", EdtCodBarras);
    ChImpTextoVertical = new QCheckBox("Imprime Código na Vertical");
    F->addRow(ChImpTextoVertical);
    ChImpTextoAbaixoBarras = new QCheckBox("Imprime texto abaixo das barras");
    ChImpTextoAbaixoBarras->setChecked(true);
    F->addRow(ChImpTextoAbaixoBarras);
    G->addLayout(F, 0, 1);
    MenTextoBarras = new QPlainTextEdit;
    MenTextoBarras->setPlainText("TEXTO LIVRE\nAté 600 caracteres\nLINHA 3\n\nLINHA 4\n\nLINHA 5");
    // Starts disabled because ChImpTextoVertical starts unticked, and ChImpTextoVerticalClick
    // keeps the two in step. This only stops typing: BitBtn6Click and BitBtn7Click send the text
    // either way.
    MenTextoBarras->setEnabled(false);
    G->addWidget(MenTextoBarras, 1, 1);
    auto* Botoes = new QHBoxLayout;
    BitBtn6 = new QPushButton("Enviar Linha Gerencial");
    BitBtn7 = new QPushButton("Fechar Cupom");
    Botoes->addWidget(BitBtn6);
    Botoes->addWidget(BitBtn7);
    G->addLayout(Botoes, 2, 1);
  }
  PageControl1->addTab(tsCodBarras, "Código de Barras");

  // ---- Tab "Dados RZ" ----
  tsDadosRZ = new QWidget;
  {
    auto* V = new QVBoxLayout(tsDadosRZ);
    Button2 = new QPushButton("Ler Dados RZ");
    V->addWidget(Button2, 0, Qt::AlignLeft);
    V->addWidget(new QLabel("Resposta"));
    mRZ = new QPlainTextEdit;
    mRZ->setFont(FonteFixa());
    mRZ->setLineWrapMode(QPlainTextEdit::NoWrap);
    V->addWidget(mRZ, 1);
  }
  PageControl1->addTab(tsDadosRZ, "Dados RZ");

  // ---- Bottom panel ----
  auto* pBotoes = new QWidget;
  pBotoes->setToolTip("Sobre o TolmMonitor ?");
  auto* H = new QHBoxLayout(pBotoes);
  H->setContentsMargins(0, 0, 0, 0);
  Image1 = new QPushButton("TolmECF");
  Image1->setFlat(true);
  Image1->setToolTip("Sobre o TolmMonitor ?");
  H->addWidget(Image1);
  H->addStretch();
  bAtivar = new QPushButton("Ativar");
  H->addWidget(bAtivar);
  Vertical->addWidget(pBotoes);
  setCentralWidget(Central);

  // The first panel shows the printer's state, "Processando..." or "Exception". The second shows
  // the waiting messages and the text of the last error.
  StatusBar1Painel0 = new QLabel;
  StatusBar1Painel0->setFixedWidth(80);
  StatusBar1Painel1 = new QLabel;
  StatusBar1Painel1->setMinimumWidth(50);
  statusBar()->addWidget(StatusBar1Painel0);
  statusBar()->addWidget(StatusBar1Painel1, 1);

  // ---- Handlers ----
  auto Liga = [this](auto* Objeto, auto Sinal, void (TForm1::*Handler)()) {
    connect(Objeto, Sinal, this,
            [this, Handler] { Executa([this, Handler] { (this->*Handler)(); }); });
  };
  // "activated" comes only when the operator picks a row, so code that sets the row has to call
  // cbxModeloChange itself, as LerConfiguracao does. The port box uses currentTextChanged, which
  // also fires for typed text and for changes made by code.
  Liga(cbxModelo, &QComboBox::activated, &TForm1::cbxModeloChange);
  Liga(cbxPorta, &QComboBox::currentTextChanged, &TForm1::cbxPortaChange);
  Liga(seTimeOut, &QSpinBox::valueChanged, &TForm1::seTimeOutChange);
  Liga(SpEdtLarguraBarra, &QSpinBox::valueChanged, &TForm1::seTimeOutChange);
  Liga(SpEdAlturaBarra, &QSpinBox::valueChanged, &TForm1::seTimeOutChange);
  Liga(seIntervaloAposComando, &QSpinBox::valueChanged, &TForm1::seIntervaloAposComandoChange);
  Liga(speLinBuf, &QSpinBox::valueChanged, &TForm1::speLinBufChange);
  Liga(chTentar, &QCheckBox::toggled, &TForm1::chTentarClick);
  Liga(chBloqueia, &QCheckBox::toggled, &TForm1::chBloqueiaClick);
  Liga(chExibeMsg, &QCheckBox::toggled, &TForm1::chExibeMsgClick);
  Liga(chArredondaPorQtd, &QCheckBox::toggled, &TForm1::chArredondaPorQtdClick);
  Liga(chGavetaSinalInvertido, &QCheckBox::toggled, &TForm1::chGavetaSinalInvertidoClick);
  Liga(chDescricaoGrande, &QCheckBox::toggled, &TForm1::chDescricaoGrandeClick);
  Liga(mMsg, &QPlainTextEdit::textChanged, &TForm1::mMsgChange);
  Liga(edMsgTrabalhando, &QLineEdit::textChanged, &TForm1::edMsgTrabalhandoChange);
  Liga(edOperador, &QLineEdit::textChanged, &TForm1::edOperadorChange);
  Liga(edLog, &QLineEdit::textChanged, &TForm1::edLogChange);
  Liga(SbArqLog, &QToolButton::clicked, &TForm1::SbArqLogClick);
  Liga(btSerial, &QPushButton::clicked, &TForm1::btSerialClick);
  Liga(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  Liga(cbMemoHTML, &QCheckBox::toggled, &TForm1::cbMemoHTMLClick);
  Liga(bBobinaParams, &QPushButton::clicked, &TForm1::bBobinaParamsClick);
  Liga(bBobinaLimpar, &QPushButton::clicked, &TForm1::bBobinaLimparClick);
  Liga(chRFD, &QCheckBox::toggled, &TForm1::chRFDClick);
  Liga(edDirRFD, &QLineEdit::textChanged, &TForm1::edDirRFDChange);
  Liga(sbDirRFD, &QToolButton::clicked, &TForm1::sbDirRFDClick);
  Liga(bRFDLer, &QPushButton::clicked, &TForm1::bRFDLerClick);
  Liga(bRFDSalvar, &QPushButton::clicked, &TForm1::bRFDSalvarClick);
  Liga(RdgTipoBarra, &QButtonGroup::idClicked, &TForm1::RdgTipoBarraClick);
  Liga(ChImpTextoVertical, &QCheckBox::toggled, &TForm1::ChImpTextoVerticalClick);
  Liga(BitBtn6, &QPushButton::clicked, &TForm1::BitBtn6Click);
  Liga(BitBtn7, &QPushButton::clicked, &TForm1::BitBtn7Click);
  Liga(Button2, &QPushButton::clicked, &TForm1::Button2Click);
  Liga(bAtivar, &QPushButton::clicked, &TForm1::bAtivarClick);
  // Connected without Executa, so changing tabs while the printer is answering is not reported as
  // an error.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] { MostraHTMLPendente(); });
  Liga(Image1, &QPushButton::clicked, &TForm1::Image1Click);

  // The Sw.House edits, each to one property of the RFD writer.
  const std::pair<QLineEdit*, void (TTolmRFD::*)(const std::string&)> SH[] = {
      {edSH_RazaoSocial, &TTolmRFD::SetSH_RazaoSocial},
      {edSH_COO, &TTolmRFD::SetSH_COO},
      {edSH_CNPJ, &TTolmRFD::SetSH_CNPJ},
      {edSH_IE, &TTolmRFD::SetSH_IE},
      {edSH_IM, &TTolmRFD::SetSH_IM},
      {edSH_Aplicativo, &TTolmRFD::SetSH_NomeAplicativo},
      {edSH_NumeroAP, &TTolmRFD::SetSH_NumeroAplicativo},
      {edSH_VersaoAP, &TTolmRFD::SetSH_VersaoAplicativo},
      {edSH_Linha1, &TTolmRFD::SetSH_Linha1},
      {edSH_Linha2, &TTolmRFD::SetSH_Linha2}};
  // Edit and Setter are copied into the lambda, as SH is gone once this function returns. They are
  // named again in the capture because C++17 does not let a structured binding be captured
  // directly.
  for (auto [Edit, Setter] : SH)
    connect(Edit, &QLineEdit::textChanged, this, [this, Edit = Edit, Setter = Setter] {
      Executa([&] { (TolmRFD1.*Setter)(DeQt(Edit->text())); });
    });
}

// The plain title is kept as the object name, while the text shown has its & doubled. The handler
// may throw to report a problem, since Executa is around it.
QAction* TForm1::Item(QMenu* Menu, const QString& Titulo, void (TForm1::*Handler)()) {
  QAction* A = Menu->addAction(TituloMenu(Titulo));
  A->setObjectName(Titulo);
  connect(A, &QAction::triggered, this,
          [this, Handler] { Executa([this, Handler] { (this->*Handler)(); }); });
  return A;
}

// Finds an entry by its titles joined with '|': for "Relatórios|Corta Papel" the first part is
// matched in the menu bar and the second in the menu found there. Titles such as "Por COO" occur
// in several submenus, so the full path is needed. A part that matches nothing gives nullptr.
QAction* TForm1::Acao(const QString& Caminho) const {
  QStringList Partes = Caminho.split('|');
  QList<QAction*> Acoes = menuBar()->actions();
  QAction* Achou = nullptr;
  for (const QString& Parte : Partes) {
    Achou = nullptr;
    for (QAction* A : Acoes) {
      QString T = A->text();
      T.replace("&&", "&");
      if (T == Parte) {
        Achou = A;
        break;
      }
    }
    if (!Achou) return nullptr;
    if (Achou->menu()) Acoes = Achou->menu()->actions();
  }
  return Achou;
}

// The titles are also the keys Acao searches by, compared exactly, so a changed letter or blank
// breaks such a lookup. A title must not contain '|', where Acao splits the path. M holds the menu
// being filled and S the submenu, both reused on the way down.
void TForm1::CriaMenus() {
  QMenuBar* B = menuBar();
  QMenu* M = B->addMenu("Principal");
  Item(M, "Ativar", &TForm1::Ativar1Click);
  Item(M, "Desativar", &TForm1::Desativar1Click);
  Item(M, "Testar", &TForm1::Testar1Click);
  M->addSeparator();
  Item(M, "Sobre Tolm", &TForm1::Sobre1Click);
  M->addSeparator();
  Item(M, "Sair", &TForm1::Sair1Click);

  M = B->addMenu("Variaveis");
  QMenu* S = M->addMenu("Equipamento");
  Item(S, "Estado", &TForm1::Estado1Click);
  Item(S, "Data Hora", &TForm1::DataHora1Click);
  Item(S, "Num ECF", &TForm1::NumECF1Click);
  Item(S, "Num Loja", &TForm1::NumLoja1Click);
  Item(S, "Usuario Aual", &TForm1::UsuarioAual1Click);
  Item(S, "Num Série", &TForm1::NSrie1Click);
  Item(S, "Num Versão", &TForm1::NVerso1Click);
  Item(S, "CNPJ", &TForm1::CNPJIE1Click);
  Item(S, "IE", &TForm1::IE1Click);
  Item(S, "Modelo", &TForm1::Modelo1Click);
  S = M->addMenu("Flags");
  Item(S, "Pouco Papel ?", &TForm1::PoucoPapel1Click);
  Item(S, "Horario Verao ?", &TForm1::HorarioVerao2Click);
  Item(S, "Arredonda ?", &TForm1::Arredonda1Click);
  Item(S, "É MFD ?", &TForm1::MFD1Click);
  Item(S, "É Termica ?", &TForm1::Termica1Click);
  S = M->addMenu("Mapa Resumo");
  Item(S, "Data Movimento", &TForm1::DataMovimento1Click);
  Item(S, "Dados Reducao Z (60M)", &TForm1::DadosReducaoZ1Click);
  Item(S, "Dados Ultima Redução Z", &TForm1::DadosUltimaReduoZ1Click);
  Item(S, "NumCOO", &TForm1::NumCOO1Click);
  Item(S, "Num CRZ", &TForm1::NumCRZ1Click);
  Item(S, "Num CRO", &TForm1::NumCRO1Click);
  Item(S, "Num CCF", &TForm1::NumCCF1Click);
  Item(S, "Num GNF", &TForm1::NumGNF1Click);
  Item(S, "Num COO Inicial", &TForm1::NumCOOInicial1Click);
  Item(S, "Venda Bruta", &TForm1::VendaBruta1Click);
  Item(S, "Grande Total", &TForm1::GrandeTotal1Click);
  Item(S, "Total Cancelamentos", &TForm1::TotalCancelamentos1Click);
  Item(S, "Total Descontos", &TForm1::TotalDescontos1Click);
  Item(S, "Total Acrescimos", &TForm1::TotalAcrescimos1Click);
  Item(S, "Total Não Fiscal", &TForm1::TotalNoFiscal1Click);
  Item(S, "Total Substituicao Tributaria", &TForm1::TotalSubstituicaoTributaria1Click);
  Item(S, "Total Nao Tributado", &TForm1::TotalNaoTributado1Click);
  Item(S, "Total Isencao", &TForm1::TotalIsencao1Click);
  Item(S, "Total Substituicao Tributaria ISSQN", &TForm1::otalSubstituicaoTributariaISSQN1Click);
  Item(S, "Total Nao Tributado ISSQN", &TForm1::otalNaoTributadoISSQN1Click);
  Item(S, "Total Isencao ISSQN", &TForm1::otalIsencao1Click);
  S = M->addMenu("Aliquotas");
  Item(S, "Carrega Aliquotas (ICMS)", &TForm1::AliquotasICMS1Click);
  Item(S, "Ler Totais Aliquotas", &TForm1::LerTotaisAliquotas1Click);
  Item(S, "Acha Aliquota por Indice", &TForm1::AchaAliquotaporIndice1Click);
  Item(S, "Acha Aliquota por Valor", &TForm1::AchaAliquotaporValor1Click);
  S = M->addMenu("Formas de Pagamento");
  Item(S, "Carrega Formas Pagamento", &TForm1::FormasdePagamento1Click);
  Item(S, "Ler Totais Forma de Pagamento", &TForm1::LerTotaisFormadePagamento1Click);
  Item(S, "Achar Formas Pagamento por Indice", &TForm1::AcharMeioPagamentoporIndice1Click);
  Item(S, "Achar Formas Pagameto por Descrição", &TForm1::AcharMeiodePagametoporDescrio1Click);
  Item(S, "Ler Troco", &TForm1::LerTroco1Click);
  S = M->addMenu("Comprovantes Nao Fiscais");
  Item(S, "Carrega Comprovantes Nao Fiscais", &TForm1::CarregaComprovantesNAOFiscais1Click);
  Item(S, "Ler Totais Comprovante Nao Fiscal", &TForm1::LerTotaisComprovanetNaoFiscal1Click);
  Item(S, "Acha CNF por Indice", &TForm1::AchaCNFporIndice1Click);
  Item(S, "Acha CNF por Descrição", &TForm1::AchaCNFporDescrio1Click);
  S = M->addMenu("Relatórios Gerenciais");
  Item(S, "Carrega Relatórios Gerenciais", &TForm1::CarregaRelatriosGerenciais1Click);
  // The blank at the end is part of the title, so a path given to Acao must have it too.
  Item(S, "Acha RG por Indice ", &TForm1::AchaRGporIndice1Click);
  Item(S, "Acha RG por Descrição", &TForm1::AchaRGporDescrio1Click);
  Item(M, "Carrega Unidades de Medida", &TForm1::CarregaUnidadesdeMedida1Click);
  M->addSeparator();
  Item(M, "Ler Todas as Variveis", &TForm1::LerTodasasVariveis1Click);

  M = B->addMenu("Relatórios");
  Item(M, "Leitura X", &TForm1::LeituraX1Click);
  Item(M, "Redução Z", &TForm1::ReduoZ1Click);
  S = M->addMenu("Cupom Vinculado");
  Item(S, "Cupom Vinculado Completo", &TForm1::ListaCupomVinculado1Click);
  Item(S, "Abre Cupom Vinculado", &TForm1::AbreCupomVinculado1Click);
  Item(S, "Imprime Linha Cupom Vinculado", &TForm1::ImprimeLinhaVinculado1Click);
  Item(S, "Teste de Vinculado", &TForm1::TestedeVinculado1Click);
  S = M->addMenu("Relatorio Gerencial");
  Item(S, "Relatorio Gerencial Completo", &TForm1::ListaRelatorioGerencial1Click);
  Item(S, "Abre Relatorio Gerencial", &TForm1::AbreRelatorioGerencial1Click);
  Item(S, "Imprime Linha Relatorio", &TForm1::ImprimeLinhaRelatorio1Click);
  Item(M, "Pular Linhas", &TForm1::PularLinhas1Click);
  Item(M, "Corta Papel", &TForm1::CortaPapel1Click);
  Item(M, "Fecha Relatório / Vinculado", &TForm1::FechaRelatrio1Click);
  S = M->addMenu("Leitura de Memoria Fiscal");
  Item(S, "Captura por N.ReduçaoZ", &TForm1::CapturaporNReduaoZ1Click);
  Item(S, "Captura por Periodo", &TForm1::CapturaporPeriodo1Click);
  Item(S, "Imprime por N.ReduçaoZ", &TForm1::ImprimeporNReduaoZ1Click);
  Item(S, "Imprime por Periodo", &TForm1::ImprimeporPeriodo1Click);
  S = M->addMenu("Leitura MFD Serial");
  Item(S, "Por Intervalo de COO", &TForm1::PorCOO1Click);
  Item(S, "Por Intervalo de Periodo", &TForm1::PorPeriodo1Click);
  Item(S, "Por COO", &TForm1::PorCOO2Click);
  Item(S, "Por Data de Movimento", &TForm1::PorDatadeMovimento1Click);
  S = M->addMenu("Espelho MFD DLL");
  Item(S, "Por COO", &TForm1::PorCOO3Click);
  Item(S, "Por Periodo", &TForm1::PorPeriodo2Click);
  S = M->addMenu("Arquivo MFD DLL");
  Item(S, "Por COO", &TForm1::PorCOO4Click);
  Item(S, "Por Periodo", &TForm1::PorPeriodo3Click);

  M = B->addMenu("Cupom Fiscal");
  Item(M, "Testa Pode Abrir Cupom", &TForm1::TestaPodeAbrirCupom1Click);
  Item(M, "Identifica Consumidor", &TForm1::IdentificaConsumidor1Click);
  Item(M, "Abre Cupom", &TForm1::AbrirCupom1Click);
  Item(M, "Vende Item", &TForm1::VenderItem1Click);
  Item(M, "Legenda Inmetro proximo item ", &TForm1::LegendaInmetroproximoItem1Click);
  Item(M, "Cancela Item Vendido", &TForm1::CancelarItemVendido1Click);
  Item(M, "Cancela Item Vendido Parcial", &TForm1::CancelaItemVendidoParcial1Click);
  Item(M, "Cancela DescontoAcrescimo Item", &TForm1::CancelaDescontoAcrescimoItem1Click);
  Item(M, "SubTotaliza Cupom", &TForm1::Sub1Click);
  Item(M, "Cancela DescontoAcrescimo SubTotal", &TForm1::CancelaDescontoAcrescimoSubTotal1Click);
  Item(M, "Efetua Pagamento", &TForm1::EfetuarPagamento1Click);
  Item(M, "Estorna Meio de Pagamento", &TForm1::EstornaMeiodePagamento1Click);
  Item(M, "Fecha Cupom", &TForm1::FecharCupom1Click);
  Item(M, "Cancela Cupom", &TForm1::CancelaCupom1Click);
  S = M->addMenu("Variáveis");
  Item(S, "Num Cupom", &TForm1::NUltimoCupom1Click);
  Item(S, "SubTotal", &TForm1::SubTotal1Click);
  Item(S, "Total Pago", &TForm1::TotalPago1Click);
  Item(S, "Num.Ultimo Item", &TForm1::UltimoItemVendido1Click);
  M->addSeparator();
  Item(M, "Teste de Velocidade", &TForm1::TestedeVelocidade1Click);

  M = B->addMenu("Não Fiscal");
  Item(M, "Não Fiscal Completo", &TForm1::NoFiscalCompleto1Click);
  Item(M, "Sangria", &TForm1::Sangria1Click);
  Item(M, "Suprimento", &TForm1::Suprimento1Click);
  M->addSeparator();
  Item(M, "Abre Não Fiscal", &TForm1::AbreNoFiscal1Click);
  Item(M, "Registra Item Não Fiscal", &TForm1::RegistraItemNaoFiscal1Click);
  Item(M, "SubTotaliza Não Fiscal", &TForm1::SubTotalizaNaoFiscal1Click);
  Item(M, "Efetua Pagamento Não Fiscal", &TForm1::EfetuaPagamentoNaoFiscal1Click);
  Item(M, "Fecha Não Fiscal", &TForm1::FechaNoFiscal1Click);
  Item(M, "Cancela Não Fiscal", &TForm1::CancelaNoFiscal1Click);

  M = B->addMenu("Dispositivos");
  S = M->addMenu("Gaveta");
  Item(S, "Abre Gaveta", &TForm1::AbreGaveta1Click);
  Item(S, "Gaveta Aberta ?", &TForm1::GavetaAberta1Click);
  S = M->addMenu("Cheque");
  Item(S, "Cheque Pronto ?", &TForm1::ChequePronto1Click);
  Item(S, "Imprime Cheque", &TForm1::ImprimeCheque1Click);
  Item(S, "Cancela Impressão Cheque", &TForm1::CancelaImpressoCheque1Click);

  M = B->addMenu("Utilitários");
  Item(M, "Programa Aliquota", &TForm1::ProgramaAliquota1Click);
  Item(M, "Programa Forma de Pagamento", &TForm1::ProgramaFormadePagamento1Click);
  Item(M, "Programa Comprovante NAO Fiscal", &TForm1::ProgramaComprovanteNAOFiscal1Click);
  Item(M, "Programa Relatório Gerencial", &TForm1::ProgramaRelatrioGerencial1Click);
  Item(M, "Programa Unidade Medida", &TForm1::ProgramaUnidadeMedida1Click);
  M->addSeparator();
  Item(M, "Consulta Registrador ECF", &TForm1::ConsultaRegistradorECF1Click);
  Item(M, "De/Codifica Texto", &TForm1::DeCodificaTexto1Click);
  Item(M, "Muda Horário Verão", &TForm1::HorarioVerao1Click);
  Item(M, "Muda Arredondamento", &TForm1::MudaArredondamento1Click);
  Item(M, "Impacto Agulhas", &TForm1::ImpactoAgulhas1Click);
  Item(M, "Corrige Estado de Erro", &TForm1::CorrigeEstadodeErro1Click);
  M->addSeparator();
  Item(M, "Envia Comando", &TForm1::EnviaComando1Click);
}

void TForm1::LigaComponente() {
  // The settings the window definition gives the component.
  TolmECF1.SetPorta("procurar");
  TolmECF1.SetReTentar(false);
  TolmECF1.SetDescricaoGrande(true);
  TolmECF1.SetMsgAguarde("Aguardando a resposta da Impressora: %d segundos");
  TolmECF1.SetMsgTrabalhando("Impressora está trabalhando");
  TolmECF1.SetMsgRelatorio("Imprimindo %s  %dª Via ");
  TolmECF1.SetMsgPausaRelatorio("Destaque a %dª via, <ENTER> proxima, %d seg.");
  TTolmFonte Fonte;
  Fonte.Nome = "MS Sans Serif";
  Fonte.Tamanho = 8;  // 11 pixels
  Fonte.Cor = 0xFFFFFF;
  TolmECF1.SetFormMsgFonte(Fonte);
  TolmECF1.SetFormMsgColor(0x000000);
  TolmECF1.SetDecimaisPreco(2);
  // The window owns this adapter and the component gets only its address, so fsMemoBobina has to
  // stay alive as long as the component may print to it.
  fsMemoBobina = std::make_unique<TTolmQtMemo>(mBobina);
  TolmECF1.SetMemoBobina(fsMemoBobina.get());
  TolmECF1.SetArqLOG(fsDirDados + "/tolmlog.txt");
  // The list is copied, two keys are set in the copy and the whole is handed back, so keys not
  // named here keep their values. cbMemoHTMLClick does the same for "HTML".
  TStringList P = TolmECF1.MemoParams();
  P.SetValues("HTML_Title_Size", "4");
  P.SetValues("HTML_Font", "<font size=\"5\" face=\"Lucida Console\">");
  TolmECF1.SetMemoParams(P);

  // The four events capture this window, and the destructor takes the same four back before it
  // deactivates the component. An event added here needs its line there.
  TolmECF1.SetOnMsgAguarde([this](const std::string& M) { TolmECF1MsgAguarde(M); });
  TolmECF1.SetOnAguardandoRespostaChange(
      [this](TTolmECFClass*) { TolmECF1AguardandoRespostaChange(); });
  TolmECF1.SetOnMsgPoucoPapel([this](TTolmECFClass*) { TolmECF1MsgPoucoPapel(); });
  TolmECF1.SetOnBobinaAdicionaLinhas(
      [this](const std::string& L, const std::string& O) { TolmECF1BobinaAdicionaLinhas(L, O); });

  // Every control's value, as the window starts, goes to the component.
  PassaControlesAoComponente();
}

void TForm1::PassaControlesAoComponente() {
  // No signal was connected yet when the controls got their start values, so these handlers are
  // called by hand to make the component agree with the window. A new control of this kind needs
  // its line here as well.
  seTimeOutChange();
  seIntervaloAposComandoChange();
  speLinBufChange();
  chTentarClick();
  chBloqueiaClick();
  chExibeMsgClick();
  chArredondaPorQtdClick();
  chDescricaoGrandeClick();
  chGavetaSinalInvertidoClick();
  edMsgTrabalhandoChange();
  edLogChange();
  edDirRFDChange();
}

// ---- Errors, memos, state ---------------------------------------------------------

void TForm1::Executa(const std::function<void()>& Handler) {
  // Handlers report trouble by throwing, and it ends here, because an exception must not escape
  // into Qt's event loop. Calls can nest: a handler that changes a widget may fire another one
  // with its own Executa, whose failure is then shown there and does not stop the outer handler.
  try {
    // A command typed while the printer still answers the previous one (the
    // waits keep the window alive) must not touch the component.
    if (TolmECF1.AguardandoResposta())
      throw ETolmECFOcupado(
          "Componente TolmECF ocupado\r\nAguardando resposta do comando anterior");
    Handler();
  } catch (const std::exception& E) {
    MostraErro(E.what());
  } catch (...) {
    MostraErro("Erro desconhecido");
  }
}

void TForm1::MostraErro(const std::string& Mensagem) {
  // The memo keeps the full message and the status bar a copy with line feeds turned into blanks.
  // AtualizaMemos gets false so that it does not ask the printer for its state, which could fail
  // again and would overwrite "Exception" in the first panel.
  AdicionaResp(Mensagem);
  StatusBar1Painel0->setText("Exception");
  AtualizaMemos(false);
  QString M = ParaQt(Mensagem);
  M.replace('\n', ' ');
  StatusBar1Painel1->setText(M);
}

void TForm1::AdicionaResp(const std::string& Linha) { mResp->appendPlainText(ParaQt(Linha)); }

// Makes raw printer bytes readable: plain ASCII stays and control or high bytes become '#' and the
// decimal value, so ESC followed by "A" gives "#27A". The value is not padded, unlike the
// three-digit form DecodificaComando reads.
std::string TForm1::TextoImprimivel(const std::string& Bytes) {
  std::string R;
  // Unsigned, so that high bytes print as 128 to 255. As a signed char they would come out as
  // negative numbers.
  for (unsigned char C : Bytes) {
    if (C < 32 || C >= 128)
      R += "#" + std::to_string(C);
    else
      R += static_cast<char>(C);
  }
  return R;
}

void TForm1::AtualizaMemos(bool VerificaEstado) {
  // Command and answer are copied out before the state is asked, so a state query cannot replace
  // them first and the memos show the operation the operator started. mEnviado holds the last
  // command only, while mResp keeps growing.
  mEnviado->setPlainText(ParaQt(TextoImprimivel(TolmECF1.ComandoEnviado())));
  AdicionaResp(TextoImprimivel(TolmECF1.RespostaComando()));
  AdicionaResp(SEPARADOR);
  if (VerificaEstado) StatusBar1Painel0->setText(ParaQt(EstadoECFTexto()));
}

std::string TForm1::EstadoECFTexto() {
  // Gives a text and does not throw when the state cannot be read: a number outside the table is
  // "Desconhecido", a failed read is "Falha ao ler" plus a line in the memo. AtualizaMemos relies
  // on this, since it runs after a command has worked and must not turn that into an error.
  try {
    int E = TolmECF1.Estado();
    if (E >= 0 && E < static_cast<int>(std::size(NOMES_ESTADO))) return NOMES_ESTADO[E];
    return "Desconhecido";
  } catch (...) {
    AdicionaResp("**** Falha ao ler ESTADO do ECF ****");
    return "Falha ao ler";
  }
}

void TForm1::closeEvent(QCloseEvent* Evento) {
  // Closing while the printer answers would pull the component away from
  // under its own read loop.
  if (TolmECF1.AguardandoResposta()) {
    Evento->ignore();
    return;
  }
  if (frVendeItem) frVendeItem->close();
  if (frPagamento) frPagamento->close();
  Evento->accept();
}

// ---- Settings ------------------------------------------------------------------------

void TForm1::LerConfiguracao() {
  // Most values are read with the control's present value as the default, so a missing key leaves
  // the control as it is. Setting a control fires its handler if the value changes, and that
  // passes the setting to the component. A value refused there is reported by that handler's own
  // Executa and the reading goes on.
  TIniFile Ini(ArqConfiguracao());
  if (!Ini.SectionExists("ECF")) {
    // First start (or a file with nothing usable): the emulated printer on a
    // text file in the data folder, so the window works with no hardware.
    cbxModelo->setCurrentIndex(ecfNaoFiscal);
    cbxModeloChange();
    cbxPorta->setCurrentText(ParaQt(fsDirDados + "/ecf.txt"));
    cbxPortaChange();
    return;
  }
  int Modelo = static_cast<int>(Ini.ReadInteger("ECF", "Modelo", cbxModelo->currentIndex()));
  // A number outside the list, say 99 from an edited file, falls back to row 0, "Procurar".
  if (Modelo < 0 || Modelo >= cbxModelo->count()) Modelo = 0;
  cbxModelo->setCurrentIndex(Modelo);
  // Called directly because setCurrentIndex does not send "activated". The error is caught here,
  // after cbxModeloChange has put the box back, so a refused model does not keep the rest of the
  // file from being read.
  try {
    cbxModeloChange();
  } catch (const std::exception& E) {
    MostraErro(E.what());
  }
  cbxPorta->setCurrentText(ParaQt(Ini.ReadString("ECF", "Porta", DeQt(cbxPorta->currentText()))));
  seTimeOut->setValue(static_cast<int>(Ini.ReadInteger("ECF", "TimeOut", seTimeOut->value())));
  seIntervaloAposComando->setValue(static_cast<int>(
      Ini.ReadInteger("ECF", "IntervaloAposComando", seIntervaloAposComando->value())));
  chTentar->setChecked(Ini.ReadBool("ECF", "TentarNovamente", chTentar->isChecked()));
  chBloqueia->setChecked(Ini.ReadBool("ECF", "BloqueiaMouseTeclado", chBloqueia->isChecked()));
  chExibeMsg->setChecked(Ini.ReadBool("ECF", "ExibeMsgAguarde", chExibeMsg->isChecked()));
  chArredondaPorQtd->setChecked(
      Ini.ReadBool("ECF", "ArredondaPorQtd", chArredondaPorQtd->isChecked()));
  chGavetaSinalInvertido->setChecked(
      Ini.ReadBool("ECF", "GavetaSinalInvertido", chGavetaSinalInvertido->isChecked()));
  chDescricaoGrande->setChecked(
      Ini.ReadBool("ECF", "DescricaoGrande", chDescricaoGrande->isChecked()));
  // Line breaks are stored as '|' to keep the INI value on one line: a message with the lines "A"
  // and "B" is saved as "A|B" and split again here. A '|' typed in the message itself therefore
  // comes back as a line break.
  std::string Msg = StringReplace(DeQt(mMsg->toPlainText()), "\n", "|");
  mMsg->setPlainText(
      ParaQt(StringReplace(Ini.ReadString("ECF", "MensagemAguarde", Msg), "|", "\r\n")));
  edLog->setText(ParaQt(Ini.ReadString("ECF", "ArqLog", DeQt(edLog->text()))));
  std::string Serial = Ini.ReadString("ECF", "SerialParams", "");
  // The serial settings go straight to the device, as no control of this window holds them. A text
  // the device refuses is reported and the keys after it are still read.
  try {
    TolmECF1.Device()->SetParamsString(Serial);
  } catch (const std::exception& E) {
    MostraErro(E.what());
  }
  edOperador->setText(ParaQt(Ini.ReadString("ECF", "Operador", "")));

  chRFD->setChecked(Ini.ReadBool("RFD", "GerarRFD", chRFD->isChecked()));
  edDirRFD->setText(ParaQt(Ini.ReadString("RFD", "DirRFD", DeQt(edDirRFD->text()))));
  // These pairs must match the ones in SalvarConfiguracao. Some edits and keys have different
  // names: edSH_NumeroAP goes with "SH_NumeroAplicativo".
  const std::pair<const char*, QLineEdit*> SH[] = {{"SH_RazaoSocial", edSH_RazaoSocial},
                                                   {"SH_COO", edSH_COO},
                                                   {"SH_CNPJ", edSH_CNPJ},
                                                   {"SH_IE", edSH_IE},
                                                   {"SH_IM", edSH_IM},
                                                   {"SH_Aplicativo", edSH_Aplicativo},
                                                   {"SH_NumeroAplicativo", edSH_NumeroAP},
                                                   {"SH_VersaoAplicativo", edSH_VersaoAP},
                                                   {"SH_Linha1", edSH_Linha1},
                                                   {"SH_Linha2", edSH_Linha2}};
  for (auto [Chave, Edit] : SH)
    Edit->setText(ParaQt(Ini.ReadString("RFD", Chave, DeQt(Edit->text()))));
}

void TForm1::SalvarConfiguracao() {
  // Ativar1Click calls this once the printer is active, so a setup that fails to activate is not
  // saved by it. Lote lives to the end of the function and so spans all the writes below.
  TIniFile Ini(ArqConfiguracao());
  TIniFile::Batch Lote(Ini);
  Ini.WriteInteger("ECF", "Modelo", cbxModelo->currentIndex());
  Ini.WriteString("ECF", "Porta", DeQt(cbxPorta->currentText()));
  Ini.WriteInteger("ECF", "TimeOut", seTimeOut->value());
  Ini.WriteInteger("ECF", "IntervaloAposComando", seIntervaloAposComando->value());
  Ini.WriteBool("ECF", "TentarNovamente", chTentar->isChecked());
  Ini.WriteBool("ECF", "BloqueiaMouseTeclado", chBloqueia->isChecked());
  Ini.WriteBool("ECF", "ExibeMsgAguarde", chExibeMsg->isChecked());
  Ini.WriteBool("ECF", "ArredondaPorQtd", chArredondaPorQtd->isChecked());
  Ini.WriteBool("ECF", "GavetaSinalInvertido", chGavetaSinalInvertido->isChecked());
  Ini.WriteBool("ECF", "DescricaoGrande", chDescricaoGrande->isChecked());
  Ini.WriteString("ECF", "MensagemAguarde", StringReplace(DeQt(mMsg->toPlainText()), "\n", "|"));
  Ini.WriteString("ECF", "ArqLog", DeQt(edLog->text()));
  // This and the operator are read from the component instead of a control, so the file gets the
  // values in force there.
  Ini.WriteString("ECF", "SerialParams", TolmECF1.Device()->ParamsString());
  Ini.WriteString("ECF", "Operador", TolmECF1.Operador());
  Ini.WriteBool("RFD", "GerarRFD", chRFD->isChecked());
  Ini.WriteString("RFD", "DirRFD", DeQt(edDirRFD->text()));
  const std::pair<const char*, QLineEdit*> SH[] = {{"SH_RazaoSocial", edSH_RazaoSocial},
                                                   {"SH_COO", edSH_COO},
                                                   {"SH_CNPJ", edSH_CNPJ},
                                                   {"SH_IE", edSH_IE},
                                                   {"SH_IM", edSH_IM},
                                                   {"SH_Aplicativo", edSH_Aplicativo},
                                                   {"SH_NumeroAplicativo", edSH_NumeroAP},
                                                   {"SH_VersaoAplicativo", edSH_VersaoAP},
                                                   {"SH_Linha1", edSH_Linha1},
                                                   {"SH_Linha2", edSH_Linha2}};
  for (auto [Chave, Edit] : SH) Ini.WriteString("RFD", Chave, DeQt(Edit->text()));
}

// ---- Control handlers -------------------------------------------------------------------

void TForm1::MostraModeloEPorta() {
  // Puts both boxes in line with the component, for instance after a search has found the printer.
  // Without the blocker the port box would send its text back to the component as if the operator
  // had typed it.
  QSignalBlocker B1(cbxModelo);
  QSignalBlocker B2(cbxPorta);
  cbxModelo->setCurrentIndex(TolmECF1.Modelo());
  cbxPorta->setCurrentText(ParaQt(TolmECF1.Porta()));
}

// Acts on the driver the component holds at this moment, so it has to run again after a change of
// model, as cbxModeloChange and Ativar1Click do. With any other driver the cast gives null and
// nothing happens.
void TForm1::AjustaDriver() {
  // The emulated printer keeps its fiscal memory in a file; by default it
  // sits next to the program, which may not be writable: keep it with the
  // application's other files.
  if (auto* Nf = dynamic_cast<TTolmECFNaoFiscal*>(TolmECF1.ECF()))
    Nf->SetNomeArqINI(fsDirDados + "/TolmECF001.INI");
}

void TForm1::cbxModeloChange() {
  // currentIndex is -1 when no row is selected, and max turns that into 0. If the model is
  // refused, the box goes back to the one the component has and the exception goes on, so the
  // caller can show it.
  try {
    TolmECF1.SetModelo(static_cast<TTolmECFModelo>(std::max(0, cbxModelo->currentIndex())));
    AjustaDriver();
  } catch (...) {
    QSignalBlocker B(cbxModelo);
    cbxModelo->setCurrentIndex(TolmECF1.Modelo());
    throw;
  }
}

void TForm1::cbxPortaChange() {
  // Runs at each change of the text, so a partly typed name is offered to the component too. After
  // a refusal the box shows the component's port again, with the signal blocked so that this
  // handler is not entered a second time.
  try {
    TolmECF1.SetPorta(DeQt(cbxPorta->currentText()));
  } catch (...) {
    QSignalBlocker B(cbxPorta);
    cbxPorta->setCurrentText(ParaQt(TolmECF1.Porta()));
    throw;
  }
}

void TForm1::seTimeOutChange() { TolmECF1.SetTimeOut(seTimeOut->value()); }
void TForm1::seIntervaloAposComandoChange() {
  TolmECF1.SetIntervaloAposComando(seIntervaloAposComando->value());
}
void TForm1::speLinBufChange() { TolmECF1.SetMaxLinhasBuffer(speLinBuf->value()); }
void TForm1::chTentarClick() { TolmECF1.SetReTentar(chTentar->isChecked()); }
void TForm1::chBloqueiaClick() { TolmECF1.SetBloqueiaMouseTeclado(chBloqueia->isChecked()); }
void TForm1::chExibeMsgClick() { TolmECF1.SetExibeMensagem(chExibeMsg->isChecked()); }
void TForm1::chArredondaPorQtdClick() {
  TolmECF1.SetArredondaPorQtd(chArredondaPorQtd->isChecked());
}
void TForm1::chDescricaoGrandeClick() {
  TolmECF1.SetDescricaoGrande(chDescricaoGrande->isChecked());
}
void TForm1::chGavetaSinalInvertidoClick() {
  TolmECF1.SetGavetaSinalInvertido(chGavetaSinalInvertido->isChecked());
}

void TForm1::mMsgChange() {
  // The memo's lines joined with LF, none after the last.
  QString T = mMsg->toPlainText();
  while (T.endsWith('\n')) T.chop(1);
  TolmECF1.SetMsgAguarde(DeQt(T));
}

void TForm1::edMsgTrabalhandoChange() {
  TolmECF1.SetMsgTrabalhando(DeQt(edMsgTrabalhando->text()));
}
void TForm1::edOperadorChange() { TolmECF1.SetOperador(DeQt(edOperador->text())); }

namespace {
// A relative name is kept in the data folder.
std::string NoDirDados(const std::string& Dir, const std::string& Nome) {
  // An empty name stays empty, because joined to the folder it would name the folder itself. An
  // absolute path passes unchanged, and "tolmlog.txt" becomes that file inside Dir.
  if (Nome.empty() || std::filesystem::path(Nome).is_absolute()) return Nome;
  return Dir + "/" + Nome;
}
}  // namespace

void TForm1::edLogChange() { TolmECF1.SetArqLOG(NoDirDados(fsDirDados, DeQt(edLog->text()))); }

void TForm1::SbArqLogClick() {
  // Resolves the name just as edLogChange does, so the file opened is the one the component was
  // given.
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(ParaQt(NoDirDados(fsDirDados, DeQt(edLog->text())))));
}

void TForm1::edDirRFDChange() { TolmRFD1.SetDirRFD(DeQt(edDirRFD->text())); }

void TForm1::sbDirRFDClick() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ParaQt(TolmRFD1.DirRFD())));
}

void TForm1::ChImpTextoVerticalClick() {
  MenTextoBarras->setEnabled(ChImpTextoVertical->isChecked());
}

void TForm1::RdgTipoBarraClick() {
  // One sample per type, in button order. Those for EAN-13, EAN-8 and UPC-A have 12, 7 and 11
  // digits, one short of the full code, whose last digit is a check digit. checkedId is -1 when no
  // button is chosen, and the text then stays as it is.
  static const char* const Amostras[] = {"789000000001", "0000000", "123456", "123456",
                                         "abcABC123",    "ABC123",  "ABC123", "00000000000",
                                         "123456",       "123456",  "123456"};
  int I = RdgTipoBarra->checkedId();
  if (I >= 0 && I < static_cast<int>(std::size(Amostras))) EdtCodBarras->setText(Amostras[I]);
}

void TForm1::btSerialClick() {
  // The dialog edits a Device of its own, so Cancel changes nothing here. Its port box is filled
  // by hand because its FormShow leaves it alone, and the parameters must be copied before exec,
  // when its showEvent reads them into the controls.
  TfrConfiguraSerial Dialogo(this);
  Dialogo.Device.SetPorta(TolmECF1.Device()->Porta());
  Dialogo.cmbPortaSerial->setCurrentText(cbxPorta->currentText());
  Dialogo.Device.SetParamsString(TolmECF1.Device()->ParamsString());
  if (Dialogo.exec() == QDialog::Accepted) {
    // A changed text fires cbxPortaChange, which passes the port to the component. The other
    // settings travel as one string straight to the device.
    cbxPorta->setCurrentText(ParaQt(Dialogo.Device.Porta()));
    TolmECF1.Device()->SetParamsString(Dialogo.Device.ParamsString());
  }
}

void TForm1::bAtivarClick() {
  // The caption itself is the switch, so the places that write it (Ativar1Click, Desativar1Click
  // and MostraAtivo) must use exactly these two words.
  if (bAtivar->text() == "Ativar")
    Ativar1Click();
  else
    Desativar1Click();
}

void TForm1::Image1Click() {
  TfrmSobre Sobre(this);
  Sobre.SetVersao(Versao);
  Sobre.exec();
}

// ---- Component events ------------------------------------------------------------------

void TForm1::TolmECF1MsgAguarde(const std::string& Mensagem) {
  // The panel has room for one line, so line breaks in the message become blanks.
  StatusBar1Painel1->setText(ParaQt(StringReplace(Mensagem, "\n", " ")));
}

void TForm1::TolmECF1AguardandoRespostaChange() {
  // Runs at both changes of the flag. The end of a wait only empties the panel; the state comes
  // back when a handler calls AtualizaMemos(true).
  StatusBar1Painel0->setText(TolmECF1.AguardandoResposta() ? "Processando..." : "");
}

void TForm1::TolmECF1MsgPoucoPapel() { AdicionaResp("ATENÇÃO... POUCO PAPEL"); }

void TForm1::TolmECF1BobinaAdicionaLinhas(const std::string& Linhas, const std::string&) {
  if (bBobinaParams->text() == "Salvar") {
    // A new block while the parameters are being edited ends the editing
    // without saving. The block was already added under the parameter text:
    // clearing the memo must not lose it, so it starts the tape again.
    mBobina->clear();
    mBobina->appendPlainText(ParaQt(Linhas));
    // Editing had put the memo on top, so this brings back the view the HTML box asks for. It also
    // writes the box's value into the component's parameters again.
    cbMemoHTMLClick();
    bBobinaParams->setText("Parametros");
  }
  // The view shows the whole tape, parsed again for every block. Nobody
  // sees a hidden view: it is brought up to date when it is shown, so a
  // long coupon run from another tab does not cost a parse per item.
  if (!wbBobina->isVisible()) {
    fsHtmlPendente = true;
    return;
  }
  MostraHTML(DeQt(mBobina->toPlainText()));
  // Let the view lay the new text out before scrolling; no operator input
  // now, the component is still inside its document operation.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  RolaHTMLFim();
}

void TForm1::MostraHTMLPendente() {
  // The view counts as hidden both when another tab is open and when the plain memo lies on top of
  // it. The flag stays set until the view can be seen, and with nothing new on the tape the call
  // does nothing.
  if (!fsHtmlPendente || !wbBobina->isVisible()) return;
  MostraHTML(DeQt(mBobina->toPlainText()));
  RolaHTMLFim();
}

// ---- Tape tab --------------------------------------------------------------------------

void TForm1::cbMemoHTMLClick() {
  // Stores the box as the "HTML" parameter, swaps the view and has the component read its
  // parameters again. MostraHTMLPendente must come after the swap, because it does nothing while
  // the view is hidden.
  TStringList P = TolmECF1.MemoParams();
  P.SetValues("HTML", cbMemoHTML->isChecked() ? "1" : "0");
  TolmECF1.SetMemoParams(P);
  fsPilhaBobina->setCurrentWidget(cbMemoHTML->isChecked() ? static_cast<QWidget*>(wbBobina)
                                                          : mBobina);
  TolmECF1.MemoLeParams();
  MostraHTMLPendente();
}

void TForm1::bBobinaParamsClick() {
  // One button with two states, told apart by its caption. "Parametros" fills the memo with the
  // parameter list for editing, which replaces the tape text. "Salvar" gives the edited list to
  // the component and saves it in the file the constructor reads at the next start.
  if (bBobinaParams->text() == "Parametros") {
    mBobina->setPlainText(ParaQt(TolmECF1.MemoParams().Text()));
    fsPilhaBobina->setCurrentWidget(mBobina);
    bBobinaParams->setText("Salvar");
  } else {
    TStringList P;
    P.SetText(DeQt(mBobina->toPlainText()));
    TolmECF1.SetMemoParams(P);
    P.SaveToFile(ArqMemoParams());
    cbMemoHTMLClick();
    // The caption has to change before bBobinaLimparClick, which would otherwise take its "Salvar"
    // branch and set up the view a second time.
    bBobinaParams->setText("Parametros");
    bBobinaLimparClick();
  }
}

void TForm1::bBobinaLimparClick() {
  LimpaHTML();
  mBobina->clear();
  // Clearing during an edit of the parameters gives the edit up: the typed text is gone, nothing
  // is saved, and the view chosen by the HTML box returns.
  if (bBobinaParams->text() == "Salvar") {
    cbMemoHTMLClick();
    bBobinaParams->setText("Parametros");
  }
}

void TForm1::MostraHTML(const std::string& Texto) {
  wbBobina->clear();
  wbBobina->setHtml(ParaQt(Texto));
  fsHtmlPendente = false;
}

void TForm1::LimpaHTML() {
  wbBobina->clear();
  fsHtmlPendente = false;
}

void TForm1::RolaHTMLFim() {
  QScrollBar* B = wbBobina->verticalScrollBar();
  B->setValue(B->maximum());
}

// ---- RFD tab --------------------------------------------------------------------------------

void TForm1::chRFDClick() {
  try {
    // The writer is linked or unlinked only while the component is inactive, so the component is
    // shut down first and then put back as it was: active again if it was active, otherwise left
    // inactive.
    bool Ativo = TolmECF1.Ativo();
    TolmECF1.Desativar();
    TolmECF1.SetRFD(chRFD->isChecked() ? &TolmRFD1 : nullptr);
    TolmECF1.SetAtivo(Ativo);
  } catch (...) {
    // A writer that could not start (the component gave up activating) is
    // not left linked behind an unchecked-looking failure: the box and the
    // buttons show what is in force.
    if (chRFD->isChecked() && !TolmECF1.Ativo() && TolmECF1.RFD()) {
      try {
        // A second failure at this point is dropped, so that the bare "throw" below passes on the
        // first one, which tells the operator what went wrong.
        TolmECF1.SetRFD(nullptr);
      } catch (...) {
      }
    }
    // Without the blocker, setting the box back would run this handler again from inside its own
    // error path.
    QSignalBlocker B(chRFD);
    chRFD->setChecked(TolmECF1.RFD() != nullptr);
    MostraAtivo();
    throw;
  }
  MostraAtivo();
}

void TForm1::MostraAtivo() {
  // Also sets the serial button, which is usable only while the component is inactive.
  bAtivar->setText(TolmECF1.Ativo() ? "Desativar" : "Ativar");
  btSerial->setEnabled(!TolmECF1.Ativo());
}

void TForm1::bRFDLerClick() {
  if (!TolmRFD1.Ativo()) throw Exception("TolmRFD não está ativo");
  mRFDParam->setPlainText(ParaQt(ReadFromFile(TolmRFD1.ArqINI())));
}

void TForm1::bRFDSalvarClick() {
  // The file holds the writer's state too: an editor that was never filled
  // ("Ler") must not wipe it.
  if (Trim(DeQt(mRFDParam->toPlainText())).empty())
    throw Exception("Nada a salvar: use \"Ler\" antes de editar o TolmRFD.ini");
  // The writer's state is noted here and put back by Restaura when the function ends, also if
  // saving throws. Restaura runs while the scope is being left, so it shows its own failure
  // instead of throwing a further exception.
  bool Ativo = TolmRFD1.Ativo();
  TAoSair Restaura([&] {
    try {
      TolmRFD1.SetAtivo(Ativo);
    } catch (const std::exception& E) {
      MostraErro(E.what());
    }
  });
  TStringList L;
  L.SetText(DeQt(mRFDParam->toPlainText()));
  L.SaveToFile(TolmRFD1.ArqINI());
  TolmRFD1.Desativar();
}

// ---- Bar codes, fonts, Z data ------------------------------------------------------------

void TForm1::BitBtn6Click() {
  // The bar code is handed over before the text line is sent, so the component already has it when
  // it prints. The button id serves as the type, and max turns "none chosen" (-1) into type 0.
  TolmECF1.CodigodeBarras().AdicionarCodBarra(
      static_cast<TTolmECFTipoCodBarra>(std::max(0, RdgTipoBarra->checkedId())),
      SpEdtLarguraBarra->value(), SpEdAlturaBarra->value(), DeQt(EdtCodBarras->text()),
      ChImpTextoAbaixoBarras->isChecked(), ChImpTextoVertical->isChecked());
  TolmECF1.LinhaRelatorioGerencial(DeQt(MenTextoBarras->toPlainText()), 0);
}

void TForm1::BitBtn7Click() {
  // Same settings as in BitBtn6Click, but here the free text goes out as the closing message of
  // the coupon instead of a report line.
  TolmECF1.CodigodeBarras().AdicionarCodBarra(
      static_cast<TTolmECFTipoCodBarra>(std::max(0, RdgTipoBarra->checkedId())),
      SpEdtLarguraBarra->value(), SpEdAlturaBarra->value(), DeQt(EdtCodBarras->text()),
      ChImpTextoAbaixoBarras->isChecked(), ChImpTextoVertical->isChecked());
  TolmECF1.FechaCupom(DeQt(MenTextoBarras->toPlainText()), 0);
}

void TForm1::Button1Click() {
  TolmECF1.AbreRelatorioGerencial(0);
  TolmECF1.LinhaRelatorioGerencial("LINHA NORMAL 1", 0);
  // The control byte is joined separately because in one literal the first E of "EXPANDIDO" would
  // be read as a further hex digit of \x0E. "\x1BW1" below can stay whole, since W is not a hex
  // digit.
  TolmECF1.LinhaRelatorioGerencial(std::string(1, '\x0E') + "EXPANDIDO 1 LINHA", 0);
  TolmECF1.LinhaRelatorioGerencial("LINHA NORMAL 1", 0);
  // 0x0F turns condensed print on and 0x12 turns it off. ESC W 1 and ESC W 0 do the same for
  // expanded print in the next line, while 0x0E above holds for one line only and needs no closing
  // code.
  TolmECF1.LinhaRelatorioGerencial(std::string(1, '\x0F') + "ON/OFF MODO CONDENSADO" + '\x12', 0);
  TolmECF1.LinhaRelatorioGerencial("\x1BW1ON/OFF MODO EXPANDIDO\x1BW0", 0);
  TolmECF1.FechaRelatorio();
}

void TForm1::Button2Click() {
  // The returned text is not used. The call comes first so that the values read through D are
  // those of this request; D refers to the component's own object and is not a copy.
  TolmECF1.DadosReducaoZ();
  TTolmECFDadosRZ& D = TolmECF1.DadosReducaoZClass();
  // Amounts are shown with digit grouping and two decimals, rates with two decimals and no
  // grouping.
  auto Valor = [](double V) { return FormatFloat("###,##0.00", V); };
  auto Taxa = [](double V) { return FormatFloat("0.00", V); };
  auto Data = [](TDateTime V) { return DateToStr(V); };
  // The report is collected here and put into mRZ in one go at the end, so an exception half way
  // leaves the previous report on the screen.
  QStringList L;
  auto Add = [&L](const std::string& S) { L << ParaQt(S); };
  Add("Data Impressora    : " + Data(D.DataDaImpressora()));
  // This and the next three fields are converted from ANSI, as the texts handed to ParaQt are
  // UTF-8. Without it accented letters would come out wrong.
  Add("Numero Série       : " + AnsiToUtf8(D.NumeroDeSerie()));
  Add("Numero ECF         : " + AnsiToUtf8(D.NumeroDoECF()));
  Add("Numero Loja        : " + AnsiToUtf8(D.NumeroDaLoja()));
  Add("Numero COO Inicial : " + AnsiToUtf8(D.NumeroCOOInicial()));
  Add("{ REDUÇÃO Z }");
  Add("Data Movimento  : " + Data(D.DataDoMovimento()));
  Add("");
  Add("{ CONTADORES }");
  Add("COO  : " + IntToStr(D.COO()));
  Add("GNF  : " + IntToStr(D.GNF()));
  Add("CRO  : " + IntToStr(D.CRO()));
  Add("CRZ  : " + IntToStr(D.CRZ()));
  Add("CCF  : " + IntToStr(D.CCF()));
  Add("CFD  : " + IntToStr(D.CFD()));
  Add("CDC  : " + IntToStr(D.CDC()));
  Add("GRG  : " + IntToStr(D.GRG()));
  Add("GNFC : " + IntToStr(D.GNFC()));
  Add("CFC  : " + IntToStr(D.CFC()));
  Add("");
  Add("{ TOTALIZADORES }");
  Add("Grande Total      : " + Valor(D.ValorGrandeTotal()));
  Add("VendaBruta        : " + Valor(D.ValorVendaBruta()));
  Add("CancelamentoICMS  : " + Valor(D.CancelamentoICMS()));
  Add("DescontoICMS      : " + Valor(D.DescontoICMS()));
  Add("TotalISSQN        : " + Valor(D.TotalISSQN()));
  Add("CancelamentoISSQN : " + Valor(D.CancelamentoISSQN()));
  Add("DescontoISSQN     : " + Valor(D.DescontoISSQN()));
  Add("VendaLiquida      : " + Valor(D.VendaLiquida()));
  Add("AcrescimoICMS     : " + Valor(D.AcrescimoICMS()));
  Add("AcrescimoISSQN    : " + Valor(D.AcrescimoISSQN()));
  // Shared by the ICMS and ISSQN sections. An empty list just adds no lines between the section
  // title and the totals.
  auto Aliquotas = [&](const TTolmECFAliquotas& Lista) {
    for (const TTolmECFAliquota& A : Lista) {
      Add("Indice    : " + A.Indice());
      // The std::string on the left makes + join text. A bare literal plus a char would move a
      // pointer instead.
      Add(std::string("Tipo      : ") + A.Tipo());
      Add("Aliquota  : " + Taxa(A.Aliquota()));
      Add("Total     : " + Valor(A.Total()));
    }
  };
  Add("");
  Add("{ ICMS }");
  Aliquotas(D.ICMS());
  Add("SubstituicaoTributariaICMS: " + Valor(D.SubstituicaoTributariaICMS()));
  Add("IsentoICMS                : " + Valor(D.IsentoICMS()));
  Add("NaoTributadoICMS          : " + Valor(D.NaoTributadoICMS()));
  Add("");
  Add("{ ISSQN }");
  Aliquotas(D.ISSQN());
  Add("SubstituicaoTributariaISSQN: " + Valor(D.SubstituicaoTributariaISSQN()));
  Add("IsentoISSQN                : " + Valor(D.IsentoISSQN()));
  Add("NaoTributadoISSQN          : " + Valor(D.NaoTributadoISSQN()));
  Add("");
  Add("{ TOTALIZADORES NÃO FISCAIS }");
  for (const TTolmECFComprovanteNaoFiscal& C : D.TotalizadoresNaoFiscais()) {
    Add("Indice     : " + C.Indice());
    Add("Descrição  : " + C.Descricao());
    Add("Forma Pagto: " + C.FormaPagamento());
    Add("Total      : " + Valor(C.Total()));
  }
  Add("TotalOperacaoNaoFiscal : " + Valor(D.TotalOperacaoNaoFiscal()));
  Add("");
  Add("{ RELATÓRIO GERENCIAL }");
  for (const TTolmECFRelatorioGerencial& R : D.RelatorioGerencial()) {
    Add("Indice     : " + R.Indice());
    Add("Descrição  : " + R.Descricao());
  }
  Add("");
  Add("{ MEIOS DE PAGAMENTO }");
  for (const TTolmECFFormaPagamento& F : D.MeiosDePagamento()) {
    Add("Indice     : " + F.Indice());
    Add("Descrição  : " + F.Descricao());
    Add("Total      : " + Valor(F.Total()));
  }
  Add("Total Troco : " + Valor(D.TotalTroco()));
  mRZ->setPlainText(L.join('\n'));
}

// ---- Prompt helpers ---------------------------------------------------------------------

bool TForm1::Pergunta(const std::string& Titulo, const std::string& Texto, std::string& Valor) {
  // Valor goes in as the text offered and comes out as the answer; false means that the operator
  // cancelled. Since the question goes through fsDialogos, dialogs passed in the options can
  // answer it without a Qt window.
  return fsDialogos->InputQuery(Titulo, Texto, Valor);
}

namespace {
// An integer typed by the operator; false (with the reason in the answer
// memo) when the text is not one.
bool LeInteiro(TForm1& F, const std::string& Texto, int& Valor) {
  // Read as 64 bits first, so that a number too big for int is noticed and refused: "3000000000"
  // can be read but lies above 2147483647. Valor is left unchanged when the result is false.
  int64_t V = 0;
  if (!TryStrToInt64(Texto, V) || V < INT32_MIN || V > INT32_MAX) {
    F.AdicionaResp("Valor inválido (não é um número inteiro): \"" + Texto + "\"");
    return false;
  }
  Valor = static_cast<int>(V);
  return true;
}

// "." and "," both stand for the decimal separator.
double LeValor(const std::string& Texto, double Padrao) {
  // Text that is not a number gives Padrao, so the caller picks a value it can recognise: 0 where
  // zero means stopping anyway, -1 in AchaAliquotaporValor1Click, where 0 is searched for like
  // other rates.
  return TextToFloatDef(Trim(Texto), Padrao);
}
}  // namespace

bool TForm1::PerguntaIntervalo(const std::string& Titulo, const std::string& P1,
                               const std::string& P2, int& Ini, int& Fim) {
  // Stops at the first prompt that is cancelled or does not hold an integer, so a bad first answer
  // ends the matter at once. On false Ini may already have changed, so callers must use neither
  // value.
  std::string A = "0", B = "0";
  if (!Pergunta(Titulo, P1, A)) return false;
  if (!LeInteiro(*this, A, Ini)) return false;
  if (!Pergunta(Titulo, P2, B)) return false;
  return LeInteiro(*this, B, Fim);
}

bool TForm1::PerguntaData(const std::string& Titulo, const std::string& Texto,
                          const std::string& Padrao, TDateTime& Data) {
  // The operator types '/', while the parser works with the separator from the format settings.
  // With '-' set there, "05/03/24" is parsed as "05-03-24". A text that is not a date returns
  // false, just as Cancel does.
  std::string V = Padrao;
  if (!Pergunta(Titulo, Texto, V)) return false;
  V = StringReplace(Trim(V), "/", std::string(1, FormatSettings().DateSeparator));
  return TryStrToDateTime(V, Data, "dd/mm/yy");
}

bool TForm1::PerguntaDatas(const std::string& Titulo, TDateTime& Ini, TDateTime& Fim) {
  // && asks for the second date only after a valid first one. The answers offered run from the
  // first day of the current month to today: on the 17th they are the 1st and the 17th.
  return PerguntaData(Titulo, "Entre com o a Data Inicial (DD/MM/AA):",
                      "01/" + FormatDateTime("mm/yy", Date()), Ini) &&
         PerguntaData(Titulo,
                      "Entre com o a Data Final (DD/MM/AA):", FormatDateTime("dd/mm/yy", Date()),
                      Fim);
}

void TForm1::ValorLinha(const std::string& Rotulo, double Valor) {
  // Callers read the total while passing it as the argument. If the printer fails, this method is
  // not entered and only the error is shown.
  AdicionaResp(Rotulo + ": (" + FloatToStr(Valor) + ")");
  AtualizaMemos(true);
}

void TForm1::LinhasECF(const TStringList& Linhas) {
  for (const std::string& L : Linhas) AdicionaResp(L);
  AdicionaResp(SEPARADOR);
}

// ---- Menu "Principal" --------------------------------------------------------------------

void TForm1::Ativar1Click() {
  try {
    TolmECF1.SetPorta(DeQt(cbxPorta->currentText()));
    // The search runs only in row 0, "Procurar", because || stops at the first true part. With a
    // model chosen the code goes straight to activation.
    if (cbxModelo->currentIndex() > 0 || TolmECF1.AcharECF(true, false, 3)) {
      // The search may have brought in another driver, so its file name has to be set again before
      // the driver is activated.
      AjustaDriver();
      TolmECF1.Ativar();
      btSerial->setEnabled(false);
      bAtivar->setText("Desativar");
      AdicionaResp("Ativar");
      AtualizaMemos(true);
      SalvarConfiguracao();
      // Moves to the raw exchange only from the setup tab; an operator working on another tab
      // stays there.
      if (PageControl1->currentWidget() == tsECF) PageControl1->setCurrentWidget(tsCmdResp);
    } else {
      fsDialogos->Informa("Nenhum ECF encontrado.");
    }
  } catch (...) {
    // The boxes are refreshed on both ways out, since the search or the activation may have
    // changed the model or port even when it failed.
    MostraModeloEPorta();
    throw;
  }
  MostraModeloEPorta();
}

void TForm1::Desativar1Click() {
  // Comes first, so that if it throws the caption and the serial button still show an active
  // component.
  TolmECF1.Desativar();
  bAtivar->setText("Ativar");
  AdicionaResp("Desativar");
  AtualizaMemos(true);
  btSerial->setEnabled(true);
}

void TForm1::Testar1Click() { TolmECF1.TestarDialog(); }

void TForm1::Sobre1Click() {
  fsDialogos->Informa(std::string("Componentes Tolm VCL\n") +
                      "Projeto Tolm - componentes de automação comercial\n\n" +
                      "https://tolm.com.br");
}

void TForm1::Sair1Click() { close(); }

// ---- Menu "Variaveis" ----------------------------------------------------------------------

void TForm1::Estado1Click() {
  // The readings in this menu follow one pattern. The value is read while the line for the memo is
  // being built, so a failed read adds no partial line and goes to Executa. AtualizaMemos(true)
  // then shows the raw command and answer and refreshes the state panel.
  AdicionaResp("Estado: " + EstadoECFTexto());
  AtualizaMemos(true);
}
void TForm1::DataHora1Click() {
  AdicionaResp("Data/Hora: " + DateTimeToStr(TolmECF1.DataHora()));
  AtualizaMemos(true);
}
void TForm1::NumECF1Click() {
  AdicionaResp("N.ECF: (" + TolmECF1.NumECF() + ")");
  AtualizaMemos(true);
}
void TForm1::NumLoja1Click() {
  AdicionaResp("NUM Loja: (" + TolmECF1.NumLoja() + ")");
  AtualizaMemos(true);
}
void TForm1::UsuarioAual1Click() {
  AdicionaResp("UsuarioAtual: (" + TolmECF1.UsuarioAtual() + ")");
  AtualizaMemos(true);
}
void TForm1::NSrie1Click() {
  AdicionaResp("N.Série: (" + TolmECF1.NumSerie() + ")");
  AtualizaMemos(true);
}
void TForm1::NVerso1Click() {
  AdicionaResp("N.Versão: " + TolmECF1.NumVersao());
  AtualizaMemos(true);
}
void TForm1::CNPJIE1Click() {
  AdicionaResp("CNPJ: (" + TolmECF1.CNPJ() + ")");
  AtualizaMemos(true);
}
void TForm1::IE1Click() {
  AdicionaResp("IE: (" + TolmECF1.IE() + ")");
  AtualizaMemos(true);
}
void TForm1::Modelo1Click() {
  AdicionaResp("Modelo: (" + TolmECF1.ModeloStr() + ")");
  AtualizaMemos(true);
}
void TForm1::PoucoPapel1Click() {
  AdicionaResp("Pouco Papel: " + SimNao(TolmECF1.PoucoPapel()));
  AtualizaMemos(true);
}
void TForm1::HorarioVerao2Click() {
  AdicionaResp("Horário de Verão: " + SimNao(TolmECF1.HorarioVerao()));
  AtualizaMemos(true);
}
void TForm1::Arredonda1Click() {
  AdicionaResp("Arredondamento: " + SimNao(TolmECF1.Arredonda()));
  AtualizaMemos(true);
}
void TForm1::MFD1Click() {
  AdicionaResp("É MFD: " + SimNao(TolmECF1.MFD()));
  AtualizaMemos(true);
}
void TForm1::Termica1Click() {
  AdicionaResp("É Termica: " + SimNao(TolmECF1.Termica()));
  AtualizaMemos(true);
}
void TForm1::DataMovimento1Click() {
  AdicionaResp("Data Movimento: (" + FormatDateTime("dd/mm/yy", TolmECF1.DataMovimento()) + ")");
  AtualizaMemos(true);
}
void TForm1::DadosReducaoZ1Click() {
  AdicionaResp("Dados da Redução Z\r\n" + AnsiToUtf8(TolmECF1.DadosReducaoZ()));
  AtualizaMemos(true);
}

void TForm1::DadosUltimaReduoZ1Click() {
  std::string Texto = AnsiToUtf8(TolmECF1.DadosUltimaReducaoZ());
  AdicionaResp("Dados da Ultima Redução Z\r\n" + Texto);
  // The text read as INI text: [section] and key = value lines.
  TStringList Linhas;
  Linhas.SetText(Texto);
  std::string Secao;
  // Looks up one key by walking the lines from the top, with Atual holding the section last seen.
  // Names are compared without regard to case and the first match wins: after "[ECF]", the line
  // "NumCOOInicial = 12" makes Le("ECF", "NumCOOInicial") give "12". A missing key gives an empty
  // text.
  auto Le = [&](const std::string& S, const std::string& Chave) {
    std::string Atual;
    for (const std::string& L : Linhas) {
      std::string T = Trim(L);
      // The size test has to come first, because front and back must not be called on an empty
      // string. It also keeps a lone bracket from counting as a section.
      if (T.size() >= 2 && T.front() == '[' && T.back() == ']') {
        Atual = T.substr(1, T.size() - 2);
        continue;
      }
      size_t Igual = T.find('=');
      // Only the first '=' divides key from value, so a value may contain more of them. Lines
      // without one, or in another section, are passed over.
      if (Igual == std::string::npos || !SameText(Atual, S)) continue;
      if (SameText(Trim(T.substr(0, Igual)), Chave)) return Trim(T.substr(Igual + 1));
    }
    return std::string();
  };
  TDateTime DataMov = 0;
  // A missing or unreadable date becomes 0, so the message shows day zero of TDateTime and the
  // other two values still follow.
  if (!TryStrToDateTime(Le("ECF", "DataMovimento"), DataMov, "")) DataMov = 0;
  fsDialogos->Informa("Data do Movimento\r\n" + DateToStr(DataMov));
  fsDialogos->Informa("COO Inicial" + Le("ECF", "NumCOOInicial"));
  fsDialogos->Informa("Venda Bruta\r\n" +
                      FormatFloat("0.00", LeValor(Le("Totalizadores", "VendaBruta"), 0)));
  AtualizaMemos(true);
}

// The COO and the number of the last coupon are the same reading here, so both menu items use one
// handler.
void TForm1::NumCOO1Click() { NUltimoCupom1Click(); }
void TForm1::NumCRZ1Click() {
  AdicionaResp("Num CRZ: (" + TolmECF1.NumCRZ() + ")");
  AtualizaMemos(true);
}
void TForm1::NumCRO1Click() {
  AdicionaResp("Num.CRO: (" + TolmECF1.NumCRO() + ")");
  AtualizaMemos(true);
}
void TForm1::NumCCF1Click() {
  AdicionaResp("Num.CCF: (" + TolmECF1.NumCCF() + ")");
  AtualizaMemos(true);
}
void TForm1::NumGNF1Click() {
  AdicionaResp("Num.GNF: (" + TolmECF1.NumGNF() + ")");
  AtualizaMemos(true);
}
void TForm1::NumCOOInicial1Click() {
  AdicionaResp("Num NumCOOInicial: (" + TolmECF1.NumCOOInicial() + ")");
  AtualizaMemos(true);
}
void TForm1::VendaBruta1Click() { ValorLinha("VendaBruta", TolmECF1.VendaBruta()); }
void TForm1::GrandeTotal1Click() { ValorLinha("GrandeTotal", TolmECF1.GrandeTotal()); }
void TForm1::TotalCancelamentos1Click() {
  ValorLinha("TotalCancelamentos", TolmECF1.TotalCancelamentos());
}
void TForm1::TotalDescontos1Click() { ValorLinha("TotalDescontos", TolmECF1.TotalDescontos()); }
void TForm1::TotalAcrescimos1Click() { ValorLinha("TotalAcrescimos", TolmECF1.TotalAcrescimos()); }
void TForm1::TotalNoFiscal1Click() { ValorLinha("TotalNaoFiscal", TolmECF1.TotalNaoFiscal()); }
void TForm1::TotalSubstituicaoTributaria1Click() {
  ValorLinha("TotalSubstituicaoTributaria", TolmECF1.TotalSubstituicaoTributaria());
}
void TForm1::TotalNaoTributado1Click() {
  ValorLinha("TotalNaoTributado", TolmECF1.TotalNaoTributado());
}
void TForm1::TotalIsencao1Click() { ValorLinha("TotalIsencao", TolmECF1.TotalIsencao()); }
void TForm1::otalSubstituicaoTributariaISSQN1Click() {
  ValorLinha("TotalSubstituicaoTributariaISSQN", TolmECF1.TotalSubstituicaoTributariaISSQN());
}
void TForm1::otalNaoTributadoISSQN1Click() {
  ValorLinha("TotalNaoTributadoISSQN", TolmECF1.TotalNaoTributadoISSQN());
}
void TForm1::otalIsencao1Click() { ValorLinha("TotalIsencaoISSQN", TolmECF1.TotalIsencaoISSQN()); }

void TForm1::AliquotasICMS1Click() {
  // The table is loaded before it is listed. ProgramaAliquota1Click ends by calling this handler,
  // so the operator sees the rates as they stand after the new one was programmed.
  TolmECF1.CarregaAliquotas();
  for (const TTolmECFAliquota& A : TolmECF1.Aliquotas())
    AdicionaResp("Aliquota: " + IntToZeroPadded(A.Sequencia(), 2) + " Indice: " + A.Indice() +
                 " -> " + FloatToStr(A.Aliquota()) + " Tipo: " + A.Tipo());
  AdicionaResp("---------------------------------");
}

void TForm1::LerTotaisAliquotas1Click() {
  TolmECF1.LerTotaisAliquota();
  for (const TTolmECFAliquota& A : TolmECF1.Aliquotas())
    AdicionaResp("Aliquota: " + A.Indice() + " - " + FloatToStr(A.Aliquota()) +
                 " Tipo: " + A.Tipo() + " -> " + FormatFloat("###,##0.00", A.Total()));
  AdicionaResp("---------------------------------");
}

void TForm1::AchaAliquotaporIndice1Click() {
  // The totals are read before the question, so the figure shown comes from this request and not
  // from an older one. A null result from the search means that there is no such index.
  TolmECF1.LerTotaisAliquota();
  std::string Indice;
  if (!Pergunta("Acha Aliquota por Indice", "Entre com o Indice:", Indice)) return;
  if (TTolmECFAliquota* A = TolmECF1.AchaICMSIndice(Indice)) {
    AdicionaResp("Indice  : " + A->Indice());
    AdicionaResp("Aliquota: " + FormatFloat("###,##0.00", A->Aliquota()));
    AdicionaResp("Valor atual do totalizador R$ " + FormatFloat("###,##0.00", A->Total()));
  } else {
    AdicionaResp("Indice (" + Indice + ") não encontrado!");
  }
  AtualizaMemos(true);
}

void TForm1::AchaAliquotaporValor1Click() {
  TolmECF1.LerTotaisAliquota();
  std::string Valor;
  if (!Pergunta("Acha Aliquota por Valor", "Entre com o Valor:", Valor)) return;
  // -1 marks a text that is not a number. Negative values skip the search and end in the "não
  // encontrada" line, while "18,00" is searched for as 18.
  double V = LeValor(Valor, -1);
  TTolmECFAliquota* A = V < 0 ? nullptr : TolmECF1.AchaICMSAliquota(V, ' ');
  if (A) {
    AdicionaResp("Indice  : " + A->Indice());
    AdicionaResp("Aliquota: " + FormatFloat("###,##0.00", A->Aliquota()));
    AdicionaResp("Valor atual do totalizador R$ " + FormatFloat("###,##0.00", A->Total()));
  } else {
    AdicionaResp("Aliquota (" + Valor + ") não encontrada!");
  }
  AtualizaMemos(true);
}

void TForm1::FormasdePagamento1Click() {
  TolmECF1.CarregaFormasPagamento();
  // Entries without a description are left out of this list; LerTotaisFormadePagamento1Click shows
  // them too.
  for (const TTolmECFFormaPagamento& F : TolmECF1.FormasPagamento())
    if (!F.Descricao().empty())
      AdicionaResp("Forma Pagto: " + F.Indice() + " -> " + F.Descricao() +
                   "  Permite Vinculado: " + (F.PermiteVinculado() ? "S" : "N"));
  AdicionaResp("---------------------------------");
}

void TForm1::LerTotaisFormadePagamento1Click() {
  TolmECF1.LerTotaisFormaPagamento();
  for (const TTolmECFFormaPagamento& F : TolmECF1.FormasPagamento())
    AdicionaResp("Forma Pagto: " + F.Indice() + " - " + F.Descricao() + "  -> " +
                 FormatFloat("###,##0.00", F.Total()));
  AdicionaResp("---------------------------------");
}

namespace {
// This helper and the two after it keep the answer the same whether an entry was found by index or
// by description.
void LinhasFPG(TForm1& F, const TTolmECFFormaPagamento& P) {
  F.AdicionaResp("Indice   : " + P.Indice());
  F.AdicionaResp("Descrição: " + P.Descricao());
  F.AdicionaResp("Valor atual do totalizador R$ " + FormatFloat("###,##0.00", P.Total()));
}
void LinhasCNF(TForm1& F, const TTolmECFComprovanteNaoFiscal& C) {
  F.AdicionaResp("Indice   : " + C.Indice());
  F.AdicionaResp("CON      : " + IntToZeroPadded(C.Contador(), 4));
  F.AdicionaResp("Descrição: " + C.Descricao());
  F.AdicionaResp("Valor atual do totalizador R$ " + FormatFloat("###,##0.00", C.Total()));
}
void LinhasRG(TForm1& F, const TTolmECFRelatorioGerencial& R) {
  F.AdicionaResp("Indice   : " + R.Indice());
  F.AdicionaResp("Descrição: " + R.Descricao());
  F.AdicionaResp("CER:     : " + IntToZeroPadded(R.Contador(), 4));
}
}  // namespace

void TForm1::AcharMeioPagamentoporIndice1Click() {
  TolmECF1.LerTotaisFormaPagamento();
  std::string Indice;
  if (!Pergunta("Acha Forma Pagamento por Indice", "Entre com o Indice:", Indice)) return;
  if (TTolmECFFormaPagamento* F = TolmECF1.AchaFPGIndice(Indice))
    LinhasFPG(*this, *F);
  else
    AdicionaResp("Indice (" + Indice + ") não encontrado!");
  AtualizaMemos(true);
}

void TForm1::AcharMeiodePagametoporDescrio1Click() {
  std::string Descricao;
  if (!Pergunta("Acha Forma Pagamento por Descrição", "Entre com a descrição:", Descricao)) return;
  if (TTolmECFFormaPagamento* F = TolmECF1.AchaFPGDescricao(Descricao))
    LinhasFPG(*this, *F);
  else
    AdicionaResp("Forma de Pagamento (" + Descricao + ") não encontrada!");
  AtualizaMemos(true);
}

void TForm1::LerTroco1Click() {
  AdicionaResp("Total do Troco: " + FormatFloat("#,###,##0.00", TolmECF1.TotalTroco()));
  AtualizaMemos(true);
}

void TForm1::CarregaComprovantesNAOFiscais1Click() {
  TolmECF1.CarregaComprovantesNaoFiscais();
  for (const TTolmECFComprovanteNaoFiscal& C : TolmECF1.ComprovantesNaoFiscais())
    if (!C.Descricao().empty())
      AdicionaResp("CNF: " + C.Indice() + " -> " + C.Descricao() + "  Permite Vinculado: " +
                   (C.PermiteVinculado() ? "S" : "N") + " - FPG associada: " + C.FormaPagamento());
  AdicionaResp("---------------------------------");
}

void TForm1::LerTotaisComprovanetNaoFiscal1Click() {
  TolmECF1.LerTotaisComprovanteNaoFiscal();
  for (const TTolmECFComprovanteNaoFiscal& C : TolmECF1.ComprovantesNaoFiscais())
    AdicionaResp("CNF: " + C.Indice() + " - " + C.Descricao() + " CON (" +
                 IntToZeroPadded(C.Contador(), 4) + ") -> " + FormatFloat("###,##0.00", C.Total()));
  AdicionaResp("---------------------------------");
}

void TForm1::AchaCNFporIndice1Click() {
  TolmECF1.LerTotaisComprovanteNaoFiscal();
  std::string Indice;
  if (!Pergunta("Acha CNF por Indice", "Entre com o Indice:", Indice)) return;
  if (TTolmECFComprovanteNaoFiscal* C = TolmECF1.AchaCNFIndice(Indice))
    LinhasCNF(*this, *C);
  else
    AdicionaResp("Indice (" + Indice + ") não encontrado!");
  AtualizaMemos(true);
}

void TForm1::AchaCNFporDescrio1Click() {
  std::string Descricao;
  if (!Pergunta("Acha CNF por Descrição", "Entre com o descricao:", Descricao)) return;
  if (TTolmECFComprovanteNaoFiscal* C = TolmECF1.AchaCNFDescricao(Descricao))
    LinhasCNF(*this, *C);
  else
    AdicionaResp("CNF (" + Descricao + ") não encontrado!");
  AtualizaMemos(true);
}

void TForm1::CarregaRelatriosGerenciais1Click() {
  TolmECF1.CarregaRelatoriosGerenciais();
  // The name is padded in ANSI, where each letter is one byte. In UTF-8 the "ó" takes two, so
  // "Relatório" would count as 10 instead of 9, get one blank too few and push the next column out
  // of line.
  for (const TTolmECFRelatorioGerencial& R : TolmECF1.RelatoriosGerenciais())
    if (!R.Descricao().empty())
      AdicionaResp("RG: " + R.Indice() + " -> " +
                   AnsiToUtf8(PadRight(Utf8ToAnsi(R.Descricao()), 15)) +
                   " CER:" + IntToStr(R.Contador()));
  AdicionaResp("---------------------------------");
}

void TForm1::AchaRGporIndice1Click() {
  TolmECF1.CarregaRelatoriosGerenciais();
  std::string Indice;
  if (!Pergunta("Acha Relatório Gerencial por Indice", "Entre com o Indice:", Indice)) return;
  if (TTolmECFRelatorioGerencial* R = TolmECF1.AchaRGIndice(Indice))
    LinhasRG(*this, *R);
  else
    AdicionaResp("Indice (" + Indice + ") não encontrado!");
  AtualizaMemos(true);
}

void TForm1::AchaRGporDescrio1Click() {
  TolmECF1.CarregaRelatoriosGerenciais();
  std::string Descricao;
  if (!Pergunta("Acha RG por Descrição", "Entre com a descrição:", Descricao)) return;
  if (TTolmECFRelatorioGerencial* R = TolmECF1.AchaRGDescricao(Descricao))
    LinhasRG(*this, *R);
  else
    AdicionaResp("Relatório Gerencial (" + Descricao + ") não encontrado!");
  AtualizaMemos(true);
}

void TForm1::CarregaUnidadesdeMedida1Click() {
  TolmECF1.CarregaUnidadesMedida();
  for (const TTolmECFUnidadeMedida& U : TolmECF1.UnidadesMedida())
    if (!U.Descricao().empty()) AdicionaResp("Unid Medida: " + U.Indice() + " -> " + U.Descricao());
  AdicionaResp("---------------------------------");
}

void TForm1::LerTodasasVariveis1Click() {
  // The handlers are called directly and not through Executa, so the first exception ends the
  // whole run and is reported once. What the earlier ones wrote stays in the memo.
  DataHora1Click();
  NumECF1Click();
  NumLoja1Click();
  NSrie1Click();
  NVerso1Click();
  NumCRO1Click();
  NUltimoCupom1Click();
  SubTotal1Click();
  TotalPago1Click();
  PoucoPapel1Click();
  HorarioVerao2Click();
  Arredonda1Click();
  AliquotasICMS1Click();
  FormasdePagamento1Click();
  CarregaComprovantesNAOFiscais1Click();
  CarregaUnidadesdeMedida1Click();
}

// ---- Menu "Relatórios" ----------------------------------------------------------------------

void TForm1::LeituraX1Click() {
  TolmECF1.LeituraX();
  AdicionaResp("Leitura X");
  AtualizaMemos(true);
}

void TForm1::ReduoZ1Click() {
  // Two confirmations are asked unless the printer itself is already waiting for the Z reduction.
  // Any answer but Sim returns before the reduction is sent.
  if (TolmECF1.Estado() != estRequerZ) {
    if (Questao("A Redução Z pode Bloquear o seu ECF até a 12:00pm\n\nContinua assim mesmo ?") !=
        TResposta::Sim)
      return;
    if (Questao("Você tem certeza ?") != TResposta::Sim) return;
  }
  // "Não" still goes on, with 0 in place of the current time; only "Cancela" gives the operation
  // up.
  TDateTime DataHora = 0;
  switch (Questao("Envia hora atual ?")) {
    case TResposta::Sim:
      DataHora = Now();
      break;
    case TResposta::Nao:
      DataHora = 0;
      break;
    case TResposta::Cancela:
      return;
  }
  TolmECF1.ReducaoZ(DataHora);
  AdicionaResp("Reduçao Z");
  AtualizaMemos(true);
}

void TForm1::ListaCupomVinculado1Click() {
  fsDialogos->Informa(
      "Para imprimir um Cupom Vinculado você deve ter informaçoes dos Pagamentos Efetuados no "
      "último Cupom Fiscal");
  // The same window serves the linked coupon ('V') and the management report ('G' in
  // ListaRelatorioGerencial1Click), so the letter must be set each time, before Mostra.
  frRelatorio->TipoRelatorio = 'V';
  frRelatorio->Mostra();
}

void TForm1::AbreCupomVinculado1Click() {
  // The coupon number is taken before the questions, so the answers and the receipt refer to the
  // coupon that was the last one at this moment.
  std::string COO = TolmECF1.NumCupom();
  const std::string Titulo = "Abertura de Cupom Vinculado";
  std::string FPG = "01", CNF = " ", Valor = "0";
  if (!Pergunta(Titulo, "Digite o Cod.Forma Pagamento utilizada no cupom anterior", FPG)) return;
  if (!Pergunta(Titulo,
                "Digite o Cod.Comprovante Não Fiscal\r\n(Não é necessário na maioria dos modelos)",
                CNF))
    return;
  if (!Pergunta(
          Titulo,
          "Digite o Valor a vincular no cupom anterior\r\n(Não é necessário em alguns modelos)",
          Valor))
    return;
  // 0 also stands for a text that is not a number, and both end here without opening anything.
  double V = LeValor(Valor, 0);
  if (V == 0) return;
  // The receipt code is offered as a single blank, which Trim removes. Accepting the offer
  // therefore picks the call without a code, meant for the models that do not need one.
  if (!Trim(CNF).empty())
    TolmECF1.AbreCupomVinculado(COO, FPG, CNF, V);
  else
    TolmECF1.AbreCupomVinculado(COO, FPG, V);
}

void TForm1::ImprimeLinhaVinculado1Click() {
  std::string Linha;
  if (!Pergunta("Digite a linha a imprimir", "", Linha)) return;
  TolmECF1.LinhaCupomVinculado(Linha);
  AtualizaMemos(true);
}

void TForm1::TestedeVinculado1Click() {
  // The checks come before the first coupon: at least one payment form, a whole number of coupons
  // and an index that exists. A count of 0 or less prints nothing, as the loop does not run.
  TolmECF1.CarregaFormasPagamento();
  if (TolmECF1.FormasPagamento().Count() < 1)
    throw Exception("Nenhuma Forma de Pagamento programada no ECF");
  std::string Cupons = "1", FPG = "02";
  if (!Pergunta("Teste de Vinculado", "Numero de Cupons a imprimir:", Cupons)) return;
  if (!Pergunta("Teste de Vinculado", "Forma de Pagamento a utilizar:", FPG)) return;
  int N = 0;
  if (!LeInteiro(*this, Cupons, N)) return;
  if (!TolmECF1.AchaFPGIndice(FPG))
    throw Exception("Forma de pagamento " + FPG + " não encontrada");
  // TDateTime counts in days, so the difference times 86400 is in seconds. T0 is taken when a
  // coupon starts, so the times in the memo add up from there and are not those of single steps.
  auto Segundos = [](TDateTime T0) { return FormatFloat("###.##", (Now() - T0) * 86400.0); };
  for (int I = 1; I <= N; ++I) {
    TDateTime T0 = Now();
    AdicionaResp("Iniciando Cupom: " + IntToStr(I) + " - " + DateTimeToStr(T0));
    // Item, payment and linked receipt all have the value 1, so the payment covers the coupon
    // before it is closed.
    TolmECF1.AbreCupom("", "", "");
    AdicionaResp("Cupom Aberto: " + Segundos(T0) + " segundos");
    TolmECF1.VendeItem("7654321", "TESTE DE PRODUTO, CUPOM: " + IntToZeroPadded(I, 3), "NN", 1, 1,
                       0, "UN", "%", "D");
    AdicionaResp("Item Vendido: " + Segundos(T0) + " segundos");
    TolmECF1.SubtotalizaCupom(0, "");
    AdicionaResp("SubTotalizado: " + Segundos(T0) + " segundos");
    TolmECF1.EfetuaPagamento(FPG, 1, "TESTE DE VINCULADO", true);
    AdicionaResp("Pagamento Efetuado: " + Segundos(T0) + " segundos");
    TolmECF1.FechaCupom("TESTE DE CUPOM VINCULADO", 0);
    AdicionaResp("Finalizado Cupom: " + Segundos(T0) + " segundos");
    // The number is read after the coupon is closed, once per round, so each receipt is tied to
    // the coupon just printed.
    TolmECF1.CupomVinculado(TolmECF1.NumCupom(), FPG, 1, frRelatorio->Linhas(), 2);
    AdicionaResp(SEPARADOR);
    AtualizaMemos(true);
  }
}

void TForm1::ListaRelatorioGerencial1Click() {
  frRelatorio->TipoRelatorio = 'G';
  frRelatorio->Mostra();
}

void TForm1::AbreRelatorioGerencial1Click() {
  std::string Indice = "1";
  if (!Pergunta("Abertura de Relatório Gerencial",
                "Digite o Indice do Relatório Gerencial a ser utilizado", Indice))
    return;
  // A text that is not a number becomes 0 and is passed on as the index, so only Cancel stops the
  // opening.
  TolmECF1.AbreRelatorioGerencial(StrToIntDef(Trim(Indice), 0));
  AtualizaMemos(true);
}

void TForm1::ImprimeLinhaRelatorio1Click() {
  std::string Linha;
  if (!Pergunta("Inpressão de Linha NÃO Fiscal", "Digite a linha a imprimir", Linha)) return;
  TolmECF1.LinhaRelatorioGerencial(Linha, 1);
  AtualizaMemos(true);
}

void TForm1::PularLinhas1Click() {
  std::string N = IntToStr(TolmECF1.LinhasEntreCupons());
  if (!Pergunta("Pular Linhas", "Digite o Numero de Linhas a Pular", N)) return;
  int Linhas = 0;
  if (!LeInteiro(*this, N, Linhas)) return;
  TolmECF1.PulaLinhas(Linhas);
  AtualizaMemos(true);
}

void TForm1::CortaPapel1Click() {
  // "Não" is a real answer here and cuts with false; only "Cancela" leaves the paper alone.
  switch (Questao("Corte Parcial ?")) {
    case TResposta::Sim:
      TolmECF1.CortaPapel(true);
      break;
    case TResposta::Nao:
      TolmECF1.CortaPapel(false);
      break;
    case TResposta::Cancela:
      return;
  }
  AtualizaMemos(true);
}

void TForm1::FechaRelatrio1Click() { TolmECF1.FechaRelatorio(); }

void TForm1::CapturaporNReduaoZ1Click() {
  int Ini = 0, Fim = 0;
  if (!PerguntaIntervalo("Captura da Memoria Fiscal", "Entre com o a Reduçao Z Inicial:",
                         "Entre com o a Reduçao Z Final:", Ini, Fim))
    return;
  TStringList Linhas;
  // The types of Ini and Fim pick the overload: integers read by reduction number, while the
  // TDateTime values in CapturaporPeriodo1Click read by date. ImprimeporNReduaoZ1Click and
  // ImprimeporPeriodo1Click choose in the same way.
  TolmECF1.LeituraMemoriaFiscalSerial(Ini, Fim, Linhas, false);
  LinhasECF(Linhas);
  AtualizaMemos(true);
}

void TForm1::CapturaporPeriodo1Click() {
  TDateTime Ini = 0, Fim = 0;
  if (!PerguntaDatas("Captura da Memoria Fiscal", Ini, Fim)) return;
  TStringList Linhas;
  TolmECF1.LeituraMemoriaFiscalSerial(Ini, Fim, Linhas, false);
  LinhasECF(Linhas);
  AtualizaMemos(true);
}

void TForm1::ImprimeporNReduaoZ1Click() {
  int Ini = 0, Fim = 0;
  if (!PerguntaIntervalo("Impressão da Memoria Fiscal", "Entre com o a Reduçao Z Inicial:",
                         "Entre com o a Reduçao Z Final:", Ini, Fim))
    return;
  TolmECF1.LeituraMemoriaFiscal(Ini, Fim, false);
  AdicionaResp("Leitura da Memoria Fiscal por Reduçao");
}

void TForm1::ImprimeporPeriodo1Click() {
  TDateTime Ini = 0, Fim = 0;
  if (!PerguntaDatas("Impressão da Memoria Fiscal", Ini, Fim)) return;
  TolmECF1.LeituraMemoriaFiscal(Ini, Fim, false);
  AdicionaResp("Leitura da Memoria Fiscal por Datas");
}

void TForm1::PorCOO1Click() {
  int Ini = 0, Fim = 0;
  if (!PerguntaIntervalo("Captura da MFD",
                         "Entre com o COO Inicial:", "Entre com o COO Final:", Ini, Fim))
    return;
  TStringList Linhas;
  TolmECF1.LeituraMFDSerial(Ini, Fim, Linhas, {docTodos});
  LinhasECF(Linhas);
  AtualizaMemos(true);
}

void TForm1::PorPeriodo1Click() {
  TDateTime Ini = 0, Fim = 0;
  if (!PerguntaDatas("Captura da MFD", Ini, Fim)) return;
  TStringList Linhas;
  TolmECF1.LeituraMFDSerial(Ini, Fim, Linhas, {docTodos});
  LinhasECF(Linhas);
  AtualizaMemos(true);
}

void TForm1::PorCOO2Click() {
  std::string Texto = "0";
  if (!Pergunta("Captura da MFD", "Entre com o COO que deseja capturar:", Texto)) return;
  int COO = 0;
  if (!LeInteiro(*this, Texto, COO)) return;
  TStringList Linhas;
  // The same number at both ends narrows the interval to a single document.
  // PorDatadeMovimento1Click does the same with one day.
  TolmECF1.LeituraMFDSerial(COO, COO, Linhas, {docTodos});
  LinhasECF(Linhas);
  AtualizaMemos(true);
}

void TForm1::PorDatadeMovimento1Click() {
  TDateTime Dia = 0;
  if (!PerguntaData("Captura da MFD", "Entre com o a Data do Movimento (DD/MM/AA):",
                    FormatDateTime("dd/mm/yy", Date()), Dia))
    return;
  TStringList Linhas;
  TolmECF1.LeituraMFDSerial(Dia, Dia, Linhas, {docTodos});
  LinhasECF(Linhas);
  AtualizaMemos(true);
}

void TForm1::LeituraMFDPorCOO(bool Espelho, const std::string& Titulo) {
  // Serves the "Espelho" and "Arquivo" items: the flag only picks the component call. The result
  // is meant for the named file, so the memo gets no document lines, just the raw exchange and
  // separators.
  std::string Arquivo = "c:\\temp\\teste.txt";
  if (!Pergunta(Titulo, "Nome Arquivo:", Arquivo)) return;
  int Ini = 0, Fim = 0;
  if (!PerguntaIntervalo(Titulo, "Entre com o COO Inicial:", "Entre com o COO Final:", Ini, Fim))
    return;
  if (Espelho)
    TolmECF1.EspelhoMFD_DLL(Ini, Fim, Arquivo, {docTodos});
  else
    TolmECF1.ArquivoMFD_DLL(Ini, Fim, Arquivo, {docTodos});
  AdicionaResp(SEPARADOR);
  AtualizaMemos(true);
}

void TForm1::LeituraMFDPorPeriodo(bool Espelho, const std::string& Titulo) {
  // Twin of LeituraMFDPorCOO with dates as the limits, so a change to the common steps belongs in
  // both.
  std::string Arquivo = "c:\\temp\\teste.txt";
  if (!Pergunta(Titulo, "Nome Arquivo:", Arquivo)) return;
  TDateTime Ini = 0, Fim = 0;
  if (!PerguntaDatas(Titulo, Ini, Fim)) return;
  if (Espelho)
    TolmECF1.EspelhoMFD_DLL(Ini, Fim, Arquivo, {docTodos});
  else
    TolmECF1.ArquivoMFD_DLL(Ini, Fim, Arquivo, {docTodos});
  AdicionaResp(SEPARADOR);
  AtualizaMemos(true);
}

void TForm1::PorCOO3Click() { LeituraMFDPorCOO(true, "Espelho da MFD DLL"); }
void TForm1::PorPeriodo2Click() { LeituraMFDPorPeriodo(true, "Espelho da MFD DLL"); }
void TForm1::PorCOO4Click() { LeituraMFDPorCOO(false, "Arquivo da MFD DLL"); }
void TForm1::PorPeriodo3Click() { LeituraMFDPorPeriodo(false, "Arquivo da MFD DLL"); }

// ---- Menu "Cupom Fiscal" --------------------------------------------------------------------

void TForm1::TestaPodeAbrirCupom1Click() {
  // The state is read before the test, so the explanation names the state the test met. The
  // exception is then passed on, and Executa adds the component's own reason below these lines.
  std::string Estado = EstadoECFTexto();
  try {
    TolmECF1.TestaPodeAbrirCupom();
  } catch (...) {
    AdicionaResp("NAO Pode Abrir Cupom..");
    AdicionaResp("pois o estado Atual é " + Estado);
    AtualizaMemos(true);
    throw;
  }
  AdicionaResp("Pode Abrir Cupom.. OK");
  AtualizaMemos(true);
}

void TForm1::IdentificaConsumidor1Click() {
  const TTolmECFConsumidor& C = TolmECF1.Consumidor();
  // Copies are needed because C refers to the consumer kept by the component, and the prompts must
  // not write into it before the final call.
  std::string Documento = C.Documento(), Nome = C.Nome(), Endereco = C.Endereco();
  // Cancel keeps the current value and goes on.
  Pergunta("Identifica Consumidor", "Informe o Documento", Documento);
  Pergunta("Identifica Consumidor", "Informe o Nome do Consumidor", Nome);
  Pergunta("Identifica Consumidor", "Se necessários, informe o Endereço do Consumidor", Endereco);
  TolmECF1.IdentificaConsumidor(Documento, Nome, Endereco);
}

void TForm1::AbrirCupom1Click() {
  const TTolmECFConsumidor& C = TolmECF1.Consumidor();
  // A blank stands in for a missing document, so the offered text still has a first field before
  // the pipe, as in " |N". Trim removes the blank later and the document goes out empty.
  std::string Padrao = C.Documento().empty() ? " " : C.Documento();
  if (!C.Nome().empty()) Padrao += "|" + C.Nome();
  if (!C.Endereco().empty()) Padrao += "|" + C.Endereco();
  if (!Pergunta(
          "Abre Cupom",
          "Se necessário, Informe o Documento | Nome | Endereco\r\nNota: Use o sinal pipe (|) "
          "para separar os campos",
          Padrao))
    return;
  // The tape is cleared only after the operator has confirmed, so Cancel leaves the previous
  // coupon on view.
  LimpaHTML();
  mBobina->clear();
  std::string Resto = Trim(Padrao);
  std::string Partes[3];
  // Cuts at the first two pipes: "123|N|Rua A|B" gives "123", "N" and "Rua A|B", as the third
  // round takes all that is left. With fewer fields the remaining parts stay empty.
  for (int I = 0; I < 3; ++I) {
    size_t P = I < 2 ? Resto.find('|') : std::string::npos;
    Partes[I] = Resto.substr(0, P);
    Resto = P == std::string::npos ? std::string() : Resto.substr(P + 1);
  }
  TolmECF1.AbreCupom(Partes[0], Partes[1], Partes[2]);
  AdicionaResp("AbreCupom");
  AtualizaMemos(true);
}

void TForm1::VenderItem1Click() {
  // Centred only when it is about to appear, so a window already open stays where the operator put
  // it. show does not block, so the main window can be used beside it.
  if (!frVendeItem->isVisible())
    frVendeItem->move(frameGeometry().center() - frVendeItem->rect().center());
  frVendeItem->show();
  frVendeItem->raise();
}

void TForm1::LegendaInmetroproximoItem1Click() { TolmECF1.LegendaInmetroProximoItem(); }

void TForm1::CancelarItemVendido1Click() {
  std::string N = "1";
  if (!Pergunta("Cancelar Item Vendido", "Informe o número da Sequencia de Venda", N)) return;
  TolmECF1.CancelaItemVendido(StrToIntDef(Trim(N), 0));
  AdicionaResp("Cancela Item Vendido: " + N);
  AtualizaMemos(true);
}

void TForm1::CancelaItemVendidoParcial1Click() {
  std::string N = "1", Qtd;
  if (!Pergunta("Cancelar Item Vendido", "Informe o número da Sequencia de Venda", N)) return;
  if (!Pergunta("Quantidade do Item a cancelar", "Informe quantidade do Item a cancelar", Qtd))
    return;
  // The quantity may be typed with "." or "," as the decimal sign. Text that is not a number turns
  // into 0 in both arguments.
  TolmECF1.CancelaItemVendidoParcial(StrToIntDef(Trim(N), 0), LeValor(Qtd, 0));
  AdicionaResp("Cancela Item Vendido Parcial: " + N + ", Qdte: " + Qtd);
  AtualizaMemos(true);
}

void TForm1::CancelaDescontoAcrescimoItem1Click() {
  std::string N = "1";
  if (!Pergunta("Cancelar DescontoAcrescimo do Item Vendido",
                "Informe o número da Sequencia de Venda", N))
    return;
  TolmECF1.CancelaDescontoAcrescimoItem(StrToIntDef(Trim(N), 0));
  AdicionaResp("Cancelar AcrescimoDesconto: " + N);
  AtualizaMemos(true);
}

void TForm1::Sub1Click() {
  std::string Obs, Valor = "0";
  // The note is asked for only on a DataRegis; on the other models it goes on empty. Cancel at
  // either prompt ends before the coupon is subtotalled.
  if (TolmECF1.ModeloStr() == "DataRegis" &&
      !Pergunta("Subtotaliza Cupom",
                "Se Necessário digite alguma Observaçao (até 8 linhas)\nO sinal | (pipe) será "
                "convertido para #10 (quebra de linha)\nA Observação também pode ser enviada no "
                "metodo FechaCupom",
                Obs))
    return;
  if (!Pergunta("Subtotaliza Cupom",
                "Digite Valor negativo para Desconto\nou Valor Positivo para Acrescimo", Valor))
    return;
  // One signed number carries both cases: "-1,50" asks for a discount of 1.50 and "1,50" for a
  // surcharge. The untouched offer of 0 means neither.
  TolmECF1.SubtotalizaCupom(TextToFloat(Trim(Valor)), Obs);
  AdicionaResp("Subtotaliza Cupom: " + Valor);
  AtualizaMemos(true);
}

void TForm1::CancelaDescontoAcrescimoSubTotal1Click() {
  std::string Tipo = "D";
  if (!Pergunta("Cancela DescontoAcrescimo SubTotal do Cupom",
                "Digite \"A\" para cancelar Acrescimo ou \"D\" para Desconto", Tipo))
    return;
  Tipo = Trim(Tipo);
  // Tested before Tipo[0] is used, since Trim can leave nothing. Only the first character counts,
  // so "Desconto" works like "D".
  if (Tipo.empty()) {
    AdicionaResp("Informe \"A\" ou \"D\"");
    return;
  }
  TolmECF1.CancelaDescontoAcrescimoSubTotal(Tipo[0]);
  AdicionaResp("Cancela DescontoAcrescimo SubTotal do Cupom: " + Tipo.substr(0, 1));
  AtualizaMemos(true);
}

void TForm1::EfetuarPagamento1Click() {
  TTolmECFModelo M = TolmECF1.Modelo();
  // This only warns, and the payment window opens in any case. For the two models named, && stops
  // before Estado() is asked.
  if (M != ecfDataRegis && M != ecfFiscNET && TolmECF1.Estado() != estPagamento)
    fsDialogos->Informa(
        "Impressora nao está em Estado de Pagamento\nPrimeiro use SubTotaliza Cupom");
  // The window is shared with EstornaMeiodePagamento1Click, which leaves "Estorno" in this field.
  // Clearing it puts the window back to taking payments.
  frPagamento->Estado.clear();
  frPagamento->Mostra();
  frPagamento->TipoCupom = 'F';
}

void TForm1::EstornaMeiodePagamento1Click() {
  frPagamento->Estado = "Estorno";
  frPagamento->Mostra();
}

void TForm1::FechaDocumento(bool NaoFiscal) {
  const std::string Titulo = NaoFiscal ? "Fecha Não Fiscal" : "Fechar Cupom";
  std::string Obs = "Componentes Tolm|https://tolm.com.br";
  if (!Pergunta(Titulo,
                "Se Necessário digite alguma Observaçao (até 8 linhas)\nO sinal | (pipe) será "
                "convertido para #10 (quebra de linha)",
                Obs))
    return;
  std::string BMP = "0";
  // The picture index is asked for only on a Daruma with MFD; elsewhere "0" is used. Cancel at
  // this prompt stops the closing of a fiscal coupon, while a non-fiscal receipt is closed all the
  // same.
  if (TolmECF1.Modelo() == ecfDaruma && TolmECF1.MFD()) {
    if (!Pergunta("Impressao de imagem BMP ", "Digite o Indice do BMP que deseja utilizar", BMP) &&
        !NaoFiscal)
      return;
  }
  // The prompt takes one line, so the operator marks line breaks with a pipe: "Obrigado|Volte"
  // prints as two lines.
  Obs = StringReplace(Obs, "|", "\n");
  if (NaoFiscal) {
    TolmECF1.FechaNaoFiscal(Obs, StrToIntDef(Trim(BMP), 0));
    AdicionaResp("Fecha Não Fiscal: \n" + Obs);
  } else {
    TolmECF1.FechaCupom(Obs, StrToIntDef(Trim(BMP), 0));
    AdicionaResp("Fecha Cupom: \n" + Obs);
  }
  AtualizaMemos(true);
}

void TForm1::FecharCupom1Click() { FechaDocumento(false); }

void TForm1::CancelaCupom1Click() {
  TolmECF1.CancelaCupom();
  AdicionaResp("CancelaCupom");
  AtualizaMemos(true);
}

void TForm1::NUltimoCupom1Click() {
  AdicionaResp("Num Ultimo Cupom: " + TolmECF1.NumCupom());
  AtualizaMemos(true);
}
void TForm1::SubTotal1Click() {
  AdicionaResp("SubTotal: " + FloatToStr(TolmECF1.Subtotal()));
  AtualizaMemos(true);
}
void TForm1::TotalPago1Click() {
  AdicionaResp("Total Pago: " + FloatToStr(TolmECF1.TotalPago()));
  AtualizaMemos(true);
}
void TForm1::UltimoItemVendido1Click() {
  AdicionaResp("NumUltItem: (" + IntToStr(TolmECF1.NumUltItem()) + ")");
  AtualizaMemos(true);
}

void TForm1::TestedeVelocidade1Click() {
  // Needed before the count is tested, and the test in turn guards FormasPagamento()[0] below,
  // which must not be read from an empty list.
  TolmECF1.CarregaFormasPagamento();
  if (TolmECF1.FormasPagamento().Count() < 1)
    throw Exception("Nenhuma Forma de Pagamento programada no ECF");
  std::string TItens = "10", TCupons = "1";
  if (!Pergunta("Teste de Velocidade", "Numero de Itens a imprimir:", TItens)) return;
  if (!Pergunta("Teste de Velocidade", "Numero de Cupons a imprimir:", TCupons)) return;
  TResposta R = Questao("Monitorar estado do ECF ?");
  if (R == TResposta::Cancela) return;
  bool Monitora = R == TResposta::Sim;
  int Itens = 0, Cupons = 0;
  // No coupon is open and the window is still enabled up to here, so the returns above have
  // nothing to undo.
  if (!LeInteiro(*this, TItens, Itens) || !LeInteiro(*this, TCupons, Cupons)) return;
  if (Itens <= 0 || Cupons <= 0) return;

  LimpaHTML();
  // No other command may start in between.
  setEnabled(false);
  // Gives the window back however the function ends, also when the printer fails in the middle of
  // a coupon. Without it the operator would be left with a window that takes no input.
  TAoSair Habilita([this] { setEnabled(true); });
  std::string FPG = TolmECF1.FormasPagamento()[0].Indice();
  auto Segundos = [](TDateTime T0) { return FormatFloat("###.##", (Now() - T0) * 86400.0); };
  // The state is asked for only on request, because the extra query falls inside the time being
  // measured.
  auto Estado = [&] {
    if (Monitora) AdicionaResp("Estado ECF: " + EstadoECFTexto());
  };
  for (int C = 1; C <= Cupons; ++C) {
    TDateTime T0 = Now();
    AdicionaResp("Imprimindo " + IntToStr(Itens) + " itens.");
    AdicionaResp("Iniciando Cupom: " + DateTimeToStr(T0));
    TolmECF1.AbreCupom("", "", "");
    AdicionaResp("Cupom Aberto: " + Segundos(T0) + " segundos");
    Estado();
    for (int I = 1; I <= Itens; ++I) {
      if (I == 1) Estado();
      TolmECF1.VendeItem(IntToZeroPadded(I, 3), "DESCRICAO PRODUTO: " + IntToZeroPadded(I, 3), "NN",
                         1, I / 100.0, 0, "UN", "%", "D");
      TolmECF1.EmLinha(1);
      AdicionaResp("Item " + IntToStr(I) + ": " + Segundos(T0) + " segundos");
    }
    double S = TolmECF1.Subtotal();
    // Takes the cents off as a discount: 2.10 gives -0.10 and leaves 2.00. Below 1 nothing is
    // taken off, since a total of 0.55 would drop to zero. RoundTo removes the residue that binary
    // fractions leave in the subtraction.
    double D = S >= 1 ? -RoundTo(S - static_cast<double>(Trunc(S)), 2) : 0;
    TolmECF1.SubtotalizaCupom(D, "");
    AdicionaResp("SubTotalizado: " + Segundos(T0) + " segundos");
    Estado();
    // Pays what the component says is still open rather than a sum worked out here, so the coupon
    // is covered even if the printer rounds in its own way.
    TolmECF1.EfetuaPagamento(FPG, RoundTo(TolmECF1.Subtotal() - TolmECF1.TotalPago(), 2),
                             "ZERANDO SALDO A PAGAR RESTANTE", false);
    AdicionaResp("Pagamento Efetuado: " + Segundos(T0) + " segundos");
    Estado();
    TolmECF1.FechaCupom("TESTE DE CUPOM", 0);
    TDateTime Fim = Now();
    AdicionaResp("Finalizado em: " + DateTimeToStr(Fim));
    AdicionaResp("Diferença: " + FormatFloat("###.##", (Fim - T0) * 86400.0) + " segundos");
    AdicionaResp(SEPARADOR);
    AtualizaMemos(true);
  }
}

// ---- Menu "Não Fiscal" ------------------------------------------------------------------------

void TForm1::NoFiscalCompleto1Click() {
  const std::string Titulo = "Comprovante Não Fiscal Completo";
  std::string CNF = "01", Valor = "0", FPG = "01";
  // All three answers are collected before the single call that prints, so Cancel at any of them
  // leaves no receipt half done.
  if (!Pergunta(Titulo, "Entre com o indice do Comprovante Não Fiscal", CNF)) return;
  if (!Pergunta(Titulo, "Entre com o Valor do Comprovante Não Fiscal", Valor)) return;
  if (!Pergunta(Titulo, "Entre com o indice da Forma de Pagamento", FPG)) return;
  TolmECF1.NaoFiscalCompleto(CNF, LeValor(Valor, 0), FPG, "TESTE DE COMPROVANTE NAO FISCAL", 0);
  AdicionaResp("Nao Fiscal Completo: " + CNF + " " + Valor + " " + FPG);
  AtualizaMemos(true);
}

void TForm1::LeSangriaSuprimento(bool Sangria) {
  const std::string Titulo = Sangria ? "Sangria" : "Suprimento";
  // Receipt and payment form are given by description here, not by index as in
  // NoFiscalCompleto1Click, so the texts offered must match names the printer knows.
  std::string Valor = "0", CNF = Sangria ? "SANGRIA" : "SUPRIMENTO", FPG = "DINHEIRO";
  if (!Pergunta(Titulo,
                Sangria ? "Entre com o Valor da Sangria" : "Entre com o Valor do Suprimento",
                Valor))
    return;
  // Only whole amounts above zero pass. "10,50" is refused by LeInteiro with a line in the memo,
  // while 0 or less ends without one.
  int V = 0;
  if (!LeInteiro(*this, Valor, V) || V <= 0) return;
  if (!Pergunta(Titulo, "Entre com a Descrição do Comprovante Não Fiscal", CNF)) return;
  if (!Pergunta(Titulo, "Entre com a Descrição da Forrma de Pagamento", FPG)) return;
  if (Sangria)
    TolmECF1.Sangria(V, "TESTE DE SANGRIA", CNF, FPG);
  else
    TolmECF1.Suprimento(V, "TESTE DE SUPRIMENTO", CNF, FPG);
  AdicionaResp(Titulo + ": " + IntToStr(V) + " " + CNF + " " + FPG);
  AtualizaMemos(true);
}

void TForm1::Sangria1Click() { LeSangriaSuprimento(true); }
void TForm1::Suprimento1Click() { LeSangriaSuprimento(false); }

void TForm1::AbreNoFiscal1Click() {
  std::string CPF;
  if (!Pergunta("Abre Comprovante Não Fiscal", "Se necessário, informe o CPF ou CNPJ do cliente",
                CPF))
    return;
  // An empty document is passed on as it is, since the prompt calls it optional; only Cancel stops
  // the opening.
  TolmECF1.AbreNaoFiscal(CPF);
  AdicionaResp("Abre Não Fiscal: " + CPF);
  AtualizaMemos(true);
}

void TForm1::RegistraItemNaoFiscal1Click() {
  const std::string Titulo = "Registra Item Não Fiscal";
  std::string CNF = "01", Valor = "0";
  if (!Pergunta(Titulo, "Entre com o indice do Comprovante Não Fiscal", CNF)) return;
  if (!Pergunta(Titulo, "Entre com o Valor do Comprovante Não Fiscal", Valor)) return;
  TolmECF1.RegistraItemNaoFiscal(CNF, LeValor(Valor, 0), "TESTE DE COMPROVANTE NAO FISCAL");
  AdicionaResp("Registra Item Nao Fiscal: " + CNF + " " + Valor);
  AtualizaMemos(true);
}

void TForm1::SubTotalizaNaoFiscal1Click() {
  std::string Valor = "0";
  if (!Pergunta("Subtotaliza Não Fiscal",
                "Digite Valor negativo para Desconto\nou Valor Positivo para Acrescimo", Valor))
    return;
  TolmECF1.SubtotalizaNaoFiscal(TextToFloat(Trim(Valor)), "");
  AdicionaResp("Subtotaliza Não Fiscal " + Valor);
  AtualizaMemos(true);
}

void TForm1::EfetuaPagamentoNaoFiscal1Click() {
  // The same payment window serves fiscal coupons and reversals, so a mode left in Estado has to
  // be cleared here too.
  frPagamento->Estado.clear();
  frPagamento->Mostra();
  frPagamento->TipoCupom = 'N';
}

void TForm1::FechaNoFiscal1Click() { FechaDocumento(true); }

void TForm1::CancelaNoFiscal1Click() {
  TolmECF1.CancelaNaoFiscal();
  AdicionaResp("Cancela Não Fiscal");
  AtualizaMemos(true);
}

// ---- Menu "Dispositivos"
// -------------------------------------------------------------------------

void TForm1::AbreGaveta1Click() {
  TolmECF1.AbreGaveta();
  AdicionaResp("AbreGaveta");
  AtualizaMemos(true);
}
void TForm1::GavetaAberta1Click() {
  AdicionaResp("Gaveta Aberta: " + SimNao(TolmECF1.GavetaAberta()));
  AtualizaMemos(true);
}
void TForm1::ChequePronto1Click() {
  AdicionaResp("Cheque Pronto: " + SimNao(TolmECF1.ChequePronto()));
  AtualizaMemos(true);
}

void TForm1::ImprimeCheque1Click() {
  const std::string Titulo = "Impressão de Cheque";
  std::string Valor = "10,00", Banco = "001", Favorecido = "Projeto Tolm", Cidade = "Sao Paulo";
  if (!Pergunta(Titulo, "Entre com o valor do Cheque:", Valor)) return;
  // Asked and tested first, so a value of 0 or a text that is not a number ends the matter before
  // the other questions.
  double V = LeValor(Valor, 0);
  if (V == 0) return;
  if (!Pergunta(Titulo, "Entre com o Numero do Banco", Banco)) return;
  if (!Pergunta(Titulo, "Entre com o Favorecido", Favorecido)) return;
  if (!Pergunta(Titulo, "Entre com a Cidade", Cidade)) return;
  // Goes round until the printer reports a cheque in place or the operator cancels, with no limit
  // on the tries. The answers are kept meanwhile, so a cheque inserted late does not mean typing
  // them again.
  for (;;) {
    if (TolmECF1.ChequePronto()) {
      TolmECF1.ImprimeCheque(Banco, V, Favorecido, Cidade, Now(), "TESTE DE IMPRESSAO DE CHEQUE");
      AdicionaResp("ImprimeCheque Banco:" + Banco + " Valor:" + Valor +
                   " Favorecido:" + Favorecido + " Cidade:" + Cidade +
                   " Data:" + FormatDateTime("dd/mm/yy", Date()));
      AtualizaMemos(true);
      return;
    }
    if (!fsDialogos->OkCancela("Favor inserir o cheque e pressionar OK")) return;
  }
}

void TForm1::CancelaImpressoCheque1Click() {
  TolmECF1.CancelaImpressaoCheque();
  AdicionaResp("CancelaImpressaoCheque");
  AtualizaMemos(true);
}

// ---- Menu "Utilitários"
// ----------------------------------------------------------------------------

void TForm1::ProgramaAliquota1Click() {
  std::string Valor = "18,00";
  if (!Pergunta("Programaçao de Aliquotas", "Entre com o valor da Aliquota:", Valor)) return;
  // 0 marks a text that is not a number, so both cases leave before the type is asked for.
  double Aliquota = LeValor(Valor, 0);
  if (Aliquota == 0) return;
  // Given a value in both branches that go on, and the default branch returns, so it is not read
  // unset below.
  char Tipo;
  switch (Questao("Aliquota do ICMS ?\r\nSIM = ICMS, NAO = ISS")) {
    case TResposta::Sim:
      Tipo = 'T';
      break;
    case TResposta::Nao:
      Tipo = 'S';
      break;
    default:
      return;
  }
  // The last point where the operator can still stop, as the warning says that programming cannot
  // be undone. The rate is shown as it was understood, so "18,00" read as 18 can be checked here.
  if (!Confirma(
          "A aliquota: [" + FloatToStr(Aliquota) + "] do Tipo: [" + Tipo + "] será programada." +
          "\r\n\r\nCuidado !! A programação de Aliquotas é irreversivel\r\nConfirma a operação ?"))
    return;
  TolmECF1.ProgramaAliquota(Aliquota, Tipo, "");
  // Loads and lists the rates again, so the memo shows the table as the printer now holds it.
  AliquotasICMS1Click();
}

void TForm1::ProgramaFormadePagamento1Click() {
  std::string Descricao = "Cartao";
  if (!Pergunta("Programaçao de Formas de Pagamento (FPG)", "Entre com a Descriçao:", Descricao))
    return;
  bool Permite = true;
  TTolmECFModelo M = TolmECF1.Modelo();
  // On these three models the question is not asked and Permite stays true.
  if (M != ecfNaoFiscal && M != ecfBematech && M != ecfMecaf) {
    TResposta R = Questao("Permite Vinculado nessa Forma de Pagamento ?");
    if (R == TResposta::Cancela) return;
    Permite = R == TResposta::Sim;
  }
  if (!Confirma("A Forma de Pagamento: [" + Descricao +
                "] será programada.\r\n\r\nCuidado !! A "
                "programação de Formas de Pagamento é irreversivel\r\nConfirma a operação ?"))
    return;
  TolmECF1.ProgramaFormaPagamento(Descricao, Permite, "");
  FormasdePagamento1Click();
}

void TForm1::ProgramaComprovanteNAOFiscal1Click() {
  std::string Descricao = "CARTAO";
  if (!Pergunta("Programaçao de Comprovantes NAO Fiscais (CNF)",
                "Entre com a Descriçao:", Descricao))
    return;
  std::string Texto;
  // Texto does two jobs: it explains the type codes of the model, and while it stays empty it
  // means that no type is asked for. A model that needs the question must get a case here. An
  // empty answer is passed on as it is; the prompts say what is assumed then.
  switch (TolmECF1.Modelo()) {
    case ecfSweda:
    case ecfQuattro:
      Texto =
          "Entre com a String do parametro \"Tipo\".\r\n&  Criaçao de um novo Grupo (Titulo)\r\n+  "
          "Entrada de Recursos\r\n-  Saida de Recursos\r\n\r\nSe vazio assume Default = \"+\"\r\n"
          "Informe Apenas uma das Opçoes";
      break;
    case ecfDaruma:
      Texto =
          "Entre com a String do parametro \"Tipo\".\r\nV  Comprovante Vinculado\r\n+  Entrada de "
          "Recursos\r\n-  Saida de Recursos\r\n\r\nSe vazio assume Default = \"V\"\r\nInforme "
          "Apenas "
          "uma das Opçoes";
      break;
    case ecfSchalter:
      Texto =
          "Entre com a String do parametro \"Tipo\".\r\nD - Permite Desconto e Item \r\nA - "
          "Permite "
          "Acrescimo no Subtotal\r\nC - Permite Cancelamento de Item\r\nP - Obriga forma de "
          "Pagamento\r\n\r\nVnn - Obriga emissao de vinculado na Forma de Pagamento nn\r\n\r\nSe "
          "vazio "
          "assume Default = \"DAC\"\r\nExemplos:  V04 -> Torna a Emissao do Cupom Fiscal Vinculado "
          "obrigatória para a Forma de Pagamento 04";
      break;
    case ecfICash:
    case ecfFiscNET:
      Texto =
          "Entre com a String do parametro \"Tipo\".\r\n+  Entrada de Recursos\r\n-  Saida de "
          "Recursos\r\n\r\nSe vazio assume Default = \"+\"\r\nInforme Apenas uma das Opçoes";
      break;
    default:
      break;
  }
  std::string Tipo;
  if (!Texto.empty() && !Pergunta("Comprovantes NAO Fiscal " + TolmECF1.ModeloStr(), Texto, Tipo))
    return;
  TTolmECFModelo M = TolmECF1.Modelo();
  bool MostraTipo =
      M == ecfSweda || M == ecfDaruma || M == ecfSchalter || M == ecfQuattro || M == ecfFiscNET;
  if (!Confirma(
          "O Comprovante Nao Fiscal: [" + Descricao + "] " +
          (MostraTipo ? " do Tipo: [" + Tipo + "] " : std::string()) +
          "será programado.\r\n\r\nCuidado !! A programação de CNFs é irreversivel\r\nConfirma a "
          "operação ?"))
    return;
  TolmECF1.ProgramaComprovanteNaoFiscal(Descricao, Tipo, "");
  CarregaComprovantesNAOFiscais1Click();
}

void TForm1::ProgramaRelatrioGerencial1Click() {
  std::string Descricao;
  if (!Pergunta("Programaçao de Relatórios Gerenciais",
                "Entre com a Descrição do Relatório Gerencial:", Descricao))
    return;
  if (!Confirma("O Relatório: [" + Descricao +
                "] será programado.\r\n\r\nCuidado a programação de "
                "Relatórios Gerenciais é irreversivel\r\nConfirma a operação ?"))
    return;
  TolmECF1.ProgramaRelatoriosGerenciais(Descricao, "");
  CarregaRelatriosGerenciais1Click();
}

void TForm1::ProgramaUnidadeMedida1Click() {
  std::string Descricao;
  if (!Pergunta("Programaçao de Unidades de Medida",
                "Entre com a Descrição da Unidade de Medida:", Descricao))
    return;
  if (!Confirma("A Unidade de Medida: [" + Descricao +
                "] será programada.\r\n\r\nCuidado a "
                "programação de Unidades de Medida é irreversivel\r\nConfirma a operação ?"))
    return;
  // No list is printed afterwards, as the other programming items do;
  // CarregaUnidadesdeMedida1Click shows the units.
  TolmECF1.ProgramaUnidadeMedida(Descricao);
  AtualizaMemos(true);
}

void TForm1::ConsultaRegistradorECF1Click() {
  std::string Indice;
  if (!Pergunta("Consulta Registrador ECF", "Entre com o Indice da Informação:", Indice)) return;
  // The answer is treated as ANSI and converted, since the memo takes UTF-8 text.
  AdicionaResp("Informação: " + AnsiToUtf8(TolmECF1.RetornaInfoECF(Indice)));
  AtualizaMemos(true);
}

void TForm1::DeCodificaTexto1Click() {
  std::string Op = "C", Texto = "Tolm";
  if (!Pergunta("De/Codificacao", "Informe a operação a ser realizada \"C\", \"D\" ou \"V\"", Op))
    return;
  if (!Pergunta("Texto a ser de/codificado ou verificado", "Informe o texto a ser decodificado",
                Texto))
    return;
  // Only the first character picks the operation, so the blanks in front must go first, and an
  // empty answer has to be caught before Op[0] is read.
  Op = Trim(Op);
  if (Op.empty()) {
    AdicionaResp("Informe \"C\", \"D\" ou \"V\"");
    return;
  }
  std::string Resposta;
  TolmECF1.DecodificaTexto(Op[0], Texto, Resposta);
  AdicionaResp("Resposta: " + Resposta);
  AtualizaMemos(true);
}

void TForm1::HorarioVerao1Click() {
  TolmECF1.MudaHorarioVerao();
  AdicionaResp("MudaHorarioVerao");
  AtualizaMemos(true);
}

void TForm1::MudaArredondamento1Click() {
  // "Não" is a command as well and turns rounding off; only "Cancela" sends nothing.
  TResposta R = Questao("Arredondar ?");
  if (R == TResposta::Cancela) return;
  TolmECF1.MudaArredondamento(R == TResposta::Sim);
  AdicionaResp("MudaArredondamento");
  AtualizaMemos(true);
}

void TForm1::ImpactoAgulhas1Click() {
  TolmECF1.ImpactoAgulhas(2);
  AdicionaResp("ImpactoAgulhas");
  AtualizaMemos(true);
}

void TForm1::CorrigeEstadodeErro1Click() { TolmECF1.CorrigeEstadoErro(true); }

AnsiString TForm1::DecodificaComando(const std::string& Texto) {
  AnsiString R;
  // Turns the typed form into bytes: "#027A" gives byte 27 followed by "A". As '#' always opens a
  // code, the sign itself has to be typed as "#035".
  size_t I = 0;
  while (I < Texto.size()) {
    if (Texto[I] != '#') {
      R += Texto[I++];
      continue;
    }
    // "#nnn": the byte of decimal value nnn (0 when nnn is not a number).
    std::string Digitos = Texto.substr(I + 1, 3);
    int64_t Codigo = 0;
    if (!TryStrToInt64(Digitos, Codigo) || Codigo < 0 || Codigo > 255) Codigo = 0;
    R += static_cast<char>(Codigo);
    I += 1 + Digitos.size();
  }
  return R;
}

void TForm1::EnviaComando1Click() {
  std::string Comando;
  if (!Pergunta("Enviar Comando",
                "Digite o comando de acordo com a Sintaxe da Impressora\n\nPara Caracteres ASC use "
                "#nnn  Ex: #006 = chr(006)\n\nExemplo: #006 irá imprimir uma Leitura X na Bematech",
                Comando))
    return;
  // The length of the answer is given to the Bematech driver before the command goes out, because
  // it is wanted when the answer is read. It leaves out the three status bytes, as the prompt
  // says. The cast is tested in case the driver is of another type.
  if (TolmECF1.Modelo() == ecfBematech) {
    std::string Bytes = "0";
    if (!Pergunta("Enviar Comando BEMATECH",
                  "Digite o tamanho em Bytes do Retorno esperado\n\nNAO adcione os 3 bytes de "
                  "ACK+ST1+ST2",
                  Bytes))
      return;
    if (auto* B = dynamic_cast<TTolmECFBematech*>(TolmECF1.ECF()))
      B->SetBytesResp(StrToIntDef(Trim(Bytes), 0));
  }
  TolmECF1.EnviaComando(DecodificaComando(Comando));
  // The memo gets the command as it was typed; the bytes sent appear in mEnviado through
  // AtualizaMemos.
  AdicionaResp("Envia Comando: " + Comando);
  AtualizaMemos(true);
}

}  // namespace tolm
