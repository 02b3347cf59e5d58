/*
 * Implements the core's waiting window and message boxes with Qt widgets. TTolmQtUI registers
 * itself as the current interface and creates waiting windows tied to the main window. A waiting
 * window either just shows itself or runs a procedure inside its own event loop, which ends when
 * Fecha succeeds, the procedure returns or the window is destroyed. Drawn text is stored first and
 * painted from paintEvent, so it survives later repaints.
 */
#include "app/TolmQtUI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace tolm {

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor CorQt(TTolmCor Cor) { return QColor(Cor & 0xFF, (Cor >> 8) & 0xFF, (Cor >> 16) & 0xFF); }

QString ParaQt(const std::string& Texto) {
  QString S = QString::fromUtf8(Texto.data(), static_cast<qsizetype>(Texto.size()));
  // The pairs must go first; replacing lone CRs before them would turn each CR LF into two line
  // breaks.
  S.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  S.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return S;
}

std::string DeQt(const QString& Texto) { return Texto.toUtf8().toStdString(); }

// ---- Waiting window -------------------------------------------------------------

namespace {
// The offscreen platform (tests, screenshots) has no stacking order nor opacity.
bool TemEmpilhamento() { return QGuiApplication::platformName() != QLatin1String("offscreen"); }
}  // namespace

TTolmQtJanelaEspera::TTolmQtJanelaEspera(QWidget* Principal, TTolmCor Cor, const TTolmFonte& Fonte)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      fsPrincipal(Principal),
      fsCor(CorQt(Cor)),
      fsCorTexto(CorQt(Fonte.Cor)) {
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  setFocusPolicy(Qt::StrongFocus);
  QFont F(QString::fromStdString(Fonte.Nome));
  if (Fonte.Tamanho > 0) F.setPointSize(Fonte.Tamanho);
  F.setBold(Fonte.Negrito);
  F.setItalic(Fonte.Italico);
  setFont(F);
  resize(0, 0);
}

TTolmQtJanelaEspera::~TTolmQtJanelaEspera() {
  // A window destroyed while its modal loop runs must not leave the loop
  // waiting for a close that will never come.
  if (fsLoop) fsLoop->quit();
}

void TTolmQtJanelaEspera::MostraModal(std::function<void()> Procedimento, int AtrasoMs) {
  setWindowModality(Qt::ApplicationModal);
  show();
  QEventLoop Loop;
  fsLoop = &Loop;
  // The timer can only fire once Loop.exec runs, so the procedure starts with the window already
  // shown and the loop able to be quit. With this as context, the call is dropped if the window is
  // destroyed first.
  QTimer::singleShot(AtrasoMs, this, [this, P = std::move(Procedimento)] {
    P();
    // The procedure closes the window; make sure the loop ends even if not.
    if (fsLoop) fsLoop->quit();
  });
  Loop.exec();
  // Loop lives on this stack frame, so the pointer must not outlast it: Fecha and the destructor
  // both use it when it is set.
  fsLoop = nullptr;
  hide();
  setWindowModality(Qt::NonModal);
}

void TTolmQtJanelaEspera::Mostra() { show(); }

void TTolmQtJanelaEspera::Fecha() {
  // closeEvent refuses every close while this flag is down. If OnPodeFechar vetoes, close()
  // returns false and the modal loop keeps running.
  fsFechando = true;
  bool Fechou = close();
  fsFechando = false;
  if (Fechou && fsLoop) fsLoop->quit();
}

void TTolmQtJanelaEspera::Redimensiona(int Largura, int Altura) {
  // Qt keeps a top-level window at least 1 x 1; 0 x 0 stands for "hidden".
  if (Largura <= 0 || Altura <= 0) {
    setFixedSize(1, 1);
    if (TemEmpilhamento()) setWindowOpacity(0.0);
  } else {
    if (TemEmpilhamento()) setWindowOpacity(1.0);
    setFixedSize(Largura, Altura);
  }
}

void TTolmQtJanelaEspera::CentralizaNaJanelaPrincipal() {
  QRect Area;
  if (fsPrincipal)
    Area = fsPrincipal->frameGeometry();
  else if (QScreen* Tela = QGuiApplication::primaryScreen())
    Area = Tela->availableGeometry();
  // For a 200 x 40 window and an area centred on (500, 300), the top left corner goes to (400,
  // 280).
  move(Area.center() - QPoint(width() / 2, height() / 2));
}

