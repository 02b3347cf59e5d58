// The tolmecf command-line tool, run as a separate process exactly as a shell
// or a point-of-sale program runs it: against the Bematech simulator on a
// pseudo-terminal of this process, and against the emulated printer on a
// text file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"
#include "support/TempDir.h"

// POSIX leaves it to the program to declare environ; Roda hands it to posix_spawn so that the tool
// inherits the environment of the tests.
extern char** environ;

namespace tolm {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The tool sits next to the tests in the same build tree:
// build/<x>/tests/test_tools -> build/<x>/tools/tolmecf/tolmecf.
std::string Ferramenta() {
  // Starting from the running binary instead of the working directory lets the tests be started
  // from any folder. The first parent_path drops the binary's name, the second the tests folder.
  fs::path exe = fs::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "tools" / "tolmecf" / "tolmecf").string();
}

// A file that cannot be opened reads as an empty string, not as an error, so a missing output only
// shows in the checks made on its text.
std::string LeArquivo(const std::string& Nome) {
  std::ifstream in(Nome, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TSaida {
  // Stays -1 when the process could not be started, a value no exit status can have.
  int Status = -1;
  std::string Out, Err;
  // Each line of standard output as JSON.
  std::vector<json> Linhas() const {
    // json::parse throws on a line that is not JSON, a blank one included, and that fails the
    // calling test. The newline after the last answer adds no extra line.
    std::vector<json> r;
    std::istringstream in(Out);
    std::string l;
    while (std::getline(in, l)) r.push_back(json::parse(l));
    return r;
  }
};

// Runs the tool with Args, Entrada on its standard input; standard output and
// error go through files in Dir.
TSaida Roda(const test::TempDir& Dir, const std::vector<std::string>& Args,
            const std::string& Entrada = "") {
  // Files, unlike pipes, cannot fill up and block the tool while this process waits for it. The
  // names are the same for each run in Dir, so the outputs are copied into TSaida before the next
  // run overwrites them.
  std::string in = Dir.File("stdin"), out = Dir.File("stdout"), err = Dir.File("stderr");
  // The temporary stream is closed at the end of this statement, so the whole input is on disk
  // before the tool opens it.
  std::ofstream(in, std::ios::binary) << Entrada;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
  // O_TRUNC matters when a test calls Roda several times: without it the tail of a longer earlier
  // output would remain after a shorter one.
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string exe = Ferramenta();
  std::vector<std::string> todos{exe};
  todos.insert(todos.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  TSaida s;
  // posix_spawn returns the error number itself. With no child to wait for, the result goes back
  // with Status still -1.
  if (r != 0) {
    ADD_FAILURE() << "cannot start " << exe << ": " << r;
    return s;
  }
  int st = 0;
  // A signal can interrupt the wait before the tool has ended; only that case is tried again.
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal gets 128 plus the signal number, as in a shell: signal 11 gives 139,
  // which cannot be mistaken for the 0, 1 or 2 the tests expect.
  s.Status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  s.Out = LeArquivo(out);
  s.Err = LeArquivo(err);
  return s;
}

// The last line of standard error: the error object (questions the system
// asked the operator come before it).
json ErroDe(const std::string& Err) {
  // Blank lines are skipped, so a trailing one does not hide the error object. With nothing on
  // standard error, parsing the empty text throws and the test fails.
  std::istringstream in(Err);
  std::string l, ultima;
  while (std::getline(in, l))
    if (!l.empty()) ultima = l;
  return json::parse(ultima);
}

// One request in the form --stdin reads: dump() without indentation keeps the object on a single
// line, and the newline ends it. Args defaults to an empty array, not to null.
std::string Pedido(const std::string& Op, json Args = json::array()) {
  return json{{"op", Op}, {"args", Args}}.dump() + "\n";
}

// ---- Against the Bematech simulator --------------------------------------------------

class FerramentaBematech : public ::testing::Test {
 protected:
  FerramentaBematech() { Sim.Conecta(Peer); }
  std::vector<std::string> Opcoes(std::vector<std::string> Resto) const {
    std::vector<std::string> a{"--modelo", "Bematech", "--porta", Peer.PortaEscrava(),
                               "--intervalo", "0", "--timeout", "5"};
    // The test's own arguments come last, so that {"--timeout"} in StatusDeSaida leaves an option
    // without its value at the very end of the command line.
    a.insert(a.end(), Resto.begin(), Resto.end());
    return a;
  }
  // Members are destroyed in reverse order, so Sim goes before the Peer it was connected to. Each
  // test gets a new set of all three.
  test::TempDir Dir;
  TTolmPtyPeer Peer;
  TTolmSimBematech Sim;
};

TEST_F(FerramentaBematech, PropriedadesETabelasUmaOperacaoPorVez) {
  struct Caso {
    const char* Op;
    json Esperado;  // null: any text
  } casos[] = {
      {"NumSerie", "4708010100001"},
      {"Estado", "estLivre"},
      {"NumCOO", nullptr},
      {"GrandeTotal", 0.0},
      {"MFD", false},
      {"Ativo", false},  // a setting: read without activating
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Op);
    TSaida s = Roda(Dir, Opcoes({c.Op}));
    ASSERT_EQ(s.Status, 0) << s.Err;
    json r = json::parse(s.Out);
    if (c.Esperado.is_null())
      EXPECT_TRUE(r.is_string()) << r;
    else
      EXPECT_EQ(r, c.Esperado);
  }

  TSaida dh = Roda(Dir, Opcoes({"DataHora"}));
  ASSERT_EQ(dh.Status, 0) << dh.Err;
  // "yyyy-mm-ddThh:nn:ss" as a JSON string.
  const std::string forma = "\"9999-99-99T99:99:99\"\n";
  // Must be fatal, because the loop indexes dh.Out by the positions of the pattern. A 9 stands for
  // any digit and the other characters for themselves, quotes and final newline included: 22
  // characters in all.
  ASSERT_EQ(dh.Out.size(), forma.size()) << dh.Out;
  for (size_t i = 0; i < forma.size(); ++i)
    EXPECT_TRUE(forma[i] == '9' ? std::isdigit(static_cast<unsigned char>(dh.Out[i])) != 0
                                : dh.Out[i] == forma[i])
        << dh.Out;

  TSaida al = Roda(Dir, Opcoes({"Aliquotas"}));
  ASSERT_EQ(al.Status, 0) << al.Err;
  json a = json::parse(al.Out);
  ASSERT_TRUE(a.is_array());
  // Stops here on an empty table, before a[0] is used.
  ASSERT_GE(a.size(), 1u);
  // The JSON library compares numbers by value, so this holds whether the tool prints 18 or 18.0.
  EXPECT_EQ(a[0]["Aliquota"], 18.0);
  EXPECT_EQ(a[0]["Indice"], "01");
  EXPECT_EQ(a[0]["Tipo"], "T");
  EXPECT_TRUE(a[0].contains("Total") && a[0].contains("Sequencia"));

  TSaida fp = Roda(Dir, Opcoes({"FormasPagamento"}));
  ASSERT_EQ(fp.Status, 0) << fp.Err;
  json f = json::parse(fp.Out);
  ASSERT_TRUE(f.is_array());
  ASSERT_GE(f.size(), 1u);
  EXPECT_EQ(f[0]["Descricao"], "Dinheiro");
  EXPECT_TRUE(f[0].contains("PermiteVinculado") && f[0].contains("Indice"));

  // A table search with its argument converted from the command line.
  TSaida ac = Roda(Dir, Opcoes({"AchaICMSAliquota", "18"}));
  ASSERT_EQ(ac.Status, 0) << ac.Err;
  EXPECT_EQ(json::parse(ac.Out)["Indice"], "01");
}

TEST_F(FerramentaBematech, CupomInteiroPelaEntradaPadrao) {
  // Taken before the run, because the check below is on the difference: one coupon moves the
  // counter by exactly one.
  int coo = Sim.COO();
  std::string e = Pedido("AbreCupom") +
                  Pedido("VendeItem", json::array({"001", "Caneta", "18", 2, 1.5, 0, "UN"})) +
                  Pedido("VendeItem", json::array({"002", "Lapis", "18", "1", "0,50"})) +  // texts are converted
                  Pedido("Estado") + Pedido("SubtotalizaCupom") + Pedido("Subtotal") +
                  Pedido("EfetuaPagamento", json::array({"01", 5})) + Pedido("FechaCupom", json::array({"Obrigado"})) +
                  Pedido("Estado") + Pedido("NumUltItem");
  TSaida s = Roda(Dir, Opcoes({"--stdin", "--bobina", Dir.File("bobina.txt")}), e);
  ASSERT_EQ(s.Status, 0) << s.Err;
  auto r = s.Linhas();
  ASSERT_EQ(r.size(), 10u) << s.Out;
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]["ok"], true) << i << ": " << r[i];
  // An operation that returns nothing has a null result. Indexing a non-const object also gives
  // null for an absent key, so either form passes.
  EXPECT_EQ(r[0]["result"], nullptr);
  EXPECT_EQ(r[3]["result"], "estVenda");
  // 2 x 1.50 + 1 x 0.50 = 3.50, which also shows that the texts "1" and "0,50" were converted.
  EXPECT_EQ(r[5]["result"], 3.5);
  EXPECT_EQ(r[8]["result"], "estLivre");
  EXPECT_EQ(Sim.COO(), coo + 1);
  // The simulator counts in cents, so 3.50 is 350. The total follows the items sold, not the 5.00
  // handed over in payment.
  EXPECT_EQ(Sim.GrandeTotal(), 350);
  EXPECT_EQ(Sim.EstadoDoc(), TTolmSimBematech::docLivre);
  // The virtual tape, plain text, has the items.
  std::string bobina = LeArquivo(Dir.File("bobina.txt"));
  EXPECT_NE(bobina.find("Caneta"), std::string::npos) << bobina;
  EXPECT_EQ(bobina.find("<br>"), std::string::npos) << bobina;
}

