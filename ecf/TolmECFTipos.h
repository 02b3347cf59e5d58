// Enumerations shared by the fiscal printer core. The order of the values is
// the ordinal that drivers and files use: never reorder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tolm {

enum TTolmECFEstado {
  estNaoInicializada,  // the driver is not active
  estDesconhecido,     // active, state not read
  estLivre,            // ready for a new document
  estVenda,            // a fiscal coupon is open, items may be sold
  estPagamento,        // the coupon is subtotalled and takes payments
  estRelatorio,        // a management report or linked voucher is open
  estBloqueada,        // the day's Z reduction is done: no sales until midnight
  estRequerZ,          // the previous day's Z reduction is missing
  estRequerX,          // an X reading is required at the start of the day
  estNaoFiscal         // a non-fiscal voucher is open
};

enum TTolmECFTipoCodBarra {
  barEAN13, barEAN8, barSTANDARD, barINTERLEAVED, barCODE128, barCODE39,
  barCODE93, barUPCA, barCODABAR, barMSI, barCODE11
};

// Document kinds of the electronic journal (MFD).
enum TTolmECFTipoDocumento {
  docRZ, docLX, docCF, docCFBP, docCupomAdicional, docCFCancelamento, docCCD,
  docAdicionalCCD, docSegViaCCD, docReimpressaoCCD, docEstornoCCD, docCNF,
  docCNFCancelamento, docSangria, docSuprimento, docEstornoPagto, docRG, docLMF, docTodos
};

enum TTolmFormMsgEstado { fmsNenhum, fmsProcessando, fmsConcluido, fmsAbortado };

enum TTolmECFModelo {
  ecfNenhum, ecfNaoFiscal, ecfBematech, ecfSweda, ecfDaruma, ecfSchalter, ecfMecaf,
  ecfYanco, ecfDataRegis, ecfUrano, ecfICash, ecfQuattro, ecfFiscNET, ecfEpson,
  ecfNCR, ecfSwedaSTX
};

// A set of document kinds; docTodos in the set stands for every kind.
class TTolmECFTipoDocumentoSet {
 public:
  TTolmECFTipoDocumentoSet() = default;
  TTolmECFTipoDocumentoSet(std::initializer_list<TTolmECFTipoDocumento> Docs) {
    for (auto d : Docs) Include(d);
  }
  void Include(TTolmECFTipoDocumento D) { fsBits |= Bit(D); }
  void Exclude(TTolmECFTipoDocumento D) { fsBits &= ~Bit(D); }
  // Literal membership.
  bool Contains(TTolmECFTipoDocumento D) const { return (fsBits & Bit(D)) != 0; }
  // Membership with docTodos standing for every kind.
  bool Abrange(TTolmECFTipoDocumento D) const { return Contains(D) || Contains(docTodos); }
  bool Empty() const { return fsBits == 0; }
  bool operator==(const TTolmECFTipoDocumentoSet&) const = default;

 private:
  static uint32_t Bit(TTolmECFTipoDocumento D) { return uint32_t{1} << static_cast<int>(D); }
  uint32_t fsBits = 0;
};

// Identifiers as written in the code ("estLivre", "ecfBematech", ...), for
// logs, settings and the command-line tool.
std::string_view ToString(TTolmECFEstado V);
std::string_view ToString(TTolmECFTipoCodBarra V);
std::string_view ToString(TTolmECFTipoDocumento V);
std::string_view ToString(TTolmFormMsgEstado V);
std::string_view ToString(TTolmECFModelo V);
// Case-insensitive; false when the text names no value.
bool FromString(std::string_view Text, TTolmECFEstado& V);
bool FromString(std::string_view Text, TTolmECFTipoCodBarra& V);
bool FromString(std::string_view Text, TTolmECFTipoDocumento& V);
bool FromString(std::string_view Text, TTolmECFModelo& V);

}  // namespace tolm
