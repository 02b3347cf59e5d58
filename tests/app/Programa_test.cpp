// The program itself (a real display under xvfb-run, and no display at
// all), and the window staying alive while a printer is silent: the waiting
// window comes up and a second command is refused as busy.
#include <sys/wait.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppTeste.h"
#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"

namespace tolm::test {
namespace {

struct TSaida {
  int Codigo = -1;
  std::string Texto;  // standard output and error together
};

TSaida Roda(const std::string& Comando) {
  TSaida S;
  FILE* P = popen((Comando + " 2>&1").c_str(), "r");
  if (!P) return S;
  char Buf[4096];
  size_t N;
  while ((N = fread(Buf, 1, sizeof Buf, P)) > 0) S.Texto.append(Buf, N);
  int St = pclose(P);
  S.Codigo = WIFEXITED(St) ? WEXITSTATUS(St) : -1;
  return S;
}

bool TemNoPath(const char* Programa) {
  return Roda(std::string("command -v ") + Programa + " >/dev/null").Codigo == 0;
}

// The program's environment: its own data folder, and no leak report from
// the display libraries of a sanitized build.
std::string Ambiente(const TempDir& Dir) {
  return "ASAN_OPTIONS=detect_leaks=0 TOLM_APP_DIR='" + Dir.Path() + "' ";
}

TEST(AppPrograma, WithoutADisplaySaysSoInOneLineAndFails) {
  struct Caso {
    const char* Ambiente;
    const char* Mensagem;
  };
  // Display 987 is one no test machine runs; WAYLAND_DISPLAY names a socket
  // that does not exist.
  const Caso Casos[] = {
      {"", "nenhuma tela gráfica"},
      {"DISPLAY=:987 ", "a tela gráfica DISPLAY=:987 não responde"},
      {"DISPLAY=unix:987.0 ", "a tela gráfica DISPLAY=unix:987.0 não responde"},
      {"WAYLAND_DISPLAY=/nonexistent/wayland-9 ", "WAYLAND_DISPLAY=/nonexistent/wayland-9 não responde"},
  };
  for (const auto& C : Casos) {
    TempDir Dir;
    TSaida S = Roda("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Ambiente(Dir) +
                    C.Ambiente + "'" TOLM_APP_EXE "'");
    EXPECT_EQ(S.Codigo, 2) << C.Ambiente << S.Texto;
    EXPECT_NE(S.Texto.find(C.Mensagem), std::string::npos) << S.Texto;
    EXPECT_EQ(std::count(S.Texto.begin(), S.Texto.end(), '\n'), 1) << S.Texto;
  }
}

TEST(AppPrograma, ShowsTheWindowUnderAVirtualDisplay) {
  if (!TemNoPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
  TempDir Dir;
  std::string Png = Dir.File("janela.png");
  TSaida S = Roda("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " + Ambiente(Dir) +
                  "timeout 90 xvfb-run -a '" TOLM_APP_EXE "' --screenshot '" + Png + "'");
  ASSERT_EQ(S.Codigo, 0) << S.Texto;
  QImage Imagem(QString::fromStdString(Png));
  ASSERT_FALSE(Imagem.isNull());
  EXPECT_GE(Imagem.width(), 440);
  EXPECT_GE(Imagem.height(), 400);
  QSet<QRgb> Cores;
  for (int Y = 0; Y < Imagem.height(); Y += 2)
    for (int X = 0; X < Imagem.width(); X += 2) Cores.insert(Imagem.pixel(X, Y));
  // Text, frames, check marks and the background: far more than a blank.
  EXPECT_GE(Cores.size(), 8) << "colours: " << Cores.size();
}

class AppEspera : public AppTeste {
 protected:
  // The window on a simulated Bematech at the far end of a pseudo-terminal.
  TForm1& AtivaBematech(int TimeOut = 3) {
    Sim.Conecta(Peer);
    TForm1& F = Abre();
    F.cbxModelo->setCurrentIndex(ecfBematech);
    F.cbxModeloChange();
    F.cbxPorta->setCurrentText(QString::fromStdString(Peer.PortaEscrava()));
    F.seIntervaloAposComando->setValue(0);
    F.seTimeOut->setValue(TimeOut);
    F.Ativar1Click();
    return F;
  }
  TTolmPtyPeer Peer;
  TTolmSimBematech Sim;
};

TEST_F(AppEspera, SilentPrinterShowsTheWaitingWindowAndRefusesASecondCommand) {
  TForm1& F = AtivaBematech(5);
  ASSERT_TRUE(F.TolmECF1.Ativo());
  // Show the waiting text after one second of silence.
  F.TolmECF1.SetTempoInicioMsg(1);

  bool Ocupado = false, Janela = false;
  QString Painel, Texto;
  QTimer::singleShot(300, [&] {
    Painel = F.StatusBar1Painel0->text();
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* J = dynamic_cast<TTolmQtJanelaEspera*>(W); J && J->isVisible()) Janela = true;
    // The operator picks another entry while the printer is silent.
    F.Acao("Relatórios|Leitura X")->trigger();
    Ocupado = DeQt(F.mResp->toPlainText()).find("Componente TolmECF ocupado") != std::string::npos;
  });
  // The waiting text appears after one second of the five: watch for it.
  QTimer Vigia;
  Vigia.setInterval(100);
  QObject::connect(&Vigia, &QTimer::timeout, [&] {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* J = dynamic_cast<TTolmQtJanelaEspera*>(W);
          J && J->isVisible() && !J->Texto().isEmpty())
        Texto = J->Texto();
  });
  Vigia.start();
  Sim.Falhas().SemResposta = 1;
  F.Acao("Variaveis|Equipamento|Num ECF")->trigger();

