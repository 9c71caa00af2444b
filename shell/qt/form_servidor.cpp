#include "shell/qt/form_servidor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

#include "shell/qt/browser_launch.h"
#include "shell/qt/password_dialog.h"

namespace vantiso {
namespace {

using janela::kAlturaComLog;
using janela::kAlturaPaineis;
using janela::kLargura;

// The top panel's height; the buttons' panel fills the rest of the two panels' height.
constexpr int kAlturaTopo = 64;

QString Texto(const std::string& AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

QString Texto(const char* AText) { return QString::fromUtf8(AText); }

QColor Cor(const TRgb& ACor) { return QColor(ACor.R, ACor.G, ACor.B); }

// The layout's fonts are Windows fonts; the fallbacks are their look-alikes on Linux desktops.
QFont Fonte(const QStringList& AFamilies, int APixelSize, bool ABold = false) {
  QFont font;
  font.setFamilies(AFamilies);
  font.setPixelSize(APixelSize);
  font.setBold(ABold);
  return font;
}

QFont FonteInterface(int APixelSize, bool ABold = false) {
  return Fonte({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"),
                QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")},
               APixelSize, ABold);
}

void SetTextColor(QWidget& AWidget, const QColor& AColor) {
  QPalette palette = AWidget.palette();
  palette.setColor(QPalette::WindowText, AColor);
  AWidget.setPalette(palette);
}

}  // namespace

QIcon IconeVantiso() { return QIcon(QStringLiteral(":/vantiso/vantiso.png")); }

void PrepararAplicacao() {
  QApplication::setApplicationName(Texto(janela::kTitulo));
  // Only "Sair" ends the program, never the close of a message box shown from the tray.
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setWindowIcon(IconeVantiso());
}

TShapeStatus::TShapeStatus(QWidget* AParent) : QWidget(AParent) {}

void TShapeStatus::SetFill(const QColor& AFill) {
  if (AFill == FFill) return;
  FFill = AFill;
  update();
}

void TShapeStatus::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Cor(janela::kPrata), 1));
  painter.setBrush(FFill);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

TDesktopQt TDesktopQt::Defaults() {
  TDesktopQt desktop;
  desktop.AskPassword = [] { return ExibirDialogoSenha(); };
  desktop.ShowMessage = [](const QString& AText) {
    QMessageBox box(QMessageBox::NoIcon, Texto(janela::kTitulo), AText, QMessageBox::Ok);
    box.exec();
  };
  desktop.ReportFailure = [](const QString& AText) {
    QMessageBox box(QMessageBox::Critical, Texto(janela::kTitulo), AText, QMessageBox::Ok);
    box.exec();
  };
  desktop.ShowBalloon = [](QSystemTrayIcon& ATray, const QString& ATitle, const QString& AText,
                           QSystemTrayIcon::MessageIcon AKind,
                           int ATimeoutMs) { ATray.showMessage(ATitle, AText, AKind, ATimeoutMs); };
  desktop.OpenUrl = [](const QUrl& AUrl) {
    AbrirNoNavegador(AUrl.toString(QUrl::FullyEncoded).toStdString());
  };
  return desktop;
}

TWindowEnvironment AmbientePadrao() {
  TWindowEnvironment environment = TWindowEnvironment::Defaults();
  environment.TrayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
  return environment;
}

TFormServidor::TFormServidor(TWindowEnvironment AEnvironment, TDesktopQt ADesktop)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      FDesktop(std::move(ADesktop)),
      // Called on the job's thread: the window receives the completion on its own thread, unless
      // it is destroyed first (the destructor joins the thread before that).
      FAparte([this](std::uint64_t AJob) {
        {
          std::lock_guard lock(FTerminadosLock);
          FTerminados.push_back(AJob);
        }
        QMetaObject::invokeMethod(this, "ConcluirTerminados", Qt::QueuedConnection);
      }),
      FModelo(*this, std::move(AEnvironment)) {
  CriarComponentes();
  FLogView = std::make_unique<TLogViewQt>(*MemoLog);
  setWindowTitle(Texto(janela::LegendaJanela()));
  MemoLog->clear();
  // The window's picture is the program's (the application's, when the entry has set one).
  if (TrayIcon->icon().isNull()) TrayIcon->setIcon(windowIcon());
  // Centred for the height it opens with (the two panels), not the height it was laid out with.
  setFixedSize(kLargura, kAlturaPaineis);
  Centralizar();
  FModelo.FormCreate();
}

TFormServidor::~TFormServidor() {
  // A restart's thread may still be stopping or building a service object of the model's.
  FAparte.JoinAll();
  // Its done half never runs now: the busy cursor it would have put back goes here.
  if (FModelo.Reiniciando()) SetBusyCursor(false);
  FModelo.FormDestroy();
}

void TFormServidor::CriarComponentes() {
  ConfigurarJanela();
  CriarPainelTopo();
  CriarPainelBotoes();
  CriarMemoLog();
  setTabOrder(BtnReiniciar, BtnAbrirSite);
  setTabOrder(BtnAbrirSite, BtnMinimizar);
  setTabOrder(BtnMinimizar, MemoLog);
  CriarPopupTray();
  CriarTrayIcon();
  CriarTimerLog();
  LigarEventos();
}

void TFormServidor::ConfigurarJanela() {
  setObjectName(QStringLiteral("FormServidor"));
  setWindowIcon(IconeVantiso());
  setFont(FonteInterface(12));
  setFixedSize(kLargura, kAlturaComLog);
}

void TFormServidor::CriarPainelTopo() {
  PanelTopo = new QWidget(this);
  PanelTopo->setObjectName(QStringLiteral("PanelTopo"));
  PanelTopo->setGeometry(0, 0, kLargura, kAlturaTopo);
  PanelTopo->setAutoFillBackground(true);
  QPalette topo = PanelTopo->palette();
  topo.setColor(QPalette::Window, Cor(janela::kBranco));
  PanelTopo->setPalette(topo);

  ShapeStatus = new TShapeStatus(PanelTopo);
  ShapeStatus->setObjectName(QStringLiteral("ShapeStatus"));
  ShapeStatus->setGeometry(16, 22, 20, 20);

  LabelStatus = new QLabel(Texto(janela::kIniciando), PanelTopo);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  LabelStatus->setFont(FonteInterface(16, true));
  SetTextColor(*LabelStatus, Cor(janela::kCinza));
  LabelStatus->move(48, 12);
  LabelStatus->adjustSize();

  LabelDetalhe = new QLabel(PanelTopo);
  LabelDetalhe->setObjectName(QStringLiteral("LabelDetalhe"));
  LabelDetalhe->setFont(FonteInterface(12));
  SetTextColor(*LabelDetalhe, palette().color(QPalette::Disabled, QPalette::WindowText));
  LabelDetalhe->move(48, 38);
  LabelDetalhe->adjustSize();
}

void TFormServidor::CriarPainelBotoes() {
  PanelBotoes = new QWidget(this);
  PanelBotoes->setObjectName(QStringLiteral("PanelBotoes"));
  PanelBotoes->setGeometry(0, kAlturaTopo, kLargura, kAlturaPaineis - kAlturaTopo);

  BtnReiniciar = new QPushButton(Texto(janela::kBtnReiniciar), PanelBotoes);
  BtnReiniciar->setObjectName(QStringLiteral("BtnReiniciar"));
  BtnReiniciar->setGeometry(16, 10, 150, 28);
  BtnAbrirSite = new QPushButton(Texto(janela::kBtnAbrirSite), PanelBotoes);
  BtnAbrirSite->setObjectName(QStringLiteral("BtnAbrirSite"));
  BtnAbrirSite->setGeometry(176, 10, 190, 28);
  BtnMinimizar = new QPushButton(Texto(janela::kBtnMinimizar), PanelBotoes);
  BtnMinimizar->setObjectName(QStringLiteral("BtnMinimizar"));
  BtnMinimizar->setGeometry(376, 10, 170, 28);
}

void TFormServidor::CriarMemoLog() {
  MemoLog = new QPlainTextEdit(this);
  MemoLog->setObjectName(QStringLiteral("MemoLog"));
  MemoLog->setGeometry(0, kAlturaPaineis, kLargura, kAlturaComLog - kAlturaPaineis);
  MemoLog->setReadOnly(true);
  // The view changes four times a second for as long as the program runs; an undo history of
  // those changes would only grow.
  MemoLog->setUndoRedoEnabled(false);
  MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoLog->setFrameShape(QFrame::NoFrame);
  MemoLog->setFont(Fonte({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                          QStringLiteral("Liberation Mono"), QStringLiteral("Monospace")},
                         12));
  QPalette memo = MemoLog->palette();
  memo.setColor(QPalette::Base, Cor(janela::kFundoLog));
  memo.setColor(QPalette::Text, Cor(janela::kTextoLog));
  MemoLog->setPalette(memo);
  MemoLog->hide();
}

void TFormServidor::CriarPopupTray() {
  PopupTray = new QMenu(this);
  PopupTray->setObjectName(QStringLiteral("PopupTray"));
  MenuAbrir = PopupTray->addAction(Texto(janela::kMenuAbrir));
  QFont negrito = MenuAbrir->font();
  negrito.setBold(true);
  MenuAbrir->setFont(negrito);
  PopupTray->setDefaultAction(MenuAbrir);
  PopupTray->addSeparator();
  MenuAbrirSite = PopupTray->addAction(Texto(janela::kMenuAbrirSite));
  MenuReiniciar = PopupTray->addAction(Texto(janela::kMenuReiniciar));
  PopupTray->addSeparator();
  MenuLogs = PopupTray->addAction(Texto(janela::kMenuLogs));
  PopupTray->addSeparator();
  MenuSair = PopupTray->addAction(Texto(janela::kMenuSair));
}

void TFormServidor::CriarTrayIcon() {
  TrayIcon = new QSystemTrayIcon(this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setToolTip(Texto(janela::kHintInicial));
  TrayIcon->setContextMenu(PopupTray);
}

void TFormServidor::CriarTimerLog() {
  TimerLog = new QTimer(this);
  TimerLog->setObjectName(QStringLiteral("TimerLog"));
  TimerLog->setInterval(janela::kIntervaloTimerMs);
}

void TFormServidor::LigarEventos() {
  const auto ligar = [this](const auto* AOrigem, auto ASinal, void (TWindowModel::*AAcao)()) {
    connect(AOrigem, ASinal, this, [this, AAcao] { (FModelo.*AAcao)(); });
  };
  ligar(BtnReiniciar, &QPushButton::clicked, &TWindowModel::BtnReiniciarClick);
  ligar(BtnAbrirSite, &QPushButton::clicked, &TWindowModel::BtnAbrirSiteClick);
  ligar(BtnMinimizar, &QPushButton::clicked, &TWindowModel::BtnMinimizarClick);
  ligar(MenuAbrir, &QAction::triggered, &TWindowModel::MenuAbrirClick);
  ligar(MenuAbrirSite, &QAction::triggered, &TWindowModel::MenuAbrirSiteClick);
  ligar(MenuReiniciar, &QAction::triggered, &TWindowModel::MenuReiniciarClick);
  ligar(MenuLogs, &QAction::triggered, &TWindowModel::MenuLogsClick);
  ligar(MenuSair, &QAction::triggered, &TWindowModel::MenuSairClick);
  ligar(TimerLog, &QTimer::timeout, &TWindowModel::TimerLogTimer);
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason AReason) {
            if (AReason == QSystemTrayIcon::DoubleClick) FModelo.TrayIconDblClick();
          });
}

