/*
 * Drives a receipt tape through the calls a printer driver would make and compares the blocks it
 * delivers, byte for byte, in plain text and in HTML. The fixture feeds the tape through reader
 * callbacks and a fixed clock; the results come back through a line callback, which records block
 * and operation name, and through an attached memo. A document starts with an opening call or a
 * reading, which also re-reads the settings list, and later calls render with those settings.
 * Since the printer's subtotal and paid total are fixture fields, a test must set them before the
 * call that reads them. The last tests leave the fixture aside and check a tape with no output and
 * the lifetime of the memo link.
 */
#include "ecf/TolmECFBobina.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "support/TempDir.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

using namespace tolm;

namespace {

// Line ends are spelled out because the tape delivers CRLF whatever the platform; a lone line feed
// in the input also comes out as CRLF in text mode.
const std::string CRLF = "\r\n";
// The default font tag that opens an HTML block. It is compared as text, so attribute order and
// quoting matter.
const std::string FONTE = "<font size=\"2\" face=\"Lucida Console\">";

// n blanks on the plain tape.
std::string B(int n) { return std::string(static_cast<size_t>(n), ' '); }
// n blanks inside an HTML line: pairs become "&nbsp;&nbsp;", an odd one stays.
std::string H(int n) {
  std::string r;
  // Integer division counts the pairs: H(9) is four pairs and then one plain blank, in that order,
  // which is how the renderer writes a run of nine.
  for (int i = 0; i < n / 2; ++i) r += "&nbsp;&nbsp;";
  if (n % 2) r += " ";
  return r;
}
// What "<hr>" becomes in text mode at the default width of 48 columns. Tests that change the width
// build their own rule.
std::string Tracos() { return std::string(48, '-'); }
// One delivered HTML block.
std::string F(const std::string& Corpo) { return FONTE + Corpo + "</font>"; }

// Must agree with the clock installed in SetUp, as the header and the footer both print it.
const std::string DATA_HORA = "15/12/2026 14:30:05";

// Every test renders with the same clock; the printer values come from the
// fields of the fixture, and each read is counted.
class Bobina : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock hook is shared by the whole process, so it is set for each test here and taken
    // down again in TearDown.
    SetNowFunction([] { return EncodeDateTime(2026, 12, 15, 14, 30, 5); });
    // The readers look at the fixture's fields at the moment of the call, so a test can change
    // Subtotal or TotalPago between two operations and the tape sees the new value.
    fsBobina.SetFonte({
        .NumCupom =
            [this] {
              ++Leituras;
              return std::string("000123");
            },
        .NumSerie =
            [this] {
              ++Leituras;
              return std::string("BE0123456789");
            },
        .NumECF =
            [this] {
              ++Leituras;
              return std::string("001");
            },
        .Subtotal =
            [this] {
              ++Leituras;
              return Subtotal;
            },
        .TotalPago =
            [this] {
              ++Leituras;
              return TotalPago;
            },
        .Arredonda =
            [this] {
              ++Leituras;
              return Arredonda;
            },
        .Modelo =
            [this] {
              ++Leituras;
              return Modelo;
            },
    });
    // Text and operation name are pushed together, so Operacoes[i] names the call that produced
    // Blocos[i]. A call that delivers three blocks therefore repeats its name three times.
    fsBobina.SetOnBobinaAdicionaLinhas([this](const std::string& Linhas, const std::string& Op) {
      Blocos.push_back(Linhas);
      Operacoes.push_back(Op);
    });
    fsBobina.SetMemoBobina(&Memo);
  }
  // Without this, a later test in the same process would still see the fixed time of this fixture.
  void TearDown() override { SetNowFunction(nullptr); }

  // Default settings, rendered as plain text.
  void Texto() {
    // Changing the list alone does not change the rendering; the values count once MemoLeParams
    // has parsed them, or once a call that starts a document has done so.
    fsBobina.MemoParams().SetValues("HTML", "0");
    fsBobina.MemoLeParams();
  }
  // Empties what was recorded but leaves settings, item count and open document alone, so a test
  // can drop the opening blocks and look only at what follows.
  void Limpa() {
    Blocos.clear();
    Operacoes.clear();
    Memo.Lines().Clear();
  }

  // Declared before the tape and so destroyed after it: the tape can still undo its link to a
  // living memo.
  TTolmMemoLista Memo;
  TTolmECFBobina fsBobina;
  std::vector<std::string> Blocos, Operacoes;
  double Subtotal = 0, TotalPago = 0;
  bool Arredonda = true;
  TTolmECFModelo Modelo = ecfBematech;
  int Leituras = 0;
};

// ---- The default header and footer, as every document shows them ----------------

