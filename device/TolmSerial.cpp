/*
 * Drives a tty on Linux through a non-blocking descriptor, using poll for each timed wait. Connect
 * opens, locks and sets up the line, and Config then changes its parameters. Received bytes first
 * collect in fsBuffer through LeDisponivel, and the receive methods take them out with
 * TiraDoBuffer, so what one call does not use stays for the next. Errors go through Falha, which
 * records them and throws only when fsRaiseExcept is set; otherwise it returns, so the code after
 * each call to it must still leave with a failure result.
 */
#include "device/TolmSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "device/TolmSerialTermios.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

using Relogio = std::chrono::steady_clock;

int MsAte(Relogio::time_point Limite) {
  // Gives the whole milliseconds left, never below 0, because a negative timeout makes poll wait
  // without end. The upper cap keeps the value within an int.
  auto Falta =
      std::chrono::duration_cast<std::chrono::milliseconds>(Limite - Relogio::now()).count();
  return Falta < 0 ? 0 : static_cast<int>(std::min<long long>(Falta, 1 << 30));
}

// Unix98 pseudo-terminal slaves have majors 136 to 143; the old BSD ones
// (/dev/ttyp*) major 3.
bool EhPty(int Fd) {
  struct stat St {};
  if (fstat(Fd, &St) != 0 || !S_ISCHR(St.st_mode)) return false;
  unsigned Maj = major(St.st_rdev);
  return (Maj >= 136 && Maj <= 143) || Maj == 3;
}

// These errors mean that the driver lacks the request, which callers take as a missing feature and
// not as a broken line.
bool SemSuporte(int Erro) { return Erro == ENOTTY || Erro == EINVAL || Erro == EOPNOTSUPP; }

}  // namespace

TTolmSerial::TTolmSerial() = default;

TTolmSerial::~TTolmSerial() {
  // An exception leaving a destructor would end the program, so they are switched off while
  // closing. The status hook is still called if the port was open, so what it uses must still
  // exist.
  bool R = fsRaiseExcept;
  fsRaiseExcept = false;
  CloseSocket();
  fsRaiseExcept = R;
}

// Turns a port name into a device path: "\\.\COM12" becomes "COM12" and then "/dev/ttyS11". COM0
// is refused, and names that do not start with COM pass through unchanged.
std::string TTolmSerial::NomeSistema(const std::string& Porta) {
  std::string Nome = Porta;
  if (Nome.size() >= 4 && Nome.compare(0, 4, "\\\\.\\") == 0) Nome = Nome.substr(4);
  if (StartsText("COM", Nome)) {
    std::string Num = Nome.substr(3);
    int N = 0;
    // At most three digits are accepted, so stoi cannot overflow, and signs or blanks are refused.
    bool Valido = !Num.empty() && Num.size() <= 3 &&
                  std::all_of(Num.begin(), Num.end(), [](char C) { return C >= '0' && C <= '9'; });
    if (Valido) N = std::stoi(Num);
    if (!Valido || N < 1)
      throw ETolmSerialErro(
          ErrBadName,
          "Porta " + Porta + " inválida: use COM1, COM2, ... ou /dev/ttyS0, /dev/ttyUSB0, ...");
    return "/dev/ttyS" + std::to_string(N - 1);
  }
  return Nome;
}

void TTolmSerial::Falha(int Codigo, const std::string& Mensagem) {
  // The error is stored before the throw, so it can also be read after the exception is caught.
  fsLastError = Codigo;
  fsLastErrorDesc = Mensagem;
  if (fsRaiseExcept) throw ETolmSerialErro(Codigo, Mensagem);
}

void TTolmSerial::FalhaSistema(const std::string& Operacao) {
  // errno is copied first because building the message may change it. EIO on a tty means that the
  // other side is gone, so it is reported as ErrHangup and not as a system error number.
  int E = errno;
  if (E == EIO) {
    Falha(ErrHangup, "Porta " + fsDevice + ": a linha foi desligada (" + Operacao + ")");
    return;
  }
  Falha(E, "Porta " + fsDevice + ": erro em " + Operacao + ": " + std::strerror(E));
}

