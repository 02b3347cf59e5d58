// Golden vectors for the Bematech framing and answer decoding.
#include <gtest/gtest.h>

#include "ecf/drivers/TolmECFBematech.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

using namespace Bematech;

// Bytes are appended one at a time so that zeros stay inside the string; a plain literal would end
// at the first one.
AnsiString B(std::initializer_list<int> Bytes) {
  AnsiString r;
  for (int b : Bytes) r += static_cast<char>(b);
  return r;
}

// A frame is byte 2, a length (low byte first), ESC (27), the command and a checksum (low byte
// first). The length counts from ESC to the end of the checksum: for the command 19 it is 1 + 1 +
// 2 = 4. The checksum adds ESC and the command: 27 + 19 = 46.
TEST(BematechFrame, GoldenFrames) {
  EXPECT_EQ(MontaComando(B({19})), B({2, 4, 0, 27, 19, 46, 0}));
  // 27 + 255 + 18 = 300: the carry goes to the second checksum byte.
  EXPECT_EQ(MontaComando(B({255, 18})), B({2, 5, 0, 27, 255, 18, 44, 1}));
  // An empty command gives no bytes at all, not a frame around a lone ESC.
  EXPECT_EQ(MontaComando(""), "");
  // Register 41 (firmware version of the MFD generation).
  EXPECT_EQ(MontaComando(B({35, 41})), B({2, 5, 0, 27, 35, 41, 103, 0}));
  // A long command: the length passes 255 too.
  AnsiString longo(300, 'A');
  AnsiString f = MontaComando(longo);
  // ESC, 300 bytes and the checksum make a length of 303; the start byte and the length field
  // bring the whole to 306. As 303 = 256 + 47, the length bytes are 47 and 1.
  ASSERT_EQ(f.size(), 306u);
  EXPECT_EQ(f[1], static_cast<char>(303 % 256));
  EXPECT_EQ(f[2], static_cast<char>(1));
}

// LeFrame takes a buffer that may hold less or more than one frame. Status tells whether to wait,
// take the command or drop bytes; Usados counts the bytes done with, so "resto" is left for the
// next call.
TEST(BematechFrame, LeFrameReadsWhatMontaComandoWrites) {
  AnsiString f = MontaComando("\x23\x29");
  for (size_t n = 0; n < f.size(); ++n) EXPECT_EQ(LeFrame(f.substr(0, n)).Status, TFrameStatus::Incompleto);
  TFrameLido l = LeFrame(f + "resto");
  EXPECT_EQ(l.Status, TFrameStatus::Ok);
  EXPECT_EQ(l.Cmd, "\x23\x29");
  EXPECT_EQ(l.Usados, f.size());

  AnsiString errado = f;
  // This is the high byte of the checksum: flipping its lowest bit turns 103 into 359 while the
  // length still fits.
  errado.back() ^= 1;
  EXPECT_EQ(LeFrame(errado).Status, TFrameStatus::ChecksumErrado);

  // A frame whose first byte is not ESC.
  AnsiString semEsc = B({2, 4, 0, 28, 19, 47, 0});
  // The checksum agrees with the altered byte (28 + 19 = 47), so the missing ESC alone causes the
  // refusal.
  EXPECT_EQ(LeFrame(semEsc).Status, TFrameStatus::SemESC);

  TFrameLido lixo = LeFrame("xy" + f);
  EXPECT_EQ(lixo.Status, TFrameStatus::Lixo);
  EXPECT_EQ(lixo.Usados, 2u);
  // A length of 1 cannot hold ESC and two checksum bytes, and 65535 is also refused. Answering
  // Incompleto would keep a reader waiting for bytes that never come.
  EXPECT_EQ(LeFrame(B({2, 1, 0})).Status, TFrameStatus::Lixo);
  EXPECT_EQ(LeFrame(B({2, 255, 255})).Status, TFrameStatus::Lixo);
}