std::vector<std::string> CabecalhoTexto() {
  // One single element: the whole header travels as one block with CRLF inside it. Centred lines
  // put the odd blank on the right, as in 16 + 15 + 17 = 48 for the company name. The date line is
  // spread instead: 19 + 18 + 11 = 48.
  return {B(16) + "Nome da Empresa" + B(17) + CRLF +               //
          B(9) + "Nome da Rua , 1234  -  Bairro" + B(10) + CRLF +  //
          B(10) + "Cidade  -  UF  -  99999-999" + B(11) + CRLF +   //
          B(1) + "CNPJ: 01.234.567/0001-22    IE: 012.345.678.90" + B(1) + CRLF + DATA_HORA +
          B(18) + "COO: 000123" + CRLF +  //
          Tracos()};
}
std::string RodapeTexto() {
  // There is no CRLF after the last rule, because text blocks separate lines rather than end them.
  // The middle line is 19 + 9 + 20 = 48 columns wide.
  return Tracos() + CRLF + DATA_HORA + B(9) + "Projeto Tolm: 0.9.0a" + CRLF + B(13) +
         "Obrigado Volte Sempre" + B(14) + CRLF + Tracos();
}
std::string CabecalhoHTML() {
  // No "<br>" follows the lines here, since they end in "</center>", "</table>" or "<hr>", which
  // already break the line in HTML. The double blanks around the dashes are pairs and become
  // non-breaking ones.
  return F(
      "<center><b>Nome da Empresa</b></center>"
      "<center>Nome da Rua , 1234" +
      H(2) + "-" + H(2) +
      "Bairro</center>"
      "<center>Cidade" +
      H(2) + "-" + H(2) + "UF" + H(2) + "-" + H(2) +
      "99999-999</center>"
      "<center>CNPJ: 01.234.567/0001-22" +
      H(4) +
      "IE: 012.345.678.90</center>"
      "<table width=100%><tr><td align=left>" +
      DATA_HORA +
      "</td><td align=right>COO: <b>000123</b></td></tr></table>"
      "<hr>");
}
std::string RodapeHTML() {
  return "<hr><table width=100%><tr><td align=left>" + DATA_HORA +
         "</td><td align=right>Projeto Tolm: <b>0.9.0a</b></td></tr></table>"
         "<center>Obrigado Volte Sempre</center><hr>";
}

// ---- A coupon: two items (one with a discount), a subtotal discount, two
// payments with change -------------------------------------------------------------

void VendeCupom(TTolmECFBobina& Bob, double& Subtotal, double& TotalPago) {
  // A consumer document adds a block of its own between header and title. With an empty string
  // that block is left out, which shifts the indexes of those after it.
  Bob.AbreCupom("12345678909");
  Bob.VendeItem("7891", "ARROZ", "18", 2, 3.50, 0, "UN", "%", "D");
  // 1,5 x 9,20 = 13,80, less 10% = 1,38, leaves 12,42. The discount is a separate block after the
  // item. The lower-case "ff" is printed as "FF".
  Bob.VendeItem("7892", "FEIJAO PRETO", "ff", 1.5, 9.20, 10, "KG", "%", "D");
  Subtotal = 19.00;  // 7,00 + 12,42 - 0,42 as the printer reports it
  // Called after Subtotal is set, because the total printed is the printer's 19,00, already net of
  // the discount. The line above it shows 19,00 + 0,42 = 19,42.
  Bob.SubtotalizaCupom(-0.42);
  // TotalPago is the running sum, not the single payment: 10, then 10 + 15 = 25. The sum and
  // change lines appear once it reaches the 19,00 due, with 25 - 19 = 6,00 as change.
  TotalPago = 10;
  Bob.EfetuaPagamento("Dinheiro", "", 10);
  TotalPago = 25;
  Bob.EfetuaPagamento("Cartao", "Autorizacao 1234", 15);
  Bob.FechaCupom("Volte sempre");
}

// Seventeen names for seventeen blocks: 4 for the opening, 3 for the items and the discount, 3 for
// the subtotal, 6 for the payments and 1 for the closing. The fiscal subtotal reports the same
// name as the non-fiscal one, so a listener cannot tell them apart by it.
const std::vector<std::string> OPERACOES_CUPOM = {"abrecupom",
                                                  "abrecupom",
                                                  "abrecupom",
                                                  "abrecupom",
                                                  "vendeitem",
                                                  "vendeitem",
                                                  "vendeitem",
                                                  "subtotalizanaofiscal",
                                                  "subtotalizanaofiscal",
                                                  "subtotalizanaofiscal",
                                                  "efetuapagamento",
                                                  "efetuapagamento",
                                                  "efetuapagamento",
                                                  "efetuapagamento",
                                                  "efetuapagamento",
                                                  "efetuapagamento",
                                                  "fechacupom"};

