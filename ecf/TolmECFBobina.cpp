/*
 * Builds a printed-receipt image of what a fiscal printer does, as HTML or fixed-width text, and
 * hands it block by block to a memo, a handler or both. Each printer operation does nothing
 * without a receiver; otherwise it composes lines in a small HTML dialect, and MemoAdicionaLinha
 * renders and delivers them. Opening a document rereads the settings and resets the item counter
 * and the amount due, so it has to come before items, subtotal, payments and closing. Totals,
 * coupon number and printer model come from the optional callbacks in fsFonte. Text is UTF-8
 * outside and Windows-1252 wherever widths are counted.
 */
#include "ecf/TolmECFBobina.h"

// Narrow strings only: values are the bytes of the settings text.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <cmath>

#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace {

const char* const CRLF = "\r\n";

// Each capital letter run is a field that VendeItem fills; the lower-case x and the blanks are
// printed as they stand. At the default 48 columns the mask makes two rows, the second starting at
// the Q field, so a change of field widths or of Colunas moves that break.
const char* const MASCARA_PADRAO =
    "III CCCCCCCCCCCCC DDDDDDDDDDDDDDDDDDDDDDDDDDDDDDQQQQQQQQ UU x VVVVVVVVVVVVV AAAAAA "
    "TTTTTTTTTTTTT";
const char* const FONTE_PADRAO = "<font size=\"2\" face=\"Lucida Console\">";

// The pieces of a two-cell table row; plain mode spreads the cells to the
// margins.
const char* const TABELA = "<table width=100%><tr><td align=left>";
// TABELA leaves its first cell open and this piece closes only the row and table, so callers must
// write the </td> of every cell themselves. Plain mode relies on those closing tags to find the
// cell borders.
const char* const FIM_TABELA = "</tr></table>";

// Amounts on the tape, with the system's separators.
std::string Valor(double V) { return FormatFloat("#,###,##0.00", V); }

// Closing tags after which an HTML line needs no <br> of its own.
bool TerminaComFechamento(const AnsiString& LinhaMinuscula) {
  // Heading tags are not in the list, so a title line ending in </h2> still gets a <br>. The
  // comparison is exact at the end of the line: a trailing blank after the tag also brings a <br>.
  static const char* const Fechamentos[] = {"</center>", "</left>", "</right>",
                                            "</table>",  "<br>",    "<hr>"};
  for (const char* f : Fechamentos)
    if (LinhaMinuscula.ends_with(f)) return true;
  return false;
}

// Case-insensitive (ASCII) search and replace-all, for the tags.
bool ContemTag(const AnsiString& Texto, const char* Tag) {
  // Tag must be given in lower case, since only the text is lowered.
  return LowerCase(Texto).find(Tag) != AnsiString::npos;
}

AnsiString TrocaTag(const AnsiString& Texto, const AnsiString& Tag, const AnsiString& Por) {
  // Positions are found in the lowered copy and applied to the original, which works because
  // lowering keeps every byte in place. Tag must be lower case and not empty: an empty one would
  // match at the same position forever.
  AnsiString minusculo = LowerCase(Texto);
  AnsiString r;
  size_t de = 0;
  for (size_t p = minusculo.find(Tag); p != AnsiString::npos; p = minusculo.find(Tag, de)) {
    // For "A<BR>B" the match is at 1: "A" is copied, the replacement added and de becomes 5, so
    // the tail "B" is left for the append after the loop.
    r.append(Texto, de, p - de);
    r += Por;
    de = p + Tag.size();
  }
  r.append(Texto, de, AnsiString::npos);
  return r;
}

// A "<" with a ">" at or after it opens a tag running to that ">"; a "<"
// with none after it is text.
AnsiString RemoveTags(const AnsiString& Texto) {
  AnsiString r;
  size_t i = 0;
  while (i < Texto.size()) {
    if (Texto[i] == '<') {
      size_t fim = Texto.find('>', i);
      if (fim != AnsiString::npos) {
        i = fim + 1;
        continue;
      }
    }
    r += Texto[i++];
  }
  return r;
}

// The tolerance absorbs binary noise: 0.29 * 100 gives 28.999999999999996, which still has to
// count as whole.
bool Inteiro(double V) { return std::fabs(V - std::round(V)) < 1e-9; }

