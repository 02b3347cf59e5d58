// The printer's programmable tables as typed records and owning lists, the
// consumer identification and the barcode that go with a coupon. None of
// these talks to the printer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ecf/TolmECFTipos.h"

namespace tolm {

// Tax rate.
class TTolmECFAliquota {
 public:
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }
  double Aliquota() const { return fsAliquota; }
  void SetAliquota(double V) { fsAliquota = V; }
  // 'T' ICMS, 'S' ISSQN.
  char Tipo() const { return fsTipo; }
  // Upper-cases the letter; a blank means 'T'; anything else raises.
  void SetTipo(char V);
  double Total() const { return fsTotal; }
  void SetTotal(double V) { fsTotal = V; }
  uint8_t Sequencia() const { return fsSequencia; }
  void SetSequencia(uint8_t V) { fsSequencia = V; }
  void Assign(const TTolmECFAliquota& Other) { *this = Other; }

 private:
  std::string fsIndice;
  double fsAliquota = 0;
  char fsTipo = 'T';
  double fsTotal = 0;
  uint8_t fsSequencia = 0;
};

// Payment form.
class TTolmECFFormaPagamento {
 public:
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }
  const std::string& Descricao() const { return fsDescricao; }
  void SetDescricao(const std::string& V) { fsDescricao = V; }
  bool PermiteVinculado() const { return fsPermiteVinculado; }
  void SetPermiteVinculado(bool V) { fsPermiteVinculado = V; }
  double Total() const { return fsTotal; }
  void SetTotal(double V) { fsTotal = V; }
  void Assign(const TTolmECFFormaPagamento& Other) { *this = Other; }

 private:
  std::string fsIndice;
  std::string fsDescricao;
  bool fsPermiteVinculado = true;
  double fsTotal = 0;
};

// Management report type.
class TTolmECFRelatorioGerencial {
 public:
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }
  const std::string& Descricao() const { return fsDescricao; }
  void SetDescricao(const std::string& V) { fsDescricao = V; }
  int Contador() const { return fsContador; }
  void SetContador(int V) { fsContador = V; }
  void Assign(const TTolmECFRelatorioGerencial& Other) { *this = Other; }

 private:
  std::string fsIndice;
  std::string fsDescricao;
  int fsContador = 0;
};

// Non-fiscal receipt type.
class TTolmECFComprovanteNaoFiscal {
 public:
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }
  const std::string& Descricao() const { return fsDescricao; }
  void SetDescricao(const std::string& V) { fsDescricao = V; }
  bool PermiteVinculado() const { return fsPermiteVinculado; }
  void SetPermiteVinculado(bool V) { fsPermiteVinculado = V; }
  const std::string& FormaPagamento() const { return fsFormaPagamento; }
  void SetFormaPagamento(const std::string& V) { fsFormaPagamento = V; }
  double Total() const { return fsTotal; }
  void SetTotal(double V) { fsTotal = V; }
  int Contador() const { return fsContador; }
  void SetContador(int V) { fsContador = V; }
  void Assign(const TTolmECFComprovanteNaoFiscal& Other) { *this = Other; }

 private:
  std::string fsIndice;
  std::string fsDescricao;
  bool fsPermiteVinculado = true;
  std::string fsFormaPagamento;
  double fsTotal = 0;
  int fsContador = 0;
};

// Unit of measure.
class TTolmECFUnidadeMedida {
 public:
  const std::string& Indice() const { return fsIndice; }
  void SetIndice(const std::string& V) { fsIndice = V; }
  const std::string& Descricao() const { return fsDescricao; }
  void SetDescricao(const std::string& V) { fsDescricao = V; }

 private:
  std::string fsIndice;
  std::string fsDescricao;
};

// An ordered list that owns its elements; positions are 0-based.
template <class T>
class TTolmObjectList {
 public:
  using value_type = T;

  int Count() const { return static_cast<int>(fsItens.size()); }
  // Appends; returns the position.
  int Add(std::unique_ptr<T> Obj) {
    fsItens.push_back(std::move(Obj));
    return Count() - 1;
  }
  // Appends a new, default element and returns it.
  T& New() { return *fsItens[Add(std::make_unique<T>())]; }
  T& operator[](int Index) { return *fsItens.at(static_cast<size_t>(Index)); }
  const T& operator[](int Index) const { return *fsItens.at(static_cast<size_t>(Index)); }
  T* Objects(int Index) { return fsItens.at(static_cast<size_t>(Index)).get(); }
  void Delete(int Index) { fsItens.erase(fsItens.begin() + Index); }
  void Clear() { fsItens.clear(); }