void TTolmSerial::Status(THookSerialReason Reason, const std::string& Value) {
  if (fsOnStatus) fsOnStatus(this, Reason, Value);
}

// Guards the public operations: on a closed port it reports ErrNotOpen and, with exceptions off,
// returns false so that the caller stops.
bool TTolmSerial::Aberta(const std::string& Operacao) {
  Ok();
  if (fsFd >= 0) return true;
  Falha(ErrNotOpen, "Porta " + fsDevice + " não está aberta (" + Operacao + ")");
  return false;
}

void TTolmSerial::Connect(const std::string& Porta) {
  CloseSocket();
  Ok();
  // Stored before the port is opened, so messages name the port even when opening fails.
  fsDevice = Porta;
  fsAvisoConfig.clear();
  std::string Caminho;
  try {
    Caminho = NomeSistema(Porta);
  } catch (const ETolmSerialErro& E) {
    // NomeSistema throws whatever the setting, so its error is passed on through Falha to respect
    // fsRaiseExcept.
    Falha(E.Codigo(), E.what());
    return;
  }
  // O_NOCTTY keeps the line from becoming the program's controlling terminal, and O_NONBLOCK keeps
  // open from waiting for a carrier signal. O_CLOEXEC stops started programs from inheriting the
  // port.
  int Fd = open(Caminho.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    int E = errno;
    Falha(E, "Erro ao abrir a porta " + Porta + (Caminho != Porta ? " (" + Caminho + ")" : "") +
                 ": " + std::strerror(E));
    return;
  }
  auto Desiste = [&](int Codigo, const std::string& Motivo) {
    // Closed before Falha, which may throw; fsFd is not set yet, so nothing else would close this
    // descriptor.
    close(Fd);
    Falha(Codigo, "Erro ao abrir a porta " + Porta + ": " + Motivo);
  };
  if (!isatty(Fd)) return Desiste(ENOTTY, "não é uma porta serial");
  // Two programs writing to one printer interleave their frames: the second
  // opener is refused while the first holds the port.
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) return Desiste(EBUSY, "porta em uso por outro programa");
  termios T{};
  if (tcgetattr(Fd, &T) != 0) return Desiste(errno, std::strerror(errno));
  // Raw mode passes bytes unchanged, without echo, line editing or CR/LF translation. CLOCAL then
  // ignores the carrier line and CREAD enables the receiver.
  cfmakeraw(&T);
  T.c_cflag |= CLOCAL | CREAD;
  T.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only on hang-up
  T.c_cc[VTIME] = 0;
  if (tcsetattr(Fd, TCSANOW, &T) != 0) return Desiste(errno, std::strerror(errno));
  // The object takes the descriptor only after the setup calls that can refuse the port, so a
  // failed Connect leaves it closed.
  fsFd = Fd;
  fsPty = EhPty(Fd);
  int Linhas = 0;
  // Asked once here: on a port without modem lines, SetRTS and SetDTR do nothing and CTS and DSR
  // answer true.
  fsSemLinhasModem = ioctl(Fd, TIOCMGET, &Linhas) != 0 && SemSuporte(errno);
  fsBuffer.clear();
  Status(HR_Connect, Porta);
}

void TTolmSerial::CloseSocket() {
  Ok();
  // Closing a closed port does nothing, so Connect and the destructor can call this freely.
  if (fsFd < 0) return;
  // The lock belongs to the open file, which a forked child may share, so it is released
  // explicitly and does not last until the child closes its copy.
  flock(fsFd, LOCK_UN);
  close(fsFd);
  fsFd = -1;
  fsBuffer.clear();
  // Sent after fsFd is reset, so the hook already sees a closed port.
  Status(HR_SerialClose, fsDevice);
}

