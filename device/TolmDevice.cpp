/*
 * Carries a driver's bytes to the printer port and keeps the serial settings that belong to it.
 * The port name alone picks the path: tty names go through the Serial member, which stays open
 * between Ativar and Desativar, while other names are opened and closed as a file on each send.
 * The serial setters store their value and then call AplicaParametrosSerial, which does nothing
 * while the line is closed, so settings can be made before or after Ativar. The port name, in
 * contrast, cannot be changed while the device is active.
 */
#include "device/TolmDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "utils/TolmUI.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// Zero or negative times return at once, so an unset interval costs nothing.
void Dorme(int Ms) {
  if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

// Sends Texto in pieces of Tamanho bytes (all at once when 0), pausing
// IntervaloMs after each piece.
template <class FnEnvia>
void EnviaEmPedacos(const AnsiString& Texto, int Tamanho, int IntervaloMs, FnEnvia Envia) {
  // With Tamanho 4, a 10-byte text goes out as 4, 4 and 2 bytes; a negative Tamanho also means all
  // at once.
  size_t Pedaco = Tamanho > 0 ? static_cast<size_t>(Tamanho) : Texto.size();
  if (Pedaco == 0) return;
  for (size_t i = 0; i < Texto.size(); i += Pedaco) {
    Envia(Texto.substr(i, Pedaco));
    Dorme(IntervaloMs);
  }
}

}  // namespace

TTolmDevice::TTolmDevice(const std::string& Name) : fsName(Name) {
  // With exceptions on, a failed serial call leaves through a throw, so the send methods here do
  // not check results. A driver may switch them off, since Serial is public.
  Serial.SetRaiseExcept(true);
  fsPorta.clear();
  fsTimeOut = 3;
  fsSendBytesCount = 0;
  fsSendBytesInterval = 0;
  fProcessMessages = true;
  SetDefaultValues();
}

TTolmDevice::~TTolmDevice() = default;

// Only the stored values change here; an open line keeps its old settings until the next
// AplicaParametrosSerial.
void TTolmDevice::SetDefaultValues() {
  fsHardFlow = false;
  fsSoftFlow = false;
  fsHandShake = hsNenhum;
  fsParity = 'N';
  fsData = 8;
  fsBaud = 9600;
  fsStop = 0;
  PosImp = {};
}

// ---- Port kinds ------------------------------------------------------------

bool TTolmDevice::IsSerialPort() const {
  return StartsText("COM", fsPorta) || fsPorta.compare(0, 4, "\\\\.\\") == 0 ||
         fsPorta.compare(0, 8, "/dev/tty") == 0 || fsPorta.compare(0, 9, "/dev/pts/") == 0 ||
         fsPorta.compare(0, 12, "/dev/serial/") == 0;
}

// Only the last four characters count, so "saida.txt" and "SAIDA.TXT" both match.
bool TTolmDevice::IsTXTFilePort() const { return UpperCase(RightStr(fsPorta, 4)) == ".TXT"; }

std::string TTolmDevice::NomeArquivo() const {
  // The parallel ports LPT1..LPT9 are the line printers /dev/lp0..lp8.
  if (fsPorta.size() == 4 && StartsText("LPT", fsPorta) && fsPorta[3] >= '1' && fsPorta[3] <= '9')
    return "/dev/lp" + std::to_string(fsPorta[3] - '1');
  // Names outside LPT1 to LPT9 are used as file paths exactly as given.
  return fsPorta;
}

// ---- Activation ------------------------------------------------------------

void TTolmDevice::FechaSerialQuieto() {
  // Closes the line without throwing, whatever the caller's setting, and then puts that setting
  // back. Ativar depends on this in its catch block, where a second exception would replace the
  // one being reported.
  bool R = Serial.RaiseExcept();
  Serial.SetRaiseExcept(false);
  Serial.CloseSocket();
  Serial.SetRaiseExcept(R);
}