  EXPECT_EQ(Painel, "Processando...");
  EXPECT_TRUE(Janela);
  EXPECT_TRUE(Ocupado) << Resp();
  EXPECT_TRUE(Texto.startsWith("Aguardando a resposta da Impressora")) << DeQt(Texto);
  // The first command ends in its own error; the window is usable again.
  EXPECT_NE(Resp().find("não está respondendo"), std::string::npos) << Resp();
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Exception");
  F.Acao("Variaveis|Equipamento|Num ECF")->trigger();
  EXPECT_NE(Resp().find("N.ECF: ("), std::string::npos) << Resp();
}

// "Gerar RFD" on an active printer relinks the writer: deactivate, link,
// activate again. When the writer cannot start, the box ends unchecked and
// the buttons show the component as it is.
TEST_F(AppEspera, GerarRFDRelinksTheWriterOrEndsUnchecked) {
  TForm1& F = AtivaBematech();
  ASSERT_TRUE(F.TolmECF1.Ativo());

  // A folder that cannot be made (its parent is a file): the writer does
  // not start, the component gives up, and the box ends unchecked.
  WriteToFile(Dir.File("arquivo"), "x");
  F.edDirRFD->setText(QString::fromStdString(Dir.File("arquivo") + "/rfd"));
  F.Executa([&] { F.chRFD->setChecked(true); });
  EXPECT_FALSE(F.chRFD->isChecked());
  EXPECT_EQ(F.TolmECF1.RFD(), nullptr);
  EXPECT_EQ(F.StatusBar1Painel0->text(), "Exception");
  EXPECT_EQ(F.bAtivar->text(), F.TolmECF1.Ativo() ? "Desativar" : "Ativar");

  // A good folder: deactivate, link, activate again with the writer.
  F.edDirRFD->setText(QString::fromStdString(Dir.File("rfd")));
  F.Executa([&] { F.Ativar1Click(); });
  ASSERT_TRUE(F.TolmECF1.Ativo());
  F.Executa([&] { F.chRFD->setChecked(true); });
  EXPECT_TRUE(F.chRFD->isChecked());
  EXPECT_EQ(F.TolmECF1.RFD(), &F.TolmRFD1);
  EXPECT_TRUE(F.TolmECF1.Ativo());
  EXPECT_TRUE(F.TolmRFD1.Ativo());
  EXPECT_EQ(F.bAtivar->text(), "Desativar");
  // An empty editor never overwrites the writer's file; a read one saves
  // back and the writer starts again from it.
  std::string Arq = F.TolmRFD1.ArqINI();
  std::string Conteudo = ReadFromFile(Arq);
  F.Executa([&] { F.bRFDSalvarClick(); });
  EXPECT_NE(Resp().find("Nada a salvar"), std::string::npos);
  EXPECT_EQ(ReadFromFile(Arq), Conteudo);
  F.bRFDLerClick();
  EXPECT_FALSE(F.mRFDParam->toPlainText().isEmpty());
  F.bRFDSalvarClick();
  EXPECT_TRUE(F.TolmRFD1.Ativo());
  F.chRFD->setChecked(false);
  EXPECT_EQ(F.TolmECF1.RFD(), nullptr);
  EXPECT_TRUE(F.TolmECF1.Ativo());

  // Reading the writer's settings while it is not active is refused.
  F.Executa([&] { F.bRFDLerClick(); });
  EXPECT_NE(Resp().find("TolmRFD não está ativo"), std::string::npos);
}

// "Envia Comando" on a Bematech: the typed codes become bytes on the wire.
TEST_F(AppEspera, RawCommandGoesToTheWireDecoded) {
  TForm1& F = AtivaBematech();
  ASSERT_TRUE(F.TolmECF1.Ativo());
  Peer.LimpaRecebido();
  Operador.Responde("#035#014").Responde("2");  // information register 14: two bytes
  F.EnviaComando1Click();
  EXPECT_NE(Resp().find("Envia Comando: #035#014"), std::string::npos) << Resp();
  EXPECT_NE(Peer.Recebido().find(std::string("\x1B\x23\x0E")), std::string::npos);
  EXPECT_NE(DeQt(F.mEnviado->toPlainText()).find("#27##14"), std::string::npos)
      << DeQt(F.mEnviado->toPlainText());
}

TEST_F(AppEspera, LastReductionDataInTheMemoAndThreeBoxes) {
  TForm1& F = AtivaBematech();
  ASSERT_TRUE(F.TolmECF1.Ativo());
  F.DadosUltimaReduoZ1Click();
  EXPECT_NE(Resp().find("Dados da Ultima Redução Z\n[ECF]"), std::string::npos) << Resp();
  ASSERT_EQ(Operador.Informacoes.size(), 3u);
  EXPECT_EQ(Operador.Informacoes[0].rfind("Data do Movimento\r\n", 0), 0u);
  EXPECT_EQ(Operador.Informacoes[1].rfind("COO Inicial", 0), 0u);
  EXPECT_EQ(Operador.Informacoes[2].rfind("Venda Bruta\r\n", 0), 0u);
  EXPECT_NE(Operador.Informacoes[2].find(','), std::string::npos);  // "0.00" picture
}

}  // namespace
}  // namespace tolm::test
