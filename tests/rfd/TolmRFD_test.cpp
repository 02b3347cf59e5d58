// The RFD writer on real files in a temporary folder, with a fake printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <regex>

#include "RFDTestSupport.h"
#include "utils/TolmIniFile.h"

namespace tolm::test {
namespace {

// Returns the message of the Exception that Fn throws, or "(sem erro)" when it returns normally.
// Comparing with that marker is how a test says "some error, whatever its text". Other exception
// types pass through and fail the test.
std::string Mensagem(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const Exception& E) {
    return E.what();
  }
  return "(sem erro)";
}

// Without TOLM_SOURCE_DIR the path is relative to the current folder, so the test must then run
// from the source root.
std::string Golden(const std::string& Nome) {
  const char* src = std::getenv("TOLM_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/rfd/dados/" + Nome;
}

// The Z-reduction text as the component writes it, for 5 March 2009.
const char* const kDadosZ =
    "[ECF]\r\nDataMovimento = 05/03/09\r\nNumSerie = BE0512ABCDEFG\r\nNumECF = 001\r\n"
    "NumLoja = 001\r\nNumCOOInicial = 000090\r\nNumCOO = 000103\r\nNumCRZ = 000007\r\n"
    "NumCRO = 000003\r\n\r\n"
    "[Totalizadores]\r\nVendaBruta = 150,5\r\nGrandeTotal = 12345,67\r\nTotalDescontos = 1,5\r\n"
    "TotalCancelamentos = 2\r\nTotalAcrescimos = 0,5\r\nTotalDescontosISSQN = 0\r\n"
    "TotalCancelamentosISSQN = 0\r\nTotalAcrescimosISSQN = 0\r\nTotalNaoFiscal = 10\r\n\r\n"
    "[Aliquotas]\r\n01T1800 = 100\r\n02T0700 = 30\r\n01S0500 = 20,25\r\n\r\n"
    "[OutrasICMS]\r\nTotalSubstituicaoTributaria = 5\r\nTotalNaoTributado = 6\r\nTotalIsencao = "
    "7\r\n"
    "TotalSubstituicaoTributariaISSQN = 0\r\nTotalNaoTributadoISSQN = 0\r\nTotalIsencaoISSQN = "
    "0\r\n\r\n"
    "[NaoFiscais]\r\n01_Sangria = 0\r\n";

// ---- Names -----------------------------------------------------------------------

TEST(RFDNomes, SerialFolderIsEightDotThree) {
  // The last eleven characters are kept and a dot goes after the eighth. BE0512ABCDEFG has
  // thirteen, so BE is dropped and 0512ABCD.EFG remains; eight characters or fewer get no dot.
  EXPECT_EQ(TTolmRFD::NomeDirECF("BE0512ABCDEFG"), "0512ABCD.EFG");
  EXPECT_EQ(TTolmRFD::NomeDirECF("  12345678 "), "12345678");
  EXPECT_EQ(TTolmRFD::NomeDirECF("ABC"), "ABC");
  EXPECT_EQ(TTolmRFD::NomeDirECF("123456789"), "12345678.9");
}

// The serial number becomes a folder name, so it must never climb out of the RFD folder or hold a
// separator. Hand-picked hard cases are joined by 300 random byte strings of up to 19 bytes.
TEST(RFDNomes, SerialFolderIsSafeWhateverThePrinterReports) {
  std::vector<std::string> casos = {
      "../../etc",      "..",          "....",        "a/b\\c",
      "AB\x01\x1F\x7F", "C:\\WINDOWS", "X:Y*Z?\"<>|", "\xC3\xA9\xC3\xA7\xE9",
      ".hidden",        "   /   "};
  // A fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  for (int i = 0; i < 300; ++i) {
    std::string s;
    int n = static_cast<int>(rng() % 20);
    for (int k = 0; k < n; ++k) s += static_cast<char>(rng() % 256);
    casos.push_back(s);
  }
  for (const auto& c : casos) {
    std::string n = TTolmRFD::NomeDirECF(c);
    // Shows the input with its unprintable bytes escaped, since the raw string could garble the
    // failure report.
    SCOPED_TRACE(BytesToEscaped(c) + " -> " + n);
    // Twelve is eight characters, a dot and three more.
    EXPECT_LE(n.size(), 12u);
    EXPECT_EQ(n.find('/'), std::string::npos);
    EXPECT_EQ(n.find('\\'), std::string::npos);
    EXPECT_EQ(n.find(".."), std::string::npos);
    EXPECT_NE(n, ".");
    // The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F
    // can be when char is signed.
    for (char ch : n)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' ||
                  ch == '.');
    EXPECT_LE(std::count(n.begin(), n.end(), '.'), 1);
  }
}

// One character per number: 0 to 9, then A for 10 up to Z for 35. Larger values stay at Z instead
// of running past the alphabet.
TEST(RFDNomes, DigitsOfTheFileName) {
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(0), '0');
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(9), '9');
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(10), 'A');
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(31), 'V');
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(34), 'Y');
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(35), 'Z');
  EXPECT_EQ(TTolmRFD::DigitoNomeArq(99), 'Z');
}

using RFD = RFDFixture;

