// EAD signature of a fiscal text file.
//
// The fiscal rules authenticate a record file by appending one last line:
//
//   "EAD" + signature as upper-case hex (2 digits per byte) + CR LF
//
// where the signature is RSA PKCS#1 v1.5 over the MD5 digest of every byte
// of the file before that line -- the bytes `openssl dgst -md5 -sign key.pem`
// writes. A 1024-bit key gives 128 bytes, 256 hex digits. Signing a file
// twice signs the first EAD line too, so each line verifies over what
// precedes it.
//
// The signature is made in memory with libcrypto: the private key (PEM text)
// is never written to a file, never logged and wiped from memory after use.
#pragma once

#include <functional>
#include <string>

#include "utils/TolmTypes.h"

namespace tolm {

using TErrorEvent = std::function<void(const AnsiString& MsnError)>;
// Replaces the whole signing: the handler receives the file name and appends
// the EAD line itself.
using TTolmCalcEAD = std::function<void(const std::string& Arquivo)>;
// Supplies the private key as PEM text; the variable starts empty.
using TTolmEADGetKeyRSA = std::function<void(std::string& PrivateKey_RSA)>;

class TTolmEAD {
 public:
  TTolmEAD() = default;
  ~TTolmEAD() = default;
  TTolmEAD(const TTolmEAD&) = delete;
  TTolmEAD& operator=(const TTolmEAD&) = delete;

  std::string About() const { return "TolmEAD Ver: 0.02"; }

  // Stored only; no operation of the signer raises it.
  const TErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TErrorEvent Fn) { FOnError = std::move(Fn); }
  const TTolmCalcEAD& OnCalcEAD() const { return FOnEADCalcEAD; }
  void SetOnCalcEAD(TTolmCalcEAD Fn) { FOnEADCalcEAD = std::move(Fn); }
  const TTolmEADGetKeyRSA& OnGetKeyRSA() const { return FOnEADGetKeyRSA; }
  void SetOnGetKeyRSA(TTolmEADGetKeyRSA Fn) { FOnEADGetKeyRSA = std::move(Fn); }

  // The key used when no OnGetKeyRSA handler is assigned: a PKCS#1 or PKCS#8
  // RSA private key as PEM text. Empty unless the application configures it.
  // It is held in memory only and wiped when replaced or destroyed.
  void SetChaveRSAPadrao(const std::string& PEM);
  bool TemChaveRSAPadrao() const { return !fsChaveRSAPadrao.empty(); }

  // Appends the EAD line to the file; true, or raises tolm::Exception.
  bool AssinaArquivoComEAD(const std::string& Arquivo);

  // The hex signature (upper case) of the bytes with the PEM key; raises
  // tolm::Exception when the key cannot be used. Exposed for the tests and
  // for applications that sign something other than a file.
  static std::string CalculaAssinatura(const AnsiString& Bytes, const std::string& PEM);

 private:
  void CalcularEAD(const std::string& Arquivo);

  class TChave {
   public:
    TChave() = default;
    ~TChave();
    TChave(const TChave&) = delete;
    TChave& operator=(const TChave&) = delete;
    void Atribui(const std::string& PEM);
    const std::string& PEM() const { return fsPEM; }
    bool empty() const { return fsPEM.empty(); }

   private:
    std::string fsPEM;
  };

  TErrorEvent FOnError;
  TTolmCalcEAD FOnEADCalcEAD;
  TTolmEADGetKeyRSA FOnEADGetKeyRSA;
  TChave fsChaveRSAPadrao;
};

}  // namespace tolm
