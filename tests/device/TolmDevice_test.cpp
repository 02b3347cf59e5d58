// The communication device: port kinds, parameters and their text form,
// file and printer ports, and the serial port over a pseudo-terminal.
#include "device/TolmDevice.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <vector>

#include "sim/TolmPtyPeer.h"
#include "support/TempDir.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

// Returns the text of the exception Fn raises. The marker "(nada)" stands for no exception, so a
// call that wrongly succeeds shows up as a plain text mismatch.
std::string Mensagem(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "(nada)";
}

TEST(TolmDevicePorta, NameSelectsTheKindOfPort) {
  struct {
    std::string Dada, Guardada;
    bool Serial, Txt;
  } Casos[] = {
      {"com2", "COM2", true, false},
      {"lpt1", "LPT1", false, false},
      {"c:\\Saida\\Cupom.txt", "c:\\Saida\\Cupom.txt", false, true},
      {"\\\\.\\COM15", "\\\\.\\COM15", true, false},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", true, false},
      {"/dev/pts/3", "/dev/pts/3", true, false},
      {"SAIDA.PRN", "SAIDA.PRN", false, false},
      {"procurar", "procurar", false, false},
  };
  for (auto& C : Casos) {
    TTolmDevice D;
    D.SetPorta(C.Dada);
    EXPECT_EQ(D.Porta(), C.Guardada);
    EXPECT_EQ(D.IsSerialPort(), C.Serial) << C.Dada;
    EXPECT_EQ(D.IsTXTFilePort(), C.Txt) << C.Dada;
  }
}

TEST(TolmDeviceParametros, SettersCheckAndKeepTheOldValue) {
  TTolmDevice D;
  // 10 lies below the range and 4000001 just one above it. Both are refused before anything is
  // stored, so the default 9600 survives.
  EXPECT_EQ(Mensagem([&] { D.SetBaud(10); }),
            "Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais "
            "utilizam: 9600");
  EXPECT_EQ(Mensagem([&] { D.SetBaud(4000001); }).substr(0, 20), "Valor deve estar na ");
  EXPECT_EQ(D.Baud(), 9600);
  EXPECT_EQ(
      Mensagem([&] { D.SetData(9); }),
      "Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou 8");
  EXPECT_EQ(D.Data(), 8);

  // Hard and soft flow are two views of the single handshake setting: turning soft flow on
  // replaces RTS/CTS, and HardFlow() then reads false.
  D.SetHardFlow(true);
  D.SetSoftFlow(true);
  EXPECT_EQ(D.HandShake(), hsXON_XOFF);
  EXPECT_FALSE(D.HardFlow());
  D.SetHardFlow(false);  // not the current mode: nothing
  EXPECT_EQ(D.HandShake(), hsXON_XOFF);
  D.SetSoftFlow(false);
  EXPECT_EQ(D.HandShake(), hsNenhum);

  // Unlike the setters above, a time-out below the minimum is raised to 1 instead of being
  // refused.
  D.SetTimeOut(0);
  EXPECT_EQ(D.TimeOut(), 1);
}

