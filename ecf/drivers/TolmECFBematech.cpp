/*
 * Drives a Bematech fiscal printer over a serial port. The functions in the Bematech namespace
 * build commands and decode answers without touching the port; the driver class adds transport,
 * cached values and the choice of command by printer generation. EnviaComandoResp sets the
 * expected answer length, and EnviaComando_ECF frames the command, waits for the ACK and splits
 * the answer into data and the status bytes ST1 and ST2. Ativar has to come first: it clears the
 * caches and runs NumVersao, which sets the generation flags that many later methods branch on.
 */
#include "ecf/drivers/TolmECFBematech.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace Bematech {

// ---- Framing ------------------------------------------------------------------

uint16_t Checksum(const AnsiString& Bytes) {
  // Summing as unsigned char makes bytes above 127 add instead of subtract. ESC followed by 0x13
  // gives 27 + 19 = 46.
  uint32_t s = 0;
  for (unsigned char b : Bytes) s += b;
  return static_cast<uint16_t>(s & 0xFFFF);
}

// The length covers ESC, the command and the checksum, while the checksum covers only ESC and the
// command. For the command 0x13, b is 1B 13, n is 4 and s is 46, so the frame is 02 04 00 1B 13 2E
// 00. Both numbers go low byte first. An empty command gives an empty frame.
AnsiString MontaComando(const AnsiString& Cmd) {
  if (Cmd.empty()) return {};
  AnsiString b = AnsiString(1, ESC) + Cmd;
  const size_t n = b.size() + 2;  // ESC..Cn plus the two checksum bytes
  const uint16_t s = Checksum(b);
  AnsiString frame;
  frame.reserve(b.size() + 5);
  frame += STX;
  frame += static_cast<char>(n & 0xFF);
  frame += static_cast<char>((n >> 8) & 0xFF);
  frame += b;
  frame += static_cast<char>(s & 0xFF);
  frame += static_cast<char>(s >> 8);
  return frame;
}

// Examines the front of Entrada for one frame. A result returned untouched means that more bytes
// are needed; otherwise Usados tells how many bytes the result accounts for, also when the frame
// is bad.
TFrameLido LeFrame(const AnsiString& Entrada, size_t MaxFrame) {
  TFrameLido r;
  if (Entrada.empty()) return r;
  if (Entrada[0] != STX) {
    // Skip up to the next STX: whatever came before it cannot be a frame.
    size_t p = Entrada.find(STX);
    r.Status = TFrameStatus::Lixo;
    r.Usados = p == AnsiString::npos ? Entrada.size() : p;
    return r;
  }
  if (Entrada.size() < 3) return r;
  const size_t n = static_cast<unsigned char>(Entrada[1]) + 256u * static_cast<unsigned char>(Entrada[2]);
  // Only the STX is given up here, because the length behind it cannot be believed and a real
  // frame may start in the very next bytes.
  if (n < 3 || n > MaxFrame) {  // at least one command byte and the checksum
    r.Status = TFrameStatus::Lixo;
    r.Usados = 1;
    return r;
  }
  if (Entrada.size() < 3 + n) return r;
  r.Usados = 3 + n;
  // In the frame 02 04 00 1B 13 2E 00, n is 4, so b is the two bytes from offset 3, the checksum
  // sits at offsets 5 and 6, and Usados is 7.
  AnsiString b = Entrada.substr(3, n - 2);
  const uint16_t s = static_cast<unsigned char>(Entrada[1 + n]) +
                     256u * static_cast<unsigned char>(Entrada[2 + n]);
  if (s != Checksum(b)) {
    r.Status = TFrameStatus::ChecksumErrado;
  } else if (b[0] != ESC) {
    r.Status = TFrameStatus::SemESC;
  } else {
    r.Status = TFrameStatus::Ok;
    r.Cmd = b.substr(1);
  }
  return r;
}

// ---- Answers ------------------------------------------------------------------

TResposta DecodificaResposta(const AnsiString& Resposta, int BytesResp) {
  // Two layouts exist. With a negative BytesResp the two status bytes come first, then the data
  // and a closing ETX. Otherwise BytesResp data bytes come first and the status follows: with
  // BytesResp 3 and five bytes received, offsets 0 to 2 are data, 3 is ST1 and 4 is ST2. A short
  // answer does not raise; it returns the part that could be read, and Dados stays empty until
  // both status bytes are there.
  TResposta r;
  const size_t n = Resposta.size();
  auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(Resposta[i])); };
  if (BytesResp < 0) {
    if (n < 1) return r;
    r.ST1 = byte(0);
    if (n < 2) return r;
    r.ST2 = byte(1);
    if (n > 3) r.Dados = Resposta.substr(2, n - 3);  // the last byte is the ETX
    return r;
  }
  const size_t k = static_cast<size_t>(BytesResp);
  if (n < k + 1) return r;
  r.ST1 = byte(k);
  if (n < k + 2) return r;
  r.ST2 = byte(k + 1);
  r.Dados = Resposta.substr(0, k);
  return r;
}

bool RespostaCompleta(const AnsiString& Retorno, int BytesResp) {
  const size_t n = Retorno.size();
  // The two extra bytes are ST1 and ST2, so a command that returns no data is complete after two
  // bytes.
  if (BytesResp >= 0) return n >= static_cast<size_t>(BytesResp) + 2;
  // An error status comes alone: two bytes and no data.
  if (n >= 2 && (Retorno[0] != 0 || Retorno[1] != 0)) return true;
  // Only the last four bytes are searched, so the cost of a check does not grow with the answer:
  // with 1000 bytes the search starts at offset 996. In a very short answer the search covers the
  // status bytes too, but once both have arrived they are known to be zero at this point.
  const size_t de = n > 4 ? n - 4 : 0;
  return Retorno.find(ETX, de) != AnsiString::npos;
}

// Indexed by bit number, so the order is part of the protocol. Bit 2 (0x04) is the one CortaPapel
// tests after a failure, and bit 6 (0x40) is the one PoucoPapel reports.
const char* const MsgST1[8] = {
    "Número de parâmetros de CMD inválido",
    "Cupom aberto",
    "Comando inexistente",
    "Primeiro dado de CMD não foi ESC (27d)",
    "Impressora em erro",
    "Erro no relógio",
    "Pouco papel",
    "Fim de papel",
};

// Indexed by the bits of ST2 in the same way.
const char* const MsgST2[8] = {
    "Comando não executado",
    "CGC/IE do proprietário não programados",
    "Cancelamento não permitido",
    "Capacidade de alíquotas programáveis lotada",
    "Alíquota não programada",
    "Erro na Memória RAM CMOS não volátil",
    "Memória fiscal lotada",
    "Tipo de parâmetro de CMD inválido",
};

// Turns each set bit into one line of text. In the answer to a status request an open coupon and
// low paper are plain state, so those two are left out: ST1 = 0x42 (bits 1 and 6) gives two lines
// for an ordinary command and an empty text for a status request.
std::string MensagensStatus(int ST1, int ST2, bool IsStatus) {
  std::string r;
  for (int b = 0; b < 8; ++b) {
    if ((ST1 >> b) & 1) {
      if (!(IsStatus && (b == 1 || b == 6))) r += std::string(MsgST1[b]) + "\r\n";
    }
    if ((ST2 >> b) & 1) r += std::string(MsgST2[b]) + "\r\n";
  }
  return r;
}

// The search runs on a lower-cased copy while the erasing is done on the original, so LowerCase
// has to keep the byte length. The copy is rebuilt after each removal because the positions shift.
bool RemovePoucoPapel(std::string& Mensagens) {
  const std::string alvo = LowerCase(MsgPoucoPapel);
  bool achou = false;
  for (size_t p = LowerCase(Mensagens).find(alvo); p != std::string::npos;
       p = LowerCase(Mensagens).find(alvo)) {
    Mensagens.erase(p, alvo.size());
    achou = true;
  }
  return achou;
}

// ---- Information registers ----------------------------------------------------

namespace {

struct TLinhaRegistradores {
  TRegistrador Info;
  std::initializer_list<int> Numeros;
};

// Answer length and coding of each register; any other register: 2 bytes BCD.
const TLinhaRegistradores kRegistradores[] = {
    {{.BytesResp = 15, .BCD = false}, {0}},
    {{.BytesResp = 33, .BCD = false}, {2}},
    {{.BytesResp = 9, .BCD = true}, {3, 68}},
    {{.BytesResp = 7, .BCD = true}, {4, 5, 22, 30, 66}},
    {{.BytesResp = 3, .BCD = true}, {6, 7, 27, 31, 41, 54, 55, 56, 67}},
    {{.BytesResp = 186, .BCD = false}, {13}},
    {{.BytesResp = 2, .BCD = false}, {16, 29, 70}},
    {{.BytesResp = 1, .BCD = false}, {17, 20, 21, 28, 65, 74, 75, 253}},
    {{.BytesResp = 6, .BCD = true}, {23, 26, 64, 72}},
    {{.BytesResp = 18, .BCD = true}, {24, 73}},
    {{.BytesResp = 171, .BCD = true}, {25}},
    {{.BytesResp = 1925, .BCD = false}, {32}},
    {{.BytesResp = 1550, .BCD = false}, {33}},
    {{.BytesResp = 600, .BCD = false}, {34}},
    {{.BytesResp = 20, .BCD = false}, {40, 42, 43, 44, 58}},
    {{.BytesResp = 60, .BCD = true}, {47}},
    {{.BytesResp = 570, .BCD = false}, {48, 51}},
    {{.BytesResp = 620, .BCD = false}, {49}},
    {{.BytesResp = 780, .BCD = false}, {50}},
    {{.BytesResp = 42, .BCD = true}, {60}},
    {{.BytesResp = 6, .BCD = true}, {61}},
    {{.BytesResp = 10, .BCD = true}, {62, 63}},
};

// Digits that cannot be read count as zero here, unlike in ValorRZ, which raises.
int64_t Numero(const std::string& Digitos) { return StrToInt64Def(Digitos, 0); }

// Bytes [Inicio, Inicio + Tamanho) (1-based) of the answer as a BCD number.
int64_t NumeroBCD(const AnsiString& Bytes, int Inicio, int Tamanho) {
  // Each byte holds two digits, so the bytes 12 34 (hexadecimal) give 1234 and a 7-byte field
  // holds up to 14 digits.
  return Numero(BcdToDigits(Copy(Bytes, Inicio, Tamanho)));
}

std::string Texto(const AnsiString& Bytes, int Inicio, int Tamanho) {
  return AnsiToUtf8(Trim(Copy(Bytes, Inicio, Tamanho)));
}

}  // namespace

// The length matters as much as the coding: RespostaCompleta waits for exactly this many data
// bytes, and DecodificaResposta looks for the status right behind them. Registers such as 9, 10,
// 14 and 15 are not in the table and use the fallback, two bytes read as four digits.
TRegistrador InfoRegistrador(int N) {
  for (const auto& l : kRegistradores)
    for (int n : l.Numeros)
      if (n == N) return l.Info;
  return {.BytesResp = 2, .BCD = true};
}

int NumeroRegistrador(const std::string& Registrador) {
  // The register number travels as a single byte, so it is folded into 0 to 255: "300" gives 44
  // and "-1" gives 255. The remainder keeps the sign in C++, hence the correction below. Text that
  // is no number gives register 0.
  int64_t n = StrToInt64Def(Registrador, 0) % 256;
  return static_cast<int>(n < 0 ? n + 256 : n);
}

std::string BCD(const AnsiString& Bytes) { return Trim(BcdToDigits(Bytes)); }

AnsiString ConverteRegistrador(int N, const AnsiString& Dados) {
  return InfoRegistrador(N).BCD ? BCD(Dados) : Dados;
}

// ---- Decoded registers and tables ---------------------------------------------

TDateTime DecodificaData(const std::string& DDMMYY) {
  // The separator comes from the current format settings because the text is parsed with them.
  // Only the first six characters are used, which lets DecodificaDataHora pass its twelve digits
  // unchanged. Text that is too short, or does not begin with a digit, raises.
  const char sep = FormatSettings().DateSeparator;
  std::string t = Copy(DDMMYY, 1, 2) + sep + Copy(DDMMYY, 3, 2) + sep + Copy(DDMMYY, 5, 2);
  TDateTime d = 0;
  if (DDMMYY.size() < 6 || !IsDigit(DDMMYY[0]) || !TryStrToDateTime(t, d, "dd/mm/yy"))
    throw Exception("\"" + t + "\" não é uma data válida");
  return d;
}