TEST_F(RFD, ActivationLaysOutTheFolders) {
  rfd->Ativar();
  ASSERT_TRUE(rfd->Ativo());
  std::string raiz = dir.Path() + "/RFD";
  EXPECT_EQ(rfd->DirECF(), raiz + "/0512ABCD.EFG");
  EXPECT_EQ(rfd->DirECFLog(), raiz + "/0512ABCD.EFG/log");
  EXPECT_EQ(rfd->ArqINI(), raiz + "/0512ABCD.EFG/TolmRFD.ini");
  EXPECT_EQ(rfd->ArqRFDID(), raiz + "/rfdid.ini");
  // The name is the RFDID (BE2) and the last five characters of the serial number (CDEFG). The
  // extension holds day, month and two-digit year as one digit each: 5 March 2009 is 539.
  EXPECT_EQ(rfd->ArqRFD(), raiz + "/0512ABCD.EFG/200903/BE2CDEFG.539");
  EXPECT_EQ(rfd->DirECFMes(), raiz + "/0512ABCD.EFG/200903/");
  EXPECT_EQ(rfd->ArqReducaoZ(), raiz + "/0512ABCD.EFG/200903/rz090305.ini");
  EXPECT_TRUE(DirectoryExists(rfd->DirECFLog()));
  EXPECT_TRUE(DirectoryExists(rfd->DirECFMes()));
  // Day 31 is V, month 12 is C and year 35 is Z. The folder follows the date passed in, not the
  // current day of movement.
  EXPECT_EQ(rfd->NomeArqRFD(EncodeDate(2035, 12, 31)), raiz + "/0512ABCD.EFG/203512/BE2CDEFG.VCZ");
  EXPECT_EQ(ecf.fLigado, rfd.get());

  // rfdid.ini: the brand and model table, written once.
  TStringList t = Linhas(rfd->ArqRFDID());
  // A heading and 40 brands, then a heading and 176 models, which puts [Modelos] at index 41.
  ASSERT_EQ(t.Count(), 1 + 40 + 1 + 176);
  EXPECT_EQ(t[0], "[Marcas]");
  EXPECT_EQ(t[1], "AO=AOKI");
  EXPECT_EQ(t[41], "[Modelos]");
  EXPECT_EQ(t.back(), "ZP2=ZPM/2EFC");
  // A known model gives brand and model. An unknown model of a known brand gives the brand alone,
  // which VerificaParametros later reports as incomplete. An unknown brand gives an empty string.
  EXPECT_EQ(rfd->AchaRFDID(" BE2 "), "BEMATECH | ECF-IF MP-20 FI R");
  EXPECT_EQ(rfd->AchaRFDID("BEZ"), "BEMATECH");
  EXPECT_EQ(rfd->AchaRFDID("EP"), "EPSON");
  EXPECT_EQ(rfd->AchaRFDID("B"), "");
  EXPECT_EQ(rfd->AchaRFDID("XX1"), "");

  // TolmRFD.ini: what the printer reported.
  TIniFile ini(rfd->ArqINI());
  // The empty default makes a missing key fail here, so these reads also prove that activation
  // wrote each one.
  EXPECT_EQ(ini.ReadString("ECF", "DiaMov", ""), "20090305");
  EXPECT_EQ(ini.ReadString("ECF", "CROAtual", ""), "3");
  EXPECT_EQ(ini.ReadString("ECF", "RFDID", ""), "BE2");
  EXPECT_EQ(ini.ReadString("ECF", "VersaoAtoCotepe", ""), "PC5207 01.00.00");
  // A date that is not known yet is written as its own pattern, and an unknown number as -1, so
  // that someone filling in the file by hand sees what is expected.
  EXPECT_EQ(ini.ReadString("ECF", "DataHoraSwBasico", ""), "YYYYMMDDhhmmss");
  EXPECT_EQ(ini.ReadString("CONTRIBUINTE", "CNPJ", ""), "12345678000195");
  EXPECT_EQ(ini.ReadString("CONTRIBUINTE", "IE", ""), "123456789110");
  EXPECT_EQ(ini.ReadString("CONTRIBUINTE", "NumUsuario", ""), "-1");
  EXPECT_EQ(ini.ReadString("CONTRIBUINTE", "DataHoraCadastro", ""), "YYYYMMDDhhmmss");

  // Deactivation clears the paths and the contributor's data, while AtoCotepe returns to its
  // default text.
  rfd->Desativar();
  EXPECT_FALSE(rfd->Ativo());
  EXPECT_EQ(rfd->DirECF(), "");
  EXPECT_EQ(rfd->ArqINI(), "");
  EXPECT_EQ(rfd->CONT_NumUsuario(), -1);
  EXPECT_EQ(rfd->AtoCotepe(), "PC5207 01.00.00");
}

