/*
 * Drives a fiscal printer through one replaceable driver object, fsECF, to which the calls are
 * forwarded after a label is put in the command log. A model must be chosen before activation, and
 * model, driver and RFD writer can be changed only while inactive. Activation opens the driver,
 * resumes the tape of an open coupon and starts the writer. Searching has no probe of its own: it
 * activates one model and port after another and takes the first that does not raise. The
 * Z-reduction report is gathered through the same public getters.
 */
#include "ecf/TolmECF.h"

#include "ecf/TolmECFErros.h"

#include <fmt/format.h>
#include <glob.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ecf/TolmECFFonteRFD.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmAoSair.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// The waiting window's closing key for a search: the letter C.
constexpr int kTeclaCancelaBusca = 67;

// An empty port name and "procurar" in any letter case both ask for a search. Ativar and
// ProcuraPorta share this test, so they agree on when a port is fixed.
bool PortaProcurar(const std::string& Porta) {
  const std::string P = Trim(Porta);
  return P.empty() || SameText(P, "procurar");
}

std::vector<std::string> Dispositivos(const char* Padrao) {
  std::vector<std::string> Nomes;
  glob_t G{};
  // A pattern without matches makes glob return non-zero, which gives an empty list and not an
  // error. G starts zeroed, so the globfree below can run on that path too.
  if (glob(Padrao, 0, nullptr, &G) == 0)
    for (size_t I = 0; I < G.gl_pathc; ++I) Nomes.emplace_back(G.gl_pathv[I]);
  globfree(&G);
  return Nomes;
}

}  // namespace

// ---- Creation and destruction -------------------------------------------------

TTolmECF::TTolmECF() {
  fsDevice = std::make_unique<TTolmDevice>("TolmDevice");
  fsDevice->SetPorta("COM1");
  fsECF = std::make_unique<TTolmECFClass>(this);
  fsDadosReducaoZClass = std::make_unique<TTolmECFDadosRZ>();
  fsFonteRFD = std::make_unique<TTolmECFFonteRFD>(*this);
  // The tape reads the printer straight through the driver in use, so its
  // reads do not relabel the command log.
  fsBobina = std::make_unique<TTolmECFBobina>();
  // The lambdas look up fsECF and fsModelo when they are called, so the tape follows the driver
  // after SetModelo or InstalaDriver replaces it. Capturing the driver pointer here would leave
  // the tape with a destroyed object.
  TTolmECFBobinaFonte Fonte;
  Fonte.NumCupom = [this] { return fsECF->NumCupom(); };
  Fonte.NumSerie = [this] { return fsECF->NumSerie(); };
  Fonte.NumECF = [this] { return fsECF->NumECF(); };
  Fonte.Subtotal = [this] { return fsECF->Subtotal(); };
  Fonte.TotalPago = [this] { return fsECF->TotalPago(); };
  Fonte.Arredonda = [this] { return fsECF->Arredonda(); };
  Fonte.Modelo = [this] { return fsModelo; };
  fsBobina->SetFonte(std::move(Fonte));
}

// No exception may leave a destructor, so a failing shutdown is swallowed. The writer is unlinked
// in both directions while the component still exists: its source belongs to this component, and
// its own destructor would otherwise call Notification on a dead object.
TTolmECF::~TTolmECF() {
  try {
    SetAtivo(false);
  } catch (const std::exception&) {
  }
  if (fsRFD) {
    TTolmECFRFD* Writer = fsRFD;
    fsRFD = nullptr;
    Writer->fsLigadoA = nullptr;
    try {
      Writer->SetFonte(nullptr);
    } catch (const std::exception&) {
    }
  }
  // The driver closes the device it borrows: it goes first.
  fsECF.reset();
  fsDevice.reset();
}

// A writer destroyed first tells its component, which then drops its pointer. When the component
// went first, fsLigadoA is already null and nothing is called.
TTolmECFRFD::~TTolmECFRFD() {
  if (fsLigadoA) fsLigadoA->Notification(this);
}

// Puts in a ready-made driver, which must have been created with this component as its owner.
// Unlike SetModelo, it leaves fsModelo as it is and does not carry settings over from the old
// driver.
void TTolmECF::InstalaDriver(std::unique_ptr<TTolmECFClass> Driver) {
  if (!Driver || Driver->Owner() != this)
    throw Exception("Essa Classe deve ser instanciada por TTolmECF");
  if (fsAtivo) throw Exception("Não é possível mudar o Modelo com o ECF Ativo");
  fsECF = std::move(Driver);
}

