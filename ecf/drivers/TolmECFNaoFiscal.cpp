/*
 * Drives a plain text printer as if it were a fiscal one, with counters, day totals and the open
 * coupon held in fsMem and mirrored to an INI file. Ativar loads that file and the .BUF file
 * beside it, so it comes before printing. An operation typically composes lines in fsBuffer
 * through fsLayout, keeps a copy with GuardaMemoria, changes fsMem and fpEstado, and writes the
 * INI; a failure brings the copy back. Document openings save the body before printing it, so
 * Ativar can finish it after a crash. fpEstado decides which operation may come next.
 */
#include "ecf/drivers/TolmECFNaoFiscal.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "ecf/TolmECF.h"
#include "ecf/TolmECFBobina.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmUI.h"
#include "utils/TolmUtil.h"

namespace tolm {

const char* const NAOFISCAL_AVISO_LEGAL =
    "Este Emulador destina-se EXCLUSIVAMENTE para auxiliar no desenvolvimento de aplicativos "
    "para as impressoras fiscais. \r\n\r\nUsar o emulador para fins comerciais sem a devida "
    "impressão do Cupom Fiscal ou Nota Fiscal pode caracterizar crime de Sonegação Fiscal."
    "\r\n\r\nContinua com o uso do Emulador ?";

namespace {

const char* const CRLF = "\r\n";
// The default drawer command when the memory file names none: ESC v 150.
const char* const GAVETA_PADRAO = "\x1Bv\x96";
// What a reader gets for the name key of a numbered section that is not
// there: the end of the list.
const char* const FIM = "*FIM*";

// Section numbers: zero-padded to Digitos, longer numbers written whole
// (a coupon of 1000 items must not reuse the section of item 100).
std::string Numero(int N, int Digitos) {
  // Numero(7, 3) gives "007" and Numero(1000, 3) gives "1000". The section names below use it for
  // both reading and writing, so the two sides agree.
  std::string s = std::to_string(N);
  return s.size() >= static_cast<size_t>(Digitos) ? s : IntToZeroPadded(N, Digitos);
}

// Sections count from 0, so the first item sold is Item_Cupom000, while the item number printed on
// the paper starts at 001.
std::string SecaoItem(int I) { return "Item_Cupom" + Numero(I, 3); }
std::string SecaoPagamento(int I) { return "Pagamento_Cupom" + Numero(I, 2); }
std::string SecaoCNF(int I) { return "CNF_Cupom" + Numero(I, 2); }
std::string SecaoFPG(int I) { return "Forma_Pagamento" + Numero(I, 2); }
std::string SecaoComprovante(int I) { return "Comprovante_nao_Fiscal" + Numero(I, 2); }
std::string SecaoAliquota(int I) { return "Aliquota" + Numero(I, 2); }

// Reads the numbered sections 0, 1, 2, ... of a list until Le finds one
// missing (returns false).
template <class T, class Fn>
std::vector<T> LeLista(std::string (*Secao)(int), Fn Le) {
  // The list stops at the first gap. With sections 00, 01 and 03 the result has two entries, and
  // 03 disappears at the next write because list sections are rewritten from memory.
  std::vector<T> r;
  for (int i = 0;; ++i) {
    T x;
    if (!Le(Secao(i), x)) return r;
    r.push_back(std::move(x));
  }
}

// Money is held in doubles, so sums are rounded to cents after each addition to keep binary error
// from building up over a day.
double R2(double V) { return RoundTo(V, 2); }

// Amounts of the documents.
std::string Valor(const char* Picture, double V) { return FormatFloat(Picture, V); }

// The tolerance absorbs binary noise: 0.10 counts as two places, while 1.999 differs from 2.00 by
// 0.001 and counts as more.
bool TemMaisDeDuasCasas(double V) { return std::fabs(V - RoundTo(V, 2)) > 1e-9; }

// Reads LIN000, LIN001 and so on up to the first missing key, so a gap in a hand-edited header
// cuts off the lines after it.
TStringList LeLinhas(const TIniFile& Ini, const std::string& Secao) {
  TStringList r;
  for (int i = 0;; ++i) {
    std::string l = Ini.ReadString(Secao, "LIN" + Numero(i, 3), FIM);
    if (l == FIM) break;
    r.Add(l);
  }
  return r;
}

// The file may hold a number wider than an int. It is read as 64 bits and replaced by the default
// when it does not fit, instead of being truncated to some other value.
int LeInteiro(const TIniFile& Ini, const std::string& S, const std::string& K, int Padrao) {
  int64_t v = Ini.ReadInteger(S, K, Padrao);
  return v < INT32_MIN || v > INT32_MAX ? Padrao : static_cast<int>(v);
}

// A decimal that is not a finite number reads as the default.
double LeValor(const TIniFile& Ini, const std::string& S, const std::string& K, double Padrao) {
  double v = Ini.ReadFloat(S, K, Padrao);
  // One infinity or NaN let in here would spread to each total it is later added to.
  return std::isfinite(v) ? v : Padrao;
}

void Dorme(int Ms) {
  if (Ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Ms));
}

}  // namespace

// ===========================================================================
// Layout
// ===========================================================================

TTolmECFNaoFiscalLayout TTolmECFNaoFiscalLayout::Padrao(int Colunas) {
  // Starting layout for a memory file that does not exist yet. Once a file is there, LerArqINI
  // replaces the header lines with the file's and takes the mask and printer commands from it
  // where present.
  TTolmECFNaoFiscalLayout l;
  l.Colunas = Colunas;
  l.Cabecalho = {"Nome da Empresa", "Nome da Rua , 1234  -  Bairro", "Cidade  -  UF  -  99999-999",
                 "CNPJ: 01.234.567/0001-22    IE: 012.345.678.90"};
  l.CabecalhoItem = {"ITEM   CODIGO             DESCRICAO",
                     ".             QTDxUNITARIO   Aliq    VALOR (R$)", StringOfChar('-', Colunas)};
  // Each run of one letter is a field that LinhaItem fills. The mask describes one logical line,
  // which Pedacos then cuts at the paper width.
  l.MascaraItem =
      "III CCCCCCCCCCCCC DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDDD QQQQQQQQ UUxVVVVVVVVV AAAAAAA "
      "TTTTTTTTTTT";
  return l;
}

// Expanded characters take two columns, so a 48-column paper has room for 24 of them. Without an
// expand command the title prints at normal width and may use the full line.
int TTolmECFNaoFiscalLayout::ColunasTitulo() const {
  if (CmdImpExpandidoUmaLinha.empty()) return Colunas;
  return static_cast<int>(Round(Colunas / 2.0));
}

AnsiString TTolmECFNaoFiscalLayout::Centraliza(const AnsiString& Texto) const {
  return PadCenter(Texto, Colunas, ' ');
}

// The bar marks where the blanks go: "TOTAL|10,00" puts the label at the left edge and the amount
// at the right. A bar inside a description would therefore be taken as one more split.
AnsiString TTolmECFNaoFiscalLayout::Espalha(const AnsiString& Texto) const {
  return PadSpread(Texto, Colunas, "|", ' ');
}

AnsiString TTolmECFNaoFiscalLayout::Linha(char C) const { return StringOfChar(C, Colunas); }

// The text is padded to the title width before the commands are added, so the escape bytes do not
// count as columns.
AnsiString TTolmECFNaoFiscalLayout::Expandido(const AnsiString& Texto, bool Espalhar) const {
  int w = ColunasTitulo();
  return CmdImpExpandidoUmaLinha +
         (Espalhar ? PadSpread(Texto, w, "|", ' ') : PadCenter(Texto, w, ' ')) + CmdImpFimExpandido;
}

// Cuts by position, not by word: 100 characters on 48 columns give pieces of 48, 48 and 4. An
// empty text gives no piece, so callers add no blank line for an empty note.
std::vector<AnsiString> TTolmECFNaoFiscalLayout::Pedacos(const AnsiString& Texto) const {
  std::vector<AnsiString> r;
  // At least one column, because a step of zero would never leave the loop below.
  const size_t w = static_cast<size_t>(std::max(Colunas, 1));
  for (size_t i = 0; i < Texto.size(); i += w) r.push_back(Texto.substr(i, w));
  return r;
}

// Puts the header above whatever the list already holds, so a body may be composed first. NumCupom
// must already be the new document's number.
void TTolmECFNaoFiscalLayout::InsereCabecalho(TStringList& Lista, TDateTime Agora, bool Verao,
                                              int NumCupom) const {
  TStringList topo;
  for (int i = 0; i < Cabecalho.Count(); ++i)
    topo.Add((i == 0 ? CmdImpCondensado : AnsiString()) + Centraliza(Cabecalho[i]));
  // The blank printed outside summer time keeps the clock field as wide as it is with the "V".
  topo.Add(Espalha(DateToStr(Agora) + " " + TimeToStr(Agora) + (Verao ? "V" : " ") +
                   "|COO:" + IntToZeroPadded(NumCupom, 6)));
  Lista.insert(Lista.begin(), topo.begin(), topo.end());
}

void TTolmECFNaoFiscalLayout::AdicionaCabecalhoItem(TStringList& Lista) const {
  Lista.Add(Centraliza("COMPROVANTE  * NAO FISCAL *"));
  Lista.AddStrings(CabecalhoItem);
}

void TTolmECFNaoFiscalLayout::AdicionaRodape(TStringList& Lista, const AnsiString& NumSerie,
                                             const AnsiString& NumECF, const AnsiString& Operador,
                                             TDateTime Agora, bool Verao,
                                             int LinhasEntreCupons) const {
  Lista.Add(Linha('-'));
  Lista.Add(Espalha("N.Serie " + PadRight(NumSerie, 21) + "|Maq " + PadRight(NumECF, 3) + "|" +
                    "v" + NAOFISCAL_VERSAO));
  Lista.Add(Espalha("Oper. " + PadRight(Operador, 15) + "|" +
                    FormatDateTime("dd/mm/yy hh:nn:ss", Agora) + (Verao ? "V" : " ")));
  Lista.Add(Centraliza(NAOFISCAL_MARCA));
  Lista.Add(Linha('='));
  // Blank lines feed the paper so that the end of the slip clears the print head before the next
  // document starts.
  for (int i = 0; i < LinhasEntreCupons; ++i) Lista.Add("");
}

// Fills the item mask one field at a time. The mask comes from the memory file, so a field whose
// letter was removed there has no place on the line.
AnsiString TTolmECFNaoFiscalLayout::LinhaItem(int NumItem, const AnsiString& Codigo,
                                              const AnsiString& Descricao, const AnsiString& Qtd,
                                              const AnsiString& Unidade,
                                              const AnsiString& ValorUnit,
                                              const AnsiString& Aliquota, double Total) const {
  // l is the text being filled, while the untouched mask goes along in each call to locate the
  // fields. Searching l itself would confuse a D inside a product code with the description field.
  AnsiString l = MascaraItem;
  l = PreencheMascara(l, MascaraItem, 'I', false, IntToZeroPadded(NumItem, 3));
  l = PreencheMascara(l, MascaraItem, 'C', false, Codigo);
  l = PreencheMascara(l, MascaraItem, 'D', false, Descricao);
  l = PreencheMascara(l, MascaraItem, 'Q', true, Qtd);
  l = PreencheMascara(l, MascaraItem, 'U', false, Unidade);
  l = PreencheMascara(l, MascaraItem, 'V', false, ValorUnit);
  l = PreencheMascara(l, MascaraItem, 'A', false, Aliquota);
  l = PreencheMascara(l, MascaraItem, 'T', true, Valor("###,##0.00", Total));
  return Trim(l);
}

