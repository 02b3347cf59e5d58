// What the core asks of a user interface, with no toolkit behind it: waits
// that keep the interface alive, questions, messages and the waiting window.
// The default is headless: no window, every question answered No, messages
// written to standard error. The Qt application installs its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tolm {

// A colour as 0x00BBGGRR (red in the low byte).
using TTolmCor = uint32_t;

// The font of the waiting window.
struct TTolmFonte {
  std::string Nome = "Sans Serif";
  int Tamanho = 10;        // points
  TTolmCor Cor = 0x000000;  // text and frame colour
  bool Negrito = false;
  bool Italico = false;
};

// The waiting window a driver shows while the printer works: borderless,
// top-most, centred on the main window, starting at 0 x 0 pixels (so it is
// invisible until the first text is painted). The toolkit implements the
// drawing; the driver decides what to show and when to close.
class TTolmJanelaEspera {
 public:
  virtual ~TTolmJanelaEspera() = default;

  // Key preview: called with the key code of every key pressed while the
  // window has the focus (upper-cased letters); false swallows the key.
  std::function<bool(int Tecla)> OnTecla;
  // Close guard: the window may close only when this returns true.
  std::function<bool()> OnPodeFechar;

  // Shows the window modally and fires a one-shot timer after AtrasoMs that
  // runs Procedimento inside the modal loop; returns once the window has
  // closed (Procedimento closes it through Fecha()).
  virtual void MostraModal(std::function<void()> Procedimento, int AtrasoMs) = 0;
  // Shows the window without modality and returns at once.
  virtual void Mostra() = 0;
  // Closes the window (subject to OnPodeFechar).
  virtual void Fecha() = 0;
  virtual bool Visivel() const = 0;
  virtual int Largura() const = 0;
  virtual int Altura() const = 0;
  virtual void Redimensiona(int Largura, int Altura) = 0;
  virtual void CentralizaNaJanelaPrincipal() = 0;
  virtual void TrazParaFrente() = 0;
  // Repaints at once.
  virtual void Atualiza() = 0;
  // Size in pixels of Texto drawn in the window's font.
  virtual void MedeTexto(const std::string& Texto, int& Largura, int& Altura) = 0;
  // Fills the client area with the window's colour, draws a frame in the
  // font colour around it, and draws Texto (one line) clipped to it at (X, Y).
  virtual void Desenha(const std::string& Texto, int X, int Y) = 0;
};

class TTolmUI {
 public:
  virtual ~TTolmUI() = default;

  // Called often during every wait: handle pending window events.
  virtual void ProcessMessages() {}
  // A Yes/No question; true for Yes.
  virtual bool Pergunta(const std::string& Mensagem, const std::string& Titulo);
  // An information box.
  virtual void Mensagem(const std::string& Mensagem, const std::string& Titulo);
  // An error box.
  virtual void MensagemErro(const std::string& Mensagem, const std::string& Titulo);

  // ---- Waiting window ----
  // True when the application shows a main window (the waiting window is
  // centred on it and only used then).
  virtual bool TemJanelaPrincipal() { return false; }
  // A new waiting window with the given background colour and font, or
  // nullptr when there is no toolkit (headless: waits run without a window).
  virtual std::unique_ptr<TTolmJanelaEspera> CriaJanelaEspera(TTolmCor Cor, const TTolmFonte& Fonte) {
    return nullptr;
  }
  // Brings the application's windows to the front.
  virtual void TrazAplicacaoParaFrente() {}
};

// The interface in use; never null (the headless default when none is set).
TTolmUI& UI();
// Installs an interface (not owned); nullptr restores the headless default.
void SetUI(TTolmUI* Ui);

}  // namespace tolm
