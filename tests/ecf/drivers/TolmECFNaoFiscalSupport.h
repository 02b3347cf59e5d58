// Shared set-up of the emulated printer tests: a component with the
// emulated driver on a ".TXT" port in a temporary folder, the clock pinned,
// and a user interface that answers the emulator warning.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ecf/TolmECF.h"
#include "ecf/drivers/TolmECFNaoFiscal.h"
#include "support/TempDir.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUI.h"
#include "utils/TolmUtil.h"

namespace tolm::test {

// Answers every question with Resposta and counts them.
class TUIResponde : public TTolmUI {
 public:
  bool Pergunta(const std::string& Mensagem, const std::string& Titulo) override {
    ++Perguntas;
    UltimaPergunta = Mensagem;
    return Resposta;
  }
  void Mensagem(const std::string&, const std::string&) override {}
  void MensagemErro(const std::string&, const std::string&) override {}
  bool Resposta = true;
  int Perguntas = 0;
  std::string UltimaPergunta;
};

// Installs the interface and pins the clock for the life of the object.
class TAmbienteNaoFiscal {
 public:
  TAmbienteNaoFiscal() {
    SetUI(&Ui);
    SetNowFunction([this] { return Agora; });
  }
  ~TAmbienteNaoFiscal() {
    SetNowFunction(nullptr);
    SetUI(nullptr);
  }
  TUIResponde Ui;
  TDateTime Agora = EncodeDateTime(2026, 12, 15, 10, 15, 2);
};

// A component whose driver is the emulated printer (created directly, so
// the driver can be tried on its own), on Porta with the memory file Ini.
class TNaoFiscalTeste {
 public:
  TNaoFiscalTeste(const std::string& Porta, const std::string& Ini) {
    Ecf = std::make_unique<TTolmECF>();
    Ecf->InstalaDriver(std::make_unique<TTolmECFNaoFiscal>(Ecf.get()));
    Ecf->Device()->SetPorta(Porta);
    Nf().SetNomeArqINI(Ini);
    Nf().SetIntervaloAposComando(0);
    Nf().SetLinhasEntreCupons(2);
  }
  TTolmECFNaoFiscal& Nf() { return static_cast<TTolmECFNaoFiscal&>(*Ecf->ECF()); }
  std::unique_ptr<TTolmECF> Ecf;
};

// Counts the atomic replacements of one file: each is a rename of a fresh
// temporary file (the name + ".tmp" + a unique suffix) onto it. The renames
// away from those unique names are counted, because identical events in a
// row (the arrivals under the file's own name) are merged by the kernel.
class TContaRegravacoes {
 public:
  explicit TContaRegravacoes(const std::string& Arquivo) : fsNome(ExtractFileName(Arquivo)) {
    fsFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::string dir = ExtractFilePath(Arquivo);
    inotify_add_watch(fsFd, dir.empty() ? "." : dir.c_str(), IN_MOVED_FROM);
  }
  ~TContaRegravacoes() { close(fsFd); }
  // Replacements since the last call.
  int Conta() {
    int n = 0;
    alignas(inotify_event) char buf[8192];
    for (;;) {
      ssize_t lidos = read(fsFd, buf, sizeof buf);
      if (lidos <= 0) break;
      for (char* p = buf; p < buf + lidos;) {
        auto* ev = reinterpret_cast<inotify_event*>(p);
        if (ev->len > 0 && std::string(ev->name).rfind(fsNome + ".tmp", 0) == 0) ++n;
        p += sizeof(inotify_event) + ev->len;
      }
    }
    return n;
  }

 private:
  std::string fsNome;
  int fsFd = -1;
};

}  // namespace tolm::test
