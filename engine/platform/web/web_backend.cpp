/*
 * Connects the game's platform services to the hosting page: each EM_JS or EM_ASYNC_JS function
 * calls a method of the page's nadilkaPage object, and the classes here wrap those calls as the
 * Dialogs and MusicPlayer the game expects. Backend bundles the window, text renderer, dialogs,
 * music player and table files into one Platform, while the free functions at the end pass game
 * events, storage requests and results straight to the page. Strings cross as UTF-8 pointers, and
 * byte buffers as a pointer and a length into the wasm heap.
 */
#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <set>
#include <string>

#include "platform/atomic_file.h"
#include "platform/midi_file.h"
#include "platform/report.h"
#include "platform/table_files.h"
#include "platform/web/stb_text.h"
#include "platform/web/web_window.h"

namespace nad {
namespace {

// clang-format off
EM_ASYNC_JS(void, nad_page_dialog, (int warning, const char *title, const char *text), {
  await nadilkaPage.dialog(!!warning, UTF8ToString(title), UTF8ToString(text));
});
EM_JS(void, nad_page_open_url, (const char *url), { nadilkaPage.openUrl(UTF8ToString(url)); });
// HEAPU8.subarray hands the page a view into the wasm heap over the file's bytes, without copying
// them; a null pointer with size 0 gives an empty view.
EM_JS(void, nad_page_music_select, (const char *path, const uint8_t *bytes, int size, double lengthMs), {
  nadilkaPage.music.select(HEAPU8.subarray(bytes, bytes + size), lengthMs, UTF8ToString(path));
});
EM_JS(void, nad_page_music_play, (), { nadilkaPage.music.play(); });
EM_JS(void, nad_page_music_pause, (), { nadilkaPage.music.pause(); });
EM_JS(void, nad_page_game_ended, (int status), { nadilkaPage.gameEnded(status); });
// Awaited under ASYNCIFY, so the C++ caller resumes only when the page's promise settles; IDBFS is
// passed as null when the build lacks it, and a nonzero answer becomes true in
// mountPersistentFolder.
EM_ASYNC_JS(int, nad_page_mount, (const char *folder), {
  return await nadilkaPage.mountStorage(FS, typeof IDBFS === "undefined" ? null : IDBFS, UTF8ToString(folder));
});
EM_JS(void, nad_page_keep, (), { nadilkaPage.keepStorage(FS); });
EM_JS(void, nad_page_tape_full, (), { nadilkaPage.tapeFull(); });
// slice copies the tape out of the wasm heap, so the page may keep it after the call returns;
// nothing happens when the page defines no gameResult handler.
EM_JS(void, nad_page_result, (double points, const char *name, const uint8_t *tape, int size), {
  if (nadilkaPage.gameResult) nadilkaPage.gameResult(points, UTF8ToString(name), HEAPU8.slice(tape, tape + size));
});
EM_JS(void, nad_page_screen, (const char *screen, int timeLeft, double points, int place, const char *table), {
  nadilkaPage.screen(UTF8ToString(screen), timeLeft, points, place, UTF8ToString(table));
});
EM_JS(void, nad_page_name_box, (int left, int top, int width, int height), {
  nadilkaPage.nameBox = [left, top, width, height];
});
// clang-format on

class WebDialogs : public Dialogs {
public:
  explicit WebDialogs(WebWindow &w) : window_(w) {}
  void showInfo(const std::string &title, const std::string &text) override { show(false, title, text); }
  void showWarning(const std::string &title, const std::string &text) override { show(true, title, text); }
  void openUrl(const std::string &address) override { nad_page_open_url(addressWithScheme(address).c_str()); }

private:
  // The awaited page dialog is bracketed by the window's beginModal and endModal, and this returns
  // only after the dialog's promise settles.
  void show(bool warning, const std::string &title, const std::string &text) {
    window_.beginModal();
    nad_page_dialog(warning ? 1 : 0, title.c_str(), text.c_str());
    window_.endModal();
  }
  WebWindow &window_;
};

// The player's semantics (ten plays, play and pause, the time played) live in the page, which
// alone knows when sound can start: browsers allow it only after the first click or key. The
// page plays the piece rendered from the MIDI file at build time; the file itself gives the
// length of one play.
constexpr std::size_t kMaxMidiBytes = 4u << 20; // the game's pieces are a few kilobytes

class WebMusic : public MusicPlayer {
public:
  void setFileName(const std::string &path) override {
    const files::ReadResult read = files::readAtMost(path, kMaxMidiBytes);
    const std::string &bytes = read.bytes;
    // A missing, oversized or empty file is reported once per path, with reported_ remembering
    // which paths were reported, but the page is still told of the selection, with no bytes and an
    // unknown length.
    if (!read.status.ok() || read.tooLarge || bytes.empty()) {
      if (reported_.insert(path).second) reportProblem("cannot play " + path + "; going on without it");
      nad_page_music_select(path.c_str(), nullptr, 0, -1);
      return;
    }
    const Result<double> lengthMs = midiLengthMs(bytes); // the page takes -1 for unknown
    nad_page_music_select(path.c_str(), reinterpret_cast<const uint8_t *>(bytes.data()), int(bytes.size()),
                          lengthMs.ok() ? lengthMs.value() : -1);
  }
  void play() override { nad_page_music_play(); }
  void pause() override { nad_page_music_pause(); }

private:
  std::set<std::string> reported_;
};

class Backend : public WebBackend {
public:
  explicit Backend(const WebOptions &o)
      : window(o.width, o.height), text(o.programDir / "fonts"), dialogs(window), programDir(o.programDir),
        programDirShared(o.programDirShared) {}
  Platform platform() override {
    return Platform{window, window, window, text, dialogs, music, files, programDir, programDirShared};
  }

  WebWindow window;
  StbText text;
  WebDialogs dialogs;
  DiskTableFiles files;
  WebMusic music;
  std::filesystem::path programDir;
  bool programDirShared;
};

} // namespace

std::unique_ptr<WebBackend> openWebBackend(const WebOptions &options) { return std::make_unique<Backend>(options); }

bool mountPersistentFolder(const std::filesystem::path &folder) { return nad_page_mount(folder.c_str()) != 0; }

void keepPersistentFolder() { nad_page_keep(); }

void tellNameBoxPlace(int left, int top, int width, int height) { nad_page_name_box(left, top, width, height); }

void reportGameEnded(int status) { nad_page_game_ended(status); }

void tellTapeFull() { nad_page_tape_full(); }

// Points cross as a double because JavaScript numbers are doubles; values above 2^53 would lose
// precision.
void tellScreen(const char *screen, int timeLeft, int64_t points, int place, const std::string &table) {
  nad_page_screen(screen, timeLeft, double(points), place, table.c_str());
}

void tellGameResult(int64_t points, const std::string &name, const std::string &tape) {
  nad_page_result(double(points), name.c_str(), reinterpret_cast<const uint8_t *>(tape.data()), int(tape.size()));
}

} // namespace nad
