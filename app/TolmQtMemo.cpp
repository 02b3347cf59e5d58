/*
 * Appends text to the editor and returns the last block's index, or -1 once the editor is gone.
 */
#include "app/TolmQtMemo.h"

#include "app/TolmQtUI.h"

namespace tolm {

int TTolmQtMemo::TLinhas::Add(const std::string& S) {
  if (!Editor) return -1;
  Editor->appendPlainText(ParaQt(S));
  return Editor->blockCount() - 1;
}

}  // namespace tolm