TEST_F(FerramentaBematech, PedidosRuinsEErrosDaImpressoraNaoParamALeitura) {
  // The order of the requests fixes the indexes used below: 0 succeeds, 1 to 6 are refused as bad
  // requests, 7 is refused by the printer and 8 reads the state.
  std::string e = Pedido("AbreCupom") +
                  "{isto nao e json\n"
                  "[1, 2]\n"
                  "{\"op\": \"Inexistente\"}\n" +
                  Pedido("VendeItem", json::array({"001", "Caneta"})) +                          // too few
                  Pedido("VendeItem", json::array({"001", "Caneta", "18", "dois", 1.5})) +       // not a number
                  Pedido("CancelaItemVendido", json::parse("[[1]]")) +                             // not a number
                  Pedido("AbreCupom") +                                             // already open
                  Pedido("Estado");
  TSaida s = Roda(Dir, Opcoes({"--stdin"}), e);
  // With --stdin a failed request is reported in its own answer and does not change the exit
  // status.
  ASSERT_EQ(s.Status, 0) << s.Err;
  auto r = s.Linhas();
  // Even a line that cannot be parsed gets an answer, so answers can be matched to requests by
  // position.
  ASSERT_EQ(r.size(), 9u) << s.Out;
  EXPECT_EQ(r[0]["ok"], true);
  for (size_t i = 1; i <= 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i]["ok"], false);
    EXPECT_EQ(r[i]["error"]["class"], "Exception");
    EXPECT_FALSE(r[i]["error"]["message"].get<std::string>().empty());
  }
  // The printer's refusal comes with the component's error class.
  EXPECT_EQ(r[7]["ok"], false);
  // rfind with position 0 can only match at the very start, so this tests for a prefix and accepts
  // any error class whose name begins that way.
  EXPECT_EQ(r[7]["error"]["class"].get<std::string>().rfind("ETolmECF", 0), 0u) << r[7];
  // Nothing of the bad requests reached the printer: the coupon is still open, empty.
  EXPECT_EQ(r[8]["result"], "estVenda");
  EXPECT_EQ(Sim.NumItens(), 0);
}

