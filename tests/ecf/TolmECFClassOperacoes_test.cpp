// What every driver inherits: neutral values, the "not implemented" error,
// table searches, the check before a coupon, state recovery, reports in
// copies, the non-fiscal voucher sequence, withdrawal and supply.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ecf/TolmECF.h"
#include "tests/ecf/TolmECFTeste.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

using test::ComFamiliaDeTeste;
using test::TTolmECFTeste;
using test::TTolmSimTeste;
using Lista = std::vector<std::string>;

// ---- The base class alone --------------------------------------------------

TEST(TolmECFClassBase, ValoresNeutros) {
  TTolmECF E;
  // No model has been chosen, so the object behind the component is the plain base class, which
  // reports itself as "Não Definido" in the messages below.
  TTolmECFClass& D = *E.ECF();
  EXPECT_EQ(D.NumECF(), "001");
  EXPECT_EQ(D.NumLoja(), "001");
  EXPECT_EQ(D.NumCRO(), "001");
  EXPECT_EQ(D.NumCRZ(), "00000");
  EXPECT_EQ(D.NumCupom(), "");
  EXPECT_EQ(D.NumUltItem(), 0);
  EXPECT_EQ(D.Subtotal(), 0);
  EXPECT_TRUE(D.ChequePronto());
  EXPECT_FALSE(D.GavetaAberta());
  EXPECT_EQ(D.Estado(), estNaoInicializada);
  // Dates count in days, so 1/86400 is one second and the tolerance is five.
  EXPECT_NEAR(D.DataHora(), Now(), 1.0 / 86400 * 5);
  // Tables exist (empty) on first use; searches find nothing.
  EXPECT_EQ(D.Aliquotas().Count(), 0);
  EXPECT_EQ(D.AchaFPGIndice("01"), nullptr);
  EXPECT_EQ(D.AchaICMSAliquota(18.0, 'T'), nullptr);
  // The sum of nothing readable is 0, not an error.
  EXPECT_EQ(D.TotalNaoFiscal(), 0);
  D.IdentificaOperador("X");  // does nothing
}

TEST(TolmECFClassBase, OperacaoNaoImplementadaNomeiaOperacaoEModelo) {
  TTolmECF E;
  TTolmECFClass& D = *E.ECF();
  TStringList Linhas;
  std::string Texto;
  // The name is the text the message carries, not always the C++ method called: the entry for
  // ProgramaRelatorioGerencial has an accent and a plural. Fallbacks show up the same way, as
  // SubtotalizaNaoFiscal reports "SubtotalizaCupom".
  const std::pair<const char*, std::function<void()>> Casos[] = {
      {"AbreCupom", [&] { D.AbreCupom(); }},
      {"VendeItem", [&] { D.VendeItem("1", "X", "01", 1, 1); }},
      {"FechaCupom", [&] { D.FechaCupom(); }},
      {"LeituraX", [&] { D.LeituraX(); }},
      {"ReducaoZ", [&] { D.ReducaoZ(); }},
      {"LerTotaisAliquota", [&] { D.LerTotaisAliquota(); }},
      {"ProgramaRelatóriosGerenciais", [&] { D.ProgramaRelatorioGerencial(Texto); }},
      {"MudaHorarioVerao(EHorarioVerao: Boolean)", [&] { D.MudaHorarioVerao(true); }},
      {"LeituraMFDSerial", [&] { D.LeituraMFDSerial(1, 2, Linhas); }},
      {"DadosUltimaReducaoZ", [&] { D.DadosUltimaReducaoZ(); }},
      {"RetornaInfoECF", [&] { D.RetornaInfoECF("1"); }},
      // The non-fiscal forms fall back on the coupon's.
      {"SubtotalizaCupom", [&] { D.SubtotalizaNaoFiscal(); }},
      {"EfetuaPagamento", [&] { D.EfetuaPagamentoNaoFiscal("01", 1); }},
      {"CancelaCupom", [&] { D.CancelaNaoFiscal(); }},
      // Feeding and cutting are report lines.
      {"LinhaRelatorioGerencial", [&] { D.PulaLinhas(); }},
  };
  for (const auto& [Nome, Faz] : Casos) {
    try {
      Faz();
      ADD_FAILURE() << Nome << " não falhou";
    } catch (const ETolmECFCMDInvalido& Erro) {
      const std::string M = Erro.what();
      // A search from the end limited to position 0 succeeds only if the message starts with this
      // text; whatever follows the model name is left open.
      EXPECT_EQ(M.rfind("Procedure: " + std::string(Nome) +
                            " \r\n não implementada para a Impressora: Não Definido",
                        0),
                0u)
          << M;
    }
  }
}

