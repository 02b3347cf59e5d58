/*
 * Plays the printer's end of a Bematech fiscal dialogue in memory, so a driver can be tested over
 * a pseudo-terminal without hardware. Each frame cut from the peer's stream reaches Responde,
 * which applies queued faults, runs the command through Executa and wraps data and status bytes
 * into the answer. Executa is a state machine: the document state decides which commands are
 * accepted, and accepted ones move counters, totals, printed lines and journal entries. Frames
 * arrive on the peer's thread while tests inspect from theirs, so one mutex guards that shared
 * state. Amounts are int64 cents, and dates of movement are ddmmyy text.
 */
#include "sim/TolmSimBematech.h"

#include <algorithm>
#include <cmath>

#include "ecf/drivers/TolmECFBematech.h"
#include "sim/TolmPtyPeer.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {

// The version has four digits on a model without MFD, because register 1 packs it into two BCD
// bytes. It is also compared as text with "0310" by the voucher and '|' commands, so keep it
// zero-padded.
const TSimBematechModelo SimBematechMP20FI{
    .MFD = false, .Termica = false, .SubModelo = "MP-20 FI II", .Versao = "0310",
    .NumSerie = "4708010100001"};
// MFD models carry six version digits, packed into three bytes by register 41. The MFD flag also
// opens the commands and registers from 40 up that the older model rejects.
const TSimBematechModelo SimBematechMP6000FI{
    .MFD = true, .Termica = false, .SubModelo = "MP-6000 FI", .Versao = "010100",
    .NumSerie = "BE050675600000012345"};
const TSimBematechModelo SimBematechMP4000TH{
    .MFD = true, .Termica = true, .SubModelo = "MP-4000 TH FI", .Versao = "010300",
    .NumSerie = "BE091010100011234567"};
const TSimBematechModelo SimBematechMP7000TH{
    .MFD = true, .Termica = true, .SubModelo = "MP-7000 TH FI", .Versao = "010200",
    .NumSerie = "5708010100000000001"};

namespace {

// ST1 and ST2 bits the printer sets.
constexpr int kParametros = 0x01;      // ST1: wrong number of parameters
// Sent by the status command while a coupon is open, and together with kNaoExecutado when an open
// coupon is what blocks a command.
constexpr int kCupomAberto = 0x02;     // ST1
// The command or register does not exist on this model. It differs from kParametros, where the
// command is known but its length or layout is wrong.
constexpr int kInexistente = 0x04;     // ST1
constexpr int kSemESC = 0x08;          // ST1
constexpr int kPoucoPapel = 0x40;      // ST1
// Added to each full status answer while the paper-end fault is on, so even a reading that needs
// no paper reports it.
constexpr int kFimPapel = 0x80;        // ST1
// The command was understood but the present state or values forbid it, for example a payment
// before the subtotal.
constexpr int kNaoExecutado = 0x01;    // ST2
// Nothing fits the cancellation: no coupon or receipt to cancel, or an item number that is out of
// range or already cancelled.
constexpr int kCancelamento = 0x04;    // ST2
constexpr int kAliquotasLotada = 0x08; // ST2
constexpr int kSemAliquota = 0x10;     // ST2
constexpr int kTipoParametro = 0x80;   // ST2

// Packs a number into Bytes bytes of two decimal digits each, high digits first. Negative values
// become 0, and digits that do not fit are dropped from the left: Bcd(12345, 2) keeps "2345" and
// gives 0x23 0x45.
AnsiString Bcd(int64_t Valor, int Bytes) {
  if (Valor < 0) Valor = 0;
  std::string d = IntToZeroPadded(Valor, Bytes * 2);
  d = d.substr(d.size() - static_cast<size_t>(Bytes) * 2);
  AnsiString r;
  for (int i = 0; i < Bytes; ++i) r += static_cast<char>(((d[2 * i] - '0') << 4) | (d[2 * i + 1] - '0'));
  return r;
}

// Takes digits already held as text, such as ddmmyy dates. Text that is not a number packs as
// zeros instead of raising.
AnsiString BcdTexto(const std::string& Digitos, int Bytes) {
  return Bcd(StrToInt64Def(Digitos, 0), Bytes);
}

// Digits [Pos, Pos + Len) of the command (0-based); -1 when not all digits.
int64_t Num(const AnsiString& C, size_t Pos, size_t Len) {
  // A range that is empty or runs past the end also gives -1. Callers rely on this to parse fields
  // first and test the command's size afterwards.
  if (Pos + Len > C.size() || Len == 0) return -1;
  int64_t v = 0;
  for (size_t i = Pos; i < Pos + Len; ++i) {
    if (C[i] < '0' || C[i] > '9') return -1;
    v = v * 10 + (C[i] - '0');
  }
  return v;
}

// Used for printed text only; totals stay in whole cents, so 1234 becomes "12.34" without the
// double feeding back into any sum.
std::string Valor(int64_t Centavos) {
  return FormatFloat("0.00", Centavos / 100.0);
}

// Integer division, rounding half up or truncating. 1.500 units at 3.333 give 1500 * 3333 =
// 4999500; over 10000 that is 499 cents truncated, or 500 once 5000 is added first. The half-up
// step assumes a numerator that is not negative.
int64_t Arredonda(int64_t Numerador, int64_t Denominador, bool Arredondar) {
  if (Denominador == 0) return 0;
  return Arredondar ? (Numerador + Denominador / 2) / Denominador : Numerador / Denominador;
}

}  // namespace

// A new printer already has one payment form, one report type and one rate of 18.00%, stored as
// 1800. The last reduction starts as 308 zero bytes so that its reading has the full length before
// any Z was made.
TTolmSimBematech::TTolmSimBematech(const TSimBematechModelo& Modelo)
    : fsModelo(Modelo), fsRelogio([] { return Now(); }) {
  fsFormas.push_back({.Descricao = "Dinheiro", .Vinculado = false});
  fsRGs.push_back({.Descricao = "Relatorio Geral"});
  fsAliquotas.push_back({.Valor = 1800, .ISSQN = false});
  fsUltimaReducao = AnsiString(308, '\0');
}

// The peer takes this result as the frame length, where 0 means wait for more bytes. Responde
// parses the same bytes again to learn the status and the command.
size_t TTolmSimBematech::SeparaQuadro(const AnsiString& Buffer) {
  return Bematech::LeFrame(Buffer).Usados;
}

// The handler holds a bare pointer to this simulator, so the simulator must outlive the peer's
// loop: stop or destroy the peer first.
void TTolmSimBematech::Conecta(TTolmPtyPeer& Peer) {
  Peer.Inicia(&TTolmSimBematech::SeparaQuadro, [this](const AnsiString& Q) { return Responde(Q); });
}

