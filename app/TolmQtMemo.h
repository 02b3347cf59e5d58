// A Qt text widget as the core's memo (utils/TolmMemo.h): the virtual tape
// adds its rendered blocks here.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

#include "utils/TolmMemo.h"

namespace tolm {

class TTolmQtMemo : public TTolmMemo {
 public:
  explicit TTolmQtMemo(QPlainTextEdit* Editor) : fsLinhas(Editor) {}
  ~TTolmQtMemo() override { NotificaDestruicao(); }
  TTolmMemoLines& Lines() override { return fsLinhas; }

 private:
  struct TLinhas : TTolmMemoLines {
    explicit TLinhas(QPlainTextEdit* E) : Editor(E) {}
    QPointer<QPlainTextEdit> Editor;
    int Add(const std::string& S) override;
    void Clear() override {
      if (Editor) Editor->clear();
    }
  } fsLinhas;
};

}  // namespace tolm