// Activates once only to learn the path of the settings file, then replaces it while the writer is
// inactive, so that the second activation has to read the damaged values.
TEST_F(RFD, SettingsFileWithMissingOrGarbledKeysGivesTheDefaults) {
  rfd->Ativar();
  std::string ini = rfd->ArqINI();
  rfd->Desativar();
  WriteToFile(
      ini,
      "[ECF]\r\nDiaMov=2009xx05\r\nCROAtual=abc\r\nRFDID= be2x \r\nDataHoraSwBasico=lixo\r\n"
      "[CONTRIBUINTE]\r\nNome=Loja \xC1gua Doce Com Um Nome Muito Longo Que Passa De Quarenta\r\n"
      "CNPJ=12.345/678-9012345678\r\nNumUsuario=um\r\nCROCadastro=\r\nGTCadastro=x,y\r\n");
  // UTIME_OMIT leaves the access time alone; only the modification time is set. Mid-day UTC is the
  // same calendar day in zones from UTC-12 to UTC+11, so the expected date does not depend on
  // where the test runs.
  struct timespec t[2] = {{0, UTIME_OMIT}, {0, 0}};
  t[1].tv_sec = 1236600000;  // 9 March 2009, mid-day UTC
  ASSERT_EQ(utimensat(AT_FDCWD, ini.c_str(), t, 0), 0);
  ecf.fNumCRO = "";  // the printer gives no CRO: the file's value stays
  ecf.fDataMovimento = EncodeDate(2009, 3, 9);
  rfd->Ativar();
  // 2009xx05 is not a date, so the day falls back to the modification time of the settings file.
  EXPECT_EQ(rfd->DiaMov(), EncodeDate(2009, 3, 9));  // the file's date
  EXPECT_EQ(rfd->ECF_CROAtual(), 0);
  // Trimmed, put in upper case and cut to three characters.
  EXPECT_EQ(rfd->ECF_RFDID(), "BE2");
  EXPECT_EQ(rfd->AtoCotepe(), "PC5207 01.00.00");
  EXPECT_EQ(rfd->ECF_DataHoraSwBasico(), 0);
  // The file holds the accented letter as the single byte C1 and the property returns UTF-8. The
  // cut counts 40 characters, not bytes; the result is 41 bytes long.
  EXPECT_EQ(rfd->CONT_RazaoSocial(), "Loja Água Doce Com Um Nome Muito Longo Q");
  // Punctuation goes first and the cut to 14 comes after, so the separators do not use up places.
  EXPECT_EQ(rfd->CONT_CNPJ(), "12345678901234");
  EXPECT_EQ(rfd->CONT_IE(), "");
  EXPECT_EQ(rfd->CONT_NumUsuario(), -1);
  EXPECT_EQ(rfd->CONT_CROCadastro(), -1);
  EXPECT_EQ(rfd->CONT_GTCadastro(), -1);
  EXPECT_EQ(rfd->CONT_DataHoraCadastro(), 0);
}

// The setters clean their input without complaint, except for the one-letter flags, which accept
// either case and reject other letters.
TEST_F(RFD, SettersCutAndFilter) {
  rfd->SetSH_CNPJ(" 11.222.333/0001-81 ");
  EXPECT_EQ(rfd->SH_CNPJ(), "11222333000181");
  rfd->SetSH_NumeroAplicativo("123");
  EXPECT_EQ(rfd->SH_NumeroAplicativo(), "12");
  rfd->SetECF_RFDID("be2x");
  EXPECT_EQ(rfd->ECF_RFDID(), "BE2");
  rfd->SetCONT_CNPJ("123456789012345678");
  EXPECT_EQ(rfd->CONT_CNPJ(), "12345678901234");
  rfd->SetSH_Linha1(std::string(50, 'x'));
  EXPECT_EQ(rfd->SH_Linha1().size(), 42u);
  // Blanks and the final slash are removed, so a path can be joined with "/" later. An empty
  // folder means RFD beside the program.
  rfd->SetDirRFD("  /tmp/x/ ");
  EXPECT_EQ(rfd->DirRFD(), "/tmp/x");
  rfd->SetDirRFD("");
  EXPECT_EQ(rfd->DirRFD(), ApplicationPath() + "RFD");

  TTolmRFDCupom& c = rfd->Cupom();
  c.SetTipoDesconto('p');
  EXPECT_EQ(c.TipoDesconto(), 'P');
  EXPECT_EQ(Mensagem([&] { c.SetTipoDesconto('X'); }),
            "Valores válidos para TTolmRFDE14.TipoDesconto, \"V\" ou \"P\"");
  // The rejected letter must not replace the earlier value.
  EXPECT_EQ(c.TipoDesconto(), 'P');
  EXPECT_EQ(Mensagem([&] { c.SetOrdemDA('x'); }),
            "Valores válidos para TTolmRFDE14.OrdemDA, \"D\" ou \"A\"");
  EXPECT_EQ(Mensagem([&] { c.SetCancelado('x'); }),
            "Valores válidos para TTolmRFDE14.Cancelado, \"S\" ou \"N\"");
  TTolmRFDItemCupom it;
  EXPECT_EQ(Mensagem([&] { it.SetCancelado('?'); }),
            "Valores válidos para TTolmRFDItemCupom.Cancelado, \"S\" ou \"N\"");
  c.SetDoctoConsumidor(" 123.456.789-09 ");
  EXPECT_EQ(c.DoctoConsumidor(), "12345678909");
}

