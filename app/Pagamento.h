// The payment dialog: payments of a fiscal coupon ("F") or a non-fiscal
// receipt ("N") on the page "Pagamento ", and the reversal of a payment on
// the page "Estorno". Shown without blocking the main window.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace tolm {

class TForm1;

class TfrPagamento : public QDialog {
  Q_OBJECT
 public:
  explicit TfrPagamento(TForm1& Form1);

  char TipoCupom = 'F';
  // "Estorno" asks for the reversal page at the next showing.
  std::string Estado;

  QTabWidget* PageControl1 = nullptr;
  QWidget* tsPagamento = nullptr;
  QWidget* tsEstorno = nullptr;
  QLineEdit* edCod = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QLineEdit* edValor = nullptr;
  QLineEdit* edObs = nullptr;
  QCheckBox* cbVinc = nullptr;
  QPushButton* btImprimir = nullptr;
  QListWidget* mFormas = nullptr;
  QLabel* lTotalAPAGAR = nullptr;
  QLabel* lTotalPago = nullptr;
  QLineEdit* EdtTipoCanc = nullptr;
  QLineEdit* EdtTipoNovo = nullptr;
  QCheckBox* CbVincCancelado = nullptr;
  QCheckBox* CBVincNovo = nullptr;
  QLineEdit* EdtValor = nullptr;
  QLineEdit* EdtMsgPromocional = nullptr;
  QPushButton* btnEstornar = nullptr;
  QListWidget* MFormasEst = nullptr;

  // Shows the dialog (not modal) and runs FormShow.
  void Mostra();
  void FormShow();
  void AtualizaTotais();
  void CarregaFormas();
  void btImprimirClick();
  void SpeedButton1Click();
  void btnEstornarClick();

 protected:
  bool eventFilter(QObject* Objeto, QEvent* Evento) override;

 private:
  TForm1& fsForm1;
};

}  // namespace tolm
