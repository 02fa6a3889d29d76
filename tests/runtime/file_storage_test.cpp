// Storage names and the File operations on a scratch base folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "runtime/storage.h"

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// This fixture has no SetUp. Storage is built on base, and FileTable is built from storage, so the
// declaration order tmp, root, base, storage, files is the order they need.
class FileStorage : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  std::string root = tmp.path().toStdString();
  std::string base = root + "/box";
  Storage storage{base};
  FileTable files{storage};

  // Reads the whole file as raw bytes. A missing file gives an empty string, because the failed
  // stream yields no characters.
  std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Creates any missing parent folders first, so a test can place a file before the storage code
  // has made its folders.
  void put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Inner names map to files directly under INNER. Flash names map to files directly under
  // FLASH/0.
  std::string inner(const std::string& n) { return base + "/INNER/" + n; }
  std::string flash(const std::string& n) { return base + "/FLASH/0/" + n; }
};

}  // namespace

// Sets an environment variable for one scope (unset when `value` is null).
class ScopedEnv {
 public:
  // Records whether the variable was set and its old value before changing it, so the destructor
  // can put back exactly what was there.
  ScopedEnv(const char* name, const QString& value) : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    if (value.isNull()) qunsetenv(name);
    else qputenv(name, value.toLocal8Bit());
  }
  ~ScopedEnv() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. Every caller here passes a
  // string literal.
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST(StorageBase, PortableCopiesKeepTheirFolderInstalledOnesUseTheUsersDataFolder) {
  QTemporaryDir tmp;
  const QString portable = tmp.filePath("portable");
  ASSERT_TRUE(QDir().mkpath(portable));
  const QString data = tmp.filePath("data");
  // XDG_DATA_HOME points into tmp, so the installed case resolves to a scratch folder rather than
  // the user's own.
  ScopedEnv xdg("XDG_DATA_HOME", data);

  // --storage / CORVANE_STORAGE win over everything.
  StorageBase b = choose_storage_base(tmp.filePath("chosen"), "/usr/bin");
  EXPECT_EQ(b.folder, tmp.filePath("chosen"));
  EXPECT_TRUE(b.note.isEmpty());
  // A writable folder outside /usr: files next to the program, as always.
  b = choose_storage_base(QString(), portable);
  EXPECT_EQ(b.folder, portable);
  EXPECT_TRUE(b.note.isEmpty());
  // An installed copy, whoever runs it: $XDG_DATA_HOME/corvane, with a note
  // for the log that names the folder.
  b = choose_storage_base(QString(), "/usr/bin");
  EXPECT_EQ(b.folder, data + "/corvane");
  EXPECT_TRUE(b.note.contains(data + "/corvane")) << b.note.toStdString();
  {
    // The inner scope unsets XDG_DATA_HOME and moves HOME. The fallback is then
    // HOME/.local/share/corvane. Both variables are restored when the block ends.
    ScopedEnv no_xdg("XDG_DATA_HOME", QString());
    ScopedEnv home("HOME", tmp.filePath("home"));
    EXPECT_EQ(choose_storage_base(QString(), "/usr/local/bin").folder, tmp.filePath("home") + "/.local/share/corvane");
  }
  // A read-only folder elsewhere counts as installed too (root may write anywhere).
  if (geteuid() != 0) {
    const QString ro = tmp.filePath("ro");
    ASSERT_TRUE(QDir().mkpath(ro));
    ASSERT_EQ(chmod(ro.toLocal8Bit().constData(), 0555), 0);
    EXPECT_EQ(choose_storage_base(QString(), ro).folder, data + "/corvane");
    // Puts write permission back so QTemporaryDir can delete the folder.
    chmod(ro.toLocal8Bit().constData(), 0755);
  }
}

TEST(StorageNames, FormSelectsTheStorage) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    int kind;
  } cases[] = {
      {"1", STORAGE_INTER},       {"9", STORAGE_INTER},         {"10", STORAGE_INTER},
      {"32", STORAGE_INTER},      {"0", -1},                    {"33", -1},
      {"01", -1},                 {"abc", -1},                  {"", -1},
      {"3a", -1},                 {"100", -1},                  {"0:\\log.txt", STORAGE_FLASH},
      {"0:\\x\\log.txt", STORAGE_FLASH}, {"0:\\a", STORAGE_FLASH}, {"0:\\", -1},
      {"0:\\dir\\", -1},          {"0:\\.", -1},                {"0:\\x\\..", -1},
      {"0:\\a/b", -1},            {"0:\\../../etc/passwd", -1}, {"0:\\a\0b"s, -1},
      {"1:\\a", -1},              {"0:/a", -1},                 {"APP", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Storage::kind_of(c.name), c.kind) << c.name;
}