// Cuts to the tape's width (in Windows-1252 characters) and back to native.
std::string Quebra(const std::string& Texto, int Colunas, int MaxLinhas) {
  return AnsiToUtf8(QuebraLinhas(Utf8ToAnsi(Texto), Colunas, MaxLinhas));
}

}  // namespace

// Overwrites only the positions where the mask holds Letra and keeps the rest of Atual, so a line
// is built by one call per field. The mask is passed apart from the line because values already
// filled in may contain field letters: a description with a "Q" in it must not be taken for the
// quantity field.
AnsiString PreencheMascara(const AnsiString& Atual, const AnsiString& Mascara, char Letra,
                           bool Direita, const AnsiString& Valor) {
  const size_t n = Mascara.size();
  AnsiString r(n, ' ');
  // A shorter Atual is padded with blanks and a longer one is cut, so the result always has the
  // mask's length.
  for (size_t i = 0; i < n && i < Atual.size(); ++i) r[i] = Atual[i];
  if (Direita) {
    // Filled from the last position backwards, so an overlong value loses its leading characters:
    // in a field of four, "12" gives two blanks and "12", while "12345" gives "2345".
    size_t k = Valor.size();
    for (size_t i = n; i-- > 0;)
      if (Mascara[i] == Letra) r[i] = k > 0 ? Valor[--k] : ' ';
  } else {
    // Filled from the left, so an overlong value loses its end and a short one is followed by
    // blanks that erase the mask letters.
    size_t k = 0;
    for (size_t i = 0; i < n; ++i)
      if (Mascara[i] == Letra) r[i] = k < Valor.size() ? Valor[k++] : ' ';
  }
  return r;
}

TTolmECFBobina::TTolmECFBobina() : fsMemoHTMLFont(FONTE_PADRAO), fsMemoMascItens(MASCARA_PADRAO) {
  // Default settings in INI form. They are only text until MemoLeParams parses them at the start
  // of a document, so edits to MemoParams take effect from the next document on.
  fsMemoParams = {
      "[Cabecalho]",
      "LIN000=<center><b>Nome da Empresa</b></center>",
      "LIN001=<center>Nome da Rua , 1234  -  Bairro</center>",
      "LIN002=<center>Cidade  -  UF  -  99999-999</center>",
      "LIN003=<center>CNPJ: 01.234.567/0001-22    IE: 012.345.678.90</center>",
      "LIN004=<table width=100%><tr><td align=left><code>Data</code> <code>Hora</code></td>"
      "<td align=right>COO: <b><code>NumCupom</code></b></td></tr></table>",
      "LIN005=<hr>",
      "",
      "[Cabecalho_Item]",
      "LIN000=ITEM   CODIGO     DESCRICAO",
      "LIN001=QTD         x UNITARIO       Aliq     VALOR (R$)",
      "LIN002=<hr>",
      std::string("MascaraItem=") + MASCARA_PADRAO,
      "",
      "[Rodape]",
      "LIN000=<hr>",
      "LIN001=<table width=100%><tr><td align=left><code>Data</code> <code>Hora</code></td>"
      "<td align=right>Projeto Tolm: <b><code>TOLM</code></b></td></tr></table>",
      "LIN002=<center>Obrigado Volte Sempre</center>",
      "LIN003=<hr>",
      "",
      "[Formato]",
      "Colunas=48",
      "HTML=1",
      "HTML_Title_Size=2",
      std::string("HTML_Font=") + FONTE_PADRAO,
  };
}

TTolmECFBobina::~TTolmECFBobina() {
  // The memo holds a callback that captures this object, so it must be withdrawn before the object
  // goes away. The memo itself is not owned and is not deleted here.
  if (fsMemoBobina) fsMemoBobina->RemoveFreeNotification(this);
}

void TTolmECFBobina::SetMemoBobina(TTolmMemo* Memo) {
  if (Memo == fsMemoBobina) return;
  // The old memo is released first; otherwise its later destruction would run the callback and
  // clear the pointer to the new memo. The early return above avoids registering twice with the
  // same one.
  if (fsMemoBobina) fsMemoBobina->RemoveFreeNotification(this);
  fsMemoBobina = Memo;
  if (fsMemoBobina) fsMemoBobina->FreeNotification(this, [this] { fsMemoBobina = nullptr; });
}

bool TTolmECFBobina::MemoAtribuido() const {
  // Either receiver is enough for the tape to be produced.
  return fsMemoBobina != nullptr || static_cast<bool>(fsOnBobinaAdicionaLinhas);
}

// ---- Settings ---------------------------------------------------------------------

