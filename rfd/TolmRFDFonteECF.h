// What the RFD writer reads from the fiscal printer, and nothing more.
//
// The writer is linked to one fiscal printer component; every value it puts
// in a record that does not come from its own settings is read through this
// interface at the moment the record is written. The printer component
// provides it (an adapter over TTolmECF), the tests a fake printer.
//
// Texts are native (UTF-8), as the component hands them out; the writer
// converts them to Windows-1252 before laying out a record. Getters may talk
// to the printer and raise its errors.
#pragma once

#include <string>

#include "ecf/TolmECFTipos.h"
#include "utils/TolmTypes.h"

namespace tolm {

class TTolmRFD;

class TTolmRFDFonteECF {
 public:
  virtual ~TTolmRFDFonteECF() = default;

  virtual bool Ativo() = 0;
  virtual TTolmECFModelo Modelo() = 0;
  virtual bool MFD() = 0;
  // The printer rounds item totals (else it truncates).
  virtual bool Arredonda() = 0;

  virtual std::string NumSerie() = 0;
  virtual std::string NumVersao() = 0;
  virtual std::string NumECF() = 0;
  virtual std::string CNPJ() = 0;
  virtual std::string IE() = 0;
  virtual std::string RFDID() = 0;
  virtual std::string NumCRO() = 0;
  virtual std::string NumCupom() = 0;  // the COO
  virtual std::string NumCCF() = 0;
  virtual std::string NumGNF() = 0;
  virtual std::string NumGRG() = 0;
  virtual std::string NumCDC() = 0;
  virtual std::string NumCRZ() = 0;
  virtual TDateTime DataMovimento() = 0;
  virtual double Subtotal() = 0;
  // The consumer identified for the current coupon; Atribuido is false when
  // none was given.
  virtual bool ConsumidorAtribuido() = 0;
  virtual std::string ConsumidorNome() = 0;
  virtual std::string ConsumidorDocumento() = 0;
  // The Z-reduction text the printer keeps for its last reduction; empty when
  // it has none.
  virtual AnsiString DadosUltimaReducaoZ() = 0;

  // The link: the writer calls these when it starts or stops following this
  // printer, so the printer side can keep its pointer to the writer (and
  // clear the writer's link when it goes away first).
  virtual void RFDLigado(TTolmRFD* RFD) {}
  virtual void RFDDesligado(TTolmRFD* RFD) {}
};

}  // namespace tolm