// resolve creates only the folder of the storage it is asked for, on first use. That is why INNER
// is missing after the two flash names and present after "7".
TEST_F(FileStorage, ResolvingCreatesTheFolderAndDropsFlashDirectories) {
  std::string a, b;
  ASSERT_TRUE(storage.resolve("0:\\log.txt", &a));
  ASSERT_TRUE(storage.resolve("0:\\x\\log.txt", &b));
  EXPECT_EQ(a, flash("log.txt"));
  // The folder x is dropped from the flash name, so both names resolve to the same host path.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(fs::is_directory(base + "/FLASH/0"));
  EXPECT_FALSE(fs::exists(base + "/INNER"));
  ASSERT_TRUE(storage.resolve("7", &a));
  EXPECT_EQ(a, inner("7"));
  EXPECT_TRUE(fs::is_directory(base + "/INNER"));
  // A leaf the host cannot hold is refused rather than cut.
  EXPECT_FALSE(storage.resolve("0:\\" + std::string(256, 'n'), &a));
  // A 255-byte leaf is accepted, while one more byte is refused above.
  EXPECT_TRUE(storage.resolve("0:\\" + std::string(255, 'n'), &a));
}

// Besides the script-visible bad names, APP, JS1 and JS2 are refused as well.
TEST_F(FileStorage, HandlesAreLowestFreeAndLimitedToFour) {
  EXPECT_EQ(files.open("1"), 0);
  EXPECT_EQ(files.open("32"), 1);
  for (const char* bad : {"0", "33", "01", "abc", "APP", "JS1", "JS2"}) EXPECT_EQ(files.open(bad), FILE_BAD_NAME) << bad;
  EXPECT_EQ(files.open("0:\\log.txt"), 2);
  EXPECT_TRUE(fs::exists(flash("log.txt")));
  EXPECT_EQ(files.open("5"), 3);
  EXPECT_EQ(files.open("6"), FILE_NO_HANDLE);
  files.close(1);
  // Closing a handle that is not open, or one out of range like 9, changes nothing. The next open
  // still gets 1, the lowest free handle.
  files.close(1);  // not open: nothing
  files.close(9);
  EXPECT_EQ(files.open("6"), 1);
  files.close_all();
  for (int h = 0; h < FILE_HANDLES; ++h) EXPECT_FALSE(files.is_open(h));
}

// Once 0:\a.txt is open, the same host file cannot be opened again under another flash name. The
// error is a third negative code, not the bad-name or no-handle code, and no handle is used up by
// the attempt.
TEST_F(FileStorage, FilesAreNotShared) {
  EXPECT_EQ(files.open("0:\\a.txt"), 0);
  const int again = files.open("0:\\dir\\a.txt");  // same host file
  EXPECT_LT(again, 0);
  EXPECT_NE(again, FILE_BAD_NAME);
  EXPECT_NE(again, FILE_NO_HANDLE);
  EXPECT_FALSE(files.is_open(1));
  // Removing an open file is refused and the file stays. After close(0) the same remove succeeds.
  EXPECT_LT(files.remove("0:\\a.txt"), 0);
  EXPECT_TRUE(fs::exists(flash("a.txt")));
  files.close(0);
  EXPECT_EQ(files.remove("0:\\a.txt"), 0);
  EXPECT_FALSE(fs::exists(flash("a.txt")));
}

TEST_F(FileStorage, WriteTruncatesReadSeekAndLength) {
  const int h = files.open("3");
  ASSERT_EQ(h, 0);
  // Writing 10 bytes, seeking to 2 and writing 3 leaves length 5, not 10. A write therefore cuts
  // the file at its own end.
  EXPECT_EQ(files.write(h, "0123456789", 10), 10);
  EXPECT_EQ(files.seek(h, 2), 2);
  EXPECT_EQ(files.write(h, "abc", 3), 3);
  EXPECT_EQ(files.length(h), 5);
  EXPECT_EQ(content(inner("3")), "01abc");

  std::vector<std::uint8_t> got;
  EXPECT_EQ(files.seek(h, 1), 1);
  ASSERT_TRUE(files.read(h, 3, &got));
  EXPECT_EQ(std::string(got.begin(), got.end()), "1ab");
  // A read longer than what is left returns just the rest, here "c". At the end of the file a read
  // still succeeds, with no bytes.
  ASSERT_TRUE(files.read(h, 1u << 30, &got));  // far more than is left
  EXPECT_EQ(std::string(got.begin(), got.end()), "c");
  ASSERT_TRUE(files.read(h, 4, &got));  // at the end: empty
  EXPECT_TRUE(got.empty());

  EXPECT_FALSE(files.read(7, 4, &got));
  EXPECT_FALSE(files.read(-1, 4, &got));
  // Handle 2 is within 0 to 3 but was never opened, so it fails just like the out-of-range handles
  // 7 and -1.
  EXPECT_FALSE(files.read(2, 4, &got));  // in range, not open
  EXPECT_EQ(files.length(5), FILE_BAD_HANDLE);
  EXPECT_EQ(files.seek(-1, 0), FILE_BAD_HANDLE);
  EXPECT_EQ(files.write(3, "x", 1), FILE_BAD_HANDLE);
  // Seeking to a negative offset fails with a negative result.
  EXPECT_LT(files.seek(h, -5), 0);
}