TEST_F(RFD, DirRFDCannotChangeWhileActive) {
  rfd->Ativar();
  EXPECT_EQ(Mensagem([&] { rfd->SetDirRFD("/outro"); }),
            "DirRFD não pode ser modificado com o TolmRFD Ativo");
  // Setting the same folder again is no change and is let through even while active.
  EXPECT_EQ(Mensagem([&] { rfd->SetDirRFD(rfd->DirRFD()); }), "(sem erro)");
}

TEST_F(RFD, DirectoryThatCannotBeCreated) {
  // A regular file stands where a parent folder is needed. Creating a folder below it fails for
  // every user, even root, whom missing permissions would not stop.
  WriteToFile(dir.File("arquivo"), "x");
  rfd->SetDirRFD(dir.File("arquivo") + "/RFD");
  try {
    rfd->Ativar();
    FAIL() << "sem erro";
  } catch (const ETolmRFDDirInvalido& E) {
    EXPECT_EQ(std::string(E.what()), "Erro ao criar o diretório: " + dir.File("arquivo") + "/RFD");
  }
  // A failed activation must leave the writer inactive, not half open.
  EXPECT_FALSE(rfd->Ativo());
}

// Activation asks first whether a printer is linked and then whether it is active. The operations
// in turn ask whether the writer is active, so AbreCupom reports the writer and not the printer.
TEST_F(RFD, ActivationNeedsAnActivePrinter) {
  rfd->SetFonte(nullptr);
  // The printer keeps a pointer back to its writer; unlinking must clear it on both sides.
  EXPECT_EQ(ecf.fLigado, nullptr);
  EXPECT_EQ(Mensagem([&] { rfd->Ativar(); }), "TolmRFD não está associado a TolmECF");
  rfd->SetFonte(&ecf);
  ecf.fAtivo = false;
  EXPECT_EQ(Mensagem([&] { rfd->Ativar(); }), "TolmECF associado a TolmRFD não está Ativo");
  EXPECT_FALSE(rfd->Ativo());
  EXPECT_EQ(Mensagem([&] { rfd->AbreCupom(); }), "TolmRFD não está Ativo");
}

TEST_F(RFD, LinkIsClearedWhenTheWriterGoesAway) {
  EXPECT_EQ(ecf.fLigado, rfd.get());
  // The printer outlives the writer here, so a link left in place would point to freed memory.
  rfd.reset();
  EXPECT_EQ(ecf.fLigado, nullptr);
}

TEST_F(RFD, VerificaParametrosSaysWhatIsMissing) {
  rfd->Ativar();
  // A second writer lacks only its application version, while the contributor's data is not
  // configured either. The error is about the software house, so that check comes before the one
  // on the settings file.
  auto r2 = NovoRFD();
  r2->SetSH_VersaoAplicativo("");
  r2->Ativar();
  EXPECT_THROW(r2->VerificaParametros(), ETolmRFDSH_Invalido);
  EXPECT_EQ(Mensagem([&] { r2->VerificaParametros(); }),
            "Dados da Software House incompletos. \r\n\r\nFavor informar ao TolmRFD os campos: \r\n"
            "SH_RazaoSocial, SH_CNPJ, \r\nSH_NomeAplicativo, SH_VersaoAplicativo");

  // BEZ has a known brand but no known model, and a CRO of 0 counts as not defined. All the gaps
  // are gathered into one message, so the user can correct the file in one go.
  rfd->SetECF_RFDID("BEZ");
  rfd->SetECF_CROAtual(0);
  EXPECT_THROW(rfd->VerificaParametros(), ETolmRFDINIIncompleto);
  EXPECT_EQ(Mensagem([&] { rfd->VerificaParametros(); }),
            "Arquivo \"TolmRFD.ini\" não configurado corretamente\r\n" + rfd->ArqINI() +
                "\r\n\r\nRFDID (BEZ) não especifica o modelo.\r\nConsulte o arquivo:\r\n" +
                rfd->ArqRFDID() +
                "\r\nCRO Atual do ECF, não definido \r\n\r\n"
                "Razão Social, Endereço, \r\ndo Contribuinte, não definido(s).\r\n"
                "(Obtenha esses dados no Cabeçalho da Leitura X)\r\n\r\n"
                "Numero de Usuário, \r\nData/Hora do Cadastro, \r\nCRO no momento do Cadastro, \r\n"
                "do Usuário atual do ECF, não definido(s).\r\n"
                "(Obtenha esses dados a partir de uma Leitura da Memória Fiscal)");
  rfd->SetECF_RFDID("BE2");
  rfd->SetECF_CROAtual(3);
  Configura(*rfd);
  EXPECT_NO_THROW(rfd->VerificaParametros());
  // With complete settings, a printer with MFD is still refused until IgnoraEcfMfd is turned off.
  ecf.fMFD = true;
  EXPECT_EQ(Mensagem([&] { rfd->VerificaParametros(); }),
            "ECFs com MFD devem gerar arquivo conforme CAT 17/04");
  rfd->SetIgnoraEcfMfd(false);
  EXPECT_NO_THROW(rfd->VerificaParametros());
  ecf.fAtivo = false;
  EXPECT_EQ(Mensagem([&] { rfd->VerificaParametros(); }), "TolmECF não está Ativo");
}

