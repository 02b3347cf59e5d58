/*
 * Builds the payment dialog in code and passes what the operator types to the printer component
 * held by the main window. A button click goes through Liga into TForm1::Executa, so a handler may
 * simply raise on bad input or a printer error, and the rest of it is skipped. After a payment or
 * a reversal the main window's memos are refreshed and both totals are read again from the
 * component, since the dialog keeps no sum of its own. Mostra ends in FormShow, which picks the
 * page and reloads totals and payment forms.
 */
#include "app/Pagamento.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Form1.h"
#include "app/TolmQtUI.h"
#include "app/VendeItem.h"
#include "utils/TolmUtil.h"

namespace tolm {

TfrPagamento::TfrPagamento(TForm1& Form1) : QDialog(&Form1), fsForm1(Form1) {
  setWindowTitle("Efetuar Pagamento");
  setModal(false);
  auto* V = new QVBoxLayout(this);
  PageControl1 = new QTabWidget;
  V->addWidget(PageControl1);

  tsPagamento = new QWidget;
  {
    auto* G = new QGridLayout(tsPagamento);
    auto* F = new QFormLayout;
    auto* LinhaCod = new QHBoxLayout;
    edCod = new QLineEdit;
    SpeedButton1 = new QToolButton;
    SpeedButton1->setText("...");
    LinhaCod->addWidget(edCod);
    LinhaCod->addWidget(SpeedButton1);
    auto* lCod = new QLabel("&Cod.");
    // QFormLayout makes no buddy for a row whose field is a layout, so the Alt shortcut of "&Cod."
    // has to be tied to the edit by hand.
    lCod->setBuddy(edCod);
    F->addRow(lCod, LinhaCod);
    edValor = new QLineEdit;
    InstalaFiltroDecimal(edValor);
    F->addRow("&Valor", edValor);
    edObs = new QLineEdit;
    F->addRow("&Obs:", edObs);
    cbVinc = new QCheckBox("Cupom &Vinculado");
    F->addRow("", cbVinc);
    btImprimir = new QPushButton("&Imprimir");
    F->addRow("", btImprimir);
    G->addLayout(F, 0, 0);
    auto* VL = new QVBoxLayout;
    VL->addWidget(new QLabel("Formas de Pagamento"));
    mFormas = new QListWidget;
    VL->addWidget(mFormas);
    G->addLayout(VL, 0, 1);
    auto* Totais = new QFormLayout;
    lTotalAPAGAR = new QLabel("0");
    lTotalPago = new QLabel("0");
    Totais->addRow("TOTAL DO CUPOM:", lTotalAPAGAR);
    Totais->addRow("TOTAL PAGO", lTotalPago);
    G->addLayout(Totais, 1, 0, 1, 2);
    G->addWidget(new QLabel("- Entre com um ou vários pagamentos até atingir o Total do Cupom"), 2,
                 0, 1, 2);
    G->addWidget(
        new QLabel("- Se o valor pago for superior ao Total do Cupom será calculado o    TROCO"), 3,
        0, 1, 2);
  }
  PageControl1->addTab(tsPagamento, "Pagamento ");

  tsEstorno = new QWidget;
  {
    auto* G = new QGridLayout(tsEstorno);
    auto* F = new QFormLayout;
    auto* Canc = new QHBoxLayout;
    EdtTipoCanc = new QLineEdit;
    CbVincCancelado = new QCheckBox("Cupom Vinculado");
    Canc->addWidget(EdtTipoCanc);
    Canc->addWidget(CbVincCancelado);
    F->addRow("Canc.", Canc);
    auto* Novo = new QHBoxLayout;
    EdtTipoNovo = new QLineEdit;
    CBVincNovo = new QCheckBox("Cupom Vinculado");
    Novo->addWidget(EdtTipoNovo);
    Novo->addWidget(CBVincNovo);
    F->addRow("Novo", Novo);
    EdtValor = new QLineEdit;
    InstalaFiltroDecimal(EdtValor);
    F->addRow("Valor", EdtValor);
    EdtMsgPromocional = new QLineEdit;
    F->addRow("Texto Adicional:", EdtMsgPromocional);
    btnEstornar = new QPushButton("Estornar");
    F->addRow("", btnEstornar);
    G->addLayout(F, 0, 0);
    auto* VL = new QVBoxLayout;
    VL->addWidget(new QLabel("Formas de Pagamento"));
    MFormasEst = new QListWidget;
    VL->addWidget(MFormasEst);
    G->addLayout(VL, 0, 1);
    G->addWidget(
        new QLabel("Somente podem ser estornados pagamentos efetivados \nno último CF ou CNF"), 1,
        0, 1, 2);
  }
  PageControl1->addTab(tsEstorno, "Estorno");

  // Ties a signal to a member handler run inside Executa. The inner lambda takes no arguments, so
  // the checked flag of clicked is dropped, and "this" as context ends the connection together
  // with the dialog.
  auto Liga = [this](auto* Objeto, auto Sinal, void (TfrPagamento::*Handler)()) {
    connect(Objeto, Sinal, this,
            [this, Handler] { fsForm1.Executa([this, Handler] { (this->*Handler)(); }); });
  };
  Liga(btImprimir, &QPushButton::clicked, &TfrPagamento::btImprimirClick);
  Liga(SpeedButton1, &QToolButton::clicked, &TfrPagamento::SpeedButton1Click);
  Liga(btnEstornar, &QPushButton::clicked, &TfrPagamento::btnEstornarClick);
  // The lists are only to look at: entering one moves the focus to the
  // page's button.
  mFormas->installEventFilter(this);
  MFormasEst->installEventFilter(this);
}

// Moves the focus on but does not swallow the event: the list still gets its FocusIn through the
// base class.
bool TfrPagamento::eventFilter(QObject* Objeto, QEvent* Evento) {
  if (Evento->type() == QEvent::FocusIn) {
    if (Objeto == mFormas) btImprimir->setFocus();
    if (Objeto == MFormasEst) btnEstornar->setFocus();
  }
  return QDialog::eventFilter(Objeto, Evento);
}

void TfrPagamento::Mostra() {
  // Centred over the main window only when hidden, so a dialog the operator has moved stays where
  // it is. With a parent of 800x600 at (100,100) the centre is (499,399); a 400x300 dialog has its
  // own centre at (199,149) and lands at (300,250).
  if (QWidget* P = parentWidget(); P && !isVisible())
    move(P->geometry().center() - rect().center());
  show();
  raise();
  FormShow();
}

void TfrPagamento::FormShow() {
  PageControl1->setCurrentWidget(Estado == "Estorno" ? tsEstorno : tsPagamento);
  // The request counts for one showing; without the clear, later calls would keep opening the
  // reversal page.
  Estado.clear();
  AtualizaTotais();
  CarregaFormas();
  // Runs on every Mostra, even with the dialog already visible, so a caller that wants 'N' must
  // assign it after Mostra returns.
  TipoCupom = 'F';
}

void TfrPagamento::AtualizaTotais() {
  lTotalAPAGAR->setText(ParaQt(FloatToStr(fsForm1.TolmECF1.Subtotal())));
  lTotalPago->setText(ParaQt(FloatToStr(fsForm1.TolmECF1.TotalPago())));
}

void TfrPagamento::CarregaFormas() {
  mFormas->clear();
  MFormasEst->clear();
  TTolmECF& E = fsForm1.TolmECF1;
  // These two models are asked for the forms again on every call; the others go through the
  // lookup, whose result is not needed here.
  if (E.Modelo() == ecfNaoFiscal || E.Modelo() == ecfBematech)
    E.CarregaFormasPagamento();
  else
    E.AchaFPGIndice("");  // loads the forms on first use
  for (const TTolmECFFormaPagamento& F : E.FormasPagamento()) {
    // Gives "01 -> Cartao - v" for a form that allows a linked coupon and "01 -> Dinheiro - " for
    // one that does not. SpeedButton1Click searches this text for the description.
    QString Linha =
        ParaQt(F.Indice() + " -> " + F.Descricao() + " - " + (F.PermiteVinculado() ? "v" : ""));
    mFormas->addItem(Linha);
    MFormasEst->addItem(Linha);
  }
}

void TfrPagamento::btImprimirClick() {
  std::string Cod = DeQt(edCod->text()), Valor = DeQt(edValor->text()), Obs = DeQt(edObs->text());
  // Not a number: the conversion error, before anything reaches the printer.
  double V = TextToFloat(Trim(Valor));
  bool Vinc = cbVinc->isChecked();
  // TipoCupom alone decides which document the payment goes to; the arguments are the same for
  // both.
  if (TipoCupom == 'N')
    fsForm1.TolmECF1.EfetuaPagamentoNaoFiscal(Cod, V, Obs, Vinc);
  else
    fsForm1.TolmECF1.EfetuaPagamento(Cod, V, Obs, Vinc);
  // Reached only when the component accepted the payment. The value is logged as typed, not as
  // converted to V.
  fsForm1.AdicionaResp(
      std::string(TipoCupom == 'N' ? "Efetua Pagamento Não Fiscal: " : "Efetua Pagamento: ") + Cod +
      " Valor: " + Valor + " Obs: " + Obs + " Vinc: " + (Vinc ? "S" : "N"));
  fsForm1.AtualizaMemos(true);
  AtualizaTotais();
}

// Finds a payment form by its description and puts its index into edCod. Cancelling the prompt
// leaves the field as it was.
void TfrPagamento::SpeedButton1Click() {
  std::string Texto;
  if (!fsForm1.Dialogos().InputQuery("Pesquisa Descrição Forma Pagamento",
                                     "Entre com a Descrição a Localizar ou Cadastrar(Bematech)",
                                     Texto))
    return;
  TTolmECFFormaPagamento* F = fsForm1.TolmECF1.AchaFPGDescricao(Texto, false, true);
  if (!F) throw Exception("Forma de Pagamento: " + Texto + " não encontrada");
  // Copied out first, because F points to an object of the component and CarregaFormas below may
  // make the component load its forms again.
  std::string Indice = F->Indice(), Descricao = F->Descricao();
  edCod->setText(ParaQt(Indice));
  if (fsForm1.TolmECF1.ModeloStr() == "Bematech") {
    bool Achou = false;
    // A partial match is enough, as the lines also hold the index and the "v" mark.
    for (int I = 0; I < mFormas->count(); ++I)
      if (mFormas->item(I)->text().contains(ParaQt(Descricao))) Achou = true;
    if (!Achou) CarregaFormas();  // the printer may just have programmed it
  }
}

void TfrPagamento::btnEstornarClick() {
  // Converted before the component is called, so a value that is not a number raises with no
  // reversal sent.
  double V = TextToFloat(Trim(DeQt(EdtValor->text())));
  fsForm1.TolmECF1.EstornaPagamento(DeQt(EdtTipoCanc->text()), DeQt(EdtTipoNovo->text()), V,
                                    DeQt(EdtMsgPromocional->text()));
  fsForm1.AtualizaMemos(true);
  AtualizaTotais();
}

}  // namespace tolm
