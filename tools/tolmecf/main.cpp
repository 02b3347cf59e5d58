// tolmecf: drives the fiscal printer component (TTolmECF) from a shell or
// from another program.
//
//   tolmecf [options] OPERATION [ARG ...]   one operation, its result as JSON
//   tolmecf [options] --stdin               JSON lines: one request, one answer
//
//   request:  {"op": "VendeItem", "args": ["001", "Caneta", "18", 2, 1.5, 0, "UN"]}
//   answer:   {"ok": true, "result": R}
//             {"ok": false, "error": {"class": "ETolmECFSemResposta", "message": "..."}}
//
// Every operation and readable printer property of the component is one
// entry of the table in Operacoes(): its name, how many arguments it takes,
// whether it needs the printer active, and a function that converts the
// arguments and calls the component. The component is activated before the
// first operation that talks to the printer and deactivated at exit.
//
// Exit status: 0 success, 1 the operation failed (the error object on
// stderr), 2 bad usage (unknown operation, wrong number or type of args).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFErros.h"
#include "ecf/TolmECFTipos.h"
#include "ecf/drivers/TolmECFNaoFiscal.h"
#include "rfd/TolmRFD.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmIniFile.h"
#include "utils/TolmUI.h"
#include "utils/TolmUtil.h"

using json = nlohmann::json;
using namespace tolm;

namespace {

// A request the tool cannot run as given: exit status 2, nothing was sent.
class EUso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Works on its own copy of the text. The cast to unsigned char is required: std::tolower is
// undefined for negative values, which plain char gives for bytes above 127 on many platforms,
// such as the bytes of accented UTF-8 letters.
std::string Minusculas(std::string S) {
  for (auto& c : S) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S;
}

// JSON text that never throws on bytes that are not UTF-8 (printer texts).
std::string Json(const json& J) { return J.dump(-1, ' ', false, json::error_handler_t::replace); }

// ---- Arguments ----------------------------------------------------------------------
// Positional arguments as they came: JSON values from a request line, or
// strings from the command line, converted to the parameter's type here.

class TArgs {
 public:
  // Expects a JSON array; Atende refuses anything else and main builds one itself. Keep the
  // parentheses in fsA(std::move(A)): with braces, nlohmann::json may take the value as an
  // initializer list and wrap the array in a second one.
  explicit TArgs(json A) : fsA(std::move(A)) {}
  size_t Size() const { return fsA.size(); }
  // Absent means past the end of the list. An explicit JSON null counts as present, so the
  // converters below refuse it instead of falling back to the default.
  bool Tem(size_t i) const { return i < fsA.size(); }
  // Raw access for entries that choose an overload by JSON type. at() throws past the end, so use
  // it for positions the entry's Min guarantees or after checking Size().
  const json& operator[](size_t i) const { return fsA.at(i); }

  // Accepts numbers too, so a code sent as 18 arrives as "18". Integers are tested before the
  // general number case, which keeps them out of the floating-point formatting. Booleans, null,
  // lists and objects are refused.
  std::string Str(size_t i, const std::string& Def = "") const {
    if (!Tem(i)) return Def;
    const json& v = fsA[i];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    if (v.is_number()) return FloatToStr(v.get<double>());
    throw Erro(i, "texto");
  }
  // Takes a JSON number as it is and a text through Numero, so the command line's "1,5" and a
  // request's 1.5 both give 1.5.
  double Dbl(size_t i, double Def = 0) const {
    if (!Tem(i)) return Def;
    const json& v = fsA[i];
    if (v.is_number()) return v.get<double>();
    double d;
    if (v.is_string() && Numero(v.get<std::string>(), d)) return d;
    throw Erro(i, "número");
  }
  // Goes through Dbl, so 3, 3.0 and "3" are all accepted, while 2.5 is refused.
  int Int(size_t i, int Def = 0) const {
    if (!Tem(i)) return Def;
    double d = Dbl(i);
    // The range must be checked before the cast, because converting an out-of-range double to int
    // is undefined. The limit is symmetric, so -2147483648 is refused as well.
    if (d != std::floor(d) || std::fabs(d) > 2147483647.0) throw Erro(i, "número inteiro");
    return static_cast<int>(d);
  }
  // Booleano decides what counts as a boolean; its empty result becomes the usage error here, so a
  // text such as "sim" is refused, not read as false.
  bool Bool(size_t i, bool Def = false) const {
    if (!Tem(i)) return Def;
    std::optional<bool> b = Booleano(fsA[i]);
    if (!b) throw Erro(i, "booleano (true/false/1/0)");
    return *b;
  }
  // Counts bytes, not letters: an accented letter takes two bytes in UTF-8 and is refused, as is
  // an empty text. The number 1 passes as '1' because Str converts it first.
  char Char(size_t i, char Def = ' ') const {
    if (!Tem(i)) return Def;
    std::string s = Str(i);
    if (s.size() != 1) throw Erro(i, "um caractere");
    return s[0];
  }
  // Dates are accepted as text in the layouts DataHora knows; a JSON number is refused even though
  // TDateTime is numeric.
  TDateTime Data(size_t i, TDateTime Def = 0) const {
    if (!Tem(i)) return Def;
    TDateTime d;
    if (fsA[i].is_string() && DataHora(fsA[i].get<std::string>(), d)) return d;
    throw Erro(i, "data dd/mm/yyyy[ hh:nn:ss] ou yyyy-mm-ddThh:nn:ss");
  }
  // Lines: a JSON array of strings, or one text with line breaks.
  TStringList Linhas(size_t i) const {
    // An absent argument gives an empty list, not an error.
    TStringList L;
    if (!Tem(i)) return L;
    const json& v = fsA[i];
    if (v.is_array()) {
      for (const auto& e : v) {
        // One element of another type rejects the whole argument, so no partial list reaches the
        // printer.
        if (!e.is_string()) throw Erro(i, "lista de textos");
        L.Add(e.get<std::string>());
      }
      return L;
    }
    if (!v.is_string()) throw Erro(i, "lista de textos");
    std::string s = v.get<std::string>(), linha;
    std::istringstream in(s);
    // std::getline keeps empty lines in the middle but adds none for a final line break:
    // "a\n\nb\n" gives "a", "" and "b".
    while (std::getline(in, linha)) {
      // Texts with CR LF breaks leave the CR at the end of each piece; it is dropped so it is not
      // sent as part of the line.
      if (!linha.empty() && linha.back() == '\r') linha.pop_back();
      L.Add(linha);
    }
    return L;
  }
  // Document kinds: identifiers ("docCF") in an array or separated by commas.
  TTolmECFTipoDocumentoSet Documentos(size_t i) const {
    // Leaving the argument out selects docTodos. An empty array or empty text is different: it is
    // present, names nothing and yields an empty set.
    if (!Tem(i)) return {docTodos};
    std::vector<std::string> nomes;
    const json& v = fsA[i];
    if (v.is_array()) {
      for (const auto& e : v) {
        if (!e.is_string()) throw Erro(i, "lista de tipos de documento");
        nomes.push_back(e.get<std::string>());
      }
    } else if (v.is_string()) {
      std::string s = v.get<std::string>(), n;
      std::istringstream in(s);
      while (std::getline(in, n, ',')) nomes.push_back(Trim(n));
    } else {
      throw Erro(i, "lista de tipos de documento");
    }
    TTolmECFTipoDocumentoSet Set;
    for (const auto& n : nomes) {
      TTolmECFTipoDocumento d;
      // An unknown name stops the request. Skipping it would run the reading with fewer kinds than
      // the caller asked for.
      if (!FromString(n, d)) throw EUso("tipo de documento desconhecido: " + n);
      Set.Include(d);
    }
    return Set;
  }
  // Asks the same question as Dbl without throwing. Entries use it to tell overloads apart by the
  // look of an argument, so it must accept what Dbl accepts, including a text such as "12,50".
  bool EhNumero(size_t i) const {
    if (!Tem(i)) return false;
    double d;
    return fsA[i].is_number() || (fsA[i].is_string() && Numero(fsA[i].get<std::string>(), d));
  }
  // True for the values Bool can convert. Note that the numbers 0 and 1, and the texts "0" and
  // "1", count as booleans here.
  bool EhBooleano(size_t i) const { return Tem(i) && Booleano(fsA[i]).has_value(); }
  // Lets an entry choose between its date and number forms. The entries test the first argument
  // alone; the second is then converted to the same type and raises a usage error if it does not
  // fit.
  bool EhData(size_t i) const {
    TDateTime d;
    return Tem(i) && fsA[i].is_string() && DataHora(fsA[i].get<std::string>(), d);
  }

