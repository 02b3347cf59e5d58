// The writer linked to the real printer component, which drives a simulated
// printer over a pseudo-terminal: the component's documents reach the day's
// file.
#include <gtest/gtest.h>

#include "RFDTestSupport.h"
#include "ecf/TolmECF.h"
#include "ecf/TolmECFTeste.h"

namespace tolm::test {
namespace {

class RFDComComponente : public ComFamiliaDeTeste {
 protected:
  TempDir dir;
  TTolmPtyPeer Peer;
  TTolmSimTeste Sim;

  void SetUp() override { Sim.Liga(Peer); }

  void Configura(TTolmRFD& R) {
    R.SetDirRFD(dir.Path() + "/RFD");
    R.SetSH_CNPJ("11222333000181");
    R.SetSH_RazaoSocial("Software House Ltda");
    R.SetSH_NomeAplicativo("PDV Teste");
    R.SetSH_VersaoAplicativo("1.0");
    std::string pem = ChaveTeste();
    R.SetOnGetKeyRSA([pem](std::string& K) { K = pem; });
  }
  // What an operator copies into TolmRFD.ini from the printer's readings.
  void Cadastro(TTolmRFD& R) {
    R.SetECF_RFDID("ME1");
    R.SetECF_CROAtual(1);
    R.SetCONT_CNPJ("12345678000195");
    R.SetCONT_RazaoSocial("Loja Exemplo");
    R.SetCONT_Endereco("Rua A, 1");
    R.SetCONT_NumUsuario(1);
    R.SetCONT_DataHoraCadastro(EncodeDateTime(2008, 1, 2, 3, 4, 5));
    R.SetCONT_CROCadastro(1);
    R.GravarINI();
  }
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

}  // namespace
}  // namespace tolm::test
