/*
 * Records what a fiscal printer issues during a movement day and turns it into one signed text
 * file. Sale events fill TTolmRFDCupom in memory and mirror it in cupom.ini; Descarrega later
 * moves the finished coupon into e14.txt, e15.txt and e21.txt, while Documento appends to e16.txt.
 * GerarRFD merges those work files with the Z reduction data into rfd.tmp, signs it and installs
 * it under the day's name. Ativar must succeed before the events are used, since it sets the
 * folders, the day and the file names they share. A change of movement date closes the old day
 * before the new one starts.
 */
#include "rfd/TolmRFD.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ecf/TolmECF.h"
#include "rfd/TolmRFDArquivos.h"
#include "rfd/TolmRFDID.h"
#include "rfd/TolmRFDRegistros.h"
#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmIniFile.h"
#include "utils/TolmStringList.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

// Used when TolmRFD.ini is first created and when an existing one lacks the key.
const char* const ATO_COTEPE_PADRAO = "PC5207 01.00.00";
const char* const CRLF = "\r\n";
// Placeholder written for a date-time that is not known yet; it reads back as 0.
const char* const DATA_HORA_VAZIA = "YYYYMMDDhhmmss";

// The presence of this file is what tells the other methods that a coupon is still held here: they
// test for it before they patch, flush or add a payment.
const char* const ARQ_CUPOM = "cupom.ini";
const char* const ARQ_TMP = "rfd.tmp";
// Written once rfd.tmp is signed and names the day's file it becomes: while it
// exists, the install of that file and the removal of the work files are
// still to finish (after a crash, at the next activation).
const char* const ARQ_PENDENTE = "rfd.pendente";
// MontaArquivoRFD walks this list in step with its own list of record types, so the order of the
// two must stay the same. ConcluiRFDPendente deletes these files once the day's file is installed.
const char* const ARQS_TRABALHO[] = {"e14.txt", "e15.txt", "e16.txt", "e21.txt"};

// Section of cupom.ini that records the work files' sizes while a coupon is
// being moved into them, so that a flush cut short is undone and redone
// instead of leaving half a coupon or writing it twice.
const char* const SEC_DESCARGA = "Descarga";
// The three files Descarrega appends to. e16.txt is absent because coupons write nothing there, so
// a redone flush must not cut it.
const char* const ARQS_DESCARGA[] = {"e14.txt", "e15.txt", "e21.txt"};

// Native text cut to N characters (not bytes).
std::string CortaTexto(const std::string& Texto, size_t N) {
  size_t chars = 0;
  for (size_t i = 0; i < Texto.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are not counted and the cut
    // falls before a first byte. "não" cut to 2 gives "nã", which is 3 bytes.
    if ((static_cast<unsigned char>(Texto[i]) & 0xC0) != 0x80) {
      if (chars == N) return Texto.substr(0, i);
      ++chars;
    }
  }
  return Texto;
}

std::string SoDigitos(const std::string& Texto) { return Trim(OnlyDigits(Texto)); }

// Texts are UTF-8 in memory but ANSI in the records and INI files. This converts on the way out
// and U on the way in.
AnsiString A(const std::string& Texto) { return Utf8ToAnsi(Texto); }

// A text value of an INI file is one line: control bytes become blanks, as
// they do in the records.
AnsiString AIni(const std::string& Texto) {
  AnsiString r = Utf8ToAnsi(Texto);
  for (char& c : r)
    if (static_cast<unsigned char>(c) < ' ') c = ' ';
  return r;
}
std::string U(const AnsiString& Bytes) { return AnsiToUtf8(Bytes); }

// A counter the printer reports as text; 0 when it is not a number.
int64_t Contador(const std::string& Texto) { return StrToInt64Def(Trim(Texto), 0); }

std::string Nome1(char C) { return std::string(1, C); }

// Accepts either case and returns the upper-case letter, or raises Mensagem.
char Valida(char V, const char* Validos, const char* Mensagem) {
  char c = UpperCase(std::string(1, V))[0];
  // strchr also matches the terminator of Validos, so a zero character has to be refused
  // separately.
  if (!std::strchr(Validos, c) || c == '\0') throw Exception(Mensagem);
  return c;
}

// The first character of an INI value, through the checking setter; an empty,
// missing or invalid value keeps the current one.
template <class TSetter>
void LeCaracter(const TIniFile& Ini, const std::string& Sec, const std::string& Chave,
                TSetter&& Set) {
  std::string v = Ini.ReadString(Sec, Chave, "");
  if (v.empty()) return;
  // The setters raise before they assign, so swallowing the exception leaves the earlier value in
  // place and a damaged INI value does not stop the load.
  try {
    Set(v[0]);
  } catch (const Exception&) {
  }
}

// CRC-16/ARC (reflected 0xA001, initial 0), a byte at a time from a table.
struct TTabelaCrc {
  // Entry i is the CRC that results from feeding the single byte i to a zero CRC.
  std::array<uint16_t, 256> T{};
  TTabelaCrc() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = 0;
      Crc16Step(static_cast<uint8_t>(i), c);
      T[static_cast<size_t>(i)] = c;
    }
  }
};

// Takes up from an earlier CRC, so a line and then its key can be fed in two calls with the same
// result as the joined text, without building that text.
uint16_t CrcContinua(uint16_t Crc, const AnsiString& Bytes) {
  static const TTabelaCrc tab;
  for (unsigned char b : Bytes) Crc = static_cast<uint16_t>((Crc >> 8) ^ tab.T[(Crc ^ b) & 0xFF]);
  return Crc;
}

// Digits after the system's decimal separator in the shortest form of the
// number, kept between 2 and 3.
int CasasDecimais(double X) {
  // 2 and 1.5 give 2 places, 1.234 gives 3, and a longer fraction is held at 3. LinhaE15 uses the
  // result both to scale the number and to record the scale.
  std::string t = Trim(FloatToStr(X));
  size_t p = t.find(FormatSettings().DecimalSeparator);
  int n = p == std::string::npos ? 0 : static_cast<int>(t.size() - p - 1);
  return std::clamp(n, 2, 3);
}

int64_t Potencia10(int N) {
  int64_t r = 1;
  while (N-- > 0) r *= 10;
  return r;
}

// Characters allowed in names built from what the printer reports: a serial
// number or a model code must not be able to leave the writer's folders.
std::string NomeSeguro(const AnsiString& Texto) {
  std::string r = Texto;
  for (char& c : r) {
    unsigned char u = static_cast<unsigned char>(c);
    // The test against 0x80 keeps out accented letters that isalnum may accept under some locales.
    // Dots and slashes become underscores, so ".." turns into "__".
    if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '_') c = '_';
  }
  return r;
}

// Section numbers start at zero: the first item is Item_Cupom000 and the first payment
// Pagamento_Cupom00. LerCupom depends on the numbering having no gaps.
std::string ItemSec(size_t I) { return "Item_Cupom" + IntToZeroPadded(static_cast<int64_t>(I), 3); }
std::string PagtoSec(size_t I) {
  return "Pagamento_Cupom" + IntToZeroPadded(static_cast<int64_t>(I), 2);
}

}  // namespace

// ==== TTolmRFDItemCupom ==========================================================

void TTolmRFDItemCupom::SetCancelado(char V) {
  // Valida raises before the assignment, so a refused letter leaves the field as it was.
  fsCancelado = Valida(V, "SN", "Valores válidos para TTolmRFDItemCupom.Cancelado, \"S\" ou \"N\"");
}

// ==== TTolmRFDCupom ==============================================================

TTolmRFDCupom::TTolmRFDCupom(TTolmRFD* Owner) : fsOwner(Owner) { Zera(); }

void TTolmRFDCupom::SetTipoDesconto(char V) {
  fsTipoDesconto = Valida(V, "VP", "Valores válidos para TTolmRFDE14.TipoDesconto, \"V\" ou \"P\"");
}
void TTolmRFDCupom::SetTipoAcrescimo(char V) {
  fsTipoAcrescimo =
      Valida(V, "VP", "Valores válidos para TTolmRFDE14.TipoAcrescimo, \"V\" ou \"P\"");
}
void TTolmRFDCupom::SetOrdemDA(char V) {
  fsOrdemDA = Valida(V, "DA", "Valores válidos para TTolmRFDE14.OrdemDA, \"D\" ou \"A\"");
}
void TTolmRFDCupom::SetCancelado(char V) {
  fsCancelado = Valida(V, "SN", "Valores válidos para TTolmRFDE14.Cancelado, \"S\" ou \"N\"");
}
void TTolmRFDCupom::SetDoctoConsumidor(const std::string& V) { fsDoctoConsumidor = SoDigitos(V); }