TEST_F(FileStorage, ReadfileAndWritefile) {
  std::vector<std::uint8_t> got;
  // Missing: created empty, null.
  EXPECT_EQ(files.readfile("4", 0, &got), FileTable::ReadFile::NULL_VALUE);
  EXPECT_TRUE(fs::exists(inner("4")));
  EXPECT_EQ(fs::file_size(inner("4")), 0u);
  EXPECT_EQ(files.readfile("abc", 0, &got), FileTable::ReadFile::EMPTY_BYTES);

  put(inner("5"), "old content that is long");
  // writefile replaces the whole file, so the long old content is gone and the file holds exactly
  // "new".
  EXPECT_EQ(files.writefile("5", "new", 3), 3);
  EXPECT_EQ(content(inner("5")), "new");
  EXPECT_EQ(files.readfile("5", 0, &got), FileTable::ReadFile::DATA);
  EXPECT_EQ(std::string(got.begin(), got.end()), "new");
  // A nonzero length limits the read, so 2 gives "ne". A length of 0 reads the whole file.
  EXPECT_EQ(files.readfile("5", 2, &got), FileTable::ReadFile::DATA);
  EXPECT_EQ(std::string(got.begin(), got.end()), "ne");
  EXPECT_EQ(files.writefile("0:\\", "x", 1), FILE_BAD_NAME);
  for (int h = 0; h < FILE_HANDLES; ++h) EXPECT_FALSE(files.is_open(h));  // whole-file calls close again

  // Whole-file calls need a free handle too.
  for (const char* n : {"1", "2", "3", "6"}) files.open(n);
  // With all four handles taken, writefile gives FILE_NO_HANDLE and readfile falls back to empty
  // bytes.
  EXPECT_EQ(files.writefile("5", "y", 1), FILE_NO_HANDLE);
  EXPECT_EQ(files.readfile("5", 0, &got), FileTable::ReadFile::EMPTY_BYTES);
}

TEST_F(FileStorage, ListRenameAndRemove) {
  // Listing before anything was written gives nothing, even though neither storage folder exists
  // yet.
  EXPECT_TRUE(files.list(STORAGE_INTER).empty());
  EXPECT_TRUE(files.list(STORAGE_FLASH).empty());

  const std::string long_name = "a_name_longer_than_fifteen.txt";
  ASSERT_EQ(files.writefile("0:\\" + long_name, "12345", 5), 5);
  ASSERT_EQ(files.writefile("2", "ab", 2), 2);
  // A folder placed among the flash files must not show up in the list.
  fs::create_directories(flash("subdir"));  // folders are not listed

  auto fl = files.list(STORAGE_FLASH);
  ASSERT_EQ(fl.size(), 1u);
  EXPECT_EQ(fl[0].name, long_name);  // whole, never cut into a slot
  EXPECT_EQ(fl[0].size, 5u);

  // Between storages, never over an existing file.
  EXPECT_EQ(files.rename("2", "0:\\moved.bin"), 0);
  EXPECT_EQ(content(flash("moved.bin")), "ab");
  EXPECT_FALSE(fs::exists(inner("2")));
  // The target already exists, so the rename gives -EEXIST. The error values are negated errno
  // codes.
  EXPECT_EQ(files.rename("0:\\moved.bin", "0:\\" + long_name), -EEXIST);
  EXPECT_EQ(files.rename("0:\\moved.bin", "0:\\.."), FILE_BAD_NAME);
  EXPECT_EQ(files.rename("0:\\..", "3"), FILE_BAD_NAME);
  // A valid flash name with no file behind it gives -ENOENT. A name that is not valid gives
  // FILE_BAD_NAME before any lookup.
  EXPECT_EQ(files.rename("0:\\nothing", "3"), -ENOENT);
  EXPECT_EQ(files.remove("33"), FILE_BAD_NAME);
  EXPECT_EQ(files.remove("9"), -ENOENT);

  std::set<std::string> names;
  for (auto& e : files.list(STORAGE_FLASH)) names.insert(e.name);
  EXPECT_EQ(names, (std::set<std::string>{long_name, "moved.bin"}));
}

