// nadilka in a web browser: the game on the browser's backend. The page (web/index.html,
// web/page.js) loads the files into /game before this starts: the pictures as PNG, the fonts,
// the music and the installed high-score table.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/form.h"
#include "flow/lifecycle.h"
#include "frontend/highscore_file.h"
#include "platform/atomic_file.h"
#include "platform/report.h"
#include "platform/web/web_backend.h"
#include "scene/controls.h"
#include "scene/scene.h"
#include "tape/making.h"
#include "tape/recorder.h"

namespace {

const char kGameFolder[] = "/game";
// The browser's storage is mounted here; the table lives in its nadilka/ folder, as in a
// desktop player's data folder.
const char kStorageFolder[] = "/storage";
// The run's tape, kept beside the player's table as on the desktop.
const char kTapeFileName[] = "last-run.tape";
const char kTapeFullText[] =
    "this run's tape is full: further games can be entered in a shared table after the page is loaded again";

// Watches the game for the page: the table is written to the browser's storage after each
// save, once the handler that saved it is done; and what the frame shows is told to the page
// when it changes (another screen, a new ten seconds of the clock), so that a screen reader can
// say it. The game's waits hand out every timer tick and event through here, during a game too.
class PageObserver : public nad::FormObserver {
public:
  explicit PageObserver(const nad::Form &form) : form_(form) {}
  // The menu Form_Load shows, before the first event is handled.
  void tellFirstScreen() { tellScreen(); }
  void onHiscore(const char *what) override { saved_ = saved_ || std::strcmp(what, "save") == 0; }
  void onHandled() override {
    if (saved_) {
      saved_ = false;
      nad::keepPersistentFolder();
    }
    tellScreen();
  }

private:
  const char *screen() const {
    const nad::Scene &sc = form_.scene;
    if (sc.shown(nad::Picture1)) return "name";
    if (sc.shown(nad::Picture2)) return "table";
    if (form_.s.gameRunning) return "game";
    if (sc.shown(nad::info)) return "info";
    if (sc.shown(nad::menu)) return "menu";
    return "";
  }

  void tellScreen() {
    const char *now = screen();
    const int tens = (form_.s.timeLeft + 9) / 10; // changes as the clock reaches 110, 100, ...
    if (std::strcmp(now, told_) == 0 && (std::strcmp(now, "game") != 0 || tens == toldTens_)) return;
    told_ = now;
    toldTens_ = tens;
    const nad::Scene &sc = form_.scene;
    const auto points = int64_t(form_.s.points);
    std::string table;
    int place = 0;
    for (int r = 0; r < nad::hiscore::kRows; ++r) {
      table += sc[nad::highscore(r)].caption + "\t" + sc[nad::hiscr(r)].caption + "\n";
      // Where the name box's row goes in: above the first row it is not below (command1_Click).
      if (place == 0 && r < nad::hiscore::kRows - 1 &&
          nad::hiscore::numberValue(sc[nad::hiscr(r)].caption) <= form_.s.points)
        place = r + 1;
    }
    nad::tellScreen(now, form_.s.timeLeft, points, std::strcmp(now, "name") == 0 ? place : 0, table);
  }

  const nad::Form &form_;
  bool saved_ = false;
  const char *told_ = "";
  int toldTens_ = -1;
};

// Each ended game goes to the page with the tape up to its end; the tape is kept in storage.
class ResultsToPage : public nad::TapedGameResults {
public:
  void gameTaped(int64_t points, const std::string &name, const std::string &tape) override {
    nad::tellGameResult(points, name, tape);
  }
};

} // namespace

int main() {
  // The installed table in /game is the read-only one; the player's own is kept in storage.
  setenv("XDG_DATA_HOME", kStorageFolder, 1);
  nad::mountPersistentFolder(kStorageFolder);
  int status = 0;
  try {
    std::unique_ptr<nad::WebBackend> web =
        nad::openWebBackend({nad::kClientWidth, nad::kClientHeight, kGameFolder, /*programDirShared=*/true});
    // The whole run is taped, so that any game of it can be proven by a replay.
    ResultsToPage toPage;
    nad::TapeRecorder taping(web->platform(), &toPage);
    taping.onGameTaped = [](const std::string &tape) {
      const std::filesystem::path file = std::filesystem::path(kStorageFolder) / "nadilka" / kTapeFileName;
      if (nad::Status kept = nad::files::writeAtomically(file, tape); !kept.ok())
        nad::reportProblem("the game's tape was not kept: " + kept.reason());
      nad::keepPersistentFolder();
    };
    taping.onFull = [] {
      nad::reportProblem(kTapeFullText);
      nad::tellTapeFull();
    };
    auto form = std::make_unique<nad::Form>(taping.platform());
    PageObserver watcher(*form);
    form->observer = &watcher;
    // Shipped as PNG (0.4 MB to fetch instead of 5.3 MB of BMP), decoded straight into the scene.
    const std::filesystem::path pictures = std::filesystem::path(kGameFolder) / "pictures";
    int nameBoxX = 0, nameBoxY = 0;
    form->scene.clientOrigin(nad::Text1, nameBoxX, nameBoxY);
    nad::tellNameBoxPlace(nameBoxX, nameBoxY, form->scene[nad::Text1].width, form->scene[nad::Text1].height);
    form->scene.loadPictures([&pictures](const std::string &fileName) {
      return nad::readPngPicture((pictures / fileName).replace_extension(".png"));
    });
    taping.begin(nad::tapeHeader(*form));
    try {
      nad::Form_Load(*form);
      watcher.tellFirstScreen();
      nad::RunProgram(*form);
    } catch (const nad::ProgramEnd &end) {
      status = end.status;
    }
  } catch (const nad::StartupError &e) {
    nad::reportProblem(e.what());
    status = 1;
  }
  nad::reportGameEnded(status);
  return status;
}