void TTolmECFBobina::MemoLeParams() {
  // Parsed in memory from MemoParams alone: no settings file is read or
  // written for the tape.
  CSimpleIniA ini(/*IsUtf8=*/false, /*MultiKey=*/false, /*MultiLine=*/false);
  std::string texto = fsMemoParams.Text();
  ini.LoadData(texto.data(), texto.size());

  auto le = [&ini](const char* Secao, const std::string& Chave) -> const char* {
    // The returned pointer belongs to ini, so values must be copied into strings before this
    // method ends. A null result means the key is absent, which is different from an empty value.
    return ini.GetValue(Secao, Chave.c_str(), nullptr);
  };
  auto leInteiro = [&le](const char* Secao, const char* Chave, int Atual) {
    const char* v = le(Secao, Chave);
    // A missing or non-numeric setting keeps the value already in force, which may come from an
    // earlier document and not from the defaults.
    return v ? StrToIntDef(v, Atual) : Atual;
  };

  fsMemoColunas = leInteiro("Formato", "Colunas", fsMemoColunas);
  if (const char* v = le("Formato", "HTML")) {
    // Accepts a number, where anything but 0 turns HTML on, or true/false in any case. Other text
    // leaves the mode unchanged.
    std::string t = Trim(v);
    int64_t n;
    if (TryStrToInt64(t, n))
      fsMemoHTML = n != 0;
    else if (SameText(t, "true") || SameText(t, "false"))
      fsMemoHTML = SameText(t, "true");
  }
  fsMemoHTMLTitleSise = leInteiro("Formato", "HTML_Title_Size", fsMemoHTMLTitleSise);
  if (const char* v = le("Formato", "HTML_Font")) fsMemoHTMLFont = v;
  if (const char* v = le("Cabecalho_Item", "MascaraItem")) fsMemoMascItens = v;

  // LIN000, LIN001, ... up to the first number missing.
  auto leLinhas = [&le](const char* Secao) {
    std::string r;
    // With LIN000 and LIN002 but no LIN001, only LIN000 is read. Unlike the single settings, a
    // section without lines gives an empty string, so removing a header from the settings really
    // removes it from the tape.
    for (int k = 0;; ++k) {
      const char* v = le(Secao, "LIN" + IntToZeroPadded(k, 3));
      if (!v) break;
      r += v;
      r += CRLF;
    }
    return r;
  };
  fsMemoCabecalho = leLinhas("Cabecalho");
  fsMemoRodape = leLinhas("Rodape");
  fsMemoCabItens = leLinhas("Cabecalho_Item");
}

// ---- Rendering ------------------------------------------------------------------------

std::string TTolmECFBobina::MemoTraduzCodigos(const std::string& Texto) {
  // Expands the <code> tags on Windows-1252 text, where changing case keeps the length, so
  // positions found in the lowered copy hold for the original.
  AnsiString t = Utf8ToAnsi(Texto);
  const AnsiString abre = "<code>", fecha = "</code>";
  // The search goes on after each replacement, so a value that itself holds
  // a tag is shown, not expanded again.
  size_t de = 0;
  for (;;) {
    AnsiString minusculo = AnsiLowerCase(t);
    size_t a = minusculo.find(abre, de);
    size_t b = minusculo.find(fecha, de);
    // A missing closing tag, or one standing before the next opening tag, ends the expansion and
    // leaves the rest of the text as it is.
    if (a == AnsiString::npos || b == AnsiString::npos || b < a) break;
    // Taken from the lowered copy, so names match in any case. A name not listed below is printed
    // as lower-case text, and a callback that is not set gives an empty value.
    AnsiString nome = minusculo.substr(a + abre.size(), b - a - abre.size());
    AnsiString valor;
    if (nome == "data")
      valor = FormatDateTime("dd/mm/yyyy", Now());
    else if (nome == "hora")
      valor = FormatDateTime("hh:nn:ss", Now());
    else if (nome == "numcupom" || nome == "numcoo")
      valor = Utf8ToAnsi(fsFonte.NumCupom ? fsFonte.NumCupom() : std::string());
    else if (nome == "numserie")
      valor = Utf8ToAnsi(fsFonte.NumSerie ? fsFonte.NumSerie() : std::string());
    else if (nome == "numecf")
      valor = Utf8ToAnsi(fsFonte.NumECF ? fsFonte.NumECF() : std::string());
    else if (nome == "tolm")
      valor = TOLM_VERSAO;
    else
      valor = nome;
    t = t.substr(0, a) + valor + t.substr(b + fecha.size());
    // If "000123" replaces a tag that began at 10, the search resumes at 16, just past the value.
    de = a + valor.size();
  }
  return AnsiToUtf8(t);
}

