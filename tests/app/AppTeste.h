// Shared set-up of the application tests: one QApplication for the whole
// test program (made on first use, on the offscreen platform), the core's
// questions answered Yes, and the operator's prompts answered from a script.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Form1.h"
#include "app/TolmAppDialogos.h"
#include "app/TolmQtUI.h"
#include "support/TempDir.h"
#include "utils/TolmUtil.h"

namespace tolm::test {

inline QApplication& Aplicacao() {
  static int Argc = 1;
  static char Nome[] = "test_app";
  static char* Argv[] = {Nome, nullptr};
  static QApplication* App = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(Argc, Argv);
  }();
  return *App;
}

// The Qt interface, with the core's Yes/No questions (the emulator's legal
// warning) answered Yes instead of a box nobody would click.
class TUIQtTeste : public TTolmQtUI {
 public:
  bool Pergunta(const std::string& Mensagem, const std::string&) override {
    Perguntas.push_back(Mensagem);
    return true;
  }
  void Mensagem(const std::string& M, const std::string&) override { Mensagens.push_back(M); }
  void MensagemErro(const std::string& M, const std::string&) override { Mensagens.push_back(M); }
  std::vector<std::string> Perguntas;
  std::vector<std::string> Mensagens;
};

// The operator, scripted. Each prompt takes the next answer; with the script
// empty every prompt and question is cancelled (and counted).
class TDialogosRoteiro : public TTolmAppDialogos {
 public:
  struct TPrompt {
    std::string Titulo, Pergunta, Padrao;
  };
  // Answers the next input prompt with Texto.
  TDialogosRoteiro& Responde(const std::string& Texto) {
    fsEntradas.push_back(Texto);
    return *this;
  }
  // Accepts the next input prompt's default.
  TDialogosRoteiro& Aceita() {
    fsEntradas.push_back(std::nullopt);
    return *this;
  }
  TDialogosRoteiro& Questao(TResposta R) {
    fsQuestoes.push_back(R);
    return *this;
  }
  bool Vazio() const { return fsEntradas.empty() && fsQuestoes.empty(); }

  bool InputQuery(const std::string& Titulo, const std::string& Pergunta,
                  std::string& Valor) override {
    Prompts.push_back({Titulo, Pergunta, Valor});
    if (fsEntradas.empty()) {
      ++Cancelados;
      return false;
    }
    auto R = fsEntradas.front();
    fsEntradas.pop_front();
    if (R) Valor = *R;
    return true;
  }
  TResposta Pergunta(const std::string& Mensagem, bool ComCancela) override {
    Questoes.push_back(Mensagem);
    if (fsQuestoes.empty()) {
      ++Cancelados;
      return ComCancela ? TResposta::Cancela : TResposta::Nao;
    }
    TResposta R = fsQuestoes.front();
    fsQuestoes.pop_front();
    return R;
  }
  bool OkCancela(const std::string& Mensagem) override {
    Questoes.push_back(Mensagem);
    ++Cancelados;
    return false;
  }
  void Informa(const std::string& Mensagem) override { Informacoes.push_back(Mensagem); }
  std::string AbreArquivo(const std::string&, const std::string&) override { return Arquivo; }

  std::vector<TPrompt> Prompts;
  std::vector<std::string> Questoes;
  std::vector<std::string> Informacoes;
  std::string Arquivo;
  int Cancelados = 0;

 private:
  std::deque<std::optional<std::string>> fsEntradas;
  std::deque<TResposta> fsQuestoes;
};

// A main window on a temporary data folder with the scripted operator.
class AppTeste : public ::testing::Test {
 protected:
  AppTeste() { Aplicacao(); }
  ~AppTeste() override {
    Janela.reset();
    QApplication::processEvents();
  }

  TForm1& Abre() {
    Janela.reset();
    TForm1Opcoes O;
    O.DirDados = Dir.Path();
    O.Dialogos = &Operador;
    Janela = std::make_unique<TForm1>(O);
    Ui.SetJanelaPrincipal(Janela.get());
    Janela->show();
    QApplication::processEvents();
    return *Janela;
  }
  // Opens and activates the emulated printer of the first start.
  TForm1& AbreAtivo() {
    TForm1& F = Abre();
    F.seIntervaloAposComando->setValue(0);  // the text file needs no pause
    F.Ativar1Click();
    return F;
  }
  std::string Resp() const { return DeQt(Janela->mResp->toPlainText()); }
  // The tape view as the operator sees it: on its tab.
  std::string Fita() {
    Janela->PageControl1->setCurrentWidget(Janela->tsCupom);
    QApplication::processEvents();
    return DeQt(Janela->wbBobina->toPlainText());
  }
  std::string Impresso() const {
    std::string Porta = Dir.Path() + "/ecf.txt";
    return FileExists(Porta) ? ReadFromFile(Porta) : std::string();
  }

  TempDir Dir;
  TUIQtTeste Ui;
  TDialogosRoteiro Operador;
  std::unique_ptr<TForm1> Janela;
};

}  // namespace tolm::test
