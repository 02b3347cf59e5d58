// The driver base's transport against a printer on a real pseudo-terminal:
// answers, silence, trickles, hang-ups, retries, re-entry, the command log
// and the waiting window.
#include "ecf/TolmECFClass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "ecf/TolmECF.h"
#include "sim/TolmPtyPeer.h"
#include "support/TempDir.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;

// The simplest protocol: a command is its bytes and CR, so is the answer;
// an answer that begins with "ERRO" reports a failure.
class TTolmECFTeste : public TTolmECFClass {
 public:
  // The model name set here is the "Teste" that the tests below expect inside every driver
  // message.
  explicit TTolmECFTeste(TTolmECF* AOwner) : TTolmECFClass(AOwner) { fpModeloStr = "Teste"; }
  using TTolmECFClass::AvisaPoucoPapel;
  using TTolmECFClass::DisparaErro;
  using TTolmECFClass::EscreveLog;
  // When true, the override below delegates to the base, whose refusal DriverWithoutEndOfAnswer
  // checks.
  bool FimDaBase = false;  // leave VerificaFimLeitura to the base

 protected:
  // Both strings are emptied before anything is sent, so a command that fails leaves no trace of
  // the previous one: after a timeout RespostaComando() must read "".
  AnsiString EnviaComando_ECF(const AnsiString& cmd) override {
    fpComandoEnviado.clear();
    fpRespostaComando.clear();
    AnsiString Quadro = cmd + "\r";
    // The body is empty because TransmitirComando does the work: false means the user chose to try
    // again, and a refused retry leaves the loop by exception. WriteFailureAsksAndRaises goes
    // round it twice.
    while (!TransmitirComando(Quadro)) {
    }
    // Recorded only once the frame has gone out, with its CR, so ComandoEnviado() shows the bytes
    // as sent.
    fpComandoEnviado = Quadro;
    AguardaResposta();
    // Cuts the final CR, which VerificaFimLeitura below requires of a finished answer: "ERRO 12\r"
    // becomes "ERRO 12". Only the copy R is trimmed; fpRespostaComando keeps the raw answer, even
    // when the next check throws.
    AnsiString R = fpRespostaComando.substr(0, fpRespostaComando.size() - 1);
    // rfind with position 0 can match only at the start, so an "ERRO" further inside an answer is
    // not taken for a failure.
    if (R.rfind("ERRO", 0) == 0)
      throw ETolmECFSemResposta("Erro retornado pela Impressora: " + ModeloStr() + "\r\n\r\n" + R);
    if (IntervaloAposComando() > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(IntervaloAposComando()));
    return R;
  }
  // Complete as soon as the last byte received is CR: "AB" is still partial, "AB\r" is done. The
  // emptiness test must come first, since back() on an empty string is undefined. TempoLimite is
  // left as it was.
  bool VerificaFimLeitura(AnsiString& Retorno, TDateTime& TempoLimite) override {
    if (FimDaBase) return TTolmECFClass::VerificaFimLeitura(Retorno, TempoLimite);
    return !Retorno.empty() && Retorno.back() == '\r';
  }
};

// Gives the length of the first frame, CR included, or 0 while no CR has arrived: "A\r" gives 2,
// "A" gives 0, "A\rB\r" gives 2.
size_t SeparaCR(const AnsiString& B) {
  size_t P = B.find('\r');
  return P == AnsiString::npos ? 0 : P + 1;
}

// A window that records what the driver asked of it; "modal" runs the
// procedure at once, as the one-shot timer would.
struct TRegistroJanela {
  // Calls in the order the driver made them; tests compare whole sequences, so order and
  // repetition both count.
  std::vector<std::string> Eventos;
  std::vector<std::string> Desenhos;
};

// Each window shares its record with TUITeste, so a test can still read the events after the
// driver has destroyed the window.
class TJanelaTeste : public TTolmJanelaEspera {
 public:
  explicit TJanelaTeste(std::shared_ptr<TRegistroJanela> R) : Reg(std::move(R)) {}
  std::shared_ptr<TRegistroJanela> Reg;  // outlives the window
  // These references bind to the object Reg points to, and members are initialised in declaration
  // order, so they must stay below Reg.
  std::vector<std::string>& Eventos = Reg->Eventos;
  std::vector<std::string>& Desenhos = Reg->Desenhos;
  bool Aberta = false;
  // -1 means not sized yet, which keeps a new window distinct from one the driver has set to 0x0.
  int L = -1, A = -1;
  bool FechouRecusada = false;

