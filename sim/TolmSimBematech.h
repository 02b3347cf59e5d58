// A Bematech fiscal printer on the far end of a pseudo-terminal.
//
// It reads the frames of the Bematech protocol (STX, length, ESC + command,
// checksum), acknowledges each with ACK (or NAK for a bad checksum), and
// answers as the printer does: the command's fixed-length data followed by
// ST1 and ST2, or, for the serial readings, ST1 ST2 text ETX. A command that
// the state forbids gets the error bits a printer sets (fixed-length data
// zero-filled, so the answer still has its length).
//
// It keeps the state a printer keeps: the open document with its items,
// discounts and payments; the counters COO, CCF, GNF, GRG, CDC, CRZ and CRO;
// the grand total and the day's partial totals; tax rates, payment forms,
// non-fiscal receipt types and management report types; the reductions in
// fiscal memory and the documents in the detail memory (MFD); date, movement
// day, summer time and rounding.
//
// Variants are data: TSimBematechModelo. Faults can be injected: NAK, no ACK,
// an ACK byte that is neither, silence after the ACK, garbage instead of an
// answer, extra status bits, low paper or paper out.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "utils/TolmTypes.h"

namespace tolm {

class TTolmPtyPeer;

struct TSimBematechModelo {
  bool MFD = false;      // MFD generation: register 41, the newer commands
  bool Termica = false;  // thermal: "TH " in the identification text
  std::string SubModelo = "MP-20 FI II";
  std::string Versao = "0310";  // firmware: 4 digits (older) or 6 (MFD)
  std::string NumSerie = "4708010100001";
};

// The printers the tests and the tool start.
extern const TSimBematechModelo SimBematechMP20FI;     // older, needle
extern const TSimBematechModelo SimBematechMP6000FI;   // MFD generation, not thermal
extern const TSimBematechModelo SimBematechMP4000TH;   // MFD generation, thermal
extern const TSimBematechModelo SimBematechMP7000TH;   // thermal, its own item command

class TTolmSimBematech {
 public:
  enum TEstadoDoc { docLivre, docVenda, docPagamento, docNaoFiscal, docNaoFiscalPagamento,
                    docRelatorio, docVinculado };

  // Faults: each counter spoils that many of the next frames, in this order
  // of precedence; status bits are added to every answer while set.
  struct TFalhas {
    int NAK = 0;           // answer NAK (21)
    int SemACK = 0;        // no answer at all
    int ACKInvalido = 0;   // answer one byte that is neither ACK nor NAK
    int SemResposta = 0;   // ACK, then silence
    int Lixo = 0;          // ACK, then garbage of the answer's length
    int ChecksumErrado = 0;  // take the frame as damaged (NAK) even if it is not
    int ST1 = 0;           // bits added to ST1 of the next answer only
    int ST2 = 0;
    bool PoucoPapel = false;  // ST1 bit 6 on every answer
    bool FimPapel = false;    // ST1 bit 7 on every answer, printing refused
  };

  explicit TTolmSimBematech(const TSimBematechModelo& Modelo = SimBematechMP20FI);

  // Length of the first frame at the start of Buffer (or of the garbage to
  // skip before it); 0 while incomplete.
  static size_t SeparaQuadro(const AnsiString& Buffer);
  // One whole frame (as split by SeparaQuadro) in, the bytes to send back out.
  AnsiString Responde(const AnsiString& Quadro);
  // Serves on the peer's background thread.
  void Conecta(TTolmPtyPeer& Peer);

  // ---- Set-up and inspection (any thread; the state is locked) ----
  TFalhas& Falhas() { return fsFalhas; }  // set before the command runs
  void SetRelogio(std::function<TDateTime()> Relogio);
  TEstadoDoc EstadoDoc() const;
  int COO() const;
  int CCF() const;
  int GNF() const;
  int GRG() const;
  int CDC() const;
  int CRZ() const;
  int CRO() const;
  int64_t GrandeTotal() const;  // cents
  int64_t TotalPagoDoc() const;
  int NumItens() const;
  std::string UltimoComando() const;  // bytes after ESC of the last good frame
  std::vector<std::string> Impresso() const;  // lines printed so far
  void SetGavetaAberta(bool V);
  void SetChequePosicionado(bool V);
  std::string PAF() const;
  // Programs a tax rate, a payment form or a non-fiscal type directly.
  void AdicionaAliquota(double Aliquota, bool ISSQN);
  void AdicionaFormaPagamento(const std::string& Descricao, bool Vinculado = true);
  void AdicionaComprovanteNaoFiscal(const std::string& Descricao);

