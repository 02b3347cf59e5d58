/*
 * Converts the printer enumerations to their identifiers and back through one name table per
 * enumeration. ToString takes the entry at the value's ordinal, and FromString searches the table
 * and turns the position found into the value. Each table must therefore keep the exact order of
 * its enumeration in the header.
 */
#include "ecf/TolmECFTipos.h"

#include <array>
#include <cctype>

namespace tolm {
namespace {

// The sizes are written out: one name too many does not compile, but one too few leaves an empty
// entry at the end, which an empty text would then match in Find.
constexpr std::array<std::string_view, 10> kEstados = {
    "estNaoInicializada", "estDesconhecido", "estLivre",    "estVenda",    "estPagamento",
    "estRelatorio",       "estBloqueada",    "estRequerZ",  "estRequerX",  "estNaoFiscal"};
constexpr std::array<std::string_view, 11> kCodBarras = {
    "barEAN13", "barEAN8", "barSTANDARD", "barINTERLEAVED", "barCODE128", "barCODE39",
    "barCODE93", "barUPCA", "barCODABAR", "barMSI",        "barCODE11"};
constexpr std::array<std::string_view, 19> kDocumentos = {
    "docRZ",          "docLX",           "docCF",             "docCFBP",      "docCupomAdicional",
    "docCFCancelamento", "docCCD",       "docAdicionalCCD",   "docSegViaCCD", "docReimpressaoCCD",
    "docEstornoCCD",  "docCNF",          "docCNFCancelamento", "docSangria",  "docSuprimento",
    "docEstornoPagto", "docRG",          "docLMF",            "docTodos"};
constexpr std::array<std::string_view, 4> kFormMsg = {"fmsNenhum", "fmsProcessando", "fmsConcluido",
                                                      "fmsAbortado"};
constexpr std::array<std::string_view, 16> kModelos = {
    "ecfNenhum", "ecfNaoFiscal", "ecfBematech", "ecfSweda",   "ecfDaruma", "ecfSchalter",
    "ecfMecaf",  "ecfYanco",     "ecfDataRegis", "ecfUrano",  "ecfICash",  "ecfQuattro",
    "ecfFiscNET", "ecfEpson",    "ecfNCR",       "ecfSwedaSTX"};

template <size_t N>
std::string_view Name(const std::array<std::string_view, N>& Names, int V) {
  // The range test comes before the indexing, so a value outside the enumeration gives an empty
  // view.
  return V >= 0 && static_cast<size_t>(V) < N ? Names[static_cast<size_t>(V)] : std::string_view();
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // std::tolower is undefined for negative values, hence the casts to unsigned char.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

template <size_t N, class E>
bool Find(const std::array<std::string_view, N>& Names, std::string_view Text, E& V) {
  // V is written only on a match, so the caller's value survives a false. "ECFBEMATECH" matches
  // position 2 of kModelos and gives ecfBematech.
  for (size_t i = 0; i < N; ++i)
    if (EqualNoCase(Names[i], Text)) {
      V = static_cast<E>(i);
      return true;
    }
  return false;
}

}  // namespace

std::string_view ToString(TTolmECFEstado V) { return Name(kEstados, V); }
std::string_view ToString(TTolmECFTipoCodBarra V) { return Name(kCodBarras, V); }
std::string_view ToString(TTolmECFTipoDocumento V) { return Name(kDocumentos, V); }
std::string_view ToString(TTolmFormMsgEstado V) { return Name(kFormMsg, V); }
std::string_view ToString(TTolmECFModelo V) { return Name(kModelos, V); }

bool FromString(std::string_view Text, TTolmECFEstado& V) { return Find(kEstados, Text, V); }
bool FromString(std::string_view Text, TTolmECFTipoCodBarra& V) { return Find(kCodBarras, Text, V); }
bool FromString(std::string_view Text, TTolmECFTipoDocumento& V) { return Find(kDocumentos, Text, V); }
bool FromString(std::string_view Text, TTolmECFModelo& V) { return Find(kModelos, Text, V); }

}  // namespace tolm
