#include "ecf/drivers/TolmECFBematech.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include "utils/TolmCharset.h"
#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmUtil.h"

namespace tolm {

namespace Bematech {

// ---- Framing ------------------------------------------------------------------

uint16_t Checksum(const AnsiString& Bytes) {
  uint32_t s = 0;
  for (unsigned char b : Bytes) s += b;
  return static_cast<uint16_t>(s & 0xFFFF);
}

AnsiString MontaComando(const AnsiString& Cmd) {
  if (Cmd.empty()) return {};
  AnsiString b = AnsiString(1, ESC) + Cmd;
  const size_t n = b.size() + 2;  // ESC..Cn plus the two checksum bytes
  const uint16_t s = Checksum(b);
  AnsiString frame;
  frame.reserve(b.size() + 5);
  frame += STX;
  frame += static_cast<char>(n & 0xFF);
  frame += static_cast<char>((n >> 8) & 0xFF);
  frame += b;
  frame += static_cast<char>(s & 0xFF);
  frame += static_cast<char>(s >> 8);
  return frame;
}

TFrameLido LeFrame(const AnsiString& Entrada, size_t MaxFrame) {
  TFrameLido r;
  if (Entrada.empty()) return r;
  if (Entrada[0] != STX) {
    // Skip up to the next STX: whatever came before it cannot be a frame.
    size_t p = Entrada.find(STX);
    r.Status = TFrameStatus::Lixo;
    r.Usados = p == AnsiString::npos ? Entrada.size() : p;
    return r;
  }
  if (Entrada.size() < 3) return r;
  const size_t n = static_cast<unsigned char>(Entrada[1]) + 256u * static_cast<unsigned char>(Entrada[2]);
  if (n < 3 || n > MaxFrame) {  // at least one command byte and the checksum
    r.Status = TFrameStatus::Lixo;
    r.Usados = 1;
    return r;
  }
  if (Entrada.size() < 3 + n) return r;
  r.Usados = 3 + n;
  AnsiString b = Entrada.substr(3, n - 2);
  const uint16_t s = static_cast<unsigned char>(Entrada[1 + n]) +
                     256u * static_cast<unsigned char>(Entrada[2 + n]);
  if (s != Checksum(b)) {
    r.Status = TFrameStatus::ChecksumErrado;
  } else if (b[0] != ESC) {
    r.Status = TFrameStatus::SemESC;
  } else {
    r.Status = TFrameStatus::Ok;
    r.Cmd = b.substr(1);
  }
  return r;
}

// ---- Answers ------------------------------------------------------------------

TResposta DecodificaResposta(const AnsiString& Resposta, int BytesResp) {
  TResposta r;
  const size_t n = Resposta.size();
  auto byte = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(Resposta[i])); };
  if (BytesResp < 0) {
    if (n < 1) return r;
    r.ST1 = byte(0);
    if (n < 2) return r;
    r.ST2 = byte(1);
    if (n > 3) r.Dados = Resposta.substr(2, n - 3);  // the last byte is the ETX
    return r;
  }
  const size_t k = static_cast<size_t>(BytesResp);
  if (n < k + 1) return r;
  r.ST1 = byte(k);
  if (n < k + 2) return r;
  r.ST2 = byte(k + 1);
  r.Dados = Resposta.substr(0, k);
  return r;
}

bool RespostaCompleta(const AnsiString& Retorno, int BytesResp) {
  const size_t n = Retorno.size();
  if (BytesResp >= 0) return n >= static_cast<size_t>(BytesResp) + 2;
  // An error status comes alone: two bytes and no data.
  if (n >= 2 && (Retorno[0] != 0 || Retorno[1] != 0)) return true;
  const size_t de = n > 4 ? n - 4 : 0;
  return Retorno.find(ETX, de) != AnsiString::npos;
}

const char* const MsgST1[8] = {
    "Número de parâmetros de CMD inválido",
    "Cupom aberto",
    "Comando inexistente",
    "Primeiro dado de CMD não foi ESC (27d)",
    "Impressora em erro",
    "Erro no relógio",
    "Pouco papel",
    "Fim de papel",
};

