// What the core asks of a user interface, with no toolkit behind it: waits
// that keep the interface alive, questions, messages and the waiting window.
// The default is headless: no window, every question answered No, messages
// written to standard error. The Qt application installs its own.
#pragma once

#include <string>

namespace tolm {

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
};

// The interface in use; never null (the headless default when none is set).
TTolmUI& UI();
// Installs an interface (not owned); nullptr restores the headless default.
void SetUI(TTolmUI* Ui);

}  // namespace tolm
