/*
 * Reads and appends DOS text on real files in a temporary folder, with a FaultyOs installed to
 * count calls and make them fail. The fixture places a file with an old modification time and
 * opens it; ReadAll then gathers the lines and the final status into one Reading that is compared
 * whole. Many contents are sized around reads of 65536 bytes, so that a line, a CR or a Ctrl-Z
 * falls on a chosen side of a boundary. Other tests change the file between lines and expect the
 * reader to stop with kChanged.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/faulty_os.h"
#include "support/file_times.h"
#include "support/temp_dir.h"

namespace platform {
namespace {

using testing_support::Call;
using testing_support::FaultyOs;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

using Status = TextReader::Status;

// Every line the reader hands out, then how it stopped.
struct Reading {
  std::vector<std::string> lines;
  // ReadAll never returns kLine here, so a Reading left at its defaults, as ReadOf gives when the
  // open fails, cannot pass for a finished one.
  Status end = Status::kLine;
  int err = 0;
  bool operator==(const Reading&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails. Lines
// are cut at 40 characters because some are 200000 long; the size in parentheses still shows a
// wrong length.
void PrintTo(const Reading& r, std::ostream* os) {
  *os << r.lines.size() << " lines";
  for (const std::string& line : r.lines)
    *os << " [" << (line.size() > 40 ? line.substr(0, 40) + "..." : line)
        << "](" << line.size() << ")";
  *os << " then status " << static_cast<int>(r.end) << " err " << r.err;
}

// Reads lines until the reader stops; `between` runs after each line.
Reading ReadAll(TextReader& reader,
                const std::function<void(size_t)>& between = nullptr) {
  Reading r;
  std::string_view line;
  while ((r.end = reader.ReadLine(&line)) == Status::kLine) {
    // The text is copied before `between` or the next ReadLine runs, so the result does not depend
    // on how long the view stays valid.
    r.lines.emplace_back(line);
    if (between) between(r.lines.size());
  }
  r.err = reader.error();
  return r;
}

Reading Ended(std::vector<std::string> lines) {
  return {std::move(lines), Status::kEnd, 0};
}

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() : guard_(fake_) {}

  // Writes `content` as in.txt with a modification time long past, so that
  // any later write gives it another one.
  void Place(const std::string& content) {
    WriteFile(Path(), content);
    // This has to follow the write, which sets the modification time to now.
    std::filesystem::last_write_time(Path(), kPast);
  }
  std::string Path() const { return dir_.Path("in.txt"); }
  std::optional<TextReader> OpenIt() {
    std::optional<TextReader> reader = TextReader::Open(Path());
    // A function that returns a value cannot use ASSERT_TRUE, so callers must check the optional
    // before they use it.
    EXPECT_TRUE(reader.has_value());
    return reader;
  }
  Reading ReadOf(const std::string& content) {
    Place(content);
    std::optional<TextReader> reader = OpenIt();
    if (!reader) return {};
    return ReadAll(*reader);
  }

  // Computed once for the whole program, so each Place gives the same time and tests can name
  // times relative to it.
  static inline const std::filesystem::file_time_type kPast =
      std::filesystem::file_time_type::clock::now() -
      std::chrono::hours(24 * 400);

  // The order matters: guard_ is built from fake_, so it comes after it and is destroyed first,
  // while the Os it installed still exists. The folder goes last.
  TempDir dir_;
  FaultyOs fake_;
  ScopedPlatform guard_;
};

TEST_F(TextFileTest, ReadsDosTextLinesWhole) {
  const std::string long_line(200000, 'x');
  const std::string big_chunk(70000, 'y');
  const std::string one_read(65536, 'r');
  // CRs leading, doubled and before the newline of each line, over three
  // reads.
  std::string crlf_lines;
  std::vector<std::string> crlf_expected;
  // Each line is 9 bytes, 180000 in all. The first read ends 7 bytes into a line (65536 = 7281 * 9
  // + 7), between its two trailing CRs; the second ends inside the digits. Starting at 10000 keeps
  // each number five digits wide.
  for (int i = 0; i < 20000; ++i) {
    crlf_lines += "\r" + std::to_string(10000 + i) + "\r\r\n";
    crlf_expected.push_back(std::to_string(10000 + i) + "\n");
  }
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  };
  // The "Ctrl-Z first" literal is split because \x1A would otherwise take the a of "after" as
  // another hex digit. The NUL row passes a length of 4, as the string would end at the NUL
  // without it. one_read.substr(1) is 65535 bytes, which leaves room for exactly one more byte in
  // the first read.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF lines", "a\r\nbc\r\n", {"a\n", "bc\n"}},
      {"every CR is dropped", "a\rb\r\r\n\r", {"ab\n"}},
      {"empty lines", "\n\r\n\n", {"\n", "\n", "\n"}},
      {"last line without newline", "a\nlast", {"a\n", "last"}},
      {"NUL stays in the line",
       std::string("a\0b\n", 4),
       {std::string("a\0b\n", 4)}},
      {"Ctrl-Z ends the file", "one\r\ntwo\x1Athree\n", {"one\n", "two"}},
      {"Ctrl-Z first",
       "\x1A"
       "after\n",
       {}},
      {"a line over several reads comes whole",
       "a\n" + long_line + "\r\nb\n",
       {"a\n", long_line + "\n", "b\n"}},
      {"a last line over several reads without newline",
       long_line,
       {long_line}},
      {"Ctrl-Z beyond the first read", big_chunk + "\x1Ajunk\n", {big_chunk}},
      {"CR LF across a read boundary",
       std::string(65535, 'w') + "\r\nnext\n",
       {std::string(65535, 'w') + "\n", "next\n"}},
      {"Ctrl-Z last in a read",
       one_read.substr(1) + "\x1Ajunk\n",
       {one_read.substr(1)}},
      {"Ctrl-Z first in the next read", one_read + "\x1Ajunk\n", {one_read}},
      {"lone CR last in a read",
       one_read.substr(1) + "\rs\n",
       {one_read.substr(1) + "s\n"}},
      {"lone CR first in the next read",
       one_read + "\r\rs\n",
       {one_read + "s\n"}},
      {"CR LF lines over several reads", crlf_lines, crlf_expected},
      {"CR last in the file", "a\nb\r", {"a\n", "b"}},
      {"CR before Ctrl-Z", "a\r\x1A\r\n", {"a"}},
      {"exactly one read without newline", one_read, {one_read}},
      {"exactly one read, newline last",
       one_read.substr(1) + "\n",
       {one_read.substr(1) + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadOf(c.content), Ended(c.expected));
  }
  // The readers are gone by now, so a descriptor still open would be one that a reader failed to
  // close.
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

TEST_F(TextFileTest, LooksAtTheFileOnceAfterEachRead) {
  // The content is 199614 bytes: three full reads and one of 3006. A further empty read just to
  // find the end would make the counts 5.
  Place(std::string(3 * 65536 + 5, 'a') + "\n" + std::string(3000, 'b'));
  std::optional<TextReader> reader = OpenIt();
  ASSERT_TRUE(reader.has_value());
  // Opening looks at the file too, and that look must not be counted.
  fake_.ResetCounts();
  EXPECT_EQ(ReadAll(*reader).lines.size(), 2u);
  EXPECT_EQ(fake_.count(Call::kReadAt), 4);
  EXPECT_EQ(fake_.count(Call::kStatFd), 4);
}

TEST_F(TextFileTest, FailingReadOrLookIsNoEndOfTheFile) {
  std::string content;
  for (int i = 0; i < 700; ++i) content += std::string(99, 'q') + "\n";
  // The 700 lines of 100 bytes make 70000 bytes. The first read holds 655 whole lines and 36 bytes
  // of the next one.
  std::vector<std::string> first_read(655, std::string(99, 'q') + "\n");
  struct Case {
    const char* name;
    Call call;
    int n;  // counted from the open's own look at the file
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"the look at the open fails", Call::kStatFd, 1, {}},
      {"first read fails", Call::kReadAt, 1, {}},
      {"the look after the first read fails", Call::kStatFd, 2, {}},
      // The line the first read ends inside is not handed out.
      {"second read fails", Call::kReadAt, 2, first_read},
      {"the look after the second read fails", Call::kStatFd, 3, first_read},
  };
  Place(content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Armed before the open, so the open's own look is StatFd call 1 and the look after the first
    // read is call 2.
    fake_.FailNth(c.call, c.n, EIO);
    std::optional<TextReader> reader = OpenIt();
    // The open gives a reader even when its look fails; the error comes out at the first ReadLine.
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(ReadAll(*reader), (Reading{c.lines, Status::kFailed, EIO}));
    std::string_view line;
    EXPECT_EQ(reader->ReadLine(&line), Status::kFailed) << "it stays failed";
    fake_.FailNth(c.call, 1000, EIO);  // disarmed
  }
}

// Read 1 holds "first\n" and the line of m's up to its newline; read 2
// holds the last line, which has no newline.
TEST_F(TextFileTest, NothingOfAReadAfterAChangeIsHandedOut) {
  const std::string line1 = "first\n";
  // 6 bytes of line1, 65529 m's and a newline fill the first read exactly.
  const std::string line2 = std::string(65536 - line1.size() - 1, 'm') + "\n";
  const std::string content = line1 + line2 + "last";
  auto append = [&] {
    std::ofstream(Path(), std::ios::binary | std::ios::app) << "+";
  };
  auto rewrite_same_size = [&] {
    std::string other = content;
    // Byte 10 lies in line2, which was handed out before the change, so the expected lines keep
    // their m's. Only the modification time gives this rewrite away.
    other[10] = 'Z';
    WriteFile(Path(), other);
  };
  // Same size, the modification time one step of the file system's clock
  // later than the open's.
  auto touch_by_a_step = [&] {
    std::filesystem::last_write_time(Path(),
                                     kPast + testing_support::kMtimeStep);
  };
  // Leaves 6 bytes, so the second read finds nothing; that must count as a change and not as the
  // end.
  auto truncate = [&] { WriteFile(Path(), line1); };
  struct Case {
    const char* name;
    std::function<void()> change;
    size_t after_lines;  // the change comes after this many lines
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"appended before the first read", append, 0, {}},
      {"truncated before the first read", truncate, 0, {}},
      // Lines of read 1 that were read before the change still count.
      {"appended after line 1", append, 1, {line1, line2}},
      {"appended after read 1", append, 2, {line1, line2}},
      {"rewritten in place after read 1", rewrite_same_size, 2, {line1, line2}},
      {"touched by the least step after read 1",
       touch_by_a_step,
       2,
       {line1, line2}},
      {"truncated after read 1", truncate, 2, {line1, line2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has altered the file, so content and time are both put back.
    Place(content);
    std::optional<TextReader> reader = OpenIt();
    ASSERT_TRUE(reader.has_value());
    // ReadAll reports counts from 1 up, so a change before the first read has to be made here.
    if (c.after_lines == 0) c.change();
    Reading got = ReadAll(*reader, [&](size_t n) {
      if (n == c.after_lines) c.change();
    });
    EXPECT_EQ(got, (Reading{c.lines, Status::kChanged, 0}));
  }
  // Unchanged, the same file reads to its end.
  EXPECT_EQ(ReadOf(content), Ended({line1, line2, "last"}));
}

TEST_F(TextFileTest, LastLineEndedByCtrlZOnlyFromAnUnchangedFile) {
  // Read 1 ends with the newline of the f's; "end" and Ctrl-Z come in read 2.
  const std::string line1 = std::string(65535, 'f') + "\n";
  const std::string content = line1 + "end\x1Ajunk";
  Place(content);
  std::optional<TextReader> reader = OpenIt();
  ASSERT_TRUE(reader.has_value());
  // The touch comes after line1, before read 2. Ctrl-Z completes "end", yet the look after that
  // read sees the new time and the line is withheld.
  Reading got = ReadAll(*reader, [&](size_t) {
    std::filesystem::last_write_time(Path(), kPast + std::chrono::seconds(1));
  });
  EXPECT_EQ(got, (Reading{{line1}, Status::kChanged, 0}));
  EXPECT_EQ(ReadOf(content), Ended({line1, "end"}));
}

TEST_F(TextFileTest, MissingFileDoesNotOpen) {
  EXPECT_FALSE(TextReader::Open(dir_.Path("absent.txt")).has_value());
}

TEST_F(TextFileTest, AppenderStoresCrLfAndAppends) {
  const std::string big(100000, 'b');
  struct Case {
    const char* name;
    std::string before;  // "-" for no file
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"created when absent", "-", "a\nb\n", "a\r\nb\r\n"},
      {"appended to existing content", "old\r\n", "new\n\n",
       "old\r\nnew\r\n\r\n"},
      {"text without newline", "-", "tail", "tail"},
      {"more than one buffer", "-", big + "\n" + big, big + "\r\n" + big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Path("out.log");
    std::remove(path.c_str());
    if (c.before != "-") WriteFile(path, c.before);
    {
      // The file on disk is out.log but the name asked for is OUT.LOG: an existing file is found
      // whatever its case and appended to. The inner scope destroys the appender before the
      // content is compared.
      std::optional<TextAppender> log =
          TextAppender::Open(dir_.Path("OUT.LOG"));
      ASSERT_TRUE(log.has_value());
      log->Write(c.written);
    }
    if (c.before == "-") {
      // A new log keeps the spelling it was given.
      EXPECT_EQ(ReadFile(dir_.Path("OUT.LOG")), c.expected);
      // Left in place, this file would be found by a later case's open and appended to.
      std::remove(dir_.Path("OUT.LOG").c_str());
    } else {
      EXPECT_EQ(ReadFile(path), c.expected);
    }
  }
  EXPECT_EQ(fake_.open_descriptors(), 0u);
}

}  // namespace
}  // namespace platform