const char* const MsgST2[8] = {
    "Comando não executado",
    "CGC/IE do proprietário não programados",
    "Cancelamento não permitido",
    "Capacidade de alíquotas programáveis lotada",
    "Alíquota não programada",
    "Erro na Memória RAM CMOS não volátil",
    "Memória fiscal lotada",
    "Tipo de parâmetro de CMD inválido",
};

std::string MensagensStatus(int ST1, int ST2, bool IsStatus) {
  std::string r;
  for (int b = 0; b < 8; ++b) {
    if ((ST1 >> b) & 1) {
      if (!(IsStatus && (b == 1 || b == 6))) r += std::string(MsgST1[b]) + "\r\n";
    }
    if ((ST2 >> b) & 1) r += std::string(MsgST2[b]) + "\r\n";
  }
  return r;
}

bool RemovePoucoPapel(std::string& Mensagens) {
  const std::string alvo = LowerCase(MsgPoucoPapel);
  bool achou = false;
  for (size_t p = LowerCase(Mensagens).find(alvo); p != std::string::npos;
       p = LowerCase(Mensagens).find(alvo)) {
    Mensagens.erase(p, alvo.size());
    achou = true;
  }
  return achou;
}

// ---- Information registers ----------------------------------------------------

namespace {

struct TLinhaRegistradores {
  TRegistrador Info;
  std::initializer_list<int> Numeros;
};

// Answer length and coding of each register; any other register: 2 bytes BCD.
const TLinhaRegistradores kRegistradores[] = {
    {{.BytesResp = 15, .BCD = false}, {0}},
    {{.BytesResp = 33, .BCD = false}, {2}},
    {{.BytesResp = 9, .BCD = true}, {3, 68}},
    {{.BytesResp = 7, .BCD = true}, {4, 5, 22, 30, 66}},
    {{.BytesResp = 3, .BCD = true}, {6, 7, 27, 31, 41, 54, 55, 56, 67}},
    {{.BytesResp = 186, .BCD = false}, {13}},
    {{.BytesResp = 2, .BCD = false}, {16, 29, 70}},
    {{.BytesResp = 1, .BCD = false}, {17, 20, 21, 28, 65, 74, 75, 253}},
    {{.BytesResp = 6, .BCD = true}, {23, 26, 64, 72}},
    {{.BytesResp = 18, .BCD = true}, {24, 73}},
    {{.BytesResp = 171, .BCD = true}, {25}},
    {{.BytesResp = 1925, .BCD = false}, {32}},
    {{.BytesResp = 1550, .BCD = false}, {33}},
    {{.BytesResp = 600, .BCD = false}, {34}},
    {{.BytesResp = 20, .BCD = false}, {40, 42, 43, 44, 58}},
    {{.BytesResp = 60, .BCD = true}, {47}},
    {{.BytesResp = 570, .BCD = false}, {48, 51}},
    {{.BytesResp = 620, .BCD = false}, {49}},
    {{.BytesResp = 780, .BCD = false}, {50}},
    {{.BytesResp = 42, .BCD = true}, {60}},
    {{.BytesResp = 6, .BCD = true}, {61}},
    {{.BytesResp = 10, .BCD = true}, {62, 63}},
};

int64_t Numero(const std::string& Digitos) { return StrToInt64Def(Digitos, 0); }

// Bytes [Inicio, Inicio + Tamanho) (1-based) of the answer as a BCD number.
int64_t NumeroBCD(const AnsiString& Bytes, int Inicio, int Tamanho) {
  return Numero(BcdToDigits(Copy(Bytes, Inicio, Tamanho)));
}

std::string Texto(const AnsiString& Bytes, int Inicio, int Tamanho) {
  return AnsiToUtf8(Trim(Copy(Bytes, Inicio, Tamanho)));
}

}  // namespace

TRegistrador InfoRegistrador(int N) {
  for (const auto& l : kRegistradores)
    for (int n : l.Numeros)
      if (n == N) return l.Info;
  return {.BytesResp = 2, .BCD = true};
}

int NumeroRegistrador(const std::string& Registrador) {
  int64_t n = StrToInt64Def(Registrador, 0) % 256;
  return static_cast<int>(n < 0 ? n + 256 : n);
}