TEST_F(Bobina, CupomEmTexto) {
  Texto();
  VendeCupom(fsBobina, Subtotal, TotalPago);

  // Header first, then the document's own blocks; the order is part of what is checked.
  std::vector<std::string> esperado = CabecalhoTexto();
  std::vector<std::string> resto = {
      "CPF/CNPJ Consumidor: 12345678909" + CRLF + Tracos(),
      B(18) + "CUPOM FISCAL" + B(18),
      "ITEM   CODIGO     DESCRICAO" + CRLF + "QTD         x UNITARIO       Aliq     VALOR (R$)" +
          CRLF + Tracos(),
      "001 7891" + B(10) + "ARROZ" + B(25) + CRLF +  //
          B(7) + "2 UN x 3,50" + B(10) + "18" + B(14) + "7,00",
      "002 7892" + B(10) + "FEIJAO PRETO" + B(18) + CRLF +  //
          B(3) + "1,500 KG x 9,20" + B(10) + "FF" + B(13) + "13,80",
      "DESCONTO -10,00%" + B(11) + "-1,38" + B(11) + "12,42",
      "SUBTOTAL   R$" + B(30) + "19,42",
      "Desconto   R$" + B(30) + "-0,42",
      "TOTAL  R$" + B(34) + "19,00",
      "Dinheiro" + B(35) + "10,00",
      "",  // the empty observation
      "Cartao" + B(37) + "15,00",
      "Autorizacao 1234",
      "S O M A  R$" + B(32) + "25,00",
      "TROCO  R$" + B(35) + "6,00",
      "Volte sempre" + CRLF + CRLF + RodapeTexto(),
  };
  esperado.insert(esperado.end(), resto.begin(), resto.end());
  // Fatal on purpose: the loop below indexes both vectors with the same i and would run past the
  // end of the shorter one.
  ASSERT_EQ(Blocos.size(), esperado.size());
  for (size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(Blocos[i], esperado[i]) << "bloco " << i;
  EXPECT_EQ(Operacoes, OPERACOES_CUPOM);
  // The memo gets the same blocks, one entry each.
  EXPECT_EQ(static_cast<const std::vector<std::string>&>(Memo.Linhas()), Blocos);
}

TEST_F(Bobina, CupomEmHTML) {
  // The default settings already choose HTML, so reading them unchanged is enough.
  fsBobina.MemoLeParams();
  VendeCupom(fsBobina, Subtotal, TotalPago);

  const std::string T = "<table width=100%><tr><td align=left>";
  // Same coupon and same block count as the text version, so the two lists can be read side by
  // side. Column padding between label and amount is replaced by table cells, while item lines
  // keep their mask layout through non-breaking blanks.
  std::vector<std::string> esperado = {
      CabecalhoHTML(),
      F("CPF/CNPJ Consumidor: 12345678909<br><hr>"),
      F("<h2><center>CUPOM FISCAL</center></h2><br>"),
      F("ITEM" + H(3) + "CODIGO" + H(5) + "DESCRICAO<br>" +  //
        "QTD" + H(9) + "x UNITARIO" + H(7) + "Aliq" + H(5) + "VALOR (R$)<br><hr>"),
      F("001 7891" + H(10) + "ARROZ" + H(25) + "<br>" +  //
        H(7) + "2 UN x 3,50" + H(10) + "18" + H(14) + "7,00<br>"),
      F("002 7892" + H(10) + "FEIJAO PRETO" + H(18) + "<br>" +  //
        H(3) + "1,500 KG x 9,20" + H(10) + "FF" + H(13) + "13,80<br>"),
      F(T + "DESCONTO -10,00%</td><td align=center>-1,38</td><td align=right>12,42</td>"
            "</tr></table>"),
      F(T + "<b>SUBTOTAL" + H(3) + "R$</b></td><td align=right>19,42</td></tr></table>"),
      F(T + "<b>Desconto" + H(3) + "R$</b></td><td align=right>-0,42</td></tr></table>"),
      F("<h2><center>" + T + "TOTAL" + H(2) +
        "R$</td><td align=right>19,00</td></tr></table></center></h2><br>"),
      F(T + "<b>Dinheiro</b></td><td align=right>10,00</td></tr></table>"),
      F("<br>"),
      F(T + "<b>Cartao</b></td><td align=right>15,00</td></tr></table>"),
      F("Autorizacao 1234<br>"),
      F(T + "<b>S O M A" + H(2) + "R$</b></td><td align=right>25,00</td></tr></table>"),
      F("<h2><center>" + T + "TROCO" + H(2) +
        "R$</td><td align=right>6,00</td></tr></table></center></h2><br>"),
      F("Volte sempre<br><br>" + RodapeHTML()),
  };
  ASSERT_EQ(Blocos.size(), esperado.size());
  for (size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(Blocos[i], esperado[i]) << "bloco " << i;
  EXPECT_EQ(Operacoes, OPERACOES_CUPOM);
}

// ---- A management report and a linked voucher ---------------------------------------

TEST_F(Bobina, RelatorioGerencialEmTextoEHTML) {
  // Has no line break of its own; the tape cuts it hard at column 48, in the middle of "colunas",
  // without looking for a word boundary.
  const std::string longa = "Uma linha longa que passa das quarenta e oito colunas do papel";
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "HTML" : "texto");
    Limpa();
    // No MemoLeParams here: opening the report parses the list, which is what lets the second
    // round switch to HTML.
    fsBobina.MemoParams().SetValues("HTML", html ? "1" : "0");
    fsBobina.AbreRelatorioGerencial();
    fsBobina.LinhaRelatorioGerencial("Vendas do dia:  10\n" + longa);
    // The two arguments are the states before and after the command. The footer is due only when
    // the report really ended, so an unchanged state delivers no block and "fecharelatorio" is
    // recorded once.
    fsBobina.FechaRelatorio(estRelatorio, estRelatorio);  // not closed: nothing
    fsBobina.FechaRelatorio(estRelatorio, estLivre);

    std::vector<std::string> esperado;
    // In text the wrapped parts are joined by CRLF with none at the end; in HTML each part gets
    // its own "<br>", including the last.
    if (!html) {
      esperado = CabecalhoTexto();
      esperado.push_back(B(14) + "RELATORIO GERENCIAL" + B(15));
      esperado.push_back("Vendas do dia:  10" + CRLF + longa.substr(0, 48) + CRLF +
                         longa.substr(48));
      esperado.push_back(RodapeTexto());
    } else {
      esperado = {CabecalhoHTML(), F("<h2><center>RELATORIO GERENCIAL</center></h2><br>"),
                  F("Vendas do dia:" + H(2) + "10<br>" +
                    "Uma linha longa que passa das quarenta e oito co<br>" + "lunas do papel<br>"),
                  F(RodapeHTML())};
    }
    ASSERT_EQ(Blocos, esperado);
    EXPECT_EQ(Operacoes,
              (std::vector<std::string>{"abrerelatoriogerencial", "abrerelatoriogerencial",
                                        "linharelatoriogerencial", "fecharelatorio"}));
  }
}

TEST_F(Bobina, CupomVinculadoEmTexto) {
  Texto();
  // Follows the same path as the management report with another title: header and title at
  // opening, one block per line call, footer at closing. The title is 16 + 15 + 17 = 48 columns.
  fsBobina.AbreCupomVinculado();
  fsBobina.LinhaCupomVinculado("TEF APROVADO");
  fsBobina.FechaRelatorio(estRelatorio, estLivre);
  std::vector<std::string> esperado = CabecalhoTexto();
  esperado.push_back(B(16) + "CUPOM VINCULADO" + B(17));
  esperado.push_back("TEF APROVADO");
  esperado.push_back(RodapeTexto());
  EXPECT_EQ(Blocos, esperado);
  EXPECT_EQ(Operacoes, (std::vector<std::string>{"abrecupomvinculado", "abrecupomvinculado",
                                                 "linhacupomvinculado", "fecharelatorio"}));
}

