// The component's life cycle, model changes, the port and model searches,
// the pass-through properties and the RFD link, against the test family on
// pseudo-terminals.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <vector>

#include "ecf/TolmECF.h"
#include "rfd/TolmRFD.h"
#include "rfd/TolmRFDFonteECF.h"
#include "tests/ecf/TolmECFTeste.h"
#include "tests/support/TempDir.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

using test::ComFamiliaDeTeste;
using test::TTolmECFTeste;
using test::TTolmSimTeste;

// ---- Life cycle -------------------------------------------------------------

TEST_F(ComFamiliaDeTeste, AtivarSemModeloFalhaSemTocarNaPorta) {
  // With no model set, Ativar refuses before it does anything with the port: Porta still holds its
  // default, COM1, and the device stays closed.
  TTolmECF E;
  try {
    E.Ativar();
    // FAIL records the failure and returns from the test body instead of throwing, so the catch
    // below sees what Ativar raised and nothing else.
    FAIL() << "Ativar sem modelo";
  } catch (const Exception& Erro) {
    EXPECT_STREQ(Erro.what(), "Modelo não definido");
  }
  EXPECT_FALSE(E.Ativo());
  EXPECT_EQ(E.Porta(), "COM1");
  EXPECT_FALSE(E.Device()->Ativo());
}

TEST_F(ComFamiliaDeTeste, ComponenteNovoTemOsValoresDeFabrica) {
  TTolmECF E;
  EXPECT_EQ(E.Modelo(), ecfNenhum);
  EXPECT_EQ(E.Porta(), "COM1");
  EXPECT_EQ(E.TimeOut(), 3);
  EXPECT_EQ(E.Device()->Baud(), 9600);
  EXPECT_TRUE(E.ReTentar());
  EXPECT_EQ(E.DecimaisPreco(), 3);
  EXPECT_EQ(E.DecimaisQtd(), 3);
  EXPECT_EQ(E.TempoInicioMsg(), 3);
  EXPECT_EQ(E.LinhasEntreCupons(), 7);
  EXPECT_FALSE(E.GavetaSinalInvertido());
  EXPECT_EQ(E.About(), "TolmECF Ver: 0.9.6");
  EXPECT_EQ(E.RFD(), nullptr);
  EXPECT_EQ(E.ModeloStr(), "Não Definido");
}

TEST_F(ComFamiliaDeTeste, FamiliaSemDriverERecusada) {
  TTolmECF E;
  try {
    E.SetModelo(ecfUrano);
    FAIL() << "família sem driver aceita";
  } catch (const Exception& Erro) {
    EXPECT_NE(std::string(Erro.what()).find("ecfUrano"), std::string::npos) << Erro.what();
  }
  EXPECT_EQ(E.Modelo(), ecfNenhum);
  // typeid on the dereferenced pointer gives the dynamic type, so this shows that the refused
  // change left a plain base-class driver in place, not a half-made one.
  EXPECT_EQ(typeid(*E.ECF()), typeid(TTolmECFClass));
}

