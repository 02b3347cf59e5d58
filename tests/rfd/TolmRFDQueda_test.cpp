// Crash safety: a writer in a child process is killed with SIGKILL at random
// points while it records coupons; every event whose call returned must be
// in the day's file built afterwards, whole and exactly once.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "RFDTestSupport.h"
#include "utils/TolmIniFile.h"

namespace tolm::test {
namespace {

const TDateTime kAgora = EncodeDateTime(2009, 3, 5, 10, 0, 0);

// The child: records coupons and documents from COO Inicio on, telling the
// parent "B <event>" before each call and "E <event>" after it returned.
[[noreturn]] void Filho(const std::string& Dir, int Inicio, unsigned Semente, int Saida) {
  SetNowFunction([] { return kAgora; });
  std::mt19937 rng(Semente);
  FakeECF ecf;
  ecf.fDataMovimento = DateOf(kAgora);
  TTolmRFD rfd;
  rfd.SetDirRFD(Dir);
  rfd.SetFonte(&ecf);
  std::string pem = ChaveTeste();
  rfd.SetOnGetKeyRSA([pem](std::string& K) { K = pem; });
  // The check code is computed between the writes of a flush: dying there
  // now and then puts kills inside the windows a timer rarely hits.
  rfd.SetOnCalcHashLog([&](const AnsiString& L, std::string& H) {
    if (rng() % 40 == 0) ::raise(SIGKILL);
    H = IntToZeroPadded(Crc16(L + "12345678000195"), 8);
  });
  auto conta = [&](const std::string& Evento, const std::function<void()>& Fn) {
    std::string b = "B " + Evento + "\n", e = "E " + Evento + "\n";
    if (::write(Saida, b.data(), b.size()) < 0) _exit(3);
    Fn();
    if (::write(Saida, e.data(), e.size()) < 0) _exit(3);
  };
  try {
    rfd.Ativar();
    for (int coo = Inicio; coo < Inicio + 400; ++coo) {
      ecf.fNumCupom = IntToZeroPadded(coo, 6);
      ecf.fNumCCF = IntToZeroPadded(coo, 6);
      std::string c = IntToStr(coo);
      if (rng() % 5 == 0) {
        conta("D " + c, [&] { rfd.Documento("LX"); });
        continue;
      }
      conta("C " + c, [&] { rfd.AbreCupom(); });
      int itens = 1 + static_cast<int>(rng() % 5);
      for (int i = 1; i <= itens; ++i)
        conta("I " + c + " " + IntToStr(i),
              [&] { rfd.VendeItem(IntToStr(i), "ITEM", 1, 2.5, "UN", 0, "F1"); });
      if (itens > 1 && rng() % 3 == 0) rfd.CancelaItemVendido(1);
      ecf.fSubtotal = itens * 2.5;
      rfd.SubTotalizaCupom(0);
      conta("P " + c, [&] { rfd.EfetuaPagamento("Dinheiro", itens * 2.5); });
      rfd.FechaCupom();
    }
  } catch (const std::exception& E) {
    std::string m = std::string("X ") + E.what() + "\n";
    if (::write(Saida, m.data(), m.size()) < 0) _exit(3);
    _exit(2);
  }
  _exit(0);
}

struct Registro {
  std::map<std::string, int> Vistos;  // event -> times found in the file
};

TEST(RFDQueda, EveryRecordedEventSurvivesSigkill) {
  TempDir dir;
  std::string raiz = dir.Path() + "/RFD";
  ChaveTeste();  // made before forking, shared by every child
  std::mt19937 rng(20091205);
  std::set<std::string> confirmados, tentados;
  int proximo = 100;

  for (int rodada = 0; rodada < 30; ++rodada) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      Filho(raiz, proximo, static_cast<unsigned>(rng()), fds[1]);
    }
    ::close(fds[1]);
    // Let it confirm a random number of events, then kill it a random few
    // milliseconds later, unless it killed itself first.
    int alvo = static_cast<int>(rng() % 25);
    int confirmadosNaRodada = 0;
    std::string pendente;
    bool morto = false;
    std::string erro;
    for (;;) {
      struct pollfd p = {fds[0], POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 60000), 0) << "o processo filho parou de responder";
      char buf[4096];
      ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      pendente.append(buf, static_cast<size_t>(n));
      size_t lf;
      while ((lf = pendente.find('\n')) != std::string::npos) {
        std::string l = pendente.substr(0, lf);
        pendente.erase(0, lf + 1);
        if (l.rfind("X ", 0) == 0) erro = l;
        std::string ev = l.substr(2);
        if (l[0] == 'B') tentados.insert(ev);
        if (l[0] == 'E') {
          confirmados.insert(ev);
          ++confirmadosNaRodada;
        }
      }
      if (!morto && confirmadosNaRodada >= alvo) {
        ::usleep(static_cast<useconds_t>(rng() % 8000));
        ::kill(pid, SIGKILL);
        morto = true;
      }
    }
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(erro.empty()) << erro;
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "status " << st;
    // The next run starts after every number the killed one tried.
    for (const auto& t : tentados) {
      std::istringstream in(t);
      std::string tipo;
      int coo;
      in >> tipo >> coo;
      proximo = std::max(proximo, coo + 1);
    }
  }

  // A new writer builds the day's file from whatever the last run left.
  SetNowFunction([] { return kAgora; });
  FakeECF ecf;
  ecf.fDataMovimento = DateOf(kAgora);
  TTolmRFD rfd;
  rfd.SetDirRFD(raiz);
  rfd.SetFonte(&ecf);
  std::string pem = ChaveTeste();
  rfd.SetOnGetKeyRSA([pem](std::string& K) { K = pem; });
  rfd.Ativar();
  rfd.GerarRFD();
  SetNowFunction(nullptr);
  ASSERT_TRUE(FileExists(rfd.ArqRFD()));
  TStringList l = Linhas(rfd.ArqRFD());
  EXPECT_TRUE(EADConfere(rfd.ArqRFD(), ChaveTeste(), static_cast<size_t>(l.Count() - 1)));

  std::map<std::string, int> vistos;
  const std::map<std::string, size_t> tamanhos = {
      {"E14", 191}, {"E15", 267}, {"E16", 90}, {"E21", 106}};
  for (const auto& s : l) {
    std::string tipo = s.substr(0, 3);
    auto t = tamanhos.find(tipo);
    if (t == tamanhos.end()) continue;
    ASSERT_EQ(s.size(), t->second) << "registro cortado: " << s;
    ASSERT_EQ(s.substr(24, 20).find('?'), std::string::npos)
        << "código de verificação não confere: " << s;
    if (tipo == "E14") ++vistos["C " + IntToStr(StrToInt(s.substr(52, 6)))];
    if (tipo == "E15")
      ++vistos["I " + IntToStr(StrToInt(s.substr(46, 6))) + " " +
               IntToStr(StrToInt(s.substr(58, 3)))];
    if (tipo == "E16") ++vistos["D " + IntToStr(StrToInt(s.substr(46, 6)))];
    if (tipo == "E21") ++vistos["P " + IntToStr(StrToInt(s.substr(46, 6)))];
  }
  EXPECT_GT(confirmados.size(), 50u);
  for (const auto& ev : confirmados) EXPECT_EQ(vistos[ev], 1) << "evento confirmado: " << ev;
  for (const auto& [ev, n] : vistos) {
    EXPECT_EQ(n, 1) << "evento repetido: " << ev;
    EXPECT_TRUE(tentados.count(ev)) << "evento que ninguém fez: " << ev;
  }
}