void TFormServidor::closeEvent(QCloseEvent* AEvent) {
  if (!FModelo.FormCloseQuery()) {
    AEvent->ignore();
    return;
  }
  AEvent->accept();
  // The application does not quit on its own when its last window closes (a message box shown
  // while the window is in the tray would end it); this close is the way out.
  QCoreApplication::quit();
}

void TFormServidor::changeEvent(QEvent* AEvent) {
  QWidget::changeEvent(AEvent);
  if (AEvent->type() == QEvent::WindowStateChange && isMinimized()) {
    // Hiding a window from inside its own state change confuses some window managers; do it
    // once the event has been handled.
    QTimer::singleShot(0, this, [this] {
      // One minimise may report its state change more than once.
      if (!isMinimized()) return;
      setWindowState(windowState() & ~Qt::WindowMinimized);
      FModelo.AppMinimize();
    });
  }
}

void TFormServidor::showEvent(QShowEvent* AEvent) {
  QWidget::showEvent(AEvent);
  if (FJaMostrada) return;
  FJaMostrada = true;
  // Centred at creation by the client area alone; the desktop adds its frame when the window
  // first shows.
  Centralizar();
  FCentradaComMoldura = frameGeometry().size() != size();
}

void TFormServidor::moveEvent(QMoveEvent* AEvent) {
  QWidget::moveEvent(AEvent);
  if (!FJaMostrada || FCentradaComMoldura || frameGeometry().size() == size()) return;
  FCentradaComMoldura = true;
  Centralizar();
}

