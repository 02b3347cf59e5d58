// The questions the test application asks its operator, behind one small
// interface: the Qt form shows the platform's input and message boxes; a
// test installs a scripted one that answers from a list.
#pragma once

#include <string>

class QWidget;

namespace tolm {

enum class TResposta { Sim, Nao, Cancela };

class TTolmAppDialogos {
 public:
  virtual ~TTolmAppDialogos() = default;
  // An input prompt: a caption, a question and an edit field holding Valor.
  // False when the operator cancels (Valor is then left as it was).
  virtual bool InputQuery(const std::string& Titulo, const std::string& Pergunta,
                          std::string& Valor) = 0;
  // A question with Yes and No (and Cancel when ComCancela).
  virtual TResposta Pergunta(const std::string& Mensagem, bool ComCancela) = 0;
  // OK/Cancel; true for OK.
  virtual bool OkCancela(const std::string& Mensagem) = 0;
  // An information box with an OK button.
  virtual void Informa(const std::string& Mensagem) = 0;
  // A file to open; empty when cancelled.
  virtual std::string AbreArquivo(const std::string& Titulo, const std::string& Filtro) = 0;
};

// The boxes of the platform, owned by the window Pai.
class TTolmAppDialogosQt : public TTolmAppDialogos {
 public:
  explicit TTolmAppDialogosQt(QWidget* Pai) : fsPai(Pai) {}
  bool InputQuery(const std::string& Titulo, const std::string& Pergunta,
                  std::string& Valor) override;
  TResposta Pergunta(const std::string& Mensagem, bool ComCancela) override;
  bool OkCancela(const std::string& Mensagem) override;
  void Informa(const std::string& Mensagem) override;
  std::string AbreArquivo(const std::string& Titulo, const std::string& Filtro) override;

 private:
  QWidget* fsPai;
};

}  // namespace tolm
