/*
 * Collects the fields of one item sale and passes them to the main form's TolmECF1. The
 * constructor builds the fields with sample values and attaches the decimal filter to four of
 * them. A click on the print button goes through the main form's Executa into Button1Click, which
 * reads the fields, sells the item, logs the response and then refreshes the memos. The fields are
 * not cleared, so the same item can be sold again.
 */
#include "app/VendeItem.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/Form1.h"
#include "app/TolmQtUI.h"
#include "utils/TolmAoSair.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmUtil.h"

namespace tolm {

void InstalaFiltroDecimal(QLineEdit* Edit) {
  // textEdited fires only for the user's changes, so the setText below does not call this handler
  // again.
  QObject::connect(Edit, &QLineEdit::textEdited, Edit, [Edit](const QString& Texto) {
    QChar Sep = QLatin1Char(FormatSettings().DecimalSeparator);
    QString Novo = Texto;
    for (QChar& C : Novo)
      if (C == '.' || C == ',') C = Sep;
    if (Novo != Texto) {
      // setText moves the cursor to the end, so its place is saved and restored. One character
      // replaces one, so the position stays right: with a comma as separator, "1." becomes "1,"
      // with the cursor still at 2.
      int Pos = Edit->cursorPosition();
      Edit->setText(Novo);
      Edit->setCursorPosition(Pos);
    }
  });
}

TfrVendeItem::TfrVendeItem(TForm1& Form1) : QDialog(&Form1), fsForm1(Form1) {
  setWindowTitle("Vende Item");
  setModal(false);
  setFixedSize(395, 289);
  auto* G = new QGridLayout(this);
  auto* F = new QFormLayout;
  edCodigo = new QLineEdit("111222333");
  edDescricao = new QLineEdit("TESTE DE PRODUTO");
  edQtd = new QLineEdit("1");
  edPrecoUnita = new QLineEdit("1");
  edUN = new QLineEdit("UN");
  edICMS = new QLineEdit("NN");
  edDesconto = new QLineEdit("0");
  F->addRow("&Código", edCodigo);
  F->addRow("&Descrição", edDescricao);
  F->addRow("&Qtd", edQtd);
  F->addRow("&Preço Unitário", edPrecoUnita);
  F->addRow("&Unidade", edUN);
  F->addRow("&Valor Aliq. ICMS", edICMS);
  F->addRow("&Desconto", edDesconto);
  auto* Tipo = new QHBoxLayout;
  rbPercentagem = new QRadioButton("Percentagem");
  rbPercentagem->setChecked(true);
  rbValor = new QRadioButton("Valor");
  Tipo->addWidget(rbPercentagem);
  Tipo->addWidget(rbValor);
  F->addRow("", Tipo);
  G->addLayout(F, 0, 0);
  auto* Legenda = new QVBoxLayout;
  for (const char* L :
       {"II = Isento", "NN = Nao Incidencia", "FF = Substituiçao Tributária", "SI = Isento ISSQN",
        "SN = Nao Incidencia ISSQN", "SF = Subst.Tributária ISSQN"})
    Legenda->addWidget(new QLabel(QString::fromUtf8(L)));
  Legenda->addStretch();
  G->addLayout(Legenda, 0, 1);
  auto* Botoes = new QHBoxLayout;
  Button1 = new QPushButton("&Imprimir");
  Button1->setDefault(true);
  Button2 = new QPushButton("Fechar");
  Botoes->addStretch();
  Botoes->addWidget(Button1);
  Botoes->addWidget(Button2);
  G->addLayout(Botoes, 1, 0, 1, 2);
  // edICMS holds either a rate or a letter code; codes such as NN have no separator and pass
  // through unchanged.
  for (QLineEdit* E : {edQtd, edPrecoUnita, edICMS, edDesconto}) InstalaFiltroDecimal(E);

  connect(Button1, &QPushButton::clicked, this,
          [this] { fsForm1.Executa([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, &QDialog::close);
  if (QWidget* P = parentWidget()) move(P->geometry().center() - rect().center());
}

void TfrVendeItem::Button1Click() {
  // The button stays off during the sale, so a second click cannot start another one if events are
  // processed meanwhile.
  Button1->setEnabled(false);
  TAoSair Habilita([this] { Button1->setEnabled(true); });
  // 0 is the fallback for text that cannot be read as a number.
  auto Numero = [](QLineEdit* E) { return TextToFloatDef(Trim(DeQt(E->text())), 0); };
  std::string TipoDesconto = rbValor->isChecked() ? "$" : "%";
  fsForm1.TolmECF1.VendeItem(DeQt(edCodigo->text()), DeQt(edDescricao->text()),
                             DeQt(edICMS->text()), Numero(edQtd), Numero(edPrecoUnita),
                             Numero(edDesconto), DeQt(edUN->text()), TipoDesconto, "D");
  // Logged only after VendeItem returns, so a sale that throws leaves no line here. The fields
  // appear as typed, not as the numbers sent: a quantity of "abc" is logged as "abc".
  fsForm1.AdicionaResp("Vende Item: Cod:" + DeQt(edCodigo->text()) + " Desc" +
                       DeQt(edDescricao->text()) + " Aliq:" + DeQt(edICMS->text()) +
                       " Qtd:" + DeQt(edQtd->text()) + " Preço:" + DeQt(edPrecoUnita->text()) +
                       " Desc:" + DeQt(edDesconto->text()) + " Un:" + DeQt(edUN->text()) +
                       " Desc:" + TipoDesconto);
  fsForm1.AtualizaMemos(true);
}

}  // namespace tolm