std::string TTolmECFBobina::RenderizaHTML(const TStringList& Linhas) const {
  std::string r;
  for (AnsiString l : Linhas) {
    // Tested before the blanks are replaced. An empty line has no closing tag either, so it
    // becomes a lone <br> and keeps its height.
    if (!TerminaComFechamento(AnsiLowerCase(l))) l += "<br>";
    // Browsers collapse runs of blanks, which would break the column layout. Pairs become hard
    // spaces while single blanks stay breakable; the next step protects a lone blank at the start
    // of the line, which would otherwise be dropped.
    l = StringReplace(l, "  ", "&nbsp;&nbsp;");
    if (!l.empty() && l[0] == ' ') l = "&nbsp;" + l.substr(1);
    r += l;
  }
  return r;
}

std::string TTolmECFBobina::RenderizaTexto(const TStringList& Linhas) const {
  std::string r;
  for (const AnsiString& linha : Linhas) {
    AnsiString l;
    // Only a line holding nothing but the rule tag becomes a row of dashes. An <hr> sharing its
    // line with text is removed like other tags, so callers put it on a line of its own.
    if (LowerCase(Trim(linha)) == "<hr>") {
      l = StringOfChar('-', fsMemoColunas);
    } else {
      l = TrocaTag(linha, "<br>", CRLF);
      // Both checks must run before RemoveTags takes away the tags they look for.
      const bool centro = ContemTag(l, "<center>");
      const bool tabela = ContemTag(l, "<tr>");
      if (tabela) {
        // Cell ends become bars, the separator PadSpread receives. The last bar is dropped because
        // it ends the row and separates nothing: two cells A and B give "A|B|" and then "A|B".
        l = TrocaTag(l, "</td>", "|");
        size_t ultima = l.rfind('|');
        if (ultima != AnsiString::npos) l.erase(ultima, 1);
      }
      l = RemoveTags(l);
      // The table test comes first because MemoTitulo wraps its text in <center> even when that
      // text is a table; such totals must be spread to the margins, not centred.
      if (tabela)
        l = PadSpread(l, fsMemoColunas, "|", ' ');
      else if (centro)
        l = PadCenter(l, fsMemoColunas);
    }
    r += l + CRLF;
  }
  // The lines are separated, not ended, by breaks, so the receivers get a block without a trailing
  // one.
  if (r.ends_with(CRLF)) r.resize(r.size() - 2);
  return r;
}

std::string TTolmECFBobina::MemoRenderiza(const std::string& Linhas) {
  // Reduces both kinds of line ending to a single LF before expanding. Going straight from LF to
  // CRLF would turn an existing CRLF into CR CR LF.
  std::string t = StringReplace(StringReplace(Linhas, CRLF, "\n"), "\n", CRLF);
  // Codes are expanded before the text is split, so plain mode pads and centres with the real
  // length of the values.
  t = MemoTraduzCodigos(t);
  TStringList linhas;
  linhas.SetText(Utf8ToAnsi(t));
  AnsiString bloco = fsMemoHTML ? RenderizaHTML(linhas) : RenderizaTexto(linhas);
  // One font tag wraps the whole block. The closing tag is fixed, so the HTML_Font setting has to
  // open a <font> element.
  if (fsMemoHTML && !fsMemoHTMLFont.empty()) bloco = Utf8ToAnsi(fsMemoHTMLFont) + bloco + "</font>";
  return AnsiToUtf8(bloco);
}

void TTolmECFBobina::MemoAdicionaLinha(const std::string& Linhas) {
  // Empty text produces no block at all, so an empty header, footer or column heading needs no
  // check by the callers.
  if (Linhas.empty()) return;
  std::string bloco = MemoRenderiza(Linhas);
  if (fsMemoBobina) fsMemoBobina->Lines().Add(bloco);
  // The handler also gets the current operation name, which is why the operations set
  // fsMemoOperacao before they print anything.
  if (fsOnBobinaAdicionaLinhas) fsOnBobinaAdicionaLinhas(bloco, fsMemoOperacao);
}

