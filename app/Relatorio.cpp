/*
 * Edits a report text and prints it either as a linked non-fiscal coupon, when TipoRelatorio is
 * 'V', or as a management report. That one character decides which fields FormShow makes visible,
 * what edCupom means and which component call Button2Click makes, so it must be set before Mostra.
 * The dialog is modal, and its buttons run through TForm1::Executa, as do the two "..." buttons,
 * which borrow handlers of the main window.
 */
#include "app/Relatorio.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Form1.h"
#include "app/TolmQtUI.h"
#include "app/VendeItem.h"
#include "utils/TolmUtil.h"

namespace tolm {

TfrRelatorio::TfrRelatorio(TForm1& Form1) : QDialog(&Form1), fsForm1(Form1) {
  setWindowTitle("Relatório Gerencial");
  setModal(true);
  auto* G = new QGridLayout(this);
  mRelat = new QPlainTextEdit;
  mRelat->setFont(QFont("Monospace"));
  mRelat->setPlainText(
      "1...+....2....+....3....+....4....+...\n"
      "      TESTE DE RELATORIO\n"
      "\n"
      "O relatorio deve respeitar a \n"
      "propriedade COLUNAS do componente \n"
      "TolmECF.\n"
      "\n"
      "A maioria dos ECF's trabalham com 40 \n"
      "colunas, alguns com 48 colunas.\n"
      "\n"
      "O Relatorio Gerencial e usado pelas \n"
      "rotinas de TEF para imprirmir \n"
      "comprovantes, quando a impressao do \n"
      "Cupom NAO Fiscal vinculado falhar.");
  G->addWidget(mRelat, 0, 0, 1, 2);
  auto* F = new QFormLayout;
  edVias = new QLineEdit("3");
  F->addRow("&Vias:", edVias);
  // Kept as a member because FormShow changes its caption. A label passed in as a widget gets no
  // buddy from QFormLayout, hence the setBuddy call.
  lCupom = new QLabel("&Cupom");
  edCupom = new QLineEdit;
  lCupom->setBuddy(edCupom);
  F->addRow(lCupom, edCupom);
  lFPG = new QLabel("&Form.Pagto");
  auto* LinhaFPG = new QHBoxLayout;
  edFPG = new QLineEdit("01");
  sbFPG = new QToolButton;
  sbFPG->setText("...");
  LinhaFPG->addWidget(edFPG);
  LinhaFPG->addWidget(sbFPG);
  lFPG->setBuddy(edFPG);
  F->addRow(lFPG, LinhaFPG);
  lValor = new QLabel("&Valor:");
  edValor = new QLineEdit("1");
  InstalaFiltroDecimal(edValor);
  F->addRow(lValor, edValor);
  lCNF = new QLabel("C&NF");
  auto* LinhaCNF = new QHBoxLayout;
  edCNF = new QLineEdit;
  sbCNF = new QToolButton;
  sbCNF->setText("...");
  LinhaCNF->addWidget(edCNF);
  LinhaCNF->addWidget(sbCNF);
  lCNF->setBuddy(edCNF);
  F->addRow(lCNF, LinhaCNF);
  G->addLayout(F, 1, 0);
  auto* Botoes = new QVBoxLayout;
  Button1 = new QPushButton("&Ler TXT");
  Button2 = new QPushButton("&Imprimir");
  Botoes->addWidget(Button1);
  Botoes->addWidget(Button2);
  Botoes->addStretch();
  G->addLayout(Botoes, 1, 1);

  // Takes a std::function rather than a member pointer, so that handlers of the main window can be
  // connected in the same way as the dialog's own.
  auto Liga = [this](auto* Objeto, auto Sinal, std::function<void()> Handler) {
    connect(Objeto, Sinal, this, [this, Handler] { fsForm1.Executa(Handler); });
  };
  Liga(Button1, &QPushButton::clicked, [this] { Button1Click(); });
  Liga(Button2, &QPushButton::clicked, [this] { Button2Click(); });
  Liga(sbFPG, &QToolButton::clicked, [this] { fsForm1.FormasdePagamento1Click(); });
  Liga(sbCNF, &QToolButton::clicked, [this] { fsForm1.CarregaComprovantesNAOFiscais1Click(); });
}

TStringList TfrRelatorio::Linhas() const {
  TStringList L;
  L.SetText(DeQt(mRelat->toPlainText()));
  return L;
}

// Prepares the fields before exec, which blocks until the dialog is closed and returns its result
// code.
int TfrRelatorio::Mostra() {
  FormShow();
  if (QWidget* P = parentWidget()) move(P->geometry().center() - rect().center());
  mRelat->setFocus();
  return exec();
}

void TfrRelatorio::FormShow() {
  bool V = TipoRelatorio == 'V';
  // The casts give the list one element type; with mixed widget pointers the loop would not
  // compile.
  for (QWidget* W :
       {static_cast<QWidget*>(edFPG), static_cast<QWidget*>(lFPG), static_cast<QWidget*>(sbFPG),
        static_cast<QWidget*>(edValor), static_cast<QWidget*>(lValor)})
    W->setVisible(V);
  edCupom->setText(ParaQt(fsForm1.TolmECF1.NumCupom()));
  // Emptied at each showing, so for models that hide the field CupomVinculado gets an empty text
  // and not an entry from earlier.
  edCNF->clear();
  TTolmECFModelo M = fsForm1.TolmECF1.Modelo();
  bool CNF = V && (M == ecfDaruma || M == ecfSchalter);
  for (QWidget* W :
       {static_cast<QWidget*>(edCNF), static_cast<QWidget*>(lCNF), static_cast<QWidget*>(sbCNF)})
    W->setVisible(CNF);
  if (V) {
    setWindowTitle("Cupom NAO Fiscal Vinculado");
    lCupom->setText("&Cupom");
  } else {
    setWindowTitle("Relatório Gerêncial");
    lCupom->setText("&Indice Relatório Rerencial");
    // Here the field holds a report index, so "01" replaces the coupon number set above.
    edCupom->setText("01");
  }
}

void TfrRelatorio::Button1Click() {
  std::string Arquivo = fsForm1.Dialogos().AbreArquivo("Ler TXT", "Arquivos Texto|*.TXT");
  // An empty name means no file was chosen; the text in the editor stays.
  if (Arquivo.empty()) return;
  mRelat->setPlainText(ParaQt(ReadFromFile(Arquivo)));
}

void TfrRelatorio::Button2Click() {
  // Unreadable numbers do not raise here but fall back: copies to 1, the value to 0 and the report
  // index to 0. "01" in edCupom becomes index 1, while for a linked coupon the same field is
  // passed on as text.
  int Vias = StrToIntDef(Trim(DeQt(edVias->text())), 1);
  if (TipoRelatorio == 'V')
    fsForm1.TolmECF1.CupomVinculado(DeQt(edCupom->text()), DeQt(edFPG->text()), DeQt(edCNF->text()),
                                    TextToFloatDef(Trim(DeQt(edValor->text())), 0), Linhas(), Vias);
  else
    fsForm1.TolmECF1.RelatorioGerencial(Linhas(), Vias,
                                        StrToIntDef(Trim(DeQt(edCupom->text())), 0));
}

}  // namespace tolm
