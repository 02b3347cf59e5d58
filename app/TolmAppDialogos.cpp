/*
 * Turns the questions for the operator into Qt's ready-made modal boxes, with fsPai as their
 * parent. Text goes in through ParaQt and typed or chosen text comes back through DeQt. Each call
 * blocks until its box is closed, and where the operator can cancel, the return value tells it.
 */
#include "app/TolmAppDialogos.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "app/TolmQtUI.h"

namespace tolm {

bool TTolmAppDialogosQt::InputQuery(const std::string& Titulo, const std::string& Pergunta,
                                    std::string& Valor) {
  bool Ok = false;
  QString Texto = QInputDialog::getText(fsPai, ParaQt(Titulo), ParaQt(Pergunta), QLineEdit::Normal,
                                        ParaQt(Valor), &Ok);
  if (!Ok) return false;
  Valor = DeQt(Texto);
  return true;
}

TResposta TTolmAppDialogosQt::Pergunta(const std::string& Mensagem, bool ComCancela) {
  auto Botoes = QMessageBox::Yes | QMessageBox::No;
  if (ComCancela) Botoes |= QMessageBox::Cancel;
  auto R = QMessageBox::question(fsPai, QObject::tr("Confirmação"), ParaQt(Mensagem), Botoes);
  if (R == QMessageBox::Yes) return TResposta::Sim;
  if (R == QMessageBox::No) return TResposta::Nao;
  // Whatever is neither Yes nor No lands here, including Escape when Cancel is offered.
  return TResposta::Cancela;
}

bool TTolmAppDialogosQt::OkCancela(const std::string& Mensagem) {
  return QMessageBox::information(fsPai, QObject::tr("Informação"), ParaQt(Mensagem),
                                  QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void TTolmAppDialogosQt::Informa(const std::string& Mensagem) {
  QMessageBox::information(fsPai, QObject::tr("Informação"), ParaQt(Mensagem));
}

std::string TTolmAppDialogosQt::AbreArquivo(const std::string& Titulo, const std::string& Filtro) {
  // "Arquivos Texto|*.TXT" -> "Arquivos Texto (*.TXT *.txt)"
  QString F = ParaQt(Filtro);
  // Qt wants the pattern in parentheses, and the lower-case copy finds files where name matching
  // is case-sensitive. A filter without a bar passes unchanged.
  int Barra = F.indexOf('|');
  if (Barra >= 0) {
    QString Padrao = F.mid(Barra + 1);
    F = F.left(Barra) + " (" + Padrao + " " + Padrao.toLower() + ")";
  }
  return DeQt(QFileDialog::getOpenFileName(fsPai, ParaQt(Titulo), QString(), F));
}

}  // namespace tolm
