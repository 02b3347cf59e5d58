// The fiscal printer component: the one object an application uses. It owns
// the communication device and exactly one driver.
#pragma once

#include <memory>
#include <string>

#include "device/TolmDevice.h"
#include "ecf/TolmECFClass.h"
#include "utils/TolmUI.h"

namespace tolm {

class TTolmECF {
 public:
  TTolmECF();
  ~TTolmECF();
  TTolmECF(const TTolmECF&) = delete;
  TTolmECF& operator=(const TTolmECF&) = delete;

  TTolmDevice* Device() const { return fsDevice.get(); }
  TTolmECFClass* ECF() const { return fsECF.get(); }

  // Replaces the driver by one of a family outside the model list (a test
  // driver, a simulator's own); Driver must have been created with this
  // component as its owner.
  void InstalaDriver(std::unique_ptr<TTolmECFClass> Driver);

  // Font and background colour of the waiting window; a driver takes them
  // at its creation.
  const TTolmFonte& FormMsgFonte() const { return fsFormMsgFont; }
  void SetFormMsgFonte(const TTolmFonte& Fonte) { fsFormMsgFont = Fonte; }
  TTolmCor FormMsgColor() const { return fsFormMsgColor; }
  void SetFormMsgColor(TTolmCor Cor) { fsFormMsgColor = Cor; }

 private:
  std::unique_ptr<TTolmDevice> fsDevice;
  TTolmCor fsFormMsgColor = 0xD77800;  // the usual highlight blue (0x0078D7 as RGB)
  TTolmFonte fsFormMsgFont;
  std::unique_ptr<TTolmECFClass> fsECF;
};

}  // namespace tolm