TEST_F(ComFamiliaDeTeste, TrocaDeModeloLevaExatamenteAsConfiguracoes) {
  TTolmECF E;
  E.SetModelo(ecfMecaf);
  // Each handler set below adds to its own counter. Calling the four of them once through the new
  // driver must therefore bring the sum to 4; a handler lost in the change stops the test at the
  // ASSERT before the calls.
  int Aguarde = 0, PoucoPapel = 0, Retentar = 0, Mudou = 0;
  E.SetReTentar(false);
  E.SetTimeOut(10);
  E.SetIntervaloAposComando(7);
  // This has to follow SetTimeOut(10), because the value is capped by the time limit in force:
  // under the default limit of 3 the 8 would be stored as 3.
  E.SetTempoInicioMsg(8);
  E.SetOperador("MARIA");
  E.SetMsgAguarde("espere %d");
  E.SetMsgTrabalhando("ocupada");
  E.SetMsgRelatorio("via %s %d");
  E.SetPausaRelatorio(9);
  E.SetLinhasEntreCupons(4);
  E.SetMaxLinhasBuffer(6);
  E.SetArredondaPorQtd(true);
  E.SetDecimaisPreco(2);
  E.SetArqLOG("tolmlog.txt");
  E.SetDecimaisQtd(4);
  E.SetExibeMensagem(false);
  E.SetBloqueiaMouseTeclado(false);
  E.SetMsgPoucoPapel(45);
  E.SetOnMsgAguarde([&](const std::string&) { ++Aguarde; });
  E.SetOnMsgPoucoPapel([&](TTolmECFClass*) { ++PoucoPapel; });
  E.SetOnMsgRetentar([&](const std::string&, const std::string&, bool&) { ++Retentar; });
  E.SetOnAguardandoRespostaChange([&](TTolmECFClass*) { ++Mudou; });
  E.SetDescricaoGrande(true);
  // Not carried over:
  E.SetMsgPausaRelatorio("outra pausa");
  E.SetAguardaImpressao(true);
  E.ECF()->SetFormMsgControla(false);
  E.Device()->SetBaud(19200);
  // Kept to compare addresses and not dereferenced after the change. Different addresses are sure
  // to mean a new object only when the new driver is built while the old one still exists, as a
  // freed address can be handed out again.
  TTolmECFClass* Antigo = E.ECF();

  E.SetModelo(ecfYanco);

  EXPECT_NE(E.ECF(), Antigo);
  EXPECT_EQ(E.Modelo(), ecfYanco);
  EXPECT_FALSE(E.ReTentar());
  EXPECT_EQ(E.TimeOut(), 10);
  EXPECT_EQ(E.IntervaloAposComando(), 7);
  EXPECT_EQ(E.TempoInicioMsg(), 8);  // TimeOut came first, so 8 still fits
  EXPECT_EQ(E.Operador(), "MARIA");
  EXPECT_EQ(E.MsgAguarde(), "espere %d");
  EXPECT_EQ(E.MsgTrabalhando(), "ocupada");
  EXPECT_EQ(E.MsgRelatorio(), "via %s %d");
  EXPECT_EQ(E.PausaRelatorio(), 9);
  EXPECT_EQ(E.LinhasEntreCupons(), 4);
  EXPECT_EQ(E.MaxLinhasBuffer(), 6);
  EXPECT_TRUE(E.ArredondaPorQtd());
  EXPECT_EQ(E.DecimaisPreco(), 2);
  EXPECT_EQ(E.ArqLOG(), "tolmlog.txt");
  EXPECT_EQ(E.DecimaisQtd(), 4);
  EXPECT_FALSE(E.ExibeMensagem());
  EXPECT_FALSE(E.BloqueiaMouseTeclado());
  EXPECT_EQ(E.MsgPoucoPapel(), 45);
  EXPECT_TRUE(E.DescricaoGrande());
  ASSERT_TRUE(E.OnMsgAguarde() && E.OnMsgPoucoPapel() && E.OnMsgRetentar() &&
              E.OnAguardandoRespostaChange());
  // The retry handler takes its answer by reference, so the call needs a real variable. The
  // handlers are called directly, with no printer behind them.
  bool R = false;
  E.OnMsgAguarde()("");
  E.OnMsgPoucoPapel()(E.ECF());
  E.OnMsgRetentar()("", "", R);
  E.OnAguardandoRespostaChange()(E.ECF());
  EXPECT_EQ(Aguarde + PoucoPapel + Retentar + Mudou, 4);

  EXPECT_EQ(E.MsgPausaRelatorio(), "Destaque a %dª via, <ENTER> proxima, %d seg.");
  EXPECT_FALSE(E.AguardaImpressao());
  EXPECT_TRUE(E.ECF()->FormMsgControla());
  EXPECT_EQ(E.Device()->Baud(), 9600);  // the new driver reset the line

  // Back to no model: the base class, still with the settings.
  E.SetModelo(ecfNenhum);
  // The exact type is compared, not just convertibility to the base, because a family's driver
  // would also pass as a TTolmECFClass.
  EXPECT_EQ(typeid(*E.ECF()), typeid(TTolmECFClass));
  EXPECT_EQ(E.TimeOut(), 10);
}

TEST_F(ComFamiliaDeTeste, ModeloNaoMudaComOECFAtivo) {
  TTolmPtyPeer Peer;
  TTolmSimTeste Sim;
  Sim.Liga(Peer);
  TTolmECF E;
  Prepara(E, Peer);
  E.Ativar();
  ASSERT_TRUE(E.Ativo());
  // Setting the model already in use is accepted even while active. The refusal below concerns a
  // different model, and it must leave both the old model and the open connection as they were.
  E.SetModelo(ecfMecaf);  // the same model: nothing to do
  try {
    E.SetModelo(ecfYanco);
    FAIL() << "modelo trocado com o ECF ativo";
  } catch (const Exception& Erro) {
    EXPECT_STREQ(Erro.what(), "Não é possível mudar o Modelo com o ECF Ativo");
  }
  EXPECT_EQ(E.Modelo(), ecfMecaf);
  EXPECT_TRUE(E.Ativo());
  E.Desativar();
  EXPECT_FALSE(E.Ativo());
  EXPECT_FALSE(E.Device()->Ativo());
  // Locals are destroyed in reverse order, so Sim goes before Peer here. Para is called while both
  // still exist; the fixtures below declare their Sim members ahead of the peers instead.
  Peer.Para();
}