TEST(TolmDeviceParametros, ParamsStringBothWays) {
  TTolmDevice D;
  // The text names only what differs from the defaults (9600, 8 bits, no parity, 1 stop bit, no
  // handshake), so a new device gives an empty one.
  EXPECT_EQ(D.ParamsString(), "");

  // Names and values are read in either case and written back in upper case. DATA is missing from
  // the result because it is still 8.
  D.SetParamsString("baud=4800 parity=e stop=2 handshake=dtr/dsr");
  EXPECT_EQ(D.Baud(), 4800);
  EXPECT_EQ(D.Parity(), pEven);
  EXPECT_EQ(D.Stop(), s2);
  EXPECT_EQ(D.HandShake(), hsDTR_DSR);
  // DTR/DSR is neither of the two modes these flags report, so both read false.
  EXPECT_FALSE(D.HardFlow());
  EXPECT_FALSE(D.SoftFlow());
  EXPECT_EQ(D.ParamsString(), "BAUD=4800 PARITY=E STOP=2 HANDSHAKE=DTR/DSR");

  // An empty text is not "no change": it puts every setting checked here back to its default.
  D.SetParamsString("");
  EXPECT_EQ(D.Baud(), 9600);
  EXPECT_EQ(D.Data(), 8);
  EXPECT_EQ(D.Parity(), pNone);
  EXPECT_EQ(D.Stop(), s1);
  EXPECT_EQ(D.HandShake(), hsNenhum);
  EXPECT_EQ(D.ParamsString(), "");

  D.SetBaud(19200);
  D.SetHandShake(hsRTS_CTS);
  // RTS/CTS is written twice, as the handshake and as the HARDFLOW word.
  EXPECT_EQ(D.ParamsString(), "BAUD=19200 HANDSHAKE=RTS/CTS HARDFLOW");

  // The value may follow an equals sign, a blank, or an equals sign with blanks around it. DATA=7
  // comes last in each text, so it also proves that the odd spacing of BAUD does not upset the
  // next item.
  for (std::string Texto : {"BAUD=9600 DATA=7", "BAUD 2400 DATA=7", "BAUD = 1200 DATA = 7"}) {
    D.SetParamsString(Texto);
    EXPECT_EQ(D.Data(), 7) << Texto;
  }
  EXPECT_EQ(D.Baud(), 1200);

  // SOFTFLOW alone selects XON/XOFF, so HANDSHAKE appears in the result although it was not given.
  // BAUD is left out because the 1200 of the loop above went back to 9600.
  D.SetParamsString("DATA=7 PARITY=M STOP=1,5 SOFTFLOW MAXBANDWIDTH=960");
  EXPECT_EQ(D.ParamsString(),
            "DATA=7 PARITY=M STOP=1,5 HANDSHAKE=XON/XOFF SOFTFLOW MAXBANDWIDTH=960");
  EXPECT_EQ(D.MaxBandwidth(), 960);

  // The others are reset before the faulty baud rate is refused.
  EXPECT_EQ(Mensagem([&] { D.SetParamsString("DATA=7 BAUD=10"); }).substr(0, 28),
            "Valor deve estar na faixa de");
  // DATA=7 stands before the bad rate in the text and still has no effect; the parity M set
  // earlier is gone too.
  EXPECT_EQ(D.Data(), 8);
  EXPECT_EQ(D.Parity(), pNone);
}

TEST(TolmDeviceArquivo, TextFilePortAppendsOtherFilesKeepTheLastText) {
  test::TempDir Dir;
  TTolmDevice D;
  EXPECT_EQ(Mensagem([&] { D.Ativar(); }), "Porta não definida");

  D.SetPorta(Dir.File("cupom.txt"));
  WriteToFile(D.Porta(), "velho");
  D.Ativar();
  EXPECT_TRUE(D.Ativo());
  // Activating a text port empties a file that already exists, so "velho" is gone before the first
  // send.
  EXPECT_EQ(ReadFromFile(D.Porta()), "");
  D.EnviaString("um\n");
  D.EnviaString("dois\n");
  EXPECT_EQ(ReadFromFile(D.Porta()), "um\ndois\n");
  // A file port has no line to ask and counts as on line.
  EXPECT_TRUE(D.EmLinha(1));
  // The port name is locked while the device is active, which is why each change below follows a
  // Desativar().
  EXPECT_EQ(Mensagem([&] { D.SetPorta("COM1"); }),
            "Não é possível mudar a Porta com o Dispositivo Ativo");
  D.Desativar();

  D.SetPorta(Dir.File("SAIDA.PRN"));
  D.Ativar();
  D.EnviaString("primeiro");
  D.EnviaString("segundo");
  // Without the .txt ending each send replaces the whole file, so only the second text is left.
  EXPECT_EQ(ReadFromFile(D.Porta()), "segundo");
  D.Desativar();

  D.SetPorta(Dir.File("nao/existe/cupom.txt"));
  // The folder does not exist, so the file cannot be created; the failed activation must not leave
  // the device marked active.
  EXPECT_THROW(D.Ativar(), Exception);
  EXPECT_FALSE(D.Ativo());
}

