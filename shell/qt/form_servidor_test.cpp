#include "shell/qt/form_servidor.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/os/system.h"
#include "shell/password_hash.h"

Q_DECLARE_METATYPE(std::optional<QString>)

namespace vantiso {
namespace {

constexpr const char* kSenha = "Suporte#10";
constexpr const char* kPortal = "https://portal.example/relatorios";

struct TBalao {
  QString Texto;
  QSystemTrayIcon::MessageIcon Tipo;
  int TempoMs;
};

// A temporary data root with two databases, a settings file with the portal address and the
// log-view password, a temporary autostart folder, and recorders in place of the desktop.
class TFixture {
 public:
  explicit TFixture(bool AWithPassword = true) {
    const QString root = FDir.filePath(QStringLiteral("ZKR"));
    for (const char* name : {"HOST1", "HOST2"}) {
      QDir().mkpath(root + "/" + name);
      std::ofstream((root + "/" + name + "/HOST.FDB").toStdString()) << "";
    }
    Options.Port = 0;
    Options.DataRoot = root.toStdString() + "/";
    Options.RootFallbackFile = FDir.filePath(QStringLiteral("none/HOST.FDB")).toStdString();
    Options.ProgramFolder = FDir.path().toStdString() + "/";
    Options.SettingsFile = FDir.filePath(QStringLiteral("vantiso.ini")).toStdString();
    std::ofstream settings(Options.SettingsFile);
    // Loopback only: a start that listens on the network warns about it as an error.
    settings << "[SERVICO]\nENDERECO_PORTAL=" << kPortal << "\nSOMENTE_LOCAL=1\n";
    if (AWithPassword) settings << "[LOGS]\nSENHA_HASH=" << HashPassword(kSenha, 1000) << "\n";
    qputenv("XDG_CONFIG_HOME", FDir.filePath(QStringLiteral("config")).toUtf8());
  }

  // Built at each window, after the settings: the machine's own, with the fixture's options, server
  // factory and desktop.
  TWindowEnvironment Environment() {
    TWindowEnvironment environment = TWindowEnvironment::Defaults();
    environment.Options = Options;
    // The offscreen platform has no tray; the tests choose the desktop they need.
    environment.TrayAvailable = TrayAvailable;
    environment.CreateServer = [this](TServidorLogProc ALogProc, const TServerOptions& AOptions) {
      ++Created;
      if (SlowCreate) SlowCreate();
      if (FailNextCreate.exchange(false)) throw std::runtime_error("sem memória para o catálogo");
      return std::make_unique<TFirebirdServer>(std::move(ALogProc), AOptions);
    };
    return environment;
  }

  TDesktopQt Desktop() {
    TDesktopQt desktop = TDesktopQt::Defaults();
    desktop.AskPassword = [this]() -> std::optional<QString> {
      if (Answers.empty()) return std::nullopt;
      auto answer = Answers.front();
      Answers.pop_front();
      return answer;
    };
    desktop.ShowMessage = [this](const QString& AText) { Messages << AText; };
    desktop.ReportFailure = [this](const QString& AText) { Failures << AText; };
    desktop.ShowBalloon = [this](QSystemTrayIcon& ATray, const QString& ATitle,
                                 const QString& AText, QSystemTrayIcon::MessageIcon AKind,
                                 int ATimeoutMs) {
      QCOMPARE(ATitle, QString::fromUtf8(janela::kTitulo));
      QVERIFY(ATray.isVisible());  // a balloon needs the icon
      Balloons.push_back({AText, AKind, ATimeoutMs});
    };
    desktop.OpenUrl = [this](const QUrl& AUrl) { Urls << AUrl; };
    return desktop;
  }

  std::unique_ptr<TFormServidor> Form() {
    auto form = std::make_unique<TFormServidor>(Environment(), Desktop());
    form->TimerLog->stop();  // ticks are driven by the tests
    return form;
  }

  QString AutostartEntry() const {
    return FDir.filePath(QStringLiteral("config/autostart/Vantiso.desktop"));
  }

