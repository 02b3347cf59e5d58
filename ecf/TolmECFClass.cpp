// The transport of the driver base: EnviaComando, the read loop, retries,
// the command log and the waiting window. The printer operations of the
// driver interface live in TolmECFClassOperacoes.cpp.
#include "ecf/TolmECFClass.h"

#include <fmt/printf.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "ecf/TolmECF.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// TDateTime counts days, so seconds are divided by this to be added to a moment: 43200 s becomes
// 0.5.
constexpr double SegundosPorDia = 86400.0;
// The read loop's marker for "no complete answer in time".
const AnsiString RespostaErro = "TolmErro";

void Dorme(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

TDateTime SomaSegundos(TDateTime T, double Segundos) { return T + Segundos / SegundosPorDia; }

// Whole seconds between two moments, truncated.
int SegundosEntre(TDateTime A, TDateTime B) {
  // Either order of the moments gives the same positive distance.
  double D = (B > A ? B - A : A - B) * SegundosPorDia;
  // The small addition absorbs the rounding of day fractions, so a difference computed as
  // 2.9999999 s counts as 3, while 2.7 s still gives 2.
  return static_cast<int>(D + 1e-6);
}

// A configurable message with printf fields; the text unformatted when it
// does not fit the arguments.
template <class... Args>
std::string Formata(const std::string& Mascara, const Args&... Valores) {
  // The masks can be set by the application, so a field that does not match its argument makes fmt
  // throw; showing the raw text keeps a bad message from ending the wait for the printer.
  try {
    return fmt::sprintf(Mascara, Valores...);
  } catch (const std::exception&) {
    return Mascara;
  }
}

// Labels and messages are native text; the log file holds Windows-1252.
AnsiString ParaLog(const std::string& Texto) { return Utf8ToAnsi(Texto); }

// Restores a value when the scope ends, also on failure.
template <class Fn>
struct AoSair {
  // F runs in the destructor, which is noexcept by default, so it must not let an exception out.
  Fn F;
  ~AoSair() { F(); }
};
// The deduction guide lets callers write AoSair X{lambda} without naming the lambda's type.
template <class Fn>
AoSair(Fn) -> AoSair<Fn>;

}  // namespace

// ---- Life cycle ------------------------------------------------------------

TTolmECFClass::TTolmECFClass(TTolmECF* AOwner) {
  // Checked before any member is used: the whole driver works through the owner's device.
  if (AOwner == nullptr || AOwner->Device() == nullptr)
    throw Exception("Essa Classe deve ser instanciada por TTolmECF");
  fpOwner = AOwner;
  fpDevice = AOwner->Device();
  // The base constructor runs before the body of a driver's constructor, so a driver can set its
  // own serial parameters there and they are not overwritten.
  fpDevice->SetDefaultValues();
  // The font is borrowed by address and must outlive the driver; the colour is copied, so a later
  // change of it in the owner does not arrive here.
  fsFormMsgFont = &AOwner->FormMsgFonte();
  fsFormMsgColor = AOwner->FormMsgColor();
  fpConsumidor = std::make_unique<TTolmECFConsumidor>();
  fpCodBarras = std::make_unique<TTolmECFCodBarras>();
}

TTolmECFClass::~TTolmECFClass() {
  // A driver that must say goodbye to its printer does it in its own
  // destructor: from here only the base Desativar can run.
  try {
    TTolmECFClass::Desativar();
  } catch (...) {
  }
  fpDevice = nullptr;
}

// Calling it twice is harmless. The flag is set last, so a device that fails to open leaves the
// driver inactive.
void TTolmECFClass::Ativar() {
  if (fpAtivo) return;
  fpDevice->Ativar();
  fpEstado = estDesconhecido;
  fpAtivo = true;
}

void TTolmECFClass::Desativar() {
  if (!fpAtivo) return;
  fpDevice->Desativar();
  fpEstado = estNaoInicializada;
  fpAtivo = false;
}

void TTolmECFClass::SetAtivo(bool Valor) {
  if (Valor)
    Ativar();
  else
    Desativar();
}

std::string TTolmECFClass::ModeloStr() { return fpModeloStr + (fpMFD ? " MFD" : ""); }

