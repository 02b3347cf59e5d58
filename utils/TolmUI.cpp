/*
 * Supplies the headless interface and the pointer that selects the one in use. UI() looks at the
 * pointer on each call, so an installed object must outlive its use or be uninstalled with
 * SetUI(nullptr) first.
 */
#include "utils/TolmUI.h"

#include <cstdio>

namespace tolm {

namespace {
TTolmUI& Headless() {
  static TTolmUI ui;
  return ui;
}
TTolmUI* gUi = nullptr;
}  // namespace

bool TTolmUI::Pergunta(const std::string& Mensagem, const std::string& Titulo) {
  std::fprintf(stderr, "%s: %s [Não]\n", Titulo.c_str(), Mensagem.c_str());
  return false;
}

void TTolmUI::Mensagem(const std::string& Mensagem, const std::string& Titulo) {
  std::fprintf(stderr, "%s: %s\n", Titulo.c_str(), Mensagem.c_str());
}

void TTolmUI::MensagemErro(const std::string& Mensagem, const std::string& Titulo) {
  std::fprintf(stderr, "%s: %s\n", Titulo.c_str(), Mensagem.c_str());
}

TTolmUI& UI() { return gUi ? *gUi : Headless(); }
void SetUI(TTolmUI* Ui) { gUi = Ui; }

}  // namespace tolm