  // The delay is recorded but not waited for. The procedure is expected to close the window before
  // it returns; otherwise "modal sem fechar" enters the record and breaks the exact event lists.
  // If the procedure throws, that check is skipped.
  void MostraModal(std::function<void()> Procedimento, int AtrasoMs) override {
    Eventos.push_back("modal " + std::to_string(AtrasoMs));
    Aberta = true;
    Procedimento();
    if (Aberta) Eventos.push_back("modal sem fechar");
  }
  void Mostra() override {
    Eventos.push_back("mostra");
    Aberta = true;
  }
  // A missing OnPodeFechar counts as permission. A refusal leaves the window open and adds no
  // "fecha" event, so closing too early shows up in the record.
  void Fecha() override {
    if (OnPodeFechar && !OnPodeFechar()) {
      FechouRecusada = true;
      return;
    }
    Eventos.push_back("fecha");
    Aberta = false;
  }
  bool Visivel() const override { return Aberta; }
  int Largura() const override { return L; }
  int Altura() const override { return A; }
  void Redimensiona(int Largura, int Altura) override {
    L = Largura;
    A = Altura;
    Eventos.push_back("tamanho " + std::to_string(L) + "x" + std::to_string(A));
  }
  void CentralizaNaJanelaPrincipal() override {}
  void TrazParaFrente() override {}
  void Atualiza() override {}
  // Fixed metrics make sizes predictable: 7 pixels per byte and 12 high, so "Linha um" (8 bytes)
  // measures 56 x 12.
  void MedeTexto(const std::string& Texto, int& Largura, int& Altura) override {
    Largura = static_cast<int>(Texto.size()) * 7;
    Altura = 12;
  }
  void Desenha(const std::string& Texto, int X, int Y) override { Desenhos.push_back(Texto); }
};

class TUITeste : public TTolmUI {
 public:
  // Runs whenever the driver pumps messages, which lets a test act in the middle of a wait:
  // re-enter a command, press a key or sample a temporary setting. It may run many times during
  // one command.
  std::function<void()> AoProcessar;
  bool JanelaPrincipal = false;
  // The answer to each question; left at false, it declines a retry.
  bool Resposta = false;
  std::vector<std::string> Perguntas, Erros;
  std::vector<std::shared_ptr<TRegistroJanela>> Janelas;  // one per window created

  void ProcessMessages() override {
    if (AoProcessar) AoProcessar();
  }
  bool Pergunta(const std::string& Mensagem, const std::string&) override {
    Perguntas.push_back(Mensagem);
    return Resposta;
  }
  void MensagemErro(const std::string& Mensagem, const std::string&) override {
    Erros.push_back(Mensagem);
  }
  bool TemJanelaPrincipal() override { return JanelaPrincipal; }
  // The record is stored before the window is built, so the size of Janelas counts the windows
  // ever created, not those still open.
  std::unique_ptr<TTolmJanelaEspera> CriaJanelaEspera(TTolmCor, const TTolmFonte&) override {
    Janelas.push_back(std::make_shared<TRegistroJanela>());
    return std::make_unique<TJanelaTeste>(Janelas.back());
  }
};

// Antes + "hh:nn:ss" + Depois, whatever the time.
bool ComHora(const std::string& Linha, const std::string& Antes, const std::string& Depois) {
  // Checking the total length first keeps the offsets below within the string. For "-- 10:20:30
  // AbreCupom" it is 3 + 8 + 10 = 21.
  if (Linha.size() != Antes.size() + 8 + Depois.size()) return false;
  if (Linha.compare(0, Antes.size(), Antes) != 0 ||
      Linha.compare(Antes.size() + 8, Depois.size(), Depois) != 0)
    return false;
  std::string H = Linha.substr(Antes.size(), 8);
  // Only the shape is checked, digits around two colons; "99:99:99" would pass as well.
  for (int i : {0, 1, 3, 4, 6, 7})
    if (H[i] < '0' || H[i] > '9') return false;
  return H[2] == ':' && H[5] == ':';
}

// Returns the text of the exception, or "(nada)" when none is thrown, so a missing exception fails
// the comparison instead of passing unnoticed.
std::string Mensagem(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "(nada)";
}