void TTolmRFDCupom::SetNomeArq(const std::string& V) {
  // Setting the name also loads the file, which is how Ativar picks up a coupon that was open when
  // the program stopped.
  fsNomeArq = V;
  LerCupom();
}

void TTolmRFDCupom::Zera() {
  // The file name is left alone on purpose: Descarrega still needs it to delete the file after
  // this reset, and the next coupon is written under the same name.
  fsCCF = fsCOO = 0;
  fsSubTotal = fsDesconto = fsAcrescimo = fsTotalLiquido = 0;
  fsDataEmissao = 0;
  fsTipoDesconto = fsTipoAcrescimo = 'V';
  fsOrdemDA = 'D';
  fsCancelado = 'N';
  fsNomeConsumidor.clear();
  fsDoctoConsumidor.clear();
  fsItens.clear();
  fsPagamentos.clear();
}

void TTolmRFDCupom::LerCupom() {
  Zera();
  // No file is a normal state and leaves an empty coupon, not an error.
  if (fsNomeArq.empty() || !FileExists(fsNomeArq)) return;
  TIniFile ini(fsNomeArq);
  const std::string c = "Cupom";
  fsCOO = static_cast<int>(ini.ReadInteger(c, "COO", fsCOO));
  fsCCF = static_cast<int>(ini.ReadInteger(c, "CCF", fsCCF));
  std::string data = ini.ReadString(c, "DataEmissao", "");
  fsDataEmissao = CompactTextToDateTime(data);
  // A coupon whose date is missing or unreadable is dated today so that its E14 line still gets a
  // date.
  if (fsDataEmissao == 0) fsDataEmissao = Now();
  fsDesconto = ini.ReadFloat(c, "Desconto", fsDesconto);
  LeCaracter(ini, c, "TipoDesconto", [&](char v) { SetTipoDesconto(v); });
  fsAcrescimo = ini.ReadFloat(c, "Acrescimo", fsAcrescimo);
  LeCaracter(ini, c, "TipoAcrescimo", [&](char v) { SetTipoAcrescimo(v); });
  // The key text must match the one GravarCupom writes, or coupons already on disk lose this
  // setting.
  LeCaracter(ini, c, "OdemDA", [&](char v) { SetOrdemDA(v); });
  LeCaracter(ini, c, "Cancelado", [&](char v) { SetCancelado(v); });
  fsSubTotal = ini.ReadFloat(c, "SubTotal", fsSubTotal);
  fsTotalLiquido = ini.ReadFloat(c, "TotalLiquido", fsTotalLiquido);
  fsNomeConsumidor = U(ini.ReadString(c, "NomeConsumidor", A(fsNomeConsumidor)));
  SetDoctoConsumidor(ini.ReadString(c, "DoctoConsumidor", fsDoctoConsumidor));

  for (size_t i = 0;; ++i) {
    std::string sec = ItemSec(i);
    // The default text stands for a missing section and ends the loop, so items after a gap in the
    // numbering are not read. The payments below follow the same rule.
    std::string desc = ini.ReadString(sec, "Descricao", "*FIM*");
    if (desc == "*FIM*") break;
    TTolmRFDItemCupom it;
    it.SetCodigo(U(ini.ReadString(sec, "Codigo", "")));
    it.SetDescricao(U(desc));
    it.SetQtd(ini.ReadFloat(sec, "Qtd", 0));
    it.SetValorUnitario(ini.ReadFloat(sec, "ValorUnit", 0));
    it.SetAliquota(U(ini.ReadString(sec, "Aliquota", "")));
    it.SetUnidade(U(ini.ReadString(sec, "Unidade", "")));
    it.SetDesconto(ini.ReadFloat(sec, "Desconto", 0));
    it.SetAcrescimo(ini.ReadFloat(sec, "Acrescimo", 0));
    LeCaracter(ini, sec, "Cancelado", [&](char v) { it.SetCancelado(v); });
    fsItens.push_back(std::move(it));
  }
  for (size_t i = 0;; ++i) {
    std::string sec = PagtoSec(i);
    std::string desc = ini.ReadString(sec, "Descricao", "*FIM*");
    if (desc == "*FIM*") break;
    TTolmRFDPagamentoCupom p;
    p.SetDescricao(U(desc));
    p.SetValorPago(ini.ReadFloat(sec, "ValorPago", 0));
    fsPagamentos.push_back(std::move(p));
  }
}

namespace {

// Shared by the full save and the single-item save, so both leave the same keys. A key added here
// must also be read in LerCupom.
void EscreveItem(TIniFile& Ini, size_t I, const TTolmRFDItemCupom& It) {
  std::string sec = ItemSec(I);
  Ini.WriteString(sec, "Codigo", AIni(It.Codigo()));
  Ini.WriteString(sec, "Descricao", AIni(It.Descricao()));
  Ini.WriteFloat(sec, "Qtd", It.Qtd());
  Ini.WriteFloat(sec, "ValorUnit", It.ValorUnitario());
  Ini.WriteString(sec, "Aliquota", AIni(It.Aliquota()));
  Ini.WriteString(sec, "Unidade", AIni(It.Unidade()));
  Ini.WriteFloat(sec, "Desconto", It.Desconto());
  Ini.WriteFloat(sec, "Acrescimo", It.Acrescimo());
  Ini.WriteString(sec, "Cancelado", Nome1(It.Cancelado()));
}

void EscrevePagamento(TIniFile& Ini, size_t I, const TTolmRFDPagamentoCupom& P) {
  std::string sec = PagtoSec(I);
  Ini.WriteString(sec, "Descricao", AIni(P.Descricao()));
  Ini.WriteFloat(sec, "ValorPago", P.ValorPago());
}

}  // namespace

// Rewrites the whole coupon, then erases higher-numbered sections. If the file held five items and
// memory holds three, Item_Cupom003 and Item_Cupom004 go, otherwise LerCupom would bring them
// back.
void TTolmRFDCupom::GravarCupom() {
  TIniFile ini(fsNomeArq);
  TIniFile::Batch lote(ini);
  const std::string c = "Cupom";
  ini.WriteInteger(c, "COO", fsCOO);
  ini.WriteInteger(c, "CCF", fsCCF);
  // The time of day is dropped here, so a reloaded coupon has just its date. The E14 line needs no
  // more than that.
  ini.WriteString(c, "DataEmissao", FormatDateTime("yyyymmdd", fsDataEmissao));
  ini.WriteFloat(c, "Desconto", fsDesconto);
  ini.WriteString(c, "TipoDesconto", Nome1(fsTipoDesconto));
  ini.WriteFloat(c, "Acrescimo", fsAcrescimo);
  ini.WriteString(c, "TipoAcrescimo", Nome1(fsTipoAcrescimo));
  ini.WriteString(c, "OdemDA", Nome1(fsOrdemDA));
  ini.WriteString(c, "Cancelado", Nome1(fsCancelado));
  ini.WriteFloat(c, "SubTotal", fsSubTotal);
  ini.WriteFloat(c, "TotalLiquido", fsTotalLiquido);
  ini.WriteString(c, "NomeConsumidor", AIni(fsNomeConsumidor));
  ini.WriteString(c, "DoctoConsumidor", fsDoctoConsumidor);
  for (size_t i = 0; i < fsItens.size(); ++i) EscreveItem(ini, i, fsItens[i]);
  for (size_t i = 0; i < fsPagamentos.size(); ++i) EscrevePagamento(ini, i, fsPagamentos[i]);
  // Sections left by a longer earlier state.
  for (size_t i = fsItens.size(); ini.SectionExists(ItemSec(i)); ++i) ini.EraseSection(ItemSec(i));
  for (size_t i = fsPagamentos.size(); ini.SectionExists(PagtoSec(i)); ++i)
    ini.EraseSection(PagtoSec(i));
}

// Writes one section and leaves the rest of the file alone, so a sale does not rewrite the earlier
// items. Index counts from zero and must be valid, as it is not checked.
void TTolmRFDCupom::GravarItem(int Index) {
  TIniFile ini(fsNomeArq);
  TIniFile::Batch lote(ini);
  EscreveItem(ini, static_cast<size_t>(Index), fsItens[static_cast<size_t>(Index)]);
}

