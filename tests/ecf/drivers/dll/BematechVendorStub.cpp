// A stand-in for the printer maker's MFD export libraries, built twice (as
// Bemafi32.so and BemaMFD2.so) for the test program of this folder only. It
// does what the driver relies on: opens and closes "its" port, downloads the
// memory into a file, formats it, and writes type-E records, logging every
// call to the file named by TOLM_STUB_LOG. TOLM_STUB_FALHA names a function
// that answers with code 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Registra(const std::string& Linha) {
  const char* log = std::getenv("TOLM_STUB_LOG");
  if (!log) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s\n", Linha.c_str());
    std::fclose(f);
  }
}

bool Falha(const char* Funcao) {
  const char* f = std::getenv("TOLM_STUB_FALHA");
  return f && std::strcmp(f, Funcao) == 0;
}

bool Grava(const char* Arquivo, const std::string& Texto) {
  FILE* f = std::fopen(Arquivo, "wb");
  if (!f) return false;
  std::fwrite(Texto.data(), 1, Texto.size(), f);
  std::fclose(f);
  return true;
}

std::string Le(const char* Arquivo) {
  std::string r;
  if (FILE* f = std::fopen(Arquivo, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.append(buf, n);
    std::fclose(f);
  }
  return r;
}

}  // namespace

extern "C" {

int Bematech_FI_AbrePortaSerial() {
  Registra("AbrePortaSerial");
  return Falha("AbrePortaSerial") ? 0 : 1;
}

int Bematech_FI_FechaPortaSerial() {
  Registra("FechaPortaSerial");
  return 1;
}

int Bematech_FI_DownloadMFD(const char* Arquivo, const char* Tipo, const char* Inicio,
                            const char* Fim, const char* Usuario) {
  Registra(std::string("DownloadMFD ") + Tipo + " " + Inicio + " " + Fim + " " + Usuario);
  if (Falha("DownloadMFD")) return 0;
  return Grava(Arquivo, std::string("MFD ") + Inicio + "-" + Fim + "\n") ? 1 : -1;
}

int Bematech_FI_FormatoDadosMFD(const char* Origem, const char* Destino, const char* Formato,
                                const char* Tipo, const char* Inicio, const char* Fim,
                                const char* Usuario) {
  Registra(std::string("FormatoDadosMFD ") + Formato + " " + Tipo + " " + Inicio + " " + Fim +
           " " + Usuario);
  if (Falha("FormatoDadosMFD")) return 0;
  return Grava(Destino, "ESPELHO\n" + Le(Origem)) ? 1 : -1;
}

int Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD(const char*) { return 1; }

int Bematech_FI_RetornoImpressoraMFD(int* Ack, int* St1, int* St2, int* St3) {
  *Ack = 6;
  *St1 = *St2 = *St3 = 0;
  return 1;
}

int BemaGeraRegistrosTipoE(const char* Origem, const char* Destino, const char* Inicio,
                           const char* Fim, const char* RazaoSocial, const char* Endereco,
                           const char*, const char* TipoArquivo, const char*, const char*,
                           const char*, const char*, const char*, const char*, const char*,
                           const char*, const char*, const char*, const char*, const char*,
                           const char*) {
  Registra(std::string("GeraRegistrosTipoE ") + Inicio + " " + Fim + " " + TipoArquivo);
  if (Falha("GeraRegistrosTipoE")) return 0;
  return Grava(Destino, std::string("E01") + RazaoSocial + "|" + Endereco + "\n" + Le(Origem))
             ? 1
             : -1;
}

// The mirror as text: the first date of the period on line 7, the last one
// at column 20 of the line before the last (blank lines do not count).
int BemaGeraTxtPorCOO(const char*, const char* Destino, int Usuario, int Inicio, int Fim) {
  Registra("GeraTxtPorCOO " + std::to_string(Usuario) + " " + std::to_string(Inicio) + " " +
           std::to_string(Fim));
  if (Falha("GeraTxtPorCOO")) return 0;
  std::string t;
  for (int i = 1; i <= 6; ++i) t += "CABECALHO " + std::to_string(i) + "\n\n";
  t += "10/01/2026 08:00:00 COO:000003\n";
  t += "CUPOM FISCAL\n";
  t += "REDUCAO Z          15/01/2026 22:00:00\n";  // the date at column 20
  t += "FIM\n";
  return Grava(Destino, t) ? 1 : -1;
}
}