class ECFTransporte : public ::testing::Test {
 protected:
  // The UI is installed before the driver exists, and port, log and retry settings are in place
  // before Ativar. Tests then change only what they need.
  void SetUp() override {
    SetUI(&Ui);
    auto D = std::make_unique<TTolmECFTeste>(&Comp);
    // The plain pointer is taken before the move hands ownership to Comp; afterwards D is empty.
    Drv = D.get();
    Comp.InstalaDriver(std::move(D));
    Comp.Device()->SetPorta(Peer.PortaEscrava());
    // No pause after a command and no retry question, so a failing command ends at once unless a
    // test turns retries on.
    Drv->SetIntervaloAposComando(0);
    Drv->SetRetentar(false);
    Drv->SetArqLOG(Dir.File("log.txt"));
    Drv->Ativar();
  }
  // The peer is stopped first because its answer functions may use the fixture. The UI pointer is
  // cleared before the Ui member it refers to is destroyed.
  void TearDown() override {
    Peer.Para();
    SetUI(nullptr);
  }
  // Must be called before the command is sent. A test that leaves it out has a printer that never
  // answers by itself.
  void Responde(TTolmPtyPeer::TRespondeQuadro Fn) { Peer.Inicia(SeparaCR, std::move(Fn)); }
  // Splits the log at each CR LF. Empty lines are kept and count in the sizes tests assert, while
  // text after the last CR LF is dropped. A log file that does not exist gives an empty list.
  std::vector<std::string> Log() {
    std::vector<std::string> Linhas;
    if (!FileExists(Drv->ArqLOG())) return Linhas;
    AnsiString T = ReadFromFile(Drv->ArqLOG());
    size_t I = 0, P;
    while ((P = T.find("\r\n", I)) != AnsiString::npos) {
      Linhas.push_back(T.substr(I, P - I));
      I = P + 2;
    }
    return Linhas;
  }

  // Members are destroyed in reverse order, so Comp and the driver it owns go before the
  // directory, the peer and the UI they use.
  TUITeste Ui;
  TTolmPtyPeer Peer;
  test::TempDir Dir;
  TTolmECF Comp;
  TTolmECFTeste* Drv = nullptr;
};

TEST(TolmECFClassCriacao, OnlyTheComponentCreatesADriverAndItResetsTheLine) {
  EXPECT_EQ(Mensagem([] { TTolmECFClass C(nullptr); }),
            "Essa Classe deve ser instanciada por TTolmECF");
  TTolmECF Comp;
  // Line parameters that differ from the default, so that clearing them is visible; the time limit
  // of 7 must survive the same reset.
  Comp.Device()->SetParamsString("BAUD=19200 PARITY=E HANDSHAKE=RTS/CTS");
  Comp.Device()->SetTimeOut(7);
  TTolmECFTeste D(&Comp);
  EXPECT_EQ(Comp.Device()->ParamsString(), "");
  EXPECT_EQ(Comp.Device()->TimeOut(), 7);
  EXPECT_EQ(Comp.Device()->Porta(), "COM1");
  EXPECT_EQ(Comp.ECF()->ModeloStr(), "Não Definido");
}

TEST(TolmECFClassCriacao, BaseDriverImplementsNoProtocol) {
  test::TempDir Dir;
  TTolmECF Comp;
  // A plain file serves as the port, so the device can be activated without a printer.
  Comp.Device()->SetPorta(Dir.File("saida.txt"));
  Comp.ECF()->Ativar();
  try {
    Comp.ECF()->EnviaComando("X");
    FAIL();
  } catch (const ETolmECFCMDInvalido& E) {
    EXPECT_EQ(std::string(E.what()),
              std::string("Procedure: EnviaComando_ECF \r\n não implementada para a Impressora: "
                          "Não Definido\r\n\r\n"
                          "Ajude no desenvolvimento do TolmECF. \r\nAcesse nosso Forum em: ") +
                  TOLM_SUPORTE);
  }
  // The waiting flag must drop even when the command ends in an exception.
  EXPECT_FALSE(Comp.ECF()->AguardandoResposta());
}