// ---- A whole day ------------------------------------------------------------------------

class RFDDia : public RFDFixture {
 protected:
  // Activation comes first because it loads the contributor's data from TolmRFD.ini and would
  // replace values set before it.
  void SetUp() override {
    RFDFixture::SetUp();
    rfd->Ativar();
    Configura(*rfd);
    rfd->SetECF_DataHoraSwBasico(EncodeDateTime(2007, 6, 1, 8, 0, 0));
    rfd->SetSH_IE("123");
    rfd->SetSH_COO("45");
    rfd->SetSH_Linha1("Linha um");
    rfd->SetSH_Linha2("Linha dois");
  }

  // A coupon with a discount and a surcharge on items, a discount on the
  // subtotal, two payments and an identified consumer.
  void CupomCompleto() {
    ecf.ProximoCupom();
    rfd->AbreCupom();
    // The sign of the fifth argument decides its meaning: -1.5 is stored as a discount of 1.5, and
    // the 0.25 below as a surcharge.
    rfd->VendeItem("7891234567890", "Café torrado 500g", 2, 8.99, "PC", -1.5, "01T1800");
    rfd->VendeItem("2", "Açúcar", 1.255, 3.333, "", 0.25, "F1");
    // The subtotal comes from the fake printer and is set by hand; 20.26 is what the two payments
    // add up to.
    ecf.fSubtotal = 20.26;
    rfd->SubTotalizaCupom(-0.5);
    rfd->EfetuaPagamento("Dinheiro", 10);
    rfd->EfetuaPagamento("Cartão de Crédito Visa", 10.26);
    // The consumer is taken from the printer when the coupon closes, so the flag must be on during
    // FechaCupom. It is turned off afterwards so that later coupons stay anonymous.
    ecf.fConsumidor = true;
    ecf.fConsumidorNome = "José da Silva";
    ecf.fConsumidorDoc = "123.456.789-09";
    rfd->FechaCupom();
    ecf.fConsumidor = false;
  }
};

// Runs a day in the order a till would: a coupon, a report, a non-fiscal receipt with its payment,
// then the Z reduction that builds and signs the file. Each document gets a new COO by hand, as
// the fake printer does not advance it for these.
TEST_F(RFDDia, TheDaysFileMatchesTheGoldenFileAndItsEADVerifies) {
  CupomCompleto();
  // A TDateTime counts days, so 1/24 is one hour.
  agora += 1.0 / 24;
  ecf.fNumCupom = "000102";
  rfd->Documento("lx");
  ecf.fNumCupom = "000103";
  ecf.fNumGNF = "000011";
  rfd->Documento("CN");
  rfd->EfetuaPagamento("Dinheiro", 5);  // a non-fiscal receipt's payment
  ecf.fNumCupom = "000104";
  ecf.fNumCRZ = "0008";
  rfd->ReducaoZ(kDadosZ);

  std::string arq = rfd->ArqRFD();
  ASSERT_TRUE(FileExists(arq));
  TStringList l = Linhas(arq);
  // A fatal check, because the lines below take the last line and use Count() - 1.
  ASSERT_GT(l.Count(), 1);
  EXPECT_TRUE(std::regex_match(l.back(), std::regex("EAD[0-9A-F]{256}")));
  // The signature covers the lines before the EAD line, hence the count less one.
  EXPECT_TRUE(EADConfere(arq, ChaveTeste(), static_cast<size_t>(l.Count() - 1)));

  AnsiString semEAD = ReadFromFile(arq);
  // Removes the EAD line and its CR LF, so the golden file does not depend on the key.
  semEAD.resize(semEAD.size() - l.back().size() - 2);
  // With this variable set the golden file is rewritten and the comparison below compares the text
  // with itself; read the difference before keeping the new file.
  if (std::getenv("TOLM_ATUALIZA_GOLDEN")) WriteToFile(Golden("dia_completo.txt"), semEAD);
  EXPECT_EQ(semEAD, ReadFromFile(Golden("dia_completo.txt")));

  // Work files consumed; the Z data kept beside the file.
  for (const char* a : {"cupom.ini", "e14.txt", "e15.txt", "e16.txt", "e21.txt", "rfd.tmp"})
    EXPECT_FALSE(FileExists(Log(a))) << a;
  TIniFile rz(rfd->ArqReducaoZ());
  // The Z text said CRZ 000007 and COO 000103. The stored copy has the printer's present counters
  // instead, filled to six digits, and adds the time of issue.
  EXPECT_EQ(rz.ReadString("ECF", "NumCRZ", ""), "000008");
  EXPECT_EQ(rz.ReadString("ECF", "NumCOO", ""), "000104");
  EXPECT_EQ(rz.ReadString("ECF", "DataHoraEmissao", ""), "20090305112030");
}

