// INI files (sections in brackets, key=value), read and written key by key as
// the settings, state and memory files of the system are.
//
// Each Write* replaces the file on disk at once, atomically (temporary file,
// flush, rename), so the file on disk always holds every completed write. A
// TIniFile::Batch groups several writes into one replacement, for operations
// that change many keys together.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "utils/TolmTypes.h"

namespace tolm {

class TIniFile {
 public:
  // Reads the file when it exists; an absent or unreadable file is empty.
  explicit TIniFile(const std::string& FileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::string& FileName() const { return fsFileName; }

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  // A value that is not an integer gives the default.
  int64_t ReadInteger(const std::string& Section, const std::string& Ident, int64_t Default) const;
  // "." and "," both read as the decimal point; a bad value gives the default.
  double ReadFloat(const std::string& Section, const std::string& Ident, double Default) const;
  // Integer, 0 = false; also accepts "true"/"false".
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  // A date-time in the system's short date and long time format.
  TDateTime ReadDateTime(const std::string& Section, const std::string& Ident,
                         TDateTime Default) const;

  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  void WriteInteger(const std::string& Section, const std::string& Ident, int64_t Value);
  void WriteFloat(const std::string& Section, const std::string& Ident, double Value);
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  void WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value);

  bool SectionExists(const std::string& Section) const;
  bool ValueExists(const std::string& Section, const std::string& Ident) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(const std::string& Section) const;  // keys in order
  // "key=value" lines of the section, in order.
  std::vector<std::string> ReadSectionValues(const std::string& Section) const;
  void EraseSection(const std::string& Section);
  void DeleteKey(const std::string& Section, const std::string& Ident);

  // Writes the file now (atomically) if anything changed. Raises
  // tolm::Exception naming the file when it cannot be written.
  void UpdateFile();
  // Re-reads the file from disk, dropping unsaved changes.
  void Reload();

  // While a Batch lives, writes stay in memory; its end writes the file once.
  class Batch {
   public:
    explicit Batch(TIniFile& Ini) : fsIni(Ini) { ++fsIni.fsBatchDepth; }
    ~Batch() noexcept(false);
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    TIniFile& fsIni;
  };

 private:
  void Changed();

  std::string fsFileName;
  struct TDados;  // the SimpleIni document, kept out of this header
  std::unique_ptr<TDados> fsDados;
  int fsBatchDepth = 0;
  bool fsDirty = false;
};

}  // namespace tolm