TEST_F(ComFamiliaDeTeste, ValoresForaDosLimites) {
  TTolmECF E;
  struct Caso {
    std::function<void()> Faz;
    const char* Mensagem;
  };
  // The values are the nearest ones outside each range: -1 and 4 for 0-3, -1 and 5 for 0-4. The
  // lambdas hold E by reference, so the cases share one component and a value wrongly stored would
  // show in the checks after the loop.
  const Caso Casos[] = {
      {[&] { E.SetDecimaisPreco(4); }, "Valor de DecimaisPreco deve estar entre 0-3"},
      {[&] { E.SetDecimaisPreco(-1); }, "Valor de DecimaisPreco deve estar entre 0-3"},
      {[&] { E.SetDecimaisQtd(5); }, "Valor de DecimaisQtd deve estar entre 0-4"},
      {[&] { E.SetDecimaisQtd(-1); }, "Valor de DecimaisQtd deve estar entre 0-4"},
  };
  for (const auto& C : Casos) {
    try {
      C.Faz();
      ADD_FAILURE() << "aceito: " << C.Mensagem;
    } catch (const Exception& Erro) {
      EXPECT_STREQ(Erro.what(), C.Mensagem);
    }
  }
  EXPECT_EQ(E.DecimaisPreco(), 3);
  EXPECT_EQ(E.DecimaisQtd(), 3);
  // Both ends of the accepted ranges: 0 is a valid number of price decimals, and quantities take 4
  // where prices stop at 3.
  E.SetDecimaisPreco(0);
  E.SetDecimaisQtd(4);
  EXPECT_EQ(E.DecimaisPreco(), 0);
  EXPECT_EQ(E.DecimaisQtd(), 4);

  // The waiting text never starts after the time limit.
  E.SetTimeOut(3);
  E.SetTempoInicioMsg(8);
  EXPECT_EQ(E.TempoInicioMsg(), 3);
  E.SetTempoInicioMsg(1);
  EXPECT_EQ(E.TempoInicioMsg(), 1);
}

TEST_F(ComFamiliaDeTeste, AtivarNumaPortaMudaFalhaEFechaAPorta) {
  TTolmPtyPeer Mudo;  // nobody answers
  TTolmECF E;
  Prepara(E, Mudo);
  // A limit of 1 keeps the wait short, and with ReTentar off the silence ends in
  // ETolmECFSemResposta. Component, driver and device are then checked separately, since each
  // reports its own active state.
  E.SetTimeOut(1);
  E.SetReTentar(false);
  EXPECT_THROW(E.Ativar(), ETolmECFSemResposta);
  EXPECT_FALSE(E.Ativo());
  EXPECT_FALSE(E.ECF()->Ativo());
  EXPECT_FALSE(E.Device()->Ativo());
}

// ---- Searching for the printer -------------------------------------------------

// Three pseudo-terminals: a silent one, the test printer, another test
// printer that must never be reached.
class Busca : public ComFamiliaDeTeste {
 protected:
  // Prepara comes first because the port it leaves in E has to be replaced by "procurar", the text
  // that asks for a search. The candidate order matters to the tests: silent port, Peer2, Peer3.
  void SetUp() override {
    Sim2.Liga(Peer2);
    Sim3.Liga(Peer3);
    Prepara(E, Peer2);
    E.SetPorta("procurar");
    E.SetPortasProcura({Mudo.PortaEscrava(), Peer2.PortaEscrava(), Peer3.PortaEscrava()});
    // The handler also receives empty texts, which are not recorded. When TeclaNaPorta is set, a
    // text containing it presses the cancel key from inside the handler, that is, while the search
    // is still running. A lower-case c is sent although the text shows <C>.
    E.SetOnMsgAguarde([this](const std::string& Texto) {
      if (!Texto.empty()) Mensagens.push_back(Texto);
      if (!TeclaNaPorta.empty() && Texto.find(TeclaNaPorta) != std::string::npos) {
        int Tecla = 'c';
        E.ECF()->FormMsgKeyPress(Tecla);
      }
    });
  }

  // The ports named in the search texts, in order.
  std::vector<std::string> PortasTentadas() const {
    // The marker "na porta: " is 10 characters long, so the name starts at P + 10 and runs to the
    // next space: "... na porta: /dev/pts/4  Pressione" yields "/dev/pts/4". With no space after
    // it, find returns npos and substr stops at the end of the text. Messages without the marker
    // are skipped.
    std::vector<std::string> Portas;
    for (const auto& M : Mensagens) {
      auto P = M.find("na porta: ");
      if (P != std::string::npos)
        Portas.push_back(Trim(M.substr(P + 10, M.find(' ', P + 10) - P - 10)));
    }
    return Portas;
  }

