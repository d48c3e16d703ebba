// The library's two slots: opening, the two access patterns, sign-in's move
// of the inbox's clippings, closing and removing a user's files.
#include "library/sign_in.h"
#include "library/user_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/recording_shell.h"
#include "app/setup.h"
#include "library/store.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace mosk::library {
namespace {

using testing::column;
using testing::count;
using testing::rows;
using Rows = std::vector<std::vector<std::string>>;

// Runs f while GoogleTest collects stderr and hands back the text, so that log lines can be
// compared exactly. GoogleTest allows one stderr capture at a time, so f must not capture again:
// sign_in() below does, and cannot be called inside this. f must not throw either, because the
// capture ends only on the line after it.
std::string captured(const std::function<void()>& f) {
  ::testing::internal::CaptureStderr();
  f();
  return ::testing::internal::GetCapturedStderr();
}

// Each test starts from a fresh folder and a LibraryState with both slots empty, then fills the
// slots through the library's own calls. Rows are put in with raw SQL, so that what the move does
// is judged against contents the library did not write itself.
class UserLibraryTest : public ::testing::Test {
 protected:
  // The folder handed to the library's calls. The library puts its databases in the "library"
  // folder below it, which is what folder() names.
  std::filesystem::path config() const { return dir_.path() / "config"; }
  std::filesystem::path folder() const { return config() / "library"; }

  // Opens the user's store alone, without moving the inbox, and swallows the "opened" line so that
  // it does not clutter the test's output.
  void sign_in(const std::string& user) {
    captured([&] { open_for_user(state_, config(), user); });
  }
  // Valid only while a user's store is open, since the slot is dereferenced unchecked. Opening
  // another user replaces the slot's contents, so fetch the connection anew instead of keeping the
  // reference.
  db::Connection& user() { return state_.user_library.value->db; }
  db::Connection& inbox() { return state_.inbox.value->db; }

  // Rows of a clipping, written straight into a store.
  static void image(db::Connection& c, const std::string& hash) {
    // Only the hash varies. Tests add the image before a gallery row that names it.
    c.execute("INSERT INTO images (hash, mime, bytes, created_at) VALUES (?1, 'image/png', x'89504e47', 't0')", hash);
  }
  static void pin(db::Connection& c, const std::string& id, const std::optional<std::string>& cloud = std::nullopt,
                  const std::string& state = "open") {
    // The state picks the timestamps: "consumed" sets consumed_at, "dismissed" sets dismissed_at,
    // and any other text leaves both NULL, since a CASE without ELSE yields NULL. The url ends in
    // the id, so each pin's url can be told apart after a move.
    c.execute(
        "INSERT INTO pins (id, cloud_clip_id, kind, url, image_hash, data, consumed_at, dismissed_at, created_at,"
        " updated_at) VALUES (?1, ?2, 'product', 'https://shop.example/' || ?1, NULL, '{\"price\":1}',"
        " CASE WHEN ?3 = 'consumed' THEN 't1' END, CASE WHEN ?3 = 'dismissed' THEN 't1' END, 't0', 't0')",
        id, cloud, state);
  }
  static void gallery(db::Connection& c, const std::string& pin_id, const std::string& hash, int position) {
    // The position is the image's place in its pin's gallery, counted from 0 in these tests.
    c.execute(
        "INSERT INTO pin_images (pin_id, hash, position, source_url, downloaded_at) VALUES (?1, ?2, ?3, 'u', 't0')",
        pin_id, hash, position);
  }
  static int64_t inbox_rows(db::Connection& c) {
    // One sum over the three clipping tables: 0 proves that all of them are empty, and an
    // unchanged sum after a failed move shows that nothing was taken out.
    return count(c, "SELECT (SELECT COUNT(*) FROM pins) + (SELECT COUNT(*) FROM images) +"
                    " (SELECT COUNT(*) FROM pin_images)");
  }
  // Whether "inbox" is still attached to the user's connection.
  bool inbox_attached() {
    // SQLite lists the main database and each attached one here. A leftover "inbox" would make the
    // next attach under that name fail, so the move has to detach on failure as well as on
    // success.
    return count(user(), "SELECT COUNT(*) FROM pragma_database_list WHERE name = 'inbox'") > 0;
  }