// ---- A non-fiscal receipt: one item, no discount, one exact payment ------------------

TEST_F(Bobina, NaoFiscalEmTextoEHTML) {
  for (bool html : {false, true}) {
    SCOPED_TRACE(html ? "HTML" : "texto");
    Limpa();
    fsBobina.MemoParams().SetValues("HTML", html ? "1" : "0");
    fsBobina.AbreNaoFiscal("");
    // The trailing blanks of the observation are there to be dropped: the expected second line
    // ends right after "caixa".
    fsBobina.RegistraItemNaoFiscal("SUPRIMENTO", 50, "Troco do caixa  ");
    // Set between the item and the subtotal, as the tape takes the amount due from the printer.
    // With a discount of 0 just the TOTAL line is printed, without the two lines above it seen in
    // the coupon.
    Subtotal = 50;
    fsBobina.SubtotalizaNaoFiscal(0);
    // Exactly what is due in one payment, so neither a sum nor a change line follows.
    TotalPago = 50;
    fsBobina.EfetuaPagamentoNaoFiscal("Dinheiro", "", 50);
    // An empty closing message still leaves its two line breaks before the footer.
    fsBobina.FechaNaoFiscal("");

    const std::string T = "<table width=100%><tr><td align=left>";
    std::vector<std::string> esperado;
    if (!html) {
      esperado = CabecalhoTexto();
      std::vector<std::string> resto = {
          B(16) + "CUPOM NAO FISCAL" + B(16),
          "001" + B(15) + "SUPRIMENTO" + B(15) + "50,00" + CRLF + "Troco do caixa",
          "TOTAL  R$" + B(34) + "50,00",
          "Dinheiro" + B(35) + "50,00",
          "",
          CRLF + CRLF + RodapeTexto(),
      };
      esperado.insert(esperado.end(), resto.begin(), resto.end());
    } else {
      esperado = {
          CabecalhoHTML(),
          F("<h2><center>CUPOM NAO FISCAL</center></h2><br>"),
          F(T + "001</td><td align=left>SUPRIMENTO</td><td align=right>50,00</td></tr></table>"
                "Troco do caixa<br>"),
          F("<h2><center>" + T + "TOTAL" + H(2) +
            "R$</td><td align=right>50,00</td></tr></table></center></h2><br>"),
          F(T + "<b>Dinheiro</b></td><td align=right>50,00</td></tr></table>"),
          F("<br>"),
          F("<br><br>" + RodapeHTML()),
      };
    }
    ASSERT_EQ(Blocos, esperado);
    // The item line reports "abrenaofiscal", the name of the opening call, and not one of its own:
    // header, title and item make up the three.
    EXPECT_EQ(Operacoes,
              (std::vector<std::string>{"abrenaofiscal", "abrenaofiscal", "abrenaofiscal",
                                        "subtotalizanaofiscal", "efetuapagamento",
                                        "efetuapagamento", "fechanaofiscal"}));
  }
}

// ---- Settings ------------------------------------------------------------------------

TEST_F(Bobina, ValoresIniciais) {
  // A fresh tape rather than the fixture's, since this looks at the state before anything was
  // attached or parsed.
  TTolmECFBobina b;
  EXPECT_EQ(b.MemoColunas(), 48);
  EXPECT_TRUE(b.MemoHTML());
  EXPECT_EQ(b.MemoHTMLTitleSise(), 2);
  EXPECT_EQ(b.MemoHTMLFont(), FONTE);
  // The mask is two rows of 48 with no break between them: 3 + 1 + 13 + 1 + 30 for number, code
  // and description, then 48 more for quantity, unit, price, rate and total. Changing the length
  // of one field shifts the later ones across the row boundary.
  EXPECT_EQ(b.MemoMascItens(),
            "III CCCCCCCCCCCCC DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDQQQQQQQQ UU x VVVVVVVVVVVVV AAAAAA "
            "TTTTTTTTTTTTT");
  // The texts stay empty until MemoLeParams, although the default list below already holds their
  // lines.
  EXPECT_EQ(b.MemoCabecalho(), "");
  EXPECT_EQ(b.MemoRodape(), "");
  EXPECT_EQ(b.MemoCabItens(), "");
  EXPECT_EQ(b.MemoItens(), 0);
  EXPECT_FALSE(b.MemoAtribuido());
  // Fatal on failure, as the positions checked next reach up to index 24.
  ASSERT_EQ(b.MemoParams().Count(), 25);
  EXPECT_EQ(b.MemoParams()[0], "[Cabecalho]");
  EXPECT_EQ(b.MemoParams()[7], "");
  EXPECT_EQ(b.MemoParams()[12], "MascaraItem=" + b.MemoMascItens());
  EXPECT_EQ(b.MemoParams()[24], "HTML_Font=" + FONTE);

  b.MemoLeParams();  // the defaults read back as the values they came with
  EXPECT_EQ(b.MemoColunas(), 48);
  EXPECT_EQ(b.MemoHTMLFont(), FONTE);
  EXPECT_EQ(b.MemoCabItens(),
            "ITEM   CODIGO     DESCRICAO\r\n"
            "QTD         x UNITARIO       Aliq     VALOR (R$)\r\n<hr>\r\n");
  EXPECT_EQ(b.MemoRodape().substr(0, 6), "<hr>\r\n");
}