// ---- Model -----------------------------------------------------------------------

void TTolmECF::SetModelo(TTolmECFModelo Valor) {
  // The checks and the factory lookup come before any change, so an unknown family raises with the
  // old model still in place. For ecfNenhum the factory stays empty and a plain TTolmECFClass is
  // made.
  if (Valor == fsModelo) return;
  if (fsAtivo) throw Exception("Não é possível mudar o Modelo com o ECF Ativo");

  TTolmECFFabrica Cria;
  if (Valor != ecfNenhum) {
    Cria = FabricaECF(Valor);
    if (!Cria)
      throw Exception(fmt::format("Modelo {} não disponível: não há driver para esta família",
                                  ToString(Valor)));
  }

  // What survives a change of model.
  const bool ReTentar = this->ReTentar();
  // The this-> is required: the local variable hides the method of the same name from its own
  // initializer onwards.
  const int TimeOut = this->TimeOut();
  const int IntervaloAposComando = this->IntervaloAposComando();
  const bool BloqueiaMouseTeclado = this->BloqueiaMouseTeclado();
  const std::string MsgAguarde = this->MsgAguarde();
  const std::string MsgTrabalhando = this->MsgTrabalhando();
  const std::string Operador = this->Operador();
  const std::string MsgRelatorio = this->MsgRelatorio();
  const int PausaRelatorio = this->PausaRelatorio();
  const int LinhasEntreCupons = this->LinhasEntreCupons();
  const int MaxLinhasBuffer = this->MaxLinhasBuffer();
  const bool ArredondaPorQtd = this->ArredondaPorQtd();
  const int DecimaisPreco = this->DecimaisPreco();
  const std::string ArqLOG = this->ArqLOG();
  const int DecimaisQtd = this->DecimaisQtd();
  const bool ExibeMensagem = this->ExibeMensagem();
  const int TempoInicioMsg = this->TempoInicioMsg();
  const int MsgPoucoPapel = this->MsgPoucoPapel();
  TTolmECFMsgAguarde OnMsgAguarde = this->OnMsgAguarde();
  TTolmECFNotifyEvent OnAguardandoRespostaChange = this->OnAguardandoRespostaChange();
  TTolmECFNotifyEvent OnMsgPoucoPapel = this->OnMsgPoucoPapel();
  TTolmECFMsgRetentar OnMsgRetentar = this->OnMsgRetentar();
  const bool DescricaoGrande = this->DescricaoGrande();

  // The new driver is made before the old one goes, so that a driver whose
  // creation fails leaves the component as it was.
  std::unique_ptr<TTolmECFClass> Novo = Cria ? Cria(this) : std::make_unique<TTolmECFClass>(this);
  // The old driver is destroyed here, so the settings must already be in the locals above.
  fsECF = std::move(Novo);

  // The order matters for two of these: SetTempoInicioMsg caps its value at the current TimeOut,
  // so TimeOut goes first. If the new driver started with 1, a saved start time of 2 would be cut
  // to 1. SetOperador also marks the operator for identification at the next activation when the
  // new driver holds a different name.
  SetReTentar(ReTentar);
  SetTimeOut(TimeOut);
  SetIntervaloAposComando(IntervaloAposComando);
  SetTempoInicioMsg(TempoInicioMsg);
  SetOperador(Operador);
  SetMsgAguarde(MsgAguarde);
  SetMsgTrabalhando(MsgTrabalhando);
  SetMsgRelatorio(MsgRelatorio);
  SetPausaRelatorio(PausaRelatorio);
  SetLinhasEntreCupons(LinhasEntreCupons);
  SetMaxLinhasBuffer(MaxLinhasBuffer);
  SetArredondaPorQtd(ArredondaPorQtd);
  SetDecimaisPreco(DecimaisPreco);
  SetArqLOG(ArqLOG);
  SetDecimaisQtd(DecimaisQtd);
  SetExibeMensagem(ExibeMensagem);
  SetBloqueiaMouseTeclado(BloqueiaMouseTeclado);
  SetMsgPoucoPapel(MsgPoucoPapel);
  SetOnMsgAguarde(std::move(OnMsgAguarde));
  SetOnMsgPoucoPapel(std::move(OnMsgPoucoPapel));
  SetOnMsgRetentar(std::move(OnMsgRetentar));
  SetOnAguardandoRespostaChange(std::move(OnAguardandoRespostaChange));
  SetDescricaoGrande(DescricaoGrande);

  fsModelo = Valor;
}