void TTolmRFDCupom::GravarPagamento(int Index) {
  TIniFile ini(fsNomeArq);
  TIniFile::Batch lote(ini);
  EscrevePagamento(ini, static_cast<size_t>(Index), fsPagamentos[static_cast<size_t>(Index)]);
}

void TTolmRFDCupom::Descarrega() {
  // With no file there is nothing to move, so callers can flush freely before starting another
  // document; memory is still cleared.
  if (fsNomeArq.empty() || !FileExists(fsNomeArq)) {
    Zera();
    return;
  }
  TTolmRFD& rfd = *fsOwner;
  // Everything read from the printer first: a failure here leaves the work
  // files untouched.
  AnsiString e14 = rfd.LinhaE14(*this);
  // The printer is asked for its rounding mode and its GNF counter just when there are items or
  // payments that need them.
  bool arredonda = fsItens.empty() ? false : rfd.ECFLigado().Arredonda();
  int64_t gnf = fsPagamentos.empty() ? 0 : Contador(rfd.ECFLigado().NumGNF());

  {
    TIniFile ini(fsNomeArq);
    // The section's presence means sizes were recorded but the coupon file was never deleted. If
    // e14.txt had 400 bytes at the start and 480 now, it is cut back to 400 and the line is
    // written again below.
    if (ini.SectionExists(SEC_DESCARGA)) {
      // An earlier flush of this coupon stopped part-way: drop what it added.
      for (const char* a : ARQS_DESCARGA)
        rfd::TruncaArquivo(rfd.ArqLog(a), ini.ReadInteger(SEC_DESCARGA, a, INT64_MAX));
    } else {
      // The sizes must be on record before the first append, since they are the one means of
      // telling old lines from those of this coupon.
      TIniFile::Batch lote(ini);
      for (const char* a : ARQS_DESCARGA)
        ini.WriteInteger(SEC_DESCARGA, a, rfd::TamanhoArquivo(rfd.ArqLog(a)));
    }
  }

  rfd.GravaLinhaLog("e14.txt", e14);
  if (!fsItens.empty()) {
    // The lines of all items are joined and appended in one call instead of one call per item.
    AnsiString linhas;
    for (size_t i = 0; i < fsItens.size(); ++i) {
      AnsiString l = rfd.LinhaE15(*this, static_cast<int>(i), arredonda);
      std::string h = rfd.CalcHashLinha(l);
      // An empty code comes from an OnCalcHashLog handler that gives none; the line then has no
      // separator, which the checking code accepts as valid.
      linhas += h.empty() ? l : l + "|$|" + h;
      linhas += CRLF;
    }
    rfd::AcrescentaArquivo(rfd.ArqLog("e15.txt"), linhas);
  }
  if (!fsPagamentos.empty()) {
    AnsiString linhas;
    // Payments carry the coupon's own COO and CCF, but the GNF read from the printer at the time
    // of the flush.
    for (const auto& p : fsPagamentos) {
      AnsiString l = rfd.LinhaE21(fsCOO, fsCCF, static_cast<int>(gnf), p);
      std::string h = rfd.CalcHashLinha(l);
      linhas += h.empty() ? l : l + "|$|" + h;
      linhas += CRLF;
    }
    rfd::AcrescentaArquivo(rfd.ArqLog("e21.txt"), linhas);
  }
  Zera();
  // Deleting the file completes the flush. If the program stops before this, the next activation
  // reloads the coupon with its recorded sizes and the flush is redone. A file that is already
  // gone counts as success.
  if (!DeleteFile(fsNomeArq) && FileExists(fsNomeArq))
    throw Exception("Erro ao apagar o arquivo " + fsNomeArq);
}

// ==== TTolmRFD ===================================================================

TTolmRFD::TTolmRFD()
    : fsCupom(std::make_unique<TTolmRFDCupom>(this)), FTolmEAD(std::make_unique<TTolmEAD>()) {
  // Sets the starting values. It reaches into fsCupom, so the coupon has to be created in the
  // initializer list before this runs.
  Desativar();
}

TTolmRFD::~TTolmRFD() {
  fsAtivo = false;
  TTolmRFDFonteECF* ecf = fsECF;
  // Cleared before the notice is sent, so a call back into this object during its destruction
  // finds no printer attached.
  fsECF = nullptr;
  if (ecf) ecf->RFDDesligado(this);
}

void TTolmRFD::SetFonte(TTolmRFDFonteECF* Value) {
  // This test also ends the mutual calls between the two objects: the field is changed before
  // either side is told, so a callback with the same value returns here.
  if (Value == fsECF) return;
  TTolmRFDFonteECF* antigo = fsECF;
  fsECF = Value;
  if (antigo) antigo->RFDDesligado(this);
  if (Value) Value->RFDLigado(this);
}

void TTolmRFD::SetECF(TTolmECF* Value) {
  // Linking is done through the printer component's SetRFD rather than by touching fsECF, and the
  // old one is released before the new one is attached.
  TTolmECF* atual = LigadoA();
  if (Value == atual) return;
  if (atual) atual->SetRFD(nullptr);
  if (Value) Value->SetRFD(this);
}

const std::string& TTolmRFD::DirRFD() {
  // The default is fixed at the first request, not in the constructor, so an application can set
  // its own folder first.
  if (fsDirRFD.empty()) fsDirRFD = ApplicationPath() + "RFD";
  return fsDirRFD;
}

void TTolmRFD::SetDirRFD(const std::string& Value) {
  if (Value == fsDirRFD) return;
  // Paths derived from the folder are kept in fields while active, so a change now would split the
  // day between two places. Assigning the current value again is accepted, as the test above
  // returns first.
  if (fsAtivo) throw Exception("DirRFD não pode ser modificado com o TolmRFD Ativo");
  std::string v = Trim(Value);
  // Paths are joined with their own slash, so a trailing one is dropped. The size test keeps a
  // lone "/" as the root.
  if (v.size() > 1 && (v.back() == '/' || v.back() == '\\')) v.pop_back();
  fsDirRFD = v;
}

void TTolmRFD::SetAtivo(bool V) {
  if (V)
    Ativar();
  else
    Desativar();
}

void TTolmRFD::SetSH_CNPJ(const std::string& V) { fsSH_CNPJ = SoDigitos(V); }
void TTolmRFD::SetSH_IE(const std::string& V) { fsSH_IE = SoDigitos(V); }
void TTolmRFD::SetSH_IM(const std::string& V) { fsSH_IM = SoDigitos(V); }
void TTolmRFD::SetSH_COO(const std::string& V) { fsSH_COO = SoDigitos(V); }
// Widths are in characters, not UTF-8 bytes, so accented letters do not shorten what may be
// entered. The limit applies when the value is set, and a getter returns the cut text.
void TTolmRFD::SetSH_RazaoSocial(const std::string& V) { fsSH_RazaoSocial = CortaTexto(V, 40); }
void TTolmRFD::SetSH_NomeAplicativo(const std::string& V) {
  fsSH_NomeAplicativo = CortaTexto(V, 40);
}
void TTolmRFD::SetSH_NumeroAplicativo(const std::string& V) {
  fsSH_NumeroAplicativo = CortaTexto(V, 2);
}
void TTolmRFD::SetSH_VersaoAplicativo(const std::string& V) {
  fsSH_VersaoAplicativo = CortaTexto(V, 10);
}
void TTolmRFD::SetSH_Linha1(const std::string& V) { fsSH_Linha1 = CortaTexto(V, 42); }
void TTolmRFD::SetSH_Linha2(const std::string& V) { fsSH_Linha2 = CortaTexto(V, 42); }
// The first two characters select the brand and all three select the model, which is how AchaRFDID
// looks them up.
void TTolmRFD::SetECF_RFDID(const std::string& V) { fsECF_RFDID = CortaTexto(UpperCase(V), 3); }
void TTolmRFD::SetAtoCotepe(const std::string& V) { fsAtoCotepe = CortaTexto(V, 15); }
// Punctuation is removed before the cut. A CNPJ typed with dots, slash and dash has 18 characters
// but yields 14 digits, and cutting first would lose the last ones.
void TTolmRFD::SetCONT_CNPJ(const std::string& V) { fsCONT_CNPJ = LeftStr(SoDigitos(V), 14); }
void TTolmRFD::SetCONT_IE(const std::string& V) { fsCONT_IE = LeftStr(SoDigitos(V), 14); }
void TTolmRFD::SetCONT_RazaoSocial(const std::string& V) { fsCONT_RazaoSocial = CortaTexto(V, 40); }
void TTolmRFD::SetCONT_Endereco(const std::string& V) { fsCONT_Endereco = CortaTexto(V, 120); }

