/*
 * Makes a uniquely named folder with mkdtemp and removes the whole tree on destruction, where the
 * error_code overload keeps a filesystem error from throwing.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace tolm::test {

TempDir::TempDir() {
  std::string base = std::filesystem::temp_directory_path().string() + "/tolm-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  fsPath = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(fsPath, ec);
}

}  // namespace tolm::test
