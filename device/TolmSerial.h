// The serial port facility: a thin layer over POSIX termios.
//
// Names: "COM1" opens /dev/ttyS0 (COMn -> /dev/ttyS(n-1)), "\\.\COM12" is the
// same as "COM12"; any other name is opened as given (/dev/ttyUSB0,
// /dev/ttyACM0, /dev/pts/3, ...).
//
// Line settings: the standard rates use the classic termios table; any other
// rate from 50 to 4000000 goes through the kernel's arbitrary-rate interface
// (termios2 with BOTHER). Mark and space parity use CMSPAR. Linux has no 1.5
// stop bits: code 1 becomes 2 stop bits and AvisoConfig() says so.
//
// Every wait blocks in poll(): a receive returns as soon as the bytes it
// needs are there, and nothing sleeps while bytes are waiting. A peer that
// hangs up (USB unplugged, pseudo-terminal master closed) makes the next
// read or write fail at once with ErrHangup.
//
// With RaiseExcept on (the default) every failed operation raises
// ETolmSerialErro; with it off the operation returns quietly (empty text,
// 0, false) and LastError() tells what failed.
//
// Pseudo-terminals and other lines without modem control: CTS and DSR read
// as on, and setting RTS or DTR does nothing, so on-line tests pass.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "utils/TolmTypes.h"

namespace tolm {

// Reasons passed to the status hook. Value: the port name for HR_Connect and
// HR_SerialClose, the byte count for HR_ReadCount and HR_WriteCount, the
// time limit in ms for HR_CanRead, HR_CanWrite and HR_Wait.
enum THookSerialReason {
  HR_SerialClose,
  HR_Connect,
  HR_CanRead,
  HR_CanWrite,
  HR_ReadCount,
  HR_WriteCount,
  HR_Wait
};

class TTolmSerial;
using THookSerialStatus =
    std::function<void(TTolmSerial* Sender, THookSerialReason Reason, const std::string& Value)>;

// A failed serial operation. Codigo is one of the Err* constants below or,
// for a failed system call, its errno value.
class ETolmSerialErro : public Exception {
 public:
  ETolmSerialErro(int Codigo, const std::string& Mensagem)
      : Exception(Mensagem), fsCodigo(Codigo) {}
  int Codigo() const { return fsCodigo; }

 private:
  int fsCodigo;
};

class TTolmSerial {
 public:
  // Error codes beyond errno's range.
  static constexpr int ErrTimeout = 9997;    // nothing (or not enough) arrived in time
  static constexpr int ErrNotOpen = 9998;    // the port is not open
  static constexpr int ErrHangup = 9999;     // the other side hung up
  static constexpr int ErrBadName = 9996;    // a COM name without a valid number
  static constexpr int ErrBadConfig = 9995;  // a parameter the line cannot take

  TTolmSerial();
  ~TTolmSerial();
  TTolmSerial(const TTolmSerial&) = delete;
  TTolmSerial& operator=(const TTolmSerial&) = delete;

  // The system path a port name opens ("COM3" -> "/dev/ttyS2"); raises
  // ETolmSerialErro (ErrBadName) for COM names without a valid number.
  static std::string NomeSistema(const std::string& Porta);

  // ---- Opening and closing ----
  // Opens the port for reading and writing, takes an exclusive advisory
  // lock on it, and puts the line in raw mode (no echo, no translation).
  void Connect(const std::string& Porta);
  // Closing a closed port is harmless.
  void CloseSocket();
  bool InstanceActive() const { return fsFd >= 0; }
  // The name given to Connect.
  const std::string& Device() const { return fsDevice; }
  int Handle() const { return fsFd; }

  // ---- Line settings ----
  // Parity: 'N', 'O', 'E', 'M', 'S'; Stop: 0 = 1 bit, 1 = 1.5 bits (2 on
  // Linux), 2 = 2 bits.
  void Config(int Baud, int Bits, char Parity, int Stop, bool SoftFlow, bool HardFlow);
  // Empty, or what Config had to change (the 1.5 stop bits).
  const std::string& AvisoConfig() const { return fsAvisoConfig; }
  // The rate the line is set to, as the kernel reports it (0 when unknown).
  int BaudAtual();