  // Members are destroyed in reverse order: E first, while the ports and the strings used by its
  // handler still exist, then the peers, and the simulators they were linked to after them.
  TTolmPtyPeer Mudo;
  TTolmSimTeste Sim2, Sim3;
  TTolmPtyPeer Peer2, Peer3;
  std::vector<std::string> Mensagens;
  std::string TeclaNaPorta;
  TTolmECF E;
};

TEST_F(Busca, AcharPortaEncontraNaSegundaDeTres) {
  // A value unlike both the default 3 and the search argument 1, so the check for 5 afterwards
  // proves that the search put the caller's limit back.
  E.SetTimeOut(5);
  EXPECT_TRUE(E.AcharPorta(1));
  EXPECT_EQ(E.Porta(), Peer2.PortaEscrava());
  EXPECT_TRUE(E.Ativo());  // left active on the port found
  EXPECT_EQ(E.TimeOut(), 5);
  EXPECT_TRUE(E.ReTentar());
  EXPECT_TRUE(E.ECF()->FormMsgControla());
  // The search ends at the first port that answers: Peer3 is in the list, but its simulator
  // received no command.
  EXPECT_TRUE(Sim3.Comandos().empty());
  EXPECT_EQ(PortasTentadas(),
            (std::vector<std::string>{Mudo.PortaEscrava(), Peer2.PortaEscrava()}));
  ASSERT_FALSE(Mensagens.empty());
  EXPECT_EQ(Mensagens[0], "Procurando por ECF: Teste na porta: " + Mudo.PortaEscrava() +
                              "  Pressione <C> para cancelar");
}

TEST_F(Busca, AtivarComPortaProcurarBuscaAntes) {
  E.Ativar();
  EXPECT_TRUE(E.Ativo());
  EXPECT_EQ(E.Porta(), Peer2.PortaEscrava());
}

TEST_F(Busca, TeclaCCancelaABuscaERestauraAPorta) {
  // The key is pressed while the first, silent port is being tried, so neither printer further
  // down the list may have seen a command.
  TeclaNaPorta = Mudo.PortaEscrava();
  EXPECT_FALSE(E.AcharPorta(1));
  EXPECT_EQ(E.Porta(), "procurar");
  EXPECT_FALSE(E.Ativo());
  EXPECT_FALSE(E.Device()->Ativo());
  EXPECT_TRUE(Sim2.Comandos().empty());
  EXPECT_TRUE(Sim3.Comandos().empty());
}

TEST_F(Busca, NadaEncontradoRestauraAPortaSemErro) {
  TTolmPtyPeer Mudo2;
  // Two silent ports and no printer. AcharPorta reports that with false, not with an exception,
  // unlike Ativar in the next test.
  E.SetPortasProcura({Mudo.PortaEscrava(), Mudo2.PortaEscrava()});
  EXPECT_FALSE(E.AcharPorta(1));
  EXPECT_EQ(E.Porta(), "procurar");
  EXPECT_FALSE(E.Ativo());
  EXPECT_FALSE(E.Device()->Ativo());
  // The 2 comes from the fixture's Prepara, as the component's own default is 3. The search
  // argument of 1 must not remain behind.
  EXPECT_EQ(E.TimeOut(), 2);
}

TEST_F(Busca, AtivarSemImpressoraEncontradaFalhaEFicaInativo) {
  tolm::test::TempDir Dir;
  // The only candidate is a path that does not exist inside a fresh directory, so the search ends
  // empty-handed and Ativar has to throw instead of going on with "procurar" as a device name.
  E.SetPortasProcura({Dir.File("nao-existe")});
  EXPECT_THROW(E.Ativar(), ETolmECFNaoInicializado);
  EXPECT_FALSE(E.Ativo());
  EXPECT_EQ(E.Porta(), "procurar");
  EXPECT_FALSE(tolm::FileExists("procurar"));  // the port's text was never opened as a file
}

TEST_F(Busca, PortaDefinidaESoElaETentada) {
  // A real device name in Porta overrides the candidate list. Peer3 is last in that list, so a
  // walk through it would have reached Peer2 first and left commands in Sim2.
  E.SetPorta(Peer3.PortaEscrava());
  EXPECT_TRUE(E.AcharPorta(1));
  EXPECT_EQ(E.Porta(), Peer3.PortaEscrava());
  EXPECT_EQ(PortasTentadas(), std::vector<std::string>{Peer3.PortaEscrava()});
  EXPECT_TRUE(Sim2.Comandos().empty());
}

