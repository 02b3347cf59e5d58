// The Qt side of the core's user interface: the questions answered through
// real message boxes, and the waiting window (modal loop, painted text,
// keys, close guard).
#include <QAbstractButton>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "AppTeste.h"
#include "app/TolmAppDialogos.h"

namespace tolm::test {
namespace {

// Clicks the button of the given role in the next message box that opens.
void ClicaNaCaixa(QMessageBox::StandardButton Botao) {
  // The timer fires from the event loop, so call this before the statement that opens the box:
  // that statement blocks in the box's own modal loop, and the click comes from there.
  QTimer::singleShot(50, [Botao] {
    auto* Caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!Caixa) {
      // Tries again every 50 ms with no limit, so pair each call with exactly one box; an unused
      // click would stay pending and hit a later box.
      ClicaNaCaixa(Botao);  // not up yet
      return;
    }
    // QMessageBox::button returns null for a button the box does not have, so Botao must be one
    // that the box really offers.
    Caixa->button(Botao)->click();
  });
}

// Runs Acao on the next input dialog that opens.
void NaCaixaDeTexto(std::function<void(QInputDialog&)> Acao) {
  // Acao is copied into the timer, but whatever it captured by reference must still be alive when
  // the dialog opens.
  QTimer::singleShot(20, [Acao] {
    auto* Caixa = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!Caixa) {
      NaCaixaDeTexto(Acao);  // not up yet
      return;
    }
    // Acao has to end with accept() or reject(); otherwise the blocked caller never gets its
    // answer.
    Acao(*Caixa);
  });
}

TEST(AppInterface, QuestionsGoThroughMessageBoxes) {
  Aplicacao();
  TTolmQtUI Ui;
  // Constructing a TTolmQtUI is enough to install it as the object UI() returns, so the questions
  // below go through UI() as the core would ask them.
  EXPECT_EQ(&UI(), &Ui);
  EXPECT_FALSE(Ui.TemJanelaPrincipal());
  ClicaNaCaixa(QMessageBox::Yes);
  EXPECT_TRUE(UI().Pergunta("A impressora não está respondendo.\r\n\r\nDeseja tentar novamente ?",
                            "Confirmação"));
  ClicaNaCaixa(QMessageBox::No);
  EXPECT_FALSE(UI().Pergunta("Outra vez ?", "Confirmação"));
  ClicaNaCaixa(QMessageBox::Ok);
  UI().Mensagem("Impressora: NaoFiscal", "Informação");
  ClicaNaCaixa(QMessageBox::Ok);
  UI().MensagemErro("Detectado pouco papel", "Erro");
}

TEST(AppInterface, UninstallsItselfWhenDestroyed) {
  Aplicacao();
  { TTolmQtUI Ui; }
  // The cast is made on the pointer, so a null result means that UI() now refers to some other
  // kind of object, not to the destroyed one.
  EXPECT_EQ(dynamic_cast<TTolmQtUI*>(&UI()), nullptr);
}