TEST_F(ECFTransporte, RoundTripAndItsLog) {
  Responde([](const AnsiString& Q) {
    return Q == "\x02"
                "A\r"
               ? AnsiString("OK\x06\r")
               : AnsiString("??\r");
  });
  std::vector<bool> Mudancas;
  Drv->SetOnAguardandoRespostaChange(
      [&](TTolmECFClass* S) { Mudancas.push_back(S->AguardandoResposta()); });
  // The label serves one command: it appears in the log line of "A" and is empty by the time "B"
  // is sent.
  Drv->SetComandoLOG("AbreCupom");
  EXPECT_EQ(Drv->EnviaComando("\x02"
                              "A"),
            "OK\x06");
  EXPECT_EQ(Drv->ComandoEnviado(),
            "\x02"
            "A\r");
  EXPECT_EQ(Drv->RespostaComando(), "OK\x06\r");
  EXPECT_EQ(Drv->ComandoLOG(), "");
  EXPECT_FALSE(Drv->AguardandoResposta());
  // One event on entering the wait and one on leaving it, each sent after the flag has changed.
  EXPECT_EQ(Mudancas, (std::vector<bool>{true, false}));
  // A second command of the same operation carries no label.
  EXPECT_EQ(Drv->EnviaComando("B"), "??");

  auto L = Log();
  // Three lines per command: time with label, TX and RX. Without a label the fourth line still
  // ends in the blank after the time.
  ASSERT_EQ(L.size(), 6u);
  EXPECT_TRUE(ComHora(L[0], "-- ", " AbreCupom")) << L[0];
  EXPECT_EQ(L[1], "            TX -> [STX]A[CR]");
  EXPECT_TRUE(ComHora(L[2], "   ", " RX <- OK[ACK][CR]")) << L[2];
  EXPECT_TRUE(ComHora(L[3], "-- ", " ")) << L[3];
}

TEST_F(ECFTransporte, PrinterErrorKeepsTheAnswerAndLogsTheErrorBlock) {
  Responde([](const AnsiString&) { return AnsiString("ERRO 12\r"); });
  EXPECT_THROW(Drv->EnviaComando("X"), ETolmECFSemResposta);
  EXPECT_EQ(Drv->RespostaComando(), "ERRO 12\r");
  auto L = Log();
  // Three lines for the exchange and six for the error block: header, a message that its double
  // line break spreads over three lines, footer and a blank line.
  ASSERT_EQ(L.size(), 9u);
  // The last 17 characters skip the time: 6 for "RX <- ", 7 for "ERRO 12" and 4 for "[CR]".
  EXPECT_EQ(L[2].substr(L[2].size() - 17), "RX <- ERRO 12[CR]");
  EXPECT_EQ(L[3], "----------------- ERRO -----------------");
  EXPECT_EQ(L[4], "Erro retornado pela Impressora: Teste");
  EXPECT_EQ(L[5], "");
  EXPECT_EQ(L[6], "ERRO 12");
  EXPECT_EQ(L[7], "----------------------------------------");
  EXPECT_EQ(L[8], "");
}

TEST_F(ECFTransporte, SilentPrinterTimesOut) {
  Drv->SetTimeOut(1);
  Drv->SetComandoLOG("LeituraX");
  // The exception carries UTF-8 text but the log is written in ANSI, so the expected log line has
  // to be converted.
  std::string M = Utf8ToAnsi("Impressora Teste não está respondendo");
  try {
    Drv->EnviaComando("X");
    FAIL();
  } catch (const ETolmECFSemResposta& E) {
    EXPECT_EQ(std::string(E.what()), "Impressora Teste não está respondendo");
  }
  EXPECT_EQ(Drv->RespostaComando(), "");
  EXPECT_FALSE(Drv->AguardandoResposta());
  EXPECT_EQ(Drv->ComandoLOG(), "");
  auto L = Log();
  ASSERT_EQ(L.size(), 7u);
  EXPECT_TRUE(ComHora(L[0], "-- ", " LeituraX")) << L[0];
  EXPECT_EQ(L[1], "            TX -> X[CR]");
  // The RX line is written even when nothing arrived, ahead of the error block.
  EXPECT_TRUE(ComHora(L[2], "   ", " RX <- ")) << L[2];
  EXPECT_EQ(L[3], "----------------- ERRO -----------------");
  EXPECT_EQ(L[4], M);
  EXPECT_EQ(L[5], "----------------------------------------");
  EXPECT_EQ(L[6], "");
}

TEST_F(ECFTransporte, TrickleNeverTimesOutWhileTheAnswerGrows) {
  Drv->SetTimeOut(1);
  // Five bytes half a second apart: longer than TimeOut in all, never
  // silent for as long.
  Responde([this](const AnsiString&) {
    // The answer has already gone out byte by byte, so the function returns an empty string to add
    // nothing to it.
    Peer.EnviaDevagar("ABCD\r", 500);
    return AnsiString();
  });
  EXPECT_EQ(Drv->EnviaComando("X"), "ABCD");
}