TDateTime DecodificaDataHora(const std::string& Digitos) {
  TDateTime d = DecodificaData(Digitos);
  // The default of -1 makes an unreadable part fail in TryEncodeTime; a default of 0 would pass as
  // a valid hour. The digits "142530" from position 7 on give 14:25:30, which is then added to the
  // date as a fraction of a day.
  int hh = StrToIntDef(Copy(Digitos, 7, 2), -1), nn = StrToIntDef(Copy(Digitos, 9, 2), -1),
      ss = StrToIntDef(Copy(Digitos, 11, 2), -1);
  TDateTime t = 0;
  if (!TryEncodeTime(hh, nn, ss, 0, t))
    throw Exception("\"" + Copy(Digitos, 7, 6) + "\" não é uma hora válida");
  return d + t;
}

double ValorParcial(const AnsiString& Totalizadores, int Inicio) {
  // Seven BCD bytes hold an amount in cents. The bytes 00 00 00 00 01 23 45 give 12345 and so
  // 123.45. Inicio is 1-based.
  return NumeroBCD(Totalizadores, Inicio, 7) / 100.0;
}

std::vector<TAliquotaLida> DecodificaAliquotas(const AnsiString& FlagsISS, const AnsiString& Resp26) {
  // The two flag bytes hold one ISSQN bit for each of the 16 rates; a missing byte counts as no
  // ISSQN.
  const int a = FlagsISS.size() > 0 ? static_cast<unsigned char>(FlagsISS[0]) : 0;
  const int b = FlagsISS.size() > 1 ? static_cast<unsigned char>(FlagsISS[1]) : 0;
  int64_t c = 0;
  const bool contou = TryStrToInt64(BCD(Copy(Resp26, 1, 1)), c) && c >= 0 && c <= 16;
  if (!contou) c = 16;  // unknown count: look at every slot, skip the empty ones
  // After the count byte come 16 rates of two bytes each, four digits in hundredths of a percent.
  // Rate 3 is read from digit 9 on, and "1800" becomes 18.00.
  const std::string digitos = BcdToDigits(Copy(Resp26, 2, 32));
  std::vector<TAliquotaLida> r;
  for (int i = 1; i <= c; ++i) {
    int64_t v = 0;
    const bool leu = TryStrToInt64(Copy(digitos, (i - 1) * 4 + 1, 4), v);
    // With a valid count, even a zero rate is kept, so that positions in the result agree with the
    // printer's slots.
    if (!contou && (!leu || v == 0)) continue;
    // For rate 3 the flag is bit 5 of the first byte (8 - 3), and for rate 9 it is bit 7 of the
    // second (16 - 9).
    TAliquotaLida al;
    al.Indice = IntToZeroPadded(i, 2);
    al.Aliquota = RoundTo(v / 100.0, 2);
    // Rate 1 is the most significant bit of the first flag byte.
    al.ISSQN = i <= 8 ? ((a >> (8 - i)) & 1) : ((b >> (16 - i)) & 1);
    r.push_back(al);
  }
  return r;
}

// Names and totals lie in two separate arrays. The 16-byte names start at byte 2 (1 * 16 - 14) and
// the 10-byte totals at byte 834 (1 * 10 + 824), so form 2 has its name at byte 18 and its total
// at byte 844. Totals carry four decimals. Slots without a name are skipped, while Indice keeps
// the slot number.
std::vector<TFormaPagamentoLida> DecodificaFormasPagamento(const AnsiString& Resp32) {
  std::vector<TFormaPagamentoLida> r;
  for (int i = 1; i <= 50; ++i) {
    std::string desc = Texto(Resp32, i * 16 - 14, 16);
    if (desc.empty()) continue;
    TFormaPagamentoLida f;
    f.Indice = IntToZeroPadded(i, 2);
    f.Descricao = desc;
    // Every form except the first is reported as accepting a linked voucher.
    f.PermiteVinculado = i > 1;
    f.Total = RoundTo(NumeroBCD(Resp32, i * 10 + 824, 10) / 10000.0, 4);
    r.push_back(f);
  }
  return r;
}

// Records of 31 bytes: a 2-byte counter, a 10-byte total with four decimals and a 19-byte name.
// The second record starts at byte 32, so its total is at 34 and its name at 44. The 1550 bytes of
// register 33 hold 50 such records, and those without a name are left out.
std::vector<TComprovanteLido> DecodificaComprovantesNaoFiscais(const AnsiString& Resp33) {
  std::vector<TComprovanteLido> r;
  for (int a = 1; (a - 1) * 31 < static_cast<int>(Resp33.size()); ++a) {
    const int ini = (a - 1) * 31 + 1;
    std::string desc = Texto(Resp33, ini + 12, 19);
    if (desc.empty()) continue;
    TComprovanteLido c;
    c.Indice = IntToZeroPadded(a, 2);
    c.Descricao = desc;
    c.Contador = static_cast<int>(NumeroBCD(Resp33, ini, 2));
    c.Total = RoundTo(NumeroBCD(Resp33, ini + 2, 10) / 10000.0, 4);
    r.push_back(c);
  }
  return r;
}

int ContadorRegistrador47(const AnsiString& Resp47, int Inicio) {
  return static_cast<int>(NumeroBCD(Resp47, Inicio, 2));
}

// Register 51 holds 30 records of 19 bytes, each a 2-byte counter followed by a 17-byte name.
std::vector<TRelatorioLido> DecodificaRelatoriosGerenciais(const AnsiString& Resp51) {
  std::vector<TRelatorioLido> r;
  for (int i = 1; i <= 30; ++i) {
    const int ini = (i - 1) * 19 + 1;
    // Guarantees that the second byte of the record exists. Since ini is 1-based and the string
    // index 0-based, Resp51[ini] below is that second byte.
    if (ini + 1 > static_cast<int>(Resp51.size())) break;
    std::string desc = Texto(Resp51, ini + 2, 17);
    // A record whose second byte is FF was never programmed.
    if (desc.empty() || static_cast<unsigned char>(Resp51[ini]) == 255) continue;
    r.push_back({.Indice = IntToZeroPadded(i, 2), .Descricao = desc,
                 .Contador = static_cast<int>(NumeroBCD(Resp51, ini, 2))});
  }
  return r;
}

// Two bytes expand to four digits, of which the second and the fourth form the index. The bytes 31
// 32 (hexadecimal) give "3132" and so "12".
std::string IndiceFormaProgramada(const AnsiString& RespG) {
  const std::string d = BcdToDigits(Copy(RespG, 1, 2));
  return Copy(d, 2, 1) + Copy(d, 4, 1);
}

std::string TraduzAliquota(const std::string& Texto, bool& Fixo) {
  std::string t = UpperCase(Trim(Texto));
  Fixo = false;
  if (t.empty()) return t;
  switch (t[0]) {
    case 'F': Fixo = true; return "FF";
    case 'I': Fixo = true; return "II";
    case 'N': Fixo = true; return "NN";
    case 'S': Fixo = true; return t;
    case 'T': return "T" + PadLeft(Copy(t, 2, 2), 2, '0');
    default: return t;
  }
}

// ---- Commands built from arguments -------------------------------------------

namespace {

// The commands carry no decimal point, so amounts are sent as whole cents or thousandths.
int64_t Centavos(double V) { return Round(V * 100); }
int64_t Milesimos(double V) { return Round(V * 1000); }
bool EhDesconto(const TItem& I) { return I.DescontoAcrescimo == "D"; }

}  // namespace

// For a percentage, the division by 100 and the conversion to cents cancel each other out. Two
// units at 10.00 with 5 percent give 20.00 * 5 = 100 cents, that is 1.00. The item total is
// rounded to cents before the percentage is applied.
int64_t CentavosDescontoAcrescimo(const TItem& Item) {
  if (Item.TipoDescontoAcrescimo == "%")
    return Round(RoundTo(Item.ValorUnitario * Item.Qtd, 2) * Item.ValorDescontoAcrescimo);
  return Centavos(Item.ValorDescontoAcrescimo);
}

// Discount and surcharge have separate fields, each ending in a zero byte; one carries the amount
// and the other only zeros. Whatever is not "D" counts as a surcharge. The quantity comes before
// the price here, the reverse of ComandoItemEstendido.
AnsiString ComandoItemMP7000(const TItem& Item) {
  const AnsiString v = IntToZeroPadded(CentavosDescontoAcrescimo(Item), 8) + '\0';
  const AnsiString zero = AnsiString(8, '0') + '\0';
  return AnsiString(">I") + PadRight(Item.Codigo, 14) + Item.AliquotaECF + Item.Unidade +
         IntToZeroPadded(Milesimos(Item.Qtd), 7) + IntToZeroPadded(Milesimos(Item.ValorUnitario), 8) +
         (EhDesconto(Item) ? v : zero) + (EhDesconto(Item) ? zero : v) + Item.Descricao + '\0';
}

// Price and quantity both go in thousandths: 1.50 becomes "000001500" and a quantity of 2 becomes
// "0002000". The code and the description vary in length, so each is closed by a zero byte, while
// the other fields are found by their position.
AnsiString ComandoItemEstendido(const TItem& Item) {
  const AnsiString v = IntToZeroPadded(CentavosDescontoAcrescimo(Item), 10);
  const AnsiString zero(10, '0');
  return AnsiString(1, 63) + Item.AliquotaECF + IntToZeroPadded(Milesimos(Item.ValorUnitario), 9) +
         IntToZeroPadded(Milesimos(Item.Qtd), 7) + (EhDesconto(Item) ? v : zero) +
         (EhDesconto(Item) ? zero : v) + AnsiString(22, '0') + Item.Unidade + Trim(Item.Codigo) +
         '\0' + Item.Descricao + '\0';
}

// The width of the quantity shows its unit: a whole 2 goes as "0002", while 1.5 goes in
// thousandths as "0001500". The small tolerance is there because a double holds most decimal
// fractions only approximately.
AnsiString ComandoItemClassico(const TItem& Item) {
  const bool inteira = std::fabs(Item.Qtd - std::round(Item.Qtd)) < 1e-9;
  const AnsiString qtd = inteira ? IntToZeroPadded(Round(Item.Qtd), 4)
                                 : IntToZeroPadded(Milesimos(Item.Qtd), 7);
  const bool duasCasas = std::fabs(RoundTo(Item.ValorUnitario, 2) - Item.ValorUnitario) < 1e-9;
  // The command byte tells the printer how to read the price. With 9 it is in cents, so 1.99 goes
  // as "00000199"; with 56 it is in thousandths, so 1.999 goes as "00001999".
  const char cmd = duasCasas ? 9 : 56;
  const AnsiString preco = duasCasas ? IntToZeroPadded(Centavos(Item.ValorUnitario), 8)
                                     : IntToZeroPadded(Milesimos(Item.ValorUnitario), 8);
  // A percentage goes as hundredths of a percent in four digits.
  const AnsiString desc = Item.TipoDescontoAcrescimo == "%"
                              ? IntToZeroPadded(Centavos(Item.ValorDescontoAcrescimo), 4)
                              : IntToZeroPadded(Centavos(Item.ValorDescontoAcrescimo), 8);
  // The last field has no sign or kind, so this form cannot express a surcharge; VendeItem sends
  // those through ComandoItemEstendido. The width of the field separates the two notations: 10
  // percent is "1000", and 2.50 in money is "00000250".
  return AnsiString(1, cmd) + PadRight(Item.Codigo, 13) + PadRight(Item.Descricao, 29) +
         Item.AliquotaECF + qtd + preco + desc;
}

// The sign of Valor becomes a letter and the amount is sent without it: -5.25 gives 'd' and
// "00000000000525". Zero is sent as a surcharge. The prefix selects between a fiscal coupon (32)
// and a non-fiscal receipt ('O').
AnsiString ComandoDescontoAcrescimo(char Prefixo, double Valor) {
  return AnsiString(1, Prefixo) + (Valor >= 0 ? 'a' : 'd') +
         IntToZeroPadded(Centavos(std::fabs(Valor)), 14);
}

// Cuts a text into blocks for the thermal printers, preferably just after the last line feed that
// fits. A text of 1000 bytes whose last usable line feed is at offset 599 gives a block of 600
// bytes and one of 400. Without a line feed in reach, a report advances by one line width and
// other text by the full block size.
std::vector<TBlocoTexto> DivideBlocosTermica(const AnsiString& Texto, int Colunas, bool Relatorio) {
  constexpr size_t kMax = 620;  // bytes the printer takes in one line command
  const size_t colunas = static_cast<size_t>(std::max(Colunas, 1));
  std::vector<TBlocoTexto> r;
  size_t pos = 0;
  const size_t n = Texto.size();
  while (pos < n) {
    const size_t resto = n - pos;
    size_t tam;
    if (resto < kMax) {
      tam = resto;
    } else {
      size_t lf = Texto.rfind('\n', pos + kMax - 1);
      if (lf != AnsiString::npos && lf >= pos)
        tam = lf - pos + 1;
      else
        tam = Relatorio ? colunas : kMax;
    }
    // At least one byte is taken in each round, so the loop ends even in odd cases, and never more
    // than is left.
    tam = std::min(std::max<size_t>(tam, 1), resto);
    TBlocoTexto b;
    b.Texto = Texto.substr(pos, tam);
    // The wait grows with the paper to be moved, at one unit for each four line feeds: 15 of them
    // give 3 and 16 give 4.
    b.TimeOut = CountStr(b.Texto, "\n") / 4;
    pos += tam;
    // A full line already moves the paper on: its own line feed would leave
    // an empty line.
    if (Relatorio && tam == colunas && b.Texto.back() != '\n' && pos < n && Texto[pos] == '\n')
      ++pos;
    r.push_back(std::move(b));
  }
  return r;
}