  // Declared before state_, so it is destroyed after it: the connections are closed before the
  // folder goes.
  testing::TempDir dir_;
  state::LibraryState state_;
};

// Goes through three stages: nothing open, only the inbox open, then a user signed in. Each access
// function is asked for a path, which shows which store it chose.
TEST_F(UserLibraryTest, AccessPatternsFollowTheSignedInUser) {
  // Passes only if the call throws an AppError of kind NoProjectOpen with this message. An
  // exception of another type is not caught and fails the test.
  auto no_store = [&](auto&& call) {
    try {
      call();
      ADD_FAILURE() << "ran without a store";
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::NoProjectOpen);
      EXPECT_EQ(e.message(), "no project is currently open");
    }
  };
  auto path_of = [](db::Connection& c) { return c.path(); };
  no_store([&] { with_library_or_inbox(state_, path_of); });
  open_local_inbox(state_, config());
  EXPECT_FALSE(is_open(state_));
  // With no user, this pattern falls back to the inbox, while with_user_library throws and
  // with_user_library_if_open answers nullopt. An open inbox does not count as an open library.
  EXPECT_EQ(with_library_or_inbox(state_, path_of), (folder() / "local-inbox.db").string());
  no_store([&] { with_user_library(state_, path_of); });
  EXPECT_EQ(with_user_library_if_open(state_, path_of), std::nullopt);

  sign_in("u1");
  EXPECT_TRUE(is_open(state_));
  // The inbox is still open at this point, so this shows that the user's store takes precedence
  // over it.
  EXPECT_EQ(with_library_or_inbox(state_, path_of), (folder() / "u1.db").string());
  EXPECT_EQ(with_user_library(state_, path_of), (folder() / "u1.db").string());
  EXPECT_EQ(with_user_library_if_open(state_, path_of), (folder() / "u1.db").string());
}

TEST_F(UserLibraryTest, OpeningTheSameUserAgainIsANoOpAnotherUserReplacesSilently) {
  std::string log = captured([&] { open_for_user(state_, config(), "u1"); });
  const auto path = folder() / "u1.db";
  // The logged size is that of the file after opening. Nothing is written in between, so reading
  // it here gives the same number.
  EXPECT_EQ(log, "[library] opened " + path.string() + " (" + std::to_string(std::filesystem::file_size(path)) +
                     " bytes)\n");
  // The raw handle identifies the connection: the same pointer, together with the empty log, shows
  // that the second call kept the store instead of reopening it.
  sqlite3* first = user().raw();
  EXPECT_EQ(captured([&] { open_for_user(state_, config(), "u1"); }), "");
  EXPECT_EQ(user().raw(), first);

  log = captured([&] { open_for_user(state_, config(), "u2"); });
  // Replacing u1 by u2 logs only the opening. The "closing" line belongs to close(), and appears
  // there only when a store was open.
  EXPECT_EQ(log.find("closing"), std::string::npos) << log;
  EXPECT_NE(log.find("[library] opened " + (folder() / "u2.db").string()), std::string::npos) << log;
  EXPECT_EQ(state_.user_library.value->user_id, "u2");
  // A newly created store already stands at this schema version. Raising the version means
  // changing this number too.
  EXPECT_EQ(user().user_version(), 8);

  EXPECT_EQ(captured([&] { close(state_); }), "[library] closing\n");
  EXPECT_FALSE(is_open(state_));
  EXPECT_EQ(captured([&] { close(state_); }), "");
}

