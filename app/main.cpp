// The test application: a window that drives every operation of the fiscal
// printer component by hand.
//
//   tolmecf-app                    opens the window
//   tolmecf-app --screenshot F.png shows the window, saves a picture of it
//                                  once the event loop settled, and exits
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Form1.h"
#include "app/TolmQtUI.h"
#include "utils/TolmFormatSettings.h"

namespace {

std::string Ambiente(const char* Nome) {
  const char* V = std::getenv(Nome);
  return V ? V : "";
}

// Whether something listens on a local socket (a leading '@' names one in
// the abstract namespace, as X servers also offer).
bool Escuta(const std::string& Caminho) {
  sockaddr_un End{};
  End.sun_family = AF_UNIX;
  if (Caminho.empty() || Caminho.size() >= sizeof(End.sun_path)) return false;
  std::memcpy(End.sun_path, Caminho.data(), Caminho.size());
  socklen_t Tam = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Caminho.size());
  if (Caminho[0] == '@') End.sun_path[0] = '\0';
  else ++Tam;
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Ok = ::connect(Fd, reinterpret_cast<sockaddr*>(&End), Tam) == 0;
  ::close(Fd);
  return Ok;
}

// A local X display (":N", ":N.S", "unix:N") that nothing serves would make
// Qt abort with a page of text; a remote one is left to Qt.
bool XLocalResponde(const std::string& Display) {
  std::string Resto = Display;
  if (Resto.rfind("unix:", 0) == 0) Resto = Resto.substr(4);
  if (Resto.empty() || Resto[0] != ':') return true;
  std::string Num;
  for (size_t I = 1; I < Resto.size() && std::isdigit(static_cast<unsigned char>(Resto[I])); ++I)
    Num += Resto[I];
  if (Num.empty()) return true;
  const std::string Sock = "/tmp/.X11-unix/X" + Num;
  return Escuta(Sock) || Escuta("@" + Sock);
}

bool WaylandResponde(const std::string& Nome) {
  if (Nome.empty()) return false;
  if (Nome[0] == '/') return Escuta(Nome);
  const std::string Dir = Ambiente("XDG_RUNTIME_DIR");
  return !Dir.empty() && Escuta(Dir + "/" + Nome);
}

// Empty when the window can be shown; otherwise the reason, in one line.
std::string SemTela() {
  if (!Ambiente("QT_QPA_PLATFORM").empty()) return "";
  const std::string X = Ambiente("DISPLAY"), W = Ambiente("WAYLAND_DISPLAY");
  if (X.empty() && W.empty())
    return "nenhuma tela gráfica disponível (defina DISPLAY ou WAYLAND_DISPLAY, ou use xvfb-run)";
  if (!W.empty() && WaylandResponde(W)) return "";
  if (!X.empty() && XLocalResponde(X)) return "";
  return "a tela gráfica " + (X.empty() ? "WAYLAND_DISPLAY=" + W : "DISPLAY=" + X) +
         " não responde (use xvfb-run)";
}

}  // namespace

int main(int argc, char** argv) {
  std::string Foto;
  for (int I = 1; I < argc; ++I) {
    if (std::strcmp(argv[I], "--screenshot") == 0 && I + 1 < argc) {
      Foto = argv[++I];
    } else if (std::strcmp(argv[I], "--help") == 0 || std::strcmp(argv[I], "-h") == 0) {
      std::printf("Uso: tolmecf-app [--screenshot ARQUIVO.png]\n");
      return 0;
    }
  }
  // QApplication aborts with a long message when there is no display.
  if (const std::string Motivo = SemTela(); !Motivo.empty()) {
    std::fprintf(stderr, "tolmecf-app: %s\n", Motivo.c_str());
    return 2;
  }

  QApplication App(argc, argv);
  QApplication::setApplicationName("tolmecf-app");
  QApplication::setOrganizationName("Tolm");
  // The program's title ("Teste do Componente TolmECF (VCL)") is not set as
  // Qt's display name: Qt would append it to the main window's caption.
  tolm::LoadFormatSettingsFromLocale();

  tolm::TTolmQtUI Ui;
  tolm::TForm1 Form1;
  Ui.SetJanelaPrincipal(&Form1);
  Form1.show();

  if (!Foto.empty()) {
    int Resultado = 1;
    // Let the window be laid out and painted before grabbing it.
    QTimer::singleShot(500, &Form1, [&] {
      QApplication::processEvents();
      QPixmap Imagem = Form1.grab();
      Resultado = Imagem.save(QString::fromLocal8Bit(Foto.c_str()), "PNG") ? 0 : 1;
      if (Resultado != 0)
        std::fprintf(stderr, "tolmecf-app: não foi possível gravar %s\n", Foto.c_str());
      Form1.close();
      QApplication::exit(Resultado);
    });
    App.exec();
    return Resultado;
  }
  return App.exec();
}