TEST(TolmECFClassBase, RecusasComTextoProprio) {
  TTolmECF E;
  TTolmECFClass& D = *E.ECF();
  // Compared whole, so the trailing blanks in two of these texts count.
  const std::pair<const char*, std::function<void()>> Casos[] = {
      {"A Impressora Não Definido não manipula Gavetas", [&] { D.AbreGaveta(); }},
      {"Rotina de Impressão de Cheques não implementada para Impressora Não Definido ",
       [&] { D.ImprimeCheque("001", 1, "A", "B", 0); }},
      {"Rotina de Leitura de CMC7 de Cheques não implementada para Impressora Não Definido ",
       [&] { D.LeituraCMC7(); }},
      {"A Impressora Não Definido não permite ajustar o Impacto das Agulhas",
       [&] { D.ImpactoAgulhas(); }},
  };
  for (const auto& [Texto, Faz] : Casos) {
    try {
      Faz();
      ADD_FAILURE() << Texto;
    } catch (const ETolmECFCMDInvalido& Erro) {
      EXPECT_STREQ(Erro.what(), Texto);
    }
  }
  // With an error hook the refusal goes there instead.
  int Avisos = 0;
  // With a hook set the error is handed over and not thrown, so the call below returns normally.
  D.SetOnMsgErro([&](const Exception&) { ++Avisos; });
  D.AbreGaveta();
  EXPECT_EQ(Avisos, 1);
}

// ---- With the test family on a pseudo-terminal ----------------------------------

class Operacoes : public ComFamiliaDeTeste {
 protected:
  // The replies come first because activation may already query the printer. The record is cleared
  // at the end, so a test sees only the commands it caused itself.
  void SetUp() override {
    // Two entries share 18%, one of type T and one of type S, so that searches have to tell them
    // apart.
    Sim.Responde("AL", "+01T18,00;02S18,00;03T7,00");
    Sim.Responde("FP", "+01DINHEIRO;02CHEQUE;03Cartão");
    Sim.Responde("CN", "+01SANGRIA;02SUPRIMENTO");
    Sim.Responde("RG", "+01GERAL");
    Sim.Liga(Peer);
    Prepara(E, Peer);
    E.SetExibeMensagem(false);
    E.SetPausaRelatorio(0);
    E.Ativar();
    Sim.LimpaComandos();
  }
  TTolmECFClass& D() { return *E.ECF(); }

  TTolmSimTeste Sim;
  TTolmPtyPeer Peer;
  TTolmECF E;
};

TEST_F(Operacoes, AchaICMSAliquotaPorTexto) {
  struct Caso {
    const char* Texto;
    const char* Indice;  // nullptr: no element
    const char* TextoDepois;
  };
  // A bare rate takes the first match, a trailing letter selects the type. A leading "T" means an
  // index instead: "T02" finds entry 02 although its type is S. The text is rewritten to the index
  // found, or to a doubled letter such as "FF", which has no table entry.
  const Caso Casos[] = {
      {"18", "01", "01"},   {"18S", "02", "02"},   {"18t", "01", "01"}, {"7,001", "03", "03"},
      {"7.00", "03", "03"}, {"T02", "02", "02"},   {"t03", "03", "03"}, {" i", nullptr, "II"},
      {"F", nullptr, "FF"}, {"nn", nullptr, "NN"},
  };
  for (const auto& C : Casos) {
    std::string Texto = C.Texto;
    TTolmECFAliquota* A = D().AchaICMSAliquota(Texto);
    if (C.Indice) {
      ASSERT_NE(A, nullptr) << C.Texto;
      EXPECT_EQ(A->Indice(), C.Indice) << C.Texto;
    } else {
      EXPECT_EQ(A, nullptr) << C.Texto;
    }
    EXPECT_EQ(Texto, C.TextoDepois) << C.Texto;
  }
  // The table was read once, on first use.
  EXPECT_EQ(Sim.Comandos(), Lista{"AL"});
}

