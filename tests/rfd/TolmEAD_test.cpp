// The EAD signer against the real openssl tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "RFDTestSupport.h"
#include "rfd/TolmEAD.h"

namespace tolm::test {
namespace {

const char* const kSemChave = "O método onGetKeyRSA não retornou nenhuma Chave.";
const char* const kErroEAD = "Erro ao calcular registro EAD usando o \"openssl\"";

std::string Mensagem(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const Exception& E) {
    return E.what();
  }
  return "(sem erro)";
}

class EADTest : public ::testing::Test {
 protected:
  TempDir dir;
  TTolmEAD ead;
  std::string arq = dir.File("arquivo.txt");
  AnsiString conteudo = "E00LINHA UM\r\nE01LINHA DOIS COM ACENTO \xE9\r\n";
  void SetUp() override { WriteToFile(arq, conteudo); }
};

TEST_F(EADTest, SignedLineVerifiesWithOpensslAndSecondSignatureCoversTheFirst) {
  ead.SetChaveRSAPadrao(ChaveTeste());
  EXPECT_TRUE(ead.AssinaArquivoComEAD(arq));
  TStringList l = Linhas(arq);
  ASSERT_EQ(l.Count(), 3);
  EXPECT_TRUE(std::regex_match(l[2], std::regex("EAD[0-9A-F]{256}")));
  EXPECT_EQ(ReadFromFile(arq).substr(0, conteudo.size()), conteudo);
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), 2));

  EXPECT_TRUE(ead.AssinaArquivoComEAD(arq));
  ASSERT_EQ(Linhas(arq).Count(), 4);
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), 2));
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), 3));
}

TEST_F(EADTest, SameBytesAsTheCommandLineTool) {
  std::string pem = dir.File("k.pem");
  WriteToFile(pem, ChaveTeste());
  std::string sig = dir.File("sig.bin");
  ASSERT_EQ(Openssl("dgst -md5 -sign " + pem + " -out " + sig + " " + arq), "ok");
  EXPECT_EQ(TTolmEAD::CalculaAssinatura(conteudo, ChaveTeste()), BytesToHex(ReadFromFile(sig)));
}

TEST_F(EADTest, KeyFromEventWinsOverDefault) {
  ead.SetChaveRSAPadrao("lixo");
  int chamadas = 0;
  ead.SetOnGetKeyRSA([&](std::string& K) {
    EXPECT_TRUE(K.empty());
    K = ChaveTeste();
    ++chamadas;
  });
  ead.AssinaArquivoComEAD(arq);
  EXPECT_EQ(chamadas, 1);
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), 2));
}

TEST_F(EADTest, CalcEADReplacesEverything) {
  std::string recebido;
  ead.SetOnGetKeyRSA([](std::string&) { FAIL() << "a chave não deve ser pedida"; });
  ead.SetOnCalcEAD([&](const std::string& A) { recebido = A; });
  EXPECT_TRUE(ead.AssinaArquivoComEAD(arq));
  EXPECT_EQ(recebido, arq);
  EXPECT_EQ(ReadFromFile(arq), conteudo);
}

TEST_F(EADTest, FailuresLeaveTheFileUnchanged) {
  const std::string encriptada = [&] {
    std::string k = dir.File("k.pem"), e = dir.File("enc.pem");
    WriteToFile(k, ChaveTeste());
    Openssl("rsa -aes128 -passout pass:segredo -in " + k + " -out " + e);
    return ReadFromFile(e);
  }();
  struct Caso {
    const char* Nome;
    std::string Arquivo;
    std::function<void(TTolmEAD&)> Prepara;
    std::string Inicio;  // expected start of the message
  };
  std::vector<Caso> casos = {
      {"nome vazio", "", [](TTolmEAD&) {}, "Caminho ou nome do arquivo não informado!"},
      {"nome em branco", "   ", [](TTolmEAD&) {}, "Caminho ou nome do arquivo não informado!"},
      {"sem chave", arq, [](TTolmEAD&) {}, kSemChave},
      {"evento sem chave", arq, [](TTolmEAD& E) { E.SetOnGetKeyRSA([](std::string&) {}); },
       kSemChave},
      {"PEM inválido", arq,
       [](TTolmEAD& E) {
         E.SetChaveRSAPadrao(
             "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n");
       },
       kErroEAD},
      {"chave com senha", arq, [&](TTolmEAD& E) { E.SetChaveRSAPadrao(encriptada); }, kErroEAD},
      {"evento falha", arq,
       [](TTolmEAD& E) {
         E.SetOnCalcEAD([](const std::string&) { throw std::runtime_error("falha do evento"); });
       },
       "falha do evento"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    TTolmEAD e;
    c.Prepara(e);
    std::string m = Mensagem([&] { e.AssinaArquivoComEAD(c.Arquivo); });
    EXPECT_EQ(m.substr(0, c.Inicio.size()), c.Inicio) << m;
    EXPECT_EQ(m.find("PRIVATE KEY"), std::string::npos) << "a chave não pode aparecer na mensagem";
    EXPECT_EQ(ReadFromFile(arq), conteudo);
  }
  // A missing file is reported too, and nothing is created.
  TTolmEAD e;
  e.SetChaveRSAPadrao(ChaveTeste());
  EXPECT_EQ(
      Mensagem([&] { e.AssinaArquivoComEAD(dir.File("nao-existe")); }).substr(0, strlen(kErroEAD)),
      kErroEAD);
  EXPECT_FALSE(FileExists(dir.File("nao-existe")));
}

TEST_F(EADTest, NothingButTheSignedFileIsWritten) {
  ead.SetChaveRSAPadrao(ChaveTeste());
  char antes[4096];
  ASSERT_NE(getcwd(antes, sizeof antes), nullptr);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);  // where the key file would have gone
  ead.AssinaArquivoComEAD("arquivo.txt");
  ASSERT_EQ(chdir(antes), 0);
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    nomes.push_back(e.path().filename());
  EXPECT_EQ(nomes, std::vector<std::string>{"arquivo.txt"});
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), 2));
}

}  // namespace
}  // namespace tolm::test