// Does nothing when already active. fsAtivo is set only as the last step, so a failure on either
// path leaves the device inactive.
void TTolmDevice::Ativar() {
  if (fsAtivo) return;
  if (fsPorta.empty()) throw Exception("Porta não definida");
  if (IsSerialPort()) {
    try {
      Serial.CloseSocket();
      // fsTimeOut is in seconds and the serial write limit in milliseconds: 3 becomes 3000.
      Serial.SetDeadlockTimeout(fsTimeOut * 1000);
      Serial.Connect(fsPorta);
      if (!Serial.InstanceActive())  // exceptions switched off by a driver
        throw Exception(Serial.LastErrorDesc().empty() ? "Erro ao abrir a porta " + fsPorta
                                                       : Serial.LastErrorDesc());
      // The parameters can only be applied to an open line, and Purge follows so that bytes
      // received before or during the change of settings are dropped.
      AplicaParametrosSerial();
      Serial.Purge();
    } catch (...) {
      FechaSerialQuieto();
      throw;
    }
  } else {
    // A text file starts empty at each activation; later sends append to it.
    if (IsTXTFilePort() && FileExists(NomeArquivo())) DeleteFile(NomeArquivo());
    // Sends no bytes, but opens the file or device, so a bad name or missing permission shows up
    // now and not at the first print.
    EnviaStringArquivo("");
  }
  fsAtivo = true;
}

void TTolmDevice::Desativar() {
  if (!fsAtivo) return;
  // File ports hold nothing open between sends, so only a serial line needs closing.
  if (IsSerialPort()) FechaSerialQuieto();
  fsAtivo = false;
}

void TTolmDevice::SetAtivo(bool Valor) {
  if (Valor)
    Ativar();
  else
    Desativar();
}

void TTolmDevice::AplicaParametrosSerial() {
  if (!Serial.InstanceActive()) return;
  // Config comes first and the output line is raised after it, once the new settings are in force.
  // DTR/DSR sets neither flow flag: the kernel does not hold output for it, and only EmLinha looks
  // at DSR.
  Serial.Config(fsBaud, fsData, fsParity, fsStop, fsSoftFlow, fsHardFlow);
  if (fsHandShake == hsRTS_CTS)
    Serial.SetRTS(true);
  else if (fsHandShake == hsDTR_DSR)
    Serial.SetDTR(true);
}

// ---- Sending ---------------------------------------------------------------

void TTolmDevice::EnviaString(const AnsiString& AString) {
  if (IsSerialPort())
    EnviaStringSerial(AString);
  else
    EnviaStringArquivo(AString);
}

void TTolmDevice::EnviaStringSerial(const AnsiString& AString) {
  EnviaEmPedacos(AString, fsSendBytesCount, fsSendBytesInterval,
                 [this](const AnsiString& Pedaco) { Serial.SendString(Pedaco); });
}

void TTolmDevice::EnviaStringArquivo(const AnsiString& AString) {
  std::string Nome = NomeArquivo();
  // An existing text file is extended. Any other name is opened with O_TRUNC, so a plain file
  // keeps only the last send, while a printer device is unaffected by truncation.
  bool Acrescenta = IsTXTFilePort() && FileExists(Nome);
  int Fd =
      open(Nome.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (Acrescenta ? O_APPEND : O_TRUNC), 0666);
  if (Fd < 0) throw Exception("Erro ao abrir " + fsPorta + ": " + std::strerror(errno));
  try {
    EnviaEmPedacos(AString, fsSendBytesCount, fsSendBytesInterval, [&](const AnsiString& Pedaco) {
      size_t Feito = 0;
      // write may take only part of a piece, so the rest is sent again from Feito, and a call
      // interrupted by a signal is simply repeated.
      while (Feito < Pedaco.size()) {
        ssize_t N = write(Fd, Pedaco.data() + Feito, Pedaco.size() - Feito);
        if (N < 0 && errno == EINTR) continue;
        if (N <= 0) throw Exception("Erro ao gravar em " + fsPorta + ": " + std::strerror(errno));
        Feito += static_cast<size_t>(N);
      }
    });
  } catch (...) {
    // The descriptor is local to this call and must be closed before the exception goes on.
    close(Fd);
    throw;
  }
  // Some file systems report a failed write only at close, so its result counts as part of the
  // send.
  if (close(Fd) != 0) throw Exception("Erro ao gravar em " + fsPorta + ": " + std::strerror(errno));
}

// ---- On-line test ------------------------------------------------------------

bool TTolmDevice::EmLinha(int lTimeOut) {
  // A file port has no handshake lines to look at and always counts as ready.
  if (!IsSerialPort()) return true;
  if (!Serial.InstanceActive()) return false;
  // The limit is at least one second, and steady_clock keeps it unaffected by changes to the
  // system time.
  auto Limite = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(lTimeOut, 1));
  bool Resposta;
  do {
    switch (fsHandShake) {
      case hsRTS_CTS:
        Resposta = Serial.CTS();
        break;
      case hsDTR_DSR:
        Resposta = Serial.DSR();
        break;
      default:
        // Without a hardware handshake there is nothing to wait for, so the loop ends after its
        // first pass.
        Resposta = true;
    }
    if (!Resposta) {
      // The modem lines cannot be waited on with poll(): look every 10 ms.
      if (fProcessMessages) UI().ProcessMessages();
      Dorme(10);
    }
  } while (!Resposta && std::chrono::steady_clock::now() < Limite);
  return Resposta;
}

