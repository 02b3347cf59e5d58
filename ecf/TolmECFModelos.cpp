#include "ecf/TolmECFModelos.h"

#include <algorithm>

// Driver units: include the header here and add the family to the table.
#include "ecf/drivers/TolmECFBematech.h"
#include "ecf/drivers/TolmECFNaoFiscal.h"

namespace tolm {

namespace {

// Every family with a driver, in the order of the model enumeration.
// clang-format off: one line per family
std::vector<TTolmECFModeloDriver> TabelaInicial() {
  return {
      {.Modelo = ecfNaoFiscal, .Classe = "TTolmECFNaoFiscal", .Cria = CriaDriver<TTolmECFNaoFiscal>},
      {.Modelo = ecfBematech, .Classe = "TTolmECFBematech", .Cria = CriaDriver<TTolmECFBematech>},
  };
}
// clang-format on

std::vector<TTolmECFModeloDriver>& Tabela() {
  static std::vector<TTolmECFModeloDriver> T = TabelaInicial();
  return T;
}

std::vector<TTolmECFModeloDriver>::iterator Procura(TTolmECFModelo Modelo) {
  auto& T = Tabela();
  return std::find_if(T.begin(), T.end(),
                      [Modelo](const TTolmECFModeloDriver& M) { return M.Modelo == Modelo; });
}

}  // namespace

std::vector<TTolmECFModeloDriver> ModelosECF() { return Tabela(); }

TTolmECFFabrica FabricaECF(TTolmECFModelo Modelo) {
  auto It = Procura(Modelo);
  return It == Tabela().end() ? TTolmECFFabrica{} : It->Cria;
}

TTolmECFTrocaModelo::TTolmECFTrocaModelo(TTolmECFModelo Modelo, TTolmECFFabrica Fabrica,
                                         const char* Classe)
    : fsModelo(Modelo) {
  auto It = Procura(Modelo);
  fsHavia = It != Tabela().end();
  if (fsHavia) {
    fsAnterior = *It;
    Tabela().erase(It);
  }
  if (Fabrica) {
    TTolmECFModeloDriver Novo{.Modelo = Modelo, .Classe = Classe, .Cria = std::move(Fabrica)};
    // Keep the table in enumeration order.
    auto Pos = std::find_if(Tabela().begin(), Tabela().end(),
                            [Modelo](const TTolmECFModeloDriver& M) { return M.Modelo > Modelo; });
    Tabela().insert(Pos, std::move(Novo));
  }
}

TTolmECFTrocaModelo::~TTolmECFTrocaModelo() {
  auto It = Procura(fsModelo);
  if (It != Tabela().end()) Tabela().erase(It);
  if (fsHavia) {
    auto Pos = std::find_if(Tabela().begin(), Tabela().end(),
                            [this](const TTolmECFModeloDriver& M) { return M.Modelo > fsModelo; });
    Tabela().insert(Pos, fsAnterior);
  }
}

}  // namespace tolm