// Turns one frame into one answer. The lock is held from parsing to the finished answer, so a test
// thread never sees a command half done. The order of the fault checks matters: those before
// Executa leave the printer's state untouched, those after it act on a command that has already
// taken effect.
AnsiString TTolmSimBematech::Responde(const AnsiString& Quadro) {
  std::lock_guard<std::mutex> trava(fsMutex);
  Bematech::TFrameLido f = Bematech::LeFrame(Quadro);
  if (f.Status == Bematech::TFrameStatus::Lixo || f.Status == Bematech::TFrameStatus::Incompleto)
    return {};  // not a frame: a printer ignores it
  // Each counter is used up by one frame. If several are set, NAK goes first, then silence, then
  // the wrong acknowledge byte, so a retrying driver meets them in that order.
  if (fsFalhas.NAK > 0) {
    --fsFalhas.NAK;
    return AnsiString(1, Bematech::NAK);
  }
  if (fsFalhas.SemACK > 0) {
    --fsFalhas.SemACK;
    return {};
  }
  if (fsFalhas.ACKInvalido > 0) {
    --fsFalhas.ACKInvalido;
    return "\x07";
  }
  // A forced checksum fault and a really bad checksum give the same NAK. The counter drops only
  // when it was set, so it cannot go below zero.
  if (fsFalhas.ChecksumErrado > 0 || f.Status == Bematech::TFrameStatus::ChecksumErrado) {
    if (fsFalhas.ChecksumErrado > 0) --fsFalhas.ChecksumErrado;
    return AnsiString(1, Bematech::NAK);
  }
  int bytesResp = 0;
  TResultado r;
  // Without ESC there is no command to run, but the frame is still acknowledged and answered with
  // status bytes alone.
  if (f.Status == Bematech::TFrameStatus::SemESC) {
    r.ST1 = kSemESC;
  } else {
    fsUltimoComando = f.Cmd;
    r = Executa(f.Cmd, bytesResp);
  }
  // The command has run and only its answer is lost. A driver that simply repeats it can therefore
  // sell or print twice, which is the situation this fault lets a test create.
  if (fsFalhas.SemResposta > 0) {
    --fsFalhas.SemResposta;
    return AnsiString(1, Bematech::ACK);
  }
  r.ST1 |= fsFalhas.ST1;
  r.ST2 |= fsFalhas.ST2;
  // Forced status bits last for one answer, while the two paper flags below stay on until the test
  // clears them.
  fsFalhas.ST1 = fsFalhas.ST2 = 0;
  if (fsFalhas.PoucoPapel) r.ST1 |= kPoucoPapel;
  if (fsFalhas.FimPapel) r.ST1 |= kFimPapel;
  AnsiString resposta;
  // A negative length marks a serial reading of variable size: status bytes come first, then the
  // text and ETX. Fixed-length answers are the other way round, with data first and status last.
  if (bytesResp < 0) {
    resposta = AnsiString(1, static_cast<char>(r.ST1)) + static_cast<char>(r.ST2);
    // An error comes alone; a reading ends in ETX.
    if (r.ST1 == 0 && r.ST2 == 0) resposta += r.Dados + Bematech::ETX;
  } else {
    AnsiString d = r.Dados;
    // Any status bit, low paper included, blanks the data, yet the length stays as announced. The
    // driver finds ST1 and ST2 by counting bytes: a 3-byte reading that fails still sends three
    // zeros and then the status.
    if (r.ST1 != 0 || r.ST2 != 0) d.clear();
    d.resize(static_cast<size_t>(bytesResp), '\0');
    resposta = d + static_cast<char>(r.ST1) + static_cast<char>(r.ST2);
  }
  if (fsFalhas.Lixo > 0) {
    --fsFalhas.Lixo;
    // Garbles the payload in a repeatable way. The ACK is added afterwards and stays intact, so
    // the driver gets past the acknowledge and meets the damage in the answer itself.
    for (auto& c : resposta) c = static_cast<char>(0xA5 ^ static_cast<unsigned char>(c));
    if (!resposta.empty()) resposta[0] = static_cast<char>(0xFF);
  }
  return AnsiString(1, Bematech::ACK) + resposta;
}

// ---- State helpers --------------------------------------------------------------

std::string TTolmSimBematech::Hoje() const { return FormatDateTime("ddmmyy", fsRelogio()); }

// A movement is open from another day. With movement "050324" and the clock on "060324", coupons
// are refused until a Z is made. The dates are compared only for equality, since ddmmyy text does
// not sort by date.
bool TTolmSimBematech::RequerZ() const { return fsDataMovimento != "000000" && fsDataMovimento != Hoje(); }

// The day is closed: no movement is open and the last Z bears today's date. The block lifts by
// itself when the clock reaches another date.
bool TTolmSimBematech::Bloqueada() const { return fsDataMovimento == "000000" && fsDataUltimaZ == Hoje(); }

// Only the first document of a movement sets its date. Later ones keep it, so a movement that runs
// past midnight still shows the day it began.
void TTolmSimBematech::IniciaMovimento() {
  if (fsDataMovimento == "000000") fsDataMovimento = Hoje();
}

// Besides testing for paper it writes the error into R. Callers ask just before their first
// counter or total change, so a refusal leaves nothing to undo.
bool TTolmSimBematech::Imprime(TResultado& R) {
  if (fsFalhas.FimPapel) {
    Erro(R, kFimPapel, kNaoExecutado);
    return false;
  }
  return true;
}

// Cancelled items stay in the list, which keeps the numbers of the following items, and are
// skipped here.
int64_t TTolmSimBematech::TotalItens() const {
  int64_t t = 0;
  for (const auto& i : fsItens)
    if (!i.Cancelado) t += i.Liquido();
  return t;
}

// The adjustment is signed: a surcharge is positive and a discount negative, so one addition
// serves both.
int64_t TTolmSimBematech::TotalDoc() const { return TotalItens() + fsAjusteSubtotal; }

// Adds an item's net value to its tax total, or takes it back with Sinal -1. "FF", "II" and "NN"
// have totals of their own; otherwise the first two digits are the 1-based position in the rate
// table, so "01" is fsAliquotas[0]. Text that names no rate changes no total.
void TTolmSimBematech::ContabilizaItem(const TItem& I, int Sinal) {
  const int64_t v = Sinal * I.Liquido();
  if (I.Aliquota == "FF")
    fsSubstituicao += v;
  else if (I.Aliquota == "II")
    fsIsencao += v;
  else if (I.Aliquota == "NN")
    fsNaoTributado += v;
  else {
    int n = static_cast<int>(Num(I.Aliquota, 0, 2));
    if (n >= 1 && n <= static_cast<int>(fsAliquotas.size())) fsAliquotas[n - 1].Total += v;
  }
}

// Files the title in both the printed list and the journal under the current COO, so the COO must
// be raised before the call. Reports and vouchers call it when they open, because their later
// lines are appended to the newest journal entry.
void TTolmSimBematech::FechaDocumento(const std::string& Titulo) {
  fsImpresso.push_back(Titulo);
  fsMFD.push_back({.COO = fsCOO, .Data = fsRelogio(), .Linhas = {"COO:" + IntToZeroPadded(fsCOO, 6), Titulo}});
}

// Reverses the open coupon's tax totals and books its live items as cancellations. It must finish
// with the items before clearing them. The grand total is not lowered, and the COO taken at
// opening is kept.
void TTolmSimBematech::CancelaDocAberto() {
  for (const auto& i : fsItens)
    if (!i.Cancelado) {
      ContabilizaItem(i, -1);
      fsCancelamentos += i.Liquido();
    }
  // The adjustment is negative here, so adding it subtracts: with discounts at 500 and an
  // adjustment of -200, 300 remain.
  if (fsAjusteSubtotal < 0) fsDescontos += fsAjusteSubtotal;  // the discount is undone
  if (fsAjusteSubtotal > 0) fsAcrescimos -= fsAjusteSubtotal;
  fsItens.clear();
  fsPagamentos.clear();
  fsAjusteSubtotal = 0;
  fsEstado = docLivre;
  FechaDocumento("CUPOM FISCAL CANCELADO");
}

// Gives a 0-based position, or -1 if unknown, while form numbers in the protocol start at 1. Both
// sides are trimmed because commands send the description padded to 16 characters, and case is
// ignored.
int TTolmSimBematech::AchaForma(const std::string& Descricao) const {
  for (size_t i = 0; i < fsFormas.size(); ++i)
    if (SameText(Trim(fsFormas[i].Descricao), Trim(Descricao))) return static_cast<int>(i);
  return -1;
}

// ---- Registers --------------------------------------------------------------------

