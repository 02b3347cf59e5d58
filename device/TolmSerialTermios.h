// How the line settings map to termios flags; kept apart from TolmSerial.h so
// that <termios.h> (whose macros B0, ECHO, ... clash easily) reaches only the
// serial layer and its tests.
#pragma once

#include <termios.h>

#include <string>

namespace tolm {

// Base with the data bits, parity, stop bits and flow control applied, and
// the rate when it is one of the standard ones (B38400 as placeholder for an
// arbitrary rate, which goes through termios2 afterwards). Raises
// ETolmSerialErro (ErrBadConfig) for data bits outside 5..8 or an unknown
// parity letter. Aviso receives what could not be done as asked (1.5 stop
// bits). With SemParidade (pseudo-terminals, whose kernel side forces 8 data
// bits without parity) data bits and parity are left as they are.
termios MontaTermios(const termios& Base, int Baud, int Bits, char Parity, int Stop, bool SoftFlow,
                     bool HardFlow, bool SemParidade, std::string& Aviso);
// The termios constant of a standard rate, B0 when the rate is not standard.
speed_t VelocidadePadrao(int Baud);

}  // namespace tolm
