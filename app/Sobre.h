// The about box: the program's name and version and a block of credit
// lines that scroll up while the box is open.
#pragma once

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTimer;

namespace tolm {

class TfrmSobre : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSobre(QWidget* Dono);

  void SetVersao(const QString& Versao);
  // One step of the scrolling: every label one pixel up; one that left the
  // top comes back in at fsFinal.
  void Timer1Timer();
  void bAjudaClick();
  // OK and closing stop the scrolling.
  void done(int Resultado) override;

  QPushButton* BitBtn1 = nullptr;
  QPushButton* bAjuda = nullptr;
  QLabel* lVersao = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent* Evento) override;
  bool eventFilter(QObject* Objeto, QEvent* Evento) override;

 private:
  QWidget* fsArea = nullptr;
  QList<QLabel*> fsRolantes;
  int fsFinal = 0;
};

}  // namespace tolm
