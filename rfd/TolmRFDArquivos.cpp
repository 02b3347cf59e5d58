/*
 * Appends, truncates, copies and installs files with explicit waits for the disk, and reads or
 * writes them through 1 MiB buffers. The helpers carry shared rules: EscreveTudo finishes partial
 * writes, SincronizaDiretorio flushes the directory entry after a creation or rename, and Falha
 * turns a saved errno into an exception. A typical path builds a file with TEscritorArquivo, calls
 * Fecha, and lets InstalaArquivo move it into place. Closing alone does not wait for the disk, so
 * durability comes from the functions that call fsync or fdatasync.
 */
#include "rfd/TolmRFDArquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "utils/TolmDateTime.h"
#include "utils/TolmUtil.h"

namespace tolm::rfd {

namespace {

constexpr size_t kBuffer = 1 << 20;

// Err is passed in because callers close descriptors before raising, and close can overwrite
// errno.
[[noreturn]] void Falha(const std::string& Acao, const std::string& Arquivo, int Err) {
  throw Exception("Erro ao " + Acao + " o arquivo " + Arquivo + ": " + std::strerror(Err));
}

// A write may take fewer bytes than asked: if 4 of 10 are accepted, the pointer advances by 4 and
// the loop retries the other 6. On false, errno still describes the failed write and part of the
// data may already be in the file.
bool EscreveTudo(int Fd, const char* Dados, size_t Tamanho) {
  while (Tamanho > 0) {
    ssize_t n = ::write(Fd, Dados, Tamanho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Dados += n;
    Tamanho -= static_cast<size_t>(n);
  }
  return true;
}

// Flushing a file does not guarantee that its name in the directory survives a crash, so the
// directory is flushed too. This is best effort: failures are ignored.
void SincronizaDiretorio(const std::string& Arquivo) {
  std::string dir = ExtractFilePath(Arquivo);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

void AcrescentaArquivo(const std::string& Arquivo, const AnsiString& Bytes) {
  // Must be tested before open, since O_CREAT makes the file exist. Only a new name needs the
  // directory flush below.
  bool novo = !FileExists(Arquivo);
  int fd = ::open(Arquivo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) Falha("abrir", Arquivo, errno);
  // One write: a reader, or a crash, sees the whole record or none of it.
  bool ok = EscreveTudo(fd, Bytes.data(), Bytes.size()) && ::fdatasync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) Falha("gravar", Arquivo, err);
  if (novo) SincronizaDiretorio(Arquivo);
}

// Also gives 0 when stat fails or the path is not a regular file, so 0 does not prove that the
// file is missing.
int64_t TamanhoArquivo(const std::string& Arquivo) {
  struct stat st {};
  if (::stat(Arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

void TruncaArquivo(const std::string& Arquivo, int64_t Tamanho) {
  // The size test keeps ftruncate from extending a shorter file with zero bytes. With Tamanho 360,
  // a 500-byte file loses its last 140 bytes and a 300-byte file is left alone.
  if (!FileExists(Arquivo) || TamanhoArquivo(Arquivo) <= Tamanho) return;
  int fd = ::open(Arquivo.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) Falha("abrir", Arquivo, errno);
  bool ok = ::ftruncate(fd, static_cast<off_t>(Tamanho)) == 0 && ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) Falha("gravar", Arquivo, err);
}

TDateTime DataArquivo(const std::string& Arquivo) {
  struct stat st {};
  if (::stat(Arquivo.c_str(), &st) != 0) return 0;
  std::tm tm{};
  time_t t = st.st_mtime;
  if (!::localtime_r(&t, &tm)) return 0;
  TDateTime r = 0;
  // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes January
  // 2024.
  if (!TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, r)) return 0;
  TDateTime h = 0;
  // tm_sec can be 60 on a leap second, hence the cap at 59. If the time cannot be encoded, the
  // date alone is returned.
  if (TryEncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), 0, h)) r += h;
  return r;
}

void CopiaArquivoAtomico(const std::string& Origem, const std::string& Destino) {
  int in = ::open(Origem.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Falha("ler", Origem, errno);
  // The temporary file sits beside Destino so that the final rename stays within one directory; a
  // rename across file systems would fail.
  std::string tmpl = Destino + ".tmpXXXXXX";
  // mkostemp overwrites the X characters in place, so it needs a writable, zero-terminated buffer.
  // The same buffer later names the file for rename and unlink.
  std::vector<char> nome(tmpl.begin(), tmpl.end());
  nome.push_back('\0');
  int out = ::mkostemp(nome.data(), O_CLOEXEC);
  if (out < 0) {
    int err = errno;
    ::close(in);
    Falha("gravar", Destino, err);
  }
  // mkostemp creates the file readable and writable by its owner only. The mask can only be read
  // by setting it, so it is restored at once; with mask 022 the copy gets mode 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(out, 0666 & ~mask);
  std::vector<char> buf(kBuffer);
  bool ok = true;
  int err = 0;
  bool erroLeitura = false;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      err = errno;
      erroLeitura = true;
      break;
    }
    if (n == 0) break;
    if (!EscreveTudo(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      err = errno;
      break;
    }
  }
  // The data must reach the disk before the rename, or a crash could leave Destino naming an
  // incomplete file.
  if (ok && ::fsync(out) != 0) {
    ok = false;
    err = errno;
  }
  ::close(in);
  ::close(out);
  if (ok && ::rename(nome.data(), Destino.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(nome.data());
    if (erroLeitura) Falha("ler", Origem, err);
    Falha("gravar", Destino, err);
  }
  SincronizaDiretorio(Destino);
}

void SincronizaArquivo(const std::string& Arquivo) {
  int fd = ::open(Arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Falha("ler", Arquivo, errno);
  bool ok = ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) Falha("gravar", Arquivo, err);
}

void InstalaArquivo(const std::string& Origem, const std::string& Destino) {
  // Both directories are flushed after the rename because one gains a name and the other loses it.
  if (::rename(Origem.c_str(), Destino.c_str()) == 0) {
    SincronizaDiretorio(Destino);
    SincronizaDiretorio(Origem);
    return;
  }
  // EXDEV means two file systems, the one case where copying helps. The copy raises on failure, so
  // Origem is removed only after the copy is in place.
  if (errno != EXDEV) Falha("gravar", Destino, errno);
  CopiaArquivoAtomico(Origem, Destino);
  ::unlink(Origem.c_str());
}

// ---- TLeitorLinhas ------------------------------------------------------------

TLeitorLinhas::TLeitorLinhas(const std::string& Arquivo) : fsArquivo(Arquivo), fsBuf(kBuffer) {
  fsFd = ::open(Arquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fsFd < 0) Falha("ler", Arquivo, errno);
}

TLeitorLinhas::~TLeitorLinhas() {
  if (fsFd >= 0) ::close(fsFd);
}

// The unread bytes are those from fsIni up to fsFim. "ab\r\ncd" yields "ab", then "cd", then
// false; an empty line returns true with Linha empty.
bool TLeitorLinhas::Proxima(AnsiString& Linha) {
  Linha.clear();
  for (;;) {
    const char* ini = fsBuf.data() + fsIni;
    const char* lf = static_cast<const char*>(std::memchr(ini, '\n', fsFim - fsIni));
    if (lf) {
      Linha.append(ini, static_cast<size_t>(lf - ini));
      fsIni += static_cast<size_t>(lf - ini) + 1;
      break;
    }
    // No LF in the buffer: the tail moves to Linha before the refill, so a line may span several
    // buffers.
    Linha.append(ini, fsFim - fsIni);
    fsIni = fsFim = 0;
    if (fsEof) {
      if (Linha.empty()) return false;
      break;  // last line without a line break
    }
    ssize_t n;
    do n = ::read(fsFd, fsBuf.data(), fsBuf.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) Falha("ler", fsArquivo, errno);
    if (n == 0) fsEof = true;
    fsFim = static_cast<size_t>(n < 0 ? 0 : n);
  }
  // The CR is dropped from the assembled line, which also covers a CR and LF split between two
  // reads.
  if (!Linha.empty() && Linha.back() == '\r') Linha.pop_back();
  return true;
}

// ---- TEscritorArquivo ------------------------------------------------------------

TEscritorArquivo::TEscritorArquivo(const std::string& Arquivo)
    : fsArquivo(Arquivo), fsBuf(kBuffer) {
  fsFd = ::open(Arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fsFd < 0) Falha("gravar", Arquivo, errno);
}

// Buffered bytes are not flushed here, so Fecha must be called to complete the file.
TEscritorArquivo::~TEscritorArquivo() {
  if (fsFd >= 0) ::close(fsFd);
}

void TEscritorArquivo::Descarrega() {
  if (fsUsado == 0) return;
  if (!EscreveTudo(fsFd, fsBuf.data(), fsUsado)) Falha("gravar", fsArquivo, errno);
  fsUsado = 0;
}

void TEscritorArquivo::Escreve(const char* Dados, size_t Tamanho) {
  // With 1,048,000 bytes buffered, 1,000 more exceed the 1,048,576 available, so the buffer is
  // written first. A block larger than the whole buffer then goes straight to the file, still in
  // order.
  if (fsUsado + Tamanho > fsBuf.size()) {
    Descarrega();
    if (Tamanho > fsBuf.size()) {
      if (!EscreveTudo(fsFd, Dados, Tamanho)) Falha("gravar", fsArquivo, errno);
      return;
    }
  }
  std::memcpy(fsBuf.data() + fsUsado, Dados, Tamanho);
  fsUsado += Tamanho;
}

void TEscritorArquivo::Fecha() {
  Descarrega();
  int fd = fsFd;
  // Cleared before close so that the destructor cannot close the same descriptor number again,
  // even when Falha raises.
  fsFd = -1;
  if (::close(fd) != 0) Falha("gravar", fsArquivo, errno);
}

}  // namespace tolm::rfd
