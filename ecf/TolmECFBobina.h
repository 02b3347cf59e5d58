// The virtual receipt tape: a copy, as HTML or as plain text, of every
// document the fiscal printer component makes the printer print.
//
// The component owns one TTolmECFBobina and, after each document operation
// succeeded at the printer, calls the rendering operation of the same name
// here (AbreCupom, VendeItem, EfetuaPagamento, FechaCupom, ...). Each one
// renders the operation's lines and hands the block to the memo
// (MemoBobina, one entry per block) and to OnBobinaAdicionaLinhas, together
// with the operation's name. With neither assigned (MemoAtribuido false)
// every rendering operation returns at once, without parsing the settings.
//
// The look comes from MemoParams, INI text with these sections:
//   [Cabecalho]       LIN000, LIN001, ... header, at the start of each document
//   [Cabecalho_Item]  LIN000, ...          item header, after the coupon title
//                     MascaraItem          item mask (I C D Q U V A T fields)
//   [Rodape]          LIN000, ...          footer of coupons, readings, reports
//   [Formato]         Colunas, HTML (0/1), HTML_Title_Size, HTML_Font
// Lines may hold the tags <center>, <table><tr><td>, <b>, <hr>, <br>, <hN>,
// <font> and the value tags <code>data</code>, hora, numcupom, numcoo,
// numserie, numecf and tolm. HTML mode keeps the tags; plain mode draws
// them: <hr> a row of "-", <center> a centred line, a table row spread over
// the width with the cells at its ends.
//
// Texts in and out are native (UTF-8). Fixed-width layout (mask, cutting,
// centring, spreading) is done on the Windows-1252 form, so that widths count
// characters as the printer does.
//
// Values that only the printer knows (the COO, the serial number, the
// subtotal, the amount paid, whether it rounds) are read through
// TTolmECFBobinaFonte, only when a rendering needs them; an error raised
// there reaches the caller of the document operation.
#pragma once

#include <functional>
#include <string>

#include "ecf/TolmECFTipos.h"
#include "utils/TolmMemo.h"
#include "utils/TolmStringList.h"
#include "utils/TolmTypes.h"

namespace tolm {

// Version text of the component set, shown by the <code>tolm</code> tag.
inline constexpr const char* TOLM_VERSAO = "0.9.0a";

// Event: a rendered block and the name of the operation that made it.
using TTolmECFBobinaAdicionaLinhas =
    std::function<void(const std::string& Linhas, const std::string& Operacao)>;

// What the tape reads from the printer. A function left empty gives an empty
// text, 0, or (Arredonda) true.
struct TTolmECFBobinaFonte {
  std::function<std::string()> NumCupom{};  // the COO
  std::function<std::string()> NumSerie{};
  std::function<std::string()> NumECF{};
  std::function<double()> Subtotal{};   // amount of the open document
  std::function<double()> TotalPago{};  // amount paid so far in it
  std::function<bool()> Arredonda{};    // true: item totals rounded; false: cut
  std::function<TTolmECFModelo()> Modelo{};
};

// Fills one letter of a mask: the result is as long as Mascara; each
// position of Mascara holding Letra takes the next character of Valor (from
// the left, or, with Direita, from the right end backwards, so the value is
// right-aligned and its leftmost characters dropped when it does not fit),
// and a blank once the value is used up; every other position keeps the
// character of Atual there, or a blank when Atual is shorter. Bytes in,
// bytes out.
AnsiString PreencheMascara(const AnsiString& Atual, const AnsiString& Mascara, char Letra,
                           bool Direita, const AnsiString& Valor);

class TTolmECFBobina {
 public:
  TTolmECFBobina();
  ~TTolmECFBobina();
  TTolmECFBobina(const TTolmECFBobina&) = delete;
  TTolmECFBobina& operator=(const TTolmECFBobina&) = delete;

  // ---- Properties ----------------------------------------------------------

  // The memo the blocks are added to (not owned). Cleared automatically when
  // the memo is destroyed.
  TTolmMemo* MemoBobina() const { return fsMemoBobina; }
  void SetMemoBobina(TTolmMemo* Memo);

  // The settings text; setting copies the lines. Edits take effect at the
  // next document (or at MemoLeParams).
  TStringList& MemoParams() { return fsMemoParams; }
  const TStringList& MemoParams() const { return fsMemoParams; }
  void SetMemoParams(const TStringList& Linhas) { fsMemoParams = Linhas; }

  const TTolmECFBobinaAdicionaLinhas& OnBobinaAdicionaLinhas() const {
    return fsOnBobinaAdicionaLinhas;
  }
  void SetOnBobinaAdicionaLinhas(TTolmECFBobinaAdicionaLinhas Evento) {
    fsOnBobinaAdicionaLinhas = std::move(Evento);
  }

  // Items (then payments) counted in the current document.
  int MemoItens() const { return fsMemoItens; }
  void SetMemoItens(int Itens) { fsMemoItens = Itens; }

