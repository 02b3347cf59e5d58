// Runs a clean-up when the scope ends, also when it ends by an exception.
#pragma once

#include <functional>
#include <utility>

namespace tolm {

class TAoSair {
 public:
  explicit TAoSair(std::function<void()> Fn) : fsFn(std::move(Fn)) {}
  ~TAoSair() { fsFn(); }
  TAoSair(const TAoSair&) = delete;
  TAoSair& operator=(const TAoSair&) = delete;

 private:
  std::function<void()> fsFn;
};

}  // namespace tolm
