// The emulated fiscal printer on a ".TXT" port: a whole fiscal day against
// a golden text, the memory file across restarts, the state rules and their
// messages, damaged memory files and ports that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TolmECFNaoFiscalSupport.h"
#include "ecf/TolmECFErros.h"
#include "sim/TolmPtyPeer.h"
#include "utils/TolmIniFile.h"

namespace tolm {
namespace {

using test::TAmbienteNaoFiscal;
using test::TContaRegravacoes;
using test::TempDir;
using test::TNaoFiscalTeste;

// Falls back to the current directory when the variable is not set, so a run from the source root
// needs no set-up. The null test must come before the string is built, since a std::string cannot
// be made from a null pointer.
std::string Golden(const std::string& Nome) {
  const char* raiz = std::getenv("TOLM_SOURCE_DIR");
  return std::string(raiz ? raiz : ".") + "/tests/ecf/drivers/dados/" + Nome;
}

// Compares the printed text with the golden file. TOLM_REGRAVA_GOLDEN=1
// writes the golden file instead (review the difference before committing).
void ConfereGolden(const std::string& Impresso, const std::string& Nome) {
  // Only the presence of the variable is tested, not its value. While it is set, the golden
  // comparison does not happen at all.
  if (std::getenv("TOLM_REGRAVA_GOLDEN")) {
    WriteToFile(Golden(Nome), Impresso);
    return;
  }
  // A fatal assertion returns from this helper only, which is why it is void; the calling test
  // goes on with its remaining checks.
  ASSERT_TRUE(FileExists(Golden(Nome))) << Golden(Nome);
  EXPECT_EQ(Impresso, ReadFromFile(Golden(Nome)));
}

// Every document's last printed line before the feed is the "=" line,
// preceded by the non-fiscal marker.
int ContaMarcas(const std::string& Texto) { return CountStr(Texto, NAOFISCAL_MARCA); }

// Runs the operation and gives back the text of its exception, so that a refusal can be compared
// in one line. Something thrown that does not derive from std::exception passes through.
template <class F>
std::string ErroDe(F&& Operacao) {
  try {
    Operacao();
  } catch (const std::exception& e) {
    return e.what();
  }
  // A fixed text rather than an empty one, so that a missing refusal shows clearly in the failed
  // comparison.
  return "(nenhum erro)";
}

// Google Test builds a fresh fixture for each test, so no test sees the port, memory file, clock
// or question count of another. Within a test, components made one after the other share the two
// files, which is how a restart is played.
class NaoFiscal : public ::testing::Test {
 protected:
  TAmbienteNaoFiscal Amb;
  // Must stay above Porta and Ini: members are initialised in the order of declaration, and both
  // take their path from this folder.
  TempDir Dir;
  std::string Porta = Dir.File("impressora.TXT");
  std::string Ini = Dir.File("memoria.ini");

  // Reads Porta and Ini at the moment of the call, so a test may point Porta elsewhere before it
  // creates the component.
  std::unique_ptr<TNaoFiscalTeste> Novo() { return std::make_unique<TNaoFiscalTeste>(Porta, Ini); }
  // Calling this again on the same files stands for a new run of the program. When the result is
  // not kept, the component is destroyed at the end of the statement.
  std::unique_ptr<TNaoFiscalTeste> Ativo() {
    auto t = Novo();
    t->Nf().Ativar();
    return t;
  }
  // Reads the whole port file each time. To look at one operation, the tests note the size before
  // it and take the text from there on.
  std::string Impresso() { return ReadFromFile(Porta); }