// ---- Activation ----------------------------------------------------------------------

void TTolmECF::Ativar() {
  if (fsAtivo) return;
  if (fsModelo == ecfNenhum) throw Exception("Modelo não definido");
  // A search that finds nothing (or is cancelled) must not go on to open the
  // port's text itself as a file.
  if (PortaProcurar(Porta()) && !AcharPorta(3))
    throw ETolmECFNaoInicializado("Nenhuma impressora " + ModeloStr() + " encontrada");

  // The label is written once the search is over, because the commands of a search write their own
  // labels.
  SetComandoLOG(DateToStr(Now()) + " Ativar");
  try {
    fsECF->Ativar();
  } catch (...) {
    // A driver that failed half-way must not keep the port open.
    try {
      // The driver is closed directly because fsAtivo may still be false here, and then this
      // class's own Desativar would return without doing anything.
      fsECF->Desativar();
    } catch (const std::exception&) {
    }
    throw;
  }
  // Set before the steps below so that the Desativar in their handler really closes the printer
  // when one of them fails.
  fsAtivo = true;

  try {
    const TTolmECFEstado EstadoAtual = fsECF->Estado();
    if (EstadoAtual == estVenda || EstadoAtual == estPagamento) {
      // A coupon was left open: the tape goes on counting from where it is.
      fsBobina->SetMemoItens(fsECF->NumUltItem());
      fsBobina->SetSubTotalPagto(fsECF->Subtotal());
    }
    if (fsBobina->MemoAtribuido()) fsBobina->MemoLeParams();
    // The writer is started for fiscal models unless two things hold together: the driver reports
    // MFD and the writer is set to ignore such printers. Either one alone still starts it.
    if (fsRFD && fsModelo != ecfNaoFiscal && (!fsECF->MFD() || !fsRFD->IgnoraEcfMfd()))
      fsRFD->Ativar();
  } catch (...) {
    Desativar();
    throw;
  }

  // Sends an operator name left pending by SetOperador. A failure does not undo the activation,
  // and the flag is cleared only after success, so the next activation tries again.
  if (fsIdentificarOperador) {
    try {
      IdentificaOperador(Operador());
    } catch (const std::exception&) {
    }
  }
}

void TTolmECF::Desativar() {
  if (!fsAtivo) return;
  SetComandoLOG(DateToStr(Now()) + " Desativar");
  {
    // The guard clears fsAtivo even when the driver raises while closing, so the component does
    // not stay marked as active. The inner block ends before the writer is closed, which therefore
    // already sees the component inactive.
    TAoSair Inativo([this] { fsAtivo = false; });
    fsECF->Desativar();
  }
  if (fsRFD && fsRFD->Ativo()) fsRFD->Desativar();
}

void TTolmECF::SetAtivo(bool Valor) {
  if (Valor)
    Ativar();
  else
    Desativar();
}

// ---- Searching for the printer ----------------------------------------------------------

bool TTolmECF::AcharECF(bool ProcuraModelo, bool ProcuraPorta, int ATimeOut) {
  // Searches by model, by port or both. With a model search alone, the port stays fixed and each
  // family is tried on it. On success the found model and port remain set, but the printer is
  // closed again by the guard below, so the caller must still activate it.
  if (fsProcurandoECF || (!ProcuraModelo && !ProcuraPorta)) return false;
  if (ProcuraPorta) SetPorta("procurar");

  fsProcurandoECF = true;
  bool Achou = false;
  bool Escapou = true;
  // The cleanup closes first because SetModelo refuses to work on an active component. Escapou is
  // true until the normal end is reached, so an exception that gets past the handlers also resets
  // the model to ecfNenhum.
  TAoSair Fim([&] {
    fsProcurandoECF = false;
    DesativaTudo();
    if (ProcuraModelo && (!Achou || Escapou)) {
      try {
        SetModelo(ecfNenhum);
      } catch (const std::exception&) {
      }
    }
  });

  if (ProcuraModelo) {
    // fsProcurandoECF doubles as the stop signal: AcharPorta clears it when the user cancels,
    // which ends this loop instead of moving on to the next family. After a plain failure
    // AcharPorta restores the port text, so the next family starts from the same port or search.
    for (int M = ecfBematech; M <= ecfSwedaSTX && fsProcurandoECF; ++M) {
      try {
        SetModelo(static_cast<TTolmECFModelo>(M));
        if (AcharPorta(ATimeOut)) {
          Achou = true;
          break;
        }
      } catch (const std::exception&) {
        // Not this family (or no driver for it): the next one.
      }
    }
  } else {
    Achou = AcharPorta(ATimeOut);
  }
  Escapou = false;
  return Achou;
}