AnsiString TTolmSimBematech::Registrador(int N, bool& Existe) const {
  Existe = true;
  const bool mfd = fsModelo.MFD;
  switch (N) {
    case 0: return PadRight(fsModelo.NumSerie, 15);
    case 1: return mfd ? Bcd(0, 2) : BcdTexto(fsModelo.Versao, 2);
    case 2: return PadRight("01.234.567/0001-89", 18) + PadRight("123.456.789.11", 15);
    case 3: return Bcd(fsGT, 9);
    case 4: return Bcd(fsCancelamentos, 7);
    case 5: return Bcd(fsDescontos, 7);
    case 7: return Bcd(fsGNF, 3);
    case 9: return Bcd(fsCRZ, 2);
    case 10: return Bcd(fsCRO, 2);
    case 11: return Bcd(1, 2);
    case 12: return Bcd(static_cast<int64_t>(fsItens.size()), 2);
    case 13: {
      AnsiString c = PadRight("MERCADO DO SIMULADOR LTDA", 48) + PadRight("RUA DAS IMPRESSORAS, 100", 48) +
                     PadRight("CNPJ 01.234.567/0001-89", 48);
      return PadRight(c, 186);
    }
    case 14: return Bcd(1, 2);
    case 15: return Bcd(1, 2);
    // Packs the state into bits: 1 for selling, 2 for paying, 4 for summer time, 8 for a day
    // already closed. A coupon in payment therefore reads 2, not 3.
    case 17: {
      int f = 0;
      if (fsEstado == docVenda) f |= 1;
      if (fsEstado == docPagamento) f |= 2;
      if (fsHorarioVerao) f |= 4;
      if (Bloqueada()) f |= 8;
      return AnsiString(1, static_cast<char>(f));
    }
    case 22: {
      int64_t pago = 0;
      for (const auto& p : fsPagamentos) pago += p.Valor;
      return Bcd(pago, 7);
    }
    case 23: return BcdTexto(FormatDateTime("ddmmyyhhnnss", fsRelogio()), 6);
    case 27: return BcdTexto(fsDataMovimento, 3);
    case 28: return AnsiString(1, fsArredonda ? 1 : 0);
    // One bit per rate, set for ISSQN, starting from the highest bit of the first byte. Rate 1
    // gives 0x80 in byte one; rate 9 has i = 8, so 15 - 8 = 7 gives 0x80 in byte two.
    case 29: {
      int a = 0, b = 0;
      for (size_t i = 0; i < fsAliquotas.size(); ++i)
        if (fsAliquotas[i].ISSQN) {
          if (i < 8)
            a |= 1 << (7 - i);
          else
            b |= 1 << (15 - i);
        }
      return AnsiString(1, static_cast<char>(a)) + static_cast<char>(b);
    }
    case 30: return Bcd(fsAcrescimos, 7);
    // Up to 50 forms in two blocks: names of 16 bytes from offset 1, then totals of 10 bytes from
    // offset 833. Form 50 has its name at 785 and its total at 1323. Totals carry four decimals,
    // so 1234 cents are packed as 123400.
    case 32: {
      AnsiString r(1925, '\0');
      for (size_t i = 0; i < fsFormas.size() && i < 50; ++i) {
        const int n = static_cast<int>(i) + 1;
        r.replace(static_cast<size_t>(n * 16 - 15), 16, PadRight(fsFormas[i].Descricao, 16));
        r.replace(static_cast<size_t>(n * 10 + 823), 10, Bcd(fsFormas[i].Total * 100, 10));
      }
      return r;
    }
    // Each of the 50 records has 31 bytes: counter 2, total 10 and description 19. The total is
    // scaled by 100 as in the payment forms.
    case 33: {
      AnsiString r(1550, '\0');
      for (size_t i = 0; i < fsCNFs.size() && i < 50; ++i) {
        AnsiString reg = Bcd(fsCNFs[i].Contador, 2) + Bcd(fsCNFs[i].Total * 100, 10) +
                         PadRight(fsCNFs[i].Descricao, 19);
        r.replace(i * 31, 31, reg);
      }
      return r;
    }
    default: break;
  }
  if (!mfd) {
    // Without MFD, registers below 40 that have no case above still exist and read as zeros, as
    // does 253. The others are reported as unknown.
    Existe = N < 40 || N == 253;
    return AnsiString(static_cast<size_t>(Bematech::InfoRegistrador(N).BytesResp), '\0');
  }
  switch (N) {
    case 40: return PadRight(fsModelo.NumSerie, 20);
    case 41: return BcdTexto(fsModelo.Versao, 3);
    case 42: return PadRight("01234567000189", 20);
    case 43: return PadRight("123456789110", 20);
    case 44: return PadRight("98765", 20);
    // Only the last four bytes are filled: the withdrawal count, then the supply count, two BCD
    // bytes each.
    case 47: {
      AnsiString r(60, '\0');
      r.replace(56, 2, Bcd(fsContSangria, 2));
      r.replace(58, 2, Bcd(fsContSuprimento, 2));
      return r;
    }
    // Thirty slots of 19 bytes, made of a 2-byte counter and a 17-byte description. A slot without
    // a description starts with FF FF, which cannot be mistaken for a BCD counter.
    case 51: {
      AnsiString r(570, '\0');
      for (size_t i = 0; i < 30; ++i) {
        if (i < fsRGs.size() && !fsRGs[i].Descricao.empty())
          r.replace(i * 19, 19, Bcd(fsRGs[i].Contador, 2) + PadRight(fsRGs[i].Descricao, 17));
        else
          r.replace(i * 19, 2, "\xFF\xFF");
      }
      return r;
    }
    case 52: return Bcd(fsCDC, 2);
    case 54: return Bcd(fsGRG, 3);
    case 55: return Bcd(fsCCF, 3);
    case 60: {
      // Maker in 15 bytes, sub-model in the next 20.
      return PadRight(PadRight("BEMATECH", 15) + PadRight(fsModelo.SubModelo, 20), 42);
    }
    // The document states that register 17 does not show appear here as bits: 1 for a non-fiscal
    // receipt, 2 for a management report, 4 for a linked voucher.
    case 65: {
      int g = 0;
      if (fsEstado == docNaoFiscal || fsEstado == docNaoFiscalPagamento) g |= 1;
      if (fsEstado == docRelatorio) g |= 2;
      if (fsEstado == docVinculado) g |= 4;
      return AnsiString(1, static_cast<char>(g));
    }
    case 72: return BcdTexto(IntToZeroPadded(fsCOOInicialDia, 6) + "000000", 6);  // COO in digits 1-6
    default: return AnsiString(static_cast<size_t>(Bematech::InfoRegistrador(N).BytesResp), '\0');
  }
}

// Lays out the day's totals as 7-byte BCD fields for both sizes of reading. The tax fields share
// their positions; withdrawals and supplies move with the size.
AnsiString TTolmSimBematech::Totalizadores(int Tamanho) const {
  AnsiString r(static_cast<size_t>(Tamanho), '\0');
  // Inicio counts from 1 and the field ends at Inicio + 6. A field that would pass the end is left
  // out, so the answer never grows. Rate 16 starts at 15 * 7 + 1 = 106 and ends at 112, right
  // before the exempt total at 113.
  auto poe = [&r](int Inicio, int64_t V) {
    if (Inicio + 6 <= static_cast<int>(r.size())) r.replace(static_cast<size_t>(Inicio - 1), 7, Bcd(V, 7));
  };
  for (size_t i = 0; i < fsAliquotas.size(); ++i) poe(static_cast<int>(i) * 7 + 1, fsAliquotas[i].Total);
  poe(113, fsIsencao);
  poe(120, fsNaoTributado);
  poe(127, fsSubstituicao);
  const bool mfd = Tamanho > 219;
  poe(mfd ? 393 : 197, fsSangria);
  poe(mfd ? 400 : 204, fsSuprimento);
  return r;
}

AnsiString TTolmSimBematech::DadosUltimaReducao() const { return fsUltimaReducao; }

// ---- Readings -----------------------------------------------------------------------

AnsiString TTolmSimBematech::LeituraX() const {
  std::string t = "LEITURA X\r\n";
  t += "COO:" + IntToZeroPadded(fsCOO, 6) + "\r\n";
  t += "GT: " + Valor(fsGT) + "\r\n";
  for (size_t i = 0; i < fsAliquotas.size(); ++i)
    t += IntToZeroPadded(static_cast<int>(i) + 1, 2) + (fsAliquotas[i].ISSQN ? "S" : "T") +
         IntToZeroPadded(fsAliquotas[i].Valor, 4) + " " + Valor(fsAliquotas[i].Total) + "\r\n";
  t += "CANCELAMENTOS: " + Valor(fsCancelamentos) + "\r\n";
  t += "DESCONTOS: " + Valor(fsDescontos) + "\r\n";
  return t;
}

