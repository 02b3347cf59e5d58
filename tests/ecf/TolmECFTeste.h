// A printer family that exists only in the tests: just enough protocol to
// let the component and the shared driver logic run against a real serial
// line, with a simulated printer on the far end of a pseudo-terminal.
//
// The wire: a command is ASCII text ended by CR; the answer is one line
// ended by CR, "+" and the payload, or "-" and the printer's message.
//
//     driver -> printer   43 4F 4F 0D          "COO" CR
//     printer -> driver   2B 30 30 31 32 33 34 0D   "+001234" CR
//
// Commands: ID (answer "TESTE"), ES (state, as the identifier "estLivre"),
// DH and DM (printer date, fiscal day), COO, GNF, CRZ, SERIE, GT and VB
// (grand total, gross sales), ST (subtotal), GV (drawer, "1" open), AL
// (rates: "01T18,00;02S18,00"), TA (rate totals "01=100;02=20"), FP (payment
// forms "01DINHEIRO;02CHEQUE"), TF (their totals), CN (non-fiscal types
// "01SANGRIA;02SUPRIMENTO"), TC (their totals), RG (report types), and the
// document commands NA (open non-fiscal), NI<code>|<value> (item), SB
// (subtotal), PG<code>|<value> (payment), FC (close), CC (cancel), RA<n>
// (open report), RL<text> (report line), VA (open linked voucher), VL<text>
// (voucher line), RF (close report), LX, RZ.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFClass.h"
#include "ecf/TolmECFModelos.h"
#include "sim/TolmPtyPeer.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUtil.h"

namespace tolm::test {

// ---- The driver ------------------------------------------------------------

class TTolmECFTeste : public TTolmECFClass {
 public:
  explicit TTolmECFTeste(TTolmECF* AOwner) : TTolmECFClass(AOwner) {
    fpModeloStr = "Teste";
    fpColunas = 40;
    fpTermica = true;
  }

  void Ativar() override {
    if (Ativo()) return;
    TTolmECFClass::Ativar();
    try {
      if (EnviaComando("ID") != "TESTE")
        throw ETolmECFSemResposta("Impressora " + ModeloStr() + " não identificada");
    } catch (...) {
      Desativar();
      throw;
    }
  }

  TDateTime DataHora() override { return TextToDateTime(EnviaComando("DH")); }
  TDateTime DataMovimento() override { return TextToDateTime(EnviaComando("DM")); }
  std::string NumCupom() override { return EnviaComando("COO"); }
  std::string NumGNF() override { return EnviaComando("GNF"); }
  std::string NumCRZ() override { return EnviaComando("CRZ"); }
  double GrandeTotal() override { return TextToFloat(EnviaComando("GT")); }
  double VendaBruta() override { return TextToFloat(EnviaComando("VB")); }
  std::string NumSerie() override { return EnviaComando("SERIE"); }
  double Subtotal() override { return TextToFloat(EnviaComando("ST")); }
  bool GavetaAberta() override { return EnviaComando("GV") == "1"; }
  TTolmECFEstado Estado() override {
    TTolmECFEstado E = estDesconhecido;
    if (FromString(EnviaComando("ES"), E)) fpEstado = E;
    return fpEstado;
  }

  void CarregaAliquotas() override {
    TTolmECFClass::CarregaAliquotas();
    for (const auto& Campo : Campos(EnviaComando("AL"))) {
      auto& A = fpAliquotas->New();
      A.SetIndice(Campo.substr(0, 2));
      A.SetTipo(Campo.at(2));
      A.SetAliquota(TextToFloat(Campo.substr(3)));
    }
  }
  void LerTotaisAliquota() override {
    for (const auto& Campo : Campos(EnviaComando("TA"))) {
      auto Igual = Campo.find('=');
      if (auto* A = AchaICMSIndice(Campo.substr(0, Igual)))
        A->SetTotal(TextToFloat(Campo.substr(Igual + 1)));
    }
  }
  void CarregaFormasPagamento() override {
    TTolmECFClass::CarregaFormasPagamento();
    for (const auto& Campo : Campos(EnviaComando("FP"))) {
      auto& F = fpFormasPagamentos->New();
      F.SetIndice(Campo.substr(0, 2));
      F.SetDescricao(Campo.substr(2));
    }
  }
  void LerTotaisFormaPagamento() override {
    for (const auto& Campo : Campos(EnviaComando("TF"))) {
      auto Igual = Campo.find('=');
      if (auto* F = AchaFPGIndice(Campo.substr(0, Igual)))
        F->SetTotal(TextToFloat(Campo.substr(Igual + 1)));
    }
  }
  void CarregaComprovantesNaoFiscais() override {
    TTolmECFClass::CarregaComprovantesNaoFiscais();
    for (const auto& Campo : Campos(EnviaComando("CN"))) {
      auto& C = fpComprovantesNaoFiscais->New();
      C.SetIndice(Campo.substr(0, 2));
      C.SetDescricao(Campo.substr(2));
    }
  }
  void LerTotaisComprovanteNaoFiscal() override {
    for (const auto& Campo : Campos(EnviaComando("TC"))) {
      auto Igual = Campo.find('=');
      if (auto* C = AchaCNFIndice(Campo.substr(0, Igual)))
        C->SetTotal(TextToFloat(Campo.substr(Igual + 1)));
    }
  }
  void CarregaRelatoriosGerenciais() override {
    TTolmECFClass::CarregaRelatoriosGerenciais();
    for (const auto& Campo : Campos(EnviaComando("RG"))) {
      auto& R = fpRelatoriosGerenciais->New();
      R.SetIndice(Campo.substr(0, 2));
      R.SetDescricao(Campo.substr(2));
    }
  }

