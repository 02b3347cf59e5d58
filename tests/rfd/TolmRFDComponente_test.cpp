// The writer linked to the real printer component, which drives a simulated
// printer over a pseudo-terminal: the component's documents reach the day's
// file.
#include <gtest/gtest.h>

#include <map>

#include "RFDTestSupport.h"
#include "ecf/TolmECF.h"
#include "ecf/TolmECFTeste.h"
#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"

namespace tolm::test {
namespace {

class RFDComComponente : public ComFamiliaDeTeste {
 protected:
  TempDir dir;
  TTolmPtyPeer Peer;
  TTolmSimTeste Sim;

  void SetUp() override { Sim.Liga(Peer); }

  void Configura(TTolmRFD& R) { ConfiguraEscritor(R, dir.Path() + "/RFD"); }
  void Cadastro(TTolmRFD& R) { CadastraContribuinte(R, "ME1"); }
};

TEST_F(RFDComComponente, LinkFromEitherSideAndClearedByEither) {
  auto E = std::make_unique<TTolmECF>();
  {
    TTolmRFD R;
    R.SetECF(E.get());
    EXPECT_EQ(E->RFD(), &R);
    EXPECT_EQ(R.ECF(), E.get());
    EXPECT_EQ(R.Fonte(), &E->FonteRFD());
    R.SetECF(nullptr);
    EXPECT_EQ(E->RFD(), nullptr);
    EXPECT_EQ(R.Fonte(), nullptr);
    E->SetRFD(&R);
    EXPECT_EQ(R.ECF(), E.get());
  }
  EXPECT_EQ(E->RFD(), nullptr);  // the writer went first

  TTolmRFD R;
  E->SetRFD(&R);
  E.reset();  // the component goes first
  EXPECT_EQ(R.ECF(), nullptr);
  EXPECT_EQ(R.Fonte(), nullptr);
}

TEST_F(RFDComComponente, DocumentsOfTheComponentReachTheDaysFile) {
  TTolmECF E;
  Prepara(E, Peer);
  TTolmRFD R;
  Configura(R);
  R.SetECF(&E);
  E.Ativar();
  ASSERT_TRUE(R.Ativo());
  EXPECT_EQ(R.DirECF(), dir.Path() + "/RFD/S0000000.001");
  EXPECT_EQ(R.DiaMov(), EncodeDate(2026, 12, 14));

  // Incomplete settings stop the document before it is printed.
  Sim.LimpaComandos();
  EXPECT_THROW(E.LeituraX(), ETolmRFDINIIncompleto);
  EXPECT_TRUE(Sim.Documento().empty());

  // The day's file is named when the writer starts: settings given while it
  // runs take effect at the next activation.
  Cadastro(R);
  E.Desativar();
  E.Ativar();
  Sim.Responde("COO", "+000002");
  E.LeituraX();
  Sim.Responde("COO", "+000003");
  Sim.EstadoApos("RZ", estBloqueada);
  E.ReducaoZ(0);
  EXPECT_FALSE(FileExists(R.DirECFLog() + "/e16.txt"));  // consumed by the day file

  std::string arq = R.ArqRFD();
  ASSERT_TRUE(FileExists(arq)) << arq;
  EXPECT_EQ(ExtractFileName(arq), "ME100001.ECQ");  // 14 December 2026
  TStringList l = Linhas(arq);
  std::vector<std::string> tipos;
  for (const auto& s : l) tipos.push_back(s.substr(0, 3));
  ASSERT_GE(tipos.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(tipos.begin(), tipos.begin() + 4),
            (std::vector<std::string>{"E00", "E01", "E02", "E12"}));
  EXPECT_EQ(std::count(tipos.begin(), tipos.end(), "E16"), 2);
  EXPECT_EQ(tipos.back(), "EAD");
  std::vector<std::string> e16;
  for (const auto& s : l)
    if (s.rfind("E16", 0) == 0) e16.push_back(s.substr(46, 6) + s.substr(74, 2));
  EXPECT_EQ(e16, (std::vector<std::string>{"000002LX", "000003RZ"}));
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), static_cast<size_t>(l.Count() - 1)));

  E.Desativar();
  EXPECT_FALSE(R.Ativo());
}

