// The core's user interface (utils/TolmUI.h) on Qt Widgets: the waiting
// window, the questions and message boxes, and event processing during the
// waits of the read loop, so the window stays alive while a printer works.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

#include "utils/TolmUI.h"

namespace tolm {

// Qt colour of a TTolmCor (0x00BBGGRR).
QColor CorQt(TTolmCor Cor);

// The waiting window: borderless, on top, starts at 0 x 0 pixels; the text
// the driver draws is kept and painted in paintEvent.
class TTolmQtJanelaEspera : public QWidget, public TTolmJanelaEspera {
  Q_OBJECT
 public:
  TTolmQtJanelaEspera(QWidget* Principal, TTolmCor Cor, const TTolmFonte& Fonte);
  ~TTolmQtJanelaEspera() override;

  void MostraModal(std::function<void()> Procedimento, int AtrasoMs) override;
  void Mostra() override;
  void Fecha() override;
  bool Visivel() const override { return isVisible(); }
  int Largura() const override { return width(); }
  int Altura() const override { return height(); }
  void Redimensiona(int Largura, int Altura) override;
  void CentralizaNaJanelaPrincipal() override;
  void TrazParaFrente() override;
  void Atualiza() override;
  void MedeTexto(const std::string& Texto, int& Largura, int& Altura) override;
  void Desenha(const std::string& Texto, int X, int Y) override;

  const QString& Texto() const { return fsTexto; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent* Evento) override;
  void closeEvent(QCloseEvent* Evento) override;

 private:
  QPointer<QWidget> fsPrincipal;
  QColor fsCor;
  QColor fsCorTexto;
  QString fsTexto;
  QPoint fsPosTexto;
  QEventLoop* fsLoop = nullptr;
  bool fsFechando = false;
};

// Installs itself as UI() for its lifetime.
class TTolmQtUI : public TTolmUI {
 public:
  TTolmQtUI();
  ~TTolmQtUI() override;
  TTolmQtUI(const TTolmQtUI&) = delete;
  TTolmQtUI& operator=(const TTolmQtUI&) = delete;

  // The window the waiting window centres on (not owned).
  void SetJanelaPrincipal(QWidget* Janela) { fsPrincipal = Janela; }
  QWidget* JanelaPrincipal() const { return fsPrincipal; }

  void ProcessMessages() override;
  bool Pergunta(const std::string& Mensagem, const std::string& Titulo) override;
  void Mensagem(const std::string& Mensagem, const std::string& Titulo) override;
  void MensagemErro(const std::string& Mensagem, const std::string& Titulo) override;
  bool TemJanelaPrincipal() override { return !fsPrincipal.isNull(); }
  std::unique_ptr<TTolmJanelaEspera> CriaJanelaEspera(TTolmCor Cor,
                                                      const TTolmFonte& Fonte) override;
  void TrazAplicacaoParaFrente() override;

 private:
  QPointer<QWidget> fsPrincipal;
};

// Native text for Qt: UTF-8, line breaks as LF.
QString ParaQt(const std::string& Texto);
std::string DeQt(const QString& Texto);

}  // namespace tolm