int TTolmECFClass::TimeOut() const { return fpDevice->TimeOut(); }

void TTolmECFClass::SetTimeOut(int Valor) { fpDevice->SetTimeOut(Valor); }

// The event fires only on a real change: once when a command claims the printer and once when it
// lets go.
void TTolmECFClass::SetAguardandoResposta(bool Valor) {
  if (Valor == fsAguardandoResposta) return;
  fsAguardandoResposta = Valor;
  if (fsOnAguardandoRespostaChange) fsOnAguardandoRespostaChange(this);
}

// ---- Commands --------------------------------------------------------------

AnsiString TTolmECFClass::EnviaComando(const AnsiString& cmd) {
  bool Recusado = false;  // busy: the command still waiting keeps its claim
  // Runs on success and on failure. The log label belongs to the call that just ended and is
  // cleared even for a refused one, but the claim and the print wait are released only by the
  // command that holds them.
  auto Limpa = [&] {
    fpComandoLOG.clear();
    if (!Recusado) {
      fsAguardaImpressao = false;
      SetAguardandoResposta(false);
    }
  };
  auto Hora = [] { return FormatDateTime("hh:nn:ss", Now()); };
  try {
    if (!fpDevice->Ativo()) throw ETolmECFNaoInicializado("Componente TolmECF não está Ativo");
    // LerResposta processes window messages while it waits, so an event handler can get here again
    // before the first answer is complete. A second command on the line would mix the two answers,
    // hence the refusal.
    if (fsAguardandoResposta) {
      Recusado = true;
      throw ETolmECFOcupado(
          "Componente TolmECF ocupado\r\nAguardando resposta do comando anterior");
    }
    // Tested before the printer is claimed, so a printer that is off line raises without the
    // waiting event having fired.
    VerEmLinha(3);
    fsBytesRec = 0;
    SetAguardandoResposta(true);
    // Written before sending, so a command that is never answered still leaves its heading in the
    // log.
    EscreveLog("-- " + Hora() + " " + ParaLog(fpComandoLOG), true);
    auto LogTxRx = [&] {
      EscreveLog("            TX -> " + fpComandoEnviado, true);
      EscreveLog("   " + Hora() + " RX <- " + fpRespostaComando, true);
    };
    AnsiString Resultado;
    try {
      // The driver fills fpComandoEnviado and fpRespostaComando on the way; both are logged on
      // failure too, to show how far the exchange got.
      Resultado = EnviaComando_ECF(cmd);
    } catch (...) {
      LogTxRx();
      throw;
    }
    LogTxRx();
    Limpa();
    return Resultado;
  } catch (const std::exception& E) {
    // Untranslated, so the CR LF pairs stay real line breaks instead of becoming [CR][LF].
    EscreveLog("----------------- ERRO -----------------\r\n" + ParaLog(E.what()) + "\r\n" +
                   "----------------------------------------" + "\r\n",
               false);
    Limpa();
    throw;
  }
}

// The limit is kept in the device, so it is changed there and put back on exit, also after an
// exception. It is never lowered: with TimeOut 5, asking for 2 keeps 5 and asking for 20 gives 20.
AnsiString TTolmECFClass::EnviaComando(const AnsiString& cmd, int lTimeOut) {
  int Antigo = TimeOut();
  AoSair Restaura{[&] { SetTimeOut(Antigo); }};
  SetTimeOut(std::max(lTimeOut, Antigo));
  return EnviaComando(cmd);
}

AnsiString TTolmECFClass::EnviaComando(const AnsiString& cmd, int lTimeOut, int lTempoInicioMsg) {
  int Antigo = fsTempoInicioMsg;
  AoSair Restaura{[&] { fsTempoInicioMsg = Antigo; }};
  fsTempoInicioMsg = std::max(lTempoInicioMsg, Antigo);
  return EnviaComando(cmd, lTimeOut);
}

// ---- The driver contract -----------------------------------------------------

AnsiString TTolmECFClass::EnviaComando_ECF(const AnsiString& cmd) {
  ErroNaoImplementado("EnviaComando_ECF");
}

bool TTolmECFClass::VerificaFimLeitura(AnsiString& Retorno, TDateTime& TempoLimite) {
  throw Exception(
      fmt::sprintf("Erro Function VerificaFimLeitura não implementada em %s ", ModeloStr()));
}