TEST_F(ECFTransporte, HangUpMidAnswerFailsPromptly) {
  Drv->SetTimeOut(60);  // a loop that waited for the time limit would show
  Responde([this](const AnsiString&) {
    Peer.Envia("AB");
    // Gives the driver time to read "AB", so the hang-up comes inside an answer and not before it.
    std::this_thread::sleep_for(50ms);
    Peer.Desliga();
    return AnsiString();
  });
  std::string M = Mensagem([&] { Drv->EnviaComando("X"); });
  EXPECT_EQ(M.rfind("Erro de comunicação com a Impressora Teste", 0), 0u) << M;
  EXPECT_FALSE(Drv->AguardandoResposta());
}

TEST_F(ECFTransporte, WriteFailureAsksAndRaises) {
  // With the peer gone before the command, the failure happens while writing, not while reading.
  Peer.Desliga();
  Drv->SetRetentar(true);
  std::vector<std::string> Situacoes;
  Drv->SetOnMsgRetentar([&](const std::string& Msg, const std::string& Sit, bool& Result) {
    EXPECT_EQ(Msg, "Comandos não estão sendo enviados para Impressora Teste ");
    Situacoes.push_back(Sit);
    Result = Situacoes.size() == 1;  // yes once, then no
  });
  EXPECT_EQ(Mensagem([&] { Drv->EnviaComando("X"); }),
            "Erro ao enviar comandos para a Impressora Teste ");
  EXPECT_EQ(Situacoes, (std::vector<std::string>{"TransmitirComando", "TransmitirComando"}));
}

TEST_F(ECFTransporte, RetryInTheReadLoopRestartsTheTimeLimit) {
  Drv->SetTimeOut(1);
  Drv->SetRetentar(true);
  int Perguntas = 0;
  Drv->SetOnMsgRetentar([&](const std::string& Msg, const std::string& Sit, bool& Result) {
    EXPECT_EQ(Msg, "A impressora Teste não está repondendo.");
    EXPECT_EQ(Sit, "LerResposta");
    // Yes to the first question and no to the second: two periods of silence, two questions, then
    // the exception.
    Result = ++Perguntas == 1;
  });
  EXPECT_THROW(Drv->EnviaComando("X"), ETolmECFSemResposta);
  EXPECT_EQ(Perguntas, 2);

  // Answered yes, the printer gets another TimeOut to answer.
  Perguntas = 0;
  // This handler sends the late answer while the question is still open, so the renewed wait finds
  // it and no second question follows.
  Drv->SetOnMsgRetentar([&](const std::string&, const std::string&, bool& Result) {
    ++Perguntas;
    Peer.Envia("TARDE\r");
    Result = true;
  });
  EXPECT_EQ(Drv->EnviaComando("X"), "TARDE");
  EXPECT_EQ(Perguntas, 1);
}

TEST_F(ECFTransporte, NotOnLine) {
  // The line is closed behind the device's back: the on-line test fails.
  Comp.Device()->Serial.CloseSocket();
  EXPECT_EQ(Mensagem([&] { Drv->EnviaComando("X"); }), "Impressora Teste não está em linha");
  // With no OnMsgRetentar set, the question goes to Ui.Pergunta, whose default no ends the command
  // after one question.
  Drv->SetRetentar(true);  // no retry handler: the user is asked
  EXPECT_THROW(Drv->EnviaComando("X"), ETolmECFSemResposta);
  ASSERT_EQ(Ui.Perguntas.size(), 1u);
  EXPECT_EQ(Ui.Perguntas[0],
            "A impressora Teste não está pronta.\r\n\r\nDeseja tentar novamente ?");
  // The on-line test precedes transmission, so neither attempt may put a byte on the line.
  EXPECT_EQ(Peer.Recebido(), "");
}

TEST_F(ECFTransporte, InactiveDeviceIsRefused) {
  Drv->Desativar();
  Drv->SetComandoLOG("X");
  EXPECT_EQ(Mensagem([&] { Drv->EnviaComando("X"); }), "Componente TolmECF não está Ativo");
  // The label is dropped on refusal too; otherwise it would attach itself to the next command that
  // succeeds.
  EXPECT_EQ(Drv->ComandoLOG(), "");
}