TEST_F(Busca, AcharECFAchaModeloEPortaEDeixaInativo) {
  // Clearing the model makes AcharECF find both model and port. Unlike AcharPorta, which stays
  // active on the port it found, it closes everything before returning true.
  E.SetModelo(ecfNenhum);
  fsTeste.pop_back();  // only ecfMecaf has a driver now
  EXPECT_TRUE(E.AcharECF(true, true, 1));
  EXPECT_EQ(E.Modelo(), ecfMecaf);
  EXPECT_EQ(E.Porta(), Peer2.PortaEscrava());
  EXPECT_FALSE(E.Ativo());
  EXPECT_FALSE(E.Device()->Ativo());
  EXPECT_TRUE(Sim3.Comandos().empty());
}

TEST_F(Busca, AcharECFCanceladoVoltaANenhumModelo) {
  E.SetModelo(ecfNenhum);
  // Cancels at a port where a printer would have answered: the key takes precedence, and both
  // model and port go back to what they were before the search.
  TeclaNaPorta = Peer2.PortaEscrava();
  EXPECT_FALSE(E.AcharECF(true, true, 1));
  EXPECT_EQ(E.Modelo(), ecfNenhum);
  EXPECT_EQ(E.Porta(), "procurar");
  EXPECT_FALSE(E.Ativo());
  // Cancelled on the first family: the second (ecfYanco) was never tried.
  EXPECT_EQ(PortasTentadas(),
            (std::vector<std::string>{Mudo.PortaEscrava(), Peer2.PortaEscrava()}));
}

TEST_F(Busca, AcharPortaSemModeloOuNaImpressoraEmulada) {
  TTolmECF Sem;
  try {
    Sem.AcharPorta(1);
    FAIL();
  } catch (const Exception& Erro) {
    EXPECT_STREQ(Erro.what(), "Modelo não definido");
  }
  // The test driver stands in for ecfNaoFiscal in the model table while Emulada lives, so
  // SetModelo has to come after it. That driver's name, Teste, is the one in the expected message.
  TTolmECFTrocaModelo Emulada(ecfNaoFiscal, CriaDriver<TTolmECFTeste>);
  Sem.SetModelo(ecfNaoFiscal);
  try {
    Sem.AcharPorta(1);
    FAIL();
  } catch (const Exception& Erro) {
    EXPECT_STREQ(Erro.what(),
                 "Modelo: Teste não consegue efetuar busca automática de Porta\r\nFavor definir a "
                 "Porta Ex: (COM1, LPT1, /dev/lp0, etc)");
  }
}

TEST(TolmECFPortas, ListaPadraoComecaEmCOM1) {
  TTolmECF E;
  auto Portas = E.PortasProcura();
  // The first six entries are fixed, COM1 to COM6. What follows depends on the devices of the
  // machine running the test, so those entries are checked by prefix and may be absent.
  ASSERT_GE(Portas.size(), 6u);
  EXPECT_EQ(Portas[0], "COM1");
  EXPECT_EQ(Portas[5], "COM6");
  for (size_t I = 6; I < Portas.size(); ++I)
    EXPECT_TRUE(StartsText("/dev/ttyUSB", Portas[I]) || StartsText("/dev/ttyACM", Portas[I]));
  E.SetPortasProcura({"/dev/pts/99"});
  EXPECT_EQ(E.PortasProcura(), std::vector<std::string>{"/dev/pts/99"});
  // An empty list does not mean "no ports": it brings the default list back.
  E.SetPortasProcura({});
  EXPECT_EQ(E.PortasProcura()[0], "COM1");
}

// ---- Properties through the component --------------------------------------------

class Ativo : public ComFamiliaDeTeste {
 protected:
  // The log file is set before Ativar so that the activation commands are written to it too; a
  // later test looks for the Ativar label there.
  void SetUp() override {
    Sim.Liga(Peer);
    Prepara(E, Peer);
    E.SetArqLOG(Dir.File("log.txt"));
    E.Ativar();
  }
  TTolmSimTeste Sim;
  TTolmPtyPeer Peer;
  test::TempDir Dir;
  TTolmECF E;
};

TEST_F(Ativo, ValoresArredondadosAoCentavoPar) {
  // Halves go to the even cent: 10,125 lies between 10,12 and 10,13 and becomes 10,12, while
  // 10,375 goes up to 10,38 and 0,005 down to 0. Replies use a decimal comma and a leading plus,
  // and may have no decimals at all.
  const std::pair<const char*, double> Casos[] = {
      {"+10,125", 10.12}, {"+10,375", 10.38}, {"+0,005", 0.0}, {"+7", 7.0}};
  for (const auto& [Resposta, Esperado] : Casos) {
    Sim.Responde("ST", Resposta);
    EXPECT_DOUBLE_EQ(E.Subtotal(), Esperado) << Resposta;
  }
}

