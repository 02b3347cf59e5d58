// The report dialog: a management report ("G") or a linked voucher ("V")
// printed from a text, shown modally.
#pragma once

#include <QDialog>

#include "utils/TolmStringList.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace tolm {

class TForm1;

class TfrRelatorio : public QDialog {
  Q_OBJECT
 public:
  explicit TfrRelatorio(TForm1& Form1);

  char TipoRelatorio = 'G';

  QPlainTextEdit* mRelat = nullptr;
  QLineEdit* edVias = nullptr;
  QLabel* lCupom = nullptr;
  QLineEdit* edCupom = nullptr;
  QLabel* lFPG = nullptr;
  QLineEdit* edFPG = nullptr;
  QToolButton* sbFPG = nullptr;
  QLabel* lValor = nullptr;
  QLineEdit* edValor = nullptr;
  QLabel* lCNF = nullptr;
  QLineEdit* edCNF = nullptr;
  QToolButton* sbCNF = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

  // The lines of the report text.
  TStringList Linhas() const;
  // FormShow and then the modal loop.
  int Mostra();
  void FormShow();
  void Button1Click();
  void Button2Click();

 private:
  TForm1& fsForm1;
};

}  // namespace tolm
