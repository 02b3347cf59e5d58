// The Bematech simulator as a pure object: frames in, answers out, with the
// state a printer keeps. (The driver against it over a pseudo-terminal is in
// tests/ecf/drivers.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "ecf/drivers/TolmECFBematech.h"
#include "sim/TolmPtyPeer.h"
#include "sim/TolmSimBematech.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {
namespace {

using namespace Bematech;

// An ACK of -1 means that no byte came back. R keeps its initial values when the answer is a
// single byte, such as a NAK.
struct Troca {
  int ACK = -1;
  TResposta R;
  AnsiString Bruto;
};

Troca Envia(TTolmSimBematech& Sim, const AnsiString& Cmd, int BytesResp = 0) {
  Troca t;
  t.Bruto = Sim.Responde(MontaComando(Cmd));
  // The cast keeps bytes above 0x7F positive, so that 0xFF cannot be taken for the -1 of silence.
  if (!t.Bruto.empty()) t.ACK = static_cast<unsigned char>(t.Bruto[0]);
  // BytesResp is the number of data bytes expected with the two status bytes; -1 stands for text
  // that ends in ETX.
  if (t.Bruto.size() > 1) t.R = DecodificaResposta(t.Bruto.substr(1), BytesResp);
  return t;
}

// Sends and expects ACK and a clean status.
TResposta Ok(TTolmSimBematech& Sim, const AnsiString& Cmd, int BytesResp = 0) {
  Troca t = Envia(Sim, Cmd, BytesResp);
  EXPECT_EQ(t.ACK, 6) << BytesToHex(Cmd);
  EXPECT_EQ(t.R.ST1, 0) << BytesToHex(Cmd) << " " << MensagensStatus(t.R.ST1, t.R.ST2, false);
  EXPECT_EQ(t.R.ST2, 0) << BytesToHex(Cmd) << " " << MensagensStatus(t.R.ST1, t.R.ST2, false);
  return t.R;
}

// Builds the text from a count and a character code, so register 0 is a real zero byte and does
// not end the string.
AnsiString Reg(int N) { return AnsiString(1, 35) + static_cast<char>(N); }

class SimBematech : public ::testing::Test {
 protected:
  void SetUp() override {
    fsHoje = EncodeDateTime(2026, 1, 15, 10, 0, 0);
    // The simulator asks for the time through this function, so a test moves its clock by changing
    // fsHoje.
    fsSim.SetRelogio([this] { return fsHoje; });
    fsSim.AdicionaFormaPagamento("Cartao");
  }
  TDateTime fsHoje;
  TTolmSimBematech fsSim{SimBematechMP20FI};
};

TEST_F(SimBematech, StatusAndRegistersInTheirWidths) {
  Troca t = Envia(fsSim, "\x13");
  // The length is given because the two zero status bytes would otherwise end the literal.
  EXPECT_EQ(t.Bruto, AnsiString("\x06\x00\x00", 3));
  EXPECT_EQ(BCD(Ok(fsSim, Reg(1), 2).Dados), "0310");
  EXPECT_EQ(Ok(fsSim, Reg(0), 15).Dados, PadRight("4708010100001", 15));
  EXPECT_EQ(BCD(Ok(fsSim, Reg(23), 6).Dados), "150126100000");
  EXPECT_EQ(BCD(Ok(fsSim, Reg(27), 3).Dados), "000000");
  // The older generation has no register 41: that is how it is told apart.
  t = Envia(fsSim, Reg(41), 3);
  // A refused register still sends its three data bytes and two status bytes after the ACK, so a
  // reader that counts bytes does not hang.
  EXPECT_EQ(t.R.ST1, 0x04);
  EXPECT_EQ(t.Bruto.size(), 1u + 3 + 2);
  // Unknown commands and frames without ESC.
  EXPECT_EQ(Envia(fsSim, "\xEE").R.ST1, 0x04);
  // Only the ESC is wrong (1C for 1B). The checksum fits, 1C + 13 = 2F, so the frame is
  // acknowledged and the complaint comes in ST1.
  AnsiString semEsc = AnsiString("\x02\x04\x00\x1C\x13\x2F\x00", 7);
  EXPECT_EQ(fsSim.Responde(semEsc), AnsiString("\x06\x08\x00", 3));
}

TEST_F(SimBematech, MFDGenerationIdentifiesItself) {
  TTolmSimBematech mfd(SimBematechMP4000TH);
  EXPECT_EQ(BCD(Ok(mfd, Reg(41), 3).Dados), "010300");
  AnsiString id = Ok(mfd, Reg(60), 42).Dados;
  EXPECT_EQ(Trim(Copy(Trim(id), 16, 20)), "MP-4000 TH FI");
  EXPECT_EQ(Trim(Ok(mfd, Reg(40), 20).Dados), "BE091010100011234567");
}

TEST_F(SimBematech, CouponWithDiscountPaymentsAndClose) {
  // Command 0 opens a coupon. It is built by count because a literal "\x00" would be an empty
  // string.
  Ok(fsSim, AnsiString(1, 0));
  EXPECT_EQ(fsSim.COO(), 1);
  EXPECT_EQ(Envia(fsSim, "\x13").R.ST1, 0x02);  // the status request shows the open coupon
  // 2 x 1,50 at rate 01, 10 % off: 2,70.
  TItem it{.Codigo = "1", .Descricao = "CAFE", .AliquotaECF = "01", .Qtd = 2, .ValorUnitario = 1.5,
           .ValorDescontoAcrescimo = 10, .Unidade = "UN", .TipoDescontoAcrescimo = "%", .DescontoAcrescimo = "D"};
  Ok(fsSim, ComandoItemClassico(it));
  it.ValorDescontoAcrescimo = 0;
  it.Qtd = 1;
  it.ValorUnitario = 2;
  Ok(fsSim, ComandoItemEstendido(it));
  // 2.70 for the first item and 2.00 for the second, in cents.
  EXPECT_EQ(BCD(Ok(fsSim, "\x1D", 7).Dados), "00000000000470");
  // The literal is split because the digits after \x1F would be read as part of the escape.
  Ok(fsSim, "\x1F" "0002");  // cancel item 2
  EXPECT_EQ(Envia(fsSim, "\x1F" "0002").R.ST2, 0x04);  // not twice
  Ok(fsSim, ComandoDescontoAcrescimo(32, -0.2));  // 2,50 left
  Ok(fsSim, "H01" + IntToZeroPadded(100, 14));
  // 2.50 is due and 1.00 is paid, so closing is refused and the coupon stays open for the next
  // payment.
  EXPECT_EQ(Envia(fsSim, AnsiString(1, 34)).R.ST2, 0x01);  // not yet paid
  Ok(fsSim, "H02" + IntToZeroPadded(200, 14) + "obs");
  // The quote is character 34, the same closing command as above, now with a message for the
  // consumer.
  Ok(fsSim, "\"Volte sempre\n");
  EXPECT_EQ(fsSim.EstadoDoc(), TTolmSimBematech::docLivre);
  EXPECT_EQ(fsSim.CCF(), 1);
  // The grand total counts gross sales, 3.00 and 2.00; discounts and the cancelled item do not
  // reduce it.
  EXPECT_EQ(fsSim.GrandeTotal(), 300 + 200);
  AnsiString parc = Ok(fsSim, "\x1B", 219).Dados;
  // The total of the rate has the item's own discount taken off, but not the 0.20 given on the
  // subtotal.
  EXPECT_DOUBLE_EQ(ValorParcial(parc, 1), 2.70);
  EXPECT_EQ(BCD(Ok(fsSim, Reg(4), 7).Dados), "00000000000200");  // cancelled 2,00
  EXPECT_EQ(BCD(Ok(fsSim, Reg(5), 7).Dados), "00000000000050");  // 0,30 + 0,20 off
  // Zero before the first coupon; opening one sets the date of movement.
  EXPECT_EQ(BCD(Ok(fsSim, Reg(27), 3).Dados), "150126");
  auto formas = DecodificaFormasPagamento(Ok(fsSim, Reg(32), 1925).Dados);
  ASSERT_EQ(formas.size(), 2u);
  EXPECT_DOUBLE_EQ(formas[0].Total, 1.0);
  // 2.00 was handed over with 1.50 due, so the form is credited with 1.50.
  EXPECT_DOUBLE_EQ(formas[1].Total, 1.5);  // the change came out of the last one
}

TEST_F(SimBematech, StateForbidsWhatAPrinterForbids) {
  TItem it{.Codigo = "1", .Descricao = "X", .AliquotaECF = "01", .Qtd = 1, .ValorUnitario = 1,
           .TipoDescontoAcrescimo = "%", .DescontoAcrescimo = "D"};
  EXPECT_EQ(Envia(fsSim, ComandoItemClassico(it)).R.ST2, 0x01);  // no coupon open
  EXPECT_EQ(Envia(fsSim, AnsiString(1, 14)).R.ST2, 0x04);        // nothing to cancel
  Ok(fsSim, AnsiString(1, 0));
  Troca t = Envia(fsSim, AnsiString(1, 0));
  EXPECT_EQ(t.R.ST1, 0x02);  // "Cupom aberto"
  // The older generation cancels only a coupon that has an item.
  EXPECT_EQ(Envia(fsSim, AnsiString(1, 14)).R.ST2, 0x04);
  it.AliquotaECF = "09";
  EXPECT_EQ(Envia(fsSim, ComandoItemClassico(it)).R.ST2, 0x10);  // rate not programmed
  // FF is accepted without being programmed, unlike the numbered rate 09.
  it.AliquotaECF = "FF";
  Ok(fsSim, ComandoItemClassico(it));
  Ok(fsSim, AnsiString(1, 14));
  EXPECT_EQ(fsSim.EstadoDoc(), TTolmSimBematech::docLivre);
  EXPECT_EQ(Envia(fsSim, ">I" + AnsiString(60, '0')).R.ST1, 0x04);  // MFD only
  EXPECT_EQ(Envia(fsSim, "M").R.ST1, 0x04);
  // Tax rates only before the day's first sale.
  EXPECT_EQ(Envia(fsSim, AnsiString(1, 7) + "12000").R.ST2, 0x01);
}

TEST_F(SimBematech, ReductionBlocksTheDayAndAMissingOneIsRequired) {
  Ok(fsSim, AnsiString(1, 0));
  TItem it{.Codigo = "1", .Descricao = "X", .AliquotaECF = "01", .Qtd = 1, .ValorUnitario = 10,
           .TipoDescontoAcrescimo = "%", .DescontoAcrescimo = "D"};
  Ok(fsSim, ComandoItemClassico(it));
  Ok(fsSim, ComandoDescontoAcrescimo(32, 0));
  Ok(fsSim, "H01" + IntToZeroPadded(1000, 14));
  Ok(fsSim, AnsiString(1, 34));
  // One day in TDateTime. The sale above matters: it gives the 15th a movement that has to be
  // closed.
  fsHoje += 1;  // the next day: the reduction of the 15th is due
  EXPECT_EQ(Envia(fsSim, AnsiString(1, 0)).R.ST2, 0x01);
  EXPECT_EQ(Ok(fsSim, Reg(17), 1).Dados, AnsiString(1, '\0'));
  Ok(fsSim, AnsiString(1, 5));
  EXPECT_EQ(fsSim.CRZ(), 1);
  EXPECT_EQ(Ok(fsSim, Reg(17), 1).Dados, AnsiString(1, 8));  // blocked until midnight
  // A second reduction on the same day is refused.
  EXPECT_EQ(Envia(fsSim, AnsiString(1, 5)).R.ST2, 0x01);
  std::string d = BcdToDigits(Ok(fsSim, ">7", 308).Dados);
  EXPECT_DOUBLE_EQ(GTUltimaReducao(d), 10.0);
  // The reduction carries the date of the movement it closes, the 15th, although it was issued on
  // the 16th.
  EXPECT_EQ(Copy(d, 583, 6), "150126");
  EXPECT_EQ(COOInicialUltimaReducao(d), "3");  // coupon 1, reduction 2
  // Programming is allowed again.
  Ok(fsSim, AnsiString(1, 7) + "12001");
  auto al = DecodificaAliquotas(Ok(fsSim, Reg(29), 2).Dados, Ok(fsSim, "\x1A", 33).Dados);
  ASSERT_EQ(al.size(), 2u);
  EXPECT_TRUE(al[1].ISSQN);
  EXPECT_DOUBLE_EQ(al[1].Aliquota, 12.0);
}

TEST_F(SimBematech, SerialReadingsEndInETX) {
  // The length of a report is not known in advance, so it is read up to ETX and not by count.
  Troca t = Envia(fsSim, "E", -1);
  EXPECT_EQ(t.Bruto.substr(0, 3), AnsiString("\x06\x00\x00", 3));
  EXPECT_EQ(t.Bruto.back(), ETX);
  EXPECT_NE(t.R.Dados.find("LEITURA X"), std::string::npos);
  t = Envia(fsSim, AnsiString(1, 8) + "000001000001R", -1);
  TStringList l;
  l.SetText(t.R.Dados);
  EXPECT_DOUBLE_EQ(ExtraiDataHoraSB(l), EncodeDateTime(2008, 3, 15, 9, 5, 7));
  // An error comes alone, so the reader stops at two bytes.
  t = Envia(fsSim, AnsiString(1, 8) + "xx", -1);
  EXPECT_EQ(t.Bruto, AnsiString("\x06\x01\x00", 3));
}

TEST_F(SimBematech, InjectedFaults) {
  // Counted faults use themselves up: one NAK, and the next command is answered normally. The
  // paper faults are switches and last until turned off.
  fsSim.Falhas().NAK = 1;
  EXPECT_EQ(fsSim.Responde(MontaComando("\x13")), "\x15");
  EXPECT_EQ(Envia(fsSim, "\x13").ACK, 6);
  fsSim.Falhas().SemACK = 1;
  EXPECT_EQ(fsSim.Responde(MontaComando("\x13")), "");
  fsSim.Falhas().ACKInvalido = 1;
  EXPECT_EQ(fsSim.Responde(MontaComando("\x13")), "\x07");
  fsSim.Falhas().SemResposta = 1;
  EXPECT_EQ(fsSim.Responde(MontaComando("\x13")), "\x06");
  fsSim.Falhas().ChecksumErrado = 1;
  EXPECT_EQ(fsSim.Responde(MontaComando("\x13")), "\x15");
  // Damages the checksum in the frame itself, to show that the simulator checks it and does not
  // only pretend to.
  AnsiString ruim = MontaComando("\x13");
  ruim.back() = 9;
  EXPECT_EQ(fsSim.Responde(ruim), "\x15");
  fsSim.Falhas().Lixo = 1;
  Troca t = Envia(fsSim, "\x1E", 3);
  // The size stays right, an ACK with three data and two status bytes; only the content is
  // garbage, so a reader cannot notice it by length.
  EXPECT_EQ(t.Bruto.size(), 6u);
  EXPECT_NE(t.Bruto.substr(1), AnsiString(5, '\0'));
  fsSim.Falhas().PoucoPapel = true;
  EXPECT_EQ(Envia(fsSim, "\x13").R.ST1, 0x40);
  fsSim.Falhas().PoucoPapel = false;
  fsSim.Falhas().FimPapel = true;
  t = Envia(fsSim, AnsiString(1, 0));
  EXPECT_EQ(t.R.ST1, 0x80);
  EXPECT_EQ(fsSim.COO(), 0);  // nothing printed without paper
  fsSim.Falhas().FimPapel = false;
  fsSim.Falhas().ST2 = 0x20;
  EXPECT_EQ(Envia(fsSim, "\x13").R.ST2, 0x20);
  EXPECT_EQ(Envia(fsSim, "\x13").R.ST2, 0);  // only once
}

// SeparaQuadro returns 0 for an incomplete frame and otherwise the length to take off the stream.
// Garbage comes off as a piece of its own, which Responde answers with silence.
TEST_F(SimBematech, FramesAreSplitFromTheStream) {
  AnsiString f = MontaComando("\x13");
  EXPECT_EQ(TTolmSimBematech::SeparaQuadro(f.substr(0, 4)), 0u);
  EXPECT_EQ(TTolmSimBematech::SeparaQuadro(f + f), f.size());
  EXPECT_EQ(TTolmSimBematech::SeparaQuadro("zz" + f), 2u);  // garbage skipped
  EXPECT_EQ(fsSim.Responde("zz"), "");
}

TEST(SimBematechPty, AnswersOnAPseudoTerminal) {
  TTolmPtyPeer peer;
  TTolmSimBematech sim(SimBematechMP4000TH);
  sim.Conecta(peer);
  // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test process.
  int fd = ::open(peer.PortaEscrava().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  AnsiString f = "lixo" + MontaComando(Reg(41));
  ASSERT_EQ(::write(fd, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  AnsiString r;
  // A read may return part of the answer, so it is collected up to six bytes: ACK, three of data,
  // two of status. Each wait is limited to five seconds, so a silent simulator fails the test
  // instead of blocking it.
  while (r.size() < 6) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0) << "no answer";
    char b[64];
    ssize_t n = ::read(fd, b, sizeof b);
    ASSERT_GT(n, 0);
    r.append(b, static_cast<size_t>(n));
  }
  ::close(fd);
  // The same 010300 that register 41 gives when the object is called directly; the garbage before
  // the frame drew no answer.
  EXPECT_EQ(r, AnsiString("\x06\x01\x03\x00\x00\x00", 6));
}

}  // namespace
}  // namespace tolm