TEST_F(Operacoes, AchaICMSAliquotaRecusaOQueNaoEAliquota) {
  // Two kinds of refusal: a well-formed rate or index that the table lacks is "não encontrada",
  // and text that cannot be read as either is "inválida". Blanks are trimmed before the message is
  // built.
  const std::pair<const char*, const char*> Casos[] = {
      {"12", "Aliquota não encontrada: 12"},   {"18,5S", "Aliquota não encontrada: 18,5S"},
      {"T09", "Aliquota não encontrada: T09"}, {"T", "Aliquota não encontrada: T"},
      {"ABC", "Aliquota inválida: ABC"},       {"18X", "Aliquota inválida: 18X"},
      {"S", "Aliquota inválida: S"},           {"", "Aliquota inválida: "},
      {"   ", "Aliquota inválida: "},
  };
  for (const auto& [Texto, Mensagem] : Casos) {
    std::string T = Texto;
    try {
      D().AchaICMSAliquota(T);
      ADD_FAILURE() << "aceito: '" << Texto << "'";
    } catch (const ETolmECFCMDInvalido& Erro) {
      EXPECT_STREQ(Erro.what(), Mensagem);
    }
  }
}

TEST_F(Operacoes, BuscasNasTabelas) {
  EXPECT_EQ(D().AchaICMSAliquota(18.001, 'S')->Indice(), "02");
  EXPECT_EQ(D().AchaICMSAliquota(18.0, 'x')->Indice(), "01");  // any other letter: either type
  EXPECT_EQ(D().AchaICMSIndice("03")->Aliquota(), 7.0);

  // Payment forms: exact or prefix, with or without case.
  EXPECT_EQ(D().AchaFPGDescricao("DIN", false, false)->Indice(), "01");
  EXPECT_EQ(D().AchaFPGDescricao("DIN", true, true), nullptr);
  EXPECT_EQ(D().AchaFPGDescricao("dinheiro  ", true, true)->Indice(), "01");
  EXPECT_EQ(D().AchaFPGDescricao("dinheiro", true, false), nullptr);
  EXPECT_EQ(D().AchaFPGDescricao("CARTÃO", true, true)->Indice(), "03");  // accented capital
  EXPECT_EQ(D().AchaFPGIndice("02")->Descricao(), "CHEQUE");
  // Indexes are compared as text, so the leading zero counts.
  EXPECT_EQ(D().AchaFPGIndice("2"), nullptr);

  EXPECT_EQ(D().AchaCNFDescricao("sup", false, true)->Indice(), "02");
  EXPECT_EQ(D().AchaRGDescricao("GERAL", true, true)->Indice(), "01");
  EXPECT_EQ(D().AchaRGIndice("01")->Descricao(), "GERAL");

  D().ComprovantesNaoFiscais()[1].SetFormaPagamento("03");
  EXPECT_EQ(D().AchaCNFFormaPagamento("03")->Indice(), "02");
  EXPECT_EQ(D().AchaCNFFormaPagamento("3"), nullptr);

  // The table owns the new element and hands out a reference, so the searches below can be checked
  // by address.
  auto& U = D().UnidadesMedida().New();
  U.SetIndice("1");
  U.SetDescricao("Kg");
  EXPECT_EQ(D().AchaUMDDescricao(" KG "), &U);
  EXPECT_EQ(D().AchaUMDIndice("1"), &U);
}

TEST_F(Operacoes, TestaPodeAbrirCupomPorEstado) {
  Sim.Responde("ES", "+estLivre");
  EXPECT_TRUE(D().TestaPodeAbrirCupom());
  const std::pair<TTolmECFEstado, std::string> Casos[] = {
      {estVenda, "Cupom Fiscal aberto"},
      {estBloqueada, "Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00"},
      {estRequerZ,
       "Redução Z de dia anterior não emitida.\n Imprima uma Redução Z para poder vender"},
      {estRequerX,
       "A impressora Teste requer Leitura X todo inicio de dia.\n Imprima uma Leitura X para poder "
       "vender"},
      {estPagamento, "Estado da impressora Teste  é \r\n estPagamento (não é Livre) "},
      {estNaoFiscal, "Estado da impressora Teste  é \r\n estNaoFiscal (não é Livre) "},
  };
  for (const auto& [Estado, Texto] : Casos) {
    // The simulator answers the state query with the state's name, and the driver must ask again
    // on each attempt.
    Sim.Responde("ES", "+" + std::string(ToString(Estado)));
    try {
      D().TestaPodeAbrirCupom();
      ADD_FAILURE() << ToString(Estado);
    } catch (const ETolmECFCMDInvalido& Erro) {
      EXPECT_EQ(Erro.what(), Texto);
    }
  }
  int Avisos = 0;
  D().SetOnMsgErro([&](const Exception&) { ++Avisos; });
  // The last state of the loop is still in force; with a hook the refusal comes back as false.
  EXPECT_FALSE(D().TestaPodeAbrirCupom());
  EXPECT_EQ(Avisos, 1);
}