std::string TTolmRFD::ArqRFDID() { return DirRFD() + "/rfdid.ini"; }

std::string TTolmRFD::ArqINI() const {
  // Empty until Ativar knows the printer's folder. LerINI and GravarINI treat the empty name as an
  // error instead of using a path without a folder.
  return fsDirECF.empty() ? std::string() : fsDirECF + "/TolmRFD.ini";
}

std::string TTolmRFD::ArqLog(const std::string& Nome) const { return fsDirECFLog + "/" + Nome; }

TTolmRFDFonteECF& TTolmRFD::ECFLigado() {
  if (!fsECF) throw Exception("TolmRFD não está associado a TolmECF");
  return *fsECF;
}

void TTolmRFD::VerificaAtivo() {
  if (!fsAtivo) throw Exception("TolmRFD não está Ativo");
}

void TTolmRFD::CriaDiretorio(const std::string& Dir) {
  if (!ForceDirectories(Dir)) throw ETolmRFDDirInvalido("Erro ao criar o diretório: " + Dir);
}

void TTolmRFD::CriarArqRFDID(const std::string& Arquivo) {
  WriteFileAtomic(Arquivo, TextoArqRFDID());
}

std::string TTolmRFD::NomeDirECF(const std::string& NumSerie) {
  // Makes an 8.3 style folder name from the last 11 characters. "ABC1234567890" becomes
  // "C1234567.890", and 8 characters or fewer get no dot. The dot is inserted after NomeSeguro,
  // which would turn it into an underscore.
  std::string s = NomeSeguro(RightStr(Trim(NumSerie), 11));
  if (s.size() > 8) s = s.substr(0, 8) + "." + s.substr(8, 3);
  return s;
}

// Packs a number into one character: 0 to 9 stay digits, 10 is "A" (55 + 10 = 65), 34 is "Y", and
// 35 or more stay at "Z". Negative numbers count as 0.
char TTolmRFD::DigitoNomeArq(int Numero) {
  if (Numero < 0) Numero = 0;
  if (Numero <= 9) return static_cast<char>('0' + Numero);
  if (Numero >= 35) return 'Z';
  return static_cast<char>(55 + Numero);
}

std::string TTolmRFD::NomeArqRFD(TDateTime DtMov) {
  int a, m, d;
  DecodeDate(DtMov, a, m, d);
  // For RFDID "ABC", a serial ending in 12345 and 15 March 2024, the name is ABC12345.F3O: 15 is
  // "F", 3 is "3" and 24 is "O". A short RFDID is filled with "1". The folder 202403 keeps apart
  // years that share a last character.
  std::string nome = PadRight(NomeSeguro(fsECF_RFDID), 3, '1') +
                     TextToZeroPadded(NomeSeguro(RightStr(fsECF_NumSerie, 5)), 5) + "." +
                     DigitoNomeArq(d) + DigitoNomeArq(m) + DigitoNomeArq(a % 100);
  return fsDirECF + "/" + FormatDateTime("yyyymm", DtMov) + "/" + nome;
}

std::string TTolmRFD::AchaRFDID(const std::string& RFDID) {
  // Returns the brand alone or "brand | model", and an empty text for an unknown brand without a
  // model or a code under two characters. Callers look for the bar to learn whether the model was
  // found.
  std::string cod = Trim(RFDID);
  std::string arq = ArqRFDID();
  if (arq.empty() || cod.size() < 2) return {};
  if (!FileExists(arq)) CriarArqRFDID(arq);
  TIniFile ini(arq);
  std::string r = ini.ReadString("Marcas", cod.substr(0, 2), "");
  if (cod.size() > 2) {
    std::string modelo = ini.ReadString("Modelos", cod.substr(0, 3), "");
    if (!modelo.empty()) r += " | " + modelo;
  }
  return r;
}

// ---- Activation ----------------------------------------------------------------

void TTolmRFD::Desativar() {
  // Clears what belongs to one printer and its user. The software house data, the base folder, the
  // handlers and the link to the printer stay, so the component can be activated again without
  // being configured anew.
  fsAtivo = false;
  fsDirECF.clear();
  fsDirECFLog.clear();
  fsArqRFD.clear();
  fsArqReducaoZ.clear();
  fsDirECFMes.clear();
  fsECF_RFDID.clear();
  fsECF_NumSerie.clear();
  fsCONT_RazaoSocial.clear();
  fsCONT_CNPJ.clear();
  fsCONT_IE.clear();
  fsCONT_Endereco.clear();
  fsDiaMov = 0;
  fsECF_DataHoraSwBasico = 0;
  fsECF_CROAtual = 0;
  fsAtoCotepe = ATO_COTEPE_PADRAO;
  // Minus one marks a value not configured yet, since zero is an acceptable CRO.
  // VerificaParametros reports these as missing.
  fsCONT_NumUsuario = -1;
  fsCONT_DataHoraCadastro = 0;
  fsCONT_CROCadastro = -1;
  fsCONT_GTCadastro = -1.0;
  // The field is cleared directly because nothing has to be loaded here. cupom.ini stays on disk
  // for the next activation.
  fsCupom->fsNomeArq.clear();
  fsCupom->Zera();
}

void TTolmRFD::Ativar() {
  if (fsAtivo) return;
  Desativar();
  // A failure at any step resets the object and passes the error on, so it is not left half
  // active. fsAtivo is set last, which is why the methods called from here must not use
  // VerificaAtivo.
  try {
    std::string dir = DirRFD();
    CriaDiretorio(dir);
    if (!FileExists(ArqRFDID())) CriarArqRFDID(ArqRFDID());
    if (!fsECF) throw Exception("TolmRFD não está associado a TolmECF");
    if (!fsECF->Ativo()) throw Exception("TolmECF associado a TolmRFD não está Ativo");

    fsECF_NumSerie = Trim(A(fsECF->NumSerie()));
    fsDirECF = dir + "/" + NomeDirECF(fsECF_NumSerie);
    CriaDiretorio(fsDirECF);
    fsDirECFLog = fsDirECF + "/log";
    CriaDiretorio(fsDirECFLog);
    // Finishing an interrupted install deletes the work files, so this has to run before the
    // coupon is loaded and any new line can reach them.
    ConcluiRFDPendente();
    fsCupom->SetNomeArq(ArqLog(ARQ_CUPOM));

    std::string cnpj, ie;
    // This model is not asked for CNPJ and IE; both stay empty in a new INI file.
    if (fsECF->Modelo() != ecfSchalter) {
      cnpj = fsECF->CNPJ();
      ie = fsECF->IE();
    }
    int cro = static_cast<int>(Contador(fsECF->NumCRO()));
    std::string rfdid = fsECF->RFDID();

    // An existing INI file wins over the printer for the taxpayer data and the RFDID; the
    // printer's values seed a new file. The CRO is the exception and is refreshed, unless the
    // printer gave 0, which means it was not readable as a number.
    if (FileExists(ArqINI())) {
      LerINI();
      if (cro != 0) fsECF_CROAtual = cro;
    } else {
      SetCONT_CNPJ(cnpj);
      SetCONT_IE(ie);
      fsECF_CROAtual = cro;
      SetECF_RFDID(rfdid);
      fsAtoCotepe = ATO_COTEPE_PADRAO;
      // Must follow the serial number and the RFDID, because the day's file name is built from
      // both.
      DefineDiaMov(fsECF->DataMovimento());
      GravarINI();
    }
    // Catches up with a day that ended while the program was not running.
    VerificaNovoDia();
  } catch (...) {
    Desativar();
    throw;
  }
  fsAtivo = true;
}

// The day and the three paths derived from it change together here. For 5 March 2024 the Z data go
// to rz240305.ini in the 202403 folder. ExtractFilePath keeps the final slash, so the name follows
// it directly.
void TTolmRFD::DefineDiaMov(TDateTime D) {
  fsDiaMov = DateOf(D);
  fsArqRFD = NomeArqRFD(fsDiaMov);
  fsDirECFMes = ExtractFilePath(fsArqRFD);
  fsArqReducaoZ = fsDirECFMes + "rz" + FormatDateTime("yymmdd", fsDiaMov) + ".ini";
}