// The second argument selects the layout. With a count, the data comes first and the two status
// bytes close the answer; with -1 the status leads and text follows up to byte 3 (ETX), which is
// cut off.
TEST(BematechResposta, SplitsDataAndStatus) {
  TResposta r = DecodificaResposta(B({0x00, 0x12, 0x34, 0x40, 0x01}), 3);
  EXPECT_EQ(r.Dados, B({0x00, 0x12, 0x34}));
  EXPECT_EQ(r.ST1, 0x40);
  EXPECT_EQ(r.ST2, 0x01);

  r = DecodificaResposta(B({0, 0, 'A', 'B', 3}), -1);
  EXPECT_EQ(r.Dados, "AB");
  EXPECT_EQ(r.ST1, 0);
  r = DecodificaResposta(B({0x04, 0x00}), -1);
  EXPECT_EQ(r.ST1, 4);
  EXPECT_EQ(r.Dados, "");

  // Too short: what is missing stays 0 or empty, nothing is read beyond.
  r = DecodificaResposta(B({0x12}), 3);
  EXPECT_EQ(r.ST1, 0);
  EXPECT_EQ(r.Dados, "");
  r = DecodificaResposta(B({1, 2, 3, 0x80}), 3);
  // ST1 sits right after the three data bytes and can be read, yet Dados stays empty because the
  // answer lacks its last byte.
  EXPECT_EQ(r.ST1, 0x80);
  EXPECT_EQ(r.ST2, 0);
  EXPECT_EQ(r.Dados, "");
  r = DecodificaResposta("", -1);
  EXPECT_EQ(r.ST1, 0);
}

