// The serial port dialog: edits a copy of the port settings in a device of
// its own; the main window takes them back on OK.
#pragma once

#include <QDialog>

#include "device/TolmDevice.h"

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tolm {

class TfrConfiguraSerial : public QDialog {
  Q_OBJECT
 public:
  explicit TfrConfiguraSerial(QWidget* Dono);

  // Holds only the settings being edited; never opened.
  TTolmDevice Device{"TfrConfiguraSerial"};

  QComboBox* cmbPortaSerial = nullptr;
  QComboBox* cmbBaudRate = nullptr;
  QComboBox* cmbDataBits = nullptr;
  QComboBox* cmbParity = nullptr;
  QComboBox* cmbStopBits = nullptr;
  QComboBox* cmbHandShaking = nullptr;
  QCheckBox* chHardFlow = nullptr;
  QCheckBox* chSoftFlow = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;

  // Selects in each control the device's current value.
  void FormShow();
  // cmbHandShaking, chHardFlow and chSoftFlow from the device.
  void MostraFluxo();

 protected:
  void showEvent(QShowEvent* Evento) override;

 private:
  // Runs a change; a refused value puts the controls back and says why.
  void Muda(const std::function<void()>& Mudanca);
  bool fsMostrando = false;
};

}  // namespace tolm
