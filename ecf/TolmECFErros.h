// Exceptions of the fiscal printer core. Each carries only its message.
#pragma once

#include "utils/TolmTypes.h"

namespace tolm {

// Base of the four kinds below; not raised itself.
class ETolmECFErro : public Exception {
 public:
  using Exception::Exception;
};

// A command or argument the printer or driver refuses, an operation the
// driver does not implement, a state that forbids the operation.
class ETolmECFCMDInvalido : public ETolmECFErro {
 public:
  using ETolmECFErro::ETolmECFErro;
};

// No answer, not on line, write failure, or an error reported by the printer.
class ETolmECFSemResposta : public ETolmECFErro {
 public:
  using ETolmECFErro::ETolmECFErro;
};

// The component or device is not active.
class ETolmECFNaoInicializado : public ETolmECFErro {
 public:
  using ETolmECFErro::ETolmECFErro;
};

// Another command is still waiting for its answer.
class ETolmECFOcupado : public ETolmECFErro {
 public:
  using ETolmECFErro::ETolmECFErro;
};

}  // namespace tolm