  TServerOptions Options;
  std::deque<std::optional<QString>> Answers;
  QStringList Messages;
  QStringList Failures;
  std::vector<TBalao> Balloons;
  QList<QUrl> Urls;
  // Counted and failed on the restart's own thread.
  std::atomic<int> Created = 0;
  std::atomic<bool> FailNextCreate = false;
  // Runs on that thread before each service object is built (after the old one has stopped).
  std::function<void()> SlowCreate;
  bool TrayAvailable = true;

 private:
  QTemporaryDir FDir;
};

// Holds the thread that reaches Wait until Open, or for five seconds at the most: a window that
// waits for it on its own thread fails the test instead of hanging it.
class TGate {
 public:
  void Wait() {
    std::unique_lock lock(FMutex);
    FWaiting = true;
    FOpened.wait_for(lock, std::chrono::seconds(5), [this] { return FOpen; });
  }
  void Open() {
    {
      std::lock_guard lock(FMutex);
      FOpen = true;
    }
    FOpened.notify_all();
  }
  bool Waiting() {
    std::lock_guard lock(FMutex);
    return FWaiting;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FOpened;
  bool FOpen = false;
  bool FWaiting = false;
};

// Counts the paint events a widget receives.
class TPaintCounter : public QObject {
 public:
  explicit TPaintCounter(QWidget& AWidget) { AWidget.installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* AEvent) override {
    if (AEvent->type() == QEvent::Paint) ++Count;
    return false;
  }
};

QStringList LogLines(const TFormServidor& AForm) {
  return AForm.MemoLog->toPlainText().split(QLatin1Char('\n'));
}

// The message part of a displayed line: what follows "hh:nn:ss - ".
QStringList Messages(const QStringList& ALines) {
  QStringList messages;
  for (const QString& line : ALines) messages << line.section(QStringLiteral(" - "), 1);
  return messages;
}

QString Q(const char* AText) { return QString::fromUtf8(AText); }
QString Q(const std::string& AText) { return QString::fromStdString(AText); }
QColor Cor(const TRgb& ACor) { return QColor(ACor.R, ACor.G, ACor.B); }

QColor TextColor(const QLabel& ALabel) { return ALabel.palette().color(QPalette::WindowText); }

// One request to the service, answered and closed.
void SendRequest(quint16 APort) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), APort);
  QVERIFY(socket.waitForConnected(5000));
  socket.write("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
  QVERIFY(socket.waitForBytesWritten(5000));
  while (socket.state() == QAbstractSocket::ConnectedState) {
    if (!socket.waitForReadyRead(5000)) break;
    socket.readAll();
  }
}

}  // namespace

class TFormServidorTest : public QObject {
  Q_OBJECT

 private slots:
  void startUpEndsInTheTrayWithTheServiceOnline() {
    TFixture fixture;
    auto form = fixture.Form();
    QCOMPARE(form->windowTitle(), Q(janela::LegendaJanela()));
    QVERIFY(!form->isVisible());
    QVERIFY(form->TrayIcon->isVisible());
    QVERIFY(!form->TrayIcon->icon().isNull());
    QCOMPARE(form->size(), QSize(janela::kLargura, janela::kAlturaPaineis));
    QVERIFY(!form->MemoLog->isVisibleTo(form.get()));
    QVERIFY(form->Modelo().FecharParaTray());
    QVERIFY(form->Modelo().Servidor()->Active());
    // The status panel is filled before the window was ever shown.
    QCOMPARE(form->LabelStatus->text(), QStringLiteral("Online - porta 8080"));
    QCOMPARE(form->Modelo().UltimoHint(), janela::kHintOnline);
    QCOMPARE(form->TrayIcon->toolTip(), Q(janela::kHintOnline));

    // The first run writes the auto-start entry and opens the portal once the service is up.
    QVERIFY(QFile::exists(fixture.AutostartEntry()));
    QCOMPARE(fixture.Urls, QList<QUrl>{QUrl(kPortal)});
    QVERIFY(fixture.Balloons.empty());

    // Everything logged during start-up waits for the first tick.
    QVERIFY(form->MemoLog->toPlainText().isEmpty());
    form->Modelo().TimerLogTimer();
    const QStringList messages = Messages(LogLines(*form));
    QCOMPARE(messages.mid(0, 3), (QStringList{Q(janela::LinhaBanner()),
                                              "Computador: " + QString::fromStdString(HostName()),
                                              "Atalho criado para inicialização automática"}));
    QVERIFY(messages.indexOf(QRegularExpression("^Banco configurado: HOST1 -> .*")) > 2);
    QVERIFY(messages.indexOf(QRegularExpression("^Servidor HTTP v1\\.0\\.0 iniciado.*")) > 3);
    QVERIFY(!form->MemoLog->toPlainText().contains(QStringLiteral("[ERRO]")));
  }

