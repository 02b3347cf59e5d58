/*
 * Checks the small data types that the component and its drivers share, without a printer or a
 * component. Rates, payment forms and their lists are filled and read back to fix defaults,
 * numbering and ownership. Consumer data and bar codes follow one cycle: a checked assignment
 * makes them pending, and Zera returns them to the empty state, which counts as sent. Bad input
 * must throw with an exact message. The last test fixes the names and numeric values of the
 * enumerations, the set of document types and the exception hierarchy.
 */
#include "ecf/TolmECFTabelas.h"

#include <gtest/gtest.h>

#include "ecf/TolmECFErros.h"

using namespace tolm;

TEST(Aliquota, TipoAcceptsOnlyTOrS) {
  TTolmECFAliquota a;
  EXPECT_EQ(a.Tipo(), 'T');
  a.SetTipo('s');
  EXPECT_EQ(a.Tipo(), 'S');
  try {
    a.SetTipo('X');
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Valores válidos para TTolmECFAliquota.Tipo: \"T\" - ICMS ou \"S\" - ISS");
  }
  // The refused 'X' left the earlier value in place; a blank, in contrast, is accepted and means
  // 'T'.
  EXPECT_EQ(a.Tipo(), 'S');
  a.SetTipo(' ');
  EXPECT_EQ(a.Tipo(), 'T');
}

TEST(Listas, AliquotasNumberTheirSequence) {
  TTolmECFAliquotas l;
  // New() appends an element owned by the list and returns a reference to it. The sequence follows
  // the position and starts at 1.
  for (int i = 0; i < 3; ++i) l.New().SetAliquota(7 + i);
  ASSERT_EQ(l.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(l[i].Sequencia(), i + 1);
  int n = 0;
  for (auto& a : l) n += a.Sequencia();
  EXPECT_EQ(n, 6);
  TTolmECFFormasPagamento f;
  f.New().SetDescricao("B");
  auto first = std::make_unique<TTolmECFFormaPagamento>();
  first->SetDescricao("A");
  // The list takes ownership, and "B" moves from position 0 to 1.
  f.Insert(0, std::move(first));
  EXPECT_EQ(f[0].Descricao(), "A");
  EXPECT_TRUE(f[1].PermiteVinculado());
  TTolmECFFormaPagamento copy;
  copy.Assign(f[1]);
  EXPECT_EQ(copy.Descricao(), "B");
}

TEST(Consumidor, ChecksAndAccents) {
  TTolmECFConsumidor c;
  EXPECT_TRUE(c.Enviado());  // nothing assigned
  // A document made only of blanks counts as missing, even when a name is given.
  EXPECT_THROW(c.AtribuiConsumidor("   ", "X", ""), Exception);
  try {
    // The three fields depend on each other: an address needs a name, and a name needs a document.
    c.AtribuiConsumidor("123", "", "Rua A");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Para informar o Endereço é necessário informar o Nome");
  }
  try {
    c.AtribuiConsumidor("", "José", "");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "CPF/CNPJ Não informado");
  }
  // Outer blanks are trimmed and accents removed when the data is assigned, so the getters already
  // return printable text.
  c.AtribuiConsumidor(" 123.456.789-00 ", " José ", "Praça da Sé");
  EXPECT_EQ(c.Documento(), "123.456.789-00");
  EXPECT_EQ(c.Nome(), "Jose");
  EXPECT_EQ(c.Endereco(), "Praca da Se");
  EXPECT_TRUE(c.Atribuido());
  EXPECT_FALSE(c.Enviado());
  c.Zera();
  EXPECT_TRUE(c.Enviado());
  EXPECT_FALSE(c.Atribuido());
}