// A real printer family end to end: the Bematech driver on its simulator,
// one coupon with two items, a discount on the subtotal, two payments, an
// X reading and the Z reduction that builds and signs the day's file.
TEST(RFDComBematech, ACouponDayThroughTheComponent) {
  TempDir dir;
  TDateTime agora = EncodeDateTime(2026, 1, 15, 10, 0, 0);
  SetNowFunction([&] { return agora; });
  TTolmPtyPeer Peer;
  TTolmSimBematech Sim(SimBematechMP20FI);
  Sim.SetRelogio([&] { return agora; });
  Sim.AdicionaFormaPagamento("Cartao");
  Sim.Conecta(Peer);
  TTolmECF E;
  E.SetModelo(ecfBematech);
  E.SetPorta(Peer.PortaEscrava());
  E.SetIntervaloAposComando(0);
  E.SetReTentar(false);
  E.SetExibeMensagem(false);

  TTolmRFD R;
  ConfiguraEscritor(R, dir.Path() + "/RFD");
  R.SetECF(&E);
  E.Ativar();
  ASSERT_TRUE(R.Ativo());
  CadastraContribuinte(R, "BE1");
  E.Desativar();
  E.Ativar();

  E.AbreCupom();
  E.VendeItem("789", "CAFE TORRADO", "18", 2, 1.5, 10, "UN", "%", "D");  // 3,00 - 0,30
  E.VendeItem("790", "ACUCAR", "FF", 1, 4, 0.5, "KG", "$", "A");         // 4,00 + 0,50
  E.SubtotalizaCupom(-0.20);
  E.EfetuaPagamento("01", 5);
  E.EfetuaPagamento("02", 2);
  E.FechaCupom("Obrigado");
  const std::string coo = IntToZeroPadded(Sim.COO(), 6);
  E.LeituraX();
  agora += 1.0 / 24;
  E.ReducaoZ(0);

  std::string arq = R.ArqRFD();
  ASSERT_TRUE(FileExists(arq)) << arq;
  TStringList l = Linhas(arq);
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), static_cast<size_t>(l.Count() - 1)));
  std::map<std::string, std::vector<std::string>> r;
  for (const auto& s : l) r[s.substr(0, 3)].push_back(s);
  ASSERT_EQ(r["E14"].size(), 1u);
  ASSERT_EQ(r["E15"].size(), 2u);
  ASSERT_EQ(r["E21"].size(), 2u);
  ASSERT_EQ(r["E16"].size(), 2u);
  EXPECT_EQ(r["E12"].size(), 1u);
  EXPECT_GE(r["E13"].size(), 8u);
  const std::string modelo = "ECF-IF MP-20 FI     ";
  for (const char* t : {"E14", "E15", "E16", "E21"})
    for (const auto& s : r[t]) EXPECT_EQ(s.substr(24, 20), modelo) << s;  // codes all match

  const std::string e14 = r["E14"][0].substr(46);
  EXPECT_EQ(e14.substr(6, 6), coo);
  EXPECT_EQ(e14.substr(62, 14), "00000000000700");  // net total
  EXPECT_EQ(e14.substr(34, 13), "0000000000020");   // subtotal discount
  EXPECT_EQ(e14[76], 'N');
  const std::string i1 = r["E15"][0].substr(46), i2 = r["E15"][1].substr(46);
  EXPECT_EQ(i1.substr(15, 14), "789           ");
  EXPECT_EQ(i1.substr(147, 8), "00000030");  // the item's 10 % discount
  EXPECT_EQ(i1.substr(163, 14), "00000000000270");
  EXPECT_EQ(i1.substr(177, 7), "01T1800");
  EXPECT_EQ(i2.substr(155, 8), "00000050");  // the surcharge
  EXPECT_EQ(i2.substr(177, 7), "F1     ");
  EXPECT_EQ(r["E21"][0].substr(46 + 33, 13), "0000000000500");
  EXPECT_EQ(r["E16"][0].substr(46 + 28, 2), "LX");
  EXPECT_EQ(r["E16"][1].substr(46 + 28, 2), "RZ");
  E.Desativar();
  SetNowFunction(nullptr);
}

}  // namespace
}  // namespace tolm::test