void TTolmRFD::LerINI() {
  std::string arq = ArqINI();
  if (arq.empty() || !FileExists(arq)) throw Exception("Arquivo: " + arq + " não encontrado.");
  TIniFile ini(arq);
  TDateTime dia = CompactTextToDateTime(ini.ReadString("ECF", "DiaMov", ""));
  // Without a stored day, the date obtained for the INI file itself stands in, so a day with
  // pending work can still be closed.
  if (dia == 0) dia = rfd::DataArquivo(arq);
  fsECF_CROAtual = static_cast<int>(ini.ReadInteger("ECF", "CROAtual", 0));
  SetECF_RFDID(Trim(ini.ReadString("ECF", "RFDID", "")));
  SetAtoCotepe(U(ini.ReadString("ECF", "VersaoAtoCotepe", ATO_COTEPE_PADRAO)));
  fsECF_DataHoraSwBasico = CompactTextToDateTime(ini.ReadString("ECF", "DataHoraSwBasico", ""));
  const std::string c = "CONTRIBUINTE";
  SetCONT_RazaoSocial(U(ini.ReadString(c, "Nome", "")));
  SetCONT_CNPJ(ini.ReadString(c, "CNPJ", ""));
  SetCONT_IE(ini.ReadString(c, "IE", ""));
  SetCONT_Endereco(U(ini.ReadString(c, "Endereco", "")));
  fsCONT_NumUsuario = static_cast<int>(ini.ReadInteger(c, "NumUsuario", -1));
  fsCONT_DataHoraCadastro = CompactTextToDateTime(ini.ReadString(c, "DataHoraCadastro", ""));
  fsCONT_CROCadastro = static_cast<int>(ini.ReadInteger(c, "CROCadastro", -1));
  fsCONT_GTCadastro = ini.ReadFloat(c, "GTCadastro", -1);
  // Comes last because the paths depend on the RFDID read above.
  DefineDiaMov(dia);
}

void TTolmRFD::GravarINI() {
  std::string arq = ArqINI();
  if (arq.empty()) throw Exception("TolmRFD não está Ativo");
  auto dataHora = [](TDateTime D) {
    // An unknown date is written as the placeholder, which keeps the key visible to whoever fills
    // in the file by hand. In these patterns nn is minutes, because mm is the month.
    return D == 0 ? std::string(DATA_HORA_VAZIA) : FormatDateTime("yyyymmddhhnnss", D);
  };
  TIniFile ini(arq);
  TIniFile::Batch lote(ini);
  ini.WriteString("ECF", "DiaMov", FormatDateTime("yyyymmdd", fsDiaMov));
  ini.WriteInteger("ECF", "CROAtual", fsECF_CROAtual);
  ini.WriteString("ECF", "RFDID", AIni(fsECF_RFDID));
  ini.WriteString("ECF", "VersaoAtoCotepe", AIni(fsAtoCotepe));
  ini.WriteString("ECF", "DataHoraSwBasico", dataHora(fsECF_DataHoraSwBasico));
  const std::string c = "CONTRIBUINTE";
  ini.WriteString(c, "Nome", AIni(fsCONT_RazaoSocial));
  ini.WriteString(c, "CNPJ", fsCONT_CNPJ);
  ini.WriteString(c, "IE", fsCONT_IE);
  ini.WriteString(c, "Endereco", AIni(fsCONT_Endereco));
  ini.WriteInteger(c, "NumUsuario", fsCONT_NumUsuario);
  ini.WriteString(c, "DataHoraCadastro", dataHora(fsCONT_DataHoraCadastro));
  ini.WriteInteger(c, "CROCadastro", fsCONT_CROCadastro);
  ini.WriteFloat(c, "GTCadastro", fsCONT_GTCadastro);
}

// State and software house errors are raised at once. Gaps in TolmRFD.ini are gathered in three
// texts and raised together, so the user can complete the file in one pass.
void TTolmRFD::VerificaParametros() {
  if (!fsAtivo) throw Exception("TolmRFD não está Ativo");
  if (!fsECF) throw Exception("TolmRFD não está associado a TolmECF");
  if (!fsECF->Ativo()) throw Exception("TolmECF não está Ativo");
  if (fsIgnoraEcfMfd && fsECF->MFD())
    throw Exception("ECFs com MFD devem gerar arquivo conforme CAT 17/04");
  if (fsSH_CNPJ.empty() || fsSH_NomeAplicativo.empty() || fsSH_RazaoSocial.empty() ||
      fsSH_VersaoAplicativo.empty())
    throw ETolmRFDSH_Invalido(
        "Dados da Software House incompletos. \r\n\r\n"
        "Favor informar ao TolmRFD os campos: \r\n"
        "SH_RazaoSocial, SH_CNPJ, \r\n"
        "SH_NomeAplicativo, SH_VersaoAplicativo");

  std::string t1;
  std::string acha = AchaRFDID(fsECF_RFDID);
  if (acha.empty())
    t1 += "RFDID (" + fsECF_RFDID + ") não encontrado." + CRLF;
  else if (acha.find('|') == std::string::npos)
    t1 += "RFDID (" + fsECF_RFDID + ") não especifica o modelo." + CRLF;
  if (!t1.empty()) t1 += std::string("Consulte o arquivo:") + CRLF + ArqRFDID() + CRLF;
  if (fsECF_CROAtual == 0) t1 += std::string("CRO Atual do ECF, não definido ") + CRLF;
  if (!t1.empty()) t1 += CRLF;

  std::string t2;
  if (fsCONT_RazaoSocial.empty()) t2 += "Razão Social, ";
  if (fsCONT_CNPJ.empty()) t2 += "CNPJ, ";
  if (fsCONT_Endereco.empty()) t2 += "Endereço, ";
  if (!t2.empty())
    t2 += std::string(CRLF) + "do Contribuinte, não definido(s)." + CRLF +
          "(Obtenha esses dados no Cabeçalho da Leitura X)" + CRLF + CRLF;

  std::string t3;
  // A user number of 0 counts as missing, while a CRO of 0 is accepted and just a negative one is
  // reported.
  if (fsCONT_NumUsuario <= 0) t3 += std::string("Numero de Usuário, ") + CRLF;
  if (fsCONT_DataHoraCadastro == 0) t3 += std::string("Data/Hora do Cadastro, ") + CRLF;
  if (fsCONT_CROCadastro < 0) t3 += std::string("CRO no momento do Cadastro, ") + CRLF;
  if (!t3.empty())
    t3 += std::string("do Usuário atual do ECF, não definido(s).") + CRLF +
          "(Obtenha esses dados a partir de uma Leitura da Memória Fiscal)";

  std::string todos = Trim(t1 + t2 + t3);
  if (!todos.empty())
    throw ETolmRFDINIIncompleto("Arquivo \"TolmRFD.ini\" não configurado corretamente" +
                                std::string(CRLF) + ArqINI() + CRLF + CRLF + todos);
}

// ---- Change of day -----------------------------------------------------------------

void TTolmRFD::VerificaNovoDia() {
  TDateTime d = fsDiaMov;
  try {
    d = DateOf(ECFLigado().DataMovimento());
  } catch (const std::exception&) {
    d = fsDiaMov;  // the printer's movement date is optional here
  }
  // Any difference counts, not just a later date. The old day is closed if its file does not exist
  // yet, taking the Z data from the printer when none were saved.
  if (d != fsDiaMov) {
    if (!FileExists(fsArqRFD)) {
      if (!FileExists(fsArqReducaoZ)) RecuperaDadosReducaoZ();
      GerarRFD();
    }
    // The day moves on after GerarRFD, whose paths and records use the old one. If generation
    // fails, the old day stays in memory and in the INI file, so a later activation tries again.
    DefineDiaMov(d);
    GravarINI();
  }
  // Also needed when the day has not changed, since the month's folder may not exist after a first
  // activation.
  CriaDiretorio(fsDirECFMes);
}

void TTolmRFD::VerificaNovoDiaSeAtrasado() {
  // The printer is asked for its movement date just when the computer's date has passed the
  // current day, which spares a query on most documents.
  if (Date() > fsDiaMov) VerificaNovoDia();
}

