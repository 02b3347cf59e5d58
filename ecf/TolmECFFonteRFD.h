// What the RFD writer reads from the printer, served by the component: each
// value goes through the component's property (so the command log labels
// it).
#pragma once

#include "rfd/TolmRFDFonteECF.h"

namespace tolm {

class TTolmECF;

class TTolmECFFonteRFD : public TTolmRFDFonteECF {
 public:
  explicit TTolmECFFonteRFD(TTolmECF& ECF) : fsECF(ECF) {}

  bool Ativo() override;
  TTolmECFModelo Modelo() override;
  bool MFD() override;
  bool Arredonda() override;
  std::string NumSerie() override;
  std::string NumVersao() override;
  std::string NumECF() override;
  std::string CNPJ() override;
  std::string IE() override;
  std::string RFDID() override;
  std::string NumCRO() override;
  std::string NumCupom() override;
  std::string NumCCF() override;
  std::string NumGNF() override;
  std::string NumGRG() override;
  std::string NumCDC() override;
  std::string NumCRZ() override;
  TDateTime DataMovimento() override;
  double Subtotal() override;
  bool ConsumidorAtribuido() override;
  std::string ConsumidorNome() override;
  std::string ConsumidorDocumento() override;
  AnsiString DadosUltimaReducaoZ() override;
  void RFDLigado(TTolmRFD* RFD) override;
  void RFDDesligado(TTolmRFD* RFD) override;

 private:
  TTolmECF& fsECF;
};

}  // namespace tolm