// Composes the body shared by the X reading and the Z reduction from M alone, without changing it.
// It has to run before a Z reduction zeroes the day totals.
void TTolmECFNaoFiscalLayout::MontaCorpoRelatorio(TStringList& L,
                                                  const TTolmECFNaoFiscalMemoria& M) const {
  auto titulo = [&](const AnsiString& t) { L.Add(PadCenter(t, Colunas, '-')); };
  auto valor = [](double v) { return Valor("###,###,##0.00", v); };

  L.Add(Linha('-'));
  titulo(" Contadores ");
  L.Add(Espalha("Reducoes Z:|" + IntToZeroPadded(M.ReducoesZ, 4)));
  L.Add(Espalha("Leitura  X:|" + IntToZeroPadded(M.LeiturasX, 6)));
  L.Add(Espalha("Cancelamentos de Cupom:|" + IntToZeroPadded(M.CuponsCancelados, 4)));
  L.Add(Espalha("COO do Primeiro Cupom:|" + IntToZeroPadded(M.COOInicial, 4)));
  L.Add(Espalha("COO do Ultimo Cupom:|" + IntToZeroPadded(M.COOFinal, 4)));

  double vendaBruta = 0;
  for (const auto& a : M.Aliquotas) vendaBruta = R2(vendaBruta + a.TotalDia());
  titulo(" Totalizadores ");
  L.Add(Espalha("Totalizador Geral:|" + valor(M.GrandeTotal)));
  L.Add(Espalha("Venda Bruta Diaria:|" + valor(vendaBruta)));

  // The first three rates are looked up by fixed position: 0 is FF, 1 is NN and 2 is II. A file
  // with fewer rates prints zero for the missing ones.
  auto totalDia = [&](size_t i) {
    return i < M.Aliquotas.size() ? M.Aliquotas[i].TotalDia() : 0.0;
  };
  titulo("Total Vendido por Aliquota");
  L.Add(Espalha("Substituicao Tributaria (FF)|" + valor(totalDia(0))));
  L.Add(Espalha("Isencao (II)|" + valor(totalDia(2))));
  L.Add(Espalha("Nao Incidencia (NN)|" + valor(totalDia(1))));
  double total = 0;
  for (size_t k = 0; k < M.Aliquotas.size(); ++k) {
    const auto& a = M.Aliquotas[k];
    total = R2(total + a.TotalDia());
    // The three fixed rates already have their own lines above, so they are skipped here, but only
    // after being added to the total.
    if (k < 3) continue;
    L.Add(Espalha(IntToZeroPadded(static_cast<int64_t>(k), 2) + "|" + (a.ISS() ? "S" : "T") +
                  Valor("#0.00", a.Aliquota()) + "%|" + valor(a.TotalDia())));
  }
  L.Add(Espalha("T O T A L   R$|" + valor(total)));

  titulo(" Relatorio Gerencial ");
  L.Add(Espalha(" Relatorio Geral:|" + IntToZeroPadded(M.NumCER, 4)));

  titulo("Formas de Pagamento");
  for (const auto& f : M.FormasPagamento)
    L.Add(Espalha(f.Indice() + "  " + PadRight(f.Descricao(), 20) + "|" + valor(f.TotalDia())));
  titulo("Comprovantes nao Fiscal");
  for (const auto& c : M.ComprovantesNaoFiscais)
    L.Add(Espalha(c.Indice() + "  " + PadRight(c.Descricao(), 20) + "|" + valor(c.TotalDia())));
}

// ===========================================================================
// Driver: construction and activation
// ===========================================================================

TTolmECFNaoFiscal::TTolmECFNaoFiscal(TTolmECF* AOwner) : TTolmECFClass(AOwner) {
  fpDevice->SetHandShake(hsRTS_CTS);
  fpModeloStr = "NaoFiscal";
  fsEXEName = ApplicationPath();
  fsLayout = TTolmECFNaoFiscalLayout::Padrao(fpColunas);
  fsMem.Dia = Now();
  // Gives RestauraMemoria a valid copy from the start, before any operation has made one.
  GuardaMemoria();
}

// An exception leaving a destructor would end the program, so a failure to close the device is
// dropped here.
TTolmECFNaoFiscal::~TTolmECFNaoFiscal() {
  try {
    Desativar();
  } catch (...) {
  }
}

std::string TTolmECFNaoFiscal::NomeArqINIAutomatico() const {
  return ApplicationPath() + "TolmECF" + (fsNumECF.empty() ? std::string("001") : fsNumECF) +
         ".INI";
}

// The name set by the caller wins, then the one in use since activation, then the automatic name.
// The automatic one depends on fsNumECF: an empty number gives TolmECF001.INI.
std::string TTolmECFNaoFiscal::NomeArqINI() const {
  if (!fsNomeArqINI.empty()) return fsNomeArqINI;
  if (!fsArqINI.empty()) return fsArqINI;
  return NomeArqINIAutomatico();
}

// The drawer command, serial number and printer number belong to the previous file. LerArqINI
// reads the drawer command and the printer number only while they are empty, so leaving them set
// would carry them over to the new file.
void TTolmECFNaoFiscal::SetNomeArqINI(const std::string& Valor) {
  fsNomeArqINI = Valor;
  fsGavetaCmd.clear();
  fsNumSerie.clear();
  fsNumECF.clear();
}

// Does nothing when already active. The memory file is read before the buffer, whose name derives
// from it, and before the first bytes are sent, because the printer commands come from that file
// too.
void TTolmECFNaoFiscal::Ativar() {
  if (fpAtivo) return;
  TTolmECFClass::Ativar();
  try {
    fsNumSerie.clear();
    fsNumECF.clear();
    fsCRO = 1;
    fpIdentificaConsumidorRodape = true;
    if (fsNomeArqINI.empty()) {
      // The device has no number of its own here: printer 001.
      fsNumECF = IntToZeroPadded(1, 3);
      fsArqINI = NomeArqINIAutomatico();
    } else {
      // fsNumECF stays empty on this path, so LerArqINI takes the printer number from the
      // configured file.
      fsArqINI = fsNomeArqINI;
    }
    LerArqINI();
    // Drops bytes left on the port by an earlier session, so they are not mistaken for an answer
    // of this one.
    if (fpDevice->IsSerialPort()) fpDevice->Serial.Purge();
    if (!fpDevice->EmLinha(1)) ErroNaoPronta();
    AbreBuffer();
    EnviaImpressora(fsLayout.CmdImpZera + fsLayout.CmdImpCondensado);
    // A document numbered before the process ended but not fully printed.
    if (fsBuffer.Count() > 0) ImprimeBuffer();
  } catch (...) {
    // A half-opened driver is closed again before the error reaches the caller, so activation can
    // be tried afresh.
    Desativar();
    throw;
  }
}

void TTolmECFNaoFiscal::Desativar() { TTolmECFClass::Desativar(); }

void TTolmECFNaoFiscal::ErroNaoPronta() {
  throw Exception("Impressora: " + ModeloStr() + " não está pronta.");
}

// Asks the user to accept the notice. A refusal throws, which makes Ativar close the device and
// fail.
void TTolmECFNaoFiscal::AvisoLegal() {
  if (!UI().Pergunta(NAOFISCAL_AVISO_LEGAL, "AVISO LEGAL"))
    throw Exception("Uso indevido do emulador");
}

// ===========================================================================
// The memory file
// ===========================================================================

void TTolmECFNaoFiscal::LerArqINI() {
  // GuardaOutrasSecoes appends to these lists, so without clearing them a second activation would
  // write the sections twice.
  fsSecoesFixas.clear();
  fsVariaveisExtras.clear();
  fsSecoesExtras.clear();
  fsCacheItens.clear();
  // The base's tables are loaded again from this file when next used.
  fpAliquotas.reset();
  fpFormasPagamentos.reset();
  fpComprovantesNaoFiscais.reset();
  if (!FileExists(fsArqINI)) {
    // Asked before anything is created, so a refusal leaves no memory file behind.
    AvisoLegal();
    // A new file is a new printer: nothing of another file's memory.
    fsMem = TTolmECFNaoFiscalMemoria{};
    fsMem.Dia = Now();
    fsAvisoLegal = "SIM";
    fsNumSerie = "TOLM01NF" + FormatDateTime("ddmmyyhhnnss", Now()) + " ";
    if (fsNumECF.empty()) fsNumECF = "001";
    fsMem.Aliquotas.clear();
    // The order matters: AchaICMSAliquota answers 01, 02 and 03 for these three, and the totals
    // and reports reach them by the same positions. Programmed rates follow from position 3 on.
    for (const char* d : {"FF", "NN", "II"}) {
      TTolmECFNaoFiscalAliquota a;
      a.SetDescricao(d);
      fsMem.Aliquotas.push_back(a);
    }
    fsMem.FormasPagamento.clear();
    // The first payment method must be cash, because EfetuaPagamento takes change out of position
    // 0.
    TTolmECFNaoFiscalFormaPagamento f;
    f.SetIndice("01");
    f.SetDescricao("DINHEIRO");
    fsMem.FormasPagamento.push_back(f);
    fpAliquotas.reset();
    fpFormasPagamentos.reset();
    fsItensCount = -1;
    // A new printer is free; the file says so from the start.
    fpEstado = estLivre;
    CriaSecoesFixas();
    GravaArqINI();
    return;
  }

  // From here on a missing key keeps the value already in memory, since the current value is
  // passed as the default.
  const TIniFile ini(fsArqINI);
  const std::string V = "Variaveis";
  fsAvisoLegal = ini.ReadString(V, "Aviso_Legal", "SIM");
  // The notice is asked again at each activation while the key says SIM; any other value in the
  // file turns the question off.
  if (fsAvisoLegal == "SIM") AvisoLegal();
  // A printer without a number in its file is printer 001.
  if (fsNumECF.empty()) fsNumECF = ini.ReadString(V, "NumECF", "001");
  // A number outside the known range of states is ignored and the current state stays, so an
  // edited file cannot put an undefined value in the enumeration.
  int estado = LeInteiro(ini, V, "Estado", fpEstado);
  if (estado >= estNaoInicializada && estado <= estNaoFiscal)
    fpEstado = static_cast<TTolmECFEstado>(estado);
  fsIE = ini.ReadString(V, "IE", fsIE);
  fsCNPJ = ini.ReadString(V, "CNPJ", fsCNPJ);
  fsPAF = ini.ReadString(V, "PAF", fsPAF);
  fsIM = ini.ReadString(V, "IM", fsIM);
  fsNumSerie = ini.ReadString(V, "NumSerie", fsNumSerie);
  fsCRO = LeInteiro(ini, V, "CRO", fsCRO);
  auto& m = fsMem;
  m.NumCupom = LeInteiro(ini, V, "NumCupom", m.NumCupom);
  m.NumGNF = LeInteiro(ini, V, "NumGNF", m.NumGNF);
  m.NumGRG = LeInteiro(ini, V, "NumGRG", m.NumGRG);
  m.NumCDC = LeInteiro(ini, V, "NumCDC", m.NumCDC);
  m.NumCER = LeInteiro(ini, V, "NumCER", m.NumCER);
  m.GrandeTotal = LeValor(ini, V, "GrandeTotal", m.GrandeTotal);
  m.VendaBruta = LeValor(ini, V, "VendaBruta", m.VendaBruta);
  m.NumCCF = LeInteiro(ini, V, "NumCCF", m.NumCCF);
  {
    // The day is cut to its date, because Estado compares whole days. An empty or unreadable text
    // leaves the current day in place.
    std::string dia = ini.ReadString(V, "DiaMovimento", "");
    TDateTime d;
    if (!Trim(dia).empty() && TryStrToDateTime(Trim(dia), d, FormatSettings().ShortDateFormat))
      m.Dia = DateOf(d);
  }
  m.VERAO = ini.ReadBool(V, "HorarioVerao", m.VERAO);
  m.ReducoesZ = LeInteiro(ini, V, "ReducoesZ", m.ReducoesZ);
  m.LeiturasX = LeInteiro(ini, V, "LeiturasX", m.LeiturasX);
  m.COOInicial = LeInteiro(ini, V, "COOInicial", m.COOInicial);
  m.COOFinal = LeInteiro(ini, V, "COOFinal", m.COOFinal);
  m.SubTotal = LeValor(ini, V, "SubTotal", m.SubTotal);
  m.TotalPago = LeValor(ini, V, "TotalPago", m.TotalPago);
  m.CuponsCancelados = LeInteiro(ini, V, "CuponsCancelados", m.CuponsCancelados);
  // The file and the printer use ANSI text and callers use UTF-8, so text is converted where it
  // enters or leaves this memory.
  SetOperador(AnsiToUtf8(ini.ReadString(V, "Operador", Utf8ToAnsi(Operador()))));

  // Layout: only read here, so it can be edited by hand.
  fsLayout.Cabecalho = LeLinhas(ini, "Cabecalho");
  fsLayout.CabecalhoItem = LeLinhas(ini, "Cabecalho_Item");
  fsLayout.MascaraItem = ini.ReadString("Cabecalho_Item", "MascaraItem", fsLayout.MascaraItem);
  // A width below one column would leave nothing to print on.
  int colunas = LeInteiro(ini, "Impressora", "Colunas", fpColunas);
  if (colunas >= 1) fpColunas = colunas;
  fsLayout.Colunas = fpColunas;
  // A command that is already set wins over the file; SetNomeArqINI empties it to force a new
  // read.
  if (fsGavetaCmd.empty())
    fsGavetaCmd = CharCodesToBytes(
        ini.ReadString("Impressora", "Comando_Abrir_Gaveta", BytesToCharCodes(GAVETA_PADRAO)));
  // Commands are stored as character codes, because raw escape bytes would not survive in a text
  // file edited by hand. A missing key keeps the command already in the layout.
  auto comando = [&](const char* Chave, AnsiString& Cmd) {
    Cmd = CharCodesToBytes(ini.ReadString("Impressora", Chave, BytesToCharCodes(Cmd)));
  };
  comando("Comando_Incializacao", fsLayout.CmdImpZera);
  comando("Comando_Ativar_Condensado", fsLayout.CmdImpCondensado);
  comando("Comando_Expandido_uma_Linha", fsLayout.CmdImpExpandidoUmaLinha);
  comando("Comando_Fim_Expandido", fsLayout.CmdImpFimExpandido);

  // The numbered lists, each up to its first missing section.
  m.Aliquotas = LeLista<TTolmECFNaoFiscalAliquota>(SecaoAliquota, [&](const std::string& s, auto& a) {
    const std::string d = ini.ReadString(s, "Descricao", FIM);
    if (d == FIM) return false;
    a.SetDescricao(d);
    a.SetAliquota(LeValor(ini, s, "Aliquota", 0));
    a.SetISS(ini.ReadBool(s, "ISS", false));
    a.SetTotalDia(LeValor(ini, s, "TotalDia", 0));
    return true;
  });
  m.FormasPagamento =
      LeLista<TTolmECFNaoFiscalFormaPagamento>(SecaoFPG, [&](const std::string& s, auto& f) {
        const std::string d = ini.ReadString(s, "Descricao", FIM);
        if (d == FIM) return false;
        f.SetDescricao(d);
        f.SetIndice(ini.ReadString(s, "Indice", ""));
        f.SetTotalDia(LeValor(ini, s, "TotalDia", 0));
        return true;
      });
  m.ComprovantesNaoFiscais = LeLista<TTolmECFNaoFiscalComprovanteNaoFiscal>(
      SecaoComprovante, [&](const std::string& s, auto& c) {
        const std::string d = ini.ReadString(s, "Descricao", FIM);
        if (d == FIM) return false;
        c.SetDescricao(d);
        c.SetIndice(ini.ReadString(s, "Indice", ""));
        c.SetTotalDia(LeValor(ini, s, "TotalDia", 0));
        return true;
      });
  // The items of the last coupon are loaded even if it was closed, so CancelaCupom can still take
  // them out of the day totals after a restart.
  m.ItensCupom = LeLista<TTolmECFNaoFiscalItemCupom>(SecaoItem, [&](const std::string& s, auto& it) {
    const std::string d = ini.ReadString(s, "Descricao", FIM);
    if (d == FIM) return false;
    it.SetDescricao(d);
    it.SetCodigo(ini.ReadString(s, "Codigo", ""));
    it.SetQtd(LeValor(ini, s, "Qtd", 0));
    it.SetValorUnit(LeValor(ini, s, "ValorUnit", 0));
    it.SetPosAliq(LeInteiro(ini, s, "PosAliq", 0));
    it.SetBaseICMS(LeValor(ini, s, "BaseICMS", 0));
    it.SetDesconto(LeValor(ini, s, "Desconto", 0));
    return true;
  });
  m.PagamentosCupom =
      LeLista<TTolmECFNaoFiscalPagamentoCupom>(SecaoPagamento, [&](const std::string& s, auto& p) {
        // The position doubles as the end mark: -1 means that the section is missing. Any other
        // number is accepted here and checked by FormaEm when it is used.
        const int pos = LeInteiro(ini, s, "PosFPG", -1);
        if (pos == -1) return false;
        p.SetPosFPG(pos);
        p.SetValorPago(LeValor(ini, s, "ValorPago", 0));
        return true;
      });
  m.CNFCupom = LeLista<TTolmECFNaoFiscalCNFCupom>(SecaoCNF, [&](const std::string& s, auto& c) {
    const int pos = LeInteiro(ini, s, "PosCNF", -1);
    if (pos == -1) return false;
    c.SetPosCNF(pos);
    c.SetValor(LeValor(ini, s, "Valor", 0));
    return true;
  });
  fsItensCount = static_cast<int>(m.ItensCupom.size());
  // Runs last so that whatever this class does not own is kept for the next write; otherwise the
  // whole-file replacement would erase it.
  GuardaOutrasSecoes(ini);
}