// Status 2 means the command line itself is wrong: unknown operation, too many or too few
// arguments, a value that cannot be converted, such as 31 February, or misused options. Status 1
// means that a valid operation failed.
TEST_F(FerramentaBematech, StatusDeSaida) {
  struct Caso {
    std::vector<std::string> Args;
    int Status;
  } casos[] = {
      {{"Inexistente"}, 2},
      {{"NumCOO", "a mais"}, 2},
      {{"CancelaItemVendido"}, 2},
      {{"CancelaItemVendido", "x"}, 2},
      {{"ReducaoZ", "31/02/2026"}, 2},
      {{"FechaCupom"}, 1},  // no coupon open: the printer refuses
      {{"--stdin", "NumCOO"}, 2},
      {{"--timeout"}, 2},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Args[0]);
    TSaida s = Roda(Dir, Opcoes(c.Args));
    EXPECT_EQ(s.Status, c.Status) << s.Out << s.Err;
    // Standard output stays empty on failure, so a caller never takes an error for a result.
    EXPECT_TRUE(s.Out.empty()) << s.Out;
    if (c.Status == 1) {
      json err = ErroDe(s.Err);
      EXPECT_EQ(err["class"].get<std::string>().rfind("ETolmECF", 0), 0u) << err;
    }
  }
  EXPECT_EQ(Sim.EstadoDoc(), TTolmSimBematech::docLivre);
}

