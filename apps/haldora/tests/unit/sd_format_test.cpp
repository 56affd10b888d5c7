// Formatting the SD card: the job against the emulated logger over USB and
// TCP (the command it sends, the settle wait, the failure texts), and the
// format window's steps, partition editor, status line, layout bar and
// confirmation.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "message_box_click.hpp"
#include "format/format.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"

namespace sd_format_test {

using namespace std::chrono_literals;
namespace hf = haldora::format;
using Bytes = std::vector<std::uint8_t>;

// A sleeper that only writes down what it was asked to wait.
struct Naps {
  // The lock is there because a job may call the sleeper from its own thread, as in
  // FailuresFollowTheLanguage. The tests read the list without it, but only once the job has
  // returned or its thread has been joined.
  std::mutex lock;
  std::vector<kolven_link::Millis> taken;
  // The returned function keeps a pointer to this object, so the Naps must outlive every job that
  // holds the sleeper. It returns at once, which lets the 5 and 10 second settle waits be checked
  // without spending them.
  kolven_link::Sleeper sleeper() {
    return [this](kolven_link::Millis d) {
      std::lock_guard l(lock);
      taken.push_back(d);
    };
  }
};

// The format commands (0x0e, 0x28) the fake USB device was sent, with their
// payloads: [sequence][length][code][payload][checksum].
std::vector<std::pair<std::uint16_t, Bytes>> usb_format_commands(device_test::UsbLogger& usb) {
  std::vector<std::pair<std::uint16_t, Bytes>> out;
  for (const Bytes& frame : usb.face.device()->written(0x02)) {
    // Five bytes come before the payload and one checksum byte after it, so six bytes is a frame
    // with an empty payload. In anything shorter, the payload range below would end before it
    // begins.
    if (frame.size() < 6) continue;
    // The code is stored low byte first in bytes 3 and 4: 28 00 reads as 0x28. Bytes 0 to 2 hold
    // the sequence and the length.
    const auto code = static_cast<std::uint16_t>(frame[3] | (frame[4] << 8));
    if (code == 0x0e || code == 0x28) out.emplace_back(code, Bytes(frame.begin() + 5, frame.end() - 1));
  }
  return out;
}

// The format command codes the emulated logger handled.
std::vector<std::pair<std::uint16_t, Bytes>> codes_only(const testkit::emu::LoggerEmulator& emulator) {
  // The emulator reports only codes, so each is paired with an empty payload. That gives the list
  // the same type as the USB one and lets both be compared in the same way.
  std::vector<std::pair<std::uint16_t, Bytes>> out;
  for (const std::uint16_t code : emulator.received_codes())
    if (code == 0x0e || code == 0x28) out.emplace_back(code, Bytes{});
  return out;
}

// A layout is optional: a list gives the percentage of each partition in order, while nullopt asks
// for a single partition and takes the other format command.
const hf::PartitionLayout kFour = std::vector<std::uint8_t>{25, 25, 25, 25};

TEST(FormatJob, CommandsWaitsAndResults) {
  struct Case {
    std::string name;
    hf::PartitionLayout layout;
    // Partition support is judged from this level. Level 0 refuses a four-partition layout before
    // anything is sent, yet still allows the single-partition format, as the status 3 case shows.
    std::uint8_t feature_level;
    std::uint16_t status;
    std::vector<std::pair<std::uint16_t, Bytes>> sent;
    std::vector<kolven_link::Millis> waits;
    std::optional<std::string> failure;
  };
  // The 0x28 payload is the two bytes that 0x0e also carries, then the partition count, then one
  // percentage per partition: 1, 0, 4, 25, 25, 25, 25. A logger that answers with a bad status has
  // still been given the command, so the job waits before it reports the failure. A refused layout
  // sends nothing and waits for nothing.
  const std::vector<Case> cases = {
      {"one partition", std::nullopt, 1, 0, {{0x0e, {1, 0}}}, {5000ms}, std::nullopt},
      {"four partitions", kFour, 1, 0, {{0x28, {1, 0, 4, 25, 25, 25, 25}}}, {10000ms}, std::nullopt},
      {"status 3 still waits", std::nullopt, 0, 3, {{0x0e, {1, 0}}}, {5000ms},
       "Application was unable to complete the format! (device status 3)"},
      {"no partition support", kFour, 0, 0, {}, {}, "This logger's firmware does not support SD card partitions"},
  };
  for (const bool tcp : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + (tcp ? " over TCP" : " over USB"));
      testkit::emu::EmuSetup setup;
      setup.format_status = c.status;
      std::shared_ptr<kolven_link::LoggerLink> link;
      std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
      // Just one of the two devices is built in each round. They are declared outside the branches
      // so that the chosen one stays alive until the checks at the end of the round, and not just
      // to the closing brace of its branch.
      std::optional<device_test::UsbLogger> usb;
      std::optional<device_test::TcpLogger> net;
      if (tcp) {
        net.emplace(setup);
        link = net->link;
        emulator = net->emulator;
      } else {
        usb.emplace(setup);
        link = usb->link;
        emulator = usb->emulator;
      }
      ASSERT_TRUE(link);
      // The level is set by hand on the open link, so the table decides whether partitions are
      // supported. This has to come before the job, which reads it to accept or refuse the layout.
      link->set_link_flags({c.feature_level, 0});
      Naps naps;
      // The wait is worked out from the same layout that is sent: 5000 ms for one partition, 10000
      // ms for the four of kFour.
      const auto result = hf::format_job(*link, c.layout, hf::settle_time(c.layout), naps.sleeper());
      if (tcp) {
        std::vector<std::pair<std::uint16_t, Bytes>> codes;
        // Over TCP the payloads are not observed here, so they are emptied on the expected side as
        // well. The payload bytes themselves are checked in the USB round.
        for (const auto& [code, payload] : c.sent) codes.emplace_back(code, Bytes{});
        EXPECT_EQ(codes_only(*emulator), codes);
      } else {
        EXPECT_EQ(usb_format_commands(*usb), c.sent);
      }
      EXPECT_EQ(naps.taken, c.waits);
      if (c.failure) {
        // This must stop the test when the job succeeded, because reading error() of a result that
        // holds a value is undefined behaviour.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *c.failure);
      } else {
        EXPECT_TRUE(result);
      }
      if (!c.failure) {
        // The emulator's own card state shows that the command was carried out and not just
        // received: four partitions after kFour, one after nullopt. Failed cases are left out,
        // since they promise nothing about the card.
        EXPECT_EQ(emulator->state().partitions.size(), c.layout ? c.layout->size() : 1u);
      }
    }
  }
}

