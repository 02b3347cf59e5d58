// The termios layer against a real pseudo-terminal pair.
#include "device/TolmSerial.h"
#include "device/TolmSerialTermios.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <thread>
#include <vector>

#include "sim/TolmPtyPeer.h"
#include "support/TempDir.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;

// Each test gets a new pseudo-terminal pair with Serial open on the slave end and Peer holding the
// other. Peer is declared first so that it is destroyed last, after Serial has closed its end.
class SerialPty : public ::testing::Test {
 protected:
  void SetUp() override { Serial.Connect(Peer.PortaEscrava()); }
  TTolmPtyPeer Peer;
  TTolmSerial Serial;
};

TEST(TolmSerialNomes, ComNamesMapToTtyS) {
  struct {
    std::string Porta, Sistema;
  } Casos[] = {{"COM1", "/dev/ttyS0"},           {"COM12", "/dev/ttyS11"},
               {"\\\\.\\COM12", "/dev/ttyS11"},  {"com3", "/dev/ttyS2"},
               {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/4", "/dev/pts/4"}};
  for (auto& C : Casos) EXPECT_EQ(TTolmSerial::NomeSistema(C.Porta), C.Sistema) << C.Porta;
  // No number, a number below 1, a letter instead of digits, and something after the digits: a COM
  // name needs a whole number from 1 up.
  for (std::string Ruim : {"COM", "COM0", "COMX", "COM1A"}) {
    try {
      TTolmSerial::NomeSistema(Ruim);
      // Reached only when nothing was raised. ADD_FAILURE, unlike FAIL, lets the loop go on to the
      // other names.
      ADD_FAILURE() << Ruim;
    } catch (const ETolmSerialErro& E) {
      EXPECT_EQ(E.Codigo(), TTolmSerial::ErrBadName);
      EXPECT_NE(std::string(E.what()).find(Ruim), std::string::npos);
    }
  }
}

TEST(TolmSerialAbertura, FailuresNameThePortAndLeaveItClosed) {
  test::TempDir Dir;
  WriteToFile(Dir.File("arquivo"), "x");
  // A COM name without a device, a path that does not exist, and a regular file, which exists but
  // is not a terminal.
  for (std::string Porta :
       {std::string("COM250"), std::string("/dev/ttyNaoExiste"), Dir.File("arquivo")}) {
    TTolmSerial S;
    try {
      S.Connect(Porta);
      ADD_FAILURE() << Porta;
    } catch (const ETolmSerialErro& E) {
      EXPECT_NE(std::string(E.what()).find(Porta), std::string::npos) << E.what();
    }
    EXPECT_FALSE(S.InstanceActive());
  }
}

TEST_F(SerialPty, SecondOpenerIsRefused) {
  TTolmSerial Outra;
  // The port is held exclusively while Serial has it open. After CloseSocket the same Outra object
  // connects, so a refused attempt leaves nothing behind that blocks a later one.
  EXPECT_THROW(Outra.Connect(Peer.PortaEscrava()), ETolmSerialErro);
  Serial.CloseSocket();
  Outra.Connect(Peer.PortaEscrava());
  EXPECT_TRUE(Outra.InstanceActive());
}

TEST(TolmSerialTermios, LineSettingsMapToFlags) {
  // Liga lists the control flags that must be set and Desliga those that must be clear. Stop is a
  // code: 0 is one stop bit, 1 is one and a half, 2 is two. termios has no setting for one and a
  // half, so that row expects CSTOPB and a warning.
  struct {
    int Baud, Bits;
    char Paridade;
    int Stop;
    bool Soft, Hard;
    tcflag_t Liga, Desliga;
    speed_t Velocidade;
    bool Aviso;
  } Casos[] = {
      {9600, 8, 'N', 0, false, false, CS8, PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS, B9600,
       false},
      {19200, 7, 'E', 2, false, true, CS7 | PARENB | CSTOPB | CRTSCTS, PARODD | CMSPAR, B19200,
       false},
      {250000, 8, 'O', 0, false, false, CS8 | PARENB | PARODD, CMSPAR | CSTOPB, B38400, false},
      {4800, 6, 'M', 1, true, false, CS6 | PARENB | CMSPAR | PARODD | CSTOPB, CRTSCTS, B4800, true},
      {115200, 5, 'S', 0, false, false, CS5 | PARENB | CMSPAR, PARODD, B115200, false},
  };
  // The base starts with parity, two stop bits, hardware flow and IXANY already on, so a row
  // passes only if old flags are cleared and not merely new ones added.
  termios Base{};
  cfmakeraw(&Base);
  Base.c_cflag |= PARENB | CSTOPB | CRTSCTS;  // leftovers of an earlier setting
  Base.c_iflag |= IXANY;
  for (auto& C : Casos) {
    std::string Aviso;
    termios T =
        MontaTermios(Base, C.Baud, C.Bits, C.Paridade, C.Stop, C.Soft, C.Hard, false, Aviso);
    // The character size is a field of several bits, not a flag, so all of CSIZE is compared. CS8
    // contains the bit of CS7: testing only the wanted bits would accept 8 bits where 7 were
    // asked.
    EXPECT_EQ(T.c_cflag & (C.Liga | CSIZE), C.Liga) << C.Baud;
    EXPECT_EQ(T.c_cflag & C.Desliga, 0u) << C.Baud;
    EXPECT_EQ((T.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), C.Soft);
    EXPECT_EQ(T.c_iflag & IXANY, 0u);
    // 250000 has no standard constant, so the row expects B38400 in its place; the true rate has
    // to be set by other means.
    EXPECT_EQ(cfgetospeed(&T), C.Velocidade);
    EXPECT_EQ(!Aviso.empty(), C.Aviso);
  }
  std::string Aviso;
  // Too many data bits, an unknown parity letter and too few data bits are refused, not rounded to
  // something near.
  EXPECT_THROW(MontaTermios(Base, 9600, 9, 'N', 0, false, false, false, Aviso), ETolmSerialErro);
  EXPECT_THROW(MontaTermios(Base, 9600, 8, 'X', 0, false, false, false, Aviso), ETolmSerialErro);
  EXPECT_THROW(MontaTermios(Base, 9600, 4, 'N', 0, false, false, true, Aviso), ETolmSerialErro);
  // B0 is the answer for a rate without a standard constant.
  EXPECT_EQ(VelocidadePadrao(250000), B0);
  EXPECT_EQ(VelocidadePadrao(4000000), B4000000);
}

TEST_F(SerialPty, ConfigReachesTheLine) {
  // A pseudo-terminal keeps 8 bits without parity whatever is asked; rates
  // (standard or not), stop bits and flow control stick.
  for (int Baud : {9600, 250000, 1234567, 115200}) {
    // 115200 comes after the two non-standard rates on purpose: it shows that the line returns
    // from a custom rate to a standard one.
    Serial.Config(Baud, 7, 'E', 2, true, true);
    termios T{};
    ASSERT_EQ(tcgetattr(Serial.Handle(), &T), 0);
    EXPECT_EQ(T.c_cflag & (CSTOPB | CRTSCTS), CSTOPB | CRTSCTS);
    EXPECT_NE(T.c_iflag & IXON, 0u);
    // This has to be the rate asked for, not the 38400 that stands in for it in the flags.
    EXPECT_EQ(Serial.BaudAtual(), Baud);
  }
  // One and a half stop bits do not stop the configuration; the substitution is only reported in
  // the warning text. Invalid data bits do raise.
  Serial.Config(9600, 8, 'N', 1, false, false);
  EXPECT_NE(Serial.AvisoConfig().find("1,5"), std::string::npos);
  EXPECT_THROW(Serial.Config(9600, 9, 'N', 0, false, false), ETolmSerialErro);
}

TEST_F(SerialPty, PseudoTerminalModemLinesReadOn) {
  // Without modem lines CTS and DSR read as on, so code that waits for them is not held up, and
  // setting RTS or DTR does nothing harmful enough to raise.
  EXPECT_FALSE(Serial.TemLinhasModem());
  EXPECT_TRUE(Serial.CTS());
  EXPECT_TRUE(Serial.DSR());
  EXPECT_NO_THROW(Serial.SetRTS(true));
  EXPECT_NO_THROW(Serial.SetDTR(false));
}

TEST_F(SerialPty, SendAndReceive) {
  // The literal is split because A, B and C are hexadecimal digits: written together, "\x02ABC"
  // would be read as a single escape.
  Serial.SendString(
      "\x02"
      "ABC\x03");
  Serial.SendByte(0x06);
  Peer.Espera(
      "\x02"
      "ABC\x03\x06");

  // Nothing there: the wait ends with a time-out.
  try {
    Serial.RecvPacket(30);
    FAIL();
  } catch (const ETolmSerialErro& E) {
    EXPECT_EQ(E.Codigo(), TTolmSerial::ErrTimeout);
  }

  // Bytes already there come at once; bytes that come later end the wait.
  Peer.Envia("XYZ");
  // The 5000 is only an upper limit; the call returns as soon as there is something to deliver.
  EXPECT_EQ(Serial.RecvPacket(5000), "XYZ");
  std::thread Depois([&] {
    std::this_thread::sleep_for(50ms);
    Peer.Envia("late");
  });
  // A packet is whatever has arrived so far, perhaps only "la", so the loop below gathers the
  // rest. The join comes before it, when all four bytes have been sent.
  AnsiString Veio = Serial.RecvPacket(10000);
  Depois.join();
  while (Veio.size() < 4) Veio += Serial.RecvPacket(5000);
  EXPECT_EQ(Veio, "late");

  // A short count: what came stays for the next receive.
  Peer.Envia("AB");
  while (Serial.WaitingDataEx() < 2) Serial.CanRead(100);
  EXPECT_EQ(Serial.WaitingDataEx(), 2);
  // Two bytes wait and three are asked for. The call times out without using up "AB", so after
  // "CD" arrives the same request gives "ABC" and leaves 'D' for the single-byte read.
  EXPECT_THROW(Serial.RecvBufferStr(3, 30), ETolmSerialErro);
  // The code is kept in LastError even when an exception has been raised.
  EXPECT_EQ(Serial.LastError(), TTolmSerial::ErrTimeout);
  Peer.Envia("CD");
  EXPECT_EQ(Serial.RecvBufferStr(3, 5000), "ABC");
  EXPECT_EQ(Serial.RecvByte(5000), 'D');
  EXPECT_THROW(Serial.RecvByte(20), ETolmSerialErro);
}

TEST_F(SerialPty, WithoutExceptionsFailuresOnlySetLastError) {
  // From here on a failure gives an empty result and a code in LastError, so callers must look at
  // the code to tell silence from data.
  Serial.SetRaiseExcept(false);
  EXPECT_EQ(Serial.RecvPacket(20), "");
  EXPECT_EQ(Serial.LastError(), TTolmSerial::ErrTimeout);
  Peer.Envia("1");
  EXPECT_EQ(Serial.RecvPacket(5000), "1");
  // A successful receive clears the time-out code left by the one before it.
  EXPECT_EQ(Serial.LastError(), 0);
  Serial.CloseSocket();
  Serial.SendString("x");
  EXPECT_EQ(Serial.LastError(), TTolmSerial::ErrNotOpen);
}

TEST_F(SerialPty, PurgeDropsInputButNotWhatThePeerHasToRead) {
  Peer.Envia("lixo");
  while (Serial.WaitingDataEx() < 4) Serial.CanRead(100);
  Serial.SendByte(0x06);  // an acknowledgement just before the purge
  // Only the input side is dropped. The acknowledgement may not have been read by the peer yet,
  // and discarding the output as well could lose it.
  Serial.Purge();
  EXPECT_EQ(Serial.WaitingDataEx(), 0);
  Peer.Espera("\x06");
  Peer.Envia("novo");
  // Exactly "novo" proves that no byte of "lixo" was left in front of it.
  EXPECT_EQ(Serial.RecvBufferStr(4, 5000), "novo");
}

TEST_F(SerialPty, HangUpFailsAtOnce) {
  Peer.Envia("AB");
  // A normal exchange first, so that the failures below come from the hang-up and not from a link
  // that never worked.
  EXPECT_EQ(Serial.RecvBufferStr(2, 5000), "AB");
  Peer.Desliga();
  // Every read and write fails with the hang-up, not a time-out (the
  // long limits would make a spinning or waiting layer obvious).
  for (int i = 0; i < 3; ++i) {
    // Repeated because the hang-up is a lasting state: later reads must report it too, not fall
    // back to waiting.
    try {
      Serial.RecvPacket(60000);
      FAIL();
    } catch (const ETolmSerialErro& E) {
      EXPECT_EQ(E.Codigo(), TTolmSerial::ErrHangup) << E.what();
    }
  }
  Serial.SetDeadlockTimeout(60000);
  try {
    Serial.SendString("x");
    FAIL();
  } catch (const ETolmSerialErro& E) {
    EXPECT_EQ(E.Codigo(), TTolmSerial::ErrHangup) << E.what();
  }
  // A hung-up line may still be signalled as readable, so CanRead alone proves nothing; what must
  // not happen is readable with bytes waiting.
  EXPECT_FALSE(Serial.CanRead(0) && Serial.WaitingDataEx() > 0);
}

TEST_F(SerialPty, WriteTimeLimitWhenNobodyReads) {
  Serial.SetDeadlockTimeout(100);
  // Four megabytes are far more than a pseudo-terminal buffers. As Peer reads nothing, the write
  // stalls and the limit of 100 ms has to end it.
  AnsiString Muito(4 * 1024 * 1024, 'x');
  try {
    Serial.SendString(Muito);
    FAIL();
  } catch (const ETolmSerialErro& E) {
    EXPECT_EQ(E.Codigo(), TTolmSerial::ErrTimeout);
    EXPECT_NE(std::string(E.what()).find(Peer.PortaEscrava()), std::string::npos);
  }
}

TEST_F(SerialPty, StatusHookSeesOpenWritesReadsAndClose) {
  std::vector<std::pair<THookSerialReason, std::string>> Visto;
  // The fixture has already connected, so the port is closed before the hook is set and the list
  // starts with the new opening.
  Serial.CloseSocket();
  Serial.SetOnStatus([&](TTolmSerial*, THookSerialReason R, const std::string& V) {
    // The readiness events are left out because their number depends on timing; the remaining ones
    // come in a fixed order.
    if (R != HR_CanRead && R != HR_CanWrite) Visto.push_back({R, V});
  });
  Serial.Connect(Peer.PortaEscrava());
  Serial.SendString("abc");
  Peer.Espera("abc");
  Peer.Envia("de");
  Serial.RecvBufferStr(2, 5000);
  Serial.CloseSocket();
  // Opening and closing carry the port name, while writes and reads carry the byte count as text:
  // "abc" gives 3 and "de" gives 2.
  std::vector<std::pair<THookSerialReason, std::string>> Esperado = {
      {HR_Connect, Peer.PortaEscrava()},
      {HR_WriteCount, "3"},
      {HR_ReadCount, "2"},
      {HR_SerialClose, Peer.PortaEscrava()}};
  EXPECT_EQ(Visto, Esperado);
}

TEST_F(SerialPty, BandwidthLimitStillDeliversEverything) {
  Serial.SetMaxSendBandwidth(2000);
  AnsiString Texto(300, 'z');
  Serial.SendString(Texto);
  // Only completeness and order are checked, not how long the limited send takes, so a slow
  // machine cannot fail the test.
  EXPECT_EQ(Peer.Recebe(300), Texto);
}

}  // namespace
}  // namespace tolm