// ---- Positioned printing ---------------------------------------------------

void TTolmDevice::ImprimePos(int Linha, int Coluna, const AnsiString& AString) {
  if (AString.empty() || Linha < 0 || Coluna < 0) return;
  AnsiString Prefixo;
  // Paper cannot move back, so an earlier line means a new page; Eject sets X to 0 and the line
  // feeds below count from there.
  if (Linha < PosImp.X) Eject();
  if (PosImp.X < Linha) {
    // Line feeds change only X: the column is taken to stay where it was, and CR is added only
    // when the target lies to the left.
    Prefixo += AnsiString(static_cast<size_t>(Linha - PosImp.X), '\n');
    PosImp.X = Linha;
  }
  if (Coluna < PosImp.Y) {
    Prefixo += '\r';
    PosImp.Y = 0;
  }
  if (PosImp.Y < Coluna) {
    Prefixo += AnsiString(static_cast<size_t>(Coluna - PosImp.Y), ' ');
    PosImp.Y = Coluna;
  }
  EnviaString(Prefixo + AString);
  // Y advances by the number of bytes, so control codes or line breaks inside AString also count
  // as columns.
  PosImp.Y += static_cast<int>(AString.size());
}

void TTolmDevice::Eject() {
  EnviaString("\x0C");  // form feed
  PosImp.X = 0;
}

// ---- Properties --------------------------------------------------------------

void TTolmDevice::SetBaud(int Valor) {
  if (Valor == fsBaud) return;
  // The range is checked before anything is stored, so a refused value leaves both the setting and
  // the line as they were.
  if (Valor < 50 || Valor > 4000000)
    throw Exception(
        "Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais utilizam: "
        "9600");
  fsBaud = Valor;
  AplicaParametrosSerial();
}

void TTolmDevice::SetData(int Valor) {
  if (Valor == fsData) return;
  if (Valor < 5 || Valor > 8)
    throw Exception(
        "Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou "
        "8");
  fsData = Valor;
  AplicaParametrosSerial();
}

TTolmSerialParity TTolmDevice::Parity() const {
  switch (fsParity) {
    case 'O':
      return pOdd;
    case 'E':
      return pEven;
    case 'M':
      return pMark;
    case 'S':
      return pSpace;
    default:
      return pNone;
  }
}

void TTolmDevice::SetParity(TTolmSerialParity Valor) {
  if (Valor == Parity()) return;
  // Indexed by the enum value, so the letters must stay in the order of TTolmSerialParity.
  static constexpr char Letras[] = {'N', 'O', 'E', 'M', 'S'};
  fsParity = Letras[Valor];
  AplicaParametrosSerial();
}

void TTolmDevice::SetStop(TTolmSerialStop Valor) {
  if (static_cast<int>(Valor) == fsStop) return;
  fsStop = static_cast<int>(Valor);
  AplicaParametrosSerial();
}

int TTolmDevice::MaxBandwidth() const { return Serial.MaxSendBandwidth(); }

void TTolmDevice::SetMaxBandwidth(int Valor) {
  // The value read back is the send-bandwidth limit, so writing sets that
  // same limit (storing it elsewhere would make the property forget it).
  Serial.SetMaxSendBandwidth(std::max(Valor, 0));
  // Applied even when the limit did not change; SetParamsString relies on this to bring its parity
  // into force.
  AplicaParametrosSerial();
}

void TTolmDevice::SetHandShake(TTolmHandShake Valor) {
  // The two flow flags follow the handshake, so at most one of them is set: RTS/CTS gives hard
  // flow, XON/XOFF soft flow, and the other two neither.
  fsHardFlow = Valor == hsRTS_CTS;
  fsSoftFlow = Valor == hsXON_XOFF;
  fsHandShake = Valor;
  AplicaParametrosSerial();
}

void TTolmDevice::SetHardFlow(bool Valor) {
  if (Valor)
    SetHandShake(hsRTS_CTS);
  else if (fsHandShake == hsRTS_CTS)
    SetHandShake(hsNenhum);
}

void TTolmDevice::SetSoftFlow(bool Valor) {
  if (Valor)
    SetHandShake(hsXON_XOFF);
  else if (fsHandShake == hsXON_XOFF)
    SetHandShake(hsNenhum);
}