speed_t VelocidadePadrao(int Baud) {
  // Returns the termios constant for a rate, or B0 when there is none. B0 is only a marker here:
  // set on a line, it would mean hang up.
  switch (Baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 500000:
      return B500000;
    case 576000:
      return B576000;
    case 921600:
      return B921600;
    case 1000000:
      return B1000000;
    case 1152000:
      return B1152000;
    case 1500000:
      return B1500000;
    case 2000000:
      return B2000000;
    case 2500000:
      return B2500000;
    case 3000000:
      return B3000000;
    case 3500000:
      return B3500000;
    case 4000000:
      return B4000000;
    default:
      return B0;
  }
}

termios MontaTermios(const termios& Base, int Baud, int Bits, char Parity, int Stop, bool SoftFlow,
                     bool HardFlow, bool SemParidade, std::string& Aviso) {
  // Works on a copy and touches no port. For 7 bits, parity 'E' and Stop 2, the result has CS7,
  // PARENB and CSTOPB set.
  termios T = Base;
  Aviso.clear();
  T.c_cflag &= ~(CSTOPB | CRTSCTS);
  if (!SemParidade) {
    // The data size is a bit field, not separate flags, so the old size must be cleared before the
    // new one is added.
    T.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
    switch (Bits) {
      case 5:
        T.c_cflag |= CS5;
        break;
      case 6:
        T.c_cflag |= CS6;
        break;
      case 7:
        T.c_cflag |= CS7;
        break;
      case 8:
        T.c_cflag |= CS8;
        break;
      default:
        throw ETolmSerialErro(TTolmSerial::ErrBadConfig,
                              std::to_string(Bits) + " bits de dados não suportados");
    }
    switch (Parity) {
      case 'N':
        break;
      case 'O':
        T.c_cflag |= PARENB | PARODD;
        break;
      case 'E':
        T.c_cflag |= PARENB;
        break;
      // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), else 0.
      case 'M':
        T.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
      case 'S':
        T.c_cflag |= PARENB | CMSPAR;
        break;
      default:
        throw ETolmSerialErro(TTolmSerial::ErrBadConfig,
                              std::string("paridade '") + Parity + "' inválida");
    }
  } else if (Bits < 5 || Bits > 8 || std::string("NOEMS").find(Parity) == std::string::npos) {
    // On a pseudo-terminal the values are not used but still checked, so a bad setting fails there
    // as it does on a real line.
    throw ETolmSerialErro(TTolmSerial::ErrBadConfig, "bits de dados ou paridade inválidos");
  }
  if (Stop == 1) Aviso = "1,5 stop bits não existem nesta plataforma; usando 2";
  // Stop is a code, not a count: 0 is one stop bit, while 1 and 2 both give two.
  if (Stop != 0) T.c_cflag |= CSTOPB;
  // Without IXANY only XON restarts held output, not just any received byte.
  T.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (SoftFlow) {
    T.c_iflag |= IXON | IXOFF;
    T.c_cc[VSTART] = 0x11;  // DC1 (XON)
    T.c_cc[VSTOP] = 0x13;   // DC3 (XOFF)
  }
  if (HardFlow) T.c_cflag |= CRTSCTS;
  speed_t V = VelocidadePadrao(Baud);
  // A rate without a constant gets 38400 for the moment; Config sets the real rate afterwards.
  cfsetispeed(&T, V == B0 ? B38400 : V);
  cfsetospeed(&T, V == B0 ? B38400 : V);
  return T;
}

