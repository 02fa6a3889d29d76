// Check codes, container detection and decryption. The ciphertexts below were
// made independently (openssl enc -sm4-ecb -nopad with the MD5 of TESTWORD).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "io_script_run.h"
#include "runtime/script_loader.h"

using namespace corvane;

namespace {

// The fixed ciphertext blocks below decrypt to their stated text only under this word.
constexpr std::string_view kWord = "TESTWORD";

// "abcde" then 11 zero bytes.
const std::vector<std::uint8_t> kAbcdeBlock = {0x63, 0x6e, 0xa4, 0x0e, 0x7a, 0xf6, 0x98, 0xc5,
                                               0xd4, 0x34, 0x07, 0xbb, 0x81, 0x5a, 0x20, 0xd1};
// "print(\"hi from a box\");\n" then 8 zero bytes.
const std::vector<std::uint8_t> kPrintBlocks = {0xca, 0xb7, 0x2e, 0x77, 0xe0, 0x49, 0xe8, 0x0d, 0x2d, 0x08, 0x1b,
                                                0xef, 0xf1, 0x49, 0x12, 0x82, 0x05, 0x6a, 0xe8, 0x95, 0x33, 0xfb,
                                                0x99, 0x44, 0x2c, 0xe8, 0xa0, 0xdb, 0xc0, 0x6e, 0x17, 0xfd};

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Puts the two container header bytes in front of an encrypted body and leaves the body unchanged.
std::vector<std::uint8_t> container(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> c = {0xEA, 0x5E};
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

// This uses EXPECT rather than ASSERT, so the path is returned even if the file cannot be opened.
// The QFile closes when it goes out of scope, which writes the data out before the caller uses the
// path.
QString write_file(const QTemporaryDir& dir, const char* name, const std::vector<std::uint8_t>& data) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
  return path;
}

}  // namespace

TEST(LoaderCheckCode, XorOfLittleEndianWords) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint16_t code;
  } cases[] = {
      {bytes("abc"), 0x6261}, {bytes("abcd"), 0x0602}, {{}, 0},          {bytes("a"), 0},
      {{0xEA, 0x5E}, 0x5EEA}, {{0xff, 0xff, 0xff, 0xff}, 0}, {{0x01, 0x80, 0x07}, 0x8001},
  };
  // "abc" is the word 0x6261 ('a' low, 'b' high), and the odd 'c' is left out. "abcd" gives 0x6261
  // XOR 0x6463 = 0x0602. {0x01, 0x80, 0x07} gives 0x8001, and no data gives 0.
  for (const Case& c : cases) EXPECT_EQ(check_code(c.data.data(), c.data.size()), c.code);
  EXPECT_EQ(check_code_text(0x6261), QStringLiteral("校验码：0x6261"));
  // The code is written as four uppercase hex digits, padded with zeros, so 0xab becomes 0x00AB.
  EXPECT_EQ(check_code_text(0xab), QStringLiteral("校验码：0x00AB"));
}

TEST(LoaderContainer, DetectionNeedsMoreThanTheHeader) {
  const std::vector<std::uint8_t> two = {0xEA, 0x5E}, three = {0xEA, 0x5E, 0}, other = {0x5E, 0xEA, 0};
  // The two header bytes alone are not enough; at least one byte must follow them. The byte order
  // matters, and a null pointer with no length is never a container.
  EXPECT_FALSE(is_container(two.data(), two.size()));
  EXPECT_TRUE(is_container(three.data(), three.size()));
  EXPECT_FALSE(is_container(other.data(), other.size()));
  EXPECT_FALSE(is_container(nullptr, 0));
}

TEST(LoaderContainer, DecryptsIndependentlyMadeBlocks) {
  std::vector<std::uint8_t> one = kAbcdeBlock;
  // decrypt_container returns the text length with trailing zero bytes dropped. A 16-byte block
  // holding "abcde" and 11 zeros gives 5, and the 32-byte block gives 24.
  ASSERT_EQ(decrypt_container(one.data(), one.size(), kWord), 5);
  EXPECT_EQ(std::string(one.begin(), one.begin() + 5), "abcde");

  std::vector<std::uint8_t> two = kPrintBlocks;
  ASSERT_EQ(decrypt_container(two.data(), two.size(), kWord), 24);
  EXPECT_EQ(std::string(two.begin(), two.begin() + 24), "print(\"hi from a box\");\n");

  std::vector<std::uint8_t> odd(17, 1);
  // 17 bytes are not a whole number of 16-byte blocks, so the call returns -1 and leaves the
  // buffer untouched.
  EXPECT_EQ(decrypt_container(odd.data(), odd.size(), kWord), -1);
  EXPECT_EQ(odd, std::vector<std::uint8_t>(17, 1));  // left as it was
}

TEST(LoaderContainer, ScriptTextOfEachFileForm) {
  // 18 bytes: the check code is that of the 5 plain bytes.
  auto text = script_text(container(kAbcdeBlock), kWord);
  EXPECT_EQ(std::string(text.begin(), text.end()), "abcde");
  EXPECT_EQ(check_code(text.data(), text.size()), check_code("abcde", 5));

  // 19 bytes: not whole blocks, taken as stored (last byte out of the code).
  std::vector<std::uint8_t> nineteen = container(kAbcdeBlock);
  nineteen.push_back(0x33);
  // 19 bytes minus the 2 header bytes leaves 17, which is not whole blocks, so script_text returns
  // the file as it is.
  EXPECT_EQ(script_text(nineteen, kWord), nineteen);

  // A wrong word gives garbage that is taken as text all the same.
  auto garbage = script_text(container(kAbcdeBlock), "WRONGKEY");
  EXPECT_NE(std::string(garbage.begin(), garbage.end()), "abcde");
  // Decrypting with the wrong word still gives one block's worth of bytes at most, after the
  // trailing zeros are cut.
  EXPECT_LE(garbage.size(), 16u);

  const std::vector<std::uint8_t> plain = bytes("print(1);");
  EXPECT_EQ(script_text(plain, kWord), plain);
}

