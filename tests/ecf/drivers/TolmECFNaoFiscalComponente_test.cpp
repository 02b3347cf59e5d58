// The emulated printer chosen as a model of the component: the documents go
// through the component's checks and reach the ".TXT" port.
#include <gtest/gtest.h>

#include "TolmECFNaoFiscalSupport.h"
#include "ecf/TolmECFModelos.h"
#include "utils/TolmIniFile.h"

namespace tolm {
namespace {

using test::TAmbienteNaoFiscal;
using test::TempDir;

class NaoFiscalComponente : public ::testing::Test {
 protected:
  TAmbienteNaoFiscal Amb;
  TempDir Dir;
  std::string Porta = Dir.File("cupom.txt");
  std::string Ini = Dir.File("TolmECF.INI");

  std::unique_ptr<TTolmECF> Novo() {
    auto e = std::make_unique<TTolmECF>();
    e->SetModelo(ecfNaoFiscal);
    e->SetPorta(Porta);
    e->SetIntervaloAposComando(0);
    e->SetLinhasEntreCupons(1);
    static_cast<TTolmECFNaoFiscal*>(e->ECF())->SetNomeArqINI(Ini);
    e->Ativar();
    return e;
  }
};

TEST_F(NaoFiscalComponente, TheModelIsRegistered) {
  auto fabrica = FabricaECF(ecfNaoFiscal);
  ASSERT_TRUE(fabrica);
  TTolmECF e;
  e.SetModelo(ecfNaoFiscal);
  EXPECT_NE(dynamic_cast<TTolmECFNaoFiscal*>(e.ECF()), nullptr);
  EXPECT_EQ(e.ModeloStr(), "NaoFiscal");
  // A plain printer cannot be searched for.
  EXPECT_FALSE(e.Ativo());
}

TEST_F(NaoFiscalComponente, CouponWithdrawalAndReadingThroughTheComponent) {
  auto e = Novo();
  EXPECT_EQ(e->Estado(), estLivre);
  e->AbreCupom("123.456.789-09", "Ana");
  e->VendeItem("789", "Café torrado", "F", 2, 7.5);
  e->VendeItem("790", "Açúcar", "N", 1, 4.25, 0, "KG");
  e->SubtotalizaCupom();
  e->EfetuaPagamento("01", 20);
  e->FechaCupom("Volte sempre");
  EXPECT_EQ(e->NumCupom(), "000001");
  EXPECT_EQ(e->NumCCF(), "000001");
  EXPECT_DOUBLE_EQ(e->TotalSubstituicaoTributaria(), 15);
  EXPECT_DOUBLE_EQ(e->TotalNaoTributado(), 4.25);
  // The accented description reaches the printer in Windows-1252, one byte
  // per letter, so the columns stay in place.
  const std::string texto = ReadFromFile(Porta);
  EXPECT_NE(texto.find("Caf\xE9 torrado"), std::string::npos);
  EXPECT_NE(texto.find("A\xE7\xFA"
                       "car"),
            std::string::npos);
  EXPECT_EQ(CountStr(texto, NAOFISCAL_MARCA), 1);

  // Supply by description: the receipt type comes into existence.
  e->Suprimento(50, "Fundo de caixa");
  EXPECT_EQ(e->NumCupom(), "000002");
  EXPECT_EQ(e->Estado(), estLivre);
  EXPECT_EQ(e->ComprovantesNaoFiscais().Count(), 1);
  EXPECT_DOUBLE_EQ(e->TotalNaoFiscal(), 50);

  e->LeituraX();
  e->ReducaoZ(Now());
  EXPECT_EQ(e->Estado(), estBloqueada);
  EXPECT_EQ(CountStr(ReadFromFile(Porta), NAOFISCAL_MARCA), 4);

  // A new component on the same memory file carries on.
  e.reset();
  auto outro = Novo();
  EXPECT_EQ(outro->NumCupom(), "000004");
  EXPECT_EQ(outro->Estado(), estBloqueada);
}

}  // namespace
}  // namespace tolm