  // "." or "," as the decimal point; the whole text must be the number.
  static bool Numero(std::string s, double& d) {
    // Trims first, so " 2,5 " is read as 2.5, and a text of blanks alone is no number.
    s = Trim(s);
    if (s.empty()) return false;
    // The comma is a decimal point, not a thousands separator: "1.234,56" turns into "1.234.56",
    // strtod stops at the second point and the text is refused.
    for (auto& c : s)
      if (c == ',') c = '.';
    // strtod alone would also take hexadecimal, "inf" and "nan". Limiting the characters to
    // digits, signs, points and the exponent letter keeps those out.
    for (char c : s)
      if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
          c != 'e' && c != 'E')
        return false;
    // fim must land on the terminator, so "1-2" is refused where strtod stops after the 1.
    // isfinite then rejects overflow such as "1e999", which strtod returns as infinity.
    char* fim = nullptr;
    d = std::strtod(s.c_str(), &fim);
    return fim && *fim == '\0' && std::isfinite(d);
  }
  // An empty result means "not a boolean" and is distinct from false; Bool turns it into an error
  // and EhBooleano into a plain no.
  static std::optional<bool> Booleano(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    // Integers other than 0 and 1 fall through to the empty result, and so does 1.0, which JSON
    // parsing stores as a floating-point value.
    if (v.is_number_integer()) {
      int64_t n = v.get<int64_t>();
      if (n == 0 || n == 1) return n == 1;
    }
    if (v.is_string()) {
      std::string s = Minusculas(Trim(v.get<std::string>()));
      if (s == "true" || s == "1") return true;
      if (s == "false" || s == "0") return false;
    }
    return std::nullopt;
  }
  // Tries three layouts in turn and writes d only on success. Callers use the return value as the
  // test, so d must not be read after false.
  static bool DataHora(const std::string& s, TDateTime& d) {
    int a = 0, m = 0, di = 0, h = 0, n = 0, seg = 0, lidos = 0;
    char x = 0;
    // %n stores how many characters were consumed and does not add to sscanf's count. Comparing it
    // with the size rejects trailing text. "05/06/2024 10:30:00" matches the second layout's three
    // fields, but 10 characters of 19 sends it on to the third; "05/06/2024" stops at the second
    // and means midnight. The empty branches just mean that a layout fitted.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &a, &m, &di, &h, &n, &seg, &lidos) == 6 &&
        static_cast<size_t>(lidos) == s.size()) {
    } else if (h = n = seg = 0, std::sscanf(s.c_str(), "%2d/%2d/%4d%n", &di, &m, &a, &lidos) == 3 &&
                                    static_cast<size_t>(lidos) == s.size()) {
    } else if (std::sscanf(s.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%n", &di, &m, &a, &h, &n, &seg,
                           &lidos) == 6 &&
               static_cast<size_t>(lidos) == s.size()) {
    } else {
      // An ISO date without a time, such as "2024-06-05", ends here: the ISO layout needs all six
      // fields.
      return false;
    }
    (void)x;
    TDateTime dd, tt;
    // sscanf checks the shape only. The encoders decide whether the numbers form a real date and
    // time, and both must succeed before d is written.
    if (!TryEncodeDate(a, m, di, dd) || !TryEncodeTime(h, n, seg, 0, tt)) return false;
    d = dd + tt;
    return true;
  }

 private:
  // Returns the exception instead of throwing it, so callers write "throw Erro(...)" and need no
  // return after it. The position is shown counting from 1. It reads fsA[i] unchecked, so call it
  // only after Tem(i) has been true.
  EUso Erro(size_t i, const std::string& Tipo) const {
    return EUso("argumento " + std::to_string(i + 1) + ": esperado " + Tipo + ", veio " + Json(fsA[i]));
  }
  json fsA;
};

// ---- Results -------------------------------------------------------------------------

json DataJson(TDateTime D) {
  int a, m, d, h, n, s, ms;
  DecodeDateTime(D, a, m, d, h, n, s, ms);
  char buf[32];
  // The ISO layout that TArgs::DataHora reads, so a date from one answer can be passed back as an
  // argument. Milliseconds are dropped.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", a, m, d, h, n, s);
  return buf;
}
// Printer texts are in an ANSI code page while JSON strings must be UTF-8, so entries returning
// AnsiString pass through here.
json Ansi(const AnsiString& S) { return AnsiToUtf8(S); }
json Lista(const TStringList& L) {
  // Starts from an explicit array so that an empty list is written as [] and not as null.
  json a = json::array();
  for (const auto& s : L) a.push_back(s);
  return a;
}
json Estado(TTolmECFEstado E) { return std::string(ToString(E)); }

// The Reg overloads turn one table record into a JSON object, and overload resolution picks the
// one for the record's type. Tipo is a char and is wrapped in a string because nlohmann::json
// would store a bare char as a number: 'T' would come out as 84.
json Reg(const TTolmECFAliquota& r) {
  return {{"Indice", r.Indice()}, {"Aliquota", r.Aliquota()}, {"Tipo", std::string(1, r.Tipo())},
          {"Total", r.Total()},   {"Sequencia", r.Sequencia()}};
}
json Reg(const TTolmECFFormaPagamento& r) {
  return {{"Indice", r.Indice()},
          {"Descricao", r.Descricao()},
          {"PermiteVinculado", r.PermiteVinculado()},
          {"Total", r.Total()}};
}
json Reg(const TTolmECFRelatorioGerencial& r) {
  return {{"Indice", r.Indice()}, {"Descricao", r.Descricao()}, {"Contador", r.Contador()}};
}
json Reg(const TTolmECFComprovanteNaoFiscal& r) {
  return {{"Indice", r.Indice()},
          {"Descricao", r.Descricao()},
          {"PermiteVinculado", r.PermiteVinculado()},
          {"FormaPagamento", r.FormaPagamento()},
          {"Total", r.Total()},
          {"Contador", r.Contador()}};
}
json Reg(const TTolmECFUnidadeMedida& r) {
  return {{"Indice", r.Indice()}, {"Descricao", r.Descricao()}};
}
// Gives JSON null for a null pointer. Reg(*p) finds the record overloads by ordinary lookup at
// this point, since argument-dependent lookup searches the library's namespace and not this one;
// an overload for a new record type must therefore be declared above the templates.
template <class T>
json Reg(const T* p) {
  return p ? Reg(*p) : json(nullptr);
}
// Converts a whole table with the matching Reg for its elements, in the order of the table. Inside
// it the parameter Lista hides the function of the same name.
template <class L>
json Tabela(const L& Lista) {
  json a = json::array();
  for (const auto& r : Lista) a.push_back(Reg(r));
  return a;
}