TEST_F(UserLibraryTest, TheInboxNameAndPathsAreRefusedAndNoFileIsMade) {
  open_local_inbox(state_, config());
  pin(inbox(), "pin_a");
  // "local-inbox" would make the inbox's own file a user's store, and "../x" would lead out of the
  // library folder. The empty id is refused as well.
  for (const std::string id : {"local-inbox", "../x", ""}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(open_for_user(state_, config(), id), AppError);
    EXPECT_FALSE(is_open(state_));
  }
  // The refusals leave the inbox open and its pin in place.
  EXPECT_EQ(column(inbox(), "SELECT id FROM pins"), std::vector<std::string>{"pin_a"});
  std::vector<std::string> files;
  // The listing must hold exactly one name, so a stray file under any other name fails the test,
  // not just an expected one.
  for (const auto& e : std::filesystem::directory_iterator(folder())) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"local-inbox.db"});
  // The two places where "../x" could have ended up, depending on whether it was resolved from the
  // config folder or from the library folder below it.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "x.db"));
  EXPECT_FALSE(std::filesystem::exists(config() / "x.db"));
}

TEST_F(UserLibraryTest, AbsorbingMovesOpenPinsWithTheirGalleriesAndEmptiesTheInbox) {
  open_local_inbox(state_, config());
  sign_in("u1");
  image(inbox(), "h1");
  image(inbox(), "h2");
  pin(inbox(), "pin_a");
  gallery(inbox(), "pin_a", "h1", 0);
  gallery(inbox(), "pin_a", "h2", 1);
  pin(inbox(), "pin_b", "clip-9");
  // Neither this pin nor pin_gone is open, so neither may reach the user. Its gallery shares h1
  // with pin_a, so the gallery rows have to be chosen by pin and not by image.
  pin(inbox(), "pin_used", std::nullopt, "consumed");
  gallery(inbox(), "pin_used", "h1", 0);
  pin(inbox(), "pin_gone", std::nullopt, "dismissed");

  // Four pins are in the inbox, but the result counts only those that moved: pin_a and pin_b.
  EXPECT_EQ(absorb_local_inbox(state_), 2);
  EXPECT_EQ(rows(user(), "SELECT id, cloud_clip_id, url, data, consumed_at, created_at FROM pins ORDER BY id"),
            (Rows{{"pin_a", "NULL", "https://shop.example/pin_a", "{\"price\":1}", "NULL", "t0"},
                  {"pin_b", "clip-9", "https://shop.example/pin_b", "{\"price\":1}", "NULL", "t0"}}));
  EXPECT_EQ(rows(user(), "SELECT pin_id, hash, position FROM pin_images ORDER BY position"),
            (Rows{{"pin_a", "h1", "0"}, {"pin_a", "h2", "1"}}));
  EXPECT_EQ(column(user(), "SELECT hash FROM images ORDER BY hash"), (std::vector<std::string>{"h1", "h2"}));
  // Four pins, two images and three gallery rows are all gone, including the consumed and
  // dismissed pins that were not copied.
  EXPECT_EQ(inbox_rows(inbox()), 0);
  EXPECT_FALSE(inbox_attached());
  // An empty inbox costs a count and nothing else.
  EXPECT_EQ(absorb_local_inbox(state_), 0);
}

TEST_F(UserLibraryTest, OnlyConsumedOrDismissedPinsGiveZeroAndStillEmptyTheInbox) {
  open_local_inbox(state_, config());
  sign_in("u1");
  image(inbox(), "h1");
  pin(inbox(), "pin_used", std::nullopt, "consumed");
  gallery(inbox(), "pin_used", "h1", 0);
  pin(inbox(), "pin_gone", std::nullopt, "dismissed");
  // The result counts moved pins, so 0 does not mean that nothing was done: the image below still
  // reached the user and the inbox was emptied.
  EXPECT_EQ(absorb_local_inbox(state_), 0);
  EXPECT_EQ(count(user(), "SELECT COUNT(*) FROM pins"), 0);
  EXPECT_EQ(column(user(), "SELECT hash FROM images"), std::vector<std::string>{"h1"});
  EXPECT_EQ(inbox_rows(inbox()), 0);
}