void TTolmECFBobina::MemoTitulo(const std::string& Texto) {
  // With size 2 the text goes between <h2><center> and </center></h2>. Plain mode drops the
  // heading tags and keeps only the centring or the table layout.
  std::string n = IntToStr(fsMemoHTMLTitleSise);
  MemoAdicionaLinha("<h" + n + "><center>" + Texto + "</center></h" + n + ">");
}

void TTolmECFBobina::MemoIniciaDocumento() {
  // The settings come first because the header, the width and the output mode used by the next
  // line are read there.
  MemoLeParams();
  MemoAdicionaLinha(fsMemoCabecalho);
  fsMemoItens = 0;
  fsSubTotalPagto = 0;
}

void TTolmECFBobina::MemoAbreDocumento(const std::string& CPF_CNPJ, const std::string& Titulo) {
  MemoIniciaDocumento();
  std::string doc = Trim(CPF_CNPJ);
  if (!doc.empty()) {
    // Cut while in Windows-1252, where one byte is one character, so the limit counts columns and
    // cannot split a UTF-8 sequence.
    AnsiString linha = LeftStr(Utf8ToAnsi("CPF/CNPJ Consumidor: " + doc), fsMemoColunas);
    MemoAdicionaLinha(AnsiToUtf8(linha) + CRLF + "<hr>");
  }
  MemoTitulo(Titulo);
}

void TTolmECFBobina::MemoSubTotaliza(double DescontoAcrescimo) {
  const double d = DescontoAcrescimo;
  fsMemoOperacao = "subtotalizanaofiscal";
  // Kept for MemoEfetuaPagamento, which compares the payments with it. The callback's amount is
  // taken to include the adjustment already.
  fsSubTotalPagto = fsFonte.Subtotal ? fsFonte.Subtotal() : 0;
  // The adjustment is subtracted to show the amount before it: with a subtotal of 90.00 and d =
  // -10, the tape shows SUBTOTAL 100.00, Desconto -10.00 and TOTAL 90.00. Without an adjustment
  // only the total is printed.
  if (d != 0) {
    MemoAdicionaLinha(std::string("<table width=100%><tr><td align=left><b>SUBTOTAL   R$</b></td>"
                                  "<td align=right>") +
                      Valor(fsSubTotalPagto - d) + "</td>" + FIM_TABELA);
    MemoAdicionaLinha(std::string("<table width=100%><tr><td align=left><b>") +
                      (d >= 0 ? "Acrescimo" : "Desconto ") + "  R$</b></td>" + "<td align=right>" +
                      Valor(d) + "</td>" + FIM_TABELA);
  }
  MemoTitulo(std::string(TABELA) + "TOTAL  R$</td><td align=right>" + Valor(fsSubTotalPagto) +
             "</td>" + FIM_TABELA);
  // From here on the counter numbers payments instead of items.
  fsMemoItens = 0;
}

// Prints one payment and, once the amount due is covered, the sum and the change. MemoSubTotaliza
// must have run before: until then the amount due is 0 and the first payment would already count
// as covering it.
void TTolmECFBobina::MemoEfetuaPagamento(const std::string& Descricao,
                                         const std::string& Observacao, double Valor_) {
  fsMemoOperacao = "efetuapagamento";
  ++fsMemoItens;
  MemoAdicionaLinha(std::string(TABELA) + "<b>" + Descricao + "</b></td>" + "<td align=right>" +
                    Valor(Valor_) + "</td>" + FIM_TABELA);
  MemoAdicionaLinha(Quebra(Observacao, fsMemoColunas, 2));

  // Compared in cents: the printer's amounts are whole cents, the doubles
  // holding them are not always exact.
  const double pago = fsFonte.TotalPago ? fsFonte.TotalPago() : 0;
  const int64_t pagoCentavos = Round(pago * 100), devidoCentavos = Round(fsSubTotalPagto * 100);
  // With 50.00 due and two payments of 30.00, the first prints no sum; after the second the total
  // paid is 60.00, so S O M A 60.00 and TROCO 10.00 follow. A single payment gets no sum line, and
  // an exact one no change line.
  if (pagoCentavos >= devidoCentavos) {
    if (fsMemoItens >= 2)
      MemoAdicionaLinha(std::string(TABELA) + "<b>S O M A  R$</b></td><td align=right>" +
                        Valor(pago) + "</td>" + FIM_TABELA);
    if (pagoCentavos > devidoCentavos)
      MemoTitulo(std::string(TABELA) + "TROCO  R$</td><td align=right>" +
                 Valor(RoundTo(pago - fsSubTotalPagto, 2)) + "</td>" + FIM_TABELA);
  }
}