// ---- The table of operations ----------------------------------------------------------

struct TOperacao {
  // Inclusive bounds on the number of arguments. Acha enforces them, so a function may use
  // positions below Min without asking Tem.
  size_t Min, Max;
  // When true, TExecutor::Executa activates the component first if needed. When false, the
  // operation runs on the component as it stands.
  bool PrecisaAtivo;
  // Receives the component and the arguments at call time. The entries capture nothing, which is
  // why one static table can serve any TTolmECF.
  std::function<json(TTolmECF&, const TArgs&)> Executa;
};

using TTabela = std::map<std::string, TOperacao>;

// Shorthands for the entries: V runs an operation without a result.
#define OP(nome, min, max, corpo) \
  {nome, {min, max, true, [](TTolmECF& E, const TArgs& A) -> json { corpo; }}}
// The body is a macro argument, so its commas must stay inside parentheses; braces do not protect
// them from the preprocessor. The trailing return gives these operations a JSON null as their
// result.
#define OPV(nome, min, max, corpo) OP(nome, min, max, corpo; return nullptr)
// Settings and life cycle: no activation first.
#define CFG(nome, corpo) {nome, {0, 0, false, [](TTolmECF& E, const TArgs&) -> json { return corpo; }}}
// Properties take no arguments but do need the printer, so reading one can be what activates the
// component.
#define PROP(nome, expr) OP(nome, 0, 0, return expr)