void TTolmSerial::Config(int Baud, int Bits, char Parity, int Stop, bool SoftFlow, bool HardFlow) {
  if (!Aberta("Config")) return;
  fsAvisoConfig.clear();
  termios T{};
  // Starts from the line's current settings, so the raw mode made by Connect is kept.
  if (tcgetattr(fsFd, &T) != 0) return FalhaSistema("Config");
  try {
    // A pseudo-terminal always carries 8 bits without parity (its kernel
    // side forces them), so only the rest is set there.
    std::string Aviso;
    T = MontaTermios(T, Baud, Bits, Parity, Stop, SoftFlow, HardFlow, fsPty, Aviso);
    if (!Aviso.empty()) fsAvisoConfig = "Porta " + fsDevice + ": " + Aviso;
  } catch (const ETolmSerialErro& E) {
    return Falha(E.Codigo(), "Porta " + fsDevice + ": " + E.what());
  }
  if (tcsetattr(fsFd, TCSANOW, &T) != 0) return FalhaSistema("Config");
  // Must follow tcsetattr, which would otherwise put the temporary 38400 back. A rate such as
  // 250000 takes this path.
  if (VelocidadePadrao(Baud) == B0 && !TolmSerialSetBaudArbitrario(fsFd, Baud))
    return Falha(ErrBadConfig, "Porta " + fsDevice + ": velocidade " + std::to_string(Baud) +
                                   " não suportada: " + std::strerror(errno));
}

int TTolmSerial::BaudAtual() { return fsFd < 0 ? 0 : TolmSerialLeBaud(fsFd); }

bool TTolmSerial::TemLinhasModem() { return fsFd >= 0 && !fsSemLinhasModem; }

void TTolmSerial::SetRTS(bool Valor) {
  if (!Aberta("SetRTS") || fsSemLinhasModem) return;
  int Bit = TIOCM_RTS;
  // TIOCMBIS and TIOCMBIC set or clear only the given bit, so DTR keeps its state.
  if (ioctl(fsFd, Valor ? TIOCMBIS : TIOCMBIC, &Bit) != 0 && !SemSuporte(errno))
    FalhaSistema("SetRTS");
}

void TTolmSerial::SetDTR(bool Valor) {
  if (!Aberta("SetDTR") || fsSemLinhasModem) return;
  int Bit = TIOCM_DTR;
  if (ioctl(fsFd, Valor ? TIOCMBIS : TIOCMBIC, &Bit) != 0 && !SemSuporte(errno))
    FalhaSistema("SetDTR");
}

bool TTolmSerial::CTS() {
  if (!Aberta("CTS")) return false;
  // A port that cannot report the line counts as ready; otherwise a handshake wait on it would
  // always run out.
  if (fsSemLinhasModem) return true;
  int Linhas = 0;
  if (ioctl(fsFd, TIOCMGET, &Linhas) != 0) {
    if (SemSuporte(errno)) return true;
    FalhaSistema("CTS");
    return false;
  }
  return (Linhas & TIOCM_CTS) != 0;
}

bool TTolmSerial::DSR() {
  if (!Aberta("DSR")) return false;
  if (fsSemLinhasModem) return true;
  int Linhas = 0;
  if (ioctl(fsFd, TIOCMGET, &Linhas) != 0) {
    if (SemSuporte(errno)) return true;
    FalhaSistema("DSR");
    return false;
  }
  return (Linhas & TIOCM_DSR) != 0;
}

void TTolmSerial::Purge() {
  if (!Aberta("Purge")) return;
  // Bytes already read into fsBuffer are out of the kernel's reach, so both places must be
  // emptied.
  fsBuffer.clear();
  // On a pseudo-terminal, flushing our output would throw away the peer's
  // unread input: what we wrote has already been delivered.
  if (tcflush(fsFd, fsPty ? TCIFLUSH : TCIOFLUSH) != 0) FalhaSistema("Purge");
}

