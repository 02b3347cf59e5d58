// The command transport over a pseudo-terminal:
//  - RoundTrip: a 10-byte command answered at once with 5 bytes, through
//    EnviaComando with IntervaloAposComando 0; reports the median time per
//    command (goal: under 0.3 ms).
//  - SilentWait: EnviaComando waiting 3 seconds for a printer that never
//    answers; reports the CPU time (user + system) spent as a share of the
//    wall time (goal: under 2 %).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFClass.h"
#include "sim/TolmPtyPeer.h"

namespace {

using namespace tolm;
using Relogio = std::chrono::steady_clock;

// Command = bytes + CR; answer = bytes + CR.
class TDriverCR : public TTolmECFClass {
 public:
  explicit TDriverCR(TTolmECF* AOwner) : TTolmECFClass(AOwner) { fpModeloStr = "Bench"; }

 protected:
  AnsiString EnviaComando_ECF(const AnsiString& cmd) override {
    fpComandoEnviado.clear();
    fpRespostaComando.clear();
    AnsiString Quadro = cmd + "\r";
    while (!TransmitirComando(Quadro)) {
    }
    fpComandoEnviado = Quadro;
    AguardaResposta();
    return fpRespostaComando.substr(0, fpRespostaComando.size() - 1);
  }
  bool VerificaFimLeitura(AnsiString& Retorno, TDateTime&) override {
    return !Retorno.empty() && Retorno.back() == '\r';
  }
};

struct Bancada {
  TTolmPtyPeer Peer;
  TTolmECF Comp;
  TDriverCR* Drv = nullptr;

  explicit Bancada(bool Silenciosa) {
    auto D = std::make_unique<TDriverCR>(&Comp);
    Drv = D.get();
    Comp.InstalaDriver(std::move(D));
    Comp.Device()->SetPorta(Peer.PortaEscrava());
    Drv->SetIntervaloAposComando(0);
    Drv->SetRetentar(false);
    Drv->Ativar();
    Peer.Inicia(
        [](const AnsiString& B) -> size_t {
          size_t P = B.find('\r');
          return P == AnsiString::npos ? 0 : P + 1;
        },
        [Silenciosa](const AnsiString&) {
          return Silenciosa ? AnsiString() : AnsiString("ABCD\r");
        });
  }
  ~Bancada() { Peer.Para(); }
};

void BM_RoundTrip(benchmark::State& State) {
  Bancada B(false);
  const AnsiString Cmd = "123456789";  // 10 bytes on the wire with the CR
  std::vector<double> Tempos;
  Tempos.reserve(1000);
  for (auto _ : State) {
    auto T0 = Relogio::now();
    AnsiString R = B.Drv->EnviaComando(Cmd);
    auto T1 = Relogio::now();
    benchmark::DoNotOptimize(R);
    if (R != "ABCD") State.SkipWithError("wrong answer");
    Tempos.push_back(std::chrono::duration<double, std::micro>(T1 - T0).count());
  }
  std::sort(Tempos.begin(), Tempos.end());
  State.counters["median_us"] = Tempos[Tempos.size() / 2];
  State.counters["p99_us"] = Tempos[Tempos.size() * 99 / 100];
}
BENCHMARK(BM_RoundTrip)->Iterations(1000)->Unit(benchmark::kMicrosecond);

double CpuSegundos() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_utime.tv_sec + U.ru_utime.tv_usec / 1e6 + U.ru_stime.tv_sec +
         U.ru_stime.tv_usec / 1e6;
}

void BM_SilentWait(benchmark::State& State) {
  Bancada B(true);
  B.Drv->SetTimeOut(3);
  double Cpu = 0, Parede = 0;
  for (auto _ : State) {
    double C0 = CpuSegundos();
    auto T0 = Relogio::now();
    try {
      B.Drv->EnviaComando("123456789");
      State.SkipWithError("a silent printer answered");
    } catch (const ETolmECFSemResposta&) {
    }
    Parede += std::chrono::duration<double>(Relogio::now() - T0).count();
    Cpu += CpuSegundos() - C0;
  }
  State.counters["wall_s"] = Parede;
  State.counters["cpu_s"] = Cpu;
  State.counters["cpu_pct"] = 100.0 * Cpu / Parede;
}
BENCHMARK(BM_SilentWait)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
