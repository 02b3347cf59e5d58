// The program itself (a real display under xvfb-run, and no display at
// all), and the window staying alive while a printer is silent: the waiting
// window comes up and a second command is refused as busy.
#include <sys/wait.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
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
  TempDir Dir;
  TSaida S = Roda("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Ambiente(Dir) +
                  "'" TOLM_APP_EXE "'");
  EXPECT_NE(S.Codigo, 0);
  EXPECT_NE(S.Texto.find("nenhuma tela gráfica"), std::string::npos) << S.Texto;
  EXPECT_EQ(std::count(S.Texto.begin(), S.Texto.end(), '\n'), 1) << S.Texto;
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
  TTolmPtyPeer Peer;
  TTolmSimBematech Sim;
};

TEST_F(AppEspera, SilentPrinterShowsTheWaitingWindowAndRefusesASecondCommand) {
  Sim.Conecta(Peer);
  TForm1& F = Abre();
  F.cbxModelo->setCurrentIndex(ecfBematech);
  F.cbxModeloChange();
  F.cbxPorta->setCurrentText(QString::fromStdString(Peer.PortaEscrava()));
  F.seIntervaloAposComando->setValue(0);
  F.seTimeOut->setValue(5);
  F.Ativar1Click();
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
  QTimer::singleShot(2500, [&] {
    for (QWidget* W : QApplication::topLevelWidgets())
      if (auto* J = dynamic_cast<TTolmQtJanelaEspera*>(W); J && J->isVisible()) Texto = J->Texto();
  });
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

}  // namespace
}  // namespace tolm::test
