/*
 * Turns text lines of thirteen numbers into cheque layouts and finds the one for a given bank. The
 * lines come from the INI file or from the table built in here, and both pass through the same
 * parser, so a built-in line must obey the file's rules. Loading empties and refills the list; a
 * lookup on an empty list triggers it. A load that has to report a bad or missing file raises
 * after the list is filled, so a caller that catches the exception can go on with lookups.
 */
#include "ecf/TolmCHQClass.h"

#include <fmt/format.h>

#include "utils/TolmIniFile.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// Banks that the vendor's file lists. Those not written out below print
// on the generic layout of "000"; a layout file, when present, replaces all.
constexpr const char* kBancosPadrao[] = {
    "000", "001", "003", "004", "006", "008", "021", "022", "024", "027", "028", "029", "031",
    "032", "033", "034", "035", "036", "037", "038", "039", "041", "047", "048", "059", "070",
    "104", "106", "151", "153", "168", "200", "201", "206", "207", "211", "215", "220", "230",
    "231", "237", "244", "254", "275", "282", "291", "294", "302", "308", "320", "334", "341",
    "346", "347", "351", "353", "356", "369", "370", "372", "376", "388", "389", "392", "394",
    "399", "409", "415", "420", "422", "424", "434", "453", "456", "464", "472", "477", "479",
    "483", "487", "494", "602", "603", "607", "610", "630", "718", "995", "996", "756"};

constexpr const char* kGenerico = "51,04,01,05,06,60,65,81,01,06,08,11,14";

// Bank 341 gets value column 54, while bank 033, which has no line of its own here, falls through
// to kGenerico with 51.
const char* ValoresPadrao(const std::string& Banco) {
  if (Banco == "001" || Banco == "756") return "51,10,01,06,18,50,54,71,02,05,08,10,12";
  if (Banco == "104") return "56,13,01,04,18,48,53,72,01,04,07,10,12";
  if (Banco == "237") return "50,01,01,04,18,50,54,71,02,06,09,11,14";
  if (Banco == "341") return "54,08,01,05,18,50,54,72,02,06,09,12,15";
  return kGenerico;
}

std::string ArquivoPadrao() { return ApplicationPath() + "BemaFi32.ini"; }

}  // namespace

// The numbers are collected in v and copied to Modelo after the last one has parsed, so a rejected
// line leaves Modelo untouched. A value outside 0..255 rejects the line.
bool LeModeloCheque(const std::string& Linha, TTolmCHQModelo& Modelo) {
  const std::string l = StringReplace(Linha, "|", ",");
  // The separators are counted over the whole line, trailing comment included: a comma, bar or
  // second "=" in that comment makes the line fail.
  if (CountStr(l, "=") != 1 || CountStr(l, ",") != 12) return false;
  const int igual = Pos("=", l);
  std::string valores = Copy(l, igual + 1);
  int v[13];
  for (int i = 0; i < 13; ++i) {
    const int virgula = Pos(",", valores);
    std::string campo = i < 12 ? Copy(valores, 1, virgula - 1) : Trim(valores);
    if (i == 12) {
      const int branco = Pos(" ", campo);  // a comment may follow
      if (branco > 0) campo = Copy(campo, 1, branco - 1);
    }
    int64_t n = 0;
    if (!TryStrToInt64(campo, n) || n < 0 || n > 255) return false;
    v[i] = static_cast<int>(n);
    valores = Copy(valores, virgula + 1);
  }
  Modelo.SetBanco(Trim(Copy(l, 1, igual - 1)));
  Modelo.SetColunaValor(v[0]);
  Modelo.SetColunaExtenso1(v[1]);
  Modelo.SetColunaExtenso2(v[2]);
  Modelo.SetColunaFavorecido(v[3]);
  Modelo.SetColunaLocal(v[4]);
  Modelo.SetColunaDia(v[5]);
  Modelo.SetColunaMes(v[6]);
  Modelo.SetColunaAno(v[7]);
  Modelo.SetLinhaValor(v[8]);
  Modelo.SetLinhaExtenso1(v[9]);
  Modelo.SetLinhaExtenso2(v[10]);
  Modelo.SetLinhaFavorecido(v[11]);
  Modelo.SetLinhaLocal(v[12]);
  return true;
}

const std::vector<std::string>& TTolmCHQModelos::ModelosPadrao() {
  static const std::vector<std::string> linhas = [] {
    std::vector<std::string> r;
    for (const char* b : kBancosPadrao) r.push_back(std::string(b) + "=" + ValoresPadrao(b));
    return r;
  }();
  return linhas;
}

void TTolmCHQModelos::CarregaLinhas(const std::vector<std::string>& Linhas) {
  for (const auto& l : Linhas) {
    auto m = std::make_unique<TTolmCHQModelo>();
    if (LeModeloCheque(l, *m)) Add(std::move(m));
  }
}

// A missing named file is noted, not raised at once: its name is cleared and the file in the
// program's folder is tried, then the built-in lines. With no name set and no such file, the
// built-in lines load quietly.
void TTolmCHQModelos::CarregaBemaFiINI() {
  std::string nota;
  std::string arquivo = fsArquivoBemaFiINI.empty() ? ArquivoPadrao() : fsArquivoBemaFiINI;
  const std::string arquivoMsg = arquivo;
  if (!fsArquivoBemaFiINI.empty() && !FileExists(fsArquivoBemaFiINI)) {
    nota = "Arquivo não encontrado.";
    fsArquivoBemaFiINI.clear();
    arquivo = ArquivoPadrao();
  }
  Clear();
  const bool existe = FileExists(arquivo);
  if (existe) {
    TIniFile ini(arquivo);
    CarregaLinhas(ini.ReadSectionValues("Formato"));
  } else {
    CarregaLinhas(ModelosPadrao());  // in memory only: the file is not written
  }
  if (existe && Count() == 0) {
    nota = "Formatação do arquivo não está correta \r\n"
           "Use o mesmo formato do arquivo BemaFI32.INI da Bematech ";
    fsArquivoBemaFiINI.clear();
    // The message promises the defaults: an empty list would fail every
    // cheque and read the bad file again each time.
    CarregaLinhas(ModelosPadrao());
  }
  if (!nota.empty())
    throw Exception("Erro lendo arquivo: " + arquivoMsg + "\r\n" + nota + "\r\n" +
                    "(Valores padrões serão utilizados.)");
}

void TTolmCHQModelos::SetArquivoBemaFiINI(const std::string& V) {
  if (V == fsArquivoBemaFiINI) return;
  if (!FileExists(V)) throw Exception(fmt::format("Arquivo {} não encontrado.", V));
  // A failed load clears fsArquivoBemaFiINI itself, so the old name is saved before the call and
  // put back afterwards.
  const std::string antigo = fsArquivoBemaFiINI;
  fsArquivoBemaFiINI = V;
  try {
    CarregaBemaFiINI();
  } catch (...) {
    fsArquivoBemaFiINI = antigo;
    throw;
  }
}

TTolmCHQModelo* TTolmCHQModelos::AchaModeloBanco(const std::string& Banco) {
  if (Count() == 0) CarregaBemaFiINI();
  // "1" becomes "001", and text that is not a number becomes "000", the generic layout. The result
  // is compared as text with the stored key, and the first match wins when a bank appears twice.
  const std::string banco = IntToZeroPadded(StrToInt64Def(Banco, 0), 3);
  for (auto& m : *this)
    if (m.Banco() == banco) return &m;
  if (banco != "000") {
    for (auto& m : *this)
      if (m.Banco() == "000") return &m;
  }
  return nullptr;
}

}  // namespace tolm
