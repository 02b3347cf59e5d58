/*
 * Builds the serial settings dialog and writes control changes into its own Device at once, so OK
 * and Cancel only decide whether the caller reads that Device back. Changes pass through Muda,
 * which ignores those made while FormShow fills the controls and reports values the device
 * refuses. FormShow and MostraFluxo go the other way, from Device to the controls, and showEvent
 * runs FormShow when the dialog appears. The port box is not filled by FormShow: the caller sets
 * its text before opening the dialog.
 */
#include "app/ConfiguraSerial.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/TolmQtUI.h"
#include "utils/TolmUtil.h"

namespace tolm {

TfrConfiguraSerial::TfrConfiguraSerial(QWidget* Dono)
    : QDialog(Dono, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Porta Serial");
  setMinimumSize(180, 350);
  auto* V = new QVBoxLayout(this);
  auto* F = new QFormLayout;
  F->setRowWrapPolicy(QFormLayout::WrapAllRows);
  auto Combo = [F](const char* Rotulo, const QStringList& Itens, bool Editavel) {
    auto* C = new QComboBox;
    C->setEditable(Editavel);
    C->addItems(Itens);
    F->addRow(QString::fromUtf8(Rotulo), C);
    return C;
  };
  cmbPortaSerial =
      Combo("&Porta Serial",
            {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}, true);
  cmbBaudRate = Combo("&Baud rate (Bits por Segundo)",
                      {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                       "38400", "56000", "57600", "115200"},
                      true);
  cmbBaudRate->setCurrentText("9600");
  cmbDataBits = Combo("&Data Bits (Bits de Dados)", {"5", "6", "7", "8"}, false);
  cmbParity = Combo("&Parity (Paridade)", {"None", "Odd", "Even", "Mark", "Space"}, false);
  cmbStopBits = Combo("&Stop Bits (Bits de Parada)", {"1", "1,5", "2"}, false);
  cmbHandShaking = Combo("&Handshaking (Controle de Fluxo)",
                         {"Nenhum", "XON/XOFF", "RTS/CTS", "DTR/DSR"}, false);
  chHardFlow = new QCheckBox("HardFlow");
  chSoftFlow = new QCheckBox("SoftFlow");
  F->addRow(chHardFlow);
  F->addRow(chSoftFlow);
  V->addLayout(F);
  auto* Botoes = new QHBoxLayout;
  BitBtn1 = new QPushButton("OK");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton("Cancel");
  Botoes->addWidget(BitBtn1);
  Botoes->addWidget(BitBtn2);
  V->addLayout(Botoes);

  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmbPortaSerial, &QComboBox::currentTextChanged, this,
          [this](const QString& T) { Muda([&] { Device.SetPorta(DeQt(T)); }); });
  connect(cmbBaudRate, &QComboBox::currentTextChanged, this, [this](const QString& T) {
    int64_t Baud = 0;
    // Each edit of the text is tried, so typing 9600 offers 9, 96, 960 and 9600 in turn. Text that
    // is empty, not a number, below 1 or above 4000000 is passed over and the device keeps its
    // earlier rate.
    if (TryStrToInt64(DeQt(T), Baud) && Baud > 0 && Baud <= 4000000)
      Muda([&] { Device.SetBaud(static_cast<int>(Baud)); });
  });
  connect(cmbDataBits, &QComboBox::currentTextChanged, this,
          [this](const QString& T) { Muda([&] { Device.SetData(StrToInt(DeQt(T))); }); });
  // The row number is cast straight to the enum, here and for the stop bits and handshake boxes,
  // so the order of the items is part of the meaning and must follow the enum.
  connect(cmbParity, &QComboBox::currentIndexChanged, this,
          [this](int I) { Muda([&] { Device.SetParity(static_cast<TTolmSerialParity>(I)); }); });
  connect(cmbStopBits, &QComboBox::currentIndexChanged, this,
          [this](int I) { Muda([&] { Device.SetStop(static_cast<TTolmSerialStop>(I)); }); });
  connect(cmbHandShaking, &QComboBox::currentIndexChanged, this, [this](int I) {
    Muda([&] { Device.SetHandShake(static_cast<TTolmHandShake>(I)); });
    MostraFluxo();
  });
  connect(chHardFlow, &QCheckBox::toggled, this, [this](bool V) {
    Muda([&] { Device.SetHardFlow(V); });
    MostraFluxo();
  });
  connect(chSoftFlow, &QCheckBox::toggled, this, [this](bool V) {
    Muda([&] { Device.SetSoftFlow(V); });
    MostraFluxo();
  });
  if (Dono) move(Dono->geometry().center() - rect().center());
}

void TfrConfiguraSerial::Muda(const std::function<void()>& Mudanca) {
  if (fsMostrando) return;
  try {
    Mudanca();
  } catch (const std::exception& E) {
    QMessageBox::warning(this, windowTitle(), ParaQt(E.what()));
    FormShow();
  }
}

void TfrConfiguraSerial::showEvent(QShowEvent* Evento) {
  FormShow();
  QDialog::showEvent(Evento);
}

void TfrConfiguraSerial::MostraFluxo() {
  // Blocked signals keep these three from calling one another's handlers while they are brought in
  // line with the device.
  QSignalBlocker B1(cmbHandShaking), B2(chHardFlow), B3(chSoftFlow);
  cmbHandShaking->setCurrentIndex(Device.HandShake());
  chHardFlow->setChecked(Device.HardFlow());
  chSoftFlow->setChecked(Device.SoftFlow());
}

void TfrConfiguraSerial::FormShow() {
  fsMostrando = true;
  cmbBaudRate->setCurrentText(QString::number(Device.Baud()));
  // findText gives -1 for a value not in the list, which clears the box and sends an empty text.
  // fsMostrando keeps that text from reaching StrToInt.
  cmbDataBits->setCurrentIndex(cmbDataBits->findText(QString::number(Device.Data())));
  cmbParity->setCurrentIndex(Device.Parity());
  cmbStopBits->setCurrentIndex(Device.Stop());
  fsMostrando = false;
  MostraFluxo();
}

}  // namespace tolm