AnsiString TTolmSimBematech::LeituraMF(const AnsiString& Args) const {
  // Args: 6 + 6 digits (reductions or ddmmyy dates) and the kind letter.
  std::string t = "LEITURA DA MEMORIA FISCAL\r\n";
  t += "SOFTWARE BASICO:\r\n";
  t += "01.00.00 08/01/2007 10:20:30\r\n";
  t += "01.01.00 15/03/2008 09:05:07\r\n";
  t += "--------------------------------\r\n";
  const int64_t a = Num(Args, 0, 6), b = Num(Args, 6, 6);
  // The limits are first taken as reduction numbers. A lower limit above 9999 is then tried as a
  // date, since even the first of January 2000 reads as 10100, whereas reduction 1 arrives as
  // "000001".
  for (const auto& z : fsReducoes) {
    bool dentro = z.CRZ >= a && z.CRZ <= b;
    if (!dentro && a > 9999) {  // dates
      TDateTime d1 = 0, d2 = 0;
      // A date that cannot be decoded leaves the upper limit at zero, so the listing goes out
      // without that range's reductions rather than failing the command.
      try {
        d1 = Bematech::DecodificaData(Args.substr(0, 6));
        d2 = Bematech::DecodificaData(Args.substr(6, 6));
      } catch (...) {
      }
      dentro = DateOf(z.Data) >= d1 && DateOf(z.Data) <= d2;
    }
    if (dentro)
      t += "CRZ:" + IntToZeroPadded(z.CRZ, 4) + " COO:" + IntToZeroPadded(z.COO, 6) + " " +
           FormatDateTime("dd/mm/yyyy", z.Data) + " VB:" + Valor(z.VendaBruta) + "\r\n";
  }
  return t;
}

// Lists whole journal entries chosen by COO or by day, both limits included. A bad date raises
// here, unlike in the fiscal memory reading, and the command that calls this turns it into a
// parameter error.
AnsiString TTolmSimBematech::LeituraMFD(const AnsiString& Args, bool PorCOO) const {
  std::string t;
  int64_t a = Num(Args, 0, 6), b = Num(Args, 6, 6);
  TDateTime d1 = 0, d2 = 0;
  if (!PorCOO) {
    d1 = Bematech::DecodificaData(Args.substr(0, 6));
    d2 = Bematech::DecodificaData(Args.substr(6, 6));
  }
  for (const auto& d : fsMFD) {
    bool dentro = PorCOO ? (d.COO >= a && d.COO <= b) : (DateOf(d.Data) >= d1 && DateOf(d.Data) <= d2);
    if (!dentro) continue;
    for (const auto& l : d.Linhas) t += l + "\r\n";
  }
  return t;
}

// ---- Commands -------------------------------------------------------------------------

TTolmSimBematech::TResultado TTolmSimBematech::VendeItem(const std::string& Aliquota, int64_t Qtd1000,
                                                        int64_t Preco1000, int64_t Desconto,
                                                        int64_t Acrescimo, bool DescontoPercentual) {
  TResultado r;
  if (fsEstado != docVenda) {
    Erro(r, fsEstado == docPagamento ? kCupomAberto : 0, kNaoExecutado);
    return r;
  }
  if (Qtd1000 <= 0 || Preco1000 < 0) {
    Erro(r, 0, kTipoParametro);
    return r;
  }
  bool fixo = Aliquota == "FF" || Aliquota == "II" || Aliquota == "NN";
  int64_t n = Num(Aliquota, 0, 2);
  if (!fixo && (n < 1 || n > static_cast<int64_t>(fsAliquotas.size()))) {
    Erro(r, 0, kSemAliquota);
    return r;
  }
  if (!Imprime(r)) return r;
  TItem it;
  it.Aliquota = Aliquota;
  // For example, 2 units at 2.50 arrive as 2000 * 2500 = 5000000, and dividing by 10000 gives 500
  // cents. The printer's rounding setting applies to this step only.
  it.Bruto = Arredonda(Qtd1000 * Preco1000, 10000, fsArredonda);  // thousandths x thousandths -> cents
  // A percentage of 1000 means 10.00%, so on 1000 cents it takes 1000 * 1000 / 10000 = 100 cents.
  // This is rounded whatever the printer's setting.
  it.Desconto = DescontoPercentual ? Arredonda(it.Bruto * Desconto, 10000, true) : Desconto;
  it.Acrescimo = Acrescimo;
  if (it.Desconto > it.Bruto) {
    Erro(r, 0, kNaoExecutado);
    return r;
  }
  fsItens.push_back(it);
  ContabilizaItem(it, 1);
  // The grand total grows by the gross value plus surcharge, and discounts are tracked apart. An
  // item of 1000 cents with 100 off raises it by 1000 and fsDescontos by 100.
  fsGT += it.Bruto + it.Acrescimo;
  fsDescontos += it.Desconto;
  fsAcrescimos += it.Acrescimo;
  fsImpresso.push_back("ITEM " + IntToZeroPadded(static_cast<int64_t>(fsItens.size()), 3) + " " +
                       Valor(it.Liquido()));
  // A long description sent ahead (">4") prints on its own line under the item.
  if (!fsDescricaoProxima.empty()) fsImpresso.push_back(fsDescricaoProxima);
  // The texts sent ahead serve one accepted item. A refused sale returned earlier, so they are
  // still there when the driver tries again.
  fsUnidadeProxima.clear();
  fsDescricaoProxima.clear();
  return r;
}

