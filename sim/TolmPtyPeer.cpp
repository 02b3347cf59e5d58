/*
 * Plays the device end of a serial line over a pseudo-terminal, while the library under test opens
 * the slave port. A caller either drives the line itself with Envia and the Recebe methods, or
 * starts a thread with Inicia or IniciaFluxo that reads and answers through callbacks. Arriving
 * bytes go to fsRecebido, a log guarded by fsMutex, and, except in stream mode, to fsPendente,
 * which holds what is not yet consumed. fsPendente has no lock, so the Recebe methods are for
 * times when the thread is not running. Para and Desliga wake the thread through the fsAcorda
 * pipe.
 */
#include "sim/TolmPtyPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "utils/TolmUtil.h"

namespace tolm {

namespace {

using Relogio = std::chrono::steady_clock;

int MsAte(Relogio::time_point Limite) {
  auto Falta =
      std::chrono::duration_cast<std::chrono::milliseconds>(Limite - Relogio::now()).count();
  // Clamped because poll takes a negative timeout as waiting forever, so a deadline already passed
  // must become 0.
  return Falta < 0 ? 0 : static_cast<int>(Falta);
}

// Reads errno itself, so it must be called right after the failing call.
[[noreturn]] void ErroSistema(const std::string& Onde) {
  throw Exception("TTolmPtyPeer: " + Onde + ": " + std::strerror(errno));
}

}  // namespace

TTolmPtyPeer::TTolmPtyPeer() {
  termios Raw{};
  // Raw mode turns off echo, line editing and CR/LF translation, so protocol bytes cross the line
  // unchanged.
  cfmakeraw(&Raw);
  Raw.c_cflag |= CLOCAL | CREAD;
  cfsetspeed(&Raw, B9600);
  char Nome[128] = {};
  // Keeping the slave end open here as well means that reads on the master do not fail with EIO
  // while the library has the port closed.
  if (openpty(&fsMaster, &fsEscrava, Nome, &Raw, nullptr) != 0) ErroSistema("openpty");
  fsPortaEscrava = Nome;
  // Envia depends on this: a full line must return EAGAIN so that its time limit can apply,
  // instead of blocking inside write.
  fcntl(fsMaster, F_SETFL, fcntl(fsMaster, F_GETFL) | O_NONBLOCK);
  fcntl(fsMaster, F_SETFD, FD_CLOEXEC);
  fcntl(fsEscrava, F_SETFD, FD_CLOEXEC);
  // Non-blocking at both ends: the loop can drain the pipe until it is empty, and a wake-up byte
  // never blocks its sender.
  if (pipe2(fsAcorda, O_CLOEXEC | O_NONBLOCK) != 0) ErroSistema("pipe2");
}

TTolmPtyPeer::~TTolmPtyPeer() {
  // The thread must be joined before the descriptors it polls are closed.
  Para();
  FechaMaster();
  if (fsEscrava >= 0) close(fsEscrava);
  for (int Fd : fsAcorda)
    if (Fd >= 0) close(Fd);
}

void TTolmPtyPeer::FechaMaster() {
  std::lock_guard<std::mutex> Trava(fsMutex);
  if (fsMaster >= 0) {
    close(fsMaster);
    fsMaster = -1;
  }
  // Our own slave descriptor would keep the line "up" for the library only
  // in the sense of a second opener; the hang-up is signalled to every slave
  // descriptor when the master goes, so it can be closed too.
  if (fsEscrava >= 0) {
    close(fsEscrava);
    fsEscrava = -1;
  }
  // Set under the mutex that Desliga waits with, so its wake-up cannot be missed. A repeated call
  // closes nothing twice.
  fsDesligado = true;
  fsCv.notify_all();
}

void TTolmPtyPeer::Envia(const AnsiString& Bytes) {
  // Held for the whole send, so that two senders cannot mix their bytes and FechaMaster cannot
  // close the descriptor midway.
  std::lock_guard<std::mutex> Trava(fsMutex);
  if (fsMaster < 0) throw Exception("TTolmPtyPeer: a linha foi desligada");
  size_t Feito = 0;
  // One limit covers the entire call, however many partial writes it takes.
  auto Limite = Relogio::now() + std::chrono::seconds(5);
  while (Feito < Bytes.size()) {
    ssize_t N = write(fsMaster, Bytes.data() + Feito, Bytes.size() - Feito);
    if (N > 0) {
      Feito += static_cast<size_t>(N);
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && errno != EAGAIN) ErroSistema("write");
    // The slave's input buffer is full: wait until the library reads.
    pollfd P{fsMaster, POLLOUT, 0};
    if (poll(&P, 1, MsAte(Limite)) == 0) throw Exception("TTolmPtyPeer: ninguém lê a linha");
  }
}

void TTolmPtyPeer::EnviaDevagar(const AnsiString& Bytes, int IntervaloMs, size_t Bloco) {
  // A block size of 0 would never advance i. Ten bytes in blocks of 4 go out as 4, 4 and 2, with
  // two pauses between them.
  if (Bloco == 0) Bloco = 1;
  for (size_t i = 0; i < Bytes.size(); i += Bloco) {
    if (i > 0 && IntervaloMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(IntervaloMs));
    if (fsDesligado) return;
    Envia(Bytes.substr(i, Bloco));
  }
}

void TTolmPtyPeer::Desliga() {
  if (fsDesligado) return;
  // With no loop running, nobody else would close the line. A callback on the loop thread must
  // also close it directly, since waiting here would block the very thread it waits for.
  if (!Rodando() || std::this_thread::get_id() == fsThreadId) {
    FechaMaster();
    return;
  }
  // The loop thread may be inside poll() on the master: let it close the
  // descriptor itself, so no descriptor is closed under a running poll.
  fsPedidoDesligar = true;
  // The request flag is set before this byte is sent, so the loop finds it when it wakes.
  char C = 1;
  (void)!write(fsAcorda[1], &C, 1);
  std::unique_lock<std::mutex> Trava(fsMutex);
  fsCv.wait_for(Trava, std::chrono::seconds(10), [this] { return fsDesligado.load(); });
}

void TTolmPtyPeer::Guarda(const char* Bytes, size_t N) {
  std::lock_guard<std::mutex> Trava(fsMutex);
  fsRecebido.append(Bytes, N);
}

// False covers a timeout, a poll or read failure and a closed line alike. Callers with a deadline
// check the clock to decide whether to try again.
bool TTolmPtyPeer::LeAlgo(int TimeOutMs) {
  if (fsMaster < 0) return false;
  pollfd P{fsMaster, POLLIN, 0};
  int R = poll(&P, 1, TimeOutMs);
  if (R <= 0) return false;
  char Buf[4096];
  ssize_t N = read(fsMaster, Buf, sizeof Buf);
  if (N <= 0) return false;
  Guarda(Buf, static_cast<size_t>(N));
  fsPendente.append(Buf, static_cast<size_t>(N));
  return true;
}

// Returns exactly N bytes and keeps the rest: with 7 pending and N = 3, 4 remain for the next
// call. On a timeout nothing is consumed.
AnsiString TTolmPtyPeer::Recebe(size_t N, int TimeOutMs) {
  auto Limite = Relogio::now() + std::chrono::milliseconds(TimeOutMs);
  while (fsPendente.size() < N) {
    if (!LeAlgo(MsAte(Limite)) && Relogio::now() >= Limite)
      throw Exception("TTolmPtyPeer: esperava " + std::to_string(N) + " bytes, chegaram " +
                      std::to_string(fsPendente.size()) + ": " + BytesToHex(fsPendente));
  }
  AnsiString R = fsPendente.substr(0, N);
  fsPendente.erase(0, N);
  return R;
}

AnsiString TTolmPtyPeer::RecebeAte(const AnsiString& Fim, int TimeOutMs) {
  auto Limite = Relogio::now() + std::chrono::milliseconds(TimeOutMs);
  size_t P;
  // The whole pending text is searched after each read, so a terminator split between two reads is
  // found. For "AB\r\nC" and "\r\n", P is 2, four bytes are returned and "C" stays.
  while ((P = fsPendente.find(Fim)) == AnsiString::npos) {
    if (!LeAlgo(MsAte(Limite)) && Relogio::now() >= Limite)
      throw Exception("TTolmPtyPeer: o terminador " + BytesToHex(Fim) +
                      " não chegou; recebido: " + BytesToHex(fsPendente));
  }
  AnsiString R = fsPendente.substr(0, P + Fim.size());
  fsPendente.erase(0, P + Fim.size());
  return R;
}

// TimeOutMs limits the wait for the first bytes, and SilencioMs is the quiet gap taken as the end
// of the transmission. Nothing arriving gives an empty result, not an exception.
AnsiString TTolmPtyPeer::RecebeDisponivel(int TimeOutMs, int SilencioMs) {
  if (fsPendente.empty()) LeAlgo(TimeOutMs);
  while (LeAlgo(SilencioMs)) {
  }
  AnsiString R;
  R.swap(fsPendente);
  return R;
}

void TTolmPtyPeer::Espera(const AnsiString& Esperado, int TimeOutMs) {
  // The bytes are consumed even when they turn out to differ.
  AnsiString Veio = Recebe(Esperado.size(), TimeOutMs);
  if (Veio != Esperado)
    throw Exception("TTolmPtyPeer: esperava " + BytesToHex(Esperado) + ", recebeu " +
                    BytesToHex(Veio));
}

void TTolmPtyPeer::Inicia(TSeparaQuadro Separa, TRespondeQuadro Responde) {
  // Assigning to a std::thread that is still joinable ends the program, so a previous loop is
  // stopped first.
  Para();
  fsThread =
      std::thread(&TTolmPtyPeer::Loop, this, std::move(Separa), std::move(Responde), nullptr);
  fsThreadId = fsThread.get_id();
}

void TTolmPtyPeer::IniciaFluxo(TRecebeFluxo Recebe) {
  Para();
  fsThread = std::thread(&TTolmPtyPeer::Loop, this, nullptr, nullptr, std::move(Recebe));
  fsThreadId = fsThread.get_id();
}

void TTolmPtyPeer::Para() {
  if (!fsThread.joinable()) return;
  fsParar = true;
  char C = 1;
  (void)!write(fsAcorda[1], &C, 1);
  fsThread.join();
  // Reset after the join so that a later Inicia does not stop at once.
  fsParar = false;
  fsThreadId = {};
}

void TTolmPtyPeer::Loop(TSeparaQuadro Separa, TRespondeQuadro Responde, TRecebeFluxo Fluxo) {
  // An exception leaving a thread function would end the program, so failures in Fluxo, Responde
  // and the reply's Envia are kept for UltimoErro. The loop goes on, and a later error replaces
  // the earlier one.
  auto Protegido = [this](auto&& Fn) {
    try {
      Fn();
    } catch (const std::exception& E) {
      std::lock_guard<std::mutex> Trava(fsMutex);
      fsErro = E.what();
    }
  };
  while (!fsParar) {
    // poll skips negative descriptors, so once the master is closed and fsMaster is -1, only the
    // pipe can wake the loop.
    pollfd P[2] = {{fsMaster, POLLIN, 0}, {fsAcorda[0], POLLIN, 0}};
    if (poll(P, 2, -1) < 0 && errno != EINTR) break;
    if (P[1].revents) {
      char Lixo[64];
      // Emptied completely, or the next poll would return at once for a wake-up already handled.
      while (read(fsAcorda[0], Lixo, sizeof Lixo) > 0) {
      }
    }
    if (fsPedidoDesligar) {
      fsPedidoDesligar = false;
      FechaMaster();
    }
    if (fsParar) break;
    // A hang-up or error also leads to the read, whose result tells whether bytes remain or the
    // line has ended.
    if (fsMaster < 0 || !(P[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char Buf[4096];
    ssize_t N = read(fsMaster, Buf, sizeof Buf);
    if (N <= 0) {
      if (N < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Nothing more can come from this side: wait only for Para/Desliga.
      FechaMaster();
      continue;
    }
    Guarda(Buf, static_cast<size_t>(N));
    AnsiString Chegou(Buf, static_cast<size_t>(N));
    if (Fluxo) {
      Protegido([&] { Fluxo(*this, Chegou); });
      continue;
    }
    fsPendente += Chegou;
    size_t Tam;
    // Separa gives the length of the first complete frame, or 0 when more bytes are needed. With
    // 10 bytes pending and frames of 4, two are answered in order and 2 bytes wait for the next
    // read.
    while (!fsDesligado && !fsPendente.empty() && (Tam = Separa(fsPendente)) > 0) {
      Tam = std::min(Tam, fsPendente.size());
      AnsiString Quadro = fsPendente.substr(0, Tam);
      // Removed before Responde runs, so a frame whose handler raises is not processed again.
      fsPendente.erase(0, Tam);
      Protegido([&] {
        AnsiString Resposta = Responde(Quadro);
        // An empty reply means staying silent. The line is checked again because Responde may have
        // called Desliga.
        if (!Resposta.empty() && !fsDesligado) Envia(Resposta);
      });
    }
  }
}

AnsiString TTolmPtyPeer::Recebido() const {
  // The copy is made under the lock, so it can be examined while the loop keeps appending.
  std::lock_guard<std::mutex> Trava(fsMutex);
  return fsRecebido;
}

void TTolmPtyPeer::LimpaRecebido() {
  std::lock_guard<std::mutex> Trava(fsMutex);
  fsRecebido.clear();
}

std::string TTolmPtyPeer::UltimoErro() const {
  std::lock_guard<std::mutex> Trava(fsMutex);
  return fsErro;
}

}  // namespace tolm
