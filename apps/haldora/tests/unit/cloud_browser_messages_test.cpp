// The cloud browser's download line and firmware question.

#include <gtest/gtest.h>

#include <vector>

#include "cloud_browser/messages.hpp"
#include "haldora/i18n.hpp"

namespace cloud_browser_messages_test {

using namespace haldora::cloud_browser;

using haldora::i18n::Text;

// The job's texts arrive as what they are made of: the line reads in the
// language shown, the reasons given by the storage as given.
TEST(CloudBrowserMessages, DownloadLines) {
  struct Case {
    const char* name;
    DownloadSummary summary;
    const char* english;
    bool ok;
    const char* chinese;
  };
  // The first cases set more than one ending at once to fix which wins: an error text comes before
  // a cancel, and a cancel before single failures. Files already there are taken off the count, so
  // 3 done with 3 there reads as 0 downloaded, and 3072 bytes read as 3.00 KB.
  const std::vector<Case> cases = {
      {"the job failed",
       {Text::trf("Cannot create {}: {}", "/d", Text::verbatim("Permission denied")), true, {Text::verbatim("x")}, 3, 1,
        0, 10, false, "/d"},
       "Cannot create /d: Permission denied", false, "无法创建 /d：Permission denied"},
      {"cancelled", {std::nullopt, true, {Text::verbatim("x")}, 3, 1, 0, 10, false, "/d"},
       "Download cancelled after 1 file(s).", false, "已在 1 个文件后取消下载。"},
      {"two failures",
       {std::nullopt,
        false,
        {Text::trf("{}: {}", "a.zvd", Text::verbatim("404")), Text::trf("{}: {}", "b.zvd", Text::tr("not a plain file name"))},
        5,
        3,
        0,
        10,
        false,
        "/d"},
       "2 of 5 log(s) failed: a.zvd: 404; b.zvd: not a plain file name", false,
       "2 个日志失败（共 5 个）：a.zvd: 404；b.zvd: 不是普通文件名"},
      {"all already there", {std::nullopt, false, {}, 3, 3, 3, 3072, false, "/data/logs"},
       "Downloaded 0 file(s) (3.00 KB) to /data/logs; 3 already there.", true,
       "已下载 0 个文件（3.00 KB）到 /data/logs；3 个已存在。"},
      {"converted", {std::nullopt, false, {}, 2, 2, 0, 512, true, "/out"},
       "Downloaded and converted 2 file(s) (512.00 B) to /out.", true, "已下载并转换 2 个文件（512.00 B）到 /out。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The message is made once, in English, and then read in both languages. This works only if it
    // keeps its parts and puts the words together in str(). Verbatim parts such as 404 stay as
    // they are, while translated parts change.
    const DownloadMessage message = download_message(c.summary);
    EXPECT_EQ(message.text.str(), c.english);
    EXPECT_EQ(message.ok, c.ok);
    {
      // The guard holds only to the end of this block. The check after it shows that the former
      // language is back.
      const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(message.text.str(), c.chinese);
    }
    EXPECT_EQ(message.text.str(), c.english) << "back in English";
  }
}

TEST(CloudBrowserMessages, FirmwareConfirmationText) {
  // 1536 bytes are 1.5 times 1024, shown below as 1.5 KB.
  const std::vector<std::uint8_t> image(1536, 0xAB);
  FirmwareQuestion q;
  // The spaces around the name must be gone in the text, which says "Bucket: fleet".
  q.bucket = "  fleet  ";
  q.folder = "ZOV03_SN1234567";
  q.logger_label = "SN1234567";
  q.version = "2.1.14";
  q.file_label = "zod_2.1.14.bin";
  q.image = image;
  // An interval above zero adds the words "every 600 s in this account". Since running_firmware is
  // not set yet, the text says "not reported".
  q.firmware_check_interval = 600;
  q.notes = {haldora::i18n::Text::verbatim("The logger runs the same version.")};
  EXPECT_EQ(firmware_confirmation_text(q),
            "Send new firmware to the logger?\n\nBucket: fleet\nFolder: ZOV03_SN1234567/\nLogger: SN1234567\n\n"
            "Firmware now: not reported\nNew firmware: 2.1.14 (zod_2.1.14.bin)\n\n"
            "These files will be written (files with the same names are replaced):\n"
            "    ZOV03_SN1234567/firmware.bin  (1.5 KB)\n"
            "    ZOV03_SN1234567/firmware.sha  (32 bytes)\n"
            "\nfirmware.sha holds the SHA-256 of firmware.bin (32 bytes, as the ZOD firmware checks it) and is "
            "written last. The logger looks for new firmware at its next firmware check (every 600 s in this "
            "account) and installs it, restarting; it reports the new version in Status.json.\n"
            "\nThe logger runs the same version.\n");
  // With no interval the bracket about the seconds has to vanish altogether, not read "every 0 s".
  q.firmware_check_interval = 0;
  q.running_firmware = "2.1.13";
  q.notes.clear();
  // 3 * 1048576 / 2 is 1572864 bytes, one and a half times 1024 * 1024, so the size changes its
  // unit and reads 1.5 MB.
  const std::vector<std::uint8_t> large(3 * 1048576 / 2, 1);
  q.image = large;
  const auto text = firmware_confirmation_text(q);
  EXPECT_NE(text.find("Firmware now: 2.1.13\n"), std::string::npos);
  EXPECT_NE(text.find("firmware.bin  (1.5 MB)\n"), std::string::npos);
  // Checking the end of the text also shows that, with the notes cleared, nothing follows the
  // fixed sentence, not even an empty line.
  EXPECT_TRUE(text.ends_with("next firmware check and installs it, restarting; it reports the new version in "
                             "Status.json.\n"));
}

}  // namespace cloud_browser_messages_test
