// A memo control as the core sees it, with no toolkit behind it: a list of
// lines that can be appended to and cleared, and a notice to whoever holds a
// link to it when it goes away, so that the link is cleared instead of left
// dangling. The Qt application binds its own widgets to this interface;
// TTolmMemoLista keeps the lines in memory (headless use and tests).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "utils/TolmStringList.h"

namespace tolm {

// The lines of a memo. One Add is one entry; an entry may itself hold line
// breaks (a rendered block of the receipt tape does).
class TTolmMemoLines {
 public:
  virtual ~TTolmMemoLines() = default;
  // Appends the text as one more entry; returns its index.
  virtual int Add(const std::string& S) = 0;
  virtual void Clear() = 0;
};

class TTolmMemo {
 public:
  TTolmMemo() = default;
  // Tells every watcher, then goes. A subclass that must stay usable while the
  // watchers run calls NotificaDestruicao first thing in its own destructor.
  virtual ~TTolmMemo() { NotificaDestruicao(); }
  TTolmMemo(const TTolmMemo&) = delete;
  TTolmMemo& operator=(const TTolmMemo&) = delete;

  virtual TTolmMemoLines& Lines() = 0;

  // Asks to be told when this memo is destroyed. Dono identifies the watcher
  // (one registration per watcher: a second call replaces the first).
  void FreeNotification(const void* Dono, std::function<void()> Aviso) {
    RemoveFreeNotification(Dono);
    fsAvisos.emplace_back(Dono, std::move(Aviso));
  }
  void RemoveFreeNotification(const void* Dono) {
    std::erase_if(fsAvisos, [Dono](const auto& a) { return a.first == Dono; });
  }

 protected:
  // Runs each watcher's notice once; later calls do nothing.
  void NotificaDestruicao() {
    auto avisos = std::move(fsAvisos);
    fsAvisos.clear();
    for (auto& [dono, aviso] : avisos)
      if (aviso) aviso();
  }

 private:
  std::vector<std::pair<const void*, std::function<void()>>> fsAvisos;
};

// A memo whose lines live in a TStringList.
class TTolmMemoLista : public TTolmMemo {
 public:
  ~TTolmMemoLista() override { NotificaDestruicao(); }
  TTolmMemoLines& Lines() override { return fsLinhas; }
  const TStringList& Linhas() const { return fsLinhas.Lista; }

 private:
  struct TLinhas : TTolmMemoLines {
    TStringList Lista;
    int Add(const std::string& S) override { return Lista.Add(S); }
    void Clear() override { Lista.Clear(); }
  } fsLinhas;
};

}  // namespace tolm