bool TTolmECF::AcharPorta(int ATimeOut) {
  // Tries one model on the fixed port or on the list of candidates. On success the printer is left
  // active on the found port; on failure the previous port text comes back. TimeOut and ReTentar
  // are restored either way, and an ATimeOut of 0 keeps the current limit.
  if (fsProcurandoPorta) return false;
  if (fsModelo == ecfNenhum) throw Exception("Modelo não definido");
  if (fsModelo == ecfNaoFiscal)
    throw Exception("Modelo: " + ModeloStr() +
                    " não consegue efetuar busca automática de Porta\r\nFavor definir a Porta Ex: "
                    "(COM1, LPT1, /dev/lp0, etc)");

  const std::string PortaAnterior = Porta();
  const int TimeOutAnterior = TimeOut();
  const bool ReTentarAnterior = ReTentar();
  fsProcurandoPorta = true;
  bool Achou = false;
  TAoSair Fim([&] {
    fsECF->SetFormMsgControla(true);
    fsProcurandoPorta = false;
    SetTimeOut(TimeOutAnterior);
    SetReTentar(ReTentarAnterior);
    if (!Achou) {
      DesativaTudo();
      try {
        SetPorta(PortaAnterior);
      } catch (const std::exception&) {
      }
    }
  });

  SetReTentar(false);
  if (ATimeOut != 0) SetTimeOut(ATimeOut);
  fsECF->SetFormMsgControla(false);
  // ProcuraPorta returns nothing; its outcome comes back through Porta(): the name of the port
  // that answered, "abortado" after a cancel, or empty when none answered. The lines below decode
  // exactly these three cases.
  fsECF->FormMsgDoProcedure([this] { ProcuraPorta(); }, kTeclaCancelaBusca);

  if (SameText(Porta(), "abortado")) {
    SetPorta("");
    fsProcurandoECF = false;  // the user cancelled the model search too
  }
  Achou = !Porta().empty();
  return Achou;
}

std::vector<std::string> TTolmECF::PortasProcura() const {
  // A list set by the program replaces the default one completely. The default holds COM1 to COM6,
  // and on Linux the USB serial devices present at the time of the call are added after them.
  if (!fsPortasProcura.empty()) return fsPortasProcura;
  std::vector<std::string> Portas = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"};
#ifdef __linux__
  // USB adapters and printers with a USB serial function.
  for (const char* Padrao : {"/dev/ttyUSB*", "/dev/ttyACM*"})
    for (auto& Nome : Dispositivos(Padrao)) Portas.push_back(std::move(Nome));
#endif
  return Portas;
}

void TTolmECF::ProcuraPorta() {
  bool Achou = false;
  if (!PortaProcurar(Porta())) {
    Achou = TestaPorta(Porta());
  } else {
    for (const std::string& Candidata : PortasProcura()) {
      // The window's state is checked before each candidate, so a cancel during one test stops the
      // search before the next port is touched.
      if (fsECF->FormMsgEstado() != fmsProcessando) break;
      DesativaTudo();
      SetPorta(Candidata);
      if (TestaPorta(Candidata)) {
        Achou = true;
        break;
      }
    }
  }
  if (!Achou) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    DesativaTudo();
    // A cancel and an unsuccessful search both end with no port, so the text tells them apart for
    // AcharPorta.
    SetPorta(fsECF->FormMsgEstado() == fmsAbortado ? "abortado" : "");
  }
}

