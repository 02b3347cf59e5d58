// The port through which a fiscal printer driver talks to its printer.
//
// One port name selects the kind of port:
//   serial     "COM1".."COMn", "\\.\COM12", or a tty device path
//              (/dev/ttyS0, /dev/ttyUSB0, /dev/ttyACM0, /dev/pts/3);
//   text file  a name ending in ".TXT" (any case): output is appended;
//   other      anything else is opened as a file for writing at every send
//              (a printer device such as /dev/lp0 or "LPT1", a shared
//              printer path, a plain file that keeps only the last text).
//
// The serial parameters are kept here with their checks and applied to the
// open port at once; ParamsString gives them as compact text
// ("BAUD=19200 HANDSHAKE=RTS/CTS HARDFLOW").
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/TolmSerial.h"
#include "utils/TolmTypes.h"

namespace tolm {

enum TTolmSerialParity { pNone, pOdd, pEven, pMark, pSpace };
enum TTolmSerialStop { s1, s1eMeio, s2 };
enum TTolmHandShake { hsNenhum, hsXON_XOFF, hsRTS_CTS, hsDTR_DSR };

// Position for positioned printing: X the current line, Y the current column.
struct TTolmPoint {
  int X = 0;
  int Y = 0;
};

class TTolmDevice {
 public:
  explicit TTolmDevice(const std::string& Name = "TolmDevice");
  ~TTolmDevice();
  TTolmDevice(const TTolmDevice&) = delete;
  TTolmDevice& operator=(const TTolmDevice&) = delete;

  const std::string& Name() const { return fsName; }

  // Resets the serial parameters and PosImp; leaves the port name, TimeOut,
  // send chunking and an open port alone.
  void SetDefaultValues();

  void Ativar();
  void Desativar();
  bool Ativo() const { return fsAtivo; }
  void SetAtivo(bool Valor);

  // Writes the bytes to the port: the serial line, or the file or printer.
  void EnviaString(const AnsiString& AString);
  // Whether the printer can take data, waiting up to lTimeOut seconds (at
  // least 1) for the handshake line.
  bool EmLinha(int lTimeOut = 1);
  bool IsSerialPort() const;
  bool IsTXTFilePort() const;

  // Positioned printing on a plain printer.
  void ImprimePos(int Linha, int Coluna, const AnsiString& AString);
  void Eject();

  // ---- Properties ----
  int Baud() const { return fsBaud; }
  void SetBaud(int Valor);
  int Data() const { return fsData; }
  void SetData(int Valor);
  TTolmSerialParity Parity() const;
  void SetParity(TTolmSerialParity Valor);
  TTolmSerialStop Stop() const { return static_cast<TTolmSerialStop>(fsStop); }
  void SetStop(TTolmSerialStop Valor);
  int MaxBandwidth() const;
  void SetMaxBandwidth(int Valor);
  int SendBytesCount() const { return fsSendBytesCount; }
  void SetSendBytesCount(int Valor) { fsSendBytesCount = Valor; }
  int SendBytesInterval() const { return fsSendBytesInterval; }
  void SetSendBytesInterval(int Valor) { fsSendBytesInterval = Valor; }
  TTolmHandShake HandShake() const { return fsHandShake; }
  void SetHandShake(TTolmHandShake Valor);
  bool SoftFlow() const { return fsSoftFlow; }
  void SetSoftFlow(bool Valor);
  bool HardFlow() const { return fsHardFlow; }
  void SetHardFlow(bool Valor);
  bool ProcessMessages() const { return fProcessMessages; }
  void SetProcessMessages(bool Valor) { fProcessMessages = Valor; }
  const THookSerialStatus& OnStatus() const { return Serial.OnStatus(); }
  void SetOnStatus(THookSerialStatus Fn) { Serial.SetOnStatus(std::move(Fn)); }

  const std::string& Porta() const { return fsPorta; }
  void SetPorta(const std::string& Valor);
  int TimeOut() const { return fsTimeOut; }
  void SetTimeOut(int Valor);
  std::string ParamsString() const;
  void SetParamsString(const std::string& Valor);

  // The platform serial port; drivers use it directly.
  TTolmSerial Serial;
  TTolmPoint PosImp;

 private:
  void AplicaParametrosSerial();
  void EnviaStringSerial(const AnsiString& AString);
  void EnviaStringArquivo(const AnsiString& AString);
  // The value after Chave in Texto ("BAUD=9600 DATA=7", "BAUD 9600").
  static std::string LerParametro(const std::string& Texto, const std::string& Chave);
  // The file or device a non-serial port name opens.
  std::string NomeArquivo() const;
  void FechaSerialQuieto();

  std::string fsName;
  bool fsHardFlow = false;
  bool fsSoftFlow = false;
  char fsParity = 'N';
  int fsData = 8;
  int fsBaud = 9600;
  int fsStop = 0;
  std::string fsPorta;
  int fsTimeOut = 3;
  bool fsAtivo = false;
  TTolmHandShake fsHandShake = hsNenhum;
  int fsSendBytesCount = 0;
  int fsSendBytesInterval = 0;
  // Process pending window messages while waiting (also read by the driver
  // base's read loop through ProcessMessages()).
  bool fProcessMessages = true;
};

}  // namespace tolm
