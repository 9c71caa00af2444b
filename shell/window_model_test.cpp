// The window's behaviour without a toolkit: a recording front stands in for Qt or Win32, and a
// real service object listens on a free loopback port.
#include "shell/window_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/file_io.h"
#include "platform/os/path.h"
#include "platform/os/system.h"
#include "shell/password_hash.h"
#include "testing/http_client.h"
#include "testing/test_support.h"

namespace vantiso {
namespace {

// The fixture writes this password's hash to the settings file. The refused entries of the
// password suite are close to it: one changes the case of the first letter, another adds a space
// at the end.
constexpr const char* kSenha = "Suporte#10";
constexpr const char* kPortal = "https://portal.example/relatorios";

// One ShowBalloon call as recorded. The title is left out because the front checks it on the spot.
struct TBalao {
  std::string Texto;
  TBalloonKind Tipo;
  int TempoMs;
};

// Records what the model asks of a toolkit; the log view keeps its lines.
class TFrenteGravadora : public TWindowFront, public TLogView {
 public:
  // TWindowFront
  void ShowStatus(const TStatusPanel& APanel) override { Painel = APanel; }
  // Counts the calls as well as keeping the text, so a test can tell a repeated hint from no call
  // at all: the text alone would look the same.
  void SetTrayHint(const std::string& AHint) override {
    Hint = AHint;
    ++HintsDados;
  }
  void SetTrayIconVisible(bool AVisible) override { IconeVisivel = AVisible; }
  void ShowBalloon(const std::string& ATitle, const std::string& AText, TBalloonKind AKind,
                   int ATimeoutMs) override {
    EXPECT_EQ(ATitle, "Vantiso");
    // Checking here covers every balloon a test raises. The model has to show the icon before the
    // balloon, or the test fails even if it says nothing about icons itself.
    EXPECT_TRUE(IconeVisivel) << "a balloon needs the tray icon";
    Baloes.push_back({AText, AKind, ATimeoutMs});
  }
  void HideWindow() override { JanelaVisivel = false; }
  void RestoreWindow() override {
    JanelaVisivel = true;
    ++Restauracoes;
  }
  void SetLogViewVisible(bool AVisible) override { LogVisivel = AVisible; }
  TLogView& LogView() override { return *this; }
  // A balance, not a flag: plus one for busy, minus one for released. Zero after a restart means
  // the calls came in pairs; a release without its start would leave -1, which a bool would hide.
  void SetBusyCursor(bool ABusy) override { Ocupado += ABusy ? 1 : -1; }
  void StartTimer() override { TimerAtivo = true; }
  // Leaves an entry for each call, so a tear-down that ran twice would show two entries where
  // TimerAtivo alone would look right.
  void StopTimer() override {
    TimerAtivo = false;
    Eventos.push_back("timer parado");
  }
  std::optional<std::string> AskPassword() override {
    // An empty queue acts like a cancelled dialog, the same as a queued nullopt. A test that means
    // "OK with nothing typed" has to queue an empty string instead.
    if (Respostas.empty()) return std::nullopt;
    auto resposta = Respostas.front();
    Respostas.pop_front();
    return resposta;
  }
  void ShowMessage(const std::string& AText) override { Mensagens.push_back(AText); }
  void ReportFailure(const std::string& AText) override { Falhas.push_back(AText); }
  void OpenUrl(const std::string& AAddress) override { Enderecos.push_back(AAddress); }
  void EndProgram() override { ++Encerramentos; }
  // By default both halves run before the call returns, so a restart is finished when the click
  // handler comes back. With AdiarTrabalho set the pair is kept instead, and the restart stays
  // half done until the test runs the work and then the done part.
  void RunAside(std::function<void()> AWork, std::function<void()> ADone) override {
    if (AdiarTrabalho) {
      Adiados.emplace_back(std::move(AWork), std::move(ADone));
      return;
    }
    AWork();
    ADone();
  }