TEST(CodBarras, SymbologyRules) {
  // EAN and UPC codes are given without their check digit, so EAN-13 takes 12 digits and refuses
  // 13. Interleaved 2 of 5 encodes digits in pairs and needs an even count. An empty code is
  // refused for MSI but accepted for CODE 39.
  struct Case {
    TTolmECFTipoCodBarra tipo;
    const char* codigo;
    const char* erro;  // nullptr: accepted
  } cases[] = {
      {barEAN13, "789123456789", nullptr},
      {barEAN13, "7891234567890", "EAN-13 suporta 12 dígitos de 0 a 9"},
      {barEAN13, "78912345678A", "EAN-13 suporta 12 dígitos de 0 a 9"},
      {barEAN8, "1234567", nullptr},
      {barEAN8, "123456", "EAN-8 suporta 7 dígitos de 0 a 9"},
      {barUPCA, "12345678901", nullptr},
      {barUPCA, "1234567890", "UPC-A suporta 11 dígitos de 0 a 9"},
      {barCODE11, "12a", "CODE 11 suporta Tamanho variável. 0 a 9 "},
      {barCODE11, "-1", "CODE 11 suporta Tamanho variável. 0 a 9 "},
      {barINTERLEAVED, "1234", nullptr},
      {barINTERLEAVED, "123", "Interleaved 2 of 5 Tamanho sempre par. 0 a 9"},
      {barSTANDARD, "x", "Standard 2 of 5 Tamanho variável. 0 a 9"},
      {barMSI, "", "MSI Tamanho variável. 0 a 9"},
      {barCODE128, "qualquer texto!", nullptr},
      {barCODE39, "", nullptr},
  };
  for (const auto& c : cases) {
    // A new object for each case, so Adicionado() after a refusal shows that nothing was stored.
    TTolmECFCodBarras b;
    if (c.erro) {
      try {
        b.AdicionarCodBarra(c.tipo, 2, 50, c.codigo, true, false);
        ADD_FAILURE() << c.codigo;
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.erro);
      }
      EXPECT_FALSE(b.Adicionado());
    } else {
      EXPECT_NO_THROW(b.AdicionarCodBarra(c.tipo, 2, 50, c.codigo, true, false));
    }
  }
  TTolmECFCodBarras b;
  EXPECT_TRUE(b.Enviado());
  b.AdicionarCodBarra(barCODE128, 3, 40, "ABC", true, true);
  EXPECT_TRUE(b.Adicionado());
  EXPECT_FALSE(b.Enviado());
  EXPECT_EQ(b.Largura(), 3);
  // Zera restores the defaults as well, including the type, which goes back from barCODE128 to
  // barEAN13.
  b.Zera();
  EXPECT_FALSE(b.Adicionado());
  EXPECT_EQ(b.Tipo(), barEAN13);
  EXPECT_FALSE(b.ImpCodEmbaixo());
}

TEST(Tipos, NamesAndExceptionHierarchy) {
  EXPECT_EQ(ToString(estNaoFiscal), "estNaoFiscal");
  EXPECT_EQ(ToString(ecfSwedaSTX), "ecfSwedaSTX");
  // The numeric values are fixed as well as the names: inserting an enumerator before these would
  // break the test.
  EXPECT_EQ(static_cast<int>(ecfSwedaSTX), 15);
  EXPECT_EQ(static_cast<int>(docTodos), 18);
  TTolmECFModelo m;
  // Case is ignored, but the whole identifier with its "ecf" prefix is needed.
  EXPECT_TRUE(FromString("ECFBEMATECH", m));
  EXPECT_EQ(m, ecfBematech);
  EXPECT_FALSE(FromString("bematech", m));
  // Contains looks for the member itself, while Abrange also accepts docTodos as covering any
  // type: docRZ is not in the set, yet it is covered.
  TTolmECFTipoDocumentoSet s{docCF, docTodos};
  EXPECT_TRUE(s.Contains(docCF));
  EXPECT_FALSE(s.Contains(docRZ));
  EXPECT_TRUE(s.Abrange(docRZ));
  try {
    throw ETolmECFSemResposta("x");
  } catch (const ETolmECFErro& e) {
    EXPECT_STREQ(e.what(), "x");
  }
  // Handlers for Exception or std::runtime_error depend on these bases.
  static_assert(std::is_base_of_v<Exception, ETolmECFOcupado>);
  static_assert(std::is_base_of_v<std::runtime_error, Exception>);
}
