#include "shell/form_servidor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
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
#include <utility>

#include "platform/os/settings.h"
#include "platform/os/system.h"
#include "platform/text/text.h"
#include "shell/autostart.h"
#include "shell/password_dialog.h"
#include "shell/password_hash.h"

namespace vantiso {
namespace {

constexpr int kLargura = 640;
constexpr int kAlturaComLog = 460;
constexpr int kIntervaloTimer = 250;  // ms: the log and the status refresh four times a second
constexpr int kTempoBalao = 10000;    // ms

const QColor kVerde(0, 128, 0);
const QColor kVermelho(255, 0, 0);

QString Texto(const std::string& AText) {
  return QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
}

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

// The busy cursor for as long as a restart runs, restored on every path out of it.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace

QIcon IconeVantiso() { return QIcon(QStringLiteral(":/vantiso/vantiso.png")); }

void PrepararAplicacao() {
  QApplication::setApplicationName(QStringLiteral("Vantiso"));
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
  painter.setPen(QPen(QColor(192, 192, 192), 1));
  painter.setBrush(FFill);
  painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

TFormServidorHooks TFormServidorHooks::Defaults() {
  TFormServidorHooks hooks;
  hooks.AskPassword = [] { return ExibirDialogoSenha(); };
  hooks.ShowMessage = [](const QString& AText) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Vantiso"), AText, QMessageBox::Ok);
    box.exec();
  };
  hooks.ReportFailure = [](const QString& AText) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Vantiso"), AText, QMessageBox::Ok);
    box.exec();
  };
  hooks.ShowBalloon = [](QSystemTrayIcon& ATray, const QString& ATitle, const QString& AText,
                         QSystemTrayIcon::MessageIcon AKind,
                         int ATimeoutMs) { ATray.showMessage(ATitle, AText, AKind, ATimeoutMs); };
  hooks.OpenUrl = [](const QUrl& AUrl) { QDesktopServices::openUrl(AUrl); };
  hooks.TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  hooks.CreateServer = [](TServidorLogProc ALogProc, const TServerOptions& AOptions) {
    return std::make_unique<TFirebirdServer>(std::move(ALogProc), AOptions);
  };
  return hooks;
}

TFormServidor::TFormServidor(TServerOptions AOptions, TFormServidorHooks AHooks)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      FOptions(std::move(AOptions)),
      FHooks(std::move(AHooks)) {
  CriarComponentes();

  // FormCreate. The pending list comes first: everything below may log.
  FLogPendente = std::make_unique<TLogPendente>();
  FFecharParaTray = true;
  FUltimoHint.clear();
  setWindowTitle(QStringLiteral("Vantiso v%1 - Brivanta").arg(QLatin1String(kVersion)));
  MemoLog->clear();
  MostrarLog(false);
  // Centred for the height it opens with (the two panels), not the height it was laid out with.
  Centralizar();
  AdicionarLog("=== " + AsciiUpper("Vantiso") + " v" + kVersion + " ===");
  AdicionarLog("Computador: " + HostName());
  const bool atalhoCriado = GarantirAtalhoInicializacao();
  // The window's picture is the program's (the application's, when the entry has set one).
  if (TrayIcon->icon().isNull()) TrayIcon->setIcon(windowIcon());
  // Not recorded in FUltimoHint, so the first status refresh always replaces it.
  TrayIcon->setToolTip(QStringLiteral("Vantiso - Iniciando..."));
  TrayIcon->show();
  if (FHooks.TrayAvailable()) {
    hide();
  } else {
    // Nothing would show the icon, and a hidden window could never be reached.
    RestaurarDaTray();
  }
  CriarServidor();
  IniciarServidor();
  // Normally the first run: the portal opens once the service is up.
  if (atalhoCriado && FServidor->Active()) AbrirSite();
  TimerLog->start();
}

TFormServidor::~TFormServidor() {
  TimerLog->stop();
  // The service's stop lines still reach the list; nobody shows them any more.
  FServidor.reset();
  FLogPendente.reset();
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
  PanelTopo->setGeometry(0, 0, kLargura, 64);
  PanelTopo->setAutoFillBackground(true);
  QPalette topo = PanelTopo->palette();
  topo.setColor(QPalette::Window, Qt::white);
  PanelTopo->setPalette(topo);

  ShapeStatus = new TShapeStatus(PanelTopo);
  ShapeStatus->setObjectName(QStringLiteral("ShapeStatus"));
  ShapeStatus->setGeometry(16, 22, 20, 20);

  LabelStatus = new QLabel(QStringLiteral("Iniciando..."), PanelTopo);
  LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
  LabelStatus->setFont(FonteInterface(16, true));
  SetTextColor(*LabelStatus, QColor(128, 128, 128));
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
  PanelBotoes->setGeometry(0, 64, kLargura, 48);

  BtnReiniciar = new QPushButton(QStringLiteral("Reiniciar servidor"), PanelBotoes);
  BtnReiniciar->setObjectName(QStringLiteral("BtnReiniciar"));
  BtnReiniciar->setGeometry(16, 10, 150, 28);
  BtnAbrirSite = new QPushButton(QStringLiteral("Abrir Lumendar"), PanelBotoes);
  BtnAbrirSite->setObjectName(QStringLiteral("BtnAbrirSite"));
  BtnAbrirSite->setGeometry(176, 10, 190, 28);
  BtnMinimizar = new QPushButton(QStringLiteral("Minimizar para bandeja"), PanelBotoes);
  BtnMinimizar->setObjectName(QStringLiteral("BtnMinimizar"));
  BtnMinimizar->setGeometry(376, 10, 170, 28);
}

void TFormServidor::CriarMemoLog() {
  MemoLog = new QPlainTextEdit(this);
  MemoLog->setObjectName(QStringLiteral("MemoLog"));
  MemoLog->setGeometry(0, 112, kLargura, kAlturaComLog - 112);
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
  memo.setColor(QPalette::Base, QColor(32, 32, 32));
  memo.setColor(QPalette::Text, QColor(128, 255, 128));
  MemoLog->setPalette(memo);
  MemoLog->hide();
}

void TFormServidor::CriarPopupTray() {
  PopupTray = new QMenu(this);
  PopupTray->setObjectName(QStringLiteral("PopupTray"));
  MenuAbrir = PopupTray->addAction(QStringLiteral("Abrir"));
  QFont negrito = MenuAbrir->font();
  negrito.setBold(true);
  MenuAbrir->setFont(negrito);
  PopupTray->setDefaultAction(MenuAbrir);
  PopupTray->addSeparator();
  MenuAbrirSite = PopupTray->addAction(QStringLiteral("Abrir Lumendar"));
  MenuReiniciar = PopupTray->addAction(QStringLiteral("Reiniciar servidor"));
  PopupTray->addSeparator();
  MenuLogs = PopupTray->addAction(QStringLiteral("Ver logs..."));
  PopupTray->addSeparator();
  MenuSair = PopupTray->addAction(QStringLiteral("Sair"));
}

void TFormServidor::CriarTrayIcon() {
  TrayIcon = new QSystemTrayIcon(this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setToolTip(QStringLiteral("Vantiso"));
  TrayIcon->setContextMenu(PopupTray);
}

void TFormServidor::CriarTimerLog() {
  TimerLog = new QTimer(this);
  TimerLog->setObjectName(QStringLiteral("TimerLog"));
  TimerLog->setInterval(kIntervaloTimer);
}

void TFormServidor::LigarEventos() {
  connect(BtnReiniciar, &QPushButton::clicked, this, &TFormServidor::BtnReiniciarClick);
  connect(BtnAbrirSite, &QPushButton::clicked, this, &TFormServidor::BtnAbrirSiteClick);
  connect(BtnMinimizar, &QPushButton::clicked, this, &TFormServidor::BtnMinimizarClick);
  connect(MenuAbrir, &QAction::triggered, this, &TFormServidor::MenuAbrirClick);
  connect(MenuAbrirSite, &QAction::triggered, this, &TFormServidor::MenuAbrirSiteClick);
  connect(MenuReiniciar, &QAction::triggered, this, &TFormServidor::MenuReiniciarClick);
  connect(MenuLogs, &QAction::triggered, this, &TFormServidor::MenuLogsClick);
  connect(MenuSair, &QAction::triggered, this, &TFormServidor::MenuSairClick);
  connect(TrayIcon, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason AReason) {
            if (AReason == QSystemTrayIcon::DoubleClick) TrayIconDblClick();
          });
  connect(TimerLog, &QTimer::timeout, this, &TFormServidor::TimerLogTimer);
}

void TFormServidor::RegistrarLog(const std::string& AMsg, bool AIsError) {
  vantiso::RegistrarLog(FLogPendente.get(), AMsg, AIsError);
}

void TFormServidor::TimerLogTimer() {
  DescarregarLog(FLogPendente.get(), *MemoLog);
  AtualizarStatus();
}

void TFormServidor::MenuReiniciarClick() {
  try {
    ReiniciarServidor();
  } catch (const std::exception& AError) {
    // Qt lets no failure out of an event handler; this is the application's report instead.
    FHooks.ReportFailure(QString::fromUtf8(AError.what()));
  }
}

void TFormServidor::MenuLogsClick() {
  if (!PedirSenhaLogs()) return;
  RestaurarDaTray();
  MostrarLog(true);
}

void TFormServidor::MenuSairClick() {
  FFecharParaTray = false;
  TrayIcon->hide();
  close();
}

void TFormServidor::closeEvent(QCloseEvent* AEvent) {
  if (FFecharParaTray) {
    AEvent->ignore();
    MinimizarParaTray();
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
      MinimizarParaTray();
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

std::string TFormServidor::SettingsFile() const {
  return FOptions.SettingsFile.empty() ? DefaultSettingsFile() : FOptions.SettingsFile;
}

bool TFormServidor::GarantirAtalhoInicializacao() {
  return vantiso::GarantirAtalhoInicializacao(
      AutostartEntryPath(), ProgramPath(), [this](const std::string& AMsg) { AdicionarLog(AMsg); });
}

void TFormServidor::CriarServidor() {
  FServidor = FHooks.CreateServer(
      [this](const std::string& AMsg, bool AIsError) { RegistrarLog(AMsg, AIsError); }, FOptions);
}

void TFormServidor::IniciarServidor() {
  const bool started = FServidor->Start();
  AtualizarStatus();
  if (!started) {
    MostrarBalao(QStringLiteral("Não foi possível iniciar: ") + Texto(FServidor->LastError()),
                 QSystemTrayIcon::Critical);
  }
}

void TFormServidor::ReiniciarServidor() {
  TBusyCursor busy;
  AdicionarLog("Reiniciando servidor...");
  // FServidor is empty while the old object stops, so nothing can reach a half-destroyed one.
  std::unique_ptr<TFirebirdServer> antigo = std::move(FServidor);
  antigo.reset();
  CriarServidor();
  IniciarServidor();
  if (FServidor->Active()) {
    MostrarBalao(QStringLiteral("Servidor reiniciado com sucesso."), QSystemTrayIcon::Information);
  }
}

void TFormServidor::AtualizarStatus() {
  QString hint;
  if (FServidor != nullptr && FServidor->Active()) {
    ShapeStatus->SetFill(kVerde);
    LabelStatus->setText(QStringLiteral("Online - porta %1").arg(kServicePort));
    SetTextColor(*LabelStatus, kVerde);
    LabelDetalhe->setText(QStringLiteral("Bancos: %1   |   Requisições: %2   |   Bloqueadas: %3")
                              .arg(FServidor->DatabaseCount())
                              .arg(FServidor->RequestCount())
                              .arg(FServidor->BlockedRequests()));
    hint = QStringLiteral("Vantiso - Online");
  } else {
    ShapeStatus->SetFill(kVermelho);
    LabelStatus->setText(QStringLiteral("Parado"));
    SetTextColor(*LabelStatus, kVermelho);
    if (FServidor != nullptr && !FServidor->LastError().empty()) {
      LabelDetalhe->setText(Texto(FServidor->LastError()));
    } else {
      LabelDetalhe->setText(QStringLiteral("Servidor não está em execução"));
    }
    hint = QStringLiteral("Vantiso - Parado");
  }
  LabelStatus->adjustSize();
  LabelDetalhe->adjustSize();
  // The labels change at every tick; the tray is told only when its hint changes.
  if (hint != FUltimoHint) {
    TrayIcon->setToolTip(hint);
    FUltimoHint = hint;
  }
}

void TFormServidor::AbrirSite() {
  const std::string endereco = LoadSettings(SettingsFile()).PortalAddress;
  if (endereco.empty()) return;
  FHooks.OpenUrl(QUrl::fromUserInput(Texto(endereco)));
}

void TFormServidor::MostrarLog(bool AMostrar) {
  MemoLog->setVisible(AMostrar);
  if (AMostrar) {
    setFixedSize(kLargura, kAlturaComLog);
    ManterNaTela();
    MostrarFimDoLog(*MemoLog);
  } else {
    setFixedSize(kLargura, PanelBotoes->y() + PanelBotoes->height());
  }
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

void TFormServidor::MostrarBalao(const QString& ATexto, QSystemTrayIcon::MessageIcon ATipo) {
  TrayIcon->show();
  FHooks.ShowBalloon(*TrayIcon, QStringLiteral("Vantiso"), ATexto, ATipo, kTempoBalao);
}

void TFormServidor::MinimizarParaTray() {
  hide();
  MostrarLog(false);
  TrayIcon->show();
  MostrarBalao(QStringLiteral("O servidor continua rodando na bandeja do sistema."),
               QSystemTrayIcon::Information);
}

void TFormServidor::RestaurarDaTray() {
  TrayIcon->hide();
  show();
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

bool TFormServidor::PedirSenhaLogs() {
  const std::optional<QString> senha = FHooks.AskPassword();
  if (!senha) return false;
  // Read at each attempt, so a password just set with vantiso-senha works at once.
  const std::string hash = LoadSettings(SettingsFile()).LogPasswordHash;
  if (VerifyPassword(senha->toStdString(), hash)) return true;
  if (!senha->isEmpty()) FHooks.ShowMessage(QStringLiteral("Senha incorreta!"));
  return false;
}

}  // namespace vantiso