using RFDInterrompido = RFDFixture;

// A flush that stops after the coupon line, before its items: the next flush
// takes the coupon line back and writes the whole coupon once.
TEST_F(RFDInterrompido, FlushCutShortIsRedoneOnce) {
  rfd->Ativar();
  Configura(*rfd);
  Cupom(*rfd, 3);
  int linhas = 0;
  rfd->SetOnCalcHashLog([&](const AnsiString& L, std::string& H) {
    if (L.size() == 221 && ++linhas == 2) throw Exception("parada no meio");
    H = "1";
  });
  EXPECT_THROW(rfd->Documento("LX"), Exception);
  EXPECT_EQ(Linhas(Log("e14.txt")).Count(), 1);
  EXPECT_FALSE(FileExists(Log("e15.txt")));
  EXPECT_TRUE(FileExists(Log("cupom.ini")));

  rfd.reset();
  rfd = NovoRFD();
  rfd->Ativar();
  rfd->Documento("LX");
  EXPECT_EQ(Linhas(Log("e14.txt")).Count(), 1);
  EXPECT_EQ(Linhas(Log("e15.txt")).Count(), 3);
  EXPECT_EQ(Linhas(Log("e21.txt")).Count(), 1);
  EXPECT_EQ(Linhas(Log("e16.txt")).Count(), 1);
  EXPECT_FALSE(FileExists(Log("cupom.ini")));
}

// The day's file signed but not yet in place when the program stopped: the
// next activation puts it in place and removes the work files.
TEST_F(RFDInterrompido, SignedFileIsInstalledAtTheNextActivation) {
  rfd->Ativar();
  Configura(*rfd);
  Cupom(*rfd, 2);
  rfd->SetOnCalcEAD([](const std::string&) { throw Exception("parada antes da assinatura"); });
  EXPECT_THROW(rfd->ReducaoZ("[ECF]\r\nNumCRZ = 000001\r\n"), Exception);
  std::string tmp = Log("rfd.tmp"), destino = rfd->ArqRFD();
  ASSERT_TRUE(FileExists(tmp));
  TTolmEAD ead;
  ead.SetChaveRSAPadrao(ChaveTeste());
  ead.AssinaArquivoComEAD(tmp);
  WriteFileAtomic(Log("rfd.pendente"), destino);
  AnsiString esperado = ReadFromFile(tmp);

  rfd.reset();
  rfd = NovoRFD();
  rfd->Ativar();
  EXPECT_EQ(ReadFromFile(destino), esperado);
  for (const char* a : {"e14.txt", "e15.txt", "e16.txt", "e21.txt", "rfd.tmp", "rfd.pendente"})
    EXPECT_FALSE(FileExists(Log(a))) << a;
  EXPECT_TRUE(EADConfere(destino, ChaveTeste(), static_cast<size_t>(Linhas(destino).Count() - 1)));
}

}  // namespace
}  // namespace tolm::test