  // Range-for over the elements (as references).
  class iterator {
   public:
    explicit iterator(typename std::vector<std::unique_ptr<T>>::const_iterator It) : fsIt(It) {}
    T& operator*() const { return **fsIt; }
    T* operator->() const { return fsIt->get(); }
    iterator& operator++() {
      ++fsIt;
      return *this;
    }
    bool operator!=(const iterator& O) const { return fsIt != O.fsIt; }
    bool operator==(const iterator& O) const { return fsIt == O.fsIt; }

   private:
    typename std::vector<std::unique_ptr<T>>::const_iterator fsIt;
  };
  iterator begin() const { return iterator(fsItens.begin()); }
  iterator end() const { return iterator(fsItens.end()); }

 protected:
  void InsertAt(int Index, std::unique_ptr<T> Obj) {
    fsItens.insert(fsItens.begin() + Index, std::move(Obj));
  }

 private:
  std::vector<std::unique_ptr<T>> fsItens;
};

class TTolmECFAliquotas : public TTolmObjectList<TTolmECFAliquota> {
 public:
  // Also sets the rate's Sequencia to the new count (the first gets 1).
  int Add(std::unique_ptr<TTolmECFAliquota> Obj);
  TTolmECFAliquota& New() { return (*this)[Add(std::make_unique<TTolmECFAliquota>())]; }
};

template <class T>
class TTolmECFListaInserivel : public TTolmObjectList<T> {
 public:
  void Insert(int Index, std::unique_ptr<T> Obj) { this->InsertAt(Index, std::move(Obj)); }
};

using TTolmECFFormasPagamento = TTolmECFListaInserivel<TTolmECFFormaPagamento>;
using TTolmECFRelatoriosGerenciais = TTolmECFListaInserivel<TTolmECFRelatorioGerencial>;
using TTolmECFComprovantesNaoFiscais = TTolmECFListaInserivel<TTolmECFComprovanteNaoFiscal>;
using TTolmECFUnidadesMedida = TTolmECFListaInserivel<TTolmECFUnidadeMedida>;

// Consumer identification printed on the coupon.
class TTolmECFConsumidor {
 public:
  const std::string& Nome() const { return fsNome; }
  const std::string& Endereco() const { return fsEndereco; }
  const std::string& Documento() const { return fsDocumento; }
  // True when already sent, or when nothing is assigned.
  bool Enviado() const { return fsEnviado || !Atribuido(); }
  void SetEnviado(bool V) { fsEnviado = V; }
  bool Atribuido() const { return !fsNome.empty() || !fsEndereco.empty() || !fsDocumento.empty(); }

  // Name and address are kept without accents (native text in, plain ASCII
  // out). Raises tolm::Exception for a missing document, or an address
  // without a name.
  void AtribuiConsumidor(const std::string& CPF_CNPJ, const std::string& Nome,
                         const std::string& Endereco);
  void Zera();

 private:
  std::string fsNome;
  std::string fsEndereco;
  std::string fsDocumento;
  bool fsEnviado = false;
};

// Barcode for the next document.
class TTolmECFCodBarras {
 public:
  TTolmECFTipoCodBarra Tipo() const { return fsTipoBarra; }
  int Largura() const { return fsLanguraBarra; }
  int Altura() const { return fsAlturaBarra; }
  const std::string& Codigo() const { return fsCodigo; }
  bool ImpCodEmbaixo() const { return fsImpCodEmbaixo; }
  bool ImpVertical() const { return fsImpVertical; }
  bool Adicionado() const { return !fsCodigo.empty(); }
  // True when already printed, or when no code is present.
  bool Enviado() const { return fsEnviado || !Adicionado(); }
  void SetEnviado(bool V) { fsEnviado = V; }

  // Checks the code against the symbology; raises tolm::Exception with the
  // symbology's rule when it does not fit.
  void AdicionarCodBarra(TTolmECFTipoCodBarra TipoBarra, int LanguraBarra, int AlturaBarra,
                         const std::string& CodBarra, bool ImprimeCodEmbaixo,
                         bool ImprimeVertical);
  void Zera();

 private:
  TTolmECFTipoCodBarra fsTipoBarra = barEAN13;
  int fsLanguraBarra = 0;
  int fsAlturaBarra = 0;
  std::string fsCodigo;
  bool fsImpCodEmbaixo = false;
  bool fsImpVertical = false;
  bool fsEnviado = false;
};

}  // namespace tolm
