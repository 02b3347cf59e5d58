// A whole fiscal day through the component on the simulated Bematech printer,
// with the virtual tape and the RFD writer on: every document reaches both,
// a refused command reaches neither, and the Z reduction leaves a signed day
// file holding exactly the day's records.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "RFDTestSupport.h"
#include "ecf/TolmECF.h"
#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"
#include "utils/TolmMemo.h"

namespace tolm::test {
namespace {

struct CasoModelo {
  const char* Nome;
  const TSimBematechModelo* Modelo;
};

class DiaFiscalBematech : public ::testing::TestWithParam<CasoModelo> {
 protected:
  TempDir dir;
  TDateTime agora = EncodeDateTime(2026, 1, 15, 9, 0, 0);
  TTolmPtyPeer Peer;
  std::unique_ptr<TTolmSimBematech> Sim;
  TTolmECF E;
  TTolmRFD R;
  TTolmMemoLista Bobina;

  void SetUp() override {
    SetNowFunction([this] { return agora; });
    Sim = std::make_unique<TTolmSimBematech>(*GetParam().Modelo);
    Sim->SetRelogio([this] { return agora; });
    Sim->AdicionaFormaPagamento("Cartao");
    Sim->AdicionaComprovanteNaoFiscal("Recebimento");
    Sim->Conecta(Peer);
    E.SetModelo(ecfBematech);
    E.SetPorta(Peer.PortaEscrava());
    E.SetIntervaloAposComando(0);
    E.SetReTentar(false);
    E.SetExibeMensagem(false);
    E.SetPausaRelatorio(0);
    E.SetMemoBobina(&Bobina);

    ConfiguraEscritor(R, dir.Path() + "/RFD");
    R.SetIgnoraEcfMfd(false);
    R.SetECF(&E);
    E.Ativar();
    ASSERT_TRUE(R.Ativo());
    CadastraContribuinte(R, "BE1");
    E.Desativar();
    E.Ativar();
  }
  void TearDown() override {
    E.Desativar();
    SetNowFunction(nullptr);
  }