void TTolmRFD::RecuperaDadosReducaoZ() {
  AnsiString dados;
  try {
    dados = ECFLigado().DadosUltimaReducaoZ();
  } catch (const std::exception&) {
    dados.clear();
  }
  // The data are optional. Without them the day's file is still made, but it has no E12 and E13
  // records.
  if (Trim(dados).empty()) return;
  // Looked at through a scratch copy: only the day's own data are kept.
  std::string tmp = ArqLog("rz.tmp");
  WriteFileAtomic(tmp, dados);
  bool doDia;
  {
    TIniFile ini(tmp);
    // The printer's last reduction may belong to another day, and its totals must not be filed
    // under this one.
    doDia =
        Trim(ini.ReadString("ECF", "DataMovimento", "")) == FormatDateTime("dd/mm/yy", fsDiaMov);
    // Stamped with the present time for MontaArquivoRFD, which puts it in the E12 record.
    if (doDia) ini.WriteString("ECF", "DataHoraEmissao", FormatDateTime("yyyymmddhhnnss", Now()));
  }
  if (doDia) {
    CriaDiretorio(fsDirECFMes);
    rfd::CopiaArquivoAtomico(tmp, fsArqReducaoZ);
  }
  DeleteFile(tmp);
}

// ---- Check codes -----------------------------------------------------------------------

std::string TTolmRFD::CalcHashLinha(const AnsiString& Linha) {
  // A handler replaces the whole calculation, key included, and may return an empty text to leave
  // the line without a code.
  if (fsOnCalcHashLog) {
    std::string h;
    fsOnCalcHashLog(Linha, h);
    return h;
  }
  std::string chave;
  if (fsOnGetKeyHashLog) fsOnGetKeyHashLog(chave);
  // The CNPJ serves as key when none is supplied. Changing it while work files hold lines makes
  // their codes fail the check when the day's file is built.
  if (chave.empty()) chave = fsCONT_CNPJ;
  uint16_t crc = CrcContinua(CrcContinua(0, Linha), A(chave));
  // The code is decimal, not hexadecimal: a CRC of 0x1234 is written as 00004660. MontaArquivoRFD
  // repeats this key choice and format inline, so both must change together.
  return IntToZeroPadded(crc, 8);
}

bool TTolmRFD::VerificaHashLinha(AnsiString& Linha) {
  // The last separator: the code is digits, while a description may hold
  // the three characters and must not be cut.
  size_t p = Linha.rfind("|$|");
  // A line without a code is accepted as it is. Otherwise the code is cut from the caller's text,
  // even when the comparison fails.
  if (p == AnsiString::npos) return true;
  std::string gravado = Trim(Linha.substr(p + 3));
  Linha.resize(p);
  return gravado == Trim(CalcHashLinha(Linha));
}

void TTolmRFD::GravaLinhaLog(const std::string& Arquivo, const AnsiString& Linha) {
  std::string h = CalcHashLinha(Linha);
  rfd::AcrescentaArquivo(ArqLog(Arquivo), (h.empty() ? Linha : Linha + "|$|" + h) + CRLF);
}

// ---- Work-file bodies --------------------------------------------------------------

AnsiString TTolmRFD::LinhaE14(const TTolmRFDCupom& C) {
  // The values follow the field order of rfd::E14Trabalho. CancelaCupom overwrites the cancelled
  // flag at byte offset 76 of this line, so a change in the fields before it must be carried over
  // there.
  return MontaRegistro(
      rfd::E14Trabalho,
      {int64_t{C.CCF()}, int64_t{C.COO()}, FormatDateTime("yyyymmdd", C.DataEmissao()),
       C.SubTotal(), C.Desconto(), Nome1(C.TipoDesconto()), C.Acrescimo(), Nome1(C.TipoAcrescimo()),
       C.TotalLiquido(), Nome1(C.Cancelado()), Nome1(C.OrdemDA()), A(C.NomeConsumidor()),
       C.DoctoConsumidor()});
}

AnsiString TTolmRFD::LinhaE15(const TTolmRFDCupom& C, int Index, bool Arredonda) {
  const TTolmRFDItemCupom& it = C.Itens()[static_cast<size_t>(Index)];
  int dq = CasasDecimais(it.Qtd());
  int dv = CasasDecimais(it.ValorUnitario());
  // Takes the discount off and adds the surcharge before the cents are settled in the printer's
  // way. 1.5 at 2.345 is 3.5175, which the rounding branch records as 3.52.
  double total = it.Qtd() * it.ValorUnitario() - it.Desconto() + it.Acrescimo();
  total = Arredonda ? RoundTo(total, 2) : static_cast<double>(TruncRounded(total * 100)) / 100.0;
  AnsiString unidade = Trim(it.Unidade()).empty() ? AnsiString("UN") : A(it.Unidade());
  // Quantity and price go out as whole numbers with their number of places in the last two fields:
  // 1.5 becomes 150 with 2 places and 2.345 becomes 2345 with 3. Item numbers start at 1 here,
  // unlike Index.
  return MontaRegistro(
      rfd::E15Trabalho,
      {int64_t{C.COO()}, int64_t{C.CCF()}, int64_t{Index + 1}, A(it.Codigo()), A(it.Descricao()),
       Round(it.Qtd() * static_cast<double>(Potencia10(dq))), unidade,
       Round(it.ValorUnitario() * static_cast<double>(Potencia10(dv))), it.Desconto(),
       it.Acrescimo(), total, A(it.Aliquota()), Nome1(it.Cancelado()),
       AnsiString(Arredonda ? "A" : "T"), int64_t{dq}, int64_t{dv}});
}

// Takes the counters as arguments because a payment of a non-fiscal receipt has no coupon to read
// them from.
AnsiString TTolmRFD::LinhaE21(int COO, int CCF, int GNF, const TTolmRFDPagamentoCupom& P) {
  return MontaRegistro(rfd::E21Trabalho,
                       {int64_t{COO}, int64_t{CCF}, int64_t{GNF}, A(P.Descricao()), P.ValorPago()});
}

// ---- Events --------------------------------------------------------------------------

void TTolmRFD::AbreCupom() {
  VerificaAtivo();
  // The previous coupon is moved out first, since the header below would be written over it. This
  // also leaves the item and payment lists empty for the new one.
  fsCupom->Descarrega();
  VerificaNovoDiaSeAtrasado();
  TTolmRFDFonteECF& ecf = ECFLigado();
  fsCupom->SetCCF(static_cast<int>(Contador(ecf.NumCCF())));
  fsCupom->SetCOO(static_cast<int>(Contador(ecf.NumCupom())));
  fsCupom->SetDataEmissao(Now());
  fsCupom->SetNomeConsumidor(ecf.ConsumidorNome());
  fsCupom->SetDoctoConsumidor(ecf.ConsumidorDocumento());
  // Creates cupom.ini and so marks the coupon as open for the later events.
  fsCupom->GravarCupom();
}

void TTolmRFD::VendeItem(const std::string& Codigo, const std::string& Descricao, double Qtd,
                         double ValorUnitario, const std::string& Unidade, double ValorDescAcres,
                         const std::string& Aliquota) {
  VerificaAtivo();
  TTolmRFDItemCupom it;
  it.SetCodigo(Codigo);
  it.SetDescricao(Descricao);
  it.SetQtd(Qtd);
  it.SetValorUnitario(ValorUnitario);
  it.SetUnidade(Unidade);
  // One signed argument covers both cases: 3 is a surcharge of 3 and -2 a discount of 2.
  if (ValorDescAcres >= 0)
    it.SetAcrescimo(ValorDescAcres);
  else
    it.SetDesconto(-ValorDescAcres);
  it.SetAliquota(Aliquota);
  fsCupom->fsItens.push_back(std::move(it));
  try {
    fsCupom->GravarItem(static_cast<int>(fsCupom->fsItens.size()) - 1);
  } catch (...) {
    fsCupom->fsItens.pop_back();  // memory stays what the file holds
    throw;
  }
}

void TTolmRFD::SubTotalizaCupom(double DescontoAcrescimo) {
  VerificaAtivo();
  // Zero takes the second branch and records a discount of 0.
  if (DescontoAcrescimo > 0)
    fsCupom->SetAcrescimo(DescontoAcrescimo);
  else
    fsCupom->SetDesconto(std::fabs(DescontoAcrescimo));
  fsCupom->SetTotalLiquido(ECFLigado().Subtotal());
  // The printer's subtotal is taken as the net value, so the adjustment is undone to get the gross
  // one. A net 95 after a discount of 5 gives 95 - (-5) = 100, and a net 110 after a surcharge of
  // 10 also gives 100.
  fsCupom->SetSubTotal(RoundTo(fsCupom->TotalLiquido() - DescontoAcrescimo, 2));
  fsCupom->GravarCupom();
}

