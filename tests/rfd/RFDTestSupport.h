// A fake printer for the RFD writer, a writer set up in a temporary folder,
// and the openssl command-line tool to make keys and verify signatures.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "rfd/TolmRFD.h"
#include "support/TempDir.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUtil.h"

namespace tolm::test {

// Holds the values a real printer would report; counters move as the tests
// say. Any getter can be made to fail.
class FakeECF : public TTolmRFDFonteECF {
 public:
  bool fAtivo = true;
  TTolmECFModelo fModelo = ecfBematech;
  bool fMFD = false;
  bool fArredonda = false;
  std::string fNumSerie = "BE0512ABCDEFG";
  std::string fNumVersao = "01.00.01";
  std::string fNumECF = "001";
  std::string fCNPJ = "12.345.678/0001-95";
  std::string fIE = "123.456.789.110";
  std::string fRFDID = "BE2";
  std::string fNumCRO = "0003";
  std::string fNumCupom = "000100";
  std::string fNumCCF = "000050";
  std::string fNumGNF = "000010";
  std::string fNumGRG = "000004";
  std::string fNumCDC = "0002";
  std::string fNumCRZ = "0007";
  TDateTime fDataMovimento = EncodeDate(2009, 3, 5);
  double fSubtotal = 0;
  bool fConsumidor = false;
  std::string fConsumidorNome, fConsumidorDoc;
  AnsiString fDadosUltimaReducaoZ;
  bool fFalhaDataMovimento = false;
  TTolmRFD* fLigado = nullptr;

  bool Ativo() override { return fAtivo; }
  TTolmECFModelo Modelo() override { return fModelo; }
  bool MFD() override { return fMFD; }
  bool Arredonda() override { return fArredonda; }
  std::string NumSerie() override { return fNumSerie; }
  std::string NumVersao() override { return fNumVersao; }
  std::string NumECF() override { return fNumECF; }
  std::string CNPJ() override { return fCNPJ; }
  std::string IE() override { return fIE; }
  std::string RFDID() override { return fRFDID; }
  std::string NumCRO() override { return fNumCRO; }
  std::string NumCupom() override { return fNumCupom; }
  std::string NumCCF() override { return fNumCCF; }
  std::string NumGNF() override { return fNumGNF; }
  std::string NumGRG() override { return fNumGRG; }
  std::string NumCDC() override { return fNumCDC; }
  std::string NumCRZ() override { return fNumCRZ; }
  TDateTime DataMovimento() override {
    if (fFalhaDataMovimento) throw Exception("sem resposta");
    return fDataMovimento;
  }
  double Subtotal() override { return fSubtotal; }
  bool ConsumidorAtribuido() override { return fConsumidor; }
  std::string ConsumidorNome() override { return fConsumidorNome; }
  std::string ConsumidorDocumento() override { return fConsumidorDoc; }
  AnsiString DadosUltimaReducaoZ() override { return fDadosUltimaReducaoZ; }
  void RFDLigado(TTolmRFD* R) override { fLigado = R; }
  void RFDDesligado(TTolmRFD* R) override {
    if (fLigado == R) fLigado = nullptr;
  }