  // ---- Modem lines ----
  void SetRTS(bool Valor);
  void SetDTR(bool Valor);
  bool CTS();
  bool DSR();
  // False when the line has no modem control (a pseudo-terminal).
  bool TemLinhasModem();

  // ---- Buffers ----
  // Discards what was received and not yet read, and output not yet sent.
  // On a pseudo-terminal only the input side is discarded: what was written
  // there is already in the peer's hands (and may be an acknowledgement the
  // peer has not yet read).
  void Purge();
  // Count of bytes received and not yet read, without waiting.
  int WaitingDataEx();
  // Waits up to Ms for bytes to read; true when some are there. Raises on a
  // hang-up (with exceptions on).
  bool CanRead(int Ms);

  // ---- Sending ----
  // Write time limit in ms: a write not finished in this time discards the
  // rest of the output and fails (ErrTimeout). 0 = no limit.
  int DeadlockTimeout() const { return fsDeadlockTimeout; }
  void SetDeadlockTimeout(int Ms) { fsDeadlockTimeout = Ms; }
  void SendString(const AnsiString& Dados);
  void SendByte(uint8_t Byte);
  // Send-bandwidth limit in bytes per second (0 = none): sending is paced so
  // that the average rate stays at or below it.
  int MaxSendBandwidth() const { return fsMaxSendBandwidth; }
  void SetMaxSendBandwidth(int BytesPorSegundo) { fsMaxSendBandwidth = BytesPorSegundo; }
  // Kept for the device's property; no operation here uses it.
  int MaxLineLength() const { return fsMaxLineLength; }
  void SetMaxLineLength(int V) { fsMaxLineLength = V; }

  // ---- Receiving ----
  // Everything already received; if nothing, waits up to Ms for the first
  // bytes and returns them. Raises (ErrTimeout) when none came.
  AnsiString RecvPacket(int Ms);
  // One byte; raises (ErrTimeout) when none came within Ms.
  uint8_t RecvByte(int Ms);
  // Exactly Count bytes within Ms; raises (ErrTimeout) when they did not all
  // come. The bytes that did come stay for the next receive.
  AnsiString RecvBufferStr(int Count, int Ms);

  // ---- Errors and status ----
  bool RaiseExcept() const { return fsRaiseExcept; }
  void SetRaiseExcept(bool V) { fsRaiseExcept = V; }
  // 0 after a successful operation.
  int LastError() const { return fsLastError; }
  const std::string& LastErrorDesc() const { return fsLastErrorDesc; }
  const THookSerialStatus& OnStatus() const { return fsOnStatus; }
  void SetOnStatus(THookSerialStatus Fn) { fsOnStatus = std::move(Fn); }

 private:
  void Ok() {
    fsLastError = 0;
    fsLastErrorDesc.clear();
  }
  // Records the error and raises it when exceptions are on.
  void Falha(int Codigo, const std::string& Mensagem);
  void FalhaSistema(const std::string& Operacao);
  void Status(THookSerialReason Reason, const std::string& Value);
  bool Aberta(const std::string& Operacao);
  // Moves what the kernel holds into fsBuffer; false on hang-up (recorded).
  bool LeDisponivel();
  // poll() for input up to Ms; 1 = readable, 0 = time-out, -1 = failure
  // (recorded).
  int EsperaLeitura(int Ms);
  AnsiString TiraDoBuffer(size_t N);

  int fsFd = -1;
  bool fsPty = false;             // the line is a pseudo-terminal slave
  bool fsSemLinhasModem = false;  // TIOCMGET not supported
  std::string fsDevice;
  std::string fsAvisoConfig;
  AnsiString fsBuffer;  // received, not yet handed out
  int fsDeadlockTimeout = 30000;
  int fsMaxSendBandwidth = 0;
  int fsMaxLineLength = 0;
  bool fsRaiseExcept = true;
  int fsLastError = 0;
  std::string fsLastErrorDesc;
  THookSerialStatus fsOnStatus;
};

// Arbitrary rate through termios2/BOTHER (device/TolmSerialBaud.cpp, which
// keeps the kernel's termios2 header away from <termios.h>). False with
// errno set when the kernel refuses.
bool TolmSerialSetBaudArbitrario(int Fd, int Baud);
// The output rate the kernel reports, or 0.
int TolmSerialLeBaud(int Fd);

}  // namespace tolm