TEST(TolmDeviceArquivo, PositionedPrinting) {
  test::TempDir Dir;
  TTolmDevice D;
  D.SetPorta(Dir.File("pos.txt"));
  D.Ativar();
  // The arguments are line, column and text, and only the movement still missing is written. From
  // the start, 2, 5 gives two line feeds and five blanks before "AB", which ends past column 3 and
  // so forces the CR of the next call.
  D.ImprimePos(2, 5, "AB");  // two lines down, five blanks
  D.ImprimePos(2, 3, "C");   // back to column 3: CR and three blanks
  D.ImprimePos(1, 0, "D");   // a line above: form feed first
  D.ImprimePos(-1, 0, "E");  // ignored
  D.ImprimePos(3, 0, "");    // ignored
  EXPECT_EQ(ReadFromFile(D.Porta()), "\n\n     AB\r   C\x0C\n\rD");
  EXPECT_EQ(D.PosImp.X, 1);
  EXPECT_EQ(D.PosImp.Y, 1);
}

TEST(TolmDeviceArquivo, ChunkedSending) {
  TTolmPtyPeer Peer;
  TTolmDevice D;
  D.SetPorta(Peer.PortaEscrava());
  D.Ativar();
  std::vector<std::string> Escritas;
  // The hook also reports other events; only the write counts, which arrive as decimal text, show
  // how the data was split.
  D.SetOnStatus([&](TTolmSerial*, THookSerialReason R, const std::string& V) {
    if (R == HR_WriteCount) Escritas.push_back(V);
  });
  D.SetSendBytesCount(10);
  D.SetSendBytesInterval(1);
  AnsiString Texto = "0123456789abcdefghijKLMNO";
  D.EnviaString(Texto);
  // 25 characters in blocks of 10 make writes of 10, 10 and 5, the last being the remainder.
  EXPECT_EQ(Escritas, (std::vector<std::string>{"10", "10", "5"}));
  EXPECT_EQ(Peer.Recebe(25), Texto);
}

TEST(TolmDeviceSerial, OpensConfiguresAndPurgesTheLine) {
  TTolmPtyPeer Peer;
  Peer.Envia("lixo antigo");  // waiting in the line before the port is opened
  TTolmDevice D;
  D.SetPorta(Peer.PortaEscrava());
  D.SetParamsString("BAUD=38400 PARITY=E DATA=7 HANDSHAKE=RTS/CTS");
  EXPECT_FALSE(D.EmLinha(1));  // closed serial port
  D.Ativar();
  EXPECT_TRUE(D.Ativo());
  // Activation discards what was waiting in the line, so an answer meant for an earlier session
  // cannot be taken for a new one.
  EXPECT_EQ(D.Serial.WaitingDataEx(), 0);
  termios T{};
  ASSERT_EQ(tcgetattr(D.Serial.Handle(), &T), 0);
  EXPECT_NE(T.c_cflag & CRTSCTS, 0u);  // (data bits and parity do not exist on a pseudo-terminal)
  EXPECT_EQ(D.Serial.BaudAtual(), 38400);
  // The device's time-out is in seconds and the port's limit in milliseconds: 3 here without any
  // setting, and 7 below gives 7000.
  EXPECT_EQ(D.Serial.DeadlockTimeout(), 3000);

  // Changes apply to the open port at once.
  D.SetBaud(57600);
  D.SetTimeOut(7);
  EXPECT_EQ(D.Serial.BaudAtual(), 57600);
  EXPECT_EQ(D.Serial.DeadlockTimeout(), 7000);

  // A pseudo-terminal has no CTS line: it reads as on.
  EXPECT_TRUE(D.EmLinha(1));
  D.EnviaString("ola");
  Peer.Espera("ola");
  D.Desativar();
  EXPECT_FALSE(D.Serial.InstanceActive());
  D.Ativar();  // reopening works while the peer lives
  EXPECT_TRUE(D.Ativo());
}

TEST(TolmDeviceSerial, PortThatCannotBeOpenedRaisesWithItsName) {
  for (std::string Porta : {"COM240", "/dev/ttyUSB97"}) {
    TTolmDevice D;
    D.SetPorta(Porta);
    // The message must carry the name as it was given: for COM240 that is not the system's device
    // name.
    std::string M = Mensagem([&] { D.Ativar(); });
    EXPECT_NE(M.find(Porta), std::string::npos) << M;
    EXPECT_FALSE(D.Ativo());
    // Both layers are checked, since the device could report itself inactive while the port below
    // stayed open.
    EXPECT_FALSE(D.Serial.InstanceActive());
  }
}

}  // namespace
}  // namespace tolm
