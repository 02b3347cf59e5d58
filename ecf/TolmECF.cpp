#include "ecf/TolmECF.h"

namespace tolm {

TTolmECF::TTolmECF() {
  fsDevice = std::make_unique<TTolmDevice>("TolmDevice");
  fsDevice->SetPorta("COM1");
  fsECF = std::make_unique<TTolmECFClass>(this);
}

TTolmECF::~TTolmECF() {
  // The driver closes the device it borrows: it goes first.
  fsECF.reset();
  fsDevice.reset();
}

void TTolmECF::InstalaDriver(std::unique_ptr<TTolmECFClass> Driver) {
  if (!Driver || Driver->Owner() != this)
    throw Exception("Essa Classe deve ser instanciada por TTolmECF");
  fsECF = std::move(Driver);
}

}  // namespace tolm