// ---- Last reduction -------------------------------------------------------------

double GTUltimaReducao(const std::string& Digitos) { return Numero(Copy(Digitos, 3, 18)) / 100.0; }

// The first coupon after a reduction has the number following the one stored with it. "000123"
// gives "124", without leading zeros.
std::string COOInicialUltimaReducao(const std::string& Digitos) {
  return IntToStr(Numero(Copy(Digitos, 569, 6)) + 1);
}

namespace {

// Fourteen digits from position P, in cents; raises when they are no number.
double ValorRZ(const std::string& D, int P) {
  // Raises instead of returning zero so that the caller can leave the line out and keep the amount
  // out of its sums.
  int64_t v = 0;
  if (!TryStrToInt64(Copy(D, P, 14), v)) throw Exception("valor ilegível");
  return RoundTo(v / 100.0, 2);
}

}  // namespace

// Writes the last reduction as text in sections with "name = value" lines. D is the answer to the
// ">7" command as digits, and the positions in it are 1-based. E brings what that answer does not
// hold: identification, rates and receipt names.
std::string MontaDadosUltimaReducaoZ(const std::string& D, const TDadosRZEntrada& E) {
  std::string t;
  auto linha = [&t](const std::string& l) { t += l + "\r\n"; };
  // Each value line on its own: one that cannot be read is left out.
  auto valor = [&](const std::string& rotulo, auto&& ler) {
    // The value is read before anything is appended, so a failure cannot leave half a line behind.
    try {
      linha(rotulo + ler());
    } catch (const std::exception&) {
    }
  };
  auto opcional = [&](const std::string& rotulo, const std::optional<std::string>& v) {
    if (v) linha(rotulo + *v);
  };
  const char sep = FormatSettings().DateSeparator;

  linha("[ECF]");
  linha("DataMovimento = " + Copy(D, 583, 2) + sep + Copy(D, 585, 2) + sep + Copy(D, 587, 2));
  opcional("NumSerie = ", E.NumSerie);
  opcional("NumLoja = ", E.NumLoja);
  opcional("NumECF = ", E.NumECF);
  linha("NumCOO = " + Copy(D, 569, 6));
  opcional("NumCRZ = ", E.NumCRZ);
  opcional("NumCRO = ", E.NumCRO);

  // The rates, the three other ICMS totals, discounts and cancellations add up to the gross sale;
  // surcharges are listed but not added. Rates of 100.00, an exempt total of 20.00, discounts of
  // 5.00 and cancellations of 3.00 give a VendaBruta of 128.00. The non-fiscal receipts are summed
  // apart in nf.
  double bruta = 0, nf = 0;
  linha("");
  linha("[Aliquotas]");
  for (size_t a = 0; a < E.Aliquotas.size(); ++a) {
    const auto& al = E.Aliquotas[a];
    // The label joins index, type and rate, so index "01", type 'T' and 18.00 give "01T1800".
    // Amounts of 14 digits start at digit 113, the second at 127; sixteen of them end right before
    // the exempt total at 337.
    valor(PadRight(al.Indice, 2) + al.Tipo + IntToZeroPadded(Trunc(al.Aliquota * 100), 4) + " = ",
          [&] {
            double v = ValorRZ(D, 113 + 14 * static_cast<int>(a));
            bruta += v;
            return FloatToStr(v);
          });
  }

  linha("");
  linha("[OutrasICMS]");
  for (auto [rotulo, p] : {std::pair<const char*, int>{"TotalSubstituicaoTributaria = ", 365},
                           {"TotalNaoTributado = ", 351},
                           {"TotalIsencao = ", 337}}) {
    valor(rotulo, [&, p = p] {
      double v = ValorRZ(D, p);
      bruta += v;
      return FloatToStr(v);
    });
  }

  linha("");
  linha("[NaoFiscais]");
  // These 126 digits hold nine amounts of 14. From the tenth receipt on the slice is empty and is
  // written as 0 instead of raising.
  const std::string nfDigitos = Copy(D, 379, 126);
  for (size_t a = 0; a < E.Comprovantes.size() && a < 12; ++a) {
    const auto& c = E.Comprovantes[a];
    valor(PadRight(c.Indice, 2) + "_" + c.Descricao + " = ", [&] {
      const std::string s = Copy(nfDigitos, 14 * static_cast<int>(a) + 1, 14);
      double v = s.empty() ? 0 : ValorRZ(s, 1);
      nf += v;
      return FloatToStr(v);
    });
  }

  linha("");
  linha("[Totalizadores]");
  valor("TotalDescontos = ", [&] {
    double v = ValorRZ(D, 35);
    bruta += v;
    return FloatToStr(v);
  });
  valor("TotalCancelamentos = ", [&] {
    double v = ValorRZ(D, 21);
    bruta += v;
    return FloatToStr(v);
  });
  valor("TotalAcrescimos = ", [&] { return FloatToStr(ValorRZ(D, 589)); });
  linha("TotalNaoFiscal = " + FloatToStr(RoundTo(nf, 2)));
  linha("VendaBruta = " + FloatToStr(RoundTo(bruta, 2)));
  valor("GrandeTotal = ", [&] {
    int64_t v = 0;
    if (!TryStrToInt64(Copy(D, 3, 18), v)) throw Exception("valor ilegível");
    return FloatToStr(RoundTo(v / 100.0, 2));
  });
  return t;
}

// Finds the software version list in a fiscal memory reading and returns the date and time of its
// last entry, or 0 when that cannot be found.
TDateTime ExtraiDataHoraSB(const TStringList& Linhas) {
  int i = 0;
  while (i < Linhas.Count() && Pos("SOFTWARE B", Linhas[i]) == 0) ++i;
  if (i >= Linhas.Count() - 1) return 0;  // absent, or nothing after it
  // Version lines follow: "01.00.01 08/01/2007 10:20:30"; the last one is
  // the software in use.
  int j = i, k = i + 1;
  // A line belongs to the list while its first eight characters, without the dots, form a number
  // other than zero: "01.00.01" becomes 10001. At the end j is the last version line and k the
  // first line after it.
  for (; k < Linhas.Count(); ++k) {
    if (StrToIntDef(StringReplace(Copy(Linhas[k], 1, 8), ".", ""), 0) == 0) break;
    j = k;
  }
  // The list must be followed by some other line; a text that ends inside it gives 0.
  if (k >= Linhas.Count()) return 0;
  const std::string& l = Linhas[j];
  // In the sample line above, the first slash is character 12, so the date starts at character 10.
  // The first colon is character 23, which puts the hour at 21, the minutes at 24 and the seconds
  // at 27.
  const int barra = Pos("/", l);
  if (barra < 3) return 0;
  const std::string data = Copy(l, barra - 2, 10);
  TDateTime d = 0;
  if (!TryEncodeDate(StrToIntDef(Copy(data, 7, 4), 0), StrToIntDef(Copy(data, 4, 2), 0),
                     StrToIntDef(Copy(data, 1, 2), 0), d))
    return 0;
  const int dp = Pos(":", l);
  // A time that cannot be read is left out, and the result is then the date alone.
  TDateTime t = 0;
  if (dp >= 3 && TryEncodeTime(StrToIntDef(Copy(l, dp - 2, 2), -1), StrToIntDef(Copy(l, dp + 1, 2), -1),
                               StrToIntDef(Copy(l, dp + 4, 2), -1), 0, t))
    d += t;
  return d;
}

}  // namespace Bematech

}  // namespace tolm

// =====================================================================================
// The driver
// =====================================================================================

#include <chrono>
#include <thread>

#include "ecf/TolmECF.h"
#include "utils/TolmIniFile.h"