TEST(LoaderContainer, PackRoundTrips) {
  for (std::string_view s : {std::string_view(""), std::string_view("x"), std::string_view("0123456789abcdef"),
                             std::string_view("print(\"hi from a box\");\n")}) {
    std::vector<std::uint8_t> packed = pack_container(s.data(), s.size(), kWord);
    EXPECT_TRUE(is_container(packed.data(), packed.size())) << s;
    // Every packed form is the header plus whole 16-byte blocks, including the one for the empty
    // string. Each one unpacks to exactly the text it was made from.
    EXPECT_EQ((packed.size() - 2) % 16, 0u);
    auto back = script_text(packed, kWord);
    EXPECT_EQ(std::string(back.begin(), back.end()), s);
  }
  // The same bytes as the independent tool made.
  const std::string abcde = "abcde";
  // "abcde" packed under kWord is byte for byte the fixed block. This means packing pads with
  // zeros the same way.
  EXPECT_EQ(pack_container(abcde.data(), abcde.size(), kWord), container(kAbcdeBlock));
}

TEST(LoaderContainer, AWrongKeyWordShowsInWhatItDecryptsTo) {
  for (std::string_view s : {std::string_view("x"), std::string_view("0123456789abcdef"),
                             std::string_view("print(\"hi\");\r\n\tvar s = '\xe4\xb8\xad\xe6\x96\x87';\n")}) {
    const std::vector<std::uint8_t> packed = pack_container(s.data(), s.size(), kWord);
    // The flag starts true, so the test can see a successful decryption clear it.
    bool wrong_key = true;
    EXPECT_EQ(script_text(packed, kWord, &wrong_key), bytes(s));
    EXPECT_FALSE(wrong_key) << s;
    script_text(packed, "WRONGKEY", &wrong_key);
    EXPECT_TRUE(wrong_key) << s;
  }
  bool wrong_key = true;
  script_text(bytes("print(1);"), kWord, &wrong_key);
  EXPECT_FALSE(wrong_key);  // plain text is never blamed on the key
}

TEST(LoaderFiles, AContainerUnderAnotherKeyWordRunsAndTheKeyWordIsBlamed) {
  QTemporaryDir dir;
  const std::string text = "print('from the box', 1 + 2);\n";
  io_test::ScriptRun r;
  EXPECT_EQ(r.run_file(write_file(dir, "right.js", pack_container(text.data(), text.size(), key_word()))),
            "SCRIPT BEGIN\r\nfrom the box 3 \r\nSCRIPT END\r\n");
  // Under the right key the run gives no notice. Under another word the run still goes ahead, and
  // exactly one notice names the file and the likely cause.
  EXPECT_TRUE(r.view.notices.empty());
  // The box runs whatever it decrypted; the user is told the likely cause.
  r.run_file(write_file(dir, "other.js", pack_container(text.data(), text.size(), "NOTMYKEY")));
  ASSERT_EQ(r.view.notices.size(), 1u);
  EXPECT_EQ(r.view.notices[0],
            "other.js is encrypted and does not decrypt to text: the key word is likely wrong "
            "(CORVANE_KEY_WORD, or corvane-run --key-word)");
}

TEST(LoaderFiles, BrowseAndRunForms) {
  QTemporaryDir dir;
  const QString plain = write_file(dir, "plain.js", bytes("abc"));
  const QString boxed = write_file(dir, "boxed.js", container(kPrintBlocks));
  const QString empty = write_file(dir, "empty.js", {});

  // For plain files the check code is taken over the raw bytes, and an empty file gives 0x0000.
  // For a container it is taken over the decrypted text. A file that does not exist gives an empty
  // string.
  EXPECT_EQ(inspect_script(plain, kWord), QStringLiteral("校验码：0x6261"));
  EXPECT_EQ(inspect_script(empty, kWord), QStringLiteral("校验码：0x0000"));
  const std::string print_text = "print(\"hi from a box\");\n";
  EXPECT_EQ(inspect_script(boxed, kWord), check_code_text(check_code(print_text.data(), print_text.size())));
  EXPECT_EQ(inspect_script(dir.filePath("missing.js"), kWord), QString());

  std::vector<std::uint8_t> text;
  ASSERT_EQ(load_script(boxed, kWord, &text), ScriptLoad::OK);
  EXPECT_EQ(std::string(text.begin(), text.end()), print_text);
  // load_script reports a file it cannot open as CANNOT_OPEN, instead of returning empty text.
  EXPECT_EQ(load_script(dir.filePath("missing.js"), kWord, &text), ScriptLoad::CANNOT_OPEN);
}

TEST(LoaderFiles, RunDecryptsAContainer) {
  QTemporaryDir dir;
  const std::string text = "print('from the box', 1 + 2);\n";
  const QString boxed = write_file(dir, "boxed.js", pack_container(text.data(), text.size(), key_word()));
  io_test::ScriptRun r;
  EXPECT_EQ(r.run_file(boxed), "SCRIPT BEGIN\r\nfrom the box 3 \r\nSCRIPT END\r\n");
}

TEST(LoaderKeyWord, OverrideWinsOverTheBuild) {
  // The built-in word has 8 bytes. After set_key_word, key_word() returns the override instead of
  // the built-in word.
  EXPECT_EQ(built_in_key_word().size(), 8u);
  set_key_word("OVERRIDE");
  EXPECT_EQ(key_word(), "OVERRIDE");
}