void TFormServidor::Centralizar() {
  const QScreen* tela = screen();
  if (tela == nullptr) return;
  QRect moldura = frameGeometry();
  moldura.moveCenter(tela->availableGeometry().center());
  move(moldura.topLeft());
}

void TFormServidor::ManterNaTela() {
  const QScreen* tela = screen();
  if (tela == nullptr) return;
  // The window grows downwards when the log opens; where that would pass the bottom of the
  // screen it moves up, never above the top.
  const QRect area = tela->availableGeometry();
  const QRect moldura = frameGeometry();
  const int excesso = moldura.bottom() - area.bottom();
  if (excesso > 0) move(moldura.left(), std::max(area.top(), moldura.top() - excesso));
}

void TFormServidor::ShowStatus(const TStatusPanel& APanel) {
  ShapeStatus->SetFill(Cor(APanel.Luz));
  LabelStatus->setText(Texto(APanel.Status));
  SetTextColor(*LabelStatus, Cor(APanel.CorStatus));
  LabelDetalhe->setText(Texto(APanel.Detalhe));
  LabelStatus->adjustSize();
  LabelDetalhe->adjustSize();
}

void TFormServidor::SetTrayHint(const std::string& AHint) { TrayIcon->setToolTip(Texto(AHint)); }

void TFormServidor::SetTrayIconVisible(bool AVisible) { TrayIcon->setVisible(AVisible); }