// Built on the first call and constant from then on, so references to its entries stay valid until
// exit; Acha relies on that. Names are matched exactly, case included. std::map keeps the first
// entry when a name is repeated in the list, so a second one would be dropped silently.
const TTabela& Operacoes() {
  static const TTabela T = {
      // Life cycle and settings (read without activating).
      {"Ativar", {0, 0, false, [](TTolmECF& E, const TArgs&) -> json { E.Ativar(); return nullptr; }}},
      {"Desativar", {0, 0, false, [](TTolmECF& E, const TArgs&) -> json { E.Desativar(); return nullptr; }}},
      {"AcharECF", {0, 3, false, [](TTolmECF& E, const TArgs& A) -> json {
         // Arguments left out are filled in here: a call without any passes true, true and 3.
         return E.AcharECF(A.Bool(0, true), A.Bool(1, true), A.Int(2, 3)); }}},
      {"AcharPorta", {0, 1, false, [](TTolmECF& E, const TArgs& A) -> json { return E.AcharPorta(A.Int(0, 3)); }}},
      CFG("Ativo", E.Ativo()),
      CFG("About", E.About()),
      CFG("Modelo", std::string(ToString(E.Modelo()))),
      CFG("Porta", E.Porta()),
      CFG("ReTentar", E.ReTentar()),
      CFG("TimeOut", E.TimeOut()),
      CFG("IntervaloAposComando", E.IntervaloAposComando()),
      CFG("DescricaoGrande", E.DescricaoGrande()),
      CFG("GavetaSinalInvertido", E.GavetaSinalInvertido()),
      CFG("Operador", E.Operador()),
      CFG("MsgAguarde", E.MsgAguarde()),
      CFG("MsgTrabalhando", E.MsgTrabalhando()),
      CFG("MsgRelatorio", E.MsgRelatorio()),
      CFG("MsgPausaRelatorio", E.MsgPausaRelatorio()),
      CFG("ExibeMensagem", E.ExibeMensagem()),
      CFG("TempoInicioMsg", E.TempoInicioMsg()),
      CFG("ArredondaPorQtd", E.ArredondaPorQtd()),
      CFG("BloqueiaMouseTeclado", E.BloqueiaMouseTeclado()),
      CFG("MsgPoucoPapel", E.MsgPoucoPapel()),
      CFG("PausaRelatorio", E.PausaRelatorio()),
      CFG("LinhasEntreCupons", E.LinhasEntreCupons()),
      CFG("MaxLinhasBuffer", E.MaxLinhasBuffer()),
      CFG("DecimaisPreco", E.DecimaisPreco()),
      CFG("DecimaisQtd", E.DecimaisQtd()),
      CFG("ArqLOG", E.ArqLOG()),
      CFG("AguardandoResposta", E.AguardandoResposta()),
      CFG("ComandoEnviado", Ansi(E.ComandoEnviado())),
      CFG("RespostaComando", Ansi(E.RespostaComando())),
      CFG("ComandoLOG", Ansi(E.ComandoLOG())),
      CFG("AguardaImpressao", E.AguardaImpressao()),
      CFG("MemoParams", Lista(E.MemoParams())),

      // Driver identification.
      PROP("Colunas", E.Colunas()),
      PROP("ModeloStr", E.ModeloStr()),
      PROP("RFDID", E.RFDID()),
      PROP("MFD", E.MFD()),
      PROP("Termica", E.Termica()),
      PROP("IdentificaConsumidorRodape", E.IdentificaConsumidorRodape()),
      OP("EmLinha", 0, 1, return E.EmLinha(A.Int(0, 1))),
      OPV("IdentificaOperador", 1, 1, E.IdentificaOperador(A.Str(0))),
      OP("EnviaComando", 1, 2,
         return Ansi(A.Tem(1) ? E.EnviaComando(Utf8ToAnsi(A.Str(0)), A.Int(1))
                              : E.EnviaComando(Utf8ToAnsi(A.Str(0))))),
      OP("TestarDialog", 0, 0, return E.TestarDialog()),

      // Z-reduction data.
      PROP("DadosReducaoZ", Ansi(E.DadosReducaoZ())),
      PROP("DadosUltimaReducaoZ", Ansi(E.DadosUltimaReducaoZ())),

      // Printer properties.
      PROP("DataHora", DataJson(E.DataHora())),
      PROP("NumCupom", E.NumCupom()),
      PROP("NumCOO", E.NumCOO()),
      PROP("NumECF", E.NumECF()),
      PROP("NumLoja", E.NumLoja()),
      PROP("NumSerie", E.NumSerie()),
      PROP("NumVersao", E.NumVersao()),
      PROP("NumCRO", E.NumCRO()),
      PROP("NumCCF", E.NumCCF()),
      PROP("NumGNF", E.NumGNF()),
      PROP("NumGRG", E.NumGRG()),
      PROP("NumCDC", E.NumCDC()),
      PROP("NumCRZ", E.NumCRZ()),
      PROP("NumCOOInicial", E.NumCOOInicial()),
      PROP("NumUltItem", E.NumUltItem()),
      PROP("CNPJ", E.CNPJ()),
      PROP("IE", E.IE()),
      PROP("IM", E.IM()),
      PROP("Cliche", E.Cliche()),
      PROP("UsuarioAtual", E.UsuarioAtual()),
      PROP("DataHoraSB", DataJson(E.DataHoraSB())),
      PROP("SubModeloECF", E.SubModeloECF()),
      PROP("PAF", E.PAF()),
      PROP("DataMovimento", DataJson(E.DataMovimento())),
      PROP("GrandeTotal", E.GrandeTotal()),
      PROP("VendaBruta", E.VendaBruta()),
      PROP("TotalAcrescimos", E.TotalAcrescimos()),
      PROP("TotalCancelamentos", E.TotalCancelamentos()),
      PROP("TotalDescontos", E.TotalDescontos()),
      PROP("TotalTroco", E.TotalTroco()),
      PROP("TotalSubstituicaoTributaria", E.TotalSubstituicaoTributaria()),
      PROP("TotalNaoTributado", E.TotalNaoTributado()),
      PROP("TotalIsencao", E.TotalIsencao()),
      PROP("TotalNaoFiscal", E.TotalNaoFiscal()),
      PROP("TotalAcrescimosISSQN", E.TotalAcrescimosISSQN()),
      PROP("TotalCancelamentosISSQN", E.TotalCancelamentosISSQN()),
      PROP("TotalDescontosISSQN", E.TotalDescontosISSQN()),
      PROP("TotalIsencaoISSQN", E.TotalIsencaoISSQN()),
      PROP("TotalNaoTributadoISSQN", E.TotalNaoTributadoISSQN()),
      PROP("TotalSubstituicaoTributariaISSQN", E.TotalSubstituicaoTributariaISSQN()),
      PROP("Subtotal", E.Subtotal()),
      PROP("TotalPago", E.TotalPago()),
      PROP("Estado", Estado(E.Estado())),
      PROP("PoucoPapel", E.PoucoPapel()),
      PROP("Arredonda", E.Arredonda()),
      PROP("HorarioVerao", E.HorarioVerao()),
      PROP("GavetaAberta", E.GavetaAberta()),
      PROP("ChequePronto", E.ChequePronto()),
      PROP("Aliquotas", Tabela(E.Aliquotas())),
      PROP("FormasPagamento", Tabela(E.FormasPagamento())),
      PROP("ComprovantesNaoFiscais", Tabela(E.ComprovantesNaoFiscais())),
      PROP("RelatoriosGerenciais", Tabela(E.RelatoriosGerenciais())),
      PROP("UnidadesMedida", Tabela(E.UnidadesMedida())),

      // Fiscal coupon.
      OPV("AbreCupom", 0, 3, E.AbreCupom(A.Str(0), A.Str(1), A.Str(2))),
      OPV("IdentificaConsumidor", 1, 3, E.IdentificaConsumidor(A.Str(0), A.Str(1), A.Str(2))),
      OP("TestaPodeAbrirCupom", 0, 0, return E.TestaPodeAbrirCupom()),
      OPV("LegendaInmetroProximoItem", 0, 0, E.LegendaInmetroProximoItem()),
      OPV("VendeItem", 5, 9,
          E.VendeItem(A.Str(0), A.Str(1), A.Str(2), A.Dbl(3), A.Dbl(4), A.Dbl(5, 0), A.Str(6),
                      A.Str(7, "%"), A.Str(8, "D"))),
      OPV("DescontoAcrescimoItemAnterior", 0, 2,
          E.DescontoAcrescimoItemAnterior(A.Dbl(0, 0), A.Str(1, "D"))),
      OPV("CancelaDescontoAcrescimoItem", 1, 1, E.CancelaDescontoAcrescimoItem(A.Int(0))),
      OPV("CancelaItemVendido", 1, 1, E.CancelaItemVendido(A.Int(0))),
      OPV("CancelaItemVendidoParcial", 2, 2, E.CancelaItemVendidoParcial(A.Int(0), A.Dbl(1))),
      OPV("SubtotalizaCupom", 0, 2, E.SubtotalizaCupom(A.Dbl(0, 0), A.Str(1))),
      OPV("CancelaDescontoAcrescimoSubTotal", 1, 1, E.CancelaDescontoAcrescimoSubTotal(A.Char(0))),
      OPV("EfetuaPagamento", 2, 4,
          E.EfetuaPagamento(A.Str(0), A.Dbl(1), A.Str(2), A.Bool(3, false))),
      OPV("EstornaPagamento", 3, 4, E.EstornaPagamento(A.Str(0), A.Str(1), A.Dbl(2), A.Str(3))),
      OPV("FechaCupom", 0, 2, E.FechaCupom(A.Str(0), A.Int(1, 0))),
      OPV("CancelaCupom", 0, 0, E.CancelaCupom()),

      // Non-fiscal vouchers, withdrawal and supply.
      OPV("AbreNaoFiscal", 0, 1, E.AbreNaoFiscal(A.Str(0))),
      OPV("RegistraItemNaoFiscal", 2, 3, E.RegistraItemNaoFiscal(A.Str(0), A.Dbl(1), A.Str(2))),
      OPV("SubtotalizaNaoFiscal", 0, 2, E.SubtotalizaNaoFiscal(A.Dbl(0, 0), A.Str(1))),
      OPV("EfetuaPagamentoNaoFiscal", 2, 4,
          E.EfetuaPagamentoNaoFiscal(A.Str(0), A.Dbl(1), A.Str(2), A.Bool(3, false))),
      OPV("FechaNaoFiscal", 0, 2, E.FechaNaoFiscal(A.Str(0), A.Int(1, 0))),
      OPV("CancelaNaoFiscal", 0, 0, E.CancelaNaoFiscal()),
      OPV("NaoFiscalCompleto", 3, 5,
          E.NaoFiscalCompleto(A.Str(0), A.Dbl(1), A.Str(2), A.Str(3), A.Int(4, 0))),
      OPV("Sangria", 1, 4, E.Sangria(A.Dbl(0), A.Str(1), A.Str(2), A.Str(3))),
      OPV("Suprimento", 1, 4, E.Suprimento(A.Dbl(0), A.Str(1), A.Str(2), A.Str(3))),

      // Management reports and linked vouchers.
      OPV("AbreRelatorioGerencial", 0, 1, E.AbreRelatorioGerencial(A.Int(0, 0))),
      OPV("LinhaRelatorioGerencial", 1, 2, E.LinhaRelatorioGerencial(A.Str(0), A.Int(1, 0))),
      OPV("RelatorioGerencial", 1, 3, E.RelatorioGerencial(A.Linhas(0), A.Int(1, 1), A.Int(2, 0))),
      // (COO, FPG, Valor) or (COO, FPG, CNF, Valor).
      OPV("AbreCupomVinculado", 3, 4,
          if (A.Size() == 3) E.AbreCupomVinculado(A.Str(0), A.Str(1), A.Dbl(2));
          else E.AbreCupomVinculado(A.Str(0), A.Str(1), A.Str(2), A.Dbl(3))),
      OPV("LinhaCupomVinculado", 1, 1, E.LinhaCupomVinculado(A.Str(0))),
      // (COO, FPG, Valor, Linhas[, Vias]) or (COO, FPG, CNF, Valor, Linhas[, Vias]):
      // the short form has the amount third and the lines fourth.
      OPV("CupomVinculado", 4, 6,
          if (A.EhNumero(2) && !A.EhNumero(3) && A.Size() <= 5)
            E.CupomVinculado(A.Str(0), A.Str(1), A.Dbl(2), A.Linhas(3), A.Int(4, 1));
          else E.CupomVinculado(A.Str(0), A.Str(1), A.Str(2), A.Dbl(3), A.Linhas(4), A.Int(5, 1))),
      OPV("FechaRelatorio", 0, 0, E.FechaRelatorio()),
      OPV("PulaLinhas", 0, 1, E.PulaLinhas(A.Int(0, 0))),
      OPV("CortaPapel", 0, 1, E.CortaPapel(A.Bool(0, false))),

      // Readings. A file name argument saves the lines there; without it
      // the lines are the result.
      OPV("LeituraX", 0, 0, E.LeituraX()),
      OP("LeituraXSerial", 0, 1,
         if (A.Tem(0)) { E.LeituraXSerial(A.Str(0)); return nullptr; }
         TStringList L; E.LeituraXSerial(L); return Lista(L)),
      OPV("ReducaoZ", 0, 1, E.ReducaoZ(A.Data(0, 0))),
      // (first, last[, Simplificada]): reduction numbers or dates.
      OPV("LeituraMemoriaFiscal", 2, 3,
          if (A.EhData(0)) E.LeituraMemoriaFiscal(A.Data(0), A.Data(1), A.Bool(2, false));
          else E.LeituraMemoriaFiscal(A.Int(0), A.Int(1), A.Bool(2, false))),
      // (first, last[, NomeArquivo][, Simplificada]).
      OP("LeituraMemoriaFiscalSerial", 2, 4,
         bool arquivo = A.Size() == 4 || (A.Size() == 3 && !A.EhBooleano(2));
         bool simpl = A.Size() == 4 ? A.Bool(3) : (A.Size() == 3 && !arquivo ? A.Bool(2) : false);
         TStringList L;
         if (A.EhData(0)) {
           // With four arguments the third is the file and the fourth the flag. With three, the
           // third is the flag if it looks like a boolean and the file otherwise, so a file named
           // "1" or "true" needs the four-argument form.
           if (arquivo) E.LeituraMemoriaFiscalSerial(A.Data(0), A.Data(1), A.Str(2), simpl);
           else E.LeituraMemoriaFiscalSerial(A.Data(0), A.Data(1), L, simpl);
         } else {
           // Traced for the arguments 1, 5, "saida.txt": the third is no boolean, so arquivo is
           // true and simpl false; 1 is no date, so the reduction-number overload writes the file
           // and the result is null.
           if (arquivo) E.LeituraMemoriaFiscalSerial(A.Int(0), A.Int(1), A.Str(2), simpl);
           else E.LeituraMemoriaFiscalSerial(A.Int(0), A.Int(1), L, simpl);
         }
         return arquivo ? json(nullptr) : Lista(L)),
      // (first, last[, NomeArquivo][, Documentos]): COO numbers or dates;
      // the third argument is a file name unless it names document kinds.
      OP("LeituraMFDSerial", 2, 4,
         bool arquivo = A.Size() == 4 ||
                        (A.Size() == 3 && !A[2].is_array() &&
                         A.Str(2).rfind("doc", 0) != 0);
         auto docs = A.Size() == 4 ? A.Documentos(3)
                                   : (A.Size() == 3 && !arquivo ? A.Documentos(2)
                                                                : TTolmECFTipoDocumentoSet{docTodos});
         TStringList L;
         if (A.EhData(0)) {
           // The kinds come from the fourth argument, or from the third if that is a list or a
           // text starting with "doc"; otherwise docTodos applies. A file whose name starts with
           // "doc" therefore needs the four-argument form.
           if (arquivo) E.LeituraMFDSerial(A.Data(0), A.Data(1), A.Str(2), docs);
           else E.LeituraMFDSerial(A.Data(0), A.Data(1), L, docs);
         } else {
           // Traced for 10, 20, ["docCF"]: the array in third place makes arquivo false and goes
           // to Documentos, so the lines for COO 10 to 20 are collected in L and returned as the
           // result.
           if (arquivo) E.LeituraMFDSerial(A.Int(0), A.Int(1), A.Str(2), docs);
           else E.LeituraMFDSerial(A.Int(0), A.Int(1), L, docs);
         }
         return arquivo ? json(nullptr) : Lista(L)),
      OPV("EspelhoMFD_DLL", 3, 4,
          if (A.EhData(0)) E.EspelhoMFD_DLL(A.Data(0), A.Data(1), A.Str(2), A.Documentos(3));
          else E.EspelhoMFD_DLL(A.Int(0), A.Int(1), A.Str(2), A.Documentos(3))),
      OPV("ArquivoMFD_DLL", 3, 4,
          if (A.EhData(0)) E.ArquivoMFD_DLL(A.Data(0), A.Data(1), A.Str(2), A.Documentos(3));
          else E.ArquivoMFD_DLL(A.Int(0), A.Int(1), A.Str(2), A.Documentos(3))),
      OPV("TestaSeE_MFD", 0, 0, E.TestaSeE_MFD()),

      // Other operations.
      OPV("AbreGaveta", 0, 0, E.AbreGaveta()),
      OPV("ImpactoAgulhas", 0, 1, E.ImpactoAgulhas(A.Int(0, 2))),
      OPV("ImprimeCheque", 5, 6,
          E.ImprimeCheque(A.Str(0), A.Dbl(1), A.Str(2), A.Str(3), A.Data(4), A.Str(5))),
      OPV("CancelaImpressaoCheque", 0, 0, E.CancelaImpressaoCheque()),
      OP("LeituraCMC7", 0, 0, return Ansi(E.LeituraCMC7())),
      OPV("MudaHorarioVerao", 0, 1,
          if (A.Tem(0)) E.MudaHorarioVerao(A.Bool(0));
          else E.MudaHorarioVerao()),
      OPV("MudaArredondamento", 1, 1, E.MudaArredondamento(A.Bool(0))),
      OPV("PreparaTEF", 0, 0, E.PreparaTEF()),
      OPV("CorrigeEstadoErro", 0, 1, E.CorrigeEstadoErro(A.Bool(0, true))),
      OPV("IdentificaPAF", 2, 2, E.IdentificaPAF(A.Str(0), A.Str(1))),
      OP("RetornaInfoECF", 1, 1, return Ansi(E.RetornaInfoECF(A.Str(0)))),
      // The answer comes back in a var parameter: the result is both.
      OP("DecodificaTexto", 2, 2,
         std::string Resposta;
         bool r = E.DecodificaTexto(A.Char(0), A.Str(1), Resposta);
         return json({{"Resultado", r}, {"Resposta", Resposta}})),
      OPV("InformaCodBarras", 5, 5,
          TTolmECFTipoCodBarra Tipo;
          if (!FromString(A.Str(0), Tipo)) throw EUso("tipo de código de barras desconhecido: " + A.Str(0));
          E.InformaCodBarras(Tipo, A.Int(1), A.Int(2), A.Str(3), A.Bool(4))),
      // The adjusted quantity.
      OP("ArredondarPorQtd", 2, 3,
         double Qtd = A.Dbl(0);
         E.ArredondarPorQtd(Qtd, A.Dbl(1), A.Int(2, -2));
         return Qtd),

      // Tables.
      OPV("CarregaAliquotas", 0, 0, E.CarregaAliquotas()),
      OPV("LerTotaisAliquota", 0, 0, E.LerTotaisAliquota()),
      OPV("CarregaFormasPagamento", 0, 0, E.CarregaFormasPagamento()),
      OPV("LerTotaisFormaPagamento", 0, 0, E.LerTotaisFormaPagamento()),
      OPV("CarregaRelatoriosGerenciais", 0, 0, E.CarregaRelatoriosGerenciais()),
      OPV("CarregaComprovantesNaoFiscais", 0, 0, E.CarregaComprovantesNaoFiscais()),
      OPV("LerTotaisComprovanteNaoFiscal", 0, 0, E.LerTotaisComprovanteNaoFiscal()),
      OPV("CarregaUnidadesMedida", 0, 0, E.CarregaUnidadesMedida()),
      // A JSON number looks the rate up by value (with the type); a text as
      // the printer names it ("18", "T18", "01", "FF").
      OP("AchaICMSAliquota", 1, 2,
         if (A[0].is_number()) return Reg(E.AchaICMSAliquota(A.Dbl(0), A.Char(1, ' ')));
         std::string s = A.Str(0);
         return Reg(E.AchaICMSAliquota(s))),
      OP("AchaICMSIndice", 1, 1, return Reg(E.AchaICMSIndice(A.Str(0)))),
      OP("AchaFPGIndice", 1, 1, return Reg(E.AchaFPGIndice(A.Str(0)))),
      OP("AchaFPGDescricao", 1, 3,
         return Reg(E.AchaFPGDescricao(A.Str(0), A.Bool(1, false), A.Bool(2, true)))),
      OP("AchaRGIndice", 1, 1, return Reg(E.AchaRGIndice(A.Str(0)))),
      OP("AchaRGDescricao", 1, 3,
         return Reg(E.AchaRGDescricao(A.Str(0), A.Bool(1, false), A.Bool(2, true)))),
      OP("AchaCNFIndice", 1, 1, return Reg(E.AchaCNFIndice(A.Str(0)))),
      OP("AchaCNFFormaPagamento", 1, 1, return Reg(E.AchaCNFFormaPagamento(A.Str(0)))),
      OP("AchaCNFDescricao", 1, 3,
         return Reg(E.AchaCNFDescricao(A.Str(0), A.Bool(1, false), A.Bool(2, true)))),
      OP("AchaUMDDescricao", 1, 1, return Reg(E.AchaUMDDescricao(A.Str(0)))),
      OP("AchaUMDIndice", 1, 1, return Reg(E.AchaUMDIndice(A.Str(0)))),
      OPV("ProgramaAliquota", 1, 3, E.ProgramaAliquota(A.Dbl(0), A.Char(1, 'T'), A.Str(2))),
      // The var description comes back as the result.
      OP("ProgramaFormaPagamento", 1, 3,
         std::string d = A.Str(0);
         E.ProgramaFormaPagamento(d, A.Bool(1, true), A.Str(2));
         return d),
      OP("ProgramaRelatoriosGerenciais", 1, 2,
         std::string d = A.Str(0);
         E.ProgramaRelatoriosGerenciais(d, A.Str(1));
         return d),
      OP("ProgramaComprovanteNaoFiscal", 1, 3,
         std::string d = A.Str(0);
         E.ProgramaComprovanteNaoFiscal(d, A.Str(1), A.Str(2));
         return d),
      OP("ProgramaUnidadeMedida", 1, 1,
         std::string d = A.Str(0);
         E.ProgramaUnidadeMedida(d);
         return d),
  };
  return T;
}