std::string BCD(const AnsiString& Bytes) { return Trim(BcdToDigits(Bytes)); }

AnsiString ConverteRegistrador(int N, const AnsiString& Dados) {
  return InfoRegistrador(N).BCD ? BCD(Dados) : Dados;
}

// ---- Decoded registers and tables ---------------------------------------------

TDateTime DecodificaData(const std::string& DDMMYY) {
  const char sep = FormatSettings().DateSeparator;
  std::string t = Copy(DDMMYY, 1, 2) + sep + Copy(DDMMYY, 3, 2) + sep + Copy(DDMMYY, 5, 2);
  TDateTime d = 0;
  if (DDMMYY.size() < 6 || !IsDigit(DDMMYY[0]) || !TryStrToDateTime(t, d, "dd/mm/yy"))
    throw Exception("\"" + t + "\" não é uma data válida");
  return d;
}

TDateTime DecodificaDataHora(const std::string& Digitos) {
  TDateTime d = DecodificaData(Digitos);
  int hh = StrToIntDef(Copy(Digitos, 7, 2), -1), nn = StrToIntDef(Copy(Digitos, 9, 2), -1),
      ss = StrToIntDef(Copy(Digitos, 11, 2), -1);
  TDateTime t = 0;
  if (!TryEncodeTime(hh, nn, ss, 0, t))
    throw Exception("\"" + Copy(Digitos, 7, 6) + "\" não é uma hora válida");
  return d + t;
}

double ValorParcial(const AnsiString& Totalizadores, int Inicio) {
  return NumeroBCD(Totalizadores, Inicio, 7) / 100.0;
}

std::vector<TAliquotaLida> DecodificaAliquotas(const AnsiString& FlagsISS, const AnsiString& Resp26) {
  const int a = FlagsISS.size() > 0 ? static_cast<unsigned char>(FlagsISS[0]) : 0;
  const int b = FlagsISS.size() > 1 ? static_cast<unsigned char>(FlagsISS[1]) : 0;
  int64_t c = 0;
  const bool contou = TryStrToInt64(BCD(Copy(Resp26, 1, 1)), c) && c >= 0 && c <= 16;
  if (!contou) c = 16;  // unknown count: look at every slot, skip the empty ones
  const std::string digitos = BcdToDigits(Copy(Resp26, 2, 32));
  std::vector<TAliquotaLida> r;
  for (int i = 1; i <= c; ++i) {
    int64_t v = 0;
    const bool leu = TryStrToInt64(Copy(digitos, (i - 1) * 4 + 1, 4), v);
    if (!contou && (!leu || v == 0)) continue;
    TAliquotaLida al;
    al.Indice = IntToZeroPadded(i, 2);
    al.Aliquota = RoundTo(v / 100.0, 2);
    // Rate 1 is the most significant bit of the first flag byte.
    al.ISSQN = i <= 8 ? ((a >> (8 - i)) & 1) : ((b >> (16 - i)) & 1);
    r.push_back(al);
  }
  return r;
}

std::vector<TFormaPagamentoLida> DecodificaFormasPagamento(const AnsiString& Resp32) {
  std::vector<TFormaPagamentoLida> r;
  for (int i = 1; i <= 50; ++i) {
    std::string desc = Texto(Resp32, i * 16 - 14, 16);
    if (desc.empty()) continue;
    TFormaPagamentoLida f;
    f.Indice = IntToZeroPadded(i, 2);
    f.Descricao = desc;
    f.PermiteVinculado = i > 1;
    f.Total = RoundTo(NumeroBCD(Resp32, i * 10 + 824, 10) / 10000.0, 4);
    r.push_back(f);
  }
  return r;
}

std::vector<TComprovanteLido> DecodificaComprovantesNaoFiscais(const AnsiString& Resp33) {
  std::vector<TComprovanteLido> r;
  for (int a = 1; (a - 1) * 31 < static_cast<int>(Resp33.size()); ++a) {
    const int ini = (a - 1) * 31 + 1;
    std::string desc = Texto(Resp33, ini + 12, 19);
    if (desc.empty()) continue;
    TComprovanteLido c;
    c.Indice = IntToZeroPadded(a, 2);
    c.Descricao = desc;
    c.Contador = static_cast<int>(NumeroBCD(Resp33, ini, 2));
    c.Total = RoundTo(NumeroBCD(Resp33, ini + 2, 10) / 10000.0, 4);
    r.push_back(c);
  }
  return r;
}

