// Building a day's RFD file from its work files: 1,000, 5,000 and 20,000
// coupons of 20 items each (a busy shop's day is a few thousand). The time
// covers reading and checking every work-file line, writing the file, the
// MD5/RSA signature and installing the file.
//
// Goal: 5,000 coupons in under 1 s, and linear growth (20,000 within 4.5
// times 5,000).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "rfd/TolmRFD.h"
#include "rfd/TolmRFDRegistros.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace {

using namespace tolm;

class Impressora : public TTolmRFDFonteECF {
 public:
  bool Ativo() override { return true; }
  TTolmECFModelo Modelo() override { return ecfBematech; }
  bool MFD() override { return false; }
  bool Arredonda() override { return false; }
  std::string NumSerie() override { return "BE0512ABCDEFG"; }
  std::string NumVersao() override { return "01.00.01"; }
  std::string NumECF() override { return "001"; }
  std::string CNPJ() override { return "12345678000195"; }
  std::string IE() override { return "123456789110"; }
  std::string RFDID() override { return "BE2"; }
  std::string NumCRO() override { return "1"; }
  std::string NumCupom() override { return "1"; }
  std::string NumCCF() override { return "1"; }
  std::string NumGNF() override { return "1"; }
  std::string NumGRG() override { return "0"; }
  std::string NumCDC() override { return "0"; }
  std::string NumCRZ() override { return "1"; }
  TDateTime DataMovimento() override { return EncodeDate(2009, 3, 5); }
  double Subtotal() override { return 0; }
  bool ConsumidorAtribuido() override { return false; }
  std::string ConsumidorNome() override { return ""; }
  std::string ConsumidorDocumento() override { return ""; }
  AnsiString DadosUltimaReducaoZ() override { return ""; }
};

// Returns a freshly made 1024-bit RSA private key as unencrypted PEM text, so the benchmark needs
// no key file.
std::string ChaveRSA() {
  EVP_PKEY* k = EVP_RSA_gen(1024);
  if (!k) throw std::runtime_error("EVP_RSA_gen");
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  // BIO_get_mem_data only lends a pointer into the BIO's own memory, so the text is copied before
  // BIO_free releases it.
  std::string pem(p, static_cast<size_t>(n));
  BIO_free(b);
  EVP_PKEY_free(k);
  return pem;
}

// The work files a day of Cupons coupons leaves behind, with check codes.
void GeraArquivosTrabalho(TTolmRFD& Rfd, int Cupons) {
  std::string e14, e15, e21;
  auto linha = [&](std::string& Dest, const AnsiString& L) {
    // One work-file line is the record, the mark "|$|", the check code of the record alone and CR
    // LF.
    Dest += L;
    Dest += "|$|";
    Dest += Rfd.CalcHashLinha(L);
    Dest += "\r\n";
  };
  // Each coupon adds 22 lines: one to e14, twenty to e15 and one to e21.
  for (int c = 1; c <= Cupons; ++c) {
    linha(e14,
          MontaRegistro(rfd::E14Trabalho,
                        {int64_t{c}, int64_t{c}, AnsiString("20090305"), 30.0, 0.0, AnsiString("V"),
                         0.0, AnsiString("V"), 30.0, AnsiString("N"), AnsiString("D"),
                         AnsiString("CONSUMIDOR"), AnsiString("12345678909")}));
    // The amounts agree: 20 items of 1.5 make the 30.0 given as the coupon total in e14 and as the
    // payment in e21.
    for (int i = 1; i <= 20; ++i)
      linha(e15,
            MontaRegistro(rfd::E15Trabalho,
                          {int64_t{c}, int64_t{c}, int64_t{i}, AnsiString("7891234567890"),
                           AnsiString("PRODUTO DE TESTE COM DESCRICAO"), int64_t{1000},
                           AnsiString("UN"), int64_t{150}, 0.0, 0.0, 1.5, AnsiString("01T1800"),
                           AnsiString("N"), AnsiString("T"), int64_t{3}, int64_t{2}}));
    linha(e21, MontaRegistro(rfd::E21Trabalho,
                             {int64_t{c}, int64_t{c}, int64_t{1}, AnsiString("Dinheiro"), 30.0}));
  }
  WriteToFile(Rfd.DirECFLog() + "/e14.txt", e14);
  WriteToFile(Rfd.DirECFLog() + "/e15.txt", e15);
  WriteToFile(Rfd.DirECFLog() + "/e21.txt", e21);
}

void BM_GerarRFD(benchmark::State& State) {
  const int cupons = static_cast<int>(State.range(0));
  // mkdtemp replaces the six X characters in place, so base holds the real directory name
  // afterwards.
  std::string base = std::filesystem::temp_directory_path().string() + "/tolm-bench-XXXXXX";
  if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp");
  SetNowFunction([] { return EncodeDateTime(2009, 3, 5, 10, 0, 0); });
  // Declared outside the inner block because rfd keeps using the pointer given to SetFonte; ecf
  // must outlive it.
  Impressora ecf;
  {
    // The block ends rfd's life before the clock is restored and its directory is removed.
    TTolmRFD rfd;
    rfd.SetDirRFD(base + "/RFD");
    rfd.SetFonte(&ecf);
    // The key is made once per run, outside the loop, so key generation never enters the measured
    // time.
    rfd.EAD().SetChaveRSAPadrao(ChaveRSA());
    rfd.Ativar();
    int64_t bytes = 0;
    for (auto _ : State) {
      // Writing the input is left out of the timing, as is reading the size of the result below.
      State.PauseTiming();
      GeraArquivosTrabalho(rfd, cupons);
      State.ResumeTiming();
      rfd.GerarRFD();
      State.PauseTiming();
      bytes += static_cast<int64_t>(std::filesystem::file_size(rfd.ArqRFD()));
      State.ResumeTiming();
    }
    State.SetBytesProcessed(bytes);
    State.SetComplexityN(cupons);
    // For 1,000 coupons this reports 1,000 * 22 + 4 = 22,004 lines.
    State.counters["linhas"] = static_cast<double>(cupons) * 22 + 4;
  }
  SetNowFunction(nullptr);
  std::filesystem::remove_all(base);
}

BENCHMARK(BM_GerarRFD)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