#undef OP
#undef OPV
#undef CFG
#undef PROP

// ---- Errors ---------------------------------------------------------------------------

json ErroJson(const std::string& Classe, const std::string& Mensagem) {
  // The one shape for errors in both modes: inside the answer with --stdin, alone on stderr for a
  // single operation.
  return {{"class", Classe}, {"message", Mensagem}};
}

// The most derived class of the exception in flight that a client can tell apart.
std::string ClasseDe(const std::exception& e) {
  // The first match wins, and dynamic_cast also succeeds for a base class, so a derived class must
  // be tested before its base. Add new classes above ETolmECFErro if they derive from it. The
  // parameter has to stay a reference: a copy would lose the real type.
  if (dynamic_cast<const ETolmECFCMDInvalido*>(&e)) return "ETolmECFCMDInvalido";
  if (dynamic_cast<const ETolmECFSemResposta*>(&e)) return "ETolmECFSemResposta";
  if (dynamic_cast<const ETolmECFNaoInicializado*>(&e)) return "ETolmECFNaoInicializado";
  if (dynamic_cast<const ETolmECFOcupado*>(&e)) return "ETolmECFOcupado";
  if (dynamic_cast<const ETolmECFErro*>(&e)) return "ETolmECFErro";
  if (dynamic_cast<const ETolmRFDDirInvalido*>(&e)) return "ETolmRFDDirInvalido";
  if (dynamic_cast<const ETolmRFDSH_Invalido*>(&e)) return "ETolmRFDSH_Invalido";
  if (dynamic_cast<const ETolmRFDINIIncompleto*>(&e)) return "ETolmRFDINIIncompleto";
  // The fallback for the remaining exceptions, including those of the standard library; the
  // message then carries the detail.
  return "Exception";
}