// ---- Writing ----------------------------------------------------------------------
// The memory file is written whole, as text, by one atomic replacement
// (temporary file, flush, rename): so after every operation the file on disk
// holds that operation complete, and a crash leaves the previous one. The
// sections of the layout and whatever else the file held (sections and keys
// of others) are written back as they were read.

namespace {

// The driver only reads these sections; their text goes back to the file as it was loaded, which
// preserves hand edits.
const char* const SECOES_FIXAS[] = {"Cabecalho", "Cabecalho_Item", "Impressora"};
// Must list each key that TextoArqINI writes under Variaveis. A key written there but absent here
// would be kept as an extra as well and appear twice in the file.
const char* const CHAVES_VARIAVEIS[] = {
    "Estado",       "Aviso_Legal",      "NumECF",      "IE",         "CNPJ",     "PAF",
    "IM",           "NumSerie",         "CRO",         "NumCupom",   "NumGNF",   "NumGRG",
    "NumCDC",       "NumCER",           "GrandeTotal", "VendaBruta", "NumCCF",   "DiaMovimento",
    "HorarioVerao", "ReducoesZ",        "LeiturasX",   "COOInicial", "COOFinal", "SubTotal",
    "TotalPago",    "CuponsCancelados", "Operador"};
// Must match the names built by the section functions above; a prefix missing here would let old
// sections of that list be copied back next to the new ones.
const char* const PREFIXOS_LISTAS[] = {"Item_Cupom",      "Pagamento_Cupom",        "CNF_Cupom",
                                       "Forma_Pagamento", "Comprovante_nao_Fiscal", "Aliquota"};

// True when only digits follow a known prefix: "Item_Cupom012" belongs to a list, while
// "Item_CupomX" and a bare "Aliquota" do not and are kept as foreign sections.
bool SecaoDeLista(const std::string& Secao) {
  for (const char* p : PREFIXOS_LISTAS) {
    const std::string pre(p);
    if (Secao.size() > pre.size() && StartsText(pre, Secao) &&
        OnlyDigits(Secao.substr(pre.size())) == Secao.substr(pre.size()))
      return true;
  }
  return false;
}

bool Conhecida(const std::string& Nome, const char* const* Lista, size_t N) {
  for (size_t i = 0; i < N; ++i)
    if (SameText(Nome, Lista[i])) return true;
  return false;
}

// A value on one line: a line break inside would end the value and start
// another key.
std::string UmaLinha(std::string V) {
  std::replace(V.begin(), V.end(), '\r', ' ');
  std::replace(V.begin(), V.end(), '\n', ' ');
  return V;
}

// Separates sections with a blank line, except at the start of an empty text. TextoItem makes up
// for that exception by hand.
void Secao(std::string& T, const std::string& Nome) {
  if (!T.empty()) T += '\n';
  T += '[';
  T += Nome;
  T += "]\n";
}

void Chave(std::string& T, const std::string& Nome, const std::string& Valor) {
  T += Nome;
  T += '=';
  T += UmaLinha(Valor);
  T += '\n';
}

std::string Bool(bool V) { return V ? "1" : "0"; }

// Compares each field that TextoItem writes. A new field has to be added here too, or a change in
// it would leave the old text in the cache.
bool MesmoItem(const TTolmECFNaoFiscalItemCupom& A, const TTolmECFNaoFiscalItemCupom& B) {
  return A.Qtd() == B.Qtd() && A.ValorUnit() == B.ValorUnit() && A.PosAliq() == B.PosAliq() &&
         A.BaseICMS() == B.BaseICMS() && A.Desconto() == B.Desconto() && A.Codigo() == B.Codigo() &&
         A.Descricao() == B.Descricao();
}

}  // namespace

// Builds for a new file the sections that are otherwise read from disk. The key names must be
// those LerArqINI looks up, or the defaults written here would not be found at the next
// activation.
void TTolmECFNaoFiscal::CriaSecoesFixas() {
  fsSecoesFixas.clear();
  TSecaoINI cab{"Cabecalho", {}};
  for (int i = 0; i < fsLayout.Cabecalho.Count(); ++i)
    cab.Chaves.push_back({"LIN" + IntToZeroPadded(i, 3), fsLayout.Cabecalho[i]});
  TSecaoINI item{"Cabecalho_Item", {}};
  for (int i = 0; i < fsLayout.CabecalhoItem.Count(); ++i)
    item.Chaves.push_back({"LIN" + IntToZeroPadded(i, 3), fsLayout.CabecalhoItem[i]});
  item.Chaves.push_back({"MascaraItem", fsLayout.MascaraItem});
  TSecaoINI imp{"Impressora", {}};
  imp.Chaves.push_back({"Colunas", IntToStr(fpColunas)});
  imp.Chaves.push_back(
      {"Comando_Abrir_Gaveta",
       BytesToCharCodes(fsGavetaCmd.empty() ? AnsiString(GAVETA_PADRAO) : fsGavetaCmd)});
  imp.Chaves.push_back({"Comando_Incializacao", BytesToCharCodes(fsLayout.CmdImpZera)});
  imp.Chaves.push_back({"Comando_Ativar_Condensado", BytesToCharCodes(fsLayout.CmdImpCondensado)});
  imp.Chaves.push_back(
      {"Comando_Expandido_uma_Linha", BytesToCharCodes(fsLayout.CmdImpExpandidoUmaLinha)});
  imp.Chaves.push_back({"Comando_Fim_Expandido", BytesToCharCodes(fsLayout.CmdImpFimExpandido)});
  fsSecoesFixas = {cab, item, imp};
}

// Splits what the file held in three: the layout sections, unknown keys of Variaveis, and unknown
// sections. TextoArqINI writes all three back. It appends, so the caller must have emptied the
// lists.
void TTolmECFNaoFiscal::GuardaOutrasSecoes(const TIniFile& Ini) {
  auto chaves = [&](const std::string& S) {
    std::vector<TChaveINI> r;
    for (const auto& k : Ini.ReadSection(S)) r.push_back({k, Ini.ReadString(S, k, "")});
    return r;
  };
  for (const char* f : SECOES_FIXAS) fsSecoesFixas.push_back({f, chaves(f)});
  for (const auto& kv : chaves("Variaveis"))
    if (!Conhecida(kv.Chave, CHAVES_VARIAVEIS, std::size(CHAVES_VARIAVEIS)))
      fsVariaveisExtras.push_back(kv);
  // Numbered list sections are left out on purpose: they are rewritten from memory, and keeping
  // the old ones would bring back items of an earlier coupon.
  for (const auto& s : Ini.ReadSections()) {
    if (SameText(s, "Variaveis") || Conhecida(s, SECOES_FIXAS, std::size(SECOES_FIXAS)) ||
        SecaoDeLista(s))
      continue;
    fsSecoesExtras.push_back({s, chaves(s)});
  }
}

// Looks up a layout value in the copy held in memory, ignoring case, without opening the file
// again.
std::string TTolmECFNaoFiscal::ValorSecaoFixa(const std::string& S, const std::string& K,
                                              const std::string& Padrao) const {
  for (const auto& sec : fsSecoesFixas)
    if (SameText(sec.Nome, S))
      for (const auto& kv : sec.Chaves)
        if (SameText(kv.Chave, K)) return kv.Valor;
  return Padrao;
}

