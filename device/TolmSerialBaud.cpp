// Arbitrary line rates. The kernel's termios2 (with BOTHER in c_cflag and
// the rate in c_ispeed/c_ospeed) cannot be declared in the same unit as the
// C library's <termios.h>, so it lives here alone.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "device/TolmSerial.h"

namespace tolm {

bool TolmSerialSetBaudArbitrario(int Fd, int Baud) {
  struct termios2 T {};
  if (ioctl(Fd, TCGETS2, &T) != 0) return false;
  T.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  T.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  T.c_ispeed = static_cast<speed_t>(Baud);
  T.c_ospeed = static_cast<speed_t>(Baud);
  return ioctl(Fd, TCSETS2, &T) == 0;
}

int TolmSerialLeBaud(int Fd) {
  struct termios2 T {};
  if (ioctl(Fd, TCGETS2, &T) != 0) return 0;
  return static_cast<int>(T.c_ospeed);
}

}  // namespace tolm