void TTolmECFBobina::MemoFechaDocumento(const std::string& Observacao) {
  // Message and footer go out as one block, so the handler is called once for the closing. The
  // message is wrapped to the tape width with a limit of 8 lines.
  MemoAdicionaLinha(Quebra(Observacao, fsMemoColunas, 8) + CRLF + fsMemoRodape);
}

// ---- Fiscal coupon ------------------------------------------------------------------------

void TTolmECFBobina::AbreCupom(const std::string& CPF_CNPJ) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "abrecupom";
  // Without a Modelo callback the coupon is titled as fiscal.
  const bool naoFiscal = fsFonte.Modelo && fsFonte.Modelo() == ecfNaoFiscal;
  MemoAbreDocumento(CPF_CNPJ, naoFiscal ? "CUPOM NAO FISCAL" : "CUPOM FISCAL");
  MemoAdicionaLinha(fsMemoCabItens);
}

void TTolmECFBobina::VendeItem(const std::string& Codigo, const std::string& Descricao,
                               const std::string& AliquotaICMS, double Qtd, double ValorUnitario,
                               double ValorDescontoAcrescimo, const std::string& Unidade,
                               const std::string& TipoDescontoAcrescimo,
                               const std::string& DescontoAcrescimo) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "vendeitem";
  ++fsMemoItens;

  // Rounding is assumed when the callback is not set.
  const bool arredonda = fsFonte.Arredonda ? fsFonte.Arredonda() : true;
  // The other branch works in cents: for 3 x 1.339, TruncRounded receives 401.7 and its result is
  // divided by 100 again.
  const double total =
      arredonda ? RoundTo(Qtd * ValorUnitario, 2) : TruncRounded(Qtd * ValorUnitario * 100) / 100.0;
  // Decimals show only when needed: a quantity of 2 prints as "2" and 1.5 as "1.500"; a price of
  // 2.50 keeps two places, while 2.599 gets three.
  const std::string qtd = FormatFloat(Inteiro(Qtd) ? "#######0" : "###0.000", Qtd);
  const std::string unitario =
      FormatFloat(Inteiro(ValorUnitario * 100) ? "###,##0.00" : "##,##0.000", ValorUnitario);
  const std::string unidade = Trim(Unidade).empty() ? std::string("UN") : Unidade;

  // Laid out on the printer's bytes, so that each field keeps its width.
  const AnsiString mascara = Utf8ToAnsi(fsMemoMascItens);
  // Starts as a copy of the mask so that its literal characters are printed; each call below
  // replaces one field and still reads the untouched mask.
  AnsiString linha = mascara;
  linha = PreencheMascara(linha, mascara, 'I', false, IntToZeroPadded(fsMemoItens, 3));
  linha = PreencheMascara(linha, mascara, 'C', false, Utf8ToAnsi(Codigo));
  linha = PreencheMascara(linha, mascara, 'D', false, Utf8ToAnsi(Descricao));
  linha = PreencheMascara(linha, mascara, 'Q', true, qtd);
  linha = PreencheMascara(linha, mascara, 'U', false, Utf8ToAnsi(unidade));
  linha = PreencheMascara(linha, mascara, 'V', false, unitario);
  linha =
      PreencheMascara(linha, mascara, 'A', false, AnsiUpperCase(Trim(Utf8ToAnsi(AliquotaICMS))));
  linha = PreencheMascara(linha, mascara, 'T', true, FormatFloat("###,##0.00", total));

  // At least 1, because a step of 0 would never finish the loop below. The 96 characters of the
  // default mask become two rows of 48.
  const size_t largura = static_cast<size_t>(std::max(fsMemoColunas, 1));
  AnsiString partes;
  for (size_t i = 0; i < linha.size(); i += largura) partes += linha.substr(i, largura) + CRLF;
  MemoAdicionaLinha(AnsiToUtf8(partes));

  if (ValorDescontoAcrescimo > 0) {
    double percentual, valor;
    // Whichever form is given, the other is worked out for the printed line: 10% on 20.00 gives
    // 2.00, and 5.00 on 20.00 gives 25%. A zero total prints 0% instead of dividing by it.
    if (TipoDescontoAcrescimo == "%") {
      percentual = ValorDescontoAcrescimo;
      // Total times percentage is already in cents, so there is no factor of 100 here: 20.00 * 10
      // = 200, which is 2.00.
      valor = arredonda ? RoundTo(ValorDescontoAcrescimo / 100 * total, 2)
                        : TruncRounded(total * ValorDescontoAcrescimo) / 100.0;
    } else {
      valor = ValorDescontoAcrescimo;
      percentual = total != 0 ? RoundTo(ValorDescontoAcrescimo / total * 100, 2) : 0;
    }
    std::string tipo = UpperCase(DescontoAcrescimo);
    // An empty type counts as a discount; anything other than "D" is a surcharge. The sign is
    // applied here, so the amount must arrive positive, and 2.00 off 20.00 prints -2.00 and a new
    // total of 18.00.
    const bool desconto = tipo.empty() || tipo == "D";
    if (desconto) {
      percentual = -percentual;
      valor = -valor;
    }
    const double novoTotal = RoundTo(total + valor, 2);
    MemoAdicionaLinha(std::string(TABELA) + (desconto ? "DESCONTO" : "ACRESCIMO") + " " +
                      FormatFloat("#0.00", percentual) + "%</td>" + "<td align=center>" +
                      FormatFloat("##,##0.00", valor) + "</td>" + "<td align=right>" +
                      FormatFloat("###,##0.00", novoTotal) + "</td></tr></table>");
  }
}