void TTolmRFD::EfetuaPagamento(const std::string& DescricaoFormaPagto, double Valor) {
  VerificaAtivo();
  TTolmRFDPagamentoCupom p;
  p.SetDescricao(CortaTexto(DescricaoFormaPagto, 15));
  p.SetValorPago(Valor);
  // The file's presence decides where the payment goes. For an open coupon it joins the list and
  // is undone in memory if the write fails, so list and file keep the same numbering.
  if (FileExists(fsCupom->NomeArq())) {
    fsCupom->fsPagamentos.push_back(p);
    try {
      fsCupom->GravarPagamento(static_cast<int>(fsCupom->fsPagamentos.size()) - 1);
    } catch (...) {
      fsCupom->fsPagamentos.pop_back();
      throw;
    }
    return;
  }
  // A payment of a non-fiscal receipt: recorded at once.
  TTolmRFDFonteECF& ecf = ECFLigado();
  GravaLinhaLog("e21.txt", LinhaE21(static_cast<int>(Contador(ecf.NumCupom())),
                                    static_cast<int>(Contador(ecf.NumCCF())),
                                    static_cast<int>(Contador(ecf.NumGNF())), p));
}

void TTolmRFD::FechaCupom() {
  VerificaAtivo();
  TTolmRFDFonteECF& ecf = ECFLigado();
  // With no consumer assigned now, the name and document taken at the opening are kept.
  if (ecf.ConsumidorAtribuido()) {
    fsCupom->SetNomeConsumidor(ecf.ConsumidorNome());
    fsCupom->SetDoctoConsumidor(ecf.ConsumidorDocumento());
  }
  // The coupon is saved but not flushed. It stays in cupom.ini until the next document, reduction
  // or generation, so a cancellation in between can still change it there.
  fsCupom->GravarCupom();
}

void TTolmRFD::CancelaCupom(int COO) {
  VerificaAtivo();
  // A coupon still held is marked cancelled and flushed at once, as nothing more can be added to
  // it.
  if (COO == fsCupom->COO() && FileExists(fsCupom->NomeArq())) {
    fsCupom->SetCancelado('S');
    fsCupom->GravarCupom();
    fsCupom->Descarrega();
    return;
  }
  // The coupon is in the work file already: flag its line there.
  std::string arq = ArqLog("e14.txt");
  TStringList linhas;
  if (FileExists(arq)) linhas.SetText(ReadFromFile(arq));
  while (!linhas.empty() && Trim(linhas.back()).empty()) linhas.pop_back();
  // The flag sits at offset 76, so a shorter line has no place for it. Trailing blank lines were
  // dropped first, so the last entry is a record.
  if (linhas.empty() || linhas.back().size() < 77)
    throw Exception("Cupom " + IntToZeroPadded(COO, 6) + " não encontrado no arquivo: " + arq);
  AnsiString l = linhas.back();
  l[76] = 'S';
  // The check code covers the flag, so the old code is removed and a new one calculated over the
  // changed line. Without this the line would be marked as altered in the day's file.
  size_t p = l.rfind("|$|");
  if (p != AnsiString::npos) l.resize(p);
  std::string h = CalcHashLinha(l);
  if (!h.empty()) l += "|$|" + h;
  linhas.back() = l;
  WriteFileAtomic(arq, linhas.Text());
}

void TTolmRFD::CancelaItemVendido(int NumItem) {
  VerificaAtivo();
  // NumItem counts from 1 while sections and the list count from 0, so item 1 is Item_Cupom000. A
  // number outside the list is ignored without an error.
  if (NumItem < 1 || NumItem > static_cast<int>(fsCupom->Itens().size())) return;
  TIniFile ini(fsCupom->NomeArq());
  ini.WriteString(ItemSec(static_cast<size_t>(NumItem - 1)), "Cancelado", "S");
  // Memory follows the file, so a failed write leaves the item uncancelled in both.
  fsCupom->fsItens[static_cast<size_t>(NumItem - 1)].SetCancelado('S');
}

void TTolmRFD::Documento(const std::string& Denominacao) {
  VerificaAtivo();
  // Moves the pending coupon out and closes a finished day before the new record is written, so
  // the record lands in the work file of its own day.
  fsCupom->Descarrega();
  VerificaNovoDiaSeAtrasado();
  TTolmRFDFonteECF& ecf = ECFLigado();
  AnsiString den = UpperCase(PadRight(A(Denominacao), 2));
  // Each of these counters is requested just for its own kind of document and is 0 for the others,
  // which saves queries to the printer.
  int64_t grg = den == "RG" ? Contador(ecf.NumGRG()) : 0;
  int64_t cdc = den == "CC" ? Contador(ecf.NumCDC()) : 0;
  int64_t crz = den == "RZ" ? Contador(ecf.NumCRZ()) : 0;
  GravaLinhaLog("e16.txt", MontaRegistro(rfd::E16Trabalho,
                                         {Contador(ecf.NumCupom()), Contador(ecf.NumGNF()), grg,
                                          cdc, crz, den, FormatDateTime("yyyymmddhhnnss", Now())}));
}

void TTolmRFD::ReducaoZ(const AnsiString& DadosReducaoZ) {
  VerificaAtivo();
  fsCupom->Descarrega();
  // Runs before the Z file is touched because it may move the movement day, and with it the path
  // in fsArqReducaoZ.
  Documento("RZ");
  CriaDiretorio(fsDirECFMes);
  WriteFileAtomic(fsArqReducaoZ, DadosReducaoZ + CRLF);
  {
    TIniFile ini(fsArqReducaoZ);
    TTolmRFDFonteECF& ecf = ECFLigado();
    int64_t crz = ini.ReadInteger("ECF", "NumCRZ", 0);
    // A counter in the data is taken as one behind, so 41 is stored as 000042. If it is missing or
    // zero, the printer's current counter is used without adding one. The COO below works the same
    // way.
    crz = crz != 0 ? crz + 1 : Contador(ecf.NumCRZ());
    int64_t coo = ini.ReadInteger("ECF", "NumCOO", 0);
    coo = coo != 0 ? coo + 1 : Contador(ecf.NumCupom());
    TIniFile::Batch lote(ini);
    ini.WriteString("ECF", "NumCRZ", IntToZeroPadded(crz, 6));
    ini.WriteString("ECF", "NumCOO", IntToZeroPadded(coo, 6));
    ini.WriteString("ECF", "DataHoraEmissao", FormatDateTime("yyyymmddhhnnss", Now()));
  }
  GerarRFD();
}

// ---- The day's file ----------------------------------------------------------------------

void TTolmRFD::GerarRFD() {
  // An unfinished install still needs the present rfd.tmp and owns the present work files, so it
  // is completed before anything is written over them.
  ConcluiRFDPendente();
  fsCupom->Descarrega();
  bool algum = FileExists(ArqLog(ARQ_CUPOM));
  for (const char* a : ARQS_TRABALHO) algum = algum || FileExists(ArqLog(a));
  // A day without coupons, documents or Z data produces no file.
  if (!algum && (fsArqReducaoZ.empty() || !FileExists(fsArqReducaoZ))) return;

  std::string tmp = ArqLog(ARQ_TMP);
  MontaArquivoRFD(tmp);
  // Signing happens while the file still has its temporary name. If it raises, no marker exists
  // and the work files remain, so the generation can be repeated.
  FTolmEAD->AssinaArquivoComEAD(tmp);
  CriaDiretorio(fsDirECFMes);
  rfd::SincronizaArquivo(tmp);
  // The marker is written last, once the signed file is complete and synchronised. From here on
  // the work files are no longer needed as a source, and a stop leads to finishing the install,
  // not to building again.
  WriteFileAtomic(ArqLog(ARQ_PENDENTE), fsArqRFD);
  ConcluiRFDPendente();
}

void TTolmRFD::ConcluiRFDPendente() {
  std::string marca = ArqLog(ARQ_PENDENTE);
  // Without a log folder the marker's path would point at the root, so that case returns along
  // with the usual one of no marker.
  if (fsDirECFLog.empty() || !FileExists(marca)) return;
  std::string destino = Trim(ReadFromFile(marca));
  std::string tmp = ArqLog(ARQ_TMP);
  // A missing rfd.tmp means the install was already done before the stop, and what is left is the
  // removal.
  if (FileExists(tmp) && !destino.empty()) {
    CriaDiretorio(ExtractFilePath(destino));
    rfd::InstalaArquivo(tmp, destino);
  }
  // Work files first, the marker last: a stop in between repeats only the
  // removal.
  for (const char* a : ARQS_TRABALHO) DeleteFile(ArqLog(a));
  DeleteFile(tmp);
  DeleteFile(marca);
}