int ContadorRegistrador47(const AnsiString& Resp47, int Inicio) {
  return static_cast<int>(NumeroBCD(Resp47, Inicio, 2));
}

std::vector<TRelatorioLido> DecodificaRelatoriosGerenciais(const AnsiString& Resp51) {
  std::vector<TRelatorioLido> r;
  for (int i = 1; i <= 30; ++i) {
    const int ini = (i - 1) * 19 + 1;
    if (ini + 1 > static_cast<int>(Resp51.size())) break;
    std::string desc = Texto(Resp51, ini + 2, 17);
    // A record whose second byte is FF was never programmed.
    if (desc.empty() || static_cast<unsigned char>(Resp51[ini]) == 255) continue;
    r.push_back({.Indice = IntToZeroPadded(i, 2), .Descricao = desc,
                 .Contador = static_cast<int>(NumeroBCD(Resp51, ini, 2))});
  }
  return r;
}

std::string IndiceFormaProgramada(const AnsiString& RespG) {
  const std::string d = BcdToDigits(Copy(RespG, 1, 2));
  return Copy(d, 2, 1) + Copy(d, 4, 1);
}

std::string TraduzAliquota(const std::string& Texto, bool& Fixo) {
  std::string t = UpperCase(Trim(Texto));
  Fixo = false;
  if (t.empty()) return t;
  switch (t[0]) {
    case 'F': Fixo = true; return "FF";
    case 'I': Fixo = true; return "II";
    case 'N': Fixo = true; return "NN";
    case 'S': Fixo = true; return t;
    case 'T': return "T" + PadLeft(Copy(t, 2, 2), 2, '0');
    default: return t;
  }
}

// ---- Commands built from arguments -------------------------------------------

namespace {

int64_t Centavos(double V) { return Round(V * 100); }
int64_t Milesimos(double V) { return Round(V * 1000); }
bool EhDesconto(const TItem& I) { return I.DescontoAcrescimo == "D"; }

}  // namespace

int64_t CentavosDescontoAcrescimo(const TItem& Item) {
  if (Item.TipoDescontoAcrescimo == "%")
    return Round(RoundTo(Item.ValorUnitario * Item.Qtd, 2) * Item.ValorDescontoAcrescimo);
  return Centavos(Item.ValorDescontoAcrescimo);
}

AnsiString ComandoItemMP7000(const TItem& Item) {
  const AnsiString v = IntToZeroPadded(CentavosDescontoAcrescimo(Item), 8) + '\0';
  const AnsiString zero = AnsiString(8, '0') + '\0';
  return AnsiString(">I") + PadRight(Item.Codigo, 14) + Item.AliquotaECF + Item.Unidade +
         IntToZeroPadded(Milesimos(Item.Qtd), 7) + IntToZeroPadded(Milesimos(Item.ValorUnitario), 8) +
         (EhDesconto(Item) ? v : zero) + (EhDesconto(Item) ? zero : v) + Item.Descricao + '\0';
}

AnsiString ComandoItemEstendido(const TItem& Item) {
  const AnsiString v = IntToZeroPadded(CentavosDescontoAcrescimo(Item), 10);
  const AnsiString zero(10, '0');
  return AnsiString(1, 63) + Item.AliquotaECF + IntToZeroPadded(Milesimos(Item.ValorUnitario), 9) +
         IntToZeroPadded(Milesimos(Item.Qtd), 7) + (EhDesconto(Item) ? v : zero) +
         (EhDesconto(Item) ? zero : v) + AnsiString(22, '0') + Item.Unidade + Trim(Item.Codigo) +
         '\0' + Item.Descricao + '\0';
}