void TTolmECFBobina::DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo,
                                                   const std::string& DescontoAcrescimo) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "descontoacrescimoitemanterior";
  // Follows the same rule for the type as VendeItem, but prints the amount as given, with no new
  // item total.
  std::string tipo = UpperCase(DescontoAcrescimo);
  MemoAdicionaLinha(std::string(tipo.empty() || tipo == "D" ? "DESCONTO" : "ACRESCIMO") + " " +
                    FormatFloat("##,##0.00", ValorDescontoAcrescimo));
}

void TTolmECFBobina::CancelaItemVendido(int NumItem) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "cancelaitemvendido";
  // The item counter is left alone, so items sold afterwards continue the sequence and no number
  // is used twice.
  MemoAdicionaLinha("<b>CANCELADO ITEM:</b> " + IntToZeroPadded(NumItem, 3));
}

void TTolmECFBobina::SubtotalizaCupom(double DescontoAcrescimo) {
  if (MemoAtribuido()) MemoSubTotaliza(DescontoAcrescimo);
}

void TTolmECFBobina::EfetuaPagamento(const std::string& Descricao, const std::string& Observacao,
                                     double Valor_) {
  if (MemoAtribuido()) MemoEfetuaPagamento(Descricao, Observacao, Valor_);
}

void TTolmECFBobina::FechaCupom(const std::string& Observacao) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "fechacupom";
  MemoFechaDocumento(Observacao);
}

// EstadoAntes must be the state from before the cancellation, because it decides whether the
// notice closes the coupon still on the tape or starts a new document.
void TTolmECFBobina::CancelaCupom(TTolmECFEstado EstadoAntes, double Subtotal, int NumCupom) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "cancelacupom";
  // The cancelled coupon's number comes from the caller, padded as in 000123, and not from the
  // NumCupom callback that serves the header.
  const std::string coo = IntToZeroPadded(NumCupom, 6);
  if (EstadoAntes != estVenda && EstadoAntes != estPagamento) {
    // The coupon was already closed: the cancellation is a document of its own.
    MemoIniciaDocumento();
    MemoTitulo("*** CUPOM CANCELADO ***");
    MemoAdicionaLinha(std::string(TABELA) + "COO do Cupom Cancelado:</td><td align=right><b>" +
                      coo + "</b></td>" + FIM_TABELA + CRLF + CRLF + "<table width=100%><tr>" +
                      "<td align=left>Valor da Operacao  R$:</td>" + "<td align=right><b>" +
                      Valor(Subtotal) + "</b></td>" + FIM_TABELA + CRLF + CRLF + fsMemoRodape);
    return;
  }
  MemoTitulo("*** CUPOM CANCELADO ***");
  // A coupon cancelled during payment skips this line and goes straight to the footer.
  if (EstadoAntes == estVenda)
    MemoAdicionaLinha(std::string(TABELA) + "TOTAL R$</td><td align=right><b>" +
                      FormatFloat("###,##0.00", Subtotal) + "</b></td>" + FIM_TABELA);
  MemoAdicionaLinha(fsMemoRodape);
}

// ---- Non-fiscal receipts -----------------------------------------------------------------------