  // A coupon of one item of 10,00 paid in cash, closed.
  static void Cupom(TTolmECFNaoFiscal& Nf, double Valor = 10) {
    // Needs a free printer and leaves it free. The quantity is 1 and the payment equals the price,
    // so there is no change line; the sale goes to the first rate, "FF".
    Nf.AbreCupom();
    Nf.VendeItem("1", "ITEM", "01", 1, Valor);
    Nf.SubtotalizaCupom();
    Nf.EfetuaPagamento("01", Valor);
    Nf.FechaCupom();
  }
};

TEST_F(NaoFiscal, FirstActivationAsksTheWarningAndCreatesTheMemoryFile) {
  auto t = Ativo();
  EXPECT_EQ(Amb.Ui.Perguntas, 1);
  EXPECT_EQ(Amb.Ui.UltimaPergunta, NAOFISCAL_AVISO_LEGAL);
  TIniFile ini(Ini);
  // Sections are numbered from zero while the driver's indexes start at one: Aliquota00 is the
  // rate sold as "01", and Forma_Pagamento00 carries the index "01" itself.
  EXPECT_EQ(ini.ReadString("Aliquota00", "Descricao", ""), "FF");
  EXPECT_EQ(ini.ReadString("Aliquota01", "Descricao", ""), "NN");
  EXPECT_EQ(ini.ReadString("Aliquota02", "Descricao", ""), "II");
  EXPECT_EQ(ini.ReadString("Forma_Pagamento00", "Indice", ""), "01");
  EXPECT_EQ(ini.ReadString("Forma_Pagamento00", "Descricao", ""), "DINHEIRO");
  // 21 characters, the last a blank (which the INI reader trims).
  EXPECT_NE(ReadFromFile(Ini).find("NumSerie=TOLM01NF151226101502 \n"), std::string::npos);
  // The digits match the pinned clock, 15/12/26 10:15:02. With the 8 characters in front and the
  // blank behind, that makes 8 + 12 + 1 = 21. A change to the clock in the support header breaks
  // this value.
  EXPECT_EQ(t->Nf().NumSerie(), "TOLM01NF151226101502 ");
  EXPECT_EQ(ini.ReadString("Variaveis", "Aviso_Legal", ""), "SIM");
  EXPECT_EQ(ini.ReadString("Cabecalho", "LIN000", ""), "Nome da Empresa");
  EXPECT_EQ(ini.ReadString("Cabecalho_Item", "LIN002", ""), std::string(48, '-'));
  // Commands are kept as decimal codes separated by commas: 27 and 64 are the ESC and "@" that
  // open the printed output checked below.
  EXPECT_EQ(ini.ReadString("Impressora", "Comando_Incializacao", ""), "#27,#64");
  EXPECT_EQ(ini.ReadString("Impressora", "Colunas", ""), "48");
  // The reset and condensed commands are the first bytes printed.
  EXPECT_EQ(Impresso(), "\x1B@\x0F");
  EXPECT_EQ(t->Nf().Estado(), estLivre);
  EXPECT_EQ(t->Nf().NumECF(), "001");
  EXPECT_EQ(t->Nf().NumCupom(), "000000");

  // Later activations ask again while the key says "SIM"...
  t.reset();
  Ativo();
  EXPECT_EQ(Amb.Ui.Perguntas, 2);
  // ...and never once it says anything else.
  {
    TIniFile i(Ini);
    i.WriteString("Variaveis", "Aviso_Legal", "NAO");
  }
  Ativo();
  EXPECT_EQ(Amb.Ui.Perguntas, 2);
  // Activation must leave the user's answer as it is; writing "SIM" back would bring the question
  // up again.
  EXPECT_EQ(TIniFile(Ini).ReadString("Variaveis", "Aviso_Legal", ""), "NAO");
}

TEST_F(NaoFiscal, DeclinedWarningFailsActivationAndCreatesNoFile) {
  Amb.Ui.Resposta = false;  // what a headless run answers
  auto t = Novo();
  EXPECT_EQ(ErroDe([&] { t->Nf().Ativar(); }), "Uso indevido do emulador");
  EXPECT_FALSE(t->Nf().Ativo());
  // Shows the order of activation: the question comes before the memory file is created, so a
  // refusal leaves nothing on disk.
  EXPECT_FALSE(FileExists(Ini));
}

// The COO numbers in the comments below are part of the test: a document added or removed shifts
// the later ones, the final counters and the golden text.
TEST_F(NaoFiscal, WholeDayPrintsTheGoldenText) {
  auto t = Ativo();
  auto& nf = t->Nf();
  nf.SetOperador("Maria");

  // FF, NN and II hold the first three positions, so these two become "04" and "05", the codes
  // used in the sales below.
  nf.ProgramaAliquota(18, 'T');
  nf.ProgramaAliquota(5, 'S');
  // The name is passed by reference and comes back padded with blanks, so a variable is needed
  // instead of a literal. The form becomes "02", after DINHEIRO.
  std::string cartao = "Cartao";
  nf.ProgramaFormaPagamento(cartao);
  EXPECT_EQ(cartao, "Cartao              ");
  std::string suprimento = "SUPRIMENTO";
  nf.ProgramaComprovanteNaoFiscal(suprimento, "V");

  nf.LeituraX();  // COO 1

  // Coupon 2: consumer, a tax-substituted item, an 18 % item with a 10 %
  // discount, a cancelled item, a discount on the subtotal, two payments
  // with change.
  nf.Consumidor().AtribuiConsumidor("123.456.789-09", "Jose da Silva", "Rua A, 1");
  nf.AbreCupom();
  // Item by item: 2 x 12.50 = 25.00; 10.00 less 10 % = 9.00; 1.5 x 3.333 = 4.9995, rounded to 5.00
  // and then cancelled. That leaves 34.00, and the discount of 1 on the subtotal makes it 33.00.
  nf.VendeItem("7891000100103", "ARROZ TIPO 1 5KG", "01", 2, 12.5);
  nf.VendeItem("2", "FEIJAO", "04", 1, 10, 10, "UN", "%", "D");
  nf.VendeItem("3", "OLEO DE SOJA", "04", 1.5, 3.333, 0, "LT");
  nf.CancelaItemVendido(3);
  nf.SubtotalizaCupom(-1);
  // The payments come to 40.00 against 33.00, so 7.00 of change is due after the second one.
  nf.EfetuaPagamento("02", 10, "Autorizacao 1234");
  nf.EfetuaPagamento("01", 30);
  nf.FechaCupom("Obrigado\nVolte sempre");
  EXPECT_EQ(nf.Estado(), estLivre);
  EXPECT_EQ(nf.Subtotal(), 0);
  // The rates' day totals add up to the coupon's total.
  EXPECT_DOUBLE_EQ(nf.TotalSubstituicaoTributaria() + nf.Memoria().Aliquotas[3].TotalDia(), 33);
  nf.Consumidor().Zera();  // what the component does at the end of a document

  // Linked voucher for the card payment: COO 3.
  nf.AbreCupomVinculado("2", "02", "", 10);
  nf.LinhaCupomVinculado("Cartao ****1234\nVia do cliente");
  nf.FechaRelatorio();

  // Coupon 4, cancelled while open.
  nf.AbreCupom();
  nf.VendeItem("5", "PAO", "05", 3, 0.5);
  // Cancelling an open coupon ends that same document and takes no new COO, so the next document
  // is number 5. A closed coupon differs: its cancellation further down is a document of its own.
  nf.CancelaCupom();

  // Non-fiscal voucher 5.
  nf.AbreNaoFiscal("12.345.678/0001-90");
  nf.RegistraItemNaoFiscal("01", 100, "Troco inicial");
  nf.SubtotalizaCupom();
  nf.EfetuaPagamento("01", 100);
  nf.FechaCupom();

  // Management report 6.
  nf.AbreRelatorioGerencial();
  nf.LinhaRelatorioGerencial("Linha 1\nLinha 2");
  nf.FechaRelatorio();

  // Coupon 7, closed and then cancelled by document 8.
  nf.AbreCupom();
  nf.VendeItem("6", "CAFE", "02", 1, 32.5);
  nf.SubtotalizaCupom();
  nf.EfetuaPagamento("01", 50);
  nf.FechaCupom();
  nf.CancelaCupom();

  // The drawer command adds bytes to the output but is no document: it takes no COO and prints no
  // marker.
  nf.AbreGaveta();
  nf.ReducaoZ();  // COO 9

  const std::string texto = Impresso();
  ConfereGolden(texto, "TolmECFNaoFiscal_dia.txt");
  // Every numbered document ends with the marker.
  EXPECT_EQ(ContaMarcas(texto), 9);

  EXPECT_EQ(nf.NumCupom(), "000009");
  // Coupons 2, 4 and 7 count here, cancelled or not. The documents that cancel, report or read do
  // not raise this counter.
  EXPECT_EQ(nf.NumCCF(), "000003");
  EXPECT_EQ(nf.NumGNF(), "000002");
  EXPECT_EQ(nf.NumGRG(), "000001");
  EXPECT_EQ(nf.NumCDC(), "000001");
  EXPECT_EQ(nf.Estado(), estBloqueada);
  const auto& m = nf.Memoria();
  // The reduction zeroes the day's figures, such as the cancelled coupons and the rate totals, but
  // keeps the running counts of reductions and X readings.
  EXPECT_EQ(m.ReducoesZ, 1);
  EXPECT_EQ(m.LeiturasX, 1);
  EXPECT_EQ(m.CuponsCancelados, 0);
  EXPECT_EQ(m.NumCER, 0);
  // Grand total: gross item amounts, cancellations and discounts included.
  EXPECT_DOUBLE_EQ(nf.GrandeTotal(), 25 + 10 + 5 + 1.5 + 32.5);
  EXPECT_EQ(nf.VendaBruta(), 0);
  for (const auto& a : m.Aliquotas) EXPECT_EQ(a.TotalDia(), 0);
}

TEST_F(NaoFiscal, DayTotalsFollowSalesDiscountsAndCancellations) {
  auto t = Ativo();
  auto& nf = t->Nf();
  nf.ProgramaAliquota(18, 'T');
  nf.AbreCupom();
  nf.VendeItem("1", "A", "04", 1, 10, 10, "", "%", "D");  // 9,00
  nf.VendeItem("2", "B", "01", 2, 5);                     // 10,00
  EXPECT_DOUBLE_EQ(nf.Memoria().ItensCupom[0].BaseICMS(), 9);
  // Discounts are stored with a minus sign and are already taken off BaseICMS.
  EXPECT_DOUBLE_EQ(nf.Memoria().ItensCupom[0].Desconto(), -1);
  EXPECT_DOUBLE_EQ(nf.Subtotal(), 19);
  // 10 % off the subtotal of 19: each item gives 10 % of what it costs.
  nf.SubtotalizaCupom(-1.9);
  // 1.90 of 19.00 is 10 %, so 9.00 becomes 8.10 and 10.00 becomes 9.00. The reduced items must add
  // up to the new subtotal, 17.10.
  EXPECT_DOUBLE_EQ(nf.Subtotal(), 17.1);
  EXPECT_DOUBLE_EQ(nf.Memoria().ItensCupom[0].BaseICMS(), 8.1);
  EXPECT_DOUBLE_EQ(nf.Memoria().ItensCupom[1].BaseICMS(), 9.0);
  // The rate's day total follows the share taken from its item, which keeps the rate totals equal
  // to what was charged.
  EXPECT_DOUBLE_EQ(nf.TotalSubstituicaoTributaria(), 9.0);
  nf.EfetuaPagamento("01", 20);
  nf.FechaCupom();
  // 20.00 was handed over and 2.90 went back as change, so the form keeps 17.10.
  EXPECT_DOUBLE_EQ(nf.Memoria().FormasPagamento[0].TotalDia(), 17.1);
  // Cancelling the closed coupon takes everything off the day.
  nf.CancelaCupom();
  EXPECT_EQ(nf.Memoria().CuponsCancelados, 1);
  EXPECT_DOUBLE_EQ(nf.TotalSubstituicaoTributaria(), 0);
  EXPECT_DOUBLE_EQ(nf.Memoria().Aliquotas[3].TotalDia(), 0);
  EXPECT_DOUBLE_EQ(nf.Memoria().FormasPagamento[0].TotalDia(), 0);
  // The grand total only looks at gross sales, 10 + 2 x 5, and goes down neither with the
  // discounts nor with the cancellation.
  EXPECT_DOUBLE_EQ(nf.GrandeTotal(), 20);
  // The cancellation is itself the last document now, so a second one finds no coupon to cancel.
  EXPECT_EQ(ErroDe([&] { nf.CancelaCupom(); }), "Último Documento não é Cupom");
}

TEST_F(NaoFiscal, ChangeLineAndChangeTakenFromTheFirstForm) {
  auto t = Ativo();
  auto& nf = t->Nf();
  nf.AbreCupom();
  nf.VendeItem("1", "A", "01", 1, 32.5);
  nf.SubtotalizaCupom();
  const size_t antes = Impresso().size();
  nf.EfetuaPagamento("01", 50);
  const std::string pagamento = Impresso().substr(antes);
  // The change line is a title: after the command byte it has 24 characters, half of the 48
  // columns, because its letters print at double width.
  EXPECT_EQ(pagamento,
            "DINHEIRO                                   50,00\r\n"
            "\x0ETROCO__R$__________17,50\r\n");
  EXPECT_DOUBLE_EQ(nf.Memoria().FormasPagamento[0].TotalDia(), 32.5);
  // Change is kept as a second payment with a negative value: 50.00 - 17.50 = 32.50, so the
  // entries add up to the coupon's total.
  ASSERT_EQ(nf.Memoria().PagamentosCupom.size(), 2u);
  EXPECT_DOUBLE_EQ(nf.Memoria().PagamentosCupom[1].ValorPago(), -17.5);
}

TEST_F(NaoFiscal, ItemDiscountLineAndLimit) {
  auto t = Ativo();
  auto& nf = t->Nf();
  nf.AbreCupom();
  size_t antes = Impresso().size();
  // A percentage discount: 10 % of 10.00 gives -1.00 and a net 9.00. The line prints both the rate
  // and the amount, whichever of the two was passed.
  nf.VendeItem("1", "A", "01", 1, 10, 10, "UN", "%", "D");
  std::string item = Impresso().substr(antes);
  EXPECT_NE(item.find("\r\n     DESCONTO     -10,00%     R$ -1,00      9,00\r\n"),
            std::string::npos)
      << item;
  antes = Impresso().size();
  // Here the addition is given as an amount, and the printed percentage is worked out from it:
  // 2.00 over 10.00 is 20 %.
  nf.VendeItem("2", "B", "01", 1, 10, 2, "UN", "$", "A");
  item = Impresso().substr(antes);
  EXPECT_NE(item.find("\r\n     ACRESCIMO     20,00%     R$ 2,00      12,00\r\n"),
            std::string::npos)
      << item;
  EXPECT_DOUBLE_EQ(nf.Memoria().ItensCupom[1].BaseICMS(), 12);
  EXPECT_EQ(ErroDe([&] { nf.VendeItem("3", "C", "01", 1, 10, 100, "", "%", "D"); }),
            "DESCONTO maior do que 99,99%");
  // The limit is checked before anything is stored, so the refused third item leaves the coupon
  // with two.
  EXPECT_EQ(nf.Memoria().ItensCupom.size(), 2u);
}

// The texts are compared whole, with their missing accents and blanks, so a change of one letter
// in a message shows up here. The steps build on each other: each block relies on the state left
// by the one before.
TEST_F(NaoFiscal, StateRulesRefuseWithTheirMessages) {
  auto t = Ativo();
  auto& nf = t->Nf();
  // Free printer.
  EXPECT_EQ(ErroDe([&] { nf.VendeItem("1", "A", "01", 1, 1); }),
            "O Estado da Impressora nao é \"VENDA\" Cupom não Aberto");
  EXPECT_EQ(ErroDe([&] { nf.CancelaItemVendido(1); }), "O Estado da Impressora nao é \"VENDA\"");
  EXPECT_EQ(ErroDe([&] { nf.SubtotalizaCupom(); }),
            "O Estado da Impressora nao é \"VENDA\" Cupom não Aberto");
  EXPECT_EQ(ErroDe([&] { nf.EfetuaPagamento("01", 1); }),
            "O Estado da Impressora nao é \"PAGAMENTO\"");
  EXPECT_EQ(ErroDe([&] { nf.FechaCupom(); }),
            "O Estado da Impressora nao é \"PAGAMENTO\"Não houve SubTotal");
  EXPECT_EQ(ErroDe([&] { nf.RegistraItemNaoFiscal("01", 1); }),
            "Comprovante Não Fiscal não foi aberto");
  EXPECT_EQ(ErroDe([&] { nf.CancelaCupom(); }), "Último Documento não é Cupom");
  // An empty COO is refused for itself, before the last document is looked at. The next call
  // passes a usable number and gets as far as that second check.
  EXPECT_EQ(ErroDe([&] { nf.AbreCupomVinculado("", "01", "", 1); }), "COO inválido");
  EXPECT_EQ(ErroDe([&] { nf.AbreCupomVinculado("1", "01", "", 1); }),
            "Ultimo Documento não é Cupom");

  // Open coupon.
  nf.AbreCupom();
  EXPECT_EQ(ErroDe([&] { nf.AbreCupom(); }), "Cupom Fiscal aberto");
  EXPECT_EQ(ErroDe([&] { nf.VendeItem("", "A", "01", 1, 1); }), "Erro. Parâmetros inválidos.");
  EXPECT_EQ(ErroDe([&] { nf.VendeItem("1", "A", "01", 0, 1); }), "Erro. Parâmetros inválidos.");
  // Only the three fixed rates exist in this test, so position 9 does not; the next call covers a
  // code that is no position at all.
  EXPECT_EQ(ErroDe([&] { nf.VendeItem("1", "A", "09", 1, 1); }), "Aliquota 09 Inválida");
  EXPECT_EQ(ErroDe([&] { nf.VendeItem("1", "A", "TX", 1, 1); }), "Aliquota TX Inválida");
  // The same call on a free printer complained about the state. With a coupon open the state check
  // passes and the empty item list is the reason instead.
  EXPECT_EQ(ErroDe([&] { nf.CancelaItemVendido(1); }), "Nenhum Item foi vendido ainda");
  EXPECT_EQ(ErroDe([&] { nf.SubtotalizaCupom(); }), "Nenhum Item foi vendido ainda");
  nf.VendeItem("1", "A", "01", 1, 10);
  EXPECT_EQ(ErroDe([&] { nf.CancelaItemVendido(2); }), "Item (002) fora da Faixa.");
  nf.CancelaItemVendido(1);
  // A cancelled item keeps its place in the list. Its number therefore stays within range and has
  // a message of its own, and the numbers of later items do not move.
  EXPECT_EQ(ErroDe([&] { nf.CancelaItemVendido(1); }), "Item (001) já foi cancelado.");
  // A second item is needed because the first is cancelled; its 10.00 is what the exact payment
  // below settles.
  nf.VendeItem("2", "B", "01", 1, 10);
  EXPECT_EQ(ErroDe([&] { nf.ReducaoZ(); }),
            "O Estado da Impressora não é \"LIVRE\" Cancele o último Documento");
  EXPECT_EQ(ErroDe([&] { nf.AbreRelatorioGerencial(); }), "O Estado da Impressora não é \"LIVRE\"");
  nf.SubtotalizaCupom();
  EXPECT_EQ(ErroDe([&] { nf.EfetuaPagamento("07", 1); }), "Forma de Pagamento 07 Inválida");
  // Nothing has been paid yet at this point. Once the 10.00 is in, the opposite rule applies and a
  // further payment is refused.
  EXPECT_EQ(ErroDe([&] { nf.FechaCupom(); }), "Total Pago é inferior ao Total do Cupom");
  nf.EfetuaPagamento("01", 10);
  EXPECT_EQ(ErroDe([&] { nf.EfetuaPagamento("01", 1); }),
            "Total pago já foi atingido Cupom deve ser encerrado");
  nf.FechaCupom();

  // Linked voucher: the form must have paid the last coupon, once.
  std::string cartao = "CARTAO";
  nf.ProgramaFormaPagamento(cartao);
  // Two checks in turn: form 09 does not exist, while form 02 exists but did not pay the last
  // coupon.
  EXPECT_EQ(ErroDe([&] { nf.AbreCupomVinculado("1", "09", "", 1); }),
            "Posição de Pagamento: 09 inválida");
  EXPECT_EQ(ErroDe([&] { nf.AbreCupomVinculado("1", "02", "", 1); }),
            "Forma de Pagamento: CARTAO não foi utilizada no Cupom anterior");
  nf.AbreCupomVinculado("1", "01", "", 10);
  // Closing the voucher makes it the last document, which is why a second voucher for the same
  // coupon is refused below.
  nf.FechaRelatorio();
  EXPECT_EQ(ErroDe([&] { nf.AbreCupomVinculado("1", "01", "", 10); }),
            "Ultimo Documento não é Cupom");

  // Non-fiscal voucher.
  nf.AbreNaoFiscal();
  // No voucher type has been programmed, so "01" does not exist either; the message shows that the
  // zero amount is checked first.
  EXPECT_EQ(ErroDe([&] { nf.RegistraItemNaoFiscal("01", 0); }), "Erro. Parâmetros inválidos.");
  EXPECT_EQ(ErroDe([&] { nf.RegistraItemNaoFiscal("05", 1); }),
            "Comprovante Não Fiscal 05 Inválido");
  // The same call also ends an open non-fiscal voucher and frees the printer for the reduction.
  nf.CancelaCupom();
  EXPECT_EQ(nf.Estado(), estLivre);

  // Z reduction: the day is closed.
  nf.ReducaoZ();
  EXPECT_EQ(nf.Estado(), estBloqueada);
  // The clock has not moved, so the day just closed is still today. A second reduction, a sale and
  // a reading each meet the block, with different texts for the reduction and the others.
  EXPECT_EQ(ErroDe([&] { nf.ReducaoZ(); }), "Dia já foi fechado. Redução Z já emitida");
  EXPECT_EQ(ErroDe([&] { nf.AbreCupom(); }),
            "Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00");
  EXPECT_EQ(ErroDe([&] { nf.LeituraX(); }),
            "Reduçao Z de hoje já emitida, ECF bloqueado até as 00:00");
  EXPECT_EQ(ErroDe([&] { nf.AbreRelatorioGerencial(); }), "O Estado da Impressora não é \"LIVRE\"");
}

TEST_F(NaoFiscal, NextDayRequiresXAfterZAndZAfterAnOpenDay) {
  auto t = Ativo();
  auto& nf = t->Nf();
  Cupom(nf);
  nf.ReducaoZ();
  EXPECT_EQ(nf.Estado(), estBloqueada);
  Amb.Agora += 1;  // next day
  // Nothing was called between the two state checks: the state is worked out from the clock and
  // the movement day when it is asked for.
  EXPECT_EQ(nf.Estado(), estRequerX);
  EXPECT_EQ(ErroDe([&] { nf.AbreCupom(); }),
            "A impressora NaoFiscal requer Leitura X todo inicio de dia.\n Imprima uma Leitura X "
            "para poder vender");
  nf.LeituraX();
  EXPECT_EQ(nf.Estado(), estLivre);
  // The X reading opens the new day, so its own COO becomes the first of the day.
  EXPECT_EQ(nf.Memoria().COOInicial, nf.Memoria().NumCupom);
  EXPECT_EQ(DateOf(nf.DataMovimento()), DateOf(Amb.Agora));

  // A coupon left open past midnight: Z required; it can still be cancelled,
  // and the late reduction starts the new day at once.
  nf.AbreCupom();
  nf.VendeItem("1", "A", "01", 1, 5);
  Amb.Agora += 1;
  // The date outweighs the open coupon: the state is no longer a sale, even though the coupon is
  // still there to be cancelled.
  EXPECT_EQ(nf.Estado(), estRequerZ);
  EXPECT_EQ(ErroDe([&] { nf.AbreCupom(); }),
            "Redução Z de dia anterior não emitida.\n Imprima uma Redução Z para poder vender");
  nf.CancelaCupom();
  EXPECT_EQ(nf.Estado(), estRequerZ);
  nf.ReducaoZ();
  // Unlike a reduction of the current day, which blocks the printer until midnight, this one
  // closes a past day, so selling can go on without an X reading.
  EXPECT_EQ(nf.Estado(), estLivre);
  Cupom(nf);
  // The state survives a restart.
  EXPECT_EQ(TIniFile(Ini).ReadInteger("Variaveis", "Estado", -1), estLivre);
}

TEST_F(NaoFiscal, ClockBeforeTheMovementDayPrintsNothing) {
  auto t = Ativo();
  auto& nf = t->Nf();
  // Ties the movement day to 15/12. Taking two days off the clock then puts it on 13/12, before
  // that day.
  nf.LeituraX();
  Amb.Agora -= 2;
  const std::string antes = Impresso();
  // The first 36 characters end within the year of the movement date, so the rest of the message
  // is not tied down by this test.
  EXPECT_EQ(ErroDe([&] { nf.AbreRelatorioGerencial(); }).substr(0, 36),
            "Erro ! A Data da Impressora: 15/12/2");
  // The refusal must come before the header is printed, so the port file has to be identical to
  // the copy taken before.
  EXPECT_EQ(Impresso(), antes);
  EXPECT_EQ(nf.Estado(), estLivre);
}

TEST_F(NaoFiscal, CountersContinueAfterTheComponentIsCreatedAgain) {
  std::string serie;
  {
    auto t = Ativo();
    auto& nf = t->Nf();
    nf.LeituraX();
    Cupom(nf, 12.34);
    nf.AbreRelatorioGerencial();
    nf.FechaRelatorio();
    // An open coupon with an item survives too.
    nf.AbreCupom();
    nf.VendeItem("9", "ABERTO", "02", 2, 1.5);
    serie = nf.NumSerie();
  }
  auto t = Ativo();
  auto& nf = t->Nf();
  // The first run holds the number with its trailing blank; the INI reader drops that blank, so
  // the second run has it trimmed.
  EXPECT_EQ(nf.NumSerie(), Trim(serie));
  // The reading took COO 1, the closed coupon 2, the report 3 and the open coupon 4. Only the two
  // coupons count for the CCF.
  EXPECT_EQ(nf.NumCupom(), "000004");
  EXPECT_EQ(nf.NumCCF(), "000002");
  // The management report is the only non-fiscal document so far and raises both this counter and
  // the report counter.
  EXPECT_EQ(nf.NumGNF(), "000001");
  EXPECT_EQ(nf.NumGRG(), "000001");
  EXPECT_EQ(nf.Memoria().LeiturasX, 1);
  EXPECT_EQ(nf.Estado(), estVenda);
  ASSERT_EQ(nf.Memoria().ItensCupom.size(), 1u);
  EXPECT_EQ(nf.Memoria().ItensCupom[0].Descricao(), "ABERTO");
  EXPECT_DOUBLE_EQ(nf.Subtotal(), 3);
  // 12.34 of the closed coupon plus 2 x 1.50 of the open one. The item was sold at rate "02", NN,
  // so its 3.00 is also the untaxed total below.
  EXPECT_DOUBLE_EQ(nf.GrandeTotal(), 15.34);
  EXPECT_DOUBLE_EQ(nf.TotalNaoTributado(), 3);
  nf.VendeItem("10", "MAIS", "02", 1, 1);
  nf.SubtotalizaCupom();
  nf.EfetuaPagamento("01", 4);
  nf.FechaCupom();
  // Closing the coupon after the restart keeps the COO it was opened with; the next coupon is the
  // one that takes number 5.
  EXPECT_EQ(nf.NumCupom(), "000004");
  Cupom(nf);
  EXPECT_EQ(nf.NumCupom(), "000005");
  EXPECT_NE(Impresso().find("COO:000005"), std::string::npos);
}

TEST_F(NaoFiscal, EveryOperationRewritesTheMemoryFileAtMostOnce) {
  auto t = Ativo();
  auto& nf = t->Nf();
  // Created after the activation, so the writes of the activation itself are not counted.
  TContaRegravacoes conta(Ini);
  // The first count empties the queue of earlier events, so the second sees this operation alone.
  // The expected value is exactly one: zero would mean that the change was lost on a restart, two
  // that a kill between the writes could leave half an operation.
  auto umaVez = [&](const char* Nome, auto&& Op) {
    conta.Conta();
    Op();
    EXPECT_EQ(conta.Conta(), 1) << Nome;
  };
  umaVez("ProgramaAliquota", [&] { nf.ProgramaAliquota(18, 'T'); });
  umaVez("AbreCupom", [&] { nf.AbreCupom(); });
  // Repeated because the file gains a section with each item; the number of writes must not grow
  // with the coupon.
  for (int i = 0; i < 5; ++i) umaVez("VendeItem", [&] { nf.VendeItem("1", "A", "04", 1, 1); });
  umaVez("CancelaItemVendido", [&] { nf.CancelaItemVendido(2); });
  umaVez("SubtotalizaCupom", [&] { nf.SubtotalizaCupom(-0.5); });
  umaVez("EfetuaPagamento", [&] { nf.EfetuaPagamento("01", 10); });
  umaVez("FechaCupom", [&] { nf.FechaCupom(); });
  umaVez("CancelaCupom", [&] { nf.CancelaCupom(); });
  umaVez("LeituraX", [&] { nf.LeituraX(); });
  umaVez("ReducaoZ", [&] { nf.ReducaoZ(); });
  // And each one did write: the file is the memory.
  auto outro = Ativo();
  EXPECT_EQ(outro->Nf().NumCupom(), nf.NumCupom());
  EXPECT_EQ(outro->Nf().Memoria().ReducoesZ, 1);
}

TEST_F(NaoFiscal, DamagedMemoryFileReadsDefaultsWithoutCrashing) {
  // Creates a complete default file and closes the component, so that the damage below is done to
  // a file nobody is using.
  Ativo().reset();
  {
    // Garbled values, a rate position out of range, a payment in a form that
    // does not exist, an impossible state, a width of zero.
    TIniFile ini(Ini);
    TIniFile::Batch lote(ini);
    ini.WriteString("Variaveis", "Aviso_Legal", "NAO");
    ini.WriteString("Variaveis", "NumCupom", "abc");
    ini.WriteString("Variaveis", "Estado", "99");
    ini.WriteString("Variaveis", "GrandeTotal", "1,2,3");
    ini.WriteString("Variaveis", "DiaMovimento", "32/13/2026");
    ini.WriteString("Variaveis", "SubTotal", "nan");
    ini.WriteString("Impressora", "Colunas", "0");
    ini.WriteString("Impressora", "Comando_Ativar_Condensado", "#999,x");
    ini.WriteString("Item_Cupom000", "Descricao", "PERDIDO");
    ini.WriteString("Item_Cupom000", "PosAliq", "77");
    ini.WriteString("Item_Cupom000", "BaseICMS", "5");
    ini.WriteString("Pagamento_Cupom00", "PosFPG", "40");
    ini.WriteString("Pagamento_Cupom00", "ValorPago", "5");
    // A missing key is a different case from a garbled one: both must read as the default without
    // losing the rest of the section or the list.
    ini.DeleteKey("Aliquota01", "TotalDia");
    ini.DeleteKey("Variaveis", "NumECF");
  }
  auto t = Ativo();
  auto& nf = t->Nf();
  // "abc" reads as zero, the state 99 as free and the width 0 as 48. Each value falls back on its
  // own; the three rates are still there.
  EXPECT_EQ(nf.NumCupom(), "000000");
  EXPECT_EQ(nf.Estado(), estLivre);
  EXPECT_EQ(nf.Colunas(), 48);
  EXPECT_EQ(nf.NumECF(), "001");
  EXPECT_EQ(nf.Memoria().Aliquotas.size(), 3u);
  EXPECT_EQ(nf.Memoria().Aliquotas[1].TotalDia(), 0);
  // The item is kept although it has only some of its keys and points at rate 77.
  ASSERT_EQ(nf.Memoria().ItensCupom.size(), 1u);
  // The last coupon refers to a rate and a form that do not exist: its
  // cancellation prints and skips them.
  nf.CancelaCupom();
  // The cancellation prints as a document and takes COO 1, counted on from the zero that replaced
  // the garbled value.
  EXPECT_EQ(nf.NumCupom(), "000001");
  Cupom(nf);
  EXPECT_EQ(nf.NumCupom(), "000002");

  // A memory file that is not an INI file at all: no sections, no lists.
  t.reset();
  // The length is given because the text begins with a zero byte; built from the literal alone,
  // the string would be empty.
  WriteToFile(Ini, std::string("\x00\x01garbage\xFF[[[=\n", 15));
  auto u = Ativo();
  EXPECT_EQ(u->Nf().Estado(), estLivre);
  // With no sections there are no rates, so even the usual "01" is refused. The coupon itself
  // still opens.
  EXPECT_EQ(ErroDe([&] {
              u->Nf().AbreCupom();
              u->Nf().VendeItem("1", "A", "01", 1, 1);
            }),
            "Aliquota 01 Inválida");
}

TEST_F(NaoFiscal, PortThatCannotBeWrittenLeavesTheStateAlone) {
  // The port gets a folder of its own so that it can be broken later while the memory file beside
  // it stays writable.
  std::filesystem::create_directory(Dir.File("porta"));
  Porta = Dir.File("porta/impressora.TXT");
  auto t = Ativo();
  auto& nf = t->Nf();
  Cupom(nf);
  // The port's folder becomes a plain file: every open fails.
  std::string dirPorta = Dir.File("porta");
  std::filesystem::remove_all(dirPorta);
  WriteToFile(dirPorta, "x");

  std::string erro = ErroDe([&] { nf.AbreCupom(); });
  EXPECT_NE(erro.find("Not a directory"), std::string::npos) << erro;
  EXPECT_EQ(nf.Estado(), estLivre);
  // The counters stay at the first coupon: numbers raised for a document that could not be printed
  // are taken back.
  EXPECT_EQ(nf.NumCupom(), "000001");
  EXPECT_EQ(nf.NumCCF(), "000001");
  EXPECT_EQ(ErroDe([&] { nf.LeituraX(); }), erro);
  EXPECT_EQ(ErroDe([&] { nf.ReducaoZ(); }), erro);
  EXPECT_EQ(nf.Memoria().LeiturasX, 0);
  EXPECT_EQ(nf.Memoria().ReducoesZ, 0);
  EXPECT_EQ(nf.Estado(), estLivre);
  // The memory file holds the same memory.
  TIniFile depois(Ini);
  // Memory and disk must agree after the failures; otherwise a restart would skip a number or find
  // a coupon that was never printed.
  EXPECT_EQ(depois.ReadInteger("Variaveis", "NumCupom", -1), 1);
  EXPECT_EQ(depois.ReadInteger("Variaveis", "NumCCF", -1), 1);
  EXPECT_EQ(depois.ReadInteger("Variaveis", "Estado", -1), estLivre);
  EXPECT_EQ(depois.ReadInteger("Variaveis", "LeiturasX", -1), 0);
}

TEST_F(NaoFiscal, MemoryFileThatCannotBeWrittenUndoesTheOperation) {
  auto t = Ativo();
  auto& nf = t->Nf();
  nf.AbreCupom();
  nf.VendeItem("1", "A", "01", 1, 10);
  // The memory file's name becomes a folder: the atomic rename fails.
  std::filesystem::remove(Ini);
  // A file cannot be renamed onto a directory, so the write fails at its very last step, after the
  // sale has been worked out.
  std::filesystem::create_directory(Ini);
  std::string erro = ErroDe([&] { nf.VendeItem("2", "B", "01", 1, 5); });
  EXPECT_NE(erro.find("memoria.ini"), std::string::npos) << erro;
  // The whole sale is undone, not just its list entry: the subtotal and the grand total are back
  // at 10.00 instead of 15.00.
  EXPECT_EQ(nf.Memoria().ItensCupom.size(), 1u);
  EXPECT_DOUBLE_EQ(nf.Subtotal(), 10);
  EXPECT_DOUBLE_EQ(nf.GrandeTotal(), 10);
  EXPECT_EQ(ErroDe([&] { nf.SubtotalizaCupom(); }), erro);
  // The state goes back too. Were it left at payment, the repeated subtotal below would be
  // refused.
  EXPECT_EQ(nf.Estado(), estVenda);
  // The file is writable again: the next operation writes the whole memory.
  std::filesystem::remove(Ini);
  nf.SubtotalizaCupom();
  nf.EfetuaPagamento("01", 10);
  nf.FechaCupom();
  // A second component on the same file reads what was written, which shows that the failed sale
  // did not slip in with the later operations.
  auto outro = Ativo();
  EXPECT_EQ(outro->Nf().Memoria().ItensCupom.size(), 1u);
  EXPECT_DOUBLE_EQ(outro->Nf().GrandeTotal(), 10);
}

TEST_F(NaoFiscal, HandEditedLayoutIsUsedAndOtherSectionsAreKept) {
  Ativo().reset();
  {
    TIniFile ini(Ini);
    TIniFile::Batch lote(ini);
    // Removes the default header first; writing LIN000 alone would leave the other default lines
    // below it.
    ini.EraseSection("Cabecalho");
    ini.WriteString("Cabecalho", "LIN000", "Padaria Pao Quente");
    ini.WriteString("Impressora", "Colunas", "40");
    ini.WriteString("Impressora", "Comando_Expandido_uma_Linha", "");
    // A command may mix decimal codes and plain characters: this one becomes ESC, "p" and a zero
    // byte.
    ini.WriteString("Impressora", "Comando_Abrir_Gaveta", "#27,p,#0");
    // A key the driver does not know inside a section it rewrites, and below a whole section it
    // does not know; both must come through the writes.
    ini.WriteString("Variaveis", "MinhaChave", "guardada");
    ini.WriteString("Outra", "Chave", "valor");
  }
  auto t = Ativo();
  auto& nf = t->Nf();
  EXPECT_EQ(nf.Colunas(), 40);
  nf.LeituraX();
  nf.AbreGaveta();
  const std::string texto = Impresso();
  EXPECT_NE(texto.find("\x0F" + PadCenter("Padaria Pao Quente", 40) + "\r\n"), std::string::npos);
  EXPECT_EQ(texto.find("Nome da Empresa"), std::string::npos);
  // Without the expanded command, titles use the whole width.
  EXPECT_NE(texto.find("\r\n" + PadCenter("LEITURA X", 40) + "\r\n"), std::string::npos);
  // The length 3 is needed for the zero byte at the end. The drawer opened last, so its command
  // closes the output.
  EXPECT_EQ(texto.substr(texto.size() - 3), std::string("\x1Bp\x00", 3));
  // Written back as they were, with the memory.
  TIniFile ini(Ini);
  EXPECT_EQ(ini.ReadString("Cabecalho", "LIN000", ""), "Padaria Pao Quente");
  // The defaults apply to a missing file, not to missing header lines: the shortened header must
  // not be filled up again.
  EXPECT_FALSE(ini.ValueExists("Cabecalho", "LIN001"));
  EXPECT_EQ(ini.ReadString("Impressora", "Colunas", ""), "40");
  EXPECT_EQ(ini.ReadString("Variaveis", "MinhaChave", ""), "guardada");
  EXPECT_EQ(ini.ReadString("Outra", "Chave", ""), "valor");
  EXPECT_EQ(ini.ReadInteger("Variaveis", "LeiturasX", 0), 1);
}

TEST_F(NaoFiscal, SerialPrinterGetsTheSameText) {
  TTolmPtyPeer impressora;
  impressora.IniciaFluxo([](TTolmPtyPeer&, const AnsiString&) {});
  // Set before the component is created, because the port is handed over at construction.
  Porta = impressora.PortaEscrava();
  auto t = Ativo();
  t->Nf().LeituraX();
  // Everything was written before LeituraX returned; give the peer's thread
  // time to read it (a hang guard only).
  std::string recebido;
  // Waits at most 500 x 10 ms, about 5 seconds, and stops at the first marker. The lines after the
  // marker may not have arrived yet, so the checks below must not rely on them.
  for (int i = 0; i < 500 && CountStr(recebido, NAOFISCAL_MARCA) == 0; ++i) {
    usleep(10000);
    recebido = impressora.Recebido();
  }
  ASSERT_EQ(recebido.substr(0, 3), "\x1B@\x0F");
  EXPECT_NE(recebido.find("LEITURA X"), std::string::npos);
  EXPECT_EQ(CountStr(recebido, NAOFISCAL_MARCA), 1);
  EXPECT_EQ(t->Ecf->Device()->HandShake(), hsRTS_CTS);
}

TEST_F(NaoFiscal, CutShortDocumentIsPrintedAgainAtActivation) {
  {
    auto t = Ativo();
    t->Nf().LeituraX();
  }
  // What the buffer file holds when the process ends in the middle of a
  // document's body.
  WriteToFile(ChangeFileExt(Ini, ".BUF"), "linha 1\r\nlinha 2\r\n");
  auto t = Ativo();
  // Activation starts the port file afresh: the X reading is gone, and the buffered lines follow
  // the reset and condensed commands.
  EXPECT_EQ(Impresso(), "\x1B@\x0Flinha 1\r\nlinha 2\r\n");
  // Emptying the buffer is what stops the text from coming out again; the activation after this
  // one prints only the two commands.
  EXPECT_EQ(ReadFromFile(ChangeFileExt(Ini, ".BUF")), "");
  t.reset();
  Ativo();
  EXPECT_EQ(Impresso(), "\x1B@\x0F");
}

TEST_F(NaoFiscal, EnviaComandoWrapsAtTheWidth) {
  auto t = Ativo();
  const std::string texto(100, 'A');
  std::string resposta = t->Nf().EnviaComando(texto);
  // 100 characters at 48 columns give 48 + 48 + 4. Each piece ends in a bare line feed, also the
  // last, and the returned text is exactly what reaches the port.
  EXPECT_EQ(resposta,
            std::string(48, 'A') + "\n" + std::string(48, 'A') + "\n" + std::string(4, 'A') + "\n");
  EXPECT_EQ(Impresso(), "\x1B@\x0F" + resposta);
}

TEST_F(NaoFiscal, TablesComeFromTheMemoryAndDescriptionsCreateForms) {
  auto t = Ativo();
  auto& nf = t->Nf();
  nf.ProgramaAliquota(18, 'T');
  nf.ProgramaAliquota(18, 'T');  // already there
  nf.ProgramaAliquota(18.5, 's');
  // Three fixed rates plus two: the repeated 18 % adds nothing. The lower-case "s" counts as ISS,
  // and the description drops the trailing zero of 18,50.
  ASSERT_EQ(nf.Memoria().Aliquotas.size(), 5u);
  EXPECT_EQ(nf.Memoria().Aliquotas[4].Descricao(), "18,5");
  EXPECT_TRUE(nf.Memoria().Aliquotas[4].ISS());
  nf.CarregaAliquotas();
  ASSERT_EQ(nf.Aliquotas().Count(), 5);
  EXPECT_EQ(nf.Aliquotas()[0].Indice(), "01");
  EXPECT_EQ(nf.Aliquotas()[4].Indice(), "05");
  EXPECT_EQ(nf.Aliquotas()[4].Tipo(), 'S');
  std::string a = "f";
  // A fixed rate has no entry to return, yet the code is rewritten to its index. A null result
  // alone therefore does not mean an unknown rate; the caller must look at the string too.
  EXPECT_EQ(nf.AchaICMSAliquota(a), nullptr);
  EXPECT_EQ(a, "01");
  // "T4" names the rate by position and "18" by percentage; both end up as the index "04".
  a = "T4";
  ASSERT_NE(nf.AchaICMSAliquota(a), nullptr);
  EXPECT_EQ(a, "04");
  a = "18";
  ASSERT_NE(nf.AchaICMSAliquota(a), nullptr);
  EXPECT_EQ(a, "04");

  // A payment form named by description comes into existence.
  auto* f = nf.AchaFPGDescricao("Cheque", true, true);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Indice(), "02");
  EXPECT_EQ(nf.Memoria().FormasPagamento.size(), 2u);
  // The search ignores case and returns the same entry, so asking again does not create a second
  // form.
  EXPECT_EQ(nf.AchaFPGDescricao("cheque", true, true), f);
  auto* c = nf.AchaCNFDescricao("Sangria", true, true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Indice(), "01");
  EXPECT_TRUE(c->PermiteVinculado());
  // They are in the file for the next run.
  auto outro = Ativo();
  EXPECT_EQ(outro->Nf().Memoria().FormasPagamento.size(), 2u);
  EXPECT_EQ(outro->Nf().Memoria().ComprovantesNaoFiscais.size(), 1u);
}

TEST_F(NaoFiscal, PropertiesOfTheEmulator) {
  auto t = Ativo();
  auto& nf = t->Nf();
  EXPECT_EQ(nf.ModeloStr(), "NaoFiscal");
  EXPECT_EQ(nf.NumVersao(), "0.9.0a");
  EXPECT_EQ(nf.SubModeloECF(), "BETA");
  EXPECT_EQ(nf.UsuarioAtual(), "0001");
  EXPECT_EQ(nf.NumCRO(), "001");
  EXPECT_EQ(nf.DataHoraSB(), EncodeDateTime(2004, 7, 19, 8, 7, 0));
  EXPECT_TRUE(nf.Arredonda());
  EXPECT_EQ(nf.IE(), "012.345.678.90");
  EXPECT_EQ(nf.CNPJ(), "01.234.567/0001-22");
  EXPECT_EQ(nf.PAF(), "TolmMonitor");
  EXPECT_EQ(nf.IM(), "1234-0");
  // 48 centred columns plus the carriage return and line feed make the 50 characters.
  EXPECT_EQ(nf.Cliche().substr(0, 50), PadCenter("Nome da Empresa", 48) + "\r\n");
  EXPECT_EQ(nf.NomeArqINI(), Ini);
  EXPECT_FALSE(nf.HorarioVerao());
  nf.MudaHorarioVerao(true);
  EXPECT_TRUE(nf.HorarioVerao());
  // Setting the value it already has must change nothing; a driver that toggled would end up with
  // summer time off.
  nf.MudaHorarioVerao(true);
  EXPECT_TRUE(nf.HorarioVerao());
  EXPECT_TRUE(TIniFile(Ini).ReadBool("Variaveis", "HorarioVerao", false));
  // The drawer command: ESC v 150 unless the file names another.
  const size_t antes = Impresso().size();
  nf.AbreGaveta();
  EXPECT_EQ(Impresso().substr(antes), "\x1Bv\x96");
}

}  // namespace
}  // namespace tolm
