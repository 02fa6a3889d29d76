// File as scripts see it, on a scratch storage folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "io_script_run.h"
#include "runtime/file_module.h"

using namespace corvane;
using namespace corvane::io_test;

namespace {

// SetUp points scripts' storage at a box folder inside tmp before any run. TearDown clears the
// setting again, so nothing that runs later uses a folder that tmp removes.
class FileModule : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
  // Members are built in declaration order, so tmp must come before base, which takes its path
  // from tmp. The box folder itself is not created here.
  std::string base = tmp.path().toStdString() + "/box";
  ScriptRun r;
  void SetUp() override { set_storage_folder(QString::fromStdString(base)); }
  void TearDown() override { set_storage_folder(QString()); }
  // Drops everything up to and including the SCRIPT BEGIN line. When that line is missing the
  // whole log is returned, so a failed run shows all of its text in the mismatch.
  std::string body(const std::string& log) {
    const std::string begin = "SCRIPT BEGIN\r\n";
    const auto at = log.find(begin);
    return at == std::string::npos ? log : log.substr(at + begin.size());
  }
};

}  // namespace

TEST_F(FileModule, HandlesReadWriteAndResults) {
  // Handles are the lowest free index from 0 to 3. '1' and '32' take handles 0 and 1. '0', '33',
  // '01', 'abc' and 'APP' are not valid names and give -2.
  const std::string log = r.run(
      "print(File.open('1'), File.open('32'), File.open('0'), File.open('33'), File.open('01'), File.open('abc'),"
      " File.open('APP'));\n"
      "print(File.open('0:\\\\log.txt'), File.open('0:\\\\x\\\\log.txt') < 0, File.open('2'), File.open('3'));\n"
      "File.close(1);\n"
      "var h = File.open('3');\n"
      "print(h, File.write(h, '0123456789'), File.seek(h, 2), File.write(h, Bytes.create('abc')), File.len(h));\n"
      "File.seek(h, 1);\n"
      "print(File.read(h, 3).gets(), File.read(h, 100).gets(), File.read(h, 5).length);\n"
      "print(File.read(7, 1), File.read(-1, 1), File.len(5), File.seek(-1, 0), File.write(9, 'x'));\n"
      "File.close(0); File.close(1); File.close(2); File.close(3); File.close(17);\n"
      "print(File.readfile('3').gets(), File.readfile('3', 2).gets(), File.readfile('4'), File.readfile('abc').length);\n"
      "print(File.writefile('5', 'whole'), File.writefile('5', 'ab'), File.readfile('5').gets(), File.writefile('0:\\\\', 'x'));\n"
      "print(File.INTER, File.FLASH, File.getfree() > 0, File.getfree() <= 999999999);\n");
  // On the second line, the flash name takes handle 2. The same file reached through folder x is
  // refused with some negative code while it is open, '2' takes 3, and '3' gets -4 because all
  // four handles are in use. After close(1), h is 1 again. Writing 'abc' at offset 2 truncates, so
  // the length is 5, not 10.
  EXPECT_EQ(body(log),
            "0 1 -2 -2 -2 -2 -2 \r\n"
            "2 true 3 -4 \r\n"
            "1 10 2 3 5 \r\n"
            "1ab c 0 \r\n"
            "null null -1 -1 -1 \r\n"
            "01abc 01 null 0 \r\n"
            "5 2 ab -2 \r\n"
            "0 1 true true \r\n"
            "SCRIPT END\r\n");
  // Flash names lose their folders and land flat under FLASH/0. readfile of the missing '4' left
  // an empty file under INNER.
  EXPECT_TRUE(std::filesystem::is_regular_file(base + "/FLASH/0/log.txt"));
  EXPECT_EQ(std::filesystem::file_size(base + "/INNER/4"), 0u);
}

// The rename moves the file out of INNER, so list(0) is empty afterwards. The file written next to
// box checks that no name climbs out of the storage.
TEST_F(FileModule, ListRenameRemoveAndEscapes) {
  std::filesystem::create_directories(base);
  std::ofstream(tmp.path().toStdString() + "/outside.txt") << "keep";
  const std::string log = r.run(
      "print(File.list().length, File.list(File.FLASH).length);\n"
      "File.writefile('7', 'seven');\n"
      "print(File.rename('7', '0:\\\\seven.txt'), File.rename('0:\\\\seven.txt', '0:\\\\..'), File.remove('0:\\\\..'));\n"
      "var l = File.list(File.FLASH);\n"
      "print(l.length, l[0].name, l[0].size, File.list(0).length);\n"
      "print(File.writefile('0:\\\\a/../../outside.txt', 'gone'), File.open('0:\\\\.'), File.remove('0:\\\\seven.txt'));\n"
      "print(File.list(1).length, File.remove('0:\\\\seven.txt') < 0);\n");
  EXPECT_EQ(body(log),
            "0 0 \r\n"
            "0 -2 -2 \r\n"
            "1 seven.txt 5 0 \r\n"
            "-2 -2 0 \r\n"
            "0 true \r\n"
            "SCRIPT END\r\n");
  // outside.txt must still read keep, even though a script tried to overwrite it through a name
  // with dot-dot parts.
  std::ifstream in(tmp.path().toStdString() + "/outside.txt");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
}

TEST_F(FileModule, ArgumentMessages) {
  const ErrorCase cases[] = {
      {"File.open()", "missing argument filename"},
      {"File.open(1)", "filename should be a string, number given"},
      {"File.close('0')", "filehandle should be a number, string given"},
      {"File.read(0)", "missing argument len"},
      {"File.read(0, 0)", "invalid read len."},
      {"File.read(7, -1)", "invalid read len."},
      {"File.write(0)", "missing argument 2"},
      {"File.write(0, 5)", "argument 2 should be a string or bytes."},
      {"File.seek(0)", "missing argument offset"},
      {"File.readfile('1', -1)", "invalid read len."},
      {"File.writefile('1')", "missing argument 2"},
      {"File.list(2)", "wrong storage device."},
      {"File.list(-1)", "wrong storage device."},
      {"File.rename('1')", "missing argument new filename"},
      {"File.rename(1, '2')", "old filename should be a string, number given"},
      {"File.remove()", "missing argument filename"},
  };
  // Each call runs in a run of its own, and only the error message before its trace is compared.
  expect_errors(r, cases);
}

// The first run leaves all four handles open. The second run still gets 0 and 1, so handles a run
// leaves open do not outlast it.
TEST_F(FileModule, HandlesLeftOpenAreClosedAtTheEnd) {
  r.run("File.open('1'); File.open('2'); File.open('3'); File.open('4');\n");
  const std::string log = r.run("print(File.open('1'), File.open('5'));\n");
  EXPECT_EQ(body(log), "0 1 \r\nSCRIPT END\r\n");
}