TEST_F(Operacoes, CorrigeEstadoErroCancelaEParaQuandoLivre) {
  Sim.Responde("ES", "+estVenda");
  // The state is read again after each step, so once the cancellation frees the printer nothing
  // more is sent.
  Sim.EstadoApos("CC", estLivre);
  D().CorrigeEstadoErro(true);
  EXPECT_EQ(Sim.Documento(), Lista{"CC"});
}

TEST_F(Operacoes, CorrigeEstadoErroTentaTudoQuandoNadaResolve) {
  Sim.Responde("ES", "+estRelatorio");
  Sim.FalhaNa("FC", 1, "nada aberto");
  D().CorrigeEstadoErro(true);
  // The report is closed, then every further step is tried, failures ignored.
  EXPECT_EQ(Sim.Documento(), (Lista{"RF", "FC", "CC", "RF"}));
}

TEST_F(Operacoes, CorrigeEstadoErroReducaoPendente) {
  Sim.Responde("ES", "+estRequerZ");
  D().CorrigeEstadoErro(false);  // no reduction wanted: only the final steps
  EXPECT_EQ(Sim.Documento(), (Lista{"FC", "CC", "RF"}));

  Sim.LimpaComandos();
  // The first reduction is refused, the coupon is cancelled and the reduction is tried again,
  // which frees the printer and ends the sequence.
  Sim.FalhaNa("RZ", 1, "cupom aberto");
  Sim.EstadoApos("RZ", estLivre);
  D().CorrigeEstadoErro(true);
  EXPECT_EQ(Sim.Documento(), (Lista{"RZ", "CC", "RZ"}));

  Sim.Responde("ES", "+estBloqueada");
  // A blocked printer cannot be freed by these commands, so the call fails instead of returning as
  // if it had worked.
  EXPECT_THROW(D().CorrigeEstadoErro(true), ETolmECFCMDInvalido);
}

TEST_F(Operacoes, RelatorioGerencialEmDuasVias) {
  TStringList Rel{"LINHA 1", "LINHA 2"};
  E.SetLinhasEntreCupons(2);
  D().RelatorioGerencial(Rel, 2, 1);
  // An earlier report is closed, report 1 is opened and the copies follow. Between them come two
  // feeds, the 2 lines set above and 3 more for the cut; after the last copy there are none.
  EXPECT_EQ(Sim.Documento(), (Lista{"RF", "RA1", "RLLINHA 1\\r\\nLINHA 2\\r\\n", "RL\\n\\n",
                                    "RL\\n\\n\\n", "RLLINHA 1\\r\\nLINHA 2\\r\\n", "RF"}));
  EXPECT_EQ(E.MsgAguarde(), "Aguardando a resposta da Impressora: %d segundos");
}

TEST_F(Operacoes, RelatorioGerencialRestauraAsConfiguracoesQuandoFalha) {
  TStringList Rel{"X"};
  Sim.FalhaNa("RL", 2, "sem papel");
  E.SetExibeMensagem(true);
  try {
    D().RelatorioGerencial(Rel, 3, 0);
    FAIL();
  } catch (const Exception& Erro) {
    EXPECT_NE(std::string(Erro.what()).find("sem papel"), std::string::npos) << Erro.what();
  }
  // Retries, message control and waiting text are changed while the copies print, and must be
  // restored on the error path too.
  EXPECT_TRUE(E.ReTentar());
  EXPECT_TRUE(D().FormMsgControla());
  EXPECT_EQ(E.MsgAguarde(), "Aguardando a resposta da Impressora: %d segundos");
}

TEST_F(Operacoes, CupomVinculadoNaoFechaRelatorioAntes) {
  TStringList Rel{"TEF"};
  D().CupomVinculado("000010", "01", "", 10, Rel, 1);
  // No leading "RF", unlike the management report: the voucher goes straight to its opening
  // command.
  EXPECT_EQ(Sim.Documento(), (Lista{"VA", "VLTEF\\r\\n", "RF"}));
}

TEST_F(Operacoes, NaoFiscalCompletoEmCincoPassos) {
  D().NaoFiscalCompleto("02", 10.5, "01", "obs");
  // Amounts go out with a decimal comma and no padding zeros: 10.5 is sent as "10,5" and 10 as
  // "10".
  EXPECT_EQ(Sim.Documento(), (Lista{"NA", "NI02|10,5", "SB", "PG01|10,5", "FC"}));
}

