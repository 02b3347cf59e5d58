// The RFD writer as the fiscal printer component sees it: the calls the
// component makes after each document the printer accepted, and the link
// between the two.
//
// TTolmRFD derives from this class. The link is set from the component's
// side (TTolmECF::SetRFD): the component keeps a non-owning pointer to the
// writer and hands the writer, through SetFonte, the source it reads the
// printer's values from (owned by the component). Whichever side is
// destroyed first clears the other's link:
//   - the component, on destruction, calls SetFonte(nullptr) on its writer;
//   - this class's destructor clears the link in the component.
#pragma once

#include <string>

#include "utils/TolmTypes.h"

namespace tolm {

class TTolmECF;
class TTolmRFDFonteECF;

class TTolmECFRFD {
 public:
  TTolmECFRFD() = default;
  virtual ~TTolmECFRFD();
  TTolmECFRFD(const TTolmECFRFD&) = delete;
  TTolmECFRFD& operator=(const TTolmECFRFD&) = delete;

  // The printer values the writer reads; nullptr when unlinked.
  virtual void SetFonte(TTolmRFDFonteECF* Fonte) = 0;

  virtual bool Ativo() const = 0;
  // At the end of the component's Ativar (not for the emulated printer, nor
  // for an MFD printer while IgnoraEcfMfd); a failure deactivates the
  // component and is raised again.
  virtual void Ativar() = 0;
  virtual void Desativar() = 0;
  virtual bool IgnoraEcfMfd() const = 0;
  // Before a document is printed: raises when the settings are incomplete.
  virtual void VerificaParametros() = 0;

  // After the printer did the work.
  virtual void AbreCupom() = 0;
  // ValorDescAcres: negative a discount, otherwise a surcharge, in money.
  // Aliquota: "F1", "I1", "N1", or 01T1800 (number, type, rate x 100), or "".
  virtual void VendeItem(const std::string& Codigo, const std::string& Descricao, double Qtd,
                         double ValorUnitario, const std::string& Unidade, double ValorDescAcres,
                         const std::string& Aliquota) = 0;
  virtual void SubTotalizaCupom(double DescontoAcrescimo) = 0;
  virtual void EfetuaPagamento(const std::string& DescricaoFormaPagto, double Valor) = 0;
  virtual void FechaCupom() = 0;
  // COO: the coupon number read before cancelling.
  virtual void CancelaCupom(int COO) = 0;
  virtual void CancelaItemVendido(int NumItem) = 0;
  // "CN", "NC", "RG", "CC", "LX", "MF", "RZ".
  virtual void Documento(const std::string& Denominacao) = 0;
  // The Z-data text read just before the reduction.
  virtual void ReducaoZ(const AnsiString& DadosReducaoZ) = 0;

 protected:
  // The component this writer is linked to, or nullptr.
  TTolmECF* LigadoA() const { return fsLigadoA; }

 private:
  friend class TTolmECF;
  TTolmECF* fsLigadoA = nullptr;  // set and cleared by the component
};

}  // namespace tolm
