// The component's document operations that the shared driver logic runs
// through the component (reports in copies, the non-fiscal voucher
// sequence, withdrawal and supply). For now each passes straight to the
// driver.
#include "ecf/TolmECF.h"

namespace tolm {

void TTolmECF::AbreNaoFiscal(const std::string& CPF_CNPJ) { fsECF->AbreNaoFiscal(CPF_CNPJ); }

void TTolmECF::RegistraItemNaoFiscal(const std::string& CodCNF, double Valor,
                                     const AnsiString& Obs) {
  fsECF->RegistraItemNaoFiscal(CodCNF, Valor, Obs);
}

void TTolmECF::SubtotalizaNaoFiscal(double DescontoAcrescimo, const AnsiString& MensagemRodape) {
  fsECF->SubtotalizaNaoFiscal(DescontoAcrescimo, MensagemRodape);
}

void TTolmECF::EfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                        const AnsiString& Observacao, bool ImprimeVinculado) {
  fsECF->EfetuaPagamentoNaoFiscal(CodFormaPagto, Valor, Observacao, ImprimeVinculado);
}

void TTolmECF::FechaNaoFiscal(const AnsiString& Observacao, int IndiceBMP) {
  fsECF->FechaNaoFiscal(Observacao, IndiceBMP);
}

void TTolmECF::CancelaNaoFiscal() { fsECF->CancelaNaoFiscal(); }

void TTolmECF::NaoFiscalCompleto(const std::string& CodCNF, double Valor,
                                 const std::string& CodFormaPagto, const AnsiString& Obs,
                                 int IndiceBMP) {
  fsECF->NaoFiscalCompleto(CodCNF, Valor, CodFormaPagto, Obs, IndiceBMP);
}

void TTolmECF::AbreRelatorioGerencial(int Indice) { fsECF->AbreRelatorioGerencial(Indice); }

void TTolmECF::LinhaRelatorioGerencial(const AnsiString& Linha, int IndiceBMP) {
  fsECF->LinhaRelatorioGerencial(Linha, IndiceBMP);
}

void TTolmECF::AbreCupomVinculado(const std::string& COO, const std::string& CodFormaPagto,
                                  const std::string& CodComprovanteNaoFiscal, double Valor) {
  fsECF->AbreCupomVinculado(COO, CodFormaPagto, CodComprovanteNaoFiscal, Valor);
}

void TTolmECF::LinhaCupomVinculado(const AnsiString& Linha) { fsECF->LinhaCupomVinculado(Linha); }

void TTolmECF::FechaRelatorio() { fsECF->FechaRelatorio(); }

void TTolmECF::PulaLinhas(int NumLinhas) { fsECF->PulaLinhas(NumLinhas); }

void TTolmECF::CortaPapel(bool CorteParcial) { fsECF->CortaPapel(CorteParcial); }

}  // namespace tolm