// Moves what the kernel holds into fsBuffer without waiting. True does not mean that data came,
// only that no failure was reported.
bool TTolmSerial::LeDisponivel() {
  char Buf[4096];
  bool Veio = false;
  for (;;) {
    ssize_t N = read(fsFd, Buf, sizeof Buf);
    if (N > 0) {
      fsBuffer.append(Buf, static_cast<size_t>(N));
      Veio = true;
      // A read that does not fill Buf has emptied the queue, which saves one more call.
      if (static_cast<size_t>(N) < sizeof Buf) return true;
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && errno == EAGAIN) return true;
    // End of file or EIO: the other side is gone. Bytes that came before the
    // hang-up are handed out first; the next receive reports it.
    if (Veio || !fsBuffer.empty()) return true;
    // A read of 0 sets no errno, so EIO is put in for FalhaSistema to report a hang-up.
    if (N == 0) errno = EIO;
    FalhaSistema("leitura");
    return false;
  }
}

// Returns 1 when data is ready, 0 when the time is up and -1 after a reported failure. Running out
// of time is not an error here; the caller decides that.
int TTolmSerial::EsperaLeitura(int Ms) {
  Status(HR_CanRead, std::to_string(Ms));
  // A fixed end time, so waits repeated after a signal do not add up to more than Ms.
  auto Limite = Relogio::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    pollfd P{fsFd, POLLIN, 0};
    int R = poll(&P, 1, MsAte(Limite));
    if (R < 0 && errno == EINTR) continue;
    if (R < 0) {
      FalhaSistema("poll");
      return -1;
    }
    if (R == 0) return 0;
    // Checked before the hang-up flags, so the last bytes of a closing line are still read.
    if (P.revents & POLLIN) return 1;
    // POLLHUP/POLLERR without data: reading would return at once forever.
    Falha(ErrHangup, "Porta " + fsDevice + ": a linha foi desligada");
    return -1;
  }
}

AnsiString TTolmSerial::TiraDoBuffer(size_t N) {
  N = std::min(N, fsBuffer.size());
  AnsiString R = fsBuffer.substr(0, N);
  fsBuffer.erase(0, N);
  Status(HR_ReadCount, std::to_string(N));
  return R;
}

int TTolmSerial::WaitingDataEx() {
  if (!Aberta("WaitingDataEx")) return 0;
  int N = 0;
  if (ioctl(fsFd, FIONREAD, &N) != 0) N = 0;
  // With 3 bytes in fsBuffer and 5 in the kernel, the result is 8; a failed query counts as 0.
  return static_cast<int>(fsBuffer.size()) + N;
}

bool TTolmSerial::CanRead(int Ms) {
  if (!Aberta("CanRead")) return false;
  // poll knows nothing of bytes already in fsBuffer, so these are checked first.
  if (!fsBuffer.empty()) return true;
  return EsperaLeitura(Ms) > 0;
}

AnsiString TTolmSerial::RecvPacket(int Ms) {
  // Takes whatever is already there at once and waits up to Ms only when there is nothing. The
  // size of the result is therefore up to the sender's timing.
  if (!Aberta("RecvPacket") || !LeDisponivel()) return {};
  if (fsBuffer.empty()) {
    int R = EsperaLeitura(Ms);
    if (R < 0) return {};
    if (R > 0 && !LeDisponivel()) return {};
    if (fsBuffer.empty()) {
      Falha(ErrTimeout,
            "Porta " + fsDevice + ": nenhum dado recebido em " + std::to_string(Ms) + " ms");
      return {};
    }
  }
  return TiraDoBuffer(fsBuffer.size());
}

AnsiString TTolmSerial::RecvBufferStr(int Count, int Ms) {
  if (!Aberta("RecvBufferStr")) return {};
  if (Count <= 0) return {};
  // One limit covers the whole block, however many pieces it comes in.
  auto Limite = Relogio::now() + std::chrono::milliseconds(Ms);
  for (;;) {
    // Reading comes before the time check, so even with Ms 0 bytes that have already arrived are
    // used.
    if (!LeDisponivel()) return {};
    if (fsBuffer.size() >= static_cast<size_t>(Count))
      return TiraDoBuffer(static_cast<size_t>(Count));
    int Falta = MsAte(Limite);
    int R = Falta > 0 ? EsperaLeitura(Falta) : 0;
    if (R < 0) return {};
    if (R == 0) {
      // The result is all or nothing: if 4 of 10 bytes came, the error says so and the 4 stay in
      // fsBuffer for the next receive.
      Falha(ErrTimeout, "Porta " + fsDevice + ": esperados " + std::to_string(Count) +
                            " bytes em " + std::to_string(Ms) + " ms, recebidos " +
                            std::to_string(fsBuffer.size()));
      return {};
    }
  }
}

