/*
 * Checks and normalises what goes into the printer tables, the consumer identification and the
 * barcode. Invalid input raises before a field is written, so a refused call leaves the earlier
 * contents whole. New consumer or barcode data clears the sent flag, which marks it as pending
 * again.
 */
#include "ecf/TolmECFTabelas.h"

#include "utils/TolmCharset.h"
#include "utils/TolmTypes.h"
#include "utils/TolmUtil.h"

namespace tolm {

void TTolmECFAliquota::SetTipo(char V) {
  // Lower-case ASCII letters sit 32 above the capitals, so 's' (115) becomes 'S' (83).
  char t = V == ' ' ? 'T' : static_cast<char>(V >= 'a' && V <= 'z' ? V - 32 : V);
  if (t != 'T' && t != 'S')
    throw Exception("Valores válidos para TTolmECFAliquota.Tipo: \"T\" - ICMS ou \"S\" - ISS");
  fsTipo = t;
}

int TTolmECFAliquotas::Add(std::unique_ptr<TTolmECFAliquota> Obj) {
  // The raw pointer is taken first because Obj is empty after the move.
  TTolmECFAliquota* rate = Obj.get();
  int index = TTolmObjectList<TTolmECFAliquota>::Add(std::move(Obj));
  // Count() already includes the new rate here. The cast keeps the low 8 bits, so a 256th rate
  // would get 0.
  rate->SetSequencia(static_cast<uint8_t>(Count()));
  return index;
}

void TTolmECFConsumidor::AtribuiConsumidor(const std::string& CPF_CNPJ, const std::string& Nome,
                                           const std::string& Endereco) {
  std::string doc = Trim(CPF_CNPJ), nome = Trim(Nome), endereco = Trim(Endereco);
  if (doc.empty()) throw Exception("CPF/CNPJ Não informado");
  if (nome.empty() && !endereco.empty())
    throw Exception("Para informar o Endereço é necessário informar o Nome");
  fsDocumento = doc;
  // Plain ASCII, which every printer takes, and which is valid native text.
  fsNome = RemoveAccents(Utf8ToAnsi(nome));
  fsEndereco = RemoveAccents(Utf8ToAnsi(endereco));
  fsEnviado = false;
}

void TTolmECFConsumidor::Zera() {
  fsNome.clear();
  fsEndereco.clear();
  fsDocumento.clear();
  fsEnviado = false;
}

namespace {
// Reads as a signed 64-bit decimal integer other than -1.
bool Numerico(const std::string& Codigo) {
  int64_t v;
  return TryStrToInt64(Codigo, v) && v != -1;
}
}  // namespace

void TTolmECFCodBarras::AdicionarCodBarra(TTolmECFTipoCodBarra TipoBarra, int LanguraBarra,
                                          int AlturaBarra, const std::string& CodBarra,
                                          bool ImprimeCodEmbaixo, bool ImprimeVertical) {
  // The fixed lengths leave out the check digit: 12 of the 13 digits of EAN-13, 7 of the 8 of
  // EAN-8.
  const size_t len = CodBarra.size();
  switch (TipoBarra) {
    case barEAN13:
      if (len != 12 || !Numerico(CodBarra)) throw Exception("EAN-13 suporta 12 dígitos de 0 a 9");
      break;
    case barEAN8:
      if (len != 7 || !Numerico(CodBarra)) throw Exception("EAN-8 suporta 7 dígitos de 0 a 9");
      break;
    case barUPCA:
      if (len != 11 || !Numerico(CodBarra)) throw Exception("UPC-A suporta 11 dígitos de 0 a 9");
      break;
    case barCODE11:
      if (!Numerico(CodBarra)) throw Exception("CODE 11 suporta Tamanho variável. 0 a 9 ");
      break;
    case barINTERLEAVED:
      if (!Numerico(CodBarra) || len % 2 != 0)
        throw Exception("Interleaved 2 of 5 Tamanho sempre par. 0 a 9");
      break;
    case barSTANDARD:
      if (!Numerico(CodBarra)) throw Exception("Standard 2 of 5 Tamanho variável. 0 a 9");
      break;
    case barMSI:
      if (!Numerico(CodBarra)) throw Exception("MSI Tamanho variável. 0 a 9");
      break;
    // Accepted without a check, since these symbologies also encode characters other than digits.
    case barCODE128:
    case barCODE39:
    case barCODE93:
    case barCODABAR:
      break;
  }
  fsTipoBarra = TipoBarra;
  fsLanguraBarra = LanguraBarra;
  fsAlturaBarra = AlturaBarra;
  fsCodigo = CodBarra;
  fsImpCodEmbaixo = ImprimeCodEmbaixo;
  fsImpVertical = ImprimeVertical;
  fsEnviado = false;
}

// Clearing the code is what makes Adicionado false, and Enviado then answers true whatever the
// flag holds.
void TTolmECFCodBarras::Zera() {
  fsTipoBarra = barEAN13;
  fsLanguraBarra = 0;
  fsAlturaBarra = 0;
  fsCodigo.clear();
  fsImpCodEmbaixo = false;
  // Vertical printing and the sent flag are left as they were.
}

}  // namespace tolm
