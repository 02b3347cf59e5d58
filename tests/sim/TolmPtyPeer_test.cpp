// The pseudo-terminal peer that every simulator builds on, driven from the
// library's side of the line (a TTolmSerial on the slave).
#include "sim/TolmPtyPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/TolmSerial.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;

// The line may deliver an answer in several pieces, so packets are gathered until N bytes are
// there. The result can be longer than N.
AnsiString LeAte(TTolmSerial& S, size_t N) {
  AnsiString R;
  while (R.size() < N) R += S.RecvPacket(5000);
  return R;
}

TEST(TolmPtyPeer, StepByStep) {
  TTolmPtyPeer Peer;
  TTolmSerial S;
  S.Connect(Peer.PortaEscrava());
  S.SendString("AB\rCD\rrest");
  // Takes bytes only up to the terminator; CD and rest, sent in the same write, stay queued for
  // the next calls.
  EXPECT_EQ(Peer.RecebeAte("\r"), "AB\r");
  EXPECT_EQ(Peer.Recebe(3), "CD\r");
  EXPECT_EQ(Peer.RecebeDisponivel(1000), "rest");
  EXPECT_EQ(Peer.RecebeDisponivel(10), "");
  EXPECT_THROW(Peer.Recebe(1, 20), Exception);
  S.SendString("xy");
  EXPECT_THROW(Peer.Espera("xz"), Exception);
  // Recebido keeps all that came in, including the xy that failed the comparison.
  EXPECT_EQ(Peer.Recebido(), "AB\rCD\rrestxy");
  Peer.EnviaDevagar("123", 5);
  EXPECT_EQ(LeAte(S, 3), "123");
}

TEST(TolmPtyPeer, FramesAnsweredOnItsThread) {
  TTolmPtyPeer Peer;
  TTolmSerial S;
  S.Connect(Peer.PortaEscrava());
  Peer.Inicia(
      [](const AnsiString& B) -> size_t {
        // The splitter returns the length of the first whole frame with its CR, or 0 to wait for
        // more bytes. That is how c and d, sent apart, become one frame.
        size_t P = B.find('\r');
        return P == AnsiString::npos ? 0 : P + 1;
      },
      [](const AnsiString& Q) -> AnsiString {
        if (Q == "boom\r") throw Exception("handler failed");
        return Q == "quiet\r" ? "" : "<" + Q.substr(0, Q.size() - 1) + ">";
      });
  // Two frames in one write and one frame split over two writes.
  S.SendString("a\rb\rc");
  S.SendString("d\r");
  EXPECT_EQ(LeAte(S, 10), "<a><b><cd>");
  // A handler that throws or returns nothing sends no answer, and the loop goes on. Waiting for
  // <e> first means that boom has been handled when UltimoErro is read.
  S.SendString("boom\rquiet\re\r");
  EXPECT_EQ(LeAte(S, 3), "<e>");
  EXPECT_EQ(Peer.UltimoErro(), "handler failed");
  Peer.Para();
  EXPECT_FALSE(Peer.Rodando());
}

TEST(TolmPtyPeer, ByteStreamAndHangUpFromTheTestThread) {
  TTolmPtyPeer Peer;
  TTolmSerial S;
  S.Connect(Peer.PortaEscrava());
  Peer.IniciaFluxo([](TTolmPtyPeer& P, const AnsiString& Chegou) {
    for (char C : Chegou)
      if (C == 0x05) P.Envia("\x06");  // ENQ -> ACK
  });
  S.SendByte(0x05);
  EXPECT_EQ(S.RecvByte(5000), 0x06);
  Peer.Desliga();  // while the loop waits in poll()
  EXPECT_TRUE(Peer.Desligado());
  // The long timeout shows that the hang-up itself ends the wait.
  EXPECT_THROW(S.RecvPacket(60000), ETolmSerialErro);
  EXPECT_THROW(Peer.Envia("x"), Exception);
}

// Here Desliga runs on the peer's own thread, so it must not wait for that thread to finish.
TEST(TolmPtyPeer, HangUpFromTheHandler) {
  TTolmPtyPeer Peer;
  TTolmSerial S;
  S.Connect(Peer.PortaEscrava());
  Peer.IniciaFluxo([](TTolmPtyPeer& P, const AnsiString&) { P.Desliga(); });
  S.SendString("x");
  try {
    S.RecvPacket(60000);
    FAIL();
  } catch (const ETolmSerialErro& E) {
    EXPECT_EQ(E.Codigo(), TTolmSerial::ErrHangup);
  }
}

// On Linux, once the last slave descriptor closes, reads on the master can fail with EIO; the peer
// must not take that for the end of the line.
TEST(TolmPtyPeer, LineSurvivesTheLibraryClosingAndReopening) {
  TTolmPtyPeer Peer;
  TTolmSerial S;
  S.Connect(Peer.PortaEscrava());
  S.CloseSocket();
  S.Connect(Peer.PortaEscrava());
  S.SendString("again");
  Peer.Espera("again");
}

}  // namespace
}  // namespace tolm