// RespostaCompleta tells a reader when to stop. A fixed answer needs its count plus two status
// bytes, so 3 asks for five bytes and 0 for two. With -1 the end is an error status or an ETX
// within the last four bytes.
TEST(BematechResposta, CompleteAnswers) {
  struct Caso {
    AnsiString Bytes;
    int BytesResp;
    bool Completa;
  } casos[] = {
      {B({0, 0x12, 0x34, 0}), 3, false},
      {B({0, 0x12, 0x34, 0, 0}), 3, true},
      {B({0, 0}), 0, true},
      {B({0}), 0, false},
      {B({0x40, 0}), -1, true},  // an error status ends a reading at once
      {B({0, 0}), -1, false},
      {B({0, 0, 'A', 'B'}), -1, false},
      {B({0, 0, 'A', 'B', 3}), -1, true},
      {B({0, 0, 'A', 3, 'B', 'C', 'D'}), -1, true},  // ETX among the last four
      {B({0, 0, 3, 'A', 'B', 'C', 'D'}), -1, false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(RespostaCompleta(c.Bytes, c.BytesResp), c.Completa) << BytesToHex(c.Bytes);
}

// Bits are walked from 0 to 7, the ST1 text of a bit going before its ST2 text. So 0x84 with 0x90
// gives ST1 bit 2, ST2 bit 4, ST1 bit 7, ST2 bit 7.
TEST(BematechStatus, MessagesInBitOrder) {
  EXPECT_EQ(MensagensStatus(0, 0, false), "");
  EXPECT_EQ(MensagensStatus(1, 1, false), "Número de parâmetros de CMD inválido\r\nComando não executado\r\n");
  EXPECT_EQ(MensagensStatus(0x42, 0, false), "Cupom aberto\r\nPouco papel\r\n");
  // The status request reports an open coupon and little paper as news.
  EXPECT_EQ(MensagensStatus(0x42, 0, true), "");
  EXPECT_EQ(MensagensStatus(0x84, 0x90, true),
            "Comando inexistente\r\nAlíquota não programada\r\nFim de papel\r\n"
            "Tipo de parâmetro de CMD inválido\r\n");
  std::string all = MensagensStatus(255, 255, false);
  for (int b = 0; b < 8; ++b) {
    EXPECT_NE(all.find(MsgST1[b]), std::string::npos);
    EXPECT_NE(all.find(MsgST2[b]), std::string::npos);
  }

  std::string m = "Fim de papel\r\nPOUCO PAPEL\r\nPouco papel\r\n";
  // Both spellings go, whatever their case. The result says whether something was removed, so the
  // second call returns false.
  EXPECT_TRUE(RemovePoucoPapel(m));
  EXPECT_EQ(m, "Fim de papel\r\n");
  EXPECT_FALSE(RemovePoucoPapel(m));
}

// InfoRegistrador gives the answer length of a register and whether its bytes are packed decimal.
// A wrong width would make a reading stop short or wait for bytes that are not sent.
TEST(BematechRegistradores, WidthsAndCoding) {
  struct Caso {
    int N, Bytes;
    bool BCD;
  } casos[] = {{0, 15, false},  {1, 2, true},     {2, 33, false},   {3, 9, true},    {4, 7, true},
               {7, 3, true},    {13, 186, false}, {17, 1, false},   {23, 6, true},   {24, 18, true},
               {25, 171, true}, {29, 2, false},   {32, 1925, false}, {33, 1550, false}, {40, 20, false},
               {47, 60, true},  {51, 570, false}, {49, 620, false}, {50, 780, false}, {60, 42, true},
               {62, 10, true},  {72, 6, true},    {99, 2, true},    {253, 1, false}};
  for (const auto& c : casos) {
    EXPECT_EQ(InfoRegistrador(c.N).BytesResp, c.Bytes) << c.N;
    EXPECT_EQ(InfoRegistrador(c.N).BCD, c.BCD) << c.N;
  }
  EXPECT_EQ(NumeroRegistrador("41"), 41);
  // The number is kept to one byte: 300 - 256 = 44, and -1 becomes 255. Text that is no number
  // falls back to register 0.
  EXPECT_EQ(NumeroRegistrador("300"), 44);
  EXPECT_EQ(NumeroRegistrador("abc"), 0);
  EXPECT_EQ(NumeroRegistrador("-1"), 255);
  EXPECT_EQ(ConverteRegistrador(9, B({0x01, 0x23})), "0123");
  EXPECT_EQ(ConverteRegistrador(0, "AB 12"), "AB 12");
}

// The digits are day, month, year, hour, minute, second. The short year is placed in a century: 26
// is 2026, 99 is 1999. Impossible or empty values raise an exception instead of giving a false
// date.
TEST(BematechRegistradores, DatesAndTimes) {
  EXPECT_DOUBLE_EQ(DecodificaDataHora("150126103045"), EncodeDateTime(2026, 1, 15, 10, 30, 45));
  EXPECT_DOUBLE_EQ(DecodificaData("311299"), EncodeDate(1999, 12, 31));
  EXPECT_THROW(DecodificaData("000000"), Exception);
  EXPECT_THROW(DecodificaDataHora("150126256000"), Exception);
  EXPECT_THROW(DecodificaData(""), Exception);
}

TEST(BematechTabelas, TaxRates) {
  // Three rates 18,00 12,00 5,00; the second is ISSQN (bit 6 of the first flag).
  AnsiString r26 = B({0x03, 0x18, 0x00, 0x12, 0x00, 0x05, 0x00});
  r26 += AnsiString(33 - r26.size(), '\0');
  // The ISSQN flags run from the top bit down: rate 1 is 0x80 of the first byte, rate 2 is 0x40,
  // and rate 9 starts the second byte.
  auto al = DecodificaAliquotas(B({0x40, 0x00}), r26);
  ASSERT_EQ(al.size(), 3u);
  EXPECT_EQ(al[0].Indice, "01");
  EXPECT_DOUBLE_EQ(al[0].Aliquota, 18.0);
  EXPECT_FALSE(al[0].ISSQN);
  EXPECT_TRUE(al[1].ISSQN);
  EXPECT_DOUBLE_EQ(al[2].Aliquota, 5.0);

  // Rate 9 is ISSQN through the most significant bit of the second byte.
  AnsiString r9 = B({0x09});
  for (int i = 0; i < 16; ++i) r9 += B({0x07, 0x00});
  al = DecodificaAliquotas(B({0, 0x80}), r9);
  ASSERT_EQ(al.size(), 9u);
  EXPECT_TRUE(al[8].ISSQN);
  EXPECT_FALSE(al[7].ISSQN);

  // An unreadable count: every slot, the empty ones skipped.
  AnsiString ruim = B({0xFF, 0x18, 0x00, 0x00, 0x00, 0x07, 0x00});
  al = DecodificaAliquotas("", ruim);
  ASSERT_EQ(al.size(), 2u);
  // The index is the slot in the printer, not the place in the result: slot 02 is empty and the
  // next rate is still 03.
  EXPECT_EQ(al[1].Indice, "03");
  EXPECT_TRUE(DecodificaAliquotas("", "").empty());
}

// Packs two decimal digits into each byte, with leading zeros: 7 in two bytes is 0x00 0x07. Valor
// must not be negative and must fit in Bytes * 2 digits.
AnsiString Bcd(int64_t Valor, int Bytes) {
  std::string d = IntToZeroPadded(Valor, Bytes * 2);
  AnsiString r;
  for (int i = 0; i < Bytes; ++i) r += static_cast<char>(((d[2 * i] - '0') << 4) | (d[2 * i + 1] - '0'));
  return r;
}

TEST(BematechTabelas, PaymentForms) {
  // Positions count from 1, hence the - 1 below. Form n has its name at 16n - 14 (2 for form 1, 34
  // for form 3) and its total at 10n + 824. Totals carry four decimals, so 1234500 is 123,45.
  AnsiString r(1925, '\0');
  r.replace(2 - 1, 16, PadRight("Dinheiro", 16));
  r.replace(3 * 16 - 14 - 1, 16, PadRight("Cart\xE3o", 16));
  r.replace(1 * 10 + 824 - 1, 10, Bcd(1234500, 10));  // 123,45
  r.replace(3 * 10 + 824 - 1, 10, Bcd(10000, 10));
  auto f = DecodificaFormasPagamento(r);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Indice, "01");
  EXPECT_EQ(f[0].Descricao, "Dinheiro");
  EXPECT_FALSE(f[0].PermiteVinculado);
  EXPECT_DOUBLE_EQ(f[0].Total, 123.45);
  EXPECT_EQ(f[1].Indice, "03");
  EXPECT_EQ(f[1].Descricao, "Cartão");  // printer bytes come back as native text
  EXPECT_TRUE(f[1].PermiteVinculado);
  EXPECT_DOUBLE_EQ(f[1].Total, 1.0);
  EXPECT_TRUE(DecodificaFormasPagamento("").empty());
  EXPECT_EQ(DecodificaFormasPagamento("xPIX").at(0).Descricao, "PIX");  // a short answer
}

TEST(BematechTabelas, NonFiscalAndReports) {
  // The answer is 50 entries of 31 bytes: counter 2, total 10, name 19. The third starts at 62;
  // the blank second one is skipped without shifting the index.
  AnsiString r33(1550, '\0');
  r33.replace(0, 2, Bcd(7, 2));
  r33.replace(2, 10, Bcd(500000, 10));
  r33.replace(12, 19, PadRight("CONTA LUZ", 19));
  r33.replace(62, 2, Bcd(1, 2));
  r33.replace(62 + 12, 19, PadRight("RECEBIMENTO", 19));
  auto c = DecodificaComprovantesNaoFiscais(r33);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].Indice, "01");
  EXPECT_EQ(c[0].Contador, 7);
  EXPECT_DOUBLE_EQ(c[0].Total, 50.0);
  EXPECT_EQ(c[1].Indice, "03");
  EXPECT_EQ(c[1].Descricao, "RECEBIMENTO");

  AnsiString r47(60, '\0');
  r47.replace(56, 2, Bcd(12, 2));
  EXPECT_EQ(ContadorRegistrador47(r47, 57), 12);
  EXPECT_EQ(ContadorRegistrador47("", 57), 0);

  AnsiString r51(570, '\0');
  r51.replace(0, 2, Bcd(3, 2));
  r51.replace(2, 17, PadRight("RELATORIO", 17));
  // Entries here take 19 bytes. 0xFF is no pair of decimal digits, so this one is dropped although
  // a name follows; the third, with a counter of zero, is kept.
  r51.replace(19, 2, B({0x00, 0xFF}));  // never programmed
  r51.replace(21, 17, PadRight("LIXO", 17));
  r51.replace(38 + 2, 17, PadRight("TEF", 17));
  auto rg = DecodificaRelatoriosGerenciais(r51);
  ASSERT_EQ(rg.size(), 2u);
  EXPECT_EQ(rg[0].Contador, 3);
  EXPECT_EQ(rg[1].Indice, "03");
  EXPECT_EQ(rg[1].Descricao, "TEF");

  // Each byte is one digit of the index here, not a packed pair: 1 and 2 make "12".
  EXPECT_EQ(IndiceFormaProgramada(B({0x00, 0x03})), "03");
  EXPECT_EQ(IndiceFormaProgramada(B({0x01, 0x02})), "12");
  EXPECT_EQ(IndiceFormaProgramada(""), "");
}