TEST_F(Ativo, GavetaComSinalInvertido) {
  // The inversion is applied when the sensor is read: the default reply means closed, and open
  // once inverted. With the reply changed to +1, the inverted reading is closed again.
  EXPECT_FALSE(E.GavetaAberta());
  E.SetGavetaSinalInvertido(true);
  EXPECT_TRUE(E.GavetaAberta());
  Sim.Responde("GV", "+1");
  EXPECT_FALSE(E.GavetaAberta());
}

TEST_F(Ativo, CadaPropriedadeRotulaOLog) {
  // The label is the text in the log and need not match the method's name: NumCOO is logged as
  // NumCupom.
  EXPECT_EQ(E.NumCOO(), "000001");
  EXPECT_EQ(E.NumSerie(), "TS0000000001");
  const AnsiString Log = ReadFromFile(Dir.File("log.txt"));
  EXPECT_NE(Log.find(" NumCupom\r\n"), AnsiString::npos) << Log;
  EXPECT_NE(Log.find(" NumSerie\r\n"), AnsiString::npos) << Log;
  EXPECT_NE(Log.find(" Ativar\r\n"), AnsiString::npos) << Log;
  // A getter that sends nothing leaves its label for the next command.
  E.NumUltItem();
  EXPECT_EQ(E.ComandoLOG(), "NumUltimoItem");
  E.NumECF();
  EXPECT_EQ(E.ComandoLOG(), "NumECF");
  // ModeloStr sets no label of its own, so the one left by NumECF must still be there.
  E.ModeloStr();
  EXPECT_EQ(E.ComandoLOG(), "NumECF");
}

TEST_F(Ativo, ComandoBrutoERotuloLimpaARespostaAnterior) {
  // EnviaComando returns the reply without its framing: "+000001\r" arrives and "000001" comes
  // back, while RespostaComando keeps the raw text. The optional second argument appears in the
  // log label only when it is given.
  EXPECT_EQ(E.EnviaComando("COO"), "000001");
  EXPECT_EQ(E.ComandoEnviado(), "COO\r");
  EXPECT_EQ(E.RespostaComando(), "+000001\r");
  EXPECT_EQ(E.EnviaComando("SERIE", 1), "TS0000000001");
  const AnsiString Log = ReadFromFile(Dir.File("log.txt"));
  EXPECT_NE(Log.find(" EnviaComando( COO )\r\n"), AnsiString::npos) << Log;
  EXPECT_NE(Log.find(" EnviaComando( SERIE, 1 )\r\n"), AnsiString::npos) << Log;
  // Setting a label starts a new command record, so the previous command and its reply are emptied
  // together.
  E.SetComandoLOG("outro");
  EXPECT_EQ(E.ComandoEnviado(), "");
  EXPECT_EQ(E.RespostaComando(), "");
}

TEST_F(Ativo, OperadorNovoEIdentificadoNaAtivacao) {
  E.Desativar();
  // A name set while inactive is sent for identification on the next Ativar. The second activation
  // further down must not repeat it, because the operator has not changed since.
  E.SetOperador("JOSE");
  E.Ativar();
  const AnsiString Log = ReadFromFile(Dir.File("log.txt"));
  // The base driver sends nothing for it, so its label waits on the next command.
  EXPECT_EQ(E.ComandoLOG(), "IdentificaOperador(JOSE)");
  E.Desativar();
  E.Ativar();
  EXPECT_NE(E.ComandoLOG(), "IdentificaOperador(JOSE)");
}

// ---- Self-test box -------------------------------------------------------------------

class UICaptura : public TTolmUI {
 public:
  void Mensagem(const std::string& Texto, const std::string&) override { Textos.push_back(Texto); }
  std::vector<std::string> Textos;
};

TEST_F(ComFamiliaDeTeste, TestarDialogMostraOsDadosEVoltaAoEstadoAnterior) {
  TTolmPtyPeer Peer;
  TTolmSimTeste Sim;
  Sim.Liga(Peer);
  TTolmECF E;
  Prepara(E, Peer);
  UICaptura Ui;
  // SetUI is given the address of a local object, so it is reset on both the normal and the
  // exception path, before Ui goes out of scope.
  SetUI(&Ui);
  bool Resultado = false;
  try {
    Resultado = E.TestarDialog();
  } catch (...) {
    SetUI(nullptr);
    throw;
  }
  SetUI(nullptr);
  EXPECT_TRUE(Resultado);
  // TestarDialog had to connect to read the data, and it found the component inactive, so it must
  // leave it inactive.
  EXPECT_FALSE(E.Ativo());
  ASSERT_EQ(Ui.Textos.size(), 1u);
  EXPECT_EQ(Ui.Textos[0],
            "Impressora: Teste\r\nVersão: \r\nColunas: 40\r\n\r\nNumero de Serie: TS0000000001\r\n"
            "Numero do ECF: 001\r\nData / Hora: 14/12/2026 10:00:00 ");
  Peer.Para();
}

