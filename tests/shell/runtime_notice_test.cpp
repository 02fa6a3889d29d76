// The runtime's English notices shown in the window's language: each known
// form in Chinese (a port's reason too), English and unknown texts as they are,
// and a real notice of a run reaching the log in Chinese.
#include "shell/language.h"
#include "shell/runtime_notice.h"
#include <QComboBox>

#include "window_fixture.h"

namespace {

TEST(RuntimeNotice, KnownFormsComeInChineseAndOthersAsTheyAre) {
  struct Case {
    const char* runtime;
    const char* chinese;
  } cases[] = {
      {"UART2 on ttyS0: cannot open it (in use by another program: minicom, pid 4242)",
       "UART2 的主机端口 ttyS0 无法打开（被另一个程序占用：minicom，pid 4242）"},
      {"UART2 on ttyS0: cannot open it (already bridged to another UART)",
       "UART2 的主机端口 ttyS0 无法打开（已连接到本次运行的另一个 UART）"},
      {"UART1 on /dev/ttyUSB0: the port failed (Resource temporarily unavailable %2) and is closed",
       "UART1 的主机端口 /dev/ttyUSB0 出错（Resource temporarily unavailable %2），端口已关闭"},
      {"UART3 on ttyS1: writing failed (输入/输出错误); the port is closed", "UART3 的主机端口 ttyS1 写入失败（输入/输出错误），端口已关闭"},
      {"a.js is encrypted and does not decrypt to text: the key word is likely wrong (CORVANE_KEY_WORD, or corvane-run --key-word)",
       "a.js 是加密的脚本，解密后不是文本：密钥很可能不对（CORVANE_KEY_WORD 或 corvane-run --key-word）"},
      {"storage folders are in /home/u/.local/share/corvane (the program's folder is not for user data)",
       "存储文件夹在 /home/u/.local/share/corvane（程序所在的文件夹不存放用户数据）"},
      {"something else entirely", "something else entirely"},
  };
  apply_language(Language::CHINESE);
  for (const Case& c : cases) EXPECT_EQ(window_notice(QString::fromUtf8(c.runtime)), QString::fromUtf8(c.chinese)) << c.runtime;
  apply_language(Language::ENGLISH);
  for (const Case& c : cases) EXPECT_EQ(window_notice(QString::fromUtf8(c.runtime)), QString::fromUtf8(c.runtime));
  apply_language(Language::CHINESE);
}

// The runtime's own text, as a run reports it, reaches the log in Chinese.
TEST_F(MainWindow, AHostPortThatCannotBeOpenedIsReportedInTheWindowsLanguage) {
  apply_language(Language::CHINESE);
  corvane::DeviceConfig config;
  config.uarts = 1;
  dialog_->apply_config(config);
  find_control<QComboBox>(dialog_.get(), control::UART_CHOOSER)->setEditText(QStringLiteral("/dev/corvane-none"));
  run(write_script("a.js", "print('a');\n"));
  ASSERT_TRUE(wait_for_log("UART1 的主机端口 /dev/corvane-none 无法打开")) << log().toStdString();
  EXPECT_FALSE(log().contains(QStringLiteral("cannot open it")));
}

// The storage note comes as a line of log text (corvane-run prints it so);
// the window shows it as its own notice, between the box's lines.
TEST_F(MainWindow, TheStorageNoteIsShownInTheWindowsLanguage) {
  apply_language(Language::CHINESE);
  dialog_->append_log("a\r\nstorage folders are in /d/corvane (the program's folder is not for user data)\r\nb\r\n");
  EXPECT_TRUE(wait_for_log("b")) << log().toStdString();
  EXPECT_EQ(log(), QStringLiteral("a\n存储文件夹在 /d/corvane（程序所在的文件夹不存放用户数据）\nb\n"));
}

}  // namespace