  // The settings as last read by MemoLeParams.
  int MemoColunas() const { return fsMemoColunas; }
  bool MemoHTML() const { return fsMemoHTML; }
  int MemoHTMLTitleSise() const { return fsMemoHTMLTitleSise; }
  const std::string& MemoHTMLFont() const { return fsMemoHTMLFont; }
  const std::string& MemoCabecalho() const { return fsMemoCabecalho; }
  const std::string& MemoRodape() const { return fsMemoRodape; }
  const std::string& MemoCabItens() const { return fsMemoCabItens; }
  const std::string& MemoMascItens() const { return fsMemoMascItens; }
  // The amount due, for the change line.
  double SubTotalPagto() const { return fsSubTotalPagto; }
  // Set by the component when it finds a coupon already open at activation.
  void SetSubTotalPagto(double Valor) { fsSubTotalPagto = Valor; }
  // Name of the operation being rendered (passed to the event).
  const std::string& MemoOperacao() const { return fsMemoOperacao; }

  // Where printer values come from.
  const TTolmECFBobinaFonte& Fonte() const { return fsFonte; }
  void SetFonte(TTolmECFBobinaFonte Fonte) { fsFonte = std::move(Fonte); }

  // True when a memo or the event is assigned: the tape is active.
  bool MemoAtribuido() const;

  // Reads MemoParams: the [Formato] values and the item mask (each keeps
  // its current value when missing or unreadable), the header, footer and
  // item header lines. The component calls it at activation when the tape
  // is active; the application after changing the settings.
  void MemoLeParams();

  // ---- Rendering, one per document operation of the component ----------------
  // Called after the printer accepted the operation, with the values as the
  // component normalised them. Each does nothing while the tape is inactive.

  // Coupon: CPF_CNPJ is the consumer document given to AbreCupom ("" none).
  void AbreCupom(const std::string& CPF_CNPJ);
  void VendeItem(const std::string& Codigo, const std::string& Descricao,
                 const std::string& AliquotaICMS, double Qtd, double ValorUnitario,
                 double ValorDescontoAcrescimo, const std::string& Unidade,
                 const std::string& TipoDescontoAcrescimo, const std::string& DescontoAcrescimo);
  void DescontoAcrescimoItemAnterior(double ValorDescontoAcrescimo,
                                     const std::string& DescontoAcrescimo);
  void CancelaItemVendido(int NumItem);
  // DescontoAcrescimo: negative a discount, positive a surcharge.
  void SubtotalizaCupom(double DescontoAcrescimo);
  // Descricao: the payment form's description.
  void EfetuaPagamento(const std::string& Descricao, const std::string& Observacao, double Valor);
  // Observacao: the text sent to the printer (consumer lines included).
  void FechaCupom(const std::string& Observacao);
  // The state, subtotal and COO read before the cancel command.
  void CancelaCupom(TTolmECFEstado EstadoAntes, double Subtotal, int NumCupom);

  // Non-fiscal receipts.
  void AbreNaoFiscal(const std::string& CPF_CNPJ);
  // DescricaoCNF: the description of the non-fiscal receipt type.
  void RegistraItemNaoFiscal(const std::string& DescricaoCNF, double Valor, const std::string& Obs);
  void SubtotalizaNaoFiscal(double DescontoAcrescimo);
  void EfetuaPagamentoNaoFiscal(const std::string& Descricao, const std::string& Observacao,
                                double Valor);
  void FechaNaoFiscal(const std::string& Observacao);

  // Readings, reports and linked vouchers. ReducaoZ and FechaRelatorio take
  // the printer state before and after the command and show something only
  // when it changed.
  void LeituraX();
  void ReducaoZ(TTolmECFEstado EstadoAntes, TTolmECFEstado EstadoDepois);
  void AbreRelatorioGerencial();
  void LinhaRelatorioGerencial(const std::string& Linha);
  void AbreCupomVinculado();
  void LinhaCupomVinculado(const std::string& Linha);
  void FechaRelatorio(TTolmECFEstado EstadoAntes, TTolmECFEstado EstadoDepois);
  void PulaLinhas(int NumLinhas);

  // ---- Building blocks (public for the component's own compositions) ----------

  // Renders one block (lines separated by CR LF or LF) and delivers it.
  void MemoAdicionaLinha(const std::string& Linhas);
  // Replaces the <code>name</code> value tags.
  std::string MemoTraduzCodigos(const std::string& Texto);
  // Renders the block as it would be delivered, without delivering it.
  std::string MemoRenderiza(const std::string& Linhas);

 private:
  void MemoIniciaDocumento();
  void MemoTitulo(const std::string& Texto);
  void MemoSubTotaliza(double DescontoAcrescimo);
  void MemoEfetuaPagamento(const std::string& Descricao, const std::string& Observacao,
                           double Valor);
  void MemoFechaDocumento(const std::string& Observacao);
  void MemoAbreDocumento(const std::string& CPF_CNPJ, const std::string& Titulo);
  std::string RenderizaHTML(const TStringList& Linhas) const;
  std::string RenderizaTexto(const TStringList& Linhas) const;

  double fsSubTotalPagto = 0;
  std::string fsMemoOperacao;
  TTolmMemo* fsMemoBobina = nullptr;
  TStringList fsMemoParams;
  TTolmECFBobinaAdicionaLinhas fsOnBobinaAdicionaLinhas;
  int fsMemoColunas = 48;
  bool fsMemoHTML = true;
  int fsMemoHTMLTitleSise = 2;
  std::string fsMemoHTMLFont;
  std::string fsMemoCabecalho;
  std::string fsMemoRodape;
  std::string fsMemoCabItens;
  std::string fsMemoMascItens;
  int fsMemoItens = 0;

  TTolmECFBobinaFonte fsFonte;
};

}  // namespace tolm