AnsiString ComandoItemClassico(const TItem& Item) {
  const bool inteira = std::fabs(Item.Qtd - std::round(Item.Qtd)) < 1e-9;
  const AnsiString qtd = inteira ? IntToZeroPadded(Round(Item.Qtd), 4)
                                 : IntToZeroPadded(Milesimos(Item.Qtd), 7);
  const bool duasCasas = std::fabs(RoundTo(Item.ValorUnitario, 2) - Item.ValorUnitario) < 1e-9;
  const char cmd = duasCasas ? 9 : 56;
  const AnsiString preco = duasCasas ? IntToZeroPadded(Centavos(Item.ValorUnitario), 8)
                                     : IntToZeroPadded(Milesimos(Item.ValorUnitario), 8);
  // A percentage goes as hundredths of a percent in four digits.
  const AnsiString desc = Item.TipoDescontoAcrescimo == "%"
                              ? IntToZeroPadded(Centavos(Item.ValorDescontoAcrescimo), 4)
                              : IntToZeroPadded(Centavos(Item.ValorDescontoAcrescimo), 8);
  return AnsiString(1, cmd) + PadRight(Item.Codigo, 13) + PadRight(Item.Descricao, 29) +
         Item.AliquotaECF + qtd + preco + desc;
}

AnsiString ComandoDescontoAcrescimo(char Prefixo, double Valor) {
  return AnsiString(1, Prefixo) + (Valor >= 0 ? 'a' : 'd') +
         IntToZeroPadded(Centavos(std::fabs(Valor)), 14);
}

std::vector<TBlocoTexto> DivideBlocosTermica(const AnsiString& Texto, int Colunas, bool Relatorio) {
  constexpr size_t kMax = 620;  // bytes the printer takes in one line command
  const size_t colunas = static_cast<size_t>(std::max(Colunas, 1));
  std::vector<TBlocoTexto> r;
  size_t pos = 0;
  const size_t n = Texto.size();
  while (pos < n) {
    const size_t resto = n - pos;
    size_t tam;
    if (resto < kMax) {
      tam = resto;
    } else {
      size_t lf = Texto.rfind('\n', pos + kMax - 1);
      if (lf != AnsiString::npos && lf >= pos)
        tam = lf - pos + 1;
      else
        tam = Relatorio ? colunas : kMax;
    }
    tam = std::min(std::max<size_t>(tam, 1), resto);
    TBlocoTexto b;
    b.Texto = Texto.substr(pos, tam);
    b.TimeOut = CountStr(b.Texto, "\n") / 4;
    pos += tam;
    // A full line already moves the paper on: its own line feed would leave
    // an empty line.
    if (Relatorio && tam == colunas && b.Texto.back() != '\n' && pos < n && Texto[pos] == '\n')
      ++pos;
    r.push_back(std::move(b));
  }
  return r;
}

// ---- Last reduction -------------------------------------------------------------

double GTUltimaReducao(const std::string& Digitos) { return Numero(Copy(Digitos, 3, 18)) / 100.0; }

std::string COOInicialUltimaReducao(const std::string& Digitos) {
  return IntToStr(Numero(Copy(Digitos, 569, 6)) + 1);
}

namespace {

// Fourteen digits from position P, in cents; raises when they are no number.
double ValorRZ(const std::string& D, int P) {
  int64_t v = 0;
  if (!TryStrToInt64(Copy(D, P, 14), v)) throw Exception("valor ilegível");
  return RoundTo(v / 100.0, 2);
}

}  // namespace

