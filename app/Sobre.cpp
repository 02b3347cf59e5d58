/*
 * Builds a dialog whose credit lines are labels inside a fixed-height area, moved by a timer. The
 * constructor places each label, records it in fsRolantes and starts Timer1, whose ticks walk that
 * list. A press stops the timer and a release restarts it, whether it lands on a label, through
 * the event filter, or on a bare part of the dialog. The help button, F1 and the lines with a hand
 * cursor all end in bAjudaClick.
 */
#include "app/Sobre.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace tolm {

namespace {
const char* const SITE = "https://tolm.com.br";
}

TfrmSobre::TfrmSobre(QWidget* Dono) : QDialog(Dono) {
  setWindowTitle("Sobre");
  setAutoFillBackground(true);
  QPalette P = palette();
  P.setColor(QPalette::Window, Qt::white);
  setPalette(P);
  setFixedWidth(500);
  auto* V = new QVBoxLayout(this);
  fsArea = new QWidget;
  fsArea->setFixedHeight(218);
  V->addWidget(fsArea);
  auto Rotulo = [this](const QString& Texto, int Y, bool Negrito = false) {
    auto* L = new QLabel(Texto, fsArea);
    QFont F = L->font();
    F.setBold(Negrito);
    L->setFont(F);
    L->adjustSize();
    // The layout has not run yet, so the centring uses a fixed width of 480; SetVersao has to use
    // the same number.
    L->move((480 - L->width()) / 2, Y);
    L->installEventFilter(this);
    fsRolantes << L;
    return L;
  };
  int Y = 10;
  QLabel* Nome = Rotulo("Teste de Impressora Fiscal - TolmECF", Y, true);
  // The hand cursor is also the mark eventFilter tests to tell a clickable line from plain text.
  Nome->setCursor(Qt::PointingHandCursor);
  lVersao = Rotulo("", Y += 24);
  lVersao->setCursor(Qt::PointingHandCursor);
  Rotulo("Projeto Tolm", Y += 30, true)->setCursor(Qt::PointingHandCursor);
  Rotulo("Componentes para automação comercial", Y += 20);
  Rotulo("Desenvolvimento", Y += 30, true);
  for (const char* C : {"Equipe Tolm", "Impressoras fiscais, fita virtual,",
                        "registro RFD e assinatura EAD", "Aplicativo de teste em Qt"})
    Rotulo(QString::fromUtf8(C), Y += 18);
  // The area gives 218 + 20 = 238 and the last line, at Y = 186, gives 224, so a line comes back
  // with its bottom edge at 238, 20 pixels below the area. Longer credits raise the value, which
  // keeps returning lines clear of the last ones.
  fsFinal = std::max(fsArea->height() + 20, Y + 18 + 20);
  auto* Botoes = new QHBoxLayout;
  bAjuda = new QPushButton("&Ajuda");
  BitBtn1 = new QPushButton("OK");
  BitBtn1->setDefault(true);
  Botoes->addWidget(bAjuda);
  Botoes->addStretch();
  Botoes->addWidget(BitBtn1);
  V->addLayout(Botoes);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(bAjuda, &QPushButton::clicked, this, &TfrmSobre::bAjudaClick);
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, &TfrmSobre::Timer1Timer);
  Timer1->start();
}

void TfrmSobre::SetVersao(const QString& Versao) {
  lVersao->setText(Versao);
  lVersao->adjustSize();
  // The new text changes the width, so the label is centred again; y is kept because the line may
  // already have scrolled.
  lVersao->move((480 - lVersao->width()) / 2, lVersao->y());
}

void TfrmSobre::Timer1Timer() {
  for (QLabel* L : fsRolantes) {
    L->move(L->x(), L->y() - 1);
    if (L->y() + L->height() < 0) L->move(L->x(), fsFinal - L->height());
  }
}

void TfrmSobre::bAjudaClick() { QDesktopServices::openUrl(QUrl(SITE)); }

void TfrmSobre::mousePressEvent(QMouseEvent*) { Timer1->stop(); }
void TfrmSobre::mouseReleaseEvent(QMouseEvent*) { Timer1->start(); }

void TfrmSobre::keyPressEvent(QKeyEvent* Evento) {
  if (Evento->key() == Qt::Key_F1) {
    bAjudaClick();
    return;
  }
  // The base class needs the other keys: Escape closes the dialog and Enter presses the default
  // button.
  QDialog::keyPressEvent(Evento);
}

void TfrmSobre::done(int Resultado) {
  Timer1->stop();
  QDialog::done(Resultado);
}

bool TfrmSobre::eventFilter(QObject* Objeto, QEvent* Evento) {
  // Holding the mouse on the credits stops them; a click on the name,
  // version or project line opens the project's page.
  if (Evento->type() == QEvent::MouseButtonPress) {
    Timer1->stop();
  } else if (Evento->type() == QEvent::MouseButtonRelease) {
    Timer1->start();
    auto* L = qobject_cast<QLabel*>(Objeto);
    if (L && L->cursor().shape() == Qt::PointingHandCursor) bAjudaClick();
  }
  return QDialog::eventFilter(Objeto, Evento);
}

}  // namespace tolm