TEST_F(FileStorage, NamesNeverReachOutsideTheStorage) {
  put(root + "/outside.txt", "keep");
  // keep.txt sits in FLASH, one level above the flash files. Reaching it would mean climbing out
  // of FLASH/0.
  put(base + "/FLASH/keep.txt", "keep");
  // Directories of a flash path are dropped, so climbing them stays inside.
  EXPECT_EQ(files.writefile("0:\\..\\..\\outside.txt", "inside", 6), 6);
  EXPECT_EQ(content(flash("outside.txt")), "inside");
  const std::string attempts[] = {"0:\\..",           "0:\\../outside.txt",
                                  "0:\\a/../../x",     "0:\\.",                   "0:\\x\\..\\",
                                  "../outside.txt",    "/etc/passwd",             "0:\\/etc/passwd"};
  std::vector<std::uint8_t> got;
  for (const std::string& n : attempts) {
    EXPECT_EQ(files.open(n), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.writefile(n, "gone", 4), FILE_BAD_NAME) << n;
    // On a bad name, readfile gives empty bytes, as it does for names that are not valid at all.
    // Every other call gives FILE_BAD_NAME.
    EXPECT_EQ(files.readfile(n, 0, &got), FileTable::ReadFile::EMPTY_BYTES) << n;
    EXPECT_EQ(files.remove(n), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.rename(n, "1"), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.rename("1", n), FILE_BAD_NAME) << n;
  }
  EXPECT_EQ(content(root + "/outside.txt"), "keep");
  EXPECT_EQ(content(base + "/FLASH/keep.txt"), "keep");
  // The top of tmp must hold only box and outside.txt. This shows no call created a file or folder
  // next to the storage.
  std::set<std::string> top;
  for (auto& e : fs::directory_iterator(root)) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"box", "outside.txt"}));
}

TEST_F(FileStorage, LinksInTheStorageFoldersAreInvalidNames) {
  put(root + "/outside.txt", "keep");
  // Writing one file into each storage creates both folders, so the links can be placed inside
  // them.
  put(inner("0"), "");  // the folders exist
  put(flash("x"), "");
  fs::create_symlink(root + "/outside.txt", inner("5"));
  fs::create_symlink(root + "/outside.txt", flash("link.txt"));
  // This link points at a file that does not exist. Writing through it would create
  // made-outside.txt, which is checked afterwards.
  fs::create_symlink(root + "/made-outside.txt", inner("6"));  // dangling
  fs::create_symlink(root, flash("dir"));
  // A FIFO is refused like the links. Opening it for reading could otherwise block the test.
  ASSERT_EQ(::mkfifo(inner("7").c_str(), 0600), 0);  // not a plain file either
  std::vector<std::uint8_t> got;
  EXPECT_EQ(files.open("7"), FILE_BAD_NAME);
  EXPECT_EQ(files.writefile("7", "gone", 4), FILE_BAD_NAME);
  for (const std::string n : {"5", "0:\\link.txt", "6", "0:\\dir"}) {
    EXPECT_EQ(files.open(n), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.readfile(n, 0, &got), FileTable::ReadFile::EMPTY_BYTES) << n;
    EXPECT_EQ(files.writefile(n, "gone", 4), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.remove(n), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.rename(n, "9"), FILE_BAD_NAME) << n;
    EXPECT_EQ(files.rename("0:\\x", n), FILE_BAD_NAME) << n;
  }
  EXPECT_EQ(content(root + "/outside.txt"), "keep");
  EXPECT_FALSE(fs::exists(root + "/made-outside.txt"));
  // remove refused the link, so the link itself is still there.
  EXPECT_TRUE(fs::is_symlink(inner("5")));
  // Links are left out of the list, so only the plain file x may appear.
  for (auto& e : files.list(STORAGE_FLASH)) EXPECT_EQ(e.name, "x");

  // A storage folder that is itself a link leads every name elsewhere.
  const std::string other = root + "/other";
  fs::create_directories(other);
  fs::remove_all(base + "/FLASH/0");
  // When the storage folder itself is a link, every name inside it is refused. The folder it
  // points to must stay empty.
  fs::create_directory_symlink(other, base + "/FLASH/0");
  EXPECT_EQ(files.writefile("0:\\a.txt", "gone", 4), FILE_BAD_NAME);
  fs::remove_all(base + "/INNER");
  fs::create_directory_symlink(other, base + "/INNER");
  EXPECT_EQ(files.writefile("1", "gone", 4), FILE_BAD_NAME);
  EXPECT_TRUE(fs::is_empty(other));
}

TEST_F(FileStorage, FreeSpaceIsCapped) {
  // The free space must be positive and no more than FILE_FREE_MAX, whatever the host disk really
  // has.
  const std::int64_t free = files.getfree();
  EXPECT_GT(free, 0);
  EXPECT_LE(free, FILE_FREE_MAX);
}