 private:
  struct TItem {
    std::string Aliquota;  // "01".."16", "FF", "II", "NN"
    int64_t Bruto = 0;     // cents
    int64_t Desconto = 0;
    int64_t Acrescimo = 0;
    bool Cancelado = false;
    int64_t Liquido() const { return Bruto - Desconto + Acrescimo; }
  };
  struct TAliquota {
    int64_t Valor;  // hundredths of a percent
    bool ISSQN;
    int64_t Total = 0;
  };
  struct TForma {
    std::string Descricao;
    bool Vinculado = true;
    int64_t Total = 0;
  };
  struct TCNF {
    std::string Descricao;
    int Contador = 0;
    int64_t Total = 0;
  };
  struct TRG {
    std::string Descricao;
    int Contador = 0;
  };
  struct TPagamento {
    int Forma;
    int64_t Valor;
  };
  struct TReducao {
    int CRZ;
    int COO;
    TDateTime Data;
    int64_t GT;
    int64_t VendaBruta;
  };
  struct TDocumento {
    int COO;
    TDateTime Data;
    std::vector<std::string> Linhas;
  };
  struct TResultado {
    AnsiString Dados;
    int ST1 = 0;
    int ST2 = 0;
  };

  // One command (bytes after ESC) on the state.
  TResultado Executa(const AnsiString& Cmd, int& BytesResp);
  void Erro(TResultado& R, int ST1, int ST2) { R.ST1 |= ST1; R.ST2 |= ST2; }
  bool Imprime(TResultado& R);  // false (and bits set) when out of paper
  void IniciaMovimento();
  std::string Hoje() const;     // "ddmmyy"
  bool RequerZ() const;
  bool Bloqueada() const;
  int64_t TotalDoc() const;     // items, net, with the subtotal adjustment
  int64_t TotalItens() const;
  void ContabilizaItem(const TItem& I, int Sinal);
  void FechaDocumento(const std::string& Titulo);
  void CancelaDocAberto();
  AnsiString Registrador(int N, bool& Existe) const;
  AnsiString Totalizadores(int Tamanho) const;
  AnsiString DadosUltimaReducao() const;
  AnsiString LeituraX() const;
  AnsiString LeituraMF(const AnsiString& Args) const;
  AnsiString LeituraMFD(const AnsiString& Args, bool PorCOO) const;
  TResultado VendeItem(const std::string& Aliquota, int64_t Qtd1000, int64_t Preco1000,
                       int64_t Desconto, int64_t Acrescimo, bool DescontoPercentual);
  int AchaForma(const std::string& Descricao) const;

  TSimBematechModelo fsModelo;
  TFalhas fsFalhas;
  mutable std::mutex fsMutex;
  std::function<TDateTime()> fsRelogio;

  TEstadoDoc fsEstado = docLivre;
  std::vector<TItem> fsItens;
  std::vector<TPagamento> fsPagamentos;
  int64_t fsAjusteSubtotal = 0;  // + surcharge, - discount
  std::string fsUnidadeProxima, fsDescricaoProxima;
  std::vector<TItem> fsItensUltimoCupom;
  int64_t fsAjusteUltimoCupom = 0;
  bool fsUltimoFoiCupom = false;
  std::vector<int> fsFormasUltimoCupom;
  int64_t fsTotalNF = 0;

  int fsCOO = 0, fsCCF = 0, fsGNF = 0, fsGRG = 0, fsCDC = 0, fsCRZ = 0, fsCRO = 1;
  int fsCOOInicialDia = 1;
  int64_t fsGT = 0;
  int64_t fsGTInicioDia = 0;
  int64_t fsCancelamentos = 0, fsDescontos = 0, fsAcrescimos = 0;
  int64_t fsIsencao = 0, fsNaoTributado = 0, fsSubstituicao = 0;
  int64_t fsSangria = 0, fsSuprimento = 0;
  int fsContSangria = 0, fsContSuprimento = 0;
  std::vector<TAliquota> fsAliquotas;
  std::vector<TForma> fsFormas;  // index 0 = form 01
  std::vector<TCNF> fsCNFs;
  std::vector<TRG> fsRGs;
  std::vector<TReducao> fsReducoes;
  std::vector<TDocumento> fsMFD;
  std::vector<std::string> fsImpresso;
  AnsiString fsUltimaReducao;  // 308 bytes of command 62 55
  std::string fsDataMovimento = "000000";
  std::string fsDataUltimaZ;
  bool fsHorarioVerao = false;
  bool fsArredonda = false;
  bool fsGavetaAberta = false;
  bool fsChequePosicionado = true;
  std::string fsPAF;
  std::string fsUltimoComando;
};

}  // namespace tolm