// ---- Questions --------------------------------------------------------------------------

// --confirma: every question the system asks the operator is answered Yes.
class TUIConfirma : public TTolmUI {
 public:
  // Ignores both texts and shows nothing, so a run with --confirma goes ahead without anyone at
  // the keyboard. main installs it through SetUI.
  bool Pergunta(const std::string&, const std::string&) override { return true; }
};

// ---- Running requests -----------------------------------------------------------------------

struct TExecutor {
  // Not owned: the component must outlive the executor. main declares both in the same block, the
  // component first.
  TTolmECF& ECF;

  // Looks the operation up and checks the arity: EUso when not runnable.
  const TOperacao& Acha(const std::string& Nome, size_t NArgs) const {
    // Runs before Executa in both modes, so an unknown name or a wrong count is refused without
    // activating the printer.
    auto it = Operacoes().find(Nome);
    if (it == Operacoes().end()) throw EUso("operação desconhecida: " + Nome);
    const TOperacao& op = it->second;
    if (NArgs < op.Min || NArgs > op.Max) {
      std::string faixa = op.Min == op.Max ? std::to_string(op.Min)
                                           : std::to_string(op.Min) + " a " + std::to_string(op.Max);
      // For example, AcharECF with five arguments reports "AcharECF: espera 0 a 3 argumento(s),
      // veio 5"; when Min and Max are equal, a single number is shown.
      throw EUso(Nome + ": espera " + faixa + " argumento(s), veio " + std::to_string(NArgs));
    }
    return op;
  }

  json Executa(const TOperacao& Op, const TArgs& A) {
    // Checked for each operation and not once at the start, so a session can send Desativar and
    // have the next printer operation activate the component again.
    if (Op.PrecisaAtivo && !ECF.Ativo()) ECF.Ativar();
    return Op.Executa(ECF, A);
  }
};

// One JSON line in, one JSON line out.
json Atende(TExecutor& X, const std::string& Linha) {
  // Errors are turned into answers here, not passed up, so one bad request does not end the
  // --stdin session and the client still gets its line.
  try {
    json req;
    // The inner try covers parsing alone, so that malformed input is reported as a usage error
    // with its own message.
    try {
      req = json::parse(Linha);
    } catch (const json::exception& e) {
      throw EUso(std::string("pedido não é JSON: ") + e.what());
    }
    // The order of the tests matters: the non-const operator[] would insert a null for a missing
    // key, so contains() has to come first.
    if (!req.is_object() || !req.contains("op") || !req["op"].is_string())
      throw EUso("pedido sem \"op\" (texto)");
    // A missing "args" means no arguments. A present one must be a list, so "args": null is
    // refused.
    json args = req.value("args", json::array());
    if (!args.is_array()) throw EUso("\"args\" deve ser uma lista");
    const TOperacao& op = X.Acha(req["op"].get<std::string>(), args.size());
    json r = X.Executa(op, TArgs(args));
    // nlohmann::json reads a list of pairs whose first elements are strings as an object, so this
    // gives {"ok": true, "result": ...}. Operations without a result answer with null.
    return {{"ok", true}, {"result", r}};
  } catch (const EUso& e) {
    // EUso exists only inside this tool, so clients see the general class name and recognise a
    // usage error by its message.
    return {{"ok", false}, {"error", ErroJson("Exception", e.what())}};
  } catch (const std::exception& e) {
    return {{"ok", false}, {"error", ErroJson(ClasseDe(e), e.what())}};
  }
}

