/*
 * Forwards each value the RFD writer asks for to the component held by reference. Nothing is
 * cached here, so a repeated question asks the component again. The two link callbacks work in the
 * other direction: they turn the writer into the component's link type, then set or drop the link
 * held by the component. The reference also means that this object must not be used after the
 * component is gone.
 */
#include "ecf/TolmECFFonteRFD.h"

#include <type_traits>

#include "ecf/TolmECF.h"
#include "rfd/TolmRFD.h"

namespace tolm {

bool TTolmECFFonteRFD::Ativo() { return fsECF.Ativo(); }
TTolmECFModelo TTolmECFFonteRFD::Modelo() { return fsECF.Modelo(); }
bool TTolmECFFonteRFD::MFD() { return fsECF.MFD(); }
bool TTolmECFFonteRFD::Arredonda() { return fsECF.Arredonda(); }
std::string TTolmECFFonteRFD::NumSerie() { return fsECF.NumSerie(); }
std::string TTolmECFFonteRFD::NumVersao() { return fsECF.NumVersao(); }
std::string TTolmECFFonteRFD::NumECF() { return fsECF.NumECF(); }
std::string TTolmECFFonteRFD::CNPJ() { return fsECF.CNPJ(); }
std::string TTolmECFFonteRFD::IE() { return fsECF.IE(); }
std::string TTolmECFFonteRFD::RFDID() { return fsECF.RFDID(); }
std::string TTolmECFFonteRFD::NumCRO() { return fsECF.NumCRO(); }
std::string TTolmECFFonteRFD::NumCupom() { return fsECF.NumCupom(); }
std::string TTolmECFFonteRFD::NumCCF() { return fsECF.NumCCF(); }
std::string TTolmECFFonteRFD::NumGNF() { return fsECF.NumGNF(); }
std::string TTolmECFFonteRFD::NumGRG() { return fsECF.NumGRG(); }
std::string TTolmECFFonteRFD::NumCDC() { return fsECF.NumCDC(); }
std::string TTolmECFFonteRFD::NumCRZ() { return fsECF.NumCRZ(); }
TDateTime TTolmECFFonteRFD::DataMovimento() { return fsECF.DataMovimento(); }
double TTolmECFFonteRFD::Subtotal() { return fsECF.Subtotal(); }
bool TTolmECFFonteRFD::ConsumidorAtribuido() { return fsECF.Consumidor().Atribuido(); }
std::string TTolmECFFonteRFD::ConsumidorNome() { return fsECF.Consumidor().Nome(); }
std::string TTolmECFFonteRFD::ConsumidorDocumento() { return fsECF.Consumidor().Documento(); }
AnsiString TTolmECFFonteRFD::DadosUltimaReducaoZ() { return fsECF.DadosUltimaReducaoZ(); }

namespace {

// The writer as the component's link, once TTolmRFD is one (nullptr before).
template <class Escritor>
TTolmECFRFD* ComoLigacao(Escritor* RFD) {
  // The base class test needs the complete writer type, which rfd/TolmRFD.h supplies.
  if constexpr (std::is_base_of_v<TTolmECFRFD, Escritor>)
    return RFD;
  else
    return nullptr;
}

}  // namespace

// A writer linked from its own side (the application gave it this source)
// becomes the component's writer; one that lets go is forgotten.
void TTolmECFFonteRFD::RFDLigado(TTolmRFD* RFD) {
  TTolmECFRFD* Ligacao = ComoLigacao(RFD);
  // Skips SetRFD when the component already holds this writer, so a repeated call changes nothing.
  if (Ligacao && fsECF.RFD() != Ligacao) fsECF.SetRFD(Ligacao);
}

void TTolmECFFonteRFD::RFDDesligado(TTolmRFD* RFD) {
  TTolmECFRFD* Ligacao = ComoLigacao(RFD);
  // Only the writer currently linked is dropped; a late call from one already replaced leaves the
  // newer link alone.
  if (Ligacao && fsECF.RFD() == Ligacao) fsECF.Notification(Ligacao);
}

}  // namespace tolm