// The test is a complete activation, and a success leaves it open. Porta() already holds a real
// name at this point, so the Ativar inside does not start another search. A std::exception simply
// means that this port is not the one.
bool TTolmECF::TestaPorta(const std::string& Candidata) {
  DesativaTudo();
  try {
    fsDevice->Serial.Purge();
  } catch (const std::exception&) {
  }
  std::string Texto = "Procurando por ECF: " + ModeloStr() + " na porta: " + Candidata + " ";
  if (ExibeMensagem() || BloqueiaMouseTeclado()) Texto += " Pressione <C> para cancelar";
  fsECF->FormMsgPinta(Texto);
  if (fsECF->FormMsgEstado() != fmsProcessando) return false;
  try {
    Ativar();
    return true;
  } catch (const std::exception&) {
    // No printer of this family on this port.
    return false;
  }
}

// Both calls are needed: Desativar does nothing while fsAtivo is false, yet a driver that failed
// during activation may still hold the port. Errors are dropped because this also runs inside
// cleanup guards.
void TTolmECF::DesativaTudo() {
  try {
    Desativar();
  } catch (const std::exception&) {
  }
  try {
    fsECF->Desativar();
  } catch (const std::exception&) {
  }
}

// ---- Self-test and identification ----------------------------------------------------

bool TTolmECF::TestarDialog() {
  const bool AtivoAnterior = fsAtivo;
  // Puts the component back in the state it had before the test, also when one of the readings
  // below raises.
  TAoSair Volta([&] {
    try {
      SetAtivo(AtivoAnterior);
    } catch (const std::exception&) {
    }
  });
  if (!AtivoAnterior) Ativar();

  const std::string Serie = NumSerie();
  const std::string Numero = NumECF();
  const std::string Data = FormatDateTime("dd/mm/yyyy hh:nn:ss ", DataHora());
  const std::string Modelo = fsECF->ModeloStr();
  const std::string Versao = NumVersao();
  const int Cols = Colunas();
  UI().Mensagem("Impressora: " + Modelo + "\r\n" + "Versão: " + Versao + "\r\n" +
                    "Colunas: " + IntToStr(Cols) + "\r\n" + "\r\n" + "Numero de Serie: " + Serie +
                    "\r\n" + "Numero do ECF: " + Numero + "\r\n" + "Data / Hora: " + Data,
                "TolmECF");
  // The result is taken before the guard runs, so it is true after a successful test even if the
  // printer was inactive before and is closed again on the way out.
  return fsAtivo;
}

// Stores the name through the driver, not through SetOperador, which would mark it as pending
// again. When the command raises, neither the name nor the flag is changed.
void TTolmECF::IdentificaOperador(const std::string& Nome) {
  SetComandoLOG("IdentificaOperador(" + Nome + ")");
  fsECF->IdentificaOperador(Nome);
  fsECF->SetOperador(Nome);
  fsIdentificarOperador = false;
}

AnsiString TTolmECF::EnviaComando(const AnsiString& cmd) {
  // The label comes first because SetComandoLOG also empties the stored command and reply; called
  // afterwards, it would wipe what this command left there.
  SetComandoLOG("EnviaComando( " + cmd + " )");
  return fsECF->EnviaComando(cmd);
}

AnsiString TTolmECF::EnviaComando(const AnsiString& cmd, int lTimeOut) {
  SetComandoLOG("EnviaComando( " + cmd + ", " + IntToStr(lTimeOut) + " )");
  return fsECF->EnviaComando(cmd, lTimeOut);
}

// ---- The RFD writer ------------------------------------------------------------------

void TTolmECF::SetRFD(TTolmECFRFD* Valor) {
  if (fsAtivo) throw Exception("Não é possível mudar TolmECF.RFD com o componente ativo");
  if (Valor == fsRFD) return;
  // A writer follows one printer: another component linked to it lets go
  // first (and refuses while it is active).
  if (Valor && Valor->fsLigadoA && Valor->fsLigadoA != this) Valor->fsLigadoA->SetRFD(nullptr);

  // The links on both sides are changed before SetFonte is called, so the old writer no longer
  // points here when it loses its source. Passing null only releases the current writer.
  TTolmECFRFD* Antigo = fsRFD;
  fsRFD = Valor;
  if (Antigo && Antigo->fsLigadoA == this) {
    Antigo->fsLigadoA = nullptr;
    Antigo->SetFonte(nullptr);
  }
  if (Valor) {
    Valor->fsLigadoA = this;
    Valor->SetFonte(&FonteRFD());
  }
}

