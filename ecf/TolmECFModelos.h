// Which driver class serves each printer family.
//
// One table (TolmECFModelos.cpp) lists every family that has a driver. A
// driver unit joins by adding its header and one line there:
//
//     {.Modelo = ecfBematech, .Classe = "TTolmECFBematech", .Cria = CriaDriver<TTolmECFBematech>},
//
// A family missing from the table is refused when the component's Modelo is
// set to it. ecfNenhum is never listed: it always means the base class.
//
// Tests and tools may put another factory in place of a family's for a
// while (TTolmECFTrocaModelo), for example a test-only family speaking to a
// pseudo-terminal peer.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ecf/TolmECFTipos.h"

namespace tolm {

class TTolmECF;
class TTolmECFClass;

// Creates the driver of one family, owned by (and borrowing the device of)
// the given component.
using TTolmECFFabrica = std::function<std::unique_ptr<TTolmECFClass>(TTolmECF* Owner)>;

template <class Driver>
std::unique_ptr<TTolmECFClass> CriaDriver(TTolmECF* Owner) {
  return std::make_unique<Driver>(Owner);
}

struct TTolmECFModeloDriver {
  TTolmECFModelo Modelo;
  const char* Classe;  // the driver class's name
  TTolmECFFabrica Cria;
};

// The families with a driver, in table order (with any replacement in force).
std::vector<TTolmECFModeloDriver> ModelosECF();

// The factory of a family; an empty function when it has no driver.
TTolmECFFabrica FabricaECF(TTolmECFModelo Modelo);

// Puts Fabrica in place of the family's own driver (or gives a family
// without one a driver) for as long as the object lives. An empty Fabrica
// takes the family out. Replacements nest; destroy them in reverse order.
class TTolmECFTrocaModelo {
 public:
  TTolmECFTrocaModelo(TTolmECFModelo Modelo, TTolmECFFabrica Fabrica, const char* Classe = "");
  ~TTolmECFTrocaModelo();
  TTolmECFTrocaModelo(const TTolmECFTrocaModelo&) = delete;
  TTolmECFTrocaModelo& operator=(const TTolmECFTrocaModelo&) = delete;

 private:
  TTolmECFModelo fsModelo;
  bool fsHavia = false;
  TTolmECFModeloDriver fsAnterior{};
};

}  // namespace tolm