// A partial total is seven packed bytes with two decimals, at a position counted from 1: 150 at
// 113 is 1,50.
TEST(BematechTabelas, PartialTotals) {
  AnsiString t(219, '\0');
  t.replace(112, 7, Bcd(150, 7));
  EXPECT_DOUBLE_EQ(ValorParcial(t, 113), 1.5);
  EXPECT_DOUBLE_EQ(ValorParcial(t, 1), 0);
  EXPECT_DOUBLE_EQ(ValorParcial(t, 400), 0);  // beyond the answer
}

// Codes are trimmed and put in capitals, a single letter is doubled and a T number gets two
// digits. S01 counts as fixed, T03 does not.
TEST(BematechTabelas, TaxCodes) {
  struct Caso {
    const char* Texto;
    const char* Codigo;
    bool Fixo;
  } casos[] = {{"t7", "T07", false}, {"T03", "T03", false}, {"ff", "FF", true}, {" i", "II", true},
               {"n", "NN", true},    {"S01", "S01", true},  {"18", "18", false}, {"", "", false}};
  for (const auto& c : casos) {
    // Starts as the opposite of the expected value, so the test fails if the function leaves it
    // unwritten.
    bool fixo = !c.Fixo;
    EXPECT_EQ(TraduzAliquota(c.Texto, fixo), c.Codigo) << c.Texto;
    EXPECT_EQ(fixo, c.Fixo) << c.Texto;
  }
}

