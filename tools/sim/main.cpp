// tolmecf-sim: starts the simulator of a printer family on a new
// pseudo-terminal, prints the path of the port to open, and serves until
// interrupted (Ctrl+C or SIGTERM).
//
//   tolmecf-sim bematech [--mfd] [--termica]
//
// Each family adds one subcommand below.
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#include <CLI/CLI.hpp>
#include <unistd.h>

#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"

namespace {

volatile std::sig_atomic_t gParar = 0;
void AoSinal(int) { gParar = 1; }

// Serves with Inicia (given the peer) until a signal; returns the exit code.
int Serve(const std::function<void(tolm::TTolmPtyPeer&)>& Inicia) {
  tolm::TTolmPtyPeer peer;
  Inicia(peer);
  std::printf("%s\n", peer.PortaEscrava().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, AoSinal);
  std::signal(SIGTERM, AoSinal);
  while (!gParar) pause();
  peer.Para();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated fiscal printer on a pseudo-terminal"};
  app.require_subcommand(1);

  bool mfd = false, termica = false;
  CLI::App* bematech = app.add_subcommand("bematech", "Bematech printer (older generation unless --mfd)");
  bematech->add_flag("--mfd", mfd, "MFD generation (register 41, newer commands)");
  bematech->add_flag("--termica", termica, "thermal model (\"TH\" in the identification)");

  CLI11_PARSE(app, argc, argv);

  if (bematech->parsed()) {
    tolm::TSimBematechModelo modelo = mfd ? (termica ? tolm::SimBematechMP4000TH : tolm::SimBematechMP6000FI)
                                          : tolm::SimBematechMP20FI;
    if (!mfd && termica) {
      modelo.Termica = true;
      modelo.SubModelo = "MP-2100 TH FI";
    }
    auto sim = std::make_unique<tolm::TTolmSimBematech>(modelo);
    return Serve([&](tolm::TTolmPtyPeer& peer) { sim->Conecta(peer); });
  }
  return 1;
}
