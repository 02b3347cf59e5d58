/*
 * Keeps an INI document in memory through SimpleIni and mirrors it to disk. Typed reads fetch the
 * raw text and convert it, falling back to the caller's default; typed writes turn the value into
 * text and pass through WriteString, which marks the document dirty and saves it unless a Batch is
 * open. The batch depth and the dirty flag together decide when the file is replaced. A Batch
 * refers to its TIniFile, so it must end before that object does.
 */
#include "utils/TolmIniFile.h"

// Narrow strings only: values are stored as the bytes given.
#define SI_NO_CONVERSION
#include <SimpleIni.h>

#include <exception>
#include <list>

#include "utils/TolmDateTime.h"
#include "utils/TolmFormatSettings.h"
#include "utils/TolmUtil.h"

namespace tolm {

struct TIniFile::TDados {
  // Case-insensitive keys and sections, one value per key, "key=value".
  CSimpleIniA Ini{/*IsUtf8=*/false, /*MultiKey=*/false, /*MultiLine=*/false};
  // Without this SimpleIni would write "key = value" with spaces around the sign.
  TDados() { Ini.SetSpaces(false); }
};

TIniFile::TIniFile(const std::string& FileName) : fsFileName(FileName) { Reload(); }

TIniFile::~TIniFile() {
  try {
    if (fsDirty) UpdateFile();
  } catch (...) {
    // A destructor cannot report it; the writes that mattered were saved
    // when they were made.
  }
}

// Starts from a fresh document, so keys removed from the disk file do not survive in memory. A
// parse failure also discards whatever was loaded up to that point.
void TIniFile::Reload() {
  fsDados = std::make_unique<TDados>();
  fsDirty = false;
  if (!FileExists(fsFileName)) return;
  try {
    AnsiString data = ReadFromFile(fsFileName);
    if (fsDados->Ini.LoadData(data.data(), data.size()) < 0) fsDados = std::make_unique<TDados>();
  } catch (const Exception&) {
    fsDados = std::make_unique<TDados>();  // unreadable: as if empty
  }
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
  const char* v = fsDados->Ini.GetValue(Section.c_str(), Ident.c_str(), nullptr);
  // Only a missing key gives the default; a key that is present with an empty value returns the
  // empty text.
  return v ? std::string(v) : Default;
}

int64_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int64_t Default) const {
  const char* v = fsDados->Ini.GetValue(Section.c_str(), Ident.c_str(), nullptr);
  return v ? StrToInt64Def(v, Default) : Default;
}

double TIniFile::ReadFloat(const std::string& Section, const std::string& Ident, double Default) const {
  const char* v = fsDados->Ini.GetValue(Section.c_str(), Ident.c_str(), nullptr);
  return v ? TextToFloatDef(v, Default) : Default;
}

bool TIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  const char* v = fsDados->Ini.GetValue(Section.c_str(), Ident.c_str(), nullptr);
  if (!v) return Default;
  // The words are tried before the number. "0" is false, "-1" and "2" are true, and other text
  // such as "yes" gives the default.
  std::string t = Trim(v);
  if (SameText(t, "true")) return true;
  if (SameText(t, "false")) return false;
  int64_t n;
  return TryStrToInt64(t, n) ? n != 0 : Default;
}

TDateTime TIniFile::ReadDateTime(const std::string& Section, const std::string& Ident,
                                 TDateTime Default) const {
  const char* v = fsDados->Ini.GetValue(Section.c_str(), Ident.c_str(), nullptr);
  if (!v || Trim(v).empty()) return Default;
  try {
    // Parsed with the current format settings, so a value written under another date order may be
    // misread or give the default.
    return TextToDateTime(v);
  } catch (const Exception&) {
    return Default;
  }
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  fsDados->Ini.SetValue(Section.c_str(), Ident.c_str(), Value.c_str());
  Changed();
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int64_t Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteFloat(const std::string& Section, const std::string& Ident, double Value) {
  // Written with the system's decimal separator; ReadFloat accepts either mark, so the value reads
  // back under other settings too.
  WriteString(Section, Ident, FloatToStr(Value));
}

void TIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

void TIniFile::WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value) {
  WriteString(Section, Ident, DateTimeToStr(Value));
}

bool TIniFile::SectionExists(const std::string& Section) const {
  return fsDados->Ini.GetSection(Section.c_str()) != nullptr;
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
  return fsDados->Ini.GetValue(Section.c_str(), Ident.c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  CSimpleIniA::TNamesDepend names;
  fsDados->Ini.GetAllSections(names);
  // SimpleIni's name lists do not come in file order; sorting by load order restores it.
  names.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> r;
  for (const auto& e : names) r.emplace_back(e.pItem);
  return r;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
  CSimpleIniA::TNamesDepend keys;
  fsDados->Ini.GetAllKeys(Section.c_str(), keys);
  keys.sort(CSimpleIniA::Entry::LoadOrder());
  std::vector<std::string> r;
  for (const auto& e : keys) r.emplace_back(e.pItem);
  return r;
}

std::vector<std::string> TIniFile::ReadSectionValues(const std::string& Section) const {
  std::vector<std::string> r;
  for (const auto& k : ReadSection(Section)) r.push_back(k + "=" + ReadString(Section, k, ""));
  return r;
}

void TIniFile::EraseSection(const std::string& Section) {
  // Delete reports whether something was removed, so erasing an absent section does not rewrite
  // the file.
  if (fsDados->Ini.Delete(Section.c_str(), nullptr)) Changed();
}

void TIniFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  if (fsDados->Ini.Delete(Section.c_str(), Ident.c_str())) Changed();
}

void TIniFile::Changed() {
  // Set before saving: if UpdateFile raises, the change stays in memory and the next write or the
  // destructor tries again.
  fsDirty = true;
  if (fsBatchDepth == 0) UpdateFile();
}

void TIniFile::UpdateFile() {
  if (!fsDirty) return;
  std::string data;
  if (fsDados->Ini.Save(data) < 0) throw Exception("Erro ao gravar o arquivo " + fsFileName);
  WriteFileAtomic(fsFileName, data);
  // Cleared only after the replacement succeeded, because WriteFileAtomic raises on failure.
  fsDirty = false;
}

TIniFile::Batch::~Batch() noexcept(false) {
  // With nested batches only the outermost one, which brings the depth back to 0, writes the file.
  if (--fsIni.fsBatchDepth == 0 && fsIni.fsDirty) {
    // Raising while another exception is unwinding the stack would terminate the program, so a
    // save failure is dropped in that case and reported in the normal one.
    if (std::uncaught_exceptions() > 0) {
      try {
        fsIni.UpdateFile();
      } catch (...) {
      }
    } else {
      fsIni.UpdateFile();
    }
  }
}

}  // namespace tolm