uint8_t TTolmSerial::RecvByte(int Ms) {
  AnsiString B = RecvBufferStr(1, Ms);
  // With exceptions off, 0 may be a received zero byte or a failure; only the recorded error tells
  // them apart.
  return B.empty() ? 0 : static_cast<uint8_t>(B[0]);
}

void TTolmSerial::SendByte(uint8_t Byte) { SendString(AnsiString(1, static_cast<char>(Byte))); }

void TTolmSerial::SendString(const AnsiString& Dados) {
  if (!Aberta("SendString")) return;
  bool ComLimite = fsDeadlockTimeout > 0;
  // The limit runs for the whole text, not for each write; with fsDeadlockTimeout at 0 or below, a
  // full output buffer is waited on without end.
  auto Limite = Relogio::now() + std::chrono::milliseconds(ComLimite ? fsDeadlockTimeout : 0);
  auto Inicio = Relogio::now();
  // With a bandwidth limit the text goes in slices of a tenth of a second's
  // worth, each sent no earlier than the rate allows.
  size_t Fatia = fsMaxSendBandwidth > 0
                     ? std::max<size_t>(1, static_cast<size_t>(fsMaxSendBandwidth) / 10)
                     : Dados.size();
  size_t Feito = 0;
  while (Feito < Dados.size()) {
    if (fsMaxSendBandwidth > 0 && Feito > 0) {
      // At a limit of 1000 bytes per second the slices are 100 bytes, and the second is due 100 *
      // 1000000 / 1000 = 100,000 microseconds after the start. Counting from the start keeps
      // delays from adding up.
      auto Devido = Inicio + std::chrono::microseconds(static_cast<long long>(Feito) * 1000000 /
                                                       fsMaxSendBandwidth);
      std::this_thread::sleep_until(Devido);
    }
    size_t Fim = std::min(Dados.size(), Feito + Fatia);
    while (Feito < Fim) {
      ssize_t N = write(fsFd, Dados.data() + Feito, Fim - Feito);
      if (N > 0) {
        Feito += static_cast<size_t>(N);
        continue;
      }
      if (N < 0 && errno == EINTR) continue;
      if (N < 0 && errno != EAGAIN) return FalhaSistema("escrita");
      // The output buffer is full (flow control held, slow line): wait for
      // room until the write time limit.
      Status(HR_CanWrite, std::to_string(ComLimite ? MsAte(Limite) : -1));
      pollfd P{fsFd, POLLOUT, 0};
      int R = poll(&P, 1, ComLimite ? MsAte(Limite) : -1);
      if (R < 0 && errno == EINTR) continue;
      if (R < 0) return FalhaSistema("poll");
      if (R == 0) {
        // Unsent bytes are dropped so that they do not go out later ahead of the next command. A
        // pseudo-terminal is left alone, since flushing there would discard what the peer has yet
        // to read.
        if (!fsPty) tcflush(fsFd, TCOFLUSH);
        return Falha(ErrTimeout, "Porta " + fsDevice + ": tempo esgotado ao enviar (" +
                                     std::to_string(Feito) + " de " + std::to_string(Dados.size()) +
                                     " bytes)");
      }
      // poll returned without room to write, which means an error or hang-up; trying again would
      // loop without pause.
      if (!(P.revents & POLLOUT))
        return Falha(ErrHangup, "Porta " + fsDevice + ": a linha foi desligada");
    }
  }
  // Reported only once the whole text has been handed to the kernel.
  Status(HR_WriteCount, std::to_string(Feito));
}

}  // namespace tolm
