/*
 * Holds the field tables of the fixed-width records and the code that turns a table plus a list of
 * values into one line of text. MontaRegistro walks both in parallel, and Campo converts each
 * value by the field's format and pads it to its width. A table's order is therefore both the byte
 * layout of the record and the order in which callers pass values, so moving, adding or fixing a
 * field means changing the callers too. The tables are private here and reach other code through
 * the spans in the rfd namespace.
 */
#include "rfd/TolmRFDRegistros.h"

#include <stdexcept>
#include <string>

#include "utils/TolmUtil.h"

namespace tolm {

namespace {

using F = TTolmRFDFormato;

// One line per field: name, width, fill, format[, constant text].
// clang-format off

const TTolmRFDCampo kE14Trabalho[] = {
    {"CCF", 6, '0', F::N},
    {"COO", 6, '0', F::N},
    {"DataEmissao", 8, ' ', F::X},  // yyyymmdd
    {"SubTotal", 14, '0', F::V},
    {"Desconto", 13, '0', F::V},
    {"TipoDesconto", 1, ' ', F::X},  // V value, P percent
    {"Acrescimo", 13, '0', F::V},
    {"TipoAcrescimo", 1, ' ', F::X},
    {"TotalLiquido", 14, '0', F::V},
    {"Cancelado", 1, ' ', F::X},  // S or N, at position 77
    {"AcrescimoCancelado", 13, '0', F::N, "0"},
    {"OrdemDA", 1, ' ', F::X},  // D discount first, A surcharge first
    {"NomeConsumidor", 40, ' ', F::X},
    {"DoctoConsumidor", 14, '0', F::N},
};

// Qtd and ValorUnitario are N rather than V because their number of decimals varies. The caller
// scales them and states the scale in DecimaisQtd and DecimaisValor: 1.5 with three decimals is
// passed as 1500 and stored as "0001500".
const TTolmRFDCampo kE15Trabalho[] = {
    {"COO", 6, '0', F::N},
    {"CCF", 6, '0', F::N},
    {"NumItem", 3, '0', F::N},
    {"Codigo", 14, ' ', F::X},
    {"Descricao", 100, ' ', F::X},
    {"Qtd", 7, '0', F::N},  // x 10^dq
    {"Unidade", 3, ' ', F::X},
    {"ValorUnitario", 8, '0', F::N},  // x 10^dv
    {"Desconto", 8, '0', F::V},
    {"Acrescimo", 8, '0', F::V},
    {"TotalLiquido", 14, '0', F::V},
    {"Aliquota", 7, ' ', F::X},  // totaliser: 01T1800, F1, I1, N1
    {"Cancelado", 1, ' ', F::X},
    {"QtdValoresCancelados", 33, '0', F::N, "0"},
    {"Arredondamento", 1, ' ', F::X},  // A rounds, T truncates
    {"DecimaisQtd", 1, '0', F::N},
    {"DecimaisValor", 1, '0', F::N},
};

// No field here is fixed, so a caller passes seven values. DataHora is text that must already be
// in the order shown beside it.
const TTolmRFDCampo kE16Trabalho[] = {
    {"COO", 6, '0', F::N},
    {"GNF", 6, '0', F::N},
    {"GRG", 6, '0', F::N},
    {"CDC", 4, '0', F::N},
    {"CRZ", 6, '0', F::N},
    {"Denominacao", 2, ' ', F::X},  // CN NC MF LX RG CC RZ
    {"DataHora", 14, ' ', F::X},    // yyyymmddhhnnss
};

// Estorno and ValorEstornado are fixed, so a caller passes five values, ending with Valor.
const TTolmRFDCampo kE21Trabalho[] = {
    {"COO", 6, '0', F::N},
    {"CCF", 6, '0', F::N},
    {"GNF", 6, '0', F::N},
    {"FormaPagamento", 15, ' ', F::X},
    {"Valor", 13, '0', F::V},
    {"Estorno", 1, ' ', F::X, "N"},
    {"ValorEstornado", 13, '0', F::N, "0"},
};

// The widths add up to 20 + 1 + 20 + 2 = 43, the width of the Prefixo field in kE12 and kE13. If
// they change, those fields must change too, or the assembled prefix would be cut or padded there.
const TTolmRFDCampo kPrefixo[] = {
    {"NumSerie", 20, ' ', F::X},
    {"MF", 1, ' ', F::X},  // the serial's last character when a letter
    {"Modelo", 20, ' ', F::X},
    {"Usuario", 2, '0', F::N},
};

// Tipo and TipoECF are constants, so the 17 fields take 15 values, starting with NumSerie.
const TTolmRFDCampo kE00[] = {
    {"Tipo", 3, ' ', F::X, "E00"},
    {"NumSerie", 20, ' ', F::X},
    {"MF", 1, ' ', F::X},
    {"Usuario", 2, '0', F::N},
    {"TipoECF", 7, ' ', F::X, "ECF-IF "},
    {"Marca", 20, ' ', F::X},
    {"Modelo", 20, ' ', F::X},
    {"SH_COO", 6, '0', F::N},
    {"SH_NumeroAplicativo", 2, '0', F::N},
    {"SH_CNPJ", 14, '0', F::N},
    {"SH_IE", 14, '0', F::N},
    {"SH_IM", 14, '0', F::N},
    {"SH_RazaoSocial", 40, ' ', F::X},
    {"SH_NomeAplicativo", 40, ' ', F::X},
    {"SH_VersaoAplicativo", 10, ' ', F::X},
    {"SH_Linha1", 42, ' ', F::X},
    {"SH_Linha2", 42, ' ', F::X},
};

// Four of the 17 fields are constants spread through the table, so 13 values are passed. The value
// after CONT_CNPJ is CRZInicial, because CodigoComando is skipped.
const TTolmRFDCampo kE01[] = {
    {"Tipo", 3, ' ', F::X, "E01"},
    {"NumSerie", 20, ' ', F::X},
    {"MF", 1, ' ', F::X},
    {"TipoECF", 7, ' ', F::X, "ECF-IF "},
    {"Marca", 20, ' ', F::X},
    {"Modelo", 20, ' ', F::X},
    {"VersaoSB", 10, ' ', F::X},
    {"DataHoraSB", 14, ' ', F::X},  // yyyymmddhhnnss, blanks when unknown
    {"NumECF", 3, '0', F::N},
    {"CONT_CNPJ", 14, '0', F::N},
    {"CodigoComando", 3, ' ', F::X, "ALT"},
    {"CRZInicial", 6, '0', F::N},
    {"CRZFinal", 6, '0', F::N},
    {"DataInicial", 8, ' ', F::X},
    {"DataFinal", 8, ' ', F::X},
    {"VersaoBiblioteca", 8, ' ', F::X, "01.00.00"},
    {"AtoCotepe", 15, ' ', F::X},
};

// Usuario comes last here instead of after Modelo, so the 43-byte prefix cannot be reused and its
// parts are listed separately. CONT_IE is text, filled with blanks on the right, unlike the
// zero-filled SH_IE of kE00.
const TTolmRFDCampo kE02[] = {
    {"Tipo", 3, ' ', F::X, "E02"},
    {"NumSerie", 20, ' ', F::X},
    {"MF", 1, ' ', F::X},
    {"Modelo", 20, ' ', F::X},
    {"CONT_CNPJ", 14, '0', F::N},
    {"CONT_IE", 14, ' ', F::X},
    {"CONT_RazaoSocial", 40, ' ', F::X},
    {"CONT_Endereco", 120, ' ', F::X},
    {"CONT_DataHoraCadastro", 14, ' ', F::X},
    {"CONT_CROCadastro", 6, '0', F::N},
    {"GrandeTotal", 18, '0', F::V},
    {"Usuario", 2, '0', F::N},
};

// Prefixo takes a string already laid out with kPrefixo. Seven values are passed in all, since
// Tipo and DescontoISSQN are fixed.
const TTolmRFDCampo kE12[] = {
    {"Tipo", 3, ' ', F::X, "E12"},
    {"Prefixo", 43, ' ', F::X},
    {"CRZ", 6, '0', F::N},
    {"COO", 6, '0', F::N},
    {"CRO", 6, '0', F::N},
    {"DataMovimento", 8, ' ', F::X},
    {"DataHoraEmissao", 14, ' ', F::X},
    {"VendaBruta", 14, '0', F::V},
    {"DescontoISSQN", 1, ' ', F::X, "N"},
};

// CRZ is written again in each totaliser line, so a line can be matched to its kE12 record without
// relying on position.
const TTolmRFDCampo kE13[] = {
    {"Tipo", 3, ' ', F::X, "E13"},
    {"Prefixo", 43, ' ', F::X},
    {"CRZ", 6, '0', F::N},
    {"Totalizador", 7, ' ', F::X},
    {"Valor", 13, '0', F::V},
};
// clang-format on

AnsiString Campo(const TTolmRFDCampo& C, const TTolmRFDValor& V) {
  // The value's type must suit the format. A mismatch raises logic_error with the field's name
  // instead of writing a plausible but wrong column.
  switch (C.Formato) {
    case F::X: {
      const AnsiString* s = std::get_if<AnsiString>(&V);
      if (!s) throw std::logic_error(std::string("campo de texto sem texto: ") + C.Nome);
      AnsiString r = PadRight(*s, C.Tamanho, C.Preenchimento);
      // One record is one line: a line break or other control byte in a
      // description would split it.
      for (char& c : r)
        if (static_cast<unsigned char>(c) < ' ') c = ' ';
      return r;
    }
    case F::N:
      // Numbers may come as text, as the printer interface returns its counters. They are trimmed
      // first so that outer blanks do not end up among the zeros: " 123 " at width 6 gives
      // "000123".
      if (const AnsiString* s = std::get_if<AnsiString>(&V))
        return PadLeft(Trim(*s), C.Tamanho, C.Preenchimento);
      if (const int64_t* i = std::get_if<int64_t>(&V))
        return PadLeft(std::to_string(*i), C.Tamanho, C.Preenchimento);
      throw std::logic_error(std::string("campo numérico sem número: ") + C.Nome);
    case F::V: {
      // Only a double is accepted, so an integer amount raises even when it is whole. 12.5 becomes
      // 1250 and, at width 14, "00000000001250".
      const double* d = std::get_if<double>(&V);
      if (!d) throw std::logic_error(std::string("campo de valor sem valor: ") + C.Nome);
      return PadLeft(std::to_string(ValorCentavos(*d)), C.Tamanho, C.Preenchimento);
    }
  }
  return {};
}

}  // namespace

// Rounds instead of truncating, because a product such as 0.29 * 100 can land just below the whole
// number. An exact half such as 0.125 * 100 = 12.5 goes to 12.
int64_t ValorCentavos(double Valor) { return Round(Valor * 100.0); }

// Counts fixed fields too and leaves out any line ending, which is not part of a layout. For kE13
// the result is 3 + 43 + 6 + 7 + 13 = 72.
int TamanhoRegistro(TTolmRFDLayout Layout) {
  int n = 0;
  for (const auto& c : Layout) n += c.Tamanho;
  return n;
}

AnsiString MontaRegistro(TTolmRFDLayout Layout, std::initializer_list<TTolmRFDValor> Valores) {
  AnsiString r;
  r.reserve(static_cast<size_t>(TamanhoRegistro(Layout)));
  auto v = Valores.begin();
  for (const auto& c : Layout) {
    // A fixed field goes through Campo like the others, so its text is still fitted to the width,
    // but it does not advance v. For kE13, "E13" comes from the table and the first value passed
    // lands in Prefixo.
    if (c.Fixo) {
      r += Campo(c, AnsiString(c.Fixo));
      continue;
    }
    if (v == Valores.end())
      throw std::logic_error(std::string("valor faltando para o campo ") + c.Nome);
    r += Campo(c, *v++);
  }
  // Leftover values mean that the caller and the table disagree, so the finished text is discarded
  // by raising.
  if (v != Valores.end()) throw std::logic_error("valores demais para o registro");
  return r;
}

namespace rfd {
// These spans only point at the static tables above and copy nothing. The extern declarations in
// the header give the const objects external linkage.
const TTolmRFDLayout E14Trabalho(kE14Trabalho);
const TTolmRFDLayout E15Trabalho(kE15Trabalho);
const TTolmRFDLayout E16Trabalho(kE16Trabalho);
const TTolmRFDLayout E21Trabalho(kE21Trabalho);
const TTolmRFDLayout Prefixo(kPrefixo);
const TTolmRFDLayout E00(kE00);
const TTolmRFDLayout E01(kE01);
const TTolmRFDLayout E02(kE02);
const TTolmRFDLayout E12(kE12);
const TTolmRFDLayout E13(kE13);
}  // namespace rfd

}  // namespace tolm
