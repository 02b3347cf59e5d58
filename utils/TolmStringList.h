// An ordered list of lines, the shape the system uses for printed lines,
// readings and reports.
#pragma once

#include <string>
#include <vector>

namespace tolm {

class TStringList : public std::vector<std::string> {
 public:
  using std::vector<std::string>::vector;

  int Count() const { return static_cast<int>(size()); }
  int Add(const std::string& S) {
    push_back(S);
    return Count() - 1;
  }
  void AddStrings(const std::vector<std::string>& Lines) { insert(end(), Lines.begin(), Lines.end()); }
  void Insert(int Index, const std::string& S);
  void Delete(int Index);
  void Clear() { clear(); }
  // Case-insensitive (ASCII) search; -1 when absent.
  int IndexOf(const std::string& S) const;
  // Every line followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR; a final line break does not add an empty line.
  void SetText(const std::string& Text);
  // "Name=Value" lines.
  std::string Names(int Index) const;
  std::string ValueFromIndex(int Index) const;
  std::string Values(const std::string& Name) const;
  void SetValues(const std::string& Name, const std::string& Value);
  int IndexOfName(const std::string& Name) const;
  void LoadFromFile(const std::string& FileName);  // raises tolm::Exception
  void SaveToFile(const std::string& FileName) const;  // atomic replace
};

}  // namespace tolm