TEST(AppInterface, WaitingWindowRunsTheProcedureInsideItsModalLoop) {
  Aplicacao();
  TTolmQtUI Ui;
  QWidget Principal;
  Principal.resize(600, 400);
  Principal.show();
  Ui.SetJanelaPrincipal(&Principal);
  ASSERT_TRUE(Ui.TemJanelaPrincipal());

  auto Janela =
      UI().CriaJanelaEspera(0x000000, TTolmFonte{.Nome = "Sans", .Tamanho = 10, .Cor = 0xFFFFFF});
  ASSERT_NE(Janela, nullptr);
  // The interface pointer does not offer Texto() or the Qt geometry, so the checks below need the
  // concrete widget. It stays owned by Janela.
  auto* Tela = dynamic_cast<TTolmQtJanelaEspera*>(Janela.get());
  ASSERT_NE(Tela, nullptr);
  std::vector<int> Teclas;
  Janela->OnTecla = [&](int T) {
    Teclas.push_back(T);
    return true;
  };
  bool PodeFechar = false;
  // The guard reads PodeFechar by reference, so changing the flag inside the running procedure
  // changes its next answer.
  Janela->OnPodeFechar = [&] { return PodeFechar; };

  bool Rodou = false, Modal = false;
  // MostraModal returns only after the window has closed, so everything that needs the window
  // visible has to happen inside the procedure.
  Janela->MostraModal(
      [&] {
        Rodou = true;
        Modal = QApplication::activeModalWidget() == Tela || Tela->isModal();
        int L = 0, A = 0;
        Janela->MedeTexto("Aguardando a resposta da Impressora: 3 segundos", L, A);
        EXPECT_GT(L, 100);
        EXPECT_GT(A, 5);
        // The extra 20 and 10 are margins: text drawn at 10, 5 leaves 10 pixels at each side and 5
        // above and below. A text 300 wide gives a window 320 wide, with the text from 10 to 310.
        Janela->Redimensiona(L + 20, A + 10);
        Janela->CentralizaNaJanelaPrincipal();
        Janela->Desenha("Aguardando a resposta da Impressora: 3 segundos", 10, 5);
        EXPECT_EQ(Tela->Texto(), "Aguardando a resposta da Impressora: 3 segundos");
        EXPECT_EQ(Janela->Largura(), L + 20);
        EXPECT_TRUE(Janela->Visivel());
        // The window is centred on the main window.
        EXPECT_LE(std::abs(Tela->geometry().center().x() - Principal.frameGeometry().center().x()),
                  2);
        // Keys reach the driver upper-cased; ENTER as 13.
        QKeyEvent C(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
        // sendEvent delivers at once, so the key handler has run before the next line.
        QApplication::sendEvent(Tela, &C);
        QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Tela, &Enter);
        // Only the driver closes it, and only when its guard agrees.
        Tela->close();
        // A plain close() of the widget is ignored, whatever the guard would say.
        EXPECT_TRUE(Janela->Visivel());
        Janela->Fecha();
        // Fecha() asked the guard, which still answered false, so the window stays up.
        EXPECT_TRUE(Janela->Visivel());
        PodeFechar = true;
        // With the guard agreeing, this ends the modal loop and lets MostraModal return.
        Janela->Fecha();
      },
      3);
  // The checks inside the procedure would pass unnoticed if it were never called; this flag proves
  // that it ran.
  EXPECT_TRUE(Rodou);
  EXPECT_TRUE(Modal);
  EXPECT_FALSE(Janela->Visivel());
  EXPECT_EQ(Teclas, (std::vector<int>{'C', 13}));
}

// The operator's prompts of the window, on the platform's boxes.
TEST(AppInterface, PromptsOnInputDialogsAndMessageBoxes) {
  Aplicacao();
  QWidget Pai;
  TTolmAppDialogosQt D(&Pai);
  std::string Valor = "01";
  std::string Visto;
  NaCaixaDeTexto([&](QInputDialog& C) {
    Visto = DeQt(C.labelText() + "|" + C.textValue());
    C.setTextValue("Cartão");
    C.accept();
  });
  // Valor goes both ways: "01" is offered as the initial text, and the accepted text replaces it.
  EXPECT_TRUE(D.InputQuery("Abre Cupom", "Entre com o Indice:", Valor));
  QApplication::processEvents();
  EXPECT_EQ(Visto, "Entre com o Indice:|01");
  EXPECT_EQ(Valor, "Cartão");

  NaCaixaDeTexto([](QInputDialog& C) {
    C.setTextValue("outro");
    C.reject();
  });
  // The dialog held "outro" when it was rejected, yet Valor must keep the "Cartão" of the first
  // question.
  EXPECT_FALSE(D.InputQuery("Abre Cupom", "Entre com o Indice:", Valor));
  QApplication::processEvents();
  EXPECT_EQ(Valor, "Cartão");

  ClicaNaCaixa(QMessageBox::Cancel);
  // With true the box also offers Cancel, which gives a third answer distinct from No.
  EXPECT_EQ(D.Pergunta("Corte Parcial ?", true), TResposta::Cancela);
  ClicaNaCaixa(QMessageBox::No);
  EXPECT_EQ(D.Pergunta("Corte Parcial ?", true), TResposta::Nao);
  ClicaNaCaixa(QMessageBox::Yes);
  EXPECT_EQ(D.Pergunta("Confirma a operação ?", false), TResposta::Sim);
  ClicaNaCaixa(QMessageBox::Ok);
  EXPECT_TRUE(D.OkCancela("Favor inserir o cheque e pressionar OK"));
  ClicaNaCaixa(QMessageBox::Cancel);
  EXPECT_FALSE(D.OkCancela("Favor inserir o cheque e pressionar OK"));
  ClicaNaCaixa(QMessageBox::Ok);
  D.Informa("Nenhum ECF encontrado.");
}

}  // namespace
}  // namespace tolm::test