  // Every file under the RFD folder and its bytes.
  std::map<std::string, std::string> ArquivosRFD() {
    std::map<std::string, std::string> m;
    for (const auto& f : std::filesystem::recursive_directory_iterator(dir.Path() + "/RFD"))
      if (f.is_regular_file()) m[f.path().string()] = ReadFromFile(f.path().string());
    return m;
  }
  std::string TextoBobina() { return Bobina.Linhas().Text(); }
};

TEST_P(DiaFiscalBematech, EveryDocumentReachesTapeAndDayFile) {
  // Coupon 1: three items (one with a discount, one with a surcharge), the
  // third cancelled, a discount on the subtotal, two payments.
  E.AbreCupom();
  E.VendeItem("789", "CAFÉ TORRADO", "18", 2, 1.5, 10, "UN", "%", "D");  // 3,00 - 0,30
  E.VendeItem("790", "AÇÚCAR", "FF", 1, 4, 0.5, "KG", "$", "A");         // 4,00 + 0,50
  E.VendeItem("791", "LEITE", "18", 1, 3, 0, "UN", "%", "D");
  E.CancelaItemVendido(3);

  // The printer refuses an item (a discount above its value): neither the
  // tape nor the RFD work files move.
  const auto rfdAntes = ArquivosRFD();
  const int linhasAntes = Bobina.Linhas().Count();
  EXPECT_THROW(E.VendeItem("792", "BALA", "18", 1, 0.1, 5, "UN", "$", "D"), ETolmECFErro);
  EXPECT_EQ(ArquivosRFD(), rfdAntes);
  EXPECT_EQ(Bobina.Linhas().Count(), linhasAntes);

  E.SubtotalizaCupom(-0.20);
  E.EfetuaPagamento("01", 5);
  E.EfetuaPagamento("02", 2);
  E.FechaCupom("Obrigado");
  const int cooCupom = Sim->COO();

  // A linked voucher for the card payment, one copy.
  TStringList via;
  via.Add("COMPROVANTE DO CARTAO");
  via.Add("VIA DO CLIENTE");
  E.CupomVinculado(IntToZeroPadded(cooCupom, 6), "02", 2, via, 1);

  // Coupon 2, cancelled while open.
  E.AbreCupom();
  const int cooCancelado = Sim->COO();
  E.VendeItem("1", "PAO", "18", 1, 2, 0, "UN", "%", "D");
  E.CancelaCupom();

  // A non-fiscal voucher, a withdrawal and a supply. The MFD printer takes
  // them step by step; the older one in a single command, and the component
  // still puts each on the tape and its payment in the RFD.
  TTolmECFComprovanteNaoFiscal* cnf = E.AchaCNFDescricao("Recebimento");
  ASSERT_NE(cnf, nullptr);
  E.NaoFiscalCompleto(cnf->Indice(), 12.5, "01", "Conta 123");
  E.Sangria(10, "Retirada", "", "");
  E.Suprimento(20, "Troco", "", "");

  // A management report in two copies.
  TStringList rel;
  rel.Add("FECHAMENTO DE CAIXA");
  rel.Add("OPERADOR 1");
  E.RelatorioGerencial(rel, 2, 1);

  E.LeituraX();
  agora += 1.0 / 24;
  E.ReducaoZ(0);

  // The tape shows every document.
  const std::string bobina = TextoBobina();
  for (const char* t : {"CUPOM FISCAL", "CAFÉ TORRADO", "CANCELADO ITEM:</b> 003", "CUPOM VINCULADO",
                        "VIA DO CLIENTE", "*** CUPOM CANCELADO ***", "CUPOM NAO FISCAL",
                        "RELATORIO GERENCIAL", "FECHAMENTO DE CAIXA", "LEITURA X", "REDUCAO Z"})
    EXPECT_NE(bobina.find(t), std::string::npos) << t;
  EXPECT_EQ(bobina.find("BALA"), std::string::npos);

  // The day's file: signed, and holding exactly the day's records.
  const std::string arq = R.ArqRFD();
  ASSERT_TRUE(FileExists(arq)) << arq;
  const TStringList l = Linhas(arq);
  ASSERT_GT(l.Count(), 0);
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), static_cast<size_t>(l.Count() - 1)));
  std::map<std::string, std::vector<std::string>> r;
  for (const auto& s : l) r[s.substr(0, 3)].push_back(s.size() > 46 ? s.substr(46) : s);

  ASSERT_EQ(r["E14"].size(), 2u);
  EXPECT_EQ(r["E14"][0].substr(6, 6), IntToZeroPadded(cooCupom, 6));
  EXPECT_EQ(r["E14"][0].substr(62, 14), "00000000000700");  // 7,20 - 0,20
  EXPECT_EQ(r["E14"][0][76], 'N');
  EXPECT_EQ(r["E14"][1].substr(6, 6), IntToZeroPadded(cooCancelado, 6));
  EXPECT_EQ(r["E14"][1][76], 'S');  // the cancelled coupon

  ASSERT_EQ(r["E15"].size(), 4u);  // three items of coupon 1, one of coupon 2
  std::vector<std::string> codigos;
  for (const auto& s : r["E15"]) codigos.push_back(Trim(s.substr(15, 14)));
  EXPECT_EQ(codigos, (std::vector<std::string>{"789", "790", "791", "1"}));
  std::string cancelados;
  for (const auto& s : r["E15"]) cancelados += s[184];
  EXPECT_EQ(cancelados, "NNSN");  // item 3 of coupon 1

  // Payments: two of the coupon, one of each non-fiscal voucher.
  ASSERT_EQ(r["E21"].size(), 5u);
  std::vector<std::string> valores;
  for (const auto& s : r["E21"]) valores.push_back(s.substr(33, 13));
  EXPECT_EQ(valores, (std::vector<std::string>{"0000000000500", "0000000000200", "0000000001250",
                                               "0000000001000", "0000000002000"}));

  // Other documents, in the order they were printed.
  std::vector<std::string> outros;
  for (const auto& s : r["E16"]) outros.push_back(s.substr(28, 2));
  EXPECT_EQ(outros, (std::vector<std::string>{"CC", "CN", "CN", "CN", "RG", "LX", "RZ"}));

  for (const auto& [tipo, linhas] : r)
    EXPECT_TRUE(tipo == "E00" || tipo == "E01" || tipo == "E02" || tipo == "E12" || tipo == "E13" ||
                tipo == "E14" || tipo == "E15" || tipo == "E16" || tipo == "E21" || tipo == "EAD")
        << tipo;
}

const CasoModelo kModelos[] = {{"MP20FI", &SimBematechMP20FI},
                               {"MP4000TH", &SimBematechMP4000TH}};
INSTANTIATE_TEST_SUITE_P(Modelos, DiaFiscalBematech, ::testing::ValuesIn(kModelos),
                         [](const auto& i) { return std::string(i.param.Nome); });

}  // namespace
}  // namespace tolm::test