TEST_F(Operacoes, NaoFiscalCompletoCancelaQuandoUmPassoFalha) {
  Sim.FalhaNa("PG", 1, "pagamento recusado");
  // The cancellation fails as well, to show that its error does not replace the one that explains
  // the problem.
  Sim.FalhaNa("CC", 1, "também falhou");
  try {
    D().NaoFiscalCompleto("02", 10, "03");
    FAIL();
  } catch (const ETolmECFSemResposta& Erro) {
    // The first failure, not the cancellation's.
    EXPECT_NE(std::string(Erro.what()).find("pagamento recusado"), std::string::npos)
        << Erro.what();
  }
  EXPECT_EQ(Sim.Documento(), (Lista{"NA", "NI02|10", "SB", "PG03|10", "CC"}));
}

TEST_F(Operacoes, SangriaESuprimentoPelasDescricoes) {
  // Descriptions are turned into table indexes without regard to case; the voucher then runs
  // through the same five steps as above.
  D().Sangria(25, "", "sangria", "DINHEIRO");
  D().Suprimento(30, "", "SUPRIMENTO", "cheque");
  EXPECT_EQ(Sim.Documento(), (Lista{"NA", "NI01|25", "SB", "PG01|25", "FC", "NA", "NI02|30", "SB",
                                    "PG02|30", "FC"}));
}

TEST_F(Operacoes, SangriaSemCadastroFalhaAntesDeImprimir) {
  // Both descriptions are looked up before the voucher is opened, so a wrong one leaves nothing on
  // paper to cancel.
  const std::pair<std::pair<const char*, const char*>, const char*> Casos[] = {
      {{"RETIRADA", "DINHEIRO"},
       "Não existe nenhum Comprovante Não Fiscal cadastrado como: \"RETIRADA\" "},
      {{"SANGRIA", "VALE"}, "Não existe nenhuma Forma de Pagamento cadastrada como: \"VALE\" "},
      {{"SANG", "DINHEIRO"},
       "Não existe nenhum Comprovante Não Fiscal cadastrado como: \"SANG\" "},  // exact only
  };
  for (const auto& [Descricoes, Texto] : Casos) {
    try {
      D().Sangria(10, "", Descricoes.first, Descricoes.second);
      ADD_FAILURE() << Texto;
    } catch (const Exception& Erro) {
      EXPECT_STREQ(Erro.what(), Texto);
    }
  }
  EXPECT_TRUE(Sim.Documento().empty());
}

TEST_F(Operacoes, PreparaTEFRecarregaAsTabelas) {
  // Loads the table beforehand, so the "AL" expected below proves a fresh reading and not a first
  // one. The failed "RF" is ignored, as there may be no report to close.
  D().Aliquotas();
  Sim.FalhaNa("RF", 1, "nenhum relatório");
  Sim.LimpaComandos();
  D().PreparaTEF();
  EXPECT_EQ(Sim.Comandos(), (Lista{"RF", "AL", "FP", "CN"}));
}

TEST_F(Operacoes, TotalNaoFiscalSomaOuZero) {
  Sim.Responde("TC", "+01=10,5;02=20");
  EXPECT_DOUBLE_EQ(D().TotalNaoFiscal(), 30.5);
  // A leading "-" marks a refused command; the total becomes 0 instead of passing the error on.
  Sim.Responde("TC", "-erro de leitura");
  EXPECT_EQ(D().TotalNaoFiscal(), 0);
}

TEST_F(Operacoes, PulaLinhasECortaPapel) {
  E.SetLinhasEntreCupons(7);
  // Zero stands for the configured number of lines, here 7. The cut feeds a fixed 3, whatever that
  // setting is.
  D().PulaLinhas(0);
  D().PulaLinhas(2);
  D().CortaPapel();
  EXPECT_EQ(Sim.Documento(), (Lista{"RL\\n\\n\\n\\n\\n\\n\\n", "RL\\n\\n", "RL\\n\\n\\n"}));
}

TEST_F(Operacoes, ImprimeLinhaALinhaUmComandoPorLinha) {
  // The line printer is reached through the test driver's own class; a cast to a reference throws
  // if another driver is in place.
  auto& T = dynamic_cast<TTolmECFTeste&>(D());
  // 45 characters give a full line of 40 and a second with 5, padded with 35 blanks. An empty text
  // still costs one command, with 40 blanks.
  T.ImprimeLinhas(std::string(45, 'A'), "PX");  // 40 columns: two lines
  T.ImprimeLinhas("", "PX");                    // a blank line
  EXPECT_EQ(Sim.Documento(),
            (Lista{"PX" + std::string(40, 'A'), "PX" + std::string(5, 'A') + std::string(35, ' '),
                   "PX" + std::string(40, ' ')}));
}

}  // namespace
}  // namespace tolm
