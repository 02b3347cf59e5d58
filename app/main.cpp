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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Form1.h"
#include "app/TolmQtUI.h"
#include "utils/TolmFormatSettings.h"

namespace {

bool TemTela() {
  auto Definida = [](const char* Nome) {
    const char* V = std::getenv(Nome);
    return V && *V;
  };
  return Definida("DISPLAY") || Definida("WAYLAND_DISPLAY") || Definida("QT_QPA_PLATFORM");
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
  if (!TemTela()) {
    std::fprintf(stderr,
                 "tolmecf-app: nenhuma tela gráfica disponível (defina DISPLAY ou WAYLAND_DISPLAY, "
                 "ou use xvfb-run)\n");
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
