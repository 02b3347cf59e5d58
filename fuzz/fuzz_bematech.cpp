// Arbitrary bytes as Bematech printer answers: every decoder must end in a
// value or an exception of the system, never a crash or a read out of bounds.
// The first byte picks the decoder (and the expected answer length), the
// rest is the answer.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "ecf/TolmCHQClass.h"
#include "ecf/drivers/TolmECFBematech.h"
#include "sim/TolmSimBematech.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmUtil.h"

using namespace tolm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static bool iniciado = [] {
    UseTestFormatSettings();
    return true;
  }();
  (void)iniciado;
  if (Size < 1) return 0;
  const int escolha = Data[0];
  const AnsiString b(reinterpret_cast<const char*>(Data + 1), Size - 1);
  try {
    switch (escolha % 12) {
      case 0: {  // the transport: completeness and split for every length
        const int bytesResp = static_cast<int>(escolha / 12) - 1;  // -1 .. 20
        for (size_t n = 0; n <= b.size(); ++n) {
          const AnsiString parte = b.substr(0, n);
          if (Bematech::RespostaCompleta(parte, bytesResp)) {
            Bematech::TResposta r = Bematech::DecodificaResposta(parte, bytesResp);
            std::string m = Bematech::MensagensStatus(r.ST1, r.ST2, escolha & 1);
            Bematech::RemovePoucoPapel(m);
            break;
          }
        }
        break;
      }
      case 1: Bematech::DecodificaAliquotas(b.substr(0, 2), b.size() > 2 ? b.substr(2) : ""); break;
      case 2: Bematech::DecodificaFormasPagamento(b); break;
      case 3: Bematech::DecodificaComprovantesNaoFiscais(b); Bematech::ContadorRegistrador47(b, 57); break;
      case 4: Bematech::DecodificaRelatoriosGerenciais(b); break;
      case 5: {
        Bematech::IndiceFormaProgramada(b);
        for (int p : {1, 113, 197, 393, 430}) Bematech::ValorParcial(b, p);
        for (int n = 0; n < 256; n += 17) Bematech::ConverteRegistrador(n, b);
        break;
      }
      case 6: {
        const std::string d = BcdToDigits(b);
        Bematech::GTUltimaReducao(d);
        Bematech::COOInicialUltimaReducao(d);
        Bematech::TDadosRZEntrada e;
        e.Aliquotas = {{"01", 'T', 18}, {"02", 'S', 5}};
        e.Comprovantes = {{"SA", "Sangria"}, {"SU", "Suprimento"}, {"01", "X"}};
        Bematech::MontaDadosUltimaReducaoZ(d, e);
        break;
      }
      case 7: {
        TStringList l;
        l.SetText(b);
        Bematech::ExtraiDataHoraSB(l);
        break;
      }
      case 8:
        try {
          Bematech::DecodificaDataHora(BcdToDigits(b));
        } catch (const Exception&) {
        }
        try {
          Bematech::DecodificaData(b);
        } catch (const Exception&) {
        }
        break;
      case 9: {  // frames as the printer reads them, fed to the simulator
        static TTolmSimBematech sim(SimBematechMP4000TH);
        AnsiString resto = b;
        while (!resto.empty()) {
          size_t n = TTolmSimBematech::SeparaQuadro(resto);
          if (n == 0) break;
          sim.Responde(resto.substr(0, n));
          resto.erase(0, n);
        }
        break;
      }
      case 10: {
        TTolmCHQModelo m;
        LeModeloCheque(b, m);
        bool fixo;
        Bematech::TraduzAliquota(b, fixo);
        break;
      }
      case 11: {
        Bematech::DivideBlocosTermica(b, 1 + escolha % 64, escolha & 1);
        break;
      }
    }
  } catch (const Exception&) {
    // The system's own errors are a valid outcome for bad bytes.
  }
  return 0;
}