TEST_F(Bobina, ParametrosAusentesMantemValorAtual) {
  // Start from values other than the defaults, then read a text that lacks
  // most keys or gives unreadable ones.
  fsBobina.SetMemoParams({"[Formato]", "Colunas=40", "HTML=0", "HTML_Title_Size=3",
                          "HTML_Font=<font size=\"1\">", "[Cabecalho_Item]",
                          "MascaraItem=IIII TTTT"});
  // This first reading moves the values away from the defaults, so that the second can tell "kept"
  // from "reset to default".
  fsBobina.MemoLeParams();
  fsBobina.SetMemoParams({
      "[cabecalho]",  // names are not case-sensitive
      "LIN000=Loja  Um",
      "LIN002=nao lida: falta LIN001",
      "[Rodape]",
      "LIN000=",
      "LIN001=fim",
      "[formato]",
      "colunas=abc",
      "HTML=talvez",
  });
  fsBobina.MemoLeParams();
  // "abc" is no number and "talvez" no yes or no, so both leave the earlier 40 and false in force.
  // Title size, font and mask are absent from the second text and are kept too.
  EXPECT_EQ(fsBobina.MemoColunas(), 40);
  EXPECT_FALSE(fsBobina.MemoHTML());
  EXPECT_EQ(fsBobina.MemoHTMLTitleSise(), 3);
  EXPECT_EQ(fsBobina.MemoHTMLFont(), "<font size=\"1\">");
  EXPECT_EQ(fsBobina.MemoMascItens(), "IIII TTTT");
  // Lines are collected from LIN000 upwards and stop at the first missing number, so LIN002 is not
  // reached. The double blank inside the value survives.
  EXPECT_EQ(fsBobina.MemoCabecalho(), "Loja  Um\r\n");
  // A key that is present but empty counts as a blank line and does not stop the collection;
  // compare the missing LIN001 of the header.
  EXPECT_EQ(fsBobina.MemoRodape(), "\r\nfim\r\n");
  EXPECT_EQ(fsBobina.MemoCabItens(), "");

  // The mask and width read are the ones the items use.
  fsBobina.AbreCupom("");
  // Drops the opening blocks, whose content is of no interest here.
  Limpa();
  fsBobina.VendeItem("1", "X", "18", 3, 2.5, 0, "UN", "%", "D");
  // Mask "IIII TTTT" with item 1 and 3 x 2,5: the number fills its four columns from the left as
  // "001 ", then comes the literal blank, then "7,50" in the last four. The mask has no other
  // letters, so code and description are not printed.
  EXPECT_EQ(Blocos, (std::vector<std::string>{"001  7,50"}));
}

TEST_F(Bobina, ParametrosVemSoDoTextoNuncaDeArquivo) {
  test::TempDir dir;
  auto antes = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  // A decoy in the working directory: were it read, the width would be 20. The second check below
  // makes sure it was not rewritten either.
  WriteToFile(dir.File("tolmecfmemo.ini"), "[Formato]\r\nColunas=20\r\n");
  fsBobina.SetMemoParams({"[Formato]", "HTML=0"});
  fsBobina.MemoLeParams();
  EXPECT_EQ(fsBobina.MemoColunas(), 48);
  EXPECT_EQ(ReadFromFile(dir.File("tolmecfmemo.ini")), "[Formato]\r\nColunas=20\r\n");
  // The working directory belongs to the whole process, so it is put back for the tests that
  // follow.
  std::filesystem::current_path(antes);
}

TEST_F(Bobina, ParametrosEditadosValemNoProximoDocumento) {
  Texto();
  fsBobina.AbreRelatorioGerencial();
  // An edit in the middle of a document is held back: the next rule is still 48 wide. Only
  // LeituraX, which starts a document, parses the list again and brings the 20 columns in.
  fsBobina.MemoParams().SetValues("Colunas", "20");
  fsBobina.LinhaRelatorioGerencial("<hr>");
  EXPECT_EQ(Blocos.back(), Tracos());
  fsBobina.LeituraX();
  fsBobina.LinhaRelatorioGerencial("<hr>");
  EXPECT_EQ(Blocos.back(), std::string(20, '-'));
}

// ---- Rendering rules ----------------------------------------------------------------------

TEST_F(Bobina, RegrasDeRenderizacao) {
  struct Caso {
    bool Html;
    std::string Entrada, Saida;
  };
  const std::string T = "<table width=100%><tr><td align=left>";
  // Input and expected block in pairs, text mode first. In text mode tags are removed or turned
  // into layout; in HTML mode they pass through and blanks and line ends are converted. A "<br>"
  // is added unless the line already ends in something like "<hr>", "<br>" or "</LEFT>", whatever
  // the case of the letters.
  const Caso casos[] = {
      {false, T + "TOTAL  R$</td><td align=right>12,50</td></tr></table>",
       "TOTAL  R$" + B(34) + "12,50"},
      {false, "<center>Obrigado Volte Sempre</center>", B(13) + "Obrigado Volte Sempre" + B(14)},
      {false, "<CENTER>x</CENTER>", B(23) + "x" + B(24)},
      {false, " <HR> ", Tracos()},
      {false, "a<br>b", "a\r\nb"},
      {false, "1 < 2 e <b>3</b> > 2", "1 3 > 2"},  // "<" up to the next ">" is a tag
      {false, "sem fim <", "sem fim <"},
      {false, "<b>a</b>\nb\r\n\r\nc", "a\r\nb\r\n\r\nc"},
      {false, "<code>Data</code> <code>HORA</code>", DATA_HORA},
      {false, "<code>Xyz</code>|<code>NumSerie</code>|<CODE>numecf</code>|<code>numcoo</code>",
       "xyz|BE0123456789|001|000123"},
      {true, "<code><code></code>", F("<code><br>")},  // shown, not expanded again
      {true, "</code><code>data</code>", F("</code><code>data</code><br>")},
      {true, "  A", F("&nbsp;&nbsp;A<br>")},
      {true, " A", F("&nbsp;A<br>")},
      {true, "<hr>", F("<hr>")},
      {true, "", ""},
      {true, "\n", F("<br>")},
      {true, "x<br>", F("x<br>")},
      {true, "a</LEFT>", F("a</LEFT>")},
      {true, "e\nCenter", F("e<br>Center<br>")},  // words are not closing tags
      {true, "a   b", F("a&nbsp;&nbsp; b<br>")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Entrada);
    Limpa();
    fsBobina.MemoParams().SetValues("HTML", c.Html ? "1" : "0");
    fsBobina.MemoLeParams();
    fsBobina.MemoAdicionaLinha(c.Entrada);
    // An empty line delivers no block at all, unlike "\n", which is one blank line. Hence the
    // branch, as Blocos[0] would not exist.
    if (c.Entrada.empty()) {
      EXPECT_TRUE(Blocos.empty());
    } else {
      ASSERT_EQ(Blocos.size(), 1u);
      EXPECT_EQ(Blocos[0], c.Saida);
    }
  }
  // No font tag: the HTML block goes bare.
  fsBobina.MemoParams().SetValues("HTML", "1");
  // Cleared last, because the cases above expect the default font tag around their HTML.
  fsBobina.MemoParams().SetValues("HTML_Font", "");
  fsBobina.MemoLeParams();
  EXPECT_EQ(fsBobina.MemoRenderiza("a"), "a<br>");
}