void TTolmECFBobina::AbreNaoFiscal(const std::string& CPF_CNPJ) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "abrenaofiscal";
  MemoAbreDocumento(CPF_CNPJ, "CUPOM NAO FISCAL");
}

void TTolmECFBobina::RegistraItemNaoFiscal(const std::string& DescricaoCNF, double Valor_,
                                           const std::string& Obs) {
  if (!MemoAtribuido()) return;
  // Keeps the operation name of the document it belongs to.
  ++fsMemoItens;
  std::string bloco = std::string(TABELA) + IntToZeroPadded(fsMemoItens, 3) + "</td>" +
                      "<td align=left>" + DescricaoCNF + "</td>" + "<td align=right>" +
                      Valor(Valor_) + "</td>" + FIM_TABELA;
  // Only trailing blanks are cut, so an indented note keeps its indentation. A note made of blanks
  // adds no line.
  if (!Trim(Obs).empty()) bloco += CRLF + AnsiToUtf8(RemoveAccents(TrimRight(Utf8ToAnsi(Obs))));
  MemoAdicionaLinha(bloco);
}

void TTolmECFBobina::SubtotalizaNaoFiscal(double DescontoAcrescimo) {
  if (MemoAtribuido()) MemoSubTotaliza(DescontoAcrescimo);
}

void TTolmECFBobina::EfetuaPagamentoNaoFiscal(const std::string& Descricao,
                                              const std::string& Observacao, double Valor_) {
  if (MemoAtribuido()) MemoEfetuaPagamento(Descricao, Observacao, Valor_);
}

void TTolmECFBobina::FechaNaoFiscal(const std::string& Observacao) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "fechanaofiscal";
  MemoFechaDocumento(Observacao);
}

// ---- Readings, reports and linked vouchers -------------------------------------------------

void TTolmECFBobina::LeituraX() {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "leiturax";
  // Starts afresh with the header, so the counters of the previous document are cleared too.
  MemoIniciaDocumento();
  MemoTitulo("LEITURA X");
  MemoAdicionaLinha(fsMemoRodape);
}

void TTolmECFBobina::ReducaoZ(TTolmECFEstado EstadoAntes, TTolmECFEstado EstadoDepois) {
  // An unchanged state means the printer did not reduce: nothing was printed.
  if (!MemoAtribuido() || EstadoAntes == EstadoDepois) return;
  fsMemoOperacao = "reducaoz";
  MemoIniciaDocumento();
  MemoTitulo("REDUCAO Z");
  MemoAdicionaLinha(fsMemoRodape);
}

void TTolmECFBobina::AbreRelatorioGerencial() {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "abrerelatoriogerencial";
  MemoIniciaDocumento();
  // No footer yet: the lines follow through LinhaRelatorioGerencial, and FechaRelatorio prints it.
  MemoTitulo("RELATORIO GERENCIAL");
}

void TTolmECFBobina::LinhaRelatorioGerencial(const std::string& Linha) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "linharelatoriogerencial";
  // Wrapped to the width that the opening of the document read from the settings.
  MemoAdicionaLinha(Quebra(Linha, fsMemoColunas, 0));
}

void TTolmECFBobina::AbreCupomVinculado() {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "abrecupomvinculado";
  MemoIniciaDocumento();
  MemoTitulo("CUPOM VINCULADO");
}

void TTolmECFBobina::LinhaCupomVinculado(const std::string& Linha) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "linhacupomvinculado";
  MemoAdicionaLinha(Quebra(Linha, fsMemoColunas, 0));
}

void TTolmECFBobina::FechaRelatorio(TTolmECFEstado EstadoAntes, TTolmECFEstado EstadoDepois) {
  // Ends both management reports and linked vouchers. As in ReducaoZ, an unchanged state means
  // nothing was closed, so no footer is due.
  if (!MemoAtribuido() || EstadoAntes == EstadoDepois) return;
  fsMemoOperacao = "fecharelatorio";
  MemoAdicionaLinha(fsMemoRodape);
}

void TTolmECFBobina::PulaLinhas(int NumLinhas) {
  if (!MemoAtribuido()) return;
  fsMemoOperacao = "pulalinhas";
  std::string quebras;
  // A count of zero or less leaves the text empty, and MemoAdicionaLinha then delivers nothing.
  for (int i = 0; i < NumLinhas; ++i) quebras += CRLF;
  MemoAdicionaLinha(quebras);
}

}  // namespace tolm