void TTolmQtJanelaEspera::TrazParaFrente() {
  if (!TemEmpilhamento()) return;
  raise();
  activateWindow();
}

void TTolmQtJanelaEspera::Atualiza() { repaint(); }

void TTolmQtJanelaEspera::MedeTexto(const std::string& Texto, int& Largura, int& Altura) {
  QFontMetrics M(font());
  QString S = ParaQt(Texto);
  // Line breaks count as spaces, so the result is the size of a single line.
  S.replace(QLatin1Char('\n'), QLatin1Char(' '));
  Largura = M.horizontalAdvance(S);
  Altura = M.height();
}

void TTolmQtJanelaEspera::Desenha(const std::string& Texto, int X, int Y) {
  fsTexto = ParaQt(Texto);
  fsPosTexto = QPoint(X, Y);
  // repaint draws at once instead of waiting for the event loop, so the text shows even while the
  // caller is busy.
  repaint();
}

void TTolmQtJanelaEspera::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), fsCor);
  P.setPen(fsCorTexto);
  // The outline is drawn one pixel past the rectangle's width and height, so without the -1 its
  // right and bottom edges would be clipped.
  P.drawRect(rect().adjusted(0, 0, -1, -1));
  P.setFont(font());
  P.setClipRect(rect());
  QFontMetrics M(font());
  // drawText takes the baseline while Y means the top of the text: with Y = 10 and an ascent of
  // 12, the baseline is at 22.
  P.drawText(fsPosTexto + QPoint(0, M.ascent()), fsTexto);
}

void TTolmQtJanelaEspera::keyPressEvent(QKeyEvent* Evento) {
  int Tecla = 0;
  switch (Evento->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Tecla = 13;
      break;
    case Qt::Key_Escape:
      Tecla = 27;
      break;
    default:
      // Qt's special keys, such as arrows and function keys, have codes above this range and are
      // swallowed without calling OnTecla.
      if (Evento->key() > 0 && Evento->key() < 256) Tecla = Evento->key();  // letters upper-case
  }
  if (Tecla != 0 && OnTecla) OnTecla(Tecla);
  Evento->accept();
}

void TTolmQtJanelaEspera::closeEvent(QCloseEvent* Evento) {
  // Only the driver closes the window (Alt+F4 does not end a wait).
  if (!fsFechando || (OnPodeFechar && !OnPodeFechar())) {
    Evento->ignore();
    return;
  }
  Evento->accept();
}

// ---- The interface ---------------------------------------------------------------

TTolmQtUI::TTolmQtUI() { SetUI(this); }

TTolmQtUI::~TTolmQtUI() {
  // Another interface may have been installed since; only this object's own registration is
  // removed.
  if (&UI() == this) SetUI(nullptr);
}

// The limit of 10 ms keeps a steady stream of events from holding up the caller's wait loop.
void TTolmQtUI::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); }

bool TTolmQtUI::Pergunta(const std::string& Mensagem, const std::string& Titulo) {
  // No is the default button, so a stray Enter does not confirm.
  return QMessageBox::question(fsPrincipal, ParaQt(Titulo), ParaQt(Mensagem),
                               QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

void TTolmQtUI::Mensagem(const std::string& Mensagem, const std::string& Titulo) {
  QMessageBox::information(fsPrincipal, ParaQt(Titulo), ParaQt(Mensagem));
}

void TTolmQtUI::MensagemErro(const std::string& Mensagem, const std::string& Titulo) {
  QMessageBox::critical(fsPrincipal, ParaQt(Titulo), ParaQt(Mensagem));
}

std::unique_ptr<TTolmJanelaEspera> TTolmQtUI::CriaJanelaEspera(TTolmCor Cor,
                                                               const TTolmFonte& Fonte) {
  return std::make_unique<TTolmQtJanelaEspera>(fsPrincipal, Cor, Fonte);
}

void TTolmQtUI::TrazAplicacaoParaFrente() {
  if (fsPrincipal && TemEmpilhamento()) {
    fsPrincipal->raise();
    fsPrincipal->activateWindow();
  }
}

}  // namespace tolm
