// The emulated fiscal printer selling long coupons on a ".TXT" port: time
// per item of a whole coupon (open, N items, subtotal, payment, close), and
// how many times the memory file was replaced per operation (the goal: at
// most once).
//
//   bench_naofiscal --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ecf/TolmECF.h"
#include "ecf/drivers/TolmECFNaoFiscal.h"
#include "utils/TolmUI.h"
#include "utils/TolmUtil.h"

namespace {

using namespace tolm;

// Accepts the emulator warning.
class TUIAceita : public TTolmUI {
 public:
  bool Pergunta(const std::string&, const std::string&) override { return true; }
};

class TPasta {
 public:
  TPasta() {
    std::string base = std::filesystem::temp_directory_path().string() + "/tolm-bench-XXXXXX";
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    fsPath = buf.data();
  }
  ~TPasta() {
    std::error_code ec;
    std::filesystem::remove_all(fsPath, ec);
  }
  std::string Arquivo(const std::string& Nome) const { return fsPath + "/" + Nome; }

 private:
  std::string fsPath;
};

// Atomic rewrites of one file: renames away from its unique temporary names
// (the arrivals under the file's own name would be merged by the kernel).
class TRegravacoes {
 public:
  TRegravacoes(const std::string& Pasta, const std::string& Nome) : fsNome(Nome) {
    fsFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fsFd, Pasta.c_str(), IN_MOVED_FROM);
  }
  ~TRegravacoes() { close(fsFd); }
  int64_t Conta() {
    int64_t n = 0;
    alignas(inotify_event) char buf[16384];
    for (;;) {
      ssize_t lidos = read(fsFd, buf, sizeof buf);
      if (lidos <= 0) break;
      for (char* p = buf; p < buf + lidos;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->len > 0 && std::string(ev->name).rfind(fsNome + ".tmp", 0) == 0) ++n;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return n;
  }

 private:
  std::string fsNome;
  int fsFd = -1;
};

void BM_CupomNaoFiscal(benchmark::State& State) {
  const int itens = static_cast<int>(State.range(0));
  TUIAceita ui;
  SetUI(&ui);
  TPasta pasta;
  const std::string porta = pasta.Arquivo("impressora.TXT");
  {
    TTolmECF ecf;
    ecf.InstalaDriver(std::make_unique<TTolmECFNaoFiscal>(&ecf));
    ecf.Device()->SetPorta(porta);
    auto& nf = static_cast<TTolmECFNaoFiscal&>(*ecf.ECF());
    nf.SetNomeArqINI(pasta.Arquivo("memoria.ini"));
    // No pause after each printed line: the printer is a file.
    nf.SetIntervaloAposComando(0);
    nf.SetLinhasEntreCupons(0);
    nf.Ativar();
    nf.ProgramaAliquota(18, 'T');
    TRegravacoes regravacoes(pasta.Arquivo(""), "memoria.ini");
    regravacoes.Conta();
    int64_t operacoes = 0, gravacoes = 0;

    for (auto _ : State) {
      nf.AbreCupom();
      for (int i = 1; i <= itens; ++i)
        nf.VendeItem(std::to_string(7891000000000LL + i), "PRODUTO " + std::to_string(i), "04", 1,
                     1.99);
      nf.SubtotalizaCupom();
      nf.EfetuaPagamento("01", nf.Subtotal());
      nf.FechaCupom();
      State.PauseTiming();
      operacoes += itens + 4;
      gravacoes += regravacoes.Conta();
      // The port grows by every coupon; start each one on an empty file.
      WriteToFile(porta, "");
      State.ResumeTiming();
    }
    State.counters["itens"] = itens;
    State.counters["tempo_por_item"] =
        benchmark::Counter(static_cast<double>(itens) * State.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["regravacoes_por_operacao"] =
        operacoes ? static_cast<double>(gravacoes) / static_cast<double>(operacoes) : 0;
  }
  SetUI(nullptr);
}

BENCHMARK(BM_CupomNaoFiscal)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