const std::string& TTolmECFNaoFiscal::TextoItem(size_t I) {
  const auto& it = fsMem.ItensCupom[I];
  if (I < fsCacheItens.size() && MesmoItem(fsCacheItens[I].first, it))
    return fsCacheItens[I].second;
  std::string t;
  Secao(t, SecaoItem(static_cast<int>(I)));
  Chave(t, "Descricao", it.Descricao());
  Chave(t, "Codigo", it.Codigo());
  Chave(t, "Qtd", FloatToStr(it.Qtd()));
  Chave(t, "ValorUnit", FloatToStr(it.ValorUnit()));
  Chave(t, "PosAliq", IntToStr(it.PosAliq()));
  Chave(t, "BaseICMS", FloatToStr(it.BaseICMS()));
  Chave(t, "Desconto", FloatToStr(it.Desconto()));
  if (I >= fsCacheItens.size()) fsCacheItens.resize(I + 1);
  // The text was built from an empty string, so Secao added no blank line before it; the line
  // break is put in here.
  fsCacheItens[I] = {it, "\n" + t};
  return fsCacheItens[I].second;
}

// Builds the whole file from memory. The order of sections is free for the reader, but the
// numbering inside each list must run from 0 without gaps, because LeLista stops at the first one
// missing.
std::string TTolmECFNaoFiscal::TextoArqINI() {
  const auto& m = fsMem;
  std::string t;
  t.reserve(4096 + 160 * m.ItensCupom.size());
  Secao(t, "Variaveis");
  Chave(t, "Estado", IntToStr(fpEstado));
  Chave(t, "Aviso_Legal", fsAvisoLegal);
  Chave(t, "NumECF", fsNumECF);
  Chave(t, "IE", fsIE);
  Chave(t, "CNPJ", fsCNPJ);
  Chave(t, "PAF", fsPAF);
  Chave(t, "IM", fsIM);
  Chave(t, "NumSerie", fsNumSerie);
  Chave(t, "CRO", IntToStr(fsCRO));
  Chave(t, "NumCupom", IntToStr(m.NumCupom));
  Chave(t, "NumGNF", IntToStr(m.NumGNF));
  Chave(t, "NumGRG", IntToStr(m.NumGRG));
  Chave(t, "NumCDC", IntToStr(m.NumCDC));
  Chave(t, "NumCER", IntToStr(m.NumCER));
  Chave(t, "GrandeTotal", FloatToStr(m.GrandeTotal));
  Chave(t, "VendaBruta", FloatToStr(m.VendaBruta));
  Chave(t, "NumCCF", IntToStr(m.NumCCF));
  Chave(t, "DiaMovimento", DateToStr(m.Dia));
  Chave(t, "HorarioVerao", Bool(m.VERAO));
  Chave(t, "ReducoesZ", IntToStr(m.ReducoesZ));
  Chave(t, "LeiturasX", IntToStr(m.LeiturasX));
  Chave(t, "COOInicial", IntToStr(m.COOInicial));
  Chave(t, "COOFinal", IntToStr(m.COOFinal));
  Chave(t, "SubTotal", FloatToStr(R2(m.SubTotal)));
  Chave(t, "TotalPago", FloatToStr(R2(m.TotalPago)));
  Chave(t, "CuponsCancelados", IntToStr(m.CuponsCancelados));
  Chave(t, "Operador", Utf8ToAnsi(Operador()));
  // Foreign keys go out before the next section header, so they stay under Variaveis.
  for (const auto& kv : fsVariaveisExtras) Chave(t, kv.Chave, kv.Valor);

  for (const auto& sec : fsSecoesFixas) {
    Secao(t, sec.Nome);
    for (const auto& kv : sec.Chaves) Chave(t, kv.Chave, kv.Valor);
  }
  for (size_t i = 0; i < m.Aliquotas.size(); ++i) {
    const auto& a = m.Aliquotas[i];
    Secao(t, SecaoAliquota(static_cast<int>(i)));
    Chave(t, "Descricao", a.Descricao());
    Chave(t, "Aliquota", FloatToStr(a.Aliquota()));
    Chave(t, "ISS", Bool(a.ISS()));
    Chave(t, "TotalDia", FloatToStr(a.TotalDia()));
  }
  for (size_t i = 0; i < m.FormasPagamento.size(); ++i) {
    const auto& f = m.FormasPagamento[i];
    Secao(t, SecaoFPG(static_cast<int>(i)));
    Chave(t, "Indice", f.Indice());
    Chave(t, "Descricao", f.Descricao());
    Chave(t, "TotalDia", FloatToStr(f.TotalDia()));
  }
  for (size_t i = 0; i < m.ComprovantesNaoFiscais.size(); ++i) {
    const auto& c = m.ComprovantesNaoFiscais[i];
    Secao(t, SecaoComprovante(static_cast<int>(i)));
    Chave(t, "Indice", c.Indice());
    Chave(t, "Descricao", c.Descricao());
    Chave(t, "TotalDia", FloatToStr(c.TotalDia()));
  }
  // The returned text is appended at once, before the next call can move it.
  for (size_t i = 0; i < m.ItensCupom.size(); ++i) t += TextoItem(i);
  // Drops cached items beyond the current coupon, so a short coupon does not hold on to the text
  // of a long one.
  fsCacheItens.resize(m.ItensCupom.size());
  for (size_t i = 0; i < m.PagamentosCupom.size(); ++i) {
    Secao(t, SecaoPagamento(static_cast<int>(i)));
    Chave(t, "PosFPG", IntToStr(m.PagamentosCupom[i].PosFPG()));
    Chave(t, "ValorPago", FloatToStr(m.PagamentosCupom[i].ValorPago()));
  }
  for (size_t i = 0; i < m.CNFCupom.size(); ++i) {
    Secao(t, SecaoCNF(static_cast<int>(i)));
    Chave(t, "PosCNF", IntToStr(m.CNFCupom[i].PosCNF()));
    Chave(t, "Valor", FloatToStr(m.CNFCupom[i].Valor()));
  }
  for (const auto& sec : fsSecoesExtras) {
    Secao(t, sec.Nome);
    for (const auto& kv : sec.Chaves) Chave(t, kv.Chave, kv.Valor);
  }
  return t;
}

// Inside an open document the memory and the buffer are replaced at every
// item: each replacement stays atomic, but only the one that leaves the
// document (state back to free, or any other state) waits for the disk. A
// 500-item coupon costs one disk flush, not a thousand.
bool TTolmECFNaoFiscal::SincronizaDisco() const {
  return fpEstado != estVenda && fpEstado != estPagamento && fpEstado != estRelatorio &&
         fpEstado != estNaoFiscal;
}

// Replaces the memory file with the current fsMem and fpEstado. The state also decides whether the
// write waits for the disk, so it must be set before this call.
void TTolmECFNaoFiscal::GravaArqINI() {
  WriteFileAtomic(fsArqINI, TextoArqINI(), SincronizaDisco());
  fsItensCount = static_cast<int>(fsMem.ItensCupom.size());
}

// ===========================================================================
// The buffer file
// ===========================================================================

std::string TTolmECFNaoFiscal::NomeArqBuf() const { return ChangeFileExt(fsArqINI, ".BUF"); }

// Loads the body left by an interrupted document, or creates an empty file. Ativar prints whatever
// is found. The name follows fsArqINI, so TolmECF001.INI goes with TolmECF001.BUF.
void TTolmECFNaoFiscal::AbreBuffer() {
  fsArqBuf = NomeArqBuf();
  fsBuffer.Clear();
  if (FileExists(fsArqBuf)) {
    fsBuffer.LoadFromFile(fsArqBuf);
    fsArqBufComDados = fsBuffer.Count() > 0;
  } else {
    WriteToFile(fsArqBuf, "");
    fsArqBufComDados = false;
  }
}

// Saves the lines about to be printed, so that Ativar can print them if the process ends first. It
// is used for documents that take a number and for cancellations; items and payments go to the
// printer without it.
void TTolmECFNaoFiscal::GravaBuffer() {
  // One atomic write: a reprint after a crash gets the whole body or none.
  WriteFileAtomic(fsArqBuf, fsBuffer.Text(), SincronizaDisco());
  fsArqBufComDados = fsBuffer.Count() > 0;
}

void TTolmECFNaoFiscal::ZeraBuffer() {
  fsBuffer.Clear();
  // The file is touched only when it holds lines. Items and payments do not save the buffer, so
  // emptying it costs them no disk access.
  if (fsArqBufComDados && !fsArqBuf.empty()) {
    WriteToFile(fsArqBuf, "");
    fsArqBufComDados = false;
  }
}

// ===========================================================================
// Output
// ===========================================================================

void TTolmECFNaoFiscal::EnviaImpressora(const AnsiString& Texto) {
  // ImprimeLinhas keeps this flag on for a whole list, so the earlier value is put back instead of
  // simply turning it off.
  const bool antes = AguardandoResposta();
  SetAguardandoResposta(true);
  try {
    fpDevice->EnviaString(Texto);
    // The printer takes the next line once it is on line again; give up
    // after the device's time-out rather than wait forever.
    auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(TimeOut(), 1));
    // The printer is tested before the clock, so one that comes back just as the time runs out is
    // still accepted. The limit is at least one second, even with a time-out of zero.
    for (;;) {
      Dorme(IntervaloAposComando());
      if (fpDevice->EmLinha(1)) break;
      // Keeps the application's window alive while the printer is busy or out of paper.
      if (fpDevice->ProcessMessages()) UI().ProcessMessages();
      if (std::chrono::steady_clock::now() > limite) ErroNaoPronta();
    }
  } catch (...) {
    SetAguardandoResposta(antes);
    throw;
  }
  SetAguardandoResposta(antes);
}

// Sends the lines one by one, each waiting for the printer. An error in the middle leaves the
// earlier lines on paper, and the list itself is not changed.
void TTolmECFNaoFiscal::ImprimeLinhas(const TStringList& Lista) {
  SetAguardandoResposta(true);
  try {
    for (const auto& l : Lista) EnviaImpressora(l + CRLF);
  } catch (...) {
    SetAguardandoResposta(false);
    throw;
  }
  SetAguardandoResposta(false);
}

// The buffer is emptied only after the last line was accepted; when printing throws, its lines are
// still there for the caller to deal with.
void TTolmECFNaoFiscal::ImprimeBuffer() {
  ImprimeLinhas(fsBuffer);
  ZeraBuffer();
}

// Gives the document its number and prints it. The header goes out first, then the body and the
// memory are saved, and only then is the body printed. A crash during the body thus leaves a
// numbered document whose lines Ativar prints. Callers go through ConfirmaDocumento, which
// restores the memory on an error.
void TTolmECFNaoFiscal::ImprimeDocumento(bool NovoDia) {
  TDateTime agora = Now();
  // A clock set back behind the last movement would put documents out of date order, so nothing is
  // numbered until it catches up.
  if (agora < fsMem.Dia)
    throw Exception("Erro ! A Data da Impressora: " + DateToStr(fsMem.Dia) +
                    "\u201a maior do que a Data atual: " + DateToStr(agora));
  // Checked before the counter moves, so a printer that is off does not use up a number.
  if (!fpDevice->EmLinha(1)) ErroNaoPronta();
  fsMem.NumCupom++;
  fsMem.COOFinal = fsMem.NumCupom;
  // A new day starts with this document: its number becomes the first of the day and its date the
  // movement date that Estado compares with.
  if (NovoDia) {
    fsMem.Dia = agora;
    fsMem.COOInicial = fsMem.NumCupom;
  }
  try {
    TStringList cab;
    InsereCabecalho(cab);
    // Printed before anything is saved, so if the header fails the files still describe the
    // previous document.
    ImprimeLinhas(cab);
    GravaBuffer();
    GravaArqINI();
    ImprimeBuffer();
  } catch (...) {
    // The body must not stay on disk when the document is undone, or the next activation would
    // print it. An error while emptying it must not hide the first one.
    try {
      ZeraBuffer();
    } catch (...) {
    }
    throw;
  }
}

// ===========================================================================
// Layout with the current values
// ===========================================================================

void TTolmECFNaoFiscal::InsereCabecalho(TStringList& Lista) {
  // The base holds the column count and may have changed it since the file was read, so the layout
  // is brought up to date first.
  fsLayout.Colunas = fpColunas;
  fsLayout.InsereCabecalho(Lista, Now(), fsMem.VERAO, fsMem.NumCupom);
}

