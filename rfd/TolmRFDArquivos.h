// File routines of the RFD writer: appends that are on disk when they
// return, a copy that replaces its target atomically, and buffered line
// streams for building a day's file from work files of any size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "utils/TolmTypes.h"

namespace tolm::rfd {

// Appends the bytes in one write and waits until they reach the disk;
// creates the file when missing. Raises tolm::Exception naming the file.
void AcrescentaArquivo(const std::string& Arquivo, const AnsiString& Bytes);
// Size in bytes; 0 when the file does not exist.
int64_t TamanhoArquivo(const std::string& Arquivo);
// Cuts the file back to Tamanho bytes when it is longer (a record appended
// by an operation that did not finish). Raises tolm::Exception.
void TruncaArquivo(const std::string& Arquivo, int64_t Tamanho);
// The file's last-write time as local date-time; 0 when unknown.
TDateTime DataArquivo(const std::string& Arquivo);
// Waits until the file's content is on the disk. Raises tolm::Exception.
void SincronizaArquivo(const std::string& Arquivo);
// Puts Origem in Destino's place, replacing it atomically: a rename, or a
// copy when the two are on different file systems (Origem is then removed).
void InstalaArquivo(const std::string& Origem, const std::string& Destino);
// Copies Origem over Destino so that Destino holds either its old content
// or the whole copy, never a part. Raises tolm::Exception.
void CopiaArquivoAtomico(const std::string& Origem, const std::string& Destino);

// Reads a file line by line; lines end in LF, a CR before it is dropped.
class TLeitorLinhas {
 public:
  explicit TLeitorLinhas(const std::string& Arquivo);  // raises when it cannot open
  ~TLeitorLinhas();
  TLeitorLinhas(const TLeitorLinhas&) = delete;
  TLeitorLinhas& operator=(const TLeitorLinhas&) = delete;
  bool Proxima(AnsiString& Linha);

 private:
  std::string fsArquivo;
  int fsFd = -1;
  std::vector<char> fsBuf;
  size_t fsIni = 0;
  size_t fsFim = 0;
  bool fsEof = false;
};

// Writes a new file through a large buffer; Fecha reports any failure.
class TEscritorArquivo {
 public:
  explicit TEscritorArquivo(const std::string& Arquivo);  // creates or empties
  ~TEscritorArquivo();
  TEscritorArquivo(const TEscritorArquivo&) = delete;
  TEscritorArquivo& operator=(const TEscritorArquivo&) = delete;
  void Escreve(const char* Dados, size_t Tamanho);
  void Escreve(const AnsiString& Dados) { Escreve(Dados.data(), Dados.size()); }
  void Fecha();

 private:
  void Descarrega();
  std::string fsArquivo;
  int fsFd = -1;
  std::vector<char> fsBuf;
  size_t fsUsado = 0;
};

}  // namespace tolm::rfd