TEST(BematechItens, CommandForms) {
  TItem it{.Codigo = "123",
           .Descricao = "CAFE",
           .AliquotaECF = "01",
           .Qtd = 3,
           .ValorUnitario = 1.5,
           .ValorDescontoAcrescimo = 10,
           .Unidade = "UN",
           .TipoDescontoAcrescimo = "%",
           .DescontoAcrescimo = "D"};
  // 10 % of 4,50 is 45 cents, in the discount field; zeros in the surcharge.
  EXPECT_EQ(ComandoItemMP7000(it), ">I" + PadRight("123", 14) + "01UN" + "0003000" + "00001500" +
                                       AnsiString("00000045") + '\0' + "00000000" + '\0' + "CAFE" + '\0');
  // The extended form carries price and quantity with three decimals, then discount and surcharge
  // in cents, ten digits each. These two start at 3 + 9 + 7 = 19.
  EXPECT_EQ(ComandoItemEstendido(it), "?01" + AnsiString("000001500") + "0003000" + "0000000045" +
                                          "0000000000" + AnsiString(22, '0') + "UN123" + '\0' + "CAFE" + '\0');
  // A surcharge of an amount of 0,30.
  TItem acr = it;
  acr.DescontoAcrescimo = "A";
  acr.TipoDescontoAcrescimo = "$";
  acr.ValorDescontoAcrescimo = 0.3;
  EXPECT_EQ(ComandoItemEstendido(acr).substr(19, 20), "0000000000" "0000000030");

  TItem cl = it;
  cl.Qtd = 2;
  cl.ValorUnitario = 1.5;
  cl.ValorDescontoAcrescimo = 10;
  // A whole quantity goes as four digits, the price with two decimals and the 10 % as 1000, that
  // is 10,00.
  EXPECT_EQ(ComandoItemClassico(cl), "\x09" + PadRight("123", 13) + PadRight("CAFE", 29) + "01" + "0002" +
                                         "00000150" + "1000");
  cl.Qtd = 2.5;
  cl.ValorUnitario = 1.234;
  cl.TipoDescontoAcrescimo = "$";
  cl.ValorDescontoAcrescimo = 0.5;
  // With a fraction in the quantity, a third decimal in the price and a discount by amount, the
  // command becomes "8" and the fields widen to three decimals and eight digits.
  EXPECT_EQ(ComandoItemClassico(cl), "8" + PadRight("123", 13) + PadRight("CAFE", 29) + "01" + "0002500" +
                                         "00001234" + "00000050");
  EXPECT_EQ(CentavosDescontoAcrescimo(it), 45);

  // The letter is d for a negative value and a otherwise, zero included; the amount follows in
  // cents without sign. The literal is split because "\x20d" would be read as one longer hex
  // escape.
  EXPECT_EQ(ComandoDescontoAcrescimo(32, -1.5), "\x20" "d00000000000150");
  EXPECT_EQ(ComandoDescontoAcrescimo(79, 0), "Oa00000000000000");
}