TEST(FerramentaSemImpressora, PortaMudaDaErroDeComunicacao) {
  test::TempDir Dir;
  TTolmPtyPeer Peer;  // nobody answers
  // The pseudo-terminal exists but has no simulator connected, so no reply can come, and the
  // timeout of 1 keeps the wait short. The model is written in lower case here and must still be
  // recognised.
  TSaida s = Roda(Dir, {"--modelo", "bematech", "--porta", Peer.PortaEscrava(), "--timeout", "1",
                        "NumCOO"});
  EXPECT_EQ(s.Status, 1) << s.Err;
  json err = ErroDe(s.Err);
  EXPECT_EQ(err["class"].get<std::string>().rfind("ETolmECF", 0), 0u) << err;
}

// ---- Against the emulated printer -------------------------------------------------------

TEST(FerramentaNaoFiscal, CupomComConfirmacaoDoAvisoLegal) {
  test::TempDir Dir;
  std::vector<std::string> base{"--modelo", "NAOFISCAL", "--porta", Dir.File("impressora.txt"),
                                "--memoria", Dir.File("memoria.ini"), "--intervalo", "0"};

  // Without --confirma the warning is answered No: nothing is created.
  auto sem = base;
  sem.push_back("NumCOO");
  TSaida s = Roda(Dir, sem);
  EXPECT_EQ(s.Status, 1);
  EXPECT_EQ(ErroDe(s.Err)["class"], "Exception") << s.Err;
  EXPECT_FALSE(fs::exists(Dir.File("memoria.ini")));

  // Added to base itself, so the later runs copied from it answer the warning with Yes as well.
  base.push_back("--confirma");
  std::string e = Pedido("AbreCupom") + Pedido("VendeItem", json::array({"7", "Cafe", "NN", 1, 32.5})) +
                  Pedido("SubtotalizaCupom") + Pedido("EfetuaPagamento", json::array({"01", 50})) +
                  Pedido("FechaCupom") + Pedido("Estado") +
                  Pedido("TotalTroco");
  auto com = base;
  com.push_back("--stdin");
  s = Roda(Dir, com, e);
  ASSERT_EQ(s.Status, 0) << s.Err;
  auto r = s.Linhas();
  ASSERT_EQ(r.size(), 7u) << s.Out;
  for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i]["ok"], true) << i << ": " << r[i];
  EXPECT_EQ(r[5]["result"], "estLivre");
  // Only the type is checked here, not the amount.
  EXPECT_TRUE(r[6]["result"].is_number()) << r[6];
  std::string impresso = LeArquivo(Dir.File("impressora.txt"));
  EXPECT_NE(impresso.find("Cafe"), std::string::npos) << impresso;
  EXPECT_NE(impresso.find("TROCO"), std::string::npos) << impresso;
  EXPECT_TRUE(fs::exists(Dir.File("memoria.ini")));

  // The memory file keeps the counters between runs.
  auto coo = base;
  coo.push_back("NumCOO");
  TSaida c1 = Roda(Dir, coo);
  ASSERT_EQ(c1.Status, 0) << c1.Err;
  auto fps = base;
  fps.push_back("FormasPagamento");
  TSaida f = Roda(Dir, fps);
  ASSERT_EQ(f.Status, 0) << f.Err;
  json formas = json::parse(f.Out);
  ASSERT_GE(formas.size(), 1u);
  // The name differs in case from the simulator's "Dinheiro", so the comparison depends on the
  // model.
  EXPECT_EQ(formas[0]["Descricao"], "DINHEIRO");
}

TEST(FerramentaNaoFiscal, ArquivoDeConfiguracaoComOpcoesPorCima) {
  test::TempDir Dir;
  // The test application's settings: model by its index, port, operator.
  std::ofstream(Dir.File("teste.ini")) << "[ECF]\nModelo=1\nPorta=" << Dir.File("outra.txt")
                                       << "\nOperador=Maria\nTimeOut=7\n";
  TSaida s = Roda(Dir, {"--config", Dir.File("teste.ini"), "--porta", Dir.File("impressora.txt"),
                        "--stdin"},
                  Pedido("Modelo") + Pedido("Porta") + Pedido("Operador") + Pedido("TimeOut"));
  ASSERT_EQ(s.Status, 0) << s.Err;
  auto r = s.Linhas();
  ASSERT_EQ(r.size(), 4u) << s.Out;
  EXPECT_EQ(r[0]["result"], "ecfNaoFiscal");
  // Both sources give a port and the command line wins; the model, operator and timeout, given
  // only in the file, keep the file's values.
  EXPECT_EQ(r[1]["result"], Dir.File("impressora.txt"));
  EXPECT_EQ(r[2]["result"], "Maria");
  EXPECT_EQ(r[3]["result"], 7);
}

}  // namespace
}  // namespace tolm