// ---- Settings ----------------------------------------------------------------------------------

struct TOpcoes {
  // An empty text means the option was not given, which is how Configura knows it may fall back to
  // the settings file.
  std::string Config, Modelo, Porta, Serial, Log, Bobina, Operador, Memoria, RfdDir, RfdChave;
  // Optional because 0 is a meaningful value: "--decimais-preco 0" must be told apart from the
  // option being absent.
  std::optional<int> TimeOut, Intervalo, DecPreco, DecQtd;
  bool Confirma = false, Stdin = false;
};

// Accepts the enumerator's name, the same name without its "ecf" prefix, or its number. Names are
// tried first.
TTolmECFModelo ModeloDe(const std::string& Nome) {
  TTolmECFModelo m;
  std::string n = Trim(Nome);
  if (FromString(n, m) || FromString("ecf" + n, m)) return m;
  double d;
  // Refuses fractions and checks the range before the casts, so the result is within the
  // enumeration. The upper bound is the last family; one added after ecfSwedaSTX needs it moved.
  if (TArgs::Numero(n, d) && d == std::floor(d) && d >= static_cast<int>(ecfNenhum) && d <= static_cast<int>(ecfSwedaSTX))
    return static_cast<TTolmECFModelo>(static_cast<int>(d));
  throw EUso("modelo desconhecido: " + Nome);
}