TEST(BematechTexto, ThermalChunks) {
  // 200 lines of 10 bytes + LF: chunks end at a line feed within 620 bytes.
  AnsiString t;
  for (int i = 0; i < 200; ++i) t += PadRight(std::to_string(i), 10) + "\n";
  auto b = DivideBlocosTermica(t, 48, true);
  AnsiString junto;
  for (const auto& x : b) {
    EXPECT_LE(x.Texto.size(), 620u);
    EXPECT_EQ(x.Texto.back(), '\n');
    junto += x.Texto;
  }
  // Joined again, the chunks must give back the text: no byte is lost or sent twice at a cut.
  EXPECT_EQ(junto, t);
  EXPECT_EQ(b[0].Texto.size(), 616u);  // 56 lines of 11
  EXPECT_EQ(b[0].TimeOut, 14);

  // No line feed in 620 bytes: a report takes one line of Colunas and skips
  // the line feed that follows a full line.
  b = DivideBlocosTermica(AnsiString(700, 'x'), 48, true);
  EXPECT_EQ(b[0].Texto, AnsiString(48, 'x'));
  b = DivideBlocosTermica(AnsiString(640, 'x') + "\n" + AnsiString(10, 'y'), 640, true);
  // The line feed after the 640 bytes is swallowed; otherwise it would add an empty chunk or a
  // blank line.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].Texto, AnsiString(640, 'x'));
  EXPECT_EQ(b[1].Texto, AnsiString(10, 'y'));
  // A linked voucher takes 620 bytes.
  b = DivideBlocosTermica(AnsiString(700, 'y'), 48, false);
  EXPECT_EQ(b[0].Texto.size(), 620u);
  EXPECT_EQ(b[1].Texto.size(), 80u);
  EXPECT_TRUE(DivideBlocosTermica("", 48, true).empty());
}