  void startUpShowsTheWindowOnlyWithoutATray_data() {
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("tray") << true;
    QTest::newRow("no_tray") << false;
  }

  void startUpShowsTheWindowOnlyWithoutATray() {
    QFETCH(bool, trayAvailable);
    TFixture fixture;
    fixture.TrayAvailable = trayAvailable;
    auto form = fixture.Form();
    QCOMPARE(form->isVisible(), !trayAvailable);
    QCOMPARE(form->TrayIcon->isVisible(), trayAvailable);
    QVERIFY(!(form->windowState() & Qt::WindowMinimized));
    // Either way the log view stays locked and the service runs.
    QCOMPARE(form->size(), QSize(janela::kLargura, janela::kAlturaPaineis));
    QVERIFY(!form->MemoLog->isVisibleTo(form.get()));
    QVERIFY(form->Modelo().Servidor()->Active());
    QVERIFY(fixture.Balloons.empty());
  }

  void laterRunsFindTheEntryAndLeaveThePortalAlone() {
    TFixture fixture;
    fixture.Form().reset();
    fixture.Urls.clear();
    auto form = fixture.Form();
    form->Modelo().TimerLogTimer();
    QVERIFY(
        Messages(LogLines(*form)).contains(QStringLiteral("Atalho de inicialização já existe")));
    QVERIFY(fixture.Urls.isEmpty());
    // On request it opens.
    form->BtnAbrirSite->click();
    form->MenuAbrirSite->trigger();
    QCOMPARE(fixture.Urls, (QList<QUrl>{QUrl(kPortal), QUrl(kPortal)}));
  }