bool TTolmECFClass::VerificaFimImpressao(TDateTime& TempoLimite) { return EmLinha(1); }

bool TTolmECFClass::DeveExibirFormMsg() {
  // A window is worth opening only if it would be seen for 2 s or more: TimeOut 5 with
  // TempoInicioMsg 3 qualifies, TimeOut 4 does not. Waiting for the end of printing lifts this
  // condition, but not the others.
  return (fsExibeMensagem || fsBloqueiaMouseTeclado) &&
         (fsAguardaImpressao || TimeOut() - fsTempoInicioMsg >= 2) && fsFormMsgControla &&
         UI().TemJanelaPrincipal();
}

void TTolmECFClass::AguardaResposta() {
  if (DeveExibirFormMsg()) {
    // With messages off and input blocking available, input is blocked directly and no window is
    // made. Otherwise the read loop runs in the waiting window, with no key to abort it.
    if (fsExibeMensagem || xBlockInput == nullptr) {
      FormMsgDoProcedure([this] { LerResposta(); }, 0);
    } else {
      BloqueiaEntrada(true, false);
      AoSair Libera{[&] { BloqueiaEntrada(false, true); }};
      LerResposta();
    }
  } else {
    LerResposta();
  }
  // The loop reports a timeout by this marker instead of throwing, because FormMsgDoProcedure
  // turns exceptions into a plain Exception. Raised here, after the window is gone, the error
  // keeps its type.
  if (fpRespostaComando == RespostaErro) {
    fpRespostaComando.clear();
    throw ETolmECFSemResposta(fmt::sprintf("Impressora %s não está respondendo", ModeloStr()));
  }
}

void TTolmECFClass::LerResposta() {
  // AguardaImpressao holds for one answer only, so it must be set again before each command that
  // needs it. The empty text tells the handler that the wait is over.
  AoSair Fim{[&] {
    fsAguardaImpressao = false;
    if (fsOnMsgAguarde) fsOnMsgAguarde("");
  }};
  fpRespostaComando.clear();
  TTolmSerial& Serial = fpDevice->Serial;
  const bool Janela = fsFormMsgExiste && fsFormMsgControla;
  TDateTime Limite = SomaSegundos(Now(), TimeOut());
  // Unlike Limite, this moment is fixed: arriving bytes do not postpone the message.
  const TDateTime MsgInicio = SomaSegundos(Now(), fsTempoInicioMsg);
  bool Completo = false;
  bool Feito = false;
  do {
    if (Janela && Now() >= MsgInicio) {
      int Resta = SegundosEntre(Now(), Limite);
      // Right after the limit restarts, the printer is shown as working; then the countdown
      // appears. With TimeOut 10, 9 s left gives the working text and 8 s left gives the
      // countdown.
      FormMsgPinta(TimeOut() - Resta < 2 ? fsMsgTrabalhando : Formata(fsMsgAguarde, Resta));
    }

    if (Now() > Limite) {
      if (fsRetentar) {
        // Shrinks the window to nothing so that it does not cover the question.
        if (fsFormMsg) fsFormMsg->Redimensiona(0, 0);
        if (PerguntaRetentar(fmt::sprintf("A impressora %s não está repondendo.", ModeloStr()),
                             "LerResposta"))
          Limite = SomaSegundos(Now(), TimeOut());
      }
      if (Now() > Limite) {
        fpRespostaComando = RespostaErro;
        break;
      }
    }

    // The loop has two phases: it reads until the driver calls the answer complete, then one more
    // pass ends it or, with AguardaImpressao, polls until printing has ended. The time limit
    // applies to both.
    Feito = true;
    if (Completo) {
      if (fsAguardaImpressao) {
        Feito = VerificaFimImpressao(Limite);
        if (!Feito) Dorme(200);
      }
    } else {
      Feito = false;
      // Every byte already waiting, or up to 100 ms for the first one.
      bool Recebeu = true;
      try {
        fpRespostaComando += Serial.RecvPacket(100);
        Recebeu = Serial.LastError() == 0;
      } catch (const ETolmSerialErro&) {
        Recebeu = false;
      }
      int Erro = Serial.LastError();
      // A timeout only means that no byte has come yet and the loop goes on; any other error ends
      // the wait.
      if (!Recebeu && Erro != TTolmSerial::ErrTimeout) {
        // The line is gone (the printer was switched off, the cable or the
        // USB adapter pulled): waiting the whole time limit would only hide it.
        throw ETolmECFSemResposta(fmt::sprintf("Erro de comunicação com a Impressora %s: %s",
                                               ModeloStr(), Serial.LastErrorDesc()));
      }
      // Any change in length restarts the limit, so with TimeOut 5 a long answer with a byte every
      // 4 s does not expire. fsBytesRec is taken before VerificaFimLeitura, so bytes a driver
      // removes there also count as a change on the next pass.
      if (static_cast<int>(fpRespostaComando.size()) != fsBytesRec) {
        Limite = SomaSegundos(Now(), TimeOut());
        fsBytesRec = static_cast<int>(fpRespostaComando.size());
      }
      // Nothing came: pause, but wake at once when a byte arrives.
      if (!Recebeu) {
        try {
          Serial.CanRead(10);
        } catch (const ETolmSerialErro&) {
        }
      }
      // Asked on every pass, even when nothing new arrived, so a driver may also judge by elapsed
      // time.
      Completo = VerificaFimLeitura(fpRespostaComando, Limite);
    }

    if (fpDevice->ProcessMessages()) UI().ProcessMessages();
  } while (!Feito);
}