// Dispatches on the first byte. BytesResp tells Responde the answer's form: 0 for status alone, a
// positive number for fixed-length data, -1 for serial text ended by ETX. Readings set it before
// their checks, so that an error still has the right shape.
TTolmSimBematech::TResultado TTolmSimBematech::Executa(const AnsiString& Cmd, int& BytesResp) {
  TResultado r;
  BytesResp = 0;
  if (Cmd.empty()) {
    Erro(r, kParametros, 0);
    return r;
  }
  const unsigned char c = static_cast<unsigned char>(Cmd[0]);
  const AnsiString a = Cmd.substr(1);  // arguments
  const bool mfd = fsModelo.MFD;
  auto naoExiste = [&] { Erro(r, kInexistente, 0); };
  // Tests for an idle printer and records why it is not. Only an open coupon adds kCupomAberto;
  // other open documents give just the refusal.
  auto livre = [&]() -> bool {
    if (fsEstado == docVenda || fsEstado == docPagamento) {
      Erro(r, kCupomAberto, kNaoExecutado);
      return false;
    }
    if (fsEstado != docLivre) {
      Erro(r, 0, kNaoExecutado);
      return false;
    }
    return true;
  };

  switch (c) {
    case 19:  // status
      if (fsEstado == docVenda || fsEstado == docPagamento) r.ST1 |= kCupomAberto;
      return r;

    case 35: {  // information register
      if (a.size() != 1) {
        Erro(r, kParametros, 0);
        // The register cannot be known without its number, so the error goes out with two zero
        // data bytes before the status.
        BytesResp = 2;
        return r;
      }
      const int n = static_cast<unsigned char>(a[0]);
      BytesResp = Bematech::InfoRegistrador(n).BytesResp;
      bool existe = true;
      r.Dados = Registrador(n, existe);
      if (!existe) naoExiste();
      return r;
    }
    case 30: BytesResp = 3; r.Dados = Bcd(fsCOO, 3); return r;
    // The wire format has no sign, so a negative total is sent as zero.
    case 29: BytesResp = 7; r.Dados = Bcd(std::max<int64_t>(TotalDoc(), 0), 7); return r;
    case 23: BytesResp = 1; r.Dados = AnsiString(1, fsGavetaAberta ? 1 : 0); return r;
    case 26: {
      BytesResp = 33;
      r.Dados = Bcd(static_cast<int64_t>(fsAliquotas.size()), 1);
      // One count byte and sixteen rates of two bytes make the 33 bytes; unused places are zero.
      // This reading gives percentages, not amounts.
      for (size_t i = 0; i < 16; ++i) r.Dados += Bcd(i < fsAliquotas.size() ? fsAliquotas[i].Valor : 0, 2);
      return r;
    }
    case 27: BytesResp = 219; r.Dados = Totalizadores(219); return r;
    case 'W':
      BytesResp = 436;
      if (!mfd) naoExiste(); else r.Dados = Totalizadores(436);
      return r;

    case 0: {  // open a coupon
      if (!livre()) return r;
      // A coupon needs a usable day: no older movement waiting for its Z, and no Z already made
      // today.
      if (RequerZ() || Bloqueada()) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      if (a.size() > 29 + 30 + 80) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (!Imprime(r)) return r;
      IniciaMovimento();
      // Numbers are taken at opening, but the journal entry is written when the coupon closes or
      // is cancelled.
      ++fsCOO;
      ++fsCCF;
      fsEstado = docVenda;
      fsItens.clear();
      fsPagamentos.clear();
      fsAjusteSubtotal = 0;
      fsImpresso.push_back("CUPOM FISCAL");
      return r;
    }
    case 9:
    case 56: {  // classic item: code 13, description 29, rate 2, qty 4|7, price 8, discount 4|8
      // The total length alone tells the variants apart. The fixed part is 13 + 29 + 2 + 8 = 52,
      // and quantity and discount add 4+4, 7+4, 4+8 or 7+8, giving 60, 63, 64 or 67.
      const size_t qtdTam = (a.size() == 60 || a.size() == 64) ? 4 : 7;
      const size_t descTam = (a.size() == 60 || a.size() == 63) ? 4 : 8;
      if (a.size() != 60 && a.size() != 63 && a.size() != 64 && a.size() != 67) {
        Erro(r, kParametros, 0);
        return r;
      }
      const std::string aliq = a.substr(42, 2);
      int64_t qtd = Num(a, 44, qtdTam), preco = Num(a, 44 + qtdTam, 8), desc = Num(a, 52 + qtdTam, descTam);
      if (qtd < 0 || preco < 0 || desc < 0) {
        Erro(r, 0, kTipoParametro);
        return r;
      }
      // Brings both fields to thousandths. A 4-digit quantity counts whole units; command 9 sends
      // the price in cents, while 56 already sends thousandths. A 4-digit discount is a percentage
      // and an 8-digit one an amount.
      if (qtdTam == 4) qtd *= 1000;
      if (c == 9) preco *= 10;
      return VendeItem(aliq, qtd, preco, desc, 0, descTam == 4);
    }
    case 63: {  // extended item
      // rate 2, price 9, qty 7, discount 10, surcharge 10, 22 zeros, unit 2, code NUL description NUL
      if (a.size() < 62 || a.back() != '\0' || std::count(a.begin() + 62, a.end(), '\0') != 2) {
        Erro(r, kParametros, 0);
        return r;
      }
      int64_t preco = Num(a, 2, 9), qtd = Num(a, 11, 7), desc = Num(a, 18, 10), acr = Num(a, 28, 10);
      if (preco < 0 || qtd < 0 || desc < 0 || acr < 0) {
        Erro(r, 0, kTipoParametro);
        return r;
      }
      return VendeItem(a.substr(0, 2), qtd, preco, desc, acr, false);
    }
    case 62: {  // the ">" family
      if (a.empty()) {
        Erro(r, kParametros, 0);
        return r;
      }
      const unsigned char s = static_cast<unsigned char>(a[0]);
      const AnsiString b = a.substr(1);
      switch (s) {
        // Zero means the cheque is in place; 0x20 means it is still awaited.
        case 48: BytesResp = 1; r.Dados = AnsiString(1, fsChequePosicionado ? 0 : 0x20); return r;
        case 49: return r;  // cancel the cheque printing
        case 51: fsUnidadeProxima = b; return r;
        case 52: fsDescricaoProxima = b; return r;
        case 55: BytesResp = 308; r.Dados = DadosUltimaReducao(); return r;
        case 64:
          if (b.size() != 84) {
            Erro(r, kParametros, 0);
            return r;
          }
          fsPAF = b;
          return r;
        case 73: {  // MP-7000 item: code 14, rate 2, unit 2, qty 7, price 8, disc 8 NUL, surch 8 NUL, desc NUL
          if (!mfd) {
            naoExiste();
            return r;
          }
          // The offsets add up as 14 + 2 + 2 = 18 for quantity, 25 for price, 33 for discount with
          // its NUL at 41, and 42 for surcharge with its NUL at 50. The description needs at least
          // its own NUL, hence 52.
          if (b.size() < 52 || b[41] != '\0' || b[50] != '\0' || b.back() != '\0') {
            Erro(r, kParametros, 0);
            return r;
          }
          int64_t qtd = Num(b, 18, 7), preco = Num(b, 25, 8), desc = Num(b, 33, 8), acr = Num(b, 42, 8);
          if (qtd < 0 || preco < 0 || desc < 0 || acr < 0) {
            Erro(r, 0, kTipoParametro);
            return r;
          }
          return VendeItem(b.substr(14, 2), qtd, preco, desc, acr, false);
        }
        case 69: {  // MFD serial reading
          // Set before the checks, so a refusal is sent as two bare status bytes without text or
          // ETX.
          BytesResp = -1;
          if (!mfd) {
            naoExiste();
            return r;
          }
          if (b.size() < 13 || (b[0] != 'C' && b[0] != 'D') || Num(b, 1, 12) < 0) {
            Erro(r, kParametros, 0);
            return r;
          }
          try {
            // The letter is cut off so that the twelve digits start at 0, where the reading
            // expects them. 'C' selects by COO and 'D' by date.
            r.Dados = LeituraMFD(b.substr(1), b[0] == 'C');
          } catch (...) {
            Erro(r, 0, kTipoParametro);
          }
          return r;
        }
        default: naoExiste(); return r;
      }
    }
    case 31: {  // cancel an item
      int64_t n = Num(a, 0, 4);
      if (a.size() != 4 || n < 0) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (fsEstado != docVenda || n < 1 || n > static_cast<int64_t>(fsItens.size()) ||
          fsItens[static_cast<size_t>(n - 1)].Cancelado) {
        Erro(r, 0, kCancelamento);
        return r;
      }
      TItem& it = fsItens[static_cast<size_t>(n - 1)];
      // The item is marked, not erased: removing it would renumber those after it, and the driver
      // cancels by number. The grand total keeps its value.
      it.Cancelado = true;
      ContabilizaItem(it, -1);
      fsCancelamentos += it.Liquido();
      fsImpresso.push_back("CANCELAMENTO ITEM " + IntToZeroPadded(n, 3));
      return r;
    }
    case 32:    // subtotal of a coupon
    case 'O': { // subtotal of a non-fiscal receipt
      const bool cupom = c == 32;
      if (c == 'O' && !mfd) {
        naoExiste();
        return r;
      }
      int64_t v = Num(a, 1, 14);
      if (a.size() != 15 || (a[0] != 'a' && a[0] != 'd') || v < 0) {
        Erro(r, kParametros, 0);
        return r;
      }
      // A discount must leave something to pay: on 1000 cents, 999 is accepted and 1000 refused. A
      // coupon also needs a positive item total, so one whose items are all cancelled cannot go on
      // to payment.
      if ((cupom && fsEstado != docVenda) || (!cupom && fsEstado != docNaoFiscal) ||
          (cupom && TotalItens() <= 0) || (a[0] == 'd' && v >= TotalDoc())) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      fsAjusteSubtotal = a[0] == 'a' ? v : -v;
      // Only coupons feed the fiscal registers. A surcharge raises the grand total, as it does for
      // items, while a discount does not lower it.
      if (cupom) {
        (a[0] == 'a' ? fsAcrescimos : fsDescontos) += v;
        if (a[0] == 'a') fsGT += v;
      }
      fsEstado = cupom ? docPagamento : docNaoFiscalPagamento;
      return r;
    }
    case 'H': {  // payment: form 2, amount 14, text
      int64_t f = Num(a, 0, 2), v = Num(a, 2, 14);
      if (a.size() < 16 || a.size() > 16 + 80 || f < 0 || v < 0) {
        Erro(r, kParametros, 0);
        return r;
      }
      if ((fsEstado != docPagamento && fsEstado != docNaoFiscalPagamento) || f < 1 ||
          f > static_cast<int64_t>(fsFormas.size()) || v == 0) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      // Stored 0-based for direct use with fsFormas. The amount may exceed the total; the surplus
      // is worked out as change at closing.
      fsPagamentos.push_back({static_cast<int>(f) - 1, v});
      fsImpresso.push_back(fsFormas[static_cast<size_t>(f - 1)].Descricao + " " + Valor(v));
      return r;
    }
    case 34: {  // close the coupon (or the non-fiscal receipt)
      int64_t pago = 0;
      for (const auto& p : fsPagamentos) pago += p.Valor;
      if ((fsEstado != docPagamento && fsEstado != docNaoFiscalPagamento) || pago < TotalDoc()) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      if (a.size() > 492) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (!Imprime(r)) return r;
      int64_t falta = TotalDoc();
      fsFormasUltimoCupom.clear();
      // Credits each form only with what the document needed. For a total of 1000 paid as 600 and
      // then 500, the forms get 600 and 400, and 100 is change. The forms used are remembered
      // because a linked voucher is allowed only for one of them.
      for (const auto& p : fsPagamentos) {
        int64_t usado = std::min(p.Valor, falta);
        falta -= usado;
        fsFormas[static_cast<size_t>(p.Forma)].Total += usado;
        fsFormasUltimoCupom.push_back(p.Forma);
      }
      // Must be read before the state returns to free. The copy of the items then lets command 14
      // reverse a coupon that is already closed.
      fsUltimoFoiCupom = fsEstado == docPagamento;
      if (fsUltimoFoiCupom) {
        fsItensUltimoCupom = fsItens;
        fsAjusteUltimoCupom = fsAjusteSubtotal;
        FechaDocumento("CUPOM FISCAL TOTAL " + Valor(TotalDoc()) + " TROCO " + Valor(pago - TotalDoc()));
      } else {
        FechaDocumento("COMPROVANTE NAO-FISCAL TOTAL " + Valor(TotalDoc()));
      }
      // Relies on FechaDocumento having just added this document's entry, to which the closing
      // message belongs.
      if (!a.empty()) fsMFD.back().Linhas.push_back(Trim(a));
      fsItens.clear();
      fsPagamentos.clear();
      fsAjusteSubtotal = 0;
      fsEstado = docLivre;
      return r;
    }
    case 14: {  // cancel the coupon: the open one, or the last one
      if (fsEstado == docVenda || fsEstado == docPagamento) {
        bool algum = std::any_of(fsItens.begin(), fsItens.end(), [](const TItem& i) { return !i.Cancelado; });
        if (!mfd && !algum && fsItens.empty()) {
          Erro(r, 0, kCancelamento);  // older printers cancel only a coupon with an item
          return r;
        }
        CancelaDocAberto();
        return r;
      }
      if (fsEstado == docLivre && fsUltimoFoiCupom) {
        if (!Imprime(r)) return r;
        // Cancelling a closed coupon is a document of its own, so it takes a new COO; cancelling
        // an open one reuses the coupon's number.
        ++fsCOO;
        for (const auto& i : fsItensUltimoCupom)
          if (!i.Cancelado) {
            ContabilizaItem(i, -1);
            fsCancelamentos += i.Liquido();
          }
        // Prevents a second cancellation of the same coupon, which would reverse its totals twice.
        fsUltimoFoiCupom = false;
        FechaDocumento("CUPOM FISCAL CANCELADO");
        return r;
      }
      Erro(r, 0, kCancelamento);
      return r;
    }
    case 'f': return r;  // pending document of the electronic journal: nothing pending here

    case 6: {  // X reading
      // The printed reading takes a COO and a non-fiscal number. The serial one, 'E', only reads
      // and changes no counter.
      if (!livre() || !Imprime(r)) return r;
      ++fsCOO;
      ++fsGNF;
      FechaDocumento("LEITURA X");
      return r;
    }
    case 'E': BytesResp = -1; r.Dados = LeituraX(); return r;
    // Closes the day. The order is essential: any open coupon is cancelled first, so its
    // cancellation falls in this day; then the totals are frozen into the reduction data; only
    // then are they cleared for the next day.
    case 5: {  // Z reduction
      if (!a.empty() && (a.size() != 12 || Num(a, 0, 12) < 0)) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (Bloqueada()) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      if (!Imprime(r)) return r;
      if (fsEstado == docVenda || fsEstado == docPagamento) CancelaDocAberto();
      fsEstado = docLivre;
      ++fsCOO;
      ++fsCRZ;
      // The day's gross sales are the growth of the grand total since the last Z: from 10000 to
      // 12500 gives 2500.
      const int64_t vb = fsGT - fsGTInicioDia;
      // The 616 digits of command 62 55.
      std::string d(616, '0');
      // Positions count from 1 and each value overwrites zeros in place. Rate 1 starts at 113 and
      // rate 16 at 113 + 14 * 15 = 323, ending at 336, just before the exempt total.
      auto poe = [&d](int p, const std::string& v) { d.replace(static_cast<size_t>(p - 1), v.size(), v); };
      poe(1, IntToZeroPadded(fsCRO, 2).substr(0, 2));
      poe(3, IntToZeroPadded(fsGT, 18));
      poe(21, IntToZeroPadded(fsCancelamentos, 14));
      poe(35, IntToZeroPadded(fsDescontos, 14));
      for (size_t i = 0; i < fsAliquotas.size(); ++i)
        poe(113 + 14 * static_cast<int>(i), IntToZeroPadded(fsAliquotas[i].Total, 14));
      poe(337, IntToZeroPadded(fsIsencao, 14));
      poe(351, IntToZeroPadded(fsNaoTributado, 14));
      poe(365, IntToZeroPadded(fsSubstituicao, 14));
      poe(379, IntToZeroPadded(fsSangria, 14));
      poe(393, IntToZeroPadded(fsSuprimento, 14));
      poe(569, IntToZeroPadded(fsCOO, 6));
      // Uses the date of the movement being closed, which can be earlier than today, and so must
      // run before that date is reset. A day without movement gets today's date.
      poe(583, fsDataMovimento == "000000" ? Hoje() : fsDataMovimento);
      poe(589, IntToZeroPadded(fsAcrescimos, 14));
      fsUltimaReducao.clear();
      // Packs two digits per byte, so 616 digits become the 308 bytes that command 62 55 returns.
      for (size_t i = 0; i < 616; i += 2)
        fsUltimaReducao += static_cast<char>(((d[i] - '0') << 4) | (d[i + 1] - '0'));
      fsReducoes.push_back({.CRZ = fsCRZ, .COO = fsCOO, .Data = fsRelogio(), .GT = fsGT, .VendaBruta = vb});
      FechaDocumento("REDUCAO Z CRZ " + IntToZeroPadded(fsCRZ, 4));
      // This date together with the cleared movement is what makes Bloqueada true for the rest of
      // the day.
      fsDataUltimaZ = Hoje();
      fsDataMovimento = "000000";
      // The grand total itself is never cleared; only its starting point for the next day moves
      // up.
      fsGTInicioDia = fsGT;
      fsCOOInicialDia = fsCOO + 1;
      fsCancelamentos = fsDescontos = fsAcrescimos = 0;
      fsIsencao = fsNaoTributado = fsSubstituicao = fsSangria = fsSuprimento = 0;
      for (auto& al : fsAliquotas) al.Total = 0;
      fsUltimoFoiCupom = false;
      return r;
    }
    case 22:  // drawer
      if (a != "\x64") {
        Erro(r, kParametros, 0);
        return r;
      }
      fsGavetaAberta = true;
      return r;
    case 18:
      if (!livre()) return r;
      fsHorarioVerao = !fsHorarioVerao;
      return r;
    case 39:
      // The argument is a raw byte 0 or 1, not a digit character.
      if (a.size() != 1 || (a[0] != 0 && a[0] != 1)) {
        Erro(r, kParametros, 0);
        return r;
      }
      fsArredonda = a[0] == 1;
      return r;
    case 7: {  // program a tax rate: Z4 + "1" (ISSQN) or "0"
      int64_t v = Num(a, 0, 4);
      if (a.size() != 5 || v < 0 || (a[4] != '0' && a[4] != '1')) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (fsDataMovimento != "000000") {
        Erro(r, 0, kNaoExecutado);  // only before the day's first sale
        return r;
      }
      // Sixteen is also the number of places in the rate reading and in the totals layout.
      if (fsAliquotas.size() >= 16) {
        Erro(r, 0, kAliquotasLotada);
        return r;
      }
      fsAliquotas.push_back({.Valor = v, .ISSQN = a[4] == '1'});
      return r;
    }
    case 'G': {  // program a payment form; answers its index
      BytesResp = 2;
      if (a.size() != 16 && a.size() != 17) {
        Erro(r, kParametros, 0);
        return r;
      }
      // Programming a known description is no error: it answers the existing index, so a driver
      // can ask again without creating duplicates.
      int i = AchaForma(a.substr(0, 16));
      if (i < 0) {
        if (fsFormas.size() >= 50) {
          Erro(r, 0, kNaoExecutado);
          return r;
        }
        // The description may be followed by a flag, '1' for linked; without it the form counts as
        // linked.
        fsFormas.push_back({.Descricao = Trim(a.substr(0, 16)), .Vinculado = a.size() == 16 || a[16] == '1'});
        i = static_cast<int>(fsFormas.size()) - 1;
      }
      const int n = i + 1;
      // The index goes out as two digit values, not as characters or BCD: form 12 is sent as 0x01
      // 0x02.
      r.Dados = AnsiString(1, static_cast<char>(n / 10)) + static_cast<char>(n % 10);
      return r;
    }
    case 'R': {  // program a management report type
      if (!mfd) {
        naoExiste();
        return r;
      }
      int64_t n = Num(a, 0, 2);
      if (a.size() != 19 || n < 1 || n > 30) {
        Erro(r, kParametros, 0);
        return r;
      }
      // Slots skipped by the growth have no description, which marks them as free. A slot with a
      // description is refused, not renamed.
      if (fsRGs.size() < static_cast<size_t>(n)) fsRGs.resize(static_cast<size_t>(n));
      if (!fsRGs[static_cast<size_t>(n - 1)].Descricao.empty()) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      fsRGs[static_cast<size_t>(n - 1)].Descricao = Trim(a.substr(2));
      return r;
    }
    case '(': {  // program a non-fiscal receipt type
      int64_t n = Num(a, 0, 2);
      if (a.size() != 21 || n < 1 || n > 50) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (fsCNFs.size() < static_cast<size_t>(n)) fsCNFs.resize(static_cast<size_t>(n));
      // Unlike report types, a receipt type can be renamed; its counter and total are kept.
      fsCNFs[static_cast<size_t>(n - 1)].Descricao = Trim(a.substr(2));
      return r;
    }
    case 'S': {  // open a management report of a type
      if (!mfd) {
        naoExiste();
        return r;
      }
      int64_t n = Num(a, 0, 2);
      if (a.size() != 2 || n < 1 || n > static_cast<int64_t>(fsRGs.size()) ||
          fsRGs[static_cast<size_t>(n - 1)].Descricao.empty()) {
        Erro(r, 0, kTipoParametro);
        return r;
      }
      if (!livre() || !Imprime(r)) return r;
      ++fsCOO;
      ++fsGNF;
      ++fsGRG;
      ++fsRGs[static_cast<size_t>(n - 1)].Contador;
      fsEstado = docRelatorio;
      // Called at opening so that the report lines have a journal entry to join.
      FechaDocumento("RELATORIO GERENCIAL " + fsRGs[static_cast<size_t>(n - 1)].Descricao);
      return r;
    }
    case 20: {  // report line; in a free printer it opens the generic report
      if (fsEstado == docLivre) {
        if (!Imprime(r)) return r;
        ++fsCOO;
        ++fsGNF;
        ++fsGRG;
        // A report opened without a type counts for the first one, the general report set up by
        // the constructor.
        if (!fsRGs.empty()) ++fsRGs[0].Contador;
        fsEstado = docRelatorio;
        FechaDocumento("RELATORIO GERENCIAL");
      } else if (fsEstado != docRelatorio) {
        Erro(r, fsEstado == docVenda || fsEstado == docPagamento ? kCupomAberto : 0, kNaoExecutado);
        return r;
      }
      if (!a.empty()) {
        if (a.size() > 620) {
          Erro(r, kParametros, 0);
          return r;
        }
        if (!Imprime(r)) return r;
        fsImpresso.push_back(a);
        fsMFD.back().Linhas.push_back(a);
      }
      return r;
    }
    case 'B': {  // open a linked voucher: form description [+ amount + COO]
      if (a.size() != 16 && a.size() != 36) {
        Erro(r, kParametros, 0);
        return r;
      }
      const int f = AchaForma(a.substr(0, 16));
      // The voucher must name a form that paid the last coupon, so a form that is merely
      // programmed is refused.
      const bool pago = f >= 0 && std::find(fsFormasUltimoCupom.begin(), fsFormasUltimoCupom.end(), f) !=
                                      fsFormasUltimoCupom.end();
      if (a.size() == 36 && !mfd && fsModelo.Versao < "0310") {
        Erro(r, kParametros, 0);
        return r;
      }
      if (!livre()) return r;
      if (!pago || !fsUltimoFoiCupom) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      if (!Imprime(r)) return r;
      ++fsCOO;
      ++fsGNF;
      ++fsCDC;
      fsEstado = docVinculado;
      FechaDocumento("COMPROVANTE DE CREDITO OU DEBITO");
      return r;
    }
    case 'C':
      if (fsEstado != docVinculado) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      if (a.size() > 620) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (!Imprime(r)) return r;
      fsImpresso.push_back(a);
      fsMFD.back().Linhas.push_back(a);
      return r;
    case 21:
      if (fsEstado != docRelatorio && fsEstado != docVinculado) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      fsEstado = docLivre;
      // After a report or voucher is closed, the last coupon can neither be cancelled nor receive
      // another voucher.
      fsUltimoFoiCupom = false;
      return r;

    case 25: {  // whole non-fiscal receipt (older printers): code 2, amount 14, form 16
      int64_t n = Num(a, 0, 2), v = Num(a, 2, 14);
      if (a.size() != 32 || v < 0) {
        Erro(r, kParametros, 0);
        return r;
      }
      const int f = AchaForma(a.substr(16));
      // "SA" and "SU" stand in the place of the receipt number. Num gives -1 for them, so the
      // range test applies only when neither matches.
      const bool sangria = a.substr(0, 2) == "SA", suprimento = a.substr(0, 2) == "SU";
      if ((!sangria && !suprimento && (n < 1 || n > static_cast<int64_t>(fsCNFs.size()) ||
                                       fsCNFs[static_cast<size_t>(n - 1)].Descricao.empty())) ||
          f < 0 || v == 0) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      if (!livre() || !Imprime(r)) return r;
      IniciaMovimento();
      ++fsCOO;
      ++fsGNF;
      if (sangria) {
        fsSangria += v;
        ++fsContSangria;
      } else if (suprimento) {
        fsSuprimento += v;
        ++fsContSuprimento;
      } else {
        ++fsCNFs[static_cast<size_t>(n - 1)].Contador;
        fsCNFs[static_cast<size_t>(n - 1)].Total += v;
      }
      // A withdrawal adds nothing to the payment form; the other receipts, supplies included, do.
      fsFormas[static_cast<size_t>(f)].Total += sangria ? 0 : v;
      fsUltimoFoiCupom = false;
      FechaDocumento("COMPROVANTE NAO-FISCAL " + Valor(v));
      return r;
    }
    case 'M': {  // open a non-fiscal receipt (MFD)
      if (!mfd) {
        naoExiste();
        return r;
      }
      if (a.size() > 28) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (!livre() || !Imprime(r)) return r;
      // Opens like a coupon and starts the movement too, but does not raise the coupon counter
      // CCF.
      IniciaMovimento();
      ++fsCOO;
      ++fsGNF;
      fsEstado = docNaoFiscal;
      fsItens.clear();
      fsPagamentos.clear();
      fsAjusteSubtotal = 0;
      fsImpresso.push_back("COMPROVANTE NAO-FISCAL");
      return r;
    }
    case 'N': {  // non-fiscal item: code 2 ("29" withdrawal, "30" supply), amount 14
      if (!mfd) {
        naoExiste();
        return r;
      }
      int64_t n = Num(a, 0, 2), v = Num(a, 2, 14);
      if (a.size() != 16 || n < 0 || v <= 0) {
        Erro(r, kParametros, 0);
        return r;
      }
      const bool especial = n == 29 || n == 30;
      if (fsEstado != docNaoFiscal ||
          (!especial && (n < 1 || n > static_cast<int64_t>(fsCNFs.size()) ||
                         fsCNFs[static_cast<size_t>(n - 1)].Descricao.empty()))) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      TItem it;
      // "NF" names no rate, so ContabilizaItem would leave every tax total alone for such an item.
      it.Aliquota = "NF";
      it.Bruto = v;
      fsItens.push_back(it);
      if (n == 29) {
        // Counters and totals move as soon as the item is accepted, before the receipt is paid.
        fsSangria += v;
        ++fsContSangria;
      } else if (n == 30) {
        fsSuprimento += v;
        ++fsContSuprimento;
      } else {
        ++fsCNFs[static_cast<size_t>(n - 1)].Contador;
        fsCNFs[static_cast<size_t>(n - 1)].Total += v;
      }
      return r;
    }
    case 'Q':  // cancel the non-fiscal receipt
      if (!mfd) {
        naoExiste();
        return r;
      }
      if (fsEstado != docNaoFiscal && fsEstado != docNaoFiscalPagamento) {
        Erro(r, 0, kCancelamento);
        return r;
      }
      fsItens.clear();
      fsPagamentos.clear();
      fsAjusteSubtotal = 0;
      fsEstado = docLivre;
      FechaDocumento("COMPROVANTE NAO-FISCAL CANCELADO");
      return r;

    case '9': {  // cheque: amount 14, payee 45, city 27, date 8, 13 positions, text
      // The first 86 bytes are amount, payee and city, so the date starts at 86. Up to 120
      // characters of text may follow the 107 fixed bytes.
      if (a.size() < 14 + 45 + 27 + 8 + 13 || a.size() > 14 + 45 + 27 + 8 + 13 + 120 || Num(a, 0, 14) < 0 ||
          Num(a, 86, 8) < 0) {
        Erro(r, kParametros, 0);
        return r;
      }
      if (!fsChequePosicionado || !livre()) {
        Erro(r, 0, kNaoExecutado);
        return r;
      }
      // A cheque is listed as printed but takes no COO and enters no journal.
      fsImpresso.push_back("CHEQUE " + Valor(Num(a, 0, 14)) + " " + Trim(a.substr(14, 45)));
      return r;
    }
    case '|':
      if (mfd || fsModelo.Versao < "0310") {
        naoExiste();
        return r;
      }
      if (a.size() != 1 || a[0] < '1' || a[0] > '3') Erro(r, kParametros, 0);
      return r;
    case 'F': return r;  // clear the error state

    case 8: {  // fiscal memory: 6 + 6 digits + kind
      if (a.size() != 13 || Num(a, 0, 12) < 0 || std::string("iIrR").find(a[12]) == std::string::npos) {
        Erro(r, kParametros, 0);
        if (a.size() == 13 && (a[12] == 'r' || a[12] == 'R')) BytesResp = -1;
        return r;
      }
      // The serial kinds only read: they work with a document open and without paper, and leave
      // the counters alone. The printed kinds need both a free printer and paper.
      if (a[12] == 'r' || a[12] == 'R') {
        BytesResp = -1;
        r.Dados = LeituraMF(a);
        return r;
      }
      if (!livre() || !Imprime(r)) return r;
      ++fsCOO;
      ++fsGNF;
      FechaDocumento("LEITURA DA MEMORIA FISCAL");
      return r;
    }
    default: naoExiste(); return r;
  }
}