// A width of 0 or less in the settings must not hang or crash the tape.
TEST_F(Bobina, LarguraNulaNaoTrava) {
  for (const char* colunas : {"0", "-5"}) {
    Limpa();
    fsBobina.SetMemoParams({"[Formato]", std::string("Colunas=") + colunas, "HTML=0",
                            "[Rodape]", "LIN000=<hr>", "LIN001=<center>x</center>",
                            "LIN002=<table><tr><td>a</td><td>b</td></tr></table>"});
    fsBobina.LeituraX();
    // Comes after LeituraX, so the item line is laid out with the width under test.
    fsBobina.VendeItem("1", "X", "18", 1, 1, 0, "UN", "%", "D");
    fsBobina.LinhaRelatorioGerencial("abc");
    // Two blocks from LeituraX (no header lines are set, so title and footer only), one item and
    // one report line.
    ASSERT_EQ(Blocos.size(), 4u);
    EXPECT_EQ(Blocos[1], "\r\n\r\n");  // the footer's three lines, each drawn empty
    // Wrapping falls back to one column, the smallest step that still moves forward: "abc" takes
    // three lines.
    EXPECT_EQ(Blocos[3], "a\r\nb\r\nc");
  }
}

TEST_F(Bobina, AcentosContamComoUmaColuna) {
  Texto();
  fsBobina.AbreCupom("");
  Limpa();
  fsBobina.MemoAdicionaLinha("<center>Promoção</center>");
  // "Promoção" has 8 characters but 10 bytes in UTF-8. Padding by characters gives 20 + 8 + 20 =
  // 48; by bytes it would come out two columns short.
  EXPECT_EQ(Blocos[0], B(20) + "Promoção" + B(20));
  fsBobina.VendeItem("1", "AÇÚCAR", "18", 1, 4, 0, "", "%", "D");
  TStringList l;
  l.SetText(Blocos[1]);
  // Here the mask does the padding, and it has to count the same way: 6 characters plus 24 blanks
  // fill the 30 columns of the description.
  EXPECT_EQ(l[0], "001 1" + B(13) + "AÇÚCAR" + B(24));
}