// ---- The RFD link ---------------------------------------------------------------------

class RFDFalso : public TTolmECFRFD {
 public:
  // A null source is recorded under its own text, which lets the tests tell an unlink from a link
  // in the call list.
  void SetFonte(TTolmRFDFonteECF* F) override {
    Fonte = F;
    Chamadas.push_back(F ? "SetFonte" : "SetFonte(nullptr)");
  }
  bool Ativo() const override { return fsAtivo; }
  // The call is recorded before the possible failure, and a failure leaves fsAtivo false. Fonte
  // must already be set, since it is dereferenced here, and the printer must be able to answer by
  // now.
  void Ativar() override {
    Chamadas.push_back("Ativar");
    if (Falha) throw Exception("RFD sem configuração");
    // The writer reads the printer through the source while it activates.
    NumSerieLido = Fonte->NumSerie();
    fsAtivo = true;
  }
  void Desativar() override {
    Chamadas.push_back("Desativar");
    fsAtivo = false;
  }
  bool IgnoraEcfMfd() const override { return true; }
  void VerificaParametros() override {}
  void AbreCupom() override {}
  void VendeItem(const std::string&, const std::string&, double, double, const std::string&, double,
                 const std::string&) override {}
  void SubTotalizaCupom(double) override {}
  void EfetuaPagamento(const std::string&, double) override {}
  void FechaCupom() override {}
  void CancelaCupom(int) override {}
  void CancelaItemVendido(int) override {}
  void Documento(const std::string&) override {}
  void ReducaoZ(const AnsiString&) override {}

  TTolmRFDFonteECF* Fonte = nullptr;
  std::vector<std::string> Chamadas;
  std::string NumSerieLido;
  bool Falha = false;

 private:
  bool fsAtivo = false;
};

TEST_F(ComFamiliaDeTeste, RFDAcompanhaOComponente) {
  TTolmPtyPeer Peer;
  TTolmSimTeste Sim;
  Sim.Liga(Peer);
  RFDFalso RFD;
  TTolmECF E;
  Prepara(E, Peer);
  E.SetRFD(&RFD);
  EXPECT_EQ(E.RFD(), &RFD);
  EXPECT_EQ(RFD.Fonte, &E.FonteRFD());

  E.Ativar();
  EXPECT_TRUE(RFD.Ativo());
  // The serial number could be read during the writer's activation, so the printer is already
  // usable when Ativar turns to the RFD.
  EXPECT_EQ(RFD.NumSerieLido, "TS0000000001");
  try {
    E.SetRFD(nullptr);
    FAIL() << "RFD trocado com o componente ativo";
  } catch (const Exception& Erro) {
    EXPECT_STREQ(Erro.what(), "Não é possível mudar TolmECF.RFD com o componente ativo");
  }
  E.Desativar();
  EXPECT_FALSE(RFD.Ativo());
  // The exact list also shows that the refused SetRFD(nullptr) did not reach the writer: no
  // "SetFonte(nullptr)" appears in it.
  EXPECT_EQ(RFD.Chamadas, (std::vector<std::string>{"SetFonte", "Ativar", "Desativar"}));

  // A writer that fails to activate takes the printer down with it.
  RFD.Falha = true;
  try {
    E.Ativar();
    FAIL();
  } catch (const Exception& Erro) {
    EXPECT_STREQ(Erro.what(), "RFD sem configuração");
  }
  EXPECT_FALSE(E.Ativo());
  EXPECT_FALSE(E.Device()->Ativo());

  E.SetRFD(nullptr);
  EXPECT_EQ(RFD.Fonte, nullptr);
  Peer.Para();
}

TEST_F(ComFamiliaDeTeste, RFDNaoEAtivadoParaAImpressoraEmulada) {
  TTolmPtyPeer Peer;
  TTolmSimTeste Sim;
  Sim.Liga(Peer);
  TTolmECFTrocaModelo Emulada(ecfNaoFiscal, CriaDriver<TTolmECFTeste>);
  RFDFalso RFD;
  TTolmECF E;
  Prepara(E, Peer);
  E.SetModelo(ecfNaoFiscal);
  // The link itself is accepted for this model; it is the activation that leaves the writer out.
  E.SetRFD(&RFD);
  E.Ativar();
  EXPECT_FALSE(RFD.Ativo());
  E.Desativar();
  Peer.Para();
}