void TTolmECFNaoFiscal::AdicionaCabecalhoItem() { fsLayout.AdicionaCabecalhoItem(fsBuffer); }

void TTolmECFNaoFiscal::AdicionaRodape() {
  fsLayout.AdicionaRodape(fsBuffer, fsNumSerie, fsNumECF, Utf8ToAnsi(Operador()), Now(),
                          fsMem.VERAO, LinhasEntreCupons());
}

void TTolmECFNaoFiscal::MontaCorpoRelatorio() {
  fsLayout.MontaCorpoRelatorio(fsBuffer, fsMem);
  AdicionaRodape();
}

// ===========================================================================
// The saved copy
// ===========================================================================

void TTolmECFNaoFiscal::GuardaMemoria() {
  // There is one saved copy, overwritten by each operation. It must be taken before the first
  // change the operation has to undo, and state and memory are kept together.
  fswMem = fsMem;
  fswESTADO = fpEstado;
}

void TTolmECFNaoFiscal::RestauraMemoria() {
  fsMem = fswMem;
  fpEstado = fswESTADO;
}

// Returns memory, state and file to the last GuardaMemoria. The file is written again because the
// failed operation may already have replaced it. Write errors are dropped, since callers run this
// inside a catch and then rethrow the original error.
void TTolmECFNaoFiscal::DesfazOperacao() {
  RestauraMemoria();
  try {
    fsItensCount = -1;
    GravaArqINI();
  } catch (...) {
  }
}

// Expects GuardaMemoria to have been called before the document's changes, as that copy is what
// comes back when printing or saving fails.
void TTolmECFNaoFiscal::ConfirmaDocumento(bool NovoDia) {
  try {
    ImprimeDocumento(NovoDia);
  } catch (...) {
    DesfazOperacao();
    throw;
  }
}

// The lists describe the last document, even a closed one. Emptying them when another document
// opens is what stops an older coupon from being cancelled.
void TTolmECFNaoFiscal::EsvaziaListasDocumento() {
  fsMem.ItensCupom.clear();
  fsMem.PagamentosCupom.clear();
  fsMem.CNFCupom.clear();
}

// Turns the index text, such as "02", into the position in the list, or -1. Payments store the
// position, so entries must not be removed or reordered while a coupon still refers to them.
int TTolmECFNaoFiscal::PosicaoFPG(const std::string& Indice) const {
  for (size_t i = 0; i < fsMem.FormasPagamento.size(); ++i)
    if (fsMem.FormasPagamento[i].Indice() == Indice) return static_cast<int>(i);
  return -1;
}

int TTolmECFNaoFiscal::PosicaoCNF(const std::string& Indice) const {
  for (size_t i = 0; i < fsMem.ComprovantesNaoFiscais.size(); ++i)
    if (fsMem.ComprovantesNaoFiscais[i].Indice() == Indice) return static_cast<int>(i);
  return -1;
}

// Positions may come from an edited file, so one out of range gives null instead of a bad access.
// The pointer lasts only until the list changes.
TTolmECFNaoFiscalAliquota* TTolmECFNaoFiscal::AliquotaEm(int Pos) {
  return Pos >= 0 && Pos < static_cast<int>(fsMem.Aliquotas.size()) ? &fsMem.Aliquotas[Pos]
                                                                    : nullptr;
}

TTolmECFNaoFiscalFormaPagamento* TTolmECFNaoFiscal::FormaEm(int Pos) {
  return Pos >= 0 && Pos < static_cast<int>(fsMem.FormasPagamento.size())
             ? &fsMem.FormasPagamento[Pos]
             : nullptr;
}

TTolmECFNaoFiscalComprovanteNaoFiscal* TTolmECFNaoFiscal::ComprovanteEm(int Pos) {
  return Pos >= 0 && Pos < static_cast<int>(fsMem.ComprovantesNaoFiscais.size())
             ? &fsMem.ComprovantesNaoFiscais[Pos]
             : nullptr;
}

// Change is stored as a negative payment, so the sum is what was really charged: 20, 40 and -10
// give 50.
double TTolmECFNaoFiscal::TotalUltimoCupom() const {
  double t = 0;
  for (const auto& p : fsMem.PagamentosCupom) t = R2(t + p.ValorPago());
  return t;
}

// ===========================================================================
// Properties
// ===========================================================================

std::string TTolmECFNaoFiscal::NumCupom() { return IntToZeroPadded(fsMem.NumCupom, 6); }
std::string TTolmECFNaoFiscal::NumGNF() { return IntToZeroPadded(fsMem.NumGNF, 6); }
std::string TTolmECFNaoFiscal::NumGRG() { return IntToZeroPadded(fsMem.NumGRG, 6); }
std::string TTolmECFNaoFiscal::NumCDC() { return IntToZeroPadded(fsMem.NumCDC, 6); }
std::string TTolmECFNaoFiscal::NumCCF() { return IntToZeroPadded(fsMem.NumCCF, 6); }
std::string TTolmECFNaoFiscal::NumCRO() { return IntToZeroPadded(fsCRO, 3); }
std::string TTolmECFNaoFiscal::NumECF() { return AnsiToUtf8(fsNumECF); }
std::string TTolmECFNaoFiscal::NumSerie() { return AnsiToUtf8(fsNumSerie); }
std::string TTolmECFNaoFiscal::IE() { return AnsiToUtf8(fsIE); }
std::string TTolmECFNaoFiscal::CNPJ() { return AnsiToUtf8(fsCNPJ); }
std::string TTolmECFNaoFiscal::PAF() { return AnsiToUtf8(fsPAF); }
std::string TTolmECFNaoFiscal::IM() { return AnsiToUtf8(fsIM); }
std::string TTolmECFNaoFiscal::UsuarioAtual() { return "0001"; }
std::string TTolmECFNaoFiscal::NumVersao() { return NAOFISCAL_VERSAO; }
std::string TTolmECFNaoFiscal::SubModeloECF() { return "BETA"; }
TDateTime TTolmECFNaoFiscal::DataHoraSB() { return CompactTextToDateTime("20040719080700"); }
TDateTime TTolmECFNaoFiscal::DataMovimento() { return fsMem.Dia; }
double TTolmECFNaoFiscal::GrandeTotal() { return R2(fsMem.GrandeTotal); }
double TTolmECFNaoFiscal::VendaBruta() { return R2(fsMem.VendaBruta); }
double TTolmECFNaoFiscal::Subtotal() { return R2(fsMem.SubTotal); }
double TTolmECFNaoFiscal::TotalPago() { return R2(fsMem.TotalPago); }

double TTolmECFNaoFiscal::TotalSubstituicaoTributaria() {
  // Position 0 is the FF rate; the two methods below read positions 1 and 2 in the same way, and a
  // missing rate counts as zero.
  auto* a = AliquotaEm(0);
  return a ? R2(a->TotalDia()) : 0;
}
double TTolmECFNaoFiscal::TotalNaoTributado() {
  auto* a = AliquotaEm(1);
  return a ? R2(a->TotalDia()) : 0;
}
double TTolmECFNaoFiscal::TotalIsencao() {
  auto* a = AliquotaEm(2);
  return a ? R2(a->TotalDia()) : 0;
}

std::string TTolmECFNaoFiscal::Cliche() {
  AnsiString r;
  for (const auto& l : fsLayout.Cabecalho) r += PadCenter(l, fpColunas, ' ') + CRLF;
  return AnsiToUtf8(r);
}

bool TTolmECFNaoFiscal::Arredonda() { return true; }
bool TTolmECFNaoFiscal::HorarioVerao() { return fsMem.VERAO; }

// Reading the state may change it and write the file. Once the calendar passes the movement date,
// a blocked printer asks for an X reading and other states ask for a Z reduction. Code that needs
// the date taken into account calls this instead of reading fpEstado.
TTolmECFEstado TTolmECFNaoFiscal::Estado() {
  if (!fpAtivo) return fpEstado;
  const TTolmECFEstado antes = fpEstado;
  if (fpEstado > estDesconhecido) {
    const bool diaSeguinte = Date() > DateOf(fsMem.Dia);
    // estRequerX is left alone here. Without that test, a second read on the same morning would
    // turn it into a request for a Z reduction.
    if (diaSeguinte && fpEstado != estBloqueada && fpEstado != estRequerX)
      fpEstado = estRequerZ;
    else if (fpEstado == estBloqueada && diaSeguinte)
      fpEstado = estRequerX;
  }
  if (fpEstado < estLivre) fpEstado = estLivre;
  if (fpEstado != antes) {
    // The state follows from the date; when the file cannot take it now, the
    // next read derives it again.
    try {
      GravaArqINI();
    } catch (const std::exception&) {
    }
  }
  return fpEstado;
}

// ===========================================================================
// Tables
// ===========================================================================

void TTolmECFNaoFiscal::CarregaAliquotas() {
  TTolmECFClass::CarregaAliquotas();
  for (size_t i = 0; i < fsMem.Aliquotas.size(); ++i) {
    const auto& a = fsMem.Aliquotas[i];
    auto r = std::make_unique<TTolmECFAliquota>();
    // Callers see positions from 1, so the fixed rates are 01 to 03 and the first programmed one
    // is 04. VendeItem subtracts the 1 again.
    r->SetIndice(IntToZeroPadded(static_cast<int64_t>(i) + 1, 2));
    r->SetAliquota(a.Aliquota());
    r->SetTotal(a.TotalDia());
    if (a.ISS()) r->SetTipo('S');
    fpAliquotas->Add(std::move(r));
  }
}

void TTolmECFNaoFiscal::LerTotaisAliquota() { CarregaAliquotas(); }

TTolmECFAliquota* TTolmECFNaoFiscal::AchaICMSAliquota(double Aliquota, char Tipo) {
  return TTolmECFClass::AchaICMSAliquota(Aliquota, Tipo);
}

// Rewrites the argument to the index VendeItem expects. The three fixed rates are answered through
// that argument with a null result, so null alone does not mean that the rate is unknown.
TTolmECFAliquota* TTolmECFNaoFiscal::AchaICMSAliquota(std::string& AliquotaICMS) {
  std::string t = UpperCase(TrimLeft(AliquotaICMS));
  switch (t.empty() ? ' ' : t[0]) {
    case 'F':
      AliquotaICMS = "01";
      return nullptr;
    case 'N':
      AliquotaICMS = "02";
      return nullptr;
    case 'I':
      AliquotaICMS = "03";
      return nullptr;
    case 'T':
      // The index after the T is brought to two digits: "T5" becomes "T05" before the base looks
      // it up.
      AliquotaICMS = "T" + PadLeft(Copy(t, 2, 2), 2, '0');
      break;
    default:
      break;
  }
  return TTolmECFClass::AchaICMSAliquota(AliquotaICMS);
}