  void layoutAsDesigned() {
    TFixture fixture;
    auto form = fixture.Form();
    QCOMPARE(form->PanelTopo->geometry(), QRect(0, 0, janela::kLargura, 64));
    QCOMPARE(form->PanelTopo->palette().color(QPalette::Window), Cor(janela::kBranco));
    QCOMPARE(form->ShapeStatus->geometry(), QRect(16, 22, 20, 20));
    QCOMPARE(form->LabelStatus->pos(), QPoint(48, 12));
    QVERIFY(form->LabelStatus->font().bold());
    QCOMPARE(form->LabelStatus->font().pixelSize(), 16);
    QCOMPARE(form->LabelStatus->font().families().value(0), QStringLiteral("Segoe UI"));
    QCOMPARE(form->LabelDetalhe->pos(), QPoint(48, 38));
    QCOMPARE(form->PanelBotoes->geometry(),
             QRect(0, 64, janela::kLargura, janela::kAlturaPaineis - 64));
    QCOMPARE(form->BtnReiniciar->geometry(), QRect(16, 10, 150, 28));
    QCOMPARE(form->BtnReiniciar->text(), Q(janela::kBtnReiniciar));
    QCOMPARE(form->BtnAbrirSite->geometry(), QRect(176, 10, 190, 28));
    QCOMPARE(form->BtnAbrirSite->text(), Q(janela::kBtnAbrirSite));
    QCOMPARE(form->BtnMinimizar->geometry(), QRect(376, 10, 170, 28));
    QCOMPARE(form->BtnMinimizar->text(), Q(janela::kBtnMinimizar));
    QCOMPARE(form->MemoLog->geometry(), QRect(0, janela::kAlturaPaineis, janela::kLargura,
                                              janela::kAlturaComLog - janela::kAlturaPaineis));
    QVERIFY(form->MemoLog->isReadOnly());
    QCOMPARE(form->MemoLog->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(form->MemoLog->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(form->MemoLog->palette().color(QPalette::Base), Cor(janela::kFundoLog));
    QCOMPARE(form->MemoLog->palette().color(QPalette::Text), Cor(janela::kTextoLog));
    QCOMPARE(form->MemoLog->font().families().value(0), QStringLiteral("Consolas"));
    QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form->minimumSize(), form->maximumSize());  // not resizable
    QCOMPARE(form->BtnReiniciar->nextInFocusChain(), form->BtnAbrirSite);
    QCOMPARE(form->BtnAbrirSite->nextInFocusChain(), form->BtnMinimizar);

    QStringList menu;
    for (QAction* action : form->PopupTray->actions()) {
      menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    QCOMPARE(menu, (QStringList{Q(janela::kMenuAbrir), "-", Q(janela::kMenuAbrirSite),
                                Q(janela::kMenuReiniciar), "-", Q(janela::kMenuLogs), "-",
                                Q(janela::kMenuSair)}));
    QCOMPARE(form->PopupTray->defaultAction(), form->MenuAbrir);
    QVERIFY(form->MenuAbrir->font().bold());
    QCOMPARE(form->TrayIcon->contextMenu(), form->PopupTray);
    QCOMPARE(form->TimerLog->interval(), janela::kIntervaloTimerMs);
  }

  void statusPanelOnlineCountsRequestsAndHintChangesOnlyOnChange() {
    TFixture fixture;
    auto form = fixture.Form();
    SendRequest(form->Modelo().Servidor()->BoundPort());
    form->Modelo().TimerLogTimer();
    QCOMPARE(form->ShapeStatus->Fill(), Cor(janela::kVerde));
    QCOMPARE(TextColor(*form->LabelStatus), Cor(janela::kVerde));
    QCOMPARE(form->LabelDetalhe->text(),
             QStringLiteral("Bancos: 2   |   Requisições: 1   |   Bloqueadas: 0"));
    QCOMPARE(form->LabelDetalhe->size(), form->LabelDetalhe->sizeHint());

    // The hint is handed to the tray only when it changes: a hint put there by anyone else stays
    // through ticks whose hint is the same.
    form->TrayIcon->setToolTip(QStringLiteral("sentinel"));
    form->Modelo().TimerLogTimer();
    form->Modelo().TimerLogTimer();
    QCOMPARE(form->TrayIcon->toolTip(), QStringLiteral("sentinel"));
  }

  // The window draws the model's settings warning where the counters go, whole within the window.
  void settingsWarningsShowInPlaceOfTheCounters() {
    TFixture fixture;
    std::ofstream(fixture.Options.SettingsFile, std::ios::app)
        << "[BANCO]\nCONEXOES_POR_BANCO=99\n";
    auto form = fixture.Form();
    QCOMPARE(form->LabelStatus->text(), QStringLiteral("Online - porta 8080"));
    QCOMPARE(form->LabelDetalhe->text(), Q(janela::AvisosConfiguracoes(1)));
    QVERIFY(form->LabelDetalhe->geometry().right() < form->width());
  }

  void failedStartShowsTheReasonAndARestartRecovers() {
    TFixture fixture;
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::Any, 0));
    fixture.Options.Port = occupant.serverPort();
    auto form = fixture.Form();

    const QString reason = QString::fromStdString(form->Modelo().Servidor()->LastError());
    QVERIFY2(reason.contains(QStringLiteral("já está em uso")), qPrintable(reason));
    QVERIFY(!form->Modelo().Servidor()->Active());
    QCOMPARE(form->ShapeStatus->Fill(), Cor(janela::kVermelho));
    QCOMPARE(form->LabelStatus->text(), Q(janela::kParado));
    QCOMPARE(TextColor(*form->LabelStatus), Cor(janela::kVermelho));
    QCOMPARE(form->LabelDetalhe->text(), reason);
    QCOMPARE(form->TrayIcon->toolTip(), Q(janela::kHintParado));
    QCOMPARE(fixture.Balloons.size(), std::size_t{1});
    QCOMPARE(fixture.Balloons[0].Texto, "Não foi possível iniciar: " + reason);
    QCOMPARE(fixture.Balloons[0].Tipo, QSystemTrayIcon::Critical);
    QCOMPARE(fixture.Balloons[0].TempoMs, janela::kTempoBalaoMs);
    // The entry was written, but the portal waits for a running service.
    QVERIFY(QFile::exists(fixture.AutostartEntry()));
    QVERIFY(fixture.Urls.isEmpty());
    form->Modelo().TimerLogTimer();
    QVERIFY(
        form->MemoLog->toPlainText().contains("[ERRO] Erro ao iniciar servidor HTTP: " + reason));

    // No automatic retry; a restart after the port is free brings it online.
    occupant.close();
    form->BtnReiniciar->click();
    QTRY_VERIFY(!form->Modelo().Reiniciando());
    QVERIFY(form->Modelo().Servidor()->Active());
    QCOMPARE(form->LabelStatus->text(), QStringLiteral("Online - porta 8080"));
    QCOMPARE(form->TrayIcon->toolTip(), Q(janela::kHintOnline));
    QCOMPARE(fixture.Balloons.size(), std::size_t{2});
    QCOMPARE(fixture.Balloons[1].Texto, QStringLiteral("Servidor reiniciado com sucesso."));
    QCOMPARE(fixture.Balloons[1].Tipo, QSystemTrayIcon::Information);
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void restartReplacesTheServiceAndKeepsTheLogViewShown() {
    TFixture fixture;
    auto form = fixture.Form();
    fixture.Answers.push_back(QString(kSenha));
    form->MenuLogs->trigger();
    form->Modelo().TimerLogTimer();
    SendRequest(form->Modelo().Servidor()->BoundPort());
    QCOMPARE(form->Modelo().Servidor()->RequestCount(), 1);

    form->MenuReiniciar->trigger();
    QTRY_VERIFY(!form->Modelo().Reiniciando());
    QCOMPARE(fixture.Created.load(), 2);
    QCOMPARE(form->Modelo().Servidor()->RequestCount(), 0);  // a new object counts afresh
    QVERIFY(form->Modelo().Servidor()->Active());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    form->Modelo().TimerLogTimer();
    QVERIFY(form->MemoLog->isVisible());
    const QStringList messages = Messages(LogLines(*form));
    const int restart = messages.indexOf(QStringLiteral("Reiniciando servidor..."));
    QVERIFY(restart > 0);
    // The old service stops on the restart's thread: a line its connections log may come between.
    QVERIFY(messages.indexOf(QStringLiteral("Parando servidor...")) > restart);
    QVERIFY(messages.lastIndexOf(QRegularExpression("^Servidor HTTP v1\\.0\\.0 iniciado.*")) >
            restart);
    // The view follows the newest line.
    QCOMPARE(form->MemoLog->textCursor().position(),
             form->MemoLog->document()->characterCount() - 1);
  }

  void restartThatFailsRestoresTheCursorAndShowsStopped() {
    TFixture fixture;
    auto form = fixture.Form();
    fixture.FailNextCreate = true;
    form->BtnReiniciar->click();
    QTRY_VERIFY(!form->Modelo().Reiniciando());
    QCOMPARE(fixture.Failures, QStringList{"sem memória para o catálogo"});
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(form->Modelo().Servidor() == nullptr);
    form->Modelo().TimerLogTimer();
    QCOMPARE(form->LabelStatus->text(), Q(janela::kParado));
    QCOMPARE(form->LabelDetalhe->text(), Q(janela::kNaoEmExecucao));
    QCOMPARE(form->TrayIcon->toolTip(), Q(janela::kHintParado));

    form->BtnReiniciar->click();
    QTRY_VERIFY(!form->Modelo().Reiniciando());
    QVERIFY(form->Modelo().Servidor()->Active());
    form->Modelo().TimerLogTimer();
    QCOMPARE(form->TrayIcon->toolTip(), Q(janela::kHintOnline));
  }

  // The old service stops and the new one is built on a thread of the restart's own: meanwhile the
  // window keeps painting and ticking (it shows the service stopped), and a second restart, from
  // the button or the menu, is ignored.
  void slowRestartLeavesTheWindowAnswering() {
    TFixture fixture;
    TGate gate;
    auto form = fixture.Form();
    fixture.SlowCreate = [&gate] { gate.Wait(); };
    const auto release = qScopeGuard([&gate] { gate.Open(); });  // the window joins the thread
    form->MenuAbrir->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->TimerLog->start();
    TPaintCounter paints(*form->LabelStatus);

    form->BtnReiniciar->click();
    QVERIFY(form->Modelo().Reiniciando());
    QVERIFY(QApplication::overrideCursor() != nullptr);
    QTRY_VERIFY(gate.Waiting());
    QTRY_COMPARE(form->LabelStatus->text(), Q(janela::kParado));
    QTRY_VERIFY(paints.Count > 0);
    QCOMPARE(form->TrayIcon->toolTip(), Q(janela::kHintParado));
    form->BtnReiniciar->click();
    form->MenuReiniciar->trigger();
    QTest::qWait(3 * janela::kIntervaloTimerMs);
    QCOMPARE(fixture.Created.load(), 2);
    QVERIFY(form->Modelo().Servidor() == nullptr);

    gate.Open();
    QTRY_VERIFY(!form->Modelo().Reiniciando());
    QVERIFY(form->Modelo().Servidor()->Active());
    QTRY_COMPARE(form->LabelStatus->text(), QStringLiteral("Online - porta 8080"));
    QCOMPARE(fixture.Created.load(), 2);
    QCOMPARE(fixture.Balloons.back().Texto, QStringLiteral("Servidor reiniciado com sucesso."));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // A window closed while its restart's slow half still runs waits for it and never runs the done
  // half on a destroyed window.
  void windowDestroyedDuringARestartWaitsForIt() {
    TFixture fixture;
    TGate gate;
    auto form = fixture.Form();
    fixture.SlowCreate = [&gate] { gate.Wait(); };
    const auto release = qScopeGuard([&gate] { gate.Open(); });
    form->BtnReiniciar->click();
    QTRY_VERIFY(gate.Waiting());
    // The destructor blocks the event loop: a thread of the test's own opens the gate.
    std::thread opener([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      gate.Open();
    });
    form.reset();
    opener.join();
    QCOMPARE(fixture.Created.load(), 2);
    QVERIFY(fixture.Balloons.empty());
    QCoreApplication::processEvents();  // a completion still queued would reach a dead window
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  void closeAttemptsGoToTheTray() {
    TFixture fixture;
    auto form = fixture.Form();
    const QString trayText = QStringLiteral("O servidor continua rodando na bandeja do sistema.");

    form->MenuAbrir->trigger();
    QVERIFY(form->isVisible());
    QVERIFY(!form->TrayIcon->isVisible());
    QCOMPARE(form->size(), QSize(janela::kLargura, janela::kAlturaPaineis));

    QVERIFY(!form->close());
    QVERIFY(!form->isVisible());
    QVERIFY(form->TrayIcon->isVisible());
    QCOMPARE(fixture.Balloons.back().Texto, trayText);
    QCOMPARE(fixture.Balloons.back().Tipo, QSystemTrayIcon::Information);

    emit form->TrayIcon->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(form->isVisible());
    form->BtnMinimizar->click();
    QVERIFY(!form->isVisible());

    form->MenuAbrir->trigger();
    form->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(!form->isVisible());
    QVERIFY(form->TrayIcon->isVisible());
    QCOMPARE(fixture.Balloons.size(), std::size_t{3});
    QVERIFY(form->Modelo().Servidor()->Active());
    // Restored again, it is a normal window.
    form->MenuAbrir->trigger();
    QVERIFY(!form->isMinimized());
  }

  void sairEndsTheLoop() {
    TFixture fixture;
    auto form = fixture.Form();
    QTimer::singleShot(0, form.get(), [&form] { form->MenuSair->trigger(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });  // the loop would never end
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!form->Modelo().FecharParaTray());
    QVERIFY(!form->TrayIcon->isVisible());
    QVERIFY(!form->isVisible());
    // The window is destroyed with the service still running; it stops on the way.
    QVERIFY(form->Modelo().Servidor()->Active());
    form.reset();
  }

  void logPassword_data() {
    QTest::addColumn<bool>("stored");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<bool>("wrongMessage");
    QTest::newRow("right") << true << std::optional<QString>(kSenha) << true << false;
    QTest::newRow("wrong") << true << std::optional<QString>("suporte#10") << false << true;
    QTest::newRow("right_with_blank")
        << true << std::optional<QString>(" Suporte#10") << false << true;
    QTest::newRow("empty") << true << std::optional<QString>("") << false << false;
    QTest::newRow("cancel") << true << std::optional<QString>() << false << false;
    QTest::newRow("no_password_set") << false << std::optional<QString>(kSenha) << false << true;
    QTest::newRow("no_password_set_empty") << false << std::optional<QString>("") << false << false;
  }

  void logPassword() {
    QFETCH(bool, stored);
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, unlocked);
    QFETCH(bool, wrongMessage);
    TFixture fixture(stored);
    auto form = fixture.Form();
    // Lines keep arriving while the view is hidden.
    for (int i = 0; i < 600; ++i) form->Modelo().AdicionarLog("linha " + std::to_string(i));
    form->Modelo().TimerLogTimer();

    fixture.Answers.push_back(answer);
    form->MenuLogs->trigger();
    QCOMPARE(form->isVisible(), unlocked);
    QCOMPARE(form->MemoLog->isVisible(), unlocked);
    QCOMPARE(form->size(), unlocked ? QSize(janela::kLargura, janela::kAlturaComLog)
                                    : QSize(janela::kLargura, janela::kAlturaPaineis));
    QCOMPARE(fixture.Messages,
             wrongMessage ? QStringList{Q(janela::kSenhaIncorreta)} : QStringList{});
    if (unlocked) {
      QVERIFY(!form->TrayIcon->isVisible());
      // Opened at its end: the newest line is in sight.
      QCOMPARE(form->MemoLog->textCursor().position(),
               form->MemoLog->document()->characterCount() - 1);
      QCOMPARE(LogLines(*form).size(), 500);
      QVERIFY(LogLines(*form).last().endsWith(QStringLiteral(" - linha 599")));
    }
  }

  void windowIsCentredForItsRealHeightAndTheLogStaysOnScreen() {
    TFixture fixture;
    auto form = fixture.Form();
    form->MenuAbrir->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const QRect area = form->screen()->availableGeometry();
    QCOMPARE(form->height(), janela::kAlturaPaineis);
    const QPoint offset = form->frameGeometry().center() - area.center();
    QVERIFY2(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1,
             qPrintable(QStringLiteral("off centre by %1,%2").arg(offset.x()).arg(offset.y())));

    // The log view makes the window 460 high; it stays inside the screen.
    fixture.Answers.push_back(QString(kSenha));
    form->MenuLogs->trigger();
    QCOMPARE(form->height(), janela::kAlturaComLog);
    QVERIFY2(area.contains(form->frameGeometry()),
             qPrintable(QStringLiteral("%1 high from %2 on a screen %3 high")
                            .arg(form->frameGeometry().height())
                            .arg(form->frameGeometry().top())
                            .arg(area.height())));
  }

  void logViewStaysUntilTheTrayAndIsLockedAgainAfter() {
    TFixture fixture;
    auto form = fixture.Form();
    form->MenuAbrir->trigger();
    fixture.Answers.push_back(QString(kSenha));
    form->MenuLogs->trigger();
    QVERIFY(form->MemoLog->isVisible());
    // Asked again while shown: stays shown.
    fixture.Answers.push_back(QString(kSenha));
    form->MenuLogs->trigger();
    QVERIFY(form->isVisible());
    QVERIFY(form->MemoLog->isVisible());

    form->BtnMinimizar->click();
    form->MenuAbrir->trigger();
    QVERIFY(form->isVisible());
    QVERIFY(!form->MemoLog->isVisible());
    QCOMPARE(form->size(), QSize(janela::kLargura, janela::kAlturaPaineis));
  }
};

}  // namespace vantiso

QTEST_MAIN(vantiso::TFormServidorTest)
#include "form_servidor_test.moc"