void TFormServidor::ShowBalloon(const std::string& ATitle, const std::string& AText,
                                TBalloonKind AKind, int ATimeoutMs) {
  FDesktop.ShowBalloon(
      *TrayIcon, Texto(ATitle), Texto(AText),
      AKind == TBalloonKind::Error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
      ATimeoutMs);
}

void TFormServidor::HideWindow() { hide(); }

void TFormServidor::RestoreWindow() {
  show();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TFormServidor::SetLogViewVisible(bool AVisible) {
  MemoLog->setVisible(AVisible);
  if (AVisible) {
    setFixedSize(kLargura, kAlturaComLog);
    ManterNaTela();
    MostrarFimDoLog(*MemoLog);
  } else {
    setFixedSize(kLargura, PanelBotoes->y() + PanelBotoes->height());
  }
}

void TFormServidor::SetBusyCursor(bool ABusy) {
  if (ABusy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TFormServidor::StartTimer() { TimerLog->start(); }

void TFormServidor::StopTimer() { TimerLog->stop(); }

std::optional<std::string> TFormServidor::AskPassword() {
  const std::optional<QString> senha = FDesktop.AskPassword();
  if (!senha) return std::nullopt;
  return senha->toStdString();
}

void TFormServidor::ShowMessage(const std::string& AText) { FDesktop.ShowMessage(Texto(AText)); }

void TFormServidor::ReportFailure(const std::string& AText) {
  FDesktop.ReportFailure(Texto(AText));
}

void TFormServidor::OpenUrl(const std::string& AAddress) {
  FDesktop.OpenUrl(QUrl::fromUserInput(Texto(AAddress)));
}

void TFormServidor::EndProgram() { close(); }

void TFormServidor::RunAside(std::function<void()> AWork, std::function<void()> ADone) {
  FAparte.Start(std::move(AWork), std::move(ADone));
}

void TFormServidor::ConcluirTerminados() {
  std::vector<std::uint64_t> terminados;
  {
    std::lock_guard lock(FTerminadosLock);
    terminados.swap(FTerminados);
  }
  for (const std::uint64_t job : terminados) {
    try {
      FAparte.Complete(job);
    } catch (const std::exception& AError) {
      // No failure may cross the event loop; it becomes the application's report.
      ReportFailure(AError.what());
    }
  }
}

}  // namespace vantiso