  void AbreNaoFiscal(const std::string&) override { EnviaComando("NA"); }
  void RegistraItemNaoFiscal(const std::string& CodCNF, double Valor, const AnsiString&) override {
    EnviaComando("NI" + CodCNF + "|" + FloatToStr(Valor));
  }
  void SubtotalizaCupom(double, const AnsiString&) override { EnviaComando("SB"); }
  void EfetuaPagamento(const std::string& Cod, double Valor, const AnsiString&, bool) override {
    EnviaComando("PG" + Cod + "|" + FloatToStr(Valor));
  }
  void FechaCupom(const AnsiString&, int) override { EnviaComando("FC"); }
  void CancelaCupom() override { EnviaComando("CC"); }
  void AbreRelatorioGerencial(int Indice) override { EnviaComando("RA" + IntToStr(Indice)); }
  void LinhaRelatorioGerencial(const AnsiString& Linha, int) override {
    EnviaComando("RL" + Escapa(Linha));
  }
  void AbreCupomVinculado(const std::string&, const std::string&, const std::string&,
                          double) override {
    EnviaComando("VA");
  }
  void LinhaCupomVinculado(const AnsiString& Linha) override { EnviaComando("VL" + Escapa(Linha)); }
  void FechaRelatorio() override { EnviaComando("RF"); }
  void LeituraX() override { EnviaComando("LX"); }
  void ReducaoZ(TDateTime) override { EnviaComando("RZ"); }

  // Exposed for the tests of the shared line-by-line printing.
  void ImprimeLinhas(const AnsiString& Texto, const AnsiString& Prefixo) {
    ImprimeLinhaALinha(Texto, Prefixo);
  }

 protected:
  AnsiString EnviaComando_ECF(const AnsiString& cmd) override {
    fpComandoEnviado.clear();
    fpRespostaComando.clear();
    const AnsiString Quadro = cmd + "\r";
    while (!TransmitirComando(Quadro)) {
    }
    fpComandoEnviado = Quadro;
    AguardaResposta();
    AnsiString Resposta = fpRespostaComando;
    if (!Resposta.empty() && Resposta.back() == '\r') Resposta.pop_back();
    if (Resposta.empty() || (Resposta[0] != '+' && Resposta[0] != '-'))
      throw ETolmECFSemResposta("Resposta inválida da Impressora " + ModeloStr());
    if (Resposta[0] == '-')
      throw ETolmECFSemResposta("Erro retornado pela Impressora: " + ModeloStr() + "\r\n\r\n" +
                                Resposta.substr(1));
    return Resposta.substr(1);
  }

  bool VerificaFimLeitura(AnsiString& Retorno, TDateTime&) override {
    return !Retorno.empty() && Retorno.back() == '\r';
  }

 private:
  static std::vector<std::string> Campos(const std::string& Texto) {
    std::vector<std::string> Lista;
    size_t Inicio = 0;
    while (Inicio < Texto.size()) {
      size_t Fim = Texto.find(';', Inicio);
      if (Fim == std::string::npos) Fim = Texto.size();
      if (Fim > Inicio) Lista.push_back(Texto.substr(Inicio, Fim - Inicio));
      Inicio = Fim + 1;
    }
    return Lista;
  }
  // Line breaks inside a text would end the frame: they travel as "\n".
  static AnsiString Escapa(const AnsiString& Texto) {
    return StringReplace(StringReplace(Texto, "\r", "\\r"), "\n", "\\n");
  }
};

// ---- The simulated printer -------------------------------------------------

// Answers the test family's commands on the far end of a pseudo-terminal. A
// test sets fixed answers per command (Responde) and reads the commands it
// got (Comandos); the few document commands keep the printer's state.
class TTolmSimTeste {
 public:
  TTolmSimTeste() {
    Responde("ID", "+TESTE");
    Responde("ES", "+estLivre");
    Responde("DH", "+14/12/2026 10:00:00");
    Responde("DM", "+14/12/2026");
    Responde("COO", "+000001");
    Responde("GNF", "+000010");
    Responde("CRZ", "+0057");
    Responde("GT", "+1000");
    Responde("VB", "+100");
    Responde("SERIE", "+TS0000000001");
    Responde("ST", "+0");
    Responde("GV", "+0");
    Responde("AL", "+");
    Responde("TA", "+");
    Responde("FP", "+");
    Responde("CN", "+");
    Responde("TC", "+");
    Responde("TF", "+");
    Responde("RG", "+");
  }

