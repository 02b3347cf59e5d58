#include "rfd/TolmEAD.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "utils/TolmUtil.h"

namespace tolm {

namespace {

const char* const MSG_SEM_ARQUIVO = "Caminho ou nome do arquivo não informado!";
const char* const MSG_SEM_CHAVE = "O método onGetKeyRSA não retornou nenhuma Chave.";
const char* const MSG_ERRO_EAD = "Erro ao calcular registro EAD usando o \"openssl\"";

// The same failure text the external tool's failure gave, with the reason on
// a second line so the operator can act on it. Never carries key material.
[[noreturn]] void ErroEAD(const std::string& Motivo) {
  ERR_clear_error();
  throw Exception(std::string(MSG_ERRO_EAD) + "\r\n" + Motivo);
}

// Wipes a text that held a key before its memory is given back.
void Apaga(std::string& S) {
  if (!S.empty()) OPENSSL_cleanse(S.data(), S.size());
  S.clear();
}

struct TApagaAoSair {
  std::string& Texto;
  ~TApagaAoSair() { Apaga(Texto); }
};

// An encrypted key must fail, not stop the program to ask for a pass phrase
// on the terminal.
int SemSenha(char*, int, int, void*) { return -1; }

struct TLiberaPKey {
  void operator()(EVP_PKEY* P) const { EVP_PKEY_free(P); }
};
struct TLiberaMdCtx {
  void operator()(EVP_MD_CTX* C) const { EVP_MD_CTX_free(C); }
};
struct TLiberaBio {
  void operator()(BIO* B) const { BIO_free(B); }
};
using TPKey = std::unique_ptr<EVP_PKEY, TLiberaPKey>;

TPKey LeChave(const std::string& PEM) {
  std::unique_ptr<BIO, TLiberaBio> bio(BIO_new_mem_buf(PEM.data(), static_cast<int>(PEM.size())));
  if (!bio) ErroEAD("Memória insuficiente");
  TPKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, SemSenha, nullptr));
  if (!key) ErroEAD("Chave privada RSA inválida (texto PEM não reconhecido)");
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    ErroEAD("A chave privada informada não é uma chave RSA");
  return key;
}

// Feeds the bytes to the signature context; Fonte(buf, size) returns how many
// bytes it put in buf, 0 at the end.
template <class TFonte>
std::string Assina(const std::string& PEM, TFonte&& Fonte) {
  TPKey key = LeChave(PEM);
  std::unique_ptr<EVP_MD_CTX, TLiberaMdCtx> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_md5(), nullptr, key.get()) != 1)
    ErroEAD("Não foi possível iniciar a assinatura RSA/MD5");
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    size_t n = Fonte(buf.data(), buf.size());
    if (n == 0) break;
    if (EVP_DigestSignUpdate(ctx.get(), buf.data(), n) != 1) ErroEAD("Falha ao calcular o MD5");
  }
  size_t len = 0;
  if (EVP_DigestSignFinal(ctx.get(), nullptr, &len) != 1) ErroEAD("Falha na assinatura RSA");
  std::vector<unsigned char> sig(len);
  if (EVP_DigestSignFinal(ctx.get(), sig.data(), &len) != 1) ErroEAD("Falha na assinatura RSA");
  sig.resize(len);
  return BytesToHex(AnsiString(sig.begin(), sig.end()));
}

}  // namespace

TTolmEAD::TChave::~TChave() { Apaga(fsPEM); }

void TTolmEAD::TChave::Atribui(const std::string& PEM) {
  Apaga(fsPEM);
  fsPEM = PEM;
}

void TTolmEAD::SetChaveRSAPadrao(const std::string& PEM) { fsChaveRSAPadrao.Atribui(PEM); }

bool TTolmEAD::AssinaArquivoComEAD(const std::string& Arquivo) {
  if (Trim(Arquivo).empty()) throw Exception(MSG_SEM_ARQUIVO);
  try {
    if (FOnEADCalcEAD)
      FOnEADCalcEAD(Arquivo);
    else
      CalcularEAD(Arquivo);
  } catch (const std::exception& E) {
    // Whatever the handler or the file access raised reaches the caller as
    // the general error, with its own text.
    throw Exception(E.what());
  }
  return true;
}

std::string TTolmEAD::CalculaAssinatura(const AnsiString& Bytes, const std::string& PEM) {
  size_t pos = 0;
  return Assina(PEM, [&](unsigned char* Buf, size_t Size) {
    size_t n = std::min(Size, Bytes.size() - pos);
    std::memcpy(Buf, Bytes.data() + pos, n);
    pos += n;
    return n;
  });
}

void TTolmEAD::CalcularEAD(const std::string& Arquivo) {
  std::string chave;
  TApagaAoSair apaga{chave};
  if (FOnEADGetKeyRSA)
    FOnEADGetKeyRSA(chave);
  else
    chave = fsChaveRSAPadrao.PEM();
  if (Trim(chave).empty()) throw Exception(MSG_SEM_CHAVE);

  int fd = ::open(Arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ErroEAD("Erro ao ler o arquivo " + Arquivo + ": " + std::strerror(errno));
  std::string hex;
  try {
    hex = Assina(chave, [&](unsigned char* Buf, size_t Size) -> size_t {
      for (;;) {
        ssize_t n = ::read(fd, Buf, Size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR)
          ErroEAD("Erro ao ler o arquivo " + Arquivo + ": " + std::strerror(errno));
      }
    });
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // One write, so the file holds either no EAD line or the whole of it.
  WriteToFile(Arquivo, "EAD" + hex, true, true);
}

}  // namespace tolm