bool TTolmECFClass::TransmitirComando(const AnsiString& cmd) {
  try {
    fpDevice->EnviaString(cmd);
    return true;
  } catch (const std::exception&) {
  }
  // Asked whatever Retentar says, since an OnMsgRetentar handler may still grant the retry. The
  // resending itself is left to the caller's loop, which false keeps going.
  if (PerguntaRetentar(
          fmt::sprintf("Comandos não estão sendo enviados para Impressora %s ", ModeloStr()),
          "TransmitirComando"))
    return false;
  throw ETolmECFSemResposta(
      fmt::sprintf("Erro ao enviar comandos para a Impressora %s ", ModeloStr()));
}

void TTolmECFClass::VerEmLinha(int TimeOut) {
  for (;;) {
    // Each accepted retry waits the full TimeOut again; with Retentar off there is a single test.
    if (EmLinha(TimeOut)) return;
    if (!fsRetentar) break;
    if (!PerguntaRetentar(fmt::sprintf("A impressora %s não está pronta.", ModeloStr()),
                          "VerEmLinha"))
      break;
  }
  throw ETolmECFSemResposta(fmt::sprintf("Impressora %s não está em linha", ModeloStr()));
}

// ---- Services ----------------------------------------------------------------

void TTolmECFClass::EscreveLog(const AnsiString& Linha, bool Traduz) {
  if (fpArqLOG.empty()) return;
  AnsiString Texto;
  if (!Traduz) {
    Texto = Linha;
  } else {
    Texto.reserve(Linha.size() + 16);
    // Unsigned, so that a high byte is logged as [128] and not as a negative number.
    for (unsigned char C : Linha) {
      switch (C) {
        case 2:
          Texto += "[STX]";
          break;
        case 3:
          Texto += "[ETX]";
          break;
        case 6:
          Texto += "[ACK]";
          break;
        case 10:
          Texto += "[LF]";
          break;
        case 13:
          Texto += "[CR]";
          break;
        case 27:
          Texto += "[ESC]";
          break;
        // [FF] stands for byte 255; a form feed, byte 12, appears as [12].
        case 255:
          Texto += "[FF]";
          break;
        default:
          // Only printable ASCII passes unchanged; an accented letter shows as its Windows-1252
          // number, such as [227] for ã.
          if (C >= 32 && C <= 126)
            Texto += static_cast<char>(C);
          else
            Texto += "[" + std::to_string(C) + "]";
      }
    }
  }
  try {
    WriteToFile(fpArqLOG, Texto, true, true);
  } catch (...) {
    // A log that cannot be written must never stop a sale.
  }
}