TEST_F(RFDDia, ZTotalisersAreSortedRatesFirst) {
  // 01S0500 comes out as 03S0500 because the rates are numbered again by their place in the list.
  // The other totals follow in alphabetical order, and those that are zero are left out: three
  // rates and seven totals make ten records.
  rfd->ReducaoZ(kDadosZ);
  std::vector<std::string> codigos;
  for (const auto& l : Linhas(rfd->ArqRFD()))
    if (l.rfind("E13", 0) == 0) codigos.push_back(Trim(l.substr(52, 7)));
  EXPECT_EQ(codigos, (std::vector<std::string>{"01T1800", "02T0700", "03S0500", "AT", "Can-T", "DT",
                                               "F1", "I1", "N1", "OPNF"}));
}

// A line whose check code no longer matches still enters the file, but the blanks in its model
// field become question marks. A line with no code has nothing to compare and passes unmarked.
TEST_F(RFDDia, AlteredLinesAreMarkedAndUncodedLinesPass) {
  Cupom(*rfd, 3);
  rfd->Documento("LX");
  TStringList e15 = Linhas(Log("e15.txt"));
  ASSERT_EQ(e15.Count(), 3);
  e15[1][40] = 'X';                               // edited by hand
  e15[2] = e15[2].substr(0, e15[2].find("|$|"));  // no check code at all
  // The report above has already moved the coupon to the work files, so the edit is made there,
  // before the reduction reads them.
  WriteFileAtomic(Log("e15.txt"), e15.Text());
  rfd->ReducaoZ(kDadosZ);
  std::vector<std::string> modelos;
  for (const auto& l : Linhas(rfd->ArqRFD()))
    if (l.rfind("E15", 0) == 0) modelos.push_back(l.substr(24, 20));
  EXPECT_EQ(modelos, (std::vector<std::string>{"ECF-IF MP-20 FI R   ", "ECF-IF?MP-20?FI?R???",
                                               "ECF-IF MP-20 FI R   "}));
}

TEST_F(RFDDia, CheckCodesComeFromTheEvents) {
  // The code is the CRC-16 of the record followed by the key, in eight digits, and stands after
  // "|$|".
  rfd->SetOnGetKeyHashLog([](std::string& K) { K = "chave"; });
  rfd->Documento("LX");
  AnsiString l = Linhas(Log("e16.txt"))[0];
  AnsiString corpo = l.substr(0, 44);
  EXPECT_EQ(l, corpo + "|$|" + IntToZeroPadded(Crc16(corpo + "chave"), 8));
  // VerificaHashLinha changes its argument: the separator and the code are cut off, leaving the
  // bare 44-byte record.
  EXPECT_TRUE(rfd->VerificaHashLinha(l));
  EXPECT_EQ(l, corpo);

  // Without the event the key is the contributor's CNPJ.
  rfd->SetOnGetKeyHashLog(nullptr);
  EXPECT_EQ(rfd->CalcHashLinha(corpo), IntToZeroPadded(Crc16(corpo + "12345678000195"), 8));

  // An empty code from the event means no separator either, so the line is exactly the record's 44
  // bytes.
  rfd->SetOnCalcHashLog([](const AnsiString&, std::string& H) { H = ""; });
  rfd->Documento("RG");
  EXPECT_EQ(Linhas(Log("e16.txt"))[1].size(), 44u);
}

TEST_F(RFDDia, ItemTotalRoundsOrTruncatesAsThePrinterDoes) {
  for (bool arredonda : {false, true}) {
    ecf.fArredonda = arredonda;
    ecf.ProximoCupom();
    rfd->AbreCupom();
    rfd->VendeItem("1", "X", 1.255, 3.333, "kg", 0, "01T1800");  // 4.182915
    rfd->VendeItem("2", "Y", 3, 0.335, "", 0, "01T1800");        // 1.005 -> 1.00 even / 1.00 cut
    rfd->VendeItem("3", "Z", 1, 2.675, "", 0, "01T1800");        // 2.675 -> 2.68 / 2.67
    rfd->Documento("LX");
  }
  TStringList e15 = Linhas(Log("e15.txt"));
  ASSERT_EQ(e15.Count(), 6);
  auto total = [&](int i) { return e15[i].substr(163, 14); };
  auto fim = [&](int i) { return e15[i].substr(218, 3); };
  EXPECT_EQ(total(0), "00000000000418");
  EXPECT_EQ(total(2), "00000000000267");
  // T or A tells truncation from rounding; then come the decimals of quantity and price. 1.255 and
  // 3.333 give 33. A whole quantity still counts as two decimals, so 3 at 0.335 gives 23.
  EXPECT_EQ(fim(0), "T33");
  EXPECT_EQ(total(3), "00000000000418");
  EXPECT_EQ(total(4), "00000000000100");
  EXPECT_EQ(total(5), "00000000000268");
  EXPECT_EQ(fim(4), "A23");
  // Seven digits of quantity with three decimals, three characters of unit, eight digits of price
  // with three decimals. An empty unit becomes UN, as the next line shows.
  EXPECT_EQ(e15[0].substr(129, 18), "0001255kg 00003333");
  EXPECT_EQ(e15[1].substr(136, 3), "UN ");
}