TEST_F(ECFTransporte, ReenteredCommandIsRefusedWhileTheFirstCompletes) {
  Responde([](const AnsiString& Q) {
    // Holds the answer back so that the driver pumps messages while PRIMEIRO is still pending.
    std::this_thread::sleep_for(100ms);
    return Q;
  });
  std::string Recusa;
  bool AguardandoNaRecusa = false;
  bool Tentou = false;
  Ui.AoProcessar = [&] {
    // Messages are pumped repeatedly, so the flag is raised before the nested call to limit the
    // test to one attempt.
    if (Tentou) return;
    Tentou = true;
    try {
      Drv->EnviaComando("SEGUNDO");
    } catch (const ETolmECFOcupado& E) {
      Recusa = E.what();
      AguardandoNaRecusa = Drv->AguardandoResposta();
    }
  };
  EXPECT_EQ(Drv->EnviaComando("PRIMEIRO"), "PRIMEIRO");
  EXPECT_EQ(Recusa, "Componente TolmECF ocupado\r\nAguardando resposta do comando anterior");
  // The refusal must not clear the waiting flag, which still belongs to the first command; nor may
  // SEGUNDO reach the printer.
  EXPECT_TRUE(AguardandoNaRecusa);
  EXPECT_FALSE(Drv->AguardandoResposta());
  EXPECT_EQ(Peer.Recebido(), "PRIMEIRO\r");
}

TEST_F(ECFTransporte, TimeOutOfOneCallIsRestored) {
  Responde([](const AnsiString& Q) { return Q; });
  Drv->SetTimeOut(3);
  int Durante = 0;
  Ui.AoProcessar = [&] { Durante = Drv->TimeOut(); };
  // The second argument can only lengthen the limit for one call: 10 replaces 3, while 1 further
  // down leaves 3 in force. Durante is sampled during the wait, when the temporary value applies.
  Drv->EnviaComando("A", 10);
  EXPECT_EQ(Durante, 10);
  EXPECT_EQ(Drv->TimeOut(), 3);
  Drv->EnviaComando("A", 1);
  EXPECT_EQ(Durante, 3);

  int TempoMsg = 0;
  Ui.AoProcessar = [&] { TempoMsg = Drv->TempoInicioMsg(); };
  Drv->EnviaComando("A", 5, 4);
  EXPECT_EQ(TempoMsg, 4);
  EXPECT_EQ(Drv->TempoInicioMsg(), 3);

  Drv->Desativar();
  // Both values are restored when the call throws as well, here because the device is inactive.
  EXPECT_THROW(Drv->EnviaComando("A", 10, 9), ETolmECFNaoInicializado);
  EXPECT_EQ(Drv->TimeOut(), 3);
  EXPECT_EQ(Drv->TempoInicioMsg(), 3);
}

TEST_F(ECFTransporte, LogFailuresAndAbsenceAreSilent) {
  Responde([](const AnsiString& Q) { return Q; });
  // The folder does not exist and must not be created; the command succeeds without its log. An
  // empty name below switches logging off.
  Drv->SetArqLOG(Dir.File("nao/existe/log.txt"));
  EXPECT_EQ(Drv->EnviaComando("A"), "A");
  EXPECT_FALSE(DirectoryExists(Dir.File("nao")));
  Drv->SetArqLOG("");
  EXPECT_EQ(Drv->EnviaComando("B"), "B");
  EXPECT_FALSE(FileExists(Dir.File("log.txt")));
}

TEST_F(ECFTransporte, LogTranslation) {
  // Control bytes with a name get it, others their decimal value: 0x0C gives [12], 0x15 gives
  // [21], 0xE9 gives [233]. Here [FF] stands for byte 0xFF, not for form feed. Printable
  // characters, the final blank included, stay as they are.
  Drv->EscreveLog(
      "\x02"
      "A\r\n\x1B\xFF\x0C\x15\xE9~ ",
      true);
  // With false the bytes are written untranslated.
  Drv->EscreveLog(
      "\x02"
      "cru",
      false);
  auto L = Log();
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[0], "[STX]A[CR][LF][ESC][FF][12][21][233]~ ");
  EXPECT_EQ(L[1],
            "\x02"
            "cru");
}

TEST_F(ECFTransporte, DriverWithoutEndOfAnswer) {
  Responde([](const AnsiString& Q) { return Q; });
  Drv->FimDaBase = true;
  EXPECT_EQ(Mensagem([&] { Drv->EnviaComando("A"); }),
            "Erro Function VerificaFimLeitura não implementada em Teste ");
}