void TTolmRFD::MontaArquivoRFD(const std::string& ArqTmp) {
  bool temRZ = !fsArqReducaoZ.empty() && FileExists(fsArqReducaoZ);
  TIniFile rz(temRZ ? fsArqReducaoZ : std::string());
  TTolmRFDFonteECF& ecf = ECFLigado();

  const AnsiString& serie = fsECF_NumSerie;
  // A letter at the end of the serial number goes into its own field: a serial ending in 1234A
  // gives "A", one ending in a digit gives a blank.
  AnsiString mf =
      !serie.empty() && IsLetter(serie.back()) ? AnsiString(1, serie.back()) : AnsiString(" ");
  std::string acha = AchaRFDID(fsECF_RFDID);
  AnsiString marca, modelo;
  // Splits the text AchaRFDID joined. Without the bar just the brand is known and the model stays
  // blank.
  if (size_t p = acha.find('|'); p != std::string::npos) {
    marca = A(Trim(acha.substr(0, p)));
    modelo = A(Trim(acha.substr(p + 1)));
  } else {
    marca = A(acha);
  }
  int64_t usuario = fsCONT_NumUsuario;
  AnsiString prefixo = MontaRegistro(rfd::Prefixo, {serie, mf, modelo, usuario});
  // A line whose check code does not match carries "?" in the model's blanks.
  AnsiString modeloMarcado = PadRight(modelo, 20);
  std::replace(modeloMarcado.begin(), modeloMarcado.end(), ' ', '?');
  AnsiString prefixoMarcado = MontaRegistro(rfd::Prefixo, {serie, mf, modeloMarcado, usuario});
  AnsiString crz = rz.ReadString("ECF", "NumCRZ", "0");
  AnsiString dia = FormatDateTime("yyyymmdd", fsDiaMov);
  // An unknown date is left blank, because formatting 0 would print a real-looking date.
  AnsiString swBasico = fsECF_DataHoraSwBasico == 0
                            ? AnsiString()
                            : FormatDateTime("yyyymmddhhnnss", fsECF_DataHoraSwBasico);

  rfd::TEscritorArquivo out(ArqTmp);
  auto linha = [&](const AnsiString& L) {
    out.Escreve(L);
    out.Escreve(CRLF, 2);
  };
  linha(MontaRegistro(
      rfd::E00, {serie, mf, usuario, marca, modelo, fsSH_COO, fsSH_NumeroAplicativo, fsSH_CNPJ,
                 fsSH_IE, fsSH_IM, A(fsSH_RazaoSocial), A(fsSH_NomeAplicativo),
                 A(fsSH_VersaoAplicativo), A(fsSH_Linha1), A(fsSH_Linha2)}));
  // A number the printer does not report as digits falls back to 1.
  int64_t numECF = StrToInt64Def(Trim(ecf.NumECF()), 1);
  linha(MontaRegistro(rfd::E01, {serie, mf, marca, modelo, A(ecf.NumVersao()), swBasico, numECF,
                                 fsCONT_CNPJ, crz, crz, dia, dia, A(fsAtoCotepe)}));
  linha(MontaRegistro(
      rfd::E02,
      {serie, mf, modelo, fsCONT_CNPJ, fsCONT_IE, A(fsCONT_RazaoSocial), A(fsCONT_Endereco),
       FormatDateTime("yyyymmddhhnnss", fsCONT_DataHoraCadastro), int64_t{fsCONT_CROCadastro},
       temRZ ? rz.ReadFloat("Totalizadores", "GrandeTotal", 0) : 0.0, usuario}));

  if (temRZ) {
    linha(MontaRegistro(
        rfd::E12,
        {prefixo, crz, rz.ReadString("ECF", "NumCOO", ""), rz.ReadString("ECF", "NumCRO", ""), dia,
         rz.ReadString("ECF", "DataHoraEmissao", FormatDateTime("yyyymmddhhnnss", Now())),
         rz.ReadFloat("Totalizadores", "VendaBruta", 0)}));
    struct TTotalizador {
      AnsiString Codigo;
      double Valor;
    };
    // Codes are blank-filled to 7 characters, the same width the tax rate codes below are built
    // to.
    std::vector<TTotalizador> tot = {
        {"F1     ", rz.ReadFloat("OutrasICMS", "TotalSubstituicaoTributaria", 0)},
        {"I1     ", rz.ReadFloat("OutrasICMS", "TotalIsencao", 0)},
        {"N1     ", rz.ReadFloat("OutrasICMS", "TotalNaoTributado", 0)},
        {"AT     ", rz.ReadFloat("Totalizadores", "TotalAcrescimos", 0)},
        {"DT     ", rz.ReadFloat("Totalizadores", "TotalDescontos", 0)},
        {"Can-T  ", rz.ReadFloat("Totalizadores", "TotalCancelamentos", 0)},
    };
    int k = 0;
    for (const std::string& kv : rz.ReadSectionValues("Aliquotas")) {
      size_t eq = kv.find('=');
      if (eq == std::string::npos) continue;
      ++k;
      // The rates are numbered again in the order read: the first two characters of the key give
      // way to k. A third entry "05T1800" becomes "03T1800". Entries without "=" take no number.
      tot.push_back({IntToZeroPadded(k, 2) + PadRight(Copy(Trim(kv.substr(0, eq)), 3), 5),
                     TextToFloatDef(Trim(kv.substr(eq + 1)), 0)});
    }
    tot.push_back({"OPNF   ", rz.ReadFloat("Totalizadores", "TotalNaoFiscal", 0)});
    // Ignoring case and with digits ahead of letters, the rates come first, then AT, Can-T, DT,
    // F1, I1, N1 and OPNF.
    std::stable_sort(tot.begin(), tot.end(), [](const TTotalizador& X, const TTotalizador& Y) {
      return LowerCase(X.Codigo) < LowerCase(Y.Codigo);
    });
    for (const auto& t : tot) linha(MontaRegistro(rfd::E13, {prefixo, crz, t.Codigo, t.Valor}));
  }

  // The work files can hold hundreds of thousands of lines: the key is asked
  // for once, and the codes compared without building texts.
  bool porEvento = static_cast<bool>(fsOnCalcHashLog);
  AnsiString chave;
  if (!porEvento) {
    std::string k;
    if (fsOnGetKeyHashLog) fsOnGetKeyHashLog(k);
    chave = A(k.empty() ? fsCONT_CNPJ : k);
  }
  // Does the work of VerificaHashLinha and also strips the code from the line, so the code does
  // not reach the final file.
  auto confere = [&](AnsiString& L) {
    size_t p = L.rfind("|$|");
    if (p == AnsiString::npos) return true;
    if (porEvento) return VerificaHashLinha(L);
    size_t a = p + 3, b = L.size();
    while (a < b && static_cast<unsigned char>(L[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(L[b - 1]) <= ' ') --b;
    char gravado[32];
    // The stored code is copied out before the resize drops it from the line. The copy is limited
    // to the buffer, and a longer code fails the length test below anyway.
    size_t n = std::min(b - a, sizeof gravado);
    std::memcpy(gravado, L.data() + a, n);
    L.resize(p);
    char calculado[16];
    int m = std::snprintf(calculado, sizeof calculado, "%08u",
                          static_cast<unsigned>(CrcContinua(CrcContinua(0, L), chave)));
    // The lengths are compared first, so memcmp runs just when both texts have the same size and
    // stays within both buffers.
    return b - a == static_cast<size_t>(m) && std::memcmp(gravado, calculado, n) == 0;
  };

  static const char* const tipos[] = {"E14", "E15", "E16", "E21"};
  AnsiString l;
  for (int i = 0; i < 4; ++i) {
    std::string arq = ArqLog(ARQS_TRABALHO[i]);
    // A day may lack some kinds of document, so a missing work file is simply passed over.
    if (!FileExists(arq)) continue;
    rfd::TLeitorLinhas leitor(arq);
    while (leitor.Proxima(l)) {
      if (l.empty()) continue;
      // A line that fails the check is still written, but under the marked prefix, so altered
      // records show up instead of disappearing.
      bool ok = confere(l);
      out.Escreve(tipos[i], 3);
      out.Escreve(ok ? prefixo : prefixoMarcado);
      linha(l);
    }
  }
  // Closed explicitly because GerarRFD signs the file right after this returns, and the signature
  // has to cover the last line too.
  out.Fecha();
}

}  // namespace tolm