TEST_F(RFDDia, RestartReloadsTheOpenCouponAndFlushesItUnchanged) {
  // Reference: the same coupon without a restart.
  CupomCompleto();
  rfd->Documento("LX");
  AnsiString e14 = ReadFromFile(Log("e14.txt")), e15 = ReadFromFile(Log("e15.txt")),
             e21 = ReadFromFile(Log("e21.txt"));
  // The writer appends to these files, so the reference lines must go before the second run.
  for (const char* a : {"e14.txt", "e15.txt", "e16.txt", "e21.txt"}) DeleteFile(Log(a));

  // Winds the counters back so that ProximoCupom hands out the same numbers; otherwise the records
  // could not match byte for byte.
  ecf.fNumCupom = "000100";
  ecf.fNumCCF = "000050";
  CupomCompleto();
  rfd.reset();  // the program stops
  rfd = NovoRFD();
  // Activation reads the pending coupon back from cupom.ini. It has been closed on the printer but
  // not flushed; the next document does that.
  rfd->Ativar();
  const TTolmRFDCupom& c = rfd->Cupom();
  ASSERT_EQ(c.Itens().size(), 2u);
  EXPECT_EQ(c.Itens()[0].Descricao(), "Café torrado 500g");
  EXPECT_EQ(c.Itens()[0].Desconto(), 1.5);
  EXPECT_EQ(c.Itens()[1].Acrescimo(), 0.25);
  EXPECT_EQ(c.Itens()[1].Qtd(), 1.255);
  ASSERT_EQ(c.Pagamentos().size(), 2u);
  EXPECT_EQ(c.Pagamentos()[1].Descricao(), "Cartão de Crédi");
  EXPECT_EQ(c.NomeConsumidor(), "José da Silva");
  rfd->Documento("LX");
  EXPECT_EQ(ReadFromFile(Log("e14.txt")), e14);
  EXPECT_EQ(ReadFromFile(Log("e15.txt")), e15);
  EXPECT_EQ(ReadFromFile(Log("e21.txt")), e21);
}

// A coupon can be cancelled in two places: while it is pending in cupom.ini, which also flushes
// it, and after it has become the last line of e14.txt, which is then rewritten in place.
TEST_F(RFDDia, CancellingTheLastCoupon) {
  Cupom(*rfd, 2);
  rfd->CancelaCupom(StrToInt(ecf.fNumCupom));  // still in cupom.ini
  TStringList e14 = Linhas(Log("e14.txt"));
  ASSERT_EQ(e14.Count(), 1);
  EXPECT_EQ(e14[0][76], 'S');
  EXPECT_FALSE(FileExists(Log("cupom.ini")));

  Cupom(*rfd, 1);
  rfd->Documento("LX");  // flushed
  rfd->CancelaCupom(StrToInt(ecf.fNumCupom));
  e14 = Linhas(Log("e14.txt"));
  ASSERT_EQ(e14.Count(), 2);
  EXPECT_EQ(e14[1][76], 'S');
  AnsiString l = e14[1];
  // Changing the flag alters the record, so its check code has to be computed again, or the line
  // would later be marked as tampered with.
  EXPECT_TRUE(rfd->VerificaHashLinha(l));
}

TEST_F(RFDDia, CancellingWithoutAnyCouponChangesNothing) {
  // The call must fail and leave the disk as it was, both with no e14.txt and with an empty one
  // that has no last line to change.
  EXPECT_NE(Mensagem([&] { rfd->CancelaCupom(5); }), "(sem erro)");
  EXPECT_FALSE(FileExists(Log("e14.txt")));
  WriteToFile(Log("e14.txt"), "");
  EXPECT_NE(Mensagem([&] { rfd->CancelaCupom(5); }), "(sem erro)");
  EXPECT_EQ(ReadFromFile(Log("e14.txt")), "");
}

TEST_F(RFDDia, CancellingAnItem) {
  ecf.ProximoCupom();
  rfd->AbreCupom();
  rfd->VendeItem("1", "A", 1, 1, "UN", 0, "F1");
  rfd->VendeItem("2", "B", 1, 1, "UN", 0, "F1");
  AnsiString antes = ReadFromFile(Log("cupom.ini"));
  // Items are numbered from 1. With two items sold, 0 and 3 are ignored without an error and the
  // state file stays identical.
  rfd->CancelaItemVendido(0);
  rfd->CancelaItemVendido(3);
  EXPECT_EQ(ReadFromFile(Log("cupom.ini")), antes);
  rfd->CancelaItemVendido(2);
  // The sections count from zero, so item 2 is Item_Cupom001.
  EXPECT_EQ(TIniFile(Log("cupom.ini")).ReadString("Item_Cupom001", "Cancelado", ""), "S");
  rfd->Documento("LX");
  TStringList e15 = Linhas(Log("e15.txt"));
  EXPECT_EQ(e15[0][184], 'N');
  EXPECT_EQ(e15[1][184], 'S');
}

