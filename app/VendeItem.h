// The item sale dialog: the fields of one VendeItem call, shown without
// blocking the main window and kept for the whole run.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolm {

class TForm1;

// Makes a typed "," or "." the system's decimal separator in the edit.
void InstalaFiltroDecimal(QLineEdit* Edit);

class TfrVendeItem : public QDialog {
  Q_OBJECT
 public:
  explicit TfrVendeItem(TForm1& Form1);

  QLineEdit* edCodigo = nullptr;
  QLineEdit* edDescricao = nullptr;
  QLineEdit* edQtd = nullptr;
  QLineEdit* edPrecoUnita = nullptr;
  QLineEdit* edUN = nullptr;
  QLineEdit* edICMS = nullptr;
  QLineEdit* edDesconto = nullptr;
  QRadioButton* rbPercentagem = nullptr;
  QRadioButton* rbValor = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  // "&Imprimir": sells the item (errors go to the main window).
  void Button1Click();

 private:
  TForm1& fsForm1;
};

}  // namespace tolm