void TTolmECF::Notification(TTolmECFRFD* Removido) {
  // Called from the writer's destructor, so it drops the pointers and makes no SetFonte call on
  // the dying object. A writer that is not the linked one is ignored.
  if (!Removido || Removido != fsRFD) return;
  fsRFD = nullptr;
  Removido->fsLigadoA = nullptr;
}

TTolmRFDFonteECF& TTolmECF::FonteRFD() { return *fsFonteRFD; }

// ---- Settings with rules ------------------------------------------------------------------

void TTolmECF::SetOperador(const std::string& V) {
  // Setting the same name again does nothing. A new name is stored now but sent to the printer by
  // the next Ativar, or earlier by an explicit IdentificaOperador.
  if (V == fsECF->Operador()) return;
  fsECF->SetOperador(V);
  fsIdentificarOperador = true;
}

// The start time of the message cannot exceed the command limit: with a TimeOut of 3, a value of 5
// is stored as 3.
void TTolmECF::SetTempoInicioMsg(int V) { fsECF->SetTempoInicioMsg(std::min(V, TimeOut())); }

void TTolmECF::SetDecimaisPreco(int V) {
  if (V < 0 || V > 3) throw Exception("Valor de DecimaisPreco deve estar entre 0-3");
  fsECF->SetDecimaisPreco(V);
}

void TTolmECF::SetDecimaisQtd(int V) {
  if (V < 0 || V > 4) throw Exception("Valor de DecimaisQtd deve estar entre 0-4");
  fsECF->SetDecimaisQtd(V);
}

void TTolmECF::SetComandoLOG(const AnsiString& V) {
  // Starts a new log entry: the previous command and reply are emptied so that they are not read
  // as belonging to the new label.
  fsECF->SetComandoLOG(V);
  fsECF->SetComandoEnviado("");
  fsECF->SetRespostaComando("");
}

// ---- Printer properties --------------------------------------------------------------------
// Each labels the command log with its name, then asks the driver; amounts
// come back rounded to the cent, ties to the even cent.

#define TOLM_LE(Tipo, Nome, Rotulo)   \
  Tipo TTolmECF::Nome() {             \
    SetComandoLOG(Rotulo);            \
    return fsECF->Nome();             \
  }