bool TTolmECFClass::PerguntaRetentar(const std::string& Mensagem, const std::string& Situacao) {
  bool Result = false;
  // Remembered because releasing the input changes the flag. The user needs mouse and keyboard to
  // answer, and the block returns on exit even if the handler throws.
  bool Bloqueado = fsUsandoBlockInput;
  if (Bloqueado) BloqueiaEntrada(false, true);
  AoSair Rebloqueia{[&] {
    if (Bloqueado) BloqueiaEntrada(true, false);
  }};
  // A handler replaces the built-in question, and one that leaves Result alone means no.
  if (fsOnMsgRetentar)
    fsOnMsgRetentar(Mensagem, Situacao, Result);
  else if (fsRetentar)
    Result = UI().Pergunta(Mensagem + "\r\n\r\n" + "Deseja tentar novamente ?", "Confirmação");
  return Result;
}

void TTolmECFClass::AvisaPoucoPapel(const std::string& Mensagem) {
  // The last warning starts at 0, so the first one passes. With the default 30 s, after a warning
  // at 10:00:00 one at 10:00:20 is dropped and one at 10:00:31 is shown.
  if (!(Now() > SomaSegundos(fpUltimaMsgPoucoPapel, fsMsgPoucoPapel))) return;
  if (fsOnMsgPoucoPapel)
    fsOnMsgPoucoPapel(this);
  else
    UI().MensagemErro(Mensagem.empty() ? "Detectado pouco papel" : Mensagem, "Erro");
  fpUltimaMsgPoucoPapel = Now();
}

void TTolmECFClass::ErroNaoImplementado(const std::string& NomeProcedure) {
  throw ETolmECFCMDInvalido(
      fmt::sprintf("Procedure: %s \r\n não implementada para a Impressora: %s\r\n\r\n"
                   "Ajude no desenvolvimento do TolmECF. \r\nAcesse nosso Forum em: ",
                   NomeProcedure, ModeloStr()) +
      TOLM_SUPORTE);
}

void TTolmECFClass::BloqueiaEntrada(bool Bloquear, bool LimparFila) {
  // Only where the system offers input blocking (never on Linux).
  if (xBlockInput == nullptr) return;
  xBlockInput(Bloquear ? 1 : 0);
  // PerguntaRetentar relies on this flag to know whether it must lift the block.
  fsUsandoBlockInput = Bloquear;
}

// ---- Waiting window --------------------------------------------------------------

bool TTolmECFClass::FormMsgDoProcedure(TTolmFormMsgProcedure AProcedure, int TeclaParaFechar) {
  // Must come before the cleanup guard is created, otherwise a refused nested call would destroy
  // the window of the outer one.
  if (fsFormMsgExiste) throw Exception("Erro. Chamada recurssiva de FormMsgDoProcedure");
  fsFormMsgExiste = true;
  AoSair Libera{[&] {
    fsFormMsg.reset();
    fsFormMsgExiste = false;
    fsFormMsgProcedureAExecutar = nullptr;
  }};
  fsFormMsgProcedureAExecutar = std::move(AProcedure);
  fsFormMsgTeclaParaFechar = TeclaParaFechar;
  fsFormMsgEstado = fmsProcessando;
  fsFormMsgException.clear();
  fsFormMsgFalhou = false;

  // There may be no toolkit window; the procedure then runs all the same, without one.
  fsFormMsg = UI().CriaJanelaEspera(fsFormMsgColor, fsFormMsgFont ? *fsFormMsgFont : TTolmFonte{});
  if (fsFormMsg) {
    // The key is a local copy that FormMsgKeyPress sets to 0 unless it is the abort key, so true
    // is returned for that key alone.
    fsFormMsg->OnTecla = [this](int Tecla) {
      FormMsgKeyPress(Tecla);
      return Tecla != 0;
    };
    fsFormMsg->OnPodeFechar = [this] { return FormMsgCloseQuery(); };
    // Starts with no size; FormMsgPinta gives it one when the first text is due, so short waits
    // show nothing.
    fsFormMsg->Redimensiona(0, 0);
    fsFormMsg->CentralizaNaJanelaPrincipal();
  }

  if (fsBloqueiaMouseTeclado && fsFormMsg) {
    // The procedure runs inside the window's modal loop, 3 ms after it began.
    fsFormMsg->MostraModal([this] { FormMsgExecuta(); }, 3);
  } else {
    if (fsFormMsg) fsFormMsg->Mostra();
    FormMsgExecuta();
  }

  // Raised only now, because FormMsgExecuta may have run inside the window's modal loop and holds
  // the error until that has ended.
  if (fsFormMsgFalhou) throw Exception(fsFormMsgException);
  return true;
}

