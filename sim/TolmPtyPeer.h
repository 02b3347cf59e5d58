// A scriptable printer at the far end of a real serial line: the master side
// of a pseudo-terminal pair. The library under test opens the slave side
// (PortaEscrava(), e.g. "/dev/pts/7") exactly as it opens a serial port, so
// every byte crosses the kernel's tty layer as it would on a COM port.
//
// Two ways to drive it (pick one per peer, do not mix them at the same time):
//
// 1. Step by step, from the test thread, when the library call under test
//    does not block (or runs on another thread):
//
//        TTolmPtyPeer Peer;
//        Device.SetPorta(Peer.PortaEscrava());
//        Device.Ativar();
//        Device.EnviaString("\x02" "ABC");
//        Peer.Espera("\x02" "ABC");        // raises, with both sides in hex, on a mismatch
//        Peer.Envia("\x06");                // answer at once
//        Peer.EnviaDevagar("OK\r", 50);     // one byte every 50 ms
//        Peer.Desliga();                    // hang up: the slave sees EIO/POLLHUP
//
// 2. On a background thread, for calls that block waiting for the answer
//    (EnviaComando and every driver operation). A family simulator plugs in
//    two functions: a frame splitter and an answering handler.
//
//        Peer.Inicia(
//            // How long is the first complete frame in Buffer? 0 = not yet.
//            [](const AnsiString& Buffer) -> size_t {
//              auto p = Buffer.find('\r');
//              return p == AnsiString::npos ? 0 : p + 1;
//            },
//            // One whole frame in, the answer out ("" = stay silent).
//            [&](const AnsiString& Quadro) -> AnsiString { return Sim.Responde(Quadro); });
//        ...
//        Peer.Para();   // also done by the destructor
//
//    The handler runs on the peer's thread. It may also call Envia,
//    EnviaDevagar (answer slowly or byte by byte), Desliga (hang up mid-answer)
//    or sleep; whatever it returns is written after that. A simulator that
//    needs the raw byte stream (no frames, e.g. single ACK bytes or a protocol
//    whose frame length depends on state) uses IniciaFluxo instead: its
//    handler gets every chunk as it arrives.
//
// Everything the peer received is kept in Recebido() (thread-safe copy), so a
// test can check the exact bytes the driver put on the wire afterwards.
//
// The peer keeps its own descriptor on the slave side open, so the library
// may close and reopen the port (Desativar / Ativar) while the peer lives.
// The slave starts in raw mode (no echo, no line editing, no CR/LF mapping).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "utils/TolmTypes.h"

namespace tolm {

class TTolmPtyPeer {
 public:
  // Length of the first complete frame at the start of Buffer; 0 while the
  // frame is incomplete. Bytes before a frame that the simulator wants to
  // skip can be reported as a "frame" and answered with "".
  using TSeparaQuadro = std::function<size_t(const AnsiString& Buffer)>;
  // Answer to one frame; "" sends nothing.
  using TRespondeQuadro = std::function<AnsiString(const AnsiString& Quadro)>;
  // Raw stream: called with each chunk as it arrives; answers with Envia*.
  using TRecebeFluxo = std::function<void(TTolmPtyPeer& Peer, const AnsiString& Chegou)>;

  // Opens the pair; raises tolm::Exception when the system has no ptys left.
  TTolmPtyPeer();
  ~TTolmPtyPeer();
  TTolmPtyPeer(const TTolmPtyPeer&) = delete;
  TTolmPtyPeer& operator=(const TTolmPtyPeer&) = delete;

  // Path of the slave side: what the library opens as its serial port.
  const std::string& PortaEscrava() const { return fsPortaEscrava; }

  // ---- Sending (any thread) ----
  // Writes all bytes at once. Raises when the peer has hung up.
  void Envia(const AnsiString& Bytes);
  // Writes Bloco bytes at a time with IntervaloMs between blocks (the first
  // block goes at once): a slow printer, or one that trickles its answer.
  void EnviaDevagar(const AnsiString& Bytes, int IntervaloMs, size_t Bloco = 1);
  // Hangs up: closes the master side. The library's next read or write on
  // the slave fails. Safe from the handler and from the test thread.
  void Desliga();
  bool Desligado() const { return fsDesligado; }

  // ---- Step by step (test thread; not while a background loop runs) ----
  // Exactly N bytes; raises tolm::Exception when they did not come in time.
  AnsiString Recebe(size_t N, int TimeOutMs = 5000);
  // Up to and including the first occurrence of Fim; raises on time-out.
  AnsiString RecebeAte(const AnsiString& Fim, int TimeOutMs = 5000);
  // Waits up to TimeOutMs for the first bytes, then returns all that is
  // there after a short settle of SilencioMs without new bytes; may be "".
  AnsiString RecebeDisponivel(int TimeOutMs, int SilencioMs = 20);
  // Receives Esperado.size() bytes and raises (showing both in hex) when
  // they differ.
  void Espera(const AnsiString& Esperado, int TimeOutMs = 5000);

  // ---- Background loop ----
  void Inicia(TSeparaQuadro Separa, TRespondeQuadro Responde);
  void IniciaFluxo(TRecebeFluxo Recebe);
  // Stops the loop and waits for it; bytes not yet framed stay in the
  // pending buffer. Harmless when no loop runs.
  void Para();
  bool Rodando() const { return fsThread.joinable(); }

  // Every byte received so far, in order (thread-safe copy).
  AnsiString Recebido() const;
  void LimpaRecebido();
  // Exceptions thrown by a handler are caught on the peer's thread (the loop
  // goes on); the last message is kept here for the test to inspect.
  std::string UltimoErro() const;

 private:
  void Loop(TSeparaQuadro Separa, TRespondeQuadro Responde, TRecebeFluxo Fluxo);
  void FechaMaster();
  // Reads what is there into fsPendente, waiting up to TimeOutMs for the
  // first byte; false on time-out or hang-up.
  bool LeAlgo(int TimeOutMs);
  void Guarda(const char* Bytes, size_t N);

  int fsMaster = -1;
  int fsEscrava = -1;          // our own descriptor on the slave side
  int fsAcorda[2] = {-1, -1};  // self-pipe that wakes the loop's poll
  std::string fsPortaEscrava;
  std::atomic<bool> fsDesligado{false};
  std::atomic<bool> fsParar{false};
  std::atomic<bool> fsPedidoDesligar{false};
  std::thread fsThread;
  std::thread::id fsThreadId;
  mutable std::mutex fsMutex;  // guards fsRecebido, fsErro and writes
  std::condition_variable fsCv;
  AnsiString fsRecebido;
  AnsiString fsPendente;  // received, not yet consumed (step mode or framing)
  std::string fsErro;
};

}  // namespace tolm
