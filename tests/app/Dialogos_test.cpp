// The dialogs of the application: payment pages and lists, the report
// dialog's fields per kind, the serial dialog's flow controls, the decimal
// key filter.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "AppTeste.h"
#include "app/ConfiguraSerial.h"
#include "app/Pagamento.h"
#include "app/Relatorio.h"
#include "app/Sobre.h"
#include "app/VendeItem.h"
#include "utils/TolmFormatSettings.h"

namespace tolm::test {
namespace {

class AppDialogos : public AppTeste {};

// Runs Acao on the next modal dialog of type T once it is up.
template <class T>
void NoProximoModal(std::function<void(T&)> Acao) {
  QTimer::singleShot(50, [Acao] {
    auto* D = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!D) {
      NoProximoModal<T>(Acao);
      return;
    }
    Acao(*D);
  });
}

TEST_F(AppDialogos, SerialButtonCopiesTheSettingsBackOnlyOnOK) {
  TForm1& F = Abre();
  F.TolmECF1.Device()->SetParamsString("BAUD=9600");
  NoProximoModal<TfrConfiguraSerial>([](TfrConfiguraSerial& D) {
    EXPECT_EQ(D.cmbBaudRate->currentText(), "9600");
    D.cmbBaudRate->setCurrentText("38400");
    D.cmbPortaSerial->setCurrentText("/dev/ttyUSB0");
    D.reject();
  });
  F.btSerialClick();
  EXPECT_EQ(F.TolmECF1.Device()->Baud(), 9600);
  EXPECT_NE(F.cbxPorta->currentText(), "/dev/ttyUSB0");

  NoProximoModal<TfrConfiguraSerial>([](TfrConfiguraSerial& D) {
    D.cmbBaudRate->setCurrentText("38400");
    D.cmbHandShaking->setCurrentIndex(hsRTS_CTS);
    D.cmbPortaSerial->setCurrentText("/dev/ttyUSB0");
    D.accept();
  });
  F.btSerialClick();
  EXPECT_EQ(F.TolmECF1.Device()->Baud(), 38400);
  EXPECT_EQ(F.TolmECF1.Device()->HandShake(), hsRTS_CTS);
  EXPECT_EQ(F.cbxPorta->currentText(), "/dev/ttyUSB0");
  EXPECT_EQ(F.TolmECF1.Porta(), "/dev/ttyUSB0");
}

TEST_F(AppDialogos, ManagementReportFromTheMenuPrintsTheText) {
  TForm1& F = AbreAtivo();
  F.TolmECF1.SetPausaRelatorio(0);
  NoProximoModal<TfrRelatorio>([](TfrRelatorio& R) {
    EXPECT_EQ(R.edCupom->text(), "01");
    R.mRelat->setPlainText("RELATORIO DO MENU");
    R.edVias->setText("1");
    R.Button2->click();
    R.accept();
  });
  F.ListaRelatorioGerencial1Click();
  EXPECT_NE(Impresso().find("RELATORIO DO MENU"), std::string::npos);
  EXPECT_EQ(F.TolmECF1.Estado(), estLivre);
}

TEST_F(AppDialogos, AboutBoxFromThePictureShowsTheVersion) {
  TForm1& F = Abre();
  QString Versao;
  NoProximoModal<TfrmSobre>([&](TfrmSobre& S) {
    Versao = S.lVersao->text();
    S.BitBtn1->click();
  });
  F.Image1->click();
  EXPECT_EQ(Versao, "Ver: 2.01 Tolm 0.9.0a");
}

TEST_F(AppDialogos, PaymentDialogPagesTypesAndLists) {
  TForm1& F = AbreAtivo();
  TfrPagamento& P = *F.frPagamento;

  // Non-fiscal opens the payment page with type "N"; the next fiscal one is "F".
  F.EfetuaPagamentoNaoFiscal1Click();
  EXPECT_EQ(P.PageControl1->currentWidget(), P.tsPagamento);
  EXPECT_EQ(P.TipoCupom, 'N');
  F.EfetuarPagamento1Click();
  EXPECT_EQ(P.TipoCupom, 'F');
  // Not in payment state: the warning, and the dialog opens anyway.
  ASSERT_EQ(Operador.Informacoes.size(), 1u);
  EXPECT_EQ(Operador.Informacoes[0],
            "Impressora nao está em Estado de Pagamento\nPrimeiro use SubTotaliza Cupom");

  // The reversal shows "Estorno" once; the next ordinary opening the payment page.
  F.EstornaMeiodePagamento1Click();
  EXPECT_EQ(P.PageControl1->currentWidget(), P.tsEstorno);
  EXPECT_TRUE(P.Estado.empty());
  F.EfetuarPagamento1Click();
  EXPECT_EQ(P.PageControl1->currentWidget(), P.tsPagamento);

  // Reloading keeps exactly one line per payment form in each list.
  int Formas = F.TolmECF1.FormasPagamento().Count();
  ASSERT_GT(Formas, 0);
  for (int I = 0; I < 3; ++I) P.CarregaFormas();
  EXPECT_EQ(P.mFormas->count(), Formas);
  EXPECT_EQ(P.MFormasEst->count(), Formas);

  // The lists only show: entering one hands the focus to the page's button.
  P.activateWindow();
  P.mFormas->setFocus();
  QApplication::processEvents();
  EXPECT_TRUE(P.btImprimir->hasFocus());

  // The search fills the code, or says the form was not found.
  Operador.Responde("dinheiro");
  P.SpeedButton1Click();
  EXPECT_EQ(P.edCod->text(), "01");
  // The emulator, like a Bematech, programs a form it does not know yet.
  Operador.Responde("Vale Refeicao");
  P.SpeedButton1Click();
  EXPECT_EQ(DeQt(P.edCod->text()), F.TolmECF1.AchaFPGDescricao("VALE REFEICAO")->Indice());
  EXPECT_NE(P.edCod->text(), "01");
  // Cancelled: nothing.
  P.edCod->setText("99");
  P.SpeedButton1Click();
  EXPECT_EQ(P.edCod->text(), "99");
}

TEST_F(AppDialogos, ReportDialogFieldsPerKind) {
  TForm1& F = AbreAtivo();
  TfrRelatorio& R = *F.frRelatorio;
  R.TipoRelatorio = 'G';
  R.FormShow();
  EXPECT_EQ(R.edCupom->text(), "01");
  EXPECT_EQ(R.lCupom->text(), QString::fromUtf8("&Indice Relatório Rerencial"));
  EXPECT_EQ(R.windowTitle(), QString::fromUtf8("Relatório Gerêncial"));
  EXPECT_TRUE(R.edFPG->isHidden());
  EXPECT_TRUE(R.edValor->isHidden());

  R.TipoRelatorio = 'V';
  R.FormShow();
  EXPECT_EQ(DeQt(R.edCupom->text()), F.TolmECF1.NumCupom());
  EXPECT_EQ(R.windowTitle(), "Cupom NAO Fiscal Vinculado");
  EXPECT_FALSE(R.edFPG->isHidden());
  EXPECT_TRUE(R.edCNF->isHidden());  // only Daruma and Schalter
  EXPECT_EQ(R.Linhas().size(), 14u);
  EXPECT_EQ(R.Linhas()[1], "      TESTE DE RELATORIO");

  // A management report of the sample text, two copies.
  R.TipoRelatorio = 'G';
  R.FormShow();
  R.edVias->setText("2");
  F.TolmECF1.SetPausaRelatorio(0);  // no pause to tear off the first copy
  std::string Antes = Impresso();
  R.Button2Click();
  std::string Depois = Impresso();
  size_t Pos = Depois.find("TESTE DE RELATORIO", Antes.size());
  ASSERT_NE(Pos, std::string::npos);
  EXPECT_NE(Depois.find("TESTE DE RELATORIO", Pos + 1), std::string::npos);
  EXPECT_EQ(F.TolmECF1.Estado(), estLivre);

  // "Ler TXT" loads a chosen file; a cancelled choice keeps the text.
  WriteToFile(Dir.Path() + "/relat.txt", "LINHA A\nLINHA B\n");
  Operador.Arquivo = Dir.Path() + "/relat.txt";
  R.Button1Click();
  EXPECT_EQ(R.Linhas().size(), 2u);
  Operador.Arquivo.clear();
  R.Button1Click();
  EXPECT_EQ(R.Linhas().size(), 2u);
}

TEST_F(AppDialogos, SerialDialogKeepsTheFlowControlsConsistent) {
  Aplicacao();
  TfrConfiguraSerial D(nullptr);
  D.Device.SetParamsString("BAUD=19200 DATA=7 PARITY=E STOP=2");
  D.FormShow();
  EXPECT_EQ(D.cmbBaudRate->currentText(), "19200");
  EXPECT_EQ(D.cmbDataBits->currentText(), "7");
  EXPECT_EQ(D.cmbParity->currentIndex(), pEven);
  EXPECT_EQ(D.cmbStopBits->currentIndex(), s2);

  D.cmbHandShaking->setCurrentIndex(hsRTS_CTS);
  EXPECT_TRUE(D.chHardFlow->isChecked());
  EXPECT_FALSE(D.chSoftFlow->isChecked());
  EXPECT_EQ(D.Device.HandShake(), hsRTS_CTS);
  D.chSoftFlow->setChecked(true);
  EXPECT_EQ(D.cmbHandShaking->currentIndex(), D.Device.HandShake());
  EXPECT_EQ(D.chHardFlow->isChecked(), D.Device.HardFlow());

  D.cmbBaudRate->setCurrentText("4800");
  D.cmbPortaSerial->setCurrentText("COM3");
  EXPECT_EQ(D.Device.Baud(), 4800);
  EXPECT_EQ(D.Device.Porta(), "COM3");
  // Text that is no baud rate changes nothing.
  D.cmbBaudRate->setCurrentText("rápido");
  EXPECT_EQ(D.Device.Baud(), 4800);
}

TEST_F(AppDialogos, DecimalKeysBecomeTheSystemSeparator) {
  TForm1& F = Abre();
  TfrVendeItem& V = *F.frVendeItem;
  V.edPrecoUnita->clear();
  QTest::keyClicks(V.edPrecoUnita, "2.5");
  EXPECT_EQ(V.edPrecoUnita->text(), QString("2") + QChar(FormatSettings().DecimalSeparator) + "5");
  V.edQtd->clear();
  QTest::keyClicks(V.edQtd, "1,25");
  EXPECT_EQ(V.edQtd->text(), QString("1") + QChar(FormatSettings().DecimalSeparator) + "25");
}

TEST_F(AppDialogos, AboutBoxScrollsItsLabelsAndStops) {
  Aplicacao();
  TfrmSobre S(nullptr);
  S.SetVersao(TForm1::Versao);
  EXPECT_EQ(S.lVersao->text(), "Ver: 2.01 Tolm 0.9.0a");
  int Y = S.lVersao->y();
  S.Timer1Timer();
  EXPECT_EQ(S.lVersao->y(), Y - 1);
  // Long enough for every label to go round once: they stay in the box.
  for (int I = 0; I < 600; ++I) S.Timer1Timer();
  EXPECT_GT(S.lVersao->y() + S.lVersao->height(), -1);
  S.done(QDialog::Accepted);
  EXPECT_FALSE(S.Timer1->isActive());
}

}  // namespace
}  // namespace tolm::test