  // TLogView
  int LineCount() const override { return static_cast<int>(Linhas.size()); }
  // Splits at line feeds, one entry per piece: "a\nb" adds "a" and "b". An empty text adds one
  // empty line, and a text ending in a line feed adds an empty line after it.
  void AppendLines(const std::string& AText) override {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = AText.find('\n', start);
      // For the last piece end is npos, so end - start is a huge count; substr cuts it down to
      // what is left of the text.
      Linhas.push_back(AText.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // ACount must not exceed LineCount(), as erasing past the end of a vector is undefined.
  void DeleteFirstLines(int ACount) override {
    Linhas.erase(Linhas.begin(), Linhas.begin() + ACount);
  }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  // Both flags count: a log view switched on inside a hidden window is not visible.
  bool IsVisible() const override { return LogVisivel && JanelaVisivel; }
  void ScrollToEnd() override {}

  // The message part of each line of the view: what follows "hh:nn:ss - ".
  std::vector<std::string> MensagensDoLog() const {
    std::vector<std::string> mensagens;
    for (const std::string& linha : Linhas) {
      // The first " - " is the cut, so a message that has one of its own stays whole: "12:00:00 -
      // a - b" gives "a - b". A line without the mark is kept as it is.
      const std::size_t at = linha.find(" - ");
      mensagens.push_back(at == std::string::npos ? linha : linha.substr(at + 3));
    }
    return mensagens;
  }
  // True when the view holds a line whose message equals AMensagem in full, a prefix such as
  // "[ERRO] " included. Lines still in the pending list are not seen, so tests run TimerLogTimer
  // first.
  bool NoLog(const std::string& AMensagem) const {
    for (const std::string& m : MensagensDoLog()) {
      if (m == AMensagem) return true;
    }
    return false;
  }

  TStatusPanel Painel;
  std::string Hint;
  int HintsDados = 0;
  bool IconeVisivel = false;
  bool JanelaVisivel = false;
  int Restauracoes = 0;
  bool LogVisivel = true;  // the model must hide it at start
  int Ocupado = 0;
  bool TimerAtivo = false;
  // Answers for AskPassword, used from the front, one per dialog. They must be queued before the
  // click, because the dialog is answered inside it.
  std::deque<std::optional<std::string>> Respostas;
  std::vector<std::string> Mensagens;
  std::vector<std::string> Falhas;
  std::vector<std::string> Enderecos;
  std::vector<TBalao> Baloes;
  std::vector<std::string> Eventos;
  int Encerramentos = 0;
  bool AdiarTrabalho = false;
  // Work and done halves of the restarts held back by AdiarTrabalho, in the order they were asked
  // for.
  std::vector<std::pair<std::function<void()>, std::function<void()>>> Adiados;
  std::vector<std::string> Linhas;
};

// A temporary data root with two databases, a settings file with the portal address and the
// log-view password, and a shortcut place of its own.
class TWindowModelTest : public ::testing::Test {
 protected:
  TWindowModelTest() {
    for (const char* name : {"HOST1", "HOST2"}) {
      std::filesystem::create_directories(PathFromUtf8(FDir.Native(std::string("ZKR/") + name)));
      // An empty HOST.FDB in each folder is enough for the count: the tests expect "Bancos: 2"
      // from these two.
      std::ofstream(PathFromUtf8(FDir.Native(std::string("ZKR/") + name + "/HOST.FDB"))) << "";
    }
    // Port 0 has the system pick a free port, so tests do not collide with each other or with a
    // running service. BoundPort() tells the real one; the expected status text still reads 8080.
    Ambiente.Options.Port = 0;
    Ambiente.Options.DataRoot = FDir.Native("ZKR/");
    // The fixture does not create this folder, so the fallback leads to no database file.
    Ambiente.Options.RootFallbackFile = FDir.Native("none/HOST.FDB");
    Ambiente.Options.ProgramFolder = FDir.Path();
    Ambiente.Options.SettingsFile = FDir.Native("vantiso.ini");
    std::ofstream settings(PathFromUtf8(Ambiente.Options.SettingsFile));
    // Loopback only: a start that listens on the network warns about it as an error.
    settings << "[SERVICO]\nENDERECO_PORTAL=" << kPortal << "\nSOMENTE_LOCAL=1\n"
             << "[LOGS]\nSENHA_HASH=" << HashPassword(kSenha, 1000) << "\n";
    settings.close();
    Ambiente.AutostartPath = FDir.Native("autostart/Vantiso.lnk");
    // The folder exists but the shortcut does not, so the first Criar() of a test is a first run
    // and a second one in the same test is a later run.
    std::filesystem::create_directories(PathFromUtf8(FDir.Native("autostart")));
    Ambiente.ExecutablePath = FDir.Native("bin/vantiso");
    Ambiente.ComputerName = "CAIXA-01";
    // The lambda reads the fixture's flags at each creation, so a test can change them between the
    // start and a restart although the model holds its own copy of the environment.
    Ambiente.CreateServer = [this](TServidorLogProc ALogProc, const TServerOptions& AOptions) {
      // Counted before the possible throw, so a failed creation counts too.
      ++Criados;
      if (FalharProximaCriacao) {
        // Clears itself, so one creation fails and the next restart can succeed.
        FalharProximaCriacao = false;
        throw std::runtime_error("sem memória para o catálogo");
      }
      TServerOptions options = AOptions;
      if (OcuparPorta) options.Port = PortaOcupada;
      return std::make_unique<TFirebirdServer>(std::move(ALogProc), options);
    };
  }

  // Builds and starts a model. It takes Ambiente by value, so changes to its fields must come
  // before this call; Frente is held by reference and can still be examined after the model is
  // gone.
  std::unique_ptr<TWindowModel> Criar() {
    auto modelo = std::make_unique<TWindowModel>(Frente, Ambiente);
    modelo->FormCreate();
    return modelo;
  }

  TFrenteGravadora Frente;
  TWindowEnvironment Ambiente;
  int Criados = 0;
  bool FalharProximaCriacao = false;
  bool OcuparPorta = false;
  uint16_t PortaOcupada = 0;

 private:
  // Private, so test bodies reach the paths through Ambiente. Each test gets a new fixture and
  // with it a folder of its own.
  testing::TTempDir FDir;
};

TEST_F(TWindowModelTest, StartUpEndsInTheTrayOnlineWithTheBannerFirst) {
  auto modelo = Criar();
  EXPECT_FALSE(Frente.JanelaVisivel);
  EXPECT_TRUE(Frente.IconeVisivel);
  EXPECT_FALSE(Frente.LogVisivel);
  EXPECT_TRUE(Frente.TimerAtivo);
  EXPECT_EQ(modelo->Estado(), TWindowModel::TEstado::NaBandeja);
  // An assertion that ends the test, as the next line uses the pointer.
  ASSERT_NE(modelo->Servidor(), nullptr);
  EXPECT_TRUE(modelo->Servidor()->Active());
  // The status panel is filled before the window was ever shown; the first refresh replaced the
  // start-up hint.
  EXPECT_EQ(Frente.Painel, (TStatusPanel{janela::kVerde, "Online - porta 8080", janela::kVerde,
                                         "Bancos: 2   |   Requisições: 0   |   Bloqueadas: 0"}));
  EXPECT_EQ(Frente.Hint, "Vantiso - Online");
  EXPECT_EQ(modelo->UltimoHint(), "Vantiso - Online");
  // First run: the shortcut is written and the portal opens once the service is up.
  EXPECT_EQ(Frente.Enderecos, std::vector<std::string>{kPortal});
  EXPECT_TRUE(Frente.Baloes.empty());

  // Everything logged during start-up waits for the first tick.
  EXPECT_TRUE(Frente.Linhas.empty());
  modelo->TimerLogTimer();
  const auto mensagens = Frente.MensagensDoLog();
  // Guards the indexes below; a fourth line shows that logging went on after the shortcut message.
  ASSERT_GE(mensagens.size(), 4u);
  EXPECT_EQ(mensagens[0], "=== VANTISO v1.0.0 ===");
  EXPECT_EQ(mensagens[1], "Computador: CAIXA-01");
  EXPECT_EQ(mensagens[2], "Atalho criado para inicialização automática");
  // No error, but where this machine has no client library (the tests under Wine), which the
  // start says at once.
  for (const std::string& linha : Frente.Linhas) {
    if (linha.find("Biblioteca cliente do Firebird não carregada") != std::string::npos) continue;
    EXPECT_EQ(linha.find("[ERRO]"), std::string::npos) << linha;
  }
}

// Settings with mistakes run as the service reads them, and the status says so in place of the
// counters until a restart finds them fixed.
TEST_F(TWindowModelTest, SettingsWarningsShowUntilFixed) {
  std::ofstream(PathFromUtf8(Ambiente.Options.SettingsFile))
      << "[SERVICO]\nSOMENTE_LOCAL=1\nPORTA=8081\n[BANCO]\nCONEXOES_POR_BANCO=99\n";
  auto modelo = Criar();
  EXPECT_EQ(
      Frente.Painel,
      (TStatusPanel{janela::kVerde, "Online - porta 8080", janela::kVerde,
                    "Configurações com 2 avisos: valores ignorados ou trocados (veja o log)"}));
  modelo->TimerLogTimer();
  EXPECT_TRUE(Frente.NoLog("[ERRO] Aviso: " + Ambiente.Options.SettingsFile +
                           ", linha 5: CONEXOES_POR_BANCO=99: fora do intervalo de 1 a 16; usando "
                           "16, o máximo"));

  // Written while the model runs: nothing changes until the restart reads the settings again.
  std::ofstream(PathFromUtf8(Ambiente.Options.SettingsFile)) << "[SERVICO]\nSOMENTE_LOCAL=1\n";
  modelo->BtnReiniciarClick();
  modelo->TimerLogTimer();
  EXPECT_EQ(Frente.Painel.Detalhe, "Bancos: 2   |   Requisições: 0   |   Bloqueadas: 0");
}

TEST_F(TWindowModelTest, LaterRunsFindTheShortcutAndLeaveThePortalAlone) {
  // A whole first run, created and torn down at once; what it leaves behind is the shortcut on
  // disk.
  Criar().reset();
  // The first run opened the portal, so its record must go before the second run is judged.
  Frente.Enderecos.clear();
  Frente.Linhas.clear();
  auto modelo = Criar();
  modelo->TimerLogTimer();
  EXPECT_TRUE(Frente.NoLog("Atalho de inicialização já existe"));
  EXPECT_TRUE(Frente.Enderecos.empty());
  modelo->BtnAbrirSiteClick();
  modelo->MenuAbrirSiteClick();
  EXPECT_EQ(Frente.Enderecos, (std::vector<std::string>{kPortal, kPortal}));
}

TEST_F(TWindowModelTest, WithoutATrayTheWindowShowsAtStart) {
  // Set before Criar(), since the choice between tray and window is made during start-up.
  Ambiente.TrayAvailable = false;
  auto modelo = Criar();
  EXPECT_TRUE(Frente.JanelaVisivel);
  EXPECT_FALSE(Frente.IconeVisivel);
  EXPECT_FALSE(Frente.LogVisivel);
  EXPECT_EQ(modelo->Estado(), TWindowModel::TEstado::Restaurada);
}

TEST_F(TWindowModelTest, CountersFollowRequestsAndTheHintIsGivenOnlyWhenItChanges) {
  auto modelo = Criar();
  // Taken after start-up, which already gave its hints. The two ticks below must add none, as the
  // text stays "Vantiso - Online".
  const int hints = Frente.HintsDados;
  THttpTestClient client;
  const std::string url = "http://127.0.0.1:" + std::to_string(modelo->Servidor()->BoundPort());
  client.Get(url + "/");
  // A foreign page is refused and counted as blocked.
  client.Send("POST", url + "/", {{"Origin", "https://outro.test"}}, "{}");
  // The counters reach the panel at a tick. The refused POST counts twice over: it is one of the 2
  // requests and also the 1 blocked.
  modelo->TimerLogTimer();
  EXPECT_EQ(Frente.Painel.Detalhe, "Bancos: 2   |   Requisições: 2   |   Bloqueadas: 1");
  modelo->TimerLogTimer();
  EXPECT_EQ(Frente.HintsDados, hints);
}

TEST_F(TWindowModelTest, AFailedStartShowsTheReasonAndARestartRecovers) {
  // Another listener holds the port the service is given.
  auto ocupante =
      std::make_unique<TFirebirdServer>([](const std::string&, bool) {}, Ambiente.Options);
  // Port 0 gives this listener a free port, which is then forced on the model's service through
  // PortaOcupada. It is built directly, not through CreateServer, so Criados does not count it.
  ASSERT_TRUE(ocupante->Start());
  OcuparPorta = true;
  PortaOcupada = ocupante->BoundPort();
  auto modelo = Criar();
  EXPECT_FALSE(modelo->Servidor()->Active());
  EXPECT_EQ(Frente.Painel.Luz, janela::kVermelho);
  EXPECT_EQ(Frente.Painel.Status, "Parado");
  EXPECT_EQ(Frente.Painel.Detalhe, modelo->Servidor()->LastError());
  EXPECT_FALSE(Frente.Painel.Detalhe.empty());
  EXPECT_EQ(Frente.Hint, "Vantiso - Parado");
  ASSERT_EQ(Frente.Baloes.size(), 1u);
  EXPECT_EQ(Frente.Baloes[0].Texto, "Não foi possível iniciar: " + modelo->Servidor()->LastError());
  EXPECT_EQ(Frente.Baloes[0].Tipo, TBalloonKind::Error);
  EXPECT_EQ(Frente.Baloes[0].TempoMs, 10000);
  // Not the first run's portal: the service is not active.
  EXPECT_TRUE(Frente.Enderecos.empty());

  // The port is released and the override dropped before the click, so the restart's new service
  // object starts on a free port.
  ocupante.reset();
  OcuparPorta = false;
  modelo->BtnReiniciarClick();
  EXPECT_TRUE(modelo->Servidor()->Active());
  EXPECT_EQ(Frente.Hint, "Vantiso - Online");
  ASSERT_EQ(Frente.Baloes.size(), 2u);
  EXPECT_EQ(Frente.Baloes[1].Texto, "Servidor reiniciado com sucesso.");
  EXPECT_EQ(Frente.Baloes[1].Tipo, TBalloonKind::Information);
  EXPECT_EQ(Frente.Ocupado, 0);
  modelo->TimerLogTimer();
  EXPECT_TRUE(Frente.NoLog("Reiniciando servidor..."));
  // One creation for the failed start and one for the restart: a failed start leaves its service
  // object in place, with the reason in LastError().
  EXPECT_EQ(Criados, 2);
}

TEST_F(TWindowModelTest, ARestartThatThrowsRestoresTheCursorReportsAndShowsStopped) {
  auto modelo = Criar();
  // Set after Criar(), so the start succeeds and the creation inside the restart is the one that
  // throws.
  FalharProximaCriacao = true;
  modelo->MenuReiniciarClick();
  EXPECT_EQ(Frente.Ocupado, 0);
  EXPECT_EQ(Frente.Falhas, std::vector<std::string>{"sem memória para o catálogo"});
  // The old service object is already gone when the new one fails, so the tick below has to draw
  // the panel without any service.
  EXPECT_EQ(modelo->Servidor(), nullptr);
  modelo->TimerLogTimer();
  EXPECT_EQ(Frente.Painel.Status, "Parado");
  EXPECT_EQ(Frente.Painel.Detalhe, "Servidor não está em execução");
  EXPECT_EQ(Frente.Hint, "Vantiso - Parado");
  // A restart works again.
  modelo->MenuReiniciarClick();
  EXPECT_TRUE(modelo->Servidor()->Active());
}

TEST_F(TWindowModelTest, ARestartAsideKeepsTheWindowAliveAndTakesOneClickAtATime) {
  // Start-up does not go through RunAside, so Criar() still finishes at once; the single held
  // entry counted below is the restart's.
  Frente.AdiarTrabalho = true;
  auto modelo = Criar();
  modelo->BtnReiniciarClick();
  EXPECT_TRUE(modelo->Reiniciando());
  EXPECT_EQ(Frente.Ocupado, 1);
  // The old service object has left the model before the work has run, so the ticks in between
  // find none.
  EXPECT_EQ(modelo->Servidor(), nullptr);
  // Ticks go on meanwhile and show the service stopped; a second click waits for the first.
  modelo->TimerLogTimer();
  EXPECT_EQ(Frente.Painel.Detalhe, "Servidor não está em execução");
  modelo->MenuReiniciarClick();
  // Still one entry after two clicks: the second was dropped, not queued.
  ASSERT_EQ(Frente.Adiados.size(), 1u);

  // Moved into local variables first, because clearing the list would destroy the functions it
  // holds.
  auto [trabalho, fim] = std::move(Frente.Adiados[0]);
  Frente.Adiados.clear();
  // The order RunAside promises: the work makes and starts the new service, then the done half
  // ends the busy state and shows the balloon.
  trabalho();
  fim();
  EXPECT_FALSE(modelo->Reiniciando());
  EXPECT_EQ(Frente.Ocupado, 0);
  EXPECT_TRUE(modelo->Servidor()->Active());
  EXPECT_EQ(Frente.Baloes.back().Texto, "Servidor reiniciado com sucesso.");
}

TEST_F(TWindowModelTest, CloseAttemptsGoToTheTrayUntilSair) {
  auto modelo = Criar();
  modelo->TrayIconDblClick();
  EXPECT_TRUE(Frente.JanelaVisivel);
  EXPECT_FALSE(Frente.IconeVisivel);
  EXPECT_EQ(modelo->Estado(), TWindowModel::TEstado::Restaurada);

  // False refuses the close, and the same call has already sent the window to the tray with its
  // balloon.
  EXPECT_FALSE(modelo->FormCloseQuery());
  EXPECT_FALSE(Frente.JanelaVisivel);
  EXPECT_TRUE(Frente.IconeVisivel);
  EXPECT_EQ(modelo->Estado(), TWindowModel::TEstado::NaBandeja);
  ASSERT_EQ(Frente.Baloes.size(), 1u);
  EXPECT_EQ(Frente.Baloes[0].Texto, "O servidor continua rodando na bandeja do sistema.");

  modelo->MenuAbrirClick();
  modelo->AppMinimize();
  EXPECT_FALSE(Frente.JanelaVisivel);
  // Minimising takes the same way to the tray as a refused close, so it adds a second balloon.
  EXPECT_EQ(Frente.Baloes.size(), 2u);
  EXPECT_EQ(Frente.Encerramentos, 0);

  modelo->MenuSairClick();
  EXPECT_FALSE(modelo->FecharParaTray());
  EXPECT_FALSE(Frente.IconeVisivel);
  EXPECT_EQ(Frente.Encerramentos, 1);
  // This front only counts EndProgram, so the test puts the question that a closing window would.
  // The close is now allowed, and the balloon count below stays at 2.
  EXPECT_TRUE(modelo->FormCloseQuery());
  EXPECT_EQ(Frente.Baloes.size(), 2u);
}

// One password entry and its outcome. Abre and Mensagem are separate because an empty entry and a
// cancelled dialog neither open the log nor show the message. Nome becomes part of the test's
// name, so it must be unique and hold only ASCII letters, digits and underscores.
struct TSenhaCaso {
  const char* Nome;
  std::optional<std::string> Digitada;
  bool Abre;
  bool Mensagem;
};

class TLogPasswordTest : public TWindowModelTest,
                         public ::testing::WithParamInterface<TSenhaCaso> {};

TEST_P(TLogPasswordTest, OnlyTheRightPasswordOpensTheLog) {
  const TSenhaCaso& caso = GetParam();
  auto modelo = Criar();
  Frente.Respostas.push_back(caso.Digitada);
  modelo->MenuLogsClick();
  EXPECT_EQ(Frente.LogVisivel, caso.Abre);
  EXPECT_EQ(Frente.JanelaVisivel, caso.Abre);
  EXPECT_EQ(modelo->Estado(),
            caso.Abre ? TWindowModel::TEstado::RestauradaComLog : TWindowModel::TEstado::NaBandeja);
  EXPECT_EQ(Frente.Mensagens, caso.Mensagem ? std::vector<std::string>{"Senha incorreta!"}
                                            : std::vector<std::string>{});
}

// The cases show that the text is compared exactly, with no change of case and no trimming.
// Nothing typed ends as quietly as a cancel.
INSTANTIATE_TEST_SUITE_P(
    Casos, TLogPasswordTest,
    ::testing::Values(TSenhaCaso{"certa", std::string(kSenha), true, false},
                      TSenhaCaso{"outra_caixa", std::string("suporte#10"), false, true},
                      TSenhaCaso{"espaco_no_fim", std::string("Suporte#10 "), false, true},
                      TSenhaCaso{"vazia", std::string(), false, false},
                      TSenhaCaso{"cancelada", std::nullopt, false, false}),
    [](const ::testing::TestParamInfo<TSenhaCaso>& AInfo) { return AInfo.param.Nome; });

TEST_F(TWindowModelTest, TheLogStaysThroughARestartAndIsLockedAgainInTheTray) {
  auto modelo = Criar();
  Frente.Respostas.push_back(std::string(kSenha));
  modelo->MenuLogsClick();
  ASSERT_TRUE(Frente.LogVisivel);
  modelo->TimerLogTimer();
  modelo->BtnReiniciarClick();
  modelo->TimerLogTimer();
  EXPECT_TRUE(Frente.LogVisivel);
  EXPECT_TRUE(Frente.NoLog("Reiniciando servidor..."));
  // Shown again while shown: still shown, still restored.
  Frente.Respostas.push_back(std::string(kSenha));
  modelo->MenuLogsClick();
  EXPECT_EQ(modelo->Estado(), TWindowModel::TEstado::RestauradaComLog);

  // Going to the tray hides the log view, and opening the window again does not bring it back: the
  // state is Restaurada, not RestauradaComLog.
  modelo->BtnMinimizarClick();
  EXPECT_FALSE(Frente.LogVisivel);
  modelo->MenuAbrirClick();
  EXPECT_FALSE(Frente.LogVisivel);
  EXPECT_EQ(modelo->Estado(), TWindowModel::TEstado::Restaurada);
}

TEST_F(TWindowModelTest, WithTheLogFileSetTheLinesGoToItTooUntilARestartReadsItOff) {
  // Declared before the model, so it is destroyed after it, when the log file in this folder is
  // already closed.
  testing::TTempDir pasta;
  Ambiente.LogFolder = pasta.Path();
  std::tm meioDia{};
  meioDia.tm_year = 2024 - 1900;
  // Months count from 0, so 4 is May, and years count from 1900, so 124 is 2024: together the
  // 2024-05-31 of the file name below.
  meioDia.tm_mon = 4;
  meioDia.tm_mday = 31;
  meioDia.tm_hour = 12;
  // Leaves it to mktime to find out whether daylight saving applies, so the hour stays noon in the
  // machine's own time zone.
  meioDia.tm_isdst = -1;
  const auto agora = std::chrono::system_clock::from_time_t(std::mktime(&meioDia));
  // A clock that stands still keeps all lines under one date, and so in one file whose name the
  // test can know.
  Ambiente.Options.Clock = [agora] { return agora; };
  std::ofstream(PathFromUtf8(Ambiente.Options.SettingsFile))
      << "[SERVICO]\nSOMENTE_LOCAL=1\n[LOGS]\nARQUIVO=1\n";
  const std::string arquivo = pasta.Path() + "vantiso-2024-05-31.log";
  // Reads the file afresh at each call, so the texts before and after the restart can be compared.
  auto Gravado = [&arquivo] {
    std::string texto;
    ReadWholeFile(arquivo, texto);
    return texto;
  };
  const std::string iniciado = "Servidor HTTP v";

  auto modelo = Criar();
  // Read before any tick: lines go to the file as they are logged, without waiting for the timer
  // that fills the view.
  const std::string inicio = Gravado();
  // Searching backwards from position 0 can match only at the start, so this tests how the file
  // begins.
  EXPECT_EQ(inicio.rfind("2024-05-31 ", 0), 0u) << inicio;
  EXPECT_NE(inicio.find(" - === VANTISO v1.0.0 ===" + std::string(kTextLineEnd)),
            std::string::npos);
  EXPECT_NE(inicio.find(iniciado), std::string::npos);

  // Turned off: the restart's own line and the old service's stop still go, the new start not.
  std::ofstream(PathFromUtf8(Ambiente.Options.SettingsFile)) << "[SERVICO]\nSOMENTE_LOCAL=1\n";
  modelo->BtnReiniciarClick();
  ASSERT_TRUE(modelo->Servidor()->Active());
  const std::string depois = Gravado();
  EXPECT_NE(depois.find("Reiniciando servidor..."), std::string::npos);
  // First and last place are the same, so the start line is there once. The check above has
  // already found one; without it, two failed searches would be equal as well.
  EXPECT_EQ(depois.find(iniciado), depois.rfind(iniciado));
  modelo->TimerLogTimer();
  int inicios = 0;
  for (const std::string& linha : Frente.Linhas)
    inicios += linha.find(iniciado) != std::string::npos;
  // The view has both starts, so turning the setting off silenced the file alone.
  EXPECT_EQ(inicios, 2);
}

TEST_F(TWindowModelTest, TearDownStopsTheTimerBeforeTheServiceAndRunsOnce) {
  auto modelo = Criar();
  // Read now, because the tear-down leaves no service object to ask.
  const uint16_t porta = modelo->Servidor()->BoundPort();
  modelo->FormDestroy();
  EXPECT_FALSE(Frente.TimerAtivo);
  EXPECT_EQ(modelo->Servidor(), nullptr);
  EXPECT_EQ(modelo->LogPendente(), nullptr);
  // The port is free again: the service object is gone.
  TServerOptions options = Ambiente.Options;
  // Asks for the very port the model's service held; Start() can succeed only if that one no
  // longer listens.
  options.Port = porta;
  TFirebirdServer outro([](const std::string&, bool) {}, options);
  EXPECT_TRUE(outro.Start());
  // The destructor runs FormDestroy if the front has not. Here it already ran, so the timer must
  // not be stopped a second time.
  modelo.reset();
  EXPECT_EQ(Frente.Eventos, std::vector<std::string>{"timer parado"});
}

}  // namespace
}  // namespace vantiso
