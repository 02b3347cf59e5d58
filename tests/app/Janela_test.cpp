// The main window on the emulated printer (a ".TXT" port in a temporary
// folder): first start, a coupon through the menu handlers and the sale and
// payment dialogs, the tape and answer memos, the settings file across a
// restart, refused changes, cancelled prompts and bad input.
#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <filesystem>

#include "AppTeste.h"
#include "app/Pagamento.h"
#include "app/VendeItem.h"
#include "utils/TolmCharset.h"
#include "utils/TolmIniFile.h"

// The font library keeps a cache for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace tolm::test {
namespace {

// Adds nothing to AppTeste; it only gives the suite its name. GoogleTest builds a fresh fixture
// for each test, so no test may count on a window, a queued answer or printed text left by
// another.
class AppJanela : public AppTeste {};

// A plain byte search, so case, accents and encoding must match. That is why printer output goes
// through AnsiToUtf8 before accented or customer text is looked for, while the memos are compared
// as UTF-8 directly.
bool Contem(const std::string& Texto, const std::string& Parte) {
  return Texto.find(Parte) != std::string::npos;
}

TEST_F(AppJanela, FirstStartChoosesTheEmulatorOnATextFileInTheDataFolder) {
  TForm1& F = Abre();
  EXPECT_EQ(DeQt(F.windowTitle()), "Teste de Impressora Fiscal");
  EXPECT_EQ(F.cbxModelo->currentIndex(), ecfNaoFiscal);
  EXPECT_EQ(F.cbxModelo->itemText(0), "Procurar");
  // The combo's index doubles as the model value: entry 0 is the search, and the last index is
  // ecfSwedaSTX. A model added to the enumeration needs its entry at the same position, or the
  // comparisons of currentIndex() with Modelo() stop holding.
  EXPECT_EQ(F.cbxModelo->count(), ecfSwedaSTX + 1);
  EXPECT_EQ(F.TolmECF1.Modelo(), ecfNaoFiscal);
  EXPECT_EQ(F.TolmECF1.Porta(), Dir.Path() + "/ecf.txt");
  EXPECT_FALSE(FileExists(F.ArqConfiguracao()));  // written only after an activation
  // The window's definition reaches the component.
  EXPECT_EQ(F.TolmECF1.MsgAguarde(), "Aguardando a resposta da Impressora: %d segundos");
  EXPECT_EQ(F.TolmECF1.TimeOut(), 3);
  EXPECT_EQ(F.TolmECF1.IntervaloAposComando(), 100);
  EXPECT_TRUE(F.TolmECF1.BloqueiaMouseTeclado());
  EXPECT_TRUE(F.TolmECF1.DescricaoGrande());
  EXPECT_EQ(F.TolmECF1.MemoParams().Values("HTML_Title_Size"), "4");
  EXPECT_EQ(F.TolmECF1.ArqLOG(), Dir.Path() + "/tolmlog.txt");
  // Every menu entry is there, under its caption path.
  for (const char* Caminho :
       {"Principal|Ativar", "Variaveis|Mapa Resumo|Dados Ultima Redução Z", "Relatórios|Redução Z",
        "Relatórios|Fecha Relatório / Vinculado", "Cupom Fiscal|Variáveis|Num.Ultimo Item",
        "Não Fiscal|Sangria", "Dispositivos|Cheque|Imprime Cheque", "Utilitários|Envia Comando"})
    EXPECT_NE(F.Acao(QString::fromUtf8(Caminho)), nullptr) << Caminho;
  // An unknown caption under an existing menu gives null, which is what lets other tests check a
  // path before they trigger it.
  EXPECT_EQ(F.Acao("Principal|Nada"), nullptr);
}

// The order of the steps is the printer's own: open, sell, subtotal, pay, close. The first status
// panel follows it from Livre to Venda, Pagamento and back to Livre. Answers are queued before the
// handler that asks for them, because the handler runs to its end inside the call.
TEST_F(AppJanela, CouponThroughTheMenuAndTheDialogs) {
  TForm1& F = AbreAtivo();
  EXPECT_TRUE(F.TolmECF1.Ativo());
  EXPECT_EQ(F.bAtivar->text(), "Desativar");
  EXPECT_FALSE(F.btSerial->isEnabled());
  ASSERT_EQ(Ui.Perguntas.size(), 1u);  // the emulator's legal warning
  EXPECT_TRUE(FileExists(F.ArqConfiguracao()));
  EXPECT_TRUE(FileExists(Dir.Path() + "/TolmECF001.INI"));  // the emulator's memory
  EXPECT_TRUE(Contem(Resp(), "Ativar\n"));
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Livre");
  EXPECT_EQ(F.PageControl1->currentWidget(), F.tsCmdResp);

  // One answer carries three fields separated by bars; the second one is looked for on the paper
  // further down.
  Operador.Responde("12345678909|Maria|Rua A, 1");
  F.AbrirCupom1Click();
  EXPECT_EQ(Operador.Prompts.back().Titulo, "Abre Cupom");
  EXPECT_EQ(Operador.Prompts.back().Padrao, " ");
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Venda");

  F.VenderItem1Click();
  EXPECT_TRUE(F.frVendeItem->isVisible());
  F.frVendeItem->Button1Click();
  // The button has to be usable again after a sale, since the same open dialog sells the next
  // item.
  EXPECT_TRUE(F.frVendeItem->Button1->isEnabled());
  EXPECT_TRUE(Contem(Resp(),
                     "Vende Item: Cod:111222333 DescTESTE DE PRODUTO Aliq:NN Qtd:1 Preço:1 "
                     "Desc:0 Un:UN Desc:%"));
  // Only description and price change, so the quantity stays 1. The coupon is then 1 + 2,50 =
  // 3,50, the amount that the payment dialog shows as "3,5" and the reduction data as "3,50".
  F.frVendeItem->edDescricao->setText("CAFÉ");
  F.frVendeItem->edPrecoUnita->setText("2,50");
  F.frVendeItem->Button1Click();

  // Zero means no discount or surcharge: the total to pay stays at 3,5 and the coupon moves on to
  // payment.
  Operador.Responde("0");
  F.Sub1Click();
  EXPECT_TRUE(Contem(Resp(), "Subtotaliza Cupom: 0"));
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Pagamento");

  F.EfetuarPagamento1Click();
  EXPECT_TRUE(Operador.Informacoes.empty());  // in payment state: no warning
  TfrPagamento& P = *F.frPagamento;
  EXPECT_TRUE(P.isVisible());
  EXPECT_EQ(P.TipoCupom, 'F');
  EXPECT_EQ(P.PageControl1->currentWidget(), P.tsPagamento);
  EXPECT_EQ(DeQt(P.lTotalAPAGAR->text()), "3,5");
  ASSERT_GE(P.mFormas->count(), 1);
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" test.
  // What follows the prefix is left open.
  EXPECT_EQ(DeQt(P.mFormas->item(0)->text()).rfind("01 -> DINHEIRO - ", 0), 0u);
  P.edCod->setText("01");
  // More than the 3,5 due, which leaves 1,5 of change. The paid label must show the 5 handed over,
  // not the coupon's total.
  P.edValor->setText("5");
  P.btImprimirClick();
  EXPECT_TRUE(Contem(Resp(), "Efetua Pagamento: 01 Valor: 5 Obs:  Vinc: N"));
  EXPECT_EQ(DeQt(P.lTotalPago->text()), "5");

  // Aceita() takes the text the prompt proposes, so the closing message checked below is the
  // application's default, not something typed here.
  Operador.Aceita();
  F.FecharCupom1Click();
  EXPECT_TRUE(Contem(Resp(), "Fecha Cupom: \nComponentes Tolm\nhttps://tolm.com.br"));
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Livre");

  // The printer (the text file) and the virtual tape show the coupon.
  std::string Papel = AnsiToUtf8(Impresso());
  EXPECT_TRUE(Contem(Papel, "TESTE DE PRODUTO"));
  EXPECT_TRUE(Contem(Papel, "Maria"));
  // The local variable hides the fixture's method of the same name, hence the explicit this->.
  std::string Fita = this->Fita();
  EXPECT_TRUE(Contem(Fita, "TESTE DE PRODUTO")) << Fita;
  EXPECT_TRUE(Contem(Fita, "CAFÉ")) << Fita;
  EXPECT_TRUE(Contem(Fita, "DINHEIRO")) << Fita;
  EXPECT_TRUE(Contem(Fita, "Componentes Tolm")) << Fita;
  // Every exchange ends with the separator; nothing went wrong.
  EXPECT_TRUE(Contem(Resp(), "- + - + - + - + - + - + - + - + - + - + - + -"));
  EXPECT_FALSE(Contem(Resp(), "Exception"));
  EXPECT_NE(F.StatusBar1Painel0->text(), "Exception");

  // Readings after the coupon.
  F.NUltimoCupom1Click();
  EXPECT_TRUE(Contem(Resp(), "Num Ultimo Cupom: 000001"));
  F.LeituraX1Click();
  EXPECT_TRUE(Contem(Resp(), "Leitura X"));
  F.Button2Click();
  std::string RZ = DeQt(F.mRZ->toPlainText());
  EXPECT_TRUE(Contem(RZ, "{ CONTADORES }"));
  EXPECT_TRUE(Contem(RZ, "VendaBruta        : 3,50")) << RZ;
  EXPECT_TRUE(Contem(RZ, "Descrição  : DINHEIRO")) << RZ;
  EXPECT_TRUE(Contem(RZ, "Total Troco : ")) << RZ;

  F.Desativar1Click();
  EXPECT_FALSE(F.TolmECF1.Ativo());
  EXPECT_EQ(F.bAtivar->text(), "Ativar");
  // The serial settings are open only while the printer is inactive: the button was disabled after
  // the activation and comes back here.
  EXPECT_TRUE(F.btSerial->isEnabled());
}

TEST_F(AppJanela, SpeedTestWithThreeItemsGivesNoDiscountBelowOneReal) {
  TForm1& F = AbreAtivo();
  // Answers are consumed in the order they are asked: three items, one coupon, then yes to the
  // question.
  Operador.Responde("3").Responde("1").Questao(TResposta::Sim);
  F.TestedeVelocidade1Click();
  EXPECT_TRUE(F.isEnabled());
  std::string R = Resp();
  EXPECT_TRUE(Contem(R, "Imprimindo 3 itens."));
  EXPECT_TRUE(Contem(R, "Item 3: "));
  EXPECT_TRUE(Contem(R, "Estado ECF: Venda"));
  EXPECT_TRUE(Contem(R, "Finalizado em: "));
  std::string Fita = this->Fita();
  EXPECT_TRUE(Contem(Fita, "DESCRICAO PRODUTO: 003")) << Fita;
  EXPECT_FALSE(Contem(Fita, "Desconto")) << Fita;
  // The handler closes the coupon by itself; the test never calls a closing entry.
  EXPECT_EQ(F.TolmECF1.Estado(), estLivre);
}

TEST_F(AppJanela, SearchThatFindsNothingSaysSoAndWritesNoSettings) {
  TForm1& F = Abre();
  // Entry 0 is "Procurar". The change handler turns it into ecfNenhum, and with no model set the
  // activation has to search for a printer.
  F.cbxModelo->setCurrentIndex(0);
  F.cbxModeloChange();
  EXPECT_EQ(F.TolmECF1.Modelo(), ecfNenhum);
  // The test puts no printer behind this path in the temporary folder, so the search has nothing
  // to find there.
  F.cbxPorta->setCurrentText(QString::fromStdString(Dir.File("sem-porta/ttyS99")));
  F.Ativar1Click();
  ASSERT_EQ(Operador.Informacoes.size(), 1u);
  EXPECT_EQ(Operador.Informacoes[0], "Nenhum ECF encontrado.");
  EXPECT_FALSE(F.TolmECF1.Ativo());
  EXPECT_FALSE(FileExists(F.ArqConfiguracao()));
  // Compared with the component rather than with fixed values: whatever the failed search leaves
  // in the component, the two combos must show the same.
  EXPECT_EQ(F.cbxModelo->currentIndex(), F.TolmECF1.Modelo());
  EXPECT_EQ(DeQt(F.cbxPorta->currentText()), F.TolmECF1.Porta());
  EXPECT_EQ(F.bAtivar->text(), "Ativar");
}

TEST_F(AppJanela, SettingsSurviveARestartAndReachTheComponent) {
  {
    // F is only a reference, so the closing brace ends the name and not the window. The restart is
    // played by the second Abre(), which reads the same folder.
    TForm1& F = Abre();
    F.seTimeOut->setValue(7);
    F.seIntervaloAposComando->setValue(50);
    F.chTentar->setChecked(true);
    F.chExibeMsg->setChecked(false);
    F.chGavetaSinalInvertido->setChecked(true);
    F.mMsg->setPlainText("Linha um\nLinha dois");
    F.edOperador->setText("José");
    F.edSH_RazaoSocial->setText("Tolm Sistemas");
    F.edSH_Aplicativo->setText("Caixa");
    // Activation is what writes the settings file, so it has to come after all the fields are
    // filled in.
    F.Ativar1Click();
  }
  // The file is read directly as well as through the new window. A wrong key used both for writing
  // and for reading would pass the second check but not this one.
  TIniFile Ini(Dir.Path() + "/tolmecf-app.ini");
  // An INI value is a single line, so the message's line breaks are stored as bars and turned back
  // into line breaks on loading, as the MsgAguarde check below shows.
  EXPECT_EQ(Ini.ReadString("ECF", "MensagemAguarde", ""), "Linha um|Linha dois");
  // The default of -1 is no model, so a missing key fails here instead of passing by chance.
  EXPECT_EQ(Ini.ReadInteger("ECF", "Modelo", -1), ecfNaoFiscal);
  EXPECT_EQ(Ini.ReadString("ECF", "Operador", ""), "José");
  EXPECT_EQ(Ini.ReadString("RFD", "SH_Aplicativo", ""), "Caixa");

  TForm1& F = Abre();
  // Both ends are checked: the control shows the stored value and the component received it.
  // Loading the controls alone would leave the printer on its defaults.
  EXPECT_EQ(F.seTimeOut->value(), 7);
  EXPECT_EQ(F.TolmECF1.TimeOut(), 7);
  EXPECT_EQ(F.TolmECF1.IntervaloAposComando(), 50);
  EXPECT_TRUE(F.TolmECF1.ReTentar());
  EXPECT_FALSE(F.TolmECF1.ExibeMensagem());
  EXPECT_TRUE(F.TolmECF1.GavetaSinalInvertido());
  EXPECT_EQ(F.TolmECF1.MsgAguarde(), "Linha um\nLinha dois");
  EXPECT_EQ(DeQt(F.edOperador->text()), "José");
  EXPECT_EQ(F.TolmECF1.Operador(), "José");
  EXPECT_EQ(F.TolmRFD1.SH_RazaoSocial(), "Tolm Sistemas");
  EXPECT_EQ(F.TolmRFD1.SH_NomeAplicativo(), "Caixa");
  EXPECT_EQ(F.TolmECF1.Modelo(), ecfNaoFiscal);
  EXPECT_EQ(F.TolmECF1.Porta(), Dir.Path() + "/ecf.txt");
}

TEST_F(AppJanela, ModelOrPortChangeRefusedWhileActivePutsTheComboBack) {
  TForm1& F = AbreAtivo();
  F.cbxModelo->setCurrentIndex(ecfBematech);
  // Through Executa the refusal ends in the status bar, "Exception" in the first panel and a text
  // in the second, instead of escaping from the handler into the test.
  F.Executa([&] { F.cbxModeloChange(); });
  EXPECT_EQ(F.cbxModelo->currentIndex(), ecfNaoFiscal);
  EXPECT_EQ(F.TolmECF1.Modelo(), ecfNaoFiscal);
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Exception");
  EXPECT_FALSE(F.StatusBar1Painel1->text().isEmpty());

  F.cbxPorta->setCurrentText("/dev/ttyS0");  // fires the change handler
  EXPECT_EQ(F.cbxPorta->currentText(), ParaQt(Dir.Path() + "/ecf.txt"));
  EXPECT_EQ(F.TolmECF1.Porta(), Dir.Path() + "/ecf.txt");
  // A refused change must not cost the connection: the printer stays active on the old port.
  EXPECT_TRUE(F.TolmECF1.Ativo());
}

TEST_F(AppJanela, UnreadableSettingsFileFallsBackToTheDefaults) {
  struct Caso {
    const char* Nome;
    std::function<void(const std::string&)> Estraga;
  };
  // The garbage case begins with a NUL byte, so its string is built with an explicit length; built
  // from the pointer alone it would be empty.
  const Caso Casos[] = {
      {"garbage",
       [](const std::string& A) { WriteToFile(A, std::string("\x00\xFF[[[=\n\x01", 9)); }},
      {"directory", [](const std::string& A) { std::filesystem::create_directories(A); }},
      {"bad values",
       [](const std::string& A) {
         // The keys exist but their text does not convert, so the default has to come from the
         // failed conversion and not from an absent key: TimeOut=muito must give 3, and
         // GerarRFD=talvez must leave the box unchecked.
         WriteToFile(A, "[ECF]\nModelo=abc\nTimeOut=muito\nPorta=\n[RFD]\nGerarRFD=talvez\n");
       }},
      {"model out of range", [](const std::string& A) { WriteToFile(A, "[ECF]\nModelo=999\n"); }},
  };
  for (const Caso& C : Casos) {
    SCOPED_TRACE(C.Nome);
    // remove_all copes with the file being absent, a plain file or a directory. Without it the
    // directory made by the second case would still be in the way when the third writes its file.
    std::filesystem::remove_all(Dir.Path() + "/tolmecf-app.ini");
    C.Estraga(Dir.Path() + "/tolmecf-app.ini");
    // The window reads the settings while it opens, so the file must be spoiled before this call,
    // and each case needs a window of its own.
    TForm1& F = Abre();
    EXPECT_EQ(F.seTimeOut->value(), 3);
    EXPECT_EQ(F.TolmECF1.TimeOut(), 3);
    EXPECT_GE(F.cbxModelo->currentIndex(), 0);
    // Which model is chosen as a fallback is not fixed here. An index such as 999 must end on an
    // existing entry, though, and the component must agree with it.
    EXPECT_EQ(F.cbxModelo->currentIndex(), F.TolmECF1.Modelo());
    EXPECT_FALSE(F.chRFD->isChecked());
  }
}

// Every entry that asks something first, cancelled at its first prompt (or
// question), leaves the printer and the coupon untouched.
TEST_F(AppJanela, CancelOnEveryPromptDoesNothing) {
  TForm1& F = AbreAtivo();
  // Taken after the activation, so anything printed while activating belongs to the baseline and
  // only the menu entries can make a difference.
  const std::string Antes = Impresso();
  // Each path must match the captions character for character, accents and the final blank of
  // "Acha RG por Indice " included. Changing a caption means changing it here too, or the lookup
  // gives null and the test ends at that entry.
  const char* Entradas[] = {
      "Variaveis|Aliquotas|Acha Aliquota por Indice",
      "Variaveis|Aliquotas|Acha Aliquota por Valor",
      "Variaveis|Formas de Pagamento|Achar Formas Pagamento por Indice",
      "Variaveis|Formas de Pagamento|Achar Formas Pagameto por Descrição",
      "Variaveis|Comprovantes Nao Fiscais|Acha CNF por Indice",
      "Variaveis|Comprovantes Nao Fiscais|Acha CNF por Descrição",
      "Variaveis|Relatórios Gerenciais|Acha RG por Indice ",
      "Variaveis|Relatórios Gerenciais|Acha RG por Descrição",
      "Relatórios|Redução Z",
      "Relatórios|Cupom Vinculado|Abre Cupom Vinculado",
      "Relatórios|Cupom Vinculado|Imprime Linha Cupom Vinculado",
      "Relatórios|Cupom Vinculado|Teste de Vinculado",
      "Relatórios|Relatorio Gerencial|Abre Relatorio Gerencial",
      "Relatórios|Relatorio Gerencial|Imprime Linha Relatorio",
      "Relatórios|Pular Linhas",
      "Relatórios|Corta Papel",
      "Relatórios|Leitura de Memoria Fiscal|Captura por N.ReduçaoZ",
      "Relatórios|Leitura de Memoria Fiscal|Captura por Periodo",
      "Relatórios|Leitura de Memoria Fiscal|Imprime por N.ReduçaoZ",
      "Relatórios|Leitura de Memoria Fiscal|Imprime por Periodo",
      "Relatórios|Leitura MFD Serial|Por Intervalo de COO",
      "Relatórios|Leitura MFD Serial|Por Intervalo de Periodo",
      "Relatórios|Leitura MFD Serial|Por COO",
      "Relatórios|Leitura MFD Serial|Por Data de Movimento",
      "Relatórios|Espelho MFD DLL|Por COO",
      "Relatórios|Espelho MFD DLL|Por Periodo",
      "Relatórios|Arquivo MFD DLL|Por COO",
      "Relatórios|Arquivo MFD DLL|Por Periodo",
      "Cupom Fiscal|Abre Cupom",
      "Cupom Fiscal|Cancela Item Vendido",
      "Cupom Fiscal|Cancela Item Vendido Parcial",
      "Cupom Fiscal|Cancela DescontoAcrescimo Item",
      "Cupom Fiscal|SubTotaliza Cupom",
      "Cupom Fiscal|Cancela DescontoAcrescimo SubTotal",
      "Cupom Fiscal|Fecha Cupom",
      "Cupom Fiscal|Teste de Velocidade",
      "Não Fiscal|Não Fiscal Completo",
      "Não Fiscal|Sangria",
      "Não Fiscal|Suprimento",
      "Não Fiscal|Abre Não Fiscal",
      "Não Fiscal|Registra Item Não Fiscal",
      "Não Fiscal|SubTotaliza Não Fiscal",
      "Não Fiscal|Fecha Não Fiscal",
      "Dispositivos|Cheque|Imprime Cheque",
      "Utilitários|Programa Aliquota",
      "Utilitários|Programa Forma de Pagamento",
      "Utilitários|Programa Comprovante NAO Fiscal",
      "Utilitários|Programa Relatório Gerencial",
      "Utilitários|Programa Unidade Medida",
      "Utilitários|Consulta Registrador ECF",
      "Utilitários|De/Codifica Texto",
      "Utilitários|Muda Arredondamento",
      "Utilitários|Envia Comando",
  };
  for (const char* Caminho : Entradas) {
    SCOPED_TRACE(Caminho);
    QAction* A = F.Acao(QString::fromUtf8(Caminho));
    ASSERT_NE(A, nullptr);
    // No answer is queued, so each prompt counts as cancelled. Exactly one more means that the
    // entry asked and then stopped; two would mean it went on to a second prompt, none that it
    // asked nothing.
    int Cancelados = Operador.Cancelados;
    A->trigger();
    EXPECT_EQ(Operador.Cancelados, Cancelados + 1);
    // Cancelling is an ordinary way out, not an error, so it may not be reported as an exception.
    EXPECT_NE(F.StatusBar1Painel0->text(), "Exception") << Resp();
    EXPECT_EQ(Impresso(), Antes);
    EXPECT_EQ(F.TolmECF1.Estado(), estLivre);
  }
  EXPECT_TRUE(Operador.Vazio());
}

TEST_F(AppJanela, TextWhereANumberIsAskedGivesAClearMessage) {
  TForm1& F = AbreAtivo();
  const std::string Antes = Impresso();

  // A whole number that stops the entry when it is not one.
  Operador.Responde("cem");
  F.Acao("Não Fiscal|Sangria")->trigger();
  EXPECT_TRUE(Contem(Resp(), "Valor inválido (não é um número inteiro): \"cem\""));
  EXPECT_EQ(Operador.Prompts.size(), 1u);  // stopped at once

  Operador.Responde("x");
  F.Acao("Relatórios|Leitura de Memoria Fiscal|Captura por N.ReduçaoZ")->trigger();
  EXPECT_TRUE(Contem(Resp(), "\"x\""));
  // Neither of the two entries got as far as sending something to the printer.
  EXPECT_EQ(Impresso(), Antes);

  // The subtotal and the payment raise the conversion error, naming the text.
  Operador.Aceita();
  F.Acao("Cupom Fiscal|Abre Cupom")->trigger();
  // The dialog exists from the start with its sample item filled in, so its handler can sell
  // without the dialog ever being shown.
  F.frVendeItem->Button1Click();
  Operador.Responde("dez");
  F.Acao("Cupom Fiscal|SubTotaliza Cupom")->trigger();
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Exception");
  EXPECT_TRUE(Contem(Resp(), "dez")) << Resp();
  // The text is rejected before the coupon changes: it stays in sale state, which is why the same
  // entry works with "0" right after.
  EXPECT_EQ(F.TolmECF1.Estado(), estVenda);
  Operador.Responde("0");
  F.Acao("Cupom Fiscal|SubTotaliza Cupom")->trigger();
  // The payment dialog is not modal: trigger() returns with it open and the test goes on to fill
  // its fields.
  F.Acao("Cupom Fiscal|Efetua Pagamento")->trigger();
  F.frPagamento->edCod->setText("01");
  F.frPagamento->edValor->setText("muito");
  F.Executa([&] { F.frPagamento->btImprimirClick(); });
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Exception");
  EXPECT_TRUE(Contem(Resp(), "muito"));
  // The conversion fails before anything is registered, so no part of the payment may be counted.
  EXPECT_EQ(F.TolmECF1.TotalPago(), 0);
  // The sale dialog takes 0 for what is not a number: the printer refuses.
  EXPECT_EQ(F.TolmECF1.Estado(), estPagamento);
}

// Every entry of the menu, run with every prompt cancelled (entries that ask
// nothing run for real): no entry may crash or leave the window stuck; what
// the emulator cannot do ends as a message in the answer memo.
TEST_F(AppJanela, EveryMenuEntryRunsOrFailsWithAMessage) {
  TForm1& F = AbreAtivo();
  F.TolmECF1.SetPausaRelatorio(0);
  // Modal dialogs (their own tests drive them) and the entries that end the
  // session are left out.
  const QStringList Fora = {"Cupom Vinculado Completo", "Relatorio Gerencial Completo", "Sair",
                            "Desativar"};
  // The leaves are gathered first and triggered afterwards, so an entry that alters a menu cannot
  // disturb the walk.
  std::vector<QAction*> Folhas;
  // Junta calls itself through its own variable, so it must be a std::function captured by
  // reference. Exclusion goes by objectName without the path, which means a leaf with one of those
  // names is left out in whichever menu it stands.
  std::function<void(const QList<QAction*>&)> Junta = [&](const QList<QAction*>& Acoes) {
    for (QAction* A : Acoes) {
      if (A->isSeparator()) continue;
      if (A->menu())
        Junta(A->menu()->actions());
      else if (!Fora.contains(A->objectName()))
        Folhas.push_back(A);
    }
  };
  Junta(F.menuBar()->actions());
  // Guards against a walk that finds little or nothing, with which the loop below would pass
  // without having tested the menu.
  EXPECT_GT(Folhas.size(), 120u);
  for (QAction* A : Folhas) {
    SCOPED_TRACE(DeQt(A->objectName()));
    A->trigger();
    // Work that an entry left in the event queue runs now, while the trace still names that entry.
    QApplication::processEvents();
    // These two stop the test: with the window disabled or the component still waiting, the
    // failures of later entries would say nothing about those entries.
    ASSERT_TRUE(F.isEnabled());
    ASSERT_FALSE(F.TolmECF1.AguardandoResposta());
  }
  // The buttons of the tabs that talk to the printer.
  F.Executa([&] { F.TolmECF1.CancelaCupom(); });
  // The entries run in menu order and may leave a coupon or a report open, so both are ended
  // before the report below. Executa keeps a refusal, when there is nothing to end, from stopping
  // the test.
  F.Executa([&] { F.TolmECF1.FechaRelatorio(); });
  F.Button1->click();  // "Fontes do ECF": a management report of five lines
  EXPECT_TRUE(Contem(Impresso(), "ON/OFF MODO CONDENSADO")) << Resp();
  // Only the absence of a hang is checked for these buttons, not what they produce.
  for (QPushButton* B : {F.BitBtn6, F.BitBtn7, F.Button2, F.bRFDLer, F.bRFDSalvar, F.bBobinaLimpar})
    B->click();
  EXPECT_FALSE(F.TolmECF1.AguardandoResposta());
  // Still usable: a whole coupon after all that.
  F.Executa([&] { F.TolmECF1.CancelaCupom(); });
  Operador.Aceita();
  F.AbrirCupom1Click();
  F.frVendeItem->Button1Click();
  EXPECT_EQ(F.TolmECF1.Estado(), estVenda);
}

TEST_F(AppJanela, ReductionZAsksTwiceThenForTheTime) {
  TForm1& F = AbreAtivo();
  Operador.Aceita();
  F.AbrirCupom1Click();
  F.frVendeItem->Button1Click();
  Operador.Responde("0");
  F.Sub1Click();
  // Paid directly on the component, without the dialog. The sample item costs 1, so a payment of 1
  // covers the coupon exactly and it can be closed.
  F.TolmECF1.EfetuaPagamento("01", 1);
  Operador.Aceita();
  F.FecharCupom1Click();

  // "No" at the first warning stops before anything is printed.
  std::string Antes = Impresso();
  Operador.Questao(TResposta::Nao);
  F.ReduoZ1Click();
  EXPECT_EQ(Impresso(), Antes);
  // Two confirmations, then Cancela at the question about the time: even this late nothing may be
  // printed.
  Operador.Questao(TResposta::Sim).Questao(TResposta::Sim).Questao(TResposta::Cancela);
  F.ReduoZ1Click();
  EXPECT_EQ(Impresso(), Antes);
  // One question from the refused run plus three from this one make four, so index 0 belongs to
  // the first run and the texts checked start at 1. The assertion also protects the indexing.
  ASSERT_EQ(Operador.Questoes.size(), 4u);
  EXPECT_EQ(Operador.Questoes[1],
            "A Redução Z pode Bloquear o seu ECF até a 12:00pm\n\nContinua assim mesmo ?");
  EXPECT_EQ(Operador.Questoes[2], "Você tem certeza ?");
  EXPECT_EQ(Operador.Questoes[3], "Envia hora atual ?");

  // "No" to the last question is not a refusal, unlike Cancela above: the reduction goes ahead
  // without sending the time.
  Operador.Questao(TResposta::Sim).Questao(TResposta::Sim).Questao(TResposta::Nao);
  F.ReduoZ1Click();
  EXPECT_TRUE(Contem(Resp(), "Reduçao Z"));
  EXPECT_NE(Impresso(), Antes);

  // The emulator keeps no data of the last reduction: a message, no boxes.
  F.Executa([&] { F.DadosUltimaReduoZ1Click(); });
  EXPECT_TRUE(Contem(Resp(), "DadosUltimaReducaoZ"));
  EXPECT_TRUE(Operador.Informacoes.empty());
}

TEST_F(AppJanela, NonFiscalReceiptsWithdrawalAndSupply) {
  TForm1& F = AbreAtivo();
  // The amount is typed and the other two prompts keep their proposals, which appear in the log as
  // SUPRIMENTO and DINHEIRO.
  Operador.Responde("25").Aceita().Aceita();
  F.Suprimento1Click();
  EXPECT_TRUE(Contem(Resp(), "Suprimento: 25 SUPRIMENTO DINHEIRO")) << Resp();
  Operador.Responde("10").Aceita().Aceita();
  F.Sangria1Click();
  EXPECT_TRUE(Contem(Resp(), "Sangria: 10 SANGRIA DINHEIRO")) << Resp();
  // Zero stops without a word to the printer.
  std::string Antes = Impresso();
  Operador.Responde("0");
  F.Sangria1Click();
  EXPECT_EQ(Impresso(), Antes);

  // A receipt step by step: open, item, subtotal, payment (dialog, "N"), close.
  F.CarregaComprovantesNAOFiscais1Click();
  // The index is looked up instead of written in, since the emulator assigns it. The list is
  // loaded just before, because the result is dereferenced without a check.
  std::string CNF = F.TolmECF1.AchaCNFDescricao("SUPRIMENTO")->Indice();
  Operador.Aceita();
  F.AbreNoFiscal1Click();
  EXPECT_EQ(F.TolmECF1.Estado(), estNaoFiscal);
  // First the receipt's code, then its amount. The payment below is the same 7,5, so nothing is
  // left to pay when the receipt is closed.
  Operador.Responde(CNF).Responde("7,5");
  F.RegistraItemNaoFiscal1Click();
  Operador.Responde("0");
  F.SubTotalizaNaoFiscal1Click();
  F.EfetuaPagamentoNaoFiscal1Click();
  EXPECT_EQ(F.frPagamento->TipoCupom, 'N');
  F.frPagamento->edCod->setText("01");
  F.frPagamento->edValor->setText("7,5");
  F.frPagamento->btImprimirClick();
  EXPECT_TRUE(Contem(Resp(), "Efetua Pagamento Não Fiscal: 01 Valor: 7,5 Obs:  Vinc: N")) << Resp();
  Operador.Responde("OBRIGADO|VOLTE SEMPRE");
  F.FechaNoFiscal1Click();
  EXPECT_TRUE(Contem(Resp(), "Fecha Não Fiscal: \nOBRIGADO\nVOLTE SEMPRE"));
  EXPECT_EQ(F.TolmECF1.Estado(), estLivre);
  EXPECT_TRUE(Contem(AnsiToUtf8(Impresso()), "VOLTE SEMPRE"));
}

TEST_F(AppJanela, TapeViewFollowsTheTapeWhenShown) {
  TForm1& F = AbreAtivo();
  // Run from another tab, the view is brought up to date when shown.
  Operador.Responde("5").Responde("2").Questao(TResposta::Nao);
  F.TestedeVelocidade1Click();
  // A precondition: with the tape tab already in front, the test would not exercise the update on
  // showing.
  ASSERT_NE(F.PageControl1->currentWidget(), F.tsCupom);
  // mBobina holds the tape's HTML source as plain text. Rendering it in a separate browser gives
  // text that can be compared with what the view shows, so a block missing from the view makes the
  // two differ.
  QTextBrowser Inteira;
  Inteira.setHtml(F.mBobina->toPlainText());
  EXPECT_EQ(Fita(), DeQt(Inteira.toPlainText()));
  EXPECT_TRUE(Contem(Fita(), "COO: 000002"));

  // On its tab it takes every block at once.
  F.LeituraX1Click();
  // Read from the view itself and not through Fita(), so nothing the helper does can hide a
  // missing update.
  EXPECT_TRUE(Contem(DeQt(F.wbBobina->toPlainText()), "LEITURA X"));

  // A block while the parameters are being edited ends the editing without
  // saving, and the block starts the tape again.
  F.bBobinaParamsClick();
  ASSERT_EQ(F.bBobinaParams->text(), "Salvar");
  // mBobina is both the tape's text and the parameter editor, so a block arriving during editing
  // needs the memo back. The checks below show the parameters gone, no file written and the
  // earlier coupons no longer on the tape.
  F.LeituraX1Click();
  EXPECT_EQ(F.bBobinaParams->text(), "Parametros");
  EXPECT_FALSE(FileExists(F.ArqMemoParams()));
  EXPECT_FALSE(Contem(DeQt(F.mBobina->toPlainText()), "[Formato]"));
  EXPECT_TRUE(Contem(DeQt(F.mBobina->toPlainText()), "LEITURA X"));
  EXPECT_TRUE(Contem(Fita(), "LEITURA X"));
  EXPECT_FALSE(Contem(Fita(), "COO: 000002"));
}

TEST_F(AppJanela, BarCodeTabSamplesAndFreeText) {
  TForm1& F = Abre();
  // The EAN and UPC samples are one digit short of the full code, 7 for EAN-8, 11 for UPC-A and 12
  // for EAN-13, which leaves out the check digit.
  const std::pair<TTolmECFTipoCodBarra, const char*> Amostras[] = {
      {barEAN8, "0000000"},     {barCODE128, "abcABC123"}, {barCODE39, "ABC123"},
      {barUPCA, "00000000000"}, {barMSI, "123456"},        {barEAN13, "789000000001"}};
  for (auto [Tipo, Amostra] : Amostras) {
    // The button's id in the group is the code type's enum value, so a new type needs its button
    // registered under that value.
    F.RdgTipoBarra->button(Tipo)->click();
    EXPECT_EQ(DeQt(F.EdtCodBarras->text()), Amostra);
  }
  EXPECT_FALSE(F.MenTextoBarras->isEnabled());
  // Each click toggles the box, so the pair checks that the text field is released and then locked
  // again.
  F.ChImpTextoVertical->click();
  EXPECT_TRUE(F.MenTextoBarras->isEnabled());
  F.ChImpTextoVertical->click();
  EXPECT_FALSE(F.MenTextoBarras->isEnabled());
}

TEST_F(AppJanela, RawCommandTextDecodesCharacterCodes) {
  // A "#" takes up to three characters as a decimal code: #027#064X gives 27 (0x1B), 64 ("@") and
  // X. Codes that are no number or exceed a byte become one NUL. That expectation is built by
  // count, since a literal "\0" would make an empty string.
  const std::pair<const char*, std::string> Casos[] = {
      {"#006", "\x06"},
      {"AB#065", "ABA"},
      {"#027#064X", "\x1B@X"},
      {"#abc", std::string(1, '\0')},
      {"#999", std::string(1, '\0')},
      {"fim#1", std::string("fim\x01")},
      {"sem codigos", "sem codigos"},
  };
  for (auto& [Texto, Bytes] : Casos) EXPECT_EQ(TForm1::DecodificaComando(Texto), Bytes) << Texto;
  // The opposite direction writes the code without padding: 0x06 becomes #6 and 0xE9 becomes #233,
  // while printable letters stay as they are.
  EXPECT_EQ(TForm1::TextoImprimivel(std::string("A\x06\xE9z", 4)), "A#6#233z");
}

TEST_F(AppJanela, TapeParametersAreEditedSavedAndLoadedAtTheNextStart) {
  TForm1& F = Abre();
  F.bBobinaParamsClick();
  EXPECT_EQ(F.bBobinaParams->text(), "Salvar");
  std::string Texto = DeQt(F.mBobina->toPlainText());
  EXPECT_TRUE(Contem(Texto, "[Formato]"));
  F.mBobina->setPlainText(ParaQt(StringReplace(Texto, "HTML=1", "HTML=0")));
  // The same handler both opens and saves, and the button's caption tells which comes next. Saving
  // also empties the memo, so the parameters do not end up in the tape.
  F.bBobinaParamsClick();
  EXPECT_EQ(F.bBobinaParams->text(), "Parametros");
  EXPECT_TRUE(FileExists(F.ArqMemoParams()));
  EXPECT_TRUE(F.mBobina->toPlainText().isEmpty());

  // The second window plays the next start: the edited value must reach both the component and the
  // check box from the saved file alone.
  TForm1& G = Abre();
  EXPECT_EQ(G.TolmECF1.MemoParams().Values("HTML"), "0");
  EXPECT_FALSE(G.cbMemoHTML->isChecked());
  // Plain text on the tape memo.
  G.Ativar1Click();
  Operador.Aceita();
  G.AbrirCupom1Click();
  EXPECT_TRUE(Contem(DeQt(G.mBobina->toPlainText()), "COO: 000001"))
      << DeQt(G.mBobina->toPlainText());
  // With HTML on, the memo would hold the tape's markup; no tag here shows that the loaded setting
  // governs the output and not just the check box.
  EXPECT_FALSE(Contem(DeQt(G.mBobina->toPlainText()), "<center>"));
}

}  // namespace
}  // namespace tolm::test