  // Starts answering on the peer's thread.
  void Liga(TTolmPtyPeer& Peer) {
    Peer.Inicia(
        [](const AnsiString& Buffer) -> size_t {
          auto P = Buffer.find('\r');
          return P == AnsiString::npos ? 0 : P + 1;
        },
        [this](const AnsiString& Quadro) { return Atende(Quadro.substr(0, Quadro.size() - 1)); });
  }

  // The answer to a command (the command's letters before any argument),
  // "+..." or "-message"; "" keeps the printer silent.
  void Responde(const std::string& Comando, const std::string& Resposta) {
    std::lock_guard<std::mutex> L(fsMutex);
    fsRespostas[Comando] = Resposta;
  }
  // Makes the nth (from 1) time a command comes fail with Mensagem.
  void FalhaNa(const std::string& Comando, int Vez, const std::string& Mensagem) {
    std::lock_guard<std::mutex> L(fsMutex);
    fsFalhas[Comando] = {Vez, Mensagem};
  }

  std::vector<std::string> Comandos() const {
    std::lock_guard<std::mutex> L(fsMutex);
    return fsComandos;
  }
  // Only the commands that print or change the document (no queries).
  std::vector<std::string> Documento() const {
    std::vector<std::string> Lista;
    for (const auto& C : Comandos())
      if (!Consulta(C)) Lista.push_back(C);
    return Lista;
  }
  // After Comando, ES answers with this state.
  void EstadoApos(const std::string& Comando, TTolmECFEstado Estado) {
    std::lock_guard<std::mutex> L(fsMutex);
    fsEstadoApos[Comando] = Estado;
  }
  void LimpaComandos() {
    std::lock_guard<std::mutex> L(fsMutex);
    fsComandos.clear();
  }

 private:
  static bool Consulta(const std::string& C) {
    static const std::vector<std::string> Consultas = {
        "ID", "ES", "DH", "DM", "COO", "GNF", "CRZ", "GT", "VB", "SERIE",
        "ST", "GV", "AL", "TA", "FP",  "CN",  "TC",  "TF", "RG"};
    return std::find(Consultas.begin(), Consultas.end(), C) != Consultas.end();
  }
  static std::string Nome(const std::string& Comando) {
    return Consulta(Comando) ? Comando : Comando.substr(0, 2);
  }

  AnsiString Atende(const std::string& Comando) {
    std::lock_guard<std::mutex> L(fsMutex);
    fsComandos.push_back(Comando);
    const std::string N = Nome(Comando);
    int& Vezes = fsVezes[N];
    ++Vezes;
    auto F = fsFalhas.find(N);
    if (F != fsFalhas.end() && F->second.first == Vezes) return "-" + F->second.second + "\r";
    auto E = fsEstadoApos.find(N);
    if (E != fsEstadoApos.end()) fsRespostas["ES"] = "+" + std::string(ToString(E->second));
    auto R = fsRespostas.find(N);
    if (R != fsRespostas.end()) return R->second.empty() ? "" : R->second + "\r";
    return "+\r";  // a document command the printer accepts
  }

  mutable std::mutex fsMutex;
  std::map<std::string, std::string> fsRespostas;
  std::map<std::string, std::pair<int, std::string>> fsFalhas;
  std::map<std::string, int> fsVezes;
  std::map<std::string, TTolmECFEstado> fsEstadoApos;
  std::vector<std::string> fsComandos;
};

// ---- Fixture ---------------------------------------------------------------

// The test family stands in for ecfMecaf (and for a second family where a
// test changes model); every other family is taken out, so that a model
// search touches only the test family.
class ComFamiliaDeTeste : public ::testing::Test {
 protected:
  ComFamiliaDeTeste() {
    for (const auto& M : ModelosECF())
      fsFora.push_back(std::make_unique<TTolmECFTrocaModelo>(M.Modelo, TTolmECFFabrica{}));
    for (TTolmECFModelo M : {ecfMecaf, ecfYanco})
      fsTeste.push_back(
          std::make_unique<TTolmECFTrocaModelo>(M, CriaDriver<TTolmECFTeste>, "TTolmECFTeste"));
  }

  // A component of the test family on the simulated printer.
  void Prepara(TTolmECF& E, const TTolmPtyPeer& Peer) {
    E.SetModelo(ecfMecaf);
    E.SetPorta(Peer.PortaEscrava());
    E.SetIntervaloAposComando(0);
    E.SetTimeOut(2);
  }

  std::vector<std::unique_ptr<TTolmECFTrocaModelo>> fsFora;
  std::vector<std::unique_ptr<TTolmECFTrocaModelo>> fsTeste;
};

}  // namespace tolm::test