TEST(TolmECFRFDLigacao, QuemMorrePrimeiroDesfazALigacao) {
  {
    TTolmECF E;
    {
      // RFDFalso declares no destructor, so it is its base class that clears the component's
      // pointer when the writer dies first.
      RFDFalso RFD;
      E.SetRFD(&RFD);
    }
    EXPECT_EQ(E.RFD(), nullptr);
  }
  {
    RFDFalso RFD;
    {
      TTolmECF E;
      E.SetRFD(&RFD);
    }
    // In the opposite order the component calls SetFonte(nullptr) on a writer that is still alive,
    // so no pointer into the dead component remains.
    EXPECT_EQ(RFD.Fonte, nullptr);
    EXPECT_EQ(RFD.Chamadas.back(), "SetFonte(nullptr)");
  }
  {
    // One writer follows one printer: linking it elsewhere unlinks the first.
    RFDFalso RFD;
    TTolmECF A, B;
    A.SetRFD(&RFD);
    B.SetRFD(&RFD);
    EXPECT_EQ(A.RFD(), nullptr);
    EXPECT_EQ(B.RFD(), &RFD);
    // This depends on order as well: if A were unlinked after B was linked, its SetFonte(nullptr)
    // would leave the source null.
    EXPECT_EQ(RFD.Fonte, &B.FonteRFD());
  }
}

// The real writer, linked from either side, unlinked by whichever goes first.
TEST(TolmECFRFDLigacao, EscritorDeVerdade) {
  {
    TTolmECF E;
    // Held by pointer so that the writer can be destroyed while E is still in scope.
    auto RFD = std::make_unique<TTolmRFD>();
    E.SetRFD(RFD.get());
    EXPECT_EQ(RFD->Fonte(), &E.FonteRFD());
    RFD.reset();
    EXPECT_EQ(E.RFD(), nullptr);
  }
  {
    TTolmRFD RFD;
    {
      TTolmECF E;
      RFD.SetFonte(&E.FonteRFD());  // linked from the writer's side
      EXPECT_EQ(E.RFD(), &RFD);
      RFD.SetFonte(nullptr);
      EXPECT_EQ(E.RFD(), nullptr);
      // Linked once more so that E is destroyed with a live link, which its destructor has to
      // undo.
      E.SetRFD(&RFD);
    }
    EXPECT_EQ(RFD.Fonte(), nullptr);
  }
}

// ---- The model table -----------------------------------------------------------

// Every family in the table creates its own driver, named as listed.
TEST(TolmECFModelos, CadaFamiliaRegistradaCriaSeuDriver) {
  for (const auto& M : ModelosECF()) {
    SCOPED_TRACE(std::string(ToString(M.Modelo)));
    ASSERT_NE(M.Modelo, ecfNenhum);
    ASSERT_TRUE(M.Cria);
    TTolmECF E;
    E.SetModelo(M.Modelo);
    EXPECT_EQ(E.Modelo(), M.Modelo);
    int Status = 0;
    // The demangled name is in a buffer allocated with malloc, which the caller must release with
    // free; it is copied into a string first. It includes the namespace, hence the "tolm::" prefix
    // in the comparison.
    char* Nome = abi::__cxa_demangle(typeid(*E.ECF()).name(), nullptr, nullptr, &Status);
    ASSERT_NE(Nome, nullptr);
    const std::string Classe = Nome;
    std::free(Nome);
    EXPECT_EQ(Classe, "tolm::" + std::string(M.Classe));
    EXPECT_NE(E.ModeloStr(), "Não Definido");
    EXPECT_EQ(E.Device()->Baud() > 0, true);
  }
}

TEST(TolmECFModelos, TrocaTemporariaVoltaAoQueEra) {
  const auto Antes = ModelosECF();
  {
    TTolmECFTrocaModelo Troca(ecfICash, CriaDriver<TTolmECFTeste>, "TTolmECFTeste");
    EXPECT_TRUE(FabricaECF(ecfICash));
    TTolmECF E;
    E.SetModelo(ecfICash);
    EXPECT_EQ(E.ModeloStr(), "Teste");
    // The model is dropped while Troca is still alive, so the component no longer uses the
    // temporary driver when the table entry is withdrawn.
    E.SetModelo(ecfNenhum);
  }
  // The snapshots must match whether or not ecfICash was in the table before. The strict
  // comparison in the last loop also rules out a family listed twice.
  const auto Depois = ModelosECF();
  ASSERT_EQ(Antes.size(), Depois.size());
  for (size_t I = 0; I < Antes.size(); ++I) EXPECT_EQ(Antes[I].Modelo, Depois[I].Modelo);
  // The table stays in the enumeration's order.
  for (size_t I = 1; I < Depois.size(); ++I) EXPECT_LT(Depois[I - 1].Modelo, Depois[I].Modelo);
}

}  // namespace
}  // namespace tolm