// A command the logger never answers fails at once with the link's own
// text, without the settle wait.
TEST(FormatJob, TimeOutFailsWithoutWaiting) {
  testkit::emu::EmuSetup setup;
  // Only the single-partition command goes unanswered, and that is the one a nullopt layout sends.
  setup.unanswered = {0x0e};
  device_test::UsbLogger usb(setup);
  Naps naps;
  // The usual settle time is still handed over, so an empty list of naps means the job skipped the
  // wait, not that it was given nothing to wait for.
  const auto result = hf::format_job(*usb.link, std::nullopt, hf::settle_time(std::nullopt), naps.sleeper());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().english().starts_with("Application was unable to complete the format! (")) << result.error();
  // The words inside the brackets belong to the link, so the test looks only for a mention of time
  // and does not fix the full sentence.
  EXPECT_NE(result.error().english().find("time"), std::string::npos) << result.error();
  EXPECT_TRUE(naps.taken.empty());
}

// Over the network the format command waits far longer than other
// commands: an answer that comes after the ordinary reply time-out is taken.
TEST(FormatJob, LateAnswerOverTcpSucceeds) {
  testkit::emu::EmuSetup setup;
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup);
  testkit::emu::TcpFace face(emulator);
  // Time moves here only when the link sleeps: its sleeper advances this clock instead of
  // blocking. Both are captured or passed by reference, so the clock is declared before the link
  // and outlives it.
  testkit::ManualClock clock;
  kolven_link::socket::SocketSettings s;
  s.command_port = face.command_port();
  s.stream_port = face.stream_port();
  s.connect_timeout = 2s;
  s.reply_timeout = 500ms;
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock, [&](kolven_link::Millis d) { clock.advance(d); });
  ASSERT_TRUE(link);
  // The answer comes after 1500 ms, three times the 500 ms reply time-out set above, so the job
  // succeeds only if the format command has a longer limit of its own. The delay is set once the
  // link is open, to leave the connecting itself out of it.
  face.delay_next(1500ms);
  Naps naps;
  const auto result = hf::format_job(**link, std::nullopt, hf::settle_time(std::nullopt), naps.sleeper());
  EXPECT_TRUE(result) << result.error();
  EXPECT_EQ(naps.taken, std::vector<kolven_link::Millis>{5000ms});
}

