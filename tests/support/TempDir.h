// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
#pragma once

#include <string>

namespace tolm::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return fsPath; }
  // Path of a file inside the folder.
  std::string File(const std::string& Name) const { return fsPath + "/" + Name; }

 private:
  std::string fsPath;
};

}  // namespace tolm::test
