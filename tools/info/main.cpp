// Prints what this build of the library offers, until the test application
// is there to start.
#include <cstdio>

#include "ecf/TolmECFTipos.h"
#include "utils/TolmDateTime.h"

int main() {
  using namespace tolm;
  std::printf("TolmECF %s\n", FormatDateTime("dd/mm/yyyy hh:nn:ss", Now()).c_str());
  std::printf("Printer families known to the component:\n");
  for (int m = ecfNaoFiscal; m <= ecfSwedaSTX; ++m)
    std::printf("  %s\n", std::string(ToString(static_cast<TTolmECFModelo>(m))).c_str());
  std::printf("Built so far: text, number and date utilities; fiscal tables, records and\n"
              "exceptions. The test application starts here once it is built.\n");
  return 0;
}