// ---- Set-up and inspection ------------------------------------------------------------

void TTolmSimBematech::SetRelogio(std::function<TDateTime()> Relogio) {
  // The clock is called while this mutex is held, so the function given must not call back into
  // the simulator, which would lock it again.
  std::lock_guard<std::mutex> t(fsMutex);
  fsRelogio = std::move(Relogio);
}
TTolmSimBematech::TEstadoDoc TTolmSimBematech::EstadoDoc() const {
  std::lock_guard<std::mutex> t(fsMutex);
  return fsEstado;
}
int TTolmSimBematech::COO() const { std::lock_guard<std::mutex> t(fsMutex); return fsCOO; }
int TTolmSimBematech::CCF() const { std::lock_guard<std::mutex> t(fsMutex); return fsCCF; }
int TTolmSimBematech::GNF() const { std::lock_guard<std::mutex> t(fsMutex); return fsGNF; }
int TTolmSimBematech::GRG() const { std::lock_guard<std::mutex> t(fsMutex); return fsGRG; }
int TTolmSimBematech::CDC() const { std::lock_guard<std::mutex> t(fsMutex); return fsCDC; }
int TTolmSimBematech::CRZ() const { std::lock_guard<std::mutex> t(fsMutex); return fsCRZ; }
int TTolmSimBematech::CRO() const { std::lock_guard<std::mutex> t(fsMutex); return fsCRO; }
int64_t TTolmSimBematech::GrandeTotal() const { std::lock_guard<std::mutex> t(fsMutex); return fsGT; }
// Sums what was paid, change included. It falls to zero once the document closes, as the payments
// are cleared then.
int64_t TTolmSimBematech::TotalPagoDoc() const {
  std::lock_guard<std::mutex> t(fsMutex);
  int64_t p = 0;
  for (const auto& x : fsPagamentos) p += x.Valor;
  return p;
}
int TTolmSimBematech::NumItens() const {
  std::lock_guard<std::mutex> t(fsMutex);
  // Cancelled items are counted, and a closed document gives 0.
  return static_cast<int>(fsItens.size());
}
std::string TTolmSimBematech::UltimoComando() const {
  std::lock_guard<std::mutex> t(fsMutex);
  return fsUltimoComando;
}
std::vector<std::string> TTolmSimBematech::Impresso() const {
  std::lock_guard<std::mutex> t(fsMutex);
  // Returns a copy, so the test can go through it while the peer's thread prints more lines.
  return fsImpresso;
}
void TTolmSimBematech::SetGavetaAberta(bool V) { std::lock_guard<std::mutex> t(fsMutex); fsGavetaAberta = V; }
void TTolmSimBematech::SetChequePosicionado(bool V) {
  std::lock_guard<std::mutex> t(fsMutex);
  fsChequePosicionado = V;
}
std::string TTolmSimBematech::PAF() const { std::lock_guard<std::mutex> t(fsMutex); return fsPAF; }
void TTolmSimBematech::AdicionaAliquota(double Aliquota, bool ISSQN) {
  std::lock_guard<std::mutex> t(fsMutex);
  // Takes the rate in percent, so 18.0 is stored as 1800. The place in the list is the number that
  // items use. The set-up calls skip the checks of the programming commands, so a rate can be
  // added with a movement open.
  fsAliquotas.push_back({.Valor = Round(Aliquota * 100), .ISSQN = ISSQN});
}
void TTolmSimBematech::AdicionaFormaPagamento(const std::string& Descricao, bool Vinculado) {
  std::lock_guard<std::mutex> t(fsMutex);
  fsFormas.push_back({.Descricao = Descricao, .Vinculado = Vinculado});
}
void TTolmSimBematech::AdicionaComprovanteNaoFiscal(const std::string& Descricao) {
  std::lock_guard<std::mutex> t(fsMutex);
  // The type gets the next number, which is the list's size after the call, and drivers refer to
  // it by that number.
  fsCNFs.push_back({.Descricao = Descricao});
}

}  // namespace tolm
