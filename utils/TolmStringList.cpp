/*
 * Implements editing, searching, "Name=Value" access and file transfer for a list of lines. Name
 * lookups go through IndexOfName, and files through the conversion between the list and one text
 * block.
 */
#include "utils/TolmStringList.h"

#include "utils/TolmUtil.h"

namespace tolm {

void TStringList::Insert(int Index, const std::string& S) {
  // An index out of range is clamped: below 0 inserts at the front, past the end appends.
  if (Index < 0) Index = 0;
  if (Index > Count()) Index = Count();
  insert(begin() + Index, S);
}

void TStringList::Delete(int Index) {
  if (Index >= 0 && Index < Count()) erase(begin() + Index);
}

int TStringList::IndexOf(const std::string& S) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText((*this)[i], S)) return i;
  return -1;
}

std::string TStringList::Text() const {
  std::string r;
  for (const auto& l : *this) {
    r += l;
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(const std::string& Text) {
  clear();
  std::string cur;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    if (c == '\r' || c == '\n') {
      // "a\r\n\r\nb" gives "a", "", "b": each break closes a line, even an empty one.
      push_back(cur);
      cur.clear();
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) push_back(cur);
}

std::string TStringList::Names(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  const std::string& l = (*this)[Index];
  // The first "=" splits the line, so "a=b=c" has the name "a" and the value "b=c".
  size_t eq = l.find('=');
  return eq == std::string::npos ? std::string() : l.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int Index) const {
  if (Index < 0 || Index >= Count()) return {};
  const std::string& l = (*this)[Index];
  size_t eq = l.find('=');
  return eq == std::string::npos ? std::string() : l.substr(eq + 1);
}

int TStringList::IndexOfName(const std::string& Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& l = (*this)[i];
    size_t eq = l.find('=');
    if (eq != std::string::npos && SameText(l.substr(0, eq), Name)) return i;
  }
  return -1;
}

// An unknown name gives index -1, which ValueFromIndex turns into an empty string.
std::string TStringList::Values(const std::string& Name) const { return ValueFromIndex(IndexOfName(Name)); }

// Replaces the first matching line in place, taking the new spelling of the name. An empty value
// keeps the line as "Name=".
void TStringList::SetValues(const std::string& Name, const std::string& Value) {
  int i = IndexOfName(Name);
  if (i < 0)
    push_back(Name + "=" + Value);
  else
    (*this)[i] = Name + "=" + Value;
}

void TStringList::LoadFromFile(const std::string& FileName) { SetText(ReadFromFile(FileName)); }

void TStringList::SaveToFile(const std::string& FileName) const { WriteFileAtomic(FileName, Text()); }

}  // namespace tolm