// A rate that already exists with the same type is accepted silently, so applications may program
// their rates at each start. The same percentage can exist twice, once as S and once as T.
void TTolmECFNaoFiscal::ProgramaAliquota(double Aliquota, char Tipo, const std::string& Posicao) {
  const bool iss = std::toupper(static_cast<unsigned char>(Tipo)) == 'S';
  for (const auto& a : fsMem.Aliquotas)
    if (a.Aliquota() == Aliquota && a.ISS() == iss) return;
  GuardaMemoria();
  try {
    TTolmECFNaoFiscalAliquota a;
    a.SetAliquota(Aliquota);
    a.SetISS(iss);
    a.SetDescricao(FloatToStr(Aliquota));
    fsMem.Aliquotas.push_back(a);
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
  // A table already loaded gets the new rate too; one not loaded yet will pick it up from fsMem.
  // The index is right because both lists have the same length before the addition.
  if (fpAliquotas) {
    auto r = std::make_unique<TTolmECFAliquota>();
    r->SetIndice(IntToZeroPadded(fpAliquotas->Count() + 1, 2));
    r->SetAliquota(Aliquota);
    if (iss) r->SetTipo('S');
    fpAliquotas->Add(std::move(r));
  }
}

void TTolmECFNaoFiscal::CarregaFormasPagamento() {
  TTolmECFClass::CarregaFormasPagamento();
  for (const auto& f : fsMem.FormasPagamento) {
    auto r = std::make_unique<TTolmECFFormaPagamento>();
    r->SetIndice(f.Indice());
    r->SetDescricao(AnsiToUtf8(f.Descricao()));
    r->SetTotal(f.TotalDia());
    r->SetPermiteVinculado(true);
    fpFormasPagamentos->Add(std::move(r));
  }
}

void TTolmECFNaoFiscal::LerTotaisFormaPagamento() { CarregaFormasPagamento(); }

TTolmECFFormaPagamento* TTolmECFNaoFiscal::AchaFPGDescricao(const std::string& Descricao,
                                                            bool BuscaExata, bool IgnorarCase) {
  // A description that is not found is programmed on the spot, so a mere lookup can add a payment
  // method to the file.
  if (auto* f = TTolmECFClass::AchaFPGDescricao(Descricao, BuscaExata, IgnorarCase)) return f;
  std::string d = Descricao;
  ProgramaFormaPagamento(d, true, "");
  return TTolmECFClass::AchaFPGDescricao(d, BuscaExata, IgnorarCase);
}

void TTolmECFNaoFiscal::ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado,
                                               const std::string& Posicao) {
  // Compared without case or outer blanks, because stored descriptions are padded: "Dinheiro"
  // matches "DINHEIRO".
  const AnsiString chave = AnsiUpperCase(Trim(Utf8ToAnsi(Descricao)));
  for (const auto& f : fsMem.FormasPagamento)
    if (AnsiUpperCase(Trim(f.Descricao())) == chave) return;
  const AnsiString desc = PadRight(Utf8ToAnsi(Descricao), 20);
  // The caller's text is replaced by the padded one, which AchaFPGDescricao needs to find the new
  // entry in an exact search.
  Descricao = AnsiToUtf8(desc);
  // The next index is the list size plus one: with two methods stored, the new one is "03". This
  // holds as long as entries are only added.
  const std::string indice =
      IntToZeroPadded(static_cast<int64_t>(fsMem.FormasPagamento.size()) + 1, 2);
  GuardaMemoria();
  try {
    TTolmECFNaoFiscalFormaPagamento f;
    f.SetIndice(indice);
    f.SetDescricao(desc);
    fsMem.FormasPagamento.push_back(f);
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
  if (fpFormasPagamentos) {
    auto r = std::make_unique<TTolmECFFormaPagamento>();
    r->SetIndice(indice);
    r->SetDescricao(Descricao);
    r->SetPermiteVinculado(PermiteVinculado);
    fpFormasPagamentos->Add(std::move(r));
  }
}

void TTolmECFNaoFiscal::CarregaComprovantesNaoFiscais() {
  TTolmECFClass::CarregaComprovantesNaoFiscais();
  for (const auto& c : fsMem.ComprovantesNaoFiscais) {
    auto r = std::make_unique<TTolmECFComprovanteNaoFiscal>();
    r->SetIndice(c.Indice());
    r->SetDescricao(AnsiToUtf8(c.Descricao()));
    r->SetTotal(c.TotalDia());
    r->SetPermiteVinculado(true);
    fpComprovantesNaoFiscais->Add(std::move(r));
  }
}

void TTolmECFNaoFiscal::LerTotaisComprovanteNaoFiscal() { CarregaComprovantesNaoFiscais(); }

TTolmECFComprovanteNaoFiscal* TTolmECFNaoFiscal::AchaCNFDescricao(const std::string& Descricao,
                                                                  bool BuscaExata,
                                                                  bool IgnorarCase) {
  // As with payment methods, a voucher type that is not found is created, here with type V.
  if (auto* c = TTolmECFClass::AchaCNFDescricao(Descricao, BuscaExata, IgnorarCase)) return c;
  std::string d = Descricao;
  ProgramaComprovanteNaoFiscal(d, "V", "");
  return TTolmECFClass::AchaCNFDescricao(d, BuscaExata, IgnorarCase);
}

void TTolmECFNaoFiscal::ProgramaComprovanteNaoFiscal(std::string& Descricao,
                                                     const std::string& Tipo,
                                                     const std::string& Posicao) {
  std::string tipo = UpperCase(Tipo);
  // An empty type counts as V, the one that allows a linked voucher in the table loaded in memory.
  if (tipo.empty()) tipo = "V";
  const AnsiString chave = AnsiUpperCase(Trim(Utf8ToAnsi(Descricao)));
  for (const auto& c : fsMem.ComprovantesNaoFiscais)
    if (AnsiUpperCase(Trim(c.Descricao())) == chave) return;
  const AnsiString desc = PadRight(Utf8ToAnsi(Descricao), 20);
  Descricao = AnsiToUtf8(desc);
  const std::string indice =
      IntToZeroPadded(static_cast<int64_t>(fsMem.ComprovantesNaoFiscais.size()) + 1, 2);
  GuardaMemoria();
  try {
    TTolmECFNaoFiscalComprovanteNaoFiscal c;
    c.SetIndice(indice);
    c.SetDescricao(desc);
    fsMem.ComprovantesNaoFiscais.push_back(c);
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
  if (fpComprovantesNaoFiscais) {
    auto r = std::make_unique<TTolmECFComprovanteNaoFiscal>();
    r->SetIndice(indice);
    r->SetDescricao(Descricao);
    r->SetPermiteVinculado(tipo == "V");
    fpComprovantesNaoFiscais->Add(std::move(r));
  }
}

// ===========================================================================
// Coupon
// ===========================================================================

void TTolmECFNaoFiscal::AbreCupom() {
  if (!TestaPodeAbrirCupom()) return;
  // Clears leftovers of an earlier operation; the lines added from here on form the body printed
  // under the header.
  ZeraBuffer();
  const auto& c = Consumidor();
  if (!c.Documento().empty()) {
    fsBuffer.Add(fsLayout.Linha('-'));
    fsBuffer.Add(PadRight("CPF/CNPJ consumidor: " + Utf8ToAnsi(c.Documento()), fpColunas));
    if (!c.Nome().empty()) fsBuffer.Add(PadRight("Nome: " + Utf8ToAnsi(c.Nome()), fpColunas));
    if (!c.Endereco().empty())
      fsBuffer.Add(PadRight("Endereco: " + Utf8ToAnsi(c.Endereco()), fpColunas));
    fsBuffer.Add(fsLayout.Linha('-'));
  }
  AdicionaCabecalhoItem();
  // Taken before the lists are emptied, so if the opening fails the previous coupon is back and
  // can still be cancelled.
  GuardaMemoria();
  EsvaziaListasDocumento();
  fsMem.TotalPago = 0;
  fsMem.SubTotal = 0;
  fpEstado = estVenda;
  fsMem.NumCCF++;
  ConfirmaDocumento(false);
  Consumidor().SetEnviado(true);
}

// Prints the item first and records it afterwards, so a line the printer refused is not charged.
// AliquotaECF is the index given by the rate table, counted from 1.
void TTolmECFNaoFiscal::VendeItem(const std::string& Codigo, const std::string& Descricao,
                                  const std::string& AliquotaECF, double Qtd, double ValorUnitario,
                                  double ValorDescontoAcrescimo, const std::string& Unidade,
                                  const std::string& TipoDescontoAcrescimo,
                                  const std::string& DescontoAcrescimo) {
  if (fpEstado != estVenda)
    throw Exception("O Estado da Impressora nao é \"VENDA\" Cupom não Aberto");
  // Written as negated comparisons so that NaN is refused too; a plain "<= 0" would let it
  // through.
  if (!(Qtd > 0) || !(ValorUnitario > 0) || Codigo.empty() || Descricao.empty())
    throw Exception("Erro. Parâmetros inválidos.");
  // "04" gives position 3. Text that is not a number gives -1, for which AliquotaEm returns null
  // and the sale is refused.
  const int p = StrToIntDef(Trim(AliquotaECF), 0) - 1;
  TTolmECFNaoFiscalAliquota* aliq = AliquotaEm(p);
  if (!aliq) throw Exception("Aliquota " + AliquotaECF + " Inválida");

  // Fixed rates print their name, such as FF. The others print the type and percentage, so 18
  // gives "T18.00%", exactly the seven characters of the field.
  const AnsiString textoAliq =
      p < 3 ? PadCenter(aliq->Descricao(), 7, ' ')
            : PadCenter((aliq->ISS() ? "S" : "T") + Valor("#0.00", aliq->Aliquota()) + "%", 7, ' ');
  // Whole quantities print without decimals. The tolerance lets a computed 2.9999999999 print as
  // 3.
  const AnsiString textoQtd =
      Valor(std::fabs(Qtd - Round(Qtd)) < 1e-9 ? "#######0" : "###0.000", Qtd);
  const AnsiString textoUnit =
      Valor(TemMaisDeDuasCasas(ValorUnitario) ? "####0.000" : "#####0.00", ValorUnitario);
  double total = R2(Qtd * ValorUnitario);

  double percentual = 0, desconto = 0;
  AnsiString rotulo;
  // The amount comes without a sign; the direction is in DescontoAcrescimo. Zero or a negative
  // amount means no adjustment.
  if (ValorDescontoAcrescimo > 0) {
    if (TipoDescontoAcrescimo == "%") {
      percentual = -ValorDescontoAcrescimo;
      // Both values start as a discount. For 10% on 50.00, percentual is -10 and desconto is
      // -5.00; a surcharge flips both signs below.
      desconto = -RoundTo(ValorDescontoAcrescimo / 100 * total, 3);
    } else {
      // The percentage is worked out from the amount for printing and for the limit below: 5.00
      // off 50.00 gives -10.
      percentual = -R2(ValorDescontoAcrescimo / total * 100);
      desconto = -ValorDescontoAcrescimo;
    }
    rotulo = "DESCONTO";
    if (DescontoAcrescimo != "D") {
      percentual = -percentual;
      desconto = -desconto;
      rotulo = "ACRESCIMO";
    }
    // Thrown before anything is printed or stored, so the coupon goes on as if the call had not
    // been made.
    if (std::fabs(percentual) >= 100) throw Exception(rotulo + " maior do que 99,99%");
  }

  const int numItem = static_cast<int>(fsMem.ItensCupom.size()) + 1;
  fsBuffer.Clear();
  for (const auto& pedaco : fsLayout.Pedacos(
           fsLayout.LinhaItem(numItem, Utf8ToAnsi(Codigo), Utf8ToAnsi(Descricao), textoQtd,
                              Utf8ToAnsi(Unidade), textoUnit, textoAliq, total)))
    fsBuffer.Add(pedaco);
  if (ValorDescontoAcrescimo > 0) {
    // desconto carries its own sign, so adding it serves both cases: 50.00 with -5.00 gives 45.00.
    total = R2(total + desconto);
    fsBuffer.Add(fsLayout.Espalha("|" + rotulo + "|" + Valor("#0.00", percentual) + "%|R$ " +
                                  Valor("##,##0.00", desconto) + "|" + Valor("###,##0.00", total)));
  }
  ImprimeBuffer();
  // Copied after printing, as nothing in memory has changed yet; the copy protects the changes
  // made from here on.
  GuardaMemoria();

  try {
    TTolmECFNaoFiscalItemCupom it;
    it.SetCodigo(Utf8ToAnsi(Codigo));
    it.SetDescricao(Utf8ToAnsi(Descricao));
    it.SetQtd(Qtd);
    it.SetValorUnit(ValorUnitario);
    it.SetPosAliq(p);
    // BaseICMS is what the item still costs after its own adjustment. Cancellations subtract
    // exactly this value from the day total of the rate.
    it.SetBaseICMS(total);
    it.SetDesconto(desconto);
    fsMem.ItensCupom.push_back(it);
    const double bruto = Qtd * ValorUnitario;
    // The grand total takes the gross value, before any discount, while the rate's day total and
    // the subtotal take the net one.
    fsMem.GrandeTotal = R2(bruto + fsMem.GrandeTotal);
    // Gross sales of the day grow with the grand total and restart at the
    // Z reduction.
    fsMem.VendaBruta = R2(bruto + fsMem.VendaBruta);
    aliq->SetTotalDia(R2(aliq->TotalDia() + total));
    fsMem.SubTotal = R2(Subtotal() + total);

    // One rewrite; the item sections already written are reused as text.
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
}

// The item stays in the list with quantity zero, so the numbers of the later items do not move and
// the same item cannot be cancelled twice.
void TTolmECFNaoFiscal::CancelaItemVendido(int NumItem) {
  if (fpEstado != estVenda) throw Exception("O Estado da Impressora nao é \"VENDA\"");
  if (fsMem.ItensCupom.empty()) throw Exception("Nenhum Item foi vendido ainda");
  const std::string num = IntToZeroPadded(NumItem, 3);
  if (NumItem < 1 || NumItem > static_cast<int>(fsMem.ItensCupom.size()))
    throw Exception("Item (" + num + ") fora da Faixa.");
  if (fsMem.ItensCupom[NumItem - 1].Qtd() == 0)
    throw Exception("Item (" + num + ") já foi cancelado.");

  ZeraBuffer();
  fsBuffer.Add("CANCELADO ITEM: " + num);
  ImprimeBuffer();
  GuardaMemoria();
  try {
    auto& it = fsMem.ItensCupom[NumItem - 1];
    // Takes off what the sale added: 2 x 10.00 with a desconto of -1.00 removes 19.00.
    fsMem.SubTotal = R2(Subtotal() - (R2(it.Qtd() * it.ValorUnit()) + it.Desconto()));
    it.SetQtd(0);
    TTolmECFNaoFiscalAliquota* aliq = AliquotaEm(it.PosAliq());
    // Held at zero so that rounding cannot leave a negative day total. GrandeTotal and VendaBruta
    // are not reduced.
    if (aliq) aliq->SetTotalDia(std::max(0.0, R2(aliq->TotalDia() - it.BaseICMS())));
    it.SetBaseICMS(0);

    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
}

// Closes the list of items and moves on to payment. A negative DescontoAcrescimo is a discount and
// a positive one a surcharge on the whole document. It also serves vouchers, which have no items
// to share the amount.
void TTolmECFNaoFiscal::SubtotalizaCupom(double DescontoAcrescimo,
                                         const AnsiString& MensagemRodape) {
  if (fpEstado != estVenda && fpEstado != estNaoFiscal)
    throw Exception("O Estado da Impressora nao é \"VENDA\" Cupom não Aberto");
  if (!(Subtotal() > 0)) throw Exception("Nenhum Item foi vendido ainda");

  ZeraBuffer();
  double parte = 0;
  const double subtotal = Subtotal();
  if (DescontoAcrescimo != 0) {
    parte = std::fabs(DescontoAcrescimo) / subtotal;
    const AnsiString rotulo = DescontoAcrescimo >= 0 ? "Acrescimo" : "Desconto ";
    fsBuffer.Add(fsLayout.Espalha("SUBTOTAL   R$|" + Valor("#,###,##0.00", subtotal)));
    fsBuffer.Add(fsLayout.Espalha(rotulo + "  R$|" + Valor("#,###,##0.00", DescontoAcrescimo)));
  }
  fsBuffer.Add(
      fsLayout.Expandido("TOTAL  R$|" + Valor("#,###,##0.00", DescontoAcrescimo + subtotal), true));
  ImprimeBuffer();
  GuardaMemoria();
  try {
    if (parte != 0) {
      // Each item takes its share of the amount in proportion to what it
      // still costs (its own discount applied, cancelled items nothing);
      // the last one takes the rounding rest, so the rates' day totals add
      // up to the coupon's total.
      const double sinal = DescontoAcrescimo >= 0 ? 1 : -1;
      int ultimo = -1;
      for (size_t i = 0; i < fsMem.ItensCupom.size(); ++i)
        if (fsMem.ItensCupom[i].BaseICMS() != 0) ultimo = static_cast<int>(i);
      double distribuido = 0;
      for (int i = 0; i <= ultimo; ++i) {
        auto& it = fsMem.ItensCupom[i];
        // Cancelled items have a base of zero and take no share.
        if (it.BaseICMS() == 0) continue;
        // Example: three items of 10.00 and a discount of -10.00. parte is 0.3333, the first two
        // get -3.33 each, and the last gets -10.00 + 6.66 = -3.34.
        const double v =
            i == ultimo ? R2(DescontoAcrescimo - distribuido) : R2(it.BaseICMS() * parte * sinal);
        distribuido = R2(distribuido + v);
        it.SetBaseICMS(R2(it.BaseICMS() + v));
        if (auto* a = AliquotaEm(it.PosAliq())) a->SetTotalDia(R2(a->TotalDia() + v));
      }
      fsItensCount = -1;
    }
    fsMem.SubTotal = R2(DescontoAcrescimo + subtotal);
    fpEstado = estPagamento;
    fsMem.TotalPago = 0;
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
}

// Accepts one payment; further ones may follow until the subtotal is reached. TotalPago keeps the
// full amount handed over, while the payment list also records the change.
void TTolmECFNaoFiscal::EfetuaPagamento(const std::string& CodFormaPagto, double Valor_,
                                        const AnsiString& Observacao, bool ImprimeVinculado) {
  if (fpEstado != estPagamento) throw Exception("O Estado da Impressora nao é \"PAGAMENTO\"");
  if (!(Subtotal() > TotalPago()))
    throw Exception("Total pago já foi atingido Cupom deve ser encerrado");
  const int f = PosicaoFPG(CodFormaPagto);
  if (f < 0) throw Exception("Forma de Pagamento " + CodFormaPagto + " Inválida");

  double troco = 0;
  ZeraBuffer();
  fsBuffer.Add(
      fsLayout.Espalha(fsMem.FormasPagamento[f].Descricao() + "|" + Valor("#,###,##0.00", Valor_)));
  for (const auto& pedaco : fsLayout.Pedacos(Observacao)) fsBuffer.Add(pedaco);
  const double soma = R2(Valor_ + TotalPago());
  // The subtotal is reached. The sum line appears only when there were earlier payments, since
  // with a single one it would repeat the line above.
  if (Subtotal() <= soma) {
    AnsiString linha = fsMem.PagamentosCupom.empty()
                           ? AnsiString()
                           : fsLayout.Espalha("S O M A  R$|" + Valor("#,###,##0.00", soma));
    if (Subtotal() < soma) {
      if (!linha.empty()) fsBuffer.Add(linha);
      troco = R2(Valor_ + TotalPago() - Subtotal());
      linha = fsLayout.Expandido("TROCO  R$|" + Valor("#,###,##0.00", troco), true);
    }
    // Fills the gap between label and amount with underscores. Only the last of these lines is
    // treated so; a sum line followed by change was added before and keeps its blanks.
    std::replace(linha.begin(), linha.end(), ' ', '_');
    if (!linha.empty()) fsBuffer.Add(linha);
  }
  ImprimeBuffer();
  GuardaMemoria();
  try {
    fsMem.TotalPago = soma;
    auto& forma = fsMem.FormasPagamento[f];
    forma.SetTotalDia(R2(Valor_ + forma.TotalDia()));
    TTolmECFNaoFiscalPagamentoCupom pg;
    pg.SetPosFPG(f);
    pg.SetValorPago(Valor_);
    fsMem.PagamentosCupom.push_back(pg);
    if (troco > 0) {
      // Change leaves the drawer in cash, whatever the method paid with. For a subtotal of 50 paid
      // with 20 and then 40, the second method gets 40 and cash loses 10. Position 0 exists
      // because f was found in the same list.
      auto& dinheiro = fsMem.FormasPagamento[0];
      dinheiro.SetTotalDia(R2(dinheiro.TotalDia() - troco));
      TTolmECFNaoFiscalPagamentoCupom t;
      t.SetPosFPG(0);
      t.SetValorPago(-troco);
      fsMem.PagamentosCupom.push_back(t);
    }
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
}

// Prints the closing text and frees the printer. The item and payment lists are kept, because
// CancelaCupom and AbreCupomVinculado still need them.
void TTolmECFNaoFiscal::FechaCupom(const AnsiString& Observacao, int IndiceBMP) {
  if (fpEstado != estPagamento)
    throw Exception("O Estado da Impressora nao é \"PAGAMENTO\"Não houve SubTotal");
  if (Subtotal() > TotalPago()) throw Exception("Total Pago é inferior ao Total do Cupom");

  ZeraBuffer();
  // Line ends are first reduced to "\n" and then expanded, so a text that already has "\r\n" does
  // not end up with a doubled "\r".
  fsBuffer.Add(StringReplace(StringReplace(Observacao, "\r\n", "\n"), "\n", "\r\n"));
  AdicionaRodape();
  ImprimeBuffer();

  Consumidor().SetEnviado(true);
  // Only the state and two totals change, so they are kept in locals instead of a full copy of the
  // memory. If the save fails, the coupon is back in payment and can be closed again.
  const TTolmECFEstado estado = fpEstado;
  const double subtotal = fsMem.SubTotal, pago = fsMem.TotalPago;
  fpEstado = estLivre;
  fsMem.SubTotal = 0;
  fsMem.TotalPago = 0;
  try {
    GravaArqINI();
  } catch (...) {
    fpEstado = estado;
    fsMem.SubTotal = subtotal;
    fsMem.TotalPago = pago;
    throw;
  }
}

// Cancels the open coupon or voucher, or the last closed one as long as no other document was
// opened since. It subtracts the document from the day totals of rates, payment methods and
// vouchers; GrandeTotal and VendaBruta stay.
void TTolmECFNaoFiscal::CancelaCupom() {
  // Throws when neither an item list nor an entry list is left and no such document is open; for
  // example after an X reading, which empties both.
  if ((fsMem.ItensCupom.empty() && fpEstado != estVenda) &&
      (fsMem.CNFCupom.empty() && fpEstado != estNaoFiscal))
    throw Exception("Último Documento não é Cupom");

  ZeraBuffer();
  fsBuffer.Add(fsLayout.Expandido("*** CUPOM CANCELADO ***"));
  GuardaMemoria();
  try {
    switch (fpEstado) {
      case estVenda:
        // No subtotal was printed in this state, so the total is placed above the cancellation
        // title.
        fsBuffer.Insert(0,
                        fsLayout.Expandido("TOTAL  R$|" + Valor("#,###,##0.00", Subtotal()), true));
        AdicionaRodape();
        break;
      case estPagamento:
      case estNaoFiscal:
        AdicionaRodape();
        break;
      default: {
        // The coupon was closed: the cancellation is a document of its own.
        const double total = TotalUltimoCupom();
        // This branch numbers the document itself instead of using ConfirmaDocumento, so the
        // header is put in the buffer together with the body.
        fsMem.NumCupom++;
        fsMem.COOFinal = fsMem.NumCupom;
        InsereCabecalho(fsBuffer);
        // Opening another document empties the lists, so the coupon being cancelled has the number
        // just before this one: 000120 is cancelled by 000121.
        fsBuffer.Add(
            fsLayout.Espalha("COO do Cupom Cancelado:|" + IntToZeroPadded(fsMem.NumCupom - 1, 6)));
        fsBuffer.Add(fsLayout.Espalha("Valor da Operacao  R$:|" + Valor("#,###,##0.00", total)));
        fsBuffer.Add("");
        fsBuffer.Add("Nome do Consumidor:");
        fsBuffer.Add("");
        fsBuffer.Add("Telefone do Cosumidor:");
        fsBuffer.Add("");
        AdicionaRodape();
      }
    }

    fsMem.CuponsCancelados++;
    // Cancelled items have a base of zero, so they are not subtracted a second time. Change,
    // stored as a negative payment, goes back into cash here.
    for (const auto& it : fsMem.ItensCupom)
      if (auto* a = AliquotaEm(it.PosAliq())) a->SetTotalDia(R2(a->TotalDia() - it.BaseICMS()));
    for (const auto& pg : fsMem.PagamentosCupom)
      if (auto* f = FormaEm(pg.PosFPG())) f->SetTotalDia(R2(f->TotalDia() - pg.ValorPago()));
    for (const auto& e : fsMem.CNFCupom)
      if (auto* c = ComprovanteEm(e.PosCNF())) c->SetTotalDia(R2(c->TotalDia() - e.Valor()));
    EsvaziaListasDocumento();
    fpEstado = estLivre;
    fsMem.SubTotal = 0;
    fsMem.TotalPago = 0;

    // Both files are saved before printing. If the process ends in between, the cancellation
    // stands and Ativar prints its lines.
    GravaBuffer();
    GravaArqINI();
    ImprimeBuffer();
  } catch (...) {
    try {
      ZeraBuffer();
    } catch (...) {
    }
    DesfazOperacao();
    throw;
  }
}

// ===========================================================================
// Non-fiscal voucher
// ===========================================================================

void TTolmECFNaoFiscal::AbreNaoFiscal(const std::string& CPF_CNPJ) {
  if (!TestaPodeAbrirCupom()) return;
  ZeraBuffer();
  const std::string doc = Trim(CPF_CNPJ);
  if (!doc.empty()) {
    fsBuffer.Add(fsLayout.Linha('-'));
    fsBuffer.Add(PadRight("CPF/CNPJ Consumidor: " + Utf8ToAnsi(doc), fpColunas));
    fsBuffer.Add(fsLayout.Linha('-'));
  }
  // Comes before the lists are emptied, so a voucher that fails to open leaves the previous
  // document open to cancellation.
  GuardaMemoria();
  EsvaziaListasDocumento();
  fsMem.TotalPago = 0;
  fsMem.SubTotal = 0;
  fpEstado = estNaoFiscal;
  ConfirmaDocumento(false);
}

// Adds one entry to the open voucher, printing before recording as VendeItem does. CodCNF is the
// index text of a voucher type already in the table, not its description.
void TTolmECFNaoFiscal::RegistraItemNaoFiscal(const std::string& CodCNF, double Valor_,
                                              const AnsiString& Obs) {
  if (fpEstado != estNaoFiscal) throw Exception("Comprovante Não Fiscal não foi aberto");
  if (!(Valor_ > 0)) throw Exception("Erro. Parâmetros inválidos.");
  const int t = PosicaoCNF(CodCNF);
  if (t < 0) throw Exception("Comprovante Não Fiscal " + CodCNF + " Inválido");

  ZeraBuffer();
  // Entries are numbered on paper from 001, by the size of the list before this one is added.
  fsBuffer.Add(fsLayout.Espalha(
      IntToZeroPadded(static_cast<int64_t>(fsMem.CNFCupom.size()) + 1, 3) + "|" +
      fsMem.ComprovantesNaoFiscais[t].Descricao() + "|" + Valor("#,###,##0.00", Valor_)));
  for (const auto& pedaco : fsLayout.Pedacos(Obs)) fsBuffer.Add(pedaco);
  ImprimeBuffer();
  GuardaMemoria();
  try {
    fsMem.SubTotal = R2(Valor_ + Subtotal());
    auto& tipo = fsMem.ComprovantesNaoFiscais[t];
    tipo.SetTotalDia(R2(Valor_ + tipo.TotalDia()));
    TTolmECFNaoFiscalCNFCupom e;
    e.SetPosCNF(t);
    e.SetValor(Valor_);
    fsMem.CNFCupom.push_back(e);
    GravaArqINI();
  } catch (...) {
    DesfazOperacao();
    throw;
  }
}

// ===========================================================================
// Readings, reports, drawer, summer time
// ===========================================================================

void TTolmECFNaoFiscal::LeituraX() { ImprimeLeituraX(estLivre); }

void TTolmECFNaoFiscal::ImprimeLeituraX(TTolmECFEstado NovoEstado) {
  // A printer that requires the X reading must be let through here, since this very document is
  // what frees it. Calling Estado first also brings the state up to date with the calendar.
  if (Estado() != estRequerX && !TestaPodeAbrirCupom()) return;
  ZeraBuffer();
  fsBuffer.Add(fsLayout.Expandido("LEITURA X"));
  // Composed before the lists and counters change, so the slip shows the counters as they stood
  // when the reading was asked for.
  MontaCorpoRelatorio();
  GuardaMemoria();
  // Read before fpEstado is overwritten below. When it is true, ImprimeDocumento starts a new
  // movement day with this reading.
  const bool novoDia = fpEstado == estRequerZ || fpEstado == estRequerX;
  EsvaziaListasDocumento();
  fsMem.LeiturasX++;
  fsMem.TotalPago = 0;
  fsMem.SubTotal = 0;
  fpEstado = NovoEstado;
  ConfirmaDocumento(novoDia);
}

// Prints the day's totals, zeroes them and closes the day. Done on the same day, it blocks the
// printer until the date changes; done late, for a day already past, it frees it at once.
void TTolmECFNaoFiscal::ReducaoZ(TDateTime DataHora) {
  const TTolmECFEstado estado = Estado();
  if (estado == estBloqueada) throw Exception("Dia já foi fechado. Redução Z já emitida");
  if (estado != estLivre && estado != estRequerZ)
    throw Exception("O Estado da Impressora não é \"LIVRE\" Cancele o último Documento");

  ZeraBuffer();
  fsBuffer.Add(fsLayout.Expandido("REDUCAO Z"));
  // Must come before the totals are zeroed below, or the report would show an empty day.
  MontaCorpoRelatorio();
  GuardaMemoria();
  EsvaziaListasDocumento();
  fsMem.ReducoesZ++;
  if (estado == estRequerZ) {
    fpEstado = estLivre;
    fsMem.Dia = Now();
  } else {
    fpEstado = estBloqueada;
  }
  fsMem.TotalPago = 0;
  fsMem.SubTotal = 0;
  // Only the figures of the day restart. GrandeTotal, the document numbers and the count of
  // reductions run on from day to day.
  fsMem.CuponsCancelados = 0;
  fsMem.VendaBruta = 0;
  fsMem.NumCER = 0;
  for (auto& a : fsMem.Aliquotas) a.SetTotalDia(0);
  for (auto& f : fsMem.FormasPagamento) f.SetTotalDia(0);
  for (auto& c : fsMem.ComprovantesNaoFiscais) c.SetTotalDia(0);
  // A failure here restores the copy taken above, so the day totals come back and the reduction
  // can be repeated.
  ConfirmaDocumento(true);
}

// Opens a report whose lines then arrive through LinhaRelatorioGerencial, until FechaRelatorio
// prints the footer. Besides a free printer, one waiting for its Z reduction or X reading is
// accepted.
void TTolmECFNaoFiscal::AbreRelatorioGerencial(int Indice) {
  const TTolmECFEstado estado = Estado();
  if (estado != estLivre && estado != estRequerZ && estado != estRequerX)
    throw Exception("O Estado da Impressora não é \"LIVRE\"");
  fsMem.NumGNF++;
  fsMem.NumGRG++;
  fsMem.NumCER++;
  ZeraBuffer();
  fsBuffer.Add(fsLayout.Centraliza("GNF:" + IntToZeroPadded(fsMem.NumGNF, 6) + Spaces(9) +
                                   "GRG:" + IntToZeroPadded(fsMem.NumGRG, 6)));
  fsBuffer.Add(fsLayout.Linha('-'));
  fsBuffer.Add(fsLayout.Centraliza("NAO E DOCUMENTO FISCAL"));
  fsBuffer.Add(fsLayout.Expandido("RELATORIO GERENCIAL"));
  fsBuffer.Add("");
  GuardaMemoria();
  EsvaziaListasDocumento();
  fsMem.TotalPago = 0;
  fsMem.SubTotal = 0;
  fpEstado = estRelatorio;
  ConfirmaDocumento(false);
}

void TTolmECFNaoFiscal::LinhaRelatorioGerencial(const AnsiString& Linha, int IndiceBMP) {
  TStringList linhas;
  // Long lines are broken to the paper width first, and the result may hold several lines. They go
  // straight to the printer, outside the buffer and the memory file, so a crash does not reprint
  // them.
  linhas.SetText(QuebraLinhas(Linha, fpColunas, 0, false));
  ImprimeLinhas(linhas);
}

void TTolmECFNaoFiscal::LinhaCupomVinculado(const AnsiString& Linha) {
  LinhaRelatorioGerencial(Linha, 0);
}

// Opens a voucher tied to a payment of the coupon just closed. It empties the payment list, so the
// next call finds no payment until another coupon has been paid.
void TTolmECFNaoFiscal::AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                           const std::string& CodComprovanteNaoFiscal,
                                           double Valor_) {
  if (Trim(COO).empty()) throw Exception("COO inválido");
  if (Estado() != estLivre) throw Exception("O Estado da Impressora não é \"LIVRE\"");
  if (fsMem.PagamentosCupom.empty()) throw Exception("Ultimo Documento não é Cupom");
  // Padded to six digits, as on the coupon itself: "120" prints as 000120.
  const AnsiString coo = TextToZeroPadded(COO, 6);
  const int f = PosicaoFPG(CodFormaPagto);
  if (f < 0) throw Exception("Posição de Pagamento: " + CodFormaPagto + " inválida");
  const auto& forma = fsMem.FormasPagamento[f];
  // The method must be among the last coupon's payments; one that is merely programmed is refused.
  if (std::none_of(fsMem.PagamentosCupom.begin(), fsMem.PagamentosCupom.end(),
                   [f](const auto& p) { return p.PosFPG() == f; }))
    throw Exception("Forma de Pagamento: " + AnsiToUtf8(Trim(forma.Descricao())) +
                    " não foi utilizada no Cupom anterior");

  fsMem.NumGNF++;
  fsMem.NumCDC++;
  ZeraBuffer();
  fsBuffer.Add(fsLayout.Centraliza("GNF:" + IntToZeroPadded(fsMem.NumGNF, 6) + Spaces(9) +
                                   "CDC:" + IntToZeroPadded(fsMem.NumCDC, 6)));
  fsBuffer.Add("");
  fsBuffer.Add(fsLayout.Centraliza("COMPROVANTE NAO FISCAL VINCULADO"));
  fsBuffer.Add("");
  fsBuffer.Add("COO do documento de compra: " + coo);
  // The coupon's total is summed from the payment list, so this line has to be composed before the
  // list is emptied.
  fsBuffer.Add(
      fsLayout.Espalha("VALOR TOTAL DA COMPRA  R$:|" + Valor("##,###,##0.00", TotalUltimoCupom())));
  fsBuffer.Add(
      fsLayout.Espalha(PadRight(forma.Descricao(), 22) + " R$:|" + Valor("##,###,##0.00", Valor_)));
  fsBuffer.Add("");
  GuardaMemoria();
  EsvaziaListasDocumento();
  fsMem.TotalPago = 0;
  fsMem.SubTotal = 0;
  fpEstado = estRelatorio;
  ConfirmaDocumento(false);
}

// Ends a management report or a linked voucher, as both use estRelatorio. In any other state it
// returns quietly, so a caller may close without checking.
void TTolmECFNaoFiscal::FechaRelatorio() {
  if (fpEstado != estRelatorio) return;
  ZeraBuffer();
  AdicionaRodape();
  ImprimeBuffer();
  // Set before the write, because the file must record the free state and a write in that state
  // waits for the disk. On failure it goes back, so the report can be closed again.
  fpEstado = estLivre;
  try {
    GravaArqINI();
  } catch (...) {
    fpEstado = estRelatorio;
    throw;
  }
}

// Works even when the command was cleared by SetNomeArqINI: it is taken from the layout sections
// in memory or, failing that, from the default. It needs no open document.
void TTolmECFNaoFiscal::AbreGaveta() {
  if (fsGavetaCmd.empty())
    fsGavetaCmd = CharCodesToBytes(
        ValorSecaoFixa("Impressora", "Comando_Abrir_Gaveta", BytesToCharCodes(GAVETA_PADRAO)));
  EnviaImpressora(fsGavetaCmd);
}

// Flips the flag at once and flips it back when the file cannot be written, so memory and file
// agree.
void TTolmECFNaoFiscal::MudaHorarioVerao() {
  fsMem.VERAO = !fsMem.VERAO;
  try {
    GravaArqINI();
  } catch (...) {
    fsMem.VERAO = !fsMem.VERAO;
    throw;
  }
}

void TTolmECFNaoFiscal::MudaHorarioVerao(bool EHorarioVerao) {
  // The method above only toggles, so it is called just when the wanted value differs; asking
  // twice for summer time changes nothing the second time.
  if (EHorarioVerao != HorarioVerao()) MudaHorarioVerao();
}

// Prints the text as it is, broken to the paper width. The printer sends no reply to it, so the
// text itself is returned and stored as both command and response.
AnsiString TTolmECFNaoFiscal::EnviaComando_ECF(const AnsiString& cmd) {
  AnsiString texto = QuebraLinhas(cmd, fpColunas, 0, false);
  EnviaImpressora(texto);
  fpComandoEnviado = texto;
  fpRespostaComando = texto;
  return texto;
}

}  // namespace tolm
