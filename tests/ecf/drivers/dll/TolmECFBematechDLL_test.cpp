// The MFD exports through the maker's libraries, with a stand-in library of
// our own on this program's library path: the driver hands its port over to
// the library and takes it back, and the library's failures name the call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

#include "ecf/TolmECF.h"
#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"
#include "support/TempDir.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

// Loaded by path once; the driver's lookups by bare name then find them.
void CarregaBibliotecasSubstitutas() {
  static const bool ok = [] {
    for (const char* nome : {"/Bemafi32.so", "/BemaMFD2.so"})
      if (!dlopen((std::string(TOLM_VENDOR_STUB_DIR) + nome).c_str(), RTLD_NOW | RTLD_GLOBAL))
        return false;
    return true;
  }();
  ASSERT_TRUE(ok) << dlerror();
}

class BematechBibliotecaMFD : public ::testing::Test {
 protected:
  test::TempDir dir;
  TTolmPtyPeer Peer;
  TTolmSimBematech Sim{SimBematechMP4000TH};
  TTolmECF ECF;
  std::string Log = dir.File("chamadas.log");

  void SetUp() override {
    CarregaBibliotecasSubstitutas();
    setenv("TOLM_STUB_LOG", Log.c_str(), 1);
    unsetenv("TOLM_STUB_FALHA");
    Sim.Conecta(Peer);
    ECF.SetModelo(ecfBematech);
    ECF.SetPorta(Peer.PortaEscrava());
    ECF.SetIntervaloAposComando(0);
    ECF.SetReTentar(false);
    ECF.SetExibeMensagem(false);
    ECF.Ativar();
  }
  void TearDown() override {
    unsetenv("TOLM_STUB_LOG");
    unsetenv("TOLM_STUB_FALHA");
  }
  std::vector<std::string> Chamadas() {
    TStringList l;
    if (FileExists(Log)) l.SetText(ReadFromFile(Log));
    return std::vector<std::string>(l.begin(), l.end());
  }
};

TEST_F(BematechBibliotecaMFD, MirrorByCOOHandsThePortOverAndBack) {
  const std::string arq = dir.File("espelho.txt");
  ECF.EspelhoMFD_DLL(3, 7, arq);
  EXPECT_EQ(ReadFromFile(arq), "ESPELHO\nMFD 000003-000007\n");
  EXPECT_EQ(Chamadas(), (std::vector<std::string>{
                            "AbrePortaSerial", "DownloadMFD 2 000003 000007 1",
                            "FormatoDadosMFD 0 2 000003 000007 1", "FechaPortaSerial"}));
  // The library's work file is gone and the port is ours again.
  EXPECT_FALSE(FileExists(dir.File("Tolm.mfd")));
  EXPECT_TRUE(ECF.Ativo());
  EXPECT_EQ(ECF.NumCupom(), "000000");

  // By dates: the same calls with type 1 and the dates as ddmmyy.
  ECF.EspelhoMFD_DLL(EncodeDate(2026, 1, 10), EncodeDate(2026, 1, 15), arq);
  EXPECT_EQ(ReadFromFile(arq), "ESPELHO\nMFD 100126-150126\n");
  const auto c = Chamadas();
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[5], "DownloadMFD 1 100126 150126 1");
  EXPECT_EQ(c[6], "FormatoDadosMFD 0 1 100126 150126 1");
}

TEST_F(BematechBibliotecaMFD, TypeERecordsByDate) {
  const std::string arq = dir.File("cotepe.txt");
  ECF.ArquivoMFD_DLL(EncodeDate(2026, 1, 10), EncodeDate(2026, 1, 15), arq);
  const std::string texto = ReadFromFile(arq);
  EXPECT_EQ(texto.substr(0, 3), "E01");
  EXPECT_NE(texto.find("MFD 100126-150126"), std::string::npos) << texto;
  EXPECT_EQ(Chamadas(), (std::vector<std::string>{"AbrePortaSerial", "DownloadMFD 1 100126 150126 1",
                                                  "GeraRegistrosTipoE 100126 150126 2",
                                                  "FechaPortaSerial"}));
  EXPECT_TRUE(ECF.Ativo());
  EXPECT_EQ(ECF.NumCupom(), "000000");
}

// By COO the period comes from the library's own text mirror (which it
// finishes writing a little after returning: the driver waits for it).
TEST_F(BematechBibliotecaMFD, TypeERecordsByCOOTakeThePeriodFromTheTextMirror) {
  const std::string arq = dir.File("cotepe.txt");
  ECF.ArquivoMFD_DLL(3, 9, arq);
  EXPECT_EQ(ReadFromFile(arq).substr(0, 3), "E01");
  EXPECT_EQ(Chamadas(), (std::vector<std::string>{"AbrePortaSerial", "DownloadMFD 2 3 9 1",
                                                  "GeraTxtPorCOO 1 3 9",
                                                  "GeraRegistrosTipoE 100126 150126 2",
                                                  "FechaPortaSerial"}));
  for (const char* f : {"Tolm.mfd", "Tolm_ESP_.txt", "Tolm_ESP_TMP.txt"})
    EXPECT_FALSE(FileExists(dir.File(f))) << f;
  EXPECT_TRUE(ECF.Ativo());
}

TEST_F(BematechBibliotecaMFD, LibraryFailuresNameTheCallAndGiveThePortBack) {
  struct Caso {
    const char* Falha;
    const char* Mensagem;
  };
  const Caso casos[] = {
      {"AbrePortaSerial", "Erro: 0 ao abrir a Porta com:\r\nBematech_FI_AbrePortaSerial()"},
      {"DownloadMFD", "Erro ao executar Bematech_FI_DownloadMFD.\r\nCod.: 0"},
      {"FormatoDadosMFD", "Erro ao executar Bematech_FI_FormatoDadosMFD.\r\nCod.: 0"},
  };
  for (const auto& c : casos) {
    setenv("TOLM_STUB_FALHA", c.Falha, 1);
    const std::string arq = dir.File(std::string(c.Falha) + ".txt");
    try {
      ECF.EspelhoMFD_DLL(1, 2, arq);
      ADD_FAILURE() << c.Falha << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Mensagem);
    }
    EXPECT_FALSE(FileExists(arq)) << c.Falha;
    EXPECT_TRUE(ECF.Ativo()) << c.Falha;
    EXPECT_EQ(ECF.NumCupom(), "000000") << c.Falha;
    EXPECT_EQ(Chamadas().back(), "FechaPortaSerial") << c.Falha;
  }
}

}  // namespace
}  // namespace tolm
