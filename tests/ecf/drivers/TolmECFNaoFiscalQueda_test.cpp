// The memory file survives the end of the process at any moment: a child
// sells a long coupon and is killed with SIGKILL in the middle of it; a new
// component on the same memory file finds the counters and the state of the
// last write that completed, never a torn file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

#include "TolmECFNaoFiscalSupport.h"
#include "utils/TolmIniFile.h"

namespace tolm {
namespace {

using test::TAmbienteNaoFiscal;
using test::TempDir;
using test::TNaoFiscalTeste;

// Item i of the coupon costs i cents more than 1,00.
double Preco(int I) { return 1 + I / 100.0; }

// The child: opens a coupon and sells until killed, telling the parent the
// number of each item whose sale (and memory write) completed.
[[noreturn]] void Vende(const std::string& Porta, const std::string& Ini, int Saida) {
  try {
    TAmbienteNaoFiscal amb;
    TNaoFiscalTeste t(Porta, Ini);
    auto& nf = t.Nf();
    nf.Ativar();
    nf.AbreCupom();
    for (int i = 1; i <= 100000; ++i) {
      nf.VendeItem(std::to_string(i), "ITEM " + std::to_string(i), "01", 1, Preco(i));
      if (write(Saida, &i, sizeof i) != sizeof i) _exit(2);
    }
  } catch (...) {
    _exit(3);
  }
  _exit(0);
}

TEST(NaoFiscalQueda, KilledInTheMiddleOfACouponKeepsTheLastCompletedWrite) {
  TAmbienteNaoFiscal amb;
  TempDir dir;
  const std::string porta = dir.File("impressora.TXT");
  const std::string ini = dir.File("memoria.ini");
  // The memory file exists and the coupon before this one was closed.
  {
    TNaoFiscalTeste t(porta, ini);
    t.Nf().Ativar();
    t.Nf().AbreCupom();
    t.Nf().VendeItem("1", "A", "01", 1, 5);
    t.Nf().SubtotalizaCupom();
    t.Nf().EfetuaPagamento("01", 5);
    t.Nf().FechaCupom();
  }

  int tubo[2];
  ASSERT_EQ(pipe(tubo), 0);
  pid_t filho = fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    close(tubo[0]);
    Vende(porta, ini, tubo[1]);
  }
  close(tubo[1]);
  // Wait for a good number of completed sales, then kill without warning.
  int ultimo = 0;
  while (ultimo < 60) {
    int n;
    ssize_t lidos = read(tubo[0], &n, sizeof n);
    if (lidos != sizeof n) break;
    ultimo = n;
  }
  kill(filho, SIGKILL);
  int status = 0;
  waitpid(filho, &status, 0);
  close(tubo[0]);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
  ASSERT_GE(ultimo, 60);

  // The file on disk is whole: every item section has its seven keys.
  {
    TIniFile arquivo(ini);
    for (int i = 0; arquivo.SectionExists("Item_Cupom" + IntToZeroPadded(i, 3)); ++i)
      EXPECT_EQ(arquivo.ReadSection("Item_Cupom" + IntToZeroPadded(i, 3)).size(), 7u) << i;
  }

  TNaoFiscalTeste t(porta, ini);
  auto& nf = t.Nf();
  nf.Ativar();
  EXPECT_EQ(nf.Estado(), estVenda);
  EXPECT_EQ(nf.NumCupom(), "000002");
  EXPECT_EQ(nf.NumCCF(), "000002");
  const auto& itens = nf.Memoria().ItensCupom;
  // At least every sale the child reported; at most one more, written
  // before it could report it.
  const int n = static_cast<int>(itens.size());
  EXPECT_GE(n, ultimo);
  EXPECT_LE(n, ultimo + 1);
  double soma = 0;
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(itens[i].Codigo(), std::to_string(i + 1));
    EXPECT_DOUBLE_EQ(itens[i].ValorUnit(), Preco(i + 1));
    soma = RoundTo(soma + Preco(i + 1), 2);
  }
  // Subtotal, grand total and the rate's day total agree with those items.
  EXPECT_NEAR(nf.Subtotal(), soma, 1e-9);
  EXPECT_NEAR(nf.GrandeTotal(), RoundTo(soma + 5, 2), 1e-9);
  EXPECT_NEAR(nf.TotalSubstituicaoTributaria(), RoundTo(soma + 5, 2), 1e-9);

  // The coupon goes on and closes.
  nf.VendeItem("X", "MAIS UM", "01", 1, 1);
  nf.SubtotalizaCupom();
  nf.EfetuaPagamento("01", nf.Subtotal());
  nf.FechaCupom();
  EXPECT_EQ(nf.Estado(), estLivre);
}

}  // namespace
}  // namespace tolm