void TTolmECFClass::FormMsgExecuta() {
  try {
    if (fsFormMsgProcedureAExecutar) fsFormMsgProcedureAExecutar();
  } catch (const std::exception& E) {
    fsFormMsgFalhou = true;
    fsFormMsgException = E.what();
  } catch (...) {
    fsFormMsgFalhou = true;
    fsFormMsgException = "Erro desconhecido";
  }
  try {
    if (fsOnMsgAguarde) fsOnMsgAguarde("");
  } catch (...) {
  }
  // Must precede Fecha: FormMsgCloseQuery refuses to close while the state is fmsProcessando. A
  // state already changed by the abort key ends as fmsAbortado.
  fsFormMsgEstado = fsFormMsgEstado == fmsProcessando ? fmsConcluido : fmsAbortado;
  if (fsFormMsg) fsFormMsg->Fecha();
  UI().TrazAplicacaoParaFrente();
}

// The abort key only marks the state; the running procedure has to look at it and stop by itself.
// Letters are compared in upper case, so TeclaParaFechar must be given that way.
void TTolmECFClass::FormMsgKeyPress(int& Key) {
  int Tecla = (Key >= 'a' && Key <= 'z') ? Key - 'a' + 'A' : Key;
  if (fsFormMsgTeclaParaFechar != 0 && Tecla == fsFormMsgTeclaParaFechar &&
      fsFormMsgEstado != fmsAbortado)
    fsFormMsgEstado = fmsAbortado;
  else
    Key = 0;
}

void TTolmECFClass::FormMsgPinta(const std::string& Texto) {
  // The handler gets the text even when no window can be painted.
  if (fsOnMsgAguarde) fsOnMsgAguarde(Texto);
  if (!fsFormMsg || !fsFormMsg->Visivel() || !fsExibeMensagem) return;
  fsFormMsg->TrazParaFrente();
  fsFormMsg->Atualiza();
  int Largura = 0, Altura = 0;
  fsFormMsg->MedeTexto(Texto, Largura, Altura);
  // The margins match the drawing position: text at 10, 5 leaves 10 on each side and 5 above and
  // below.
  Largura += 20;
  Altura += 10;
  // The tolerance stops the window from jumping as the digits change: from 200 wide, a need of 203
  // leaves it alone and 206 resizes and centres it again.
  if (std::abs(Largura - fsFormMsg->Largura()) > 4 || std::abs(Altura - fsFormMsg->Altura()) > 4) {
    fsFormMsg->Redimensiona(Largura, Altura);
    fsFormMsg->CentralizaNaJanelaPrincipal();
  }
  fsFormMsg->Desenha(StringReplace(Texto, "\n", " "), 10, 5);
  if (fpDevice->ProcessMessages()) UI().ProcessMessages();
}

void TTolmECFClass::PausaEntreVias(int Via) {
  AoSair Fim{[&] {
    fsFormMsgTeclaParaFechar = 0;
    fsFormMsgEstado = fmsProcessando;  // ENTER ends the pause, not the report
  }};
  TDateTime Termino = SomaSegundos(Now(), fsPausaRelatorio);
  fsFormMsgTeclaParaFechar = 13;  // ENTER
  int Mostrado = -1;
  // Ends when time runs out or when ENTER moves the state away from fmsProcessando; in any other
  // starting state there is no pause.
  while (Now() < Termino && fsFormMsgEstado == fmsProcessando) {
    int Resta = SegundosEntre(Now(), Termino);
    // Repaints only when the whole second changes, although the loop turns about every 10 ms to
    // notice the key quickly.
    if (Resta != Mostrado) {
      Mostrado = Resta;
      FormMsgPinta(Formata(fsMsgPausaRelatorio, Via, Resta));
    }
    if (fpDevice->ProcessMessages()) UI().ProcessMessages();
    Dorme(10);  // the countdown shows whole seconds: no need to spin
  }
}

}  // namespace tolm