// The label is the method's own name, made by #Nome. TOLM_LE takes it separately because the two
// can differ: NumUltItem is logged as "NumUltimoItem".
#define TOLM_LE_VALOR(Nome)                  \
  double TTolmECF::Nome() {                  \
    SetComandoLOG(#Nome);                    \
    return RoundTo(fsECF->Nome(), 2);        \
  }

TOLM_LE(TDateTime, DataHora, "DataHora")
TOLM_LE(std::string, NumCupom, "NumCupom")
TOLM_LE(std::string, NumECF, "NumECF")
TOLM_LE(std::string, NumLoja, "NumLoja")
TOLM_LE(std::string, NumSerie, "NumSerie")
TOLM_LE(std::string, NumVersao, "NumVersao")
TOLM_LE(std::string, NumCRO, "NumCRO")
TOLM_LE(std::string, NumCCF, "NumCCF")
TOLM_LE(std::string, NumGNF, "NumGNF")
TOLM_LE(std::string, NumGRG, "NumGRG")
TOLM_LE(std::string, NumCDC, "NumCDC")
TOLM_LE(std::string, NumCRZ, "NumCRZ")
TOLM_LE(std::string, NumCOOInicial, "NumCOOInicial")
TOLM_LE(int, NumUltItem, "NumUltimoItem")
TOLM_LE(std::string, CNPJ, "CNPJ")
TOLM_LE(std::string, IE, "IE")
TOLM_LE(std::string, IM, "IM")
TOLM_LE(std::string, Cliche, "Cliche")
TOLM_LE(std::string, UsuarioAtual, "UsuarioAtual")
TOLM_LE(TDateTime, DataHoraSB, "DataHoraSB")
TOLM_LE(std::string, SubModeloECF, "SubModeloECF")
TOLM_LE(std::string, PAF, "PAF")
TOLM_LE(TDateTime, DataMovimento, "DataMovimento")
TOLM_LE_VALOR(GrandeTotal)
TOLM_LE_VALOR(VendaBruta)
TOLM_LE_VALOR(TotalAcrescimos)
TOLM_LE_VALOR(TotalCancelamentos)
TOLM_LE_VALOR(TotalDescontos)
TOLM_LE_VALOR(TotalTroco)
TOLM_LE_VALOR(TotalSubstituicaoTributaria)
TOLM_LE_VALOR(TotalNaoTributado)
TOLM_LE_VALOR(TotalIsencao)
TOLM_LE_VALOR(TotalNaoFiscal)
TOLM_LE_VALOR(TotalAcrescimosISSQN)
TOLM_LE_VALOR(TotalCancelamentosISSQN)
TOLM_LE_VALOR(TotalDescontosISSQN)
TOLM_LE_VALOR(TotalIsencaoISSQN)
TOLM_LE_VALOR(TotalNaoTributadoISSQN)
TOLM_LE_VALOR(TotalSubstituicaoTributariaISSQN)
TOLM_LE_VALOR(Subtotal)
TOLM_LE_VALOR(TotalPago)
TOLM_LE(TTolmECFEstado, Estado, "Estado")
TOLM_LE(bool, PoucoPapel, "PoucoPapel")
TOLM_LE(bool, Arredonda, "Arredonda")
TOLM_LE(bool, HorarioVerao, "HorarioVerao")
TOLM_LE(bool, ChequePronto, "ChequePronto")
TOLM_LE(TTolmECFAliquotas&, Aliquotas, "Aliquotas")
TOLM_LE(TTolmECFFormasPagamento&, FormasPagamento, "FormasPagamento")
TOLM_LE(TTolmECFComprovantesNaoFiscais&, ComprovantesNaoFiscais, "ComprovantesNaoFiscais")
TOLM_LE(TTolmECFRelatoriosGerenciais&, RelatoriosGerenciais, "RelatoriosGerenciais")
TOLM_LE(TTolmECFUnidadesMedida&, UnidadesMedida, "UnidadesMedida")

#undef TOLM_LE
#undef TOLM_LE_VALOR

bool TTolmECF::GavetaAberta() {
  SetComandoLOG("GavetaAberta");
  const bool Aberta = fsECF->GavetaAberta();
  // With the inverted setting a raw reading of true, which the driver calls open, is reported as
  // closed.
  return fsGavetaSinalInvertido ? !Aberta : Aberta;
}

// ---- Z-reduction data ------------------------------------------------------------------------

namespace {

// One guarded step: a value the printer cannot give stays 0 or empty.
template <class Passo>
void Guardado(Passo&& P) {
  // A std::exception ends just this step, so the report goes on with the next value. What the step
  // had already stored before the failure stays.
  try {
    P();
  } catch (const std::exception&) {
  }
}

// "000123" gives 123, and empty or unreadable text gives 0 without raising.
int Inteiro(const std::string& Texto) { return StrToIntDef(Trim(Texto), 0); }

template <class Lista>
void Copia(const Lista& Origem, Lista& Destino) {
  // Appends separate copies, so later changes in the driver's list do not reach the report.
  // Destino is not emptied here; DadosReducaoZ clears the whole record first.
  for (const auto& Item : Origem) {
    auto Copia = std::make_unique<typename Lista::value_type>();
    Copia->Assign(Item);
    Destino.Add(std::move(Copia));
  }
}

}  // namespace

AnsiString TTolmECF::DadosReducaoZ() {
  TTolmECFDadosRZ& D = *fsDadosReducaoZClass;
  // The record is reused between calls, so old values must go before the first reading. If the
  // clock cannot be read, the exception reaches the caller and the record stays cleared.
  D.Clear();
  // Only the printer's clock is required.
  D.SetDataDaImpressora(DataHora());
  Guardado([&] { D.SetDataDoMovimento(DataMovimento()); });
  Guardado([&] { D.SetNumeroDeSerie(NumSerie()); });
  // These two share a step: when NumECF fails, NumLoja is not asked and both stay empty.
  Guardado([&] {
    D.SetNumeroDoECF(NumECF());
    D.SetNumeroDaLoja(NumLoja());
  });
  Guardado([&] { D.SetNumeroCOOInicial(NumCOOInicial()); });
  Guardado([&] { D.SetCOO(Inteiro(NumCupom())); });
  Guardado([&] { D.SetGNF(Inteiro(NumGNF())); });
  Guardado([&] { D.SetCRO(Inteiro(NumCRO())); });
  Guardado([&] { D.SetCRZ(Inteiro(NumCRZ())); });
  Guardado([&] { D.SetCCF(Inteiro(NumCCF())); });
  Guardado([&] { D.SetCDC(Inteiro(NumCDC())); });
  Guardado([&] { D.SetGRG(Inteiro(NumGRG())); });
  D.SetCFD(0);
  D.SetGNFC(0);
  D.SetCFC(0);
  Guardado([&] { D.SetValorGrandeTotal(GrandeTotal()); });
  Guardado([&] { D.SetValorVendaBruta(VendaBruta()); });
  Guardado([&] { D.SetCancelamentoICMS(TotalCancelamentos()); });
  Guardado([&] { D.SetDescontoICMS(TotalDescontos()); });
  Guardado([&] { D.SetTotalISSQN(TotalNaoTributadoISSQN()); });
  Guardado([&] { D.SetCancelamentoISSQN(TotalCancelamentosISSQN()); });
  Guardado([&] { D.SetDescontoISSQN(TotalDescontosISSQN()); });
  Guardado([&] { D.SetAcrescimoICMS(TotalAcrescimos()); });
  Guardado([&] { D.SetAcrescimoISSQN(TotalAcrescimosISSQN()); });
  D.SetVendaLiquida(0);
  // The rates are loaded, then their totals, and copied last, so a failure in either reading
  // leaves both tax lists empty instead of half filled. Type 'S' goes to the ISSQN list and any
  // other type to ICMS.
  Guardado([&] {
    SetComandoLOG("CarregaAliquotas");
    fsECF->CarregaAliquotas();
    SetComandoLOG("LerTotaisAliquota");
    fsECF->LerTotaisAliquota();
    for (const auto& A : Aliquotas()) {
      auto C = std::make_unique<TTolmECFAliquota>();
      C->Assign(A);
      (A.Tipo() == 'S' ? D.ISSQN() : D.ICMS()).Add(std::move(C));
    }
  });
  Guardado([&] { D.SetSubstituicaoTributariaICMS(TotalSubstituicaoTributaria()); });
  Guardado([&] { D.SetIsentoICMS(TotalIsencao()); });
  Guardado([&] { D.SetNaoTributadoICMS(TotalNaoTributado()); });
  Guardado([&] { D.SetSubstituicaoTributariaISSQN(TotalSubstituicaoTributariaISSQN()); });
  Guardado([&] { D.SetIsentoISSQN(TotalIsencaoISSQN()); });
  Guardado([&] { D.SetNaoTributadoISSQN(TotalNaoTributadoISSQN()); });
  // The total is read after the copy, so if that reading fails the individual totalizers remain
  // and just the sum stays 0.
  Guardado([&] {
    SetComandoLOG("CarregaComprovantesNaoFiscais");
    fsECF->CarregaComprovantesNaoFiscais();
    SetComandoLOG("LerTotaisComprovanteNaoFiscal");
    fsECF->LerTotaisComprovanteNaoFiscal();
    Copia(ComprovantesNaoFiscais(), D.TotalizadoresNaoFiscais());
    D.SetTotalOperacaoNaoFiscal(TotalNaoFiscal());
  });
  Guardado([&] {
    SetComandoLOG("CarregaRelatoriosGerenciais");
    fsECF->CarregaRelatoriosGerenciais();
    Copia(RelatoriosGerenciais(), D.RelatorioGerencial());
  });
  Guardado([&] {
    SetComandoLOG("CarregaFormasPagamento");
    fsECF->CarregaFormasPagamento();
    SetComandoLOG("LerTotaisFormaPagamento");
    fsECF->LerTotaisFormaPagamento();
    Copia(FormasPagamento(), D.MeiosDePagamento());
    D.SetTotalTroco(TotalTroco());
  });
  return DadosRZToText(D);
}

}  // namespace tolm