  // The next coupon: COO and CCF one up.
  void ProximoCupom() {
    fNumCupom = IntToZeroPadded(StrToInt(fNumCupom) + 1, 6);
    fNumCCF = IntToZeroPadded(StrToInt(fNumCCF) + 1, 6);
  }
};

inline std::string Openssl(const std::string& Args) {
  std::string cmd = "openssl " + Args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? "ok" : "falhou: " + cmd;
}

// A 1024-bit RSA key made with the real tool, once per test program.
inline const std::string& ChaveTeste() {
  static TempDir dir;
  static std::string pem = [] {
    std::string arq = dir.File("chave.pem");
    std::string r = Openssl("genrsa -traditional -out " + arq + " 1024");
    if (r != "ok") r = Openssl("genrsa -out " + arq + " 1024");
    if (r != "ok") throw std::runtime_error(r);
    return ReadFromFile(arq);
  }();
  return pem;
}

// Checks with `openssl dgst -md5 -verify` that the EAD line at Linha (0-based
// in the file's lines) signs every byte before it.
inline ::testing::AssertionResult EADConfere(const std::string& Arquivo, const std::string& PEM,
                                             size_t Linha) {
  TempDir dir;
  AnsiString conteudo = ReadFromFile(Arquivo);
  size_t ini = 0;
  for (size_t i = 0; i < Linha; ++i) {
    ini = conteudo.find("\r\n", ini);
    if (ini == AnsiString::npos)
      return ::testing::AssertionFailure() << "linha " << Linha << " ausente";
    ini += 2;
  }
  size_t fim = conteudo.find("\r\n", ini);
  if (fim == AnsiString::npos) return ::testing::AssertionFailure() << "linha EAD sem CR LF";
  AnsiString ead = conteudo.substr(ini, fim - ini);
  if (ead.rfind("EAD", 0) != 0)
    return ::testing::AssertionFailure() << "linha não começa com EAD: " << ead;
  WriteToFile(dir.File("dados"), conteudo.substr(0, ini));
  WriteToFile(dir.File("sig"), HexToBytes(ead.substr(3)));
  WriteToFile(dir.File("chave.pem"), PEM);
  std::string r =
      Openssl("rsa -in " + dir.File("chave.pem") + " -pubout -out " + dir.File("pub.pem"));
  if (r != "ok") return ::testing::AssertionFailure() << r;
  r = Openssl("dgst -md5 -verify " + dir.File("pub.pem") + " -signature " + dir.File("sig") + " " +
              dir.File("dados"));
  if (r != "ok") return ::testing::AssertionFailure() << r;
  return ::testing::AssertionSuccess();
}

inline TStringList Linhas(const std::string& Arquivo) {
  TStringList l;
  l.SetText(ReadFromFile(Arquivo));
  return l;
}

// A writer for a real component: the software house's data and the signing
// key, the day files under Pasta.
inline void ConfiguraEscritor(TTolmRFD& R, const std::string& Pasta) {
  R.SetDirRFD(Pasta);
  R.SetSH_CNPJ("11222333000181");
  R.SetSH_RazaoSocial("Software House Ltda");
  R.SetSH_NomeAplicativo("PDV Teste");
  R.SetSH_VersaoAplicativo("1.0");
  const std::string pem = ChaveTeste();
  R.SetOnGetKeyRSA([pem](std::string& K) { K = pem; });
}

// What the operator copies into TolmRFD.ini from the printer's readings on
// the first day (the printer reports only its brand, so the id is given).
inline void CadastraContribuinte(TTolmRFD& R, const std::string& RFDID) {
  R.SetECF_RFDID(RFDID);
  if (R.CONT_CNPJ().empty()) R.SetCONT_CNPJ("12345678000195");
  R.SetCONT_RazaoSocial("Loja Exemplo");
  R.SetCONT_Endereco("Rua A, 1");
  R.SetCONT_NumUsuario(1);
  R.SetCONT_DataHoraCadastro(EncodeDateTime(2008, 1, 2, 3, 4, 5));
  R.SetCONT_CROCadastro(1);
  if (R.ECF_CROAtual() == 0) R.SetECF_CROAtual(1);
  R.GravarINI();
}

// A writer linked to a fake printer, rooted in a temporary folder, with the
// software house and taxpayer data filled in and the clock pinned.
class RFDFixture : public ::testing::Test {
 protected:
  TempDir dir;
  FakeECF ecf;
  std::unique_ptr<TTolmRFD> rfd;
  TDateTime agora = EncodeDateTime(2009, 3, 5, 10, 20, 30);

  void SetUp() override {
    SetNowFunction([this] { return agora; });
    rfd = NovoRFD();
  }
  void TearDown() override {
    rfd.reset();
    SetNowFunction(nullptr);
  }

  std::unique_ptr<TTolmRFD> NovoRFD() {
    auto r = std::make_unique<TTolmRFD>();
    r->SetDirRFD(dir.Path() + "/RFD");
    r->SetFonte(&ecf);
    r->SetSH_CNPJ("11.222.333/0001-81");
    r->SetSH_RazaoSocial("Software House Ltda");
    r->SetSH_NomeAplicativo("PDV Teste");
    r->SetSH_VersaoAplicativo("1.0");
    r->SetSH_NumeroAplicativo("01");
    std::string pem = ChaveTeste();
    r->SetOnGetKeyRSA([pem](std::string& K) { K = pem; });
    return r;
  }

  // The taxpayer's data, as a configured TolmRFD.ini has them.
  void Configura(TTolmRFD& R) {
    R.SetCONT_RazaoSocial("Loja Exemplo");
    R.SetCONT_Endereco("Rua A, 1");
    R.SetCONT_NumUsuario(1);
    R.SetCONT_DataHoraCadastro(EncodeDateTime(2008, 1, 2, 3, 4, 5));
    R.SetCONT_CROCadastro(1);
    R.SetCONT_GTCadastro(0);
    R.GravarINI();
  }

  std::string Log(const std::string& Nome) { return rfd->DirECFLog() + "/" + Nome; }

  // One coupon of N items and one payment, as the component reports it.
  void Cupom(TTolmRFD& R, int Itens, double Preco = 1.5) {
    ecf.ProximoCupom();
    R.AbreCupom();
    for (int i = 1; i <= Itens; ++i)
      R.VendeItem(IntToStr(i), "ITEM " + IntToStr(i), 1, Preco, "UN", 0, "01T1800");
    ecf.fSubtotal = RoundTo(Itens * Preco, 2);
    R.SubTotalizaCupom(0);
    R.EfetuaPagamento("Dinheiro", ecf.fSubtotal);
    R.FechaCupom();
  }
};

}  // namespace tolm::test