TEST_F(ECFTransporte, LowPaperWarningAtMostOncePerInterval) {
  // A controlled clock replaces real waiting. TDateTime counts days, so 10.0 / 86400 is ten
  // seconds.
  TDateTime Agora = EncodeDateTime(2026, 3, 10, 10, 0, 0);
  SetNowFunction([&] { return Agora; });
  Drv->AvisaPoucoPapel();
  Agora += 10.0 / 86400;
  Drv->AvisaPoucoPapel("Pouco papel!");
  EXPECT_EQ(Ui.Erros, (std::vector<std::string>{"Detectado pouco papel"}));
  // Now 35 seconds after the first warning, enough for another one. With a handler set, the
  // warning goes there and Ui.Erros stays at one entry.
  Agora += 25.0 / 86400;
  int Eventos = 0;
  Drv->SetOnMsgPoucoPapel([&](TTolmECFClass* S) { Eventos += S == Drv; });
  Drv->AvisaPoucoPapel("Pouco papel!");
  EXPECT_EQ(Eventos, 1);
  EXPECT_EQ(Ui.Erros.size(), 1u);
  // The clock function refers to the local Agora, so it must be removed before the test returns.
  SetNowFunction(nullptr);
}

TEST_F(ECFTransporte, DisparaErroGoesToTheHookOrIsRaised) {
  // Without a handler the exception keeps its own class; with one, only the handler sees it and
  // the caller continues.
  EXPECT_THROW(Drv->DisparaErro(ETolmECFCMDInvalido("ruim")), ETolmECFCMDInvalido);
  std::string Visto;
  Drv->SetOnMsgErro([&](const Exception& E) { Visto = E.what(); });
  EXPECT_NO_THROW(Drv->DisparaErro(ETolmECFCMDInvalido("ruim")));
  EXPECT_EQ(Visto, "ruim");
}

// ---- Waiting window ----------------------------------------------------------

TEST_F(ECFTransporte, WaitingWindowOnlyWhenTheWaitIsLongOrPrinting) {
  Ui.JanelaPrincipal = true;
  Responde([](const AnsiString& Q) { return Q; });
  std::vector<std::string> Textos;
  Drv->SetOnMsgAguarde([&](const std::string& T) { Textos.push_back(T); });
  // 3 - 3 = 0 is below the margin of 2, so the wait counts as short and no window is created.
  Drv->EnviaComando("A");  // TimeOut 3, TempoInicioMsg 3
  EXPECT_TRUE(Ui.Janelas.empty());

  // Forces the window even for a short wait, but for one command only: the flag is down again
  // afterwards.
  Drv->SetAguardaImpressao(true);
  EXPECT_EQ(Drv->EnviaComando("B"), "B");
  ASSERT_EQ(Ui.Janelas.size(), 1u);
  EXPECT_FALSE(Drv->AguardaImpressao());
  EXPECT_EQ(Drv->FormMsgEstado(), fmsConcluido);
  EXPECT_FALSE(Drv->FormMsgExiste());
  ASSERT_FALSE(Textos.empty());
  // The last text sent is empty, which tells a handler to clear its message.
  EXPECT_EQ(Textos.back(), "");

  // 5 - 3 = 2 reaches the margin exactly. The same wait opens no window once FormMsgControla is
  // false.
  Drv->SetTimeOut(5);  // TimeOut - TempoInicioMsg >= 2
  Drv->EnviaComando("C");
  EXPECT_EQ(Ui.Janelas.size(), 2u);
  Drv->SetFormMsgControla(false);
  Drv->EnviaComando("D");
  EXPECT_EQ(Ui.Janelas.size(), 2u);
}

TEST_F(ECFTransporte, WaitingWindowRunsModallyAndGuardsItsClosing) {
  Ui.JanelaPrincipal = true;
  // Starts at true so that the test also fails if the procedure never runs.
  bool FechoPermitidoDurante = true;
  Drv->FormMsgDoProcedure([&] { FechoPermitidoDurante = Drv->FormMsgCloseQuery(); }, 0);
  EXPECT_FALSE(FechoPermitidoDurante);
  ASSERT_EQ(Ui.Janelas.size(), 1u);

  // Without input blocking the window is shown and the procedure runs at once.
  Drv->SetBloqueiaMouseTeclado(false);
  Drv->FormMsgDoProcedure([] {}, 0);
  ASSERT_EQ(Ui.Janelas.size(), 2u);
  EXPECT_EQ(Ui.Janelas[0]->Eventos, (std::vector<std::string>{"tamanho 0x0", "modal 3", "fecha"}));
  EXPECT_EQ(Ui.Janelas[1]->Eventos, (std::vector<std::string>{"tamanho 0x0", "mostra", "fecha"}));
}