std::string MontaDadosUltimaReducaoZ(const std::string& D, const TDadosRZEntrada& E) {
  std::string t;
  auto linha = [&t](const std::string& l) { t += l + "\r\n"; };
  // Each value line on its own: one that cannot be read is left out.
  auto valor = [&](const std::string& rotulo, auto&& ler) {
    try {
      linha(rotulo + ler());
    } catch (const std::exception&) {
    }
  };
  auto opcional = [&](const std::string& rotulo, const std::optional<std::string>& v) {
    if (v) linha(rotulo + *v);
  };
  const char sep = FormatSettings().DateSeparator;

  linha("[ECF]");
  linha("DataMovimento = " + Copy(D, 583, 2) + sep + Copy(D, 585, 2) + sep + Copy(D, 587, 2));
  opcional("NumSerie = ", E.NumSerie);
  opcional("NumLoja = ", E.NumLoja);
  opcional("NumECF = ", E.NumECF);
  linha("NumCOO = " + Copy(D, 569, 6));
  opcional("NumCRZ = ", E.NumCRZ);
  opcional("NumCRO = ", E.NumCRO);

  double bruta = 0, nf = 0;
  linha("");
  linha("[Aliquotas]");
  for (size_t a = 0; a < E.Aliquotas.size(); ++a) {
    const auto& al = E.Aliquotas[a];
    valor(PadRight(al.Indice, 2) + al.Tipo + IntToZeroPadded(Trunc(al.Aliquota * 100), 4) + " = ",
          [&] {
            double v = ValorRZ(D, 113 + 14 * static_cast<int>(a));
            bruta += v;
            return FloatToStr(v);
          });
  }

  linha("");
  linha("[OutrasICMS]");
  for (auto [rotulo, p] : {std::pair<const char*, int>{"TotalSubstituicaoTributaria = ", 365},
                           {"TotalNaoTributado = ", 351},
                           {"TotalIsencao = ", 337}}) {
    valor(rotulo, [&, p = p] {
      double v = ValorRZ(D, p);
      bruta += v;
      return FloatToStr(v);
    });
  }

  linha("");
  linha("[NaoFiscais]");
  const std::string nfDigitos = Copy(D, 379, 126);
  for (size_t a = 0; a < E.Comprovantes.size() && a < 12; ++a) {
    const auto& c = E.Comprovantes[a];
    valor(PadRight(c.Indice, 2) + "_" + c.Descricao + " = ", [&] {
      const std::string s = Copy(nfDigitos, 14 * static_cast<int>(a) + 1, 14);
      double v = s.empty() ? 0 : ValorRZ(s, 1);
      nf += v;
      return FloatToStr(v);
    });
  }

  linha("");
  linha("[Totalizadores]");
  valor("TotalDescontos = ", [&] {
    double v = ValorRZ(D, 35);
    bruta += v;
    return FloatToStr(v);
  });
  valor("TotalCancelamentos = ", [&] {
    double v = ValorRZ(D, 21);
    bruta += v;
    return FloatToStr(v);
  });
  valor("TotalAcrescimos = ", [&] { return FloatToStr(ValorRZ(D, 589)); });
  linha("TotalNaoFiscal = " + FloatToStr(RoundTo(nf, 2)));
  linha("VendaBruta = " + FloatToStr(RoundTo(bruta, 2)));
  valor("GrandeTotal = ", [&] {
    int64_t v = 0;
    if (!TryStrToInt64(Copy(D, 3, 18), v)) throw Exception("valor ilegível");
    return FloatToStr(RoundTo(v / 100.0, 2));
  });
  return t;
}

TDateTime ExtraiDataHoraSB(const TStringList& Linhas) {
  int i = 0;
  while (i < Linhas.Count() && Pos("SOFTWARE B", Linhas[i]) == 0) ++i;
  if (i >= Linhas.Count() - 1) return 0;  // absent, or nothing after it
  // Version lines follow: "01.00.01 08/01/2007 10:20:30"; the last one is
  // the software in use.
  int j = i, k = i + 1;
  for (; k < Linhas.Count(); ++k) {
    if (StrToIntDef(StringReplace(Copy(Linhas[k], 1, 8), ".", ""), 0) == 0) break;
    j = k;
  }
  if (k >= Linhas.Count()) return 0;
  const std::string& l = Linhas[j];
  const int barra = Pos("/", l);
  if (barra < 3) return 0;
  const std::string data = Copy(l, barra - 2, 10);
  TDateTime d = 0;
  if (!TryEncodeDate(StrToIntDef(Copy(data, 7, 4), 0), StrToIntDef(Copy(data, 4, 2), 0),
                     StrToIntDef(Copy(data, 1, 2), 0), d))
    return 0;
  const int dp = Pos(":", l);
  TDateTime t = 0;
  if (dp >= 3 && TryEncodeTime(StrToIntDef(Copy(l, dp - 2, 2), -1), StrToIntDef(Copy(l, dp + 1, 2), -1),
                               StrToIntDef(Copy(l, dp + 4, 2), -1), 0, t))
    d += t;
  return d;
}

}  // namespace Bematech

}  // namespace tolm