namespace tolm {

namespace Bematech {

// Builds the cheque command from fields found only by position: 14 digits of cents, 45 bytes for
// the payee, 27 for the city aligned to the right and 8 for the date. One byte for each column and
// then each line of the cheque layout follows, so their order in the list below must not change.
// The remark comes last and is cut at 120 bytes.
AnsiString ComandoCheque(double Valor, const AnsiString& Favorecido, const AnsiString& Cidade, TDateTime Data,
                         const TTolmCHQModelo& M, const AnsiString& Observacao) {
  AnsiString c = "9" + IntToZeroPadded(Round(std::fabs(Valor) * 100), 14) + PadRight(Favorecido, 45) +
                 PadLeft(Trim(Cidade), 27) + FormatDateTime("ddmmyyyy", Data);
  for (int v : {M.ColunaValor(), M.ColunaExtenso1(), M.ColunaExtenso2(), M.ColunaFavorecido(), M.ColunaLocal(),
                M.ColunaDia(), M.ColunaMes(), M.ColunaAno(), M.LinhaValor(), M.LinhaExtenso1(),
                M.LinhaExtenso2(), M.LinhaFavorecido(), M.LinhaLocal()})
    c += static_cast<char>(v & 0xFF);
  return c + Copy(Observacao, 1, 120);
}

}  // namespace Bematech

namespace {

void Pausa(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// A register read is the byte 35 followed by the register number as one raw byte, so N has to fit
// in a byte.
AnsiString Reg(int N) { return AnsiString(1, 35) + static_cast<char>(N); }

std::string Z(int64_t V, int N) { return IntToZeroPadded(V, N); }

int64_t Cents(double V) { return Round(V * 100); }

// Restores a value when the scope ends, also on failure.
template <class F>
struct TAoSair {
  F Fn;
  // Destructors are noexcept by default, so an exception that leaves Fn would end the program; a
  // function that can fail has to catch its own errors.
  ~TAoSair() { Fn(); }
};
template <class F>
TAoSair(F) -> TAoSair<F>;

}  // namespace

TTolmECFBematech::TTolmECFBematech(TTolmECF* AOwner) : TTolmECFClass(AOwner) {
  fpDevice->SetHandShake(hsRTS_CTS);
  fsModelosCheque = std::make_unique<TTolmCHQModelos>();
  fpModeloStr = "Bematech";
  fpRFDID = "BE";
}

TTolmECFBematech::~TTolmECFBematech() = default;

// ---- Transport ---------------------------------------------------------------------

AnsiString TTolmECFBematech::EnviaComando_ECF(const AnsiString& cmd) {
  // The results of the previous command are wiped first, so a failure here cannot be mistaken for
  // an old answer.
  fsACK = fsST1 = fsST2 = 0;
  fpComandoEnviado.clear();
  fpRespostaComando.clear();
  fsFalhasFimImpressao = 0;
  const bool isStatus = cmd == "\x13";
  // EnviaComandoResp sets the length for one command only. Resetting it on each way out,
  // exceptions included, makes the next plain EnviaComando expect just the two status bytes.
  TAoSair zera{[this] { fsBytesResp = 0; }};  // a one-command setting

  const AnsiString frame = MontaComando(cmd);
  fpDevice->Serial.SetDeadlockTimeout(2000);

  int falhas = 0;
  // Sends the frame until the printer answers 6 (ACK). A missing answer counts as 0 and 21 is a
  // refusal. The first two failures are repeated after 100 ms; from the third on PerguntaRetentar
  // decides each time, and a false answer raises the error to the caller. When TransmitirComando
  // returns false, the round starts again without counting as a failure.
  while (fsACK != 6) {
    fsACK = 0;
    // Emptying the buffers keeps a late byte of an earlier answer from being read as this
    // command's ACK.
    fpDevice->Serial.Purge();
    if (!TransmitirComando(frame)) continue;
    try {
      fsACK = fpDevice->Serial.RecvByte(4000);
    } catch (const std::exception&) {
      fsACK = 0;
    }
    try {
      if (fsACK == 0) throw ETolmECFSemResposta("Impressora " + ModeloStr() + " não responde (ACK = 0)");
      if (fsACK == 21)
        throw ETolmECFSemResposta("Impressora " + ModeloStr() + " não reconheceu o Comando\r\n (ACK = 21)");
      if (fsACK != 6)
        throw ETolmECFSemResposta("Erro. Resposta da Impressora " + ModeloStr() + " inválida\r\n (ACK = " +
                                  std::to_string(fsACK) + ")");
    } catch (const ETolmECFSemResposta& e) {
      fpDevice->Serial.Purge();
      ++falhas;
      EscreveLog("Bematech EnviaComando_ECF: ACK = " + std::to_string(fsACK) + " Falha: " + std::to_string(falhas),
                 false);
      if (falhas < 3) {
        Pausa(100);
      } else if (!PerguntaRetentar(std::string(e.what()) + "\r\n\r\n" +
                                       "Se o problema persistir, verifique os cabos, ou" + "\r\n" +
                                       "experimente desligar a impressora durante 5 seg," + "\r\n" +
                                       "liga-la novamente, e repetir a operação...",
                                   "LerACK")) {
        throw;
      }
    }
  }

  // Recorded only after the ACK, so a command the printer never accepted leaves this empty.
  fpComandoEnviado = frame;
  AguardaResposta();

  // The length set for this command decides where the status bytes are looked for, so it must
  // still be in place here.
  const Bematech::TResposta r = Bematech::DecodificaResposta(fpRespostaComando, fsBytesResp);
  fsST1 = r.ST1;
  fsST2 = r.ST2;

  // Low paper is taken out of the text before it is judged, so it leads to a warning while any
  // text that remains raises. ST1 and ST2 keep their values after the exception, which CortaPapel
  // relies on.
  std::string erros = Bematech::MensagensStatus(fsST1, fsST2, isStatus);
  if (Bematech::RemovePoucoPapel(erros)) AvisaPoucoPapel();
  if (!erros.empty())
    throw ETolmECFSemResposta("Erro retornado pela Impressora: " + ModeloStr() + "\r\n\r\n" + erros);
  Pausa(IntervaloAposComando());
  return r.Dados;
}

bool TTolmECFBematech::VerificaFimLeitura(AnsiString& Retorno, TDateTime& TempoLimite) {
  return Bematech::RespostaCompleta(Retorno, fsBytesResp);
}

bool TTolmECFBematech::VerificaFimImpressao(TDateTime& TempoLimite) {
  bool result = false;
  // Asks the printer for its status until it replies in full, the sign that it is free again. The
  // request goes straight to the device and not through EnviaComando, which would overwrite the
  // answer and status of the command still being waited for.
  if (EmLinha(1)) {
    int ack = 0;
    try {
      const AnsiString frame = MontaComando("\x13");
      fpDevice->Serial.Purge();
      fpDevice->EnviaString(frame);
      ack = fpDevice->Serial.RecvByte(1500);
      if (ack == 6) {
        // An ACK shows that the printer is alive, so the deadline moves to TimeOut() seconds from
        // now; a TDateTime counts days of 86400 seconds.
        TempoLimite = Now() + TimeOut() / 86400.0;
        fsFalhasFimImpressao = 0;
        result = fpDevice->Serial.RecvBufferStr(2, 2000).size() == 2;
      }
    } catch (const std::exception&) {
    }
    // Only missing ACKs while the line is up are counted, and an ACK sets the count back to zero.
    // The fifth in a row raises.
    if (ack != 6) ++fsFalhasFimImpressao;
  } else {
    Pausa(100);
  }
  if (fsFalhasFimImpressao > 4) throw ETolmECFSemResposta("Impressora " + ModeloStr() + " não está em linha");
  return result;
}

AnsiString TTolmECFBematech::EnviaComandoResp(const AnsiString& cmd, int BytesResp, int TimeOut) {
  // Has to be set before the command goes out, as the wait for the answer depends on it. A value
  // of -1 stands for an answer of unknown length closed by ETX. A TimeOut of 0 or less leaves the
  // waiting time to the plain EnviaComando.
  fsBytesResp = BytesResp;
  return TimeOut > 0 ? EnviaComando(cmd, TimeOut) : EnviaComando(cmd);
}

// ---- Life cycle ----------------------------------------------------------------------

void TTolmECFBematech::Ativar() {
  if (!fpDevice->IsSerialPort())
    throw Exception("A impressora: " + ModeloStr() + " requer\r\nPorta Serial:  (COM1, COM2, COM3, ...)");
  // Applied again because the device settings may have changed since the constructor ran.
  fpDevice->SetHandShake(hsRTS_CTS);
  TTolmECFClass::Ativar();

  // Another printer may be on the port this time, so cached values, a half-collected non-fiscal
  // receipt and the generation flags start afresh.
  fsNumVersao.clear();
  fsNumECF.clear();
  fsNumLoja.clear();
  fsNumCRO.clear();
  fsSubModeloECF.clear();
  fsTotalizadoresParciais.clear();
  fsNumCOOInicial.clear();
  fsNFCodCNF.clear();
  fsNFCodFPG.clear();
  fsNFValor = 0;
  fpMFD = false;
  fpTermica = false;
  fs25MFD = false;
  fsArredonda = ' ';

  try {
    EnviaComando("\x13");
    if (fsACK == 21 || fsACK != 6)
      throw ETolmECFNaoInicializado("Erro inicializando a impressora " + ModeloStr());
    // Must come before NumSerie, which chooses its register by the fs25MFD flag set in here.
    // Serial numbers that begin with 5708 get 40 columns.
    NumVersao();
    if (StartsText("5708", NumSerie())) fpColunas = 40;
  } catch (...) {
    // A failed start must not leave the driver half active, so it is shut down before the error
    // goes on.
    Desativar();
    throw;
  }
}

std::string TTolmECFBematech::NumVersao() {
  if (!fsNumVersao.empty()) return fsNumVersao;
  // Finds the version and, as a side effect, the printer generation. The register of the newer
  // generation is tried first; if that fails, the printer is taken for an older one and register 1
  // is read. The version is kept until the next Ativar, so the probing is not repeated.
  const bool retentar = Retentar();
  const int timeOut = TimeOut();
  auto restaura = [&] {
    SetRetentar(retentar);
    SetTimeOut(timeOut);
  };
  // A refusal is the expected reply of an older printer, so the probe runs without retries and
  // with a short time limit. The earlier settings come back on every way out.
  SetRetentar(false);
  SetTimeOut(1);
  try {
    // Only the MFD generation knows register 41.
    fsNumVersao = Bematech::BCD(EnviaComandoResp(Reg(41), 3));
    // Set as soon as the version is read, so it stays true even if the sub-model cannot be. The
    // thermal and MFD flags depend on "TH " in the identification.
    fs25MFD = true;
    try {
      // Raw, not BCD: maker in 15 bytes, then the sub-model.
      const AnsiString id = Trim(EnviaComandoResp(Reg(60), 42));
      // The sub-model starts at character 16, right after the maker's 15.
      fsSubModeloECF = Trim(AnsiToUtf8(Copy(id, 16, 20)));
      if (Pos("TH ", id) > 0) {
        fpTermica = true;
        fpMFD = true;
      }
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
    // Restored before the second attempt so that register 1 is read with the caller's own retries
    // and time limit.
    restaura();
    fpMFD = false;
    try {
      fsNumVersao = Bematech::BCD(EnviaComandoResp(Reg(1), 2));
    } catch (...) {
      restaura();
      throw;
    }
  }
  restaura();
  return fsNumVersao;
}

// ---- Registers and properties ----------------------------------------------------------

AnsiString TTolmECFBematech::RetornaInfoECF(const std::string& Registrador) {
  // The number is folded into a byte once, and the same value then selects the expected length,
  // the request and the coding of the result.
  const int n = Bematech::NumeroRegistrador(Registrador);
  const AnsiString r = EnviaComandoResp(Reg(n), Bematech::InfoRegistrador(n).BytesResp);
  return Bematech::ConverteRegistrador(n, r);
}

double TTolmECFBematech::RegistradorValor(const std::string& N) {
  // The register holds cents, so "12345" gives 123.45. Text that is no number gives 0.
  return RoundTo(StrToInt64Def(RetornaInfoECF(N), 0) / 100.0, 2);
}

int TTolmECFBematech::Flags(const std::string& N) {
  const AnsiString r = RetornaInfoECF(N);
  return r.empty() ? 0 : static_cast<unsigned char>(r[0]);
}

TDateTime TTolmECFBematech::DataHora() { return Bematech::DecodificaDataHora(RetornaInfoECF("23")); }

std::string TTolmECFBematech::NumCupom() { return Bematech::BCD(EnviaComandoResp("\x1E", 3)); }

std::string TTolmECFBematech::NumECF() {
  // NumECF, NumLoja and NumCRO are asked for once and kept until the next Ativar.
  if (fsNumECF.empty()) fsNumECF = RetornaInfoECF("14");
  return fsNumECF;
}

std::string TTolmECFBematech::NumLoja() {
  if (fsNumLoja.empty()) fsNumLoja = RetornaInfoECF("15");
  return fsNumLoja;
}

std::string TTolmECFBematech::NumCRO() {
  if (fsNumCRO.empty()) fsNumCRO = RetornaInfoECF("10");
  return fsNumCRO;
}

// A counter only the MFD generation keeps: empty on older printers, or
// when the printer does not answer for it.
std::string TTolmECFBematech::RegistroMFD(const std::string& Registrador) {
  if (!MFD()) return "";
  try {
    return RetornaInfoECF(Registrador);
  } catch (const std::exception&) {
    return "";
  }
}

std::string TTolmECFBematech::NumCCF() { return RegistroMFD("55"); }

std::string TTolmECFBematech::NumCDC() { return RegistroMFD("52"); }

std::string TTolmECFBematech::NumGRG() { return RegistroMFD("54"); }

std::string TTolmECFBematech::NumGNF() { return RetornaInfoECF("7"); }
std::string TTolmECFBematech::NumCRZ() { return RetornaInfoECF("9"); }
int TTolmECFBematech::NumUltItem() { return StrToIntDef(RetornaInfoECF("12"), 0); }
std::string TTolmECFBematech::UsuarioAtual() { return RetornaInfoECF("11"); }
std::string TTolmECFBematech::Cliche() { return AnsiToUtf8(RetornaInfoECF("13")); }

std::string TTolmECFBematech::NumSerie() {
  // Register 40 has the longer number of the newer printers. If it cannot be read, the error is
  // dropped and register 0 serves as for older ones; retries are off meanwhile, so that the
  // fallback comes quickly.
  if (fs25MFD) {
    const bool retentar = Retentar();
    SetRetentar(false);
    try {
      std::string r = AnsiToUtf8(Trim(EnviaComandoResp(Reg(40), 20)));
      SetRetentar(retentar);
      return r;
    } catch (const std::exception&) {
      SetRetentar(retentar);
    }
  }
  return AnsiToUtf8(Trim(EnviaComandoResp(Reg(0), 15)));
}

std::string TTolmECFBematech::SubModeloECF() {
  // Tries again on each call while the name is still empty, for instance when the read inside
  // NumVersao failed.
  if (fsSubModeloECF.empty() && Ativo()) {
    try {
      fsSubModeloECF = Trim(AnsiToUtf8(Copy(Trim(EnviaComandoResp(Reg(60), 42)), 16, 20)));
    } catch (const std::exception&) {
    }
  }
  return fsSubModeloECF;
}

std::string TTolmECFBematech::CNPJ() {
  if (fs25MFD) return AnsiToUtf8(RetornaInfoECF("42"));
  // Older printers keep both registrations in the one text of register 2: the CNPJ in the first 18
  // characters and the IE from character 19 on.
  return AnsiToUtf8(Copy(Trim(RetornaInfoECF("2")), 1, 18));
}

std::string TTolmECFBematech::IE() {
  if (fs25MFD) return AnsiToUtf8(RetornaInfoECF("43"));
  return AnsiToUtf8(Copy(Trim(RetornaInfoECF("2")), 19, 18));
}

std::string TTolmECFBematech::IM() {
  if (fs25MFD) return AnsiToUtf8(RetornaInfoECF("44"));
  return AnsiToUtf8(Copy(Trim(RetornaInfoECF("2")), 37, 18));
}

double TTolmECFBematech::Subtotal() {
  return RoundTo(StrToInt64Def(Bematech::BCD(EnviaComandoResp("\x1D", 7)), 0) / 100.0, 2);
}

// The newer generation does not read this from the printer: EfetuaPagamento adds up what was
// accepted, and opening, selling, subtotalling, closing or cancelling sets the sum back to zero.
double TTolmECFBematech::TotalPago() { return fs25MFD ? fsTotalPago : RegistradorValor("22"); }
double TTolmECFBematech::GrandeTotal() { return RegistradorValor("3"); }
double TTolmECFBematech::TotalCancelamentos() { return RegistradorValor("4"); }
double TTolmECFBematech::TotalDescontos() { return RegistradorValor("5"); }
double TTolmECFBematech::TotalAcrescimos() { return RegistradorValor("30"); }
double TTolmECFBematech::TotalTroco() { return 0; }
// These methods pass a 1-based byte position in the block that LeTotalizadoresParciais reads.
// Sixteen rates of 7 bytes fill bytes 1 to 112, so the exempt total starts at 113 and the next
// ones follow at steps of 7.
double TTolmECFBematech::TotalIsencao() { return ValorParcial(113); }
double TTolmECFBematech::TotalNaoTributado() { return ValorParcial(120); }
double TTolmECFBematech::TotalSubstituicaoTributaria() { return ValorParcial(127); }
double TTolmECFBematech::TotalIsencaoISSQN() { return ValorParcial(134); }
double TTolmECFBematech::TotalNaoTributadoISSQN() { return ValorParcial(141); }
double TTolmECFBematech::TotalSubstituicaoTributariaISSQN() { return ValorParcial(148); }
double TTolmECFBematech::TotalDescontosISSQN() { return ValorParcial(176); }
double TTolmECFBematech::TotalAcrescimosISSQN() { return ValorParcial(183); }
double TTolmECFBematech::TotalCancelamentosISSQN() { return ValorParcial(190); }

TDateTime TTolmECFBematech::DataMovimento() {
  const std::string d = RetornaInfoECF("27");
  // All zeros means that the printer has no movement date to give, and its clock is used instead.
  if (d == "000000") return DataHora();
  return Bematech::DecodificaData(d);
}

TTolmECFEstado TTolmECFBematech::Estado() {
  if (!Ativo()) {
    fpEstado = estNaoInicializada;
    return fpEstado;
  }
  // Stays as the marker for "not decided yet" while the checks below run from the most specific to
  // the most general.
  fpEstado = estDesconhecido;
  const int f = Flags("17");
  // The payment bit is tested first, so a flag value of 3, with both bits set, is reported as
  // payment and not as a sale.
  if (f & 2) {
    fpEstado = estPagamento;
  } else if (f & 1) {
    fpEstado = estVenda;
  } else if (MFD() && Termica()) {
    // Register 65 tells non-fiscal receipts (bit 0) from reports (bits 1 and 2). If it cannot be
    // read, g stays 0 and the decision falls to the day checks below.
    int g = 0;
    try {
      g = Flags("65");
    } catch (const std::exception&) {
    }
    if (g & 1)
      fpEstado = estNaoFiscal;
    else if (g & 6)
      fpEstado = estRelatorio;
  }
  if (fpEstado == estDesconhecido) {
    // With no document open, bit 3 means the day is closed. Otherwise the movement date is
    // compared with the first six digits of the clock: a movement that is open but dated on
    // another day still needs its reduction.
    if (f & 8) {
      fpEstado = estBloqueada;
    } else {
      fpEstado = estLivre;
      const std::string mov = RetornaInfoECF("27");
      if (mov != "000000" && mov != Copy(RetornaInfoECF("23"), 1, 6)) fpEstado = estRequerZ;
    }
  }
  return fpEstado;
}

bool TTolmECFBematech::GavetaAberta() {
  const AnsiString r = EnviaComandoResp("\x17", 1);
  return !r.empty() && r[0] != 0;
}

// Answers from the status of the last command, without asking the printer again.
bool TTolmECFBematech::PoucoPapel() { return (fsST1 & 0x40) != 0; }
bool TTolmECFBematech::HorarioVerao() { return (Flags("17") & 4) != 0; }

bool TTolmECFBematech::Arredonda() {
  // A blank means not read yet; Ativar puts it back.
  if (fsArredonda == ' ') fsArredonda = Flags("28") != 0 ? 'S' : 'N';
  return fsArredonda == 'S';
}

bool TTolmECFBematech::ChequePronto() {
  const AnsiString r = EnviaComandoResp(">0", 1);
  // Bit 0x20 set means that no cheque is in place. An empty answer counts as ready.
  return r.empty() || (static_cast<unsigned char>(r[0]) & 0x20) == 0;
}

std::string TTolmECFBematech::PAF() { return fsPAF; }

// ---- Partial totals and the last reduction -----------------------------------------------

AnsiString TTolmECFBematech::LeTotalizadoresParciais() {
  // Kept until something changes the totals. VendeItem, CancelaCupom and the non-fiscal methods
  // empty it, and the next total then reads the block again. The two generations answer different
  // commands with blocks of different sizes, so positions near the end of the block are not
  // shared.
  if (fsTotalizadoresParciais.empty()) {
    if (MFD() || fs25MFD)
      fsTotalizadoresParciais = EnviaComandoResp("W", 436, 5);
    else
      fsTotalizadoresParciais = EnviaComandoResp("\x1B", 219, 15);
  }
  return fsTotalizadoresParciais;
}

double TTolmECFBematech::VendaBruta() {
  // Subtracts the grand total at the last reduction from the current one: 15000.00 less 12000.00
  // gives 3000.00. When the reduction cannot be read nothing is subtracted. NumCOOInicial relies
  // on the side effect of filling fsNumCOOInicial from the same answer.
  double gtReducao = 0;
  try {
    const std::string d = BcdToDigits(EnviaComandoResp(">7", 308, 5));
    gtReducao = Bematech::GTUltimaReducao(d);
    fsNumCOOInicial = Bematech::COOInicialUltimaReducao(d);
  } catch (const std::exception&) {
    gtReducao = 0;
  }
  return RoundTo(GrandeTotal() - gtReducao, 2);
}

std::string TTolmECFBematech::NumCOOInicial() {
  // MFD printers have the number in register 72, which is read anew each time. For the others, or
  // if that fails, VendaBruta fills the field.
  if (MFD()) {
    try {
      fsNumCOOInicial = Copy(RetornaInfoECF("72"), 1, 6);
    } catch (const std::exception&) {
      fsNumCOOInicial.clear();
    }
  }
  if (fsNumCOOInicial.empty()) VendaBruta();
  return fsNumCOOInicial;
}

// Without the reduction data there is nothing to report, so that failure gives an empty text. Each
// further value is fetched on its own, and one that fails only costs its line or its section's
// entries.
AnsiString TTolmECFBematech::DadosUltimaReducaoZ() {
  std::string d;
  try {
    d = BcdToDigits(EnviaComandoResp(">7", 308, 5));
  } catch (const std::exception&) {
    return "";
  }
  Bematech::TDadosRZEntrada e;
  auto le = [](auto&& Fn) -> std::optional<std::string> {
    try {
      return Fn();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  e.NumSerie = le([this] { return NumSerie(); });
  e.NumLoja = le([this] { return NumLoja(); });
  e.NumECF = le([this] { return NumECF(); });
  e.NumCRZ = le([this] { return NumCRZ(); });
  e.NumCRO = le([this] { return NumCRO(); });
  try {
    for (auto& a : Aliquotas()) e.Aliquotas.push_back({a.Indice(), a.Tipo(), a.Aliquota()});
  } catch (const std::exception&) {
  }
  try {
    for (auto& c : ComprovantesNaoFiscais()) e.Comprovantes.push_back({c.Indice(), c.Descricao()});
  } catch (const std::exception&) {
  }
  return Bematech::MontaDadosUltimaReducaoZ(d, e);
}

TDateTime TTolmECFBematech::DataHoraSB() {
  TStringList linhas;
  const int crz = StrToIntDef(NumCRZ(), 0);
  // Giving the last reduction as both start and end keeps the reading to a single one. The full
  // form is asked for.
  LeituraMemoriaFiscalSerial(crz, crz, linhas, false);
  return Bematech::ExtraiDataHoraSB(linhas);
}

// ---- Tables ---------------------------------------------------------------------------------

void TTolmECFBematech::CarregaAliquotas() {
  // Both answers are read before the base class method touches the list, so a failed read leaves
  // the rates already loaded as they were.
  const AnsiString flags = EnviaComandoResp(Reg(29), 2);
  const AnsiString taxas = EnviaComandoResp("\x1A", 33);
  TTolmECFClass::CarregaAliquotas();
  for (const auto& a : Bematech::DecodificaAliquotas(flags, taxas)) {
    auto al = std::make_unique<TTolmECFAliquota>();
    al->SetIndice(a.Indice);
    al->SetAliquota(a.Aliquota);
    if (a.ISSQN) al->SetTipo('S');
    fpAliquotas->Add(std::move(al));
  }
}

void TTolmECFBematech::LerTotaisAliquota() {
  if (!fpAliquotas) CarregaAliquotas();
  // Goes by list position: the first rate has its total at byte 1, the second at byte 8 and so on.
  const AnsiString t = LeTotalizadoresParciais();
  for (int i = 0; i < fpAliquotas->Count(); ++i)
    (*fpAliquotas)[i].SetTotal(RoundTo(Bematech::ValorParcial(t, i * 7 + 1), 2));
}

TTolmECFAliquota* TTolmECFBematech::AchaICMSAliquota(std::string& AliquotaICMS) {
  // A null result has two meanings, so callers must look at AliquotaICMS too: for a fixed code it
  // already holds what to send ("F1" became "FF") and no table entry is needed.
  bool fixo = false;
  std::string t = Bematech::TraduzAliquota(AliquotaICMS, fixo);
  if (fixo) {
    AliquotaICMS = t;
    return nullptr;
  }
  AliquotaICMS = t;
  return TTolmECFClass::AchaICMSAliquota(AliquotaICMS);
}

void TTolmECFBematech::ProgramaAliquota(double Aliquota, char Tipo, const std::string& Posicao) {
  // The rate goes in hundredths of a percent, so 18.00 is "1800", followed by "1" for ISS or "0"
  // for ICMS. The table is then read again to learn where the printer put the new rate.
  EnviaComando("\x07" + Z(Cents(Aliquota), 4) + (std::toupper(static_cast<unsigned char>(Tipo)) == 'S' ? "1" : "0"));
  CarregaAliquotas();
}

void TTolmECFBematech::CarregaFormasPagamento() {
  const AnsiString r = EnviaComandoResp(Reg(32), 1925, 8);
  TTolmECFClass::CarregaFormasPagamento();
  for (const auto& f : Bematech::DecodificaFormasPagamento(r)) {
    auto fp = std::make_unique<TTolmECFFormaPagamento>();
    fp->SetIndice(f.Indice);
    fp->SetDescricao(f.Descricao);
    fp->SetPermiteVinculado(f.PermiteVinculado);
    fp->SetTotal(f.Total);
    fpFormasPagamentos->Add(std::move(fp));
  }
}

void TTolmECFBematech::LerTotaisFormaPagamento() { CarregaFormasPagamento(); }

TTolmECFFormaPagamento* TTolmECFBematech::AchaFPGDescricao(const std::string& Descricao, bool BuscaExata,
                                                          bool IgnorarCase) {
  // A copy is needed because ProgramaFormaPagamento rewrites its argument.
  std::string d = Descricao;
  // Older printers program a form on its first use; the answer names it.
  if (!fs25MFD) ProgramaFormaPagamento(d, true, "");
  return TTolmECFClass::AchaFPGDescricao(d, BuscaExata, IgnorarCase);
}

void TTolmECFBematech::ProgramaFormaPagamento(std::string& Descricao, bool PermiteVinculado,
                                              const std::string& Posicao) {
  // The name goes padded to 16 bytes, and the printer answers with the index of the form. Only the
  // newer generation takes the flag for linked vouchers; for the others it is always recorded as
  // allowed.
  const AnsiString desc = PadRight(Utf8ToAnsi(Descricao), 16);
  AnsiString cmd = "G" + desc;
  if (fs25MFD)
    cmd += PermiteVinculado ? "1" : "2";
  else
    PermiteVinculado = true;
  const std::string indice = Bematech::IndiceFormaProgramada(EnviaComandoResp(cmd, 2));
  Descricao = AnsiToUtf8(desc);
  // When the list is loaded, an index not yet in it is added, and Descricao returns the name
  // stored there. Otherwise Descricao returns padded to 16 characters. The pointer is taken from
  // the list because n is empty once moved.
  if (StrToIntDef(indice, 0) > 0 && fpFormasPagamentos) {
    TTolmECFFormaPagamento* f = AchaFPGIndice(indice);
    if (!f) {
      auto n = std::make_unique<TTolmECFFormaPagamento>();
      n->SetIndice(indice);
      n->SetDescricao(Trim(Descricao));
      n->SetPermiteVinculado(PermiteVinculado);
      f = &(*fpFormasPagamentos)[fpFormasPagamentos->Add(std::move(n))];
    }
    Descricao = f->Descricao();
  }
}

void TTolmECFBematech::CarregaRelatoriosGerenciais() {
  TTolmECFClass::CarregaRelatoriosGerenciais();
  if (!MFD()) return;
  try {
    const AnsiString r = EnviaComandoResp(Reg(51), 570);
    for (const auto& rg : Bematech::DecodificaRelatoriosGerenciais(r)) {
      auto n = std::make_unique<TTolmECFRelatorioGerencial>();
      n->SetIndice(rg.Indice);
      n->SetDescricao(rg.Descricao);
      n->SetContador(rg.Contador);
      fpRelatoriosGerenciais->Add(std::move(n));
    }
  } catch (...) {
    // Drops the list so that a partly filled one is not kept after a failure.
    fpRelatoriosGerenciais.reset();
    throw;
  }
}

void TTolmECFBematech::ProgramaRelatorioGerencial(std::string& Descricao, const std::string& Posicao) {
  CarregaRelatoriosGerenciais();
  Descricao = Trim(Descricao);
  if (!MFD()) throw Exception("Impressoras sem MFD não suportam Programação de Relatórios Gerenciais");
  for (auto& rg : RelatoriosGerenciais())
    if (SameText(Trim(rg.Descricao()), Descricao))
      throw Exception("Relatório Gerencial (" + Descricao + ") já existe.");
  // Accepts positions 2 to 30, so report 1 cannot be overwritten. Any other value, or text that is
  // no number, selects the first free position.
  int pos = StrToIntDef(Posicao, -1);
  if (pos < 2 || pos > 30) {
    pos = -1;
    for (int i = 2; i <= 30 && pos < 0; ++i)
      if (!AchaRGIndice(Z(i, 2))) pos = i;
    if (pos < 0) throw Exception("Não há espaço para programar novos RGs");
  }
  EnviaComando("R" + Z(pos, 2) + PadRight(Utf8ToAnsi(Descricao), 17));
  CarregaRelatoriosGerenciais();
}

void TTolmECFBematech::CarregaComprovantesNaoFiscais() {
  const AnsiString r = EnviaComandoResp(Reg(33), 1550, 8);
  // Stays empty on older printers, and the counters of the two special entries below then come out
  // as 0.
  AnsiString r47;
  if (fs25MFD) r47 = EnviaComandoResp(Reg(47), 60);
  TTolmECFClass::CarregaComprovantesNaoFiscais();
  for (const auto& c : Bematech::DecodificaComprovantesNaoFiscais(r)) {
    auto n = std::make_unique<TTolmECFComprovanteNaoFiscal>();
    n->SetIndice(c.Indice);
    n->SetDescricao(c.Descricao);
    n->SetTotal(c.Total);
    n->SetContador(c.Contador);
    fpComprovantesNaoFiscais->Add(std::move(n));
  }
  const bool mfd = fs25MFD;
  // Withdrawals and cash supplies are not among the programmed receipts. They are placed at
  // positions 0 and 1, with totals from the partial totals block, where the offsets differ by
  // generation, and counters from register 47.
  auto especial = [&](int Pos, const char* Indice, const char* Descricao, int Total, int Contador) {
    auto n = std::make_unique<TTolmECFComprovanteNaoFiscal>();
    n->SetIndice(Indice);
    n->SetDescricao(Descricao);
    n->SetTotal(RoundTo(ValorParcial(Total), 2));
    n->SetContador(Bematech::ContadorRegistrador47(r47, Contador));
    fpComprovantesNaoFiscais->Insert(Pos, std::move(n));
  };
  especial(0, "SA", "Sangria", mfd ? 393 : 197, 57);
  especial(1, "SU", "Suprimento", mfd ? 400 : 204, 59);
}

void TTolmECFBematech::LerTotaisComprovanteNaoFiscal() { CarregaComprovantesNaoFiscais(); }

void TTolmECFBematech::ProgramaComprovanteNaoFiscal(std::string& Descricao, const std::string& Tipo,
                                                    const std::string& Posicao) {
  const AnsiString desc = PadRight(Utf8ToAnsi(Descricao), 19);
  Descricao = AnsiToUtf8(desc);
  CarregaComprovantesNaoFiscais();
  int pos = StrToIntDef(Posicao, 0);
  if (pos <= 0 || pos > 50) pos = fpComprovantesNaoFiscais->Count() + 1;
  if (pos > 50) throw Exception("Não há espaço para programar novos Comprovantes não Fiscais");
  EnviaComando("(" + Z(pos, 2) + desc);
  auto n = std::make_unique<TTolmECFComprovanteNaoFiscal>();
  n->SetIndice(Z(pos, 2));
  n->SetDescricao(Descricao);
  fpComprovantesNaoFiscais->Add(std::move(n));
}

// ---- Coupon -----------------------------------------------------------------------------

void TTolmECFBematech::AbreCupom() {
  // The fields have no marks between them: 29 bytes of document, 30 of name and 80 of address. A
  // name is therefore sent only behind a document, and an address only behind a name. Older
  // printers get the document alone.
  AnsiString consumidor;
  const AnsiString doc = Utf8ToAnsi(Consumidor().Documento());
  if (!Trim(doc).empty()) {
    consumidor = PadRight(doc, 29);
    if (fs25MFD) {
      const AnsiString nome = Utf8ToAnsi(Consumidor().Nome()), end = Utf8ToAnsi(Consumidor().Endereco());
      if (!Trim(nome).empty()) {
        consumidor += PadRight(nome, 30);
        if (!Trim(end).empty()) consumidor += PadRight(end, 80);
      }
    }
  }
  SetAguardaImpressao(true);
  EnviaComando(AnsiString(1, '\0') + consumidor, 10);
  // Reached only if the printer accepted the command, so after a failure the consumer still counts
  // as not sent.
  Consumidor().SetEnviado(!consumidor.empty());
  fsTotalPago = 0;
  fpUltimaMsgPoucoPapel = 0;
}

void TTolmECFBematech::VendeItem(const std::string& Codigo, const std::string& Descricao,
                                 const std::string& AliquotaECF, double Qtd, double ValorUnitario,
                                 double ValorDescontoAcrescimo, const std::string& Unidade,
                                 const std::string& TipoDescontoAcrescimo, const std::string& DescontoAcrescimo) {
  if (Qtd > 9999) throw ETolmECFCMDInvalido("Quantidade deve ser inferior a 9999.");
  Bematech::TItem it{.Codigo = Utf8ToAnsi(Codigo),
                     .Descricao = Trim(Utf8ToAnsi(Descricao)),
                     .AliquotaECF = Utf8ToAnsi(AliquotaECF),
                     .Qtd = Qtd,
                     .ValorUnitario = ValorUnitario,
                     .ValorDescontoAcrescimo = ValorDescontoAcrescimo,
                     .Unidade = PadRight(Utf8ToAnsi(Unidade), 2),
                     .TipoDescontoAcrescimo = TipoDescontoAcrescimo,
                     .DescontoAcrescimo = DescontoAcrescimo};
  const bool acrescimo = DescontoAcrescimo != "D" && ValorDescontoAcrescimo > 0;
  // Three command forms exist. One sub-model has its own, the rest of the newer generation uses
  // the extended form, and older printers use the classic one unless there is a surcharge, which
  // that form cannot carry.
  if (fs25MFD && Pos(Trim(SubModeloECF()), "MP-7000 TH FI") > 0 && !Trim(SubModeloECF()).empty()) {
    EnviaComando(Bematech::ComandoItemMP7000(it));
  } else if (fs25MFD || acrescimo) {
    EnviaComando(Bematech::ComandoItemEstendido(it));
  } else {
    // The classic command has room for neither the unit nor a long description, so from version
    // 300 on they go ahead in commands of their own and must precede the sale. Descriptions of 30
    // bytes or more are sent up to 200 bytes.
    if (StrToIntDef(NumVersao(), 0) >= 300) {
      if (!Trim(it.Unidade).empty()) EnviaComando(">3" + it.Unidade);
      if (DescricaoGrande() && it.Descricao.size() >= 30) EnviaComando(">4" + Copy(it.Descricao, 1, 200));
    }
    EnviaComando(Bematech::ComandoItemClassico(it));
  }
  // A new item changes the totals, so both the payment sum and the cached block are dropped.
  fsTotalPago = 0;
  fsTotalizadoresParciais.clear();
}

void TTolmECFBematech::CancelaItemVendido(int NumItem) { EnviaComando(AnsiString(1, 31) + Z(NumItem, 4)); }

void TTolmECFBematech::SubtotalizaCupom(double DescontoAcrescimo, const AnsiString& MensagemRodape) {
  // The footer message goes with FechaCupom.
  EnviaComando(Bematech::ComandoDescontoAcrescimo(32, DescontoAcrescimo));
  fsTotalPago = 0;
}

void TTolmECFBematech::EfetuaPagamento(const std::string& CodFormaPagto, double Valor, const AnsiString& Observacao,
                                       bool ImprimeVinculado) {
  EnviaComando("H" + Utf8ToAnsi(CodFormaPagto) + Z(Cents(Valor), 14) + Copy(Utf8ToAnsi(Observacao), 1, 80));
  // Added after the command, so a payment the printer refused is not counted.
  fsTotalPago += RoundTo(Valor, 2);
}

void TTolmECFBematech::FechaCupom(const AnsiString& Observacao, int IndiceBMP) {
  AnsiString obs = Utf8ToAnsi(Observacao);
  // The message ends in a line feed, and an empty one becomes a single line feed.
  if (obs.empty() || obs.back() != '\n') obs += '\n';
  obs = Copy(obs, 1, 492);
  SetAguardaImpressao(true);
  EnviaComando("\"" + obs, 15);
  fsTotalPago = 0;
}

void TTolmECFBematech::CancelaCupom() {
  // Bit 0x20 of register 17 says that a cancellation is possible right away. Without it some
  // preparation is needed, which depends on the generation.
  const int f = Flags("17");
  if (!(f & 0x20)) {
    if (fs25MFD) {
      int g = 0;
      try {
        g = Flags("65");
      } catch (const std::exception&) {
      }
      // The command "f" goes first when register 65 reports bit 0x40. Its failure is ignored
      // because the cancellation below is tried in any case.
      if (g & 0x40) {
        try {
          SetAguardaImpressao(true);
          EnviaComando("f", 5);
        } catch (const std::exception&) {
        }
      }
    } else if (f & 1) {
      // Older printers cancel only a coupon that has an item.
      VendeItem("00000", "CUPOM SERA CANCELADO", "NN", 1, 0.01, 0, "", "%", "D");
    }
  }
  SetAguardaImpressao(true);
  EnviaComando("\x0E", 15);
  fsTotalPago = 0;
  fsTotalizadoresParciais.clear();
  // Older printers get the closing command every time and MFD ones only in the report state. With
  // nothing open the command may fail, so errors are ignored.
  if (!MFD() || Estado() == estRelatorio) {
    try {
      FechaRelatorio();
    } catch (const std::exception&) {
    }
  }
}

// ---- Non-fiscal receipts -----------------------------------------------------------------

void TTolmECFBematech::NaoFiscalCompleto(const std::string& CodCNF, double Valor, const std::string& CodFormaPagto,
                                         const AnsiString& Obs, int IndiceBMP) {
  fsTotalizadoresParciais.clear();
  if (fs25MFD) {
    TTolmECFClass::NaoFiscalCompleto(CodCNF, Valor, CodFormaPagto, Obs, IndiceBMP);
    return;
  }
  // The older command names the payment form by its 16-byte description and not by its index, so
  // the form has to be known.
  TTolmECFFormaPagamento* f = AchaFPGIndice(CodFormaPagto);
  if (!f) throw Exception("Forma de pagamento: " + CodFormaPagto + " não encontrada");
  SetAguardaImpressao(true);
  EnviaComando(AnsiString(1, 25) + Utf8ToAnsi(CodCNF) + Z(Cents(Valor), 14) +
                   PadRight(Utf8ToAnsi(f->Descricao()), 16),
               13);
}

void TTolmECFBematech::AbreNaoFiscal(const std::string& CPF_CNPJ) {
  fsTotalizadoresParciais.clear();
  // Older printers take a non-fiscal receipt as one command. The steps therefore only collect:
  // opening clears, the item keeps code and value, the subtotal adjusts the value and the payment
  // keeps the form. FechaNaoFiscal then sends it all through NaoFiscalCompleto.
  if (!fs25MFD) {
    fsNFCodCNF.clear();
    fsNFValor = 0;
    return;
  }
  AnsiString doc = TrimRight(Utf8ToAnsi(CPF_CNPJ));
  if (!doc.empty()) doc = PadRight(doc, 28);
  SetAguardaImpressao(true);
  EnviaComando("M" + doc, 5);
}

void TTolmECFBematech::RegistraItemNaoFiscal(const std::string& CodCNF, double Valor, const AnsiString& Obs) {
  fsTotalizadoresParciais.clear();
  if (!fs25MFD) {
    if (!fsNFCodCNF.empty()) throw Exception("Essa versão de ECF apenas permite o registro de 1 Item não Fiscal");
    fsNFCodCNF = CodCNF;
    fsNFValor = Valor;
    return;
  }
  // Withdrawals and cash supplies are listed under letters but sent under the numbers 29 and 30.
  std::string cod = CodCNF == "SA" ? "29" : CodCNF == "SU" ? "30" : CodCNF;
  EnviaComando("N" + Utf8ToAnsi(cod) + Z(Cents(Valor), 14));
}

void TTolmECFBematech::SubtotalizaNaoFiscal(double DescontoAcrescimo, const AnsiString& MensagemRodape) {
  if (!fs25MFD) {
    // The value never drops below zero: 10.00 with a discount of 12.00 gives 0, and FechaNaoFiscal
    // then sends nothing.
    fsNFValor = std::max(0.0, fsNFValor + DescontoAcrescimo);
    return;
  }
  fsTotalizadoresParciais.clear();
  EnviaComando(Bematech::ComandoDescontoAcrescimo('O', DescontoAcrescimo));
}

void TTolmECFBematech::EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                                const AnsiString& Observacao, bool ImprimeVinculado) {
  fsTotalizadoresParciais.clear();
  if (!fs25MFD) {
    fsNFCodFPG = CodFormaPagto;
    return;
  }
  EfetuaPagamento(CodFormaPagto, Valor, Observacao, ImprimeVinculado);
}

void TTolmECFBematech::FechaNaoFiscal(const AnsiString& Observacao, int IndiceBMP) {
  fsTotalizadoresParciais.clear();
  if (!fs25MFD) {
    if (!fsNFCodCNF.empty() && !fsNFCodFPG.empty() && fsNFValor > 0) {
      // Copied and cleared before sending, so a failure does not leave a pending receipt that a
      // second call would send again.
      const std::string cnf = fsNFCodCNF, fpg = fsNFCodFPG;
      const double valor = fsNFValor;
      fsNFCodCNF.clear();
      fsNFCodFPG.clear();
      fsNFValor = 0;
      NaoFiscalCompleto(cnf, valor, fpg, Observacao, IndiceBMP);
    }
    return;
  }
  FechaCupom(Observacao, IndiceBMP);
}

void TTolmECFBematech::CancelaNaoFiscal() {
  if (!fs25MFD) {
    fsNFCodCNF.clear();
    fsNFCodFPG.clear();
    fsNFValor = 0;
    return;
  }
  EnviaComando("Q");
}

// ---- Drawer, readings, reports ---------------------------------------------------------------

void TTolmECFBematech::AbreGaveta() {
  EnviaComando("\x16\x64");
  Pausa(100);
}

void TTolmECFBematech::LeituraX() {
  SetAguardaImpressao(true);
  EnviaComando("\x06", MFD() ? 20 : 40);
}

void TTolmECFBematech::LeituraXSerial(TStringList& Linhas) {
  // The length of the text is not known beforehand, so the end is recognised by the ETX.
  const AnsiString r = EnviaComandoResp("E", -1, 10);
  Linhas.Clear();
  Linhas.SetText(AnsiToUtf8(r));
}

void TTolmECFBematech::ReducaoZ(TDateTime DataHora) {
  AnsiString cmd = "\x05";
  // Twelve digits of date and time go along only when given; "nn" stands for the minutes. With 0
  // the command goes alone.
  if (DataHora != 0) cmd += FormatDateTime("ddmmyyhhnnss", DataHora);
  SetAguardaImpressao(true);
  EnviaComando(cmd, MFD() ? 30 : 40);
}

void TTolmECFBematech::AbreRelatorioGerencial(int Indice) {
  // Numbered reports need an MFD printer and a programmed position. In the other cases the general
  // report is opened.
  if (MFD() && Indice > 0) {
    if (!AchaRGIndice(Z(Indice, 2)))
      throw Exception("Relatório Gerencial: " + Z(Indice, 2) + " não foi cadastrado.");
    SetAguardaImpressao(true);
    EnviaComando("S" + Z(Indice, 2), 10);
  } else {
    SetAguardaImpressao(true);
    EnviaComando("\x14", 30);
  }
}

void TTolmECFBematech::ImprimeTexto(const AnsiString& Linha, char Prefixo, bool Relatorio) {
  const AnsiString texto = QuebraLinhas(Utf8ToAnsi(Linha), Colunas());
  // Printers that are not thermal get the text line by line, each line behind the prefix byte.
  if (!Termica()) {
    ImprimeLinhaALinha(texto, AnsiString(1, Prefixo));
    return;
  }
  for (const auto& b : Bematech::DivideBlocosTermica(texto, Colunas(), Relatorio)) {
    // Waits for the paper only on blocks with a limit above 3, which means 16 line feeds or more;
    // shorter ones follow one another without a pause.
    SetAguardaImpressao(b.TimeOut > 3);
    EnviaComando(AnsiString(1, Prefixo) + b.Texto, b.TimeOut);
  }
}

void TTolmECFBematech::LinhaRelatorioGerencial(const AnsiString& Linha, int IndiceBMP) {
  ImprimeTexto(Linha, 20, true);
}

void TTolmECFBematech::LinhaCupomVinculado(const AnsiString& Linha) { ImprimeTexto(Linha, 'C', false); }

void TTolmECFBematech::AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                          const std::string& CodComprovanteNaoFiscal, double Valor) {
  TTolmECFFormaPagamento* f = AchaFPGIndice(CodFormaPagto);
  if (!f) throw Exception("Forma de Pagamento: " + CodFormaPagto + " não foi cadastrada.");
  // The coupon number is sent with six digits, so "123" becomes "000123".
  const AnsiString coo = PadLeft(Trim(COO), 6, '0');
  const AnsiString desc = PadRight(Utf8ToAnsi(f->Descricao()), 16);
  // The longer form, with value and coupon number, is tried first on newer printers and on older
  // ones above version 309. If it is refused, the short form with only the payment name follows.
  if (Valor > 0 && (fs25MFD || StrToIntDef(NumVersao(), 0) > 309)) {
    try {
      SetAguardaImpressao(true);
      EnviaComando("B" + desc + Z(Cents(Valor), 14) + coo, 10);
      return;
    } catch (const std::exception&) {
    }
  }
  SetAguardaImpressao(true);
  EnviaComando("B" + desc, 10);
}

void TTolmECFBematech::FechaRelatorio() {
  SetAguardaImpressao(true);
  EnviaComando("\x15", 10);
}

void TTolmECFBematech::CortaPapel(bool CorteParcial) {
  if (!MFD()) {
    TTolmECFClass::CortaPapel(CorteParcial);
    return;
  }
  // On MFD printers the cut travels as an escape sequence inside a report line, so outside an open
  // report nothing is done.
  if (Estado() != estRelatorio) return;
  try {
    LinhaRelatorioGerencial(AnsiString(1, 27) + (CorteParcial ? "m" : "w"));
    Pausa(100);
  } catch (const std::exception&) {
    // Bit 2 of ST1 means that the printer does not know the command, and the base class then takes
    // over. Other failures go on to the caller. The status read here is the one left by the
    // command that just failed.
    if (fsST1 & 0x04)
      TTolmECFClass::CortaPapel(CorteParcial);
    else
      throw;
  }
}

// ---- Cheques, settings, recovery -----------------------------------------------------------

void TTolmECFBematech::ImprimeCheque(const std::string& Banco, double Valor, const std::string& Favorecido,
                                     const std::string& Cidade, TDateTime Data, const std::string& Observacao) {
  // The bank code is brought to three digits for the lookup, so "1" becomes "001".
  const std::string banco = Z(StrToInt64Def(Banco, 0), 3);
  TTolmCHQModelo* m = ModelosCheque().AchaModeloBanco(banco);
  if (!m) throw Exception("Modelo de cheque do Banco: " + banco + " não encontrado");
  EnviaComando(Bematech::ComandoCheque(Valor, Utf8ToAnsi(Favorecido), Utf8ToAnsi(Cidade), Data, *m,
                                       Utf8ToAnsi(Observacao)));
}

void TTolmECFBematech::CancelaImpressaoCheque() { EnviaComando(">1"); }

void TTolmECFBematech::MudaHorarioVerao() { EnviaComando("\x12"); }

void TTolmECFBematech::MudaHorarioVerao(bool EHorarioVerao) {
  // The command has no argument and flips the setting, so it is sent only when the current state
  // differs from the one wanted.
  if (EHorarioVerao != HorarioVerao()) MudaHorarioVerao();
}

void TTolmECFBematech::MudaArredondamento(bool Arredondar) {
  EnviaComando("'" + AnsiString(1, Arredondar ? 1 : 0));
}

void TTolmECFBematech::CorrigeEstadoErro(bool Reducao) {
  // Goes from mild to strong: the printer's own command, then the base class recovery, then
  // getting rid of a coupon that is still open. Errors from the printer commands here are ignored,
  // because the next step is tried anyway.
  try {
    EnviaComando("F");
    Pausa(200);
  } catch (const std::exception&) {
  }
  TTolmECFClass::CorrigeEstadoErro(Reducao);
  const TTolmECFEstado e = Estado();
  if (e == estVenda || e == estPagamento) {
    try {
      AbreCupom();
    } catch (const std::exception&) {
    }
    try {
      CancelaCupom();
    } catch (const std::exception&) {
    }
  }
}

void TTolmECFBematech::ImpactoAgulhas(int NivelForca) {
  if (fs25MFD || StrToIntDef(NumVersao(), 0) < 310)
    throw Exception("Comando para aumentar o impacto das agulhas não disponível neste modelo de ECF.");
  // Values outside 1 to 3 are moved to the nearest limit, so 7 is sent as 3.
  const int nivel = std::clamp(NivelForca, 1, 3);
  EnviaComando("|" + std::to_string(nivel));
}

// ---- Fiscal memory and MFD ---------------------------------------------------------------------

void TTolmECFBematech::LeituraMemoriaFiscal(int ReducaoInicial, int ReducaoFinal, bool Simplificada) {
  SetAguardaImpressao(true);
  // Capital letters ask for the full reading and small ones for the simplified. The waiting time
  // grows with the range: reductions 10 to 50 give 40 + 80 = 120.
  EnviaComando(AnsiString(1, 8) + Z(ReducaoInicial, 6) + Z(ReducaoFinal, 6) + (Simplificada ? "i" : "I"),
               ReducaoFinal - ReducaoInicial + 80);
}

void TTolmECFBematech::LeituraMemoriaFiscal(TDateTime DataInicial, TDateTime DataFinal, bool Simplificada) {
  SetAguardaImpressao(true);
  // Trunc drops the time of day, so whole days are counted for the waiting time.
  EnviaComando(AnsiString(1, 8) + FormatDateTime("ddmmyy", DataInicial) + FormatDateTime("ddmmyy", DataFinal) +
                   (Simplificada ? "i" : "I"),
               static_cast<int>(Trunc(DataFinal) - Trunc(DataInicial)) + 80);
}

void TTolmECFBematech::LeituraMemoriaFiscalSerial(int ReducaoInicial, int ReducaoFinal, TStringList& Linhas,
                                                  bool Simplificada) {
  // 'R' and 'r' send the reading to the computer instead of the paper. This takes less time:
  // reductions 10 to 50 give 40 / 2 + 30 = 50.
  const AnsiString r =
      EnviaComandoResp(AnsiString(1, 8) + Z(ReducaoInicial, 6) + Z(ReducaoFinal, 6) + (Simplificada ? "r" : "R"), -1,
                       (ReducaoFinal - ReducaoInicial) / 2 + 30);
  Linhas.Clear();
  Linhas.SetText(AnsiToUtf8(r));
}

void TTolmECFBematech::LeituraMemoriaFiscalSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                                                  bool Simplificada) {
  const int dias = static_cast<int>(Trunc(DataFinal) - Trunc(DataInicial));
  const AnsiString r = EnviaComandoResp(AnsiString(1, 8) + FormatDateTime("ddmmyy", DataInicial) +
                                            FormatDateTime("ddmmyy", DataFinal) + (Simplificada ? "r" : "R"),
                                        -1, dias / 2 + 30);
  Linhas.Clear();
  Linhas.SetText(AnsiToUtf8(r));
}

void TTolmECFBematech::LeituraMFDSerial(int COOInicial, int COOFinal, TStringList& Linhas,
                                        TTolmECFTipoDocumentoSet Documentos) {
  // Reading the user is a printer command of its own, so it has to be finished before the journal
  // is requested. The waiting time allows 2 for each coupon plus 30, so 100 to 110 gives 50.
  const std::string usuario = UsuarioAtual();
  const AnsiString r =
      EnviaComandoResp(">EC" + Z(COOInicial, 6) + Z(COOFinal, 6) + usuario, -1, 2 * (COOFinal - COOInicial) + 30);
  Linhas.Clear();
  Linhas.SetText(AnsiToUtf8(r));
}

void TTolmECFBematech::LeituraMFDSerial(TDateTime DataInicial, TDateTime DataFinal, TStringList& Linhas,
                                        TTolmECFTipoDocumentoSet Documentos) {
  const int dias = static_cast<int>(Trunc(DataFinal) - Trunc(DataInicial));
  const AnsiString r = EnviaComandoResp(
      ">ED" + FormatDateTime("ddmmyy", DataInicial) + FormatDateTime("ddmmyy", DataFinal), -1, dias / 2 + 30);
  Linhas.Clear();
  Linhas.SetText(AnsiToUtf8(r));
}

void TTolmECFBematech::IdentificaPAF(const std::string& Linha1, const std::string& Linha2) {
  const AnsiString paf = PadRight(Utf8ToAnsi(Linha1), 42) + PadRight(Utf8ToAnsi(Linha2), 42);
  EnviaComando(">@" + paf);
  // Kept only after the printer took both lines, each padded to 42 characters; PAF() answers from
  // this copy.
  fsPAF = AnsiToUtf8(paf);
}

// ---- Vendor libraries (MFD exports) --------------------------------------------------------------

void TTolmECFBematech::CarregaFuncoesDLL() {
  const std::string bemafi = "Bemafi32.dll";
  CarregaFuncaoDLL("Bematech_FI_AbrePortaSerial", xBematech_FI_AbrePortaSerial, bemafi);
  CarregaFuncaoDLL("Bematech_FI_FechaPortaSerial", xBematech_FI_FechaPortaSerial, bemafi);
  CarregaFuncaoDLL("Bematech_FI_DownloadMFD", xBematech_FI_DownloadMFD, bemafi);
  CarregaFuncaoDLL("Bematech_FI_FormatoDadosMFD", xBematech_FI_FormatoDadosMFD, bemafi);
  CarregaFuncaoDLL("Bematech_FI_HabilitaDesabilitaRetornoEstendidoMFD",
                   xBematech_FI_HabilitaDesabilitaRetornoEstendidoMFD, bemafi);
  CarregaFuncaoDLL("Bematech_FI_RetornoImpressoraMFD", xBematech_FI_RetornoImpressoraMFD, bemafi);
  // May ask the printer for its sub-model, so it has to happen while the driver still holds the
  // port; ExportaMFD keeps to that order.
  const std::string sub = SubModeloECF();
  // The sub-model is searched for inside the list, not the other way round. It decides which
  // library supplies the last two functions, one of which is exported under a different name in
  // each.
  if (!sub.empty() && Pos(sub, "MP-2000|MP-6000 TH FI ") > 0) {
    CarregaFuncaoDLL("BemaGeraRegistrosTipoE", xBemaGeraRegistrosTipoE, "BemaMFD.dll");
    CarregaFuncaoDLL("GeraTxtPorCOO", xGeraTxtPorCOO, "BemaMFD.dll");
  } else {
    CarregaFuncaoDLL("BemaGeraRegistrosTipoE", xBemaGeraRegistrosTipoE, "BemaMFD2.dll");
    CarregaFuncaoDLL("BemaGeraTxtPorCOO", xGeraTxtPorCOO, "BemaMFD2.dll");
  }
}

void TTolmECFBematech::AbrePortaDLL(const std::string& Porta, const std::string& Path) {
  // A result of -4 leads to the settings file being written and one more attempt. Only 1 counts as
  // success.
  int r = xBematech_FI_AbrePortaSerial();
  if (r == -4) {
    // The library reads its port from its own settings file.
    TIniFile ini(ApplicationPath() + "BemaFi32.ini");
    TIniFile::Batch lote(ini);
    ini.WriteString("Sistema", "Porta", Porta);
    ini.WriteString("Sistema", "Path", Path);
  }
  if (r == -4) r = xBematech_FI_AbrePortaSerial();
  if (r != 1)
    throw Exception("Erro: " + std::to_string(r) + " ao abrir a Porta com:\r\nBematech_FI_AbrePortaSerial()");
}

void TTolmECFBematech::ExportaMFD(
    const AnsiString& NomeArquivo,
    const std::function<void(const std::string& Prefixo, const std::string& Usuario)>& Chamadas) {
  // Runs Chamadas while the vendor library has the serial port. The order matters: the user and
  // the library functions are fetched first, since both may need the printer, then the port is
  // released and the library opens it. Leftovers of an earlier export are deleted so that a later
  // check cannot find an old file.
  const std::string prefixo = ExtractFilePath(NomeArquivo) + "Tolm";
  DeleteFile(prefixo + ".mfd");
  int64_t u = 0;
  try {
    u = StrToInt64Def(UsuarioAtual(), 0);
  } catch (const std::exception&) {
  }
  // A user of 0, or one that cannot be read, becomes 1.
  const std::string usuario = std::to_string(u > 0 ? u : 1);
  CarregaFuncoesDLL();
  const bool ativo = Ativo();
  const std::string porta = fpDevice->Porta();
  fpAtivo = false;  // the library owns the port meanwhile
  if (ativo) fpDevice->Desativar();
  // Created before the library opens the port, so a failed opening also closes it, removes the
  // working files and gives the port back to the driver.
  TAoSair fim{[&] {
    if (xBematech_FI_FechaPortaSerial) xBematech_FI_FechaPortaSerial();
    DeleteFile(prefixo + ".mfd");
    DeleteFile(prefixo + "_ESP_.txt");
    DeleteFile(prefixo + "_ESP_TMP.txt");
    if (ativo) {
      // Must not let an exception out, as this runs inside a destructor.
      try {
        fpDevice->Ativar();
      } catch (const std::exception&) {
      }
    }
    fpAtivo = ativo;
  }};
  AbrePortaDLL(porta, ExtractFilePath(NomeArquivo));
  Chamadas(prefixo, usuario);
}

namespace {

void ConfereResultado(const char* Funcao, int R, bool AceitaZero) {
  // Success is 1; for some functions 0 is accepted as well, which the caller states.
  if (R == 1 || (AceitaZero && R == 0)) return;
  throw Exception(std::string("Erro ao executar ") + Funcao + ".\r\nCod.: " + std::to_string(R));
}

// A good result code is not enough: the file has to exist before the next step uses it.
void ConfereArquivo(const char* Funcao, const std::string& Arquivo) {
  if (!FileExists(Arquivo))
    throw Exception(std::string("Erro na execução de ") + Funcao + ".\r\nArquivo: \"" + Arquivo + "\" não gerado");
}

}  // namespace

void TTolmECFBematech::GeraRegistrosTipoE(const std::string& Prefixo, const AnsiString& NomeArquivo,
                                          const std::string& Inicio, const std::string& Fim) {
  // The first two lines of the printed header go into the records. If the header cannot be read
  // they stay empty and the export goes on.
  std::string l1, l2;
  try {
    TStringList c;
    c.SetText(Cliche());
    if (c.Count() > 0) l1 = c[0];
    if (c.Count() > 1) l2 = c[1];
  } catch (const std::exception&) {
  }
  const char* e = "";
  const std::string mfd = Prefixo + ".mfd";
  ConfereResultado("BemaGeraRegistrosTipoE",
                   xBemaGeraRegistrosTipoE(mfd.c_str(), NomeArquivo.c_str(), Inicio.c_str(), Fim.c_str(), l1.c_str(),
                                           l2.c_str(), e, "2", e, e, e, e, e, e, e, e, e, e, e, e, e),
                   true);
  ConfereArquivo("BemaGeraRegistrosTipoE", NomeArquivo);
}

// Downloads the memory into Prefixo.mfd: Tipo "1" by dates (ddmmyy), "2" by COO.
void TTolmECFBematech::BaixaMFD(const std::string& Prefixo, const char* Tipo, const std::string& Inicio,
                                const std::string& Fim, const std::string& Usuario) {
  const std::string mfd = Prefixo + ".mfd";
  ConfereResultado("Bematech_FI_DownloadMFD",
                   xBematech_FI_DownloadMFD(mfd.c_str(), Tipo, Inicio.c_str(), Fim.c_str(), Usuario.c_str()), false);
  ConfereArquivo("Bematech_FI_DownloadMFD", mfd);
}

void TTolmECFBematech::EspelhoMFD(const AnsiString& NomeArquivo, const char* Tipo, const std::string& Inicio,
                                  const std::string& Fim) {
  // The memory is downloaded first and the library then formats that file. Tipo has to agree with
  // the form of Inicio and Fim: "1" with dates, "2" with coupon numbers.
  ExportaMFD(NomeArquivo, [&](const std::string& Prefixo, const std::string& Usuario) {
    BaixaMFD(Prefixo, Tipo, Inicio, Fim, Usuario);
    const std::string mfd = Prefixo + ".mfd";
    ConfereResultado("Bematech_FI_FormatoDadosMFD",
                     xBematech_FI_FormatoDadosMFD(mfd.c_str(), NomeArquivo.c_str(), "0", Tipo, Inicio.c_str(),
                                                  Fim.c_str(), Usuario.c_str()),
                     false);
    ConfereArquivo("Bematech_FI_FormatoDadosMFD", NomeArquivo);
  });
}

void TTolmECFBematech::EspelhoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal, const AnsiString& NomeArquivo,
                                      TTolmECFTipoDocumentoSet) {
  // The dates are sent as ddmmyy, the form that goes with type "1".
  EspelhoMFD(NomeArquivo, "1", FormatDateTime("ddmmyy", DataInicial), FormatDateTime("ddmmyy", DataFinal));
}

void TTolmECFBematech::EspelhoMFD_DLL(int COOInicial, int COOFinal, const AnsiString& NomeArquivo,
                                      TTolmECFTipoDocumentoSet) {
  EspelhoMFD(NomeArquivo, "2", Z(COOInicial, 6), Z(COOFinal, 6));
}

void TTolmECFBematech::ArquivoMFD_DLL(TDateTime DataInicial, TDateTime DataFinal, const AnsiString& NomeArquivo,
                                      TTolmECFTipoDocumentoSet) {
  ExportaMFD(NomeArquivo, [&](const std::string& Prefixo, const std::string& Usuario) {
    const std::string i = FormatDateTime("ddmmyy", DataInicial), f = FormatDateTime("ddmmyy", DataFinal);
    BaixaMFD(Prefixo, "1", i, f, Usuario);
    GeraRegistrosTipoE(Prefixo, NomeArquivo, i, f);
  });
}

void TTolmECFBematech::ArquivoMFD_DLL(int COOInicial, int COOFinal, const AnsiString& NomeArquivo,
                                      TTolmECFTipoDocumentoSet Documentos) {
  ExportaMFD(NomeArquivo, [&](const std::string& Prefixo, const std::string& Usuario) {
    // The final records are made by dates, not by coupon numbers. So the coupon range is first
    // turned into a text, the first and last dates are picked out of it, and those dates drive
    // GeraRegistrosTipoE.
    const std::string mfd = Prefixo + ".mfd", esp = Prefixo + "_ESP_.txt", tmp = Prefixo + "_ESP_TMP.txt";
    BaixaMFD(Prefixo, "2", std::to_string(COOInicial), std::to_string(COOFinal), Usuario);
    ConfereResultado("GeraTxtPorCOO",
                     xGeraTxtPorCOO(mfd.c_str(), esp.c_str(), StrToIntDef(Usuario, 1), COOInicial, COOFinal), true);
    // The library writes the text a little after it returns.
    Pausa(2000);
    TStringList texto;
    texto.LoadFromFile(esp);
    Pausa(2000);
    TStringList linhas;
    // Blank lines are removed because the dates below are found by line number.
    for (const auto& l : texto)
      if (!Trim(l).empty()) linhas.Add(l);
    linhas.SaveToFile(tmp);
    auto data = [](const std::string& s) {
      TDateTime d = 0;
      return TryStrToDateTime(s, d, "dd/mm/yyyy") ? d : 0.0;
    };
    const int n = linhas.Count();
    // The start date is expected in the first ten characters of the seventh line, or of the eighth
    // when that holds no valid date. The end date is in the last line but one, from character 20
    // on.
    std::string ini = n > 6 ? Copy(linhas[6], 1, 10) : "";
    if (data(ini) == 0 && n > 7) ini = Copy(linhas[7], 1, 10);
    const std::string fim = n >= 2 ? Copy(linhas[n - 2], 20, 10) : "";
    // For the sub-models in this list the start date is taken from the third line from the end
    // instead, from character 29 on.
    if (Pos(SubModeloECF(), "MP-2000|MP-6000 TH FI") > 0 && n >= 3) ini = Copy(linhas[n - 3], 29, 10);
    GeraRegistrosTipoE(Prefixo, NomeArquivo, FormatDateTime("ddmmyy", data(ini)), FormatDateTime("ddmmyy", data(fim)));
  });
}

}  // namespace tolm