// The change of day is noticed when the printer's date of movement differs from the stored day.
// The old day's file must be built before the new coupon is recorded, or that coupon would land in
// it.
TEST_F(RFDDia, ADayWithoutZIsBuiltAtTheFirstOperationOfTheNext) {
  Cupom(*rfd, 2);
  // Taken now because ArqRFD follows the day of movement and will name another file after the
  // change.
  std::string arqOntem = rfd->ArqRFD();
  ecf.fDadosUltimaReducaoZ = kDadosZ;  // the printer kept the old day's Z
  agora = EncodeDateTime(2009, 3, 6, 8, 0, 0);
  ecf.fDataMovimento = EncodeDate(2009, 3, 6);
  Cupom(*rfd, 1);

  ASSERT_TRUE(FileExists(arqOntem));
  TStringList l = Linhas(arqOntem);
  int e12 = 0, e13 = 0, e14 = 0;
  for (const auto& s : l) {
    e12 += s.rfind("E12", 0) == 0;
    e13 += s.rfind("E13", 0) == 0;
    e14 += s.rfind("E14", 0) == 0;
  }
  EXPECT_EQ(e12, 1);
  EXPECT_EQ(e13, 10);
  EXPECT_EQ(e14, 1);  // the new day's coupon is not in it
  EXPECT_TRUE(EADConfere(arqOntem, ChaveTeste(), static_cast<size_t>(l.Count() - 1)));
  EXPECT_EQ(rfd->DiaMov(), EncodeDate(2009, 3, 6));
  EXPECT_EQ(TIniFile(rfd->ArqINI()).ReadString("ECF", "DiaMov", ""), "20090306");
  EXPECT_TRUE(FileExists(Log("cupom.ini")));

  // Without usable Z data (another day's), the file has no E12/E13.
  ecf.fDadosUltimaReducaoZ = kDadosZ;
  agora = EncodeDateTime(2009, 3, 7, 8, 0, 0);
  ecf.fDataMovimento = EncodeDate(2009, 3, 7);
  std::string arq6 = rfd->ArqRFD();
  rfd->Documento("LX");
  ASSERT_TRUE(FileExists(arq6));
  for (const auto& s : Linhas(arq6)) {
    EXPECT_NE(s.substr(0, 3), "E12");
    EXPECT_NE(s.substr(0, 3), "E13");
  }
}

// The clock already says the 6th, but without an answer from the printer the writer does not guess
// a new day.
TEST_F(RFDDia, PrinterDateFailingKeepsTheDay) {
  ecf.fFalhaDataMovimento = true;
  agora = EncodeDateTime(2009, 3, 6, 8, 0, 0);
  Cupom(*rfd, 1);
  EXPECT_EQ(rfd->DiaMov(), EncodeDate(2009, 3, 5));
}

// The work files are the only record of the day, so they may be deleted only once the signed file
// is in place.
TEST_F(RFDDia, SigningFailureKeepsTheWorkFilesForTheNextTry) {
  Cupom(*rfd, 2);
  rfd->SetOnGetKeyRSA([](std::string& K) { K = "nao e uma chave"; });
  EXPECT_NE(Mensagem([&] { rfd->ReducaoZ(kDadosZ); }), "(sem erro)");
  EXPECT_FALSE(FileExists(rfd->ArqRFD()));
  EXPECT_TRUE(FileExists(Log("e14.txt")));
  EXPECT_TRUE(FileExists(Log("e16.txt")));
  std::string pem = ChaveTeste();
  rfd->SetOnGetKeyRSA([pem](std::string& K) { K = pem; });
  rfd->GerarRFD();
  ASSERT_TRUE(FileExists(rfd->ArqRFD()));
  EXPECT_FALSE(FileExists(Log("e14.txt")));
  EXPECT_FALSE(FileExists(Log("rfd.tmp")));
  TStringList l = Linhas(rfd->ArqRFD());
  // Exactly one signature: nothing from the failed attempt is carried into the file.
  EXPECT_EQ(std::count_if(l.begin(), l.end(),
                          [](const std::string& s) { return s.rfind("EAD", 0) == 0; }),
            1);
}

TEST_F(RFDDia, ADescriptionCannotBreakItsRecord) {
  ecf.ProximoCupom();
  rfd->AbreCupom();
  // The description holds the separator of the check code and a line break, either of which could
  // split the record. The line break becomes two blanks and the separator stays.
  rfd->VendeItem("1", "A|$|B\r\nC", 1, 1, "UN", 0, "F1");
  rfd.reset();  // and the coupon state file keeps it whole
  rfd = NovoRFD();
  rfd->Ativar();
  rfd->Documento("LX");
  ASSERT_EQ(Linhas(Log("e15.txt")).Count(), 1);
  rfd->GerarRFD();
  std::vector<std::string> e15;
  for (const auto& l : Linhas(rfd->ArqRFD()))
    if (l.rfind("E15", 0) == 0) e15.push_back(l);
  ASSERT_EQ(e15.size(), 1u);
  // Three letters of record type, 43 bytes of prefix and the 221 bytes of the work record.
  EXPECT_EQ(e15[0].size(), 267u);
  EXPECT_EQ(e15[0].substr(24, 20), "ECF-IF MP-20 FI R   ");  // the code still matches
  EXPECT_EQ(e15[0].substr(75, 10), "A|$|B  C  ");
}

// With no work files the call returns quietly and creates no empty file.
TEST_F(RFDDia, NothingToBuild) {
  rfd->GerarRFD();
  EXPECT_FALSE(FileExists(rfd->ArqRFD()));
}

}  // namespace
}  // namespace tolm::test