TEST_F(UserLibraryTest, APinWhoseCloudClipIsAlreadyThereStaysOutWithItsGalleryAndTheRestMoves) {
  open_local_inbox(state_, config());
  sign_in("u1");
  // The user already holds clip-1 under another pin id, so a comparison of ids alone would let
  // pin_dup through.
  pin(user(), "pin_mine", "clip-1");
  image(inbox(), "h1");
  image(inbox(), "h2");
  pin(inbox(), "pin_dup", "clip-1");  // the same cloud clip under another id
  gallery(inbox(), "pin_dup", "h1", 0);
  gallery(inbox(), "pin_dup", "h2", 1);
  pin(inbox(), "pin_new");
  gallery(inbox(), "pin_new", "h2", 0);
  EXPECT_EQ(absorb_local_inbox(state_), 1);
  EXPECT_EQ(column(user(), "SELECT id FROM pins ORDER BY id"), (std::vector<std::string>{"pin_mine", "pin_new"}));
  // The gallery rows of pin_dup must stay behind too, or they would name a pin the user's store
  // does not have.
  EXPECT_EQ(rows(user(), "SELECT pin_id, hash FROM pin_images"), (Rows{{"pin_new", "h2"}}));
  EXPECT_EQ(inbox_rows(inbox()), 0);
  // The check returns one row for each dangling reference, so 0 means every reference in the store
  // resolves.
  EXPECT_EQ(count(user(), "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

TEST_F(UserLibraryTest, AFailureHalfWayChangesNeitherFileAndDetaches) {
  open_local_inbox(state_, config());
  sign_in("u1");
  image(inbox(), "h1");
  pin(inbox(), "pin_a");
  gallery(inbox(), "pin_a", "h1", 0);
  // Makes the move fail at the gallery rows. RAISE(ABORT) undoes only the statement that fired it,
  // so pins or images copied earlier go away only if the move runs in one transaction.
  user().exec(
      "CREATE TRIGGER refuse_gallery BEFORE INSERT ON pin_images BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  try {
    absorb_local_inbox(state_);
    ADD_FAILURE() << "the move went through";
  } catch (const db::SqliteError& e) {
    EXPECT_NE(std::string(e.what()).find("disk full"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(inbox_attached());
  EXPECT_EQ(count(user(), "SELECT (SELECT COUNT(*) FROM pins) + (SELECT COUNT(*) FROM images)"), 0);
  // The image, the pin and its gallery row are all still in the inbox.
  EXPECT_EQ(inbox_rows(inbox()), 3);
  user().exec("DROP TRIGGER refuse_gallery");
  // A second try succeeds once the cause is gone, so the failed one left nothing that blocks it.
  EXPECT_EQ(absorb_local_inbox(state_), 1);
}

TEST_F(UserLibraryTest, AnInboxWithImagesButNoPinsIsLeftAlone) {
  open_local_inbox(state_, config());
  sign_in("u1");
  image(inbox(), "h1");
  // Pins decide whether there is anything to move. A consumed or dismissed pin is enough to start
  // the move, as an earlier test shows, but images alone are not.
  EXPECT_EQ(absorb_local_inbox(state_), 0);
  EXPECT_EQ(count(user(), "SELECT COUNT(*) FROM images"), 0);
  EXPECT_EQ(count(inbox(), "SELECT COUNT(*) FROM images"), 1);
}

TEST_F(UserLibraryTest, ActivationOpensMovesLogsAndAnnouncesOnlyWhatMoved) {
  testing::RecordingShell shell(config());
  open_local_inbox(state_, config());
  pin(inbox(), "pin_a");
  std::string log = captured([&] { activate_user_library(state_, shell, "u1"); });
  EXPECT_NE(log.find("[library] opened "), std::string::npos) << log;
  EXPECT_NE(log.find("[library] moved 1 signed-out clip(s) in\n"), std::string::npos) << log;
  ASSERT_EQ(shell.events.size(), 1u);
  EXPECT_EQ(shell.events[0].first, "pins:updated");
  // The event carries no data; it only says that the pins changed.
  EXPECT_TRUE(shell.events[0].second.is_null());

  // A refresh with nothing to move: no line, no event.
  EXPECT_EQ(captured([&] { activate_user_library(state_, shell, "u1"); }), "");
  EXPECT_EQ(shell.events.size(), 1u);

  log = captured([&] { activate_user_library(state_, shell, "../x"); });
  // Activation logs the refusal instead of throwing. The store of u1 does not stay open in its
  // place, as the next check shows.
  EXPECT_EQ(log,
            "[library] open_for_user(../x) failed: invalid input: library user id is not a plain file name: ../x\n");
  EXPECT_FALSE(is_open(state_));

  // A move that fails is logged; the user stays signed in.
  open_local_inbox(state_, config());
  pin(inbox(), "pin_b");
  // Signing in first gives a connection to put the trigger on. Activation then finds u2 already
  // open and goes straight to the move.
  sign_in("u2");
  user().exec("CREATE TRIGGER refuse BEFORE INSERT ON pins BEGIN SELECT RAISE(ABORT, 'no room'); END");
  log = captured([&] { activate_user_library(state_, shell, "u2"); });
  EXPECT_NE(log.find("[library] moving signed-out clips failed: "), std::string::npos) << log;
  EXPECT_NE(log.find("no room"), std::string::npos) << log;
  EXPECT_TRUE(is_open(state_));
  // Still the one event from the first activation, so a failed move announces nothing.
  EXPECT_EQ(shell.events.size(), 1u);
}

TEST_F(UserLibraryTest, DeletingAUsersFilesClosesFirstAndRemovesWhatIsThere) {
  sign_in("u1");
  const auto path = folder() / "u1.db";
  std::filesystem::create_directories(path.string() + "-shm");  // a companion that cannot be removed
  // A plain remove refuses a directory that is not empty, which forces the error that the log must
  // report.
  std::filesystem::create_directories(path.string() + "-shm/inside");
  std::string log = captured([&] { delete_user_library_files(state_, config(), "u1"); });
  EXPECT_FALSE(is_open(state_));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_NE(log.find("[library] closing\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[library] could not remove " + path.string() + "-shm: "), std::string::npos) << log;
  // A companion file that is absent is passed over without a line.
  EXPECT_EQ(log.find("-wal"), std::string::npos) << log;

  // Nothing there, nothing said; a name that is no file name removes nothing.
  std::filesystem::remove_all(path.string() + "-shm");
  EXPECT_EQ(captured([&] { delete_user_library_files(state_, config(), "u1"); }), "");
  open_local_inbox(state_, config());
  // The inbox's name is turned down here as well, silently, so deleting a user's files cannot take
  // the inbox with them.
  EXPECT_EQ(captured([&] { delete_user_library_files(state_, config(), "local-inbox"); }), "");
  EXPECT_TRUE(std::filesystem::exists(folder() / "local-inbox.db"));
}

TEST_F(UserLibraryTest, SetupOpensTheInboxOrLogsWhyItCouldNot) {
  testing::RecordingShell shell(config());
  {
    // The inner scope closes the inbox before the same file is altered below.
    state::AppStates states;
    app::SetupHooks hooks;
    // Only the inbox hook is the real one; the other hooks keep their defaults, so setup's
    // remaining steps stay out of this test.
    hooks.open_local_inbox = app::setup_hooks().open_local_inbox;
    captured([&] { app::setup(states, shell, hooks, std::vector<std::string>{"mosk"}); });
    ASSERT_TRUE(states.library.inbox.value.has_value());
    EXPECT_EQ(states.library.inbox.value->path, (folder() / "local-inbox.db").string());
    EXPECT_FALSE(states.library.user_library.value.has_value());
  }
  // 1297044299 is 0x4D4F534B, one less than the 0x4D4F534C that the library expects, as the logged
  // message shows. The temporary connection closes at the end of the statement, before setup opens
  // the file.
  db::Connection::open((folder() / "local-inbox.db").string()).exec("PRAGMA application_id = 1297044299");
  state::AppStates states;
  app::SetupHooks hooks;
  hooks.open_local_inbox = app::setup_hooks().open_local_inbox;
  const std::string log = captured([&] { app::setup(states, shell, hooks, std::vector<std::string>{"mosk"}); });
  EXPECT_NE(log.find("[library] local inbox failed to open: "), std::string::npos) << log;
  EXPECT_NE(log.find("application_id 0x4D4F534B, expected 0x4D4F534C"), std::string::npos) << log;
  // Setup carries on after the failure and leaves the slot empty.
  EXPECT_FALSE(states.library.inbox.value.has_value());
}

}  // namespace
}  // namespace mosk::library