// The answer is one row of digits, written here at positions counted from 1. VendaBruta is
// computed: 10 + 20 + 3 of sales, plus 1 cancelled and 2,50 of discounts, gives 36,5. Surcharges
// and non-fiscal receipts stay out of it.
TEST(BematechReducao, LastReductionText) {
  std::string d(616, '0');
  auto poe = [&d](int p, const std::string& v) { d.replace(p - 1, v.size(), v); };
  poe(3, IntToZeroPadded(123456789, 18));   // GT 1.234.567,89
  poe(21, IntToZeroPadded(100, 14));        // cancellations 1,00
  poe(35, IntToZeroPadded(250, 14));        // discounts 2,50
  poe(113, IntToZeroPadded(1000, 14));      // rate 01: 10,00
  poe(127, IntToZeroPadded(2000, 14));      // rate 02: 20,00
  poe(337, IntToZeroPadded(300, 14));       // exempt 3,00
  poe(379, IntToZeroPadded(550, 14));       // first non-fiscal 5,50
  poe(569, "000042");
  poe(583, "150126");
  poe(589, IntToZeroPadded(75, 14));
  TDadosRZEntrada e;
  e.NumSerie = "BE0001";
  e.NumLoja = "01";
  e.NumECF = "001";
  e.NumCRZ = "0007";
  // NumCRO unreadable: its line is left out.
  e.Aliquotas = {{"01", 'T', 18.0}, {"02", 'S', 5.0}};
  e.Comprovantes = {{"SA", "Sangria"}, {"SU", "Suprimento"}};
  std::string esperado =
      "[ECF]\r\nDataMovimento = 15/01/26\r\nNumSerie = BE0001\r\nNumLoja = 01\r\nNumECF = 001\r\n"
      "NumCOO = 000042\r\nNumCRZ = 0007\r\n"
      "\r\n[Aliquotas]\r\n01T1800 = 10\r\n02S0500 = 20\r\n"
      "\r\n[OutrasICMS]\r\nTotalSubstituicaoTributaria = 0\r\nTotalNaoTributado = 0\r\nTotalIsencao = 3\r\n"
      "\r\n[NaoFiscais]\r\nSA_Sangria = 5,5\r\nSU_Suprimento = 0\r\n"
      "\r\n[Totalizadores]\r\nTotalDescontos = 2,5\r\nTotalCancelamentos = 1\r\nTotalAcrescimos = 0,75\r\n"
      "TotalNaoFiscal = 5,5\r\nVendaBruta = 36,5\r\nGrandeTotal = 1234567,89\r\n";
  EXPECT_EQ(MontaDadosUltimaReducaoZ(d, e), esperado);
  EXPECT_DOUBLE_EQ(GTUltimaReducao(d), 1234567.89);
  // The number after the reduction's own COO, 42 + 1, without leading zeros.
  EXPECT_EQ(COOInicialUltimaReducao(d), "43");

  // A short or garbled answer loses its lines, not the whole text.
  std::string curto = MontaDadosUltimaReducaoZ("12", e);
  // Lines read straight from the answer vanish, while the two computed sums remain with 0.
  EXPECT_NE(curto.find("[Totalizadores]\r\nTotalNaoFiscal = 0\r\nVendaBruta = 0\r\n"), std::string::npos);
}

// The last dated line under the heading wins, here the one of 2008, and a line without a date has
// to close the list. If the text ends first, or there is no heading, the result is 0.
TEST(BematechReducao, SoftwareDateFromFiscalMemory) {
  TStringList l;
  l.SetText(
      "LEITURA DA MEMORIA FISCAL\n"
      "SOFTWARE BASICO:\n"
      "01.00.00 08/01/2007 10:20:30\n"
      "01.01.00 15/03/2008 09:05:07\n"
      "---------------------\n"
      "TOTAL\n");
  EXPECT_DOUBLE_EQ(ExtraiDataHoraSB(l), EncodeDateTime(2008, 3, 15, 9, 5, 7));

  TStringList nenhum;
  nenhum.SetText("A\nB\n");
  EXPECT_EQ(ExtraiDataHoraSB(nenhum), 0);
  TStringList ultima;
  ultima.SetText("A\nSOFTWARE BASICO\n");
  EXPECT_EQ(ExtraiDataHoraSB(ultima), 0);
  TStringList todas;
  todas.SetText("SOFTWARE BASICO\n01.00.00 08/01/2007 10:20:30\n");
  EXPECT_EQ(ExtraiDataHoraSB(todas), 0);
  // The next line already fails: the date is on the "SOFTWARE B" line.
  TStringList mesma;
  mesma.SetText("SOFTWARE BASICO 02/02/2009 11:12:13\nFIM\n");
  EXPECT_DOUBLE_EQ(ExtraiDataHoraSB(mesma), EncodeDateTime(2009, 2, 2, 11, 12, 13));
}

}  // namespace
}  // namespace tolm