// Checks the mask filler alone. Positions come from the letter in the mask, while the text being
// filled is the current one, which lets several calls fill one line field by field.
TEST(PreencheMascara, PreencheCadaLetra) {
  struct Caso {
    std::string Atual, Mascara;
    char Letra;
    bool Direita;
    std::string Valor, Saida;
  };
  // Left-aligned values are padded or cut on the right, right-aligned ones on the left: "12345" in
  // three columns gives "123" or "345". The result has the length of the mask even if the current
  // text is shorter or the letter does not occur.
  const Caso casos[] = {
      {"QQQ x", "QQQ x", 'Q', false, "12", "12  x"},
      {"QQQ x", "QQQ x", 'Q', true, "12", " 12 x"},
      {"QQQ x", "QQQ x", 'Q', true, "12345", "345 x"},  // leftmost characters dropped
      {"QQQ x", "QQQ x", 'Q', false, "12345", "123 x"},
      {"ab", "QQQ x", 'Z', false, "1", "ab   "},       // shorter current text: blanks
      {"VV-VV", "VV-VV", 'V', false, "123", "12-3 "},  // a field split by a literal
      {"", "", 'V', false, "1", ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(PreencheMascara(c.Atual, c.Mascara, c.Letra, c.Direita, c.Valor), c.Saida)
        << c.Mascara << " " << c.Letra << " " << c.Valor;
}

// ---- Items, payments, cancellations ----------------------------------------------------

TEST_F(Bobina, LinhaDoItem) {
  Texto();
  fsBobina.AbreCupom("");
  struct Caso {
    bool Arredonda;
    double Qtd, Unitario, Desconto;
    std::string Tipo, DA, Saida;
  };
  // Quantities and prices as the mask shows them; totals rounded or cut;
  // discounts and surcharges by percentage or amount.
  const Caso casos[] = {
      {true, 2, 3.5, 0, "%", "D", B(7) + "2 UN x 3,50" + B(10) + "18" + B(14) + "7,00"},
      {true, 0.333, 3, 0, "%", "D", B(3) + "0,333 UN x 3,00" + B(10) + "18" + B(14) + "1,00"},
      {false, 0.333, 3, 0, "%", "D", B(3) + "0,333 UN x 3,00" + B(10) + "18" + B(14) + "0,99"},
      {true, 1, 1234.567, 0, "%", "D",
       B(7) + "1 UN x 1.234,567" + B(5) + "18" + B(10) + "1.234,57"},
      {true, 10000, 1000, 0, "%", "D",
       B(3) + "10000 UN x 1.000,00" + B(6) + "18" + B(5) + "10.000.000,00"},
  };
  for (const auto& c : casos) {
    // The tape asks the printer for this on the way, so it must be set before the sale.
    Arredonda = c.Arredonda;
    Limpa();
    fsBobina.VendeItem("1", "X", "18", c.Qtd, c.Unitario, c.Desconto, "UN", c.Tipo, c.DA);
    ASSERT_EQ(Blocos.size(), 1u);
    TStringList l;
    l.SetText(Blocos[0]);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_EQ(l[1], c.Saida) << c.Qtd << " x " << c.Unitario;
  }
  // One per sale in the loop. Clearing the recorded blocks does not touch the count.
  EXPECT_EQ(fsBobina.MemoItens(), 5);

  struct CasoDesconto {
    bool Arredonda;
    double Valor;
    std::string Tipo, DA, Saida;
  };
  // Item of 3 x 3,35 = 10,05.
  const CasoDesconto descontos[] = {
      {true, 10, "%", "D", "DESCONTO -10,00%" + B(11) + "-1,00" + B(12) + "9,05"},  // 1,005 tie
      {false, 10, "%", "D", "DESCONTO -10,00%" + B(11) + "-1,00" + B(12) + "9,05"},
      {true, 15, "%", "A", "ACRESCIMO 15,00%" + B(11) + "1,51" + B(12) + "11,56"},
      {false, 15, "%", "A", "ACRESCIMO 15,00%" + B(11) + "1,50" + B(12) + "11,55"},
      {true, 1, "$", "", "DESCONTO -9,95%" + B(12) + "-1,00" + B(12) + "9,05"},
  };
  for (const auto& c : descontos) {
    Arredonda = c.Arredonda;
    Limpa();
    fsBobina.VendeItem("1", "X", "18", 3, 3.35, c.Valor, "UN", c.Tipo, c.DA);
    ASSERT_EQ(Blocos.size(), 2u);
    EXPECT_EQ(Blocos[1], c.Saida) << c.Valor << c.Tipo << c.DA;
  }
}

TEST_F(Bobina, ItemDoExemplo) {
  Texto();
  fsBobina.AbreCupom("");
  Limpa();
  fsBobina.VendeItem("7891", "ARROZ", "18", 2, 3.50, 0, "UN", "%", "D");
  // The expected text is itself passed through the renderer, so the item block must equal what a
  // caller would get by rendering the laid-out line. The closing CRLF adds no extra line.
  EXPECT_EQ(fsBobina.MemoRenderiza("001 7891" + B(10) + "ARROZ" + B(25) + CRLF + B(7) +
                                   "2 UN x 3,50" + B(10) + "18" + B(14) + "7,00" + CRLF),
            Blocos[0]);
}

TEST_F(Bobina, PagamentosSomaETroco) {
  Texto();
  fsBobina.AbreCupom("");
  Subtotal = 30;
  fsBobina.SubtotalizaCupom(0);
  // The amount due is kept at the subtotal and is what later payments are compared with.
  EXPECT_EQ(fsBobina.SubTotalPagto(), 30);
  Limpa();
  // One payment equal to the amount due: no sum, no change.
  TotalPago = 30;
  fsBobina.EfetuaPagamento("Dinheiro", "", 30);
  // The payment and its empty observation, nothing more.
  EXPECT_EQ(Blocos.size(), 2u);

  // Amounts not exact in binary still compare in whole cents.
  fsBobina.AbreCupom("");
  Subtotal = 0.3;
  fsBobina.SubtotalizaCupom(0);
  Limpa();
  TotalPago = 0.1;
  fsBobina.EfetuaPagamento("A", "", 0.1);
  // In binary 0.1 + 0.2 is slightly more than 0.3. Compared directly it would count as overpaid
  // and add a change line of 0,00; in whole cents both are 30, so only the sum appears.
  TotalPago = 0.1 + 0.2;
  fsBobina.EfetuaPagamento("B", "linha um\nlinha dois\nlinha tres", 0.2);
  // Payment and observation twice make four, and the sum makes five. The sum is there because two
  // payments were made.
  ASSERT_EQ(Blocos.size(), 5u);
  EXPECT_EQ(Blocos[3], "linha um\r\nlinha dois");  // at most two observation lines
  EXPECT_EQ(Blocos[4], "S O M A  R$" + B(33) + "0,30");
}

TEST_F(Bobina, DescontoItemAnteriorECancelamentoDeItem) {
  Texto();
  fsBobina.AbreCupom("");
  Limpa();
  // Here the sign comes from the letter, and the amount is printed without one.
  fsBobina.DescontoAcrescimoItemAnterior(1234.5, "D");
  fsBobina.DescontoAcrescimoItemAnterior(0.5, "A");
  fsBobina.CancelaItemVendido(7);
  EXPECT_EQ(Blocos, (std::vector<std::string>{"DESCONTO 1.234,50", "ACRESCIMO 0,50",
                                              "CANCELADO ITEM: 007"}));
  EXPECT_EQ(Operacoes,
            (std::vector<std::string>{"descontoacrescimoitemanterior",
                                      "descontoacrescimoitemanterior", "cancelaitemvendido"}));
}

TEST_F(Bobina, CupomCancelado) {
  Texto();
  const std::string titulo = B(12) + "*** CUPOM CANCELADO ***" + B(13);
  // A coupon already closed: a document of its own.
  fsBobina.CancelaCupom(estLivre, 19, 123);
  std::vector<std::string> esperado = CabecalhoTexto();
  esperado.push_back(titulo);
  esperado.push_back("COO do Cupom Cancelado:" + B(19) + "000123" + CRLF + CRLF +
                     "Valor da Operacao  R$:" + B(21) + "19,00" + CRLF + CRLF + RodapeTexto());
  EXPECT_EQ(Blocos, esperado);

  Limpa();
  // With a sale still open the header is already on the tape: title, total and footer follow. The
  // coupon number passed in is not printed.
  fsBobina.CancelaCupom(estVenda, 1234.5, 124);
  EXPECT_EQ(Blocos,
            (std::vector<std::string>{titulo, "TOTAL R$" + B(32) + "1.234,50", RodapeTexto()}));
  Limpa();
  // Once payments have begun the total has been printed, so it is not repeated.
  fsBobina.CancelaCupom(estPagamento, 10, 125);
  EXPECT_EQ(Blocos, (std::vector<std::string>{titulo, RodapeTexto()}));
  EXPECT_EQ(Operacoes, (std::vector<std::string>{"cancelacupom", "cancelacupom"}));
}

TEST_F(Bobina, LeiturasEPulaLinhas) {
  Texto();
  fsBobina.ReducaoZ(estLivre, estLivre);  // the printer did not reduce
  EXPECT_TRUE(Blocos.empty());
  // A reduction is printed only if the printer ended up blocked, which is the sign that it took
  // place.
  fsBobina.ReducaoZ(estLivre, estBloqueada);
  fsBobina.LeituraX();
  // Each of the two documents is the header plus title and footer, three blocks, so the titles sit
  // at indexes 1 and 4.
  ASSERT_EQ(Blocos.size(), 2 * (CabecalhoTexto().size() + 2));
  EXPECT_EQ(Blocos[1], B(19) + "REDUCAO Z" + B(20));
  EXPECT_EQ(Blocos[4], B(19) + "LEITURA X" + B(20));
  EXPECT_EQ(Operacoes[0], "reducaoz");
  EXPECT_EQ(Operacoes[3], "leiturax");

  Limpa();
  fsBobina.PulaLinhas(0);
  fsBobina.PulaLinhas(3);
  // Zero lines deliver nothing. Three blank lines need just two separators in text, while in HTML
  // below two lines give two "<br>".
  EXPECT_EQ(Blocos, (std::vector<std::string>{"\r\n\r\n"}));
  fsBobina.MemoParams().SetValues("HTML", "1");
  // Needed to bring the HTML setting in, as PulaLinhas itself keeps the settings of the current
  // document.
  fsBobina.LeituraX();
  Limpa();
  fsBobina.PulaLinhas(2);
  EXPECT_EQ(Blocos, (std::vector<std::string>{F("<br><br>")}));
  EXPECT_EQ(Operacoes, (std::vector<std::string>{"pulalinhas"}));
}

TEST_F(Bobina, CupomNoModeloNaoFiscal) {
  Texto();
  Modelo = ecfNaoFiscal;
  fsBobina.AbreCupom("");
  // Index 1 is the title, because no consumer document was given. Only the title depends on the
  // model here.
  EXPECT_EQ(Blocos[1], B(16) + "CUPOM NAO FISCAL" + B(16));
}

// ---- Activation and the memo link ------------------------------------------------------

TEST(BobinaInativa, NadaEhLidoNemRenderizado) {
  TTolmECFBobina b;
  int leituras = 0;
  b.SetFonte({.NumCupom =
                  [&] {
                    ++leituras;
                    return std::string("1");
                  },
              .Subtotal =
                  [&] {
                    ++leituras;
                    return 1.0;
                  },
              .TotalPago =
                  [&] {
                    ++leituras;
                    return 1.0;
                  }});
  b.AbreCupom("123");
  b.VendeItem("1", "X", "18", 1, 1, 0, "UN", "%", "D");
  b.SubtotalizaCupom(-1);
  b.EfetuaPagamento("Dinheiro", "", 1);
  b.FechaCupom("");
  b.LeituraX();
  b.CancelaCupom(estLivre, 1, 1);
  EXPECT_EQ(leituras, 0);
  EXPECT_EQ(b.MemoCabecalho(), "");  // the settings were never parsed
  EXPECT_EQ(b.MemoItens(), 0);
}

TEST(BobinaMemo, SoOMemoRecebeOsBlocos) {
  TTolmECFBobina b;
  TTolmMemoLista memo;
  // A memo alone is enough to make the tape active; no line callback is set here.
  b.SetMemoBobina(&memo);
  EXPECT_TRUE(b.MemoAtribuido());
  b.LeituraX();
  EXPECT_EQ(memo.Linhas().Count(), 3);  // header, title, footer
}

TEST(BobinaMemo, MemoDestruidoLimpaOVinculo) {
  TTolmECFBobina b;
  {
    TTolmMemoLista memo;
    b.SetMemoBobina(&memo);
    EXPECT_EQ(b.MemoBobina(), &memo);
  }
  // The memo tells the tape when it is destroyed, and the tape forgets the pointer. The next call
  // then finds no output and returns.
  EXPECT_EQ(b.MemoBobina(), nullptr);
  EXPECT_FALSE(b.MemoAtribuido());
  b.LeituraX();  // nothing to write to, and no dangling pointer used

  // Moving the link to another memo stops the old one's notice.
  auto m1 = std::make_unique<TTolmMemoLista>();
  TTolmMemoLista m2;
  b.SetMemoBobina(m1.get());
  b.SetMemoBobina(&m2);
  // The tape has to leave the first memo when it takes the second; otherwise the end of m1 would
  // clear a link that now points to m2.
  m1.reset();
  EXPECT_EQ(b.MemoBobina(), &m2);
}

TEST(BobinaMemo, BobinaDestruidaAntesDoMemo) {
  // Outlives the tape, the reverse of the test above, so the tape must withdraw its notice from
  // the memo in its own destructor.
  TTolmMemoLista memo;
  {
    TTolmECFBobina b;
    b.SetMemoBobina(&memo);
  }
  // The memo's end must not call into the tape that is gone (ASan watches).
}

}  // namespace