// Settings of the test application's file, then the command line over them.
void Configura(TTolmECF& ECF, std::unique_ptr<TTolmRFD>& RFD, const TOpcoes& O) {
  // Working copies of the command line's values. The file fills in those still empty, so the
  // command line wins.
  std::string modelo = O.Modelo, porta = O.Porta, serial = O.Serial, log = O.Log,
              operador = O.Operador, dirRFD = O.RfdDir;
  // Giving --rfd-dir turns the writer on by itself; without it, the file's GerarRFD key decides.
  bool gerarRFD = !O.RfdDir.empty();
  std::unique_ptr<TIniFile> ini;
  if (!O.Config.empty()) {
    // A settings file that was named but does not exist is bad usage, so the tool stops instead of
    // running with settings the caller did not choose.
    if (!FileExists(O.Config)) throw EUso("arquivo de configuração não encontrado: " + O.Config);
    ini = std::make_unique<TIniFile>(O.Config);
    if (modelo.empty()) modelo = ini->ReadString("ECF", "Modelo", "");
  }
  // Done before the other settings because --memoria further down asks for the driver object of
  // the chosen model. With no model from either source, the component keeps its own.
  if (!modelo.empty()) ECF.SetModelo(ModeloDe(modelo));
  if (ini) {
    if (porta.empty()) porta = ini->ReadString("ECF", "Porta", "");
    // The current value is passed as the default, so a key missing from the file leaves the
    // component's setting unchanged. The same holds for the settings read below.
    ECF.SetTimeOut(static_cast<int>(ini->ReadInteger("ECF", "TimeOut", ECF.TimeOut())));
    ECF.SetIntervaloAposComando(
        static_cast<int>(ini->ReadInteger("ECF", "IntervaloAposComando", ECF.IntervaloAposComando())));
    ECF.SetReTentar(ini->ReadBool("ECF", "TentarNovamente", ECF.ReTentar()));
    ECF.SetBloqueiaMouseTeclado(ini->ReadBool("ECF", "BloqueiaMouseTeclado", ECF.BloqueiaMouseTeclado()));
    ECF.SetExibeMensagem(ini->ReadBool("ECF", "ExibeMsgAguarde", ECF.ExibeMensagem()));
    ECF.SetArredondaPorQtd(ini->ReadBool("ECF", "ArredondaPorQtd", ECF.ArredondaPorQtd()));
    ECF.SetGavetaSinalInvertido(ini->ReadBool("ECF", "GavetaSinalInvertido", ECF.GavetaSinalInvertido()));
    ECF.SetDescricaoGrande(ini->ReadBool("ECF", "DescricaoGrande", ECF.DescricaoGrande()));
    std::string msg = ini->ReadString("ECF", "MensagemAguarde", "");
    if (!msg.empty()) {
      std::string t;
      // The file keeps the message on one line with "|" as the line break: "Aguarde|Imprimindo"
      // becomes two lines separated by CR LF.
      for (char c : msg) t += c == '|' ? std::string("\r\n") : std::string(1, c);
      ECF.SetMsgAguarde(t);
    }
    if (log.empty()) log = ini->ReadString("ECF", "ArqLog", "");
    if (serial.empty()) serial = ini->ReadString("ECF", "SerialParams", "");
    if (operador.empty()) operador = ini->ReadString("ECF", "Operador", "");
    // With --rfd-dir given, neither key is read, so a GerarRFD turned off in the file does not
    // cancel the option.
    if (dirRFD.empty()) {
      gerarRFD = ini->ReadBool("RFD", "GerarRFD", false);
      dirRFD = ini->ReadString("RFD", "DirRFD", "");
    }
  }
  if (!porta.empty()) ECF.SetPorta(porta);
  if (!serial.empty()) ECF.Device()->SetParamsString(serial);
  // Applied after the file's values so that the command line overrides them. The test is for
  // presence, so an explicit 0 is passed on too.
  if (O.TimeOut) ECF.SetTimeOut(*O.TimeOut);
  if (O.Intervalo) ECF.SetIntervaloAposComando(*O.Intervalo);
  if (!log.empty()) ECF.SetArqLOG(log);
  if (!operador.empty()) ECF.SetOperador(operador);
  if (O.DecPreco) ECF.SetDecimaisPreco(*O.DecPreco);
  if (O.DecQtd) ECF.SetDecimaisQtd(*O.DecQtd);

  if (!O.Memoria.empty()) {
    // The cast gives null when the current driver is not the emulated one; the option is then
    // refused, not ignored.
    auto* nf = dynamic_cast<TTolmECFNaoFiscal*>(ECF.ECF());
    if (!nf) throw EUso("--memoria só vale para o modelo naofiscal");
    nf->SetNomeArqINI(O.Memoria);
  }

  if (!O.Bobina.empty()) {
    // Plain text: the same settings with HTML off.
    TStringList p = ECF.MemoParams();
    // An existing HTML line is replaced in place, so the other layout settings and their order are
    // kept. rfind with position 0 is a "starts with" test on the trimmed, lower-case line.
    bool achou = false;
    for (auto& l : p)
      if (Minusculas(Trim(l)).rfind("html=", 0) == 0) l = "HTML=0", achou = true;
    // Without such a line the key is appended together with its section header, because a bare key
    // at the end would belong to whatever section came last.
    if (!achou) p.Add("[Formato]"), p.Add("HTML=0");
    ECF.SetMemoParams(p);
    // Copied so that the callback can hold it by value: it is called long after this function has
    // returned.
    std::string arq = O.Bobina;
    // Each block is one write, so a block is never torn by a crash.
    ECF.SetOnBobinaAdicionaLinhas(
        [arq](const std::string& Linhas, const std::string&) { WriteToFile(arq, Linhas + "\n", true); });
  }

  if (gerarRFD) {
    // The caller's unique_ptr owns the writer; the component receives a plain pointer below. main
    // has to detach it before the writer is destroyed.
    RFD = std::make_unique<TTolmRFD>();
    if (!dirRFD.empty()) RFD->SetDirRFD(dirRFD);
    if (ini) {
      // Pairs each key of the [RFD] section with its setter, so a new field needs one more line
      // here. The names do not always match: SH_Aplicativo goes to SetSH_NomeAplicativo.
      const std::pair<const char*, void (TTolmRFD::*)(const std::string&)> sh[] = {
          {"SH_RazaoSocial", &TTolmRFD::SetSH_RazaoSocial},
          {"SH_COO", &TTolmRFD::SetSH_COO},
          {"SH_CNPJ", &TTolmRFD::SetSH_CNPJ},
          {"SH_IE", &TTolmRFD::SetSH_IE},
          {"SH_IM", &TTolmRFD::SetSH_IM},
          {"SH_Aplicativo", &TTolmRFD::SetSH_NomeAplicativo},
          {"SH_NumeroAplicativo", &TTolmRFD::SetSH_NumeroAplicativo},
          {"SH_VersaoAplicativo", &TTolmRFD::SetSH_VersaoAplicativo},
          {"SH_Linha1", &TTolmRFD::SetSH_Linha1},
          {"SH_Linha2", &TTolmRFD::SetSH_Linha2},
      };
      for (const auto& [chave, set] : sh) {
        std::string v = ini->ReadString("RFD", chave, "");
        // A missing or empty key leaves the writer's own value alone.
        if (!v.empty()) ((*RFD).*set)(v);
      }
    }
    if (!O.RfdChave.empty()) {
      std::string arq = O.RfdChave;
      // Read when the signature is made, so the key is never kept in a setting.
      RFD->SetOnGetKeyRSA([arq](std::string& Chave) {
        std::ifstream in(arq, std::ios::binary);
        // Raised when the key is asked for, not at start-up, so a wrong path shows up at the first
        // signature.
        if (!in) throw Exception("Chave privada não encontrada: " + arq);
        std::ostringstream s;
        s << in.rdbuf();
        Chave = s.str();
      });
    }
    // Attached after the writer is filled in, so the component does not see it half configured.
    ECF.SetRFD(RFD.get());
  }
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Drives a fiscal printer: one operation, or JSON requests on standard input"};
  // Parsing stops at the first word that is no option, so the tool's own options must come before
  // OPERATION; whatever follows it is handed over untouched.
  app.prefix_command();  // OPERATION and its ARGs are taken as they are (a "-5" is an argument)
  TOpcoes O;
  std::string timeout, intervalo, decPreco, decQtd;
  app.add_option("--modelo", O.Modelo, "printer family (bematech, naofiscal, ...)");
  app.add_option("--porta", O.Porta, "port (a serial device, a .TXT file for naofiscal)");
  app.add_option("--serial", O.Serial, "serial parameters, e.g. \"BAUD=19200 ...\"");
  app.add_option("--timeout", O.TimeOut, "seconds to wait for an answer");
  app.add_option("--intervalo", O.Intervalo, "milliseconds after each command");
  app.add_option("--log", O.Log, "command log file");
  app.add_option("--bobina", O.Bobina, "virtual receipt tape (plain text) file");
  app.add_option("--operador", O.Operador, "operator name");
  app.add_option("--decimais-preco", O.DecPreco, "decimals of unit prices (0-3)");
  app.add_option("--decimais-qtd", O.DecQtd, "decimals of quantities (0-4)");
  app.add_option("--memoria", O.Memoria, "memory file of the emulated printer");
  app.add_option("--rfd-dir", O.RfdDir, "folder of the RFD files (turns the RFD writer on)");
  app.add_option("--rfd-chave", O.RfdChave, "PEM private key for the EAD line");
  app.add_option("--config", O.Config, "settings file of the test application ([ECF], [RFD])");
  app.add_flag("--confirma", O.Confirma, "answer Yes to the operator's questions");
  app.add_flag("--stdin", O.Stdin, "JSON lines: one request per line, one answer per line");
  try {
    // Asking for help arrives as an exception too. CallForHelp derives from ParseError, so its
    // handler has to come first, or help would end with status 2.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Called to print the message; CLI11's own exit code is dropped in favour of the documented 2.
    app.exit(e);
    return 2;
  }
  std::vector<std::string> resto = app.remaining();
  // True when both or neither are given: --stdin with an operation compares true with true, no
  // option and no operation compares false with false. Exactly one of the two is a valid call.
  if (O.Stdin == !resto.empty()) {
    std::cerr << (O.Stdin ? "--stdin não leva operação\n" : "falta a operação\n") << app.help();
    return 2;
  }

  // Declared outside the block below so that it outlives the component, which may still ask a
  // question while it is being deactivated.
  TUIConfirma ui;
  if (O.Confirma) SetUI(&ui);

  int status = 0;
  {
    TTolmECF ECF;
    // Declared after the component and so destroyed before it, which is why the pointer is taken
    // back with SetRFD(nullptr) at the end of the block.
    std::unique_ptr<TTolmRFD> RFD;
    try {
      // Bad options end with status 2 and plain text; a failure in the component or the library
      // ends with 1 and the JSON error object.
      Configura(ECF, RFD, O);
    } catch (const EUso& e) {
      std::cerr << e.what() << "\n";
      return 2;
    } catch (const std::exception& e) {
      std::cerr << Json(ErroJson(ClasseDe(e), e.what())) << "\n";
      return 1;
    }
    TExecutor X{ECF};

    if (O.Stdin) {
      std::string linha;
      // Runs until the end of input. A failed request is reported in its answer and leaves the
      // exit status alone.
      while (std::getline(std::cin, linha)) {
        // Blank lines get no answer, so clients must not count them when matching answers to
        // requests.
        if (Trim(linha).empty()) continue;
        // Flushed after each answer because output to a pipe is buffered: a client waiting for the
        // answer before sending its next request would otherwise hang.
        std::cout << Json(Atende(X, linha)) << "\n" << std::flush;
      }
    } else {
      try {
        json args = json::array();
        // resto[0] is the operation. The arguments stay strings and TArgs converts them, so
        // AchaICMSAliquota takes its text form here; the lookup by value needs a JSON number from
        // --stdin.
        for (size_t i = 1; i < resto.size(); ++i) args.push_back(resto[i]);
        const TOperacao& op = X.Acha(resto[0], args.size());
        json r = X.Executa(op, TArgs(args));
        std::cout << Json(r) << "\n";
      } catch (const EUso& e) {
        // Usage errors must be caught before std::exception, their base, to get status 2 and plain
        // text.
        std::cerr << e.what() << "\n";
        status = 2;
      } catch (const std::exception& e) {
        std::cerr << Json(ErroJson(ClasseDe(e), e.what())) << "\n";
        status = 1;
      }
    }

    try {
      // Reached after failed operations too, so the printer is released either way. It is skipped
      // if nothing activated the component, as after reading a setting.
      if (ECF.Ativo()) ECF.Desativar();
    } catch (const std::exception& e) {
      std::cerr << Json(ErroJson(ClasseDe(e), e.what())) << "\n";
      // Keeps the status of an earlier failure; a problem at shutdown counts only when all else
      // went well.
      if (status == 0) status = 1;
    }
    // The writer is destroyed first when the block ends, so the component must let go of its
    // pointer before that.
    ECF.SetRFD(nullptr);
  }
  // ui is about to go out of scope; this keeps the library from holding a pointer to it.
  SetUI(nullptr);
  return status;
}
