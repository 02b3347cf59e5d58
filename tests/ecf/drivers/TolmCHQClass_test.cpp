// Cheque layouts: the built-in table, the vendor's layout file and the
// search by bank.
#include <gtest/gtest.h>

#include <filesystem>

#include "ecf/TolmCHQClass.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

namespace fs = std::filesystem;

class CHQModelosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make the directory unique, so tests running at the same
    // time in separate processes do not delete each other's files.
    fsDir = fs::temp_directory_path() /
            ("tolm_chq_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(fsDir);
  }
  void TearDown() override { fs::remove_all(fsDir); }
  std::string Arquivo(const std::string& Nome, const std::string& Conteudo) {
    std::string p = (fsDir / Nome).string();
    WriteToFile(p, Conteudo);
    return p;
  }
  fs::path fsDir;
};

// Eight columns followed by five rows, in the order of the thirteen numbers on a layout line, so a
// result can be compared directly with the text of the file.
std::vector<int> Campos(const TTolmCHQModelo& m) {
  return {m.ColunaValor(),    m.ColunaExtenso1(),  m.ColunaExtenso2(),   m.ColunaFavorecido(),
          m.ColunaLocal(),    m.ColunaDia(),       m.ColunaMes(),        m.ColunaAno(),
          m.LinhaValor(),     m.LinhaExtenso1(),   m.LinhaExtenso2(),    m.LinhaFavorecido(),
          m.LinhaLocal()};
}

TEST_F(CHQModelosTest, BuiltInDefaultsWhenNoFile) {
  // A precondition, not a result: with a layout file beside the executable, the built-in table
  // would not be what is tested.
  ASSERT_FALSE(FileExists(ApplicationPath() + "BemaFi32.ini"));
  TTolmCHQModelos m;
  // The bank number is padded to three digits for the search, so "1" finds "001".
  TTolmCHQModelo* bb = m.AchaModeloBanco("1");
  ASSERT_NE(bb, nullptr);
  EXPECT_EQ(m.Count(), 90);
  EXPECT_EQ(bb->Banco(), "001");
  EXPECT_EQ(Campos(*bb), (std::vector<int>{51, 10, 1, 6, 18, 50, 54, 71, 2, 5, 8, 10, 12}));
  EXPECT_EQ(Campos(*m.AchaModeloBanco("756")), Campos(*bb));
  EXPECT_EQ(Campos(*m.AchaModeloBanco("341")), (std::vector<int>{54, 8, 1, 5, 18, 50, 54, 72, 2, 6, 9, 12, 15}));
  // A bank with no layout prints on the generic one.
  EXPECT_EQ(m.AchaModeloBanco("999")->Banco(), "000");
  EXPECT_FALSE(FileExists(ApplicationPath() + "BemaFi32.ini"));  // never written
}

TEST_F(CHQModelosTest, ReadsTheLayoutFile) {
  // Two of the four layout lines are usable. Bank 001 separates its numbers with bars and 237 with
  // commas, followed by text that is ignored; 399 has three numbers instead of thirteen and 409
  // starts with a letter, so both are skipped and Count is 2.
  std::string ini = Arquivo("bema.ini",
                            "[Sistema]\r\nPorta=COM1\r\n[Formato]\r\n"
                            "001=10|11|12|13|14|15|16|17|18|19|20|21|22\r\n"
                            "237=50,01,01,04,18,50,54,71,02,06,09,11,14 Bradesco\r\n"
                            "399=1,2,3\r\n"
                            "409=a,2,3,4,5,6,7,8,9,10,11,12,13\r\n");
  TTolmCHQModelos m;
  m.SetArquivoBemaFiINI(ini);
  EXPECT_EQ(m.ArquivoBemaFiINI(), ini);
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(Campos(*m.AchaModeloBanco("001")), (std::vector<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));
  EXPECT_EQ(m.AchaModeloBanco("237")->LinhaLocal(), 14);
  // No "000" in this file: an unknown bank has no layout.
  EXPECT_EQ(m.AchaModeloBanco("104"), nullptr);
  // Setting the same name again does nothing.
  m.SetArquivoBemaFiINI(ini);
  EXPECT_EQ(m.Count(), 2);
}

TEST_F(CHQModelosTest, BadFilesKeepTheOldNameOrFallBack) {
  TTolmCHQModelos m;
  try {
    m.SetArquivoBemaFiINI((fsDir / "nada.ini").string());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Arquivo " + (fsDir / "nada.ini").string() + " não encontrado.");
  }
  EXPECT_EQ(m.ArquivoBemaFiINI(), "");

  // Bad lines are skipped as long as a good one remains, but here nothing usable is left, so the
  // whole file is refused: the name stays empty and the 90 built-in layouts are loaded.
  std::string ruim = Arquivo("ruim.ini", "[Formato]\r\n001=1,2\r\n");
  try {
    m.SetArquivoBemaFiINI(ruim);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Erro lendo arquivo: " + ruim +
                  "\r\nFormatação do arquivo não está correta \r\n"
                  "Use o mesmo formato do arquivo BemaFI32.INI da Bematech \r\n(Valores padrões serão utilizados.)");
  }
  EXPECT_EQ(m.ArquivoBemaFiINI(), "");
  EXPECT_EQ(m.Count(), 90);  // the defaults it promised

  // A named file that vanished: noted, and the defaults are used.
  std::string bom = Arquivo("bom.ini", "[Formato]\r\n001=10,11,12,13,14,15,16,17,18,19,20,21,22\r\n");
  m.SetArquivoBemaFiINI(bom);
  fs::remove(bom);
  try {
    // Called directly because setting the same name again does nothing and would not notice that
    // the file has gone.
    m.CarregaBemaFiINI();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Arquivo não encontrado."), std::string::npos);
  }
  EXPECT_EQ(m.ArquivoBemaFiINI(), "");
  EXPECT_EQ(m.Count(), 90);
}

TEST(CHQModelo, LineParsing) {
  TTolmCHQModelo m;
  // Spaces around the bank number are trimmed, but it is stored as written: "33" is not padded
  // here, unlike the number passed to a search.
  EXPECT_TRUE(LeModeloCheque(" 33 =1,2,3,4,5,6,7,8,9,10,11,12,13", m));
  EXPECT_EQ(m.Banco(), "33");
  EXPECT_EQ(m.LinhaLocal(), 13);
  // A line needs exactly thirteen numbers. Twelve, fourteen, a second equals sign, an empty field
  // and an out-of-range 999 are each refused with false, not with an exception.
  EXPECT_FALSE(LeModeloCheque("001=1,2,3,4,5,6,7,8,9,10,11,12", m));
  EXPECT_FALSE(LeModeloCheque("001=1,2,3,4,5,6,7,8,9,10,11,12,13,14", m));
  EXPECT_FALSE(LeModeloCheque("001=1,2,3,4,5,6,7,8,9,10,11,12,13=", m));
  EXPECT_FALSE(LeModeloCheque("001=1,2,3,4,5,6,7,8,9,10,11,,13", m));
  EXPECT_FALSE(LeModeloCheque("001=1,2,3,4,5,6,7,8,9,10,11,12,999", m));
}

}  // namespace
}  // namespace tolm
