// Bank cheque layouts: where the printer puts each field of a cheque, per
// bank. The layouts come from the vendor's "BemaFi32.ini" (section
// "Formato", one key per three-digit bank code) or, when there is no such
// file, from built-in defaults:
//
//   [Formato]
//   001=51,10,01,06,18,50,54,71,02,05,08,10,12
//
// The thirteen numbers, in this order (also the order of the cheque
// command): columns of value, amount in words (two lines), payee, place, day,
// month and year; lines of value, amount in words (two lines), payee and
// place. "|" may separate them too; text after the last number following a
// blank is a comment.
#pragma once

#include <memory>
#include <string>

#include "ecf/TolmECFTabelas.h"

namespace tolm {

class TTolmCHQModelo {
 public:
  int LinhaExtenso1() const { return fsLinhaExtenso1; }
  void SetLinhaExtenso1(int V) { fsLinhaExtenso1 = V; }
  int LinhaExtenso2() const { return fsLinhaExtenso2; }
  void SetLinhaExtenso2(int V) { fsLinhaExtenso2 = V; }
  int LinhaLocal() const { return fsLinhaLocal; }
  void SetLinhaLocal(int V) { fsLinhaLocal = V; }
  int LinhaValor() const { return fsLinhaValor; }
  void SetLinhaValor(int V) { fsLinhaValor = V; }
  int LinhaFavorecido() const { return fsLinhaFavorecido; }
  void SetLinhaFavorecido(int V) { fsLinhaFavorecido = V; }
  int ColunaExtenso1() const { return fsColunaExtenso1; }
  void SetColunaExtenso1(int V) { fsColunaExtenso1 = V; }
  int ColunaExtenso2() const { return fsColunaExtenso2; }
  void SetColunaExtenso2(int V) { fsColunaExtenso2 = V; }
  int ColunaLocal() const { return fsColunaLocal; }
  void SetColunaLocal(int V) { fsColunaLocal = V; }
  int ColunaMes() const { return fsColunaMes; }
  void SetColunaMes(int V) { fsColunaMes = V; }
  int ColunaValor() const { return fsColunaValor; }
  void SetColunaValor(int V) { fsColunaValor = V; }
  int ColunaDia() const { return fsColunaDia; }
  void SetColunaDia(int V) { fsColunaDia = V; }
  int ColunaFavorecido() const { return fsColunaFavorecido; }
  void SetColunaFavorecido(int V) { fsColunaFavorecido = V; }
  int ColunaAno() const { return fsColunaAno; }
  void SetColunaAno(int V) { fsColunaAno = V; }
  const std::string& Banco() const { return fsBanco; }
  void SetBanco(const std::string& V) { fsBanco = V; }

 private:
  int fsLinhaExtenso1 = 0;
  int fsLinhaExtenso2 = 0;
  int fsLinhaLocal = 0;
  int fsLinhaValor = 0;
  int fsLinhaFavorecido = 0;
  int fsColunaExtenso1 = 0;
  int fsColunaExtenso2 = 0;
  int fsColunaLocal = 0;
  int fsColunaMes = 0;
  int fsColunaValor = 0;
  int fsColunaDia = 0;
  int fsColunaFavorecido = 0;
  int fsColunaAno = 0;
  std::string fsBanco;
};

// Reads one "bank=n,n,...,n" line into a layout; false when the line is not
// a layout (not one "=" and twelve separators, or a number unreadable).
bool LeModeloCheque(const std::string& Linha, TTolmCHQModelo& Modelo);

class TTolmCHQModelos : public TTolmECFListaInserivel<TTolmCHQModelo> {
 public:
  // The list always owns its layouts.
  TTolmCHQModelos() = default;

  // The layout of the bank (the code is read as a number and written in
  // three digits); the generic "000" when the bank has none; nullptr when
  // not even that exists. Loads the layouts first when the list is empty.
  TTolmCHQModelo* AchaModeloBanco(const std::string& Banco);
  int Add(std::unique_ptr<TTolmCHQModelo> Obj) { return TTolmECFListaInserivel::Add(std::move(Obj)); }
  void Insert(int Index, std::unique_ptr<TTolmCHQModelo> Obj) {
    TTolmECFListaInserivel::Insert(Index, std::move(Obj));
  }

  // Empty: "BemaFi32.ini" in the program's folder.
  const std::string& ArquivoBemaFiINI() const { return fsArquivoBemaFiINI; }
  // Raises tolm::Exception when the file does not exist, or (keeping the old
  // name) when it cannot be loaded.
  void SetArquivoBemaFiINI(const std::string& V);

  // Empties the list and loads the layouts (file or built-in defaults).
  // Raises tolm::Exception "Erro lendo arquivo: ..." when the file is
  // missing or holds no layout; the defaults are in the list then.
  void CarregaBemaFiINI();

  // The built-in layouts, in the file's own notation ("001=51,10,...").
  static const std::vector<std::string>& ModelosPadrao();

 private:
  std::string fsArquivoBemaFiINI;
  void CarregaLinhas(const std::vector<std::string>& Linhas);
};

}  // namespace tolm