// The job runs on a thread of its own, in English; what it hands back is
// written out in the language of the thread that shows it. The link's own
// reason stays as the link gave it.
TEST(FormatJob, FailuresFollowTheLanguage) {
  const std::string prefix = "Application was unable to complete the format! (";
  struct Case {
    std::string name;
    hf::PartitionLayout layout;
    std::uint8_t feature_level;
    std::uint16_t status;
    bool unanswered;
    std::string english;  // empty: the link's reason inside the prefix
    std::string chinese;  // "{}": that reason
  };
  const std::vector<Case> cases = {
      {"device status", std::nullopt, 1, 3, false, "Application was unable to complete the format! (device status 3)",
       "程序无法完成格式化！（设备状态 3）"},
      {"no partition support", kFour, 0, 0, false, "This logger's firmware does not support SD card partitions",
       "此记录仪的固件不支持 SD 卡分区"},
      {"no answer", std::nullopt, 1, 0, true, "", "程序无法完成格式化！（{}）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::emu::EmuSetup setup;
    setup.format_status = c.status;
    if (c.unanswered) setup.unanswered = {0x0e};
    device_test::UsbLogger usb(setup);
    ASSERT_TRUE(usb.link);
    usb.link->set_link_flags({c.feature_level, 0});
    std::optional<hf::FormatJobResult> result;
    Naps naps;
    // The worker writes the result and the naps through references to this frame's variables.
    // Joining before they are read is what makes that free of a data race and keeps them alive for
    // as long as the worker runs.
    std::thread worker([&] { result = hf::format_job(*usb.link, c.layout, hf::settle_time(c.layout), naps.sleeper()); });
    worker.join();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    const haldora::i18n::Text& text = result->error();
    std::string english = c.english;
    std::string chinese = c.chinese;
    // The link's reason is not known in advance, so it is cut out of the English text and put into
    // the Chinese pattern. With the prefix followed by "abc)", the length less the prefix less one
    // leaves "abc", and the expected Chinese ends in （abc）. The check on the prefix and the
    // closing bracket must come first, or the cut could take the wrong characters.
    if (english.empty()) {
      english = text.str();
      ASSERT_TRUE(english.starts_with(prefix) && english.ends_with(")")) << english;
      const std::string reason = english.substr(prefix.size(), english.size() - prefix.size() - 1);
      EXPECT_NE(reason.find("time"), std::string::npos) << reason;
      chinese.replace(chinese.find("{}"), 2, reason);
    }
    EXPECT_EQ(text.str(), english);
    {
      // The guard changes the language for this block only. The same Text object is read before,
      // inside and after it, which shows that the wording is made at each reading and not fixed
      // when the job failed.
      const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
      EXPECT_EQ(text.str(), chinese);
    }
    EXPECT_EQ(text.str(), english) << "English again";
  }
}

// ---- the window ---------------------------------------------------------------

TEST(FormatWindow, EvenSplitAndCountChanges) {
  // The shares are whole numbers that add up to 100, with the remainder going to the last row: 100
  // / 3 gives 33, 33 and 34.
  EXPECT_EQ(hf::even_split(1), (std::vector<std::string>{"100"}));
  EXPECT_EQ(hf::even_split(2), (std::vector<std::string>{"50", "50"}));
  EXPECT_EQ(hf::even_split(3), (std::vector<std::string>{"33", "33", "34"}));
  EXPECT_EQ(hf::even_split(4), (std::vector<std::string>{"25", "25", "25", "25"}));
  // The values are the selected row counted from zero, the row texts and the row count. Row 3 is
  // the fourth row, which stops existing when the count falls to 3.
  hf::Partitions step{std::size_t{3}, hf::even_split(4), 4};
  hf::change_count(step, 3);
  EXPECT_EQ(step.texts, (std::vector<std::string>{"33", "33", "34"}));
  EXPECT_FALSE(step.selected) << "the fourth row went";
  // Row 1 exists under both counts, so its selection survives the change, while the texts are
  // again replaced by an even split.
  step.selected = 1;
  hf::change_count(step, 4);
  EXPECT_EQ(step.texts, hf::even_split(4));
  EXPECT_EQ(step.selected, std::optional<std::size_t>(1));
}

TEST(FormatWindow, TypedCharactersAndPercentages) {
  // The filter on typed characters is narrower than the parser: a plus sign cannot be typed, yet
  // "+25" parses when it is already in the text.
  for (const ImWchar c : {ImWchar('a'), ImWchar('Z'), ImWchar('.'), ImWchar('-'), ImWchar('+'), ImWchar(0x4E00)})
    EXPECT_FALSE(hf::percent_char(c)) << int(c);
  for (const ImWchar c : {ImWchar('0'), ImWchar('9'), ImWchar(' '), ImWchar('%')}) EXPECT_TRUE(hf::percent_char(c));
  // Outer spaces, trailing percent signs and one leading plus are dropped, and what is left must
  // be digits that fit 32 bits: 4294967295 passes, one more does not. A space between digits or a
  // percent sign in front spoils the text. The 10 to 100 range is not applied here but in
  // validate.
  const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
      {"25 %", 25}, {" 25% ", 25}, {"+25", 25}, {"25%%", 25}, {"4294967295", 4294967295u},
      {"%", std::nullopt}, {"", std::nullopt}, {"4294967296", std::nullopt}, {"+", std::nullopt},
      {"2 5", std::nullopt}, {"-5", std::nullopt}, {"%25", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(hf::parse_percentage(text), value) << '"' << text << '"';
}

TEST(FormatWindow, Validation) {
  using V = std::vector<std::string>;
  // The number of rows is checked first, then each row, and the sum last: 50, 20 and 101 add up to
  // 171, but the report is about the third row. A sum below 100 is accepted, so four rows of 10
  // leave 60 % of the card unallocated.
  const std::vector<std::pair<V, std::expected<std::vector<std::uint8_t>, std::string>>> cases = {
      {{"10", "10", "10", "10"}, std::vector<std::uint8_t>{10, 10, 10, 10}},
      {{"100"}, std::vector<std::uint8_t>{100}},
      {{" 50 %", "+40"}, std::vector<std::uint8_t>{50, 40}},
      {{}, std::unexpected(std::string("Choose 1 to 4 partitions"))},
      {{"10", "10", "10", "10", "10"}, std::unexpected(std::string("Choose 1 to 4 partitions"))},
      {{"9", "50"}, std::unexpected(std::string("Master: a partition must be 10 to 100 %"))},
      {{"50", "%"}, std::unexpected(std::string("Backup 1: enter a whole percentage"))},
      {{"50", "20", "101"}, std::unexpected(std::string("Backup 2: a partition must be 10 to 100 %"))},
      {{"50", "50", "10"}, std::unexpected(std::string("Total size cannot exceed 100%!"))},
      // The first failure wins: a bad text before a too large sum.
      {{"90", "90", "x"}, std::unexpected(std::string("Backup 2: enter a whole percentage"))},
  };
  for (const auto& [texts, expected] : cases) {
    SCOPED_TRACE(texts.size());
    EXPECT_EQ(hf::validate(texts), expected);
  }
}

TEST(FormatWindow, StatusLineAndRows) {
  using V = std::vector<std::string>;
  const std::optional<std::uint64_t> card = 30720;  // MiB
  // The line is red whenever the split could not be accepted as it stands. The unallocated share
  // stops at zero, so 60 and 60 give a total of 120 % and 0 % left. A text that does not parse
  // replaces the totals, but the card size is still added.
  const struct {
    V texts;
    std::optional<std::uint64_t> card;
    std::string text;
    bool red;
  } cases[] = {
      {{"10", "10", "10", "10"}, std::nullopt, "Total 40 %  ·  unallocated 60 %", false},
      {{"10", "10", "10", "10"}, card, "Total 40 %  ·  unallocated 60 %  ·  card 30.00 GB", false},
      {{"5", "50"}, std::nullopt, "Total 55 %  ·  unallocated 45 %  (each partition needs at least 10 %)", true},
      {{"60", "60"}, std::nullopt, "Total 120 %  ·  unallocated 0 %  (over 100 %)", true},
      {{"60", "x"}, card, "Enter a whole percentage for every partition  ·  card 30.00 GB", true},
  };
  for (const auto& c : cases) {
    const hf::StatusLine line = hf::status_line(c.texts, c.card);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.red, c.red) << c.text;
  }
  // The typed text is tidied for display, and the size is the row's share of the card: 25 % of
  // 30720 MiB is 7680 MiB, or 7.50 GB at 1024 MiB each.
  const hf::PartitionRowCells with_card = hf::partition_row(1, " 25% ", card);
  EXPECT_EQ(with_card.name, "Backup 1");
  EXPECT_EQ(with_card.percent, "25 %");
  EXPECT_EQ(with_card.gigabytes, "7.50 GB");
  // Without a card size, or with a text that does not parse, there is nothing to multiply, so the
  // cell shows a dash.
  EXPECT_EQ(hf::partition_row(0, "25", std::nullopt).gigabytes, "–");
  EXPECT_EQ(hf::partition_row(0, "2x", card).gigabytes, "–");
  EXPECT_EQ(hf::partition_row(0, " % ", card).percent, "");
  // Row indexes start at zero and only four rows have names, so index 4 gets an empty name.
  EXPECT_EQ(hf::partition_row(4, "10", card).name, "");
}

TEST(FormatWindow, LayoutBarSegments) {
  // A bar 300 wide makes each 25 % segment 75 wide, and each segment begins where the one before
  // it ended.
  const auto quarters = hf::layout_segments({"25", "25", "25", "25"}, 300.0f);
  ASSERT_EQ(quarters.size(), 4u);
  const ImU32 colours[] = {haldora::editors::winforms::rgb(0x1BA1E2), haldora::editors::winforms::rgb(0xA05000),
                           haldora::editors::winforms::rgb(0x339933), haldora::editors::winforms::rgb(0xA2C139)};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(quarters[i].left, 75.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(quarters[i].right, 75.0f * static_cast<float>(i + 1));
    EXPECT_EQ(quarters[i].colour, colours[i]);
  }
  // 150 takes the whole bar and leaves no room for what follows.
  const auto full = hf::layout_segments({"150", "20"}, 313.0f);
  ASSERT_EQ(full.size(), 1u);
  EXPECT_FLOAT_EQ(full[0].right, 313.0f);
  // A row that does not parse is skipped but keeps its colour index.
  const auto skipped = hf::layout_segments({"x", "50", "0"}, 200.0f);
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_FLOAT_EQ(skipped[0].left, 0.0f);
  EXPECT_FLOAT_EQ(skipped[0].right, 100.0f);
  EXPECT_EQ(skipped[0].colour, colours[1]);
}

TEST(FormatWindow, ConfirmationTexts) {
  hf::SdFormatWindow window;
  window.serial = "1234567";
  EXPECT_EQ(hf::confirmation_text(window, std::nullopt),
            "Are you sure you want to format the SD card of logger 1234567?\n\nEvery log on it in every partition "
            "will be permanently erased. Download anything you need first.\n\nNew layout: one partition");
  // Once the card's information is known, the text names the number of logs; until then it can
  // only say that every log will go.
  window.card_info_known = true;
  window.log_count = 12;
  EXPECT_EQ(hf::confirmation_text(window, kFour),
            "Are you sure you want to format the SD card of logger 1234567?\n\nAll 12 log(s) on it in every partition "
            "will be permanently erased. Download anything you need first.\n\nNew layout: Master 25 %, Backup 1 25 %, "
            "Backup 2 25 %, Backup 3 25 %");
  EXPECT_EQ(hf::running_text(window), "Formatting the SD card of 1234567…");
}

// The steps as a table of transitions.
TEST(FormatWindow, StepTransitions) {
  // Steps are compared by which alternative the variant holds. The indexes are taken from real
  // values, so reordering the alternatives does not break the table.
  const auto index = [](const hf::FormatStep& s) { return s.index(); };
  const std::size_t closed = index(hf::Closed{}), confirm = index(hf::Confirm{}),
                    partitions = index(hf::Partitions{}), warning = index(hf::Warning{});
  struct Case {
    std::string name;
    hf::FormatStep from;
    bool supported;
    std::function<hf::FormatOutcome(hf::SdFormatWindow&)> event;
    std::size_t to;
    bool start;
    bool error_box;
  };
  // The handlers for the warning and the OK button return nothing, so these wrappers answer
  // Nothing to fit the table's event type. The null context lets the transitions run without a
  // drawn window.
  const auto warn = [](hf::WarningChoice c) {
    return [c](hf::SdFormatWindow& w) -> hf::FormatOutcome {
      hf::on_warning(w, c, nullptr);
      return hf::Nothing{};
    };
  };
  const auto ok = [](hf::SdFormatWindow& w) -> hf::FormatOutcome {
    hf::on_partitions_ok(w, nullptr);
    return hf::Nothing{};
  };
  const auto answer = [](std::uint8_t a) {
    return [a](hf::SdFormatWindow& w) { return hf::on_confirm_answer(w, a, nullptr); };
  };
  // The confirmation's answers are the message box's numbers: 2 is yes, 3 is no, and 255 means not
  // answered yet, which must leave the step alone. Yes closes the step and hands the layout out in
  // a Start, so the caller still has it after Confirm is gone.
  const std::vector<Case> cases = {
      {"single", hf::Warning{}, false, warn(hf::WarningChoice::Single), confirm, false, false},
      {"multi", hf::Warning{}, true, warn(hf::WarningChoice::Multi), partitions, false, false},
      {"multi unsupported", hf::Warning{}, false, warn(hf::WarningChoice::Multi), warning, false, false},
      {"warning cancel", hf::Warning{}, true, warn(hf::WarningChoice::Cancel), closed, false, false},
      {"ok fails", hf::Partitions{0, {"50", "50", "10"}, 3}, true, ok, partitions, false, true},
      {"ok passes", hf::Partitions{0, {"50", "50"}, 2}, true, ok, confirm, false, false},
      {"yes", hf::Confirm{kFour}, true, answer(2), closed, true, false},
      {"no", hf::Confirm{kFour}, true, answer(3), closed, false, false},
      {"no answer yet", hf::Confirm{kFour}, true, answer(255), confirm, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hf::SdFormatWindow window;
    window.partitions_supported = c.supported;
    window.step = c.from;
    const hf::FormatOutcome outcome = c.event(window);
    EXPECT_EQ(window.step.index(), c.to);
    EXPECT_EQ(window.error_box.has_value(), c.error_box);
    const auto* start = std::get_if<hf::Start>(&outcome);
    ASSERT_EQ(start != nullptr, c.start);
    if (start) {
      EXPECT_EQ(start->layout, kFour);
    }
  }
  hf::SdFormatWindow window;
  window.partitions_supported = true;
  window.step = hf::Warning{};
  // Choosing several partitions opens the editor on a split that is already valid, four times 25,
  // with the first row selected.
  hf::on_warning(window, hf::WarningChoice::Multi, nullptr);
  const auto& step = std::get<hf::Partitions>(window.step);
  EXPECT_EQ(step.texts, hf::even_split(4));
  EXPECT_EQ(step.selected, std::optional<std::size_t>(0));
  window.step = hf::Partitions{0, {"50", "50", "10"}, 3};
  hf::on_partitions_ok(window, nullptr);
  ASSERT_TRUE(window.error_box);
  EXPECT_EQ(window.error_box->message, "Total size cannot exceed 100%!");
  // A refused split keeps the typed texts, so the user corrects them and does not start again.
  EXPECT_EQ(std::get<hf::Partitions>(window.step).texts, (std::vector<std::string>{"50", "50", "10"}));
}

// The Running step ends only through the job's result: success, a failure
// text, or the job mechanism's text when the job ended without one.
TEST(FormatWindow, RunningEndsWithTheJobsResult) {
  const struct {
    std::string name;
    // Empty here means that the worker goes away without sending a result, which is a different
    // case from sending a failure.
    std::optional<hf::FormatJobResult> sent;
    std::string message;
    bool success;
  } cases[] = {
      {"success", hf::FormatJobResult{}, "Format Complete!", true},
      {"failure",
       std::unexpected(haldora::i18n::Text::trf("Application was unable to complete the format! (device status {})", 3)),
       "Application was unable to complete the format! (device status 3)", false},
      {"no result", std::nullopt, "format: worker stopped", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hf::SdFormatWindow window;
    hf::Running running;
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<hf::FormatJobResult>();
    {
      // The cell is guarded by its mutex, so the pending job is put in under the lock. It has to
      // be there before the first poll, which reads the receiving end to learn how the job stands.
      std::lock_guard lock(running.job.cell().mutex);
      running.job.cell().job.emplace(
          haldora::file_picker::PendingJob<hf::FormatJobResult>{std::move(receiver), "format", std::nullopt});
    }
    window.step = running;
    // With the sender alive and nothing sent, a poll must change nothing. This tells a job still
    // at work from one that ended without a result.
    EXPECT_TRUE(std::holds_alternative<hf::Nothing>(hf::poll_running(window, nullptr))) << "still running";
    EXPECT_TRUE(hf::is_running(window));
    if (c.sent) sender.send(*c.sent);
    { auto gone = std::move(sender); }
    EXPECT_TRUE(std::holds_alternative<hf::Finished>(hf::poll_running(window, nullptr)));
    const auto* done = std::get_if<hf::Done>(&window.step);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->message, c.message);
    EXPECT_EQ(done->success, c.success);
  }
}

// The result box shows the job's sentence in the language shown when it is
// drawn: a result that came in English reads in Chinese after a switch.
TEST(FormatWindow, TheResultBoxFollowsTheLanguage) {
  testkit::gui::FormHarness harness({900.0f, 700.0f});
  hf::SdFormatWindow window;
  window.step = hf::Done{haldora::i18n::Text::trf("Application was unable to complete the format! (device status {})", 3),
                         false};
  const auto drawn = [&] {
    std::string all;
    // Several frames are drawn because an ImGui window that fits itself to its contents needs the
    // measurements of an earlier frame. The text is then collected from the last frame only.
    for (int i = 0; i < 3; ++i)
      harness.frame([&](haldora::gui::DrawArea&) { hf::show_format_window(window, harness.context()); });
    for (const auto& run : testkit::gui::drawn_runs(*ImGui::GetDrawData())) all += run.text + "\n";
    return all;
  };
  const std::string english = drawn();
  EXPECT_NE(english.find("Application was unable to complete the format!"), std::string::npos) << english;
  {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    const std::string chinese = drawn();
    EXPECT_NE(chinese.find("程序无法完成格式化！（设备状态 3）"), std::string::npos) << chinese;
    EXPECT_EQ(chinese.find("Application"), std::string::npos) << chinese;
  }
  EXPECT_TRUE(std::holds_alternative<hf::Done>(window.step)) << "the box waits for its OK";
}

TEST(FormatWindow, MarqueeMoves) {
  // The offset starts a quarter of the track to the left of it, 304 / 4 = 76, and grows by 120 per
  // second, so after one second it is at 44.
  EXPECT_FLOAT_EQ(hf::marquee_offset(0.0, 304.0f), -76.0f);
  EXPECT_FLOAT_EQ(hf::marquee_offset(1.0, 304.0f), 120.0f - 76.0f);
  // One full sweep is 1.25 track widths.
  EXPECT_NEAR(hf::marquee_offset(380.0 / 120.0, 304.0f), -76.0f, 1e-3);
}

// An invalid split's error box stands above the Partitions window: its OK
// takes the mouse, and the window stays with the texts for another try.
TEST(FormatWindow, TheSplitErrorAnswersTheMouseAboveThePartitions) {
  namespace wf = haldora::editors::winforms;
  testkit::gui::FormHarness harness({900.0f, 700.0f});
  hf::SdFormatWindow window;
  window.partitions_supported = true;
  window.step = hf::Partitions{0, {"50", "50", "10"}, 3};
  // The drawing is kept as one function because finding the button and clicking it both need to
  // draw the same window again.
  const std::function<void(haldora::gui::DrawArea&)> draw = [&](haldora::gui::DrawArea&) {
    hf::show_format_window(window, harness.context());
  };
  harness.frame(draw);
  hf::on_partitions_ok(window, &harness.context());
  ASSERT_TRUE(window.error_box);
  harness.frame(draw);
  // The button is looked up by the box's window id, its message and its button set, so these must
  // match what the window shows. The message is read from the error box, which is why its presence
  // is asserted first.
  const auto ok = haldora_test::message_box_button(harness, draw, hf::window_id("error"), window.error_box->message,
                                                   wf::MessageIcon::None, wf::MessageButtons::Ok, 0);
  ASSERT_TRUE(ok) << "no error box shown";
  harness.click(*ok, draw);
  harness.frame(draw);
  EXPECT_FALSE(window.error_box) << "its OK answered";
  ASSERT_TRUE(std::holds_alternative<hf::Partitions>(window.step));
  EXPECT_EQ(std::get<hf::Partitions>(window.step).texts, (std::vector<std::string>{"50", "50", "10"}));
}

// The partition editor drawn: the four segments of 25 % at their computed
// places across the grid's width under the grid.
TEST(FormatWindow, PartitionEditorDrawsTheLayoutBar) {
  testkit::gui::FormHarness harness({900.0f, 700.0f});
  hf::SdFormatWindow window;
  window.partitions_supported = true;
  window.step = hf::Partitions{0, hf::even_split(4), 4};
  ImDrawData* data = nullptr;
  for (int i = 0; i < 3; ++i)
    data = &harness.frame([&](haldora::gui::DrawArea&) { hf::show_format_window(window, harness.context()); });
  const auto at = haldora::common::stored_dialog_position(harness.context(), hf::window_id("partitions"));
  ASSERT_TRUE(at);
  // The bar is measured from the dialog's stored position, rounded down to a whole pixel, plus a
  // fixed 13 pixels.
  const float left = std::floor(at->x) + 1.0f + 12.0f;
  const ImU32 colours[] = {haldora::editors::winforms::rgb(0x1BA1E2), haldora::editors::winforms::rgb(0xA05000),
                           haldora::editors::winforms::rgb(0x339933), haldora::editors::winforms::rgb(0xA2C139)};
  for (int i = 0; i < 4; ++i) {
    // Each segment is found by its colour alone, so the extent is the segment's own only while
    // nothing else in the frame uses that colour.
    const auto v = testkit::gui::vertices_of(*data, colours[i]);
    ASSERT_GT(v.count, 0) << i;
    // The bar is 313 wide, so the edges fall at 0, 78.25, 156.5, 234.75 and 313. The tolerance of
    // about one pixel allows for edges moved to whole pixels.
    EXPECT_NEAR(v.min.x - left, 313.0f / 4.0f * static_cast<float>(i), 1.01f) << i;
    EXPECT_NEAR(v.max.x - left, 313.0f / 4.0f * static_cast<float>(i + 1), 1.01f) << i;
    EXPECT_NEAR(v.max.y - v.min.y, 18.0f, 0.01f) << i;
  }
  EXPECT_TRUE(std::holds_alternative<hf::Partitions>(window.step));
}

}  // namespace sd_format_test