void TTolmDevice::SetPorta(const std::string& Valor) {
  if (Valor == fsPorta) return;
  if (fsAtivo) throw Exception("Não é possível mudar a Porta com o Dispositivo Ativo");
  // COM and LPT names are stored in upper case; other names keep their case because Linux paths
  // depend on it.
  std::string Upper = UpperCase(Valor);
  if (StartsText("LPT", Upper) || StartsText("COM", Upper))
    fsPorta = Upper;
  else
    fsPorta = Valor;
}

void TTolmDevice::SetTimeOut(int Valor) {
  if (Valor == fsTimeOut) return;
  // Values below 1 become 1, because a limit of 0 would make Serial wait without end when sending.
  fsTimeOut = std::max(Valor, 1);
  if (IsSerialPort()) Serial.SetDeadlockTimeout(fsTimeOut * 1000);
}

// ---- Parameters as text ------------------------------------------------------

std::string TTolmDevice::ParamsString() const {
  std::string S;
  // Only values that differ from the defaults are written, so a device with default settings gives
  // an empty text. SetParamsString starts from the same defaults and can therefore read the text
  // back.
  if (fsBaud != 9600) S += " BAUD=" + std::to_string(fsBaud);
  if (fsData != 8) S += " DATA=" + std::to_string(fsData);
  if (fsParity != 'N') S += std::string(" PARITY=") + fsParity;
  if (fsStop == 1)
    S += " STOP=1,5";
  else if (fsStop == 2)
    S += " STOP=2";
  switch (fsHandShake) {
    case hsXON_XOFF:
      S += " HANDSHAKE=XON/XOFF";
      break;
    case hsRTS_CTS:
      S += " HANDSHAKE=RTS/CTS";
      break;
    case hsDTR_DSR:
      S += " HANDSHAKE=DTR/DSR";
      break;
    default:
      break;
  }
  if (fsHardFlow) S += " HARDFLOW";
  if (fsSoftFlow) S += " SOFTFLOW";
  if (MaxBandwidth() > 0) S += " MAXBANDWIDTH=" + std::to_string(MaxBandwidth());
  return Trim(S);
}

std::string TTolmDevice::LerParametro(const std::string& Texto, const std::string& Chave) {
  size_t P = Texto.find(Chave);
  if (P == std::string::npos) return {};
  // For "BAUD=9600 DATA=7" and the key BAUD, the rest is "=9600 DATA=7"; dropping the equals sign
  // and cutting at the first blank leaves "9600". A missing key gives an empty string, which
  // callers treat as not set.
  std::string Valor = Trim(Texto.substr(P + Chave.size(), 200));
  if (!Valor.empty() && Valor[0] == '=') Valor = Trim(Valor.substr(1));
  size_t Branco = Valor.find(' ');
  if (Branco != std::string::npos) Valor = Valor.substr(0, Branco + 1);
  return Trim(Valor);
}

void TTolmDevice::SetParamsString(const std::string& Valor) {
  // Parameters absent from the text fall back to their defaults, except the bandwidth limit, which
  // SetDefaultValues does not touch.
  SetDefaultValues();
  std::string S = Trim(UpperCase(Valor));

  SetBaud(StrToIntDef(LerParametro(S, "BAUD"), fsBaud));

  std::string Paridade = LerParametro(S, "PARITY");
  if (!Paridade.empty() && std::string("EMNOS").find(Paridade[0]) != std::string::npos)
    fsParity = Paridade[0];

  SetData(StrToIntDef(LerParametro(S, "DATA"), fsData));

  std::string Stop = LerParametro(S, "STOP");
  if (Stop == "1")
    SetStop(s1);
  else if (Stop == "1,5")
    SetStop(s1eMeio);
  else if (Stop == "2")
    SetStop(s2);

  SetHardFlow(S.find("HARDFLOW") != std::string::npos);
  SetSoftFlow(S.find("SOFTFLOW") != std::string::npos);

  // Read after the two flow words so that an explicit HANDSHAKE wins over them. If only the flow
  // words are present and both appear, SOFTFLOW wins because it is handled last.
  std::string Hs = LerParametro(S, "HANDSHAKE");
  if (Hs == "XON/XOFF")
    SetHandShake(hsXON_XOFF);
  else if (Hs == "DTR/DSR")
    SetHandShake(hsDTR_DSR);
  else if (Hs == "RTS/CTS")
    SetHandShake(hsRTS_CTS);

  SetMaxBandwidth(StrToIntDef(LerParametro(S, "MAXBANDWIDTH"), MaxBandwidth()));
}

}  // namespace tolm