TEST_F(ECFTransporte, WaitingWindowPassesErrorsOnAsPlainExceptions) {
  // Runs without and with a main window, since errors must come out the same way on both paths.
  for (bool ComJanela : {false, true}) {
    Ui.JanelaPrincipal = ComJanela;
    try {
      Drv->FormMsgDoProcedure([] { throw ETolmECFSemResposta("sem papel"); }, 0);
      FAIL();
    } catch (const ETolmECFSemResposta&) {
      FAIL() << "the class is not kept across the window";
    } catch (const Exception& E) {
      EXPECT_STREQ(E.what(), "sem papel");
    }
    EXPECT_FALSE(Drv->FormMsgExiste());
    // The inner call is refused and its message passes out through the outer one. This also shows
    // that the earlier exception left no call marked as running.
    EXPECT_EQ(
        Mensagem([&] { Drv->FormMsgDoProcedure([&] { Drv->FormMsgDoProcedure([] {}, 0); }, 0); }),
        "Erro. Chamada recurssiva de FormMsgDoProcedure");
  }
}

TEST_F(ECFTransporte, ClosingKeyAbortsAndOtherKeysAreSwallowed) {
  // -1 is neither a key used here nor 0, so a value that was never assigned is noticed.
  int Passou = -1, Engolida = -1, Repetida = -1;
  Drv->FormMsgDoProcedure(
      [&] {
        // FormMsgKeyPress changes the key in place, and 0 means swallowed. 'x' is not the closing
        // key; 'c' matches 'C' whatever the case and passes; once the state is aborted, even the
        // closing key is swallowed.
        int K = 'x';
        Drv->FormMsgKeyPress(K);
        Engolida = K;
        K = 'c';
        Drv->FormMsgKeyPress(K);
        Passou = K;
        K = 'C';
        Drv->FormMsgKeyPress(K);
        Repetida = K;
      },
      'C');
  EXPECT_EQ(Engolida, 0);
  EXPECT_EQ(Passou, 'c');
  EXPECT_EQ(Repetida, 0);
  EXPECT_EQ(Drv->FormMsgEstado(), fmsAbortado);
}

TEST_F(ECFTransporte, PauseBetweenCopiesEndsOnEnter) {
  Drv->SetPausaRelatorio(120);  // only ENTER can end it within the test
  std::vector<std::string> Textos;
  Drv->SetOnMsgAguarde([&](const std::string& T) { Textos.push_back(T); });
  // Presses ENTER each time messages are pumped, so the pause ends at the first chance.
  Ui.AoProcessar = [&] {
    int K = 13;
    Drv->FormMsgKeyPress(K);
  };
  TTolmFormMsgEstado Depois = fmsNenhum;
  Drv->FormMsgDoProcedure(
      [&] {
        Drv->PausaEntreVias(1);
        Depois = Drv->FormMsgEstado();
      },
      0);
  // ENTER ends only the pause: the state is back to processing, not aborted.
  EXPECT_EQ(Depois, fmsProcessando);  // the report goes on
  ASSERT_FALSE(Textos.empty());
  // Two texts are accepted because a second may turn over before the first message is composed.
  EXPECT_TRUE(Textos[0] == "Destaque a 1ª via, <ENTER> proxima, 120 seg." ||
              Textos[0] == "Destaque a 1ª via, <ENTER> proxima, 119 seg.")
      << Textos[0];
}

TEST_F(ECFTransporte, PaintingSizesTheWindowToTheText) {
  Ui.JanelaPrincipal = true;
  Drv->SetBloqueiaMouseTeclado(false);
  Drv->FormMsgDoProcedure(
      [&] {
        // The line break is drawn as a blank. Margins add 20 to the width and 10 to the height: 56
        // + 20 = 76 and 12 + 10 = 22; ten characters give 70 + 20 = 90.
        Drv->FormMsgPinta("Linha\num");    // 8 characters: 56 x 12 + margins
        Drv->FormMsgPinta("Linha\ndois");  // 14 pixels wider: resized
        Drv->FormMsgPinta("Linha\ntres");  // same size: no resize
      },
      0);
  ASSERT_EQ(Ui.Janelas.size(), 1u);
  auto J = Ui.Janelas[0];
  EXPECT_EQ(J->Desenhos, (std::vector<std::string>{"Linha um", "Linha dois", "Linha tres"}));
  // Only size events are kept, so showing and closing the window do not affect the comparison.
  // Three entries for three paintings after the initial 0x0 show that the last one resized
  // nothing.
  std::vector<std::string> Tamanhos;
  for (auto& E : J->Eventos)
    if (E.rfind("tamanho", 0) == 0) Tamanhos.push_back(E);
  EXPECT_EQ(Tamanhos, (std::vector<std::string>{"tamanho 0x0", "tamanho 76x22", "tamanho 90x22"}));
}

}  // namespace
}  // namespace tolm
